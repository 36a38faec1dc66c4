// The memory front end over the root task: set-up under HEAP_LIMIT, the
// reservation back-off, the heap limit and the out-of-memory paths, the
// low-memory notice window, blocks and the shrink pass.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_fixture.h"
#include "ndk/graphicsinit.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "platform/Settings.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace {

using namespace Aurel::Platform;
constexpr uint32_t MB = 1u << 20;

// Sizes asked of sbrk, in call order. The recorder adds a size before it decides to refuse it, so
// the list shows failed attempts as well as the one that went through.
std::vector<uint32_t> g_sbrkRequests;
uint32_t g_sbrkMax = 0xFFFFFFFFu;
ndk::sbrk_func g_realSbrk = nullptr;
// A request of exactly g_sbrkMax still passes, since the comparison is strict. The pointer value
// -1 is sbrk's failure answer; null would not be read as one.
void* recordingSbrk(int n) {
  g_sbrkRequests.push_back(uint32_t(n));
  if (uint32_t(n) > g_sbrkMax) return reinterpret_cast<void*>(-1);
  return g_realSbrk(n);
}

// Boots the root and swaps in the recorder but leaves initializeMemoryManagement to the caller, so
// a test can replace more slots first. The default sbrkMax refuses nothing, as no 32-bit size
// exceeds it.
void bootWith(const std::vector<std::string>& env, uint32_t sbrkMax = 0xFFFFFFFFu, uint32_t heapMax = 64 * MB) {
  auto& t = memtest::bootRoot(heapMax);
  memtest::setEnvironment(env);
  // The real function has to be saved before the slot is overwritten below; read afterwards, it
  // would be recordingSbrk itself and the first request would recurse without end.
  g_realSbrk = t.sbrk;
  g_sbrkMax = sbrkMax;
  g_sbrkRequests.clear();
  t.sbrk = recordingSbrk;
}

// Collects the number after the prefix from each matching line, in log order. stoul stops at the
// first character that is no digit, so text after the number does no harm, but a matching line
// without a number throws.
std::vector<uint32_t> loggedValues(const sim::LogCapture& log, const std::string& prefix) {
  std::vector<uint32_t> values;
  for (const std::string& line : log.texts())
    if (line.rfind(prefix, 0) == 0) values.push_back(uint32_t(std::stoul(line.substr(prefix.size()))));
  return values;
}

TEST(MemorySetUp, HeapLimitFromTheEnvironment) {
  // The raw value is logged first, then held between 10 MB and 128 MB: 5000000 rises to 10 MB and
  // 300000000 falls to 128 MB. Text that is no number reads as 0 and so ends at the floor, while a
  // value too large for 32 bits leaves the 32 MB default in place.
  struct Case {
    const char* env;
    uint32_t logged;  // before clamping
    uint32_t limit;
  } cases[] = {
      {nullptr, 0x2000000, 32 * MB},
      {"HEAP_LIMIT=0x3000000", 0x3000000, 48 * MB},
      {"HEAP_LIMIT=5000000", 5000000, 10 * MB},
      {"HEAP_LIMIT=300000000", 300000000, 128 * MB},
      {"HEAP_LIMIT=abc", 0, 10 * MB},
      {"HEAP_LIMIT=040000000", 040000000, 8 * MB},  // octal 8 MB, clamped up
      {"HEAP_LIMIT=99999999999", 0x2000000, 32 * MB},       // does not fit 32 bits: refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    memtest::inChild([&] {
      // The break heap is 256 MB because the reservation is twice the limit: the 128 MB row asks
      // for 256 MB, and the default 64 MB heap would force a back-off and change the logged sizes.
      bootWith(c.env ? std::vector<std::string>{c.env} : std::vector<std::string>{}, 0xFFFFFFFFu, 256 * MB);
      sim::LogCapture log;
      log.quiet();
      initializeMemoryManagement();
      // Raises the octal row's 8 MB to the 10 MB floor; the other rows already list the clamped
      // figure.
      const uint32_t limit = c.limit < 10 * MB ? 10 * MB : c.limit;
      // Read through the runtime's one getenv, which logs the name it looks up.
      EXPECT_TRUE(log.in_order({"getenv HEAP_LIMIT", "Aurel Heap Limit: " + std::to_string(c.logged)}));
      EXPECT_EQ(loggedValues(log, "Aurel Heap Limit: "), std::vector<uint32_t>{c.logged});
      // Comparing with a one-element list also proves that the first reservation was accepted,
      // since each further attempt would log another line.
      EXPECT_EQ(loggedValues(log, "Aurel initializing virtual memory: "), std::vector<uint32_t>{2 * limit});
      EXPECT_EQ(loggedValues(log, "Aurel initializing memory allocator: "), std::vector<uint32_t>{limit});
      EXPECT_EQ(heapLimit(), limit);
      EXPECT_EQ(VirtualMemoryManager::commitLimit(), limit);
      EXPECT_EQ(MemoryAllocatorDlmalloc::regionSize(), limit);
      if (std::string(c.env ? c.env : "").find("99999") != std::string::npos) {
        EXPECT_TRUE(log.contains_prefix("HEAP_LIMIT 99999999999 is out of range"));
      }
    });
  }
}

