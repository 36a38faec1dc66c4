// "/dev/usr" queries and "/dev/ndkTimer" on the manual clock.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/message.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/timer.h"
#include "sim/usr.h"

namespace k = sim::kernel;
namespace usr = sim::drivers::usr;
namespace timer = sim::drivers::timer;

namespace {

// Fixture that opens the user-control device afresh for each test. The settings and notices the
// tests work with sit behind the usr functions, not in the handle, so they are reset both before
// and after a test to keep one test's values out of the next.
class UsrDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    usr::reset();
    h_ = k::driver_open(ndk::DEV_USERCTRL, 3, 0644);
    ASSERT_GT(h_, 0);
  }
  void TearDown() override {
    k::driver_close(h_);
    // The variable goes before the reset, so that the driver starts over without the version a
    // test put there.
    unsetenv("NDK_SIM_VERSION");
    usr::reset();
  }
  // The answer lands directly in the caller's buffer. The tests take 0 as answered and -1 as
  // refused.
  int query(uint32_t code, void* buf, uint32_t len) {
    return k::driver_call_buffer(h_, ndk::USRCTRL_QUERY, code, buf, len);
  }
  int h_ = -1;
};

TEST_F(UsrDriver, VersionComesFromTheEnvironmentOrDefaultsToOneOne) {
  // Zeros differ from the expected 1 and 1, so the default must have been written by the driver.
  // It shows only if NDK_SIM_VERSION is unset when the program starts, since SetUp leaves it
  // alone.
  int32_t v[2] = {0, 0};
  ASSERT_EQ(query(ndk::QUERY_VERSION, v, 8), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 1);
  setenv("NDK_SIM_VERSION", "3,2", 1);
  usr::reset();
  ASSERT_EQ(query(ndk::QUERY_VERSION, v, 8), 0);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 2);
  usr::fail_query(ndk::QUERY_VERSION);
  EXPECT_EQ(query(ndk::QUERY_VERSION, v, 8), -1);
  EXPECT_EQ(query(ndk::QUERY_VERSION, v, 4), -1);  // the buffer is too small even without a failure set
}

TEST_F(UsrDriver, ArgumentBlockIsZeroSeparatedAndEndsWithAnEmptyString) {
  usr::set_args({"prog", "-x", "file"});
  char block[ndk::MAX_ARGV_SIZE];
  // The filler is not zero, so the zeros checked below must come from the query.
  std::memset(block, 'q', sizeof block);
  ASSERT_EQ(query(ndk::QUERY_ARGS, block, sizeof block), 0);
  // Fourteen bytes are 5 for prog, 3 for -x and 5 for file, each with its zero, plus 1 for the
  // empty string. A string comparison would stop after prog.
  EXPECT_EQ(std::memcmp(block, "prog\0-x\0file\0\0", 14), 0);
  // Entries that do not fit whole are left out; the block still ends well.
  usr::set_env({std::string(1020, 'a'), "B=1"});
  ASSERT_EQ(query(ndk::QUERY_ENV, block, sizeof block), 0);
  // The letters fill bytes 0 to 1019 and their zero is byte 1020. A zero at 1021 is then the
  // closing empty string; had B=1 been kept, even in part, a B would stand there.
  EXPECT_EQ(std::strlen(block), 1020u);
  EXPECT_EQ(block[1021], '\0');
}

