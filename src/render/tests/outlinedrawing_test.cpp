// Outline drawing in graphics contexts: filling through the engine's scan
// converters (stack or heap coverage bitmaps, the direct span path and its
// clip), the thin-pen stepper, thick strokes, stroke bounds, the overstrike
// filters, emboldening and the coverage map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "contexttest.h"
#include "testutil.h"
#include "vornbase/globals.h"
#include "vornrender/bitmapfilter.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/renderingengine.h"

namespace {

using namespace VornRender;
using ContextTest::TCountingAllocator;
using ContextTest::TOwnedBitmap;

class OutlineDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err;
    engine_ = CRenderingEngine::New(&err);
    ASSERT_NE(engine_, nullptr) << err;
  }
  void TearDown() override { delete engine_; }
  CRenderingEngine* engine_ = nullptr;
};

// Records the bitmaps and rectangles a context is asked to draw.
class TRecorder : public CBitmapGraphicsContext {
 public:
  struct TBlit {
    int32_t format, width, height, stride, x, y;
    bool onStack;
  };
  struct TFill {
    VornBase::TRect rect;
    int32_t useForeground;
  };
  using CBitmapGraphicsContext::CBitmapGraphicsContext;
  int32_t DrawBitmap(const TBitmap& b, int32_t x, int32_t y) override {
    int marker;
    const bool stack = std::abs(reinterpret_cast<const uint8_t*>(b.data) - reinterpret_cast<uint8_t*>(&marker)) < 65536;
    blits.push_back({b.format, b.width, b.height, b.stride, x, y, stack});
    return CBitmapGraphicsContext::DrawBitmap(b, x, y);
  }
  int32_t FillRect(const VornBase::TRect& r, int32_t useForeground) override {
    fills.push_back({r, useForeground});
    return CBitmapGraphicsContext::FillRect(r, useForeground);
  }
  std::vector<TBlit> blits;
  std::vector<TFill> fills;
};

COutline* Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  COutline* o = new COutline;
  TestUtil::AddRect(*o, x0, y0, x1, y1);
  return o;
}

TEST_F(OutlineDrawing, SmallCoverageBitmapsLiveOnTheStack) {
  struct {
    int32_t mode, width, height;
    int32_t format, stride;
    bool stack;
  } cases[] = {
      {KRenderMono, 16, 16, KFormat1Bit, 2, true},  // 2 x 16 bytes
      {KRenderMono, 13, 16, KFormat1Bit, 2, true},  // rounded out to 16 pixels
      {KRenderGrey, 16, 16, KFormat8Bit, 16, true}, // 256 bytes
      {KRenderGrey, 17, 16, KFormat8Bit, 20, false},  // 272 bytes: allocated
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " " << k.width << "x" << k.height);
    TOwnedBitmap t(KFormat8Bit, 64, 64, 64);
    TRecorder c(engine_, &t.bitmap);
    c.SetRenderMode(k.mode);
    COutline* o = Square(8 * 64, 4 * 64, (8 + k.width) * 64, (4 + k.height) * 64);
    TCountingAllocator heap;
    ASSERT_EQ(c.FillOutline(*o, nullptr), 0);
    EXPECT_EQ(heap.allocations, k.stack ? 0 : 2);  // pixels and record
    EXPECT_TRUE(heap.live.empty());
    ASSERT_EQ(c.blits.size(), 1u);
    EXPECT_EQ(c.blits[0].format, k.format);
    EXPECT_EQ(c.blits[0].width, (k.mode == KRenderMono ? 16 : k.width));
    EXPECT_EQ(c.blits[0].height, k.height);
    EXPECT_EQ(c.blits[0].stride, k.stride);
    EXPECT_EQ(c.blits[0].x, 8);
    EXPECT_EQ(c.blits[0].y, 4);
    EXPECT_EQ(c.blits[0].onStack, k.stack);
    // The square is filled and nothing beside it.
    EXPECT_EQ(t.At(8, 4), 255);
    EXPECT_EQ(t.At(8 + k.width - 1, 4 + k.height - 1), 255);
    EXPECT_EQ(t.At(8 + k.width, 4), 0);
    EXPECT_EQ(t.At(7, 4), 0);
    delete o;
  }
}

