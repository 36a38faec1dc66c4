# End to end: a page of the host (root, nerevo, the engine stand-in) driven
# by the peer program: the demo's flow and its canvas, and a page disposed
# while its question waits.
ndk_add_test(page_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_e2e_test.cpp LIBS sim_peer)
target_compile_definitions(page_e2e_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>"
  NDK_PEER_EXE="$<TARGET_FILE:ndk_peer>")
add_dependencies(page_e2e_test root nerevo sim_webengine ndk_peer)
