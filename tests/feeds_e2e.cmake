# End to end: geolocation trackers between a page of the host and the peer
# playing the managed-code side, and feeds served by the peer that reach
# the page as their HTML pages while feed filtering is on.
ndk_add_test(feeds_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/feeds_e2e_test.cpp LIBS sim_peer)
target_compile_definitions(feeds_e2e_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>"
  NDK_PEER_EXE="$<TARGET_FILE:ndk_peer>" NDK_FEEDS_DIR="${CMAKE_SOURCE_DIR}/sim/peer/feeds"
  NDK_TEXT_TABLE_DIR="${CMAKE_BINARY_DIR}/sys")
add_dependencies(feeds_e2e_test root nerevo sim_webengine ndk_peer codepage_tables)
