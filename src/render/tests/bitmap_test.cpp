// The bitmap record's operations: creation geometry and failures, pixel
// access per layout and mode, filling, the colour word, the sub-pixel form,
// packing (golden bytes and round trips through the glyph reader) and
// transformation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "contexttest.h"
#include "vornbase/geometry.h"
#include "vornrender/bitmap.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"

namespace {

using namespace VornRender;
using ContextTest::TCountingAllocator;

TEST(BitmapNew, GeometryTable) {
  struct {
    int32_t format, width, height, stride;
    int32_t err;
    int32_t expectStride;
    uint32_t expectBytes;  // pixel bytes
  } cases[] = {
      {KFormat8Bit, 3, 2, 0, 0, 4, 8},            // 8-bit rows round to 4 bytes
      {KFormat1Bit, 9, 1, 0, 0, 2, 2},            // the smallest row
      {KFormat1Bit, 9, 1, 1, KErrBadGeometry, 0, 0},  // a stride below the row
      {KFormat1Bit, 9, 1, 5, 0, 5, 5},            // a wider stride is kept
      {KFormat4Bit, 3, 3, 0, 0, 2, 6},
      {KFormatRGB565, 3, 2, 0, 0, 6, 12},
      {23, 3, 1, 0, 0, 12, 12},                   // 24-bit rows round to 4 bytes
      {KFormat32Bit, 2, 2, 0, 0, 8, 16},
      {KFormatSubpixel, 3, 1, 0, 0, 2, 2},        // three bits per pixel
      {KFormatPacked1Bit, 40, 7, 13, 0, 13, 13},  // packed: the stride is the byte count
      {KFormatColumn1Bit, 5, 12, 0, 0, 2, 10},    // columns of (12 + 7) / 8 bytes
      {KFormat8Bit, 0, 0, 0, 0, 0, 0},
      {KFormat8Bit, -1, 2, 0, KErrBadGeometry, 0, 0},
      {KFormat8Bit, 2, -1, 0, KErrBadGeometry, 0, 0},
      {KFormat8Bit, 2, 2, -4, KErrBadGeometry, 0, 0},
      // Sizes from font files that cannot be held: refused before any
      // allocation, whatever 32-bit products would wrap to.
      {KFormat32Bit, 0x10000000, 16, 0, KErrNoMemory, 0, 0},
      {KFormat8Bit, 0x7FFFFFFF, 0x7FFFFFFF, 0, KErrNoMemory, 0, 0},
      {KFormat8Bit, 1, 0x7FFFFFFF, 0x7FFFFFFF, KErrNoMemory, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.width << "x" << c.height << " stride " << c.stride);
    TCountingAllocator heap;
    int32_t err = -1;
    TBitmap* b = TBitmap::New(&err, c.format, c.width, c.height, c.stride);
    EXPECT_EQ(err, c.err);
    if (c.err) {
      EXPECT_EQ(b, nullptr);
      EXPECT_TRUE(heap.live.empty());
      if (c.err == KErrNoMemory) {
        EXPECT_EQ(heap.allocations, 0);
      }
      continue;
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->format, c.format);
    EXPECT_EQ(b->width, c.width);
    EXPECT_EQ(b->height, c.height);
    EXPECT_EQ(b->stride, c.expectStride);
    EXPECT_EQ(b->DataSize(), c.expectBytes);
    TBitmap::DeleteRecord(b);
    EXPECT_TRUE(heap.live.empty());
  }
}

TEST(BitmapNew, ContentsAndColourWord) {
  int32_t err;
  // Colour formats start transparent (0xFF bytes), coverage formats empty.
  TBitmap* c = TBitmap::New(&err, KFormat32Bit, 2, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetPixel(1, 0), 0xFFFFFFFFu);
  TBitmap::DeleteRecord(c);
  TBitmap* g = TBitmap::New(&err, KFormat8Bit, 2, 1);
  EXPECT_EQ(g->GetPixel(1, 0), 0u);
  // Given pixels are copied; the colour word room follows them.
  const uint8_t px[4] = {1, 2, 3, 4};
  TBitmap* w = TBitmap::New(&err, KFormat8Bit | KFormatColourWord, 4, 1, 4, px);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetPixel(3, 0), 4u);
  EXPECT_EQ(w->ColorWord(), 0u);
  EXPECT_EQ(w->SetColorWord(0x12345678), 0);
  EXPECT_EQ(w->ColorWord(), 0x12345678u);
  EXPECT_EQ(w->GetPixel(3, 0), 4u);
  EXPECT_EQ(g->SetColorWord(1), KErrNoColorWord);
  EXPECT_EQ(g->ColorWord(), 0u);
  TBitmap::DeleteRecord(w);
  TBitmap::DeleteRecord(g);
}

