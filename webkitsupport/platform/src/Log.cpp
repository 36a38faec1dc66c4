#include "platform/Log.h"

#include <cstdarg>

#include "nativedk/runtime.h"

namespace Aurel::Platform {

void log(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ndk::rt::log_vprintf(unsigned(level), format, args);
  va_end(args);
}

namespace {
void log0(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ndk::rt::log_vprintf(0, format, args);
  va_end(args);
}
}  // namespace

void crash(const char* file, int32_t line, const char* function) {
  log0("Webkit Crashed @ %s, %d, %s\n", file ? file : "", int(line), function ? function : "");
  // The runtime library's raise path: the process ends with status 255.
  ndk::rt::exit_process(255);
}

}  // namespace Aurel::Platform
