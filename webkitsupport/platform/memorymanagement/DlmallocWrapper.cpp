#include "platform/Heaps.h"

#include <atomic>
#include <new>

#include "AllocSpace.h"

namespace Aurel::Platform {
namespace {
// Room for the two spaces, built when created. They live as long as the
// process (threads still running at exit keep using them), so nothing ever
// destroys them.
alignas(AllocSpace) unsigned char g_room[2][sizeof(AllocSpace)];
std::atomic<unsigned> g_spaceCount{0};
}  // namespace

DlmallocWrapper::Space* DlmallocWrapper::createSpace(MoreCore moreCore) {
  unsigned n = g_spaceCount.load();
  do {
    if (n >= 2) return nullptr;
  } while (!g_spaceCount.compare_exchange_weak(n, n + 1));
  AllocSpace* s = new (g_room[n]) AllocSpace();
  s->setMoreCore(moreCore);
  return s;
}

void* DlmallocWrapper::malloc(Space* space, size_t size) { return space->malloc(size); }
void DlmallocWrapper::free(Space* space, void* pointer) { space->free(pointer); }
void* DlmallocWrapper::memalign(Space* space, size_t alignment, size_t size) { return space->memalign(alignment, size); }
void* DlmallocWrapper::calloc(Space* space, size_t count, size_t size) { return space->calloc(count, size); }
void* DlmallocWrapper::realloc(Space* space, void* pointer, size_t size) { return space->realloc(pointer, size); }
size_t DlmallocWrapper::usableSize(Space* space, const void* pointer) { return space->usableSize(pointer); }
void DlmallocWrapper::statistics(Space* space, uint32_t* total, uint32_t* inUse, uint32_t* free) {
  space->statistics(total, inUse, free);
}
void* DlmallocWrapper::moreCoreFailure() { return reinterpret_cast<void*>(-1); }

}  // namespace Aurel::Platform
