// Pixel buffers the web engine paints into and the player composes the
// page canvas from: 16-bit RGB565 (format 0) or a 4-bit alpha mask
// (format 1, two pixels a byte), rows top to bottom `stride` bytes apart.
// Clearing, filling, copying, stretching and mask blending are done by the
// root task's blitters; every rectangle is cut to the buffers it touches (a
// scaled copy draws only when both rectangles lie inside), and a buffer
// without data is left alone. A wrapper buffer lies over memory it does not own
// (the player's canvas, or pixels of the engine's own).
#pragma once

#include <cstdint>

namespace Aurel::Platform::Graphics {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
struct Size {
  int32_t width = 0;
  int32_t height = 0;
};
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

enum Format : int32_t { kRgb565 = 0, kAlpha4 = 1 };

class Buffer {
 public:
  virtual ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // The bytes of one row of `width` pixels (a partly used last byte counts
  // whole), rounded up to a multiple of 4; 0 for an unknown format.
  // Unsigned 32-bit arithmetic.
  static uint32_t strideFor(int32_t width, int32_t format);
  // Bits per pixel of a format (0 for an unknown one).
  static uint32_t bitsPerPixel(int32_t format);

  // Every byte of the rows set to 0xFF.
  void clearToWhite();
  // Format 0: the rectangle in the colour packed to RGB565.
  void fillRect(const Rect& rect, uint8_t red, uint8_t green, uint8_t blue);
  // Both format 0: a rectangle of `source` to the point.
  void copyFrom(const Point& to, const Buffer& source, const Rect& from);
  // Both format 0: a rectangle of `source` scaled into `to`.
  void stretchFrom(const Rect& to, const Buffer& source, const Rect& from);
  // This buffer and `second` format 0, `mask` format 1: the fixed colour
  // 0xAD96 blended through the mask rectangle at the point.
  void blendMask(const Point& to, const Buffer& second, const Buffer& mask, const Rect& maskRect);
  // A region of the screen surface to the point: format 0 converts the
  // pixmap's ARGB8888 pixels (the current EGL surface let go of meanwhile),
  // format 1 reads the current surface's alpha as 4-bit pixels with
  // OpenVG. Nothing without a screen surface.
  void copyFromScreen(const Point& to, const Rect& from);

  uint8_t* data() const { return data_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return stride_; }
  int32_t format() const { return format_; }
  // A pointer to row y (no check).
  uint8_t* row(int32_t y) const { return data_ + int64_t(y) * stride_; }

 protected:
  Buffer(uint8_t* data, int32_t width, int32_t height, int32_t format);

  uint8_t* data_;
  int32_t width_;
  int32_t height_;
  int32_t stride_;
  int32_t format_;
};

// A buffer over memory it does not own, with the capacity of that memory.
// The constructor does not check that the size fits the capacity: its
// callers do (the canvas is sized for its page, the engine's buffers are
// refused when they do not fit).
class WrapperBuffer : public Buffer {
 public:
  WrapperBuffer(void* data, uint32_t capacity, const Size& size, int32_t format);
  ~WrapperBuffer() override;

  // 1 when the size is unchanged, or when height x stride of the new size
  // fits the capacity (then the new size and stride are kept); 0 with the
  // buffer unchanged otherwise.
  int resize(const Size& size);
  uint32_t capacity() const { return capacity_; }

 private:
  uint32_t capacity_;
};

// The host's entries for the engine: a wrapper buffer over the engine's
// own pixels (null for a negative size, an unknown format, or a size whose
// rows do not fit the capacity), and the end of any buffer.
Buffer* createWrapperBuffer(void* data, uint32_t capacity, int32_t width, int32_t height, int32_t format);
void destroyBuffer(Buffer* buffer);

}  // namespace Aurel::Platform::Graphics
