// FreeType typefaces over real fonts, with FreeType as the oracle.
#include "vornfreetype/freetype.h"
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>


#include "fonttest.h"
#include "vornrender/cbtf.h"
#include "vornrender/errors.h"
#include "vornrender/rasterizers.h"
#include "fontwriters/fixtures.h"

using namespace VornRender;

namespace {

// Loads installed fonts through the FreeType rasterizer and compares glyphs, metrics, kerning and
// character maps with FreeType opened directly on the same path, or with fixed expected values. A
// Rasterizer comes first, then a Loaded that keeps the font bytes, the engine and the resource
// together; the typeface is prepared at a size before Glyph asks it for a glyph. Preparing changes
// the typeface itself, so glyphs made before and after it on one face reflect different settings.
// The fonts come from fixed system paths and have to be installed there.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

struct Rasterizer {
  Rasterizer() { r.reset(CFreeTypeRasterizer::New(&err)); }
  // Starts at -1 so that a zero shows the factory wrote its result.
  int32_t err = -1;
  std::unique_ptr<CFreeTypeRasterizer> r;
};

struct Loaded {
  Loaded(CFreeTypeRasterizer* r, std::vector<uint8_t> bytes, bool split = false) : bytes(std::move(bytes)) {
    // The parameter of the same name has been moved from and is empty here, hence the explicit
    // member access.
    const int32_t n = int32_t(this->bytes.size());
    data = VornBase::CMemoryData::Create(this->bytes.data(), split ? n / 2 : n, false);
    // Two blocks make the data non-contiguous, which leads the typeface to open it as a stream. An
    // odd size puts the extra byte in the second block: 5 bytes split into 2 and 3.
    if (split) data->AppendBlock(this->bytes.data() + n / 2, n - n / 2);
    resource.reset(r->CreateFontResource(&err, &engine, data));
  }
  ~Loaded() {
    // The resource is built on the data and the data on bytes, so they are released in that order;
    // bytes, being a member, goes after this body.
    resource.reset();
    delete data;
  }
  CFreeTypeTypeface* face(int i = 0) const { return static_cast<CFreeTypeTypeface*>(resource->At(i)); }
  FontTest::TEngine engine;
  std::vector<uint8_t> bytes;
  VornBase::CMemoryData* data;
  int32_t err = -1;
  std::unique_ptr<CFontResource> resource;
};

// The file as FreeType opens it, for comparisons.
struct Oracle {
  explicit Oracle(const std::string& path, int index = 0) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, path.c_str(), index, &face);
  }
  ~Oracle() {
    // The face may be null if the file did not open. It is released before the library, which
    // would otherwise destroy it first and leave this handle dangling.
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

std::unique_ptr<CGlyph> Glyph(CTypeface* t, int32_t code, int32_t* err, uint32_t* applied = nullptr) {
  // Stands in for the applied word when the caller does not care which rendering bits the glyph
  // took in.
  uint32_t a = 0;
  return std::unique_ptr<CGlyph>(t->CreateGlyph(err, nullptr, code, 0, 0, applied ? applied : &a));
}

std::u16string Name(const VornBase::TString& s) { return std::u16string(s.Data(), s.Length()); }

// A copy of an SFNT file without one table.
std::vector<uint8_t> WithoutTable(const std::vector<uint8_t>& in, const char* tag) {
  // SFNT numbers are big-endian, so they are put together byte by byte.
  auto u16 = [&](size_t at) { return uint32_t(in[at]) << 8 | in[at + 1]; };
  auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  // The table count sits at byte 4 of the 12-byte header, followed by 16-byte records of tag,
  // checksum, offset and length.
  const uint32_t tables = u16(4);
  std::vector<size_t> keep;
  for (uint32_t i = 0; i < tables; ++i)
    if (std::memcmp(&in[12 + 16 * i], tag, 4) != 0) keep.push_back(12 + 16 * i);
  std::vector<uint8_t> out(in.begin(), in.begin() + 12);
  // Only the count is rewritten in the header; the search fields behind it and the table checksums
  // are copied as they were.
  out[4] = uint8_t(keep.size() >> 8);
  out[5] = uint8_t(keep.size());
  out.resize(12 + 16 * keep.size());
  for (size_t k = 0; k < keep.size(); ++k) {
    std::copy(in.begin() + long(keep[k]), in.begin() + long(keep[k]) + 16, out.begin() + long(12 + 16 * k));
    // Offset and length come from the input, since the record copied to the output still points to
    // the table's old place.
    const uint32_t off = u32(keep[k] + 8), len = u32(keep[k] + 12);
    while (out.size() % 4) out.push_back(0);
    // Tables start on a multiple of four: with 333 bytes written, the padding above brings the
    // output to 336, and that becomes the new offset.
    put32(out, 12 + 16 * k + 8, uint32_t(out.size()));
    out.insert(out.end(), in.begin() + off, in.begin() + off + len);
  }
  return out;
}

TEST(FreeType, OtherFormatsGoToTheNextDriver) {
  Rasterizer r;
  ASSERT_EQ(r.err, 0);
  // Bytes without a known signature must be refused as another format rather than as a damaged
  // font, so that the next driver gets its turn.
  std::vector<uint8_t> junk(300, 0x5A);
  Loaded l(r.r.get(), junk);
  EXPECT_EQ(l.err, KErrOtherFormat);
  EXPECT_EQ(l.resource, nullptr);
  const auto cbtf = fontwriters::WriteCbtf(fontwriters::HandmadeFace());
  Loaded asFreeType(r.r.get(), cbtf);
  EXPECT_EQ(asFreeType.err, KErrOtherFormat);
  FontTest::TData data(cbtf);
  FontTest::TEngine engine;
  int32_t err = -1;
  // The compact bitmap driver accepts the very bytes FreeType refused, which shows the refusal was
  // about the format and not about bad data.
  std::unique_ptr<CFontResource> compact(CCompactBitmapFontResource::New(&err, &engine, data.data));
  EXPECT_EQ(err, 0);
  EXPECT_NE(compact, nullptr);
}

TEST(FreeType, FilesOfEveryKind) {
  Rasterizer r;
  const struct {
    std::string path;
    int faces;
    std::u16string family;
  } cases[] = {
      {kDejaVu + "DejaVuSans.ttf", 1, u"DejaVu Sans"},
      {"/usr/share/fonts/opentype/freefont/FreeSans.otf", 1, u"FreeSans"},
      {"/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", 1, u"Nimbus Sans"},
      {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 2, u"WenQuanYi Micro Hei"},
  };
  for (const auto& c : cases) {
    Loaded l(r.r.get(), FontTest::ReadFile(c.path));
    ASSERT_EQ(l.err, 0) << c.path;
    // A count that differs stops the test here, because the loop below indexes the faces up to the
    // expected number.
    ASSERT_EQ(l.resource->Count(), c.faces) << c.path;
    EXPECT_EQ(Name(l.face()->iSpec.iName), c.family) << c.path;
    for (int i = 0; i < c.faces; ++i) {
      CFreeTypeTypeface* t = l.face(i);
      FontTest::Prepare(t, &l.engine, 16);
      int32_t err = 0;
      auto g = Glyph(t, 'A', &err);
      ASSERT_NE(g, nullptr) << c.path << " face " << i;
      EXPECT_NE(g->Bitmap(), nullptr);
      EXPECT_GT(g->iMetrics.advance, 0);
      EXPECT_NE(t->iSpec.iFamilyClass & 1, 0u) << "Latin";
    }
  }
  // Both faces of the collection come from one file, so equal names would mean the face index was
  // ignored. This relies on the collection staying the fourth case.
  Loaded ttc(r.r.get(), FontTest::ReadFile(cases[3].path));
  EXPECT_NE(Name(ttc.face(0)->iSpec.iName), Name(ttc.face(1)->iSpec.iName));
  EXPECT_NE(ttc.face(0)->iSpec.iFamilyClass & 0x40000000u, 0u) << "Han";
}

TEST(FreeType, StylesAndNames) {
  Rasterizer r;
  Loaded sans(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf"));
  Loaded bold(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSans-Bold.ttf"));
  Loaded mono(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSansMono-Oblique.ttf"));
  EXPECT_EQ(sans.face()->iSpec.iStyle & 0xFF, 64u);   // weight class 400
  EXPECT_EQ(bold.face()->iSpec.iStyle & 0xFF, 128u);  // 700
  // Both bits are compared at once, so a face with only one of the two styles fails.
  EXPECT_EQ(mono.face()->iSpec.iStyle & (VornBase::KStyleItalic | VornBase::KStyleMonospace),
            VornBase::KStyleItalic | VornBase::KStyleMonospace);
  EXPECT_EQ(Name(sans.face()->iStyleName), u"Book");
  EXPECT_NE(sans.face()->iFlags & KTypefaceKerning, 0u);
  std::u16string got;
  // Collects the text one character at a time. One sink serves several GetProperty calls, and the
  // expected strings hold only if each call clears the old text first.
  struct TSink : VornBase::MAppend<char16_t> {
    std::u16string* s;
    int32_t Append(const char16_t& c) override {
      s->push_back(c);
      return 0;
    }
    void Clear() override { s->clear(); }
  } sink;
  sink.s = &got;
  int32_t length = -1;
  EXPECT_EQ(sans.face()->GetProperty(&sink, 1, &length), 0);
  EXPECT_EQ(got, u"DejaVu Sans");
  EXPECT_EQ(length, 11);
  EXPECT_EQ(sans.face()->GetProperty(&sink, 2, &length), 0);
  EXPECT_EQ(got, u"Book");
  // An unknown property is no error: the call succeeds with a length of zero.
  EXPECT_EQ(sans.face()->GetProperty(&sink, 999, &length), 0);
  EXPECT_EQ(length, 0);
  // The expected bytes run through 64 at 400 and 128 at 700; 500 lies a third of the way, 64 + 64
  // / 3, which gives 85. Above 900 the value stays at 255, the most a byte holds.
  const struct {
    int32_t weightClass, byte;
  } weights[] = {{100, 10}, {300, 32}, {400, 64}, {500, 85}, {700, 128}, {800, 192}, {801, 193}, {900, 255}, {1000, 255}};
  for (const auto& w : weights) EXPECT_EQ(WeightClassToByte(w.weightClass), w.byte) << w.weightClass;
}

TEST(FreeType, EmboldeningStrength) {
  Rasterizer r;
  Loaded sans(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf"));
  Loaded bold(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSans-Bold.ttf"));
  // The strengths fit 32 per step of weight above the face's own: 0xC0 - 0x40 is 128 steps, or
  // 4096, and 0xA0 - 0x80 is 32 steps, or 1024. A face weight of 0 counts as 0x40, so 0x41 gives
  // 32. A lighter request gives 0, and the bold face at 0xFF stops at 0x800 where its 127 steps
  // would give 4064.
  const struct {
    Loaded* l;
    uint32_t faceWeight, rendering;
    int32_t strength;
  } cases[] = {
      {&sans, 0x40, 0xC0, 4096}, {&bold, 0x80, 0xFF, 0x800}, {&sans, 0, 0x40, 0},
      {&sans, 0, 0x41, 32},      {&sans, 0x40, 0x30, 0},     {&bold, 0x80, 0xA0, 1024},
  };
  for (const auto& c : cases) {
    CFreeTypeTypeface* t = c.l->face();
    // The face's weight byte is overwritten, so that the case does not depend on the weight stored
    // in the font file.
    t->iSpec.iStyle = (t->iSpec.iStyle & ~0xFFu) | c.faceWeight;
    FontTest::Prepare(t, &c.l->engine, 16, c.rendering, t->iSpec.iStyle);
    EXPECT_EQ(t->iEmbolden, c.strength) << std::hex << c.faceWeight << " " << c.rendering;
  }
  CFreeTypeTypeface* t = sans.face();
  t->iSpec.iStyle = (t->iSpec.iStyle & ~0xFFu) | 0x40;
  FontTest::Prepare(t, &sans.engine, 16, 0xC0, t->iSpec.iStyle);
  int32_t err = 0;
  uint32_t applied = 0;
  auto heavy = Glyph(t, 'l', &err, &applied);
  // The whole weight byte is reported as applied, not just the 0xC0 that was asked for.
  EXPECT_EQ(applied, 0xFFu);
  // Preparing again without a weight turns emboldening off; the heavy glyph keeps the metrics it
  // was made with.
  FontTest::Prepare(t, &sans.engine, 16, 0, t->iSpec.iStyle);
  auto plain = Glyph(t, 'l', &err);
  EXPECT_GT(heavy->iMetrics.width, plain->iMetrics.width);
}

TEST(FreeType, MetricsFollowTheirFormulas) {
  Rasterizer r;
  const std::string path = kDejaVu + "DejaVuSans.ttf";
  Loaded l(r.r.get(), FontTest::ReadFile(path));
  Oracle o(path);
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(o.face, FT_SFNT_OS2));
  const int64_t upem = o.face->units_per_EM;
  for (int size : {12, 16, 26}) {
    CFreeTypeTypeface* t = l.face();
    FontTest::Prepare(t, &l.engine, size);
    // The oracle has to follow each size, as the ascender, descender and scale read below belong
    // to its current size.
    FT_Set_Pixel_Sizes(o.face, 0, FT_UInt(size));
    const int32_t* m = t->iMetrics.iMetric;
    EXPECT_EQ(m[KMetricPixelSize], size);
    // Factors are 16.16 fractions of the em: an ascent of 1024 in an em of 2048 gives 0x8000. At
    // 12 pixels that is 6 after rounding up.
    const int32_t ascentFactor = int32_t((int64_t(os2->usWinAscent) << 16) / upem);
    EXPECT_EQ(m[KMetricMaxAscent], o.face->size->metrics.ascender >> 6);
    // FreeType's descender is negative below the baseline. The minus applies before the shift, so
    // -240 becomes 240 and then 3, rounded down.
    EXPECT_EQ(m[KMetricMaxDescent], -o.face->size->metrics.descender >> 6);
    const int32_t expectAscent = int32_t((int64_t(ascentFactor) * size + 0xFFFF) >> 16);
    // One pixel less than the rounded-up ascent is accepted too.
    EXPECT_TRUE(m[KMetricAscent] == expectAscent || m[KMetricAscent] == expectAscent - 1) << size;
    FT_Load_Char(o.face, ' ', FT_LOAD_NO_BITMAP);
    // The space advance rounds to the nearest pixel while the typical advance below rounds up: 330
    // units of 1/64 would give 5 in the first and 6 in the second.
    EXPECT_EQ(m[KMetricSpaceAdvance], (o.face->glyph->advance.x + 32) >> 6);
    EXPECT_EQ(m[KMetricTypicalAdvance],
              (FT_MulFix(os2->xAvgCharWidth, o.face->size->metrics.x_scale) + 63) >> 6);
    EXPECT_GE(m[KMetricUnderlineOffset], 1);
    // The line factor is the em plus the line gap over the em. A gap of 408 in an em of 2048 gives
    // 0x13300, the one value for which 0x13340 is expected instead.
    const int32_t line = int32_t(((int64_t(upem + os2->sTypoLineGap) << 16) / upem));
    EXPECT_EQ(t->iLineFactor, line == 0x13300 ? 0x13340 : line);
  }
  int32_t base = 0, amount = 0;
  l.face()->SplitEmboldenedSize(24, &base, &amount);
  // Checks how the two parts relate, not that they add up to 24: together they must equal the base
  // size times the line factor, rounded to nearest.
  EXPECT_EQ(base + amount, int32_t((int64_t(base) * l.face()->iLineFactor + 0x8000) >> 16));
}

TEST(FreeType, WithoutOs2TheDescentIsPositive) {
  Rasterizer r;
  Loaded l(r.r.get(), WithoutTable(FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf"), "OS/2"));
  ASSERT_EQ(l.err, 0);
  CFreeTypeTypeface* t = l.face();
  EXPECT_EQ(t->iHasOs2, 0);
  // The table that normally supplies the descent is gone, and the one FreeType reports is
  // negative, so its sign has to be turned on this way as well.
  EXPECT_GT(t->iDescentFactor, 0);
  // The capital height must still come out above half an em, which is 0x8000 in 16.16.
  EXPECT_GT(t->iCapFactor, 0x8000);
  FontTest::Prepare(t, &l.engine, 16);
  EXPECT_GT(t->iMetrics.iMetric[KMetricDescent], 0);
  EXPECT_GT(t->iMetrics.iMetric[KMetricAscent], 0);
}

TEST(FreeType, AFaceWithoutAFamilyNameIsMalformed) {
  // Without its name table the face has no family name: a bad font, not a
  // lack of memory, and no resource results.
  Rasterizer r;
  Loaded l(r.r.get(), WithoutTable(FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf"), "name"));
  EXPECT_EQ(l.err, KErrMalformed);
  EXPECT_EQ(l.resource, nullptr);
}

TEST(FreeType, OwnCharacterMapEqualsFreeType) {
  Rasterizer r;
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-ExtraLight.ttf", "DejaVuSerif.ttf"}) {
    const std::string path = kDejaVu + file;
    // The split data forces the stream path, so the map is read through stream access rather than
    // from one memory block.
    Loaded l(r.r.get(), FontTest::ReadFile(path), true);
    ASSERT_EQ(l.err, 0) << file;
    CFreeTypeTypeface* t = l.face();
    EXPECT_TRUE(t->OpenedOnStream());
    // Without a map of its own the face would not exercise the lookup that this test is about.
    ASSERT_NE(t->iCmap.kind, TSfntCmap::KNone) << file;
    Oracle o(path);
    FT_Select_Charmap(o.face, FT_ENCODING_UNICODE);
    // Format 12 maps reach the full Unicode range; other kinds are checked over 16-bit codes.
    const uint32_t last = t->iCmap.kind == TSfntCmap::KFormat12 ? 0x10FFFF : 0xFFFF;
    int mismatches = 0;
    // Characters missing from the font count too, since both sides must then give glyph 0. The
    // loop ends after five mismatches to keep a broken map from flooding the output.
    for (uint32_t c = 0; c <= last && mismatches < 5; ++c)
      if (t->GlyphIndex(int32_t(c)) != int32_t(FT_Get_Char_Index(o.face, c))) {
        ++mismatches;
        ADD_FAILURE() << file << " U+" << std::hex << c;
      }
  }
}

TEST(FreeType, StreamFacesAndAFailedSeek) {
  Rasterizer r;
  const auto bytes = FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf");
  Loaded memory(r.r.get(), bytes), stream(r.r.get(), bytes, true);
  ASSERT_EQ(stream.err, 0);
  EXPECT_FALSE(memory.face()->OpenedOnStream());
  EXPECT_TRUE(stream.face()->OpenedOnStream());
  // Both faces get the same size and rendering, so that the source of the bytes is the only
  // difference between their glyphs.
  for (Loaded* l : {&memory, &stream}) FontTest::Prepare(l->face(), &l->engine, 16, 0);
  for (int32_t c : {int32_t('a'), int32_t('W'), 0x416, 0x20AC}) {
    int32_t err = 0;
    auto a = Glyph(memory.face(), c, &err), b = Glyph(stream.face(), c, &err);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(FontTest::Pixels(*a->Bitmap()), FontTest::Pixels(*b->Bitmap()));
  }
  // The callback has two modes. A count of zero is a seek and returns nonzero on failure; with a
  // larger count it returns the number of bytes read, so there zero means failure. Position size +
  // 1 lies past the end and must fail in both.
  FT_StreamRec& s = stream.face()->iStream;
  unsigned char byte;
  EXPECT_EQ(s.read(&s, 0, nullptr, 0), 0u);
  EXPECT_NE(s.read(&s, s.size + 1, nullptr, 0), 0u) << "a failed seek fails";
  EXPECT_EQ(s.read(&s, s.size + 1, &byte, 1), 0u);
  EXPECT_EQ(s.read(&s, 4, &byte, 1), 1u);
}

TEST(FreeType, GlyphKindsAgainstFreeType) {
  Rasterizer r;
  const std::string path = kDejaVu + "DejaVuSans.ttf";
  Loaded l(r.r.get(), FontTest::ReadFile(path));
  Oracle o(path);
  FT_Set_Pixel_Sizes(o.face, 0, 20);
  CFreeTypeTypeface* t = l.face();
  // An outline glyph, unhinted: FreeType's outline with y turned down.
  VornBase::TFontSpec spec;
  spec.iName = t->iSpec.iName;
  spec.iStyle = t->iSpec.iStyle;
  spec.iSize = 20;
  // These rendering bits make the typeface return outline glyphs. The cast to COutlineGlyph below
  // is unchecked and depends on that.
  spec.iWords[0] = 0x1A00;
  spec.iWords[3] = 2;
  spec.iWords[4] = 1;
  t->Prepare(&l.engine, spec, l.engine.NewStamp());
  for (int32_t c : {int32_t('g'), int32_t('Q'), 0x42F}) {
    int32_t err = 0;
    uint32_t applied = 0;
    auto g = Glyph(t, c, &err, &applied);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(applied, 0x1A00u);
    const COutline* outline = static_cast<COutlineGlyph*>(g.get())->iOutline;
    // Hinting is off here because the spec turns it off, and embedded bitmaps are excluded so that
    // an outline is loaded.
    FT_Load_Char(o.face, FT_ULong(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    const FT_Outline& ft = o.face->glyph->outline;
    // The counts are asserted first because the loop indexes both outlines with FreeType's count.
    ASSERT_EQ(outline->PointCount(), ft.n_points);
    ASSERT_EQ(outline->ContourCount(), ft.n_contours);
    for (int i = 0; i < ft.n_points; ++i) {
      EXPECT_EQ(outline->Points()[i].x, ft.points[i].x);
      EXPECT_EQ(outline->Points()[i].y, -ft.points[i].y);
    }
  }
  // 1-bit, 8-bit and 4-bit bitmaps of the same glyph cover the same box.
  int32_t widths[3];
  // Modes and formats pair up by position. Mode 3, the sub-pixel form, has a test of its own.
  const uint32_t modes[3] = {1, 2, 4};
  const int32_t formats[3] = {KFormat1Bit, KFormat8Bit, KFormat4Bit};
  for (int k = 0; k < 3; ++k) {
    // Clears the outline effect bits so that the glyph carries a bitmap.
    spec.iWords[0] = 0;
    spec.iWords[3] = int32_t(modes[k]);
    t->Prepare(&l.engine, spec, l.engine.NewStamp());
    int32_t err = 0;
    auto g = Glyph(t, 'O', &err);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->Bitmap(), nullptr);
    EXPECT_EQ(g->Bitmap()->format, formats[k]);
    widths[k] = g->iMetrics.width;
  }
  // The 1-bit glyph is allowed two pixels of difference from the grey one, while both grey depths
  // must have exactly the same width.
  EXPECT_NEAR(widths[1], widths[0], 2);
  EXPECT_EQ(widths[1], widths[2]);
  // Grey bitmaps are cropped to the pixels above 0x1F.
  int32_t cropErr = 0;
  auto g = Glyph(t, 'O', &cropErr);
  const auto pixels = FontTest::Pixels(*g->Bitmap());
  const int32_t w = g->Bitmap()->width, h = g->Bitmap()->height;
  bool top = false, bottom = false, left = false, right = false;
  for (int32_t x = 0; x < w; ++x) {
    // The typeface is still in mode 4, so values run from 0 to 15 and more than 1 means more than
    // 0x1F in 8 bits: 0x1F >> 4 is 1 and 0x20 >> 4 is 2. One such pixel on each edge proves the
    // crop is tight.
    top |= pixels[size_t(x)] > 1;
    bottom |= pixels[size_t((h - 1) * w + x)] > 1;
  }
  for (int32_t y = 0; y < h; ++y) {
    left |= pixels[size_t(y * w)] > 1;
    right |= pixels[size_t(y * w + w - 1)] > 1;
  }
  EXPECT_TRUE(top && bottom && left && right);
}

TEST(FreeType, SubpixelFormAgainstFreeType) {
  // Mode 3: drawn in grey three times as wide, cropped, then one sample per
  // third of a pixel from half coverage on, three blank samples each side.
  Rasterizer r;
  const std::string path = kDejaVu + "DejaVuSans.ttf";
  Loaded l(r.r.get(), FontTest::ReadFile(path));
  Oracle o(path);
  CFreeTypeTypeface* t = l.face();
  VornBase::TFontSpec spec;
  spec.iName = t->iSpec.iName;
  spec.iStyle = t->iSpec.iStyle;
  spec.iSize = 18;
  spec.iWords[4] = 1;  // unhinted
  // The grey glyph is made first, as a reference in whole pixels for the size and offsets of the
  // sub-pixel one.
  spec.iWords[3] = 2;
  t->Prepare(&l.engine, spec, l.engine.NewStamp());
  int32_t err = 0;
  auto grey = Glyph(t, 'e', &err);
  spec.iWords[3] = 3;
  t->Prepare(&l.engine, spec, l.engine.NewStamp());
  EXPECT_EQ(t->iMode, 3);
  auto sub = Glyph(t, 'e', &err);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(sub->Bitmap(), nullptr);
  const TBitmap& b = *sub->Bitmap();
  EXPECT_EQ(b.format, KFormatSubpixel);
  // Three blank samples on each side are one pixel each, hence 2 more in width and 1 less in the
  // offset. The tolerance of 1 covers rounding thirds to whole pixels.
  EXPECT_NEAR(b.width, grey->iMetrics.width + 2, 1);
  EXPECT_NEAR(sub->iMetrics.xOffset, grey->iMetrics.xOffset - 1, 1);
  EXPECT_EQ(sub->iMetrics.yOffset, grey->iMetrics.yOffset);
  // Advances are 16.16, so the tolerance of 0x10000 is one pixel.
  EXPECT_NEAR(sub->iMetrics.advance, grey->iMetrics.advance, 0x10000);

  FT_Set_Pixel_Sizes(o.face, 0, 18);
  // 0x30000 is 3.0 in 16.16: x is tripled and y is left alone. The transform takes effect on
  // loading, so it must be set before FT_Load_Char.
  FT_Matrix wide = {0x30000, 0, 0, 0x10000};
  FT_Set_Transform(o.face, &wide, nullptr);
  FT_Load_Char(o.face, 'e', FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  FT_Render_Glyph(o.face->glyph, FT_RENDER_MODE_NORMAL);
  const FT_Bitmap& ft = o.face->glyph->bitmap;
  // The limits start inverted so that the first pixel above 0x1F sets them. No lower row limit is
  // kept, since the comparison below stops at the bitmap's last row.
  int32_t x0 = int32_t(ft.width), x1 = -1, y0 = int32_t(ft.rows);
  for (int32_t y = 0; y < int32_t(ft.rows); ++y)
    for (int32_t x = 0; x < int32_t(ft.width); ++x)
      if (ft.buffer[y * ft.pitch + x] > 0x1F) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
      }
  // The left edge is counted in thirds of a pixel, less the three blank samples: a left of 5 with
  // x0 = 1 gives 3, which is offset 1.
  EXPECT_EQ(sub->iMetrics.xOffset, (o.face->glyph->bitmap_left + x0 - 3) / 3);
  // Every sample against FreeType's own coverage.
  TBitmap plain = b;
  // Back in plain form, GetPixel reads one sample at a time, which is what the comparison needs.
  plain.FromSubpixel();
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t s = 0; s < plain.width; ++s) {
      const int32_t fx = x0 + s - 3, fy = y0 + y;
      // Sample 3 falls on column x0, so the margins on both sides land outside x0 to x1 and must
      // be blank. The range is tested before the buffer is indexed, and 128 is the same
      // half-coverage threshold that CoverageToSubpixel uses.
      const bool want = fx >= x0 && fx <= x1 && fy < int32_t(ft.rows) && ft.buffer[fy * ft.pitch + fx] >= 128;
      ASSERT_EQ(plain.GetPixel(s, y), want ? 1u : 0u) << s << "," << y;
    }
}

TEST(FreeType, KerningAndMonospace) {
  Rasterizer r;
  const std::string path = kDejaVu + "DejaVuSans.ttf";
  Loaded l(r.r.get(), FontTest::ReadFile(path));
  Oracle o(path);
  CFreeTypeTypeface* t = l.face();
  FontTest::Prepare(t, &l.engine, 30);
  FT_Set_Pixel_Sizes(o.face, 0, 30);
  int32_t err = 0;
  auto a = Glyph(t, 'A', &err), v = Glyph(t, 'V', &err), x = Glyph(t, 'x', &err);
  FT_Vector k;
  FT_Get_Kerning(o.face, FT_Get_Char_Index(o.face, 'A'), FT_Get_Char_Index(o.face, 'V'), FT_KERNING_DEFAULT, &k);
  // A zero here would let the comparison below pass without any kerning taking place.
  ASSERT_NE(k.x, 0);
  // FreeType gives kerning in 1/64 pixel and the glyph in 16.16, so the shift is 10: -128 becomes
  // -0x20000, or -2 pixels.
  EXPECT_EQ(a->ScaledKerningTo(v.get()), int32_t(k.x) << 10);
  EXPECT_EQ(a->iFlags & 8, 8) << "A is the left glyph of kerning pairs";
  EXPECT_EQ(x->ScaledKerningTo(nullptr), 0);
  FontTest::Prepare(t, &l.engine, 30, KRenderMonospace);
  uint32_t applied = 0;
  auto w = Glyph(t, 'W', &err, &applied), i = Glyph(t, 'i', &err);
  EXPECT_EQ(applied & KRenderMonospace, KRenderMonospace);
  EXPECT_EQ(w->iMetrics.advance, i->iMetrics.advance);
  EXPECT_EQ(w->iMetrics.advance, t->iMetrics.iMetric[KMetricSpaceAdvance] << 16);
  // The wide W has to be fitted to the common cell, with one pixel allowed over it.
  EXPECT_LE(w->iMetrics.width, t->iMetrics.iMetric[KMetricSpaceAdvance] + 1);
}

TEST(FreeType, SmallCapitalsAndDirectReferences) {
  Rasterizer r;
  Loaded l(r.r.get(), FontTest::ReadFile(kDejaVu + "DejaVuSans.ttf"));
  CFreeTypeTypeface* t = l.face();
  FontTest::Prepare(t, &l.engine, 40);
  int32_t err = 0;
  auto big = Glyph(t, 'A', &err);
  // Set by hand, this makes the code for a small a yield a reduced capital. It is cleared again
  // below so that the next glyph is the real lowercase letter.
  t->iSynthetic = 1;
  auto small = Glyph(t, 'a', &err);
  t->iSynthetic = 0;
  auto lower = Glyph(t, 'a', &err);
  EXPECT_LT(small->iMetrics.height, big->iMetrics.height);
  EXPECT_GT(small->iMetrics.height, big->iMetrics.height / 2);
  EXPECT_NE(small->iMetrics.height, lower->iMetrics.height);
  const int32_t gi = t->GlyphIndex('A');
  // A direct reference has the top bit set, the typeface number from bit 16 on and the glyph index
  // in the low 16 bits: typeface 2 with glyph 36 is 0x80020024. A reference carrying another
  // typeface's number finds glyph 0.
  const int32_t direct = int32_t(0x80000000u | uint32_t(t->iNumber) << 16 | uint32_t(gi));
  EXPECT_EQ(t->GlyphIndex(direct), gi);
  EXPECT_EQ(t->GlyphIndex(int32_t(0x80000000u | uint32_t(t->iNumber + 1) << 16 | 5u)), 0);
  // A character the font lacks gives no glyph and KErrNoGlyph, not the font's placeholder box.
  EXPECT_EQ(Glyph(t, 0x10FFFD, &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
}

}  // namespace

namespace {

TEST(FreeType, DriverFactoriesInOfferingOrder) {
  // Asserted because the loop and the array below are sized for exactly three factories.
  ASSERT_EQ(VornRender::KRasterizerFactoryCount, 3);
  std::unique_ptr<VornRender::CRasterizer> made[3];
  for (int i = 0; i < 3; ++i) {
    int32_t err = -1;
    made[i].reset(VornRender::KRasterizerFactories[i](&err));
    EXPECT_EQ(err, 0) << i;
  }
  // FreeType comes before the compact bitmap driver, so data it refuses as another format still
  // reaches that driver. The casts check the order by the type each factory really made.
  EXPECT_NE(dynamic_cast<VornRender::CFreeTypeRasterizer*>(made[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<VornRender::CCompactBitmapRasterizer*>(made[2].get()), nullptr);
}

}  // namespace
