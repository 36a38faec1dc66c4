// Time, timers and sleeps over the simulated "/dev/ndkTimer", on its
// controllable clock.
#include <vector>

#include <gtest/gtest.h>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/time.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/timer.h"

namespace {

namespace timer = sim::drivers::timer;

// Checks the root task's time calls against a timer device whose clock moves only when a test
// advances it. Each test starts at the same instant with no zone offset and no recorded sleeps,
// then compares what the root functions return with what the simulated timer recorded, logged or
// delivered. Sleeps are judged by the milliseconds that reached the timer, and calendar results by
// a separate date calculation or fixed rows. The clock, zone and sleep record are shared state of
// the simulation, so a test that changes them relies on the fixture to put them back.
class Time : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    // The wall clock is in milliseconds: 1234567 reads back in ClockReadings as 1234 seconds and
    // 567000 microseconds. The digits below one second are not zero, so a conversion that loses or
    // rounds them shows up.
    timer::use_manual_clock(1234567, 0);
    timer::set_timezone_offset(0, false);
    // Registration and clock set-up come first, so that each test begins with an empty sleep
    // record even after another test has slept.
    timer::clear_sleeps();
  }
  void TearDown() override {
    // ClockReadings and LocaltimeCasesAndLogLines end with a nonzero offset still set, so it is
    // removed here before the real clock returns.
    timer::set_timezone_offset(0, false);
    timer::use_real_clock();
  }
  static uint32_t last_sleep() {
    auto s = timer::sleeps();
    // With nothing recorded the answer is 0xFFFFFFFF, which no test expects as a duration. A call
    // that never reached the timer therefore fails the comparison, where a 0 might be mistaken for
    // a short sleep.
    return s.empty() ? 0xFFFFFFFFu : s.back().ms;
  }
};

TEST_F(Time, SleepsPassTheRightMilliseconds) {
  // The expected milliseconds are the request cut down to whole milliseconds, plus one, so that a
  // sleep is not shorter than asked: 999999999 ns gives 999 + 1 = 1000, and 999999 s gives
  // 999999000 + 1. Requests of 1000000 s or more are held at 1000000 s, hence 1000000001, and
  // return -1 with the seconds beyond the cap in the remainder.
  struct Case { uint32_t sec; int32_t nsec; uint32_t ms; int result; ndk::timespec rem; } cases[] = {
      {0, 0, 1, 0, {9, 9}},
      {0, 999999999, 1000, 0, {9, 9}},
      {999999, 0, 999999001, 0, {9, 9}},
      {1000000, 5, 1000000001, -1, {0, 0}},
      {1000007, 999, 1000000001, -1, {7, 0}},
  };
  for (auto c : cases) {
    timer::clear_sleeps();
    // The remainder starts as {9, 9} so that a write to it can be seen: uncapped sleeps must leave
    // it alone, capped ones must replace both fields.
    ndk::timespec req{c.sec, c.nsec}, rem{9, 9};
    EXPECT_EQ(root::nanosleep(&req, &rem), c.result) << c.sec;
    EXPECT_EQ(last_sleep(), c.ms) << c.sec;
    EXPECT_EQ(rem.tv_sec, c.rem.tv_sec) << c.sec;
    // For the capped 1000007 s and 999 ns the remainder is 7 s and 0 ns: the nanoseconds of the
    // request are not carried over.
    EXPECT_EQ(rem.tv_nsec, c.rem.tv_nsec) << c.sec;
  }
  // A missing request gives NDK_EFAULT, while nanoseconds outside 0 to 999999999 give NDK_EINVAL.
  // The value 1000000000 is the first one too large; the negative one covers the other side.
  struct Bad { const ndk::timespec* req; int err; } bad[] = {
      {nullptr, ndk::NDK_EFAULT}, {new ndk::timespec{0, 1000000000}, ndk::NDK_EINVAL},
      {new ndk::timespec{0, -999999999}, ndk::NDK_EINVAL}};
  for (auto b : bad) {
    timer::clear_sleeps();
    EXPECT_EQ(root::nanosleep(b.req, nullptr), -1);
    EXPECT_EQ(root::getlasterr(), b.err);
    // A refused request must be turned away before the timer is asked to sleep at all.
    EXPECT_TRUE(timer::sleeps().empty());
    // The two invalid requests are allocated in the table above and are released here; deleting
    // the null one does nothing.
    delete b.req;
  }
  // The same rule applies from microseconds: 2500000 gives 2500 + 1 = 2501, and a single
  // microsecond gives 0 + 1 = 1, so a short wait does not become no wait.
  struct USleep { uint32_t usec; uint32_t ms; } us[] = {{999999, 1000}, {1000000, 1001}, {2500000, 2501}, {1, 1}};
  for (auto u : us) {
    timer::clear_sleeps();
    EXPECT_EQ(root::usleep(u.usec), 0);
    EXPECT_EQ(last_sleep(), u.ms) << u.usec;
  }
  // Zero is a special case for usleep and sleep: they succeed without touching the timer, whereas
  // nanosleep with {0, 0} above still sleeps for 1 ms. The record is cleared first because the
  // check below needs it to be empty.
  timer::clear_sleeps();
  EXPECT_EQ(root::usleep(0), 0);
  EXPECT_EQ(root::sleep(0), 0u);
  EXPECT_TRUE(timer::sleeps().empty());
  EXPECT_EQ(root::sleep(3), 0u);
  // 3 s becomes 3 x 1000 + 1 = 3001 ms.
  EXPECT_EQ(last_sleep(), 3001u);
  // The return value is the full 2000000 asked for, not the 1000000 beyond the cap, which differs
  // from the remainder that nanosleep reports.
  EXPECT_EQ(root::sleep(2000000), 2000000u);  // capped: the seconds are answered
  // This call takes milliseconds and hands them on unchanged: 20 stays 20, without the extra
  // millisecond of the POSIX-style sleeps.
  root::ndk_sleep(20);
  EXPECT_EQ(last_sleep(), 20u);
  root::ndk_sleep_noncritical(30);
  // The flag is read from the record itself because last_sleep gives back only the duration.
  EXPECT_TRUE(timer::sleeps().back().non_critical);
}

