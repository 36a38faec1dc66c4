// The versatile alpha blend: RGB565 over RGB565 with any combination of a
// source alpha plane (8- or 4-bit), a destination alpha plane and a global
// alpha, on a 0..256 alpha scale with 6-bit channels.
#include <emmintrin.h>

#include "blit_internal.h"
#include "graphics/blit.h"

namespace root {

using namespace blit;

namespace {

// X(v) maps 0..255 onto 0..256.
constexpr std::uint32_t X(std::uint32_t v) { return v + (v >> 7); }

// Reciprocal table: entry n = M << 16 | S with (v * M) >> S close to v / n.
// S is the largest shift not above 16 for which M, the integer nearest to
// 2^S / n, is odd; entry 0 is 0.
struct Reciprocals {
  // Indexed directly by an output alpha on the 0..256 scale, hence 257 entries. An odd M is at
  // most 65535, so it fits the upper half of the word. The constructor starts at n = 1, which
  // leaves entry 0 as M = 0, S = 0 and turns a division by zero alpha into a result of 0.
  std::uint32_t e[257];
  constexpr Reciprocals() : e{} {
    for (std::uint32_t n = 1; n <= 256; ++n) {
      // The search always ends in a hit: for n up to 256 some power of two lies between n / 2 and
      // 3n / 2, and there the rounded quotient is 1, which is odd.
      for (int s = 16; s >= 0; --s) {
        // Rounds 2^s / n to nearest by computing (2^(s+1) + n) / (2n) in integers. For n = 7, s =
        // 16 gives 9362, which is even, so s = 15 is tried next and gives 4681, which is kept.
        std::uint32_t m = ((std::uint32_t(1) << (s + 1)) + n) / (2 * n);
        if (m & 1) {
          e[n] = m << 16 | std::uint32_t(s);
          break;
        }
      }
    }
  }
};
constexpr Reciprocals kRecip;
// These checks pin sample entries at compile time, including both ends of the range. Entry 29
// takes several steps: s = 16 gives 2260 and s = 15 gives 1130, both even, then s = 14 gives 565.
// A change to the rounding or the search order stops the build here instead of shifting blended
// colours.
static_assert(kRecip.e[1] == (1u << 16 | 0));
static_assert(kRecip.e[2] == (1u << 16 | 1));
static_assert(kRecip.e[3] == (21845u << 16 | 16));
static_assert(kRecip.e[7] == (4681u << 16 | 15));
static_assert(kRecip.e[29] == (565u << 16 | 14));
static_assert(kRecip.e[255] == (257u << 16 | 16));
static_assert(kRecip.e[256] == (1u << 16 | 8));

// Used as a template argument of kernel(), so the choice of plane format is fixed per
// instantiation and not tested per pixel at run time.
enum SrcAlpha { kNone, kA8, kA4 };

// Strides and x offsets count elements of their own plane: pixels for colour, bytes for 8-bit
// alpha and nibbles for 4-bit alpha. A 4-bit row may therefore begin in the middle of a byte.
// dstAlpha may be null for kernels built without DstA, and srcAlpha for those built with kNone.
struct Args {
  const std::uint16_t* src;
  std::uint32_t srcStride, srcx;
  const std::uint8_t* srcAlpha;
  std::uint32_t srcAlphaStride, srcAlphax;
  std::uint16_t* dst;
  std::uint32_t dstStride, dstx;
  std::uint8_t* dstAlpha;
  std::uint32_t dstAlphaStride, dstAlphax;
  // globalAlpha is kept in its 0..255 form here; kernel() converts it to the 0..256 scale.
  std::uint32_t width, height, globalAlpha;
  std::uint16_t transCol;
};

// Nibble `i` of a 4-bit plane: even indexes in the low nibble.
inline std::uint32_t nibble(const std::uint8_t* plane, std::size_t i) {
  return (plane[i >> 1] >> ((i & 1) * 4)) & 15;
}

// Eight 4-bit alphas starting at nibble index i, widened to 16-bit lanes.
inline __m128i nibbles8(const std::uint8_t* plane, std::size_t i) {
  const std::uint8_t* b = plane + (i >> 1);
  std::uint64_t w = load32(b);
  // From an odd index the eighth nibble sits in the low half of a fifth byte: index 3 covers the
  // high half of byte 1 through the low half of byte 5. That byte is touched only in the odd case,
  // because with an even index it holds none of the wanted nibbles and may lie beyond the plane.
  if (i & 1) w = (w | std::uint64_t(b[4]) << 32) >> 4;
  const __m128i v = _mm_cvtsi32_si128(int(std::uint32_t(w)));
  const __m128i m = _mm_set1_epi8(15);
  __m128i lo = _mm_and_si128(v, m);
  // SSE2 has no byte shift, so the 16-bit shift drags bits across from the neighbouring byte; the
  // mask removes them. Interleaving lo before hi then restores index order, since the low nibble
  // comes first.
  __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), m);
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(lo, hi), _mm_setzero_si128());
}

