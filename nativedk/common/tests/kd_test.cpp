// The OpenKODE subset: allocators, logging, thread storage and mutexes.
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "kd/kd.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"

namespace {

using namespace root;

// Exercises the KD calls against the simulated drivers, with counting heap hooks that show which
// requests reach a registered allocator. The fixture resets the counters, the last error and both
// log settings around each test, but not the registered allocators. Once the first test has
// installed the hooks, they therefore serve the rest of the process, which is why that test has to
// run before the others.
int g_allocs = 0, g_reallocs = 0, g_frees = 0;
bool g_fail = false;
void* counting_malloc(KDsize n) {
  ++g_allocs;
  return g_fail ? nullptr : malloc(n);
}
void* counting_realloc(void* p, KDsize n) {
  ++g_reallocs;
  return realloc(p, n);
}
void counting_free(void* p) {
  ++g_frees;
  free(p);
}

class Kd : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    g_allocs = g_reallocs = g_frees = 0;
    g_fail = false;
    kdSetError(0);
  }
  // Both settings are process-wide; left raised, they would let trace lines into later tests.
  void TearDown() override {
    kdSetLogVerbosityZav(0);
    set_logging_level(0);
  }
};

// Runs first in its program: nothing is registered yet.
TEST_F(Kd, AllocatorsAreReplaceableAndNullKeepsThem) {
  void* p = kdMalloc(16);  // the platform heap before any registration
  ASSERT_NE(p, nullptr);
  kdFree(p);
  kdRegisterMallocZav(counting_malloc);
  kdRegisterReallocZav(counting_realloc);
  kdRegisterFreeZav(counting_free);
  // The counts checked below show that these null registrations left the counting hooks in place.
  kdRegisterMallocZav(nullptr);
  kdRegisterReallocZav(nullptr);
  kdRegisterFreeZav(nullptr);
  EXPECT_EQ(kdMalloc(0), nullptr);
  p = kdMalloc(8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(kdRealloc(p, 0), nullptr);  // p untouched
  p = kdRealloc(p, 64);
  ASSERT_NE(p, nullptr);
  kdFree(p);
  // One each: the 16-byte block came and went before registration, and the two zero-size requests
  // never reached a hook.
  EXPECT_EQ(g_allocs, 1);
  EXPECT_EQ(g_reallocs, 1);
  EXPECT_EQ(g_frees, 1);
  EXPECT_EQ(memalignWrap(4096), nullptr);

  // The mutex record comes from the same hook, so a failing allocator must surface as KD_ENOMEM.
  g_fail = true;
  EXPECT_EQ(kdThreadMutexCreate(nullptr), nullptr);
  EXPECT_EQ(kdGetError(), KD_ENOMEM);
  g_fail = false;
}

TEST_F(Kd, TraceLinesOnlyWhenVerbose) {
  sim::LogCapture log;
  log.quiet();
  set_logging_level(2);
  kdRegisterMallocZav(nullptr);
  kdLogMessage("quiet");
  // The length of "n=42" is returned although nothing is logged.
  EXPECT_EQ(kdLogMessagefKHR("n=%d", 42), 4);
  EXPECT_TRUE(log.texts().empty());
  kdSetLogVerbosityZav(1);
  kdRegisterMallocZav(nullptr);
  kdRegisterFreeZav(nullptr);
  kdLogMessage("loud");
  std::string longer(300, 'x');
  // Longer than the 256-byte buffer: the return value is the full length, but the logged line is
  // cut, so only its prefix is checked below.
  EXPECT_EQ(kdLogMessagefKHR("%s", longer.c_str()), 300);
  EXPECT_TRUE(log.contains("kdRegisterMallocZav NULL funtion pointer not allowed"));
  EXPECT_TRUE(log.contains("kdRegisterFreeZav NULL funtion pointer not allowed"));
  EXPECT_TRUE(log.contains("loud"));
  EXPECT_TRUE(log.contains_prefix("xxxxxxxx"));
  void* p = kdMalloc(24);
  char line[80];
  snprintf(line, sizeof line, "Allocating memory at address 0x%x of size %d bytes", unsigned(uintptr_t(p)), 24);
  EXPECT_TRUE(log.contains(line));
  kdFree(p);
  snprintf(line, sizeof line, "Freeing memory at address 0x%x", unsigned(uintptr_t(p)));
  EXPECT_TRUE(log.contains(line));
}

TEST_F(Kd, ThreadStorageGivesANewKeyPerMapAndValuesPerThread) {
  int id = 0;
  KDThreadStorageKeyKHR a = kdMapThreadStorageKHR(&id), b = kdMapThreadStorageKHR(&id);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  int x = 1, y = 2;
  EXPECT_EQ(kdSetThreadStorageKHR(a, &x), 0);
  EXPECT_EQ(kdGetThreadStorageKHR(a), &x);
  std::thread([&] {
    // A key is shared between threads but its value is not: this thread starts with null, and its
    // own store leaves &x in place for the main thread.
    EXPECT_EQ(kdGetThreadStorageKHR(a), nullptr);
    EXPECT_EQ(kdSetThreadStorageKHR(a, &y), 0);
    EXPECT_EQ(kdGetThreadStorageKHR(a), &y);
  }).join();
  EXPECT_EQ(kdGetThreadStorageKHR(a), &x);
  kdUnMapThreadStorageKHR(a);
  kdUnMapThreadStorageKHR(b);
  // 0 is the failed-map value, not a live key, so unmapping it records KD_ENOENT.
  kdUnMapThreadStorageKHR(0);
  EXPECT_EQ(kdGetError(), KD_ENOENT);
  EXPECT_NE(kdThreadSelf(), nullptr);
}

TEST_F(Kd, RecursiveMutexesAndTheirErrors) {
  KDThreadMutex* m = kdThreadMutexCreate(nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(kdThreadMutexLock(m), 0);
  // Nested lock: after the single unlock that follows, one level is still held, which the two
  // cross-thread checks depend on.
  EXPECT_EQ(kdThreadMutexLock(m), 0);
  EXPECT_EQ(kdThreadMutexUnlock(m), 0);
  // Starts at -1, which is no KD code, so a match proves that the thread stored its result.
  std::atomic<int> from_other{-1};
  std::thread([&] { from_other = kdThreadMutexUnlock(m); }).join();
  EXPECT_EQ(from_other, KD_EPERM);
  // Read on the main thread though the other thread failed: the last error is shared.
  EXPECT_EQ(kdGetError(), KD_EPERM);
  // Held by this thread: another thread cannot free it.
  std::thread([&] { from_other = kdThreadMutexFree(m); }).join();
  EXPECT_EQ(from_other, KD_EBUSY);
  // Drops the last level; without it the workers below would block forever.
  EXPECT_EQ(kdThreadMutexUnlock(m), 0);
  // Many threads under one lock keep an exact count.
  int counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // counter is a plain int, so only the lock keeps increments from being lost: 4 threads times
      // 2000 gives 8000.
      for (int i = 0; i < 2000; ++i) {
        kdThreadMutexLock(m);
        ++counter;
        kdThreadMutexUnlock(m);
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_EQ(kdThreadMutexFree(m), 0);
  EXPECT_EQ(kdThreadMutexLock(nullptr), KD_EINVAL);
  EXPECT_EQ(kdGetError(), KD_EINVAL);
}

TEST_F(Kd, MemoryHelpers) {
  char a[8] = "abcdefg", b[8];
  EXPECT_EQ(kdMemcpy(b, a, 8), b);
  EXPECT_EQ(kdMemcmp(a, b, 8), 0);
  EXPECT_EQ(kdMemset(b, 'z', 3), b);
  // Now "zzzdefg" against "abcdefg": the first byte decides, and 'z' is greater than 'a'.
  EXPECT_GT(kdMemcmp(b, a, 8), 0);
  EXPECT_EQ(std::string(b, 3), "zzz");
}

TEST(KdDeathTest, CatfailLogsTheTextAsItIsAndAborts) {
  // Re-runs the test program for the child instead of only forking, which suits a process where
  // other tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // There is no fixture here, so the child registers the drivers and raises the log level itself
  // before failing.
  EXPECT_DEATH(
      {
        sim::drivers::register_all();
        set_logging_level(1);
        kdCatfailZav("fatal: 100%s %n done");
      },
      "fatal: 100%s %n done");
}

}  // namespace