// The absolute readings come before the clock is advanced, since they expect exactly the instant
// set by the fixture.
TEST_F(Time, ClockReadings) {
  ndk::timeval tv;
  ASSERT_EQ(root::gettimeofday(&tv, nullptr), 0);
  EXPECT_EQ(tv.tv_sec, 1234u);
  // The remaining 567 ms are reported as 567 x 1000 microseconds.
  EXPECT_EQ(tv.tv_usec, 567000);
  uint32_t t = 0;
  // The result is both returned and stored through the pointer, in whole seconds: 1234.567 s is
  // cut to 1234.
  EXPECT_EQ(root::time(&t), 1234u);
  EXPECT_EQ(t, 1234u);
  ndk::Time_t utc = 0;
  ASSERT_EQ(root::getutctime(&utc), 0);
  // Unlike time, this reading keeps the milliseconds.
  EXPECT_EQ(utc, 1234567u);
  EXPECT_EQ(root::getutctime(nullptr), -1);
  // A null output is NDK_EFAULT here, but a null base passed to getlocaltime below is NDK_EINVAL;
  // the two calls do not share one error code.
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EFAULT);
  timer::advance(250);
  // Ticks count from the start of the manual clock rather than from the wall time, so the advance
  // of 250 ms reads as 250 and not as 1234817.
  EXPECT_EQ(root::getticks(), 250u);
  // Only a positive rate is required; the test does not fix its value.
  EXPECT_GT(root::gettickspersecond(), 0u);
  timer::set_timezone_offset(120, true);
  uint64_t base = 1000, local = 0;
  int dst = 0;
  ASSERT_EQ(root::getlocaltime(&base, &local, &dst), 0);
  // The zone offset is in minutes and the times in milliseconds, so 120 minutes add 7200000 and
  // the result is 7201000. Daylight saving is only reported through the flag and adds no further
  // hour.
  EXPECT_EQ(local, 1000u + 120u * 60000u);
  EXPECT_EQ(dst, 1);
  EXPECT_EQ(root::getlocaltime(nullptr, &local, &dst), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);
}

// Reference: the proleptic Gregorian date of a day count since 1970 (the
// well-known era-based civil-from-days method), independent of the code under test.
void civil(int64_t z, int* y, int* m, int* d) {
  // Moves day 0 from 1 January 1970 to 1 March of year 0. With years that start in March the leap
  // day is the last day of its year, so it does not disturb the month arithmetic.
  z += 719468;
  // An era is 400 years, or 146097 days, after which the calendar repeats. Integer division rounds
  // towards zero, so a negative count is first lowered by 146096 to round down instead.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The year within the era, 0 to 399. The corrections take out the leap days before dividing by
  // 365: one for each 4 years, put back for each century, and taken out again for the last day of
  // the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  // The day within the March-based year, 0 to 365, after removing the days of the earlier years
  // with their leap days.
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March, 0 to 11; five months in a row hold 153 days. For day 0 of 1970 the steps
  // give era 4, day of era 135080, year 369, day of year 306 and month 10. That becomes day 1 and
  // month 10 - 9 = 1; January belongs to the next calendar year, so the year is 369 + 1600 + 1 =
  // 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yoe + era * 400 + (*m <= 2));
}

