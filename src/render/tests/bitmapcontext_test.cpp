// The bitmap graphics context: the dirty-bit protocol, Flush (effective clip
// and fast ink), DrawBitmap per target and source layout against per-pixel
// oracles, FillRect (single pixels, colours per target, fast ink) and the
// decorations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "contexttest.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/blend.h"
#include "vornrender/errors.h"
#include "vornrender/renderingengine.h"

namespace {

using namespace VornRender;
using ContextTest::TOwnedBitmap;

// A bitmap context that records its fills, drawn areas and outlines.
class TRecordingContext : public CBitmapGraphicsContext {
 public:
  struct TFill {
    VornBase::TRect rect;
    int32_t useForeground;
    uint32_t foreground, background;
  };
  struct TOutline {
    std::vector<TOutlinePoint> points;
    int32_t precision, fill, stroke;
    uint32_t foreground, background;
  };
  using CBitmapGraphicsContext::CBitmapGraphicsContext;
  using CGraphicsContext::DrawOutline;
  int32_t FillRect(const VornBase::TRect& r, int32_t useForeground) override {
    fills.push_back({r, useForeground, ForegroundColor(), BackgroundColor()});
    return passFills ? CBitmapGraphicsContext::FillRect(r, useForeground) : 0;
  }
  int32_t DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke,
                      const VornBase::TPoint* offset) override {
    TOutline o{{}, precision, fill, stroke, ForegroundColor(), BackgroundColor()};
    for (int32_t i = 0; i < path.ContourCount(); ++i) {
      const TOutlinePoint *b, *e;
      path.GetContour(i, &b, &e);
      o.points.insert(o.points.end(), b, e);
    }
    outlines.push_back(o);
    return 0;
  }
  void DrawnArea(const VornBase::TRect& r) override { areas.push_back(r); }
  std::vector<TFill> fills;
  std::vector<TOutline> outlines;
  std::vector<VornBase::TRect> areas;
  bool passFills = true;
};

bool Same(const VornBase::TRect& a, const VornBase::TRect& b) { return a.SameBounds(b); }

TEST(BitmapContextState, DirtyBitsAreSetOnlyByChanges) {
  CBitmapGraphicsContext c(nullptr);
  EXPECT_EQ(c.DirtyBits(), 0xFFFF);
  c.Flush();
  EXPECT_EQ(c.DirtyBits(), 0);
  struct {
    const char* name;
    void (*change)(CGraphicsContext&);
    uint16_t bit;
  } setters[] = {
      {"clip", [](CGraphicsContext& g) { g.SetClipRect(VornBase::TRect(1, 2, 3, 4)); }, KDirtyClip},
      {"foreground", [](CGraphicsContext& g) { g.SetForegroundColor(0x123456); }, KDirtyForeground},
      {"background", [](CGraphicsContext& g) { g.SetBackgroundColor(0x654321); }, KDirtyBackground},
      {"render mode", [](CGraphicsContext& g) { g.SetRenderMode(KRenderMono); }, KDirtyRenderMode},
      {"blend mode", [](CGraphicsContext& g) { g.SetBlendMode(KBlendMaximum); }, KDirtyBlendMode},
      {"alpha", [](CGraphicsContext& g) { g.SetAlpha(0x180); }, KDirtyAlpha},  // low byte 0x80
  };
  for (const auto& s : setters) {
    SCOPED_TRACE(s.name);
    s.change(c);
    EXPECT_EQ(c.DirtyBits(), s.bit);
    c.Flush();
    s.change(c);  // the same value again
    EXPECT_EQ(c.DirtyBits(), 0);
  }
  EXPECT_EQ(c.Alpha(), 0x80);
  // The clip compares its four edges only.
  VornBase::TRect same(1, 2, 3, 4);
  same.iLead = 99;
  c.SetClipRect(same);
  EXPECT_EQ(c.DirtyBits(), 0);
  // The target is marked whether or not it changes.
  TOwnedBitmap t(KFormat8Bit, 4, 4, 4);
  c.SetTarget(&t.bitmap);
  c.Flush();
  c.SetTarget(&t.bitmap);
  EXPECT_EQ(c.DirtyBits(), KDirtyTarget);
}

