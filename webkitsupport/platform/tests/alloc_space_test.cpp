// The allocation space on its own, over a test region: a randomised
// workload checked against a shadow model, trimming, the calloc overflow
// rule, the run-time checks that end the process, and the threads' kept
// chunks outliving their space.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "AllocSpace.h"
#include "space_lock.h"
#include "memory_fixture.h"
#include "platform/Heaps.h"
#include "root/sem.h"

namespace {

using Aurel::Platform::AllocSpace;

constexpr uint32_t kRegion = 48u << 20;

struct TestCore {
  char* base = nullptr;
  uint32_t committed = 0;
  uint32_t limit = kRegion;
  uint32_t calls = 0;
  AllocSpace* reenter = nullptr;  // when set, moreCore allocates from it (a fault)
};
TestCore g_core;
TestCore g_core2;  // a second region, for a second space

void* grow(TestCore& core, int32_t count) {
  ++core.calls;
  if (core.reenter) core.reenter->malloc(16);
  if (count == 0) return core.base + core.committed;
  if (count < 0) {
    uint32_t m = std::min<uint32_t>(core.committed, uint32_t(-int64_t(count)));
    core.committed -= m;
    return core.base + core.committed;
  }
  if (uint32_t(count) > core.limit - core.committed) return reinterpret_cast<void*>(-1);
  char* old = core.base + core.committed;
  core.committed += uint32_t(count);
  return old;
}
void* testMoreCore(int32_t count) { return grow(g_core, count); }
void* testMoreCore2(int32_t count) { return grow(g_core2, count); }

class Space : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    memtest::bootRoot();
    void* p = mmap(nullptr, kRegion, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    g_core.base = static_cast<char*>(p);
  }
  void SetUp() override {
    g_core.committed = 0;
    g_core.limit = kRegion;
    g_core.calls = 0;
    g_core.reenter = nullptr;
    space_ = new AllocSpace();
    space_->setMoreCore(testMoreCore);
  }
  void TearDown() override { delete space_; }
  AllocSpace* space_ = nullptr;
};

struct Block {
  size_t size;
  uint8_t seed;
};

void fill(void* p, size_t n, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 31);
}
bool intact(const void* p, size_t n, uint8_t seed) {
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != uint8_t(seed + i * 31)) return false;
  return true;
}

void randomWorkload(AllocSpace* space_);

TEST_F(Space, RandomWorkloadMatchesTheShadowModel) { randomWorkload(space_); }

// A thread keeps at most 15 freed chunks of a size up to 512 bytes and 6
// of a larger one; what it does not keep goes back to the space, and the
// kept chunks serve later requests.
TEST_F(Space, KeptChunksStayWithinTheirLimits) {
  space_->enableThreadCache(0);
  std::vector<void*> blocks;
  for (uint32_t size = 16; size <= 1000; size += 8)
    for (int k = 0; k < 20; ++k) blocks.push_back(space_->malloc(size));
  for (void* p : blocks) space_->free(p);
  EXPECT_GT(space_->keptChunks(), 0u);
  uint32_t most = 0;
  for (uint32_t size = 16; size <= 1008; size += 8) most += size * (size <= 512 ? 15 : 6);
  EXPECT_LE(space_->keptBytes(), most);
  EXPECT_GT(space_->keptBytes(), most / 2);
  const unsigned kept = space_->keptChunks();
  for (unsigned k = 0; k < kept; ++k) ASSERT_NE(space_->malloc(16), nullptr);
  EXPECT_TRUE(space_->validate());
  space_->flushThreadCache();
  EXPECT_EQ(space_->keptChunks(), 0u);
  EXPECT_EQ(space_->keptBytes(), 0u);
}

TEST_F(Space, RandomWorkloadWithKeptChunks) {
  space_->enableThreadCache(1);
  randomWorkload(space_);
  space_->flushThreadCache();
}

