// The platform's reports, clocks, stack bases, settings and memory-pressure
// queries, over the root's services (clock slots replaced by a fake clock
// where the test steers time).
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "nativedk/runtime.h"
#include "ndk/devices.h"
#include "platform/Client.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "platform/MemoryPressure.h"
#include "platform/Settings.h"
#include "platform/Time.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "sim/usr.h"
#include "stub_client.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;

// A client that keeps the event lines handed to it.
class EventClient final : public platformtest::StubClient {
 public:
  std::vector<std::pair<uint32_t, std::string>> events;
  void logEvent(uint32_t level, const char* text) override { events.emplace_back(level, text); }
};

TEST(LogAndReport, ALineThatFitsIsReportedFormattedAndOneThatDoesNotAsItsFormat) {
  texttest::inChild([] {
    memtest::bootRoot();
    root::set_logging_level(3);
    EventClient client;
    setClient(&client);
    sim::LogCapture log;
    log.quiet();
    const std::string a126(126, 'a'), a127(127, 'b'), a128(128, 'c'), long300(300, 'd');
    EXPECT_EQ(logAndReport(2, "%s", a126.c_str()), 0);
    logAndReport(2, "%s", a127.c_str());
    logAndReport(2, "x%s", a127.c_str());          // 128 characters: the format instead
    logAndReport(1, "%s", long300.c_str());        // a short format is copied, never over-read
    logAndReport(0, "100%% %s", "sure");           // a "%" in the output stays text
    const std::string longFormat = a128 + "%d";    // a long format is cut to 127
    logAndReport(3, longFormat.c_str(), 5);
    setClient(nullptr);
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {2, a126}, {2, a127}, {2, "x%s"}, {1, "%s"}, {0, "100% sure"}, {3, std::string(127, 'c')}};
    EXPECT_EQ(client.events, expected);
    // The log has the same lines (cut to the root's 110 characters).
    ASSERT_EQ(log.lines().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(log.lines()[i].level, expected[i].first);
      EXPECT_EQ(log.lines()[i].text, expected[i].second.substr(0, 110));
    }
  });
}

TEST(CrashDeathTest, LogsTheSiteAndEndsThroughAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        memtest::bootRoot();
        crash("webkitsupport/platform/AurelPlatformMisc", 7, "somewhere");
      },
      ::testing::ExitedWithCode(255),
      ::testing::ContainsRegex("Webkit Crashed @ webkitsupport/platform/AurelPlatformMisc, 7, somewhere"
                               "(.|\n)*__rt_raise not supported"));
}

// A clock the test moves (seconds near 1.7e9 keep about 2e-7 s of
// precision in a double): UTC in ms, ticks at `rate` per second; either
// reading can be made to fail.
struct FakeClock {
  uint64_t utc = 1700000000000ull;
  uint32_t ticks = 0;
  uint32_t rate = 1000;
  bool utcFails = false;
  int utcCalls = 0;
  int rateCalls = 0;
};
FakeClock g_clock;

void useFakeClock() {
  ndk::_u2r_thunk_table& t = memtest::table();
  t.getutctime = [](ndk::Time_t* out) {
    ++g_clock.utcCalls;
    if (g_clock.utcFails) return -1;
    *out = g_clock.utc;
    return 0;
  };
  t.getticks = []() -> ndk::TimeInterval_t { return g_clock.ticks; };
  t.gettickspersecond = []() -> ndk::TimeInterval_t {
    ++g_clock.rateCalls;
    return g_clock.rate;
  };
}

TEST(CurrentTime, FollowsTheTicksNotTheWallClock) {
  texttest::inChild([] {
    memtest::bootRoot();
    useFakeClock();
    EXPECT_DOUBLE_EQ(currentWallTime(), 1700000000000.0);
    const double t0 = currentTime();
    EXPECT_DOUBLE_EQ(t0, 1700000000.0);
    g_clock.ticks += 10;
    g_clock.utc += 3600000;  // the wall clock is set an hour on
    EXPECT_NEAR(currentTime() - t0, 0.010, 1e-6);
    g_clock.utc -= 7200000;
    g_clock.ticks += 5;
    EXPECT_NEAR(currentTime() - t0, 0.015, 1e-6);
    // The rate is read once.
    EXPECT_EQ(g_clock.rateCalls, 1);
  });
}

TEST(CurrentTime, AWrapOfTheCounterAndARebaseKeepItContinuous) {
  texttest::inChild([] {
    memtest::bootRoot();
    useFakeClock();
    g_clock.ticks = 0xFFFFFFF0u;
    const double t0 = currentTime();
    g_clock.ticks += 0x20;  // wraps through 0
    EXPECT_NEAR(currentTime() - t0, 0.032, 1e-6);
    // A quarter of the range after the base: the call re-bases, and the
    // value goes on from where it was.
    g_clock.ticks = 0xFFFFFFF0u + 0x3FFFFFFFu;
    const double before = currentTime();
    EXPECT_NEAR(before - t0, 0x3FFFFFFF / 1000.0, 1e-6);
    g_clock.ticks += 0x3FFFFFFEu;  // just short of the next re-base
    EXPECT_NEAR(currentTime() - before, 0x3FFFFFFE / 1000.0, 1e-6);
    g_clock.ticks += 0x80000000u;  // more than half the range past the old base, fine past the new
    EXPECT_NEAR(currentTime() - t0, (0x3FFFFFFFull + 0x3FFFFFFEull + 0x80000000ull) / 1000.0, 1e-5);
  });
}