TEST(BitmapContextState, FlushSetsEffectiveClipAndFastInk) {
  struct {
    int32_t format;
    uint32_t foreground;
    int32_t alpha;
    VornBase::TRect clip;
    bool fastInk;
  } cases[] = {
      {KFormat1Bit, 0, 255, VornBase::TRect(-5, -5, 100, 100), true},
      {KFormat1Bit, 0, 255, VornBase::TRect(0, 0, 16, 8), true},
      {KFormat1Bit, 0, 255, VornBase::TRect(1, 0, 16, 8), false},  // clipped
      {KFormat1Bit, 0x010101, 255, VornBase::TRect(0, 0, 16, 8), false},
      {KFormat1Bit, 0, 254, VornBase::TRect(0, 0, 16, 8), false},
      {KFormatPacked1Bit, 0, 255, VornBase::TRect(0, 0, 16, 8), false},
      {KFormat8Bit, 0, 255, VornBase::TRect(0, 0, 16, 8), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "format " << k.format << " fg " << k.foreground << " alpha " << k.alpha);
    TOwnedBitmap t(k.format, 16, 8, 16);
    CBitmapGraphicsContext c(nullptr, &t.bitmap);
    c.SetForegroundColor(k.foreground);
    c.SetAlpha(k.alpha);
    c.SetClipRect(k.clip);
    EXPECT_EQ(c.Target(), &t.bitmap);
    EXPECT_EQ(c.FastInk(), k.fastInk);
    VornBase::TRect expected(0, 0, 16, 8);
    expected.Intersect(k.clip);
    EXPECT_TRUE(Same(c.EffectiveClip(), expected));
  }
}

TEST(BitmapContextState, ModelContextGivesItsStateButNotItsTarget) {
  TOwnedBitmap a(KFormat8Bit, 4, 4, 4), b(KFormat8Bit, 4, 4, 4);
  const uint8_t table[256] = {};
  CBitmapGraphicsContext model(nullptr, &a.bitmap, table);
  model.SetForegroundColor(0x112233);
  model.SetBlendMode(KBlendMaximum);
  model.SetAlpha(77);
  CBitmapGraphicsContext copy(nullptr, &b.bitmap, &model);
  EXPECT_EQ(copy.CoverageTable(), table);
  EXPECT_EQ(copy.ForegroundColor(), 0x112233u);
  EXPECT_EQ(copy.BlendMode(), KBlendMaximum);
  EXPECT_EQ(copy.Alpha(), 77);
  EXPECT_EQ(copy.DirtyBits() & 0xFEFF, 0xFEFF);
  EXPECT_EQ(copy.Target(), &b.bitmap);
}

// Every drawing call on a context without target draws nothing.
TEST(BitmapContextState, NoTargetDrawsNothing) {
  TRecordingContext c(nullptr);
  c.passFills = true;
  TOwnedBitmap g(KFormat8Bit, 4, 4, 4, 200);
  EXPECT_EQ(c.DrawBitmap(g.bitmap, 0, 0), 0);
  EXPECT_EQ(c.CBitmapGraphicsContext::FillRect(VornBase::TRect(0, 0, 5, 5), 1), 0);
  EXPECT_EQ(c.CBitmapGraphicsContext::FillRect(VornBase::TRect(0, 0, 1, 1), 1), 0);
  EXPECT_EQ(c.DrawDecoration(KDecorationDashed, VornBase::TPoint(0, 3), VornBase::TPoint(30, 3)), 0);
  EXPECT_TRUE(c.areas.empty());
  EXPECT_EQ(c.Target(), nullptr);
}

// ---- DrawBitmap ----

std::vector<uint8_t> Noise(size_t n, uint32_t seed, int zeros = 3) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = (rng() % 8) < unsigned(zeros) ? 0 : uint8_t(rng());
  return v;
}

