// The versatile alpha blend: its dispatch, its arithmetic and the clamp of
// the destination-alpha variants.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blit.h"
#include "reference.h"

namespace {

// One call's planes, kept together with their expected result.
struct Scene {
  // The alpha strides and offsets count alpha samples, so at depth 4 as and ax are in nibbles, not
  // bytes.
  std::uint32_t w, h, sx, dx, ax, dax, ss, ds, as, das;
  int depth;  // 0 none, 4, 8
  bool dstAlpha;
  std::uint32_t ga;
  std::vector<std::uint16_t> src, dst;
  std::vector<std::uint8_t> sa, da;

  // Draws sizes before contents, since the planes are sized from them. The same generator state
  // gives the same scene, so a failing round can be repeated.
  Scene(std::mt19937& rng, int depth_, bool dstAlpha_, std::uint32_t ga_)
      : depth(depth_), dstAlpha(dstAlpha_), ga(ga_) {
    w = rng() % 29 + 1;
    h = rng() % 3 + 1;
    sx = rng() % 3, dx = rng() % 3, ax = rng() % 3, dax = rng() % 3;
    // Strides leave 0 to 2 spare pixels after offset and width. A row therefore always fits its
    // stride, and the blitter has no reason to refuse the call.
    ss = w + sx + rng() % 3, ds = w + dx + rng() % 3;
    as = w + ax + rng() % 3, das = w + dax + rng() % 3;
    src = ref::Random16(rng, ss * h);
    dst = ref::Random16(rng, ds * h);
    // Two samples share a byte at depth 4, counted over the whole plane and not row by row: as 5
    // and h 3 make 15 nibbles, so 8 bytes, plus one spare. At depth 0 the plane is filled but Run
    // passes null instead.
    sa.resize(depth == 4 ? (as * h + 1) / 2 + 1 : as * h);
    for (auto& v : sa) v = std::uint8_t(rng());
    // Frequent extremes: fully transparent and opaque pixels.
    for (std::size_t k = 0; k < sa.size(); k += 5) sa[k] = (k / 5) % 2 ? 0xFF : 0;
    da.resize(das * h);
    for (auto& v : da) v = std::uint8_t(rng());
    for (std::size_t k = 0; k < da.size(); k += 4) da[k] = (k / 4) % 2 ? 0xFF : 0;
    // Near-white pixels, where the destination-alpha quotient can overflow.
    for (std::size_t k = 0; k < src.size(); k += 3) src[k] = 0xFFFF;
    // The two near-white values differ in the lowest green bit, which the reference also uses as
    // the low bit of the widened red and blue, so both parities are met.
    for (std::size_t k = 0; k < dst.size(); k += 2) dst[k] = k % 4 ? 0xFFFF : 0xFFDF;
  }

  // Effective alpha of a pixel on the scale 0 to 256. Plane and global alpha are each widened by X
  // and then multiplied, truncating: plane 128 and ga 200 give 129 * 201 / 256 = 101.
  int E(std::uint32_t x, std::uint32_t y) const {
    int e;
    if (depth == 8) {
      e = ref::X(sa[y * as + ax + x]);
    } else if (depth == 4) {
      // The nibble index runs on across rows, so an odd stride starts every second row in the
      // middle of a byte: as 5, y 1 and no offset give index 5, the high nibble of byte 2.
      std::size_t i = std::size_t(y) * as + ax + x;
      int n = (sa[i / 2] >> (i % 2 ? 4 : 0)) & 15;
      // Multiplying by 17 spreads 0..15 over 0..255, so 15 becomes 255 and then 256, fully opaque,
      // while 8 becomes 136 and then 137.
      e = ref::X(17 * n);
    } else {
      return ref::X(int(ga));
    }
    // At ga 255 the factor would be 256 / 256, so leaving it out changes nothing.
    return ga < 255 ? e * ref::X(int(ga)) / 256 : e;
  }

  // The expected destination (and destination alpha plane).
  void Expect(std::vector<std::uint16_t>* d, std::vector<std::uint8_t>* a) const {
    *d = dst;
    *a = da;
    // Pixels outside the rectangle keep their starting values in both planes, so the later
    // comparison also covers the margins.
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        unsigned s = src[y * ss + sx + x];
        std::uint16_t& p = (*d)[y * ds + dx + x];
        // The model reads the old alpha through the pointer and replaces it with the new one; each
        // pixel is visited once, so no result feeds into another.
        if (dstAlpha)
          p = ref::VersatileDstA(s, p, E(x, y), &(*a)[y * das + dax + x]);
        else
          p = ref::VersatileOpaque(s, p, E(x, y));
      }
  }

