/*
 * Keeps freed blocks for reuse, with one free list per block size rounded up to a multiple of 8.
 * The lists sit in a process-wide map that freeListFor fills on demand. take pops a kept block or
 * allocates a new one; recycle pushes a block back, or releases it once the list holds its
 * maximum. Draining releases the kept blocks and reports their bytes.
 */
#include "platform/RecyclePool.h"

#include <map>
#include <new>

#include "platform/HostAllocator.h"
#include "platform/Memory.h"

namespace Aurel::Platform {
namespace {

using ListMap = std::map<uint32_t, RecyclePool::FreeList, std::less<uint32_t>,
                         HostAllocator<std::pair<const uint32_t, RecyclePool::FreeList>>>;

ListMap& pool() {
  static ListMap lists;
  return lists;
}

// The link lives in the block's own first bytes, so a block must be at least a pointer long; the
// 8-byte rounding in freeListFor gives that.
void* nextOf(void* block) {
  void* next;
  __builtin_memcpy(&next, block, sizeof next);
  return next;
}

}  // namespace

void* RecyclePool::FreeList::pop() {
  void* block = head_;
  if (!block) return nullptr;
  head_ = nextOf(block);
  --count_;
  return block;
}

void RecyclePool::FreeList::push(void* block) {
  if (!block) return;  // nothing to keep, and no word to link through
  __builtin_memcpy(block, &head_, sizeof head_);
  head_ = block;
  ++count_;
}

void RecyclePool::FreeList::recycle(void* block) {
  if (!block) return;
  if (count_ < maxCount_) push(block);
  else release(block);
}

void* RecyclePool::FreeList::take() {
  if (void* block = pop()) return block;
  return allocate(blockSize_);
}

uint32_t RecyclePool::FreeList::drain() {
  uint32_t freed = 0;
  while (void* block = pop()) {
    release(block);
    freed += blockSize_;
  }
  return freed;
}

RecyclePool::FreeList* RecyclePool::FreeList::clear() {
  drain();
  return this;
}

RecyclePool::FreeList* RecyclePool::freeListFor(uint32_t size, uint32_t capacity) {
  // The upper bound keeps size + 7 from wrapping to a tiny size.
  if (size == 0 || size > 0xFFFFFFF8u) return nullptr;
  // 13 becomes 20 & ~7 = 16, and 16 stays 16.
  const uint32_t rounded = (size + 7) & ~7u;
  ListMap& lists = pool();
  auto it = lists.lower_bound(rounded);
  if (it != lists.end() && it->first == rounded) {
    it->second.grow(capacity);
    return &it->second;
  }
  // The lower_bound result doubles as the insertion hint. Map nodes do not move, so pointers
  // returned earlier stay valid.
  it = lists.emplace_hint(it, rounded, FreeList(rounded, capacity));
  return &it->second;
}

uint32_t RecyclePool::drainAll() {
  uint32_t total = 0;
  for (auto& [size, list] : pool()) total += list.drain();
  return total;
}

}  // namespace Aurel::Platform