// X() on 16-bit lanes.
inline __m128i X8(__m128i v) { return _mm_add_epi16(v, _mm_srli_epi16(v, 7)); }

// (a * b) >> 8 for 16-bit lanes whose product stays below 2^24.
inline __m128i mul_shr8(__m128i a, __m128i b) {
  // The product needs more than 16 bits, so its two halves are joined. At full alpha, 256 * 256 =
  // 65536 has a low half of 0 and a high half of 1, which gives 256; the low half alone would give
  // 0. The bound in the comment above keeps the high half under 256, so shifting it left by 8
  // loses nothing.
  return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, b), 8),
                      _mm_srli_epi16(_mm_mullo_epi16(a, b), 8));
}

// Over an opaque destination: out6 = d6 + floor(E * (s6 - d6) / 256) per
// channel, with red and blue widened by the inverted low bit of green.
inline __m128i blend_opaque8(__m128i s, __m128i d, __m128i e) {
  const __m128i m63 = _mm_set1_epi16(63), m31 = _mm_set1_epi16(31), one = _mm_set1_epi16(1);
  __m128i sg = _mm_and_si128(_mm_srli_epi16(s, 5), m63);
  __m128i dg = _mm_and_si128(_mm_srli_epi16(d, 5), m63);
  __m128i sk = _mm_andnot_si128(sg, one), dk = _mm_andnot_si128(dg, one);
  __m128i sr = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(s, 11), 1), sk);
  __m128i dr = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(d, 11), 1), dk);
  __m128i sb = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(s, m31), 1), sk);
  __m128i db = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(d, m31), 1), dk);
  // The arithmetic shift rounds toward minus infinity, so the direction of the blend matters. With
  // e = 128, going from 63 to 0 gives 63 + floor(-31.5) = 31, and going from 0 to 63 also gives
  // 31.
  __m128i r = _mm_add_epi16(dr, _mm_srai_epi16(_mm_mullo_epi16(e, _mm_sub_epi16(sr, dr)), 8));
  __m128i g = _mm_add_epi16(dg, _mm_srai_epi16(_mm_mullo_epi16(e, _mm_sub_epi16(sg, dg)), 8));
  __m128i b = _mm_add_epi16(db, _mm_srai_epi16(_mm_mullo_epi16(e, _mm_sub_epi16(sb, db)), 8));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 1), 11), _mm_slli_epi16(g, 5)),
                      _mm_srli_epi16(b, 1));
}

// Scalar twin of blend_opaque8, used for the pixels left over at the end of a row. The two must
// agree bit for bit, or the right edge of a blit would differ visibly from its body. The operands
// are signed so that the shift of a negative product floors as it does in the vector version.
inline std::uint16_t blend_opaque1(std::uint32_t s, std::uint32_t d, std::int32_t e) {
  const std::int32_t sg = std::int32_t(g6(s)), dg = std::int32_t(g6(d));
  const std::int32_t sk = ~sg & 1, dk = ~dg & 1;
  const std::int32_t sr = std::int32_t(r5(s)) << 1 | sk, dr = std::int32_t(r5(d)) << 1 | dk;
  const std::int32_t sb = std::int32_t(b5(s)) << 1 | sk, db = std::int32_t(b5(d)) << 1 | dk;
  const std::int32_t r = dr + ((e * (sr - dr)) >> 8);
  const std::int32_t g = dg + ((e * (sg - dg)) >> 8);
  const std::int32_t b = db + ((e * (sb - db)) >> 8);
  return pack565(std::uint32_t(r) >> 1, std::uint32_t(g), std::uint32_t(b) >> 1);
}

