// Anti-aliased scan converter: exact cases, band splitting and FreeType's
// smooth renderer as an oracle on DejaVu glyph outlines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ftglyphs.h"
#include "testutil.h"
#include "vornrender/aaraster.h"
#include "vornrender/errors.h"

using namespace VornRender;

namespace {

struct TRecordedSpan {
  int32_t y, x, length, coverage;
};

class TRecorder : public MRenderSpan {
 public:
  TRecorder(int32_t w, int32_t h) : iW(w), iH(h) {}
  void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override {
    ++iCalls;
    for (int32_t i = 0; i < count; ++i)
      iSpans.push_back({y, spans[i].x, spans[i].length, spans[i].coverage});
  }
  int32_t Width() override { return iW; }
  int32_t Height() override { return iH; }
  int32_t iW, iH, iCalls = 0;
  std::vector<TRecordedSpan> iSpans;
};

class AntiAlias : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = 0;
    iHolder = NewAntiAliasRaster(&err, iWork, sizeof iWork);
    ASSERT_EQ(err, 0);
    ASSERT_NE(iHolder, nullptr);
  }
  void TearDown() override { DeleteAntiAliasRaster(iHolder); }

  // Renders into a fresh w x h 8-bit bitmap.
  std::vector<uint8_t> Draw(const COutline& o, int32_t w, int32_t h, int32_t flags = 0,
                            TAntiAliasRasterHolder* holder = nullptr, int32_t* err = nullptr) {
    std::vector<uint8_t> px(size_t(w) * h, 0);
    TBitmap bm;
    bm.format = KFormat8Bit;
    bm.width = w;
    bm.height = h;
    bm.stride = w;
    bm.data = px.data();
    int32_t e = RenderAntiAliasedToBitmap(holder ? holder : iHolder, &o, &bm, flags, nullptr);
    if (err)
      *err = e;
    else
      EXPECT_EQ(e, 0);
    return px;
  }

  alignas(4) uint8_t iWork[4096];
  TAntiAliasRasterHolder* iHolder = nullptr;
};

TEST_F(AntiAlias, AlignedSquareAndFillRules) {
  struct TCase {
    const char* name;
    bool twice, opposite;
    int32_t flags;
    int32_t expected;  // coverage of pixel (0, 0); 0 means no span at all
  } cases[] = {
      {"single", false, false, 0, 255},
      {"single even-odd", false, false, KFillEvenOdd, 255},
      {"twice non-zero", true, false, 0, 255},
      {"twice even-odd", true, false, KFillEvenOdd, 0},
      {"opposite non-zero", true, true, 0, 0},
      {"opposite even-odd", true, true, KFillEvenOdd, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    COutline o;
    TestUtil::AddRect(o, 0, 0, 64, 64, true);
    if (c.twice) TestUtil::AddRect(o, 0, 0, 64, 64, !c.opposite);
    TRecorder rec(4, 4);
    ASSERT_EQ(RenderAntiAliasedToSpans(iHolder, &o, &rec, c.flags, nullptr), 0);
    if (c.expected == 0) {
      EXPECT_TRUE(rec.iSpans.empty());
    } else {
      ASSERT_EQ(rec.iSpans.size(), 1u);
      EXPECT_EQ(rec.iSpans[0].y, 0);
      EXPECT_EQ(rec.iSpans[0].x, 0);
      EXPECT_EQ(rec.iSpans[0].length, 1);
      EXPECT_EQ(rec.iSpans[0].coverage, c.expected);
    }
  }
}

TEST_F(AntiAlias, PartialCoverageAndClipping) {
  {
    COutline o;  // half a pixel wide
    TestUtil::AddRect(o, 0, 0, 32, 64);
    auto px = Draw(o, 2, 1);
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 0);
  }
  {
    COutline o;  // wholly left of x = 0
    TestUtil::AddRect(o, -256, 0, -64, 128);
    TRecorder rec(8, 8);
    ASSERT_EQ(RenderAntiAliasedToSpans(iHolder, &o, &rec, 0, nullptr), 0);
    EXPECT_TRUE(rec.iSpans.empty());
  }
  {
    COutline o;  // from x = -1.5 px to 2.25 px: columns 0, 1 full, column 2 a quarter
    TestUtil::AddRect(o, -96, 0, 144, 64);
    auto px = Draw(o, 4, 1);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 255);
    EXPECT_EQ(px[2], 64);
    EXPECT_EQ(px[3], 0);
  }
  {
    COutline o;  // a left part clipped, with a slanted edge crossing x = 0
    TestUtil::AddPolygon(o, {{-128, 0}, {128, 0}, {128, 64}, {-128, 64}});
    TestUtil::AddPolygon(o, {{-64, 64}, {64, 128}, {64, 64}});
    auto px = Draw(o, 2, 2);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 255);
    // The triangle's part in column 0, row 1: 3/4 of the pixel.
    EXPECT_NEAR(px[2], 191, 1);
    EXPECT_EQ(px[3], 0);
  }
}

