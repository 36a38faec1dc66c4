// Mask blends, the global-alpha blend, the premultiplied blends and the
// monochrome members.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blit.h"
#include "reference.h"

namespace {

// 4-bit coverage of element p in a mask row, after XOR with inv.
unsigned Nibble(const std::vector<std::uint32_t>& m, std::size_t row, unsigned p, std::uint32_t inv) {
  // Eight elements share a word, lowest nibble first: p = 10 is word 1, bits 8 to 11. The XOR acts
  // on the whole word, so inv follows the position in the mask, not the column in the rectangle.
  return ((m[row + p / 8] ^ inv) >> (4 * (p % 8))) & 15;
}

TEST(CoverageBlend, DocumentedExamples) {
  // Coverage 0 leaves the destination, 15 over black with white gives 0xEF7D.
  std::uint32_t mask[1] = {0x000000F0u};
  std::uint16_t d[2] = {0x0000, 0x1234};
  // Weights are sixteenths, so the full coverage of 15 falls short of white: 31 * 15 / 16 = 29 and
  // 63 * 15 / 16 = 59, which pack to 0xEF7D. Width 1 must leave d[1] alone.
  root::RasterAlphaBlendC16(d, 2, 0, mask, 1, 1, 1, 1, 0xFFFF, 0);  // element 1 = 15
  EXPECT_EQ(d[0], 0xEF7D);
  EXPECT_EQ(d[1], 0x1234);
  root::RasterAlphaBlendC16(d, 2, 1, mask, 1, 0, 1, 1, 0xFFFF, 0);  // element 0 = 0
  EXPECT_EQ(d[1], 0x1234);
  // An inverted all-zero mask draws with coverage 15.
  std::uint32_t zero[2] = {0, 0};
  // Ten elements take all eight nibbles of the first mask word and two of the second, so the step
  // between words is covered too.
  std::vector<std::uint16_t> row(10, 0x0000);
  root::RasterAlphaBlendC16(row.data(), 10, 0, zero, 2, 0, 10, 1, 0xFFFF, 0xFFFFFFFFu);
  EXPECT_EQ(row, std::vector<std::uint16_t>(10, 0xEF7D));
  // x offset 7: the first element is the top nibble of word 0, the second
  // the low nibble of word 1.
  std::uint32_t m2[2] = {0xF0000000u, 0x00000008u};
  std::uint16_t d2[2] = {0x0000, 0x0000};
  root::RasterAlphaBlendC16(d2, 2, 0, m2, 2, 7, 2, 1, 0xFFFF, 0);
  EXPECT_EQ(d2[0], 0xEF7D);
  // Coverage 8 of 16 halves white over black and rounds down: 15, 31, 15.
  EXPECT_EQ(d2[1], ref::Pack(31 * 8 / 16, 63 * 8 / 16, 31 * 8 / 16));
}

// Computes three expected images pixel by pixel and compares them with the blends of one colour,
// of a source image and of one weight per channel. The seed is fixed, so the round number printed
// on failure identifies the same input again.
TEST(CoverageBlend, RandomMasksMatchTheFormulas) {
  std::mt19937 rng(13);
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t w = rng() % 41 + 1, h = rng() % 3 + 1;
    const std::uint32_t dx = rng() % 4, sx = rng() % 4, ax = rng() % 16;
    const std::uint32_t ds = w + dx + rng() % 3, ss = w + sx + rng() % 3;
    // Strides are rounded up to whole words that hold offset plus width, with sometimes one spare
    // word. For ax 15 and w 41 that is 63 / 8 = 7 words, exactly 56 elements. The component mask
    // below holds two elements per word.
    const std::uint32_t as8 = (ax + w + 7) / 8 + rng() % 2;  // 4-bit mask stride in words
    const std::uint32_t as2 = (ax + w + 1) / 2 + rng() % 2;  // component mask stride in words
    const std::uint32_t inv = round % 3 == 0 ? 0 : (round % 3 == 1 ? 0xFFFFFFFFu : rng());
    const std::uint16_t fg = std::uint16_t(rng());
    auto m8 = ref::Random32(rng, as8 * h), m2 = ref::Random32(rng, as2 * h);
    auto src = ref::Random16(rng, ss * h), dst = ref::Random16(rng, ds * h);
    // The expectations start as copies of the destination, so pixels to the left and right of the
    // rectangle are compared as well and must survive.
    auto want1 = dst, want2 = dst, want3 = dst;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const unsigned a = Nibble(m8, y * as8, ax + x, inv);
        const std::size_t k = y * ds + dx + x;
        want1[k] = ref::Lerp(fg, dst[k], a, a, a, 16);
        want2[k] = ref::Lerp(src[y * ss + sx + x], dst[k], a, a, a, 16);
        const unsigned p = ax + x;
        // A component element is 16 bits, two per word with the low half first. Its low three
        // nibbles weigh the three channels and the top nibble is ignored: 0x0F84 gives 15, 8 and
        // 4.
        const unsigned e = ((m2[y * as2 + p / 2] ^ inv) >> (16 * (p % 2))) & 0xFFFF;
        want3[k] = ref::Lerp(fg, dst[k], (e >> 8) & 15, (e >> 4) & 15, e & 15, 16);
      }
    // The blends write in place, so each one starts from a fresh copy of the same destination.
    auto d = dst;
    root::RasterAlphaBlendC16(d.data(), ds, dx, m8.data(), as8, ax, w, h, fg, inv);
    ASSERT_EQ(d, want1) << round;
    d = dst;
    root::RasterImageAlphaBlendC16(src.data(), ss, sx, d.data(), ds, dx, m8.data(), as8, ax, w, h,
                                   inv);
    ASSERT_EQ(d, want2) << round;
    d = dst;
    root::RasterComponentAlphaBlend(d.data(), ds, dx, m2.data(), as2, ax, w, h, fg, inv);
    ASSERT_EQ(d, want3) << round;
  }
}

