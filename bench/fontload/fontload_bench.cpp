// Cold glyph creation: every DejaVu Sans glyph of the fixture code points
// made by the FreeType typeface at 12, 16 and 24 px against FT_Load_Glyph +
// FT_Render_Glyph with the same flags, and the compact bitmap glyphs of the
// 12 and 16 px strikes against the same FreeType work. Warm look-ups: the
// same glyphs at 16 px found again in the engine's glyph cache (through a
// font handle) against FreeType's cache manager (character map and small
// bitmap caches). The table at the end (bench/support) gives the engine's
// time per glyph against FreeType's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "fonttest.h"
#include "fontwriters/ftstrikes.h"
#include "vornfreetype/freetype.h"
#include FT_CACHE_H
#include "vornrender/cbtf.h"
#include "vornrender/fonthandle.h"
#include "vornrender/renderingengine.h"
#include "ratio.h"

using namespace VornRender;

namespace {


struct Face {
  explicit Face(CRasterizer* r, const std::string& path) : bytes(FontTest::ReadFile(path)) {
    data = VornBase::CMemoryData::Create(bytes.data(), int32_t(bytes.size()), false);
    int32_t err = 0;
    resource.reset(r->CreateFontResource(&err, &engine, data));
  }
  ~Face() {
    resource.reset();
    delete data;
  }
  CTypeface* typeface() const { return resource ? resource->At(0) : nullptr; }
  FontTest::TEngine engine;
  std::vector<uint8_t> bytes;
  VornBase::CMemoryData* data;
  std::unique_ptr<CFontResource> resource;
};

void Record(benchmark::State& state, const std::string&) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fontwriters::FixtureCodes().size()));
}

void Engine(benchmark::State& state, int size) {
  int32_t err = 0;
  std::unique_ptr<CFreeTypeRasterizer> r(CFreeTypeRasterizer::New(&err));
  Face f(r.get(), FONTLOAD_FONT);
  const auto codes = fontwriters::FixtureCodes();
  for (auto _ : state) {
    FontTest::Prepare(f.typeface(), &f.engine, size);
    for (uint16_t c : codes) {
      uint32_t applied = 0;
      delete f.typeface()->CreateGlyph(&err, nullptr, c, 0, 0, &applied);
    }
  }
  Record(state, "engine" + std::to_string(size));
}

