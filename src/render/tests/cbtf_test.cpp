// The compact bitmap format against the fixtures of its writer.
#include <gtest/gtest.h>

#include <memory>

#include "fonttest.h"
#include "fontwriters/cbtf.h"
#include "fontwriters/fixtures.h"
#include "fontwriters/ftstrikes.h"
#include "vornrender/cbtf.h"
#include "vornrender/errors.h"

using namespace VornRender;
using fontwriters::CbtfFace;
using FontTest::TData;

namespace {

// Loads a face from bytes and keeps what it was built from alive beside it. The order of the
// members matters: engine and data are ready before New receives them, and resource, declared
// last, is destroyed first, while both still exist.
struct Loaded {
  explicit Loaded(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    resource.reset(CCompactBitmapFontResource::New(&err, &engine, data.data));
  }
  // Null when loading failed, so a test that uses the face without checking err relies on its
  // fixture being valid.
  CCompactBitmapTypeface* face() const {
    return resource ? static_cast<CCompactBitmapTypeface*>(resource->At(0)) : nullptr;
  }
  FontTest::TEngine engine;
  TData data;
  // Starts nonzero, so a loader that returned without setting it could not pass for a success.
  int32_t err = -1;
  std::unique_ptr<CFontResource> resource;
};

// The caller owns the glyph, and the face must have been prepared at a size first. When no applied
// pointer is given, a local variable receives the value, so CreateGlyph gets a valid address
// either way.
std::unique_ptr<CGlyph> Glyph(CTypeface* t, int32_t code, int32_t* err, uint32_t* applied = nullptr) {
  uint32_t a = 0;
  return std::unique_ptr<CGlyph>(t->CreateGlyph(err, nullptr, code, 0, 0, applied ? applied : &a));
}

std::string FixturePath(const char* name) { return std::string(VORNRENDER_FIXTURE_DIR) + "/" + name; }

TEST(CompactBitmap, LoaderAnswers) {
  // Damages a face after it has been written, for faults that the model itself cannot express. The
  // face is taken by value, and the layout tells the change where the tables lie.
  auto patch = [](CbtfFace f, auto change) {
    fontwriters::CbtfLayout layout;
    auto bytes = fontwriters::WriteCbtf(f, &layout);
    change(bytes, layout);
    return bytes;
  };
  const CbtfFace base = fontwriters::HandmadeFace();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t err;
  };
  CbtfFace v1 = base, noStrikes = base, noNames = base, palette24 = base;
  v1.version = 1;
  noNames.nameCount = 0;
  palette24.paletteBits = 24;
  CbtfFace noTable3 = base;
  // omitTables is a bit mask by table number, so bit 3 leaves out table 3 alone.
  noTable3.omitTables = 1u << 3;
  // The last damaged case stores the file's own size in the 16-bit field at byte 4, which places
  // the directory exactly at the end, where nothing can be read. The undamaged face closes the
  // list, to show that the failures come from the changes and not from the base.
  const Case cases[] = {
      {"version 1 is another format", fontwriters::WriteCbtf(v1), KErrOtherFormat},
      {"wrong magic", patch(base, [](auto& b, auto&) { b[0] = 'C'; }), KErrOtherFormat},
      {"header cut short", std::vector<uint8_t>{'c', 'b', 't', 'f', 0, 10, 0}, KErrOtherFormat},
      {"missing table 3", fontwriters::WriteCbtf(noTable3), KErrMalformed},
      {"no names", fontwriters::WriteCbtf(noNames), KErrMalformed},
      {"palette of 24-bit entries", fontwriters::WriteCbtf(palette24), VornBase::KErrNotSupported},
      {"directory past the end",
       patch(base, [](auto& b, auto&) { fontwriters::SetU16(b, 4, uint32_t(b.size())); }), 20},
      {"the written face", fontwriters::WriteCbtf(base), 0},
  };
  for (const auto& c : cases) {
    Loaded l(c.bytes);
    EXPECT_EQ(l.err, c.err) << c.what;
    // A resource must exist exactly when the error is 0: no half-built object after a failure, and
    // no null after a success.
    EXPECT_EQ(l.resource != nullptr, c.err == 0) << c.what;
  }
}

