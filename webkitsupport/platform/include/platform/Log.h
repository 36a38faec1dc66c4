// The platform's log and crash routines.
// Used by the platform services, the player and the host's start-up.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// Formats the line and hands it to the root task's log at `level`.
void log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs "Webkit Crashed @ <file>, <line>, <function>" at level 0 and ends the
// process with status 255. Never returns.
[[noreturn]] void crash(const char* file, int32_t line, const char* function);

}  // namespace Aurel::Platform
