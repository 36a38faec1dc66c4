// Mutexes and once of the root task.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "ndk/errno.h"
#include "ndk/pthread.h"
#include "root/pthread.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "threads_fixture.h"

namespace {

using threads_test::RootThread;
using MutexTest = threads_test::ThreadsTest;
using OnceTest = threads_test::ThreadsTest;

// The logged addresses are 32-bit values in hex, so the pointer is cut to its low 32 bits before
// formatting. The result is the exact text that log.contains is asked for, and snprintf cuts
// anything past 159 characters.
std::string hex_line(const char* format, const void* p) {
  char line[160];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return line;
}

// Runs f on another thread of the root task and returns its result.
template <typename F>
int on_other_thread(F f) {
  // The result starts at -1, so a thread that never ran f cannot pass for one that returned 0.
  // Both rc and f are captured by reference, so t.wait() has to come before the return.
  int rc = -1;
  RootThread t([&] { rc = f(); });
  EXPECT_TRUE(t.wait());
  return rc;
}

// Follows the cookie through a whole life. The static value means "not set up yet", the first lock
// replaces it, and destroy puts it back, so the next lock can start over.
TEST_F(MutexTest, StaticInitializerWorksAtFirstLockAndAgainAfterDestroy) {
  sim::LogCapture log;
  ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
  ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
  EXPECT_TRUE(
      log.contains(hex_line("root_pthread_mutex_lock: calling pthread_mutex_init (%0x)", &m)));
  EXPECT_NE(m.cookie, ndk::PTHREAD_MUTEX_COOKIE);
  EXPECT_NE(m.cookie, 0u);
  EXPECT_EQ(m.owner, sim::kernel::thread_self());
  EXPECT_EQ(m.count, 1);
  // A mutex held without contention shows in owner and count, while both of these counters stay at
  // 0.
  EXPECT_EQ(m.lock.counter, 0);
  EXPECT_EQ(m.waiters.counter, 0);
  ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(m.owner, 0u);

  EXPECT_EQ(root::root_pthread_mutex_destroy(&m), 0);
  EXPECT_TRUE(log.contains(hex_line("root_pthread_mutex_destroy (%0x)", &m)));
  // With the static cookie back and the count at 0, the record is again what the first lock
  // expects, which is why the lock below succeeds without an init call.
  EXPECT_EQ(m.cookie, ndk::PTHREAD_MUTEX_COOKIE);
  EXPECT_EQ(m.count, 0);
  ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
  // Ownership is tied to the thread id stored in owner. The mutex is held here, so another thread
  // gets NDK_EPERM and the owner's own unlock still succeeds afterwards.
  EXPECT_EQ(on_other_thread([&] { return root::root_pthread_mutex_unlock(&m); }), ndk::NDK_EPERM);
  ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(root::root_pthread_mutex_destroy(&m), 0);
}

TEST_F(MutexTest, RecursiveHoldingAndOwnership) {
  sim::LogCapture log;
  ndk::pthread_mutex_t m;
  // Filling the record with 0xA5 first means the zero owner and count checked below must have been
  // written by init, not left over from the stack.
  std::memset(&m, 0xA5, sizeof m);
  ASSERT_EQ(root::root_pthread_mutex_init(&m, nullptr), 0);
  EXPECT_TRUE(log.contains(hex_line(
      "root_pthread_mutex_init (%0x) [note: 'attr' ignored - all mutexes are Recursive]", &m)));
  EXPECT_EQ(m.owner, 0u);
  EXPECT_EQ(m.count, 0);

  ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
  ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
  // The owner's second lock returns at once and raises the count from 1 to 2, so two unlocks are
  // needed to release the mutex.
  EXPECT_EQ(m.count, 2);

  // Another thread may not unlock it, and its attempt changes nothing.
  ndk::pthread_mutex_t before = m;
  // Stored by the other thread and read here for the expected log line. The wait inside
  // on_other_thread makes the value complete before it is read.
  uint32_t other = 0;
  EXPECT_EQ(on_other_thread([&] {
              other = sim::kernel::thread_self();
              return root::root_pthread_mutex_unlock(&m);
            }),
            ndk::NDK_EPERM);
  // Compares the whole record, so a refused unlock may not touch the owner, the count or any inner
  // counter.
  EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0);
  char line[160];
  // This line carries three values, the address, the owner (o) and the calling thread (t), so
  // hex_line with its single value does not fit.
  std::snprintf(line, sizeof line,
                "root_pthread_mutex_unlock: Mutex (%0x) is not owned by this thread (o=%x,t=%x)",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(&m)), m.owner, other);
  EXPECT_TRUE(log.contains(line));

  // The first unlock keeps it held; the second releases it.
  ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);
  EXPECT_EQ(m.count, 1);
  // Set by the second thread once its lock call returns, so it tells whether that thread got in.
  std::atomic<bool> got{false};
  RootThread t([&] {
    root::root_pthread_mutex_lock(&m);
    got = true;
    root::root_pthread_mutex_unlock(&m);
  });
  // The pause gives the second thread time to reach its lock. The check after it cannot fail
  // because of slow scheduling: the count is still 1, so got may not be true yet however long the
  // thread takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);
  EXPECT_TRUE(t.wait());
  EXPECT_TRUE(got.load());
  EXPECT_EQ(m.owner, 0u);
  EXPECT_EQ(root::root_pthread_mutex_destroy(&m), 0);
}

