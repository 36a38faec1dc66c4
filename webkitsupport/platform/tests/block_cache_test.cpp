// The 64 KB block cache: reuse of a cached block without a new reservation,
// give-back at the region's ends (with the cached blocks it brings to an
// end), foreign addresses, and many threads at once.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using BlockCache = MemoryManagerAurel::BlockCache;
constexpr uint32_t kBlock = 0x10000;

BlockCache& boot() {
  memtest::bootRoot();
  initializeMemoryManagement();
  BlockCache* cache = MemoryManagerAurel::staticFlags()->blockCache;
  EXPECT_NE(cache, nullptr);
  // The first block aligns the free range's end to 64 KB for good: the
  // figures below are taken after it.
  cache->release(cache->allocate());
  return *cache;
}

// Whether a block lies at one of the free range's ends.
bool atAnEnd(const void* block) {
  const char* b = static_cast<const char*>(block);
  return b + kBlock == VirtualMemoryManager::bottom() || b == VirtualMemoryManager::top();
}

TEST(BlockCache, AnInnerBlockIsCachedAndHandedOutAgainWithoutANewReservation) {
  texttest::inChild([] {
    BlockCache& cache = boot();
    const uint32_t freeBefore = VirtualMemoryManager::freeRange();
    void* inner = cache.allocate();
    void* outer = cache.allocate();
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inner) % kBlock, 0u);
    ASSERT_FALSE(atAnEnd(inner));
    ASSERT_TRUE(atAnEnd(outer));
    std::memset(inner, 0x5a, kBlock);  // committed: writable throughout
    EXPECT_EQ(cache.release(inner), 1);
    EXPECT_EQ(cache.freeCount(), 1u);
    const uint32_t freeNow = VirtualMemoryManager::freeRange();
    EXPECT_EQ(cache.allocate(), inner);
    EXPECT_EQ(VirtualMemoryManager::freeRange(), freeNow);
    EXPECT_EQ(cache.freeCount(), 0u);
    // Released in the other order: the inner block is cached, the outer one
    // goes back, which brings the inner one to the end: both go back.
    EXPECT_EQ(cache.release(inner), 1);
    EXPECT_EQ(cache.release(outer), 1);
    EXPECT_EQ(cache.freeCount(), 0u);
    EXPECT_EQ(cache.inUseCount(), 0u);
    EXPECT_EQ(VirtualMemoryManager::freeRange(), freeBefore);
  });
}

TEST(BlockCache, AnAddressItNeverHandedOutIsRefused) {
  texttest::inChild([] {
    BlockCache& cache = boot();
    void* block = cache.allocate();
    ASSERT_NE(block, nullptr);
    const uint32_t committed = VirtualMemoryManager::committed();
    const uint32_t free = VirtualMemoryManager::freeRange();
    EXPECT_EQ(cache.release(static_cast<char*>(block) + 4096), 0);
    EXPECT_EQ(cache.release(nullptr), 0);
    EXPECT_EQ(cache.release(block), 1);
    EXPECT_EQ(cache.release(block), 0);  // twice: the second is foreign
    EXPECT_EQ(VirtualMemoryManager::committed(), committed - kBlock);
    EXPECT_EQ(VirtualMemoryManager::freeRange(), free + kBlock);
    EXPECT_FALSE(cache.releaseUnused());  // nothing cached
  });
}

TEST(BlockCache, ACommitThatFailsKeepsNoBlockInUse) {
  texttest::inChild([] {
    BlockCache& cache = boot();
    const uint32_t free = VirtualMemoryManager::freeRange();
    memtest::table().posix_madvise = [](void*, size_t, int advice) { return advice == 4 ? -1 : 0; };
    EXPECT_EQ(cache.allocate(), nullptr);
    EXPECT_EQ(cache.inUseCount(), 0u);
    EXPECT_EQ(VirtualMemoryManager::freeRange(), free);  // the fresh reservation went back
  });
}

TEST(BlockCache, EightThreadsAllocateAndReleaseWithoutSharingABlock) {
  texttest::inChild([] {
    BlockCache& cache = boot();
    const uint32_t free = VirtualMemoryManager::freeRange();
    std::atomic<int> bad{0}, none{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::vector<uint32_t*> held;
        for (uint32_t i = 0; i < 10000; ++i) {
          auto* block = static_cast<uint32_t*>(cache.allocate());
          if (!block) {
            ++none;
            continue;
          }
          block[0] = t;
          block[kBlock / 4 - 1] = i;
          held.push_back(block);
          // Keep up to three, releasing the oldest; each still holds what
          // this thread wrote.
          if (held.size() > 3) {
            uint32_t* old = held.front();
            held.erase(held.begin());
            if (old[0] != t) ++bad;
            if (cache.release(old) != 1) ++bad;
          }
        }
        for (uint32_t* block : held) {
          if (block[0] != t || cache.release(block) != 1) ++bad;
        }
      });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(none.load(), 0);
    EXPECT_EQ(cache.inUseCount(), 0u);
    cache.releaseUnused();
    while (MemoryManagerAurel::releaseCachedRegions()) {
    }
    EXPECT_EQ(VirtualMemoryManager::freeRange() + cache.freeCount() * kBlock, free);
  });
}

}  // namespace
