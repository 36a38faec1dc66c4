# Helpers shared by every component's CMakeLists.txt.
include(GoogleTest)

# ndk_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest program; each of its tests becomes a CTest test.
function(ndk_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
endfunction()

# ndk_add_bench(NAME SOURCES src... LIBS lib...)
# One Google Benchmark program; CI runs each once, briefly.
function(ndk_add_bench name)
  if(NOT NDK_HAVE_BENCHMARK)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
