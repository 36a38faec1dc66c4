// The reservation: layout from both ends, give-back at the ends, cached
// reservations, commits under the limit and the pool, decommit and the
// protection of executable reservations.
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <vector>

#include "memory_fixture.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace {

using namespace Aurel::Platform;
constexpr uint32_t MB = 1u << 20;

uint32_t g_ticks = 8;  // bit 3 set: page-aligned reservations grow up from the bottom
uint32_t fakeTicks() { return g_ticks; }

struct Protect {
  void* start;
  size_t length;
  int protection;
};
std::vector<Protect> g_protects;
int g_failProtect = 0;
ndk::mprotect_func g_realProtect = nullptr;
int recordingProtect(void* start, size_t length, int protection) {
  g_protects.push_back({start, length, protection});
  if (g_failProtect) return -1;
  return g_realProtect(start, length, protection);
}

void boot(uint32_t ticks = 8) {
  auto& t = memtest::bootRoot();
  g_ticks = ticks;
  t.getticks = fakeTicks;
  g_realProtect = t.mprotect;
  t.mprotect = recordingProtect;
  g_protects.clear();
  initializeMemoryManagement();
}

uintptr_t u(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(AddressSpace, LayoutFromBothEnds) {
  for (uint32_t ticks : {8u, 0u}) {
    SCOPED_TRACE(ticks);
    memtest::inChild([&] {
      boot(ticks);
      char* base = VirtualMemoryManager::base();
      const bool up = ticks & 8;
      EXPECT_EQ(VirtualMemoryManager::directionBit(), up);
      // The main heap took one half, chosen by the ticks at that moment.
      char* heap = MemoryAllocatorDlmalloc::regionBase();
      EXPECT_EQ(heap, up ? base : base + 32 * MB);
      EXPECT_EQ(VirtualMemoryManager::freeRange(), 32 * MB);
      char* bottom = VirtualMemoryManager::bottom();
      char* top = VirtualMemoryManager::top();

      void* page = reserveVirtualMemory(5 * 4096, false);
      void* block = allocateBlock(16, 0x10000);
      ASSERT_NE(page, nullptr);
      ASSERT_NE(block, nullptr);
      if (up) {
        EXPECT_EQ(page, bottom);
        EXPECT_EQ(u(block), (u(top) - 0x10000) & ~uintptr_t(0xFFFF));
      } else {
        EXPECT_EQ(u(page), u(top) - 5 * 4096);
        EXPECT_EQ(u(block), (u(bottom) + 0xFFFF) & ~uintptr_t(0xFFFF));
      }
      EXPECT_EQ(u(block) % 0x10000, 0u);
    });
  }
}

TEST(AddressSpace, ReleasedReservationsAreGivenBackOrCached) {
  memtest::inChild([] {
    boot(8);
    char* bottom = VirtualMemoryManager::bottom();
    void* older = reserveVirtualMemory(3 * 4096, false);
    void* newer = reserveVirtualMemory(2 * 4096, false);
    EXPECT_EQ(MemoryManagerAurel::reservationCount(), 2u);
    releaseVirtualMemory(newer);  // the most recent: the cursor moves back
    EXPECT_EQ(VirtualMemoryManager::bottom(), static_cast<char*>(older) + 3 * 4096);
    newer = reserveVirtualMemory(2 * 4096, false);
    releaseVirtualMemory(older);  // not at the end: cached
    EXPECT_EQ(MemoryManagerAurel::cachedRegionCount(), 1u);
    EXPECT_EQ(MemoryManagerAurel::reservationCount(), 2u);
    releaseVirtualMemory(newer);  // gives itself and then the cached one back
    EXPECT_EQ(MemoryManagerAurel::cachedRegionCount(), 0u);
    EXPECT_EQ(MemoryManagerAurel::reservationCount(), 0u);
    EXPECT_EQ(VirtualMemoryManager::bottom(), bottom);
    releaseVirtualMemory(bottom + 4096);  // not a reservation: ignored
  });
}

TEST(AddressSpace, CachedRegionOfTheSameSizeIsReused) {
  memtest::inChild([] {
    boot(8);
    void* a = reserveVirtualMemory(4 * 4096, false);
    void* b = reserveVirtualMemory(4096, false);
    releaseVirtualMemory(a);
    char* bottom = VirtualMemoryManager::bottom();
    EXPECT_EQ(reserveVirtualMemory(4 * 4096, true), a);
    EXPECT_EQ(VirtualMemoryManager::bottom(), bottom);
    EXPECT_TRUE(MemoryManagerAurel::isExecutable(static_cast<char*>(a) + 4096));
    EXPECT_FALSE(MemoryManagerAurel::isExecutable(b));
    EXPECT_FALSE(MemoryManagerAurel::isExecutable(static_cast<char*>(b) + 4096));  // past its end
    EXPECT_FALSE(MemoryManagerAurel::isExecutable(VirtualMemoryManager::base() - 4096));
  });
}

TEST(AddressSpace, CommitAndDecommit) {
  memtest::inChild([] {
    boot(8);
    auto* r = static_cast<char*>(reserveVirtualMemory(4 * 4096, false));
    const uint32_t before = VirtualMemoryManager::committed();
    ASSERT_EQ(commitVirtualMemory(r, 2 * 4096), r);
    EXPECT_EQ(VirtualMemoryManager::committed(), before + 2 * 4096);
    memset(r, 0x5A, 2 * 4096);
    decommitVirtualMemory(r, 2 * 4096);
    EXPECT_EQ(VirtualMemoryManager::committed(), before);
    EXPECT_TRUE(g_protects.empty());  // not executable: no protection changes
    ASSERT_EQ(commitVirtualMemory(r, 4096), r);
    EXPECT_EQ(r[0], 0);  // decommitted pages come back zeroed
  });
  // A decommitted page can no longer be touched.
  EXPECT_EXIT(
      {
        boot(8);
        auto* r = static_cast<char*>(reserveVirtualMemory(4096, false));
        commitVirtualMemory(r, 4096);
        r[0] = 1;
        decommitVirtualMemory(r, 4096);
        r[0] = 2;
        _exit(0);
      },
      [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }, "");
}

TEST(AddressSpace, ExecutableReservationsChangeProtection) {
  memtest::inChild([] {
    boot(8);
    auto* r = static_cast<char*>(reserveVirtualMemory(2 * 4096, true));
    ASSERT_EQ(commitVirtualMemory(r, 4096), r);
    ASSERT_EQ(g_protects.size(), 1u);
    EXPECT_EQ(g_protects[0].start, r);
    EXPECT_EQ(g_protects[0].length, 4096u);
    EXPECT_EQ(g_protects[0].protection, 7);
    decommitVirtualMemory(r, 4096);
    ASSERT_EQ(g_protects.size(), 2u);
    EXPECT_EQ(g_protects[1].protection, 3);
  });
  struct Case {
    bool commit;
    const char* function;
  } cases[] = {{true, "commitVirtualMemory"}, {false, "decommitVirtualMemory"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          boot(8);
          auto* r = static_cast<char*>(reserveVirtualMemory(4096, true));
          if (!c.commit) commitVirtualMemory(r, 4096);
          g_failProtect = 1;
          if (c.commit) commitVirtualMemory(r, 4096);
          else decommitVirtualMemory(r, 4096);
        },
        ::testing::ExitedWithCode(255),
        memtest::crashPattern("webkitsupport/platform/memorymanagement/MemoryManagerAurel", c.function));
  }
}