TEST_F(UsrDriver, QueriesTable) {
  usr::set_stack_size(0x20000);
  usr::set_heap_max(1 << 20);
  usr::set_heap_offset(4096);
  usr::set_mempool(100, 40);
  uint32_t w = 0;
  ASSERT_EQ(query(ndk::QUERY_STACK_SIZE, &w, 4), 0);
  EXPECT_EQ(w, 0x20000u);
  ASSERT_EQ(query(ndk::QUERY_HEAP_MAX, &w, 4), 0);
  EXPECT_EQ(w, 1u << 20);
  ASSERT_EQ(query(ndk::QUERY_HEAP_OFFSET, &w, 4), 0);
  EXPECT_EQ(w, 4096u);
  uint32_t pool[2];
  ASSERT_EQ(query(ndk::QUERY_MEMPOOL, pool, 8), 0);
  EXPECT_EQ(pool[0], 100u);
  EXPECT_EQ(pool[1], 40u);
  ndk::utsname u;
  ASSERT_EQ(query(ndk::QUERY_UNAME, &u, sizeof u), 0);
  EXPECT_STRNE(u.sysname, "");
  uint32_t id = 0xC3;
  ASSERT_EQ(query(ndk::QUERY_THREAD_END, &id, 4), 0);
  // Comparing the whole list works because SetUp's reset leaves no notices of earlier tests.
  EXPECT_EQ(usr::thread_end_notices(), std::vector<uint32_t>{0xC3});
  ASSERT_EQ(query(ndk::QUERY_INTERRUPTS_OFF, nullptr, 0), 0);
  EXPECT_EQ(usr::interrupts_state(), 0u);
  // The profiling query writes the next period past the 256 bytes passed.
  usr::set_profiling_period(50);
  // The array must have all its entries although a shorter length is passed: the period is written
  // beyond that length, and a buffer of just the passed size would be overrun.
  ndk::profiling_ticks_t block[ndk::PROFILING_ENTRIES] = {};
  ASSERT_EQ(query(ndk::QUERY_PROFILING, block, ndk::PROFILING_QUERY_LENGTH), 0);
  EXPECT_EQ(block[ndk::PROFILING_PERIOD_ENTRY].l4_ticks, 50u);
  EXPECT_EQ(query(99, &w, 4), -1);
  EXPECT_EQ(k::driver_call_words(h_, 42), -1);
}

TEST_F(UsrDriver, ThreadEndNoticesKeepTheLatestOnly) {
  for (uint32_t id = 1; id <= 5000; ++id) ASSERT_EQ(query(ndk::QUERY_THREAD_END, &id, 4), 0);
  std::vector<uint32_t> ends = usr::thread_end_notices();
  ASSERT_GE(ends.size(), 2048u);
  EXPECT_LE(ends.size(), 4096u);
  // The kept ids must be consecutive and end at 5000, however many there are. With 4096 kept, the
  // first is 5001 - 4096 = 905 and the last, at i = 4095, is 5000.
  for (size_t i = 0; i < ends.size(); ++i) ASSERT_EQ(ends[i], 5001 - ends.size() + i) << i;
}

TEST_F(UsrDriver, LogTextReachesTheCaptureWithItsLevelAndLength) {
  sim::LogCapture log;
  log.quiet();
  char text[] = "hello";
  k::CallArgs a;
  a.in[0] = 2;
  // The length 6 counts the terminating zero. The captured text drops it, while the captured
  // length stays as passed.
  a.buf[0] = k::CallBuffer{text, 6, nullptr};
  ASSERT_EQ(k::driver_call(h_, ndk::USRCTRL_LOG, a), 0);
  a.buf[0] = k::CallBuffer{text, 3, nullptr};  // no terminating zero
  ASSERT_EQ(k::driver_call(h_, ndk::USRCTRL_LOG, a), 0);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 2u);
  EXPECT_EQ(lines[0].text, "hello");
  EXPECT_EQ(lines[0].length, 6u);
  EXPECT_EQ(lines[1].text, "hel");
}

