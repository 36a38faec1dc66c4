// What the web engine calls in the host directly (besides the page clients
// and the objects it is handed): the network request record it builds for
// every load, wrapper buffers over its own pixel memory, the delivery of
// buffered debugger responses and the log. Written once, as data: the host
// exports one table of these entries under one symbol and the engine binds
// it when its initialisation entry (export slot 0) runs.
//
//   X(index, result, name, (parameters), host function)
#pragma once

#include <cstdint>

namespace Aurel::Platform {
struct NetworkRequest;
namespace Graphics {
class Buffer;
}
}  // namespace Aurel::Platform

// The symbol under which the host offers the table.
#define AUREL_HOST_ENTRIES_SYMBOL "AurelHostEntries"

// clang-format off
#define AUREL_HOST_ENTRIES(X) \
  /* network requests (one record per load; the handle is the record's address) */ \
  X(0, void, requestCreate, (Aurel::Platform::NetworkRequest** handle), &Aurel::Platform::NetworkRequest::create) \
  X(1, void, requestDestroy, (Aurel::Platform::NetworkRequest* request), &Aurel::Platform::NetworkRequest::destroy) \
  X(2, void, requestSet, (Aurel::Platform::NetworkRequest* request, const char* url, const char* method, int32_t flags, int32_t targetType, double timeout), &Aurel::Platform::NetworkRequest::set) \
  X(3, void, requestSetKindOne, (Aurel::Platform::NetworkRequest* request, double timeout), &Aurel::Platform::NetworkRequest::setKindOne) \
  X(4, void, requestAppendData, (Aurel::Platform::NetworkRequest* request, const uint8_t* data, int32_t length), &Aurel::Platform::NetworkRequest::appendData) \
  X(5, void, requestSetData, (Aurel::Platform::NetworkRequest* request, const uint8_t* data, int32_t length), &Aurel::Platform::NetworkRequest::setData) \
  X(6, void, requestAppendFile, (Aurel::Platform::NetworkRequest* request, const char16_t* path, int32_t length), &Aurel::Platform::NetworkRequest::appendFile) \
  X(7, void, requestAddHeader, (Aurel::Platform::NetworkRequest* request, const char* name, const char* value), &Aurel::Platform::NetworkRequest::addHeader) \
  /* pixel buffers over the engine's memory */ \
  X(8, Aurel::Platform::Graphics::Buffer*, wrapperBufferCreate, (void* data, uint32_t capacity, int32_t width, int32_t height, int32_t format), &Aurel::Platform::Graphics::createWrapperBuffer) \
  X(9, void, bufferDestroy, (Aurel::Platform::Graphics::Buffer* buffer), &Aurel::Platform::Graphics::destroyBuffer) \
  /* the debugger's queued deliveries */ \
  X(10, void, deliverAll, (), &Aurel::Runtime::deliverAll) \
  /* the host's log */ \
  X(11, void, log, (int32_t level, const char* format, ...), &Aurel::Platform::log)
// clang-format on

#define AUREL_HOST_ENTRY_COUNT 12

namespace Aurel::WebKit {

// The table: one function pointer per entry, in index order.
struct HostEntryTable {
#define AUREL_HOST_ENTRY_MEMBER(index, result, name, params, function) result(*name) params;
  AUREL_HOST_ENTRIES(AUREL_HOST_ENTRY_MEMBER)
#undef AUREL_HOST_ENTRY_MEMBER
};
static_assert(sizeof(HostEntryTable) == AUREL_HOST_ENTRY_COUNT * sizeof(void*));

}  // namespace Aurel::WebKit
