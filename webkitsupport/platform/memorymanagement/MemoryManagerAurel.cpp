// Page-aligned reservations for the engine (possibly executable), their
// commits, a cache of released reservations, and the 64 KB block cache.
#include <map>
#include <new>
#include <set>
#include <vector>

#include "platform/HostAllocator.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MemoryManagement.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

const char* const kSource = "webkitsupport/platform/memorymanagement/MemoryManagerAurel";
constexpr uint32_t kBlock = 0x10000;

// One range obtained from VirtualMemoryManager, in use or waiting in the cache; the executable
// flag decides whether commits and decommits also change page protection.
struct Reservation {
  char* start;
  uint32_t size;
  uint8_t executable;
};

using ReservationMap =
    std::map<uintptr_t, Reservation, std::less<uintptr_t>, HostAllocator<std::pair<const uintptr_t, Reservation>>>;
using CachedMap = std::multimap<uint32_t, Reservation*, std::less<uint32_t>,
                                HostAllocator<std::pair<const uint32_t, Reservation*>>>;

// The cached entries, keyed by size, point at values inside the reservations map. Map nodes do not
// move on other inserts or erases, so the pointers hold until their own node is erased; a cached
// entry must therefore go no later than its reservation.
struct ManagerState {
  ReservationMap reservations;
  CachedMap cached;
};

RootMutex g_managerLock;
// Raw storage filled by the first state() call, so no static constructor has to run first and no
// destructor runs at exit.
alignas(ManagerState) unsigned char g_stateStorage[sizeof(ManagerState)];
ManagerState* g_state = nullptr;

// Under the manager mutex.
ManagerState& state() {
  if (!g_state) g_state = new (g_stateStorage) ManagerState();
  return *g_state;
}

MemoryManagerAurel::StaticFlags g_flags = {0, nullptr};

uintptr_t u(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The reservation holding address, under the manager mutex.
const Reservation* holding(const void* address) {
  ManagerState& s = state();
  // upper_bound finds the first reservation starting above the address, so the candidate is the
  // one before it. With starts 0x10000 and 0x40000, address 0x12000 finds 0x40000 and steps back
  // to 0x10000.
  auto it = s.reservations.upper_bound(u(address));
  if (it == s.reservations.begin()) return nullptr;
  --it;
  const Reservation& r = it->second;
  // The end is exclusive: an address exactly size bytes past the start belongs to no reservation.
  if (u(address) - u(r.start) >= r.size) return nullptr;
  return &r;
}

}  // namespace

void* reservationToAddress(void* address) { return address; }
void* addressToReservation(void* address) { return address; }

// ---- block cache ---------------------------------------------------------------

struct MemoryManagerAurel::BlockCache::State {
  RootMutex mutex;
  std::vector<char*, HostAllocator<char*>> freeBlocks;
  std::set<char*, std::less<char*>, HostAllocator<char*>> inUse;
};

MemoryManagerAurel::BlockCache::BlockCache() : state_(nullptr) {
  void* p = Aurel::Platform::allocate(sizeof(State));
  if (!p) crash(kSource, __LINE__, "BlockCache");
  state_ = new (p) State();
}

MemoryManagerAurel::BlockCache::~BlockCache() {
  state_->~State();
  Aurel::Platform::release(state_);
}

// Reuses the most recently freed block before reserving a new one aligned to its own size. Blocks
// on the free list are decommitted, so either kind must be committed before it is handed out.
void* MemoryManagerAurel::BlockCache::allocate() {
  RootLock g(state_->mutex);
  char* block;
  bool fresh = false;
  if (!state_->freeBlocks.empty()) {
    block = state_->freeBlocks.back();
    state_->freeBlocks.pop_back();
  } else {
    block = static_cast<char*>(VirtualMemoryManager::reserve(kBlock, kBlock, false));
    if (!block) return nullptr;
    fresh = true;
  }
  if (!VirtualMemoryManager::commit(block, kBlock)) {
    // A recycled block returns to the free list. A fresh one is released, and is listed only if
    // that release is refused, so its address range is not lost.
    if (!fresh || !VirtualMemoryManager::release(block, kBlock)) state_->freeBlocks.push_back(block);
    return nullptr;
  }
  state_->inUse.insert(block);
  return block;
}

