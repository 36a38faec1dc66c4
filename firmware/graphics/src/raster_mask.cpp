// Blends through coverage masks, the global-alpha blend, the premultiplied
// 32-bit blends and monochrome expansion.
#include <emmintrin.h>

#include <cstring>

#include "blit_internal.h"
#include "graphics/blit.h"

namespace root {

using namespace blit;

namespace {

// Lets the stride tests of premul_blend see values from 0x80000000 up as negative.
inline int signed32(std::uint32_t v) { return static_cast<int>(v); }

// Channels of eight RGB565 pixels in 16-bit lanes.
struct Ch8 {
  // Red and blue lanes hold 0 to 31 and green 0 to 63, which leaves room in 16 bits for the
  // products of the blends.
  __m128i r, g, b;
};
// Red needs no mask, because the logical shift by 11 leaves just its five bits.
inline Ch8 split(__m128i v) {
  return {_mm_srli_epi16(v, 11), _mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(63)),
          _mm_and_si128(v, _mm_set1_epi16(31))};
}
// Nothing is masked here, so each lane must already be within its channel's range or it spills
// into the neighbour.
inline __m128i join(__m128i r, __m128i g, __m128i b) {
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
}
// d + floor(a * (f - d) / 2^Shift) per lane.
template <int Shift>
inline __m128i lerp(__m128i d, __m128i f, __m128i a) {
  // The shift is arithmetic because the difference may be negative, and it rounds down: from 10
  // towards 5 with a = 8 and Shift 4, -40 >> 4 is -3, giving 7. The largest product in use, 255 *
  // 63 = 16065, fits a signed lane.
  return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(f, d)), Shift));
}
// One-pixel form of lerp with the same rounding, so the last pixels of a row match those done
// eight at a time. The signed casts are essential, as an unsigned difference would wrap when f is
// below d.
template <int Shift>
inline std::uint32_t lerp1(std::uint32_t d, std::uint32_t f, std::uint32_t a) {
  return std::uint32_t(std::int32_t(d) + ((std::int32_t(a) * (std::int32_t(f) - std::int32_t(d))) >> Shift));
}

// Eight 4-bit coverages starting at element p of a mask row, after XOR with
// `inv`, in 16-bit lanes.
inline __m128i cov8(const std::uint32_t* row, std::uint32_t p, std::uint32_t inv) {
  // A word holds eight coverages with the first in its lowest four bits, so p >> 3 picks the word
  // and the rest becomes a bit offset.
  const std::uint32_t* w = row + (p >> 3);
  const unsigned sh = (p & 7) * 4;
  std::uint32_t m = w[0] ^ inv;
  // For p = 3 the offset is 12: five coverages come from the first word and three from the next.
  // At offset 0 the second word is not needed, might lie beyond the row, and would be shifted by
  // 32, which is undefined.
  if (sh) m = (m >> sh) | ((w[1] ^ inv) << (32 - sh));
  const __m128i v = _mm_cvtsi32_si128(int(m));
  const __m128i f = _mm_set1_epi8(15);
  // Even-numbered coverages go to lo and odd ones to hi. Interleaving the two restores their
  // order, and the second unpack widens them to 16 bits. The mask also removes the bits that the
  // 16-bit shift brings in from the neighbouring byte.
  __m128i lo = _mm_and_si128(v, f);
  __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), f);
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(lo, hi), _mm_setzero_si128());
}
inline std::uint32_t cov1(const std::uint32_t* row, std::uint32_t p, std::uint32_t inv) {
  return ((row[p >> 3] ^ inv) >> ((p & 7) * 4)) & 15;
}

