// The few services the data-list reader and the datagram header use, for
// the fuzz targets (which run without the root task): logging goes nowhere
// and the crash routine, which the reader calls for counts beyond the
// address space, throws back to the target (fuzz_support.h).
#include <cstdlib>

#include "nativedk/runtime.h"
#include "fuzz_support.h"
#include "util/Sync.h"

namespace ndk::rt {
void ndk_log_printf(unsigned, const char*, ...) {}
}  // namespace ndk::rt

namespace halvern::corlay {
void crash(const char*, int, const char*) { throw fuzz_support::Fatal(); }
void setLogLevel(unsigned) {}
unsigned getLogLevel() { return 0; }
}  // namespace halvern::corlay
