// Scan conversion speed: the engine's anti-aliased and monochrome
// rasterizers against FreeType's smooth and monochrome renderers on the same
// outlines (a Latin glyph and a dense composite standing in for a CJK
// glyph, 12 to 96 pixels). Both clear and fill the same buffer per
// iteration. The table at the end (bench/support: medians of the
// repetitions) gives engine / FreeType time for the engine's 4 KB work area
// and, as the limit line, a 64 KB one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ftglyphs.h"
#include "vornrender/aaraster.h"
#include "vornrender/monoraster.h"
#include "ratio.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

using namespace VornRender;

namespace {

// A case with one code loads as a single glyph, one with several as a composite of them all. The
// name goes into both the registered benchmark names and the table's rows, so the two stay in
// step.
struct TCase {
  const char* name;
  std::vector<uint32_t> codes;
};
const TCase kCases[] = {
    {"latin_g", {'g'}},
    {"cjk_like", {0x416, '@', '&', 0x436, 'W', '%', 'B', 0x429}},
};
const int kSizes[] = {12, 24, 48, 96};

FT_Library gLib;

// c indexes kCases. Outlines are loaded once per case and size; a std::map never moves its
// entries, so a returned pointer stays valid as others are added. A failed load gives null and
// isn't cached, so the next call tries again.
FtOracle::TGlyphOutline* GetGlyph(int c, int size) {
  static std::map<std::pair<int, int>, FtOracle::TGlyphOutline> cache;
  auto key = std::make_pair(c, size);
  auto it = cache.find(key);
  if (it != cache.end()) return &it->second;
  FtOracle::TGlyphOutline g;
  bool ok = kCases[c].codes.size() == 1 ? FtOracle::Load(kCases[c].codes[0], size, &g)
                                        : FtOracle::LoadComposite(kCases[c].codes, size, &g);
  if (!ok) return nullptr;
  return &(cache[key] = g);
}

enum TKind { KOursAA, KFtAA, KOursMono, KFtMono };

// One body serves all four kinds, so buffer set-up is the same for both sides and stays outside
// the timed loop. workBytes matters only to the engine's kinds; FreeType runs pass 0.
void Run(benchmark::State& state, int c, int size, TKind kind, int workBytes) {
  FtOracle::TGlyphOutline* g = GetGlyph(c, size);
  if (!g) {
    state.SkipWithError("font missing");
    return;
  }
  const bool mono = kind == KOursMono || kind == KFtMono;
  // Monochrome rows pack eight pixels to a byte, rounded up: a width of 13 gives (13 + 7) / 8 = 2
  // bytes. Gray rows take one byte per pixel.
  const int stride = mono ? (g->width + 7) / 8 : g->width;
  // The extra byte keeps the vector non-empty even for an outline without width or height.
  std::vector<uint8_t> buf(size_t(stride) * g->height + 1);
  std::vector<uint8_t> work(size_t(workBytes ? workBytes : 4));
  int32_t err = 0;
  TAntiAliasRasterHolder* aa = NewAntiAliasRaster(&err, work.data(), workBytes);
  TMonoRasterHolder* mr = NewMonoRaster(&err, work.data(), workBytes);
  TBitmap bm;
  bm.format = mono ? KFormat1Bit : KFormat8Bit;
  bm.width = g->width;
  bm.height = g->height;
  bm.stride = stride;
  bm.data = buf.data();
  FT_Bitmap fb;
  std::memset(&fb, 0, sizeof fb);
  fb.width = unsigned(g->width);
  fb.rows = unsigned(g->height);
  // A positive pitch tells FreeType that the buffer starts with the top row.
  fb.pitch = stride;
  fb.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
  fb.num_grays = mono ? 2 : 256;
  fb.buffer = buf.data();
  FT_Outline* fo = static_cast<FT_Outline*>(g->ftOutline);
  for (auto _ : state) {
    // Cleared inside the timed loop, so that each iteration draws on an empty bitmap and not over
    // the last one, and both sides pay the same for it.
    std::memset(buf.data(), 0, buf.size());
    switch (kind) {
      case KOursAA:
        RenderAntiAliasedToBitmap(aa, g->outline, &bm, 0, nullptr);
        break;
      case KOursMono:
        RenderMono(mr, g->outline, &bm, 0, nullptr);
        break;
      case KFtAA:
      case KFtMono:
        FT_Outline_Get_Bitmap(gLib, fo, &fb);
        break;
    }
    // Nothing reads the pixels, so these two keep the compiler from dropping the stores that draw
    // them.
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  // One glyph per iteration, so the table's time per item equals its time per iteration.
  state.SetItemsProcessed(state.iterations());
  DeleteAntiAliasRaster(aa);
  DeleteMonoRaster(mr);
}

}  // namespace

int main(int argc, char** argv) {
  // Without the font the program ends with status 0, before any benchmark is registered.
  if (!FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str())) {
    std::fprintf(stderr, "bench_raster: DejaVuSans.ttf or FreeType missing\n");
    return 0;
  }
  FT_Init_FreeType(&gLib);
  // Registered at run time because the names come from case and size, as in
  // "aa_engine_4k/latin_g/12": 2 cases x 4 sizes x 6 variants make 48 benchmarks.
  for (int c = 0; c < int(sizeof kCases / sizeof kCases[0]); ++c) {
    for (int size : kSizes) {
      std::string base = std::string(kCases[c].name) + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(("aa_engine_4k/" + base).c_str(), Run, c, size, KOursAA, 4096);
      benchmark::RegisterBenchmark(("aa_engine_64k/" + base).c_str(), Run, c, size, KOursAA, 65536);
      benchmark::RegisterBenchmark(("aa_freetype/" + base).c_str(), Run, c, size, KFtAA, 0);
      benchmark::RegisterBenchmark(("mono_engine_4k/" + base).c_str(), Run, c, size, KOursMono, 4096);
      benchmark::RegisterBenchmark(("mono_engine_64k/" + base).c_str(), Run, c, size, KOursMono, 65536);
      benchmark::RegisterBenchmark(("mono_freetype/" + base).c_str(), Run, c, size, KFtMono, 0);
    }
  }
  ndk_bench::Table table("raster");
  for (const char* kind : {"aa", "mono"}) {
    for (const TCase& c : kCases) {
      for (int size : kSizes) {
        const std::string base = std::string(c.name) + "/" + std::to_string(size);
        const std::string k(kind);
        const std::string row = k + " " + c.name + " " + std::to_string(size) + " px";
        // These strings must equal the registered names above, or the row finds no samples. Only
        // the 4 KB row has a target; the 64 KB one takes the default 0 and is never marked as
        // over.
        table.row(row, k + "_engine_4k/" + base, k + "_freetype/" + base, 1.0);
        table.row(row + " (64 KB area)", k + "_engine_64k/" + base, k + "_freetype/" + base);
      }
    }
  }
  const int status = ndk_bench::runBenchmarks(&argc, argv, table);
  FT_Done_FreeType(gLib);
  FtOracle::Close();
  return status;
}