TEST(AddressSpace, CommitTestAgainstLimitAndPool) {
  memtest::inChild([] {
    boot(8);
    // 32 MB limit, 4 MB threshold; the pool reports 28 MB free by default.
    EXPECT_EQ(VirtualMemoryManager::availableMemory(), 28 * MB < 32 * MB - VirtualMemoryManager::committed()
                                                           ? 28 * MB
                                                           : 32 * MB - VirtualMemoryManager::committed());
    // A pool smaller than the commit headroom is what counts.
    auto* r = static_cast<char*>(reserveVirtualMemory(2 * MB, false));
    sim::drivers::usr::set_mempool(32768, 32768 - 1024);
    EXPECT_EQ(VirtualMemoryManager::availableMemory(), 1 * MB);
    EXPECT_FALSE(shrinkRequested());
    EXPECT_FALSE(VirtualMemoryManager::commit(r, 2 * MB));  // more than available
    EXPECT_TRUE(shrinkRequested());                        // the low-memory check ran first
    // Within the available memory but into the threshold: committed, with the check.
    EXPECT_TRUE(VirtualMemoryManager::commit(r, 512 * 1024));
    VirtualMemoryManager::decommitVirtualMemory(r, 512 * 1024);
    // A pool that reports more used than total does not wrap round.
    sim::drivers::usr::set_mempool(1024, 4096);
    EXPECT_EQ(VirtualMemoryManager::availableMemory(), 0u);
    sim::drivers::usr::set_mempool(0x7FFFFFFF, 0);
    EXPECT_EQ(VirtualMemoryManager::availableMemory(), 32 * MB - VirtualMemoryManager::committed());
    // The engine's own bookkeeping under the lock saturates instead of wrapping.
    VirtualMemoryManager::lock();
    const uint32_t now = VirtualMemoryManager::committed();
    EXPECT_EQ(VirtualMemoryManager::subtractCommitted(now + 4096), 0u);
    EXPECT_EQ(VirtualMemoryManager::addCommitted(now), now);
    VirtualMemoryManager::unlock();
  });
}

TEST(AddressSpace, ReserveRefusesWhatDoesNotFit) {
  memtest::inChild([] {
    boot(8);
    EXPECT_EQ(VirtualMemoryManager::reserve(33 * MB, 4096, false), nullptr);
    EXPECT_EQ(VirtualMemoryManager::reserve(0xFFFFF000u, 4096, false), nullptr);
    EXPECT_EQ(VirtualMemoryManager::reserve(0xFFFFF000u, 0x10000, false), nullptr);
    EXPECT_EQ(VirtualMemoryManager::freeRange(), 32 * MB);
    EXPECT_FALSE(VirtualMemoryManager::release(VirtualMemoryManager::base() + 12345, 4096));
  });
}

}  // namespace
