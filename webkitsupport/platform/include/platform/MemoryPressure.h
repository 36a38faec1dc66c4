// The web engine's memory-pressure queries: growth allowances, memory
// statistics and the spare part of the address space.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

// The open-allowance count (engine calls, main thread); it never goes below
// 0.
void beginAllowance();
void endAllowance();
uint32_t openAllowances();

// 1 when the engine may grow its memory by one more grant: fewer allowances
// open than the settings' maxAllowances, and a free reservation range of at
// least 5 MB plus 3 MB for each grant outstanding. Any thread.
int mayGrowMemory();
// One grant back (never below 0).
void releaseGrowMemory();
uint32_t grantedGrowths();

// Eight words: region base, committed bytes, free reservation range,
// available memory, low-memory threshold, then the main allocation space's
// total, in-use and free bytes.
void getMemoryStatistics(uint32_t* words);

// A quarter of the margin of available memory (plus `size`) over the
// low-memory threshold, rounded down to a whole MB; 0 without a margin.
uint32_t spareVirtualMemory(uint32_t unused, uint32_t size);

}  // namespace Aurel::Platform
