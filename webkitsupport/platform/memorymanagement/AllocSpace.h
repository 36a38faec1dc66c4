// One allocation space: boundary-tagged chunks carved from memory obtained
// through a `moreCore` callback. Free chunks below 256 bytes sit in exact-size
// bins, larger ones in bitwise size tries (one per size class); the last
// remainder of a split (the designated victim) serves small requests first;
// the top chunk at the end of the space grows through `moreCore` and, when
// more than the trim threshold lies free at the top after a free, is
// trimmed back in whole pages to the threshold.
// Corrupted structures and invalid frees end the process through the crash
// routine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "space_lock.h"

namespace Aurel::Platform {

// Obtains contiguous memory: 0 returns the current break; a positive count
// extends by exactly that many bytes and returns the previous break, or the
// all-ones address when it cannot; a negative count gives bytes back from
// the end (any result but all ones means it was accepted).
using MoreCore = void* (*)(int32_t count);

class AllocSpace {
 public:
  struct Chunk;

  constexpr AllocSpace() = default;
  // Leaves the live spaces: chunks that threads still keep for this space
  // are dropped by those threads without touching it or its memory.
  ~AllocSpace();
  AllocSpace(const AllocSpace&) = delete;
  AllocSpace& operator=(const AllocSpace&) = delete;

  // Stores the callback; the parameters are set at the first use.
  void setMoreCore(MoreCore moreCore);
  // Lets each thread keep a few freed chunks of up to 1 KB per size (15
  // of a size up to 512 bytes, 6 above) for its next requests, taken and
  // given without the lock. `slot` (0 or 1)
  // names the per-thread cache the space uses; spaces may share a slot (a
  // thread's cache holds the chunks of one space at a time).
  void enableThreadCache(unsigned slot);
  // Gives the calling thread's kept chunks back to the space.
  void flushThreadCache();
  // The calling thread's kept chunks of this space and their bytes (tests).
  unsigned keptChunks() const;
  uint32_t keptBytes() const;
  MoreCore moreCore() const { return moreCore_; }

  void* malloc(size_t bytes);
  void free(void* mem);
  void* calloc(size_t count, size_t size);
  void* realloc(void* mem, size_t bytes);
  void* memalign(size_t alignment, size_t bytes);
  // Bytes the caller may use in a block of this space (0 for null).
  size_t usableSize(const void* mem);

  // The total of the segments, the bytes in use and the bytes free.
  void statistics(uint32_t* total, uint32_t* inUse, uint32_t* free);
  uint32_t footprint() const { return footprint_; }
  uint32_t maxFootprint() const { return maxFootprint_; }
  // Walks every chunk and bin and checks the invariants; false on the first
  // violation (tests).
  bool validate();

  // Fixed configuration.
  static constexpr uint32_t kPageSize = 4096;
  static constexpr uint32_t kGranularity = 4096;
  static constexpr uint32_t kTrimThreshold = 0x10000;
  static constexpr uint32_t kAlignment = 8;

 private:
  static constexpr unsigned kSmallBins = 32;
  static constexpr unsigned kTreeBins = 32;
  static constexpr unsigned kMaxSegments = 8;

 public:
  struct Chunk {
    uint32_t prevFoot;  // size of the previous chunk while that one is free
    uint32_t head;      // size | flags
    Chunk* fd;          // free chunks: ring links
    Chunk* bk;
    Chunk* child[2];    // tree chunks only
    Chunk* parent;
    uint32_t index;
  };

 private:
  struct Segment {
    char* base;
    uint32_t size;
  };

 public:
  struct ThreadCache;

 private:
  void flushCache(ThreadCache& cache);
  static void releaseCache(ThreadCache& cache);
  void adoptCache(ThreadCache& cache);
  void freeChecked(void* mem);

  void ensureParameters();
  void* mallocLocked(uint32_t nb);
  void freeLocked(Chunk* c, uint32_t size, const char* where);
  void* reallocLocked(void* mem, size_t bytes);
  void* memalignLocked(size_t alignment, size_t bytes);

  void* takeSmallExact(unsigned idx, uint32_t nb);
  void* takeSmallLarger(uint32_t nb, unsigned idx);
  void* takeSmallFromTree(uint32_t nb);
  void* takeLargeFromTree(uint32_t nb);
  void* takeFromVictim(uint32_t nb);
  void* takeFromTop(uint32_t nb);
  void* systemAllocate(uint32_t nb);
  bool extendTop(uint32_t nb, bool contiguousOnly);
  void addSegment(char* base, uint32_t size);
  bool trimTop();

  void insertChunk(Chunk* c, uint32_t size);
  void unlinkChunk(Chunk* c, uint32_t size, const char* where);
  void insertSmall(Chunk* c, uint32_t size);
  void unlinkSmall(Chunk* c, uint32_t size, const char* where);
  void insertTree(Chunk* c, uint32_t size);
  void unlinkTree(Chunk* c, const char* where);
  void replaceVictim(Chunk* c, uint32_t size);
  Chunk* smallBin(unsigned i) { return &smallBins_[i]; }
  bool okAddress(const void* p) const { return reinterpret_cast<const char*>(p) >= leastAddr_; }
  [[noreturn]] void corrupted(int line, const char* where);

  // Parameters, set at the first use.
  uint32_t checkValue_ = 0;
  uint32_t pageSize_ = 0;
  uint32_t granularity_ = 0;
  uint32_t mmapThreshold_ = 0;
  uint32_t trimThreshold_ = 0;
  uint32_t defaultFlags_ = 0;

  // Allocator state.
  uint32_t smallMap_ = 0;
  uint32_t treeMap_ = 0;
  uint32_t dvSize_ = 0;
  uint32_t topSize_ = 0;
  char* leastAddr_ = nullptr;
  Chunk* dv_ = nullptr;
  Chunk* top_ = nullptr;
  uint32_t footprint_ = 0;
  uint32_t maxFootprint_ = 0;
  uint32_t magic_ = 0;
  Chunk smallBins_[kSmallBins] = {};
  Chunk* treeBins_[kTreeBins] = {};
  Segment segments_[kMaxSegments] = {};
  unsigned segmentCount_ = 0;
  bool growing_ = false;  // inside moreCore: a nested call is a fault

  MoreCore moreCore_ = nullptr;
  int cacheSlot_ = -1;
  // Set when the thread cache is enabled: a number no other space ever had,
  // which names this space in the threads' caches, and the link in the list
  // of live spaces that have one.
  uint64_t serial_ = 0;
  AllocSpace* nextLive_ = nullptr;

 public:
  SpaceLock globalLock;  // around the parameters' set-up and every moreCore call
  SpaceLock stateLock;   // around every operation
};

}  // namespace Aurel::Platform
