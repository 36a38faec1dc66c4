// Format conversions between 32-bit, RGB565 and RGB565 with an alpha plane.
#include <emmintrin.h>

#include "blit_internal.h"
#include "raster_hw.h"
#include "blit_walk.h"
#include "graphics/blit.h"

namespace root {

using namespace blit;

namespace {

// Each field keeps its top bits and drops the rest, with no rounding, and the alpha byte is masked
// away. 0xFF8040C0 gives red 16, green 16 and blue 24, packed as 0x8000 | 0x0200 | 0x0018 =
// 0x8218. The vector version below must give the same bits, because one row can be finished partly
// by each.
inline std::uint16_t argb_to_565(std::uint32_t s) {
  return std::uint16_t((s >> 8 & 0xF800) | (s >> 5 & 0x07E0) | (s >> 3 & 0x001F));
}
// Red is in the top byte here and alpha in the lowest, so 0x8040C0FF gives the same 0x8218 as its
// ARGB counterpart.
inline std::uint16_t rgba_to_565(std::uint32_t s) {
  return std::uint16_t((s >> 27) << 11 | ((s >> 18) & 63) << 5 | ((s >> 11) & 31));
}

// Four ARGB8888 pixels to RGB565, sign-extended to the whole lane so that
// a signed pack keeps the 16 bits. Red and blue are moved into place with
// one multiply-add: with the lane masked to the top five bits of red and
// blue, (blue << 3) * 4 + (red << 3) * 2^13 puts both five bits above where
// they belong in RGB565, as far as green (masked in place) sits above its own
// field; one shift then aligns all three at the top of the lane.
inline __m128i argb4_to_565(__m128i p) {
  // Blue lands in the low 16-bit half of each lane and red in the high half, both at most 0xF8, so
  // the signed multiply below sees no negative input.
  const __m128i rb = _mm_and_si128(p, _mm_set1_epi32(0x00F800F8));
  const __m128i g = _mm_and_si128(p, _mm_set1_epi32(0x0000FC00));
  // The sum leaves blue in bits 5 to 9 and red in bits 16 to 20, with green already in bits 10 to
  // 15. The fields do not touch, so the OR loses nothing. For 0xFF8040C0 this is 0x100000 + 0x300
  // | 0x4000 = 0x104300, which is 0x8218 shifted left by 5.
  const __m128i v = _mm_or_si128(_mm_madd_epi16(rb, _mm_set1_epi32(0x20000004)), g);
  // The left shift by 11 puts the top bit of red at bit 31 and pushes out everything above it; the
  // arithmetic shift then copies that bit through the upper half. A zero-extended 0x8218 would be
  // 33304, which the signed pack would clamp to 0x7FFF.
  return _mm_srai_epi32(_mm_slli_epi32(v, 11), 16);
}
// RGBA8888 rotated to ARGB8888 first.
inline __m128i rgba4_to_565(__m128i p) {
  return argb4_to_565(_mm_or_si128(_mm_srli_epi32(p, 8), _mm_slli_epi32(p, 24)));
}

// Eight pixels per step: with eight vector registers on this target a wider
// step spills.
template <bool Rgba>
inline void to565_row(const std::uint32_t* s, std::uint16_t* d, std::uint32_t n) {
  // The row is finished in steps of eight, then four, then single pixels, with x carried from loop
  // to loop: 15 pixels go as 8 + 4 + 3. Neither pointer needs alignment, and nothing is read or
  // written past n.
  std::uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m128i* sp = reinterpret_cast<const __m128i*>(s + x);
    __m128i a0 = _mm_loadu_si128(sp);
    __m128i a1 = _mm_loadu_si128(sp + 1);
    // Keep each load in a register: the compiler would rather load the
    // same 16 bytes again for every use.
    asm("" : "+x"(a0), "+x"(a1));
    a0 = Rgba ? rgba4_to_565(a0) : argb4_to_565(a0);
    a1 = Rgba ? rgba4_to_565(a1) : argb4_to_565(a1);
    // a0 fills the low four results and a1 the high four, which keeps the pixels in source order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packs_epi32(a0, a1));
  }
  for (; x + 4 <= n; x += 4) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    a = Rgba ? rgba4_to_565(a) : argb4_to_565(a);
    // Packing a with itself repeats the four results in both halves; only the low 8 bytes are
    // stored, so the write ends at the fourth pixel.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packs_epi32(a, a));
  }
  for (; x < n; ++x) d[x] = Rgba ? rgba_to_565(s[x]) : argb_to_565(s[x]);
}

