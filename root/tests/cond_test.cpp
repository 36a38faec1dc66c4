// Condition variables of the root task: their records, signal and broadcast
// without lost wake-ups, timed waits that time out or are signalled.
#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "ndk/errno.h"
#include "ndk/pthread.h"
#include "root/pthread.h"
#include "sim/log_capture.h"
#include "threads_fixture.h"

using namespace threads_test;

namespace {

using CondTest = ThreadsTest;

// Starts fn(arg) on a root thread; its id.
ndk::pthread_t start(void* (*fn)(void*), void* arg) {
  ndk::pthread_t t = 0;
  EXPECT_EQ(root::root_pthread_thread_create(&t, nullptr, fn, arg), 0);
  return t;
}

struct Shared {
  ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
  ndk::pthread_cond_t c = NDK_PTHREAD_COND_INITIALIZER;
  int waiting = 0;  // under m
  int go = 0;       // under m
  std::atomic<int> woken{0};
  std::atomic<int> result{-1};
};

int waiters_of(Shared& s) {
  root::root_pthread_mutex_lock(&s.m);
  int n = s.c.waiters.counter;
  root::root_pthread_mutex_unlock(&s.m);
  return n;
}

// Waits without limit until `go`, counting itself as woken.
void* wait_for_go(void* arg) {
  auto* s = static_cast<Shared*>(arg);
  root::root_pthread_mutex_lock(&s->m);
  ++s->waiting;
  while (!s->go) root::pthread_cond_wait(&s->c, &s->m);
  s->woken.fetch_add(1);
  root::root_pthread_mutex_unlock(&s->m);
  return nullptr;
}

}  // namespace