// Returns 1 when the block was in use and 0 otherwise, so an unknown pointer or a second release
// changes nothing.
int MemoryManagerAurel::BlockCache::release(void* p) {
  char* block = static_cast<char*>(p);
  bool givenBack;
  {
    RootLock g(state_->mutex);
    auto it = state_->inUse.find(block);
    if (it == state_->inUse.end()) return 0;
    state_->inUse.erase(it);
    VirtualMemoryManager::decommitVirtualMemory(block, kBlock);
    givenBack = VirtualMemoryManager::release(block, kBlock);
    if (!givenBack) state_->freeBlocks.push_back(block);
  }
  // Runs after the lock's scope has closed, because releaseCachedRegions reaches releaseUnused,
  // which takes the same mutex. It repeats until a pass releases nothing.
  if (givenBack)
    while (MemoryManagerAurel::releaseCachedRegions()) {
    }
  return 1;
}

bool MemoryManagerAurel::BlockCache::releaseUnused() {
  RootLock g(state_->mutex);
  bool any = false;
  // Each success shifts the list, so the scan restarts at the first block and tries earlier
  // refusals again. It ends after a full pass in which no release succeeds.
  for (bool progress = true; progress;) {
    progress = false;
    auto& f = state_->freeBlocks;
    for (size_t i = 0; i < f.size(); ++i) {
      if (VirtualMemoryManager::release(f[i], kBlock)) {
        f.erase(f.begin() + long(i));
        progress = any = true;
        break;
      }
    }
  }
  return any;
}

// Matches only the base address of a block now handed out; a pointer into its middle or a block on
// the free list gives false.
bool MemoryManagerAurel::BlockCache::owns(const void* block) {
  RootLock g(state_->mutex);
  return state_->inUse.count(static_cast<char*>(const_cast<void*>(block))) != 0;
}

uint32_t MemoryManagerAurel::BlockCache::freeCount() {
  RootLock g(state_->mutex);
  return uint32_t(state_->freeBlocks.size());
}

uint32_t MemoryManagerAurel::BlockCache::inUseCount() {
  RootLock g(state_->mutex);
  return uint32_t(state_->inUse.size());
}

// ---- memory manager ---------------------------------------------------------------

MemoryManagerAurel::StaticFlags* MemoryManagerAurel::staticFlags() { return &g_flags; }

MemoryManagerAurel::BlockCache* MemoryManagerAurel::createBlockCache() {
  void* p = Aurel::Platform::allocate(sizeof(BlockCache));
  if (!p) crash(kSource, __LINE__, "createBlockCache");
  g_flags.blockCache = new (p) BlockCache();
  return g_flags.blockCache;
}

void MemoryManagerAurel::destroyBlockCache() {
  if (!g_flags.blockCache) return;
  g_flags.blockCache->~BlockCache();
  Aurel::Platform::release(g_flags.blockCache);
  g_flags.blockCache = nullptr;
}

// The size goes only to handleOOM; the block is always 64 KB. Retries for as long as handleOOM
// returns true.
void* MemoryManagerAurel::allocateBlock(uint32_t size) {
  BlockCache* cache = g_flags.blockCache;
  if (!cache) return nullptr;
  for (;;) {
    if (void* b = cache->allocate()) return b;
    if (!handleOOM(size)) return nullptr;
  }
}

int MemoryManagerAurel::releaseBlock(void* block) {
  BlockCache* cache = g_flags.blockCache;
  return cache ? cache->release(block) : 0;
}