TEST(CoverageBlend, OneBitMaskSelectsSourcePixels) {
  std::mt19937 rng(17);
  // The offsets sit on and around the 32-bit word boundary. With 45, the 70 pixels use bits 45 to
  // 114, which needs (45 + 70 + 31) / 32 = 4 words per row.
  for (std::uint32_t ax : {0u, 1u, 31u, 32u, 45u}) {
    const std::uint32_t w = 70, h = 2, as = (ax + w + 31) / 32;
    for (std::uint32_t inv : {0u, 0xFFFFFFFFu, 0x0F0F0F0Fu}) {
      auto m = ref::Random32(rng, as * h);
      auto src = ref::Random16(rng, w * h), dst = ref::Random16(rng, (w + 1) * h);
      auto want = dst;
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          unsigned p = ax + x;
          // Bit 0 is the leftmost pixel, so p = 45 is bit 13 of word 1. A clear bit keeps the
          // destination. Column 0 lies outside the rectangle and must not change.
          if (((m[y * as + p / 32] ^ inv) >> (p % 32)) & 1) want[y * (w + 1) + 1 + x] = src[y * w + x];
        }
      root::RasterImageTransparentC16(src.data(), w, 0, dst.data(), w + 1, 1, m.data(), as, ax, w,
                                      h, inv);
      ASSERT_EQ(dst, want) << ax << " " << inv;
    }
  }
}

TEST(GlobalAlpha, HalvingAtAlpha128AndTheGeneralFormula) {
  std::uint16_t d = 0xFFFF;
  // 0xFFFF & 0xF7DE is 0xF7DE, which halves to 0x7BEF; the black colour adds nothing.
  root::RasterGlobalAlphaBlendC16(&d, 1, 0, 128, 1, 1, 0x0000);
  EXPECT_EQ(d, 0x7BEF);
  // At 128 each channel's lowest bit is dropped before halving.
  d = 0x0821;
  // 0x0821 has just the lowest bit of each channel set. The mask clears all three on both sides,
  // so blending this colour with itself gives black.
  root::RasterGlobalAlphaBlendC16(&d, 1, 0, 128, 1, 1, 0x0821);
  EXPECT_EQ(d, 0x0000);
  std::mt19937 rng(19);
  // 127 and 129 stand next to 128 to show that the halving applies at exactly 128 and its
  // neighbours follow the general formula.
  for (unsigned alpha : {0u, 1u, 64u, 127u, 128u, 129u, 200u, 255u}) {
    const std::uint32_t w = 45, h = 3, s = 48;
    auto dst = ref::Random16(rng, s * h);
    const std::uint16_t fg = std::uint16_t(rng());
    auto want = dst;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint16_t& p = want[y * s + 2 + x];
        // Clearing the lowest bits first keeps the shift from moving one channel's bit into the
        // next, and two halves cannot overflow a channel, so the packed values can be added
        // directly.
        if (alpha == 128)
          p = std::uint16_t(((p & 0xF7DE) >> 1) + ((fg & 0xF7DE) >> 1));
        else
          p = ref::Lerp(fg, p, alpha, alpha, alpha, 256);
      }
    root::RasterGlobalAlphaBlendC16(dst.data(), s, 2, std::uint8_t(alpha), w, h, fg);
    ASSERT_EQ(dst, want) << alpha;
  }
}

