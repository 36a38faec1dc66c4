// Time records shared with native programs: clock values, timer records and
// the calendar record filled by localtime.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ndk {

using Time_t = uint64_t;          // milliseconds since 1970-01-01 UTC
using TimeInterval_t = uint32_t;  // milliseconds or ticks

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

// Timer driver records.
struct timerInfo_t {
    uint32_t time;    // milliseconds
    uint32_t cookie;
};
static_assert(sizeof(timerInfo_t) == 8);

struct ExistingTimer_t {
    TimeInterval_t remainingTime;
    uint32_t previousCookie;
};
static_assert(sizeof(ExistingTimer_t) == 8);

}  // namespace ndk