// 4-bit coverage blend of a colour (Image false) or a source image (Image
// true) into RGB565: each channel (f * a + d * (16 - a)) >> 4.
template <bool Image>
void coverage_blend(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                    const std::uint32_t* alpha, std::uint32_t alphaStride, std::uint32_t alphax,
                    std::uint32_t width, std::uint32_t height, std::uint16_t fg,
                    std::uint32_t invert) {
  // The colour is split once for all rows. For an image the source pixels take its place.
  const Ch8 f8 = split(_mm_set1_epi16(short(fg)));
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint16_t* d = dst + std::size_t(y) * dstStride + dstx;
    // Stays null for a plain colour; the reads from s below all depend on Image.
    const std::uint16_t* s = Image ? src + std::size_t(y) * srcStride + srcx : nullptr;
    const std::uint32_t* m = alpha + std::size_t(y) * alphaStride;
    std::uint32_t x = 0;
    // Handles full groups of eight, so neither the loads nor the store go past the width. The
    // highest coverage is 15 of 16, so even a full mask stops short of the colour: red 0 towards
    // 31 gives 465 >> 4 = 29.
    for (; x + 8 <= width; x += 8) {
      // The mask position is passed as an index, since a coverage is half a byte and has no
      // address of its own.
      const __m128i a = cov8(m, alphax + x, invert);
      const Ch8 dv = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x)));
      const Ch8 fv = Image ? split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x))) : f8;
      const __m128i out =
          join(lerp<4>(dv.r, fv.r, a), lerp<4>(dv.g, fv.g, a), lerp<4>(dv.b, fv.b, a));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
    // The remaining pixels, at most seven, follow the same formula one at a time.
    for (; x < width; ++x) {
      const std::uint32_t a = cov1(m, alphax + x, invert);
      const std::uint32_t dp = d[x], fp = Image ? s[x] : fg;
      d[x] = pack565(lerp1<4>(r5(dp), r5(fp), a), lerp1<4>(g6(dp), g6(fp), a),
                     lerp1<4>(b5(dp), b5(fp), a));
    }
  }
}

}  // namespace

void RasterAlphaBlendC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                         const std::uint32_t* alpha, std::uint32_t alphaStride,
                         std::uint32_t alphax, std::uint32_t width, std::uint32_t height,
                         std::uint16_t foreground, std::uint32_t invert) {
  // An empty rectangle returns before the checks, so its pointers and strides are never looked at.
  if (width == 0 || height == 0) return;
  // In each plane entry the third value is the number of elements per stride unit. The mask stride
  // counts 32-bit words of eight coverages, while the destination stride counts pixels.
  const Plane planes[] = {{dst, dstStride, 1, dstx, height, width, 16},
                          {alpha, alphaStride, 8, alphax, height, width, 4}};
  if (!check_planes("RasterAlphaBlendC16", planes, 2)) return;
  coverage_blend<false>(nullptr, 0, 0, dst, dstStride, dstx, alpha, alphaStride, alphax, width,
                        height, foreground, invert);
}

void RasterImageAlphaBlendC16(const std::uint16_t* src, std::uint32_t srcStride,
                              std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                              std::uint32_t dstx, const std::uint32_t* alpha,
                              std::uint32_t alphaStride, std::uint32_t alphax,
                              std::uint32_t width, std::uint32_t height, std::uint32_t invert) {
  if (width == 0 || height == 0) return;
  // All three planes are checked before any pixel is written, so a rejected call leaves the
  // destination untouched.
  const Plane planes[] = {{src, srcStride, 1, srcx, height, width, 16},
                          {dst, dstStride, 1, dstx, height, width, 16},
                          {alpha, alphaStride, 8, alphax, height, width, 4}};
  if (!check_planes("RasterImageAlphaBlendC16", planes, 3)) return;
  coverage_blend<true>(src, srcStride, srcx, dst, dstStride, dstx, alpha, alphaStride, alphax,
                       width, height, 0, invert);
}

