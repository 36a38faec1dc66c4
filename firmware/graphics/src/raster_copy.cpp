// Straight copies, byte-swapping copies and the transparent-colour copy.
#include <emmintrin.h>

#include <cstring>

#include "blit_internal.h"
#include "raster_hw.h"
#include "blit_walk.h"
#include "graphics/blit.h"

namespace root {

using namespace blit;

namespace {

// Copies one row that does not overlap its destination: elements up to a
// 16-byte aligned destination, then 64-byte groups of unaligned loads and
// aligned stores, 16-byte steps and the last elements.
template <typename T>
inline void copy_row(T* d, const T* s, std::size_t n) {
  if (!(reinterpret_cast<std::uintptr_t>(d) & (sizeof(T) - 1))) {
    while (n && (reinterpret_cast<std::uintptr_t>(d) & 3)) {
      *d++ = *s++;
      --n;
    }
    constexpr std::size_t kPer4 = sizeof(T) < 4 ? 4 / sizeof(T) : 1;
    while (n >= kPer4 && (reinterpret_cast<std::uintptr_t>(d) & 15)) {
      store32(d, load32(s));
      d += kPer4, s += kPer4, n -= kPer4;
    }
    constexpr std::size_t kPer16 = 16 / sizeof(T);
    __m128i* q = reinterpret_cast<__m128i*>(d);
    const __m128i* p = reinterpret_cast<const __m128i*>(s);
    for (; n >= 4 * kPer16; n -= 4 * kPer16, q += 4, p += 4) {
      const __m128i a = _mm_loadu_si128(p), b = _mm_loadu_si128(p + 1);
      const __m128i c = _mm_loadu_si128(p + 2), e = _mm_loadu_si128(p + 3);
      _mm_store_si128(q, a);
      _mm_store_si128(q + 1, b);
      _mm_store_si128(q + 2, c);
      _mm_store_si128(q + 3, e);
    }
    for (; n >= kPer16; n -= kPer16) _mm_store_si128(q++, _mm_loadu_si128(p++));
    d = reinterpret_cast<T*>(q);
    s = reinterpret_cast<const T*>(p);
    for (; n >= kPer4; n -= kPer4, d += kPer4, s += kPer4) store32(d, load32(s));
    for (; n; --n) *d++ = *s++;
    return;
  }
  std::memcpy(d, s, n * sizeof(T));
}

// Copies rows with memmove, first to last when `forward`, else last to
// first. With equal strides any overlap comes out as if the whole source
// had been read first. Contiguous rectangles are moved in one call.
template <typename T>
inline void move_rows(const T* s, std::uint32_t srcStride, T* d, std::uint32_t dstStride,
                      std::uint32_t width, std::uint32_t height, bool forward) {
  const bool apart = !overlap(range_of(s, srcStride, 0, width, height, sizeof(T)),
                              range_of(d, dstStride, 0, width, height, sizeof(T)));
  if (srcStride == width && dstStride == width) {
    const std::size_t all = std::size_t(width) * height * sizeof(T);
    apart ? (void)std::memcpy(d, s, all) : (void)std::memmove(d, s, all);
    return;
  }
  const std::size_t bytes = std::size_t(width) * sizeof(T);
  if (apart) {
    for (std::uint32_t y = 0; y < height; ++y, s += srcStride, d += dstStride)
      copy_row(d, s, width);
    return;
  }
  if (forward) {
    for (std::uint32_t y = 0; y < height; ++y, s += srcStride, d += dstStride)
      std::memmove(d, s, bytes);
  } else {
    s += std::size_t(height - 1) * srcStride;
    d += std::size_t(height - 1) * dstStride;
    for (std::uint32_t y = 0; y < height; ++y, s -= srcStride, d -= dstStride)
      std::memmove(d, s, bytes);
  }
}

template <typename T>
inline void copy_checked(const char* name, const T* src, std::uint32_t srcStride,
                         std::uint32_t srcx, T* dst, std::uint32_t dstStride, std::uint32_t dstx,
                         std::uint32_t width, std::uint32_t height) {
  if (!check_a(name, src, srcStride, srcx, sizeof(T) * 8, dst, dstStride, dstx, sizeof(T) * 8,
               width, height))
    return;
  if (width == 0 || height == 0) return;
  const T* s = src + srcx;
  T* d = dst + dstx;
  move_rows(s, srcStride, d, dstStride, width, height, addr(s) >= addr(d));
}

inline void swap16_row(const std::uint16_t* s, std::uint16_t* d, std::uint32_t n) {
  std::uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
  }
  for (; x < n; ++x) d[x] = std::uint16_t(s[x] << 8 | s[x] >> 8);
}

inline void swap32_row(const std::uint32_t* s, std::uint32_t* d, std::uint32_t n) {
  std::uint32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
  }
  for (; x < n; ++x) d[x] = __builtin_bswap32(s[x]);
}

}  // namespace

