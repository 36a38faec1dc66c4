// The platform's log, its reports to the platform client, and the crash
// routine.
#include "platform/Log.h"

#include <cstdio>
#include <cstring>

#include "nativedk/runtime.h"
#include "platform/Client.h"

namespace Aurel::Platform {
namespace {
constexpr size_t kReportSize = 128;

void log0(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ndk::rt::log_vprintf(0, format, args);
  va_end(args);
}
}  // namespace

void logVa(int32_t level, const char* format, va_list args) { ndk::rt::log_vprintf(unsigned(level), format, args); }

void log(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logVa(level, format, args);
  va_end(args);
}

int logAndReport(int32_t level, const char* format, ...) {
  char line[kReportSize];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0 || size_t(n) >= sizeof line) {
    // Too long (or unformattable): the format itself, cut to fit. Only the
    // format's own bytes are read.
    const size_t length = strnlen(format, sizeof line - 1);
    std::memcpy(line, format, length);
    line[length] = 0;
  }
  // As text: the line is never a format again.
  log(level, "%s", line);
  client()->logEvent(uint32_t(level), line);
  return 0;
}

void crash(const char* file, int32_t line, const char* function) {
  log0("Webkit Crashed @ %s, %d, %s\n", file ? file : "", int(line), function ? function : "");
  ndk::rt::abort();
}

}  // namespace Aurel::Platform
