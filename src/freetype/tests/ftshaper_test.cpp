// The OpenType shaper of FreeType faces over the Debian fonts: which faces
// offer it, Devanagari in Lohit Devanagari and Thai in Loma against
// HarfBuzz's own shaping of the same font at the same size, the sign of
// the vertical offsets, the characters left to the engine's shapers, and
// the contour points of the font functions.
#include "vornfreetype/ftshaper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hbreference.h"
#include "shapertest.h"
#include "vornfreetype/freetype.h"
#include "vornrender/fontbasedshaper.h"
#include "vornrender/renderingengine.h"
#include "vornrender/shaper.h"

using namespace VornRender;
using HbReference::TGlyph;
using ShaperTest::Hex;

namespace {

const std::string KLohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
const std::string KLoma = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
const std::string KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string KKacst = "/usr/share/fonts/truetype/kacst-one/KacstOne.ttf";
const std::string KFreeSerif = "/usr/share/fonts/opentype/freefont/FreeSerif.otf";

constexpr int32_t KSize = 20;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct TCluster {
  std::vector<int32_t> codes;
  std::vector<TPlacement> placements;
  int32_t start, consumed;
};

class FreeTypeShaperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = 0;
    engine = CRenderingEngine::New(&err);
    ASSERT_NE(engine, nullptr) << err;
    set = CShaperSet::New(&err, 0xFFFFFFFFu);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override {
    delete set;
    delete engine;
  }
  // Loads a font file (skips the test when it is missing); answers its
  // first typeface.
  CFreeTypeTypeface* Load(const std::string& path) {
    files.push_back(ReadFile(path));
    const std::vector<uint8_t>& bytes = files.back();
    if (bytes.empty()) return nullptr;
    CFontResource* resource = nullptr;
    const int32_t e = engine->LoadFont(
        VornBase::TDataDescriptor{1, const_cast<uint8_t*>(bytes.data()), intptr_t(bytes.size()), 1},
        &resource, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(e, 0) << path;
    return resource ? dynamic_cast<CFreeTypeTypeface*>(resource->At(0)) : nullptr;
  }
  static VornBase::TFontSpec Request(CTypeface* t) {
    VornBase::TFontSpec spec;
    spec.iName = t->iSpec.iName;
    spec.iSize = KSize;
    return spec;
  }
  // The clusters of the text through the shaper set with a font-based
  // provider on a handle of the typeface.
  std::vector<TCluster> Shape(CTypeface* t, const std::u16string& text) {
    TFontHandle font(engine, Request(t));
    EXPECT_EQ(font.Typeface(), t);
    CFontBasedShaperProvider provider(&font);
    const char16_t* p = text.data();
    TShapingRun run{p, p + text.size(), p, p + text.size(), 0, {}, 0, &provider};
    EXPECT_EQ(set->Prepare(run, 0), 0);
    std::vector<TCluster> out;
    TShapedCluster c, pending;
    int32_t consumed = 0, at = 0;
    while (set->Next(&consumed, &c, &pending)) {
      out.push_back({{c.codes, c.codes + c.count}, {c.placements, c.placements + c.count}, at, consumed});
      at += consumed;
    }
    set->Unbind();
    return out;
  }
  // The text shaped by the face's shaper against HarfBuzz's own shaping.
  void ExpectHarfBuzzsGlyphs(CFreeTypeTypeface* t, const std::string& path, const std::u16string& text) {
    SCOPED_TRACE(Hex(text));
    const std::vector<TGlyph> reference = HbReference::Shape(path, text, KSize);
    std::vector<TGlyph> ours;
    std::vector<int32_t> starts, referenceStarts;
    for (const TCluster& c : Shape(t, text)) {
      starts.push_back(c.start);
      for (size_t i = 0; i < c.codes.size(); ++i) {
        ASSERT_LT(c.codes[i], 0) << "a code point, not a glyph of the face";
        EXPECT_EQ((uint32_t(c.codes[i]) >> 16) & 0x7FFF, uint32_t(t->iNumber));
        EXPECT_EQ(c.placements[i].kind, 0);
        EXPECT_EQ(c.placements[i].unit, 1);
        ours.push_back({uint32_t(c.codes[i]) & 0xFFFF, c.placements[i].x, c.placements[i].y, c.start});
      }
    }
    for (size_t i = 0; i < reference.size(); ++i)
      if (i == 0 || reference[i].cluster != reference[i - 1].cluster)
        referenceStarts.push_back(reference[i].cluster);
    EXPECT_EQ(starts, referenceStarts);
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].index, reference[i].index) << "glyph " << i;
      EXPECT_NEAR(ours[i].x, reference[i].x, 1) << "glyph " << i;
      EXPECT_NEAR(ours[i].y, reference[i].y, 1) << "glyph " << i;
    }
  }

  CRenderingEngine* engine = nullptr;
  CShaperSet* set = nullptr;
  std::vector<std::vector<uint8_t>> files;
};

}  // namespace