// Over a destination with an alpha plane. The 6-bit quotient can reach 64
// when a near-white source meets a near-white destination; it is clamped to
// 63 so that white stays white.
inline std::uint16_t blend_dsta1(std::uint32_t s, std::uint32_t d, std::uint32_t e,
                                 std::uint8_t* da) {
  // The old alpha is read here, before it is overwritten below, because both the new alpha and the
  // destination's colour weight depend on it.
  const std::uint32_t D = X(*da);
  // The destination's weight scaled by 256, at most 65536. It is kept unrounded for the colour
  // sum, while ao takes the rounded value.
  const std::uint32_t T = (256 - e) * D;
  // Adding 127 rounds to nearest with exact halves going down, and ao stays within 0..256. The
  // store that follows undoes X(): 256 becomes 255 and 129 becomes 128. X() never yields 128, but
  // ao can, and it is stored as 127.
  const std::uint32_t ao = e + ((T + 127) >> 8);
  *da = std::uint8_t(ao - (ao >= 128 ? 1 : 0));
  // With ao = 0 both M and S are 0, so a fully transparent result is written as black with alpha
  // 0.
  const std::uint32_t rc = kRecip.e[ao], M = rc >> 16, S = rc & 0xFFFF;
  const std::uint32_t sg = g6(s), dg = g6(d);
  // Unlike the opaque blend, red and blue are widened with the low bit of green as it is, not
  // inverted. White therefore becomes 63 in all three channels, and black stays 0.
  const std::uint32_t sk = sg & 1, dk = dg & 1;
  const std::uint32_t sr = r5(s) << 1 | sk, dr = r5(d) << 1 | dk;
  const std::uint32_t sb = b5(s) << 1 | sk, db = b5(d) << 1 | dk;
  auto ch = [&](std::uint32_t s6, std::uint32_t d6) {
    // v is the weighted sum scaled by 256, at most about 63 * 256, so v * M fits in 32 bits.
    // Example with e = 12, D = 12 and both channels 63: T = 2928, ao = 23, v = 756 + 720 = 1476,
    // and 1476 * 2849 >> 16 = 64. Unclamped, that would spill out of the channel's field when
    // packed.
    std::uint32_t v = e * s6 + ((T * d6) >> 8);
    std::uint32_t o = (v * M) >> S;
    return o > 63 ? 63u : o;
  };
  return pack565(ch(sr, dr) >> 1, ch(sg, dg), ch(sb, db) >> 1);
}

// One kernel body for every variant: A is the kind of source alpha plane,
// Glbl whether a global alpha scales it, DstA whether the destination has
// an alpha plane, Trans whether one source colour is skipped.
template <SrcAlpha A, bool Glbl, bool DstA, bool Trans>
void kernel(const Args& k) {
  // globalAlpha must not exceed 255; then xg is at most 256, the range the blend functions rely
  // on.
  const std::uint32_t xg = X(k.globalAlpha);
  const __m128i vxg = _mm_set1_epi16(short(xg));
  const __m128i vkey = _mm_set1_epi16(short(k.transCol));
  for (std::uint32_t y = 0; y < k.height; ++y) {
    const std::uint16_t* s = k.src + std::size_t(y) * k.srcStride + k.srcx;
    std::uint16_t* d = k.dst + std::size_t(y) * k.dstStride + k.dstx;
    const std::uint8_t* a8 = nullptr;
    // A 4-bit plane is addressed by nibble index from its start, because a pointer cannot name
    // half a byte. The row offset is computed in std::size_t so that large planes do not wrap at
    // 32 bits.
    std::size_t a4 = 0;
    if (A == kA8) a8 = k.srcAlpha + std::size_t(y) * k.srcAlphaStride + k.srcAlphax;
    if (A == kA4) a4 = std::size_t(y) * k.srcAlphaStride + k.srcAlphax;
    std::uint8_t* da = DstA ? k.dstAlpha + std::size_t(y) * k.dstAlphaStride + k.dstAlphax
                            : nullptr;
    std::uint32_t x = 0;
    // The vector loop serves opaque destinations only. With a destination alpha plane, x stays 0
    // and the scalar loop below handles the whole row, since every pixel there needs its own
    // reciprocal looked up. For an opaque row of width 19, two vector passes cover 16 pixels and
    // the scalar loop the last 3.
    if (!DstA) {
      for (; x + 8 <= k.width; x += 8) {
        __m128i e;
        if (A == kNone) {
          // Without a source plane the global alpha is the entire source weight, so it applies
          // here whatever Glbl says.
          e = vxg;
        } else {
          __m128i a;
          if (A == kA8) {
            a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a8 + x)),
                                  _mm_setzero_si128());
          } else {
            a = nibbles8(k.srcAlpha, a4 + x);
            // Multiplying by 17 spreads 0..15 evenly over 0..255, so nibble 15 becomes 255 and
            // then 256 after X8, which is full opacity.
            a = _mm_add_epi16(_mm_slli_epi16(a, 4), a);  // 17 n
          }
          e = X8(a);
          if (Glbl) e = mul_shr8(e, vxg);
        }
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        __m128i out = blend_opaque8(sv, dv, e);
        if (Trans) {
          // Lanes whose source equals the key are all ones in the mask and take the old
          // destination; the others take the blend. The test uses the unblended source pixel.
          __m128i keep = _mm_cmpeq_epi16(sv, vkey);
          out = _mm_or_si128(_mm_and_si128(keep, dv), _mm_andnot_si128(keep, out));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
      }
    }
    for (; x < k.width; ++x) {
      std::uint32_t e;
      if (A == kNone) {
        e = xg;
      } else {
        // Must follow the same steps as the vector path: widen, apply X, then scale by xg with the
        // fraction dropped.
        e = A == kA8 ? X(a8[x]) : X(17 * nibble(k.srcAlpha, a4 + x));
        if (Glbl) e = (e * xg) >> 8;
      }
      if (DstA) {
        d[x] = blend_dsta1(s[x], d[x], e, da + x);
      } else {
        std::uint16_t out = blend_opaque1(s[x], d[x], std::int32_t(e));
        // The key is consulted only in this opaque branch; the branch for a destination alpha
        // plane ignores Trans.
        d[x] = Trans && s[x] == k.transCol ? d[x] : out;
      }
    }
  }
}

