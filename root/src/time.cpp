// Clock readings, one-shot timers, sleeps and calendar conversion over the
// timer driver "/dev/ndkTimer" (the calling thread's handle in slot 18) and
// the user-control driver "/dev/usr" (slot 19).
#include "root/time.h"

#include <cstring>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/kernel.h"
#include "usr_query.h"

namespace root {
namespace {

namespace k = sim::kernel;

// Both tables take the result of isleapyear as their first index: 0 for a common year, 1 for a
// leap year.
constexpr int DAYS_IN_YEAR[2] = {365, 366};
constexpr int days_in_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Shared by all threads, so a result lasts only until the next localtime call on any of them.
ndk::tm buffer;  // the one result of localtime

// The reading arrives through out[0]. Callers use it only when this returns 0.
int timer_word(int handle, uint32_t op, uint32_t* out) {
  k::CallArgs a;
  a.out[0] = out;
  return k::driver_call(handle, op, a);
}

// Hands ms to the driver unchanged, without the extra millisecond that nanosleep adds.
int sleep_ms(uint32_t op, uint32_t ms) {
  int h = getTimerHandle();
  if (h < 0) {
    log_print(1, "Failed to open timer");
    return -1;
  }
  if (k::driver_call_words(h, op, ms) != 0) {
    log_print(1, "Failed to sleep");
    return -1;
  }
  return 0;
}

}  // namespace

// Keeps one handle per thread in thread-local storage, where 0 means none yet. Normally the slot
// is already filled; otherwise the first caller opens the driver here and later calls reuse the
// handle. The thread's end closes it and clears the slot, so callers must not close it themselves.
int getTimerHandle() {
  uint32_t h = k::tls_get(ndk::IDX_THREAD_TIMER_FD);
  if (h != 0) return int(h);
  log_print(1, "Timer handle should have already been created.");
  int fd = k::driver_open(ndk::DEV_TIMER, 0, 0);
  if (fd == -1) {
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "Failed to open timer");
    return -1;
  }
  // Without the slot nothing would remember the handle, so it is closed here rather than leaked on
  // each call.
  if (k::tls_set(ndk::IDX_THREAD_TIMER_FD, uint32_t(fd)) != 0) {
    k::driver_close(fd);
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "Failed set timer handle in TLS");
    return -1;
  }
  // The driver is given the calling thread's id, so IDX_THREAD_SELF_ID has to be set before the
  // timer is first used.
  if (k::driver_call_words(fd, ndk::TIMER_CONFIGURE, k::tls_get(ndk::IDX_THREAD_SELF_ID)) != 0) {
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "Failed configure timer");
    return -1;
  }
  return fd;
}

int set_timer(ndk::TimeInterval_t msec, uint32_t cookie, ndk::ExistingTimer_t* prev) {
  int h = getTimerHandle();
  if (h < 0) return -1;
  ndk::timerInfo_t info{msec, cookie};
  k::CallArgs a;
  a.buf[0] = {&info, sizeof info, nullptr};
  // prev is optional: a null pointer goes with length 0, so the driver has no room to write a
  // previous timer.
  a.buf[1] = {prev, prev ? uint32_t(sizeof *prev) : 0u, nullptr};
  if (k::driver_call(h, ndk::TIMER_SET, a) != 0) {
    log_print(1, "set_timer - RDAL call failed");
    return -1;
  }
  return 0;
}

// Failure is reported as -1 cast to the result type, so compare against that cast value rather
// than testing for a negative number.
ndk::TimeInterval_t getticks() {
  int h = getTimerHandle();
  if (h < 0) {
    log_print(1, "Error calling getticks DAL");
    return ndk::TimeInterval_t(-1);
  }
  uint32_t t = 0;
  if (timer_word(h, ndk::TIMER_GET_TICKS, &t) != 0) {
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "Error calling getticks DAL");
    return ndk::TimeInterval_t(-1);
  }
  return t;
}

// Returns 0 on failure, so check the result before dividing by it.
ndk::TimeInterval_t gettickspersecond() {
  int h = getTimerHandle();
  if (h < 0) {
    log_print(0, "Error calling gettickspersecond");
    return 0;
  }
  uint32_t t = 0;
  if (timer_word(h, ndk::TIMER_GET_TICKS_PER_SECOND, &t) != 0) {
    log_print(0, "gettickspersecond - RDAL call failed");
    return 0;
  }
  return t;
}

int getutctime(ndk::Time_t* out) {
  int h = getTimerHandle();
  if (h < 0) return -1;
  if (!out) {
    setlasterr(ndk::NDK_EFAULT);
    log_print(1, "getutctime Null utc pointer");
    return -1;
  }
  k::CallArgs a;
  // The driver fills 8 bytes with milliseconds since 1970; gettimeofday and time divide by 1000 to
  // get seconds.
  a.buf[0] = {out, 8, nullptr};
  if (k::driver_call(h, ndk::TIMER_GET_UTC_TIME, a) != 0) {
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "Error calling getutctime DAL");
    return -1;
  }
  return 0;
}