TEST_F(FreeTypeShaperTest, OnlyFacesOfIndicOrThaiWithLayoutTablesOfferAShaper) {
  struct Row {
    const std::string* path;
    int32_t shaper;
  } rows[] = {
      {&KLohit, 1},      // Devanagari, GSUB and GPOS
      {&KLoma, 1},       // Thai
      {&KFreeSerif, 1},  // CFF outlines, Devanagari among many scripts
      {&KDejaVu, 0},     // Latin to Lao, but no Indic script nor Thai
      {&KKacst, 0},      // Arabic with layout tables
  };
  for (const Row& r : rows) {
    CFreeTypeTypeface* t = Load(*r.path);
    if (!t) GTEST_SKIP() << *r.path << " missing";
    EXPECT_EQ(t->HasShaper(), r.shaper) << *r.path;
    EXPECT_EQ(t->iShaperProvider.iHbFace != nullptr, r.shaper != 0);
    int32_t err = -1;
    const std::u16string text = u"\u0915";
    TShapingRun run{text.data(), text.data() + 1, text.data(), text.data() + 1, 0, {}, 0, nullptr};
    MShaper* s = t->CreateShaper(&err, run);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s != nullptr, r.shaper != 0);
    if (s) t->ReleaseShaper(s);
  }
}

TEST_F(FreeTypeShaperTest, DevanagariSyllablesAreHarfBuzzsGlyphs) {
  CFreeTypeTypeface* t = Load(KLohit);
  if (!t) GTEST_SKIP() << "Lohit Devanagari missing";
  const std::u16string texts[] = {
      u"\u0915\u094D\u0937\u093F",                      // kssi: conjunct, i-matra reordered
      u"\u0930\u094D\u0915",                            // reph
      u"\u0930\u094D\u0924\u094D\u0938\u094D\u0928\u094D\u092F",  // reph over a long conjunct
      u"\u0938\u094D\u0924\u094D\u0930\u0940",          // stri
      u"\u0928\u094D\u0926\u094D\u0930",                // ndra
      u"\u0915\u0943",                                  // vocalic r
      u"\u0936\u094D\u0930\u0940",                      // shri
      u"\u091C\u094D\u091E",                            // jna
      u"\u0915\u093C",                                  // nukta
      u"\u0915\u0902\u0915\u0901\u0915\u0903",          // anusvara, candrabindu, visarga
      u"\u0939\u093F\u0928\u094D\u0926\u0940",          // hindi
      u"\u0928\u092E\u0938\u094D\u0924\u0947",          // namaste
      u"\u0938\u0902\u0938\u094D\u0915\u0943\u0924",    // sanskrit
      u"\u0926\u0947\u0935\u0928\u093E\u0917\u0930\u0940",  // devanagari
      u"\u092A\u094D\u0930\u093E\u0930\u094D\u0925\u0928\u093E",  // prarthana
      u"\u0915\u094D\u200D\u0937",                      // explicit half form
  };
  for (const std::u16string& text : texts) ExpectHarfBuzzsGlyphs(t, KLohit, text);
}

TEST_F(FreeTypeShaperTest, ThaiIsHarfBuzzsGlyphs) {
  CFreeTypeTypeface* t = Load(KLoma);
  if (!t) GTEST_SKIP() << "Loma missing";
  const std::u16string texts[] = {
      u"\u0E01\u0E35\u0E48",              // a tone mark over a vowel over a consonant
      u"\u0E1B\u0E35\u0E48",              // over a tall consonant
      u"\u0E19\u0E49\u0E33",              // SARA AM after a tone mark
      u"\u0E0D\u0E39",                    // YO YING with a vowel below
      u"\u0E10\u0E38",                    // THO THAN with a vowel below
      u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22",  // phasa thai
      u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",  // sawatdi khrap
  };
  for (const std::u16string& text : texts) ExpectHarfBuzzsGlyphs(t, KLoma, text);
}