TEST_F(CondTest, AttributeRecords) {
  ndk::pthread_condattr_t a;
  std::memset(&a, 0xEE, sizeof a);
  EXPECT_EQ(root::pthread_condattr_init(&a), 0);
  EXPECT_EQ(a.cookie, ndk::PTHREAD_CONDATTR_COOKIE);
  EXPECT_EQ(a.pshared, 0);
  int v = -1;
  EXPECT_EQ(root::pthread_condattr_getpshared(&a, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(root::pthread_condattr_setpshared(&a, 1), 0);
  EXPECT_EQ(root::pthread_condattr_getpshared(&a, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(root::pthread_condattr_setpshared(&a, 2), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_condattr_setpshared(nullptr, 0), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_condattr_getpshared(&a, nullptr), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_condattr_getpshared(nullptr, &v), ndk::NDK_EINVAL);
  EXPECT_EQ(a.pshared, 1);

  ndk::pthread_cond_t c{};
  EXPECT_EQ(root::pthread_cond_init(&c, &a), 0);
  EXPECT_EQ(c.cookie, ndk::PTHREAD_COND_COOKIE);
  EXPECT_EQ(root::pthread_cond_init(&c, &a), ndk::NDK_EBUSY);
  EXPECT_EQ(root::pthread_cond_destroy(&c), 0);
  EXPECT_EQ(root::pthread_cond_destroy(&c), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_cond_init(nullptr, nullptr), ndk::NDK_EINVAL);

  EXPECT_EQ(root::pthread_condattr_destroy(&a), 0);
  EXPECT_EQ(a.cookie, 0u);
  // A destroyed attribute is refused everywhere.
  EXPECT_EQ(root::pthread_condattr_destroy(&a), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_condattr_getpshared(&a, &v), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_condattr_setpshared(&a, 0), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_cond_init(&c, &a), ndk::NDK_EINVAL);
  EXPECT_EQ(c.cookie, 0u);

  EXPECT_EQ(root::pthread_cond_signal(&c), ndk::NDK_EINVAL);
  EXPECT_EQ(root::pthread_cond_broadcast(nullptr), ndk::NDK_EINVAL);
  sim::LogCapture log;
  ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(root::pthread_cond_wait(&c, &m), ndk::NDK_EINVAL);
  EXPECT_TRUE(log.contains("cond_timedwait: pthread_cond_t not initialized"));
}

TEST_F(CondTest, TimedWaitsTimeOutOrAreSignalled) {
  run_in_thread([] {
    sim::LogCapture log;
    ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
    ndk::pthread_cond_t c = NDK_PTHREAD_COND_INITIALIZER;
    ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
    EXPECT_EQ(root::pthread_cond_timedwait(&c, &m, nullptr), ndk::NDK_EINVAL);
    ndk::timespec bad{0, 1000000000};
    EXPECT_EQ(root::pthread_cond_timedwait(&c, &m, &bad), ndk::NDK_EINVAL);

    // A signal with no waiter is not remembered: the later wait times out.
    EXPECT_EQ(root::pthread_cond_signal(&c), 0);
    EXPECT_EQ(c.count.counter, 1);
    ndk::timespec t20ms{0, 20000000};
    EXPECT_EQ(root::pthread_cond_timedwait(&c, &m, &t20ms), ndk::NDK_ETIMEDOUT);
    EXPECT_TRUE(log.contains("Waiting for 20000us"));
    EXPECT_TRUE(log.contains("cond_timedwait: Time out!"));
    // The mutex is held again after a time-out, and the waiter is gone.
    EXPECT_EQ(m.owner, sim::kernel::thread_self());
    EXPECT_EQ(c.waiters.counter, 0);
    ASSERT_EQ(root::root_pthread_mutex_unlock(&m), 0);

    // Waiting with a mutex the caller does not hold fails at the unlock
    // and leaves no waiter behind.
    EXPECT_EQ(root::pthread_cond_timedwait(&c, &m, &t20ms), ndk::NDK_EPERM);
    EXPECT_TRUE(log.contains("cond_timedwait: Failed to unlock mutex 71"));
    EXPECT_EQ(c.waiters.counter, 0);
    EXPECT_EQ(root::pthread_cond_destroy(&c), 0);
    EXPECT_EQ(root::root_pthread_mutex_destroy(&m), 0);
  });

  // A long timed wait that is signalled returns 0 holding the mutex.
  static Shared s;
  s.go = 0;
  s.result = -1;
  ndk::pthread_t t = start(
      [](void*) -> void* {
        root::root_pthread_mutex_lock(&s.m);
        ++s.waiting;
        ndk::timespec long_wait{60, 0};
        int rc = 0;
        while (!s.go && rc == 0) rc = root::pthread_cond_timedwait(&s.c, &s.m, &long_wait);
        s.result = rc;
        EXPECT_EQ(root::root_pthread_mutex_unlock(&s.m), 0);
        return nullptr;
      },
      nullptr);
  ASSERT_TRUE(eventually([] { return waiters_of(s) == 1; }));
  sim::LogCapture log;
  root::root_pthread_mutex_lock(&s.m);
  s.go = 1;
  EXPECT_EQ(root::pthread_cond_signal(&s.c), 0);
  root::root_pthread_mutex_unlock(&s.m);
  ASSERT_TRUE(eventually([] { return s.result.load() != -1; }));
  EXPECT_EQ(s.result.load(), 0);
  ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(t); }));
}

// A waiter whose time ran out is taken off the condition: a later signal
// reaches the thread still waiting, and destroy succeeds afterwards.
TEST_F(CondTest, TimedOutWaiterDoesNotSwallowLaterSignals) {
  static Shared s;
  s.go = 0;
  s.woken = 0;
  s.result = -1;
  // The timed waiter takes the lower entry, so it would be picked first if
  // it stayed registered.
  start(
      [](void*) -> void* {
        root::root_pthread_mutex_lock(&s.m);
        ndk::timespec t{0, 10000000};
        s.result = root::pthread_cond_timedwait(&s.c, &s.m, &t);
        root::root_pthread_mutex_unlock(&s.m);
        return nullptr;
      },
      nullptr);
  ASSERT_TRUE(eventually([] { return s.result.load() != -1; }));
  EXPECT_EQ(s.result.load(), ndk::NDK_ETIMEDOUT);

  start(wait_for_go, &s);
  ASSERT_TRUE(eventually([] { return waiters_of(s) == 1; }));
  EXPECT_EQ(root::pthread_cond_destroy(&s.c), ndk::NDK_EBUSY);
  root::root_pthread_mutex_lock(&s.m);
  s.go = 1;
  EXPECT_EQ(root::pthread_cond_signal(&s.c), 0);
  root::root_pthread_mutex_unlock(&s.m);
  ASSERT_TRUE(eventually([] { return s.woken.load() == 1; }));
  EXPECT_EQ(root::pthread_cond_destroy(&s.c), 0);
  s.c = NDK_PTHREAD_COND_INITIALIZER;
}

TEST_F(CondTest, SignalWakesTheLowestEntryAndBroadcastWakesAll) {
  static Shared s;
  s.go = 0;
  s.woken = 0;
  s.waiting = 0;
  constexpr int kWaiters = 8;
  static std::atomic<int> order[kWaiters];
  static std::atomic<int> next{0};
  next = 0;
  std::vector<ndk::pthread_t> ids;
  for (int i = 0; i < kWaiters; ++i) {
    ids.push_back(start(
        [](void* arg) -> void* {
          root::root_pthread_mutex_lock(&s.m);
          root::pthread_cond_wait(&s.c, &s.m);
          order[next.fetch_add(1)] = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
          root::root_pthread_mutex_unlock(&s.m);
          return nullptr;
        },
        reinterpret_cast<void*>(static_cast<uintptr_t>(i))));
    // One at a time, so that the entries' order is the creation order.
    ASSERT_TRUE(eventually([&] { return waiters_of(s) == i + 1; }));
  }
  // Each signal wakes exactly one, the lowest entry still waiting.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(root::pthread_cond_signal(&s.c), 0);
    ASSERT_TRUE(eventually([&] { return next.load() == i + 1; }));
    EXPECT_EQ(order[i].load(), i);
    EXPECT_EQ(waiters_of(s), kWaiters - 1 - i);
  }
  EXPECT_EQ(root::pthread_cond_broadcast(&s.c), 0);
  ASSERT_TRUE(eventually([&] { return next.load() == kWaiters; }));
  EXPECT_EQ(waiters_of(s), 0);
  for (auto id : ids) ASSERT_TRUE(eventually([&] { return !root::root_pthread_lookup(id); }));
  EXPECT_EQ(root::pthread_cond_destroy(&s.c), 0);
  s.c = NDK_PTHREAD_COND_INITIALIZER;
}