TEST(CompactBitmap, FaceProperties) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  ASSERT_EQ(l.err, 0);
  CCompactBitmapTypeface* t = l.face();
  EXPECT_EQ(std::u16string(t->iSpec.iName.Data(), t->iSpec.iName.Length()), u"Handmade Palette");
  EXPECT_EQ(t->iSpec.iStyle, 64u | VornBase::KStyleFormatFlag);
  EXPECT_EQ(t->iFlags & KTypefaceScalable, 0u);
  EXPECT_NE(t->iFlags & KTypefaceKerning, 0u);
  EXPECT_EQ(t->iFirstCode, 0x20);
  // The end is exclusive: the last code of the face is 0x56.
  EXPECT_EQ(t->iEndCode, 0x57);
  EXPECT_EQ(t->iSpec.iFamilyClass, 1u);  // "A": Latin
  EXPECT_EQ(t->iPalette.count, 4);
  // The palette holds four colours, and the entries from 4 to 255 are filled with 0xFF000000. A
  // pixel naming one of them leaves the background as it was, as PaletteGlyphBlitted checks.
  EXPECT_EQ(t->iPalette.entries[4], 0xFF000000u);
  EXPECT_EQ(t->iPalette.entries[255], 0xFF000000u);
}

TEST(CompactBitmap, GlyphIndexByRank) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  CCompactBitmapTypeface* t = l.face();
  // U+0041..U+004A has the presence bitmap 0xFF 0x40 and begins at index 1.
  EXPECT_EQ(t->GlyphIndex(0x20), 0);
  EXPECT_EQ(t->GlyphIndex(0x41), 1);
  EXPECT_EQ(t->GlyphIndex(0x48), 8);
  EXPECT_EQ(t->GlyphIndex(0x49), -1);
  // The index is the range's first index plus the number of present codes before this one. 0xFF
  // marks 0x41 to 0x48, and 0x40 has its first bit clear, for 0x49, and its second set, for 0x4A.
  // Eight codes precede 0x4A, so it gets 1 + 8 = 9, while 0x49 gets -1.
  EXPECT_EQ(t->GlyphIndex(0x4A), 9);
  EXPECT_EQ(t->GlyphIndex(0x4B), -1);  // the range's end
  EXPECT_EQ(t->GlyphIndex(0x56), 10);
  EXPECT_EQ(t->GlyphIndex(0x1F), -1);
  EXPECT_EQ(t->HasGlyph(0x49), 0);
  // A code with the top bit set, the face's number from bit 16 up and an index in the low bits.
  // Index 3 exists here (0x43 has it), yet the face must refuse this form of code.
  const int32_t direct = int32_t(0x80000000u | uint32_t(t->iNumber) << 16 | 3u);
  EXPECT_EQ(t->GlyphIndex(direct), -1);
  // With a strike selected, the error below can only come from the code and not from a missing
  // size.
  FontTest::Prepare(t, &l.engine, 12);
  int32_t err = 0;
  EXPECT_EQ(Glyph(t, direct, &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
}

TEST(CompactBitmap, StrikeChoiceAndMetrics) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  CCompactBitmapTypeface* t = l.face();
  // The nearest strike wins and a tie goes to the smaller: 14 is two away from both 12 and 16 and
  // gets 12, while 15 gets 16. Sizes outside the strikes get the first or last one, so 5 gives 10
  // and 40 gives 16.
  const struct {
    int32_t wanted, strike;
  } cases[] = {{11, 10}, {14, 12}, {15, 16}, {40, 16}, {5, 10}, {12, 12}, {13, 12}};
  for (const auto& c : cases) {
    int32_t source[16] = {c.wanted, 0x10000}, dest[16] = {};
    t->AdjustMatrix(source, dest);
    EXPECT_EQ(dest[0], c.strike) << c.wanted;
    // Only the size in element 0 is replaced; the element after it passes through unchanged.
    EXPECT_EQ(dest[1], 0x10000);
    FontTest::Prepare(t, &l.engine, c.wanted);
    EXPECT_EQ(t->iMetrics.iMetric[KMetricPixelSize], c.strike) << c.wanted;
  }
  // The last case above left the face at strike 12, so 16 has to be selected again before its
  // metrics are read.
  FontTest::Prepare(t, &l.engine, 16);
  const int32_t* m = t->iMetrics.iMetric;
  const int32_t want[12] = {16, 12, 13, 4, 5, 1, 1, 2, 0, 5, 16, 5};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], want[i]) << "metric " << i;
  EXPECT_EQ(t->iCurrent.size, 16);
  EXPECT_EQ(t->iCurrent.words[3], 1u);
}