int getlocaltime(const uint64_t* base, uint64_t* localtime, int* isdst) {
  int h = getTimerHandle();
  if (h < 0 || !base || !localtime) {
    setlasterr(h < 0 ? ndk::NDK_EFAULT : ndk::NDK_EINVAL);
    return -1;
  }
  uint32_t dst = 0;
  k::CallArgs a;
  // The cast only fits the buffer's non-const pointer type; base is the input and localtime
  // receives the answer.
  a.buf[0] = {const_cast<uint64_t*>(base), 8, nullptr};
  a.buf[1] = {localtime, 8, nullptr};
  a.out[0] = &dst;
  if (k::driver_call(h, ndk::TIMER_GET_LOCAL_TIME, a) != 0) {
    log_print(1, "getlocaltime - RDAL call failed");
    return -1;
  }
  if (isdst) *isdst = int(dst);
  return 0;
}

uint32_t getfastticks() {
  int h = getTimerHandle();
  if (h < 0) return 0;
  uint32_t t = 0;
  if (timer_word(h, ndk::TIMER_GET_FAST_TICKS, &t) != 0) {
    log_print(1, "getfastticks - RDAL call failed");
    return 0;
  }
  return t;
}

uint32_t getfasttickspersecond() {
  int h = getTimerHandle();
  if (h < 0) return 0;
  uint32_t t = 0;
  if (timer_word(h, ndk::TIMER_GET_FAST_TICKS_PER_SECOND, &t) != 0) {
    log_print(1, "getfasttickspersecond - RDAL call failed");
    return 0;
  }
  return t;
}

// Asks the user-control driver, not the timer driver as getfastticks does, so it needs no timer
// handle. Readings above 0x7FFFFFFF come back negative.
int get_fast_ticks() {
  uint32_t t = 0;
  if (usrctrl::query(ndk::QUERY_FAST_TICKS, &t, 4) != 0) {
    log_print(0, "Failed to get ticks!");
    return 0;
  }
  return int(t);
}

void disable_fastclock_rollover() {
  if (usrctrl::query(ndk::QUERY_ROLLOVER_OFF, nullptr, 0) != 0) log_print(0, "Failed to get ticks!");
}

void enable_fastclock_rollover() {
  if (usrctrl::query(ndk::QUERY_ROLLOVER_ON, nullptr, 0) != 0) log_print(0, "Failed to get ticks!");
}

int nanosleep(const ndk::timespec* req, ndk::timespec* rem) {
  int h = getTimerHandle();
  if (h < 0) return -1;
  if (!req) {
    setlasterr(ndk::NDK_EFAULT);
    log_print(1, "nanosleep - null request");
    return -1;
  }
  // A negative nanosecond count is as invalid as one of a second or more
  // (it would turn into a sleep of weeks).
  if (req->tv_nsec > 999999999 || req->tv_nsec < 0) {
    setlasterr(ndk::NDK_EINVAL);
    log_print(1, "nanosleep - nano seconds are 1 second or greater");
    return -1;
  }
  // Whole milliseconds are rounded down and one is added: 1 ns gives 1 ms, and 2500000 ns gives 3
  // ms.
  uint32_t ms = uint32_t(req->tv_nsec) / 1000000u + 1u;  // a sleep never ends early
  int result = 0;
  if (req->tv_sec < 1000000u) {
    // Cannot overflow: the largest case, 999999 s with 999999999 ns, gives 999999000 + 1000 =
    // 1000000000 ms, which fits 32 bits.
    ms += req->tv_sec * 1000u;
  } else {
    ms += 1000000000u;  // capped at one million seconds
    result = -1;
    // A request of 1500000 s sleeps about 1000000 s, returns -1 and leaves 500000 s in rem for the
    // caller to continue with.
    if (rem) *rem = ndk::timespec{req->tv_sec - 1000000u, 0};
  }
  if (k::driver_call_words(h, ndk::TIMER_MILLI_SLEEP, ms) != 0) {
    setlasterr(ndk::NDK_ENOSPC);
    log_print(1, "nanosleep - RDAL call failed");
    return -1;
  }
  return result;
}

// Splits the count so that tv_nsec stays below one second, as nanosleep demands: 1500000 becomes 1
// s and 500000000 ns, a sleep of 1501 ms.
int usleep(uint32_t usec) {
  if (usec == 0) return 0;
  ndk::timespec ts;
  if (usec < 1000000u)
    ts = {0, int32_t(usec * 1000u)};
  else
    ts = {usec / 1000000u, int32_t((usec % 1000000u) * 1000u)};
  return nanosleep(&ts, nullptr) == 0 ? 0 : -1;
}

