// Kept blocks of frequently used sizes, for the web engine library. No lock:
// one thread at a time.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

class RecyclePool {
 public:
  class FreeList {
   public:
    FreeList(uint32_t blockSize, uint32_t maxCount) : blockSize_(blockSize), maxCount_(maxCount) {}
    void* take();
    void recycle(void* block);
    void* pop();
    void push(void* block);
    uint32_t drain();
    FreeList* clear();
    uint32_t blockSize() const { return blockSize_; }
    uint32_t maxCount() const { return maxCount_; }
    uint32_t count() const { return count_; }
    void grow(uint32_t capacity) { maxCount_ += capacity; }

   private:
    uint32_t blockSize_;
    uint32_t maxCount_;
    void* head_ = nullptr;
    uint32_t count_ = 0;
  };

  // The list for size rounded up to 8; null for a size of 0 or one too
  // large to round.
  static FreeList* freeListFor(uint32_t size, uint32_t capacity);
  static uint32_t drainAll();
};

}  // namespace Aurel::Platform
