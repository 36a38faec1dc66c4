// The host's address space: one reservation taken from the root task at
// start-up, handed out from both ends, committed and decommitted under the
// heap limit; page-aligned reservations for the engine and 64 KB blocks.
// Used by the memory front end and the engine's virtual-memory calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform {

class VirtualMemoryManager {
 public:
  static bool initialize(uint32_t reservationSize, uint32_t commitLimit);
  // From the bottom or the top of the free range (see the direction bit);
  // null when there is no room at that end.
  static void* reserve(uint32_t size, uint32_t alignment, bool chooseByTicks);
  // True when the range touched an end of the free range and was given back.
  static bool release(void* address, uint32_t size);
  static bool commit(void* address, uint32_t size);
  static void decommitVirtualMemory(void* address, uint32_t size);
  static uint32_t availableMemory();
  static uint32_t lockedAvailable();

  static char* base();
  static uint32_t freeRange();
  static uint32_t threshold();
  static uint32_t committed();
  static uint32_t commitLimit();
  static bool directionBit();
  static char* bottom();
  static char* top();

  // The commit lock, and the steps the engine takes while holding it.
  static void lock();
  static void unlock();
  // The commit test, with the commit lock held.
  static bool canCommit(uint32_t size);
  static bool canCommitUnlocked(uint32_t size) { return canCommit(size); }
  static uint32_t addCommitted(uint32_t bytes);
  static uint32_t subtractCommitted(uint32_t bytes);
};

class MemoryManagerAurel {
 public:
  // The 64 KB block cache.
  class BlockCache {
   public:
    BlockCache();
    ~BlockCache();
    void* allocate();
    int release(void* block);
    bool releaseUnused();
    bool owns(const void* block);
    uint32_t freeCount();
    uint32_t inUseCount();

   private:
    struct State;
    State* state_;
  };

  struct StaticFlags {
    uint8_t quietFailure;
    BlockCache* blockCache;
  };

  static constexpr uint32_t pageSize() { return 4096; }
  static constexpr uint32_t granularity() { return 0x10000; }

  static BlockCache* createBlockCache();
  static void destroyBlockCache();
  static void* allocateBlock(uint32_t size);
  static int releaseBlock(void* block);
  static void* reserveVirtualMemory(uint32_t size, bool executable);
  static void releaseVirtualMemory(void* address);
  static void* commitVirtualMemory(void* address, uint32_t size);
  static void decommitVirtualMemory(void* address, uint32_t size);
  static bool isExecutable(const void* address);
  static bool releaseCachedRegions();
  static StaticFlags* staticFlags();
  static void* identity(void* value) { return value; }
  // Figures for tests and statistics.
  static uint32_t reservationCount();
  static uint32_t cachedRegionCount();
};

// The memory manager passes every committed address through the first and
// every decommitted one through the second.
void* reservationToAddress(void* address);
void* addressToReservation(void* address);

}  // namespace Aurel::Platform
