// The host's two allocation spaces: the main heap over the first
// half-reservation and the shared graphics heap over a shared-memory segment
// that the managed-code side also reads.
// Used by the memory front end and the graphics buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform {

class AllocSpace;

// The fixed table of two spaces and the operations on a space.
class DlmallocWrapper {
 public:
  using Space = AllocSpace;
  using MoreCore = void* (*)(int32_t count);

  // A space drawing its memory from moreCore; null when both are in use.
  static Space* createSpace(MoreCore moreCore);
  static void* malloc(Space* space, size_t size);
  static void free(Space* space, void* pointer);
  static void* memalign(Space* space, size_t alignment, size_t size);
  static void* calloc(Space* space, size_t count, size_t size);
  static void* realloc(Space* space, void* pointer, size_t size);
  static size_t usableSize(Space* space, const void* pointer);
  static void statistics(Space* space, uint32_t* total, uint32_t* inUse, uint32_t* free);
  static void* moreCoreFailure();  // the all-ones address
  static void* identity(void* value) { return value; }
};

// The main heap.
class MemoryAllocatorDlmalloc {
 public:
  static void initialize(void* base, uint32_t size);
  static void* malloc(size_t size);
  static void* calloc(size_t count, size_t size);
  static void* realloc(void* pointer, size_t size);
  static void free(void* pointer);
  static void* memalign(size_t alignment, size_t size);
  static size_t usableSize(const void* pointer);
  static void statistics(uint32_t* total, uint32_t* inUse, uint32_t* free);
  // The region and its committed part (the break is base + committed).
  static char* regionBase();
  static uint32_t regionSize();
  static uint32_t committed();
  static uint32_t peakCommitted();
  static bool contains(const void* pointer);
};

// The shared graphics heap; its segment is created on first use.
class SharedGraphicsMemoryAllocator {
 public:
  static void initialize();
  static void* allocate(size_t size);
  // 1 when the pointer lay in the segment and was freed, 0 otherwise.
  static int release(void* pointer);
  static char* base();
  static char* end();
  // The segment size for a display and tile number; 0 when it does not fit
  // 32 bits.
  static uint32_t segmentSize(uint32_t width, uint32_t height, uint32_t tiles);
};

class GraphicsMemoryAllocatorDlmalloc {
 public:
  static void* initialize(void* value) { return value; }
  [[noreturn]] static void* allocatePageAligned(size_t size);
  [[noreturn]] static void freePageAligned(void* pointer);
};

}  // namespace Aurel::Platform
