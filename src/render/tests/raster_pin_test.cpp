// Pins the exact output of both scan converters: checksums of the span
// sequences (with the sink's call boundaries), bitmaps and answers for DejaVu
// glyphs at many sizes, sub-pixel offsets, both fill rules and work areas
// from tiny (band splitting down to errors) to large, and for random and
// hostile outlines. Any change of the inner loops must keep these values.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "ftglyphs.h"
#include "vornrender/aaraster.h"
#include "vornrender/errors.h"
#include "vornrender/monoraster.h"

using namespace VornRender;

namespace {

// Reduces everything the scan converters produce to 64-bit checksums and compares them with stored
// tables. HashAa and HashMono render one outline under each configuration and feed answers and
// output into a THash supplied by the caller, so a single sum covers many renders. CheckGlyphs
// picks the glyphs and looks up their pins, while the random test builds its own outlines. Bytes
// are mixed in sequence, so reordering a loop, a size table or the Add calls changes the sums just
// as a changed pixel does.
struct THash {
  uint64_t h = 1469598103934665603ull;
  void Add(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  // The length is not mixed in, only the bytes; a caller that needs it must add it separately.
  void Add(const std::vector<uint8_t>& v) {
    for (uint8_t b : v) {
      h ^= b;
      h *= 1099511628211ull;
    }
  }
};

// Hashes every call and span the sink receives.
class THashSink : public MRenderSpan {
 public:
  THashSink(THash* h, int32_t w, int32_t ht) : iH(h), iW(w), iHt(ht) {}
  void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override {
    // The marker, y and count go in before the spans, so the same spans delivered in two calls
    // instead of one give a different hash.
    iH->Add(0xCA11u);
    iH->Add(uint32_t(y));
    iH->Add(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
      iH->Add(uint32_t(spans[i].x));
      iH->Add(uint32_t(spans[i].length));
      iH->Add(spans[i].coverage);
    }
  }
  int32_t Width() override { return iW; }
  int32_t Height() override { return iHt; }
  THash* iH;
  int32_t iW, iHt;
};

// Bytes. Each value must be a multiple of 4, because HashMono allocates ws / 4 words yet passes ws
// as the size: 48 bytes are 12 words.
const int32_t kWorkSizes[] = {48, 160, 512, 4096, 65536};
const int32_t kSizes[] = {5, 7, 9, 12, 15, 17, 24, 33, 48, 64, 96, 150};
const TVec kOffsets[] = {{0, 0}, {21, 43}, {-37, 5}};

struct TAaPin {
  uint32_t code;
  uint64_t hash;
};
struct TMonoPin {
  uint32_t code;
  uint64_t hash;
};

// Renders one outline in every configuration into the hash.
void HashAa(const COutline* o, int32_t w, int32_t h, THash* hash) {
  for (int32_t ws : kWorkSizes) {
    std::vector<uint8_t> work(static_cast<size_t>(ws));
    int32_t err = 0;
    TAntiAliasRasterHolder* r = NewAntiAliasRaster(&err, work.data(), ws);
    for (const TVec& off : kOffsets) {
      for (int32_t flags = 0; flags < 2; ++flags) {
        THashSink sink(hash, w, h);
        int32_t e = RenderAntiAliasedToSpans(r, o, &sink, flags, &off);
        // The answer is hashed and not asserted, since running out of work area is an expected
        // result at the small sizes.
        hash->Add(uint32_t(e));
      }
    }
    DeleteAntiAliasRaster(r);
  }
}

void HashMono(const COutline* o, int32_t w, int32_t h, THash* hash) {
  for (int32_t ws : kWorkSizes) {
    std::vector<uint32_t> work(static_cast<size_t>(ws) / 4);
    int32_t err = 0;
    TMonoRasterHolder* r = NewMonoRaster(&err, work.data(), ws);
    for (const TVec& off : kOffsets) {
      // Bytes per row, rounded up: a width of 41 gives 48 / 8 = 6.
      const int32_t stride = (w + 7) / 8;
      // A fresh zeroed bitmap for each offset keeps the pixels of the previous render out of the
      // hash.
      std::vector<uint8_t> px(size_t(stride) * h, 0);
      TBitmap bm{KFormat1Bit, w, h, stride, px.data()};
      int32_t e = RenderMono(r, o, &bm, 0, &off);
      hash->Add(uint32_t(e));
      hash->Add(px);
    }
    DeleteMonoRaster(r);
  }
}

const uint32_t kGlyphs[] = {'a', 'g', 'O', 'W', 'e', '&', '@', 'S', 'i', 'l', 0x416, 0x3A9};

// PIN turns each line of the included table into one {code, hash} entry, the same form that
// CheckGlyphs prints.
const TAaPin kAaPins[] = {
#define PIN(c, h) {c, h},
#include "raster_pin_aa.inc"
#undef PIN
};
const TMonoPin kMonoPins[] = {
#define PIN(c, h) {c, h},
#include "raster_pin_mono.inc"
#undef PIN
};

// Builds one hash per code over all sizes, so a mismatch names the glyph but not the size or
// configuration. A skip or a failed ASSERT leaves this function at once, and the remaining codes
// go unchecked.
template <class Pin, class Fn>
void CheckGlyphs(const Pin* pins, size_t count, Fn fn, const char* what) {
  if (!FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str()))
    GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  std::vector<uint32_t> codes(std::begin(kGlyphs), std::end(kGlyphs));
  codes.push_back(0);  // the dense composite
  for (uint32_t cp : codes) {
    THash hash;
    for (int32_t size : kSizes) {
      FtOracle::TGlyphOutline g;
      bool ok = cp ? FtOracle::Load(cp, size, &g)
                   : FtOracle::LoadComposite({0x416, '@', '&', 0x436, 'W', '%', 'B', 0x429}, size,
                                             &g);
      ASSERT_TRUE(ok);
      fn(g.outline, g.width + 1, g.height + 1, &hash);
      FtOracle::Free(&g);
    }
    bool found = false;
    for (size_t i = 0; i < count; ++i) {
      if (pins[i].code != cp) continue;
      found = true;
      EXPECT_EQ(pins[i].hash, hash.h) << what << " U+" << std::hex << cp;
    }
    // HasFailure covers the whole running test, so after the first mismatch each later code is
    // printed too, even if its own pin still matches.
    if (!found || testing::Test::HasFailure())
      std::printf("PIN(0x%x, 0x%llxull)\n", cp, static_cast<unsigned long long>(hash.h));
    EXPECT_TRUE(found) << what << " U+" << std::hex << cp;
  }
}

TEST(RasterPin, AntiAliasedGlyphsKeepTheirSpans) {
  CheckGlyphs(kAaPins, sizeof kAaPins / sizeof kAaPins[0], HashAa, "aa");
}

TEST(RasterPin, MonochromeGlyphsKeepTheirBitmaps) {
  CheckGlyphs(kMonoPins, sizeof kMonoPins / sizeof kMonoPins[0], HashMono, "mono");
}

// Random outlines of lines, conics and cubics (valid and invalid point
// sequences, small to huge coordinates) in small and large work areas.
TEST(RasterPin, RandomOutlinesKeepTheirOutput) {
  const uint64_t kExpected[2] = {
#include "raster_pin_random.inc"
  };
  // The standard fixes the sequence of mt19937 for a given seed, and plain remainders avoid the
  // library-dependent distributions. Adding, removing or reordering a draw changes all outlines
  // after it.
  std::mt19937 rng(4321);
  THash aaHash, monoHash;
  const int32_t W = 41, H = 33;
  for (int iter = 0; iter < 600; ++iter) {
    COutline o;
    int contours = 1 + int(rng() % 4);
    const int range = iter % 10 == 0 ? (1 << 20) : iter % 3 == 0 ? 64 * 120 : 64 * 36;
    for (int c = 0; c < contours; ++c) {
      o.NewContour();
      int n = 1 + int(rng() % 12);
      for (int i = 0; i < n; ++i) {
        // Spans -range / 2 to 3 * range / 2 - 1. For range 2304 that is -1152 to 3455, or -18 to
        // just under 54 pixels at 64 units each, so shapes cross all edges of the 41 x 33 area.
        int32_t x = int32_t(rng() % uint32_t(2 * range)) - range / 2;
        int32_t y = int32_t(rng() % uint32_t(2 * range)) - range / 2;
        int32_t t = iter % 2 ? int32_t(rng() % 3) : (rng() % 4 == 0 ? 1 : 0);
        // In every fourth outline each third point cannot be of type 2, which limits runs of that
        // type to two. The other odd iterations leave the runs unrestricted.
        if (iter % 4 == 1 && i % 3 == 2 && t == 2) t = 0;
        o.AddPoint(x, y, t);
      }
    }
    HashAa(&o, W, H, &aaHash);
    HashMono(&o, W, H, &monoHash);
  }
  EXPECT_EQ(kExpected[0], aaHash.h);
  EXPECT_EQ(kExpected[1], monoHash.h);
  if (testing::Test::HasFailure())
    std::printf("0x%llxull, 0x%llxull\n", static_cast<unsigned long long>(aaHash.h),
                static_cast<unsigned long long>(monoHash.h));
}

}  // namespace
