// The memory front end: set-up of memory management and the allocation
// entry points with their out-of-memory retry loop.
#include "platform/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/MemoryManagement.h"
#include "platform/Settings.h"
#include "memory_internal.h"
#include "ndk/graphicsinit.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

// Puts one set of allocation functions in front of the main heap, the block manager and the shared
// graphics heap. Entry points that call ensureInitialized run the set-up on first use: it settles
// the heap limit, reserves address space, and then starts the main heap, the settings, the
// graphics heap and the graphics layer in that order, since the later ones allocate from the main
// heap. A main-heap allocation that fails goes to handleOOM and is tried again for as long as that
// returns nonzero. HostAlloc offers the same functions under malloc-style and context-taking
// signatures.
constexpr uint32_t kDefaultLimit = 0x2000000;
constexpr uint32_t kMinLimit = 0xA00000;
constexpr uint32_t kMaxLimit = 0x8000000;
constexpr uint32_t kStep = 0x400000;

std::atomic<bool> g_initialized{false};  // set once everything is ready
bool g_initializing = false;              // set at the start, under the mutex
uint32_t g_limit = 0;

RootMutex& initLock() {
  static RootMutex m;
  return m;
}

// The root's graphics layer allocates through the front end.
const ndk::graphicsInit_t kGraphicsAllocators = {0, allocate, reallocate, release, allocatePage, releasePage};

// The acquire load pairs with the release store that ends the set-up, so a thread that sees true
// also sees the finished heaps and skips the mutex.
inline void ensureInitialized() {
  if (!g_initialized.load(std::memory_order_acquire)) initializeMemoryManagement();
}

uint32_t readHeapLimit() {
  const char* v = ndk::rt::getenv("HEAP_LIMIT");
  if (!v) return kDefaultLimit;
  // Decimal, hexadecimal after 0x, octal after 0; no number gives 0.
  const unsigned long long n = std::strtoull(v, nullptr, 0);
  // strtoull gives its largest value on overflow, which the first test catches. It also accepts a
  // minus sign and wraps the number, so a negative value is turned away by its sign; "-0" still
  // counts as 0.
  if (n > 0xFFFFFFFFull || (*v == '-' && n != 0)) {
    log(0, "HEAP_LIMIT %s is out of range: using %u", v, kDefaultLimit);
    return kDefaultLimit;
  }
  return uint32_t(n);
}

}  // namespace

void initializeMemoryManagement() {
  RootLock g(initLock());
  // The same thread comes back here while it sets up (the block cache and
  // the settings allocate); other threads wait on the mutex.
  if (g_initializing) return;
  // Set before anything below can allocate, as a nested call has to find it true and return
  // instead of starting the set-up again.
  g_initializing = true;
  memory_internal::recordMainThread();

  uint32_t limit = readHeapLimit();
  log(0, "Aurel Heap Limit: %u", limit);
  if (limit < kMinLimit) limit = kMinLimit;
  if (limit > kMaxLimit) limit = kMaxLimit;

  // The limit is at most 0x8000000 here, so doubling it gives at most 0x10000000 and cannot
  // overflow.
  uint32_t reservation = 2 * limit;
  log(0, "Aurel initializing virtual memory: %u", reservation);
  // Shrinks the request by 4 MiB until it succeeds. With the default limit of 32 MiB it tries 64,
  // 60 and so on down to 32; below that the limit drops along with the reservation, through 28 to
  // 12, and at 8 it is under the 10 MiB minimum and the process crashes.
  while (!VirtualMemoryManager::initialize(reservation, limit)) {
    reservation -= kStep;
    if (reservation < limit) {
      limit = reservation;
      if (limit < kMinLimit)
        crash("webkitsupport/platform/AurelPlatformMemory", 453, "initializeMemoryManagement");
    }
    log(0, "Aurel initializing virtual memory: %u", reservation);
  }
  g_limit = limit;

  // The main heap takes half of what was really reserved, which can be less than the limit: a
  // reservation of 40 MiB with a limit of 32 gives a heap of 20.
  const uint32_t heapSize = reservation / 2;
  log(0, "Aurel initializing memory allocator: %u", heapSize);
  void* heapBase = VirtualMemoryManager::reserve(heapSize, 4096, true);
  if (!heapBase) crash("webkitsupport/platform/AurelPlatformMemory", __LINE__, "initializeMemoryManagement");
  MemoryAllocatorDlmalloc::initialize(heapBase, heapSize);

  // The settings record exists from here on, so that nothing reached from
  // the heap's growth (the low-memory check) ever has to allocate it.
  settings();

  GraphicsMemoryAllocatorDlmalloc::initialize(MemoryManagerAurel::createBlockCache());
  // The graphics layer may allocate during this call. g_initialized is still false then, so such a
  // call enters the set-up again, finds g_initializing true and goes on to the heap, which is
  // ready by now.
  ndk::rt::GraphicsInit(&kGraphicsAllocators);
  g_initialized.store(true, std::memory_order_release);
}