TEST(BitmapNew, EveryAllocationFailureLeavesNothing) {
  for (int n = 1; n <= 2; ++n) {
    TCountingAllocator heap;
    heap.FailAt(n);
    int32_t err = 0;
    EXPECT_EQ(TBitmap::New(&err, KFormat8Bit, 10, 10), nullptr);
    EXPECT_EQ(err, KErrNoMemory);
    EXPECT_TRUE(heap.live.empty());
  }
}

// SetPixel then GetPixel, per layout and mode, from a given stored value.
TEST(BitmapPixels, SetPixelModes) {
  struct {
    int32_t format;
    uint32_t before, value;
    int32_t mode;
    uint32_t after;
  } cases[] = {
      {KFormat8Bit, 100, 50, KPixelReplace, 50},
      {KFormat8Bit, 100, 50, KPixelMaximum, 100},
      {KFormat8Bit, 100, 150, KPixelMaximum, 150},
      {KFormat8Bit, 100, 100, KPixelScreen, 161},  // 255 - M(155, 155)
      {KFormat8Bit, 255, 7, KPixelScreen, 255},
      {KFormat8Bit, 100, 0, KPixelScreen, 100},    // screening with nothing
      {KFormat1Bit, 1, 0, KPixelReplace, 0},
      {KFormat1Bit, 1, 0, KPixelMaximum, 1},       // maximum never clears
      {KFormat1Bit, 0, 5, KPixelMaximum, 1},
      {KFormat1Bit, 1, 0, KPixelScreen, 1},        // nor does screening with 0
      {KFormat1Bit, 0, 1, KPixelScreen, 1},
      {KFormat4Bit, 9, 4, KPixelReplace, 4},
      {KFormat4Bit, 9, 4, KPixelMaximum, 9},
      {KFormat4Bit, 8, 8, KPixelScreen, 12},       // screen of 136 and 136 is 199
      {KFormat4Bit, 15, 15, KPixelScreen, 15},
      {1, 2, 1, KPixelMaximum, 2},                 // 2-bit
      {1, 1, 1, KPixelScreen, 2},                  // 85 screened with 85 is 142
      {KFormatRGB565, 0x1234, 0xABCD, KPixelMaximum, 0xABCD},  // stored whole
      {KFormat32Bit, 0, 0x00FF0000, KPixelScreen, 0x00FF0000},
      {23, 0, 0x123456, KPixelReplace, 0x123456},
      {KFormatColumn1Bit, 0, 1, KPixelReplace, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.before << " mode " << c.mode
                                    << " value " << c.value);
    int32_t err;
    TBitmap* b = TBitmap::New(&err, c.format, 11, 10);
    ASSERT_NE(b, nullptr);
    b->SetPixel(5, 9, c.before, KPixelReplace);
    ASSERT_EQ(b->GetPixel(5, 9), c.before);
    b->SetPixel(5, 9, c.value, c.mode);
    EXPECT_EQ(b->GetPixel(5, 9), c.after);
    // The neighbours are untouched.
    const uint32_t blank = (c.format & KFormatColour) ? b->GetPixel(0, 0) : 0u;
    EXPECT_EQ(b->GetPixel(4, 9), blank);
    EXPECT_EQ(b->GetPixel(6, 9), blank);
    EXPECT_EQ(b->GetPixel(5, 8), blank);
    TBitmap::DeleteRecord(b);
  }
}