  // Works on fresh copies, as Expect does, so the scene stays unchanged and the two may be called
  // in either order. A missing plane is passed as null while its stride and offset keep their
  // values.
  void Run(std::vector<std::uint16_t>* d, std::vector<std::uint8_t>* a) const {
    *d = dst;
    *a = da;
    root::RasterVersatileAlphaBlendC16(src.data(), ss, sx, depth ? sa.data() : nullptr, as, ax,
                                       std::uint32_t(depth), d->data(), ds, dx,
                                       dstAlpha ? a->data() : nullptr, das, dax, ga, w, h);
  }
};

TEST(Versatile, EveryPathMatchesTheFormulas) {
  std::mt19937 rng(21);
  for (int depth : {0, 4, 8})
    for (bool dstA : {false, true})
      for (std::uint32_t ga : {1u, 77u, 127u, 128u, 200u, 254u, 255u}) {
        if (depth == 0 && !dstA && ga == 255) continue;  // a plain copy, tested below
        for (int round = 0; round < 6; ++round) {
          Scene sc(rng, depth, dstA, ga);
          std::vector<std::uint16_t> want, got;
          std::vector<std::uint8_t> wantA, gotA;
          sc.Expect(&want, &wantA);
          sc.Run(&got, &gotA);
          ASSERT_EQ(got, want) << "depth " << depth << " dstA " << dstA << " ga " << ga;
          ASSERT_EQ(gotA, wantA) << "depth " << depth << " dstA " << dstA << " ga " << ga;
        }
      }
}

// Every effective alpha over every destination alpha, with edge colours.
TEST(Versatile, DestinationAlphaArithmeticExhaustive) {
  // Green is odd in some of these colours and even in others, so the bit lent to red and blue
  // takes both values in source and destination.
  const std::uint16_t colours[] = {0x0000, 0xFFFF, 0x0821, 0xF7DE, 0x07E0, 0x0020, 0xFFDF};
  std::vector<std::uint16_t> src, dst;
  std::vector<std::uint8_t> sa, da;
  for (int a = 0; a < 256; a += 3)
    for (int d = 0; d < 256; d += 5)
      for (std::uint16_t s : colours)
        for (std::uint16_t t : colours) {
          // Steps of 3 and 5 both land on 0 and 255. That makes 86 source alphas, 52 destination
          // alphas and 49 colour pairs, 219128 pixels in all.
          src.push_back(s), dst.push_back(t), sa.push_back(std::uint8_t(a)),
              da.push_back(std::uint8_t(d));
        }
  // Everything is drawn as a single row, which is why each stride is n and the height is 1.
  const std::uint32_t n = std::uint32_t(src.size());
  auto gotD = dst;
  auto gotA = da;
  root::RasterVersatileAlphaBlendC16(src.data(), n, 0, sa.data(), n, 0, 8, gotD.data(), n, 0,
                                     gotA.data(), n, 0, 255, n, 1);
  for (std::uint32_t k = 0; k < n; ++k) {
    // Starts as the old destination alpha, because the model overwrites it with the expected new
    // one.
    std::uint8_t wa = da[k];
    std::uint16_t wd = ref::VersatileDstA(src[k], dst[k], ref::X(sa[k]), &wa);
    ASSERT_EQ(gotD[k], wd) << k;
    ASSERT_EQ(gotA[k], wa) << k;
  }
}

