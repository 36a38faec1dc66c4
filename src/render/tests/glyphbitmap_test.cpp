// Glyph bitmap readers and blitters: packed row coding, pixel blending and
// the RGB565 and 32-bit blitters, as tables of exact cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vornrender/blend.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"

using namespace VornRender;

namespace {

// Builds packed data from a list of {bit count, value} fields.
std::vector<uint8_t> Bits(std::initializer_list<std::pair<int, uint32_t>> fields) {
  std::vector<uint8_t> out(64);
  TBitWriter w{out.data(), out.data() + out.size(), 0};
  int total = 0;
  for (auto& f : fields) {
    EXPECT_EQ(WriteBits(&w, f.first, f.second), 1);
    total += f.first;
  }
  out.resize(size_t((total + 7) / 8));
  return out;
}

// All pixel values of a bitmap read through the reader (skipped ones as 0).
std::vector<uint32_t> ReadAll(const TBitmap& bm, const VornBase::TRect* clip = nullptr) {
  std::vector<uint32_t> v(size_t(bm.width) * bm.height, 0);
  PackedBitmapReader r;
  r.Init(bm, 0, 0, 0, 255, nullptr, clip);
  while (r.Next()) v[size_t(r.Y()) * bm.width + r.X()] = r.Value();
  return v;
}

TBitmap Packed(int32_t format, int32_t w, int32_t h, std::vector<uint8_t>& data) {
  TBitmap bm;
  bm.format = format | KFormatPacked;
  bm.width = w;
  bm.height = h;
  bm.stride = int32_t(data.size());
  bm.data = data.data();
  return bm;
}

TEST(BitReaderWriter, ReadsWritesAndBounds) {
  uint8_t one[1];
  TBitWriter w{one, one + 1, 0};
  EXPECT_EQ(WriteBits(&w, 9, 0x1FF), 0);
  uint8_t buf[3] = {0xA5, 0x3C, 0xFF};
  TBitReader r;
  r.Init(buf, 2);
  EXPECT_EQ(ReadBits(&r, 1), 1u);
  EXPECT_EQ(ReadBits(&r, 3), 2u);
  EXPECT_EQ(ReadBits(&r, 8), 0x53u);
  SkipBits(&r, 2);
  EXPECT_EQ(ReadBits(&r, 2), 0u);
  // Past the end (the third byte is not part of the data): zeros only.
  EXPECT_EQ(ReadBits(&r, 8), 0u);
  SkipBits(&r, 1000);
  EXPECT_EQ(ReadBits(&r, 16), 0u);
}

TEST(PackedRows, HeaderTable) {
  const int rb = 3;  // BitLength(8 - 1) for the run lengths of 8-pixel rows
  struct TCase {
    const char* name;
    int32_t format;
    std::vector<uint8_t> data;
    int32_t w, h;
    std::vector<uint32_t> expected;
  };
  std::vector<TCase> cases;
  cases.push_back({"solid 1-bit", KFormat1Bit, Bits({{1, 1}, {2, 0}, {1, 1}}), 8, 1,
                   {1, 1, 1, 1, 1, 1, 1, 1}});
  cases.push_back({"blank then raw 1-bit", KFormat1Bit,
                   Bits({{1, 1}, {2, 0}, {1, 0}, {1, 0}, {8, 0xA1}}), 8, 2,
                   {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1}});
  // Runs beginning with background: 2 background, 3 data, 3 background.
  cases.push_back({"runs, repeat", KFormat1Bit,
                   Bits({{1, 1}, {2, 2}, {rb, 1}, {rb, 2}, {rb, 2}, {1, 1}, {2, 1}}), 8, 2,
                   {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}});
  // 4-bit runs beginning with data: 2 data pixels (9, 15), then 6 background.
  cases.push_back({"4-bit data runs", KFormat4Bit,
                   Bits({{1, 1}, {2, 3}, {rb, 1}, {4, 9}, {4, 15}, {rb, 5}}), 8, 1,
                   {9, 15, 0, 0, 0, 0, 0, 0}});
  cases.push_back({"raw 4-bit", KFormat4Bit,
                   Bits({{1, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}}), 8,
                   1, {1, 2, 3, 4, 5, 6, 7, 8}});
  // A run longer than the row is held to the row.
  cases.push_back({"long run clamped", KFormat1Bit,
                   Bits({{1, 1}, {2, 3}, {rb, 7}, {1, 1}, {2, 0}, {1, 1}}), 8, 2,
                   {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}});
  // A repeat with no previous row is a blank row.
  cases.push_back({"repeat first", KFormat1Bit, Bits({{1, 1}, {2, 1}, {1, 1}, {2, 0}, {1, 1}}), 8,
                   2, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}});
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bm = Packed(c.format, c.w, c.h, c.data);
    EXPECT_EQ(ReadAll(bm), c.expected);
  }
}

