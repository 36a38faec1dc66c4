# End to end: the peer program reads and changes the DOM of a page of the
# host (root, nerevo, the engine stand-in) over the page bridge.
ndk_add_test(dom_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/dom_e2e_test.cpp LIBS sim_peer)
target_compile_definitions(dom_e2e_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>"
  NDK_PEER_EXE="$<TARGET_FILE:ndk_peer>")
add_dependencies(dom_e2e_test root nerevo sim_webengine ndk_peer)