// Looks first for a cached reservation of exactly this size; a larger one is not split. Such an
// entry never left the reservations map, so reuse only drops it from the cache and updates its
// executable flag.
void* MemoryManagerAurel::reserveVirtualMemory(uint32_t size, bool executable) {
  {
    RootLock g(g_managerLock);
    CachedMap& cached = state().cached;
    auto it = cached.find(size);
    if (it != cached.end()) {
      Reservation* r = it->second;
      cached.erase(it);
      r->executable = executable;
      return r->start;
    }
  }
  char* start;
  // The manager mutex is not held here, so handleOOM runs without it; it is taken again just to
  // record the result.
  for (;;) {
    start = static_cast<char*>(VirtualMemoryManager::reserve(size, 4096, false));
    if (start) break;
    if (!handleOOM(size)) return nullptr;
  }
  RootLock g(g_managerLock);
  state().reservations[u(start)] = Reservation{start, size, uint8_t(executable)};
  return start;
}

// Takes the start address of a reservation; any other address is ignored. When the system refuses
// the release, the reservation stays in the map and becomes available for reuse by size.
void MemoryManagerAurel::releaseVirtualMemory(void* address) {
  {
    RootLock g(g_managerLock);
    ManagerState& s = state();
    auto it = s.reservations.find(u(address));
    if (it == s.reservations.end()) return;
    Reservation* r = &it->second;
    if (!VirtualMemoryManager::release(r->start, r->size)) {
      s.cached.emplace(r->size, r);
      return;
    }
    s.reservations.erase(it);
  }
  while (releaseCachedRegions()) {
  }
}

// Releases what it can of the free blocks but at most one cached reservation per call, so callers
// loop until it returns false.
bool MemoryManagerAurel::releaseCachedRegions() {
  bool result = g_flags.blockCache ? g_flags.blockCache->releaseUnused() : false;
  RootLock g(g_managerLock);
  ManagerState& s = state();
  for (auto it = s.cached.begin(); it != s.cached.end(); ++it) {
    Reservation* r = it->second;
    if (VirtualMemoryManager::release(r->start, r->size)) {
      // The key is copied out because r points into the map node that the second erase destroys.
      // The loop must then stop, as its iterator is gone too.
      const uintptr_t key = u(r->start);
      s.cached.erase(it);
      s.reservations.erase(key);
      result = true;
      break;
    }
  }
  return result;
}

void* MemoryManagerAurel::commitVirtualMemory(void* address, uint32_t size) {
  for (;;) {
    if (VirtualMemoryManager::commit(address, size)) break;
    if (!handleOOM(size)) return nullptr;
  }
  // Protection is changed only after the commit succeeds. The lookup accepts addresses inside a
  // reservation, so committing part of an executable one also gets 7, which is read, write and
  // execute in POSIX terms.
  if (isExecutable(address) && ndk::rt::mprotect(address, size, 7) != 0) crash(kSource, 276, "commitVirtualMemory");
  return reservationToAddress(address);
}

void MemoryManagerAurel::decommitVirtualMemory(void* address, uint32_t size) {
  // Execute permission is removed while the pages are still committed, before they are given back.
  if (isExecutable(address) && ndk::rt::mprotect(address, size, 3) != 0) crash(kSource, 287, "decommitVirtualMemory");
  VirtualMemoryManager::decommitVirtualMemory(address, size);
  addressToReservation(address);
}

bool MemoryManagerAurel::isExecutable(const void* address) {
  RootLock g(g_managerLock);
  const Reservation* r = holding(address);
  // An address outside every reservation counts as not executable.
  return r && r->executable;
}

// Includes the cached reservations, which remain in the map until the system accepts their
// release.
uint32_t MemoryManagerAurel::reservationCount() {
  RootLock g(g_managerLock);
  return uint32_t(state().reservations.size());
}

uint32_t MemoryManagerAurel::cachedRegionCount() {
  RootLock g(g_managerLock);
  return uint32_t(state().cached.size());
}

}  // namespace Aurel::Platform
