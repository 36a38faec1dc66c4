// The platform's log and crash routines.
// Used by the platform services, the player and the host's start-up.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace Aurel::Platform {

// Hands the format and its arguments to the root task's log at `level`
// (written when the level is at most the system side's, cut to 110
// characters).
void logVa(int32_t level, const char* format, va_list args);
void log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats into a 128-byte line (an output that does not fit is replaced by
// the format itself, cut to 127 characters), writes it to the log at `level`
// and hands level and line to the current platform client's logEvent.
// Answers 0.
int logAndReport(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs "Webkit Crashed @ <file>, <line>, <function>" at level 0 and ends the
// process through the runtime library's abort (status 255). Never returns.
[[noreturn]] void crash(const char* file, int32_t line, const char* function);

}  // namespace Aurel::Platform