TEST(Versatile, DocumentedExamples) {
  // SrcA8 alpha 128 of white over black.
  std::uint16_t s = 0xFFFF, d = 0x0000;
  std::uint8_t a = 128;
  root::RasterVersatileAlphaBlendC16(&s, 1, 0, &a, 1, 0, 8, &d, 1, 0, nullptr, 0, 0, 255, 1, 1);
  // Alpha 128 widens to 129. Red goes from 1 to 1 + 129 * 61 / 256 = 31 and halves to 15, green
  // becomes 129 * 63 / 256 = 31, and blue equals red: 15, 31, 15 packs to 0x7BEF.
  EXPECT_EQ(d, 0x7BEF);
  // An opaque source writes itself exactly.
  s = 0x1234, d = 0xFEDC, a = 255;
  root::RasterVersatileAlphaBlendC16(&s, 1, 0, &a, 1, 0, 8, &d, 1, 0, nullptr, 0, 0, 255, 1, 1);
  // Alpha 255 widens to 256, so the difference is added in full, and halving red and blue drops
  // the borrowed low bit again.
  EXPECT_EQ(d, 0x1234);

  struct DstCase {
    std::uint16_t s, d;
    std::uint8_t sa, da;
    std::uint16_t wantD;
    std::uint8_t wantA;
  } cases[] = {
      {0x1234, 0xFEDC, 0, 0, 0x0000, 0},      // transparent over transparent: Ao 0
      {0x1234, 0xFEDC, 0, 255, 0xFEDC, 255},  // transparent over opaque keeps the colour
      {0x1234, 0xFEDC, 255, 10, 0x1234, 255}, // opaque source
      // near-white over near-white: the quotient reaches 64 and is clamped,
      // white stays white (unclamped it would come out black)
      {0xFFFF, 0xFFFF, 5, 26, 0xFFFF, 30},
  };
  // Each case uses local copies, as the call overwrites both the pixel and its alpha.
  for (const DstCase& c : cases) {
    std::uint16_t sp = c.s, dp = c.d;
    std::uint8_t sap = c.sa, dap = c.da;
    root::RasterVersatileAlphaBlendC16(&sp, 1, 0, &sap, 1, 0, 8, &dp, 1, 0, &dap, 1, 0, 255, 1, 1);
    EXPECT_EQ(dp, c.wantD) << std::hex << c.s << " " << c.d << " " << int(c.sa) << " "
                           << int(c.da);
    EXPECT_EQ(dap, c.wantA);
  }
  // Without the clamp the reference model gives black for the last case.
  std::uint8_t plane = 26;
  // E is 5 and t is 251 * 26 = 6526, so Ao is 30 with multiplier 2185 and shift 16. Each channel
  // sums to 315 + 1606 = 1921, and 1921 * 2185 >> 16 is 64, whose low six bits are all zero.
  EXPECT_EQ(ref::VersatileDstA(0xFFFF, 0xFFFF, 5, &plane, false), 0x0000);

  // The written alpha over a transparent destination, where Ao = E:
  // Ao 127 -> 127, Ao 128 -> 127, Ao 129 -> 128, Ao 256 -> 255.
  struct AlphaCase {
    int sa;  // -1: no source alpha plane
    std::uint32_t ga;
    std::uint8_t want;
  } alphas[] = {{-1, 127, 127}, {128, 254, 127}, {-1, 128, 128}, {-1, 255, 255}};
  // X skips 128, going from 127 to 129, so Ao 128 needs two alphas multiplied: 129 * 255 / 256 =
  // 128. The rows without a plane still pass depth 8, so a null plane has to count as no source
  // alpha whatever the depth says.
  for (const AlphaCase& c : alphas) {
    std::uint16_t sp = 0, dp = 0;
    std::uint8_t sap = std::uint8_t(c.sa), dap = 0;
    root::RasterVersatileAlphaBlendC16(&sp, 1, 0, c.sa < 0 ? nullptr : &sap, 1, 0, 8, &dp, 1, 0,
                                       &dap, 1, 0, c.ga, 1, 1);
    EXPECT_EQ(dap, c.want) << c.sa << " " << c.ga;
  }
}

TEST(Versatile, FourBitAlphaWithOddOffsetStartsFromTheHighNibble) {
  // Nibbles in memory order: byte 0 = 0xF0 -> index 0 is 0, index 1 is 15.
  const std::uint8_t plane[2] = {0xF0, 0x0F};
  const std::uint16_t src[2] = {0xFFFF, 0xFFFF};
  std::uint16_t dst[2] = {0x0000, 0x0000};
  // The alpha stride is 4 nibbles and the offset 1, so the first pixel must take the high nibble
  // of byte 0; its low nibble would leave the pixel black.
  root::RasterVersatileAlphaBlendC16(src, 2, 0, plane, 4, 1, 4, dst, 2, 0, nullptr, 0, 0, 255, 2,
                                     1);
  // index 1 (15: opaque), index 2 (low nibble of byte 1: 15, opaque)
  EXPECT_EQ(dst[0], 0xFFFF);
  // Index 3, the high nibble of byte 1, is 0, so taking the nibbles of that byte in the wrong
  // order would show here.
  EXPECT_EQ(dst[1], 0xFFFF);
  std::uint16_t dst2[2] = {0x0000, 0x0000};
  // The same plane from offset 0 shows that the odd start above came from the offset.
  root::RasterVersatileAlphaBlendC16(src, 2, 0, plane, 4, 0, 4, dst2, 2, 0, nullptr, 0, 0, 255, 2,
                                     1);
  EXPECT_EQ(dst2[0], 0x0000);  // index 0: transparent
  EXPECT_EQ(dst2[1], 0xFFFF);
}

