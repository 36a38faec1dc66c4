// Row walkers for two-surface members.
#pragma once

#include "blit_internal.h"

namespace root::blit {

// Walks a two-surface rectangle. When the source and destination areas do
// not overlap, `row(s, d, n)` handles each row (or the whole rectangle when
// its rows are contiguous on both sides) in any order it likes (SIMD
// kernels). When they overlap, pixels go one by one through `pixel(s, d)`
// in the documented order: if the first source pixel's address is at or
// above the first destination pixel's, rows first to last and left to right;
// otherwise rows last to first and right to left.
template <typename S, typename D, typename Row, typename Pixel>
inline void walk2(const S* src, std::uint32_t srcStride, std::uint32_t srcx, D* dst,
                  std::uint32_t dstStride, std::uint32_t dstx, std::uint32_t width,
                  std::uint32_t height, Row row, Pixel pixel) {
  const Range rs = range_of(src, srcStride, srcx, width, height, sizeof(S));
  const Range rd = range_of(dst, dstStride, dstx, width, height, sizeof(D));
  const S* s = src + srcx;
  D* d = dst + dstx;
  if (!overlap(rs, rd)) {
    // Rows without gaps on both sides make one run.
    if (srcStride == width && dstStride == width) {
      row(s, d, width * height);
      return;
    }
    for (std::uint32_t y = 0; y < height; ++y, s += srcStride, d += dstStride) row(s, d, width);
    return;
  }
  if (rs.lo >= rd.lo) {
    for (std::uint32_t y = 0; y < height; ++y, s += srcStride, d += dstStride)
      for (std::uint32_t x = 0; x < width; ++x) pixel(s + x, d + x);
  } else {
    s += std::size_t(height - 1) * srcStride;
    d += std::size_t(height - 1) * dstStride;
    for (std::uint32_t y = 0; y < height; ++y, s -= srcStride, d -= dstStride)
      for (std::uint32_t x = width; x-- > 0;) pixel(s + x, d + x);
  }
}

}  // namespace root::blit
