// Shaping speed, the engine beside HarfBuzz in one run: an Arabic and a
// Thai paragraph cut into clusters by the engine's shaper set (its own
// Arabic and Thai shapers) against hb_shape of the same paragraph on
// DejaVu Sans and Loma; a Devanagari paragraph through the font-based
// shaper and the OpenType shaper of Lohit Devanagari (HarfBuzz under the
// engine's font and Unicode functions, item by item) against bare hb_shape
// on the same font. Ratios: engine time / HarfBuzz time (below 1: the
// engine is faster).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ratio.h"
#include "vornrender/fontbasedshaper.h"
#include "vornrender/renderingengine.h"
#include "vornrender/shaper.h"

using namespace VornRender;

namespace {

// Shared by HarfBuzz's scale and ppem and by the engine's font spec, so that both sides of the
// Devanagari row use one size.
constexpr int32_t KSize = 16;

// A paragraph of the script: its sentences repeated to about 600 units.
std::u16string Paragraph(const std::u16string& sentences) {
  // Whole copies are appended, so no sentence is cut and the length may pass 600: a text of 250
  // units ends at 750. The argument must not be empty, or the loop would not end.
  std::u16string p;
  while (p.size() < 600) p += sentences;
  return p;
}

// Some letters carry short vowel signs (U+064F, U+064E), so the cutting meets marks as well as
// plain joined letters.
const std::u16string KArabic = Paragraph(
    u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645 \u0648\u0631\u062D\u0645\u0629 "
    u"\u0627\u0644\u0644\u0647\u060C \u0647\u0630\u0627 \u0646\u0635 \u0639\u0631\u0628\u064A \u0642\u0635\u064A\u0631 "
    u"\u064A\u064F\u0643\u062A\u064E\u0628\u064F \u0628\u0627\u0644\u062D\u0631\u0648\u0641 "
    u"\u0627\u0644\u0645\u062A\u0635\u0644\u0629 \u0648\u0627\u0644\u062D\u0631\u0643\u0627\u062A. ");
// Has vowels written before their consonant (U+0E40, U+0E43, U+0E44), tone marks above it, and a
// tone mark followed by U+0E33.
const std::u16string KThai = Paragraph(
    u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E40\u0E1B\u0E47\u0E19\u0E20\u0E32\u0E29\u0E32"
    u"\u0E17\u0E35\u0E48\u0E21\u0E35\u0E27\u0E23\u0E23\u0E13\u0E22\u0E38\u0E01\u0E15\u0E4C "
    u"\u0E19\u0E49\u0E33\u0E43\u0E2A\u0E1B\u0E35\u0E48\u0E01\u0E25\u0E48\u0E2D\u0E07 "
    u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A ");
// Has conjuncts built with the virama U+094D and the vowel sign U+093F, which is drawn before its
// consonant, so the shaper has to reorder and form ligatures.
const std::u16string KDevanagari = Paragraph(
    u"\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0937\u093E \u0926\u0947\u0935\u0928\u093E\u0917\u0930\u0940 "
    u"\u0932\u093F\u092A\u093F \u092E\u0947\u0902 \u0932\u093F\u0916\u0940 \u091C\u093E\u0924\u0940 \u0939\u0948\u0964 "
    u"\u0938\u0902\u0938\u094D\u0915\u0943\u0924 \u0915\u0947 \u0936\u092C\u094D\u0926 \u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F "
    u"\u0914\u0930 \u092A\u094D\u0930\u093E\u0930\u094D\u0925\u0928\u093E \u092D\u0940\u0964 ");

// Fixed paths; where a file is missing, the benchmarks that need it are skipped with an error and
// the others still run.
const std::string KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string KLoma = "/usr/share/fonts/truetype/tlwg/Loma.ttf";
const std::string KLohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

// A file that can't be opened gives an empty vector, which TEngine takes as a missing font.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- HarfBuzz alone: its own font functions, one buffer reused ----

struct THarfBuzz {
  explicit THarfBuzz(const std::string& path) {
    blob = hb_blob_create_from_file(path.c_str());
    // HarfBuzz answers a failed load with an empty blob, not null, so the length tells whether the
    // font is there. The objects made from it can still be destroyed as usual.
    ok = hb_blob_get_length(blob) > 0;
    face = hb_face_create(blob, 0);
    font = hb_font_create(face);
    // HarfBuzz positions are whole numbers; 16 x 64 = 1024 units per em gives them in 1/64 pixel.
    hb_font_set_scale(font, KSize * 64, KSize * 64);
    hb_font_set_ppem(font, KSize, KSize);
    buffer = hb_buffer_create();
  }
  ~THarfBuzz() {
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  unsigned Shape(const std::u16string& text) {
    // Clearing keeps the buffer's storage but drops the text and its segment properties, so script
    // and direction are guessed anew on each call, after the text is added.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                        int(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    return hb_buffer_get_length(buffer);
  }
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buffer;
  bool ok;
};

// ---- the engine ----

struct TEngine {
  // Any failure on the way to the Lohit font leaves lohit null and lohitShaper false. Only the
  // Devanagari benchmark looks at them; the Arabic and Thai ones use no font on this side.
  TEngine() {
    int32_t err = 0;
    engine = CRenderingEngine::New(&err);
    set = CShaperSet::New(&err, 0xFFFFFFFFu);
    lohitBytes = ReadFile(KLohit);
    CFontResource* r = nullptr;
    if (engine && !lohitBytes.empty() &&
        engine->LoadFont(VornBase::TDataDescriptor{1, lohitBytes.data(), intptr_t(lohitBytes.size()), 1}, &r,
                         nullptr, 0, 0, 0, 0) == 0 &&
        r) {
      VornBase::TFontSpec spec;
      // The name comes from the font just loaded, so the handle asks for it by the name the engine
      // knows.
      spec.iName = r->At(0)->iSpec.iName;
      spec.iSize = KSize;
      lohit = new TFontHandle(engine, spec);
      lohitShaper = r->At(0)->HasShaper() != 0;
    }
  }
  // The handle was made from the engine, so it goes first and the engine last. lohitBytes, which
  // the load's descriptor points into, is a member and so outlives all three.
  ~TEngine() {
    delete lohit;
    delete set;
    delete engine;
  }
  // Every cluster of the text; answers the clusters.
  int32_t Cut(const std::u16string& text, MShaperProvider* provider) {
    const char16_t* p = text.data();
    const TShapingRun run{p, p + text.size(), p, p + text.size(), 0, {}, 0, provider};
    // The set is shared by the engine's benchmarks, so each pass prepares it for its own text
    // first. The same three variables then go to every Next call until it returns zero.
    set->Prepare(run, 0);
    TShapedCluster c, pending;
    int32_t consumed = 0, clusters = 0;
    while (set->Next(&consumed, &c, &pending)) ++clusters;
    return clusters;
  }
  CRenderingEngine* engine = nullptr;
  CShaperSet* set = nullptr;
  std::vector<uint8_t> lohitBytes;
  TFontHandle* lohit = nullptr;
  bool lohitShaper = false;
};

// Built on first use and kept until exit, so the font is loaded once for all the engine's
// benchmarks.
TEngine& Engine() {
  static TEngine e;
  return e;
}

void EngineArabic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Engine().Cut(KArabic, nullptr));
}

void EngineThai(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Engine().Cut(KThai, nullptr));
}