// Producers and consumers hand items through a one-slot buffer with signal
// only: a single lost wake-up leaves the run stuck (and the test fails on
// its bound instead of finishing).
TEST_F(CondTest, ProducerConsumerStressLosesNoWakeUp) {
  struct Buffer {
    ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
    ndk::pthread_cond_t not_empty = NDK_PTHREAD_COND_INITIALIZER;
    ndk::pthread_cond_t not_full = NDK_PTHREAD_COND_INITIALIZER;
    bool full = false;
    long item = 0;
    long consumed_sum = 0;
    std::atomic<int> finished{0};
  };
  static Buffer b;
  // A fresh mutex and conditions each run (the last run destroyed them).
  b.m = NDK_PTHREAD_MUTEX_INITIALIZER;
  b.not_empty = NDK_PTHREAD_COND_INITIALIZER;
  b.not_full = NDK_PTHREAD_COND_INITIALIZER;
  b.full = false;
  b.item = 0;
  b.consumed_sum = 0;
  b.finished = 0;
  constexpr int kPairs = 4;
  constexpr long kItemsEach = 2500;

  sim::LogCapture quiet;
  quiet.quiet();
  for (int i = 0; i < kPairs; ++i) {
    start(
        [](void*) -> void* {
          for (long k = 1; k <= kItemsEach; ++k) {
            root::root_pthread_mutex_lock(&b.m);
            while (b.full) root::pthread_cond_wait(&b.not_full, &b.m);
            b.item = k;
            b.full = true;
            root::pthread_cond_signal(&b.not_empty);
            root::root_pthread_mutex_unlock(&b.m);
          }
          b.finished.fetch_add(1);
          return nullptr;
        },
        nullptr);
    start(
        [](void*) -> void* {
          for (long k = 0; k < kItemsEach; ++k) {
            root::root_pthread_mutex_lock(&b.m);
            while (!b.full) root::pthread_cond_wait(&b.not_empty, &b.m);
            b.consumed_sum += b.item;
            b.full = false;
            root::pthread_cond_signal(&b.not_full);
            root::root_pthread_mutex_unlock(&b.m);
          }
          b.finished.fetch_add(1);
          return nullptr;
        },
        nullptr);
  }
  ASSERT_TRUE(eventually([] { return b.finished.load() == 2 * kPairs; }, 60000))
      << "a wake-up was lost";
  EXPECT_EQ(b.consumed_sum, kPairs * kItemsEach * (kItemsEach + 1) / 2);
  ASSERT_TRUE(eventually([] {
    for (unsigned i = 1; i < 32; ++i)
      if (in_use(i)) return false;
    return true;
  }));
  EXPECT_EQ(root::pthread_cond_destroy(&b.not_empty), 0);
  EXPECT_EQ(root::pthread_cond_destroy(&b.not_full), 0);
  EXPECT_EQ(root::root_pthread_mutex_destroy(&b.m), 0);
}

TEST_F(CondTest, WaitOutsideTheTableKeepsTheMutex) {
  sim::LogCapture log;
  ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
  ndk::pthread_cond_t c = NDK_PTHREAD_COND_INITIALIZER;
  ASSERT_EQ(root::root_pthread_mutex_lock(&m), 0);
  EXPECT_EQ(root::pthread_cond_wait(&c, &m), ndk::NDK_EINVAL);
  EXPECT_TRUE(
      log.in_order({"_thread_block: Failed to look up thread", "cond_timedwait: Error 34!"}));
  EXPECT_EQ(m.owner, sim::kernel::thread_self());
  EXPECT_EQ(c.waiters.counter, 0);
  EXPECT_EQ(root::root_pthread_mutex_unlock(&m), 0);
  root::root_pthread_mutex_destroy(&m);
}