// Separates three kinds of record: null and an unset cookie give NDK_EINVAL, while a valid static
// mutex that nobody holds gives NDK_EPERM on unlock.
TEST_F(MutexTest, RefusedRecords) {
  sim::LogCapture log;
  EXPECT_EQ(root::root_pthread_mutex_lock(nullptr), ndk::NDK_EINVAL);
  EXPECT_TRUE(log.contains("root_pthread_mutex_lock: Mutex can not be NULL"));
  EXPECT_EQ(root::root_pthread_mutex_unlock(nullptr), ndk::NDK_EINVAL);
  EXPECT_TRUE(log.contains("root_pthread_mutex_unlock: Mutex can not be NULL"));
  EXPECT_EQ(root::root_pthread_mutex_destroy(nullptr), ndk::NDK_EINVAL);
  EXPECT_TRUE(log.contains("root_pthread_mutex_destroy - attempt to destroy NULL mutex"));
  EXPECT_EQ(root::root_pthread_mutex_init(nullptr, nullptr), ndk::NDK_EINVAL);

  // Value initialization leaves the cookie at 0, which is neither the static cookie nor a value
  // that init leaves behind, so lock refuses it instead of setting it up.
  ndk::pthread_mutex_t m{};
  EXPECT_EQ(root::root_pthread_mutex_lock(&m), ndk::NDK_EINVAL);
  EXPECT_TRUE(
      log.contains(hex_line("root_pthread_mutex_lock: Mutex (%0x) is not initialized", &m)));
  EXPECT_EQ(root::root_pthread_mutex_unlock(&m), ndk::NDK_EINVAL);
  EXPECT_TRUE(
      log.contains(hex_line("root_pthread_mutex_unlock: Mutex (%0x) is not initialized", &m)));

  // A static mutex nobody locked is not owned by the caller.
  ndk::pthread_mutex_t s = NDK_PTHREAD_MUTEX_INITIALIZER;
  // Unlock accepts the static cookie as a valid record, so the refusal is about ownership and not
  // about initialization.
  EXPECT_EQ(root::root_pthread_mutex_unlock(&s), ndk::NDK_EPERM);
}

TEST_F(MutexTest, UnsupportedCallsTouchNothing) {
  ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
  // Distinct non-zero patterns make a write to either field visible in the byte comparison at the
  // end.
  ndk::pthread_mutexattr_t attr{0x11111111, 0x22222222};
  const ndk::pthread_mutexattr_t attr_before = attr;
  const ndk::pthread_mutex_t m_before = m;
  ndk::timespec ts{1, 0};
  // An arbitrary start value: gettype must leave it alone when it reports NDK_ENOTSUP.
  int type = 77;
  EXPECT_EQ(root::pthread_mutex_trylock(&m), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::pthread_mutex_timedlock(&m, &ts), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::root_pthread_mutexattr_init(&attr), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::root_pthread_mutexattr_destroy(&attr), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::pthread_mutexattr_gettype(&attr, &type), ndk::NDK_ENOTSUP);
  EXPECT_EQ(root::pthread_mutexattr_settype(&attr, 1), ndk::NDK_ENOTSUP);
  EXPECT_EQ(type, 77);
  EXPECT_EQ(std::memcmp(&attr, &attr_before, sizeof attr), 0);
  EXPECT_EQ(std::memcmp(&m, &m_before, sizeof m), 0);
}

