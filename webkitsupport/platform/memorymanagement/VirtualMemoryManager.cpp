// The process's reservation: handed out from both ends, committed and
// decommitted through the root, the committed bytes kept under the limit.
#include <cstdint>

#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

// Manages one contiguous address range obtained from sbrk, in two independent steps. reserve() and
// release() move g_bottom and g_top, the edges of the free middle part, under g_reserveLock.
// commit() and decommitVirtualMemory() back addresses with memory or give it back, and keep
// g_committed under g_commitLock. initialize() must succeed first, because it sets the range, the
// limit and the low-memory threshold.
constexpr int kCommitAdvice = 4;
constexpr int kDecommitAdvice = 5;

char* g_base = nullptr;
RootMutex g_reserveLock;
char* g_bottom = nullptr;
char* g_top = nullptr;
bool g_direction = false;
RootMutex g_commitLock;
uint32_t g_threshold = 0;
uint32_t g_limit = 0;
uint32_t g_committed = 0;

bool tickBit() { return (ndk::rt::getticks() >> 3) & 1; }
uintptr_t u(const void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

bool VirtualMemoryManager::initialize(uint32_t reservationSize, uint32_t commitLimit) {
  void* r = ndk::rt::sbrk(int(reservationSize));
  log(0, "heap 0x%x", unsigned(u(r)));
  if (r == reinterpret_cast<void*>(-1) || int(reservationSize) < 0) return false;
  if (u(r) > UINTPTR_MAX - reservationSize) return false;  // a range that wraps is no range
  g_base = static_cast<char*>(r);
  g_bottom = g_base;
  g_top = g_base + reservationSize;
  g_direction = tickBit();
  g_committed = 0;
  // A sixteenth of the limit, at least 4 MB, cut to whole pages: a 128 MB limit gives 8 MB, while
  // 32 MB would give 2 MB and is raised to 4 MB.
  uint32_t t = commitLimit / 16;
  if (t < 0x400000) t = 0x400000;
  g_threshold = t & ~4095u;
  g_limit = commitLimit;
  return true;
}

void* VirtualMemoryManager::reserve(uint32_t size, uint32_t alignment, bool chooseByTicks) {
  RootLock g(g_reserveLock);
  if (!g_base || alignment == 0 || (alignment & (alignment - 1))) return nullptr;
  // Without the tick choice, requests aligned to 4096 go to one end and all other alignments to
  // the opposite end, as g_direction was drawn at start-up.
  bool up = chooseByTicks ? tickBit() : (alignment == 4096 ? g_direction : !g_direction);
  const uintptr_t bottom = u(g_bottom), top = u(g_top), mask = alignment - 1;
  if (up) {
    if (bottom > UINTPTR_MAX - mask) return nullptr;
    const uintptr_t start = (bottom + mask) & ~mask;
    // start is compared with top first, because top - start would wrap if rounding up had passed
    // the top.
    if (start > top || size > top - start) return nullptr;
    g_bottom = reinterpret_cast<char*>(start + size);
    return reinterpret_cast<char*>(start);
  }
  if (size > top - bottom) return nullptr;
  // Rounding down keeps the block below the old top: top 0x50000, size 0x3000 and alignment
  // 0x10000 give 0x4D000, then 0x40000, which becomes the new top.
  const uintptr_t start = (top - size) & ~mask;
  if (start < bottom) return nullptr;
  g_top = reinterpret_cast<char*>(start);
  return g_top;
}

// Takes back a block only if it borders the free middle part, so blocks at one end must come back
// in reverse order of reservation. Any other block returns false and changes nothing.
bool VirtualMemoryManager::release(void* address, uint32_t size) {
  RootLock g(g_reserveLock);
  char* a = static_cast<char*>(address);
  if (a + size == g_bottom) {
    g_bottom = a;
  } else if (a == g_top) {
    g_top = a + size;
  } else {
    return false;
  }
  return true;
}

// The smaller of the pool's free memory, converted from kilobytes, and what the limit still
// allows. A failed pool query counts as 0 free. It takes no lock; lockedAvailable() is the variant
// that does.
uint32_t VirtualMemoryManager::availableMemory() {
  ndk::sys_mempool_info_t info{};
  uint64_t poolFree = 0;
  if (ndk::rt::getmempoolinfo(&info) && info.totalMem > info.usedMem)
    poolFree = uint64_t(info.totalMem - info.usedMem) * 1024;
  const uint64_t headroom = g_limit > g_committed ? g_limit - g_committed : 0;
  const uint64_t avail = poolFree < headroom ? poolFree : headroom;
  return uint32_t(avail);
}

uint32_t VirtualMemoryManager::lockedAvailable() {
  RootLock g(g_commitLock);
  return availableMemory();
}

bool VirtualMemoryManager::canCommit(uint32_t size) {
  const uint32_t available = availableMemory();
  // The check starts before memory runs out: with a 4 MB threshold and 6 MB available, a 3 MB
  // request triggers it and is still granted. Called from commit(), it runs with g_commitLock
  // held.
  if (uint64_t(g_threshold) + size >= available) checkLowMemory();
  return size <= available;
}

bool VirtualMemoryManager::commit(void* address, uint32_t size) {
  RootLock g(g_commitLock);
  if (!canCommit(size)) return false;
  if (ndk::rt::posix_madvise(address, size, kCommitAdvice) == 0) {
    g_committed += size;
    return true;
  }
  // A failed commit is followed by a decommit of the same range, and g_committed stays as it was.
  ndk::rt::posix_madvise(address, size, kDecommitAdvice);
  return false;
}

void VirtualMemoryManager::decommitVirtualMemory(void* address, uint32_t size) {
  if (ndk::rt::posix_madvise(address, size, kDecommitAdvice) != 0)
    crash("webkitsupport/platform/memorymanagement/VirtualMemoryManager", 55, "decommitVirtualMemory");
  // The count drops only after the memory has been given back, so in between it is too high rather
  // than too low.
  RootLock g(g_commitLock);
  subtractCommitted(size);
}

// Saturates instead of wrapping: 0xFFFFF000 plus 0x2000 gives 0xFFFFFFFF. Like
// subtractCommitted(), it leaves the locking to its caller.
uint32_t VirtualMemoryManager::addCommitted(uint32_t bytes) {
  g_committed = uint64_t(g_committed) + bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : g_committed + bytes;
  return g_committed;
}

uint32_t VirtualMemoryManager::subtractCommitted(uint32_t bytes) {
  if (bytes > g_committed) {
    // More decommitted than was committed: the count stays at 0 rather than
    // wrapping round and lifting the limit.
    log(0, "VirtualMemoryManager: decommit of %u bytes with %u committed", bytes, g_committed);
    g_committed = 0;
  } else {
    g_committed -= bytes;
  }
  return g_committed;
}

char* VirtualMemoryManager::base() { return g_base; }
uint32_t VirtualMemoryManager::freeRange() {
  RootLock g(g_reserveLock);
  return uint32_t(g_top - g_bottom);
}
uint32_t VirtualMemoryManager::threshold() { return g_threshold; }
uint32_t VirtualMemoryManager::committed() {
  RootLock g(g_commitLock);
  return g_committed;
}
uint32_t VirtualMemoryManager::commitLimit() { return g_limit; }
bool VirtualMemoryManager::directionBit() { return g_direction; }
char* VirtualMemoryManager::bottom() {
  RootLock g(g_reserveLock);
  return g_bottom;
}
char* VirtualMemoryManager::top() {
  RootLock g(g_reserveLock);
  return g_top;
}
// Exposes the commit lock for callers that combine the unlocked methods, such as canCommit() and
// addCommitted(), into one step.
void VirtualMemoryManager::lock() { g_commitLock.lock(); }
void VirtualMemoryManager::unlock() { g_commitLock.unlock(); }

}  // namespace Aurel::Platform