// Expands RGB565 with the same alpha for the whole row. The low bits of each channel are left
// zero, so full red becomes 0xF8 and not 0xFF; from565a8 below widens differently and reaches
// 0xFF.
inline void to888_row(const std::uint16_t* s, std::uint32_t* d, std::uint32_t n,
                      std::uint32_t alpha) {
  std::uint32_t x = 0;
  const __m128i a = _mm_set1_epi32(int(alpha << 24));
  const __m128i z = _mm_setzero_si128();
  const __m128i mr = _mm_set1_epi32(0x00F80000), mg = _mm_set1_epi32(0x0000FC00),
                mb = _mm_set1_epi32(0x000000F8);
  for (; x + 8 <= n; x += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    // Interleaving with zero widens the eight pixels to two groups of four 32-bit lanes, so the
    // shifts below cannot push bits into a neighbouring pixel.
    __m128i lo = _mm_unpacklo_epi16(v, z), hi = _mm_unpackhi_epi16(v, z);
    // Shifts of 8, 5 and 3 bring red, green and blue to the top of their bytes, and the masks
    // remove the neighbouring fields that move along. With alpha 255, 0x8218 becomes 0xFF8040C0.
    __m128i rlo = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(lo, 8), mr),
                                            _mm_and_si128(_mm_slli_epi32(lo, 5), mg)),
                               _mm_or_si128(_mm_and_si128(_mm_slli_epi32(lo, 3), mb), a));
    __m128i rhi = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi32(hi, 8), mr),
                                            _mm_and_si128(_mm_slli_epi32(hi, 5), mg)),
                               _mm_or_si128(_mm_and_si128(_mm_slli_epi32(hi, 3), mb), a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), rlo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4), rhi);
  }
  // The last pixels, up to seven, use the scalar form, which has to match the vector result bit
  // for bit.
  for (; x < n; ++x) {
    std::uint32_t p = s[x];
    d[x] = alpha << 24 | r5(p) << 19 | g6(p) << 10 | b5(p) << 3;
  }
}

}  // namespace

void RasterARGB8888ToRGB565Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                                std::uint32_t dstx, std::uint32_t width, std::uint32_t height) {
  if (!check_a("RasterARGB8888ToRGB565Copy", src, srcStride, srcx, 32, dst, dstStride, dstx, 16,
               width, height))
    return;
  if (width == 0 || height == 0) return;
  // The display processor first (raster_hw.cpp), the software when it declines.
  if (hw::convert_by_hardware(src, srcStride, srcx, dst, dstStride, dstx, width, height)) return;
  // walk2 gets the conversion twice, as a whole-row function and as a single-pixel function. Both
  // must produce identical values, so a change to one belongs in the other as well.
  walk2(src, srcStride, srcx, dst, dstStride, dstx, width, height,
        [](const std::uint32_t* s, std::uint16_t* d, std::uint32_t n) { to565_row<false>(s, d, n); },
        [](const std::uint32_t* s, std::uint16_t* d) { *d = argb_to_565(*s); });
}

