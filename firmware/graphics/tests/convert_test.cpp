// Format conversions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blit.h"
#include "reference.h"

namespace {

// Each expected value comes from dropping low bits, with no rounding: channels keep their top 5, 6
// and 5 bits and alpha is ignored. 0x34080404 gives red 8 >> 3 = 1, green 4 >> 2 = 1 and blue 4 >>
// 3 = 0, so 0x0820, while 0x12070301 loses every channel and gives 0.
TEST(Convert, Argb8888AndRgba8888ToRgb565Truncate) {
  struct Case {
    std::uint32_t argb;
    std::uint16_t want;
  } cases[] = {
      {0xFF000000u, 0x0000}, {0x00FFFFFFu, 0xFFFF}, {0x80FF0000u, 0xF800},
      {0x8000FF00u, 0x07E0}, {0x800000FFu, 0x001F}, {0x80FF8040u, 0xFC08},
      {0x12070301u, 0x0000}, {0x34080404u, 0x0820},
  };
  std::vector<std::uint32_t> argb, rgba;
  for (const Case& c : cases) {
    argb.push_back(c.argb);
    // Rotating left by 8 moves alpha from the top byte to the bottom one, so one expected value
    // serves both layouts.
    rgba.push_back(c.argb << 8 | c.argb >> 24);
  }
  const std::uint32_t n = std::uint32_t(argb.size());
  // One spare pixel at each end, reached through offset 1 and stride n + 2, shows a write outside
  // the row.
  std::vector<std::uint16_t> d1(n + 2, 0x5555), d2(n + 2, 0x5555);
  root::RasterARGB8888ToRGB565Copy(argb.data(), n, 0, d1.data(), n + 2, 1, n, 1);
  root::RasterRGBA8888ToRGB565Copy(rgba.data(), n, 0, d2.data(), n + 2, 1, n, 1);
  EXPECT_EQ(d1[0], 0x5555);
  EXPECT_EQ(d1[n + 1], 0x5555);
  for (std::uint32_t k = 0; k < n; ++k) {
    EXPECT_EQ(d1[k + 1], cases[k].want) << std::hex << cases[k].argb;
    EXPECT_EQ(d2[k + 1], cases[k].want) << std::hex << cases[k].argb;
  }
}

// Odd widths and offsets cover the SIMD body and its tails.
TEST(Convert, RandomRectanglesMatchTheFormulas) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t w = rng() % 45 + 1, h = rng() % 4 + 1, sx = rng() % 3, dx = rng() % 3;
    // Each stride is at least offset plus width, so every row fits. The alpha plane uses a fixed
    // offset of 1, which leaves column 0 as a guard in each row.
    const std::uint32_t ss = w + sx + rng() % 4, ds = w + dx + rng() % 4, as = w + 1 + rng() % 3;
    auto s32 = ref::Random32(rng, ss * h);
    auto s16 = ref::Random16(rng, ss * h);
    // The expected buffers start as copies of the destination, so pixels outside the rectangle
    // must keep their fill value for the whole-buffer compares to pass.
    std::vector<std::uint16_t> d16(ds * h, 0x1234), want16 = d16, want16r = d16;
    std::vector<std::uint32_t> d32(ds * h, 0x11223344u), want32 = d32;
    std::vector<std::uint8_t> da(as * h, 0x77), wantA = da;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint32_t v = s32[y * ss + sx + x];
        want16[y * ds + dx + x] = ref::FromArgb(v);
        want16r[y * ds + dx + x] = ref::FromRgba(v);
        wantA[y * as + 1 + x] = std::uint8_t(v >> 24);
        std::uint16_t p = s16[y * ss + sx + x];
        // Widening here only shifts and leaves the low bits zero: a full red of 31 becomes 248,
        // not 255. The top byte is the constant alpha passed to the call below.
        want32[y * ds + dx + x] =
            0xC6u << 24 | (ref::R5(p) * 8) << 16 | (ref::G6(p) * 4) << 8 | ref::B5(p) * 8;
      }
    auto t16 = d16;
    root::RasterARGB8888ToRGB565Copy(s32.data(), ss, sx, t16.data(), ds, dx, w, h);
    ASSERT_EQ(t16, want16);
    t16 = d16;
    root::RasterRGBA8888ToRGB565Copy(s32.data(), ss, sx, t16.data(), ds, dx, w, h);
    ASSERT_EQ(t16, want16r);
    // The destination is reset before each call, since pixels left by the previous conversion
    // would hide ones this call failed to write.
    t16 = d16;
    auto ta = da;
    root::RasterARGB8888ToRGB565A8Copy(s32.data(), ss, sx, t16.data(), ds, dx, ta.data(), as, 1,
                                       w, h);
    ASSERT_EQ(t16, want16);
    ASSERT_EQ(ta, wantA);
    auto t32 = d32;
    root::Raster565To888Copy(s16.data(), ss, sx, t32.data(), ds, dx, w, h, 0xC6);
    ASSERT_EQ(t32, want32);
  }
}