bool memoryManagementInitialized() { return g_initialized.load(std::memory_order_acquire); }
uint32_t heapLimit() { return g_limit; }

// Null comes back once handleOOM returns 0; a nonzero answer means that its handler freed
// something and another try is worthwhile. The functions below repeat this loop for their own heap
// call.
void* allocate(size_t size) {
  ensureInitialized();
  for (;;) {
    if (void* p = MemoryAllocatorDlmalloc::malloc(size)) return p;
    if (!handleOOM(uint32_t(size))) return nullptr;
  }
}

void* reallocate(void* pointer, size_t size) {
  ensureInitialized();
  for (;;) {
    if (void* p = MemoryAllocatorDlmalloc::realloc(pointer, size)) return p;
    if (!handleOOM(uint32_t(size))) return nullptr;
  }
}

void* allocateZeroed(size_t count, size_t size) {
  ensureInitialized();
  for (;;) {
    if (void* p = MemoryAllocatorDlmalloc::calloc(count, size)) return p;
    if (!handleOOM(uint32_t(count * size))) return nullptr;
  }
}

void* allocateAligned(size_t alignment, size_t size) {
  ensureInitialized();
  for (;;) {
    if (void* p = MemoryAllocatorDlmalloc::memalign(alignment, size)) return p;
    if (!handleOOM(uint32_t(size))) return nullptr;
  }
}

void* allocatePage(size_t size) { return allocateAligned(4096, size); }

void release(void* pointer) {
  // There is no set-up call here, since a pointer that came from the heap proves that the heap
  // exists.
  if (pointer) MemoryAllocatorDlmalloc::free(pointer);
}

void releasePage(void* pointer) { release(pointer); }

uint32_t pageSize() {
  ensureInitialized();
  return 4096;
}

void* allocateBlock(size_t alignment, size_t size) {
  ensureInitialized();
  // A request of exactly one granule goes to the block manager, and the alignment argument plays
  // no part in it. Other sizes come from the main heap and are cleared by hand.
  if (size == MemoryManagerAurel::granularity()) return MemoryManagerAurel::allocateBlock(uint32_t(size));
  void* p = allocateAligned(alignment, size);
  if (p) memset(p, 0, size);
  return p;
}

void releaseBlock(void* pointer) {
  // The caller need not remember where a block came from: the block manager answers false for one
  // that is not its own, and it then goes back to the main heap.
  if (!MemoryManagerAurel::releaseBlock(pointer)) release(pointer);
}

void* reserveVirtualMemory(size_t size, bool executable) {
  ensureInitialized();
  return MemoryManagerAurel::reserveVirtualMemory(uint32_t(size), executable);
}

void releaseVirtualMemory(void* address) { MemoryManagerAurel::releaseVirtualMemory(address); }

void* commitVirtualMemory(void* address, size_t size) {
  ensureInitialized();
  return MemoryManagerAurel::commitVirtualMemory(address, uint32_t(size));
}

void decommitVirtualMemory(void* address, size_t size) {
  MemoryManagerAurel::decommitVirtualMemory(address, uint32_t(size));
}

void* allocateShared(size_t size) {
  // The shared heap is tried first and the main heap serves as the fallback, so the result has to
  // go back through releaseShared, which asks the two in the same order.
  if (void* p = SharedGraphicsMemoryAllocator::allocate(size)) return p;
  return allocate(size);
}

void releaseShared(void* pointer) {
  if (!SharedGraphicsMemoryAllocator::release(pointer)) release(pointer);
}

namespace HostAlloc {
void* malloc(size_t size) { return allocate(size); }
void free(void* pointer) { release(pointer); }
void* realloc(void* pointer, size_t size) { return reallocate(pointer, size); }
void* calloc(size_t count, size_t size) { return allocateZeroed(count, size); }
size_t usableSize(const void* pointer) { return pointer ? MemoryAllocatorDlmalloc::usableSize(pointer) : 0; }
char* strdup(const char* text) {
  if (!text) return nullptr;
  const size_t n = strlen(text) + 1;
  char* copy = static_cast<char*>(allocate(n));
  if (copy) memcpy(copy, text, n);
  return copy;
}
void* zalloc(void*, unsigned items, unsigned size) {
  // The division finds a product beyond 32 bits without computing it: for a size of 0x10000 the
  // quotient is 0xFFFF, so 0x10000 items are refused.
  if (size && items > 0xFFFFFFFFu / size) return nullptr;
  return allocate(size_t(items) * size);
}
void zfree(void*, void* pointer) { release(pointer); }
void* allocWithContext(void*, size_t size) { return allocate(size); }
void freeWithContext(void*, void* pointer) { release(pointer); }
void* reallocWithContext(void*, void* pointer, size_t size) { return reallocate(pointer, size); }
}  // namespace HostAlloc

}  // namespace Aurel::Platform