Args make(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
          const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
          std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx, std::uint8_t* dstAlpha,
          std::uint32_t dstAlphaStride, std::uint32_t dstAlphax, std::uint32_t width,
          std::uint32_t height, std::uint32_t globalAlpha, std::uint16_t transCol = 0) {
  // The initialisers are matched to the fields of Args by position. Many neighbours share a type,
  // so a reordering on either side would still compile and silently swap strides and offsets.
  return Args{src,      srcStride,      srcx,      srcAlpha, srcAlphaStride, srcAlphax,
              dst,      dstStride,      dstx,      dstAlpha, dstAlphaStride, dstAlphax,
              width,    height,         globalAlpha, transCol};
}

}  // namespace

// Goes straight to the kernel without checking arguments: pointers, extents and a globalAlpha of
// at most 255 are up to the caller.
void RasterVersatileAlphaBlendGlblA8C16(const std::uint16_t* src, std::uint32_t srcStride,
                                        std::uint32_t srcx, std::uint16_t* dst,
                                        std::uint32_t dstStride, std::uint32_t dstx,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t globalAlpha, int useTransCol,
                                        std::uint16_t transCol) {
  const Args a = make(src, srcStride, srcx, nullptr, 0, 0, dst, dstStride, dstx, nullptr, 0, 0,
                      width, height, globalAlpha, transCol);
  // The run-time flag picks an instantiation, so the key comparison is absent from the loop when
  // no key is used.
  if (useTransCol)
    kernel<kNone, true, false, true>(a);
  else
    kernel<kNone, true, false, false>(a);
}

// Updates both destination planes in place: each pixel's new alpha goes to dstAlpha and its colour
// is divided by that alpha.
void RasterVersatileAlphaBlendGlblA8DstA8C16(const std::uint16_t* src, std::uint32_t srcStride,
                                             std::uint32_t srcx, std::uint16_t* dst,
                                             std::uint32_t dstStride, std::uint32_t dstx,
                                             std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
                                             std::uint32_t dstAlphax, std::uint32_t width,
                                             std::uint32_t height, std::uint32_t globalAlpha) {
  kernel<kNone, true, true, false>(make(src, srcStride, srcx, nullptr, 0, 0, dst, dstStride, dstx,
                                        dstAlpha, dstAlphaStride, dstAlphax, width, height,
                                        globalAlpha));
}

