// The main heap: a space over a fixed region of the reservation, committed
// from its base as the space grows and decommitted from the top as it
// shrinks.
#include <cstdint>

#include "AllocSpace.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/MemoryManagement.h"

namespace Aurel::Platform {
namespace {

char* g_base = nullptr;
uint32_t g_size = 0;
// Doubles as the offset of the break: g_base + g_committed is the first byte not yet committed,
// and the value stays between 0 and g_size.
uint32_t g_committed = 0;
uint32_t g_peak = 0;
DlmallocWrapper::Space* g_space = nullptr;

void* mainMoreCore(int32_t count) {
  if (count == 0) return g_base + g_committed;
  if (count < 0) {
    // Widening before the negation keeps the most negative count defined: -2147483648 becomes
    // 0x80000000.
    uint32_t want = uint32_t(-int64_t(count));
    uint32_t m = want < g_committed ? want : g_committed;
    // Lowered first, so that g_base + g_committed is already the start of the range to give back:
    // with 0x5000 committed, a count of -0x2000 leaves 0x3000 and decommits offsets 0x3000 to
    // 0x4fff.
    g_committed -= m;
    if (m) VirtualMemoryManager::decommitVirtualMemory(g_base + g_committed, m);
    return g_base + g_committed;
  }
  const uint32_t n = uint32_t(count);
  // The room is compared by subtraction, which cannot wrap because g_committed never exceeds
  // g_size; the commit comes last, so it is tried only for a range inside the region.
  if (g_committed != g_size && n <= g_size - g_committed && VirtualMemoryManager::commit(g_base + g_committed, n)) {
    char* old = g_base + g_committed;
    g_committed += n;
    if (g_committed > g_peak) g_peak = g_committed;
    return old;
  }
  log(0, "moreCore failed. request: %d, current committed: %d", int(count), int(g_committed));
  return DlmallocWrapper::moreCoreFailure();
}

}  // namespace

void MemoryAllocatorDlmalloc::initialize(void* base, uint32_t size) {
  g_base = static_cast<char*>(base);
  // Rounds down to whole 4096-byte pages, so 0x12345 becomes 0x12000.
  g_size = size & ~4095u;
  g_committed = 0;
  g_space = DlmallocWrapper::createSpace(mainMoreCore);
  // createSpace returns null once both of its places are taken.
  if (!g_space) crash("webkitsupport/platform/memorymanagement/MemoryAllocatorDlmalloc", 65, "initialize");
  g_space->enableThreadCache(0);
}

void* MemoryAllocatorDlmalloc::malloc(size_t size) { return g_space->malloc(size); }
void* MemoryAllocatorDlmalloc::calloc(size_t count, size_t size) { return g_space->calloc(count, size); }
void* MemoryAllocatorDlmalloc::realloc(void* pointer, size_t size) { return g_space->realloc(pointer, size); }
void MemoryAllocatorDlmalloc::free(void* pointer) { g_space->free(pointer); }
void* MemoryAllocatorDlmalloc::memalign(size_t alignment, size_t size) { return g_space->memalign(alignment, size); }
size_t MemoryAllocatorDlmalloc::usableSize(const void* pointer) { return g_space->usableSize(pointer); }
void MemoryAllocatorDlmalloc::statistics(uint32_t* total, uint32_t* inUse, uint32_t* free) {
  // Reports zeros before initialize has run, whereas the allocation calls above need the space to
  // exist.
  if (!g_space) {
    if (total) *total = 0;
    if (inUse) *inUse = 0;
    if (free) *free = 0;
    return;
  }
  g_space->statistics(total, inUse, free);
}
char* MemoryAllocatorDlmalloc::regionBase() { return g_base; }
uint32_t MemoryAllocatorDlmalloc::regionSize() { return g_size; }
uint32_t MemoryAllocatorDlmalloc::committed() { return g_committed; }
uint32_t MemoryAllocatorDlmalloc::peakCommitted() { return g_peak; }
bool MemoryAllocatorDlmalloc::contains(const void* pointer) {
  auto p = reinterpret_cast<uintptr_t>(pointer);
  auto b = reinterpret_cast<uintptr_t>(g_base);
  // Covers the whole region, committed or not. Testing p >= b first keeps p - b from wrapping.
  return g_base && p >= b && p - b < g_size;
}

}  // namespace Aurel::Platform
