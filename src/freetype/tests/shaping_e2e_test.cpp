// Complex scripts end to end through the Text API into a bitmap context:
// Arabic in DejaVu Sans and KacstOne by the engine's Arabic shaper (its
// width the sum of FreeType's advances and kerning of fribidi's forms in
// display order, the right-to-left flag set), Thai in Loma by its
// OpenType shaper and in the compact Thai face by the engine's Thai
// shaper, Devanagari in Lohit Devanagari by its OpenType shaper (their
// widths the sum of FreeType's advances of HarfBuzz's glyphs).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hbreference.h"
#include "shapertest.h"
#include "vornbase/strings.h"
#include "vornrender/bitmap.h"
#include "vornrender/fonthandle.h"
#include "vornrender/layout.h"
#include "vornrender/textapi.h"

namespace {

constexpr int32_t KSize = 16;

const std::string KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string KKacst = "/usr/share/fonts/truetype/kacst-one/KacstOne.ttf";
const std::string KLoma = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
const std::string KLohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
const std::string KCompactThai = std::string(VORNRENDER_FIXTURE_DIR) + "/compact-thai.cbtf";

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// FreeType as the engine drives it: hinted with the version 35
// interpreter, advances rounded to pixels, kerning in whole pixels.
class TFreeType {
 public:
  explicit TFreeType(const std::string& path) {
    FT_Init_FreeType(&library_);
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(library_, "truetype", "interpreter-version", &interpreter);
    if (FT_New_Face(library_, path.c_str(), 0, &face_)) face_ = nullptr;
    if (face_) FT_Set_Pixel_Sizes(face_, 0, KSize);
  }
  ~TFreeType() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  // The width of a row of glyphs (indexes) placed left to right.
  int32_t Width(const std::vector<uint32_t>& glyphs) const {
    int32_t width = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      if (FT_Load_Glyph(face_, glyphs[i], FT_LOAD_NO_BITMAP) == 0)
        width += int32_t((face_->glyph->advance.x + 32) >> 6);
      FT_Vector k{0, 0};
      if (i > 0 && FT_HAS_KERNING(face_) &&
          FT_Get_Kerning(face_, glyphs[i - 1], glyphs[i], FT_KERNING_DEFAULT, &k) == 0)
        width += int32_t(k.x >> 6);
    }
    return width;
  }
  uint32_t Glyph(uint32_t code) const { return FT_Get_Char_Index(face_, code); }
  FT_Face face_ = nullptr;

 private:
  FT_Library library_ = nullptr;
};

// fribidi's forms of a logical-order line in display order (right to
// left), as the engine's Arabic shaper gives them.
std::vector<uint32_t> FribidiDisplayOrder(const std::u16string& line) {
  const std::vector<uint32_t> forms = ShaperTest::FribidiForms(line);
  return std::vector<uint32_t>(forms.rbegin(), forms.rend());
}

// HarfBuzz's glyph indexes of a line.
std::vector<uint32_t> HarfBuzzGlyphs(const std::string& path, const std::u16string& text) {
  std::vector<uint32_t> out;
  for (const HbReference::TGlyph& g : HbReference::Shape(path, text, KSize)) out.push_back(g.index);
  return out;
}

class ComplexScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string* f : {&KDejaVu, &KKacst, &KLoma, &KLohit, &KCompactThai})
      if (!Exists(*f)) GTEST_SKIP() << *f << " missing";
    int32_t err = 0;
    engine = TextAPI::createEngine(&err, 0, 0);
    ASSERT_NE(engine, nullptr) << err;
    for (const std::string* f : {&KDejaVu, &KKacst, &KLoma, &KLohit, &KCompactThai}) {
      const std::u16string path(f->begin(), f->end());
      int32_t id = 0;
      ASSERT_EQ(engine->loadFontFromFile(&id, path.c_str(), nullptr, nullptr), 0) << *f;
    }
    engine->setFontFlagMode(0);
    context = engine->createGraphicsContext(&err, 0, nullptr);
    ASSERT_NE(context, nullptr) << err;
  }
  void TearDown() override {
    for (TextAPI::Font* f : fonts) delete f;
    delete context;
    if (engine) TextAPI::destroyEngine(engine);
  }
  TextAPI::Font* Font(const char16_t* family) {
    TextAPI::FontDescription d;
    std::memcpy(d.family, family, 2 * VornBase::TextLength(family));
    d.size = KSize;
    int32_t err = 0;
    TextAPI::Font* f = engine->createFont(&err, &d);
    EXPECT_NE(f, nullptr) << err;
    fonts.push_back(f);
    return f;
  }
  static TextAPI::DrawOptions Options(int32_t direction) {
    TextAPI::DrawOptions o;
    std::memset(&o, 0, sizeof o);
    o.direction = direction;
    return o;
  }
  double Measure(TextAPI::Font* font, const std::u16string& text, int32_t direction) {
    const TextAPI::DrawOptions o = Options(direction);
    double width = -1;
    EXPECT_EQ(engine->measureText(int32_t(text.size()), &width, font, text.data(), int32_t(text.size()), &o), 0);
    return width;
  }
  // Draws the line on a white page; answers the pixels that are not white.
  int32_t Draw(TextAPI::Font* font, const std::u16string& text, int32_t direction) {
    VornRender::TBitmap* b = context->targetBitmap();
    b->Fill(0x00FFFFFF);
    context->setForegroundColor(0x000000FF);
    const TextAPI::DrawOptions o = Options(direction);
    EXPECT_EQ(engine->drawText(context, font, text.data(), int32_t(text.size()), 4, 40, 0, &o, nullptr), 0);
    int32_t inked = 0;
    for (int32_t y = 0; y < b->height && y < 64; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(b->data + size_t(y) * b->stride);
      for (int32_t x = 0; x < b->width && x < 400; ++x) inked += (row[x] & 0xFFFFFF) != 0xFFFFFF;
    }
    return inked;
  }
  // The layout's metrics flags of the line (the Text API's font is the
  // engine's font handle).
  uint32_t LayoutFlags(TextAPI::Font* font, const std::u16string& text, int32_t direction) {
    VornRender::TFont* handle = dynamic_cast<VornRender::TFont*>(font);
    EXPECT_NE(handle, nullptr);
    if (!handle) return 0;
    VornRender::TLayoutOptions options;
    options.direction = direction;
    VornRender::TLayoutMetrics m;
    int32_t err = -1;
    handle->LayoutText(&err, VornBase::TText(text.data(), int32_t(text.size())), &options, &m);
    EXPECT_EQ(err, 0);
    return m.flags;
  }

  TextAPI::Engine* engine = nullptr;
  TextAPI::GraphicsContext* context = nullptr;
  std::vector<TextAPI::Font*> fonts;
};

}  // namespace

