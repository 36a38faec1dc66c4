// What the web engine calls in the host directly (besides the page clients
// and the objects it is handed): the network request record it builds for
// every load, wrapper buffers over its own pixel memory, the delivery of
// buffered debugger responses, the log, the platform's services and
// geolocation trackers. Written once, as data: the host exports one table
// of these entries under one symbol and the engine binds it when its
// initialisation entry (export slot 0) runs.
//
//   X(index, result, name, (parameters), host function)
#pragma once

#include <cstdint>

namespace Aurel::Platform {
class GeoTracker;
class GeoTrackerListener;
struct NetworkRequest;
template <typename T>
class UnsharedArray;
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
  X(11, void, log, (int32_t level, const char* format, ...), &Aurel::Platform::log) \
  /* reports, crash, clocks and the stack base */ \
  X(12, int, logAndReport, (int32_t level, const char* format, ...), &Aurel::Platform::logAndReport) \
  X(13, void, crash, (const char* file, int32_t line, const char* function), &Aurel::Platform::crash) \
  X(14, double, currentWallTime, (), &Aurel::Platform::currentWallTime) \
  X(15, double, currentTime, (), &Aurel::Platform::currentTime) \
  X(16, uintptr_t, stackBase, (), &Aurel::Platform::stackBase) \
  /* the environment, the debug setting and memory pressure */ \
  X(17, const char*, getEnvironment, (const char* name), &Aurel::Platform::getEnvironment) \
  X(18, uint32_t, debugSetting, (), &Aurel::Platform::debugSetting) \
  X(19, void, beginAllowance, (), &Aurel::Platform::beginAllowance) \
  X(20, void, endAllowance, (), &Aurel::Platform::endAllowance) \
  X(21, int, mayGrowMemory, (), &Aurel::Platform::mayGrowMemory) \
  X(22, void, releaseGrowMemory, (), &Aurel::Platform::releaseGrowMemory) \
  X(23, void, getMemoryStatistics, (uint32_t* words), &Aurel::Platform::getMemoryStatistics) \
  X(24, uint32_t, spareVirtualMemory, (uint32_t unused, uint32_t size), &Aurel::Platform::spareVirtualMemory) \
  /* files (a temporary file's path is released with `release`) */ \
  X(25, int, fileExists, (const char* path), &Aurel::Platform::File::exists) \
  X(26, int, fileSize, (const char* path, int64_t* size), &Aurel::Platform::File::size) \
  X(27, int, fileModificationTime, (const char* path, uint32_t* time), &Aurel::Platform::File::modificationTime) \
  X(28, int, fileRemove, (const char* path), &Aurel::Platform::File::remove) \
  X(29, int, fileRemoveEmptyDirectory, (const char* path), &Aurel::Platform::File::removeEmptyDirectory) \
  X(30, int, fileRemoveTree, (const char* directory), &Aurel::Platform::File::removeTree) \
  X(31, int, fileMakeDirectory, (const char* path), &Aurel::Platform::File::makeDirectory) \
  X(32, char*, fileOpenTemporary, (const char* prefix, int* descriptor), &Aurel::Platform::File::openTemporary) \
  X(33, void, fileClose, (int descriptor), &Aurel::Platform::File::close) \
  X(34, int, fileWrite, (int descriptor, const void* data, int32_t length), &Aurel::Platform::File::write) \
  X(35, int, fileListDirectory, (const char* path, void* engineArguments), &Aurel::Platform::File::listDirectory) \
  X(36, void, release, (void* block), &Aurel::Platform::release) \
  /* the shared timer */ \
  X(37, void, setSharedTimerFireTime, (double seconds, void (*fire)()), &Aurel::Platform::setSharedTimerFireTime) \
  X(38, void, stopSharedTimer, (), &Aurel::Platform::stopSharedTimer) \
  /* the current platform client, form labels */ \
  X(39, int, getCookieString, (int32_t playerId, const char* url, Aurel::Platform::UnsharedArray<char>* text), &Aurel::Platform::getCookieString) \
  X(40, void, setCookieString, (int32_t playerId, const char* url, const char* cookie), &Aurel::Platform::setCookieString) \
  X(41, void, willRunNestedEventLoop, (), &Aurel::Platform::willRunNestedEventLoop) \
  X(42, void, processNextMessage, (), &Aurel::Platform::processNextMessage) \
  X(43, void, scheduleCallOnMainThread, (void (*function)()), &Aurel::Platform::scheduleCallOnMainThread) \
  X(44, const char*, defaultFormControlLabel, (int32_t kind), &Aurel::Platform::defaultFormControlLabel) \
  X(45, uintptr_t, identityValue, (uintptr_t value), &Aurel::Platform::identityValue) \
  /* buffers of the shared graphics heap and the operations on any buffer */ \
  X(46, Aurel::Platform::Graphics::Buffer*, bufferCreate, (int32_t width, int32_t height, int32_t type), &Aurel::Platform::Entries::createBuffer) \
  X(47, uint32_t, bufferStrideFor, (int32_t width, int32_t format), &Aurel::Platform::Entries::strideFor) \
  X(48, int32_t, wrapperBufferResize, (Aurel::Platform::Graphics::Buffer* buffer, int32_t width, int32_t height), &Aurel::Platform::Entries::resizeWrapper) \
  X(49, void, bufferDescribe, (const Aurel::Platform::Graphics::Buffer* buffer, uint8_t** data, int32_t* width, int32_t* height, int32_t* stride, int32_t* format), &Aurel::Platform::Entries::describe) \
  X(50, void, bufferClearToWhite, (Aurel::Platform::Graphics::Buffer* buffer), &Aurel::Platform::Entries::clearToWhite) \
  X(51, void, bufferFillRect, (Aurel::Platform::Graphics::Buffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red, uint8_t green, uint8_t blue), &Aurel::Platform::Entries::fillRect) \
  X(52, void, bufferCopyFrom, (Aurel::Platform::Graphics::Buffer* to, int32_t x, int32_t y, const Aurel::Platform::Graphics::Buffer* source, int32_t sx, int32_t sy, int32_t width, int32_t height), &Aurel::Platform::Entries::copyFrom) \
  X(53, void, bufferStretchFrom, (Aurel::Platform::Graphics::Buffer* to, int32_t x, int32_t y, int32_t width, int32_t height, const Aurel::Platform::Graphics::Buffer* source, int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight), &Aurel::Platform::Entries::stretchFrom) \
  X(54, void, bufferBlendMask, (Aurel::Platform::Graphics::Buffer* to, int32_t x, int32_t y, const Aurel::Platform::Graphics::Buffer* second, const Aurel::Platform::Graphics::Buffer* mask, int32_t mx, int32_t my, int32_t width, int32_t height), &Aurel::Platform::Entries::blendMask) \
  X(55, void, bufferCopyFromScreen, (Aurel::Platform::Graphics::Buffer* to, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width, int32_t height), &Aurel::Platform::Entries::copyFromScreen) \
  /* the screen surface (EGL display and surface), the engine's constants, EGL and OpenVG */ \
  X(56, void*, createScreenSurface, (), &Aurel::Platform::Graphics::createScreenSurface) \
  X(57, void, destroyScreenSurface, (), &Aurel::Platform::Graphics::destroyScreenSurface) \
  X(58, void**, screenDisplay, (), &Aurel::Platform::Graphics::screenDisplay) \
  X(59, void**, screenSurface, (), &Aurel::Platform::Graphics::screenSurface) \
  X(60, int32_t, fixedValueTwo, (), &Aurel::Platform::Graphics::fixedValueTwo) \
  X(61, int32_t, fixedValueOne, (), &Aurel::Platform::Graphics::fixedValueOne) \
  X(62, const void*, serviceTable, (), &Aurel::Platform::Entries::serviceTable) \
  /* geolocation trackers (null when the managed-code side was not asked) */ \
  X(63, Aurel::Platform::GeoTracker*, geoTrackerCreate, (Aurel::Platform::GeoTrackerListener* listener, int32_t playerId, int32_t accuracy, int32_t timeout, int32_t maximumAge), &Aurel::Platform::GeoTracker::create)
// clang-format on

#define AUREL_HOST_ENTRY_COUNT 64

namespace Aurel::WebKit {

// The table: one function pointer per entry, in index order.
struct HostEntryTable {
#define AUREL_HOST_ENTRY_MEMBER(index, result, name, params, function) result(*name) params;
  AUREL_HOST_ENTRIES(AUREL_HOST_ENTRY_MEMBER)
#undef AUREL_HOST_ENTRY_MEMBER
};
static_assert(sizeof(HostEntryTable) == AUREL_HOST_ENTRY_COUNT * sizeof(void*));

}  // namespace Aurel::WebKit