// 8-bit onto 8-bit: the byte-wise paths when the glyph lies inside the
// clip, pixel by pixel (screen or maximum, no alpha) when it is cut.
TEST(BitmapContextDraw, CoverageOntoCoverage8Bit) {
  const int w = 9, h = 7;
  std::vector<uint8_t> src = Noise(size_t(w) * h, 11);
  struct {
    int32_t blend, alpha;
    bool clipped;
  } cases[] = {{KBlendScreen, 255, false}, {KBlendScreen, 100, false}, {KBlendMaximum, 100, false},
               {KBlendScreen, 100, true},  {KBlendMaximum, 255, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << k.blend << " alpha " << k.alpha << " clipped " << k.clipped);
    TOwnedBitmap t(KFormat8Bit, 20, 12, 20);
    for (size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before = t.pixels;
    TOwnedBitmap g(KFormat8Bit, w, h, w);
    g.pixels.assign(src.begin(), src.end());
    g.pixels.resize(size_t(w) * h + 8);
    CBitmapGraphicsContext c(nullptr, &t.bitmap);
    c.SetBlendMode(k.blend);
    c.SetAlpha(k.alpha);
    const VornBase::TRect clip = k.clipped ? VornBase::TRect(0, 0, 8, 12) : VornBase::TRect(0, 0, 20, 12);
    c.SetClipRect(clip);
    ASSERT_EQ(c.DrawBitmap(g.bitmap, 3, 2), 0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        const int32_t d = before[size_t(y) * 20 + x];
        int32_t expect = d;
        if (x >= 3 && x < 3 + w && y >= 2 && y < 2 + h && x < clip.iRight) {
          int32_t s = src[size_t(y - 2) * w + (x - 3)];
          if (k.blend == KBlendMaximum) {
            expect = s > d ? s : d;
          } else if (s) {
            if (!k.clipped && k.alpha != 255) s = CoverageMul(k.alpha, s);
            expect = 255 - CoverageMul(255 - d, 255 - s);
          }
        }
        ASSERT_EQ(t.pixels[size_t(y) * 20 + x], expect) << x << "," << y;
      }
  }
}

TEST(BitmapContextDraw, CoverageDepthConversions) {
  struct {
    int32_t source, target;
    uint32_t sourceValue;
    uint32_t expect;  // target pixel from 0 with the screen blend
  } cases[] = {
      {KFormat1Bit, KFormat8Bit, 1, 255},  // x 255
      {KFormat4Bit, KFormat8Bit, 9, 153},  // x 17
      {KFormat8Bit, KFormat4Bit, 200, 12}, // / 16
      {KFormat8Bit, KFormat1Bit, 200, 1},  // / 128
      {KFormat8Bit, KFormat1Bit, 100, 0},
      {KFormat4Bit, KFormat1Bit, 9, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.source << " onto " << k.target);
    int32_t err;
    TBitmap* g = TBitmap::New(&err, k.source, 3, 2);
    g->SetPixel(1, 1, k.sourceValue, KPixelReplace);
    TBitmap* t = TBitmap::New(&err, k.target, 10, 10);
    CBitmapGraphicsContext c(nullptr, t);
    ASSERT_EQ(c.DrawBitmap(*g, 5, 4), 0);
    EXPECT_EQ(t->GetPixel(6, 5), k.expect);
    EXPECT_EQ(t->GetPixel(5, 5), 0u);
    TBitmap::DeleteRecord(g);
    TBitmap::DeleteRecord(t);
  }
}

TEST(BitmapContextDraw, OneBitOrWhenAlignedElsePixelByPixel) {
  for (int x : {8, 3}) {
    SCOPED_TRACE(x);
    TOwnedBitmap t(KFormat1Bit, 32, 4, 4);
    t.pixels[1 * 4 + 1] = 0x0F;
    TOwnedBitmap g(KFormat1Bit, 16, 2, 2);
    g.pixels = {0xF0, 0x01, 0x80, 0x00, 0, 0, 0, 0};
    CBitmapGraphicsContext c(nullptr, &t.bitmap);
    ASSERT_EQ(c.DrawBitmap(g.bitmap, x, 1), 0);
    // Each set source bit is set in the target; nothing is cleared.
    for (int yy = 0; yy < 4; ++yy)
      for (int xx = 0; xx < 32; ++xx) {
        const bool before = yy == 1 && xx >= 12 && xx < 16;
        const int gx = xx - x, gy = yy - 1;
        const bool src = gx >= 0 && gx < 16 && gy >= 0 && gy < 2 && g.bitmap.GetPixel(gx, gy);
        EXPECT_EQ(t.bitmap.GetPixel(xx, yy), uint32_t(before || src)) << xx << "," << yy;
      }
  }
}

TEST(BitmapContextDraw, ColourSourceOntoCoverage) {
  TOwnedBitmap g(KFormat32Bit, 3, 1, 12);
  g.SetWord(0, 0, 0x00000000);  // black: full coverage
  g.SetWord(1, 0, 0x00FFFFFF);  // white: none
  g.SetWord(2, 0, 0x00306090);  // grey level 96
  TOwnedBitmap t(KFormat8Bit, 3, 1, 4, 77);
  CBitmapGraphicsContext c(nullptr, &t.bitmap);
  ASSERT_EQ(c.DrawBitmap(g.bitmap, 0, 0), 0);
  EXPECT_EQ(t.pixels[0], 255);
  EXPECT_EQ(t.pixels[1], 0);
  EXPECT_EQ(t.pixels[2], 255 - 96);
  TOwnedBitmap t4(KFormat4Bit, 3, 1, 2);
  CBitmapGraphicsContext c4(nullptr, &t4.bitmap);
  ASSERT_EQ(c4.DrawBitmap(g.bitmap, 0, 0), 0);
  EXPECT_EQ(t4.bitmap.GetPixel(0, 0), 15u);
  EXPECT_EQ(t4.bitmap.GetPixel(2, 0), uint32_t((255 - 96) >> 4));
}

// Coverage glyphs onto a 32-bit target blend the foreground by coverage
// and alpha; pixels are big-endian 0xTTRRGGBB.
TEST(BitmapContextDraw, OntoThirtyTwoBitTargets) {
  const int w = 6, h = 5;
  std::vector<uint8_t> cov = Noise(size_t(w) * h, 5);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i / 2);
  struct {
    int32_t format;
    const uint8_t* table;
    int32_t alpha;
    uint32_t colour;
  } cases[] = {{KFormat8Bit, nullptr, 255, 0x00C08040}, {KFormat8Bit, table, 200, 0x00C08040},
               {KFormat8Bit, nullptr, 255, 0x40C08040}, {KFormat4Bit, nullptr, 180, 0x00102030},
               {KFormat1Bit, nullptr, 255, 0x00102030}, {KFormat1Bit, nullptr, 100, 0x00102030},
               {KFormat8Bit | KFormatPacked, nullptr, 255, 0x00FF0000}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "format " << k.format << " alpha " << k.alpha);
    int32_t err;
    const int32_t plainFormat = k.format & ~KFormatPacked;
    TBitmap* g = TBitmap::New(&err, plainFormat, w, h);
    const int32_t max = (1 << g->Depth()) - 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int32_t v = cov[size_t(y) * w + x];
        g->SetPixel(x, y, max == 1 ? v > 127 : v * max / 255, KPixelReplace);
      }
    TBitmap unpacked = *g;
    std::vector<uint8_t> copy(g->data, g->data + g->DataSize());
    unpacked.data = copy.data();
    if (k.format & KFormatPacked) { ASSERT_EQ(g->Compact(), 0); }
    TOwnedBitmap t(KFormat32Bit, 10, 8, 40);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) t.SetWord(x, y, uint32_t(x * 0x1A0B05 + y * 0x050A1B) & 0x00FFFFFF);
    TOwnedBitmap before = t;
    before.bitmap.data = before.pixels.data();
    CBitmapGraphicsContext c(nullptr, &t.bitmap, k.table);
    c.SetForegroundColor(k.colour);
    c.SetAlpha(k.alpha);
    c.SetClipRect(VornBase::TRect(0, 0, 7, 8));  // cuts the glyph's last column
    ASSERT_EQ(c.DrawBitmap(*g, 2, 1), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        uint32_t expect = before.Word(x, y);
        const int gx = x - 2, gy = y - 1;
        if (gx >= 0 && gx < w && gy >= 0 && gy < h && x < 7) {
          int32_t v = int32_t(unpacked.GetPixel(gx, gy));
          if (v) {
            int32_t coverage = plainFormat == KFormat1Bit ? 255 : plainFormat == KFormat4Bit ? v * 17 : v;
            if (k.table) coverage = k.table[coverage];
            expect = plainFormat == KFormat1Bit && k.alpha == 255 ? k.colour
                                                                  : BlendCoverage(k.colour, expect, coverage, k.alpha);
          }
        }
        ASSERT_EQ(t.Word(x, y), expect) << x << "," << y;
      }
    TBitmap::DeleteRecord(g);
  }
}