TEST_F(AntiAlias, TargetsAndErrors) {
  COutline o;
  TestUtil::AddRect(o, 0, 0, 64, 64);
  uint8_t data[8] = {};
  TBitmap bm;
  bm.format = KFormat4Bit;
  bm.width = 4;
  bm.height = 2;
  bm.stride = 2;
  bm.data = data;
  EXPECT_EQ(RenderAntiAliasedToBitmap(iHolder, &o, &bm, 0, nullptr), KErrBadTarget);
  // A cubic control point first is an invalid outline, reported as such.
  COutline bad;
  bad.AddPoint(0, 0, KPointCubic);
  bad.AddPoint(64, 0, KPointOnCurve);
  bad.AddPoint(64, 64, KPointOnCurve);
  std::vector<uint8_t> px(16);
  bm.format = KFormat8Bit;
  bm.stride = 4;
  bm.height = 4;
  bm.data = px.data();
  EXPECT_EQ(RenderAntiAliasedToBitmap(iHolder, &bad, &bm, 0, nullptr), KErrInvalidOutline);
  // Huge coordinates that would overflow the edge arithmetic are refused.
  COutline huge;
  TestUtil::AddRect(huge, -(1 << 24), 0, 64, 64);
  EXPECT_EQ(RenderAntiAliasedToBitmap(iHolder, &huge, &bm, 0, nullptr), KErrInvalidOutline);
}

TEST_F(AntiAlias, SpansAreMergedAndBatched) {
  COutline o;  // 40 separate one-pixel squares on one row, then a solid bar
  for (int i = 0; i < 40; ++i) TestUtil::AddRect(o, i * 128, 0, i * 128 + 64, 64);
  TestUtil::AddRect(o, 0, 64, 64 * 80, 128);
  TRecorder rec(80, 2);
  ASSERT_EQ(RenderAntiAliasedToSpans(iHolder, &o, &rec, 0, nullptr), 0);
  int row0 = 0, row1 = 0;
  for (auto& s : rec.iSpans) {
    if (s.y == 0) {
      ++row0;
      EXPECT_EQ(s.length, 1);
    } else {
      ++row1;
      EXPECT_EQ(s.length, 80);
    }
  }
  EXPECT_EQ(row0, 40);
  EXPECT_EQ(row1, 1);
  EXPECT_GE(rec.iCalls, 3);  // 40 spans need two batches, the bar a third
}

TEST_F(AntiAlias, SmallWorkAreaSplitsBandsWithSameResult) {
  // A large curved shape (a 300-pixel circle of conics) needs more cells
  // than 4096 bytes hold per band: the bands split, the result is the same.
  COutline o;
  const int c = 150 * 64, r = 148 * 64, k = 106 * 64;  // k ~ r / sqrt(2)
  o.AddPoint(c + r, c, KPointOnCurve);
  o.AddPoint(c + r, c + r, KPointConic);
  o.AddPoint(c, c + r, KPointOnCurve);
  o.AddPoint(c - r, c + r, KPointConic);
  o.AddPoint(c - r, c, KPointOnCurve);
  o.AddPoint(c - r, c - r, KPointConic);
  o.AddPoint(c, c - r, KPointOnCurve);
  o.AddPoint(c + r, c - r, KPointConic);
  (void)k;
  std::vector<uint8_t> big(1 << 20);
  int32_t err = 0;
  TAntiAliasRasterHolder* bigHolder = NewAntiAliasRaster(&err, big.data(), int32_t(big.size()));
  ASSERT_NE(bigHolder, nullptr);
  auto a = Draw(o, 300, 300);
  auto b = Draw(o, 300, 300, 0, bigHolder);
  DeleteAntiAliasRaster(bigHolder);
  EXPECT_EQ(a, b);
  long sum = 0;
  for (uint8_t v : a) sum += v;
  EXPECT_GT(sum, 255L * 40000);
  // A work area too small for even a band of one row.
  alignas(4) uint8_t tiny[32];
  TAntiAliasRasterHolder* tinyHolder = NewAntiAliasRaster(&err, tiny, sizeof tiny);
  ASSERT_NE(tinyHolder, nullptr);
  Draw(o, 300, 300, 0, tinyHolder, &err);
  EXPECT_EQ(err, KErrCellsExhausted);
  DeleteAntiAliasRaster(tinyHolder);
}