// Threads arriving together at the first lock of a static mutex share one
// platform mutex: never two of them inside at once.
TEST_F(MutexTest, FirstLockRaceKeepsMutualExclusion) {
  sim::LogCapture log;
  log.quiet();
  constexpr int kThreads = 8;
  // A static mutex has just one first lock, so the race is repeated with a new mutex in each
  // round.
  for (int round = 0; round < 40; ++round) {
    ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    long counter = 0;
    // The latch holds the threads back until all eight have arrived, so their first lock calls
    // fall close together.
    std::latch start(kThreads);
    std::vector<std::unique_ptr<RootThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.push_back(std::make_unique<RootThread>([&] {
        start.arrive_and_wait();
        for (int k = 0; k < 50; ++k) {
          ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
          // fetch_add returns the value before the addition. Anything but 0 means another thread
          // was already between lock and unlock.
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          // The plain counter is read, left over a yield and written back on purpose. If two
          // threads were inside together, both could read 7 and both write 8, and the final total
          // would fall short of 8 x 50 = 400.
          long c = counter;
          std::this_thread::yield();
          counter = c + 1;
          inside.fetch_sub(1);
          ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);
        }
      }));
    }
    // The threads use this round's locals by reference, so they must all have ended before the
    // results are read and the locals go away.
    for (auto& t : threads) ASSERT_TRUE(t->wait());
    ASSERT_EQ(overlaps.load(), 0) << "round " << round;
    ASSERT_EQ(counter, kThreads * 50L);
    EXPECT_EQ(root::root_pthread_mutex_destroy(&m), 0);
  }
}

// The once routine is a plain function without arguments, so its results go through globals, which
// each user resets before starting.
std::atomic<int> g_once_calls{0};
std::atomic<bool> g_once_finished{false};
void once_body() {
  g_once_calls.fetch_add(1);
  // The pause keeps the routine running while the other threads arrive. The finished flag is set
  // last, so a caller that returns too early still sees false.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  g_once_finished = true;
}

TEST_F(OnceTest, RunsExactlyOnceUnderContention) {
  sim::LogCapture log;
  log.quiet();
  constexpr int kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    g_once_calls = 0;
    g_once_finished = false;
    // A control record is good for one run, so each round needs a new one, and the two globals are
    // reset before any thread starts.
    ndk::pthread_once_t once = NDK_PTHREAD_ONCE_INIT;
    std::latch start(kThreads);
    std::atomic<int> early{0};
    std::vector<std::unique_ptr<RootThread>> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.push_back(std::make_unique<RootThread>([&] {
        start.arrive_and_wait();
        EXPECT_EQ(root::pthread_once(&once, once_body), 0);
        // No caller returns before the routine has finished.
        if (!g_once_finished.load()) early.fetch_add(1);
      }));
    }
    for (auto& t : threads) ASSERT_TRUE(t->wait());
    ASSERT_EQ(g_once_calls.load(), 1) << "round " << round;
    EXPECT_EQ(early.load(), 0);
    EXPECT_EQ(once.done, 1);
    // A call on a finished record still reports success but leaves the call count at 1.
    EXPECT_EQ(root::pthread_once(&once, once_body), 0);
    EXPECT_EQ(g_once_calls.load(), 1);
    // The control record contains a mutex of its own, which is destroyed before the record goes
    // out of scope.
    root::root_pthread_mutex_destroy(&once.lock);
  }
}

TEST_F(OnceTest, RefusedRecords) {
  ndk::pthread_once_t once = NDK_PTHREAD_ONCE_INIT;
  EXPECT_EQ(root::pthread_once(nullptr, once_body), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_once(&once, nullptr), ndk::NDK_EINVAL);
  // The copy differs from the valid record in its cookie alone, so the refusal must come from the
  // cookie check.
  ndk::pthread_once_t forged = once;
  forged.cookie = 0;
  // The counter may still hold the value of an earlier test, and the check below needs to start
  // from 0.
  g_once_calls = 0;
  EXPECT_EQ(root::pthread_once(&forged, once_body), ndk::NDK_EINVAL);
  EXPECT_EQ(g_once_calls.load(), 0);
}

}  // namespace