TEST_F(OutlineDrawing, OffsetAndClip) {
  TOwnedBitmap t(KFormat8Bit, 32, 16, 32);
  TRecorder c(engine_, &t.bitmap);
  COutline* o = Square(0, 0, 4 * 64, 2 * 64);
  const VornBase::TPoint offset(10 * 64 + 32, 3 * 64);
  ASSERT_EQ(c.FillOutline(*o, &offset), 0);
  // Half pixels at both ends of the moved square.
  EXPECT_NEAR(t.At(10, 3), 128, 1);
  EXPECT_EQ(t.At(11, 3), 255);
  EXPECT_NEAR(t.At(14, 4), 128, 1);
  EXPECT_EQ(t.At(15, 4), 0);
  // A huge outline is scan-converted only where the target can show it.
  COutline* huge = Square(-(1 << 18), -(1 << 18), 1 << 18, 1 << 18);
  c.SetClipRect(VornBase::TRect(20, 0, 24, 16));
  c.blits.clear();
  ASSERT_EQ(c.FillOutline(*huge, nullptr), 0);
  ASSERT_EQ(c.blits.size(), 1u);
  EXPECT_EQ(c.blits[0].width, 4);
  EXPECT_EQ(c.blits[0].height, 16);
  EXPECT_EQ(t.At(20, 0), 255);
  EXPECT_EQ(t.At(19, 0), 0);
  EXPECT_EQ(t.At(24, 15), 0);
  delete o;
  delete huge;
}

// Coverage targets with the maximum blend take spans directly: 8-bit
// pixels keep the larger coverage, 4-bit ones the larger of their nibble
// and coverage / 17; nothing lands outside the clip.
TEST_F(OutlineDrawing, SpansGoStraightIntoCoverageTargetsInsideTheClip) {
  for (int32_t format : {KFormat8Bit, KFormat4Bit}) {
    SCOPED_TRACE(format);
    TOwnedBitmap t(format, 24, 8, 24);
    TRecorder c(engine_, &t.bitmap);
    c.SetBlendMode(KBlendMaximum);
    c.SetClipRect(VornBase::TRect(0, 0, 20, 6));
    // Columns 2-12 full; column 13 a quarter (coverage 64); column 14 a
    // twentieth (below 17); the square runs on past the clip.
    COutline* o = Square(2 * 64, 1 * 64, 13 * 64 + 16, 7 * 64);
    COutline* thin = Square(14 * 64, 1 * 64, 14 * 64 + 3, 7 * 64);
    COutline* past = Square(17 * 64, 0, 24 * 64, 8 * 64);
    ASSERT_EQ(c.FillOutline(*o, nullptr), 0);
    ASSERT_EQ(c.FillOutline(*thin, nullptr), 0);
    ASSERT_EQ(c.FillOutline(*past, nullptr), 0);
    EXPECT_TRUE(c.blits.empty());
    const bool eight = format == KFormat8Bit;
    EXPECT_EQ(t.bitmap.GetPixel(2, 1), eight ? 255u : 15u);
    if (eight)
      EXPECT_NEAR(t.bitmap.GetPixel(13, 3), 64u, 1u);
    else
      EXPECT_EQ(t.bitmap.GetPixel(13, 3), 3u);
    if (eight) {
      EXPECT_GT(t.bitmap.GetPixel(14, 3), 0u);
      EXPECT_LT(t.bitmap.GetPixel(14, 3), 17u);
    } else {
      EXPECT_EQ(t.bitmap.GetPixel(14, 3), 0u);
    }
    EXPECT_EQ(t.bitmap.GetPixel(19, 5), eight ? 255u : 15u);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 24; ++x)
        if (x >= 20 || y >= 6) { EXPECT_EQ(t.bitmap.GetPixel(x, y), 0u) << x << "," << y; }
    // The larger value stays.
    t.bitmap.SetPixel(5, 2, eight ? 200 : 7, KPixelReplace);
    COutline* faint = Square(5 * 64, 2 * 64, 5 * 64 + 32, 3 * 64);
    ASSERT_EQ(c.FillOutline(*faint, nullptr), 0);
    EXPECT_EQ(t.bitmap.GetPixel(5, 2), eight ? 200u : 7u);
    delete o;
    delete thin;
    delete past;
    delete faint;
  }
}

