// The standard glyph effects through the engine's effect registry: the
// parameter table, hollow letters in a one-pixel ring, synthetic bold,
// refusals, relief layers, embossing, the blur kernel and the blur against
// a double-precision blur of the same rules.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fonttest.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/effectregistry.h"
#include "vornrender/errors.h"
#include "vornrender/glypheffects.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {

struct Engine {
  Engine() {
    int32_t err = 0;
    engine.reset(CRenderingEngine::New(&err));
  }
  std::unique_ptr<CRenderingEngine> engine;
};

// A glyph of the given pixels (one row per string, '#' set, '+' half).
std::unique_ptr<CBitmapGlyph> Glyph(const std::vector<const char*>& rows, int32_t format = KFormat1Bit) {
  int32_t err = 0;
  const int32_t w = int32_t(strlen(rows[0])), h = int32_t(rows.size());
  TBitmap* b = NewBitmap(&err, format, w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const char c = rows[size_t(y)][x];
      const uint32_t full = format == KFormat1Bit ? 1 : format == KFormat4Bit ? 15 : 255;
      if (c != '.') b->SetPixel(x, y, c == '#' ? full : full / 2, KPixelReplace);
    }
  auto g = std::make_unique<CBitmapGlyph>(nullptr, b);
  g->iKey[0] = 'O';
  g->iMetrics = TGlyphMetrics{1, -h, (w + 2) << 16, w, h};
  return g;
}

const std::vector<const char*> KRing = {
    ".####.",
    "#....#",
    "#....#",
    "#....#",
    ".####.",
};

uint32_t Apply(Engine& e, CGlyph* g, int32_t size, uint32_t bits, int32_t* err) {
  uint32_t applied = 0;
  *err = e.engine->EffectRegistry()->Apply(e.engine.get(), size << 16, g, bits, &applied);
  return applied;
}

}  // namespace

TEST(GlyphEffects, RegistryHoldsTheStandardEffects) {
  Engine e;
  ASSERT_NE(e.engine, nullptr);
  ASSERT_NE(e.engine->EffectRegistry(), nullptr);
  EXPECT_EQ(e.engine->EffectRegistry()->Count(), 1);
}

TEST(GlyphEffects, Parameters) {
  const struct {
    uint32_t code;
    int32_t size, family, radius, offset;
  } cases[] = {
      {2560, 32, 1, 1, 0},   // the lightest blur: radius 1, no offset
      {4608, 32, 1, 1, 2},   // the lightest drop shadow: offset at least 2
      {4352, 32, 1, 8, 0},   {6400, 32, 1, 8, 2}, {6400, 64, 1, 16, 4},
      {6400, 404, 1, 101, 25},  // past the blur's limit
      {256, 32, 1, 1, 0},    {256, 33, 1, 2, 0},  {1280, 10, 1, 1, 0},
      {1536, 32, 2, 2, 0},   {2304, 48, 2, 3, 0}, {2304, 8, 2, 2, 0},
      {1280 + 256, 32, 2, 2, 0}, {6656, 32, 0, 0, 0}, {0, 32, 0, 0, 0}, {0x7F00, 32, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const TEffectParameters p = EffectParameters(c.code, c.size);
    EXPECT_EQ(p.family, c.family) << c.code << " at " << c.size;
    EXPECT_EQ(p.radius, c.radius) << c.code << " at " << c.size;
    EXPECT_EQ(p.offset, c.offset) << c.code << " at " << c.size;
  }
}

TEST(GlyphEffects, HollowLettersInAOnePixelRing) {
  Engine e;
  auto g = Glyph(KRing);
  int32_t err = 0;
  EXPECT_EQ(Apply(e, g.get(), 16, 256, &err), 256u);
  ASSERT_EQ(err, 0);
  const TBitmap* b = g->Bitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->format, KFormat1Bit) << "code 256 keeps the glyph's depth";
  ASSERT_EQ(b->width, 8);
  ASSERT_EQ(b->height, 7);
  // The letter dilated by one pixel (a plus) less the letter itself.
  auto in = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < 6 && y < 5 && KRing[size_t(y)][x] == '#';
  };
  const auto px = FontTest::Pixels(*b);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t gx = x - 1, gy = y - 1;
      const bool ring = !in(gx, gy) && (in(gx - 1, gy) || in(gx + 1, gy) || in(gx, gy - 1) || in(gx, gy + 1));
      EXPECT_EQ(px[size_t(y) * 8 + x], ring ? 1u : 0u) << x << "," << y;
    }
  EXPECT_EQ(g->iMetrics.xOffset, 0) << "moved left by the margin";
  EXPECT_EQ(g->iMetrics.yOffset, -6);
  EXPECT_EQ(g->iMetrics.advance, 8 << 16) << "the advance is kept";
}

