// Random and hostile outlines through both scan converters: every call ends
// with a defined answer, inside its bitmap (run under the sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vornrender/aaraster.h"
#include "vornrender/errors.h"
#include "vornrender/monoraster.h"
#include "vornrender/outlinetools.h"

using namespace VornRender;

namespace {

// Feeds 1000 pseudo-random outlines to the anti-aliasing and the mono rasterizer, which keep their
// work memory for the whole loop, and then to the bounds and flattening routines. The seed is
// fixed, so a failing iteration comes back on the next run as long as the order of the draws stays
// the same. Writes past the bitmaps are looked for once, after the loop.
TEST(Robustness, RandomOutlinesThroughBothRasterizers) {
  alignas(4) static uint8_t aaWork[4096], monoWork[4096];
  int32_t err = 0;
  TAntiAliasRasterHolder* aa = NewAntiAliasRaster(&err, aaWork, sizeof aaWork);
  TMonoRasterHolder* mono = NewMonoRaster(&err, monoWork, sizeof monoWork);
  std::mt19937 rng(1234);
  const int32_t W = 37, H = 29;
  // Sixteen extra bytes act as a fence; a mono row takes (37 + 7) / 8 = 5 bytes, so its fence
  // starts at 5 * 29 = 145.
  std::vector<uint8_t> gray(size_t(W) * H + 16, 0xEE), bits(size_t((W + 7) / 8) * H + 16, 0xEE);
  for (int iter = 0; iter < 1000; ++iter) {
    COutline o;
    int contours = 1 + int(rng() % 4);
    const int range = iter % 10 == 0 ? (1 << 24) : iter % 3 == 0 ? 64 * 200 : 64 * 40;
    for (int c = 0; c < contours; ++c) {
      o.NewContour();
      int n = 1 + int(rng() % 9);
      for (int i = 0; i < n; ++i) {
        // A range of 64 * 40 = 2560 gives -1280 to 3839, or -20 to just under 60 pixels in 26.6,
        // so points fall on both sides of the bitmap's edges.
        int32_t x = int32_t(rng() % uint32_t(2 * range)) - range / 2;
        int32_t y = int32_t(rng() % uint32_t(2 * range)) - range / 2;
        int32_t t = iter % 2 ? int32_t(rng() % 3) : (rng() % 4 == 0 ? 1 : 0);
        o.AddPoint(x, y, t);
      }
    }
    TBitmap g{KFormat8Bit, W, H, W, gray.data()};
    TVec off{int32_t(rng() % 200) - 100, int32_t(rng() % 200) - 100};
    int32_t e1 = RenderAntiAliasedToBitmap(aa, &o, &g, int32_t(rng() % 2), &off);
    EXPECT_TRUE(e1 == 0 || e1 == KErrInvalidOutline || e1 == KErrCellsExhausted) << e1;
    TBitmap m{KFormat1Bit, W, H, (W + 7) / 8, bits.data()};
    int32_t e2 = RenderMono(mono, &o, &m, 0, &off);
    EXPECT_TRUE(e2 == 0 || e2 == KErrInvalidOutline || e2 == KErrNegativeProfile ||
                e2 == KErrProfileDirection)
        << e2;
    VornBase::TRect r;
    TExtremes ex;
    GetExactBounds(o, &r, &ex, nullptr);
    int32_t ferr = 0;
    TFlatPath* f = NewFlatPath(&ferr, o, 1, 0x4000, 1);
    delete f;
  }
  // Nothing was written past the bitmaps.
  for (size_t i = size_t(W) * H; i < gray.size(); ++i) EXPECT_EQ(gray[i], 0xEE);
  for (size_t i = size_t((W + 7) / 8) * H; i < bits.size(); ++i) EXPECT_EQ(bits[i], 0xEE);
  DeleteAntiAliasRaster(aa);
  DeleteMonoRaster(mono);
}

}  // namespace