// RGB565 targets go through the existing RGB565 blitter with the context's
// state.
TEST(BitmapContextDraw, OntoRGB565TargetsThroughTheBlitter) {
  std::vector<uint8_t> cov = Noise(8 * 6, 9);
  TOwnedBitmap g(KFormat8Bit, 8, 6, 8);
  std::copy(cov.begin(), cov.end(), g.pixels.begin());
  TOwnedBitmap a(KFormatRGB565, 12, 10, 24, 0x5A), b(KFormatRGB565, 12, 10, 24, 0x5A);
  CBitmapGraphicsContext c(nullptr, &a.bitmap);
  c.SetForegroundColor(0x00F08020);
  c.SetAlpha(150);
  c.SetClipRect(VornBase::TRect(1, 1, 9, 9));
  ASSERT_EQ(c.DrawBitmap(g.bitmap, 3, 2), 0);
  TBlitState s;
  s.colour = 0x00F08020;
  s.opacity = 150;
  VornBase::TRect clip(1, 1, 9, 9);
  ASSERT_EQ(BlitGlyphRGB565(s, &b.bitmap, g.bitmap, 3, 2, &clip), 0);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_NE(a.pixels, std::vector<uint8_t>(a.pixels.size(), 0x5A));
}

TEST(BitmapContextDraw, ColumnLayoutTargets) {
  TOwnedBitmap t(KFormatColumn1Bit, 6, 12, 2);
  t.pixels.assign(t.pixels.size(), 0);
  TOwnedBitmap g(KFormat1Bit, 2, 2, 1);
  g.pixels[0] = 0x80;  // (0, 0)
  g.pixels[1] = 0x40;  // (1, 1)
  TRecordingContext c(nullptr, &t.bitmap);
  ASSERT_EQ(c.DrawBitmap(g.bitmap, 3, 7), 0);
  EXPECT_EQ(t.bitmap.GetPixel(3, 7), 1u);
  EXPECT_EQ(t.bitmap.GetPixel(4, 8), 1u);
  EXPECT_EQ(t.pixels[3 * 2 + 0], 0x80);  // bit 7 of the first byte of column 3
  EXPECT_EQ(t.pixels[4 * 2 + 1], 0x01);  // bit 0 of the second byte of column 4
  // White ink clears.
  c.SetForegroundColor(0xFFFFFF);
  ASSERT_EQ(c.DrawBitmap(g.bitmap, 3, 7), 0);
  EXPECT_EQ(t.bitmap.GetPixel(3, 7), 0u);
  EXPECT_EQ(t.bitmap.GetPixel(4, 8), 0u);
  // Only 1-bit glyphs.
  c.SetForegroundColor(0);
  TOwnedBitmap g8(KFormat8Bit, 2, 2, 4, 255);
  ASSERT_EQ(c.DrawBitmap(g8.bitmap, 0, 0), 0);
  EXPECT_EQ(t.bitmap.GetPixel(0, 0), 0u);
  // Every call reports the area it touched, cut to the target.
  ASSERT_EQ(c.DrawBitmap(g.bitmap, 5, -1), 0);
  ASSERT_EQ(c.areas.size(), 4u);
  EXPECT_TRUE(Same(c.areas[0], VornBase::TRect(3, 7, 5, 9)));
  EXPECT_TRUE(Same(c.areas[3], VornBase::TRect(5, 0, 6, 1)));
}