TEST_F(ComplexScriptsTest, ArabicIsShapedByTheEngineInDisplayOrder) {
  const std::u16string lines[] = {
      u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",  // as-salamu alaykum
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",  // marhaban bil-alam
      u"\u0643\u062A\u0627\u0628 \u062C\u062F\u064A\u062F",  // kitab jadid
  };
  for (const std::string* path : {&KDejaVu, &KKacst}) {
    TFreeType ft(*path);
    ASSERT_NE(ft.face_, nullptr);
    const std::u16string family(ft.face_->family_name, ft.face_->family_name + std::strlen(ft.face_->family_name));
    TextAPI::Font* font = Font(family.c_str());
    for (const std::u16string& line : lines) {
      SCOPED_TRACE(*path);
      std::vector<uint32_t> glyphs;
      for (uint32_t c : FribidiDisplayOrder(line)) glyphs.push_back(ft.Glyph(c));
      EXPECT_EQ(Measure(font, line, 1), double(ft.Width(glyphs)));
      EXPECT_TRUE(LayoutFlags(font, line, 1) & VornRender::KLayoutRightToLeft);
      EXPECT_GT(Draw(font, line, 1), 50);
    }
  }
}

TEST_F(ComplexScriptsTest, ThaiAndDevanagariAreShapedByTheirFaces) {
  struct Row {
    const std::string* path;
    const char16_t* family;
    std::u16string line;
  } rows[] = {
      {&KLoma, u"Loma", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E19\u0E49\u0E33\u0E1B\u0E35\u0E48"},
      {&KLohit, u"Lohit Devanagari",
       u"\u0936\u094D\u0930\u0940 \u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"},
  };
  // Both lines start with a glyph that does not reach left of the pen (the
  // layout would move the first cluster right by that much).
  for (const Row& r : rows) {
    SCOPED_TRACE(*r.path);
    TFreeType ft(*r.path);
    TextAPI::Font* font = Font(r.family);
    EXPECT_EQ(Measure(font, r.line, 0), double(ft.Width(HarfBuzzGlyphs(*r.path, r.line))));
    EXPECT_FALSE(LayoutFlags(font, r.line, 0) & VornRender::KLayoutRightToLeft);
    EXPECT_GT(Draw(font, r.line, 0), 50);
  }
}

TEST_F(ComplexScriptsTest, TheCompactThaiFaceDrawsTheEngineShapersForms) {
  TextAPI::Font* font = Font(u"Compact Thai");
  // YO YING over SARA U: the engine's Thai shaper asks for the
  // descender-less glyph, which the face has; the vowel adds no width.
  VornRender::TFont* handle = dynamic_cast<VornRender::TFont*>(font);
  ASSERT_NE(handle, nullptr);
  VornRender::TGlyphMetrics plain, descenderless, vowel;
  ASSERT_EQ(handle->GetInstanceMetrics(0xE0D, &plain, 0), 0);
  ASSERT_EQ(handle->GetInstanceMetrics(0xF70F, &descenderless, 0), 0);
  ASSERT_EQ(handle->GetInstanceMetrics(0xE38, &vowel, 0), 0);
  EXPECT_LT(descenderless.height, plain.height);
  EXPECT_EQ(Measure(font, u"\u0E0D\u0E38", 0), double(descenderless.advance >> 16));
  EXPECT_GT(Draw(font, u"\u0E0D\u0E38 \u0E01\u0E35\u0E48 \u0E19\u0E49\u0E33", 0), 50);
}