TEST(Versatile, NoPlanesAndFullAlphaCopies) {
  std::mt19937 rng(4);
  auto src = ref::Random16(rng, 40);
  // Index 3 is column 2 of the first drawn row, so at least one pixel is sure to have the
  // transparent colour.
  src[3] = 0x07E0;
  auto dst = ref::Random16(rng, 40);
  auto d = dst;
  root::RasterVersatileAlphaBlendC16(src.data(), 20, 1, nullptr, 0, 0, 0, d.data(), 20, 2,
                                     nullptr, 0, 0, 255, 17, 2);
  auto want = dst;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 17; ++x) want[y * 20 + 2 + x] = src[y * 20 + 1 + x];
  // Whole buffers are compared, so the two columns before and the one after each 17-pixel row must
  // be untouched.
  EXPECT_EQ(d, want);
  // With a transparent colour: the transparent copy.
  d = dst;
  want = dst;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 17; ++x)
      if (src[y * 20 + 1 + x] != 0x07E0) want[y * 20 + 2 + x] = src[y * 20 + 1 + x];
  root::RasterTransparentVersatileAlphaBlendC16(src.data(), 20, 1, nullptr, 0, 0, 0, d.data(), 20,
                                                2, nullptr, 0, 0, 255, 1, 0x07E0, 17, 2);
  EXPECT_EQ(d, want);
  // A global alpha with a transparent colour skips that colour.
  d = dst;
  want = dst;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 17; ++x) {
      unsigned s = src[y * 20 + 1 + x];
      std::uint16_t& p = want[y * 20 + 2 + x];
      // The colour test looks at the source before blending; a match leaves the destination as it
      // was and does not blend it.
      if (s != 0x07E0) p = ref::VersatileOpaque(s, p, ref::X(90));
    }
  root::RasterTransparentVersatileAlphaBlendC16(src.data(), 20, 1, nullptr, 0, 0, 0, d.data(), 20,
                                                2, nullptr, 0, 0, 90, 1, 0x07E0, 17, 2);
  EXPECT_EQ(d, want);
}

TEST(Versatile, RefusedAndEmptyCallsDrawNothing) {
  // White over black with non-zero alphas makes any drawn pixel visible. The transparent colour
  // passed below is 0, which the source does not contain, so skipped pixels cannot explain an
  // unchanged destination.
  std::vector<std::uint16_t> src(64, 0xFFFF), dst(64, 0x0000);
  std::vector<std::uint8_t> sa(64, 200), da(64, 100);
  auto call = [&](std::uint32_t ga, int trans, const std::uint8_t* s8, std::uint32_t depth,
                  std::uint8_t* d8, std::uint32_t w, std::uint32_t h, std::uint32_t dstx = 0) {
    root::RasterTransparentVersatileAlphaBlendC16(src.data(), 8, 0, s8, 8, 0, depth, dst.data(),
                                                  8, dstx, d8, 8, 0, ga, trans, 0, w, h);
  };
  call(0, 0, nullptr, 0, nullptr, 8, 8);          // global alpha 0
  call(256, 0, nullptr, 0, nullptr, 8, 8);        // global alpha above 255
  call(100, 0, nullptr, 0, nullptr, 0, 8);        // zero width
  call(100, 1, sa.data(), 8, nullptr, 8, 8);      // transparent colour with a plane
  call(100, 1, nullptr, 0, da.data(), 8, 8);      // transparent colour with a plane
  call(100, 0, sa.data(), 5, nullptr, 8, 8);      // bit depth 5
  // Offset 1 plus width 8 is 9 pixels, one more than the stride of 8.
  call(100, 0, nullptr, 0, nullptr, 8, 8, 1);     // row past the stride
  // Read as unsigned this would be 2^31 rows, far beyond the 8 that the buffers hold.
  call(100, 0, nullptr, 0, nullptr, 8, 0x80000000u);  // negative height
  // The planes are not reset between calls, so one check covers them all, but a failure does not
  // tell which call drew.
  EXPECT_EQ(dst, std::vector<std::uint16_t>(64, 0x0000));
  EXPECT_EQ(da, std::vector<std::uint8_t>(64, 100));
}