void RasterRGBA8888ToRGB565Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                                std::uint32_t dstx, std::uint32_t width, std::uint32_t height) {
  if (!check_a("RasterRGBA8888ToRGB565Copy", src, srcStride, srcx, 32, dst, dstStride, dstx, 16,
               width, height))
    return;
  if (width == 0 || height == 0) return;
  // This byte order goes straight to the software walk, with no attempt at the display processor.
  walk2(src, srcStride, srcx, dst, dstStride, dstx, width, height,
        [](const std::uint32_t* s, std::uint16_t* d, std::uint32_t n) { to565_row<true>(s, d, n); },
        [](const std::uint32_t* s, std::uint16_t* d) { *d = rgba_to_565(*s); });
}

void Raster565To888Copy(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                        std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                        std::uint32_t width, std::uint32_t height, std::uint8_t AlphaChannel) {
  if (!check_a("Raster565To888Copy", src, srcStride, srcx, 16, dst, dstStride, dstx, 32, width,
               height))
    return;
  if (width == 0 || height == 0) return;
  // Widened to 32 bits before the shift by 24: a std::uint8_t would be promoted to signed int,
  // where an alpha of 128 or more does not fit after the shift.
  const std::uint32_t a = AlphaChannel;
  walk2(
      src, srcStride, srcx, dst, dstStride, dstx, width, height,
      [a](const std::uint16_t* s, std::uint32_t* d, std::uint32_t n) { to888_row(s, d, n, a); },
      [a](const std::uint16_t* s, std::uint32_t* d) {
        // Same packing as the tail of to888_row, low bits zero included.
        std::uint32_t p = *s;
        *d = a << 24 | r5(p) << 19 | g6(p) << 10 | b5(p) << 3;
      });
}

void RasterARGB8888ToRGB565A8Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                  std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                                  std::uint32_t dstx, std::uint8_t* dstAlpha,
                                  std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
                                  std::uint32_t width, std::uint32_t height) {
  static const char kName[] = "RasterARGB8888ToRGB565A8Copy";
  // Stays null while the arguments are acceptable; otherwise it holds the format string for the
  // final log line, with one %s for the function name.
  const char* verdict = nullptr;
  // The offsets are compared with the strides first so that the unsigned subtractions in the next
  // test cannot wrap. With a stride of 100 and an offset of 90, a width of 20 is refused because
  // only 10 pixels remain. The extents are tested only when the rectangle is not empty.
  if (!src || !dst || !dstAlpha || dstx > dstStride || srcx > srcStride ||
      dstAlphax > dstAlphaStride)
    verdict = "Invalid parameters for %s API";
  else if (srcStride - srcx < width || dstStride - dstx < width ||
           dstAlphaStride - dstAlphax < width)
    verdict = "Invalid width %s API!";
  else if (width && height &&
           (!extent_ok(src, srcStride, srcx, width, height, 32) ||
            !extent_ok(dst, dstStride, dstx, width, height, 16) ||
            !extent_ok(dstAlpha, dstAlphaStride, dstAlphax, width, height, 8)))
    verdict = "Invalid parameters for %s API";
  if (verdict) {
    log(1, "%s: src=%p dst=%p dstAlpha=%p", kName, static_cast<const void*>(src),
        static_cast<void*>(dst), static_cast<void*>(dstAlpha));
    log(1, "%s: srcStride=%d srcx=%d dstStride=%d dstx=%d", kName, i(srcStride), i(srcx),
        i(dstStride), i(dstx));
    log(1, "%s: dstAlphaStride=%d dstAlphax=%d", kName, i(dstAlphaStride), i(dstAlphax));
    log(1, "%s: width=%d height=%d", kName, i(width), i(height));
    log(1, verdict, kName);
    return;
  }
  // Empty rectangles end here, after validation; the backward walk below computes height - 1 and
  // relies on this.
  if (width == 0 || height == 0) return;
  // The last argument is bytes per pixel, while extent_ok above takes bits.
  const Range rs = range_of(src, srcStride, srcx, width, height, 4);
  const Range rd = range_of(dst, dstStride, dstx, width, height, 2);
  const Range ra = range_of(dstAlpha, dstAlphaStride, dstAlphax, width, height, 1);
  const std::uint32_t* s = src + srcx;
  std::uint16_t* d = dst + dstx;
  std::uint8_t* a = dstAlpha + dstAlphax;
  // All three pairs must be apart because the fast path reads each source row twice: once for
  // colour and, after the colour row has been written, again for alpha. A colour row lying over
  // the source would change the alpha values still to be read.
  if (!overlap(rs, rd) && !overlap(rs, ra) && !overlap(rd, ra)) {
    for (std::uint32_t y = 0; y < height;
         ++y, s += srcStride, d += dstStride, a += dstAlphaStride) {
      to565_row<false>(s, d, width);
      for (std::uint32_t x = 0; x < width; ++x) a[x] = std::uint8_t(s[x] >> 24);
    }
    return;
  }
  // Overlapping planes: one pixel at a time in the documented order, the
  // alpha plane in step with the colour plane.
  auto pixel = [](const std::uint32_t* sp, std::uint16_t* dp, std::uint8_t* ap) {
    // The pixel is read once, before either store, so writing the colour cannot disturb the alpha
    // taken from it.
    std::uint32_t v = *sp;
    *dp = argb_to_565(v);
    *ap = std::uint8_t(v >> 24);
  };
  // Only the source and colour addresses choose the direction; the alpha pointer follows whichever
  // way is taken.
  if (addr(s) >= addr(d)) {
    for (std::uint32_t y = 0; y < height;
         ++y, s += srcStride, d += dstStride, a += dstAlphaStride)
      for (std::uint32_t x = 0; x < width; ++x) pixel(s + x, d + x, a + x);
  } else {
    // Start at the last row of every plane. Each pointer moves by its own stride, counted in
    // elements of its own type.
    s += std::size_t(height - 1) * srcStride;
    d += std::size_t(height - 1) * dstStride;
    a += std::size_t(height - 1) * dstAlphaStride;
    // Rows run from last to first and pixels from right to left; x-- > 0 tests before
    // decrementing, so the unsigned index visits width - 1 down to 0.
    for (std::uint32_t y = 0; y < height;
         ++y, s -= srcStride, d -= dstStride, a -= dstAlphaStride)
      for (std::uint32_t x = width; x-- > 0;) pixel(s + x, d + x, a + x);
  }
}