// Premultiplied 32-bit over RGB565 + alpha plane.
TEST(PremultipliedBlend, PixelRules) {
  struct Case {
    std::uint32_t argb;
    std::uint16_t d;
    int da;  // -1: no plane
    std::uint16_t wantD;
    int wantA;
  } cases[] = {
      {0x00FFFFFFu, 0x1234, 77, 0x1234, 77},    // alpha 0: nothing changes
      {0x00000000u, 0x1234, -1, 0x1234, -1},
      {0xFF80FF40u, 0x1234, 10, 0x87E8, 255},   // alpha 255: source colour, plane 255
      {0xFF80FF40u, 0x1234, -1, 0x87E8, -1},
      {0x40402010u, 0xFFFF, 0, 0x4102, 64},     // plane 0: source colour and its alpha
      {0x40402010u, 0xFFFF, 255, 0xFEF9, 255},  // plane 255 stays 255
      // general: a 0x80, ia 127; 0x8410 widens to 128 each, + 63: 127, 95, 79
      {0x80402010u, 0x8410, 100, 0x7AE9, 0x80 + (100 * 127 >> 8)},
      {0x80402010u, 0x8410, -1, 0x7AE9, -1},
      // not premultiplied: the channel sums saturate instead of spilling
      {0x80FFFFFFu, 0xFFFF, -1, 0xFFFF, -1},
  };
  // Runs each case through both byte orders, which must agree. For 0x40402010 over white with
  // plane 255, ia is 191: red 64 + 248 * 191 / 256 = 249, green 32 + 188 = 220, blue 16 + 185 =
  // 201, which pack to 0xFEF9.
  for (const Case& c : cases) {
    std::uint16_t d = c.d, d2 = c.d;
    // For -1 the cast gives 255, but that value is not used: the calls below get a null plane
    // instead.
    std::uint8_t a = std::uint8_t(c.da), a2 = std::uint8_t(c.da);
    // Rotates alpha from the top byte to the bottom one: 0x80402010 becomes 0x40201080.
    const std::uint32_t rgba = c.argb << 8 | c.argb >> 24;
    root::RasterAlphaBlendARGB8888toRGB565A8Pre(&c.argb, 1, 0, &d, 1, c.da < 0 ? nullptr : &a, 1,
                                                1, 1);
    root::RasterAlphaBlendRGBA8888toRGB565A8Pre(&rgba, 1, 0, &d2, 1, c.da < 0 ? nullptr : &a2, 1,
                                                1, 1);
    EXPECT_EQ(d, c.wantD) << std::hex << c.argb << " " << c.d;
    EXPECT_EQ(d2, c.wantD) << std::hex << c.argb << " " << c.d;
    if (c.da >= 0) {
      EXPECT_EQ(a, c.wantA) << std::hex << c.argb;
      EXPECT_EQ(a2, c.wantA) << std::hex << c.argb;
    }
  }
}

