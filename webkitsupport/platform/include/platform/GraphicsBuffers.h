// The buffers with storage of their own: the process heap (MallocBuffer) or
// the shared graphics heap that the display side can read (SharedBuffer,
// which falls back to the process heap), and the engine's entry that makes
// one. A buffer whose rows could not be allocated has no data; every
// operation leaves such a buffer alone.
#pragma once

#include <cstdint>

#include "platform/Graphics.h"

namespace Aurel::Platform::Graphics {

class MallocBuffer final : public Buffer {
 public:
  // height x stride bytes, not cleared.
  MallocBuffer(const Size& size, int32_t format);
  ~MallocBuffer() override;
};

class SharedBuffer final : public Buffer {
 public:
  SharedBuffer(const Size& size, int32_t format);
  ~SharedBuffer() override;
};

// A new SharedBuffer: types 0 and 1 give RGB565, type 2 a 4-bit mask; null
// for another type, a negative size or rows that could not be allocated.
Buffer* createBuffer(const Size& size, int32_t type);

}  // namespace Aurel::Platform::Graphics