void RasterComponentAlphaBlend(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                               const std::uint32_t* alpha, std::uint32_t alphaStride,
                               std::uint32_t alphax, std::uint32_t width, std::uint32_t height,
                               std::uint16_t foreground, std::uint32_t invert) {
  if (width == 0 || height == 0) return;
  // A mask element is 16 bits here, two to a word, with a separate coverage for each channel.
  const Plane planes[] = {{dst, dstStride, 1, dstx, height, width, 16},
                          {alpha, alphaStride, 2, alphax, height, width, 16}};
  if (!check_planes("RasterComponentAlphaBlend", planes, 2)) return;
  const Ch8 f8 = split(_mm_set1_epi16(short(foreground)));
  // The XOR covers both elements of a word, so 0xFFFFFFFF turns each coverage c into 15 - c.
  const __m128i vinv = _mm_set1_epi32(int(invert));
  const __m128i m15 = _mm_set1_epi16(15);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint16_t* d = dst + std::size_t(y) * dstStride + dstx;
    const std::uint32_t* m = alpha + std::size_t(y) * alphaStride;
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const std::uint32_t p = alphax + x;
      const std::uint32_t* w = m + (p >> 1);
      __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), vinv);
      // An odd start begins in the upper half of a word. For p = 5 the load holds elements 4 to
      // 11; the shift drops element 4 and the low half of w[4] supplies element 12. An even start
      // needs no fifth word, which could lie beyond the row.
      if (p & 1)
        v = _mm_or_si128(_mm_srli_si128(v, 2),
                         _mm_slli_si128(_mm_cvtsi32_si128(int(w[4] ^ invert)), 14));
      // Blue coverage is in bits 0 to 3, green in 4 to 7 and red in 8 to 11, and the top four bits
      // are ignored. An element of 0x0F84 gives red 15, green 8 and blue 4.
      const __m128i cb = _mm_and_si128(v, m15);
      const __m128i cg = _mm_and_si128(_mm_srli_epi16(v, 4), m15);
      const __m128i cr = _mm_and_si128(_mm_srli_epi16(v, 8), m15);
      const Ch8 dv = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x)));
      const __m128i out =
          join(lerp<4>(dv.r, f8.r, cr), lerp<4>(dv.g, f8.g, cg), lerp<4>(dv.b, f8.b, cb));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
    for (; x < width; ++x) {
      const std::uint32_t p = alphax + x;
      // The lower half of a word is the even element, the same order as in the vector loop.
      const std::uint32_t e = ((m[p >> 1] ^ invert) >> ((p & 1) * 16)) & 0xFFFF;
      const std::uint32_t dp = d[x];
      d[x] = pack565(lerp1<4>(r5(dp), r5(foreground), (e >> 8) & 15),
                     lerp1<4>(g6(dp), g6(foreground), (e >> 4) & 15),
                     lerp1<4>(b5(dp), b5(foreground), e & 15));
    }
  }
}

namespace {

// Eight bits of a 1-bit mask row from element p on (after XOR with inv).
inline std::uint32_t mask_bits8(const std::uint32_t* row, std::uint32_t p, std::uint32_t inv) {
  const std::uint32_t* w = row + (p >> 5);
  const unsigned sh = p & 31;
  std::uint32_t v = (w[0] ^ inv) >> sh;
  // Past offset 24 fewer than eight bits remain in the word. For p = 30 two bits come from the
  // first word and six from the next. At lower offsets the next word is left unread, as it may lie
  // beyond the row.
  if (sh > 24) v |= (w[1] ^ inv) << (32 - sh);
  return v & 0xFF;
}

}  // namespace

void RasterImageTransparentC16(const std::uint16_t* src, std::uint32_t srcStride,
                               std::uint32_t srcx, std::uint16_t* dst, std::uint32_t dstStride,
                               std::uint32_t dstx, const std::uint32_t* alpha,
                               std::uint32_t alphaStride, std::uint32_t alphax,
                               std::uint32_t width, std::uint32_t height, std::uint32_t invert) {
  if (width == 0 || height == 0) return;
  // The mask has one bit per pixel, so each unit of alphaStride covers 32 pixels.
  const Plane planes[] = {{src, srcStride, 1, srcx, height, width, 16},
                          {dst, dstStride, 1, dstx, height, width, 16},
                          {alpha, alphaStride, 32, alphax, height, width, 1}};
  if (!check_planes("RasterImageTransparentC16", planes, 3)) return;
  // Lane k tests bit k, so the lowest mask bit belongs to the first pixel.
  const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint16_t* s = src + std::size_t(y) * srcStride + srcx;
    std::uint16_t* d = dst + std::size_t(y) * dstStride + dstx;
    const std::uint32_t* m = alpha + std::size_t(y) * alphaStride;
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      // Comparing with the bit itself rather than with zero gives all ones where the mask bit is
      // set, which can be used directly to select the source.
      const __m128i take = _mm_cmpeq_epi16(
          _mm_and_si128(_mm_set1_epi16(short(mask_bits8(m, alphax + x, invert))), bits), bits);
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
      // All eight pixels are written, and those not selected get their old value back.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_or_si128(_mm_and_si128(take, sv), _mm_andnot_si128(take, dv)));
    }
    for (; x < width; ++x) {
      const std::uint32_t p = alphax + x;
      // Subtracting from zero turns the bit into a full mask, 0 or 0xFFFFFFFF, so the pixel is
      // chosen without a branch.
      const std::uint32_t take = 0u - (((m[p >> 5] ^ invert) >> (p & 31)) & 1);
      d[x] = std::uint16_t((s[x] & take) | (d[x] & ~take));
    }
  }
}