TEST(PremultipliedBlend, FlipAndRefusals) {
  // Two rows of three pixels, of which two are drawn: opaque blue in row 0 and opaque red in row
  // 1. The third column is padding that a wrong row step would pick up.
  const std::uint32_t src[2 * 3] = {0xFF0000FFu, 0xFF0000FFu, 0, 0xFFFF0000u, 0xFFFF0000u, 0};
  std::uint16_t dst[2 * 2] = {0, 0, 0, 0};
  root::RasterAlphaBlendARGB8888toRGB565A8Pre(src, 3, 1, dst, 2, nullptr, 0, 2, 2);
  EXPECT_EQ(dst[0], 0xF800);  // destination row 0 from source row 1
  EXPECT_EQ(dst[2], 0x001F);
  std::uint16_t one = 0;
  root::RasterAlphaBlendARGB8888toRGB565A8Pre(src, 3, 1, &one, 1, nullptr, 0, 1, 1);
  EXPECT_EQ(one, 0x001F);  // height 1: flip changes nothing

  // The fill values differ from what opaque white would leave, so a single pixel or plane byte
  // written by a refused call shows. The buffers are not reset between calls, which makes one
  // comparison at the end enough.
  std::vector<std::uint16_t> d(16, 0x1111);
  std::vector<std::uint8_t> a(16, 0x22);
  const std::vector<std::uint32_t> s(16, 0xFFFFFFFFu);
  struct Bad {
    std::uint32_t ss, ds, as, w, h;
    bool plane;
  } bads[] = {
      {0x80000000u, 4, 4, 4, 4, true},  // negative stride
      {4, 0x80000000u, 4, 4, 4, true},
      {3, 4, 4, 4, 4, true},            // stride below width
      {4, 3, 4, 4, 4, true},
      {4, 4, 3, 4, 4, true},            // alpha stride below width
      {4, 4, 0x80000000u, 4, 4, true},
      {4, 4, 4, 4, 0x80000000u, false}, // negative height
      {4, 4, 4, 0x80000000u, 1, false}, // negative width
  };
  for (const Bad& b : bads) {
    root::RasterAlphaBlendARGB8888toRGB565A8Pre(s.data(), b.ss, 0, d.data(), b.ds,
                                                b.plane ? a.data() : nullptr, b.as, b.w, b.h);
    root::RasterAlphaBlendRGBA8888toRGB565A8Pre(s.data(), b.ss, 0, d.data(), b.ds,
                                                b.plane ? a.data() : nullptr, b.as, b.w, b.h);
  }
  EXPECT_EQ(d, std::vector<std::uint16_t>(16, 0x1111));
  EXPECT_EQ(a, std::vector<std::uint8_t>(16, 0x22));
}

TEST(Monochrome, RowWiseAndColumnWiseExpansion) {
  // type 0, srcx 3: bits 3.. of each row.
  const std::uint8_t rows[2 * 2] = {0b10101000, 0b00000001, 0b11111000, 0b00000000};
  std::uint16_t d[2 * 7];
  std::fill(std::begin(d), std::end(d), 0x5555);
  // Bits are read lowest first. From bit 3, row 0 gives 1 0 1 0 1 out of its first byte and 1 out
  // of its second, hence F B F B F F. Column 0 lies before dstx and keeps G.
  root::RasterConvertMonochromeToColour(rows, 2, 3, d, 7, 1, 6, 2, 0xFFFF, 0x0000, 0);
  const std::uint16_t F = 0xFFFF, B = 0x0000, G = 0x5555;
  const std::uint16_t want0[14] = {G, F, B, F, B, F, F, G, F, F, F, F, F, B};
  for (int k = 0; k < 14; ++k) EXPECT_EQ(d[k], want0[k]) << k;
  std::uint32_t d32[2 * 7];
  std::fill(std::begin(d32), std::end(d32), 0x55555555u);
  root::RasterConvertMonochromeToColourC32(rows, 2, 3, d32, 7, 1, 6, 2, 0xFF00FF00u, 0x12u, 0);
  for (int k = 0; k < 14; ++k)
    EXPECT_EQ(d32[k], want0[k] == F ? 0xFF00FF00u : want0[k] == B ? 0x12u : 0x55555555u) << k;

  // type 1, width 2, height 3: source row c goes down column dstx + c.
  const std::uint8_t cols[2] = {0b101, 0b011};
  std::uint16_t dc[3 * 4];
  std::fill(std::begin(dc), std::end(dc), G);
  // Source byte 0b101 goes down column 1 as F B F and 0b011 goes down column 2 as F F B. Height
  // counts the bits taken from each source row, and width counts the source rows.
  root::RasterConvertMonochromeToColour(cols, 1, 0, dc, 4, 1, 2, 3, F, B, 1);
  const std::uint16_t want1[12] = {G, F, F, G, G, B, F, G, G, F, B, G};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(dc[k], want1[k]) << k;

  // Unknown type and rows past their stride draw nothing.
  std::fill(std::begin(dc), std::end(dc), G);
  root::RasterConvertMonochromeToColour(cols, 1, 0, dc, 4, 1, 2, 3, F, B, 2);
  // Here dstx 3 + 2 exceeds the destination stride of 4. In the next call the source is too short:
  // bits 7 and 8 are wanted from a row of one byte.
  root::RasterConvertMonochromeToColour(cols, 1, 0, dc, 4, 3, 2, 3, F, B, 0);
  root::RasterConvertMonochromeToColour(cols, 1, 7, dc, 4, 0, 2, 1, F, B, 0);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(dc[k], G) << k;
}