TEST_F(OutlineDrawing, MonochromeFillOnOneBitTargets) {
  TOwnedBitmap t(KFormat1Bit, 40, 4, 5);
  CBitmapGraphicsContext c(engine_, &t.bitmap);
  c.SetRenderMode(KRenderMono);
  COutline* o = Square(3 * 64, 1 * 64, 21 * 64, 3 * 64);
  ASSERT_EQ(c.FillOutline(*o, nullptr), 0);
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(t.bitmap.GetPixel(x, 1), uint32_t(x >= 3 && x < 21)) << x;
    EXPECT_EQ(t.bitmap.GetPixel(x, 0), 0u) << x;
  }
  delete o;
}

// ---- strokes ----

std::set<std::pair<int, int>> Painted(const std::vector<TRecorder::TFill>& fills, int* overlaps) {
  std::set<std::pair<int, int>> s;
  *overlaps = 0;
  for (const auto& f : fills)
    for (int y = f.rect.iTop; y < f.rect.iBottom; ++y)
      for (int x = f.rect.iLeft; x < f.rect.iRight; ++x)
        if (!s.insert({x, y}).second) ++*overlaps;
  return s;
}

TEST_F(OutlineDrawing, ThinPenFlag) {
  struct {
    int32_t mode;
    VornBase::TFixed a, b, c, d;
    bool thin;
  } cases[] = {
      {KRenderMono, 0x10000, 0, 0, 0x10000, true},
      {KRenderGrey, 0x10000, 0, 0, 0x10000, false},
      {KRenderMono, 0x18000, 0, 0, 0x18000, true},   // at most 1.5 pixels
      {KRenderMono, 0x1C000, 0, 0, 0x1C000, true},   // axis-aligned, a 2 x 2 box
      {KRenderMono, 0x30000, 0, 0, 0x30000, true},   // 3 x 3
      {KRenderMono, 0x40000, 0, 0, 0x40000, false},  // 4 x 4
      {KRenderMono, 0x20000, 0x10000, -0x10000, 0x20000, false},  // turned, 2.2 pixels
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.mode << " a " << k.a);
    CBitmapGraphicsContext c(engine_);
    VornBase::TTransform t;
    t.Set(k.a, k.b, k.c, k.d, 0, 0);
    c.SetTransform(t);
    c.SetRenderMode(k.mode);
    EXPECT_EQ(c.ThinPen(), k.thin);
  }
  // The pen box is centred on the pen's pixel.
  CBitmapGraphicsContext c(engine_);
  c.SetScale(0x30000, 0x20000);
  EXPECT_EQ(c.PenWidth(), 0x30000);
  EXPECT_EQ(c.PenHeight(), 0x20000);
  EXPECT_EQ(c.PenBox().left, -1);
  EXPECT_EQ(c.PenBox().right, 2);
  EXPECT_EQ(c.PenBox().top, -1);
  EXPECT_EQ(c.PenBox().bottom, 1);
}

TEST_F(OutlineDrawing, ThinPenStraightLines) {
  TOwnedBitmap t(KFormat8Bit, 16, 8, 16);
  TRecorder c(engine_, &t.bitmap);
  c.SetRenderMode(KRenderMono);
  c.SetForegroundColor(0x00FFFFFF);  // strokes paint the background colour (black)
  ASSERT_TRUE(c.ThinPen());
  COutline line;
  line.AddPoint(0, 2 * 64, KPointOnCurve);
  line.AddPoint(9 * 64, 2 * 64, KPointOnCurve);
  const int32_t none = 0;
  ASSERT_EQ(c.DrawStrokes(line, &none, 1), 0);
  // Pixels 1-8 at once, then the two pending ends, the newer first.
  ASSERT_EQ(c.fills.size(), 3u);
  EXPECT_TRUE(c.fills[0].rect.SameBounds(VornBase::TRect(1, 2, 9, 3)));
  EXPECT_TRUE(c.fills[1].rect.SameBounds(VornBase::TRect(9, 2, 10, 3)));
  EXPECT_TRUE(c.fills[2].rect.SameBounds(VornBase::TRect(0, 2, 1, 3)));
  for (const auto& f : c.fills) EXPECT_EQ(f.useForeground, 0);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(t.At(x, 2), x < 10 ? 255 : 0) << x;

  // A slanted line covers every pixel of its Bresenham line exactly once,
  // both ends included, walked from both ends at once.
  c.fills.clear();
  COutline slant;
  slant.AddPoint(0, 0, KPointOnCurve);
  slant.AddPoint(7 * 64, 3 * 64, KPointOnCurve);
  ASSERT_EQ(c.DrawStrokes(slant, nullptr, 0), 0);
  int overlaps;
  auto s = Painted(c.fills, &overlaps);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(s, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}}));
}