void RasterGlobalAlphaBlendC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                               std::uint8_t alpha, std::uint32_t width, std::uint32_t height,
                               std::uint16_t foreground) {
  // Alpha 0 would leave every pixel as it is, so it returns along with the empty rectangles.
  if (width == 0 || height == 0 || alpha == 0) return;
  const Plane plane{dst, dstStride, 1, dstx, height, width, 16};
  if (!check_planes("RasterGlobalAlphaBlendC16", &plane, 1)) return;
  if (alpha == 128) {
    // Both pixels halved with each channel's lowest bit dropped, then added.
    const std::uint16_t half = std::uint16_t((foreground & 0xF7DE) >> 1);
    // The mask 0xF7DE clears bits 0, 5 and 11, so the shift cannot push a bit into the channel
    // below, and two halves cannot carry into the one above. White over white gives 0x7BEF +
    // 0x7BEF = 0xF7DE here, where the general formula would keep 0xFFFF.
    const __m128i vh = _mm_set1_epi16(short(half)), vm = _mm_set1_epi16(short(0xF7DE));
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint16_t* d = dst + std::size_t(y) * dstStride + dstx;
      std::uint32_t x = 0;
      for (; x + 8 <= width; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        v = _mm_add_epi16(_mm_srli_epi16(_mm_and_si128(v, vm), 1), vh);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), v);
      }
      for (; x < width; ++x) d[x] = std::uint16_t(((d[x] & 0xF7DE) >> 1) + half);
    }
    return;
  }
  // (fg * a + d * (256 - a)) >> 8 == d + floor(a * (fg - d) / 256).
  const Ch8 f8 = split(_mm_set1_epi16(short(foreground)));
  // Alpha runs to 255 but the divisor is 256, so full alpha may stop one step short: red 0 towards
  // 31 gives 7905 >> 8 = 30.
  const __m128i va = _mm_set1_epi16(alpha);
  const std::uint32_t a = alpha;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint16_t* d = dst + std::size_t(y) * dstStride + dstx;
    std::uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const Ch8 dv = split(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x)));
      const __m128i out =
          join(lerp<8>(dv.r, f8.r, va), lerp<8>(dv.g, f8.g, va), lerp<8>(dv.b, f8.b, va));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
    for (; x < width; ++x) {
      const std::uint32_t dp = d[x];
      d[x] = pack565(lerp1<8>(r5(dp), r5(foreground), a), lerp1<8>(g6(dp), g6(foreground), a),
                     lerp1<8>(b5(dp), b5(foreground), a));
    }
  }
}

namespace {

// One channel (bits Shift..Shift+7) of eight 32-bit pixels in 16-bit lanes.
template <int Shift>
inline __m128i channel8(__m128i lo, __m128i hi) {
  // Each lane is at most 255, so the signed saturation of the pack never alters a value. Pixels
  // from lo fill the first four lanes, which keeps the order.
  const __m128i m = _mm_set1_epi32(255);
  return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, Shift), m),
                         _mm_and_si128(_mm_srli_epi32(hi, Shift), m));
}