// ---- FillRect ----

TEST(BitmapContextFill, SinglePixels) {
  struct {
    int32_t format;
    uint32_t colour;
    uint32_t expect;
  } cases[] = {
      {KFormat8Bit, 0x00FFFFFF, 255},  // coverage targets take full coverage
      {KFormat4Bit, 0x00123456, 15},
      {KFormat1Bit, 0x00FFFFFF, 1},
      // Colour targets take the colour itself, never white.
      {KFormatRGB565, 0x00FF0000, 0x00F8},  // stored F800 little-endian
      {KFormat32Bit, 0x00123456, 0x00123456},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "format " << k.format);
    int32_t err;
    TBitmap* t = TBitmap::New(&err, k.format, 4, 4);
    if (k.format & KFormatColour) t->Fill(0);
    TRecordingContext c(nullptr, t);
    c.SetForegroundColor(k.colour);
    ASSERT_EQ(c.CBitmapGraphicsContext::FillRect(VornBase::TRect(2, 1, 3, 2), 1), 0);
    EXPECT_EQ(t->GetPixel(2, 1), k.expect);
    EXPECT_EQ(t->GetPixel(1, 1), (k.format & KFormatColour) ? 0u : 0u);
    // The background colour when not drawing in the foreground.
    c.SetBackgroundColor(0x000000FF);
    ASSERT_EQ(c.CBitmapGraphicsContext::FillRect(VornBase::TRect(0, 0, 1, 1), 0), 0);
    if (k.format == KFormat32Bit) { EXPECT_EQ(t->GetPixel(0, 0), 0x000000FFu); }
    // Outside the clip rectangle: nothing.
    c.SetClipRect(VornBase::TRect(0, 0, 2, 2));
    ASSERT_EQ(c.CBitmapGraphicsContext::FillRect(VornBase::TRect(3, 3, 4, 4), 1), 0);
    EXPECT_EQ(t->GetPixel(3, 3), 0u);
    TBitmap::DeleteRecord(t);
  }
}