TEST(CompactBitmap, SplitEmboldenedSize) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  // Strikes 10, 12 (emboldening width 1) and 16 (width 2).
  const struct {
    // Splits a size into a strike and the width that emboldening adds: 11 is 10 + 1, 13 is 12 + 1
    // and 18 is 16 + 2. A size that is no such sum still gets a strike with that strike's own
    // width: 17 and 30 both give 16 and 2, and 9 gives 10 and 1.
    int32_t size, base, amount;
  } cases[] = {{11, 10, 1}, {13, 12, 1}, {18, 16, 2}, {17, 16, 2}, {30, 16, 2}, {9, 10, 1}};
  for (const auto& c : cases) {
    int32_t base = -1, amount = -1;
    l.face()->SplitEmboldenedSize(c.size, &base, &amount);
    EXPECT_EQ(base, c.base) << c.size;
    EXPECT_EQ(amount, c.amount) << c.size;
  }
}

TEST(CompactBitmap, HandmadeGlyphs) {
  const CbtfFace model = fontwriters::HandmadeFace();
  Loaded l(fontwriters::WriteCbtf(model));
  CCompactBitmapTypeface* t = l.face();
  for (int s = 0; s < 3; ++s) {
    FontTest::Prepare(t, &l.engine, model.strikes[s].pixelSize);
    // Codes and images run in parallel, so g is both the position of the code and that of its
    // image within strike s.
    for (size_t g = 0; g < model.codes.size(); ++g) {
      const auto& img = model.images[s][g];
      int32_t err = -1;
      auto glyph = Glyph(t, model.codes[g], &err);
      // A code may be mapped by the face and still have no image in one strike. That must be
      // reported as a missing glyph, not as an empty one.
      if (!img.present) {
        EXPECT_EQ(glyph, nullptr);
        EXPECT_EQ(err, KErrNoGlyph);
        continue;
      }
      ASSERT_NE(glyph, nullptr) << model.codes[g];
      EXPECT_EQ(glyph->iMetrics.xOffset, img.xOffset);
      EXPECT_EQ(glyph->iMetrics.yOffset, img.yOffset);
      // The model counts whole pixels, the glyph 16.16 fixed point: an advance of 9 becomes
      // 0x90000.
      EXPECT_EQ(glyph->iMetrics.advance, img.advance << 16);
      EXPECT_EQ(glyph->iMetrics.width, img.width);
      EXPECT_EQ(glyph->iMetrics.height, img.height);
      TBitmap* b = glyph->Bitmap();
      if (!img.width) {
        EXPECT_EQ(b, nullptr) << "white space has no bitmap";
        continue;
      }
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->format, img.packed ? (KFormatPalette8 | KFormatPacked) : KFormatPalette8);
      EXPECT_EQ(FontTest::Pixels(*b), img.pixels) << model.codes[g];
      // The conditional covers the whole condition: flag 4 is expected clear only when the image
      // has neither kerning nor an escape, and set otherwise.
      EXPECT_EQ(glyph->iFlags & 4, img.kerning.empty() && !img.escape ? 0 : 4);
    }
  }
}