// Curves stepped with the thin pen give a connected trail of pixels
// without repeats from end to end; the corner pixel of each L is left out.
TEST_F(OutlineDrawing, ThinPenCurves) {
  TOwnedBitmap t(KFormat8Bit, 40, 40, 40);
  TRecorder c(engine_, &t.bitmap);
  c.SetRenderMode(KRenderMono);
  COutline arc;
  arc.AddPoint(2 * 64, 30 * 64, KPointOnCurve);
  arc.AddPoint(2 * 64, 2 * 64, KPointConic);
  arc.AddPoint(30 * 64, 2 * 64, KPointOnCurve);
  COutline cubic;
  cubic.AddPoint(2 * 64, 30 * 64, KPointOnCurve);
  cubic.AddPoint(10 * 64, 0, KPointCubic);
  cubic.AddPoint(20 * 64, 40 * 64, KPointCubic);
  cubic.AddPoint(30 * 64, 10 * 64, KPointOnCurve);
  for (COutline* o : {&arc, &cubic}) {
    c.fills.clear();
    ASSERT_EQ(c.DrawStrokes(*o, nullptr, 0), 0);
    int overlaps;
    auto s = Painted(c.fills, &overlaps);
    EXPECT_EQ(overlaps, 0);
    EXPECT_TRUE(s.count({2, 30}));
    EXPECT_TRUE(s.count({30, o == &arc ? 2 : 10}));
    // Every painted pixel has an 8-neighbour; no 2 x 2 block is filled (an
    // L corner would make one).
    for (auto p : s) {
      int n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy) && s.count({p.first + dx, p.second + dy})) ++n;
      EXPECT_GE(n, 1);
      EXPECT_FALSE(s.count({p.first + 1, p.second}) && s.count({p.first, p.second + 1}) &&
                   s.count({p.first + 1, p.second + 1}));
    }
  }
}

TEST_F(OutlineDrawing, StrokeGlyphContourFlags) {
  TOwnedBitmap t(KFormat8Bit, 32, 16, 32);
  TRecorder c(engine_, &t.bitmap);
  c.SetRenderMode(KRenderMono);
  COutline o;
  o.AddPoint(1 * 64, 1 * 64, KPointOnCurve);  // contour 0: skipped
  o.AddPoint(9 * 64, 1 * 64, KPointOnCurve);
  o.NewContour();
  o.AddPoint(1 * 64, 5 * 64, KPointOnCurve);  // contour 1: drawn
  o.AddPoint(9 * 64, 5 * 64, KPointOnCurve);
  o.NewContour();
  TestUtil::AddRect(o, 12 * 64, 8 * 64, 20 * 64, 14 * 64);  // contour 2: also filled
  const int32_t flags[3] = {1, 0, 2};
  ASSERT_EQ(c.DrawStrokes(o, flags, 3), 0);
  EXPECT_EQ(t.At(5, 1), 0);
  EXPECT_EQ(t.At(5, 5), 255);
  EXPECT_EQ(t.At(16, 11), 255);  // inside the filled contour
  EXPECT_EQ(t.At(12, 8), 255);   // on its stroked edge
}

TEST_F(OutlineDrawing, ThickPensAreStrokedAndFilled) {
  TOwnedBitmap t(KFormat8Bit, 40, 20, 40);
  CBitmapGraphicsContext c(engine_, &t.bitmap);
  c.SetScale(0x40000, 0x40000);  // a 4-pixel pen: no thin pen in any mode
  c.SetBackgroundColor(0);
  COutline line;
  line.AddPoint(5 * 64, 10 * 64, KPointOnCurve);
  line.AddPoint(30 * 64, 10 * 64, KPointOnCurve);
  ASSERT_EQ(c.DrawStrokes(line, nullptr, 0), 0);
  EXPECT_EQ(t.At(15, 9), 255);
  EXPECT_EQ(t.At(15, 10), 255);
  EXPECT_EQ(t.At(15, 13), 0);
  EXPECT_EQ(t.At(15, 6), 0);
  EXPECT_GT(t.At(31, 10), 0);  // the round cap
  EXPECT_EQ(t.At(36, 10), 0);
  // Points and lines stroked with the pen.
  TOwnedBitmap u(KFormat8Bit, 20, 20, 20);
  CBitmapGraphicsContext d(engine_, &u.bitmap);
  d.SetScale(0x40000, 0x40000);
  ASSERT_EQ(d.DrawPoint(10, 10, 0), 0);
  EXPECT_EQ(u.At(10, 10), 255);
  EXPECT_EQ(u.At(9, 9), 255);
  EXPECT_EQ(u.At(14, 10), 0);
}