TEST(BitmapPixels, ByteLayouts) {
  ContextTest::TOwnedBitmap b32(KFormat32Bit, 2, 1, 8);
  b32.bitmap.SetPixel(1, 0, 0x00FF0000, KPixelReplace);
  // Big-endian: transparency first, then red, green, blue.
  EXPECT_EQ((std::vector<uint8_t>(b32.pixels.begin() + 4, b32.pixels.begin() + 8)),
            (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00}));
  ContextTest::TOwnedBitmap col(KFormatColumn1Bit, 3, 10, 2);
  col.bitmap.SetPixel(2, 9, 1, KPixelReplace);
  col.bitmap.SetPixel(0, 0, 1, KPixelReplace);
  EXPECT_EQ(col.pixels[2 * 2 + 1], 0x02);  // column 2, second byte, bit 9 mod 8
  EXPECT_EQ(col.pixels[0], 0x01);          // the top pixel in bit 0
  ContextTest::TOwnedBitmap b1(KFormat1Bit, 16, 1, 2);
  b1.bitmap.SetPixel(0, 0, 1, KPixelReplace);
  b1.bitmap.SetPixel(15, 0, 1, KPixelReplace);
  EXPECT_EQ(b1.pixels[0], 0x80);
  EXPECT_EQ(b1.pixels[1], 0x01);
  // Outside the bitmap and on packed bitmaps: nothing.
  b1.bitmap.SetPixel(16, 0, 1, KPixelReplace);
  b1.bitmap.SetPixel(-1, 0, 1, KPixelReplace);
  EXPECT_EQ(b1.bitmap.GetPixel(16, 0), 0u);
  TBitmap packed = b1.bitmap;
  packed.format = KFormatPacked1Bit;
  EXPECT_EQ(packed.GetPixel(0, 0), 0u);
  packed.SetPixel(1, 0, 1, KPixelReplace);
  EXPECT_EQ(b1.pixels[0], 0x80);
}

TEST(BitmapFill, ValuesPerDepth) {
  struct {
    int32_t format;
    uint32_t value;
    std::vector<uint8_t> firstBytes;
  } cases[] = {
      {KFormat8Bit, 0x1234, {0x34, 0x34, 0x34}},
      {KFormat1Bit, 3, {0xFF}},
      {KFormat1Bit, 2, {0x00}},
      {1, 2, {0xAA}},
      {KFormat4Bit, 0x7, {0x77}},
      {KFormatRGB565, 0x1234, {0x12, 0x34, 0x12, 0x34}},
      {23, 0x123456, {0x12, 0x34, 0x56, 0x12}},
      {KFormat32Bit, 0x80123456, {0x80, 0x12, 0x34, 0x56, 0x80}},
      // Opaque white stays opaque in 32-bit pixels.
      {KFormat32Bit, 0x00FFFFFF, {0x00, 0xFF, 0xFF, 0xFF, 0x00}},
      {23, 0xFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
      {KFormatRGB565, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " value " << c.value);
    int32_t err;
    TBitmap* b = TBitmap::New(&err, c.format, 5, 3);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->Fill(c.value), 0);
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + c.firstBytes.size()), c.firstBytes);
    // The last pixel too.
    EXPECT_EQ(b->GetPixel(4, 2), b->GetPixel(0, 0));
    TBitmap::DeleteRecord(b);
  }
  // A 3-bit layout goes pixel by pixel.
  int32_t err;
  TBitmap* b3 = TBitmap::New(&err, 2, 5, 1);
  ASSERT_EQ(b3->Fill(5), 0);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b3->GetPixel(x, 0), 5u);
  TBitmap::DeleteRecord(b3);
  ContextTest::TOwnedBitmap p(KFormatPacked1Bit, 8, 1, 1);
  EXPECT_EQ(p.bitmap.Fill(0), KErrNoPixels);
}

TEST(BitmapSubpixel, ToAndFrom) {
  ContextTest::TOwnedBitmap b(KFormat1Bit, 9, 2, 2);
  EXPECT_EQ(b.bitmap.ToSubpixel(), 0);
  EXPECT_EQ(b.bitmap.format, KFormatSubpixel);
  EXPECT_EQ(b.bitmap.width, 3);
  EXPECT_EQ(b.bitmap.FromSubpixel(), 0);
  EXPECT_EQ(b.bitmap.format, KFormat1Bit);
  EXPECT_EQ(b.bitmap.width, 9);
  b.bitmap.format = KFormatPacked1Bit;
  EXPECT_EQ(b.bitmap.ToSubpixel(), KErrNoPixels);
  // Other formats are left alone.
  ContextTest::TOwnedBitmap g(KFormat8Bit, 9, 2, 12);
  EXPECT_EQ(g.bitmap.ToSubpixel(), 0);
  EXPECT_EQ(g.bitmap.format, KFormat8Bit);
  EXPECT_EQ(g.bitmap.width, 9);
}

