// The few services the data-list reader and the datagram header use, for
// the fuzz targets (which run without the root task): logging goes nowhere
// and the crash routine aborts.
#include <cstdlib>

#include "bridge/host_services.h"

namespace halvern::sys {
void vlog(unsigned, const char*, va_list) {}
void log(unsigned, const char*, ...) {}
}  // namespace halvern::sys

namespace halvern::corlay {
void crash(const char*, int, const char*) { std::abort(); }
void setLogLevel(unsigned) {}
unsigned getLogLevel() { return 0; }
}  // namespace halvern::corlay