TEST(BitmapContextFill, ColoursPerTarget) {
  struct {
    int32_t format;
    uint32_t colour;
    uint32_t pixel;
  } cases[] = {
      {KFormat8Bit, 0x00000000, 255},
      {KFormat8Bit, 0x00306090, 255 - 96},
      {KFormat4Bit, 0x00306090, (255 - 96) >> 4},
      {KFormat1Bit, 0x00306090, 1},
      {KFormat1Bit, 0x00F0F0F0, 0},
      {KFormatRGB565, 0x00FF8040, 0x08FC},  // FC08 with its bytes exchanged
      {KFormat32Bit, 0x80FF8040, 0x80FF8040},
  };
  for (const auto& k : cases) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message() << "format " << k.format << " colour " << k.colour << " whole " << whole);
      int32_t err;
      TBitmap* t = TBitmap::New(&err, k.format, 16, 6);
      TRecordingContext c(nullptr, t);
      c.SetForegroundColor(0x00777777);
      c.SetBackgroundColor(k.colour);
      const VornBase::TRect r = whole ? VornBase::TRect(-3, -3, 40, 40) : VornBase::TRect(2, 1, 9, 5);
      ASSERT_EQ(c.CBitmapGraphicsContext::FillRect(r, 0), 0);
      EXPECT_EQ(t->GetPixel(5, 2), k.pixel);
      EXPECT_EQ(t->GetPixel(whole ? 0 : 1, 1), whole ? k.pixel : t->GetPixel(15, 5));
      ASSERT_EQ(c.areas.size(), 1u);
      EXPECT_TRUE(Same(c.areas[0], whole ? VornBase::TRect(0, 0, 16, 6) : r));
      TBitmap::DeleteRecord(t);
    }
  }
}