// Eight pixels at a time; returns the number of pixels done. Per pixel:
// alpha 0 keeps everything; otherwise each channel is
// min(255, c_s + ((c_d * (255 - a)) >> 8)) over the zero-filled widened
// destination, which for alpha 255 is the source itself. With an alpha
// plane, a plane byte of 0 takes the source colour, and the plane becomes
// a + ((da * (255 - a)) >> 8) unless it was 255.
template <bool Rgba, bool Plane>
std::uint32_t premul_row8(const std::uint32_t* s, std::uint16_t* d, std::uint8_t* da,
                          std::uint32_t width) {
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255);
  std::uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4));
    __m128i a, r, g, b;
    // Rgba has alpha in the lowest byte and red in the highest; the other layout has alpha on top
    // and blue lowest. From here on both share the same steps.
    if (Rgba) {
      r = channel8<24>(lo, hi), g = channel8<16>(lo, hi), b = channel8<8>(lo, hi);
      a = channel8<0>(lo, hi);
    } else {
      a = channel8<24>(lo, hi), r = channel8<16>(lo, hi), g = channel8<8>(lo, hi);
      b = channel8<0>(lo, hi);
    }
    const __m128i ia = _mm_sub_epi16(c255, a);
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
    const Ch8 dc = split(dv);
    auto mix = [&](__m128i cs, __m128i cd8) {
      // The product can reach 252 * 255 = 64260, which is negative as a signed lane, so the shift
      // must be the logical one. The sum stays below 512, so the signed minimum is correct.
      __m128i v = _mm_add_epi16(cs, _mm_srli_epi16(_mm_mullo_epi16(cd8, ia), 8));
      return _mm_min_epi16(v, c255);
    };
    // The low bits are filled with zeros, so full red counts as 248 and not 255. premul_tail
    // widens in the same way, and the two must agree.
    const __m128i br = mix(r, _mm_slli_epi16(dc.r, 3));
    const __m128i bg = mix(g, _mm_slli_epi16(dc.g, 2));
    const __m128i bb = mix(b, _mm_slli_epi16(dc.b, 3));
    // The limit of 255 in mix guarantees values that fit 5, 6 and 5 bits, as join requires.
    __m128i out = join(_mm_srli_epi16(br, 3), _mm_srli_epi16(bg, 2), _mm_srli_epi16(bb, 3));
    const __m128i keep = _mm_cmpeq_epi16(a, zero);
    if (Plane) {
      // Loads exactly eight plane bytes, one for each pixel of the group.
      const __m128i pa =
          _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(da + x)), zero);
      const __m128i fresh = _mm_cmpeq_epi16(pa, zero);
      // Where the plane byte is 0 the old colour has no weight, so the source colour is stored
      // without any background.
      const __m128i narrowed =
          join(_mm_srli_epi16(r, 3), _mm_srli_epi16(g, 2), _mm_srli_epi16(b, 3));
      out = _mm_or_si128(_mm_and_si128(fresh, narrowed), _mm_andnot_si128(fresh, out));
      // With a source alpha of 128 over a plane byte of 128, this gives 128 + (128 * 127 >> 8) =
      // 191. The result cannot pass 255, so the later pack loses nothing.
      __m128i na = _mm_add_epi16(a, _mm_srli_epi16(_mm_mullo_epi16(pa, ia), 8));
      // A plane byte of 255 must be left out of the formula, which rounds down: alpha 1 over 255
      // would give 1 + 253 = 254 and full coverage would slowly fade.
      const __m128i full = _mm_or_si128(keep, _mm_cmpeq_epi16(pa, c255));
      na = _mm_or_si128(_mm_and_si128(full, pa), _mm_andnot_si128(full, na));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(da + x), _mm_packus_epi16(na, na));
    }
    // Applied last so that it overrides the plane choice above: a pixel with alpha 0 stays
    // unchanged even where the plane byte is 0.
    out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
  }
  // A multiple of eight; premul_tail continues from this pixel.
  return x;
}

// Declared ahead because premul_blend uses it before its definition.
template <bool Rgba>
void premul_tail(const std::uint32_t* s, std::uint16_t* d, std::uint8_t* da, std::uint32_t x,
                 std::uint32_t width);

