/*
 * Both page-aligned entry points end in the crash routine, so calling either is fatal instead of a
 * failure reported through null.
 */
#include "platform/Heaps.h"
#include "platform/Log.h"

namespace Aurel::Platform {

void* GraphicsMemoryAllocatorDlmalloc::allocatePageAligned(size_t) {
  crash("webkitsupport/platform/memorymanagement/GraphicsMemoryAllocatorDlmalloc", 49, "allocatePageAligned");
}

void GraphicsMemoryAllocatorDlmalloc::freePageAligned(void*) {
  crash("webkitsupport/platform/memorymanagement/GraphicsMemoryAllocatorDlmalloc", 55, "freePageAligned");
}

}  // namespace Aurel::Platform
