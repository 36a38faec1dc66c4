// Fills, inverts and the 32-bit memset.
#include "blit_internal.h"
#include "graphics/blit.h"

namespace root {

using namespace blit;

namespace {

// Applies `run` to each row of the rectangle, or once when the rows are
// contiguous.
template <typename T, typename Run>
inline void each_row(T* dst, std::uint32_t stride, std::uint32_t x, std::uint32_t width,
                     std::uint32_t height, Run run) {
  // Strides and x count elements of T, not bytes, so the pointer steps by whole pixels.
  T* p = dst + x;
  // With width equal to stride no pixels lie between the rows, so ten by four pixels at stride 10
  // become one run of 40. The cast comes before the multiplication so that the product is formed
  // in size_t.
  if (width == stride) {
    run(p, std::size_t(width) * height);
    return;
  }
  for (std::uint32_t y = 0; y < height; ++y, p += stride) run(p, width);
}

}  // namespace

void RasterFillC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height, std::uint16_t colour) {
  if (!check_b("RasterFillC16", dst, dstStride, dstx, 16, width, height, true, colour)) return;
  if (width == 0 || height == 0) return;
  // The pixel is doubled into a 32-bit word for fill16_run: 0xF800 becomes 0xF800F800.
  const std::uint32_t c32 = std::uint32_t(colour) | std::uint32_t(colour) << 16;
  each_row(dst, dstStride, dstx, width, height,
           [c32](std::uint16_t* p, std::size_t n) { fill16_run(p, n, c32); });
}

void RasterInvertC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                     std::uint32_t width, std::uint32_t height) {
  if (!check_b("RasterInvertC16", dst, dstStride, dstx, 16, width, height, false, 0)) return;
  if (width == 0 || height == 0) return;
  each_row(dst, dstStride, dstx, width, height,
           [](std::uint16_t* p, std::size_t n) { xor16_run(p, n, 0xFFFFFFFFu); });
}

void RasterInvertC32(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                     std::uint32_t width, std::uint32_t height, int alphaInMsb) {
  if (!check_b("RasterInvertC32", dst, dstStride, dstx, 32, width, height, false, 0)) return;
  if (width == 0 || height == 0) return;
  // The byte left out of the mask is alpha and keeps its value. With alpha on top, 0xFF102030
  // becomes 0xFFEFDFCF; otherwise the low byte is the one preserved.
  const std::uint32_t mask = alphaInMsb ? 0x00FFFFFFu : 0xFFFFFF00u;
  each_row(dst, dstStride, dstx, width, height,
           [mask](std::uint32_t* p, std::size_t n) { xor32_run(p, n, mask); });
}

// Makes no checks of its own: RasterFillC32 rejects bad arguments, returns on zero sizes and
// diverts misaligned pointers before it gets here.
void RasterFillC32_Asm(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                       std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
  each_row(dst, dstStride, dstx, width, height,
           [colour](std::uint32_t* p, std::size_t n) { fill32_run(p, n, colour); });
}

void RasterFillC32(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
  if (!check_b("RasterFillC32", dst, dstStride, dstx, 32, width, height, true, colour)) return;
  if (width == 0 || height == 0) return;
  // Testing dst alone is enough, because dstx and the stride move by whole 4-byte pixels and
  // cannot change the alignment.
  if (addr(dst) & 3) {
    log(1, "Slow RasterFillC32 has been started due to misalignment of dst pointer");
    std::uint32_t* row = dst + dstx;
    for (std::uint32_t y = 0; y < height; ++y, row += dstStride)
      for (std::uint32_t x = 0; x < width; ++x) store32(row + x, colour);
    return;
  }
  RasterFillC32_Asm(dst, dstStride, dstx, width, height, colour);
}

void RasterMemsetC32_Asm(std::uint32_t* dst, std::uint32_t count, std::uint32_t colour) {
  fill32_run(dst, count, colour);
}

// Takes colour before count, while RasterMemsetC32_Asm takes count before colour. Both are 32-bit
// words, so the compiler accepts a swapped call.
void RasterMemsetC32(std::uint32_t* dst, std::uint32_t colour, std::uint32_t count) {
  if (count == 0) return;
  // The run is described to the check as a single row of count pixels, with a stride of the same
  // length.
  const Plane plane{dst, count, 1, 0, 1, count, 32};
  if (!check_planes("RasterMemsetC32", &plane, 1)) return;
  if (addr(dst) & 3) {
    log(1, "Slow RasterMemsetC32 has been started due to misalignment of dst pointer");
    for (std::uint32_t k = 0; k < count; ++k) store32(dst + k, colour);
    return;
  }
  RasterMemsetC32_Asm(dst, count, colour);
}

}  // namespace root
