// The platform's clocks and the stack base of the threads that run engine
// code. Any thread may call them.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// The root task's UTC clock in milliseconds since the epoch (0 when the
// clock cannot be read).
double currentWallTime();

// Seconds since the epoch: anchored to the wall clock at the first
// successful reading, then advanced by the tick counter only (re-based every
// 0x3FFFFFFF ticks), so setting the wall clock does not move it. While the
// clock services fail the anchor is retried on every call and the answer is
// the wall clock's seconds, or 0.
double currentTime();

// The stack base recorded for the calling thread. A thread without one ends
// the process (crash "stackBase").
void setStackBase(uintptr_t base);
uintptr_t stackBase();
void clearStackBase();

}  // namespace Aurel::Platform
