// The fast heap over the host port's allocator.
#include "vornrender/fastheap.h"

#include "vornrender/port.h"

namespace VornRender {

void* TFastHeap::Alloc(uint32_t size) { return HostPort::HeapAlloc(size); }

void TFastHeap::Free(void* block) { HostPort::HeapFree(block); }

}  // namespace VornRender