TEST(CurrentTime, AFailedFirstReadingIsRetriedNeverNaN) {
  struct Case {
    const char* name;
    bool utcFails;
    uint32_t rate;
    double whileFailing;
  } cases[] = {{"no wall clock", true, 1000, 0.0}, {"no tick rate", false, 0, 1700000000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    texttest::inChild([&] {
      memtest::bootRoot();
      useFakeClock();
      g_clock.utcFails = c.utcFails;
      g_clock.rate = c.rate;
      EXPECT_DOUBLE_EQ(currentTime(), c.whileFailing);
      EXPECT_DOUBLE_EQ(currentTime(), c.whileFailing);
      g_clock.utcFails = false;
      g_clock.rate = 1000;
      g_clock.ticks = 500;
      EXPECT_DOUBLE_EQ(currentTime(), 1700000000.0);  // anchored now
      g_clock.ticks = 750;
      EXPECT_NEAR(currentTime(), 1700000000.25, 1e-6);
    });
  }
}

// The calling thread's root id, as the test sets it.
ndk::pthread_t g_self = 0xC1;

void useFakeThreadIds() {
  memtest::table().pthread_self = []() -> ndk::pthread_t { return g_self; };
}

TEST(StackBase, EachThreadKeepsItsLatestBase) {
  texttest::inChild([] {
    memtest::bootRoot();
    useFakeThreadIds();
    g_self = 0xC1;
    setStackBase(0x1000);
    setStackBase(0x2000);
    g_self = 0x1C2;
    setStackBase(0x3000);
    EXPECT_EQ(stackBase(), 0x3000u);
    clearStackBase();
    g_self = 0xC1;
    EXPECT_EQ(stackBase(), 0x2000u);
    g_self = 0x1C2;
    clearStackBase();  // absent: nothing
  });
}

TEST(StackBaseDeathTest, AThreadWithoutABaseEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        memtest::bootRoot();
        useFakeThreadIds();
        setStackBase(0x1000);
        g_self = 0xC2;
        setStackBase(0x2000);
        clearStackBase();
        stackBase();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(255),
      ::testing::HasSubstr("Webkit Crashed @ webkitsupport/platform/AurelPlatformMisc, 149, stackBase"));
}

TEST(Settings, DefaultsAndTheEnvironment) {
  struct Case {
    std::vector<std::string> env;
    uint32_t heapSizeClass;
    uint32_t tiles;
  } cases[] = {
      {{}, 131072, 24},
      {{"HEAP_LIMIT=33554432"}, 131072, 24},
      {{"HEAP_LIMIT=0x4000000"}, 262144, 24},     // exactly 64 MB
      {{"HEAP_LIMIT=0x4000001"}, 524288, 24},     // one byte more
      {{"HEAP_LIMIT=100663296"}, 524288, 24},     // 96 MB
      {{"HEAP_LIMIT=0600000001"}, 1048576, 24},   // octal, just over 96 MB
      {{"HEAP_LIMIT=-1"}, 1048576, 24},           // compared unsigned
      {{"HEAP_LIMIT=64M"}, 131072, 24},           // parsing stops at the M: 64 bytes
      {{"TILE_NUMBER=0"}, 131072, 24},
      {{"TILE_NUMBER=abc"}, 131072, 24},
      {{"TILE_NUMBER=010"}, 131072, 8},
      {{"TILE_NUMBER=0x20"}, 131072, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    texttest::inChild([&] {
      memtest::bootRoot();
      memtest::setEnvironment(c.env);
      sim::LogCapture log;
      log.quiet();
      const Settings& s = settings();
      EXPECT_EQ(&s, existingSettings());
      EXPECT_EQ(s.word0, 65536u);
      EXPECT_EQ(s.heapSizeClass, c.heapSizeClass);
      EXPECT_EQ(s.feedFiltering, 0);
      EXPECT_EQ(s.lowMemoryNotices, 1);
      EXPECT_EQ(s.tileNumber, c.tiles);
      EXPECT_EQ(s.maxAllowances, 4);
    });
  }
}

TEST(Settings, EnvironmentLookupAndTheDebugSetting) {
  texttest::inChild([] {
    memtest::bootRoot();
    memtest::setEnvironment({"A=1", "AB=2"});
    EXPECT_STREQ(getEnvironment("AB"), "2");
    EXPECT_EQ(getEnvironment("B"), nullptr);
    memtest::table().uname = [](ndk::utsname* record) {
      record->DebugSetting = 0x5a5a;
      return 0;
    };
    EXPECT_EQ(debugSetting(), 0x5a5au);
  });
}

TEST(SettingsDeathTest, AFailingUnameEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        memtest::bootRoot();
        memtest::table().uname = [](ndk::utsname*) { return -1; };
        debugSetting();
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(255),
      ::testing::HasSubstr("Webkit Crashed @ webkitsupport/platform/AurelPlatformMisc, 223, debugSetting"));
}