// Premultiplied 32-bit source over RGB565 (+ optional alpha plane).
template <bool Rgba>
void premul_blend(const char* logName, const char* apiName, const std::uint32_t* src,
                  std::uint32_t srcStride, int srcFlip, std::uint16_t* dst,
                  std::uint32_t dstStride, std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
                  std::uint32_t width, std::uint32_t height) {
  // The stride tests come before the zero-size return, so an empty call with a bad stride is still
  // logged.
  if (signed32(srcStride) < 0 || signed32(dstStride) < 0) {
    log(1, "Illegal negative stride in %s", logName);
    return;
  }
  const int w = signed32(width);
  // The alpha stride counts only when there is an alpha plane, so callers without one may pass any
  // non-meaningful value.
  if ((dstAlpha && signed32(dstAlphaStride) < w) || signed32(srcStride) < w ||
      signed32(dstStride) < w) {
    log(1, "Stride cannot be less than width in %s", logName);
    return;
  }
  if (width == 0 || height == 0) return;
  // Without an alpha plane its entry gets a height of 0, so the array always has three entries and
  // describes no rows for the missing one.
  const Plane planes[] = {{src, srcStride, 1, 0, height, width, 32},
                          {dst, dstStride, 1, 0, height, width, 16},
                          {dstAlpha, dstAlphaStride, 1, 0, dstAlpha ? height : 0, width, 8}};
  if (!check_planes(apiName, planes, 3)) return;
  for (std::uint32_t y = 0; y < height; ++y) {
    // With srcFlip the source is read from the bottom up: at height 4, destination row 0 takes
    // source row 3. The destination and its alpha plane keep their order.
    const std::uint32_t* s = src + std::size_t(srcFlip ? height - 1 - y : y) * srcStride;
    std::uint16_t* d = dst + std::size_t(y) * dstStride;
    std::uint8_t* da = dstAlpha ? dstAlpha + std::size_t(y) * dstAlphaStride : nullptr;
    // Both calls do the same blend; the template argument leaves the plane work out where there is
    // none.
    const std::uint32_t x = da ? premul_row8<Rgba, true>(s, d, da, width)
                               : premul_row8<Rgba, false>(s, d, nullptr, width);
    premul_tail<Rgba>(s, d, da, x, width);
  }
}

// The pixels from `x` on, one at a time.
template <bool Rgba>
void premul_tail(const std::uint32_t* s, std::uint16_t* d, std::uint8_t* da, std::uint32_t x,
                 std::uint32_t width) {
  for (; x < width; ++x) {
    const std::uint32_t v = s[x];
    std::uint32_t a, r, g, b;
    if (Rgba) {
      a = v & 255, r = v >> 24, g = (v >> 16) & 255, b = (v >> 8) & 255;
    } else {
      a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    }
    // Neither the colour nor the plane byte changes, matching keep in premul_row8.
    if (a == 0) continue;
    const std::uint32_t dalpha = da ? da[x] : 0;
    // Both cases need no arithmetic. With alpha 255 the destination has weight 0, and over a plane
    // byte of 0 the new alpha is simply a. The values equal those of the vector path, so a pixel
    // does not depend on which loop handles it.
    if (a == 255 || (da && dalpha == 0)) {
      d[x] = narrow888(r, g, b);
      if (da) da[x] = std::uint8_t(a);
      continue;
    }
    const std::uint32_t ia = 255 - a, dp = d[x];
    // Sums are saturated: a source that is not premultiplied must not
    // spill into the neighbouring channel.
    std::uint32_t cr = r + ((r5(dp) << 3) * ia >> 8);
    // With alpha 128, green 100 and a destination green of 63, this is 100 + (252 * 127 >> 8) =
    // 225.
    std::uint32_t cg = g + ((g6(dp) << 2) * ia >> 8);
    std::uint32_t cb = b + ((b5(dp) << 3) * ia >> 8);
    cr = cr > 255 ? 255 : cr;
    cg = cg > 255 ? 255 : cg;
    cb = cb > 255 ? 255 : cb;
    d[x] = narrow888(cr, cg, cb);
    if (da && dalpha != 255) da[x] = std::uint8_t(a + ((dalpha * ia) >> 8));
  }
}

}  // namespace

void RasterAlphaBlendARGB8888toRGB565A8Pre(const std::uint32_t* src, std::uint32_t srcStride,
                                           int srcFlip, std::uint16_t* dst,
                                           std::uint32_t dstStride, std::uint8_t* dstAlpha,
                                           std::uint32_t dstAlphaStride, std::uint32_t width,
                                           std::uint32_t height) {
  // The first name goes into the stride messages and the second into check_planes. They differ in
  // one capital letter, so they are not interchangeable in the log.
  premul_blend<false>("RasterAlphaBlendARGB8888ToRGB565A8Pre",
                      "RasterAlphaBlendARGB8888toRGB565A8Pre", src, srcStride, srcFlip, dst,
                      dstStride, dstAlpha, dstAlphaStride, width, height);
}