// The source has w rows of h bits and the result h rows of w bits. Bit j of row i lands in bit i
// of row j: i = 9, j = 3 goes to byte 1, bit 1 of row 3.
TEST(Monochrome, TransposeMatchesBitByBit) {
  std::mt19937 rng(23);
  for (auto [w, h] : {std::pair{0u, 5u}, {1u, 1u}, {8u, 8u}, {13u, 21u}, {40u, 9u}}) {
    const std::uint32_t ss = (h + 7) / 8 + 1, ds = (w + 7) / 8 + 2;
    // A width of 0 still gets one source row, so the vector is not empty.
    std::vector<std::uint8_t> src(ss * (w ? w : 1));
    for (auto& b : src) b = std::uint8_t(rng());
    std::vector<std::uint8_t> dst(ds * h + 3, 0xAB), want(ds * h + 3, 0xAB);
    // Whole destination rows are expected to be cleared, padding bytes included, even at width 0.
    // The three bytes after the last row keep 0xAB and reveal a write past the end.
    for (std::uint32_t k = 0; k < ds * h; ++k) want[k] = 0;
    for (std::uint32_t i = 0; i < w; ++i)
      for (std::uint32_t j = 0; j < h; ++j)
        if ((src[i * ss + j / 8] >> (j % 8)) & 1) want[j * ds + i / 8] |= std::uint8_t(1 << (i % 8));
    root::RasterMonochromeTranspose(src.data(), ss, dst.data(), ds, w, h);
    ASSERT_EQ(dst, want) << w << "x" << h;
  }
}

}  // namespace

