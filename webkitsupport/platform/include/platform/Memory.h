// The host's memory front end: every dynamic allocation of the host process
// goes through these entry points. A failed allocation asks the
// out-of-memory handler to free memory and is retried while it does; it
// returns null, never throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform {

// Installed by the web engine library.
class OutOfMemoryHandler {
 public:
  virtual uint32_t freeMemory(uint32_t size) = 0;  // bytes freed
  virtual void shrinkMemory() = 0;

 protected:
  ~OutOfMemoryHandler() = default;
};

void* allocate(size_t size);
void* reallocate(void* pointer, size_t size);
void* allocateZeroed(size_t count, size_t size);
void* allocateAligned(size_t alignment, size_t size);
void* allocatePage(size_t size);
void release(void* pointer);
void releasePage(void* pointer);
uint32_t pageSize();
void* allocateBlock(size_t alignment, size_t size);
void releaseBlock(void* pointer);
void* reserveVirtualMemory(size_t size, bool executable);
void releaseVirtualMemory(void* address);
void* commitVirtualMemory(void* address, size_t size);
void decommitVirtualMemory(void* address, size_t size);
void* allocateShared(size_t size);
void releaseShared(void* pointer);

// Sets memory management up once: heap limit (HEAP_LIMIT), reservation,
// main heap, block cache, the graphics layer's allocator. The host's
// aurel_main calls it first; the allocation entry points call it too.
void initializeMemoryManagement();
bool memoryManagementInitialized();
// The heap limit in force after initialisation.
uint32_t heapLimit();

// 1 when memory was freed and the caller should retry, 0 to give up.
int handleOOM(uint32_t size);
void checkLowMemory();
int shrinkMemoryUsage();
void installOutOfMemoryHandler(OutOfMemoryHandler* handler);
void setLowMemoryNotices(bool enabled);
bool shrinkRequested();
bool hasEmergencyReserve();

// Runs a shrink pass when the scope ends.
class ShrinkOnExit {
 public:
  ShrinkOnExit() = default;
  ~ShrinkOnExit() { shrinkMemoryUsage(); }
  ShrinkOnExit(const ShrinkOnExit&) = delete;
  ShrinkOnExit& operator=(const ShrinkOnExit&) = delete;
};

// What the current platform client does with the two reports. Until a
// client is installed: out of memory logs "Aurel Report OOM!" and crashes,
// low memory logs "Aurel Low Memory!".
struct MemoryReportHooks {
  void (*reportOutOfMemory)();
  void (*reportLowMemory)();
};
void setMemoryReportHooks(const MemoryReportHooks& hooks);
// The host's main-thread test (the handle registries' isMainThread); until
// set, the thread that set memory management up is the main thread.
void setMainThreadCheck(bool (*check)());
// The text engine's cache purge (returns bytes freed); none until set.
void setPurgeCachesHook(uint32_t (*purge)());

// Allocator functions in the shapes dependencies with allocator hooks want.
namespace HostAlloc {
void* malloc(size_t size);
void free(void* pointer);
void* realloc(void* pointer, size_t size);
void* calloc(size_t count, size_t size);
size_t usableSize(const void* pointer);  // SQLite's xSize
char* strdup(const char* text);          // libxml2's xmlMemStrdup
// zlib (opaque, items, size) and libpng / FreeType (opaque, size) shapes.
void* zalloc(void* opaque, unsigned items, unsigned size);
void zfree(void* opaque, void* pointer);
void* allocWithContext(void* context, size_t size);
void freeWithContext(void* context, void* pointer);
void* reallocWithContext(void* context, void* pointer, size_t size);
}  // namespace HostAlloc

}  // namespace Aurel::Platform
