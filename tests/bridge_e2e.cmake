# End to end: root with nerevo and the peer process; both bridges connect
# and exchange a round of link-check messages and requests.
ndk_add_test(bridge_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/bridge_e2e_test.cpp)
target_compile_definitions(bridge_e2e_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>"
  NDK_PEER_EXE="$<TARGET_FILE:ndk_peer>")
add_dependencies(bridge_e2e_test root nerevo sim_webengine ndk_peer)