namespace {

// Undoing the premultiplication: entry [a][c] = min(255, c * 255 / a) for
// 0 < a < 255, and c itself for a of 0 or 255.
struct Unpremultiply {
  // Alpha is the first index, so the three channels of one pixel are looked up in the same
  // 256-byte row.
  std::uint8_t t[256][256];
  constexpr Unpremultiply() : t{} {
    for (unsigned a = 0; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c) {
        // The division rounds down: c = 64 with a = 128 gives 127. A colour larger than its alpha
        // overshoots, as c = 200 with a = 128 gives 398, and is clamped to 255 on the next line.
        // The a == 0 case also keeps the division from being by zero.
        unsigned v = (a == 0 || a == 255) ? c : c * 255 / a;
        t[a][c] = std::uint8_t(v > 255 ? 255 : v);
      }
  }
};
// Evaluated at compile time, so the table needs no initialisation call before first use.
constexpr Unpremultiply kUnpremultiply;

// Widening by bit replication.
inline std::uint32_t rep5(std::uint32_t c) { return c << 3 | c >> 2; }
// Copying the top bits into the gap maps 0 to 0 and 63 to 255, with 16 becoming 65. For a six-bit
// input the result stays within 0 to 255, which the table lookup in from565a8 needs for its index.
inline std::uint32_t rep6(std::uint32_t c) { return c << 2 | c >> 4; }

// Premultiplied RGB565 + alpha to 32-bit: widen by bit replication, undo
// the premultiplication when asked, pack as ARGB8888 or RGBA8888.
template <bool Rgba, bool KeepPre>
void from565a8(const char* name, const std::uint16_t* src, std::uint32_t srcStride,
               const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t* dst,
               std::uint32_t dstStride, std::uint32_t width, std::uint32_t height) {
  // An empty rectangle returns before the planes are checked, unlike in the copy functions above,
  // where the check comes first.
  if (width == 0 || height == 0) return;
  // One entry per buffer, ending in its bits per pixel. Without an alpha plane its entry is given
  // a height of 0. The count passed to check_planes must match the number of entries.
  const Plane planes[] = {
      {src, srcStride, 1, 0, height, width, 16},
      {dst, dstStride, 1, 0, height, width, 32},
      {srcAlpha, srcAlphaStride, 1, 0, srcAlpha ? height : 0, width, 8},
  };
  if (!check_planes(name, planes, 3)) return;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The cast makes the row offset a std::size_t product, which does not wrap at 32 bits where
    // that type is wider.
    const std::uint16_t* s = src + std::size_t(y) * srcStride;
    const std::uint8_t* al = srcAlpha ? srcAlpha + std::size_t(y) * srcAlphaStride : nullptr;
    std::uint32_t* d = dst + std::size_t(y) * dstStride;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t p = s[x];
      // Without an alpha plane each pixel counts as opaque. Row 255 of the table is the identity,
      // so the colours then pass through unchanged.
      const std::uint32_t a = al ? al[x] : 255;
      std::uint32_t r = rep5(r5(p)), g = rep6(g6(p)), b = rep5(b5(p));
      if (!KeepPre) {
        // A five-bit red of 8 widens to 66, and with alpha 128 the table returns 66 * 255 / 128 =
        // 131. With alpha 0 the colour is kept as it is, not cleared.
        const std::uint8_t* t = kUnpremultiply.t[a];
        r = t[r], g = t[g], b = t[b];
      }
      // Alpha is written as it was read, in the low byte for RGBA and in the high byte for ARGB.
      d[x] = Rgba ? (r << 24 | g << 16 | b << 8 | a) : (a << 24 | r << 16 | g << 8 | b);
    }
  }
}

}  // namespace