TEST(CompactBitmap, KerningGroups) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  CCompactBitmapTypeface* t = l.face();
  FontTest::Prepare(t, &l.engine, 12);
  int32_t err = 0;
  auto v = Glyph(t, 0x56, &err);
  auto g = Glyph(t, 0x47, &err);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(g, nullptr);
  // A bare glyph stands in for the previous one; only its code in iKey[0] is filled in.
  CBitmapGlyph before(nullptr, nullptr);
  // "V" after "A" (a code), "B".."E" (a range, end exclusive), others.
  const struct {
    // 0x45 is the last code inside the range and 0x46 the first outside it. The negative code must
    // find no pair.
    int32_t code, kerning;
  } cases[] = {{0x41, -2}, {0x42, -1}, {0x45, -1}, {0x46, 0}, {0x20, 0}, {0x56, 0}, {-5, 0}};
  for (const auto& c : cases) {
    before.iKey[0] = c.code;
    // Kerning is 16.16 as well, so -2 pixels is -131072.
    EXPECT_EQ(v->KerningTo(&before), c.kerning * 65536) << c.code;
    EXPECT_EQ(g->KerningTo(&before), 0) << "an empty kerning list";
  }
  before.iKey[0] = 0x56;
  // The pair depends on its order: "A" after "V" gives -3, while "V" after "A" gave -2 above.
  EXPECT_EQ(Glyph(t, 0x41, &err)->KerningTo(&before), -3 * 65536);
}

TEST(CompactBitmap, EscapeWithoutKerningTable) {
  CbtfFace f = fontwriters::HandmadeFace();
  // Bit 7 leaves out the kerning table, while the glyph records keep their form. The reader must
  // still step over the escape correctly to reach the right pixels.
  f.omitTables = 1u << 7;
  Loaded l(fontwriters::WriteCbtf(f));
  ASSERT_EQ(l.err, 0);
  EXPECT_EQ(l.face()->iFlags & KTypefaceKerning, 0u);
  FontTest::Prepare(l.face(), &l.engine, 10);
  int32_t err = 0;
  auto v = Glyph(l.face(), 0x56, &err);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->iMetrics.xOffset, -128);
  // With the table present this glyph would carry flag 4; without it there is nothing to kern
  // with, so the flag must stay clear.
  EXPECT_EQ(v->iFlags & 4, 0);
  // Strike 0 is the 10-pixel one, and 0x56 has index 10.
  EXPECT_EQ(FontTest::Pixels(*v->Bitmap()), f.images[0][10].pixels);
}