// GA_PARAM follows height with no comma in between, so it must be empty or bring its own. GA is
// the value handed to make(); when GLBL is false the kernel never applies it to the plane's alpha.
#define VAB_NODST(NAME, A, GLBL, GA_PARAM, GA)                                                   \
  void NAME(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,             \
            const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax, \
            std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,                    \
            std::uint32_t width, std::uint32_t height GA_PARAM) {                               \
    kernel<A, GLBL, false, false>(make(src, srcStride, srcx, srcAlpha, srcAlphaStride,          \
                                       srcAlphax, dst, dstStride, dstx, nullptr, 0, 0, width,   \
                                       height, GA));                                            \
  }
#define VAB_DST(NAME, A, GLBL, GA_PARAM, GA)                                                     \
  void NAME(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,             \
            const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax, \
            std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,                    \
            std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,      \
            std::uint32_t width, std::uint32_t height GA_PARAM) {                               \
    kernel<A, GLBL, true, false>(make(src, srcStride, srcx, srcAlpha, srcAlphaStride,           \
                                      srcAlphax, dst, dstStride, dstx, dstAlpha,                \
                                      dstAlphaStride, dstAlphax, width, height, GA));           \
  }
// The leading comma is hidden behind a macro name because arguments are split before they are
// expanded. Written directly in the calls below, it would count as an argument separator.
#define GA_ARG , std::uint32_t globalAlpha

// Variants without a global alpha leave the parameter argument empty and pass 255, the opaque
// value.
VAB_NODST(RasterVersatileAlphaBlendGlblA8SrcA4C16, kA4, true, GA_ARG, globalAlpha)
VAB_NODST(RasterVersatileAlphaBlendGlblA8SrcA8C16, kA8, true, GA_ARG, globalAlpha)
VAB_NODST(RasterVersatileAlphaBlendSrcA4C16, kA4, false, , 255)
VAB_NODST(RasterVersatileAlphaBlendSrcA8C16, kA8, false, , 255)
VAB_DST(RasterVersatileAlphaBlendGlblA8SrcA4DstA8C16, kA4, true, GA_ARG, globalAlpha)
VAB_DST(RasterVersatileAlphaBlendGlblA8SrcA8DstA8C16, kA8, true, GA_ARG, globalAlpha)
VAB_DST(RasterVersatileAlphaBlendSrcA4DstA8C16, kA4, false, , 255)
VAB_DST(RasterVersatileAlphaBlendSrcA8DstA8C16, kA8, false, , 255)

#undef VAB_NODST
#undef VAB_DST
#undef GA_ARG