// Fast ink sets the bits of the rectangle by byte masks; the result equals
// that of the pixel path.
TEST(BitmapContextFill, FastInkMatchesThePixelPath) {
  const VornBase::TRect rects[] = {VornBase::TRect(3, 1, 5, 3), VornBase::TRect(0, 0, 8, 1),
                                   VornBase::TRect(7, 2, 25, 4), VornBase::TRect(-4, 3, 40, 9),
                                   VornBase::TRect(9, 0, 10, 6)};
  for (const auto& r : rects) {
    SCOPED_TRACE(testing::Message() << r.iLeft << "," << r.iTop << "," << r.iRight << "," << r.iBottom);
    TOwnedBitmap fast(KFormat1Bit, 30, 6, 4), slow(KFormat1Bit, 30, 6, 4);
    CBitmapGraphicsContext a(nullptr, &fast.bitmap), b(nullptr, &slow.bitmap);
    a.Flush();
    ASSERT_TRUE(a.FastInk());
    b.SetAlpha(254);  // no fast ink
    b.Flush();
    ASSERT_FALSE(b.FastInk());
    ASSERT_EQ(a.FillRect(r, 1), 0);
    ASSERT_EQ(b.FillRect(r, 1), 0);
    EXPECT_EQ(fast.pixels, slow.pixels);
  }
}

// ---- decorations ----

std::vector<std::pair<int32_t, int32_t>> Spans(const TRecordingContext& c) {
  std::vector<std::pair<int32_t, int32_t>> v;
  for (const auto& f : c.fills) v.push_back({f.rect.iLeft, f.rect.iRight});
  return v;
}

TEST(BitmapContextDecoration, DashesAndDotsFollowTheirPeriod) {
  TOwnedBitmap t(KFormat8Bit, 40, 10, 40);
  TRecordingContext c(nullptr, &t.bitmap);
  // Dashed from 5 to 20 with a one-pixel pen: period 3, dash 2; the first
  // dash begins at 3 and is cut to nothing.
  ASSERT_EQ(c.DrawDecoration(KDecorationDashed, VornBase::TPoint(20, 4), VornBase::TPoint(5, 4)), 0);
  EXPECT_EQ(Spans(c), (std::vector<std::pair<int32_t, int32_t>>{{5, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}}));
  for (const auto& f : c.fills) {
    EXPECT_EQ(f.rect.iTop, 4);
    EXPECT_EQ(f.rect.iBottom, 5);
    EXPECT_EQ(f.useForeground, 1);
  }
  // Dotted: one pixel every two; negative starts use the floor modulo.
  c.fills.clear();
  ASSERT_EQ(c.DrawDecoration(KDecorationDotted, VornBase::TPoint(-3, 0), VornBase::TPoint(2, 0)), 0);
  EXPECT_EQ(Spans(c), (std::vector<std::pair<int32_t, int32_t>>{{-3, -3}, {-2, -1}, {0, 1}}));
  // Any other kind is dotted too; solid is one rectangle.
  c.fills.clear();
  ASSERT_EQ(c.DrawDecoration(7, VornBase::TPoint(0, 0), VornBase::TPoint(4, 0)), 0);
  EXPECT_EQ(Spans(c), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {2, 3}}));
  c.fills.clear();
  ASSERT_EQ(c.DrawDecoration(KDecorationSolid, VornBase::TPoint(3, 6), VornBase::TPoint(30, 6)), 0);
  ASSERT_EQ(c.fills.size(), 1u);
  EXPECT_TRUE(Same(c.fills[0].rect, VornBase::TRect(3, 6, 30, 7)));
  EXPECT_EQ(t.At(3, 6), 255);
  EXPECT_EQ(t.At(3, 5), 0);
}

