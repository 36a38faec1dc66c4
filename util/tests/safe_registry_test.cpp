// The safe registries and the synchronisation helpers over the root task's
// own mutexes and condition variables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "nativedk/runtime.h"
#include "root/pthread.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/system.h"
#include "util/HandleRegistry.h"
#include "util/Sync.h"

namespace {

class RootBound : public ::testing::Test {
 protected:
  void SetUp() override {
    root::init_thunks();
    root::init_pthread_thunks();
    saved_ = ndk::rt::service_table();
    ndk::rt::bind_service_table(root::p_u2r_table);
  }
  void TearDown() override { ndk::rt::bind_service_table(saved_); }
  const ndk::_u2r_thunk_table* saved_ = nullptr;
};

struct Waitable;
using WaitableRegistry = halvern::corlay::HandleRegistry<Waitable, true>;

struct Waitable : halvern::SafeHandleTrackedObject<Waitable> {
  Waitable() { handle_ = WaitableRegistry::instance().addLocked(this); }
};

TEST_F(RootBound, SafeRegistryHandsOutDistinctHandlesAcrossThreads) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::vector<uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        Waitable w;
        EXPECT_EQ(WaitableRegistry::instance().findLocked(w.handle()), &w);
        seen[t].push_back(w.handle());
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (const auto& s : seen) all.insert(s.begin(), s.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));  // never issued twice
  EXPECT_EQ(WaitableRegistry::instance().size(), 0u);
}

// Root condition waits need a caller the root task started (a wait from any
// other thread fails at once with the mutex still held). Start-up is
// replayed once, as the root task does it: a first thread in the profiling
// thread's place and the program's main thread, whose end would end the
// process (swallowed here); threads made after them are ordinary program
// threads.
bool wait_gone(ndk::pthread_t id) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (root::root_pthread_lookup(id)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void replay_root_startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    sim::drivers::register_all();
    sim::system::start();
    auto previous = sim::kernel::set_process_exit_hook([](int) {});
    auto nothing = [](void*) -> void* { return nullptr; };
    ndk::pthread_t first = 0, main = 0;
    ASSERT_EQ(root::root_pthread_thread_create(&first, nullptr, nothing, nullptr), 0);
    ASSERT_TRUE(wait_gone(first));
    ASSERT_EQ(root::root_pthread_thread_create(&main, nullptr, nothing, nullptr), 0);
    ASSERT_TRUE(wait_gone(main));
    sim::kernel::set_process_exit_hook(previous);
  });
}

struct WaiterState {
  halvern::corlay::Condition condition;
  bool ready = false;
  std::atomic<bool> woke{false};
};

TEST_F(RootBound, ConditionWakesTheWaiter) {
  replay_root_startup();
  WaiterState state;
  ndk::pthread_t waiter = 0;
  ASSERT_EQ(root::root_pthread_thread_create(
                &waiter, nullptr,
                [](void* arg) -> void* {
                  auto* s = static_cast<WaiterState*>(arg);
                  s->condition.lock();
                  while (!s->ready) s->condition.wait();
                  s->condition.unlock();
                  s->woke = true;
                  return nullptr;
                },
                &state),
            0);
  for (int i = 0; i < 2000 && !state.woke; ++i) {
    {
      halvern::corlay::ScopedLock lock(state.condition.mutex());
      state.ready = true;
      state.condition.signal();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(state.woke);
  ASSERT_TRUE(wait_gone(waiter));  // the state outlives the waiter's use of it
}

}  // namespace

namespace {

struct BoundedState {
  halvern::corlay::Condition condition;
  int waiting = 0;  // under the condition's mutex
  bool ready = false;
  std::atomic<int> woke{0};
  std::atomic<bool> timedOut{false};
};

// Polls for at most `ms` (the threads it waits for are the root task's).
bool within(int ms, const std::function<bool()>& done) {
  for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST_F(RootBound, BoundedWaitEndsWithoutASignalAndOneBroadcastWakesEveryWaiter) {
  replay_root_startup();
  BoundedState state;
  // Nobody signals: the wait ends by itself.
  ndk::pthread_t lone = 0;
  ASSERT_EQ(root::root_pthread_thread_create(
                &lone, nullptr,
                [](void* arg) -> void* {
                  auto* s = static_cast<BoundedState*>(arg);
                  s->condition.lock();
                  s->condition.waitFor(20);
                  s->condition.unlock();
                  s->timedOut = true;
                  return nullptr;
                },
                &state),
            0);
  EXPECT_TRUE(within(5000, [&] { return state.timedOut.load(); }));
  ASSERT_TRUE(wait_gone(lone));

  // Two waiters in long waits; a single broadcast, sent once both wait,
  // releases both.
  ndk::pthread_t waiters[2] = {0, 0};
  for (ndk::pthread_t& w : waiters)
    ASSERT_EQ(root::root_pthread_thread_create(
                  &w, nullptr,
                  [](void* arg) -> void* {
                    auto* s = static_cast<BoundedState*>(arg);
                    s->condition.lock();
                    ++s->waiting;
                    while (!s->ready) s->condition.waitFor(60000);
                    s->condition.unlock();
                    ++s->woke;
                    return nullptr;
                  },
                  &state),
              0);
  ASSERT_TRUE(within(5000, [&] {
    halvern::corlay::ScopedLock lock(state.condition.mutex());
    return state.waiting == 2;
  }));
  {
    halvern::corlay::ScopedLock lock(state.condition.mutex());
    state.ready = true;
    state.condition.broadcast();
  }
  EXPECT_TRUE(within(5000, [&] { return state.woke.load() == 2; }));
  for (ndk::pthread_t w : waiters) ASSERT_TRUE(wait_gone(w));
}

}  // namespace