// The template flags are byte order first, then whether the colours stay premultiplied; here alpha
// goes in the top byte and the colours are divided by it.
void RasterRGB565A8PreToARGB8888Copy(const std::uint16_t* src, std::uint32_t srcStride,
                                     const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride,
                                     std::uint32_t* dst, std::uint32_t dstStride,
                                     std::uint32_t width, std::uint32_t height) {
  from565a8<false, false>("RasterRGB565A8PreToARGB8888Copy", src, srcStride, srcAlpha,
                          srcAlphaStride, dst, dstStride, width, height);
}
void RasterRGB565A8PreToRGBA8888Copy(const std::uint16_t* src, std::uint32_t srcStride,
                                     const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride,
                                     std::uint32_t* dst, std::uint32_t dstStride,
                                     std::uint32_t width, std::uint32_t height) {
  from565a8<true, false>("RasterRGB565A8PreToRGBA8888Copy", src, srcStride, srcAlpha,
                         srcAlphaStride, dst, dstStride, width, height);
}
// With the second flag true the table is bypassed, so the colours are only widened and remain
// multiplied by alpha.
void RasterRGB565A8PreToARGB8888PreCopy(const std::uint16_t* src, std::uint32_t srcStride,
                                        const std::uint8_t* srcAlpha,
                                        std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t width,
                                        std::uint32_t height) {
  from565a8<false, true>("RasterRGB565A8PreToARGB8888PreCopy", src, srcStride, srcAlpha,
                         srcAlphaStride, dst, dstStride, width, height);
}
void RasterRGB565A8PreToRGBA8888PreCopy(const std::uint16_t* src, std::uint32_t srcStride,
                                        const std::uint8_t* srcAlpha,
                                        std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t width,
                                        std::uint32_t height) {
  from565a8<true, true>("RasterRGB565A8PreToRGBA8888PreCopy", src, srcStride, srcAlpha,
                        srcAlphaStride, dst, dstStride, width, height);
}

}  // namespace root