TEST(PackedRows, SubpixelWindowsClipAndTruncatedData) {
  // A solid sub-pixel row of four pixels: windows 63, 511, 511, 504.
  auto d = Bits({{1, 1}, {2, 0}, {1, 1}});
  TBitmap bm = Packed(KFormatSubpixel, 4, 1, d);
  EXPECT_EQ(ReadAll(bm), (std::vector<uint32_t>{63, 511, 511, 504}));
  // A raw sub-pixel row: samples 100 010 001 -> windows with neighbours.
  auto r = Bits({{1, 0}, {3, 4}, {3, 2}, {3, 1}});
  bm = Packed(KFormatSubpixel, 3, 1, r);
  EXPECT_EQ(ReadAll(bm), (std::vector<uint32_t>{(4 << 3) | 2, (4 << 6) | (2 << 3) | 1, (2 << 6) | (1 << 3)}));

  // Clip: rows above skipped through the coding, columns outside passed.
  auto rows = Bits({{1, 0}, {8, 0xFF}, {1, 1}, {2, 0}, {1, 0}, {1, 0}, {8, 0x3C}});
  bm = Packed(KFormat1Bit, 8, 3, rows);
  VornBase::TRect clip(3, 2, 5, 3);
  auto v = ReadAll(bm, &clip);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(v[size_t(y) * 8 + x], (y == 2 && (x == 3 || x == 4)) ? 1u : 0u) << x << "," << y;

  // Data cut short: raw rows claim more bits than stored; the reader stays
  // inside the data (zeros past it) and ends normally.
  std::vector<uint8_t> cut = {0x7F};  // a raw row, then nothing
  bm = Packed(KFormat8Bit, 64, 64, cut);
  PackedBitmapReader pr;
  pr.Init(bm, 0, 0, 0, 255, nullptr, nullptr);
  int n = 0;
  while (pr.Next()) ++n;
  EXPECT_LE(n, 1);
}