// The sampled range runs past 2100, a year divisible by 4 that is not a leap year, so a rule that
// only looks at multiples of four would fail here.
TEST_F(Time, CalendarMatchesTheGregorianOne) {
  // Every 7th day of the unsigned 32-bit seconds range, at varying hours.
  for (uint64_t day = 0; day <= 0xFFFFFFFFull / 86400; day += 7) {
    // The time of day moves on by 7 x 3607 = 25249 s, or 7 h 0 min 49 s, from one sample to the
    // next and wraps at midnight. Day 7, for example, is tested at 07:00:49.
    const uint64_t secs = day * 86400 + (day * 3607) % 86400;
    // The range ends partway through day 49710, so a time of day added to that day could exceed 32
    // bits. In steps of seven the last sample is day 49707, which fits; the check keeps the loop
    // within range for other steps.
    if (secs > 0xFFFFFFFFull) break;
    ndk::tm got;
    // The conversion takes milliseconds; the product is formed in 64 bits, since the largest
    // seconds value times 1000 does not fit in 32.
    root::calendar_from_ms(secs * 1000, 0, &got);
    int y, m, d;
    // The date comes from the day number alone, so the time of day added to the sample must not
    // change it.
    civil(int64_t(day), &y, &m, &d);
    int jan1 = 0;  // days since 1970 of 1 January of year y
    // The day of the year is checked against a sum that uses root::isleapyear, so that function
    // and the calendar conversion must agree on every year passed.
    for (int yy = 1970; yy < y; ++yy) jan1 += root::isleapyear(yy) ? 366 : 365;
    // Years count from 1900 and months from 0, as in the C library's tm, while the reference gives
    // a plain year and months 1 to 12. Assertions are used so that the first wrong sample ends the
    // test instead of repeating the failure for thousands of days.
    ASSERT_EQ(got.tm_year, y - 1900) << secs;
    ASSERT_EQ(got.tm_mon, m - 1) << secs;
    ASSERT_EQ(got.tm_mday, d) << secs;
    ASSERT_EQ(got.tm_yday, int(day) - jan1) << secs;
    // Weekdays count from Sunday as 0, and 1 January 1970 was a Thursday, hence the 4.
    ASSERT_EQ(got.tm_wday, int((day + 4) % 7)) << secs;
    ASSERT_EQ(got.tm_hour, int(secs % 86400 / 3600)) << secs;
    ASSERT_EQ(got.tm_min, int(secs % 3600 / 60)) << secs;
    ASSERT_EQ(got.tm_sec, int(secs % 60)) << secs;
  }
}

TEST_F(Time, LocaltimeCasesAndLogLines) {
  sim::LogCapture log;
  log.quiet();
  // Rows give seconds, zone offset in minutes and the daylight flag, then the expected fields. The
  // 29 February rows have day of year 31 + 28 = 59, counted from 0. An offset of 90 minutes moves
  // midnight to 01:30, so hour 1, and the flag is passed on without adding an hour. The last row
  // has day of year 364 because 2099 is not a leap year.
  struct Case { uint32_t t; int32_t tz_min; bool dst; int year, mon, mday, yday, wday, hour, isdst; } cases[] = {
      {0, 0, false, 70, 0, 1, 0, 4, 0, 0},
      {951782400, 0, false, 100, 1, 29, 59, 2, 0, 0},  // 2000-02-29 00:00 UTC
      {951782400, 90, true, 100, 1, 29, 59, 2, 1, 1},
      {0, -60, false, 70, 0, 1, 0, 4, 0, 0},            // west of UTC at the epoch: held at 1970
      {4102444799u, 0, false, 199, 11, 31, 364, 4, 23, 0},  // 2099-12-31 23:59:59
  };
  for (auto c : cases) {
    // The offset belongs to the timer and is not an argument of localtime_r, so it has to be set
    // before each conversion.
    timer::set_timezone_offset(c.tz_min, c.dst);
    ndk::tm tm;
    // The function returns the caller's own buffer, so the result can be used directly in an
    // expression.
    ASSERT_EQ(root::localtime_r(&c.t, &tm), &tm);
    EXPECT_EQ(tm.tm_year, c.year) << c.t;
    EXPECT_EQ(tm.tm_mon, c.mon) << c.t;
    EXPECT_EQ(tm.tm_mday, c.mday) << c.t;
    EXPECT_EQ(tm.tm_yday, c.yday) << c.t;
    EXPECT_EQ(tm.tm_wday, c.wday) << c.t;
    EXPECT_EQ(tm.tm_hour, c.hour) << c.t;
    EXPECT_EQ(tm.tm_isdst, c.isdst) << c.t;
  }
  timer::set_timezone_offset(60, false);
  // The conversions above also went through localtime_r; clearing the log limits the match below
  // to the calls that follow.
  log.clear();
  uint32_t t = 10;
  // 10 s after the epoch with an offset of 60 minutes is 01:00:10. In milliseconds this is 10000 +
  // 3600000 = 3610000, the three numbers expected in the log lines.
  ndk::tm* shared = root::localtime(&t);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->tm_hour, 1);
  // Because the result is shared, each call overwrites the previous one; a caller that needs two
  // times at once must copy the first or use localtime_r.
  EXPECT_EQ(root::localtime(&t), shared);  // one static result
  EXPECT_TRUE(log.in_order({"localtime_r: time 10000.", "localtime_r: adjusted time 3610000.",
                            "localtime_r: TZ and DST offset 3600000."}));
  // The years cover each branch of the rule: 1900 and 2100 are centuries without a leap day, 2000
  // is a multiple of 400, 2004 an ordinary leap year and 2023 an ordinary year.
  for (int y : {1900, 2000, 2004, 2100, 2023}) EXPECT_EQ(root::isleapyear(y), (y % 4 == 0 && y % 100) || y % 400 == 0);
}