// The default limit of 32 MB asks for 64 MB, and each refusal takes 4 MB off. With sbrk capped at
// 20 MB that makes twelve requests, 64, 60 and so on down to 20, of which the last succeeds.
TEST(MemorySetUp, ReservationBacksOffAndLowersTheLimit) {
  memtest::inChild([] {
    bootWith({}, 20 * MB);
    sim::LogCapture log;
    log.quiet();
    initializeMemoryManagement();
    std::vector<uint32_t> expected;
    for (uint32_t s = 64; s >= 20; s -= 4) expected.push_back(s * MB);
    EXPECT_EQ(g_sbrkRequests, expected);
    EXPECT_EQ(loggedValues(log, "Aurel initializing virtual memory: "), expected);
    // The commit limit falls from 32 MB to the 20 MB actually reserved, while the allocator's
    // region is half the reservation, 10 MB.
    EXPECT_EQ(VirtualMemoryManager::commitLimit(), 20 * MB);
    EXPECT_EQ(MemoryAllocatorDlmalloc::regionSize(), 10 * MB);
    EXPECT_EQ(VirtualMemoryManager::threshold(), 0x400000u);
  });
}

// A cap of 0 refuses every positive size, so the back-off runs out of sizes to try. This uses
// EXPECT_EXIT directly because inChild accepts only exit status 0, and the crash routine leaves
// with 255.
TEST(MemorySetUp, NoReservationAtAllCrashes) {
  EXPECT_EXIT(
      {
        bootWith({}, 0);
        initializeMemoryManagement();
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/AurelPlatformMemory", "initializeMemoryManagement"));
}

ndk::graphicsInit_t g_graphics{};
int g_graphicsCalls = 0;
// Copies the record rather than keeping the pointer, which need not stay valid after the call. The
// call is counted even when the record is null.
void recordGraphicsInit(const ndk::graphicsInit_t* record) {
  ++g_graphicsCalls;
  if (record) g_graphics = *record;
}

TEST(MemorySetUp, GraphicsLayerAllocatesThroughTheFrontEnd) {
  memtest::inChild([] {
    bootWith({});
    // The slot has to be replaced before set-up, because initializeMemoryManagement is what calls
    // it.
    memtest::table().GraphicsInit = recordGraphicsInit;
    initializeMemoryManagement();
    initializeMemoryManagement();  // once only
    EXPECT_EQ(g_graphicsCalls, 1);
    EXPECT_EQ(g_graphics.logLevel, 0);
    EXPECT_EQ(g_graphics.allocfn, &allocate);
    EXPECT_EQ(g_graphics.reallocfn, &reallocate);
    EXPECT_EQ(g_graphics.freefn, &release);
    EXPECT_EQ(g_graphics.allocExfn, &allocatePage);
    EXPECT_EQ(g_graphics.freeExfn, &releasePage);
    // Even a 100-byte request through the page function must come back on a 4096-byte boundary and
    // from inside the allocator's region. It goes back through the matching page release.
    void* page = g_graphics.allocExfn(100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(page));
    g_graphics.freeExfn(page);
  });
}

// The threshold is one sixteenth of the limit, but at least 4 MB. 128 MB gives 8 MB; 32 MB would
// give 2 MB and is raised to 4 MB; 150 MB gives 9830400 bytes, which is already a whole number of
// pages (2400).
TEST(MemorySetUp, ThresholdFollowsTheLimit) {
  memtest::inChild([] {
    bootWith({});
    // Nothing of the range is touched: any address low enough will do.
    memtest::table().sbrk = [](int) -> void* { return reinterpret_cast<void*>(0x10000000); };
    // VirtualMemoryManager::initialize is called directly, since it can run again in one process
    // with new sizes, whereas initializeMemoryManagement acts only the first time.
    ASSERT_TRUE(VirtualMemoryManager::initialize(256 * MB, 128 * MB));
    EXPECT_EQ(VirtualMemoryManager::threshold(), 0x800000u);
    ASSERT_TRUE(VirtualMemoryManager::initialize(64 * MB, 32 * MB));
    EXPECT_EQ(VirtualMemoryManager::threshold(), 0x400000u);
    ASSERT_TRUE(VirtualMemoryManager::initialize(300 * MB, 150 * MB));
    EXPECT_EQ(VirtualMemoryManager::threshold(), (150 * MB / 16) & ~4095u);
  });
}

// ---- the heap limit and the out-of-memory paths ---------------------------------

struct FreeingHandler : OutOfMemoryHandler {
  // Blocks the handler may give up. A test that leaves this empty has a handler that frees
  // nothing, so the retry after it cannot succeed.
  std::vector<void*> held;
  uint32_t calls = 0, shrinks = 0;
  // Gives back blocks from the end of the list until 2 MB are counted, whatever size was asked
  // for: eight blocks of 256 KB make the 2097152 bytes that the log line reports. With nothing
  // held it returns 0.
  uint32_t freeMemory(uint32_t) override {
    ++calls;
    uint32_t freed = 0;
    while (!held.empty() && freed < 2 * MB) {
      release(held.back());
      held.pop_back();
      freed += 256 * 1024;
    }
    return freed;
  }
  void shrinkMemory() override { ++shrinks; }
};

// Atomic because the out-of-memory report may be raised on a worker thread while the main thread
// reads the count later.
std::atomic<int> g_oomReports{0}, g_lowReports{0};
void countOom() { ++g_oomReports; }
void countLow() { ++g_lowReports; }

// Fills the 10 MB heap with 256 KB blocks until the limit refuses more.
std::vector<void*> fillHeap() {
  // Asks the allocator directly instead of going through allocate, so that a refusal comes back as
  // plain null and neither calls the handler nor spends the reserve. Two hundred rounds would need
  // 50 MB, so the limit ends the loop first.
  std::vector<void*> blocks;
  for (int i = 0; i < 200; ++i) {
    void* p = MemoryAllocatorDlmalloc::malloc(256 * 1024);
    if (!p) break;
    memset(p, 0x11, 256 * 1024);
    blocks.push_back(p);
  }
  return blocks;
}

// Each new thread starts with its own copy set to true, so a worker has to clear it before its
// first allocation or it would be taken for the main thread.
thread_local bool t_isMain = true;
bool testMainThread() { return t_isMain; }

// 10000000 lies just under 10 MB (10485760) and is clamped up to it, the smallest heap the limit
// allows.
void bootSmall() {
  bootWith({"HEAP_LIMIT=10000000"});
  setMainThreadCheck(testMainThread);
  setMemoryReportHooks({countOom, countLow});
  initializeMemoryManagement();
}

TEST(OutOfMemory, MainThreadRetriesAfterTheHandlerFreed) {
  memtest::inChild([] {
    bootSmall();
    FreeingHandler handler;
    installOutOfMemoryHandler(&handler);
    EXPECT_TRUE(hasEmergencyReserve());
    // The heap is filled only after the handler is installed, when the emergency reserve is
    // already held. Handing the blocks to the handler gives it something to free.
    handler.held = fillHeap();
    // One handler call releases eight blocks, so more than ten are needed for it to reach its full
    // 2 MB.
    ASSERT_GT(handler.held.size(), 10u);
    EXPECT_LE(VirtualMemoryManager::committed(), VirtualMemoryManager::commitLimit());
    sim::LogCapture log;
    log.quiet();
    // 1 MB is larger than any single freed block, so it fits only if freed neighbours merge or the
    // heap can grow again.
    void* p = allocate(1 * MB);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(handler.calls, 1u);
    EXPECT_TRUE(log.in_order({"Calling OOM handler...", "OOM handler freed 2097152 bytes"}));
    EXPECT_TRUE(log.contains_prefix("moreCore failed. request: "));
    // A retry that succeeds is no failure: nothing is reported and the reserve stays whole, though
    // a shrink is still asked for.
    EXPECT_EQ(g_oomReports.load(), 0);
    EXPECT_TRUE(hasEmergencyReserve());
    EXPECT_TRUE(shrinkRequested());
  });
}

TEST(OutOfMemory, QuietFailureKeepsTheReserve) {
  memtest::inChild([] {
    bootSmall();
    FreeingHandler handler;
    installOutOfMemoryHandler(&handler);
    // These blocks stay with the test and not with the handler, so no attempt to relieve the
    // shortage can find room for 4 MB.
    std::vector<void*> mine = fillHeap();
    MemoryManagerAurel::staticFlags()->quietFailure = 1;
    EXPECT_EQ(allocate(4 * MB), nullptr);
    EXPECT_EQ(g_oomReports.load(), 0);
    EXPECT_TRUE(hasEmergencyReserve());
    MemoryManagerAurel::staticFlags()->quietFailure = 0;
    // Without the flag the reserve is spent and the failure reported.
    EXPECT_EQ(allocate(4 * MB), nullptr);
    EXPECT_EQ(g_oomReports.load(), 1);
    EXPECT_FALSE(hasEmergencyReserve());
  });
}

TEST(OutOfMemory, WorkerThreadGoesStraightToTheEmergencyPath) {
  memtest::inChild([] {
    bootSmall();
    FreeingHandler handler;
    installOutOfMemoryHandler(&handler);
    std::vector<void*> mine = fillHeap();
    sim::LogCapture log;
    log.quiet();
    // Starts as a non-null value, so that the null seen after the join can only have been written
    // by the worker.
    void* got = reinterpret_cast<void*>(1);
    std::thread worker([&] {
      t_isMain = false;
      got = allocate(4 * MB);
    });
    worker.join();
    EXPECT_EQ(got, nullptr);
    EXPECT_FALSE(log.contains("Calling OOM handler..."));
    EXPECT_EQ(handler.calls, 0u);
    EXPECT_EQ(g_oomReports.load(), 1);
    EXPECT_FALSE(hasEmergencyReserve());
    // Installing the handler again brings the spent reserve back, although the heap was filled
    // before.
    installOutOfMemoryHandler(&handler);
    EXPECT_TRUE(hasEmergencyReserve());
  });
}

// The first failed 4 MB request on the worker uses up the reserve and returns null. The second
// finds no reserve left, and the process ends in handleOOM.
TEST(OutOfMemory, SecondUnrelievedFailureCrashes) {
  EXPECT_EXIT(
      {
        bootSmall();
        FreeingHandler handler;
        installOutOfMemoryHandler(&handler);
        std::vector<void*> mine = fillHeap();
        std::thread worker([] {
          t_isMain = false;
          allocate(4 * MB);
          allocate(4 * MB);
        });
        worker.join();
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/OutOfMemoryHandlerInterface", "handleOOM"));
}

// ---- low-memory notices ------------------------------------------------------------

uint32_t g_ticks = 0;
uint32_t fakeTicks() { return g_ticks; }
int fakeUtc(uint64_t* out) {
  *out = 1700000000000ull;
  return 0;
}

TEST(LowMemory, NoticeOncePerWindowDeliveredOutsideTheHeap) {
  memtest::inChild([] {
    bootWith({"HEAP_LIMIT=10000000"});
    // The clock slots are replaced before set-up so that the notice window starts at fake tick 0.
    // With 1000 ticks to the second, adding 10000 to g_ticks moves time on by 10 s.
    memtest::table().getticks = fakeTicks;
    memtest::table().gettickspersecond = [] { return uint32_t(1000); };
    memtest::table().getutctime = fakeUtc;
    setMemoryReportHooks({countOom, countLow});
    initializeMemoryManagement();
    sim::LogCapture log;
    log.quiet();
    EXPECT_EQ(shrinkMemoryUsage(), 0);
    EXPECT_TRUE(log.texts().empty());  // nothing wanted: nothing done, nothing logged

    checkLowMemory();  // right after start-up: the window began at 0.0
    EXPECT_EQ(g_lowReports.load(), 0);  // deferred
    // checkLowMemory only leaves a request behind; the shrink pass delivers the notice and then
    // clears the request.
    EXPECT_TRUE(shrinkRequested());
    shrinkMemoryUsage();
    EXPECT_EQ(g_lowReports.load(), 1);
    EXPECT_FALSE(shrinkRequested());
    EXPECT_TRUE(log.in_order({"Shrinking memory usage...", "End of memory shrinking: 0 bytes freed"}));

    setLowMemoryNotices(true);
    g_ticks += 10000;
    checkLowMemory();
    shrinkMemoryUsage();
    EXPECT_EQ(g_lowReports.load(), 1);  // 10 s into the window: only the shrink
    // Now 60 s after the last notice, which is enough for another. Two checks before a single
    // shrink still make only one notice, so the count goes from 1 to 2.
    g_ticks += 50000;
    checkLowMemory();
    checkLowMemory();
    shrinkMemoryUsage();
    EXPECT_EQ(g_lowReports.load(), 2);

    setLowMemoryNotices(false);
    // Another 100 s puts the clock well past the window, so only the switched-off setting can be
    // holding the notice back.
    g_ticks += 100000;
    checkLowMemory();
    shrinkMemoryUsage();
    EXPECT_EQ(g_lowReports.load(), 2);
    EXPECT_EQ(settings().lowMemoryNotices, 0);
  });
}

// The real client's notice allocates (it builds a message). Growing the heap
// into the threshold must never send it from inside the heap's growth.
std::atomic<int> g_allocatingNotices{0};
void allocatingNotice() {
  // Re-enters the front end, which is what would go wrong if the notice were sent while the heap
  // is still growing. The count goes up only after both calls have returned.
  void* p = allocate(24);
  release(p);
  ++g_allocatingNotices;
}

TEST(LowMemory, GrowthIntoTheThresholdDefersTheNotice) {
  memtest::inChild([] {
    bootWith({"HEAP_LIMIT=10000000"});
    setMemoryReportHooks({countOom, allocatingNotice});
    initializeMemoryManagement();
    // Twenty-eight blocks of 256 KB make 7 MB: past the 6 MB mark but under the limit, so every
    // allocation succeeds and the shrink request comes from the threshold, not from a failure.
    std::vector<void*> blocks;
    // 10 MB limit, 4 MB threshold: growing past 6 MB raises the check.
    for (int i = 0; i < 28; ++i) blocks.push_back(allocate(256 * 1024));
    for (void* b : blocks) ASSERT_NE(b, nullptr);
    EXPECT_TRUE(shrinkRequested());
    EXPECT_EQ(g_allocatingNotices.load(), 0);
    shrinkMemoryUsage();
    EXPECT_EQ(g_allocatingNotices.load(), 1);
    for (void* b : blocks) release(b);
  });
}

// ---- blocks, shrinking and statistics --------------------------------------------------

TEST(FrontEnd, BlocksAndZeroFill) {
  memtest::inChild([] {
    bootWith({});
    initializeMemoryManagement();
    auto* cache = MemoryManagerAurel::staticFlags()->blockCache;
    ASSERT_NE(cache, nullptr);
    const uint32_t before = VirtualMemoryManager::committed();
    // Exactly 64 KB is served by the block cache, aligned to its own size although only 16 was
    // asked for, and commits 64 KB with no header on top.
    void* block = allocateBlock(16, 0x10000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 0x10000, 0u);
    EXPECT_TRUE(cache->owns(block));
    EXPECT_FALSE(MemoryAllocatorDlmalloc::contains(block));
    EXPECT_EQ(VirtualMemoryManager::committed(), before + 0x10000);
    memset(block, 0xAB, 0x10000);
    releaseBlock(block);
    EXPECT_FALSE(cache->owns(block));
    EXPECT_EQ(VirtualMemoryManager::committed(), before);
    // One byte more than a cache block sends the request to the ordinary heap, where the asked
    // alignment of 16 holds and the memory must still read as zero.
    auto* odd = static_cast<uint8_t*>(allocateBlock(16, 0x10001));
    ASSERT_NE(odd, nullptr);
    EXPECT_TRUE(MemoryAllocatorDlmalloc::contains(odd));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(odd) % 16, 0u);
    for (uint32_t i = 0; i < 0x10001; ++i) ASSERT_EQ(odd[i], 0) << i;
    releaseBlock(odd);
    // Given back at the end of the free range, so the next block lands on the
    // same spot.
    EXPECT_EQ(allocateBlock(16, 0x10000), block);
  });
}

TEST(FrontEnd, FreeingAtTheTopDecommitsWholePages) {
  memtest::inChild([] {
    bootWith({});
    initializeMemoryManagement();
    // Taken first so that it lies outside the measured growth and the base figure already includes
    // a working heap.
    void* small = allocate(100);
    const uint32_t base = VirtualMemoryManager::committed();
    void* big = allocate(3 * MB);
    ASSERT_NE(big, nullptr);
    const uint32_t grown = VirtualMemoryManager::committed();
    EXPECT_GE(grown - base, 3 * MB);
    // No cache blocks are out at this point, so the heap accounts for everything committed.
    EXPECT_EQ(MemoryAllocatorDlmalloc::committed(), VirtualMemoryManager::committed());
    const uint32_t heapBefore = MemoryAllocatorDlmalloc::committed();
    release(big);
    // Whole pages go back until no more than the 64 KB trim threshold lies
    // free at the top; those stay committed for the next growth.
    const uint32_t after = VirtualMemoryManager::committed();
    const uint32_t dropped = grown - after;
    EXPECT_LE(after, base + 64 * 1024);
    EXPECT_GE(dropped, 3 * MB - 64 * 1024);
    EXPECT_EQ(dropped % 4096, 0u);
    EXPECT_EQ(heapBefore - MemoryAllocatorDlmalloc::committed(), dropped);
    uint32_t total, inUse, free;
    MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
    EXPECT_EQ(total, MemoryAllocatorDlmalloc::committed());
    EXPECT_EQ(total, inUse + free);
    release(small);
  });
}

TEST(FrontEnd, RequestLargerThanTheRestOfTheRegionFails) {
  memtest::inChild([] {
    bootWith({"HEAP_LIMIT=10000000"}, 0xFFFFFFFFu);
    setMemoryReportHooks({countOom, countLow});
    initializeMemoryManagement();
    // Fill the region up to 16 KB before its end.
    const uint32_t region = MemoryAllocatorDlmalloc::regionSize();
    // Small requests make the heap grow in small steps. The assertion after the loop insists on
    // exactly 16 KB left, since the checks below depend on that figure.
    while (region - MemoryAllocatorDlmalloc::committed() > 16 * 1024)
      ASSERT_NE(MemoryAllocatorDlmalloc::malloc(1024), nullptr);
    ASSERT_EQ(region - MemoryAllocatorDlmalloc::committed(), 16u * 1024);
    sim::LogCapture log;
    log.quiet();
    // 64 KB cannot fit in the remaining 16 KB. The failed growth must leave the committed size as
    // it was, with no part of the rest taken.
    EXPECT_EQ(MemoryAllocatorDlmalloc::malloc(64 * 1024), nullptr);
    EXPECT_TRUE(log.contains_prefix("moreCore failed. request: "));
    EXPECT_EQ(region - MemoryAllocatorDlmalloc::committed(), 16u * 1024);
  });
}

TEST(FrontEnd, ThreadsAllocatingTogether) {
  memtest::inChild([] {
    bootWith({});
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        std::vector<std::pair<uint8_t*, size_t>> mine;
        for (int i = 0; i < 3000; ++i) {
          // Sizes run from 8 to 3007 bytes and differ between threads, so small and large chunks
          // mix.
          size_t n = 8 + (i * 37 + t * 11) % 3000;
          auto* p = static_cast<uint8_t*>(allocate(n));
          if (!p) {
            ++bad;
            continue;
          }
          // Fills the block with the thread's number. If two threads were ever given overlapping
          // memory, the check before release would find a foreign byte.
          memset(p, t, n);
          mine.emplace_back(p, n);
          // Every third round releases the block in the middle of the list, so chunks are freed
          // out of order and between live neighbours. Of 3000 blocks, 1000 go this way and the
          // rest after the loop.
          if (i % 3 == 0) {
            auto [q, m] = mine[mine.size() / 2];
            for (size_t k = 0; k < m; ++k)
              if (q[k] != t) ++bad;
            release(q);
            mine.erase(mine.begin() + long(mine.size() / 2));
          }
        }
        for (auto [q, m] : mine) release(q);
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    uint32_t total, inUse, free;
    MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
    EXPECT_LT(inUse, 64u * 1024);  // the settings, the block cache and the reserve only
  });
}

}  // namespace

namespace {

// Memory management is not set up explicitly here; the first allocate has to do it. The first
// release only parks the chunk with the thread, so the second must recognise a parked chunk
// instead of adding it twice.
TEST(FrontEnd, KeptChunksStillCatchADoubleFree) {
  EXPECT_EXIT(
      {
        bootWith({});
        void* p = allocate(40);
        allocate(40);
        release(p);  // kept by this thread
        release(p);
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/memorymanagement/DlmallocWrapper", "aurel_dlfree"));
  memtest::inChild([] {
    bootWith({});
    // A kept chunk serves the next request of its size on this thread, and
    // the statistics count it free.
    void* p = allocate(40);
    uint32_t total, inUse, free, inUseAfter;
    // Taken while the block is live, as the figure to compare with after its release.
    MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
    release(p);
    EXPECT_EQ(allocate(40), p);
    release(p);
    MemoryAllocatorDlmalloc::statistics(&total, &inUseAfter, &free);
    EXPECT_LT(inUseAfter, inUse);
    EXPECT_EQ(total, inUseAfter + free);
  });
}

}  // namespace

namespace {

// The fake array is static data outside the heap. release gets the address of fake[2], so the word
// before it, fake[1], reads as a plausible size with its in-use bits set. The size alone would let
// it through; only its address shows that it is foreign.
TEST(FrontEnd, ForeignBlocksAreRefused) {
  // A block that is not the main heap's never joins the kept chunks: the
  // checked path ends the process.
  EXPECT_EXIT(
      {
        bootWith({});
        allocate(40);
        static uint32_t fake[16] alignas(8);
        fake[1] = 48 | 3;  // looks like a 48-byte chunk in use
        release(fake + 2);
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/memorymanagement/DlmallocWrapper", "aurel_dlfree"));
}

}  // namespace