TEST(BitmapContextDecoration, SlantedAndWavyLinesAreStrokedInTheForeground) {
  TOwnedBitmap t(KFormat8Bit, 80, 20, 80);
  TRecordingContext c(nullptr, &t.bitmap);
  c.SetForegroundColor(0x00112233);
  c.SetBackgroundColor(0x00445566);
  ASSERT_EQ(c.DrawDecoration(KDecorationSolid, VornBase::TPoint(1, 2), VornBase::TPoint(9, 5)), 0);
  ASSERT_EQ(c.outlines.size(), 1u);
  EXPECT_EQ(c.outlines[0].precision, 0);
  EXPECT_EQ(c.outlines[0].fill, 0);
  EXPECT_EQ(c.outlines[0].stroke, 1);
  EXPECT_EQ(c.outlines[0].background, 0x00112233u);  // strokes paint the background colour
  ASSERT_EQ(c.outlines[0].points.size(), 2u);
  EXPECT_EQ(c.outlines[0].points[1].x, 9);
  EXPECT_EQ(c.BackgroundColor(), 0x00445566u);

  // Wavy, one-pixel pen, 70 pixels: points two pixels apart along the line
  // alternately one pixel above and below, in 26.6, 16 at most per stroke,
  // each batch going on from the last point of the one before.
  c.outlines.clear();
  ASSERT_EQ(c.DrawDecoration(KDecorationWavy, VornBase::TPoint(0, 10), VornBase::TPoint(70, 10)), 0);
  std::vector<TOutlinePoint> all;
  for (size_t i = 0; i < c.outlines.size(); ++i) {
    const auto& o = c.outlines[i];
    EXPECT_LE(o.points.size(), 16u);
    EXPECT_EQ(o.precision, 6);
    EXPECT_EQ(o.background, 0x00112233u);
    if (i > 0) {
      EXPECT_EQ(o.points.front().x, all.back().x);
      all.insert(all.end(), o.points.begin() + 1, o.points.end());
    } else {
      all = o.points;
    }
  }
  ASSERT_EQ(all.size(), 36u);  // along 0, 2, ..., 68, then 70
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].x, i < 35 ? int32_t(i) * 128 : 70 * 64) << i;
    EXPECT_EQ(all[i].y, (i % 2 ? 9 : 11) * 64) << i;
  }
  EXPECT_EQ(c.BackgroundColor(), 0x00445566u);
}

TEST(BitmapContextDecoration, WavyLinesFarFromTheOriginKeepTheirShape) {
  // Past 32,767 pixels the wave's points no longer fit 16.16; they are
  // still placed exactly in 26.6 (up to its own range, where they saturate).
  TOwnedBitmap t(KFormat8Bit, 8, 8, 8);
  TRecordingContext c(nullptr, &t.bitmap);
  const struct {
    int32_t x, y;
  } starts[] = {{32760, 10}, {40000, -50000}, {-1000000, 33000}, {-33554000, 0}};
  for (const auto& s : starts) {
    c.outlines.clear();
    ASSERT_EQ(c.DrawDecoration(KDecorationWavy, VornBase::TPoint(s.x, s.y),
                               VornBase::TPoint(s.x + 20, s.y)), 0);
    std::vector<TOutlinePoint> all;
    for (const auto& o : c.outlines)
      all.insert(all.end(), o.points.begin() + (all.empty() ? 0 : 1), o.points.end());
    ASSERT_EQ(all.size(), 11u) << s.x;
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].x, (int64_t(s.x) + 2 * int64_t(i)) * 64) << s.x << " " << i;
      EXPECT_EQ(all[i].y, (int64_t(s.y) + (i % 2 ? -1 : 1)) * 64) << s.x << " " << i;
    }
  }
  // Beyond 26.6's range the points saturate instead of wrapping.
  c.outlines.clear();
  ASSERT_EQ(c.DrawDecoration(KDecorationWavy, VornBase::TPoint(0x7FFFFFF0, 0),
                             VornBase::TPoint(0x7FFFFFFA, 0)), 0);
  for (const auto& o : c.outlines)
    for (const auto& p : o.points) EXPECT_EQ(p.x, INT32_MAX);
}

}  // namespace
