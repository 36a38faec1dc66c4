// Time records shared with native programs: clock values, timer records and
// the calendar record filled by localtime.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ndk/devices.h"  // timerInfo_t, ExistingTimer_t
#include "ndk/types.h"    // Time_t, TimeInterval_t

namespace ndk {

struct timespec {
  uint32_t tv_sec;
  int32_t tv_nsec;
};
static_assert(sizeof(timespec) == 8);

struct timeval {
  uint32_t tv_sec;
  int32_t tv_usec;
};
static_assert(sizeof(timeval) == 8);

struct tm {
  int tm_sec;
  int tm_min;
  int tm_hour;
  int tm_mday;
  int tm_mon;
  int tm_year;
  int tm_wday;
  int tm_yday;
  int tm_isdst;
};
static_assert(sizeof(tm) == 36);

}  // namespace ndk