TEST(CompactBitmap, NoStrikeOrIndexPastTheStrike) {
  CbtfFace f = fontwriters::HandmadeFace();
  f.strikes.clear();
  // The images are held per strike, so they go together with the strikes.
  f.images.clear();
  Loaded none(fontwriters::WriteCbtf(f));
  // A face without strikes still loads; the failure appears only when a glyph is requested.
  ASSERT_EQ(none.err, 0);
  FontTest::Prepare(none.face(), &none.engine, 12);
  int32_t err = 0;
  EXPECT_EQ(Glyph(none.face(), 0x41, &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);

  // Glyphs per strike said to be 8: "J" (index 9) would read the next
  // strike's entries.
  fontwriters::CbtfLayout layout;
  auto bytes = fontwriters::WriteCbtf(fontwriters::HandmadeFace(), &layout);
  // Overwrites the 16-bit glyph count in table 1 after writing, so the strike claims indices 0 to
  // 7 only.
  fontwriters::SetU16(bytes, layout.table[1] + 3, 8);
  Loaded cut(bytes);
  FontTest::Prepare(cut.face(), &cut.engine, 10);
  EXPECT_EQ(Glyph(cut.face(), 0x4A, &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
  // The limit applies glyph by glyph: index 1 lies below 8 and must still be drawn from the same
  // strike.
  EXPECT_NE(Glyph(cut.face(), 0x41, &err), nullptr);
}

TEST(CompactBitmap, WeightIsReportedApplied) {
  Loaded l(fontwriters::WriteCbtf(fontwriters::HandmadeFace()));
  FontTest::Prepare(l.face(), &l.engine, 12, 0xC0);
  EXPECT_EQ(l.face()->iEmbolden, 1);
  int32_t err = 0;
  uint32_t applied = 0;
  auto g = Glyph(l.face(), 0x41, &err, &applied);
  ASSERT_NE(g, nullptr);
  // The weight is reported as applied although the pixels stay the same, so a caller sees nothing
  // left to add.
  EXPECT_EQ(applied, 0xC0u);
  // 8-bit glyphs are not overstruck: the bitmap and advance stay.
  EXPECT_EQ(g->iMetrics.width, 7);
  EXPECT_EQ(g->iMetrics.advance, 9 << 16);
}

TEST(CompactBitmap, OneBitGlyphsAreOverstruck) {
  Loaded l(FontTest::ReadFile(FixturePath("strike-sans-1.cbtf")));
  ASSERT_EQ(l.err, 0);
  FontTest::Prepare(l.face(), &l.engine, 16);
  int32_t err = 0;
  auto plain = Glyph(l.face(), 'l', &err);
  // The plain glyph was created before this call and is read after it, so a glyph must keep its
  // own metrics when the face is prepared anew.
  FontTest::Prepare(l.face(), &l.engine, 16, 0xC0);
  uint32_t applied = 0;
  auto bold = Glyph(l.face(), 'l', &err, &applied);
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(applied, 0xC0u);
  // One column more (two for a packed bitmap, which is unpacked one wider
  // first); the glyph takes the new bitmap's width.
  EXPECT_GT(bold->iMetrics.width, plain->iMetrics.width);
  // 0x10000 is one pixel in 16.16. The advance grows by one even where the bitmap grows by two
  // columns.
  EXPECT_EQ(bold->iMetrics.advance, plain->iMetrics.advance + 0x10000);
  EXPECT_EQ(bold->Bitmap()->width, bold->iMetrics.width);
}

TEST(CompactBitmap, PaletteGlyphBlitted) {
  const CbtfFace model = fontwriters::HandmadeFace();
  Loaded l(fontwriters::WriteCbtf(model));
  FontTest::Prepare(l.face(), &l.engine, 10);
  int32_t err = 0;
  auto h = Glyph(l.face(), 0x48, &err);  // its first pixel names index 7
  ASSERT_NE(h, nullptr);
  const TBitmap& b = *h->Bitmap();
  std::vector<uint8_t> pixels(size_t(b.width) * b.height * 4);
  const uint32_t background = 0x00102030;
  // 32-bit pixels are big-endian bytes.
  auto put = [&](size_t i, uint32_t v) {
    // k = 0 writes bits 24 to 31, so the top byte comes first whatever the byte order of the
    // machine.
    for (int k = 0; k < 4; ++k) pixels[i + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  for (size_t i = 0; i < pixels.size(); i += 4) put(i, background);
  TBitmap target;
  target.format = KFormat32Bit;
  target.width = b.width;
  target.height = b.height;
  target.stride = b.width * 4;
  target.data = pixels.data();
  TBlitState state;
  ASSERT_EQ(BlitGlyph32(state, &target, b, 0, 0, nullptr), 0);
  const auto& img = model.images[0][8];
  for (int i = 0; i < b.width * b.height; ++i) {
    const uint8_t* p = &pixels[size_t(i) * 4];
    const uint32_t got = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    const uint32_t index = img.pixels[size_t(i)];
    // An index past the model's four colours takes the same filler entry that FaceProperties
    // checks.
    const uint32_t entry = index < model.palette.size() ? model.palette[index] : 0xFF000000u;
    // The top byte of an entry acts as transparency: 0xFF must leave the background untouched and
    // 0 must replace it with the entry's colour. Entries in between are not compared.
    if (entry >= 0xFF000000u) {
      EXPECT_EQ(got, background) << i;
    } else if (entry < 0x01000000u) {
      EXPECT_EQ(got & 0xFFFFFF, entry) << i;
    }
  }
}

TEST(CompactBitmap, PastSixtyFourKilobytes) {
  const CbtfFace model = fontwriters::WideFace();
  fontwriters::CbtfLayout layout;
  auto bytes = fontwriters::WriteCbtf(model, &layout);
  // These two checks make sure the model really crosses the boundaries and needs padding;
  // otherwise the glyph loop would pass without testing either.
  ASSERT_GE(layout.boundaries.size(), 2u);
  ASSERT_GE(layout.paddedRecords, 1u);
  // The writer must reproduce the stored fixture byte for byte, so the two cannot drift apart
  // unnoticed.
  EXPECT_EQ(bytes, FontTest::ReadFile(FixturePath("wide-64k.cbtf")));
  Loaded l(bytes);
  ASSERT_EQ(l.err, 0);
  for (int s = 0; s < 2; ++s) {
    FontTest::Prepare(l.face(), &l.engine, model.strikes[s].pixelSize);
    for (size_t g = 0; g < model.codes.size(); ++g) {
      int32_t err = 0;
      auto glyph = Glyph(l.face(), model.codes[g], &err);
      ASSERT_NE(glyph, nullptr) << g;
      EXPECT_EQ(FontTest::Pixels(*glyph->Bitmap()), model.images[s][g].pixels) << s << " " << g;
    }
  }
}

// Renders the model anew and compares it with strikes read from stored files. The pixels must
// match exactly, so a FreeType or font that renders differently from the one behind the fixtures
// makes this fail.
TEST(CompactBitmap, StrikesEqualTheirFreeTypeSource) {
  for (int bpp : {1, 8}) {
    fontwriters::StrikeSource src;
    src.path = std::string(VORNRENDER_FONT_DIR) + "/DejaVuSans.ttf";
    src.sizes = {10, 12, 16};
    src.bitsPerPixel = bpp;
    src.codes = fontwriters::FixtureCodes();
    CbtfFace model;
    std::string error;
    ASSERT_TRUE(fontwriters::RenderStrikes(src, &model, &error)) << error;
    Loaded l(FontTest::ReadFile(FixturePath(bpp == 1 ? "strike-sans-1.cbtf" : "strike-sans-8.cbtf")));
    ASSERT_EQ(l.err, 0);
    CCompactBitmapTypeface* t = l.face();
    int packed = 0, plain = 0, kerned = 0;
    for (size_t s = 0; s < model.strikes.size(); ++s) {
      FontTest::Prepare(t, &l.engine, model.strikes[s].pixelSize);
      for (size_t g = 0; g < model.codes.size(); ++g) {
        const auto& img = model.images[s][g];
        int32_t err = 0;
        auto glyph = Glyph(t, model.codes[g], &err);
        ASSERT_NE(glyph, nullptr) << model.codes[g];
        EXPECT_EQ(glyph->iMetrics.xOffset, img.xOffset);
        EXPECT_EQ(glyph->iMetrics.yOffset, img.yOffset);
        EXPECT_EQ(glyph->iMetrics.advance, img.advance << 16);
        // Blank glyphs have had their metrics checked by now and have no pixels to compare; they
        // are left out of the counts too.
        if (!img.width || !img.height) continue;
        (img.packed ? packed : plain)++;
        kerned += !img.kerning.empty();
        ASSERT_NE(glyph->Bitmap(), nullptr);
        EXPECT_EQ(FontTest::Pixels(*glyph->Bitmap()), img.pixels)
            << "U+" << std::hex << model.codes[g] << " at " << std::dec << int(model.strikes[s].pixelSize);
      }
    }
    // Guards against a fixture that lacks one of the forms: each depth must contain packed
    // bitmaps, plain ones and glyphs with kerning, or the comparisons would prove less than they
    // seem to.
    EXPECT_GT(packed, 0);
    EXPECT_GT(plain, 0);
    EXPECT_GT(kerned, 0);
  }
}

}  // namespace
