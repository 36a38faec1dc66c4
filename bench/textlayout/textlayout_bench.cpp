// Text layout speed: a 600-character paragraph (ten lines) laid out and
// drawn by the text engine (Text API drawText into its 32-bit bitmap
// context, DejaVu Sans through the engine's FreeType driver) against
// HarfBuzz shaping (ligatures off) plus cairo drawing the same face's glyphs
// into a 32-bit image surface; warm (glyph caches filled) and cold (caches
// emptied, or fonts made anew, every iteration). measureText against
// hb_shape plus the summed advances. The table at the end (bench/support)
// gives engine / reference time; the targets are at most 1.5 for warm
// drawing and 1.2 for measuring.
#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <hb-ft.h>
#include <hb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "vornrender/renderingengine.h"
#include "vornrender/textapi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include "ratio.h"

namespace {

// Lines cuts this text and both sides draw from it by offset, so an edit moves the line breaks for
// both alike.
const char16_t KParagraph[] =
    u"Every page the browser shows passes through the same few steps before a reader sees it: "
    u"the text is cut into runs of one font, each run becomes a row of glyphs with their "
    u"advances and kerning, and the rows are drawn into the tiles of the page. On a handset "
    u"those steps happen again whenever the reader scrolls, zooms or rotates the screen, so "
    u"their cost decides how smooth the browser feels. This paragraph holds six hundred "
    u"characters of ordinary prose, with capitals, digits such as 2048 and 1.5, punctuation, "
    u"quotation marks and the usual pairs that kerning improves: AV, To, Wa and Ye.";

constexpr int32_t KSize = 16;
constexpr int32_t KWidth = 512, KHeight = 512;

// Built during static initialisation; the engine and the reference, which read it, are created
// later on first use inside their functions.
const std::string KFont = std::string(BENCH_FONT_DIR) + "/DejaVuSans.ttf";

// The paragraph's lines (start, length), cut at spaces after at most 62
// units; both sides draw the same lines.
std::vector<std::pair<int32_t, int32_t>> Lines() {
  std::vector<std::pair<int32_t, int32_t>> out;
  const int32_t n = TextAPI::stringLength(KParagraph);
  int32_t start = 0;
  while (start < n) {
    // The first line ends at 62, which is a space, so it keeps all 62 units. The second starts at
    // 63, tries 125, finds a comma there and backs up to the space at 120, giving {63, 57}.
    int32_t end = start + 62 < n ? start + 62 : n;
    if (end < n)
      while (end > start && KParagraph[end] != u' ') --end;
    // A word longer than 62 units has no space to cut at and brings end back to start. It is cut
    // in mid-word instead, since an empty line would keep the loop from advancing.
    if (end == start) end = start + 62 < n ? start + 62 : n;
    out.push_back({start, end - start});
    start = end;
    while (start < n && KParagraph[start] == u' ') ++start;
  }
  return out;
}


// ---- the engine ----

struct TEngine {
  TEngine() {
    int32_t err = 0;
    engine = TextAPI::createEngine(&err, 0, 0);
    const std::u16string path(KFont.begin(), KFont.end());
    int32_t id = 0;
    loaded = engine && engine->loadFontFromFile(&id, path.c_str(), nullptr, nullptr) == 0;
    engine->setFontFlagMode(0);
    TextAPI::FontDescription d;
    // Eleven letters and the terminator, twelve units of two bytes, make the 24 bytes copied.
    std::memcpy(d.family, u"DejaVu Sans", 24);
    d.size = KSize;
    font = engine->createFont(&err, &d);
    context = engine->createGraphicsContext(&err, 0, nullptr);
    context->setForegroundColor(0x000000FF);
    std::memset(&options, 0, sizeof options);
  }
  // Places line i at x = 4 and y = 20 + 20 * i, the same positions TReference::Draw uses.
  void Draw() {
    int32_t y = 20;
    for (const auto& l : lines) {
      engine->drawText(context, font, KParagraph + l.first, l.second, 4, y, 0, nullptr, nullptr);
      y += 20;
    }
  }
  // Measures line by line and returns the sum, so the caller has a value that keeps the work from
  // being optimised away.
  double Measure() {
    double total = 0;
    for (const auto& l : lines) {
      double w = 0;
      engine->measureText(l.second, &w, font, KParagraph + l.first, l.second, &options);
      total += w;
    }
    return total;
  }
  TextAPI::Engine* engine = nullptr;
  TextAPI::Font* font = nullptr;
  TextAPI::GraphicsContext* context = nullptr;
  TextAPI::DrawOptions options;
  bool loaded = false;
  std::vector<std::pair<int32_t, int32_t>> lines = Lines();
};

TEngine& Engine() {
  // One engine serves all three engine benchmarks, so its caches carry over from one to the next;
  // each draw benchmark therefore sets the cache state it needs itself.
  static TEngine e;
  return e;
}

// ---- the reference ----

struct TReference {
  TReference() {
    FT_Init_FreeType(&library);
    std::ifstream in(KFont, std::ios::binary);
    // FreeType does not copy the memory a face is opened from, so these bytes must stay unchanged
    // as long as a face uses them.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KWidth, KHeight);
    cr = cairo_create(surface);
    // Shape passes both features to HarfBuzz, which then leaves pairs such as fi as separate
    // glyphs.
    hb_feature_from_string("-liga", -1, &features[0]);
    hb_feature_from_string("-clig", -1, &features[1]);
    loaded = !bytes.empty() && MakeFonts();
  }
  // A fresh face and fonts over it: nothing cached of the last ones.
  bool MakeFonts() {
    if (hbFont) hb_font_destroy(hbFont);
    hbFont = nullptr;
    // The context holds a reference to the old face as well, so it lets go before the face is
    // destroyed.
    cairo_set_font_face(cr, nullptr);
    if (cairoFace) cairo_font_face_destroy(cairoFace);  // releases its face when cairo is done
    cairoFace = nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                           &face))
      return false;
    // Must come before the HarfBuzz font is made, since that takes its scale from the face's
    // current size. A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, KSize);
    hbFont = hb_ft_font_create_referenced(face);
    FT_Reference_Face(face);  // cairo's, given back by the user data's destroy
    cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
    static cairo_user_data_key_t key;
    // cairo may keep the font face in its own caches after it is destroyed here, so its FreeType
    // reference is returned only when cairo drops the face. The address of key identifies the
    // entry, hence the static.
    cairo_font_face_set_user_data(cairoFace, &key, face, [](void* f) {
      FT_Done_Face(static_cast<FT_Face>(f));
    });
    // The count goes 1 on opening, 2 with HarfBuzz, 3 with cairo, and back to 2 here, so the face
    // is freed when the later of the two lets go.
    FT_Done_Face(face);  // HarfBuzz and cairo hold their references
    cairo_set_font_face(cr, cairoFace);
    cairo_set_font_size(cr, KSize);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    return true;
  }
  // Shapes one line; the glyphs and their summed advance (pixels).
  double Shape(int32_t start, int32_t length, std::vector<cairo_glyph_t>* glyphs, double x, double y) {
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_add_utf16(b, reinterpret_cast<const uint16_t*>(KParagraph + start), length, 0, length);
    hb_buffer_guess_segment_properties(b);
    hb_shape(hbFont, b, features, 2);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    double pen = 0;
    if (glyphs) glyphs->resize(n);
    for (unsigned i = 0; i < n; ++i) {
      // After shaping, codepoint holds a glyph index. HarfBuzz counts y upwards and cairo
      // downwards, so the y offset is subtracted.
      if (glyphs) (*glyphs)[i] = {info[i].codepoint, x + pen + pos[i].x_offset / 64.0, y - pos[i].y_offset / 64.0};
      // Positions are in 1/64 pixel: an advance of 640 moves the pen 10 pixels.
      pen += pos[i].x_advance / 64.0;
    }
    hb_buffer_destroy(b);
    return pen;
  }
  void Draw() {
    // Kept across the lines so that its storage is reused once it has grown to the longest one.
    std::vector<cairo_glyph_t> glyphs;
    double y = 20;
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const auto& l : lines) {
      Shape(l.first, l.second, &glyphs, 4, y);
      cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
      y += 20;
    }
    // Completes any pending drawing so that it falls inside the measured time.
    cairo_surface_flush(surface);
  }
  double Measure() {
    double total = 0;
    for (const auto& l : lines) total += Shape(l.first, l.second, nullptr, 0, 0);
    return total;
  }
  FT_Library library = nullptr;
  std::vector<char> bytes;
  hb_font_t* hbFont = nullptr;
  cairo_font_face_t* cairoFace = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  hb_feature_t features[2];
  bool loaded = false;
  std::vector<std::pair<int32_t, int32_t>> lines = Lines();
};

