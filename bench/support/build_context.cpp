// Part of every benchmark program: its context block (printed before the
// results) says how this code was built. Debian's Google Benchmark library
// is compiled with its own assertions on and so prints "Library was built as
// DEBUG" in the same block; that concerns the library, not the code
// measured here.
#include <benchmark/benchmark.h>

namespace {

const bool g_build_described = [] {
  benchmark::AddCustomContext("ndk_build", NDK_BUILD_DESCRIPTION);
  return true;
}();

}  // namespace
