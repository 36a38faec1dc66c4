# End-to-end boot of root with nerevo and the engine stand-in.
ndk_add_test(nerevo_boot_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/nerevo_boot_test.cpp)
target_link_libraries(nerevo_boot_test PRIVATE players_webkit_lists ${CMAKE_DL_LIBS})
target_compile_definitions(nerevo_boot_test PRIVATE NDK_ROOT_EXE="$<TARGET_FILE:root>"
  NDK_NEREVO="$<TARGET_FILE:nerevo>" NDK_ENGINE_DIR="$<TARGET_FILE_DIR:sim_webengine>")
add_dependencies(nerevo_boot_test root nerevo sim_webengine)