void RasterCopyC16_Asm(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                       std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                       std::uint32_t width, std::uint32_t height) {
  const std::uint16_t* s = src + srcx;
  std::uint16_t* d = dst + dstx;
  // Backward only when the source starts below the destination and the
  // destination starts inside the source area.
  const std::uintptr_t srcEnd =
      reinterpret_cast<std::uintptr_t>(s + std::size_t(height - 1) * srcStride + width);
  const bool backward = addr(s) < addr(d) && reinterpret_cast<std::uintptr_t>(d) < srcEnd;
  move_rows(s, srcStride, d, dstStride, width, height, !backward);
}

void RasterCopyC16(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                   std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height) {
  log(2, "RasterCopyC16:  src=%p dst=%p size=%dx%d", static_cast<const void*>(src),
      static_cast<void*>(dst), i(width), i(height));
  if (!check_a("RasterCopyC16", src, srcStride, srcx, 16, dst, dstStride, dstx, 16, width, height))
    return;
  if (width == 0 || height == 0) return;
  // Large copies go to the display processor (raster_hw.cpp).
  if (hw::copy_c16_by_hardware(src, srcStride, srcx, dst, dstStride, dstx, width, height)) return;
  RasterCopyC16_Asm(src, srcStride, srcx, dst, dstStride, dstx, width, height);
}

void RasterCopyC8(const std::uint8_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                  std::uint8_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                  std::uint32_t width, std::uint32_t height) {
  log(2, "RasterCopyC8:  src=%p dst=%p size=%dx%d", static_cast<const void*>(src),
      static_cast<void*>(dst), i(width), i(height));
  copy_checked("RasterCopyC8", src, srcStride, srcx, dst, dstStride, dstx, width, height);
}

void RasterCopyC32(const std::uint32_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                   std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height) {
  copy_checked("RasterCopyC32", src, srcStride, srcx, dst, dstStride, dstx, width, height);
}

void RasterByteSwapCopyC16(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                           std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                           std::uint32_t width, std::uint32_t height) {
  if (!check_a("RasterByteSwapCopyC16", src, srcStride, srcx, 16, dst, dstStride, dstx, 16, width,
               height))
    return;
  if (width == 0 || height == 0) return;
  walk2(src, srcStride, srcx, dst, dstStride, dstx, width, height, swap16_row,
        [](const std::uint16_t* s, std::uint16_t* d) { *d = std::uint16_t(*s << 8 | *s >> 8); });
}

void RasterByteSwapCopyC32(const std::uint32_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                           std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                           std::uint32_t width, std::uint32_t height) {
  if (!check_a("RasterByteSwapCopyC32", src, srcStride, srcx, 32, dst, dstStride, dstx, 32, width,
               height))
    return;
  if (width == 0 || height == 0) return;
  walk2(src, srcStride, srcx, dst, dstStride, dstx, width, height, swap32_row,
        [](const std::uint32_t* s, std::uint32_t* d) { *d = __builtin_bswap32(*s); });
}

void RasterTransparentCopyC16(const std::uint16_t* src, std::uint32_t srcStride,
                              std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                              std::uint32_t dstx, std::uint32_t width, std::uint32_t height,
                              std::uint16_t transCol) {
  // Checked like the plain copy, so that a rectangle outside its buffers is
  // refused rather than written.
  if (!check_a("RasterTransparentCopyC16", src, srcStride, srcx, 16, dst, dstStride, dstx, 16,
               width, height))
    return;
  if (width == 0 || height == 0) return;
  const __m128i key = _mm_set1_epi16(short(transCol));
  walk2(
      src, srcStride, srcx, dst, dstStride, dstx, width, height,
      [key, transCol](const std::uint16_t* s, std::uint16_t* d, std::uint32_t n) {
        std::uint32_t x = 0;
        for (; x + 8 <= n; x += 8) {
          __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
          __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
          __m128i keep = _mm_cmpeq_epi16(sv, key);
          __m128i out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, sv));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
        }
        for (; x < n; ++x) d[x] = s[x] == transCol ? d[x] : s[x];
      },
      [transCol](const std::uint16_t* s, std::uint16_t* d) {
        if (*s != transCol) *d = *s;
      });
}

}  // namespace root
