// A small stand-in for the host's shared object, for host_heap_test: the
// host's operator new and delete, its runtime and its memory front end,
// linked exactly as nerevo links them (operators local to the object), and
// a few entry points that make host C++ code allocate.
#include <cstdint>
#include <cstring>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/Heaps.h"
#include "platform/Memory.h"

#define PROBE extern "C" __attribute__((visibility("default")))

namespace {

using Aurel::Platform::MemoryAllocatorDlmalloc;

thread_local bool t_main = false;
bool isMain() { return t_main; }

// Frees its ballast at the first request and reports the bytes freed;
// frees nothing afterwards.
class BallastHandler final : public Aurel::Platform::OutOfMemoryHandler {
 public:
  uint32_t freeMemory(uint32_t) override {
    ++calls;
    if (!ballast) return 0;
    delete[] ballast;
    ballast = nullptr;
    return size;
  }
  void shrinkMemory() override {}
  char* ballast = nullptr;
  uint32_t size = 0;
  int calls = 0;
};
BallastHandler* g_handler = nullptr;
std::vector<uint32_t>* g_vector = nullptr;

}  // namespace

// Binds the table as the host's entry does, installs the memory front end
// as the host's allocator and sets memory management up; the calling thread
// is the host's main thread.
PROBE void probe_start(const void* table) {
  ndk::rt::bind_service_table(static_cast<const ndk::_u2r_thunk_table*>(table));
  ndk::rt::_getenv_init();
  ndk::rt::set_host_allocator({&Aurel::Platform::allocate, &Aurel::Platform::reallocate,
                               &Aurel::Platform::allocateZeroed, &Aurel::Platform::allocateAligned,
                               &Aurel::Platform::release});
  t_main = true;
  Aurel::Platform::setMainThreadCheck(&isMain);
  Aurel::Platform::initializeMemoryManagement();
}

PROBE void* probe_new(uint32_t size) { return new char[size]; }
PROBE void probe_delete(void* block) { delete[] static_cast<char*>(block); }

// A container of the host's own code, grown to `count` elements.
PROBE const void* probe_vector(uint32_t count) {
  if (!g_vector) g_vector = new std::vector<uint32_t>();
  g_vector->resize(count);
  return g_vector->data();
}
PROBE void probe_drop_vector() {
  delete g_vector;
  g_vector = nullptr;
}

PROBE uint32_t probe_heap_in_use() {
  uint32_t total = 0, inUse = 0, free = 0;
  MemoryAllocatorDlmalloc::statistics(&total, &inUse, &free);
  return inUse;
}
PROBE int probe_heap_contains(const void* block) {
  return MemoryAllocatorDlmalloc::contains(block) ? 1 : 0;
}

// Takes `size` bytes of ballast with new and installs a handler that gives
// them back when an allocation fails.
PROBE void probe_install_ballast_handler(uint32_t size) {
  g_handler = new BallastHandler();
  g_handler->ballast = new char[size];
  std::memset(g_handler->ballast, 1, size);
  g_handler->size = size;
  Aurel::Platform::installOutOfMemoryHandler(g_handler);
}
PROBE int probe_handler_calls() { return g_handler ? g_handler->calls : 0; }