TEST(BitmapCompact, GoldenRowsAndRefusals) {
  TCountingAllocator heap;
  int32_t err;
  const uint8_t rows[4] = {0xFF, 0x00, 0xFF, 0x00};
  TBitmap* b = TBitmap::New(&err, KFormat1Bit, 16, 2, 2, rows);
  ASSERT_NE(b, nullptr);
  // Row 1: runs from a data run (1, 11), 8 inked (0111), 8 blank (0111);
  // row 2 repeats it (1, 01).
  ASSERT_EQ(b->Compact(), 0);
  EXPECT_EQ(b->format, KFormatPacked1Bit);
  EXPECT_EQ(b->stride, 2);
  EXPECT_EQ(b->data[0], 0xEE);
  EXPECT_EQ(b->data[1], 0xF4);
  EXPECT_EQ(b->Compact(), KErrNoPixels);
  TBitmap::DeleteRecord(b);

  TBitmap* one = TBitmap::New(&err, KFormat1Bit, 8, 1);
  EXPECT_EQ(one->Compact(), KErrNotSmaller);
  EXPECT_EQ(one->format, KFormat1Bit);
  TBitmap::DeleteRecord(one);

  // Noise does not pack smaller: refused, the bitmap unchanged.
  std::vector<uint8_t> noise(4 * 4);
  std::mt19937 rng(7);
  for (auto& v : noise) v = uint8_t(rng());
  TBitmap* n = TBitmap::New(&err, KFormat8Bit, 4, 4, 4, noise.data());
  EXPECT_EQ(n->Compact(), KErrNotSmaller);
  EXPECT_EQ(n->format, KFormat8Bit);
  EXPECT_EQ(std::vector<uint8_t>(n->data, n->data + 16), noise);
  TBitmap::DeleteRecord(n);
  EXPECT_TRUE(heap.live.empty());
}

TEST(BitmapCompact, OutOfMemoryLeavesTheBitmap) {
  for (int fail = 1; fail <= 3; ++fail) {
    TCountingAllocator heap;
    int32_t err;
    TBitmap* b = TBitmap::New(&err, KFormat8Bit, 16, 16);
    ASSERT_NE(b, nullptr);
    b->SetPixel(3, 3, 200, KPixelReplace);
    uint8_t* before = b->data;
    heap.FailAt(fail);
    EXPECT_EQ(b->Compact(), KErrNoMemory);
    EXPECT_EQ(b->format, KFormat8Bit);
    EXPECT_EQ(b->data, before);
    EXPECT_EQ(b->GetPixel(3, 3), 200u);
    TBitmap::DeleteRecord(b);
    EXPECT_TRUE(heap.live.empty());
  }
}

std::vector<uint32_t> ReadThroughReader(const TBitmap& b) {
  std::vector<uint32_t> out(size_t(b.width) * b.height, 0xDEADBEEF);
  PackedBitmapReader r;
  r.Init(b, 0, 0, 0, 255, nullptr, nullptr);
  while (r.Next()) out[size_t(r.Y()) * b.width + r.X()] = r.Value();
  return out;
}

