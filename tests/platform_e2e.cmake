# End to end: the platform under a page of the host (root, nerevo, the
# engine stand-in) with the peer program serving its loads: network streams
# (bodies, headers, the requests on the wire, a cancelled load), the shared
# timer under the activation and hibernation messages, and painting with
# every buffer operation and the screen surface.
pkg_check_modules(PLATFORM_E2E_ZLIB REQUIRED IMPORTED_TARGET zlib)
ndk_add_test(platform_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_e2e_test.cpp
  LIBS sim_peer PkgConfig::PLATFORM_E2E_ZLIB)
target_compile_definitions(platform_e2e_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>"
  NDK_PEER_EXE="$<TARGET_FILE:ndk_peer>"
  NDK_TEXT_SANDBOX="${CMAKE_SOURCE_DIR}/webkitsupport/platform/tests/install_text_sandbox.sh"
  NDK_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(platform_e2e_test root nerevo sim_webengine ndk_peer codepage_tables)