namespace {

// One premultiplied pixel over RGB565 (+ plane byte), from the rules.
void PremulRef(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b,
               std::uint16_t* d, std::uint8_t* da) {
  // This test has to come first: a transparent pixel over a plane byte of 0 would otherwise take
  // the copy branch and overwrite the colour.
  if (a == 0) return;
  if (a == 255 || (da && *da == 0)) {
    *d = ref::Pack(r / 8, g / 4, b / 8);
    if (da) *da = std::uint8_t(a);
    return;
  }
  const unsigned ia = 255 - a;
  // The destination channel is widened by a plain multiplication, so full red is 248 and not 255.
  // The sum is clamped because colours larger than their alpha would otherwise spill into the
  // neighbouring channel.
  auto ch = [&](unsigned cs, unsigned cd8) {
    unsigned v = cs + cd8 * ia / 256;
    return v > 255 ? 255u : v;
  };
  *d = ref::Pack(ch(r, ref::R5(*d) * 8) / 8, ch(g, ref::G6(*d) * 4) / 4, ch(b, ref::B5(*d) * 8) / 8);
  // 255 is kept on purpose. The formula would lower it: alpha 128 gives 128 + 255 * 127 / 256 =
  // 254.
  if (da && *da != 255) *da = std::uint8_t(a + *da * ia / 256);
}

TEST(PremultipliedBlend, RandomRowsMatchTheRules) {
  std::mt19937 rng(29);
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t w = rng() % 37 + 1, h = rng() % 3 + 1;
    const std::uint32_t ss = w + rng() % 3, ds = w + rng() % 3, as = w + rng() % 3;
    // The three switches have periods 2, 3 and 4, and every combination of them turns up within
    // twelve rounds.
    const bool plane = round % 2, flip = round % 3 == 0, rgba = round % 4 < 2;
    std::vector<std::uint32_t> src(ss * h);
    for (auto& v : src) {
      // A quarter of the pixels get alpha 0 or 255, which even draws would seldom hit, so the
      // shortcut branches are exercised as well as the general one.
      unsigned a = rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : rng() % 256;
      // Mostly premultiplied input, sometimes not (to exercise the clamp).
      auto c = [&] { return rng() % 8 == 0 ? rng() % 256 : (a ? rng() % (a + 1) : 0); };
      unsigned r = c(), g = c(), b = c();
      v = rgba ? (r << 24 | g << 16 | b << 8 | a) : (a << 24 | r << 16 | g << 8 | b);
    }
    auto dst = ref::Random16(rng, ds * h);
    std::vector<std::uint8_t> da(as * h);
    for (auto& v : da) v = rng() % 4 == 0 ? (rng() % 2 ? 0 : 255) : std::uint8_t(rng());
    auto want = dst;
    auto wantA = da;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        // Flip reverses the source rows only; the destination and its plane are walked forwards.
        std::uint32_t v = src[(flip ? h - 1 - y : y) * ss + x];
        unsigned a = rgba ? v & 255 : v >> 24;
        unsigned r = rgba ? v >> 24 : (v >> 16) & 255;
        unsigned g = rgba ? (v >> 16) & 255 : (v >> 8) & 255;
        unsigned b = rgba ? (v >> 8) & 255 : v & 255;
        PremulRef(a, r, g, b, &want[y * ds + x], plane ? &wantA[y * as + x] : nullptr);
      }
    if (rgba)
      root::RasterAlphaBlendRGBA8888toRGB565A8Pre(src.data(), ss, flip, dst.data(), ds,
                                                  plane ? da.data() : nullptr, as, w, h);
    else
      root::RasterAlphaBlendARGB8888toRGB565A8Pre(src.data(), ss, flip, dst.data(), ds,
                                                  plane ? da.data() : nullptr, as, w, h);
    ASSERT_EQ(dst, want) << round;
    // Also compared in rounds without a plane, where da must be unchanged.
    ASSERT_EQ(da, wantA) << round;
  }
}

}  // namespace

namespace {

TEST(Monochrome, WideRowsWithBitOffsets) {
  std::mt19937 rng(31);
  // 8 skips one whole byte, and 13 skips a byte plus five bits, so both parts of the offset are
  // tested. The 45 pixels make the rows cross several bytes.
  for (std::uint32_t srcx : {0u, 1u, 5u, 8u, 13u}) {
    const std::uint32_t w = 45, h = 3, ss = (srcx + w + 7) / 8 + 1, ds = w + 3;
    std::vector<std::uint8_t> src(ss * h);
    for (auto& b : src) b = std::uint8_t(rng());
    std::vector<std::uint16_t> d16(ds * h, 0x5555), w16 = d16;
    std::vector<std::uint32_t> d32(ds * h, 0x55555555u), w32 = d32;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        const unsigned p = srcx + x;
        // Lowest bit first: p = 13 is bit 5 of byte 1. Clear bits are painted too, with the second
        // colour, so just the two columns before the rectangle and the one after it keep their
        // fill.
        const bool on = (src[y * ss + p / 8] >> (p % 8)) & 1;
        w16[y * ds + 2 + x] = on ? 0xF81F : 0x07E0;
        w32[y * ds + 2 + x] = on ? 0xFF112233u : 0x00ABCDEFu;
      }
    root::RasterConvertMonochromeToColour(src.data(), ss, srcx, d16.data(), ds, 2, w, h, 0xF81F,
                                          0x07E0, 0);
    root::RasterConvertMonochromeToColourC32(src.data(), ss, srcx, d32.data(), ds, 2, w, h,
                                             0xFF112233u, 0x00ABCDEFu, 0);
    ASSERT_EQ(d16, w16) << srcx;
    ASSERT_EQ(d32, w32) << srcx;
  }
}

}  // namespace
