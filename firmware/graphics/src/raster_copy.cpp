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

// Runs of at least this many bytes are moved with the string instruction,
// which the processor turns into full-line transfers (faster than the SSE2
// loop from about 2 KB on, and than the C library's copy of a whole frame).
constexpr std::size_t kStringMoveBytes = 2048;

inline void move_bytes(void* d, const void* s, std::size_t n) {
#if defined(__i386__) || defined(__x86_64__)
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
#else
  std::memcpy(d, s, n);
#endif
}

// Copies one row that does not overlap its destination: a long row with
// the string move, a short one with copy_short; otherwise elements up to a
// 16-byte aligned destination,
// then 64-byte groups of unaligned loads and aligned stores, 16-byte steps
// and the last elements.
// A short run (below 128 bytes) with unaligned loads and stores that may
// overlap inside the destination: both ends of the run, then what lies
// between them; which branch is taken depends on the length only, which is
// the same for every row of a rectangle.
inline void copy_short(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  auto ld = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto st = [](std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  if (n >= 16) {
    const __m128i a = ld(s), z = ld(s + n - 16);
    if (n > 32) {
      const __m128i b = ld(s + 16), y = ld(s + n - 32);
      if (n > 64) {
        const __m128i c = ld(s + 32), e = ld(s + 48), x = ld(s + n - 48), w = ld(s + n - 64);
        st(d + 32, c);
        st(d + 48, e);
        st(d + n - 48, x);
        st(d + n - 64, w);
      }
      st(d + 16, b);
      st(d + n - 32, y);
    }
    st(d, a);
    st(d + n - 16, z);
    return;
  }
  if (n >= 8) {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    const __m128i z = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + n - 8), z);
    return;
  }
  if (n >= 4) {
    const std::uint32_t a = load32(s), z = load32(s + n - 4);
    store32(d, a);
    store32(d + n - 4, z);
    return;
  }
  if (n >= 2) {
    std::uint16_t a, z;
    std::memcpy(&a, s, 2);
    std::memcpy(&z, s + n - 2, 2);
    std::memcpy(d, &a, 2);
    std::memcpy(d + n - 2, &z, 2);
    return;
  }
  if (n) *d = *s;
}

template <typename T>
inline void copy_row(T* d, const T* s, std::size_t n) {
  const std::size_t bytes = n * sizeof(T);
  if (bytes >= kStringMoveBytes) {
    move_bytes(d, s, bytes);
    return;
  }
  std::uint8_t* q = reinterpret_cast<std::uint8_t*>(d);
  const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(s);
  if (bytes < 128) {
    copy_short(q, p, bytes);
    return;
  }
  // The first and last 16 bytes unaligned, aligned stores between them.
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + bytes - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), head);
  std::size_t k = 16 - (reinterpret_cast<std::uintptr_t>(q) & 15);
  for (; k + 64 <= bytes; k += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 32));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 48));
    _mm_store_si128(reinterpret_cast<__m128i*>(q + k), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + k + 16), b);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + k + 32), c);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + k + 48), e);
  }
  for (; k + 16 <= bytes; k += 16)
    _mm_store_si128(reinterpret_cast<__m128i*>(q + k),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + bytes - 16), tail);
}

// Copies rows that do not overlap with the row loop, overlapping ones with
// memmove, first to last when `forward`, else last to first. With equal
// strides any overlap comes out as if the whole source had been read
// first. Contiguous rectangles are moved as one run.
template <typename T>
inline void move_rows(const T* s, std::uint32_t srcStride, T* d, std::uint32_t dstStride,
                      std::uint32_t width, std::uint32_t height, bool forward) {
  const bool apart = !overlap(range_of(s, srcStride, 0, width, height, sizeof(T)),
                              range_of(d, dstStride, 0, width, height, sizeof(T)));
  if (srcStride == width && dstStride == width) {
    // One run; apart, through the row copy.
    const std::size_t count = std::size_t(width) * height;
    apart ? copy_row(d, s, count) : (void)std::memmove(d, s, count * sizeof(T));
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
