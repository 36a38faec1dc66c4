// The clock of the simulated "/dev/ndkTimer" driver.
// Test equipment, for the tests that control time.
//
// By default it is the real clock: UTC from the system, ticks in
// milliseconds since the process started, real sleeps. Tests switch to the
// manual clock, which only moves when advanced: a sleep then returns at
// once (it advances the clock by its length when auto-advance is on, the
// default) or, with auto-advance off, blocks until advance() passes its end
// (bounded by a real-time safety limit of 10 s). Due one-shot timers fire
// when the clock passes them, delivering {Device 4, Event 3, SubMsg the
// timer's cookie} to the queue given to Configure.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::drivers::timer {

void use_real_clock();
void use_manual_clock(uint64_t utc_ms = 1000000000000ull, uint32_t ticks = 0);
bool manual();
void set_auto_advance(bool on);
void advance(uint32_t ms);                 // manual clock only
void set_timezone_offset(int32_t minutes, bool dst);  // local time offset, default 0, no DST

uint64_t utc_ms();
uint32_t ticks();

struct Sleep {
  uint32_t ms;
  bool non_critical;
};
std::vector<Sleep> sleeps();               // sleeps seen since the last clear
void clear_sleeps();

}  // namespace sim::drivers::timer