TEST_F(OutlineDrawing, StrokeBoundsPerMode) {
  CBitmapGraphicsContext c(engine_);
  COutline line;
  line.AddPoint(10 * 64 + 16, 5 * 64, KPointOnCurve);
  line.AddPoint(20 * 64, 8 * 64 + 40, KPointOnCurve);
  TPenBox box;
  box.left = -1, box.top = -1, box.right = 2, box.bottom = 2;  // 3 x 3
  VornBase::TRect r;
  c.SetRenderMode(KRenderGrey);
  c.StrokeBounds(line, &r, &box);
  // Extremes widened by 1.5 pixels, rounded outwards.
  EXPECT_TRUE(r.SameBounds(VornBase::TRect(8, 3, 22, 11))) << r.iLeft << " " << r.iTop << " " << r.iRight << " " << r.iBottom;
  c.SetRenderMode(KRenderMono);
  c.StrokeBounds(line, &r, &box);
  // Pixel positions with the pen box added.
  EXPECT_TRUE(r.SameBounds(VornBase::TRect(9, 4, 22, 11))) << r.iLeft << " " << r.iTop << " " << r.iRight << " " << r.iBottom;
  c.StrokeBounds(line, &r);  // the context's own one-pixel pen
  EXPECT_TRUE(r.SameBounds(VornBase::TRect(10, 5, 21, 10)));
  COutline empty;
  c.StrokeBounds(empty, &r);
  EXPECT_TRUE(r.IsEmpty());
}

// ---- filters ----

TBitmap* FromRows(std::initializer_list<const char*> rows) {
  int32_t err;
  const int32_t w = int32_t(std::strlen(*rows.begin())), h = int32_t(rows.size());
  TBitmap* b = TBitmap::New(&err, KFormat1Bit, w, h);
  int y = 0;
  for (const char* r : rows) {
    for (int x = 0; x < w; ++x)
      if (r[x] == '#') b->SetPixel(x, y, 1, KPixelReplace);
    ++y;
  }
  return b;
}

std::vector<std::string> Rows(const TBitmap& b) {
  std::vector<std::string> v;
  PackedBitmapReader r;
  std::vector<std::string> grid(size_t(b.height), std::string(size_t(b.width), '.'));
  r.Init(b, 0, 0, 0, 255, nullptr, nullptr);
  while (r.Next()) grid[size_t(r.Y())][size_t(r.X())] = '#';
  return grid;
}

TEST(BitmapFilters, OverstrikeKeepsOnePixelGapsOpen) {
  TBitmap* e = FromRows({"#####", "#....", "#....", "####.", "#....", "#....", "#####"});
  ASSERT_EQ(ApplyVerticalOverstrike(e), 0);
  EXPECT_EQ(Rows(*e), (std::vector<std::string>{"#####", "#####", "#....", "####.", "####.", "#....", "#####",
                                                "#####"}));
  TBitmap::DeleteRecord(e);
  // A one-row gap between two inked rows stays open where both sides hold
  // three pixels.
  TBitmap* g = FromRows({"#####", ".....", "#####"});
  ASSERT_EQ(ApplyVerticalOverstrike(g), 0);
  EXPECT_EQ(Rows(*g), (std::vector<std::string>{"#####", "#...#", "#####", "#####"}));
  TBitmap::DeleteRecord(g);
  // Horizontally the same: one column wider, one-column gaps kept.
  TBitmap* h = FromRows({"#.#..", "#.#..", "#.#.."});
  ASSERT_EQ(ApplyHorizontalOverstrike(h), 0);
  EXPECT_EQ(Rows(*h), (std::vector<std::string>{"#.##..", "#.##..", "#.##.."}));
  TBitmap::DeleteRecord(h);
  // Only plain 1-bit bitmaps.
  TOwnedBitmap g8(KFormat8Bit, 4, 4, 4, 9);
  int32_t err;
  TVerticalOverstrikeFilter f;
  EXPECT_EQ(ApplyBitmapFilter(g8.bitmap, &err, &f), nullptr);
  EXPECT_EQ(err, KErrNotSupported);
  EXPECT_EQ(ApplyVerticalOverstrike(&g8.bitmap), KErrNotSupported);
  EXPECT_EQ(g8.bitmap.height, 4);
  EXPECT_EQ(g8.pixels[0], 9);
}