void RasterAlphaBlendRGBA8888toRGB565A8Pre(const std::uint32_t* src, std::uint32_t srcStride,
                                           int srcFlip, std::uint16_t* dst,
                                           std::uint32_t dstStride, std::uint8_t* dstAlpha,
                                           std::uint32_t dstAlphaStride, std::uint32_t width,
                                           std::uint32_t height) {
  // The same blend for pixels with alpha in the lowest byte.
  premul_blend<true>("RasterAlphaBlendRGBA8888ToRGB565A8Pre",
                     "RasterAlphaBlendRGBA8888toRGB565A8Pre", src, srcStride, srcFlip, dst,
                     dstStride, dstAlpha, dstAlphaStride, width, height);
}

namespace {

// Eight pixels from eight monochrome bits (bit 0 first).
inline void mono8(std::uint16_t* d, std::uint32_t v, std::uint16_t fg, std::uint16_t bg) {
  // Bit k selects the colour of pixel k: fg where it is set, bg where it is clear. Only the low
  // eight bits of v matter.
  const __m128i bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  const __m128i on = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(short(v)), bits), bits);
  const __m128i out = _mm_or_si128(_mm_and_si128(on, _mm_set1_epi16(short(fg))),
                                   _mm_andnot_si128(on, _mm_set1_epi16(short(bg))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
}
// Eight 32-bit pixels fill two registers, so bits 0 to 3 select the first four and bits 4 to 7 the
// others. mono_expand reaches the right overload through its pixel type.
inline void mono8(std::uint32_t* d, std::uint32_t v, std::uint32_t fg, std::uint32_t bg) {
  const __m128i lo = _mm_setr_epi32(1, 2, 4, 8), hi = _mm_setr_epi32(16, 32, 64, 128);
  const __m128i vv = _mm_set1_epi32(int(v)), f = _mm_set1_epi32(int(fg)),
                g = _mm_set1_epi32(int(bg));
  const __m128i on0 = _mm_cmpeq_epi32(_mm_and_si128(vv, lo), lo);
  const __m128i on1 = _mm_cmpeq_epi32(_mm_and_si128(vv, hi), hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_or_si128(_mm_and_si128(on0, f), _mm_andnot_si128(on0, g)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4),
                   _mm_or_si128(_mm_and_si128(on1, f), _mm_andnot_si128(on1, g)));
}

// Monochrome expansion. type 0: source row y gives destination row y;
// type 1: source row c is drawn down destination column dstx + c. In both
// the source x offset is the bit where each source row starts.
template <typename T>
void mono_expand(const char* name, const std::uint8_t* src, std::uint32_t srcStride,
                 std::uint32_t srcx, T* dst, std::uint32_t dstStride, std::uint32_t dstx,
                 std::uint32_t width, std::uint32_t height, T fg, T bg, std::uint32_t type) {
  if (width == 0 || height == 0) return;
  if (type > 1) {
    log(1, "Invalid parameters for %s API", name);
    return;
  }
  // Type 1 swaps the roles of the sides: a destination 5 wide and 12 high needs 5 source rows of
  // 12 bits. The source check below depends on this swap, while the destination is always height
  // rows of width pixels.
  const std::uint32_t srows = type == 0 ? height : width, sbits = type == 0 ? width : height;
  const Plane planes[] = {{src, srcStride, 8, srcx, srows, sbits, 1},
                          {dst, dstStride, 1, dstx, height, width, sizeof(T) * 8}};
  if (!check_planes(name, planes, 2)) return;
  // Since bg ^ diff is fg, masking diff with all ones or all zeros picks one of the two colours
  // without a branch.
  const T diff = T(fg ^ bg);
  if (type == 0) {
    for (std::uint32_t r = 0; r < srows; ++r) {
      const std::uint8_t* s = src + std::size_t(r) * srcStride;
      T* d = dst + std::size_t(r) * dstStride + dstx;
      std::uint32_t b = 0;
      for (; b + 8 <= sbits; b += 8) {
        // Eight source bits spread over eight pixels.
        const std::uint32_t p = srcx + b;
        std::uint32_t v = s[p >> 3] >> (p & 7);
        // For p = 5 three bits come from the first byte and five from the next. When p is a
        // multiple of 8 a single byte holds all of them, and the next one may be past the row, so
        // it is not read.
        if (p & 7) v |= std::uint32_t(s[(p >> 3) + 1]) << (8 - (p & 7));
        mono8(d + b, v & 0xFF, fg, bg);
      }
      for (; b < sbits; ++b) {
        const std::uint32_t p = srcx + b;
        // Becomes all ones or all zeros in the pixel type, as the mask for diff.
        const T bit = T(0u - ((s[p >> 3] >> (p & 7)) & 1u));
        d[b] = T(bg ^ (diff & bit));
      }
    }
    return;
  }
  // Going down a column, consecutive bits land dstStride pixels apart, so there is no group of
  // eight to store at once and each bit is written by itself.
  for (std::uint32_t r = 0; r < srows; ++r) {
    const std::uint8_t* s = src + std::size_t(r) * srcStride;
    T* d = type == 0 ? dst + std::size_t(r) * dstStride + dstx : dst + dstx + r;
    const std::size_t step = type == 0 ? 1 : dstStride;
    for (std::uint32_t b = 0; b < sbits; ++b) {
      const std::uint32_t p = srcx + b;
      const T bit = T(0u - ((s[p >> 3] >> (p & 7)) & 1u));
      d[b * step] = T(bg ^ (diff & bit));
    }
  }
}

}  // namespace

