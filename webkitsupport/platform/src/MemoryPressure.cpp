// Growth allowances, memory statistics and spare memory.
#include "platform/MemoryPressure.h"

#include <atomic>

#include "platform/Heaps.h"
#include "platform/MemoryManagement.h"
#include "platform/Settings.h"
#include "root_mutex.h"
#include "saturate.h"

namespace Aurel::Platform {
namespace {

// Decides whether memory may grow, and reports how much is left. mayGrowMemory first compares the
// open allowances with the configured maximum, then weighs the free address range against the
// growths already granted. Each grant it counts has to be given back through releaseGrowMemory, or
// later requests face a higher bar. Allowances are a lock-free counter, while the grant count
// changes under g_growthLock, which makes the check and the increment one step.
constexpr uint64_t kGrantBytes = 3145728;   // 3 MB per grant outstanding
constexpr uint64_t kFixedBytes = 5242880;   // 5 MB always kept free

std::atomic<uint32_t> g_openAllowances{0};
RootMutex g_growthLock;
uint32_t g_granted = 0;

// One less, stopping at 0: unbalanced calls do not wrap the count.
void decrementToZero(std::atomic<uint32_t>& counter) {
  uint32_t value = counter.load(std::memory_order_relaxed);
  // A failed exchange reloads value, so the test for 0 is made afresh against what another thread
  // left.
  while (value != 0 && !counter.compare_exchange_weak(value, value - 1, std::memory_order_relaxed)) {
  }
}

}  // namespace

void beginAllowance() { g_openAllowances.fetch_add(1, std::memory_order_relaxed); }
void endAllowance() { decrementToZero(g_openAllowances); }
uint32_t openAllowances() { return g_openAllowances.load(std::memory_order_relaxed); }

int mayGrowMemory() {
  if (uint32_t(settings().maxAllowances) <= openAllowances()) return 0;
  RootLock g(g_growthLock);
  const uint64_t free = VirtualMemoryManager::freeRange();
  // With two grants outstanding the range must hold at least 2 * 3145728 + 5242880 = 11534336
  // bytes for a third.
  if (free < uint64_t(g_granted) * kGrantBytes + kFixedBytes) return 0;
  ++g_granted;
  return 1;
}

void releaseGrowMemory() {
  RootLock g(g_growthLock);
  if (g_granted != 0) --g_granted;
}

uint32_t grantedGrowths() {
  RootLock g(g_growthLock);
  return g_granted;
}

// The caller provides room for eight words.
void getMemoryStatistics(uint32_t* words) {
  words[0] = uint32_t(reinterpret_cast<uintptr_t>(VirtualMemoryManager::base()));
  words[1] = VirtualMemoryManager::committed();
  words[2] = VirtualMemoryManager::freeRange();
  words[3] = VirtualMemoryManager::availableMemory();
  words[4] = VirtualMemoryManager::threshold();
  MemoryAllocatorDlmalloc::statistics(&words[5], &words[6], &words[7]);
}

uint32_t spareVirtualMemory(uint32_t, uint32_t size) {
  const uint32_t available = VirtualMemoryManager::lockedAvailable();
  const uint32_t threshold = VirtualMemoryManager::threshold();
  if (threshold >= available) return 0;
  const uint64_t margin = uint64_t(available) + size - threshold;
  // In single precision, as the engine's figure always was.
  const float quarter = float(margin) * 0.25f;
  // A quarter of the margin, rounded down to a whole MiB: a margin of 50 MiB gives 12.5 and so 12
  // MiB, and one under 4 MiB gives 0.
  return saturatingU32(double(quarter)) & ~0xFFFFFu;
}

}  // namespace Aurel::Platform
