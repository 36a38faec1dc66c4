// Buffers over the process heap and the shared graphics heap.
#include "platform/GraphicsBuffers.h"

#include <new>

#include "platform/Memory.h"

namespace Aurel::Platform::Graphics {
namespace {

// The rows of a buffer: height x stride, in 64 bits. None for a negative
// size or one beyond what the heaps can hold; an empty buffer still gets a
// word, so that only a failed allocation leaves a buffer without data.
uint8_t* take(const Size& size, int32_t format, void* (*allocator)(size_t)) {
  if (size.width < 0 || size.height < 0) return nullptr;
  const uint64_t bytes = uint64_t(uint32_t(size.height)) * Buffer::strideFor(size.width, format);
  if (bytes > 0x7FFFFFFFu) return nullptr;
  return static_cast<uint8_t*>(allocator(bytes ? size_t(bytes) : 4));
}

}  // namespace

MallocBuffer::MallocBuffer(const Size& size, int32_t format)
    : Buffer(take(size, format, allocate), size.width, size.height, format) {}
MallocBuffer::~MallocBuffer() { release(data_); }

SharedBuffer::SharedBuffer(const Size& size, int32_t format)
    : Buffer(take(size, format, allocateShared), size.width, size.height, format) {}
SharedBuffer::~SharedBuffer() {
  if (data_) releaseShared(data_);
}

Buffer* createBuffer(const Size& size, int32_t type) {
  int32_t format;
  switch (type) {
    case 0:
    case 1: format = kRgb565; break;
    case 2: format = kAlpha4; break;
    default: return nullptr;
  }
  Buffer* buffer = new (std::nothrow) SharedBuffer(size, format);
  if (buffer && !buffer->data()) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

}  // namespace Aurel::Platform::Graphics