// A conversion in place (the 16-bit result over its own 32-bit source)
// reads every source pixel before it is overwritten.
TEST(Convert, InPlaceConversionReadsSourceFirst) {
  std::mt19937 rng(5);
  const std::uint32_t w = 33, h = 4;
  std::vector<std::uint32_t> buf = ref::Random32(rng, w * h);
  std::vector<std::uint32_t> orig = buf;
  auto* d = reinterpret_cast<std::uint16_t*>(buf.data());
  // Result k lands at byte 2k and source k lies at byte 4k, so ascending writes stay at or behind
  // the reads. Going downwards would destroy sources not yet read.
  root::RasterARGB8888ToRGB565Copy(buf.data(), w, 0, d, w, 0, w, h);
  for (std::uint32_t k = 0; k < w * h; ++k) ASSERT_EQ(d[k], ref::FromArgb(orig[k])) << k;

  // The other way round: a 16-bit source in the upper half of a buffer
  // widened to 32-bit over the whole buffer.
  std::vector<std::uint32_t> buf2(w * h);
  // The source starts at byte 264 of 528. Pixel k is read at 264 + 2k and written at 4k to 4k + 3,
  // so an ascending pass just stays clear of unread pixels; the last one, k = 131, overwrites only
  // its own source.
  auto* s = reinterpret_cast<std::uint16_t*>(buf2.data()) + w * h;
  std::vector<std::uint16_t> src16 = ref::Random16(rng, w * h);
  std::copy(src16.begin(), src16.end(), s);
  root::Raster565To888Copy(s, w, 0, buf2.data(), w, 0, w, h, 0xFF);
  for (std::uint32_t k = 0; k < w * h; ++k) {
    std::uint16_t p = src16[k];
    ASSERT_EQ(buf2[k], 0xFFu << 24 | (ref::R5(p) * 8) << 16 | (ref::G6(p) * 4) << 8 |
                           ref::B5(p) * 8)
        << k;
  }
}

// Straight output divides the widened channel by alpha, truncates and clamps to 255; premultiplied
// output keeps the widened channel. With alpha 0 there is no division and both give the widened
// colour.
TEST(Convert, PremultipliedRgb565A8ToStraightAndPremultiplied32) {
  struct Case {
    std::uint16_t p;
    int alpha;  // -1: no alpha plane
    std::uint32_t argb, argbPre;
  } cases[] = {
      // alpha 0: widened colour, alpha 0
      {0x4000, 0, 0x00420000u, 0x00420000u},
      // alpha 128, red5 8: red8 66, 66 * 255 / 128 = 131
      {0x4000, 128, 0x80830000u, 0x80420000u},
      // alpha 100, red5 31: 255 * 255 / 100 clamped to 255
      {0xF800, 100, 0x64FF0000u, 0x64FF0000u},
      // no plane: alpha 255, replication of each channel
      {0x8410, -1, 0xFF848284u, 0xFF848284u},
      {0x07E0, 255, 0xFF00FF00u, 0xFF00FF00u},
      // green 6-bit 33 -> 134, blue 5 -> 41; alpha 200: 134*255/200 = 170, 41*255/200 = 52
      {0x0425, 200, 0xC800AA34u, 0xC8008629u},
  };
  for (const Case& c : cases) {
    std::uint8_t a = std::uint8_t(c.alpha < 0 ? 0 : c.alpha);
    // The null pointer, not the value of a, is what selects the case without an alpha plane.
    const std::uint8_t* ap = c.alpha < 0 ? nullptr : &a;
    std::uint32_t out[4];
    root::RasterRGB565A8PreToARGB8888Copy(&c.p, 1, ap, 1, &out[0], 1, 1, 1);
    root::RasterRGB565A8PreToARGB8888PreCopy(&c.p, 1, ap, 1, &out[1], 1, 1, 1);
    root::RasterRGB565A8PreToRGBA8888Copy(&c.p, 1, ap, 1, &out[2], 1, 1, 1);
    root::RasterRGB565A8PreToRGBA8888PreCopy(&c.p, 1, ap, 1, &out[3], 1, 1, 1);
    EXPECT_EQ(out[0], c.argb) << std::hex << c.p << " " << c.alpha;
    EXPECT_EQ(out[1], c.argbPre) << std::hex << c.p << " " << c.alpha;
    EXPECT_EQ(out[2], c.argb << 8 | c.argb >> 24) << std::hex << c.p;
    EXPECT_EQ(out[3], c.argbPre << 8 | c.argbPre >> 24) << std::hex << c.p;
  }
}

// The three planes have different strides (5, 3 and 4) for a width of 2, so mixing them up picks a
// wrong pixel. The second row must start at source index 5, alpha index 3 and destination index 4.
TEST(Convert, PremultipliedConversionUsesStrides) {
  const std::uint16_t src[2 * 5] = {0xFFFF, 0x0000, 0, 0, 0, 0x001F, 0xF800, 0, 0, 0};
  const std::uint8_t alpha[2 * 3] = {255, 0, 9, 255, 255, 9};
  std::uint32_t dst[2 * 4];
  // The marker must survive in the two padding pixels of each destination row.
  std::fill(std::begin(dst), std::end(dst), 0xDEADBEEFu);
  root::RasterRGB565A8PreToARGB8888Copy(src, 5, alpha, 3, dst, 4, 2, 2);
  const std::uint32_t want[] = {0xFFFFFFFFu, 0x00000000u, 0xDEADBEEFu, 0xDEADBEEFu,
                                0xFF0000FFu, 0xFFFF0000u, 0xDEADBEEFu, 0xDEADBEEFu};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(dst[k], want[k]) << k;
}

}  // namespace