unsigned sleep(unsigned seconds) {
  if (seconds == 0) return 0;
  ndk::timespec req{seconds, 0}, rem{0, 0};
  if (nanosleep(&req, &rem) == 0) return 0;
  if (getlasterr() == ndk::NDK_EINTR) return rem.tv_sec + (rem.tv_nsec != 0 ? 1 : 0);
  return seconds;
}

void ndk_sleep(uint32_t ms) { sleep_ms(ndk::TIMER_MILLI_SLEEP, ms); }
void ndk_sleep_noncritical(uint32_t ms) { sleep_ms(ndk::TIMER_MILLI_SLEEP_NON_CRITICAL, ms); }

// A null tv still reads the clock and reports success or failure. A reading of 1234567 ms gives
// 1234 s and 567000 us.
int gettimeofday(ndk::timeval* tv, void* /*tz*/) {
  ndk::Time_t ms;
  if (getutctime(&ms) != 0) return -1;
  if (tv) {
    tv->tv_sec = uint32_t(ms / 1000);
    tv->tv_usec = int32_t((ms % 1000) * 1000);
  }
  return 0;
}

uint32_t time(uint32_t* t) {
  ndk::Time_t ms;
  if (getutctime(&ms) != 0) return uint32_t(-1);
  uint32_t s = uint32_t(ms / 1000);
  if (t) *t = s;
  return s;
}

// The order of the tests matters: 2000 is caught by the 400 rule before the 100 rule could reject
// it, while 1900 falls to the 100 rule.
int isleapyear(int y) {
  if (y % 400 == 0) return 1;
  if (y % 100 == 0) return 0;
  return y % 4 == 0 ? 1 : 0;
}

// First guesses the year as if each had 365 days, then takes off the leap days that passed. For 31
// December 1972, days is 1095: the guess is 1973 with day 0, one leap day makes it -1, and
// stepping back to 1972 adds 366, giving day 365.
void calendar_from_ms(uint64_t local_ms, int isdst, ndk::tm* tm) {
  const uint64_t secs = local_ms / 1000;
  const uint64_t days = secs / 86400;
  int year = int(1970 + days / 365);
  const int y = year - 1;
  // Counts leap years from 1970 up to the year before the guess; 477 is the same formula's value
  // for 1969. For 1972 it is 493 - 19 + 4 - 477 = 1.
  const int leap_days = y < 1970 ? 0 : y / 4 - y / 100 + y / 400 - 477;
  int day = int(days % 365) - leap_days;
  if (day < 0) {
    year -= 1;
    day += DAYS_IN_YEAR[isleapyear(year)];
  }
  tm->tm_yday = day;
  const int* months = days_in_month[isleapyear(year)];
  // Takes off whole months until the rest fits. Stopping at index 11 keeps the lookup inside the
  // table; day 365 of a leap year ends as 30 in December, so tm_mday is 31.
  int mon = 0;
  while (mon < 11 && day >= months[mon]) day -= months[mon++];
  tm->tm_mon = mon;
  tm->tm_mday = day + 1;
  tm->tm_sec = int(secs % 60);
  tm->tm_min = int((secs % 3600) / 60);
  tm->tm_hour = int((secs % 86400) / 3600);
  tm->tm_year = year - 1900;
  // 1 January 1970 was a Thursday, weekday 4 when Sunday is 0.
  tm->tm_wday = int((days + 4) % 7);
  tm->tm_isdst = isdst ? 1 : 0;
}

ndk::tm* localtime(const uint32_t* t) {
  memset(&buffer, 0, sizeof buffer);
  return localtime_r(t, &buffer);
}

ndk::tm* localtime_r(const uint32_t* t, ndk::tm* tm) {
  if (!t || !tm) {
    setlasterr(ndk::NDK_EFAULT);
    return nullptr;
  }
  // Widened before multiplying, since seconds times 1000 would overflow 32 bits from 4294968 s,
  // about 50 days after the epoch.
  const uint64_t base = uint64_t(*t) * 1000u;
  log_printf(0, "localtime_r: time %u.", unsigned(base));
  uint64_t local = base;
  int isdst = 0;
  // If the conversion fails the calendar is built from UTC with isdst still 0, so the caller gets
  // a result rather than null.
  if (getlocaltime(&base, &local, &isdst) != 0) local = base;
  // A zone west of UTC near the epoch gives a local time before 1970: the
  // calendar starts at 1970, so it is held there rather than wrapping.
  if (int64_t(local) < 0) local = 0;
  log_printf(0, "localtime_r: adjusted time %u.", unsigned(local));
  log_printf(0, "localtime_r: TZ and DST offset %u.", unsigned(local - base));
  calendar_from_ms(local, isdst, tm);
  return tm;
}

}  // namespace root