void RasterTransparentVersatileAlphaBlendC16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint32_t srcAlphaBitDepth, std::uint16_t* dst, std::uint32_t dstStride,
    std::uint32_t dstx, std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
    std::uint32_t dstAlphax, std::uint32_t globalAlpha, int useTransCol, std::uint16_t transCol,
    std::uint32_t width, std::uint32_t height) {
  static const char kName[] = "RasterTransparentVersatileAlphaBlendC16";
  // Shared by both rejection paths, so that either failure logs the full set of geometry arguments
  // before its own message.
  auto dump = [&] {
    log(1, "%s: src=0x%x srcStride=%d srcx=%d", kName, addr(src), i(srcStride), i(srcx));
    log(1, "%s: srcAlpha=0x%x srcAlphaStride=%d srcAlphax=%d srcAlphaBitDepth=%d", kName,
        addr(srcAlpha), i(srcAlphaStride), i(srcAlphax), i(srcAlphaBitDepth));
    log(1, "%s: dst=0x%x dstStride=%d dstx=%d", kName, addr(dst), i(dstStride), i(dstx));
    log(1, "%s: dstAlpha=0x%x dstAlphaStride=%d dstAlphax=%d", kName, addr(dstAlpha),
        i(dstAlphaStride), i(dstAlphax));
    log(1, "%s: globalAlpha=%d width=%d height=%d", kName, i(globalAlpha), i(width), i(height));
  };
  // A null alpha plane means that the plane is absent, so its stride and offset are checked only
  // when it is given. Null colour planes are refused.
  bool bad = !dst || !row_ok(dstStride, dstx, width) || !src || !row_ok(srcStride, srcx, width) ||
             (srcAlpha && !row_ok(srcAlphaStride, srcAlphax, width)) ||
             (dstAlpha && !row_ok(dstAlphaStride, dstAlphax, width)) || globalAlpha > 255;
  // A rectangle outside the address space is refused as well.
  if (!bad && width && height) {
    // Empty rectangles skip this step. The last argument is the element size in bits; a source
    // alpha depth other than 4 is measured as 8 here, and unsupported depths are turned away
    // further down.
    bad = !extent_ok(dst, dstStride, dstx, width, height, 16) ||
          !extent_ok(src, srcStride, srcx, width, height, 16) ||
          (srcAlpha && !extent_ok(srcAlpha, srcAlphaStride, srcAlphax, width, height,
                                  srcAlphaBitDepth == 4 ? 4 : 8)) ||
          (dstAlpha && !extent_ok(dstAlpha, dstAlphaStride, dstAlphax, width, height, 8));
  }
  if (bad) {
    dump();
    log(1, "Invalid parameters for %s API", kName);
    return;
  }
  // Comes after validation, so bad arguments are reported even for an empty rectangle. A zero
  // global alpha leaves both destination planes untouched, whereas the kernel would blacken pixels
  // whose alpha is already 0.
  if (width == 0 || height == 0 || globalAlpha == 0) return;
  // Colour keying has no kernel that also takes an alpha plane. Because the early return comes
  // first, an unsupported combination with nothing to draw returns without a message.
  if ((useTransCol && (srcAlpha || dstAlpha)) ||
      (srcAlpha && srcAlphaBitDepth != 8 && srcAlphaBitDepth != 4)) {
    dump();
    log(1, "%s: useTransCol=%d transCol=%x", kName, useTransCol, unsigned(transCol));
    log(1, "Unsupported parameters for %s API", kName);
    return;
  }
  // At 255 the scale factor is 256, and (e * 256) >> 8 is e again, so the variants without Glbl
  // give the same pixels and save a multiplication.
  const bool glbl = globalAlpha < 255;
  const Args a = make(src, srcStride, srcx, srcAlpha, srcAlphaStride, srcAlphax, dst, dstStride,
                      dstx, dstAlpha, dstAlphaStride, dstAlphax, width, height, globalAlpha,
                      transCol);
  if (srcAlpha && srcAlphaBitDepth == 8) {
    if (dstAlpha)
      glbl ? kernel<kA8, true, true, false>(a) : kernel<kA8, false, true, false>(a);
    else
      glbl ? kernel<kA8, true, false, false>(a) : kernel<kA8, false, false, false>(a);
  } else if (srcAlpha) {
    if (dstAlpha)
      glbl ? kernel<kA4, true, true, false>(a) : kernel<kA4, false, true, false>(a);
    else
      glbl ? kernel<kA4, true, false, false>(a) : kernel<kA4, false, false, false>(a);
  } else if (dstAlpha) {
    // Runs at globalAlpha 255 too: e = 256 then makes T = 0 and ao = 256, so the source colour is
    // stored unchanged with alpha 255.
    kernel<kNone, true, true, false>(a);
  } else if (glbl) {
    useTransCol ? kernel<kNone, true, false, true>(a) : kernel<kNone, true, false, false>(a);
  } else if (useTransCol) {
    // With no planes and full global alpha the blend would reproduce the source, so plain copies
    // replace it.
    RasterTransparentCopyC16(src, srcStride, srcx, dst, dstStride, dstx, width, height, transCol);
  } else {
    RasterCopyC16(src, srcStride, srcx, dst, dstStride, dstx, width, height);
  }
}

// Turns keying off and forwards the rest. Width and height come after the key arguments in the
// callee's order, and rejected calls are logged under the callee's name.
void RasterVersatileAlphaBlendC16(const std::uint16_t* src, std::uint32_t srcStride,
                                  std::uint32_t srcx, const std::uint8_t* srcAlpha,
                                  std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
                                  std::uint32_t srcAlphaBitDepth, std::uint16_t* dst,
                                  std::uint32_t dstStride, std::uint32_t dstx,
                                  std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
                                  std::uint32_t dstAlphax, std::uint32_t globalAlpha,
                                  std::uint32_t width, std::uint32_t height) {
  RasterTransparentVersatileAlphaBlendC16(src, srcStride, srcx, srcAlpha, srcAlphaStride,
                                          srcAlphax, srcAlphaBitDepth, dst, dstStride, dstx,
                                          dstAlpha, dstAlphaStride, dstAlphax, globalAlpha, false,
                                          0, width, height);
}

}  // namespace root
