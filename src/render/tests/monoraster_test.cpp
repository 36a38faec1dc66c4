// Monochrome scan converter: exact cases, drop-out control, band halving
// and FreeType's monochrome renderer as an oracle on DejaVu glyphs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ftglyphs.h"
#include "testutil.h"
#include "vornrender/errors.h"
#include "vornrender/monoraster.h"

using namespace VornRender;

namespace {

class Mono : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = 0;
    iHolder = NewMonoRaster(&err, iWork, sizeof iWork);
    ASSERT_EQ(err, 0);
    ASSERT_NE(iHolder, nullptr);
  }
  void TearDown() override { DeleteMonoRaster(iHolder); }

  std::vector<uint8_t> Draw(const COutline& o, int32_t w, int32_t h,
                            TMonoRasterHolder* holder = nullptr, int32_t* err = nullptr) {
    int32_t stride = (w + 7) / 8;
    std::vector<uint8_t> px(size_t(stride) * h, 0);
    TBitmap bm;
    bm.format = KFormat1Bit;
    bm.width = w;
    bm.height = h;
    bm.stride = stride;
    bm.data = px.data();
    int32_t e = RenderMono(holder ? holder : iHolder, &o, &bm, 0, nullptr);
    if (err)
      *err = e;
    else
      EXPECT_EQ(e, 0);
    return px;
  }
  static bool Bit(const std::vector<uint8_t>& px, int32_t w, int32_t x, int32_t y) {
    int32_t stride = (w + 7) / 8;
    return (px[size_t(y) * stride + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  static int Count(const std::vector<uint8_t>& px) {
    int n = 0;
    for (uint8_t b : px) n += __builtin_popcount(b);
    return n;
  }

  alignas(4) uint8_t iWork[4096];
  TMonoRasterHolder* iHolder = nullptr;
};

TEST_F(Mono, SquaresSetExactlyTheirPixels) {
  {
    COutline o;
    TestUtil::AddRect(o, 0, 0, 64, 64);
    auto px = Draw(o, 4, 4);
    EXPECT_TRUE(Bit(px, 4, 0, 0));
    EXPECT_EQ(Count(px), 1);
  }
  for (bool cw : {true, false}) {
    COutline o;
    TestUtil::AddRect(o, 64, 64, 4 * 64, 4 * 64, cw);
    auto px = Draw(o, 6, 6);
    EXPECT_EQ(Count(px), 9);
    for (int y = 1; y <= 3; ++y)
      for (int x = 1; x <= 3; ++x) EXPECT_TRUE(Bit(px, 6, x, y));
  }
}

TEST_F(Mono, DropOutsRepairThinStems) {
  {
    // A vertical stem a quarter pixel wide between the centres of pixels 1
    // and 2 (x = 1.6 .. 1.85 px): the left pixel of the gap is set. The
    // first and last scan lines of the stem are its stubs (the two sides
    // meet there), which mode 2 leaves out.
    COutline o;
    TestUtil::AddRect(o, 102, 0, 118, 4 * 64);
    auto px = Draw(o, 4, 4);
    for (int y = 1; y < 3; ++y) EXPECT_TRUE(Bit(px, 4, 1, y)) << y;
    for (int y = 0; y < 4; ++y) EXPECT_FALSE(Bit(px, 4, 2, y)) << y;
    EXPECT_EQ(Count(px), 2);
  }
  {
    // A horizontal hairline a fifth of a pixel thick between row centres:
    // only the horizontal pass can repair it.
    COutline o;
    TestUtil::AddRect(o, 0, 100, 5 * 64, 113);
    auto px = Draw(o, 5, 4);
    for (int x = 1; x < 4; ++x) EXPECT_TRUE(Bit(px, 5, x, 1)) << x;
    EXPECT_EQ(Count(px), 3);
  }
}

TEST_F(Mono, FlatContoursTargetsAndErrors) {
  COutline flat;
  TestUtil::AddPolygon(flat, {{0, 64}, {128, 64}, {256, 64}});
  auto px = Draw(flat, 8, 4);
  EXPECT_EQ(Count(px), 0);

  COutline o;
  TestUtil::AddRect(o, 0, 0, 64, 64);
  uint8_t data[16] = {};
  TBitmap bm;
  bm.width = 4;
  bm.height = 4;
  bm.stride = 4;
  bm.data = data;
  for (int32_t fmt : {int32_t(KFormat8Bit), int32_t(1) /* 2-bit */, int32_t(KFormat4Bit)}) {
    bm.format = fmt;
    EXPECT_EQ(RenderMono(iHolder, &o, &bm, 0, nullptr), KErrBadTarget) << fmt;
  }
  COutline bad;
  bad.AddPoint(0, 0, KPointOnCurve);
  bad.AddPoint(64, 0, KPointConic);
  bad.AddPoint(64, 64, KPointCubic);
  bad.AddPoint(0, 64, KPointOnCurve);
  int32_t err = 0;
  Draw(bad, 4, 4, nullptr, &err);
  EXPECT_EQ(err, KErrInvalidOutline);
  // The bitmap is only ever ORed: earlier bits stay.
  COutline empty;
  std::vector<uint8_t> keep(4, 0xA5);
  bm.format = KFormat1Bit;
  bm.stride = 1;
  bm.data = keep.data();
  EXPECT_EQ(RenderMono(iHolder, &empty, &bm, 0, nullptr), 0);
  EXPECT_EQ(keep[0], 0xA5);
}

TEST_F(Mono, BandHalvingGivesTheSameBitmap) {
  COutline o;  // a 200-pixel ring of conics: many x values per profile
  const int c = 100 * 64;
  for (int r : {96 * 64, 60 * 64}) {
    o.NewContour();
    int s = r == 96 * 64 ? 1 : -1;
    o.AddPoint(c + r, c, KPointOnCurve);
    o.AddPoint(c + r, c + s * r, KPointConic);
    o.AddPoint(c, c + s * r, KPointOnCurve);
    o.AddPoint(c - r, c + s * r, KPointConic);
    o.AddPoint(c - r, c, KPointOnCurve);
    o.AddPoint(c - r, c - s * r, KPointConic);
    o.AddPoint(c, c - s * r, KPointOnCurve);
    o.AddPoint(c + r, c - s * r, KPointConic);
  }
  std::vector<int32_t> big(1 << 18);
  int32_t err = 0;
  TMonoRasterHolder* bigHolder = NewMonoRaster(&err, big.data(), int32_t(big.size() * 4));
  auto a = Draw(o, 200, 200);
  auto b = Draw(o, 200, 200, bigHolder);
  DeleteMonoRaster(bigHolder);
  EXPECT_EQ(a, b);
  EXPECT_GT(Count(a), 10000);
  // A buffer too small for any band.
  alignas(4) uint8_t tiny[64];
  TMonoRasterHolder* tinyHolder = NewMonoRaster(&err, tiny, sizeof tiny);
  Draw(o, 200, 200, tinyHolder, &err);
  EXPECT_EQ(err, KErrInvalidOutline);
  DeleteMonoRaster(tinyHolder);
}

class MonoOracle : public Mono {
 protected:
  static void SetUpTestSuite() { FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str()); }
  static void TearDownTestSuite() { FtOracle::Close(); }
};

TEST_F(MonoOracle, MatchesFreeTypeMonochromeOnDejaVuGlyphs) {
  if (!FtOracle::Available()) GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  const uint32_t glyphs[] = {'a', 'g', 'O', 'W', 'e', '&', '@', 'S', 'i', 'l', 0x416, 0x3A9};
  const int32_t sizes[] = {7, 9, 12, 17, 24, 48, 96};
  long total = 0, differing = 0;
  for (uint32_t cp : glyphs) {
    for (int32_t size : sizes) {
      FtOracle::TGlyphOutline g;
      ASSERT_TRUE(FtOracle::Load(cp, size, &g));
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp << std::dec << " at " << size);
      std::vector<uint8_t> ref;
      FtOracle::RenderMonoSameAxes(g, &ref);
      auto ours = Draw(*g.outline, g.width, g.height);
      int diff = 0, on = 0;
      for (size_t i = 0; i < ours.size(); ++i) {
        diff += __builtin_popcount(uint8_t(ours[i] ^ ref[i]));
        on += __builtin_popcount(ref[i]);
      }
      if (getenv("VORN_VERBOSE")) {
        printf("%x@%d diff %d of %d\n", cp, size, diff, on);
        if (diff > 2 && size < 20) {
          int st = (g.width + 7) / 8;
          for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
              int a = (ours[y * st + x / 8] >> (7 - x % 8)) & 1, b = (ref[y * st + x / 8] >> (7 - x % 8)) & 1;
              putchar(a && b ? '#' : a ? 'o' : b ? 'f' : '.');
            }
            putchar('\n');
          }
        }
      }
      // y runs downward here and upward in FreeType: pixels whose centres
      // lie exactly on an edge may fall to the other side.
      EXPECT_LE(diff, 3 + on / 50);
      total += on;
      differing += diff;
      FtOracle::Free(&g);
    }
  }
  // At least 99 % agreement overall. The rest: FreeType 2.12 keeps stub
  // ends that overshoot a scan line and subdivides curves differently.
  EXPECT_LE(differing * 100, total);
}

}  // namespace