// Fixture for timer tests without real waiting: time starts at 5000000 ms UTC and 100 ticks, and
// moves only by advance or a driver sleep. Expired timers put a message on the queue that the
// device was configured with.
class TimerDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    timer::use_manual_clock(5000000, 100);
    timer::clear_sleeps();
    h_ = k::driver_open(ndk::DEV_TIMER, 0, 0);
    ASSERT_GT(h_, 0);
    // The queue is opened before the device is told of it. Configure takes the queue's id, while
    // reads and counts use the handle q_.
    ASSERT_EQ(k::queue_open(0x3C1, ndk::QUEUE_FLAGS_OWN, 4096, &q_), 0);
    ASSERT_EQ(k::driver_call_words(h_, ndk::TIMER_CONFIGURE, 0x3C1), 0);
  }
  void TearDown() override {
    // The device closes before the queue it delivers to is deleted. The clock is shared by the
    // whole process, so the real one is put back for later tests.
    k::driver_close(h_);
    k::queue_delete(q_);
    timer::use_real_clock();
  }
  int set(uint32_t ms, uint32_t cookie, ndk::ExistingTimer_t* prev) {
    ndk::timerInfo_t info{ms, cookie};
    k::CallArgs a;
    a.buf[0] = k::CallBuffer{&info, sizeof info, nullptr};
    // A null prev goes with length 0, so a caller that does not want the replaced timer offers no
    // room for it.
    a.buf[1] = k::CallBuffer{prev, prev ? 8u : 0u, nullptr};
    return k::driver_call(h_, ndk::TIMER_SET, a);
  }
  int h_ = -1;
  k::QueueHandle q_ = 0;
};

TEST_F(TimerDriver, ClockReadingsFollowTheManualClock) {
  uint32_t ticks = 0, per_second = 0;
  ASSERT_EQ(k::driver_call_words(h_, ndk::TIMER_GET_TICKS, 0, 0, 0, &ticks), 0);
  EXPECT_EQ(ticks, 100u);
  ASSERT_EQ(k::driver_call_words(h_, ndk::TIMER_GET_TICKS_PER_SECOND, 0, 0, 0, &per_second), 0);
  EXPECT_EQ(per_second, 1000u);
  timer::advance(250);
  uint64_t utc = 0;
  ASSERT_EQ(k::driver_call_buffer(h_, ndk::TIMER_GET_UTC_TIME, 0, &utc, 8), 0);
  EXPECT_EQ(utc, 5000250u);
  // Sleeps return at once and move the clock by their length.
  ASSERT_EQ(k::driver_call_words(h_, ndk::TIMER_MILLI_SLEEP, 20), 0);
  ASSERT_EQ(k::driver_call_words(h_, ndk::TIMER_MILLI_SLEEP_NON_CRITICAL, 1000), 0);
  EXPECT_EQ(timer::ticks(), 100u + 250 + 20 + 1000);
  auto sleeps = timer::sleeps();
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0].ms, 20u);
  EXPECT_FALSE(sleeps[0].non_critical);
  EXPECT_TRUE(sleeps[1].non_critical);
  // Local time: the zone offset on the given base.
  timer::set_timezone_offset(60, true);
  // An offset of 60 minutes is 3600000 ms, added to the given base and not to the manual clock's
  // time.
  uint64_t base = 1000, local = 0;
  uint32_t isdst = 0;
  k::CallArgs a;
  a.buf[0] = k::CallBuffer{&base, 8, nullptr};
  a.buf[1] = k::CallBuffer{&local, 8, nullptr};
  a.out[0] = &isdst;
  ASSERT_EQ(k::driver_call(h_, ndk::TIMER_GET_LOCAL_TIME, a), 0);
  EXPECT_EQ(local, 1000u + 3600000u);
  EXPECT_EQ(isdst, 1u);
  // The fixture does not restore the zone, so the test does.
  timer::set_timezone_offset(0, false);
}