// The timer delivers its expiry as a message on the calling thread's queue, so the test first
// makes itself look like a thread with a queue, then steps the clock to just before and exactly
// onto the due time.
TEST_F(Time, OneShotTimerFiresOnTheCallersQueueThroughTheClock) {
  // A thread of its own queue, as the root task's threads have.
  const uint32_t id = 0xC0 | 29;
  sim::kernel::QueueHandle q = 0;
  // The queue has room for eight messages of 28 bytes, the size that each read below returns.
  ASSERT_EQ(sim::kernel::queue_open(id, sim::kernel::kQueueCreate | sim::kernel::kQueueRead | sim::kernel::kQueueWrite,
                                    28 * 8, &q), 0);
  // The thread id in thread-local storage is the id the queue was opened with; this is how an
  // expiry finds its way to q. It must be in place before the timer handle is requested.
  sim::kernel::tls_set(ndk::IDX_THREAD_SELF_ID, id);
  sim::kernel::tls_set(ndk::IDX_THREAD_TIMER_FD, 0);  // made and configured again for this queue
  ASSERT_GT(root::getTimerHandle(), 0);

  // Both fields start as 7, so the zeros expected below prove that set_timer writes them even when
  // no earlier timer was running.
  ndk::ExistingTimer_t prev{7, 7};
  ASSERT_EQ(root::set_timer(100, 0xC001, &prev), 0);
  EXPECT_EQ(prev.remainingTime, 0u);
  EXPECT_EQ(prev.previousCookie, 0u);
  timer::advance(40);
  // A second timer replaces the first and reports what was left of it.
  ASSERT_EQ(root::set_timer(50, 0xC002, &prev), 0);
  // 40 of the 100 ms have passed, so 60 are left, and the cookie identifies the timer that was
  // replaced.
  EXPECT_EQ(prev.remainingTime, 60u);
  EXPECT_EQ(prev.previousCookie, 0xC001u);
  // The second timer runs 50 ms from when it was set: after 49 the queue must still be empty, and
  // one more millisecond delivers the message.
  timer::advance(49);
  EXPECT_EQ(sim::kernel::queue_peek(q), 0);
  timer::advance(1);
  ndk::message_t m{};
  // A return of 28 means that one whole message was read.
  ASSERT_EQ(sim::kernel::queue_read(q, &m, sizeof m, 1000), 28);
  EXPECT_EQ(m.Device, ndk::DEVICE_TIMER);
  EXPECT_EQ(m.Event, ndk::MSG_PROCESS_TIMER);
  EXPECT_EQ(sim::kernel::queue_peek(q), 0);  // the replaced timer never fires
  // The previous-timer record is optional, and a timer can be set again after an earlier one has
  // fired.
  ASSERT_EQ(root::set_timer(10, 3, nullptr), 0);
  timer::advance(10);
  EXPECT_EQ(sim::kernel::queue_read(q, &m, sizeof m, 1000), 28);
  // Thread-local storage outlives the test, so the id and the timer handle are reset before the
  // queue they refer to is deleted.
  sim::kernel::tls_set(ndk::IDX_THREAD_SELF_ID, 0);
  sim::kernel::tls_set(ndk::IDX_THREAD_TIMER_FD, 0);
  sim::kernel::queue_delete(q);
}

}  // namespace