void randomWorkload(AllocSpace* space_) {
  std::mt19937 rng(12345);
  std::map<uintptr_t, Block> live;
  auto size = [&] {
    uint32_t r = rng() % 100;
    if (r < 60) return size_t(1 + rng() % 128);
    if (r < 85) return size_t(128 + rng() % 2048);
    if (r < 97) return size_t(2048 + rng() % 65536);
    return size_t(65536 + rng() % (1u << 20));
  };
  auto check = [&](void* p, size_t n, size_t align) {
    ASSERT_NE(p, nullptr) << n << " bytes aligned to " << align;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    EXPECT_GE(space_->usableSize(p), n);
    auto a = reinterpret_cast<uintptr_t>(p);
    auto next = live.lower_bound(a);
    if (next != live.end()) { ASSERT_LE(a + n, next->first) << "overlaps the next block"; }
    if (next != live.begin()) {
      auto prev = std::prev(next);
      ASSERT_LE(prev->first + prev->second.size, a) << "overlaps the previous block";
    }
  };
  size_t liveBytes = 0;
  for (int step = 0; step < 30000; ++step) {
    uint32_t op = rng() % 10;
    if (liveBytes > (20u << 20)) op = 9;  // keep well inside the region
    if (op < 4 || live.empty()) {
      size_t n = size();
      void* p = space_->malloc(n);
      check(p, n, 8);
      uint8_t seed = uint8_t(rng());
      fill(p, n, seed);
      live[reinterpret_cast<uintptr_t>(p)] = {n, seed};
      liveBytes += n;
    } else if (op < 5) {
      size_t n = size() % 4096, align = size_t(16) << (rng() % 9);
      void* p = space_->memalign(align, n);
      check(p, n, align);
      uint8_t seed = uint8_t(rng());
      fill(p, n, seed);
      live[reinterpret_cast<uintptr_t>(p)] = {n, seed};
      liveBytes += n;
    } else if (op < 6) {
      size_t c = 1 + rng() % 64, s = 1 + rng() % 64;
      auto* p = static_cast<uint8_t*>(space_->calloc(c, s));
      check(p, c * s, 8);
      EXPECT_TRUE(std::all_of(p, p + c * s, [](uint8_t b) { return b == 0; }));
      uint8_t seed = uint8_t(rng());
      fill(p, c * s, seed);
      live[reinterpret_cast<uintptr_t>(p)] = {c * s, seed};
      liveBytes += c * s;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      void* p = reinterpret_cast<void*>(it->first);
      Block b = it->second;
      ASSERT_TRUE(intact(p, b.size, b.seed)) << "contents changed at step " << step;
      live.erase(it);
      liveBytes -= b.size;
      if (op < 7) {
        size_t n = (rng() % 2) ? b.size + size() : b.size / 2;
        void* q = space_->realloc(p, n);
        check(q, n, 8);
        ASSERT_TRUE(intact(q, std::min(n, b.size), b.seed)) << "realloc lost contents at step " << step;
        uint8_t seed = uint8_t(rng());
        fill(q, n, seed);
        live[reinterpret_cast<uintptr_t>(q)] = {n, seed};
        liveBytes += n;
      } else {
        space_->free(p);
      }
    }
    if (step % 1000 == 0) {
      ASSERT_TRUE(space_->validate()) << "step " << step;
      uint32_t total, inUse, free;
      space_->statistics(&total, &inUse, &free);
      EXPECT_EQ(total, inUse + free);
      EXPECT_EQ(total, g_core.committed);
      EXPECT_EQ(total, space_->footprint());
      size_t requested = 0;
      for (auto& [a, blk] : live) requested += blk.size;
      EXPECT_GE(inUse, requested);
      EXPECT_LE(inUse, requested + live.size() * 24 + 4096 * 64);
    }
  }
  for (auto& [a, b] : live) {
    ASSERT_TRUE(intact(reinterpret_cast<void*>(a), b.size, b.seed));
    space_->free(reinterpret_cast<void*>(a));
  }
  ASSERT_TRUE(space_->validate());
  uint32_t total, inUse, free;
  space_->statistics(&total, &inUse, &free);
  EXPECT_EQ(inUse, 0u);
  // Everything free at the top was trimmed back to less than the threshold.
  EXPECT_LE(total, AllocSpace::kTrimThreshold + 4096);
  EXPECT_GT(space_->maxFootprint(), total);
}

