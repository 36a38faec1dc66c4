// The platform's operations in the engine's calling shapes.
#include "platform/EngineEntries.h"

#include "nativedk/runtime.h"
#include "platform/GraphicsBuffers.h"

namespace Aurel::Platform::Entries {

using namespace Graphics;

// Flattens buffer operations into free functions that take plain pointers and integers, packing
// loose coordinates into Size, Point and Rect values before forwarding to the Buffer methods. The
// functions keep no state of their own. Those that take buffers test them for null first; a
// drawing call with a null buffer does nothing and reports nothing back.
Buffer* createBuffer(int32_t width, int32_t height, int32_t type) {
  return Graphics::createBuffer(Size{width, height}, type);
}

uint32_t strideFor(int32_t width, int32_t format) { return Buffer::strideFor(width, format); }

int32_t resizeWrapper(Buffer* buffer, int32_t width, int32_t height) {
  // The cast yields null both for a null buffer and for one that is not a WrapperBuffer, so either
  // case returns 0 without touching the buffer.
  auto* wrapper = dynamic_cast<WrapperBuffer*>(buffer);
  return wrapper ? wrapper->resize(Size{width, height}) : 0;
}

void describe(const Buffer* buffer, uint8_t** data, int32_t* width, int32_t* height, int32_t* stride,
              int32_t* format) {
  // Each out pointer may be null when the caller does not want that value. A null buffer still
  // writes the others, so they do not keep stale contents.
  if (data) *data = buffer ? buffer->data() : nullptr;
  if (width) *width = buffer ? buffer->width() : 0;
  if (height) *height = buffer ? buffer->height() : 0;
  if (stride) *stride = buffer ? buffer->stride() : 0;
  // Without a buffer the format is -1, unlike the sizes, which become 0.
  if (format) *format = buffer ? buffer->format() : -1;
}

void clearToWhite(Buffer* buffer) {
  if (buffer) buffer->clearToWhite();
}

void fillRect(Buffer* buffer, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t red, uint8_t green,
              uint8_t blue) {
  if (buffer) buffer->fillRect(Rect{x, y, width, height}, red, green, blue);
}

void copyFrom(Buffer* to, int32_t x, int32_t y, const Buffer* source, int32_t sx, int32_t sy, int32_t width,
              int32_t height) {
  if (to && source) to->copyFrom(Point{x, y}, *source, Rect{sx, sy, width, height});
}

void stretchFrom(Buffer* to, int32_t x, int32_t y, int32_t width, int32_t height, const Buffer* source, int32_t sx,
                 int32_t sy, int32_t sourceWidth, int32_t sourceHeight) {
  if (to && source) to->stretchFrom(Rect{x, y, width, height}, *source, Rect{sx, sy, sourceWidth, sourceHeight});
}

void blendMask(Buffer* to, int32_t x, int32_t y, const Buffer* second, const Buffer* mask, int32_t mx, int32_t my,
               int32_t width, int32_t height) {
  if (to && second && mask) to->blendMask(Point{x, y}, *second, *mask, Rect{mx, my, width, height});
}

void copyFromScreen(Buffer* to, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t width, int32_t height) {
  if (to) to->copyFromScreen(Point{x, y}, Rect{sx, sy, width, height});
}

const void* serviceTable() { return ndk::rt::service_table(); }

}  // namespace Aurel::Platform::Entries
