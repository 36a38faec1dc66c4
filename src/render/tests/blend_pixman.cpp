// Coverage blending checked against pixman's OVER of a solid colour through
// an a8 mask: every coverage at a spread of alphas, and whole glyphs drawn
// by the bitmap context onto 32-bit and RGB565 targets. The rounding of the
// two differs (pixman rounds each product, the context's formula rounds
// once after a 1/255 correction), so each channel may differ by one step.
#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/blend.h"

namespace {

using namespace VornRender;

// pixman's solid colours are premultiplied, in 16 bits per channel.
pixman_image_t* Solid(uint32_t rgb, int32_t alpha) {
  auto channel = [&](int shift) { return uint16_t(((rgb >> shift) & 0xFF) * alpha * 257 / 255); };
  pixman_color_t c;
  c.red = channel(16);
  c.green = channel(8);
  c.blue = channel(0);
  c.alpha = uint16_t(alpha * 257);
  return pixman_image_create_solid_fill(&c);
}

int MaxChannelDifference(uint32_t a, uint32_t b, int channels = 3) {
  int m = 0;
  for (int i = 0; i < channels; ++i) {
    const int d = std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF));
    if (d > m) m = d;
  }
  return m;
}

// pixman's rounded product of two 8-bit values.
int32_t MulUn8(int32_t a, int32_t b) {
  const int32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

// Coverage and alpha combine into pixman's mask (its own rounded product);
// the opaque colour is then laid over the destination through it, so that
// the check sees the blend itself, not pixman's premultiplied 8-bit colour.
TEST(BlendAgainstPixman, EveryCoverageAtManyAlphas) {
  std::vector<uint8_t> maskBytes(256);
  const uint32_t colours[] = {0x00FFFFFF, 0x00000000, 0x00C08040, 0x0012F0A0};
  const uint32_t dests[] = {0x00000000, 0x00FFFFFF, 0x00336699, 0x00E01020};
  int worst = 0;
  for (uint32_t colour : colours)
    for (uint32_t dest : dests)
      for (int alpha : {255, 254, 200, 128, 77, 1}) {
        for (int i = 0; i < 256; ++i) maskBytes[size_t(i)] = uint8_t(MulUn8(i, alpha));
        pixman_image_t* mask =
            pixman_image_create_bits(PIXMAN_a8, 256, 1, reinterpret_cast<uint32_t*>(maskBytes.data()), 256);
        std::vector<uint32_t> px(256, dest);
        pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, 256, 1, px.data(), 256 * 4);
        pixman_image_t* src = Solid(colour, 255);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, 256, 1);
        for (int c = 0; c < 256; ++c) {
          const uint32_t ours = BlendCoverage(colour, dest, c, alpha);
          const int d = MaxChannelDifference(ours, px[size_t(c)]);
          if (d > worst) worst = d;
          ASSERT_LE(d, 1) << std::hex << "colour " << colour << " dest " << dest << std::dec << " alpha " << alpha
                          << " coverage " << c;
        }
        pixman_image_unref(src);
        pixman_image_unref(dst);
        pixman_image_unref(mask);
      }
  EXPECT_LE(worst, 1);
}

// A glyph of random coverage drawn by the bitmap context onto a 32-bit
// target (bytes TT RR GG BB) and by pixman onto the same pixels.
TEST(BlendAgainstPixman, GlyphsOntoThirtyTwoBitTargets) {
  const int w = 36, h = 23;  // a8 rows of whole words for pixman
  std::mt19937 rng(42);
  std::vector<uint8_t> cov(size_t(w) * h);
  for (auto& c : cov) c = rng() % 3 == 0 ? 0 : uint8_t(rng());
  for (int alpha : {255, 160}) {
    SCOPED_TRACE(alpha);
    std::vector<uint32_t> native(size_t(w) * h);
    std::vector<uint8_t> ours(size_t(w) * h * 4);
    for (size_t i = 0; i < native.size(); ++i) {
      native[i] = rng() & 0x00FFFFFF;
      ours[4 * i] = 0;
      ours[4 * i + 1] = uint8_t(native[i] >> 16);
      ours[4 * i + 2] = uint8_t(native[i] >> 8);
      ours[4 * i + 3] = uint8_t(native[i]);
    }
    TBitmap target{KFormat32Bit, w, h, w * 4, ours.data()};
    TBitmap glyph{KFormat8Bit, w, h, w, cov.data()};
    CBitmapGraphicsContext c(nullptr, &target);
    c.SetForegroundColor(0x00A05010);
    c.SetAlpha(alpha);
    ASSERT_EQ(c.DrawBitmap(glyph, 0, 0), 0);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, native.data(), w * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(cov.data()), w);
    pixman_image_t* src = Solid(0xA05010, alpha);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h);
    for (size_t i = 0; i < native.size(); ++i) {
      const uint32_t mine = uint32_t(ours[4 * i + 1]) << 16 | uint32_t(ours[4 * i + 2]) << 8 | ours[4 * i + 3];
      ASSERT_LE(MaxChannelDifference(mine, native[i]), 1) << i;
      ASSERT_EQ(ours[4 * i], 0) << i;  // opaque stays opaque
    }
    pixman_image_unref(src);
    pixman_image_unref(mask);
    pixman_image_unref(dst);
  }
}

// The same onto RGB565 (through the RGB565 blitter), compared in 565 steps.
TEST(BlendAgainstPixman, GlyphsOntoRGB565Targets) {
  const int w = 40, h = 17;  // 80-byte rows: both sides agree on the stride
  std::mt19937 rng(9);
  std::vector<uint8_t> cov(size_t(w) * h);
  for (auto& c : cov) c = rng() % 3 == 0 ? 0 : uint8_t(rng());
  std::vector<uint16_t> ours(size_t(w) * h), theirs;
  for (auto& p : ours) p = uint16_t(rng());
  theirs = ours;
  TBitmap target{KFormatRGB565, w, h, w * 2, reinterpret_cast<uint8_t*>(ours.data())};
  TBitmap glyph{KFormat8Bit, w, h, w, cov.data()};
  CBitmapGraphicsContext c(nullptr, &target);
  c.SetForegroundColor(0x0030C0F0);
  ASSERT_EQ(c.DrawBitmap(glyph, 0, 0), 0);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, w, h, reinterpret_cast<uint32_t*>(theirs.data()), w * 2);
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(cov.data()), w);
  pixman_image_t* src = Solid(0x30C0F0, 255);
  pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, w, h);
  for (size_t i = 0; i < ours.size(); ++i) {
    const int dr = std::abs(int(ours[i] >> 11) - int(theirs[i] >> 11));
    const int dg = std::abs(int((ours[i] >> 5) & 63) - int((theirs[i] >> 5) & 63));
    const int db = std::abs(int(ours[i] & 31) - int(theirs[i] & 31));
    ASSERT_LE(std::max({dr, dg, db}), 1) << i;
  }
  pixman_image_unref(src);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}

}  // namespace