TEST(Blend, ReaderBlendTable) {
  uint8_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = uint8_t(i);
  uint8_t nib = 0xF0;  // pixel 0 = 15
  TBitmap b4;
  b4.format = KFormat4Bit;
  b4.width = 1;
  b4.height = 1;
  b4.stride = 1;
  b4.data = &nib;
  PackedBitmapReader r;
  r.Init(b4, 0, 0, 0x00ABCDEF, 255, identity, nullptr);
  ASSERT_EQ(r.Next(), 1);
  EXPECT_EQ(r.Blend(0x00102030), 0x00ABCDEFu);
  EXPECT_EQ(r.Coverage(), 255);

  // Palette entries: invisible leaves the destination, opaque replaces it.
  uint32_t colours[256] = {};
  colours[1] = 0xFF000000u;
  colours[2] = 0x00123456u;
  uint32_t record[2] = {0, uint32_t(uintptr_t(colours))};
  uint8_t px[8] = {1, 2};
  uint32_t word = uint32_t(uintptr_t(record));
  std::memcpy(px + 2, &word, 4);
  TBitmap pal;
  pal.format = KFormatPalette8;
  pal.width = 2;
  pal.height = 1;
  pal.stride = 2;
  pal.data = px;
  uint16_t dst[2] = {0x1234, 0x1234};
  TBitmap t;
  t.format = KFormatRGB565;
  t.width = 2;
  t.height = 1;
  t.stride = 4;
  t.data = reinterpret_cast<uint8_t*>(dst);
  TBlitState s;
  ASSERT_EQ(BlitGlyphRGB565(s, &t, pal, 0, 0, nullptr), 0);
  EXPECT_EQ(dst[0], 0x1234);
  EXPECT_EQ(dst[1], 0x11AA);
  EXPECT_EQ(Pack565(0x123456), 0x11AA);
  // BlendCoverage: full coverage of an opaque colour is the colour; an
  // invisible colour leaves the destination.
  EXPECT_EQ(BlendCoverage(0x00FF8040, 0x00000000, 255, 255), 0x00FF8040u);
  EXPECT_EQ(BlendCoverage(0xFF112233, 0x00445566, 255, 255), 0x00445566u);
  EXPECT_EQ(BlendCoverage(0x00FFFFFF, 0x00000000, 128, 255), 0x00808080u);
  EXPECT_EQ(SubpixelCoverage(0x1FF, 1), 255);
  EXPECT_EQ(SubpixelCoverage(0x010, 1), 85);  // own green only: weight 3
}

TEST(Blitters, FastPathsMatchTheGeneralReader) {
  // The same coverage glyph drawn by the per-format path (with a blend
  // cache) and through the pixel reader (no cache) gives the same pixels.
  const int w = 13, h = 7;
  std::vector<uint8_t> g8(size_t(w) * h), g4(size_t((w + 1) / 2) * h), g1(size_t((w + 7) / 8) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = (x * 37 + y * 91) % 256;
      g8[size_t(y) * w + x] = uint8_t(v);
      g4[size_t(y) * ((w + 1) / 2) + x / 2] |= uint8_t((v >> 4) << ((x & 1) ? 0 : 4));
      if (v > 128) g1[size_t(y) * ((w + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x & 7));
    }
  struct TSrc {
    int32_t format;
    std::vector<uint8_t>* data;
    int32_t stride;
  } srcs[] = {{KFormat8Bit, &g8, w}, {KFormat4Bit, &g4, (w + 1) / 2}, {KFormat1Bit, &g1, (w + 7) / 8}};
  for (auto& src : srcs) {
    for (int32_t opacity : {255, 100}) {
      SCOPED_TRACE(testing::Message() << src.format << " opacity " << opacity);
      TBitmap g;
      g.format = src.format;
      g.width = w;
      g.height = h;
      g.stride = src.stride;
      g.data = src.data->data();
      std::vector<uint16_t> a(20 * 12, 0x7BEF), b(20 * 12, 0x7BEF);
      TBitmap ta{KFormatRGB565, 20, 12, 40, reinterpret_cast<uint8_t*>(a.data())};
      TBitmap tb{KFormatRGB565, 20, 12, 40, reinterpret_cast<uint8_t*>(b.data())};
      TBlendCache cache;
      cache.Reset();
      TBlitState fast;
      fast.colour = 0x00F08020;
      fast.opacity = opacity;
      fast.cache = &cache;
      TBlitState slow = fast;
      slow.cache = nullptr;
      VornBase::TRect clip(3, 2, 12, 30);
      ASSERT_EQ(BlitGlyphRGB565(fast, &ta, g, 2, 1, &clip), 0);
      // Without a cache the 4- and 8-bit glyphs go through the pixel
      // reader; the 1-bit path then keeps its own cached pair.
      ASSERT_EQ(BlitGlyphRGB565(slow, &tb, g, 2, 1, &clip), 0);
      EXPECT_EQ(a, b);
      // Nothing outside the clip was touched.
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
          if (x < 3 || x >= 12 || y < 2) { EXPECT_EQ(a[size_t(y) * 20 + x], 0x7BEF); }
    }
  }
  // A glyph placed partly outside the target is clipped to it.
  std::vector<uint16_t> small(4 * 4, 0);
  TBitmap ts{KFormatRGB565, 4, 4, 8, reinterpret_cast<uint8_t*>(small.data())};
  std::vector<uint8_t> full(size_t(w) * h, 255);
  TBitmap gf{KFormat8Bit, w, h, w, full.data()};
  TBlitState s;
  s.colour = 0x00FFFFFF;
  EXPECT_EQ(BlitGlyphRGB565(s, &ts, gf, -5, -3, nullptr), 0);
  for (uint16_t v : small) EXPECT_EQ(v, 0xFFFF);
  EXPECT_EQ(BlitGlyphRGB565(s, &gf, gf, 0, 0, nullptr), KErrBadTarget);
  // Into a 32-bit target.
  // (32-bit pixels are big-endian 0xTTRRGGBB byte sequences.)
  std::vector<uint8_t> t32(16, 0x00);
  TBitmap tt{KFormat32Bit, 2, 2, 8, t32.data()};
  uint8_t cov[4] = {255, 0, 128, 0};
  TBitmap gc{KFormat8Bit, 2, 2, 2, cov};
  EXPECT_EQ(BlitGlyph32(s, &tt, gc, 0, 0, nullptr), 0);
  EXPECT_EQ(std::vector<uint8_t>(t32.begin(), t32.begin() + 12),
            (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0x80, 0x80, 0x80}));
}