TEST(Versatile, FixedFormEntriesMatchTheDispatcher) {
  std::mt19937 rng(8);
  // Rows are packed without padding, so one stride serves all planes. For the 4-bit plane 23 is
  // odd, which starts the second row at nibble 23, the high half of byte 11.
  const std::uint32_t w = 23, h = 2, n = w * h;
  auto src = ref::Random16(rng, n);
  auto dst = ref::Random16(rng, n);
  std::vector<std::uint8_t> a8(n), a4(n), da(n);
  for (auto& v : a8) v = std::uint8_t(rng());
  for (auto& v : a4) v = std::uint8_t(rng());
  for (auto& v : da) v = std::uint8_t(rng());
  // Fills d and a from the untouched originals before drawing, so the cases do not depend on their
  // order.
  auto viaDispatcher = [&](const std::uint8_t* sa, std::uint32_t depth, bool dstA,
                           std::uint32_t ga, std::vector<std::uint16_t>* d,
                           std::vector<std::uint8_t>* a) {
    *d = dst, *a = da;
    root::RasterVersatileAlphaBlendC16(src.data(), w, 0, sa, w, 0, depth, d->data(), w, 0,
                                       dstA ? a->data() : nullptr, w, 0, ga, w, h);
  };
  std::vector<std::uint16_t> want, got;
  std::vector<std::uint8_t> wantA, gotA;
  // Used by the entries that take a global alpha. The last four take none and are matched with the
  // dispatcher at 255, where a plane's alpha is used unscaled.
  const std::uint32_t ga = 150;
// CALL must draw into got and gotA, which are reset just before it runs. Its commas are shielded
// by the call's own parentheses, and its text names the entry on failure. Entries without a
// destination alpha plane must leave gotA equal to da.
#define FIXED_CASE(SA, DEPTH, DSTA, GA, CALL) \
  viaDispatcher(SA, DEPTH, DSTA, GA, &want, &wantA); \
  got = dst, gotA = da;                              \
  CALL;                                              \
  EXPECT_EQ(got, want) << #CALL;                     \
  EXPECT_EQ(gotA, wantA) << #CALL;
  FIXED_CASE(nullptr, 0, false, ga,
             root::RasterVersatileAlphaBlendGlblA8C16(src.data(), w, 0, got.data(), w, 0, w, h, ga,
                                                      0, 0))
  FIXED_CASE(nullptr, 0, true, ga,
             root::RasterVersatileAlphaBlendGlblA8DstA8C16(src.data(), w, 0, got.data(), w, 0,
                                                           gotA.data(), w, 0, w, h, ga))
  FIXED_CASE(a4.data(), 4, false, ga,
             root::RasterVersatileAlphaBlendGlblA8SrcA4C16(src.data(), w, 0, a4.data(), w, 0,
                                                           got.data(), w, 0, w, h, ga))
  FIXED_CASE(a4.data(), 4, true, ga,
             root::RasterVersatileAlphaBlendGlblA8SrcA4DstA8C16(src.data(), w, 0, a4.data(), w, 0,
                                                                got.data(), w, 0, gotA.data(), w,
                                                                0, w, h, ga))
  FIXED_CASE(a8.data(), 8, false, ga,
             root::RasterVersatileAlphaBlendGlblA8SrcA8C16(src.data(), w, 0, a8.data(), w, 0,
                                                           got.data(), w, 0, w, h, ga))
  FIXED_CASE(a8.data(), 8, true, ga,
             root::RasterVersatileAlphaBlendGlblA8SrcA8DstA8C16(src.data(), w, 0, a8.data(), w, 0,
                                                                got.data(), w, 0, gotA.data(), w,
                                                                0, w, h, ga))
  FIXED_CASE(a4.data(), 4, false, 255,
             root::RasterVersatileAlphaBlendSrcA4C16(src.data(), w, 0, a4.data(), w, 0,
                                                     got.data(), w, 0, w, h))
  FIXED_CASE(a4.data(), 4, true, 255,
             root::RasterVersatileAlphaBlendSrcA4DstA8C16(src.data(), w, 0, a4.data(), w, 0,
                                                          got.data(), w, 0, gotA.data(), w, 0, w,
                                                          h))
  FIXED_CASE(a8.data(), 8, false, 255,
             root::RasterVersatileAlphaBlendSrcA8C16(src.data(), w, 0, a8.data(), w, 0,
                                                     got.data(), w, 0, w, h))
  FIXED_CASE(a8.data(), 8, true, 255,
             root::RasterVersatileAlphaBlendSrcA8DstA8C16(src.data(), w, 0, a8.data(), w, 0,
                                                          got.data(), w, 0, gotA.data(), w, 0, w,
                                                          h))
#undef FIXED_CASE
}

}  // namespace
