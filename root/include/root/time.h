// Clock readings, one-shot timers, sleeps and calendar conversion over the
// "/dev/ndkTimer" and "/dev/usr" drivers.
// The root task hands these services to native programs through the service
// table.
#pragma once
#include <cstdint>
#include <ndk/time.h>

namespace root {

// The calling thread's timer handle (slot 18), opened and configured when
// missing; -1 on failure.
int getTimerHandle();

int set_timer(ndk::TimeInterval_t msec, uint32_t cookie, ndk::ExistingTimer_t* prev);
ndk::TimeInterval_t getticks();
ndk::TimeInterval_t gettickspersecond();
int getutctime(ndk::Time_t* out);
int getlocaltime(const uint64_t* base, uint64_t* localtime, int* isdst);
uint32_t getfastticks();
uint32_t getfasttickspersecond();
int get_fast_ticks();
void disable_fastclock_rollover();
void enable_fastclock_rollover();

int nanosleep(const ndk::timespec* req, ndk::timespec* rem);
int usleep(uint32_t usec);
unsigned sleep(unsigned seconds);
void ndk_sleep(uint32_t ms);
void ndk_sleep_noncritical(uint32_t ms);

int gettimeofday(ndk::timeval* tv, void* tz);
uint32_t time(uint32_t* t);
ndk::tm* localtime(const uint32_t* t);
ndk::tm* localtime_r(const uint32_t* t, ndk::tm* tm);
int isleapyear(int year);

}  // namespace root

namespace root {
// The calendar fields of a local time in milliseconds since 1970 (the
// conversion localtime_r applies after asking the driver for the zone).
void calendar_from_ms(uint64_t local_ms, int isdst, ndk::tm* tm);
}  // namespace root