// The 32-bit target through the pixel reader alone: what BlitGlyph32 must
// give for every glyph kind.
void ReaderBlit32(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x, int32_t y,
                  const VornBase::TRect& clip) {
  VornBase::TRect area(std::max(clip.iLeft, 0), std::max(clip.iTop, 0), std::min(clip.iRight, target->width),
                       std::min(clip.iBottom, target->height));
  PackedBitmapReader r;
  r.Init(glyph, x, y, s.colour, s.opacity, s.coverageTable, &area);
  while (r.Next()) {
    uint8_t* q = target->data + size_t(r.Y()) * target->stride + 4 * size_t(r.X());
    uint32_t d = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
    d = r.Blend(d);
    q[0] = uint8_t(d >> 24), q[1] = uint8_t(d >> 16), q[2] = uint8_t(d >> 8), q[3] = uint8_t(d);
    if (s.alphaPlane) {
      uint8_t* a = s.alphaPlane->data + size_t(r.Y()) * s.alphaPlane->stride + size_t(r.X());
      *a = uint8_t(255 - (255 - *a) * (255 - r.Coverage()) / 255);
    }
  }
}

TEST(Blitters, ThirtyTwoBitPathsMatchTheReader) {
  // 1-, 4- and 8-bit glyphs into a 32-bit target with transparency bytes,
  // with and without blend cache, coverage table and alpha plane, placed
  // across the target's edges and cut by clips on every side (the glyph's
  // last column and odd 4-bit columns included).
  // Rows alternate a blank start and a full middle with mixed coverage, so
  // that runs of blank and full pixels meet every clip and alignment.
  const int w = 15, h = 6, tw = 20, th = 9;
  std::vector<uint8_t> g8(size_t(w) * h), g4(size_t((w + 1) / 2) * h), g1(size_t((w + 7) / 8) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = (x * 53 + y * 29) % 256;
      if (y % 2 == 0 && x < 6) v = 0;
      if (y % 2 == 1 && x >= 4 && x < 11) v = 255;
      g8[size_t(y) * w + x] = uint8_t(v);
      g4[size_t(y) * ((w + 1) / 2) + x / 2] |= uint8_t((v >> 4) << ((x & 1) ? 0 : 4));
      if (v > 100) g1[size_t(y) * ((w + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x & 7));
    }
  uint8_t gamma[256];
  for (int i = 0; i < 256; ++i) gamma[i] = uint8_t(i < 8 ? 0 : i * i / 260);  // full coverage maps below 255
  struct TSrc {
    int32_t format;
    std::vector<uint8_t>* data;
    int32_t stride;
  } srcs[] = {{KFormat8Bit, &g8, w}, {KFormat4Bit, &g4, (w + 1) / 2}, {KFormat1Bit, &g1, (w + 7) / 8}};
  struct TPlace {
    int32_t x, y;
    VornBase::TRect clip;
  } places[] = {
      {2, 1, VornBase::TRect(0, 0, tw, th)},   // whole glyph inside
      {8, 5, VornBase::TRect(0, 0, 99, 99)},   // over the target's right and bottom edges
      {-3, -2, VornBase::TRect(-9, -9, tw, th)},  // over its left and top edges
      {3, 2, VornBase::TRect(5, 3, 13, 7)},    // clipped on all sides
      {1, 0, VornBase::TRect(0, 0, 11, th)},   // clip ends before the glyph's last column
      {0, 0, VornBase::TRect(0, 0, 7, th)},    // clip ends three pixels into a full run
  };
  for (auto& src : srcs)
    for (uint32_t colour : {0x00F08020u, 0x40207090u, 0xFF102030u})
      for (int32_t opacity : {255, 140, 0})
        for (const uint8_t* table : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(gamma)})
          for (bool cached : {false, true})
            for (bool withAlpha : {false, true})
              for (const TPlace& p : places) {
                SCOPED_TRACE(testing::Message() << "format " << src.format << " colour " << std::hex << colour
                                                << std::dec << " opacity " << opacity << " table " << !!table
                                                << " cache " << cached << " alpha " << withAlpha << " at "
                                                << p.x << "," << p.y);
                TBitmap g{src.format, w, h, src.stride, src.data->data()};
                std::vector<uint8_t> a(size_t(tw) * th * 4), b;
                for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 7 + (i % 4 == 0 ? 0 : 31));
                b = a;
                std::vector<uint8_t> pa(size_t(tw) * th), pb;
                for (size_t i = 0; i < pa.size(); ++i) pa[i] = uint8_t(i * 13);
                pb = pa;
                TBitmap ta{KFormat32Bit, tw, th, tw * 4, a.data()}, tb{KFormat32Bit, tw, th, tw * 4, b.data()};
                TBitmap aa{KFormat8Bit, tw, th, tw, pa.data()}, ab{KFormat8Bit, tw, th, tw, pb.data()};
                TBlendCache cache;
                cache.Reset();
                TBlitState s;
                s.colour = colour;
                s.opacity = opacity;
                s.coverageTable = table;
                s.cache = cached ? &cache : nullptr;
                TBlitState r = s;
                s.alphaPlane = withAlpha ? &aa : nullptr;
                r.alphaPlane = withAlpha ? &ab : nullptr;
                // Twice, so that the second blit meets a warm cache.
                for (int pass = 0; pass < 2; ++pass) {
                  ASSERT_EQ(BlitGlyph32(s, &ta, g, p.x, p.y, &p.clip), 0);
                  ReaderBlit32(r, &tb, g, p.x, p.y, p.clip);
                  ASSERT_EQ(a, b) << "pass " << pass;
                  ASSERT_EQ(pa, pb) << "pass " << pass;
                }
              }
}

}  // namespace

#include "vornrender/bitarray.h"

namespace {

TEST(BitArrays, CountAndRank) {
  std::vector<uint8_t> bytes(300, 0);
  bytes[0] = 0x20;    // bit 2: the first set bit
  bytes[1] = 0x81;    // bits 8, 15
  bytes[200] = 0x40;  // bit 1601, beyond the first 128-byte piece
  VornBase::TDataReader r(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(BitRank(&r, 2), 0);
  EXPECT_EQ(BitRank(&r, 3), -1);
  EXPECT_EQ(BitRank(&r, 15), 2);
  EXPECT_EQ(BitRank(&r, 1601), 3);
  EXPECT_EQ(BitRank(&r, 300 * 8), -1);  // past the data
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(CountSetBits(&r, 300), 4);
  VornBase::TDataReader r2(bytes.data(), 10);
  EXPECT_EQ(CountSetBits(&r2, 11), 0);  // a read that fails
}

}  // namespace