void RasterConvertMonochromeToColour(const std::uint8_t* src, std::uint32_t srcStride,
                                     std::uint32_t srcx, std::uint16_t* dst,
                                     std::uint32_t dstStride, std::uint32_t dstx,
                                     std::uint32_t width, std::uint32_t height,
                                     std::uint16_t foreground, std::uint16_t background,
                                     std::uint32_t type) {
  // The pixel type sets both the size of a destination element and the mono8 overload used.
  // dstStride counts those elements, while srcStride counts bytes.
  mono_expand<std::uint16_t>("RasterConvertMonochromeToColour", src, srcStride, srcx, dst,
                             dstStride, dstx, width, height, foreground, background, type);
}

void RasterConvertMonochromeToColourC32(const std::uint8_t* src, std::uint32_t srcStride,
                                        std::uint32_t srcx, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t dstx,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t foreground, std::uint32_t background,
                                        std::uint32_t type) {
  mono_expand<std::uint32_t>("RasterConvertMonochromeToColourC32", src, srcStride, srcx, dst,
                             dstStride, dstx, width, height, foreground, background, type);
}

void RasterMonochromeTranspose(const std::uint8_t* src, std::uint32_t srcStride,
                               std::uint8_t* dst, std::uint32_t dstStride, std::uint32_t width,
                               std::uint32_t height) {
  // Only the height is tested: with a width of 0 the destination rows are still cleared below.
  if (height == 0) return;
  // Source: `width` rows of `height` bits; destination: `height` rows of
  // dstStride bytes, cleared whole, `width` bits used.
  const Plane planes[] = {{src, srcStride, 8, 0, width, height, 1},
                          {dst, dstStride, 1, 0, height, dstStride, 8},
                          {dst, dstStride, 8, 0, height, width, 1}};
  if (!check_planes("RasterMonochromeTranspose", planes, 3)) return;
  // The loops only set bits, so old ones would survive without this. Whole rows are cleared,
  // including the bytes beyond width, which is why the checks cover dstStride bytes per row as
  // well.
  if (dstStride) std::memset(dst, 0, std::size_t(dstStride) * height);
  // Rounded up to whole bytes: 12 source bits take two.
  const std::uint32_t bytes = (height + 7) / 8;
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint8_t* s = src + std::size_t(i) * srcStride;
    // Source row i becomes bit column i of the destination. For i = 10 that is byte 1 of each row
    // and bit value 4.
    std::uint8_t* col = dst + (i >> 3);
    const std::uint8_t bit = std::uint8_t(1u << (i & 7));
    for (std::uint32_t k = 0; k < bytes; ++k) {
      const std::uint32_t b = s[k];
      // The last byte may be partly used: at height 12 the second byte supplies four bits. Its
      // padding bits are ignored, as they would otherwise set bits in rows past the destination.
      const std::uint32_t n = height - k * 8 < 8 ? height - k * 8 : 8;
      // Byte k of a source row covers destination rows 8k to 8k + 7.
      std::uint8_t* row = col + std::size_t(k) * 8 * dstStride;
      // Bit t goes to the row t strides further down. OR keeps the bits that earlier source rows
      // put in the same byte.
      for (std::uint32_t t = 0; t < n; ++t)
        row[std::size_t(t) * dstStride] |= std::uint8_t(bit & (0u - ((b >> t) & 1u)));
    }
  }
}

}  // namespace root