TEST_F(FreeTypeShaperTest, MarksMovedByTheFontLieAboveOrBelowWhatTheySitOn) {
  CFreeTypeTypeface* serif = Load(KFreeSerif);
  CFreeTypeTypeface* loma = Load(KLoma);
  if (!serif || !loma) GTEST_SKIP() << "FreeSerif or Loma missing";
  // The box of unit i of a cluster at its offset: top and bottom (pixels,
  // y down).
  auto box = [&](CTypeface* t, const TCluster& c, size_t i, int32_t* top, int32_t* bottom) {
    TFontHandle font(engine, Request(t));
    int32_t err = 0;
    CGlyph* g = font.GetGlyph(&err, c.codes[i], 0, 0, 0, 1);
    ASSERT_NE(g, nullptr) << err;
    *top = g->iMetrics.yOffset + (c.placements[i].y >> 6);
    *bottom = *top + g->iMetrics.height;
  };
  // FreeSerif raises the tone mark over SARA II.
  auto clusters = Shape(serif, u"\u0E01\u0E35\u0E48");
  ASSERT_EQ(clusters.size(), 1u);
  ASSERT_EQ(clusters[0].codes.size(), 3u);
  EXPECT_LT(clusters[0].placements[2].y, 0);  // up, in the engine's y
  int32_t vowelTop, vowelBottom, toneTop, toneBottom;
  box(serif, clusters[0], 1, &vowelTop, &vowelBottom);
  box(serif, clusters[0], 2, &toneTop, &toneBottom);
  EXPECT_LE(toneBottom, vowelTop + 1);
  // Loma lowers SARA U under the tail of DO CHADA.
  clusters = Shape(loma, u"\u0E0E\u0E38");
  ASSERT_EQ(clusters.size(), 1u);
  ASSERT_EQ(clusters[0].codes.size(), 2u);
  EXPECT_GT(clusters[0].placements[1].y, 0);
  int32_t baseTop, baseBottom, markTop, markBottom;
  box(loma, clusters[0], 0, &baseTop, &baseBottom);
  box(loma, clusters[0], 1, &markTop, &markBottom);
  EXPECT_GE(markTop, baseBottom - 1);
}

TEST_F(FreeTypeShaperTest, ArabicHebrewAndSpacesGoToTheEngineShapers) {
  CFreeTypeTypeface* t = Load(KFreeSerif);
  if (!t) GTEST_SKIP() << "FreeSerif missing";
  ASSERT_EQ(t->HasShaper(), 1);
  // FreeSerif draws all of these, but only the Devanagari is shaped by it.
  const auto clusters = Shape(t, u"\u0915\u093F \u0628\u0628\u00A0\u05D0\u2009\u0916");
  ASSERT_EQ(clusters.size(), 8u);
  const int32_t tag = int32_t(0x80000000u | uint32_t(t->iNumber) << 16);
  EXPECT_EQ(clusters[0].codes.size(), 2u);
  EXPECT_EQ(clusters[0].codes[0] & int32_t(0xFFFF0000u), tag);
  const std::vector<std::vector<int32_t>> engineForms = {{0x20}, {0xFE91}, {0xFE90}, {0xA0}, {0x5D0}, {0x2009}};
  for (size_t i = 0; i < engineForms.size(); ++i) EXPECT_EQ(clusters[1 + i].codes, engineForms[i]) << i;
  EXPECT_EQ(clusters[7].codes[0] & int32_t(0xFFFF0000u), tag);
  // A letter and a mark in a face that has the composed letter: HarfBuzz
  // composes them to one glyph, so nothing is pending.
  const auto latin = Shape(t, u"\u0915e\u0301");
  ASSERT_EQ(latin.size(), 2u);
  EXPECT_EQ(latin[1].consumed, 2);
  ASSERT_EQ(latin[1].codes.size(), 1u);
  EXPECT_EQ(uint32_t(latin[1].codes[0]) & 0xFFFF, uint32_t(t->GlyphIndex(0xE9)));
}

TEST_F(FreeTypeShaperTest, ContourPointsAreTheOutlinesAndStopAtTheCount) {
  CFreeTypeTypeface* t = Load(KLohit);
  if (!t) GTEST_SKIP() << "Lohit Devanagari missing";
  FT_Face face = t->iFace;
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, KSize), 0);
  const uint32_t glyph = uint32_t(t->GlyphIndex(0x915));
  ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING), 0);
  const int32_t count = face->glyph->outline.n_points;
  ASSERT_GT(count, 2);
  const FT_Vector last = face->glyph->outline.points[count - 1];
  int32_t x = 0, y = 0;
  EXPECT_TRUE(GlyphContourPoint(face, glyph, uint32_t(count - 1), &x, &y));
  EXPECT_EQ(x, last.x);
  EXPECT_EQ(y, last.y);
  // One past the last point, and far past it, are not points.
  EXPECT_FALSE(GlyphContourPoint(face, glyph, uint32_t(count), &x, &y));
  EXPECT_FALSE(GlyphContourPoint(face, glyph, 0xFFFFFFFFu, &x, &y));
  // A glyph without outline points (the space) has none to give.
  EXPECT_FALSE(GlyphContourPoint(face, uint32_t(t->GlyphIndex(0x20)), 0, &x, &y));
}

