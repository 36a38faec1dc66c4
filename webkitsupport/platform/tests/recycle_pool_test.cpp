// The recycle pool over the main heap.
#include "memory_fixture.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"
#include "platform/RecyclePool.h"

namespace {

using namespace Aurel::Platform;

uint32_t heapInUse() {
  uint32_t total, inUse, free;
  MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
  return inUse;
}

TEST(RecyclePool, ListsBlocksAndDrains) {
  memtest::inChild([] {
    memtest::bootRoot();
    initializeMemoryManagement();
    EXPECT_EQ(RecyclePool::drainAll(), 0u);  // no lists yet

    RecyclePool::FreeList* a = RecyclePool::freeListFor(13, 4);
    RecyclePool::FreeList* b = RecyclePool::freeListFor(16, 4);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->blockSize(), 16u);
    EXPECT_EQ(a->maxCount(), 8u);
    EXPECT_EQ(RecyclePool::freeListFor(0, 4), nullptr);
    EXPECT_EQ(RecyclePool::freeListFor(0xFFFFFFFDu, 4), nullptr);

    // Maximum 2: the third recycled block goes back to the heap.
    RecyclePool::FreeList* two = RecyclePool::freeListFor(9, 2);
    EXPECT_EQ(two->blockSize(), 16u);  // shares the list of 16 ...
    RecyclePool::FreeList* small = RecyclePool::freeListFor(33, 2);
    EXPECT_EQ(small->blockSize(), 40u);
    void* blocks[3] = {small->take(), small->take(), small->take()};
    const uint32_t held = heapInUse();
    for (void* p : blocks) small->recycle(p);
    EXPECT_EQ(small->count(), 2u);
    EXPECT_LT(heapInUse(), held);  // one was freed
    EXPECT_EQ(small->pop(), blocks[1]);
    small->push(blocks[1]);
    small->recycle(nullptr);
    small->push(nullptr);
    EXPECT_EQ(small->count(), 2u);
    EXPECT_EQ(small->drain(), 80u);
    EXPECT_EQ(small->count(), 0u);
    EXPECT_EQ(small->pop(), nullptr);

    // take on an empty list makes a fresh block; a recycled one comes back.
    RecyclePool::FreeList* l24 = RecyclePool::freeListFor(24, 1);
    void* fresh = l24->take();
    ASSERT_NE(fresh, nullptr);
    EXPECT_GE(MemoryAllocatorDlmalloc::usableSize(fresh), 24u);
    l24->recycle(fresh);
    EXPECT_EQ(l24->take(), fresh);
    l24->recycle(fresh);

    a->recycle(a->take());
    EXPECT_EQ(RecyclePool::drainAll(), 16u + 24u);
    EXPECT_EQ(RecyclePool::drainAll(), 0u);
    EXPECT_EQ(l24->clear(), l24);
  });
}

}  // namespace
