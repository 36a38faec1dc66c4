// The registry and the glyph caches over the real drivers: typeface rings,
// a family named with its style and a script that one family lacks falling
// back to another (DejaVu through FreeType), and the three formats side by
// side in one engine, with glyph effects.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fonttest.h"
#include "vornfreetype/freetype.h"
#include "vornrender/cbtf.h"
#include "vornrender/ovf4.h"
#include "vornrender/fonthandle.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

std::u16string Name(const VornBase::TString& s) { return std::u16string(s.Data(), s.Length()); }

VornBase::TFontSpec Request(const char16_t* family, int32_t size = 16) {
  VornBase::TFontSpec s;
  s.iName.Set(family, int32_t(std::char_traits<char16_t>::length(family)));
  s.iSize = size;
  return s;
}

struct Engine {
  Engine() {
    int32_t err = 0;
    engine.reset(CRenderingEngine::New(&err));
  }
  CFontResource* Load(const char* file) { return LoadPath(kDejaVu + file); }
  CFontResource* LoadPath(const std::string& path) {
    files.push_back(FontTest::ReadFile(path));
    const std::vector<uint8_t>& bytes = files.back();
    if (bytes.empty()) return nullptr;
    CFontResource* r = nullptr;
    const VornBase::TDataDescriptor source{1, const_cast<uint8_t*>(bytes.data()), intptr_t(bytes.size()), 1};
    return engine->LoadFont(source, &r, nullptr, 0, 0, 0, 0) == 0 ? r : nullptr;
  }
  std::unique_ptr<CRenderingEngine> engine;
  std::vector<std::vector<uint8_t>> files;
};

}  // namespace

TEST(FreeTypeRegistry, RingsStyleNamesAndFallback) {
  if (!std::ifstream(kDejaVu + "DejaVuSerif.ttf").good()) GTEST_SKIP() << "DejaVu is missing";
  Engine e;
  ASSERT_NE(e.engine, nullptr);
  e.files.reserve(8);
  CFontResource* sans = e.Load("DejaVuSans.ttf");
  CFontResource* condensed = e.Load("DejaVuSansCondensed.ttf");
  CFontResource* bold = e.Load("DejaVuSans-Bold.ttf");
  CFontResource* serif = e.Load("DejaVuSerif.ttf");
  ASSERT_TRUE(sans && condensed && bold && serif);
  CTypeface* book = sans->At(0);
  CTypeface* narrow = condensed->At(0);
  CTypeface* heavy = bold->At(0);
  EXPECT_EQ(Name(book->iSpec.iName), u"DejaVu Sans");
  EXPECT_EQ(Name(narrow->iSpec.iName), u"DejaVu Sans");

  // One family and style word: one ring, asked in turn; the bold face has
  // another style word and a ring of its own.
  ASSERT_EQ(narrow->iSpec.iStyle, book->iSpec.iStyle);
  EXPECT_EQ(book->iNext, narrow);
  EXPECT_EQ(narrow->iNext, book);
  EXPECT_EQ(heavy->iNext, heavy);
  EXPECT_NE(heavy->iSpec.iStyle, book->iSpec.iStyle);

  // "DejaVu Sans Bold" is the family and the face's style name.
  EXPECT_EQ(e.engine->FindInstance(Request(u"DejaVu Sans Bold"), 0, 0), heavy);
  EXPECT_EQ(e.engine->FindInstance(Request(u"DejaVu Sans"), 0, 0)->iSpec.iStyle, book->iSpec.iStyle);
  EXPECT_EQ(e.engine->FindInstance(Request(u"DejaVu Serif"), 0, 0), serif->At(0));

  // DejaVu Serif has no Hebrew: alef comes from DejaVu Sans, marked as a
  // fallback glyph; Latin stays with Serif.
  TFontHandle font(e.engine.get(), Request(u"DejaVu Serif"));
  int32_t err = 0;
  CGlyph* alef = font.GetGlyph(&err, 0x5D0, 1, 0, 0, 1);
  ASSERT_NE(alef, nullptr) << err;
  ASSERT_NE(alef->iTypeface, nullptr);
  EXPECT_EQ(Name(alef->iTypeface->iSpec.iName), u"DejaVu Sans");
  EXPECT_NE(alef->iFlags & KGlyphFromFallback, 0);
  CGlyph* a = font.GetGlyph(&err, 'a', 1, 0, 0, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->iTypeface, serif->At(0));
  EXPECT_EQ(a->iFlags & KGlyphFromFallback, 0);
  EXPECT_EQ(font.GetGlyph(&err, 0x5D0, 0, 0, 0, 1), nullptr) << "without fallback";
}

TEST(FreeTypeRegistry, ThreeFormatsWithEffectsInOneEngine) {
  Engine e;
  ASSERT_NE(e.engine, nullptr);
  e.files.reserve(4);
  const std::string fixtures = VORNRENDER_FIXTURE_DIR;
  ASSERT_NE(e.Load("DejaVuSans.ttf"), nullptr);
  ASSERT_NE(e.LoadPath(fixtures + "/strike-sans-8.cbtf"), nullptr);
  ASSERT_NE(e.LoadPath(fixtures + "/stroke.ovf4"), nullptr);
  struct {
    const char16_t* family;
    bool (*kind)(CTypeface*);
  } faces[] = {
      {u"DejaVu Sans", [](CTypeface* t) { return dynamic_cast<CFreeTypeTypeface*>(t) != nullptr; }},
      {u"Strike Sans Grey", [](CTypeface* t) { return dynamic_cast<CCompactBitmapTypeface*>(t) != nullptr; }},
      {u"Stroke Sans", [](CTypeface* t) { return dynamic_cast<COvf4Typeface*>(t) != nullptr; }},
  };
  for (const auto& f : faces) {
    TFontHandle font(e.engine.get(), Request(f.family, 16));
    int32_t err = 0;
    CGlyph* plain = font.GetGlyph(&err, 'H', 0, 0, 0, 1);
    ASSERT_NE(plain, nullptr) << err;
    EXPECT_TRUE(f.kind(plain->iTypeface)) << "a glyph of the family's own format";
    ASSERT_NE(plain->Bitmap(), nullptr);
    const int32_t width = plain->iMetrics.width, height = plain->iMetrics.height;
    const int32_t x = plain->iMetrics.xOffset;
    // A drop shadow and a soft blur, made by the engine's effects from the
    // fresh glyph: colour bitmaps larger than the glyph.
    for (uint32_t code : {4608u, 2560u}) {
      font.SetEffects(code, 0x7F00);
      CGlyph* g = font.GetGlyph(&err, 'H', 0, 0, 0, 1);
      ASSERT_NE(g, nullptr) << err;
      ASSERT_NE(g->Bitmap(), nullptr);
      EXPECT_EQ(g->Bitmap()->format, KFormat32Bit) << code;
      EXPECT_GT(g->iMetrics.width, width) << code;
      EXPECT_GT(g->iMetrics.height, height) << code;
      EXPECT_LT(g->iMetrics.xOffset, x) << code;
    }
  }
}
