// The handset's font configuration end to end on the text engine: a family
// request loads the sandbox's DejaVu faces through the font page cache, and
// the engine lays text out with the advances FreeType gives for the same
// file opened directly.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <string>
#include <vector>

#include "platform/FontFile.h"
#include "platform/TextEngine.h"
#include "platform/WarmUp.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform::Text;

// Whole-pixel advances of the characters at a pixel size, as FreeType's
// glyph loader gives them for the file.
std::vector<int> freeTypeAdvances(const std::string& file, const std::u16string& text, int pixels,
                                  FT_Int32 flags) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::vector<int> advances;
  if (FT_Init_FreeType(&library) != 0) return advances;
  if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    for (char16_t c : text) {
      FT_Load_Char(face, c, flags);
      advances.push_back(int((face->glyph->advance.x + 32) >> 6));
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return advances;
}

TextAPI::Font* fontOf(TextAPI::Engine* e, const char16_t* family, double size) {
  TextAPI::FontDescription d;
  std::u16string f = family;
  for (size_t i = 0; i < f.size() && i < 31; ++i) d.family[i] = f[i];
  d.family[std::min<size_t>(f.size(), 31)] = 0;
  d.size = size;
  int32_t error = -1;
  TextAPI::Font* font = e->createFont(&error, &d);
  EXPECT_EQ(error, 0);
  return font;
}

// The pen position after each prefix of the text.
std::vector<double> prefixWidths(TextAPI::Engine* e, TextAPI::Font* font, const std::u16string& text) {
  TextAPI::DrawOptions options{};
  options.direction = 0;
  std::vector<double> widths;
  for (int32_t end = 1; end <= int32_t(text.size()); ++end) {
    double width = -1;
    EXPECT_EQ(e->measureText(end, &width, font, text.data(), int32_t(text.size()), &options), 0);
    widths.push_back(width);
  }
  return widths;
}

TEST(FontEndToEnd, FacesLoadThroughThePageCacheWithFreeTypesAdvances) {
  texttest::inChild([] {
    std::string top = texttest::bootSandbox();
    texttest::installFonts(top);
    sim::LogCapture log;
    log.quiet();
    root::set_logging_level(2);
    TextAPI::Engine* e = engine();
    ASSERT_NE(e, nullptr);
    // Fonts default to native OpenVG glyphs, which need the engine's EGL
    // context; this process has none, and the advances are what is compared.
    e->setFontFlagMode(0);
    EXPECT_EQ(FontFileCache::pageCount(), 0u);

    // A face read through the page cache: a source that is read, not
    // mapped in blocks.
    FontFile* probe = openFontFile(nullptr, "/sys/font/extra.ttf");
    TextAPI::StreamRecord record{probe,
                                 [](TextAPI::StreamRecord* r, int32_t offset, void* buffer, int32_t count) {
                                   return fontFileReadCallback(r, offset, buffer, count);
                                 },
                                 [](TextAPI::StreamRecord* r) { fontFileCloseCallback(r); },
                                 [](TextAPI::StreamRecord* r) { return int32_t(fontFileSizeCallback(r)); }};
    int32_t id = 0;
    ASSERT_EQ(e->loadFontFromStream(&id, &record, u"Probe", nullptr), 0)
        << "a face read through the font page cache does not load";
    EXPECT_EQ(e->unloadFont(id), 0);

    TextAPI::Font* font = fontOf(e, u"Arial", 16);
    ASSERT_NE(font, nullptr);
    const std::u16string text = u"Hamburgefonstiv 0123";
    const std::vector<double> widths = prefixWidths(e, font, text);
    // The request loaded the base set and Arial, from the page cache.
    EXPECT_TRUE(log.contains("Loaded font from file '/sys/font/arial'"));
    EXPECT_TRUE(log.contains("Loaded font from file '/sys/font/tahoma'"));
    EXPECT_TRUE(log.contains_prefix("Error "));  // the files the sandbox leaves out
    EXPECT_GT(FontFileCache::pageCount(), 0u);

    // "arial" is DejaVu Sans in the sandbox.
    const std::vector<int> advances = freeTypeAdvances(texttest::dejavuFile("sans"), text, 16, FT_LOAD_NO_BITMAP);
    ASSERT_EQ(advances.size(), widths.size());
    double pen = 0;
    for (size_t i = 0; i < advances.size(); ++i) {
      pen += advances[i];
      EXPECT_DOUBLE_EQ(widths[i], pen) << "after " << i + 1 << " characters";
    }
    delete font;

    // Another family of the sandbox: Courier New is DejaVu Sans Mono, whose
    // characters all advance alike.
    TextAPI::Font* mono = fontOf(e, u"courier new", 20);
    ASSERT_NE(mono, nullptr);
    const std::vector<double> monoWidths = prefixWidths(e, mono, u"iiWW");
    const std::vector<int> monoAdvances =
        freeTypeAdvances(texttest::dejavuFile("mono"), u"iiWW", 20, FT_LOAD_NO_BITMAP);
    ASSERT_EQ(monoWidths.size(), 4u);
    EXPECT_DOUBLE_EQ(monoWidths[3], 4.0 * monoAdvances[0]);
    delete mono;
  });
}

TEST(FontEndToEnd, WarmUpLoadsTheBaseFonts) {
  texttest::inChild([] {
    std::string top = texttest::bootSandbox();
    texttest::installFonts(top);
    texttest::installTables(top);
    sim::LogCapture log;
    log.quiet();
    root::set_logging_level(1);
    Aurel::Platform::runWarmUpSteps();
    // Tahoma (2), QXAlpha Sans (3), QXSemitic, the QXGlobal Sans fallback,
    // one of QXJapanese Gothic's two files (the other and MYuenC HKSCS are
    // left out of the sandbox), and extra.ttf.
    EXPECT_TRUE(log.in_order({"Text engine ready: 9 font files loaded", "Encodings: 44"}));
  });
}

}  // namespace