void EngineDevanagari(benchmark::State& state) {
  TEngine& e = Engine();
  // Checked before the loop, as the provider below needs the handle.
  if (!e.lohit || !e.lohitShaper) return state.SkipWithError("Lohit Devanagari missing or without shaper");
  // Made outside the loop, so its construction isn't timed.
  CFontBasedShaperProvider provider(e.lohit);
  for (auto _ : state) benchmark::DoNotOptimize(e.Cut(KDevanagari, &provider));
}

// The font is opened before the loop, so only shaping is timed. A skipped run leaves no sample,
// and its row then shows "-" for this side.
void HarfBuzzOn(benchmark::State& state, const std::string& path, const std::u16string& text) {
  THarfBuzz hb(path);
  if (!hb.ok) return state.SkipWithError("font missing");
  for (auto _ : state) benchmark::DoNotOptimize(hb.Shape(text));
}

void HarfBuzzArabic(benchmark::State& state) { HarfBuzzOn(state, KDejaVu, KArabic); }
void HarfBuzzThai(benchmark::State& state) { HarfBuzzOn(state, KLoma, KThai); }
void HarfBuzzDevanagari(benchmark::State& state) { HarfBuzzOn(state, KLohit, KDevanagari); }

// The table in main looks results up by these names; a name changed here must change there too.
BENCHMARK(EngineArabic)->Name("Arabic/engine");
BENCHMARK(HarfBuzzArabic)->Name("Arabic/harfbuzz");
BENCHMARK(EngineThai)->Name("Thai/engine");
BENCHMARK(HarfBuzzThai)->Name("Thai/harfbuzz");
BENCHMARK(EngineDevanagari)->Name("Devanagari/engine");
BENCHMARK(HarfBuzzDevanagari)->Name("Devanagari/harfbuzz");

}  // namespace

int main(int argc, char** argv) {
  ndk_bench::Table table("shaping");
  // The first two rows must not take longer than HarfBuzz; the Devanagari row may take up to 1.3
  // times as long, so 14 us against 10 us is marked as over.
  table.row("Arabic clusters (shaper set / hb_shape, DejaVu Sans)", "Arabic/engine", "Arabic/harfbuzz", 1.0)
      .row("Thai clusters (shaper set / hb_shape, Loma)", "Thai/engine", "Thai/harfbuzz", 1.0)
      .row("Devanagari (font-based + OpenType / hb_shape, Lohit)", "Devanagari/engine",
           "Devanagari/harfbuzz", 1.3);
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
