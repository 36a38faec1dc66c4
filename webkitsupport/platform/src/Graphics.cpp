// Pixel buffers over the root task's blitters.
//
// Every operation keeps to the pixels its buffers have: a rectangle is cut
// to the buffers before a blitter sees it (the blitters take bare rows and
// cannot tell where a buffer ends), and one left empty draws nothing.
#include "platform/Graphics.h"

#include <cstring>
#include <new>

#include "nativedk/runtime.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/ScreenSurface.h"

namespace Aurel::Platform::Graphics {
namespace {

// A span [start, start + length) cut to [0, limit); the cut at the start
// is added to *shift. False when nothing is left.
bool cutSpan(int64_t* start, int64_t* length, int64_t limit, int64_t* shift) {
  if (*start < 0) {
    *shift -= *start;
    *length += *start;
    *start = 0;
  }
  if (*start + *length > limit) *length = limit - *start;
  return *length > 0;
}

// A copy of width x height pixels from (sx, sy) of one plane to (dx, dy)
// of another, cut to both planes.
struct Copy {
  int64_t sx, sy, dx, dy, width, height;
  bool cut(int64_t sourceWidth, int64_t sourceHeight, int64_t destinationWidth, int64_t destinationHeight) {
    if (width < 1 || height < 1) return false;
    int64_t shift = 0;
    if (!cutSpan(&sx, &width, sourceWidth, &shift)) return false;
    dx += shift;
    shift = 0;
    if (!cutSpan(&dx, &width, destinationWidth, &shift)) return false;
    sx += shift;
    shift = 0;
    if (!cutSpan(&sy, &height, sourceHeight, &shift)) return false;
    dy += shift;
    shift = 0;
    if (!cutSpan(&dy, &height, destinationHeight, &shift)) return false;
    sy += shift;
    return true;
  }
};

bool inside(const Rect& r, const Buffer& b) {
  return r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= b.width() &&
         int64_t(r.y) + r.height <= b.height();
}

uint16_t* row16(const Buffer& b, int64_t y) { return reinterpret_cast<uint16_t*>(b.row(int32_t(y))); }
uint32_t pixelsPerRow(const Buffer& b) { return uint32_t(b.stride()) / 2; }

// EGL 1.2 and OpenVG 1.1 values.
constexpr ndk::EGLint kEglDraw = 0x3059;
constexpr ndk::VGImageFormat kVgA4 = 14;

// The screen pixmap's ARGB8888 pixels to RGB565 rows. The surface is let go
// of first, so that what was drawn on it has reached the pixmap, and made
// current again afterwards.
void copyScreenRgb(const Buffer& to, const ndk::BitMap& pixmap, const Copy& c) {
  const ndk::EGLDisplay display = ndk::rt::eglGetCurrentDisplay();
  const ndk::EGLSurface surface = ndk::rt::eglGetCurrentSurface(kEglDraw);
  const ndk::EGLContext context = ndk::rt::eglGetCurrentContext();
  if (display) ndk::rt::eglMakeCurrent(display, nullptr, nullptr, nullptr);
  const auto* rows = static_cast<const uint8_t*>(pixmap.data) + size_t(c.sy) * pixmap.stride;
  ndk::rt::RasterARGB8888ToRGB565Copy(reinterpret_cast<const uint32_t*>(rows), uint32_t(pixmap.stride) / 4,
                                      uint32_t(c.sx), row16(to, c.dy), pixelsPerRow(to), uint32_t(c.dx),
                                      uint32_t(c.width), uint32_t(c.height));
  if (display) ndk::rt::eglMakeCurrent(display, surface, surface, context);
}

// The current surface's alpha as 4-bit mask pixels, read with OpenVG
// (origin at the bottom left) into rows of their own and then set pixel by
// pixel, so that a mask pixel next to the region, sharing its byte, keeps
// its value.
void copyScreenMask(const Buffer& to, int64_t screenHeight, const Copy& c) {
  const uint32_t rowBytes = (uint32_t(c.width) + 1) / 2;
  auto* rows = static_cast<uint8_t*>(allocate(size_t(rowBytes) * size_t(c.height)));
  if (!rows) return;
  // The last row first with a negative stride: the rows land top down.
  ndk::rt::vgReadPixels(rows + size_t(rowBytes) * size_t(c.height - 1), -int32_t(rowBytes), kVgA4, int32_t(c.sx),
                        int32_t(screenHeight - c.sy - c.height), int32_t(c.width), int32_t(c.height));
  for (int64_t y = 0; y < c.height; ++y) {
    const uint8_t* in = rows + size_t(y) * rowBytes;
    uint8_t* out = to.row(int32_t(c.dy + y));
    for (int64_t x = 0; x < c.width; ++x) {
      const unsigned value = (in[x / 2] >> (4 * (x % 2))) & 0xF;
      const int64_t p = c.dx + x;
      const unsigned shift = unsigned(4 * (p % 2));
      out[p / 2] = uint8_t((out[p / 2] & ~(0xFu << shift)) | (value << shift));
    }
  }
  release(rows);
}

}  // namespace

Buffer::Buffer(uint8_t* data, int32_t width, int32_t height, int32_t format)
    : data_(data), width_(width), height_(height), stride_(int32_t(strideFor(width, format))), format_(format) {}

Buffer::~Buffer() = default;

uint32_t Buffer::bitsPerPixel(int32_t format) {
  switch (format) {
    case kRgb565: return 16;
    case kAlpha4: return 4;
    default: return 0;
  }
}

uint32_t Buffer::strideFor(int32_t width, int32_t format) {
  const uint32_t bytes = (uint32_t(width) * bitsPerPixel(format) + 7u) / 8u;
  return (bytes + 3u) & ~3u;
}

void Buffer::clearToWhite() {
  if (!data_ || height_ < 1 || stride_ < 1) return;
  std::memset(data_, 0xFF, size_t(height_) * size_t(stride_));
}

void Buffer::fillRect(const Rect& rect, uint8_t red, uint8_t green, uint8_t blue) {
  if (format_ != kRgb565 || !data_) return;
  Copy c{0, 0, rect.x, rect.y, rect.width, rect.height};
  // Only the destination matters: the source is the rectangle itself.
  c.sx = c.dx;
  c.sy = c.dy;
  if (!c.cut(width_, height_, width_, height_)) return;
  const uint16_t colour = uint16_t(((red << 8) & 0xF800) | ((green << 3) & 0x07E0) | (blue >> 3));
  ndk::rt::RasterFillC16(row16(*this, c.dy), pixelsPerRow(*this), uint32_t(c.dx), uint32_t(c.width),
                         uint32_t(c.height), colour);
}

void Buffer::copyFrom(const Point& to, const Buffer& source, const Rect& from) {
  if (format_ != kRgb565 || source.format_ != kRgb565 || !data_ || !source.data_) return;
  Copy c{from.x, from.y, to.x, to.y, from.width, from.height};
  if (!c.cut(source.width_, source.height_, width_, height_)) return;
  ndk::rt::RasterCopyC16(row16(source, c.sy), pixelsPerRow(source), uint32_t(c.sx), row16(*this, c.dy),
                         pixelsPerRow(*this), uint32_t(c.dx), uint32_t(c.width), uint32_t(c.height));
}

void Buffer::stretchFrom(const Rect& to, const Buffer& source, const Rect& from) {
  if (format_ != kRgb565 || source.format_ != kRgb565 || !data_ || !source.data_) return;
  // A scaled copy is not cut: both rectangles must lie in their buffers.
  if (!inside(to, *this) || !inside(from, source)) return;
  ndk::rt::RasterStretchBltC16(row16(source, from.y), pixelsPerRow(source), uint32_t(from.x), uint32_t(from.width),
                               uint32_t(from.height), row16(*this, to.y), pixelsPerRow(*this), uint32_t(to.x),
                               uint32_t(to.width), uint32_t(to.height));
}

void Buffer::blendMask(const Point& to, const Buffer& second, const Buffer& mask, const Rect& maskRect) {
  if (format_ != kRgb565 || second.format_ != kRgb565 || mask.format_ != kAlpha4 || !data_ || !mask.data_) return;
  Copy c{maskRect.x, maskRect.y, to.x, to.y, maskRect.width, maskRect.height};
  if (!c.cut(mask.width_, mask.height_, width_, height_)) return;
  // The blitter takes the mask's x as the index of its first 4-bit pixel.
  ndk::rt::RasterAlphaBlendC16(row16(*this, c.dy), pixelsPerRow(*this), uint32_t(c.dx),
                               reinterpret_cast<const uint32_t*>(mask.row(int32_t(c.sy))),
                               uint32_t(mask.stride_) / 4, uint32_t(c.sx), uint32_t(c.width), uint32_t(c.height),
                               0xAD96, 0);
}

void Buffer::copyFromScreen(const Point& to, const Rect& from) {
  const ndk::BitMap* pixmap = screenPixmap();
  if (!data_ || !pixmap || (format_ != kRgb565 && format_ != kAlpha4)) return;
  Copy c{from.x, from.y, to.x, to.y, from.width, from.height};
  if (!c.cut(pixmap->wide, pixmap->high, width_, height_)) return;
  if (format_ == kRgb565) copyScreenRgb(*this, *pixmap, c);
  else copyScreenMask(*this, pixmap->high, c);
}

WrapperBuffer::WrapperBuffer(void* data, uint32_t capacity, const Size& size, int32_t format)
    : Buffer(static_cast<uint8_t*>(data), size.width, size.height, format), capacity_(capacity) {}

WrapperBuffer::~WrapperBuffer() = default;

int WrapperBuffer::resize(const Size& size) {
  if (size.width == width_ && size.height == height_) return 1;
  const uint32_t stride = strideFor(size.width, format_);
  if (uint64_t(capacity_) < uint64_t(uint32_t(size.height)) * stride) return 0;
  width_ = size.width;
  height_ = size.height;
  stride_ = int32_t(stride);
  return 1;
}

Buffer* createWrapperBuffer(void* data, uint32_t capacity, int32_t width, int32_t height, int32_t format) {
  if (!data || width < 0 || height < 0 || Buffer::bitsPerPixel(format) == 0) return nullptr;
  if (uint64_t(capacity) < uint64_t(height) * Buffer::strideFor(width, format)) return nullptr;
  return new (std::nothrow) WrapperBuffer(data, capacity, Size{width, height}, format);
}

void destroyBuffer(Buffer* buffer) { delete buffer; }

}  // namespace Aurel::Platform::Graphics