// Packing keeps every pixel the glyph reader delivers, for every layout the
// glyphs use; sparse shapes pack smaller, while noise may be refused.
TEST(BitmapCompact, RoundTripThroughTheReader) {
  struct {
    int32_t format;
    int32_t width, height;
  } layouts[] = {{KFormat1Bit, 23, 17}, {KFormat4Bit, 19, 9},   {KFormat8Bit, 21, 13},
                 {KFormatSubpixel, 11, 7}, {KFormat32Bit, 9, 6}, {KFormat32Bit | KFormatColourWord, 9, 6},
                 {KFormatRGB565, 10, 5}};
  std::mt19937 rng(1234);
  for (const auto& l : layouts) {
    for (int density : {0, 5, 50, 100}) {
      SCOPED_TRACE(testing::Message() << "format " << l.format << " density " << density);
      TCountingAllocator heap;
      int32_t err;
      TBitmap* b = TBitmap::New(&err, l.format, l.width, l.height);
      ASSERT_NE(b, nullptr);
      const int32_t depth = (l.format & KFormatSubpixelFlag) ? 3 : b->Depth();
      const uint32_t max = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
      TBitmap plain = *b;
      plain.format &= ~KFormatSubpixelFlag;
      for (int32_t y = 0; y < l.height; ++y) {
        // Some rows repeat the one above; some rows are solid.
        if (y > 0 && rng() % 4 == 0) {
          std::memcpy(b->data + y * b->stride, b->data + (y - 1) * b->stride, size_t(b->stride));
          continue;
        }
        const bool solid = rng() % 7 == 0;
        for (int32_t x = 0; x < l.width; ++x) {
          if (solid) {
            plain.SetPixel(x, y, max, KPixelReplace);
          } else if (int(rng() % 100) < density) {
            plain.SetPixel(x, y, rng() & max, KPixelReplace);
          }
        }
      }
      if (l.format & KFormatColourWord) b->SetColorWord(0xCAFEF00D);
      const std::vector<uint32_t> before = ReadThroughReader(*b);
      const uint32_t size = b->DataSize();
      const std::vector<uint8_t> bytes(b->data, b->data + size);
      err = b->Compact();
      if (err == KErrNotSmaller) {
        EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + size), bytes);
        EXPECT_NE(density, 0);
      } else {
        ASSERT_EQ(err, 0);
        EXPECT_EQ(b->format, l.format | KFormatPacked);
        EXPECT_LT(uint32_t(b->stride), size);
        EXPECT_EQ(ReadThroughReader(*b), before);
        if (l.format & KFormatColourWord) {
          EXPECT_EQ(b->ColorWord(), 0xCAFEF00Du);
        }
      }
      TBitmap::DeleteRecord(b);
      EXPECT_TRUE(heap.live.empty());
    }
  }
}

TEST(BitmapTransform, ScaleAndQuarterTurn) {
  int32_t err;
  TBitmap* b = TBitmap::New(&err, KFormat8Bit, 3, 2);
  b->SetPixel(0, 0, 10, KPixelReplace);
  b->SetPixel(2, 1, 20, KPixelReplace);
  VornBase::TTransform scale;
  scale.Set(0x20000, 0, 0, 0x20000, 0, 0);
  ASSERT_EQ(TransformBitmapBounds(b, scale), 0);
  // Corners (0, 0) and (6, 4): the box plus one pixel.
  EXPECT_EQ(b->width, 7);
  EXPECT_EQ(b->height, 5);
  EXPECT_EQ(b->format, KFormat8Bit);
  EXPECT_EQ(b->GetPixel(0, 0), 10u);
  EXPECT_EQ(b->GetPixel(4, 2), 20u);
  EXPECT_EQ(b->GetPixel(1, 0), 0u);
  TBitmap::DeleteRecord(b);

  // A packed glyph is read through the reader and comes out unpacked.
  const uint8_t rows[4] = {0xFF, 0x00, 0xFF, 0x00};
  TBitmap* g = TBitmap::New(&err, KFormat1Bit, 16, 2, 2, rows);
  ASSERT_EQ(g->Compact(), 0);
  VornBase::TTransform turn;  // (x, y) -> (-y, x)
  turn.Set(0, 0x10000, -0x10000, 0, 0, 0);
  ASSERT_EQ(TransformBitmapBounds(g, turn), 0);
  EXPECT_EQ(g->format, KFormat1Bit);
  EXPECT_EQ(g->width, 3);
  EXPECT_EQ(g->height, 17);
  // Source (x, 0) lands at (0 - minX, x): minX = -2.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(g->GetPixel(2, x), 1u) << x;
  EXPECT_EQ(g->GetPixel(2, 8), 0u);
  EXPECT_EQ(g->GetPixel(1, 3), 1u);  // source row 1
  TBitmap::DeleteRecord(g);
}

}  // namespace
