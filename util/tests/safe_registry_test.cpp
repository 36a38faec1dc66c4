// The safe registries and the synchronisation helpers over the root task's
// own mutexes and condition variables.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "nativedk/runtime.h"
#include "root/thunks.h"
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

TEST_F(RootBound, ConditionWakesTheWaiter) {
  halvern::corlay::Condition condition;
  bool ready = false;
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    condition.lock();
    while (!ready) condition.wait();
    condition.unlock();
    woke = true;
  });
  for (int i = 0; i < 2000 && !woke; ++i) {
    {
      halvern::corlay::ScopedLock lock(condition.mutex());
      ready = true;
      condition.signal();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  waiter.join();
  EXPECT_TRUE(woke);
}

}  // namespace