TReference& Reference() {
  static TReference r;
  return r;
}

template <typename F>
void Time(benchmark::State& state, const char*, F f) {
  for (auto _ : state) f();
}

void EngineDrawWarm(benchmark::State& state) {
  TEngine& e = Engine();
  if (!e.loaded) return state.SkipWithError("DejaVu Sans missing");
  // One untimed draw fills the glyph caches, so the loop measures drawing from filled caches from
  // its first pass.
  e.Draw();
  Time(state, "engine draw warm", [&] { e.Draw(); });
}

void EngineDrawCold(benchmark::State& state) {
  TEngine& e = Engine();
  if (!e.loaded) return state.SkipWithError("DejaVu Sans missing");
  VornRender::CRenderingEngine* r = TextAPI::renderingEngine(e.engine);
  // The purge is inside the timed function, so its own cost is part of the cold result, as
  // rebuilding the fonts is on the reference side.
  Time(state, "engine draw cold", [&] {
    r->PurgeAll();
    e.Draw();
  });
}

void ReferenceDrawWarm(benchmark::State& state) {
  TReference& r = Reference();
  if (!r.loaded) return state.SkipWithError("DejaVu Sans missing");
  r.Draw();
  Time(state, "reference draw warm", [&] { r.Draw(); });
}

void ReferenceDrawCold(benchmark::State& state) {
  TReference& r = Reference();
  if (!r.loaded) return state.SkipWithError("DejaVu Sans missing");
  Time(state, "reference draw cold", [&] {
    r.MakeFonts();
    r.Draw();
  });
}