TEST_F(AntiAlias, BandsGiveTheSameCoverageForLongEdges) {
  // Random star polygons with long edges of every slope, rendered with a
  // work area that forces bands of a few rows and with one that needs none:
  // the same bytes, and the same total as FreeType's smooth renderer would
  // give is checked elsewhere.
  std::vector<uint8_t> big(1 << 20);
  alignas(4) static uint8_t small[1024];
  int32_t err = 0;
  TAntiAliasRasterHolder* bigHolder = NewAntiAliasRaster(&err, big.data(), int32_t(big.size()));
  TAntiAliasRasterHolder* smallHolder = NewAntiAliasRaster(&err, small, sizeof small);
  uint32_t seed = 99;
  auto rnd = [&](int m) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 8) % uint32_t(m));
  };
  int compared = 0;
  for (int iter = 0; iter < 60; ++iter) {
    COutline o;
    o.NewContour();
    int n = 3 + rnd(9);
    for (int i = 0; i < n; ++i) o.AddPoint(rnd(120 * 64) - 10 * 64, rnd(90 * 64) - 10 * 64, 0);
    if (iter % 3 == 0) {  // and a curved contour
      o.NewContour();
      o.AddPoint(rnd(100 * 64), rnd(80 * 64), 0);
      o.AddPoint(rnd(100 * 64), rnd(80 * 64), 2);
      o.AddPoint(rnd(100 * 64), rnd(80 * 64), 2);
      o.AddPoint(rnd(100 * 64), rnd(80 * 64), 0);
      o.AddPoint(rnd(100 * 64), rnd(80 * 64), 1);
    }
    int32_t flags = iter % 2 ? KFillEvenOdd : 0;
    auto a = Draw(o, 100, 70, flags, bigHolder);
    int32_t e = 0;
    auto b = Draw(o, 100, 70, flags, smallHolder, &e);
    EXPECT_TRUE(e == 0 || e == KErrCellsExhausted) << e;
    if (e == 0) {
      EXPECT_EQ(a, b) << iter;
      ++compared;
    }
  }
  EXPECT_GT(compared, 40);
  DeleteAntiAliasRaster(bigHolder);
  DeleteAntiAliasRaster(smallHolder);
}

// ---- FreeType as an oracle ----

class AntiAliasOracle : public AntiAlias {
 protected:
  static void SetUpTestSuite() { FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str()); }
  static void TearDownTestSuite() { FtOracle::Close(); }
};

TEST_F(AntiAliasOracle, MatchesFreeTypeSmoothOnDejaVuGlyphs) {
  if (!FtOracle::Available()) GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  const uint32_t glyphs[] = {'a', 'g', 'O', 'W', 'e', '&', '@', 'S', 0x416 /* Zhe */, 0x3A9};
  const int32_t sizes[] = {9, 12, 17, 24, 48, 96};
  int worstPixel = 0;
  for (uint32_t cp : glyphs) {
    for (int32_t size : sizes) {
      FtOracle::TGlyphOutline g;
      ASSERT_TRUE(FtOracle::Load(cp, size, &g)) << cp;
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp << std::dec << " at " << size);
      std::vector<uint8_t> ref;
      FtOracle::RenderGray(g, &ref);
      auto ours = Draw(*g.outline, g.width, g.height);
      long sumOurs = 0, sumRef = 0;
      int maxDiff = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        sumOurs += ours[i];
        sumRef += ref[i];
        int d = std::abs(int(ours[i]) - int(ref[i]));
        if (d > maxDiff) maxDiff = d;
      }
      // Both use the same cell model; curves are subdivided differently.
      EXPECT_LE(maxDiff, 24);
      if (getenv("VORN_VERBOSE")) printf("%x@%d max %d sum %ld ref %ld\n", cp, size, maxDiff, sumOurs, sumRef);
      EXPECT_NEAR(double(sumOurs), double(sumRef), 0.01 * double(sumRef) + 255.0);
      if (maxDiff > worstPixel) worstPixel = maxDiff;
      FtOracle::Free(&g);
    }
  }
  RecordProperty("worst_pixel_difference", worstPixel);
}