TEST_F(TimerDriver, OneShotTimerDeliversToTheConfiguredQueue) {
  // The sevens must be overwritten with zeros, which is how the driver reports that no timer was
  // pending.
  ndk::ExistingTimer_t prev{7, 7};
  ASSERT_EQ(set(100, 0xAB, &prev), 0);
  EXPECT_EQ(prev.remainingTime, 0u);
  EXPECT_EQ(prev.previousCookie, 0u);
  timer::advance(99);
  EXPECT_EQ(k::queue_count(q_), 0u);
  // A new Set replaces the pending timer and reports what was left of it.
  ASSERT_EQ(set(50, 0xCD, &prev), 0);
  EXPECT_EQ(prev.remainingTime, 1u);
  EXPECT_EQ(prev.previousCookie, 0xABu);
  // This also passes the moment, 1 ms on, when the replaced timer was due. The message read next
  // carries 0xCD, so the old timer did not fire.
  timer::advance(50);
  ndk::message_t m{};
  // A wait of 0 is enough because advance has queued the message by the time it returns.
  ASSERT_EQ(k::queue_read(q_, &m, 28, 0), 28);
  EXPECT_EQ(m.Device, ndk::DEVICE_TIMER);
  EXPECT_EQ(m.Event, ndk::MSG_PROCESS_TIMER);
  EXPECT_EQ(m.SubMsg, 0xCDu);
  timer::advance(1000);
  EXPECT_EQ(k::queue_count(q_), 0u);  // one shot only
  // Clear cancels.
  ASSERT_EQ(set(10, 1, nullptr), 0);
  ndk::ExistingTimer_t cleared{};
  ASSERT_EQ(k::driver_call_buffer(h_, ndk::TIMER_CLEAR, 0, &cleared, 8), 0);
  EXPECT_EQ(cleared.previousCookie, 1u);
  timer::advance(100);
  EXPECT_EQ(k::queue_count(q_), 0u);
}

TEST(TimerRealClock, OneShotTimerFiresOnTheRealClock) {
  sim::drivers::register_all();
  timer::use_real_clock();
  int h = k::driver_open(ndk::DEV_TIMER, 0, 0);
  k::QueueHandle q = 0;
  ASSERT_EQ(k::queue_open(0x3C2, ndk::QUEUE_FLAGS_OWN, 4096, &q), 0);
  k::driver_call_words(h, ndk::TIMER_CONFIGURE, 0x3C2);
  ndk::timerInfo_t info{5, 77};
  k::CallArgs a;
  a.buf[0] = k::CallBuffer{&info, sizeof info, nullptr};
  ASSERT_EQ(k::driver_call(h, ndk::TIMER_SET, a), 0);
  ndk::message_t m{};
  // The timer is due in 5 ms; the 5000 ms wait is only a limit for a slow machine.
  ASSERT_EQ(k::queue_read(q, &m, 28, 5000), 28);
  EXPECT_EQ(m.SubMsg, 77u);
  k::driver_close(h);
  k::queue_delete(q);
}

// Threads of this process, from /proc.
int thread_count() {
  // If the folder cannot be opened the count stays 0, which fails both checks below: it is not 1,
  // and it is less than 2.
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

[[noreturn]] void exit_with_a_pending_timer() {
  // Exit handlers run in reverse order of registration, so this one, registered before the
  // drivers, runs after theirs. Its own exit code replaces the one given to exit: 0 if a single
  // thread is left, else 3.
  std::atexit([] { std::_Exit(thread_count() == 1 ? 0 : 3); });
  sim::drivers::register_all();
  timer::use_real_clock();
  int h = k::driver_open(ndk::DEV_TIMER, 0, 0);
  k::driver_call_words(h, ndk::TIMER_CONFIGURE, 0x3C3);
  // A minute is long enough that the timer is still pending when the process exits.
  ndk::timerInfo_t info{60000, 78};
  k::CallArgs a;
  a.buf[0] = k::CallBuffer{&info, sizeof info, nullptr};
  // At least two threads must exist here, or the count of one at exit would prove nothing.
  if (k::driver_call(h, ndk::TIMER_SET, a) != 0 || thread_count() < 2) std::_Exit(4);
  std::exit(1);
}

TEST(TimerRealClock, ExitStopsTheTimerThreadFirst) {
  // The process ends with a timer pending on the real clock: the thread
  // that fires timers has ended before anything registered earlier for the
  // exit runs (it never works on the driver's objects once they are
  // destroyed). A fresh run of this program, so no earlier test set the
  // exit's order.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_a_pending_timer(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