TEST_F(FreeTypeShaperTest, ItemsRunOverCommonCharactersAndEndAtAnotherScript) {
  CFreeTypeTypeface* t = Load(KLohit);
  if (!t) GTEST_SKIP() << "Lohit Devanagari missing";
  TFontHandle font(engine, Request(t));
  ASSERT_EQ(font.Typeface(), t);
  int32_t err = 0;
  ASSERT_NE(font.GetGlyph(&err, 0x915, 1, 0, 0, 1), nullptr);  // the face at its size
  // Words, a space, a danda and a digit are one item; the Latin word after
  // them is the next (the engine's Latin is HarfBuzz's common script).
  const std::u16string text = u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0964 1abc \u0915";
  const char16_t* p = text.data();
  const TShapingRun run{p, p + text.size(), p, p + text.size(), 0, {}, 0, nullptr};
  MShaper* s = t->CreateShaper(&err, run);
  ASSERT_NE(s, nullptr);
  CFreeTypeShaper* shaper = static_cast<CFreeTypeShaper*>(s);
  const char16_t* cursor = p;
  TShapedCluster c;
  ASSERT_EQ(shaper->Shape(&cursor, run, &c), 1);
  EXPECT_EQ(shaper->iItemPosition, 0);
  EXPECT_EQ(shaper->iItemLength, 12);
  EXPECT_EQ(shaper->iItemScript, uint32_t(HB_SCRIPT_DEVANAGARI));
  cursor = p + 12;
  ASSERT_EQ(shaper->Shape(&cursor, run, &c), 1);
  EXPECT_EQ(shaper->iItemPosition, 12);
  EXPECT_EQ(shaper->iItemLength, 4);  // "abc " (the space goes with it)
  EXPECT_EQ(shaper->iItemScript, uint32_t(HB_SCRIPT_COMMON));
  cursor = p + 16;
  ASSERT_EQ(shaper->Shape(&cursor, run, &c), 1);
  EXPECT_EQ(shaper->iItemScript, uint32_t(HB_SCRIPT_DEVANAGARI));
  // The units of a cluster that reaches past the run's end are cut at it.
  const TShapingRun shorter{p, p + text.size(), p, p + 3, 0, {}, 0, nullptr};
  MShaper* s2 = t->CreateShaper(&err, shorter);
  cursor = p + 2;  // U+0938 U+094D, one cluster (the half form of sa)
  EXPECT_EQ(s2->Shape(&cursor, shorter, &c), 1);
  EXPECT_EQ(cursor, p + 3);
  t->ReleaseShaper(s2);
  t->ReleaseShaper(s);
}

TEST_F(FreeTypeShaperTest, ItemsFollowTheScriptsTheEngineGives) {
  EXPECT_EQ(ItemScript(8), uint32_t(HB_SCRIPT_DEVANAGARI));
  EXPECT_EQ(ItemScript(18), uint32_t(HB_SCRIPT_THAI));
  EXPECT_EQ(ItemScript(25), uint32_t(HB_SCRIPT_KHMER));
  EXPECT_EQ(ItemScript(33), uint32_t(HB_SCRIPT_INHERITED));
  EXPECT_EQ(ItemScript(36), uint32_t(HB_SCRIPT_OGHAM));
  EXPECT_EQ(ItemScript(0), uint32_t(HB_SCRIPT_COMMON));   // Latin
  EXPECT_EQ(ItemScript(30), uint32_t(HB_SCRIPT_COMMON));  // Han
  // The engine's Unicode functions answer from the engine's tables.
  hb_unicode_funcs_t* u = EngineUnicodeFuncs();
  EXPECT_EQ(hb_unicode_general_category(u, 0x915), HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER);
  EXPECT_EQ(hb_unicode_general_category(u, 0x94D), HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK);
  EXPECT_EQ(hb_unicode_combining_class(u, 0x94D), HB_UNICODE_COMBINING_CLASS_VIRAMA);
  EXPECT_EQ(hb_unicode_mirroring(u, '('), hb_codepoint_t(')'));
  EXPECT_EQ(hb_unicode_script(u, 0xE01), HB_SCRIPT_THAI);
  hb_codepoint_t a = 0, b = 0, ab = 0;
  EXPECT_TRUE(hb_unicode_compose(u, 'e', 0x301, &ab));
  EXPECT_EQ(ab, hb_codepoint_t(0xE9));
  EXPECT_TRUE(hb_unicode_decompose(u, 0x958, &a, &b));
  EXPECT_EQ(a, hb_codepoint_t(0x915));
  EXPECT_EQ(b, hb_codepoint_t(0x93C));
  EXPECT_TRUE(hb_unicode_decompose(u, 0xAC01, &a, &b));  // Hangul LVT as LV and T
  EXPECT_EQ(a, hb_codepoint_t(0xAC00));
  EXPECT_EQ(b, hb_codepoint_t(0x11A8));
  EXPECT_FALSE(hb_unicode_decompose(u, 'a', &a, &b));
}