TEST_F(AntiAliasOracle, PolygonsMatchFreeTypeClosely) {
  if (!FtOracle::Available()) GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  // Glyphs made of straight lines only: the cell arithmetic is the same;
  // FreeType 2.12 rounds coverage slightly differently.
  const uint32_t glyphs[] = {'A', 'E', 'H', 'K', 'M', 'N', 'V', 'W', 'X', 'Z', '1', '4', '7'};
  for (uint32_t cp : glyphs) {
    for (int32_t size : {11, 16, 33, 64}) {
      FtOracle::TGlyphOutline g;
      ASSERT_TRUE(FtOracle::Load(cp, size, &g));
      SCOPED_TRACE(testing::Message() << char(cp) << " at " << size);
      std::vector<uint8_t> ref;
      FtOracle::RenderGray(g, &ref);
      auto ours = Draw(*g.outline, g.width, g.height);
      int maxDiff = 0;
      for (size_t i = 0; i < ours.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(int(ours[i]) - int(ref[i])));
      EXPECT_LE(maxDiff, 3);
      FtOracle::Free(&g);
    }
  }
}

// The built-in bitmap target writes what a span sink painting the same
// bitmap would: the same bytes replaced (others keep what they held, the
// row padding included) and the same answer, for glyphs at many sizes,
// offsets, both fill rules and work areas that end in every answer.
TEST_F(AntiAliasOracle, BitmapTargetEqualsPaintedSpans) {
  if (!FtOracle::Available()) GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  class TPainter : public MRenderSpan {
   public:
    explicit TPainter(TBitmap* bm) : iBm(bm) {}
    void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override {
      for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < spans[i].length; ++k)
          iBm->data[y * iBm->stride + spans[i].x + k] = spans[i].coverage;
    }
    int32_t Width() override { return iBm->width; }
    int32_t Height() override { return iBm->height; }
    TBitmap* iBm;
  };
  const uint32_t glyphs[] = {'g', '@', 'W', 0x416, 0};  // 0: the dense composite
  const int32_t workSizes[] = {48, 512, 4096};
  const TVec offsets[] = {{0, 0}, {-150, 37}, {29, -400}};
  int answers[3] = {};
  for (uint32_t cp : glyphs) {
    for (int32_t size : {7, 12, 24, 48, 96}) {
      FtOracle::TGlyphOutline g;
      ASSERT_TRUE(cp ? FtOracle::Load(cp, size, &g)
                     : FtOracle::LoadComposite({0x416, '@', '&', 'W', 0x429}, size, &g));
      const int32_t w = g.width + 3, h = g.height + 2, stride = w + 5;
      for (int32_t ws : workSizes) {
        std::vector<uint8_t> work(static_cast<size_t>(ws));
        int32_t err = 0;
        TAntiAliasRasterHolder* r = NewAntiAliasRaster(&err, work.data(), ws);
        for (const TVec& off : offsets) {
          for (int32_t flags = 0; flags < 2; ++flags) {
            SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp << std::dec << " at "
                                            << size << ", work " << ws << ", offset " << off.x
                                            << "," << off.y << ", flags " << flags);
            std::vector<uint8_t> a(size_t(stride) * h), b;
            for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 37 + 11);
            b = a;
            TBitmap bma{KFormat8Bit, w, h, stride, a.data()};
            TBitmap bmb{KFormat8Bit, w, h, stride, b.data()};
            TPainter painter(&bmb);
            const int32_t ea = RenderAntiAliasedToBitmap(r, g.outline, &bma, flags, &off);
            const int32_t eb = RenderAntiAliasedToSpans(r, g.outline, &painter, flags, &off);
            EXPECT_EQ(ea, eb);
            EXPECT_EQ(a, b);
            answers[ea == 0 ? 0 : ea == KErrCellsExhausted ? 1 : 2]++;
          }
        }
        DeleteAntiAliasRaster(r);
      }
      FtOracle::Free(&g);
    }
  }
  // Both answers occur (the small work areas run out on the larger glyphs).
  EXPECT_GT(answers[0], 0);
  EXPECT_GT(answers[1], 0);
  EXPECT_EQ(answers[2], 0);
}

}  // namespace
