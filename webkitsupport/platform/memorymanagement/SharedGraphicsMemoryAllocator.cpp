// The shared graphics heap: a space over one shared-memory segment sized for
// the display and the tile cache; it grows inside the segment and never
// shrinks.
#include <atomic>
#include <cstring>

#include "AllocSpace.h"
#include "platform/Heaps.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

// Serves graphics allocations from a Dlmalloc space laid over one shared-memory segment that is
// created on first use. allocate() and base() start initialize(), which attaches the segment and
// builds the space; the space then grows through sharedMoreCore(). g_base is stored last and
// doubles as the ready flag, so a thread that reads it non-null with acquire also sees g_end,
// g_break and g_space.
const char* const kSource = "webkitsupport/platform/memorymanagement/SharedGraphicsMemoryAllocator";
constexpr uint32_t kDefaultTiles = 24;

std::atomic<char*> g_base{nullptr};
char* g_end = nullptr;
char* g_break = nullptr;
DlmallocWrapper::Space* g_space = nullptr;
RootMutex g_initLock;

// Growth hook of the space: 0 asks for the current break, and a count that fits moves the break up
// and returns its old value. A count equal to the bytes left still fits.
void* sharedMoreCore(int32_t count) {
  if (count == 0) return g_break;
  if (count < 0) return DlmallocWrapper::moreCoreFailure();
  if (uint32_t(count) <= uint32_t(g_end - g_break)) {
    char* old = g_break;
    g_break += count;
    return old;
  }
  return DlmallocWrapper::moreCoreFailure();
}

}  // namespace

uint32_t SharedGraphicsMemoryAllocator::segmentSize(uint32_t width, uint32_t height, uint32_t tiles) {
  const uint64_t strideW = (2ull * width + 3) & ~3ull;
  const uint64_t strideH = (2ull * height + 3) & ~3ull;
  const uint64_t a = uint64_t(height) * strideW, b = uint64_t(width) * strideH;
  const uint64_t screen = a > b ? a : b;
  // 14335 is 10240 extra bytes plus 4095 for rounding up to a page. For 480 x 360 and 24 tiles, 37
  // * 345600 + 18 * 1680 + 14335 = 12831775, which is cut to 12828672.
  const uint64_t size = ((uint64_t(tiles) + 13) * screen + 18 * (strideW + strideH) + 14335) & ~4095ull;
  return size > 0xFFFFFFFFull ? 0 : uint32_t(size);
}

void SharedGraphicsMemoryAllocator::initialize() {
  RootLock g(g_initLock);
  if (g_base) return;
  uint32_t id = 0;
  ndk::rt::LcdGetDisplayId(-1, &id);
  uint16_t width = 0, height = 0;
  if (const void* config = ndk::rt::LcdGetLcdConfigPtr(uint8_t(id))) {
    memcpy(&width, static_cast<const char*>(config) + 4, 2);
    memcpy(&height, static_cast<const char*>(config) + 6, 2);
  }
  Settings& s = settings();
  uint32_t size = segmentSize(width, height, s.tileNumber);
  if (size == 0) {
    log(0, "TILE_NUMBER %u overflows the shared graphics heap size: using %u", s.tileNumber, kDefaultTiles);
    // Written back so that the tile count in the settings matches the segment that is really
    // allocated.
    s.tileNumber = kDefaultTiles;
    size = segmentSize(width, height, kDefaultTiles);
  }
  log(2, "Allocating %u shared graphics heap", size);
  const int32_t key = ndk::rt::ftok("AurelWebKitHeap", ndk::rt::getpid());
  const int shm = ndk::rt::shmget(key, size, 0x43000);
  if (shm == -1) crash(kSource, 80, "initialize");
  void* base = ndk::rt::shmat(shm, nullptr, 0x100);
  // The root reports a failed attach with the all-ones address; null is no
  // segment either.
  if (!base || base == reinterpret_cast<void*>(-1)) crash(kSource, 86, "initialize");
  // The break and the end must be set before createSpace(), which receives sharedMoreCore() as its
  // source of memory.
  g_break = static_cast<char*>(base);
  g_end = g_break + size;
  g_space = DlmallocWrapper::createSpace(sharedMoreCore);
  if (!g_space) crash(kSource, 89, "initialize");
  g_base.store(static_cast<char*>(base), std::memory_order_release);
  log(2, "shared graphics heap: %x, %x", unsigned(reinterpret_cast<uintptr_t>(base)),
      unsigned(reinterpret_cast<uintptr_t>(g_end)));
}

void* SharedGraphicsMemoryAllocator::allocate(size_t size) {
  if (!g_base.load(std::memory_order_acquire)) initialize();
  return g_space->malloc(size);
}

int SharedGraphicsMemoryAllocator::release(void* pointer) {
  char* p = static_cast<char*>(pointer);
  char* b = g_base.load(std::memory_order_acquire);
  // A pointer outside the segment, null included, is refused with 0 and left untouched.
  if (!b || p < b || p >= g_end) return 0;
  g_space->free(pointer);
  return 1;
}

char* SharedGraphicsMemoryAllocator::base() {
  if (!g_base.load(std::memory_order_acquire)) initialize();
  return g_base.load(std::memory_order_acquire);
}

// Null until initialize() has run, since this does not start it as base() does.
char* SharedGraphicsMemoryAllocator::end() { return g_end; }

}  // namespace Aurel::Platform
