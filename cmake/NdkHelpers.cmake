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
# One Google Benchmark program; CI runs each once, briefly. Its context
# block names the build type and flags of the code it measures.
function(ndk_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${CMAKE_SOURCE_DIR}/bench/support/build_context.cpp)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _type)
  string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_type}}" _flags)
  target_compile_definitions(${name} PRIVATE NDK_BUILD_DESCRIPTION="${CMAKE_BUILD_TYPE}: ${_flags}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# ndk_add_fuzzer(NAME SOURCES src... [LIBS lib...] [INCLUDES dir...]
#                [DEFINES def...] [SEEDS dir] [ARGS arg...])
# One libFuzzer target. It exists only in the fuzz build: a build directory
# of its own, configured from this project with -DNDK_FUZZ=ON, where
# everything is compiled by clang (clang-14, 32-bit like the rest) with
# AddressSanitizer and UBSan and libFuzzer's coverage, so that the libraries
# in LIBS are instrumented too; the main build (g++) skips the call.
# scripts/run-fuzzers.sh builds every target and runs each for a while
# (CI: a few seconds; --minutes N for a long run).
#   SOURCES   defines LLVMFuzzerTestOneInput (and whatever it needs)
#   LIBS      libraries under test, linked as usual
#   INCLUDES  extra include folders (private headers of a component)
#   DEFINES   compile definitions (one source, several targets)
#   SEEDS     a committed folder of small inputs that show the format;
#             the runs start from it and never write into it
#   ARGS      more libFuzzer options (-max_len=4096, -malloc_limit_mb=64, ...)
# Example, in a component's tests/CMakeLists.txt:
#   ndk_add_fuzzer(bridge_fuzz_readers SOURCES fuzz_readers.cpp LIBS bridge
#                  SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_seeds/readers)
# The program is build-fuzz/fuzz/NAME; a crash it finds is saved beside it as
# NAME-crash-<hash>, and NAME crash-file replays it.
function(ndk_add_fuzzer name)
  if(NOT NDK_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;LIBS;INCLUDES;DEFINES;ARGS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${F_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${F_DEFINES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(NOT TARGET ndk_fuzzers)
    add_custom_target(ndk_fuzzers)
  endif()
  add_dependencies(ndk_fuzzers ${name})
  # What the runner needs to know of the target, as shell assignments.
  set(_args "")
  foreach(a IN LISTS F_ARGS)
    string(APPEND _args " '${a}'")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${name}.conf "SEEDS='${F_SEEDS}'\nARGS=(${_args})\n")
endfunction()