constexpr uint32_t MB = 1u << 20;

// Memory management set up, then the reservation's free range narrowed to
// exactly `free` bytes.
void withFreeRange(uint32_t free) {
  memtest::bootRoot();
  initializeMemoryManagement();
  const uint32_t now = VirtualMemoryManager::freeRange();
  ASSERT_GT(now, free);
  ASSERT_NE(VirtualMemoryManager::reserve(now - free, 4096, false), nullptr);
  ASSERT_EQ(VirtualMemoryManager::freeRange(), free);
}

TEST(MayGrowMemory, GrantsWhileTheFreeRangeCoversFiveMegabytesAndThreePerGrant) {
  texttest::inChild([] {
    withFreeRange(11 * MB);
    EXPECT_EQ(mayGrowMemory(), 1);  // 5 MB needed
    EXPECT_EQ(mayGrowMemory(), 1);  // 8 MB
    EXPECT_EQ(mayGrowMemory(), 1);  // 11 MB: equality passes
    EXPECT_EQ(mayGrowMemory(), 0);  // 14 MB
    EXPECT_EQ(grantedGrowths(), 3u);
    releaseGrowMemory();
    EXPECT_EQ(mayGrowMemory(), 1);
    for (int i = 0; i < 5; ++i) releaseGrowMemory();
    EXPECT_EQ(grantedGrowths(), 0u);  // unbalanced releases stop at 0
  });
}

TEST(MayGrowMemory, RefusesOnceTheAllowedNumberOfAllowancesIsOpen) {
  texttest::inChild([] {
    withFreeRange(20 * MB);
    for (int i = 0; i < 3; ++i) beginAllowance();
    EXPECT_EQ(mayGrowMemory(), 1);
    beginAllowance();  // four open: the default maximum
    EXPECT_EQ(mayGrowMemory(), 0);
    settings().maxAllowances = -1;  // compared unsigned: no limit
    EXPECT_EQ(mayGrowMemory(), 1);
    settings().maxAllowances = 4;
    for (int i = 0; i < 6; ++i) endAllowance();
    EXPECT_EQ(openAllowances(), 0u);
    EXPECT_EQ(mayGrowMemory(), 1);
  });
}

TEST(SpareVirtualMemory, AQuarterOfTheMarginInWholeMegabytes) {
  struct Case {
    uint32_t poolFreeKB;
    uint32_t size;
    uint32_t spare;
  } cases[] = {
      {20 * 1024, 0, 4 * MB},           // (20 - 4) / 4
      {4 * 1024, 0, 0},                 // available equal to the threshold
      {3 * 1024, 0xFFFFFFFFu, 0},       // below the threshold, whatever the size
      {20 * 1024, 2 * MB, 4 * MB},      // 18 / 4 = 4.5, rounded down
      {20 * 1024, 0xFFFFFFFFu, 1028 * MB},  // a 64-bit sum, 4 GB + 16 MB in single precision, / 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.poolFreeKB);
    texttest::inChild([&] {
      memtest::bootRoot();
      sim::drivers::usr::set_mempool(1u << 20, (1u << 20) - c.poolFreeKB);
      initializeMemoryManagement();
      ASSERT_EQ(VirtualMemoryManager::threshold(), 4 * MB);  // the 32 MB limit's
      ASSERT_EQ(VirtualMemoryManager::lockedAvailable(), c.poolFreeKB * 1024);
      EXPECT_EQ(spareVirtualMemory(0, c.size), c.spare);
    });
  }
}

TEST(MemoryStatistics, TheEightWordsInOrder) {
  texttest::inChild([] {
    memtest::bootRoot();
    initializeMemoryManagement();
    uint32_t words[9];
    words[8] = 0xfeedu;
    getMemoryStatistics(words);
    EXPECT_EQ(words[0], uint32_t(reinterpret_cast<uintptr_t>(VirtualMemoryManager::base())));
    EXPECT_EQ(words[1], VirtualMemoryManager::committed());
    EXPECT_EQ(words[2], VirtualMemoryManager::freeRange());
    EXPECT_EQ(words[3], VirtualMemoryManager::availableMemory());
    EXPECT_EQ(words[4], VirtualMemoryManager::threshold());
    uint32_t total = 0, inUse = 0, free = 0;
    MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
    EXPECT_EQ(words[5], total);
    EXPECT_GT(words[6], 0u);
    EXPECT_EQ(words[8], 0xfeedu);
  });
}

}  // namespace