TEST(GlyphEffects, SyntheticBoldAndRefusals) {
  Engine e;
  int32_t err = 0;
  for (int32_t size : {16, 24, 40}) {
    auto g = Glyph(KRing);
    const int32_t advance = g->iMetrics.advance;
    EXPECT_EQ(Apply(e, g.get(), size, 0x80 | 0x40, &err), 0xC0u);
    ASSERT_EQ(err, 0);
    const int32_t n = std::max((size + 8) / 16, 1);
    EXPECT_EQ(g->iMetrics.advance, advance + (n << 16)) << size;
    EXPECT_EQ(g->Bitmap()->width, 6 + n);
    // The ring's first row (.####.) smeared n pixels to the right.
    const auto px = FontTest::Pixels(*g->Bitmap());
    for (int32_t x = 0; x < 6 + n; ++x)
      EXPECT_EQ(px[size_t(x)], (x >= 1 && x < 5 + n) ? 1u : 0u) << size << " column " << x;
  }
  // A radius past 100 leaves the glyph as it was.
  auto g = Glyph(KRing);
  TBitmap* before = g->Bitmap();
  EXPECT_EQ(Apply(e, g.get(), 404, 6400, &err), 0u);
  EXPECT_EQ(err, KErrNotSupported);
  EXPECT_EQ(g->Bitmap(), before);
  EXPECT_EQ(g->iMetrics.width, 6);
  // Colour glyphs and unknown codes get nothing.
  auto colour = Glyph({"##", "##"}, KFormat32Bit);
  before = colour->Bitmap();
  EXPECT_EQ(Apply(e, colour.get(), 16, 256 | 0x80, &err), 0u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(colour->Bitmap(), before);
  auto plain = Glyph(KRing);
  EXPECT_EQ(Apply(e, plain.get(), 16, 0x7F00, &err), 0u);
  EXPECT_EQ(plain->Bitmap()->width, 6);
}

TEST(GlyphEffects, ReliefLayersAndEmboss) {
  Engine e;
  int32_t err = 0;
  auto g = Glyph({"#"});
  EXPECT_EQ(Apply(e, g.get(), 16, 1536, &err), 1536u);
  ASSERT_EQ(err, 0);
  const TBitmap* b = g->Bitmap();
  ASSERT_EQ(b->format, KFormat8Bit);
  ASSERT_EQ(b->width, 3);
  ASSERT_EQ(b->height, 3);
  // Raised relief at w = 2: the grey shadow at (0, 2), the white
  // highlight at (1, 1) (no coverage), the black text at (2, 0).
  const auto px = FontTest::Pixels(*b);
  EXPECT_EQ(px[2], 255u);
  EXPECT_EQ(px[6], 0xAAu);
  EXPECT_EQ(px[4], 0u);
  EXPECT_EQ(g->iMetrics.xOffset, 1 - 2);

  TBitmap* emboss = NewBitmap(&err, KFormat8Bit, 4, 1);
  for (int32_t x = 1; x < 3; ++x) emboss->SetPixel(x, 0, 200, KPixelReplace);
  TBitmap* out = EmbossBitmap(&err, emboss, VornBase::TPoint(1, 0));
  ASSERT_NE(out, nullptr);
  // Pixel 0 (ahead set, behind clear) halves; pixel 1 too; pixel 2 has
  // nothing ahead.
  const uint32_t want[4] = {0, 100, 200, 0};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(out->GetPixel(x, 0), want[x]) << x;
  DeleteBitmap(out);
}

TEST(GlyphEffects, BlurKernel) {
  Engine e;
  for (int32_t radius : {1, 3, 8, 30}) {
    int32_t err = 0;
    std::unique_ptr<TBlurKernel> k(TBlurKernel::New(&err, e.engine.get(), radius, 255, 0));
    ASSERT_NE(k, nullptr) << err;
    const int32_t centre = k->Weight(0, 0);
    EXPECT_GT(centre, 200) << radius;
    for (int32_t dy = -radius; dy <= radius; ++dy)
      for (int32_t dx = -radius; dx <= radius; ++dx) {
        const int32_t w = k->Weight(dx, dy);
        EXPECT_EQ(w, k->Weight(dy, dx));
        EXPECT_EQ(w, k->Weight(-dx, dy));
        EXPECT_EQ(w, k->Weight(dx, -dy));
        if (dx > 0) {
          EXPECT_LE(w, k->Weight(dx - 1, dy) + 1) << radius << ": falls off from the centre";
        }
        if (dx * dx + dy * dy > (radius + 1) * (radius + 1)) {
          EXPECT_EQ(w, 0);
        }
      }
  }
  int32_t err = 0;
  std::unique_ptr<TBlurKernel> half(TBlurKernel::New(&err, e.engine.get(), 3, 128, 0));
  std::unique_ptr<TBlurKernel> full(TBlurKernel::New(&err, e.engine.get(), 3, 255, 0));
  EXPECT_NEAR(half->Weight(1, 0), full->Weight(1, 0) / 2, 1);
  EXPECT_EQ(TBlurKernel::New(&err, e.engine.get(), 101, 255, 0), nullptr);
  EXPECT_EQ(err, KErrNotSupported);
}

TEST(GlyphEffects, BlurWithinTwoOfADoublePrecisionBlur) {
  Engine e;
  const std::vector<const char*> shape = {
      "..####..", ".######.", "##+..+##", "##....##", "##+..+##", ".######.", "..####..",
  };
  for (int32_t radius : {1, 2, 5, 12, 30}) {
    auto g = Glyph(shape, KFormat8Bit);
    const TBitmap& glyph = *g->Bitmap();
    int32_t err = 0;
    const int32_t margin = radius + 2;
    TBitmap* target = NewBitmap(&err, KFormat8Bit, glyph.width + 2 * margin, glyph.height + 2 * margin);
    CBitmapGraphicsContext context(e.engine.get(), target);
    const VornBase::TPoint origin(margin, margin), offset(1, 2);
    ASSERT_EQ(BlurGlyph(e.engine.get(), &context, glyph, origin, offset, 0, 0, radius), 0) << radius;
    auto* kernel = static_cast<TBlurKernel*>(e.engine->EffectWork(&err, radius, 255, 0));
    ASSERT_NE(kernel, nullptr);

    // The same rules in double precision: every tap screens the pixel by
    // weight / norm x min(2m, 255) / 255, then the glyph is cut out.
    const double norm = radius == 1 ? 1.0 : double(radius * radius / 2);
    std::vector<double> pass(size_t(target->width) * target->height, 1.0);
    for (int32_t y = 0; y < glyph.height; ++y)
      for (int32_t x = 0; x < glyph.width; ++x) {
        const double m = glyph.GetPixel(x, y);
        if (m == 0) continue;
        const int32_t sx = x + origin.iX + offset.iX, sy = y + origin.iY + offset.iY;
        for (int32_t dy = -radius; dy <= radius; ++dy)
          for (int32_t dx = -radius; dx <= radius; ++dx) {
            const int32_t tx = sx + dx, ty = sy + dy;
            if (tx < 0 || ty < 0 || tx >= target->width || ty >= target->height) continue;
            const double b = kernel->Weight(dx, dy) / norm * std::min(2 * m, 255.0) / 255.0;
            pass[size_t(ty) * target->width + tx] *= std::max(1.0 - b / 255.0, 0.0);
          }
      }
    int32_t worst = 0;
    for (int32_t y = 0; y < target->height; ++y)
      for (int32_t x = 0; x < target->width; ++x) {
        double v = 255.0 * (1.0 - pass[size_t(y) * target->width + x]);
        const int32_t gx = x - origin.iX, gy = y - origin.iY;
        if (gx >= 0 && gy >= 0 && gx < glyph.width && gy < glyph.height)
          v = v * (255.0 - glyph.GetPixel(gx, gy)) / 255.0;
        worst = std::max(worst, int32_t(std::fabs(v - double(target->GetPixel(x, y)))));
      }
    EXPECT_LE(worst, 2) << "radius " << radius;
    DeleteBitmap(target);
  }
}

TEST(GlyphEffects, BlurredShadowInColour) {
  Engine e;
  auto g = Glyph(KRing, KFormat8Bit);
  int32_t err = 0;
  // Code 4608 at 32 pixels: radius 1, offset (2, 2); colour 1 (the shadow)
  // and colour 2 (the text) come from the glyph's instance, here none:
  // both opaque black, so a colour bitmap.
  EXPECT_EQ(Apply(e, g.get(), 32, 4608, &err), 4608u);
  ASSERT_EQ(err, 0);
  const TBitmap* b = g->Bitmap();
  ASSERT_EQ(b->format, KFormat32Bit);
  EXPECT_EQ(b->width, 6 + 1 + 1 + 2);
  EXPECT_EQ(b->height, 5 + 2 + 2);
  // The text at (1, 1) opaque; the shadow's far corner only partly covered;
  // a corner the shadow never reaches stays invisible.
  EXPECT_EQ(b->GetPixel(2, 1) >> 24, 0u);
  const uint32_t far = b->GetPixel(b->width - 1, 1 + 4 + 2);  // beside the shadow's last column
  EXPECT_GT(far >> 24, 0u);
  EXPECT_LT(far >> 24, 255u);
  EXPECT_EQ(b->GetPixel(0, b->height - 1) >> 24, 255u);
}