void EngineMeasure(benchmark::State& state) {
  TEngine& e = Engine();
  if (!e.loaded) return state.SkipWithError("DejaVu Sans missing");
  // Measured once before timing, so the first pass does not pay for loading the metrics.
  double w = e.Measure();
  Time(state, "engine measure", [&] { w += e.Measure(); });
  benchmark::DoNotOptimize(w);
}

void ReferenceMeasure(benchmark::State& state) {
  TReference& r = Reference();
  if (!r.loaded) return state.SkipWithError("DejaVu Sans missing");
  double w = r.Measure();
  Time(state, "reference measure", [&] { w += r.Measure(); });
  benchmark::DoNotOptimize(w);
}

BENCHMARK(EngineDrawWarm);
BENCHMARK(ReferenceDrawWarm);
BENCHMARK(EngineDrawCold);
BENCHMARK(ReferenceDrawCold);
BENCHMARK(EngineMeasure);
BENCHMARK(ReferenceMeasure);

}  // namespace

int main(int argc, char** argv) {
  ndk_bench::Table table("textlayout");
  // The quoted names must equal the registered functions. The fourth value is the target ratio for
  // warm drawing and measuring; the cold row passes 0 there.
  table.row("draw warm", "EngineDrawWarm", "ReferenceDrawWarm", 1.5, "against HarfBuzz + cairo")
      .row("draw cold", "EngineDrawCold", "ReferenceDrawCold", 0, "against HarfBuzz + cairo")
      .row("measure", "EngineMeasure", "ReferenceMeasure", 1.2, "against HarfBuzz's advances");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