TEST(BitmapFilters, EmboldenPlainAndPacked) {
  TCountingAllocator heap;
  auto glyph = [] {
    return FromRows({"..####..", ".#....#.", "#......#", "#......#", "########", "#......#", "#......#",
                     "#......#", "#......#", "#......#"});
  };
  TBitmap* plain = glyph();
  ASSERT_EQ(EmboldenBitmap(plain, 1, 1), 0);
  EXPECT_EQ(plain->format, KFormat1Bit);
  EXPECT_EQ(plain->width, 9);
  EXPECT_EQ(plain->height, 11);
  TBitmap* packed = glyph();
  ASSERT_EQ(packed->Compact(), 0);
  ASSERT_EQ(EmboldenBitmap(packed, 1, 1), 0);
  // Unpacked one pixel wider, emboldened and packed again.
  EXPECT_EQ(packed->format, KFormatPacked1Bit);
  EXPECT_EQ(packed->width, 10);
  std::vector<std::string> a = Rows(*plain), b = Rows(*packed);
  for (auto& row : a) row += '.';
  EXPECT_EQ(a, b);
  // The counters gained weight: the left stem is two pixels wide.
  EXPECT_EQ(a[6].substr(0, 2), "##");
  TBitmap::DeleteRecord(plain);
  TBitmap::DeleteRecord(packed);
  TOwnedBitmap g8(KFormat8Bit, 4, 4, 4);
  EXPECT_EQ(EmboldenBitmap(&g8.bitmap, 1, 0), KErrNotSupported);
  EXPECT_TRUE(heap.live.empty());
}

// ---- coverage maps ----

TEST(CoverageMap, KindsAndRanges) {
  uint8_t map[256];
  ASSERT_EQ(ComputeCoverageMap(map, 0, 0x20000, 0, 0), 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(map[i], i);
  // A gamma curve over the whole table.
  ASSERT_EQ(ComputeCoverageMap(map, 1, 0x20000, 0, 0), 0);
  for (int i = 0; i < 256; ++i) {
    const double expect = std::pow(i / 256.0, 2.0) * 256.0;
    ASSERT_NEAR(map[i], expect, 1.0) << i;
  }
  // Only entries from (low + 128) >> 8 to before (high + 128) >> 8.
  ASSERT_EQ(ComputeCoverageMap(map, 1, 0x20000, 100 << 8, 200 << 8), 0);
  EXPECT_EQ(map[99], 99);
  EXPECT_LT(map[100], 100);
  EXPECT_LT(map[199], 199);
  EXPECT_EQ(map[200], 200);
  // An S-curve around the middle: values drawn toward it from both sides.
  ASSERT_EQ(ComputeCoverageMap(map, 2, 0x20000, 0, 0), 0);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[128], 128);
  EXPECT_GT(map[64], 64);
  EXPECT_LT(map[192], 192);
  for (int i = 1; i < 256; ++i) EXPECT_GE(map[i], map[i - 1]);
  EXPECT_EQ(ComputeCoverageMap(map, 3, 0x10000, 0, 0), KErrNotSupported);
  // No context takes a map.
  CBitmapGraphicsContext c(nullptr);
  EXPECT_EQ(BuildCoverageMap(&c, 1, 0x18000, 0, 0), KErrNotSupported);
  EXPECT_EQ(BuildCoverageMap(&c, 9, 0x18000, 0, 0), KErrNotSupported);
}

TEST(TransformPoint, AlongTheDirection) {
  VornBase::TPoint out;
  TransformPoint(&out, 5 << 16, VornBase::TPoint(1 << 16, 1 << 16), VornBase::TPoint(4 << 16, 5 << 16));
  EXPECT_NEAR(out.iX, 4 << 16, 64);
  EXPECT_NEAR(out.iY, 5 << 16, 64);
}

}  // namespace