TEST_F(Space, TrimsWholePagesAtTheTopOnly) {
  void* low = space_->malloc(100);
  void* big = space_->malloc(1u << 20);
  ASSERT_NE(big, nullptr);
  const uint32_t grown = g_core.committed;
  EXPECT_GE(grown, 1u << 20);
  space_->free(big);
  // More than 64 KB free at the top: whole pages go back until no more
  // than 64 KB lie free there.
  EXPECT_LT(g_core.committed, grown);
  EXPECT_EQ(g_core.committed % 4096, 0u);
  EXPECT_LE(g_core.committed, 64u * 1024 + 4096);
  EXPECT_GE(g_core.committed, 64u * 1024 - 4096);
  // A free below the top that leaves less than the threshold there keeps it.
  void* a = space_->malloc(40000);
  const uint32_t before = g_core.committed;
  space_->free(a);
  EXPECT_EQ(g_core.committed, before);
  space_->free(low);
  EXPECT_TRUE(space_->validate());
}

// A block just below the top grows in place, the top growing through
// moreCore first when it is too small; a block whose neighbour is in use
// moves and keeps its contents. Either way the space stays consistent.
TEST_F(Space, ReallocGrowsInPlaceIntoTheTop) {
  void* low = space_->malloc(64);
  char* p = static_cast<char*>(space_->malloc(70000));
  ASSERT_NE(p, nullptr);
  for (int k = 0; k < 70000; ++k) p[k] = char(k * 7);
  const uint32_t before = g_core.committed;
  for (size_t n : {100000u, 300000u, 1u << 20}) {
    char* q = static_cast<char*>(space_->realloc(p, n));
    ASSERT_EQ(q, p) << n;  // no copy: the same block, longer
    EXPECT_GE(space_->usableSize(q), n);
  }
  EXPECT_GT(g_core.committed, before + (1u << 20) - 70000);
  for (int k = 0; k < 70000; ++k) ASSERT_EQ(p[k], char(k * 7)) << k;
  // A block below it cannot grow in place: it moves, with its bytes.
  char* below = static_cast<char*>(low);
  memset(below, 0x5A, 64);
  char* moved = static_cast<char*>(space_->realloc(below, 5000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, below);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(moved[k], 0x5A);
  EXPECT_TRUE(space_->validate());
  // Growth refused: the block stays where it is, untouched, and the answer
  // is null.
  g_core.limit = g_core.committed;
  EXPECT_EQ(space_->realloc(p, 4u << 20), nullptr);
  for (int k = 0; k < 70000; ++k) ASSERT_EQ(p[k], char(k * 7)) << k;
  space_->free(p);
  space_->free(moved);
  EXPECT_TRUE(space_->validate());
}

TEST_F(Space, GrowthRefusedReturnsNull) {
  g_core.limit = 256 * 1024;
  void* a = space_->malloc(200 * 1024);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(space_->malloc(100 * 1024), nullptr);
  EXPECT_NE(space_->malloc(1000), nullptr);  // what is left still serves
  EXPECT_TRUE(space_->validate());
}

TEST_F(Space, CallocAndReallocEdges) {
  EXPECT_EQ(space_->calloc(0x10000, 0x10001), nullptr);
  EXPECT_EQ(space_->calloc(0x10001, 0x10000), nullptr);
  void* z = space_->calloc(0, 10);
  EXPECT_NE(z, nullptr);
  space_->free(z);
  void* p = space_->realloc(nullptr, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(space_->usableSize(p), 100u);
  EXPECT_EQ(space_->malloc(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(space_->realloc(p, 0xFFFFFFF0u), nullptr);
  space_->free(p);
  space_->free(nullptr);
  EXPECT_TRUE(space_->validate());
}

TEST_F(Space, DoubleFreeCrashes) {
  EXPECT_EXIT(
      {
        void* keep = space_->malloc(64);
        void* p = space_->malloc(64);
        space_->malloc(64);
        space_->free(p);
        space_->free(p);
        (void)keep;
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/memorymanagement/DlmallocWrapper", "aurel_dlfree"));
}

TEST_F(Space, CorruptedHeadersAndLinksCrash) {
  struct Case {
    const char* name;
    void (*corrupt)(AllocSpace*);
    const char* function;
  } cases[] = {
      {"foreign pointer",
       [](AllocSpace* s) {
         s->malloc(64);
         static char other[64] alignas(8);
         s->free(other + 8);
       },
       "aurel_dlfree"},
      {"overwritten size",
       [](AllocSpace* s) {
         auto* p = static_cast<uint32_t*>(s->malloc(64));
         s->malloc(64);
         p[-1] = 0x20;  // header says free
         s->free(p);
       },
       "aurel_dlfree"},
      {"broken free list",
       [](AllocSpace* s) {
         void* a = s->malloc(64);
         s->malloc(64);
         void* b = s->malloc(64);
         s->malloc(64);
         s->free(a);
         s->free(b);
         static_cast<void**>(b)[0] = static_cast<char*>(a) + 64;  // forward link into nowhere
         s->malloc(64);
         s->malloc(64);
       },
       "aurel_dlmalloc"},
      {"broken tree links",
       [](AllocSpace* s) {
         void* a = s->malloc(4000);
         s->malloc(64);
         s->free(a);
         static_cast<void**>(a)[1] = static_cast<char*>(a) + 512;  // back link
         s->malloc(8000);
         s->malloc(3000);
       },
       "tmalloc_"},
      {"realloc of a freed block",
       [](AllocSpace* s) {
         void* a = s->malloc(64);
         s->malloc(64);
         s->free(a);
         s->realloc(a, 200);
       },
       "internal_realloc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.corrupt(space_), ::testing::ExitedWithCode(255),
                memtest::crashPattern("webkitsupport/platform/memorymanagement/DlmallocWrapper", c.function));
  }
}

TEST_F(Space, AllocatingFromItsOwnGrowthCrashes) {
  EXPECT_EXIT(
      {
        g_core.reenter = space_;
        space_->malloc(100);
      },
      ::testing::ExitedWithCode(255),
      memtest::crashPattern("webkitsupport/platform/memorymanagement/DlmallocWrapper", "aurel_dlmalloc"));
}

// ---- kept chunks and the lifetime of their space ------------------------------

// Steps that a test and its worker thread wait for, each wait bounded.
class Steps {
 public:
  void reach(int step) {
    std::lock_guard<std::mutex> l(m_);
    reached_ = std::max(reached_, step);
    cv_.notify_all();
  }
  bool waitFor(int step) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return reached_ >= step; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int reached_ = 0;
};

// Joins the thread on every way out of the test.
struct Joined {
  std::thread t;
  ~Joined() {
    if (t.joinable()) t.join();
  }
};

constexpr int kKept = 36;
size_t keptSize(int i) { return size_t(8 + 40 * (i % 6)); }  // six sizes below 1 KB, six blocks of each

// Allocates kKept small blocks of `space` and frees them: all are kept.
void keepChunks(AllocSpace* space) {
  std::vector<void*> ps;
  for (int i = 0; i < kKept; ++i) ps.push_back(space->malloc(keptSize(i)));
  for (void* p : ps) space->free(p);
}

struct Filled {
  char* p;
  size_t n;
  uint8_t seed;
};
// Blocks of `space` filled with a pattern; none overlaps another.
std::vector<Filled> fillBlocks(AllocSpace* space, uint8_t seed) {
  std::vector<Filled> blocks;
  for (int i = 0; i < 2 * kKept; ++i) {
    Filled b{static_cast<char*>(space->malloc(keptSize(i))), keptSize(i), uint8_t(seed + i)};
    if (!b.p) {
      ADD_FAILURE() << "no block of " << b.n << " bytes";
      break;
    }
    fill(b.p, b.n, b.seed);
    blocks.push_back(b);
  }
  std::vector<Filled> sorted = blocks;
  std::sort(sorted.begin(), sorted.end(), [](const Filled& a, const Filled& b) { return a.p < b.p; });
  for (size_t i = 1; i < sorted.size(); ++i)
    EXPECT_LE(sorted[i - 1].p + sorted[i - 1].n, sorted[i].p) << "two live blocks overlap";
  return blocks;
}
bool allIntact(const std::vector<Filled>& blocks) {
  for (const Filled& b : blocks)
    if (!intact(b.p, b.n, b.seed)) return false;
  return true;
}

// A space is destroyed while this thread and another keep chunks of it; a
// new space then takes the same slot and the same region. Neither thread
// may hand out or give back the old chunks, and the other thread's exit
// gives the new space's chunks back to it.
TEST_F(Space, DestroyedWhileThreadsKeepItsChunks) {
  space_->enableThreadCache(1);
  Steps steps;
  bool otherKept = false, otherIntact = false;
  Joined other{std::thread([&] {
    keepChunks(space_);
    otherKept = space_->keptChunks() == unsigned(kKept);
    steps.reach(1);
    if (!steps.waitFor(2)) return;
    std::vector<Filled> theirs = fillBlocks(space_, 0x40);
    otherIntact = allIntact(theirs);
    for (const Filled& b : theirs) space_->free(b.p);
    steps.reach(3);
  })};
  keepChunks(space_);
  EXPECT_EQ(space_->keptChunks(), unsigned(kKept));
  ASSERT_TRUE(steps.waitFor(1));
  EXPECT_TRUE(otherKept);

  delete space_;
  memset(g_core.base, 0xEE, g_core.committed);  // what was the space's memory is garbage now
  g_core.committed = 0;
  space_ = new AllocSpace();
  space_->setMoreCore(testMoreCore);
  space_->enableThreadCache(1);
  EXPECT_EQ(space_->keptChunks(), 0u);

  std::vector<Filled> mine = fillBlocks(space_, 0x10);
  steps.reach(2);
  ASSERT_TRUE(steps.waitFor(3));
  other.t.join();
  EXPECT_TRUE(otherIntact);
  EXPECT_TRUE(allIntact(mine)) << "the other thread was handed a block in use";
  EXPECT_TRUE(space_->validate());
  for (const Filled& b : mine) space_->free(b.p);
  uint32_t total, inUse, free;
  space_->statistics(&total, &inUse, &free);
  EXPECT_EQ(inUse, 0u);
  EXPECT_EQ(total, g_core.committed);
  EXPECT_TRUE(space_->validate());
}

// A thread that keeps chunks ends after their space was destroyed and its
// memory taken away: its exit touches neither.
TEST_F(Space, ThreadEndingAfterItsSpaceIsGoneTouchesNothing) {
  space_->enableThreadCache(1);
  Steps steps;
  bool kept = false;
  Joined other{std::thread([&] {
    AllocSpace* s = space_;
    keepChunks(s);
    kept = s->keptChunks() == unsigned(kKept);
    steps.reach(1);
    steps.waitFor(2);
  })};
  ASSERT_TRUE(steps.waitFor(1));
  EXPECT_TRUE(kept);
  delete space_;
  space_ = nullptr;
  ASSERT_EQ(mprotect(g_core.base, kRegion, PROT_NONE), 0);
  steps.reach(2);
  other.t.join();
  ASSERT_EQ(mprotect(g_core.base, kRegion, PROT_READ | PROT_WRITE), 0);

  // The region serves a new space as before.
  g_core.committed = 0;
  space_ = new AllocSpace();
  space_->setMoreCore(testMoreCore);
  space_->enableThreadCache(1);
  std::vector<Filled> blocks = fillBlocks(space_, 0x70);
  EXPECT_TRUE(allIntact(blocks));
  for (const Filled& b : blocks) space_->free(b.p);
  EXPECT_TRUE(space_->validate());
}

// Two live spaces share a thread's cache slot: each hands out only its own
// chunks, and when the slot passes to the other space the kept chunks go
// back to the space they came from.
TEST_F(Space, SpacesSharingASlotKeepTheirChunksApart) {
  constexpr uint32_t kRegion2 = 4u << 20;
  void* r = mmap(nullptr, kRegion2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(r, MAP_FAILED);
  g_core2 = TestCore{static_cast<char*>(r), 0, kRegion2, 0, nullptr};
  {
    AllocSpace second;
    second.setMoreCore(testMoreCore2);
    second.enableThreadCache(1);
    space_->enableThreadCache(1);
    auto inRegion = [](const void* p, const TestCore& core) {
      auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(core.base);
      return a >= b && a - b < core.limit;
    };
    for (int round = 0; round < 20; ++round) {
      AllocSpace* from = round % 2 ? &second : space_;
      const TestCore& core = round % 2 ? g_core2 : g_core;
      std::vector<Filled> blocks = fillBlocks(from, uint8_t(round));
      for (const Filled& b : blocks) ASSERT_TRUE(inRegion(b.p, core)) << "round " << round;
      EXPECT_TRUE(allIntact(blocks));
      for (const Filled& b : blocks) from->free(b.p);
      EXPECT_GT(from->keptChunks(), 0u);
    }
    EXPECT_EQ(space_->keptChunks(), 0u);  // the slot went to the second space
    EXPECT_TRUE(space_->validate());
    EXPECT_TRUE(second.validate());
    uint32_t inUse = 1;
    space_->statistics(nullptr, &inUse, nullptr);
    EXPECT_EQ(inUse, 0u);
    second.statistics(nullptr, &inUse, nullptr);
    EXPECT_EQ(inUse, 0u);
  }
  munmap(r, kRegion2);
}

// The space lock under contention: eight threads add to a shared count
// under it (recursively), one of them holding it long enough that the
// others go to sleep on its semaphore; every addition arrives, none is
// lost to two holders at once.
TEST(SpaceLock, ExcludesAndHandsOverToSleepingWaiters) {
  memtest::bootRoot();
  ASSERT_EQ(root::init_semaphores(), 1);  // the semaphore the waiters sleep on
  static Aurel::Platform::SpaceLock lock;
  static uint64_t counted = 0;
  constexpr int kThreads = 8, kRounds = 20000;
  std::atomic<int> inside{0}, overlaps{0};
  auto work = [&](int who) {
    for (int k = 0; k < kRounds; ++k) {
      Aurel::Platform::SpaceGuard outer(lock);
      Aurel::Platform::SpaceGuard inner(lock);  // recursive
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      ++counted;
      if (who == 0 && k % 5000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      inside.fetch_sub(1);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  EXPECT_EQ(counted, uint64_t(kThreads) * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(DlmallocWrapper, ThirdSpaceIsRefused) {
  memtest::inChild([] {
    memtest::bootRoot();
    using W = Aurel::Platform::DlmallocWrapper;
    EXPECT_NE(W::createSpace(testMoreCore), nullptr);
    EXPECT_NE(W::createSpace(testMoreCore), nullptr);
    EXPECT_EQ(W::createSpace(testMoreCore), nullptr);
    EXPECT_EQ(W::moreCoreFailure(), reinterpret_cast<void*>(-1));
  });
}

}  // namespace