void FreeTypeOwn(benchmark::State& state, int size, int bpp) {
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, FONTLOAD_FONT, 0, &face);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
  const auto codes = fontwriters::FixtureCodes();
  const int32_t flags = bpp == 1 ? FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO : FT_LOAD_NO_BITMAP;
  for (auto _ : state)
    for (uint16_t c : codes) {
      const FT_UInt gi = FT_Get_Char_Index(face, c);
      if (!gi || FT_Load_Glyph(face, gi, flags)) continue;
      FT_Render_Glyph(face->glyph, bpp == 1 ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  Record(state, "freetype" + std::to_string(size));
}

void Compact(benchmark::State& state, int size) {
  int32_t err = 0;
  std::unique_ptr<CCompactBitmapRasterizer> r(CCompactBitmapRasterizer::New(&err));
  Face f(r.get(), std::string(FONTLOAD_FIXTURE_DIR) + "/strike-sans-8.cbtf");
  const auto codes = fontwriters::FixtureCodes();
  for (auto _ : state) {
    FontTest::Prepare(f.typeface(), &f.engine, size);
    for (uint16_t c : codes) {
      uint32_t applied = 0;
      delete f.typeface()->CreateGlyph(&err, nullptr, c, 0, 0, &applied);
    }
  }
  Record(state, "compact" + std::to_string(size));
}

// The engine's glyph cache, warm: every glyph made once before timing.
void EngineWarm(benchmark::State& state) {
  int32_t err = 0;
  std::unique_ptr<CRenderingEngine> engine(CRenderingEngine::New(&err));
  const std::vector<uint8_t> bytes = FontTest::ReadFile(FONTLOAD_FONT);
  CFontResource* resource = nullptr;
  const VornBase::TDataDescriptor source{1, const_cast<uint8_t*>(bytes.data()), intptr_t(bytes.size()), 1};
  if (!engine || engine->LoadFont(source, &resource, nullptr, 0, 0, 0, 0) != 0) {
    state.SkipWithError("the engine cannot load the font");
    return;
  }
  VornBase::TFontSpec spec;
  spec.iName = resource->At(0)->iSpec.iName;
  spec.iSize = 16;
  TFontHandle font(engine.get(), spec);
  const auto codes = fontwriters::FixtureCodes();
  for (uint16_t c : codes) font.GetGlyph(&err, c, 0, 0, 0, 1);
  for (auto _ : state)
    for (uint16_t c : codes) benchmark::DoNotOptimize(font.GetGlyph(&err, c, 0, 0, 0, 1));
  Record(state, "enginewarm");
}

FT_Error RequestFace(FTC_FaceID, FT_Library library, FT_Pointer data, FT_Face* face) {
  return FT_New_Face(library, static_cast<const char*>(data), 0, face);
}

// FreeType's cache manager, warm.
void FreeTypeWarm(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FTC_Manager manager;
  FTC_CMapCache cmaps;
  FTC_SBitCache sbits;
  static char path[] = FONTLOAD_FONT;
  FTC_Manager_New(lib, 1, 1, 8 << 20, RequestFace, path, &manager);
  FTC_CMapCache_New(manager, &cmaps);
  FTC_SBitCache_New(manager, &sbits);
  FTC_ImageTypeRec type;
  type.face_id = FTC_FaceID(1);
  type.width = 0;
  type.height = 16;
  type.flags = FT_LOAD_NO_BITMAP | FT_LOAD_RENDER;
  const auto codes = fontwriters::FixtureCodes();
  auto lookup = [&](uint16_t c) {
    const FT_UInt gi = FTC_CMapCache_Lookup(cmaps, type.face_id, 0, c);
    FTC_SBit sbit = nullptr;
    // Looked up holding the node, as the cache's users do while they draw
    // (a node let go at once may be flushed by the next look-up).
    FTC_Node node = nullptr;
    if (gi) FTC_SBitCache_Lookup(sbits, &type, gi, &sbit, &node);
    return sbit;
  };
  for (uint16_t c : codes) lookup(c);
  for (auto _ : state)
    for (uint16_t c : codes) benchmark::DoNotOptimize(lookup(c));
  FTC_Manager_Done(manager);
  FT_Done_FreeType(lib);
  Record(state, "freetypewarm");
}

}  // namespace

int main(int argc, char** argv) {
  for (int size : {12, 16, 24}) {
    benchmark::RegisterBenchmark(("engine" + std::to_string(size)).c_str(), Engine, size);
    benchmark::RegisterBenchmark(("freetype" + std::to_string(size)).c_str(), FreeTypeOwn, size, 8);
  }
  for (int size : {12, 16}) benchmark::RegisterBenchmark(("compact" + std::to_string(size)).c_str(), Compact, size);
  benchmark::RegisterBenchmark("enginewarm", EngineWarm);
  benchmark::RegisterBenchmark("freetypewarm", FreeTypeWarm);
  ndk_bench::Table table("fontload");
  for (int size : {12, 16, 24})
    table.row("FreeType typeface, " + std::to_string(size) + " px", "engine" + std::to_string(size),
              "freetype" + std::to_string(size), 1.2, "against FreeType's load and render");
  for (int size : {12, 16})
    table.row("compact glyphs, " + std::to_string(size) + " px", "compact" + std::to_string(size),
              "freetype" + std::to_string(size), 0.5, "against FreeType's load and render");
  table.row("glyph cache, warm, 16 px", "enginewarm", "freetypewarm", 1.5,
            "against FreeType's cache manager");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
