// Logging and the last error of the root task.
// Used by every part of the root task, by its graphics layer and OpenKODE
// subset, and, through the service table, by native programs.
//
// Lines go to the calling thread's "/dev/usr" handle (slot 19; opened on
// first use on threads that have none), so they work from any thread,
// including threads the root task did not start and before start-up.
// A line is written when its level, taken unsigned, is at most the log
// level (0 at start: only level-0 lines); texts are cut to 110 characters.
#pragma once

#include <cstdarg>

namespace root {

constexpr unsigned kLogAlways = 0;   // always written
constexpr unsigned kLogWarning = 1;  // failures and warnings
constexpr unsigned kLogTrace = 2;    // trace

void log_print(unsigned level, const char* text);
void log_vprintf(unsigned level, const char* format, va_list args);
void log_printf(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The log threshold (`logging_level`); the root loop's log-control message sets it.
unsigned logging_level();
void set_logging_level(unsigned level);

// The calling thread's last error (thread-local slot 21), the program's errno.
int getlasterr();
void setlasterr(int code);
int* _last_error_accessor();

}  // namespace root
