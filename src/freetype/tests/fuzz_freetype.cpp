// libFuzzer target: the FreeType driver over mutated DejaVu Sans (TrueType)
// and FreeSans (CFF) bytes. The input picks the face, patches bytes of a
// copy (often in the tables at the front, sometimes anywhere), chooses
// whether the data arrives as one block or as a stream of two, and the
// requests; every face of the file is prepared and asked for glyphs of
// every kind, with kerning and the own character-map reader.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "fuzzengine.h"
#include "fuzzinput.h"
#include "vornbase/data.h"
#include "vornfreetype/freetype.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {


const std::vector<uint8_t>& Font(int32_t which) {
  static const std::vector<uint8_t> fonts[2] = {
      [] {
        std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
      }(),
      [] {
        std::ifstream f("/usr/share/fonts/opentype/freefont/FreeSans.otf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
      }(),
  };
  return fonts[which & 1];
}

CFreeTypeRasterizer* Driver() {
  static CFreeTypeRasterizer* driver = [] {
    int32_t err = 0;
    return CFreeTypeRasterizer::New(&err);
  }();
  return driver;
}

const int32_t KCodes[] = {'A', 'V', 'g', 'j', 'x', 'H', '0', 0x20, 0xE9, 0x416, 0x3B1, 0x20AC, 0xFB01, 0x5D0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRenderingEngine* engine = FuzzEngine();
  CFreeTypeRasterizer* driver = Driver();
  if (!engine || !driver || size < 4) return 0;
  TFuzzInput in(data, size);
  const std::vector<uint8_t>& font = Font(int32_t(in.Byte()));
  if (font.empty()) return 0;
  std::vector<uint8_t> bytes(font);
  const bool split = (in.Byte() & 1) != 0;
  const int32_t patches = in.Small(24);
  for (int32_t i = 0; i < patches; ++i) {
    const uint32_t where = in.Small(2) ? in.Word() % 4096 : in.Word();
    bytes[where % bytes.size()] = uint8_t(in.Byte());
  }
  const int32_t n = int32_t(bytes.size());
  VornBase::CMemoryData* memory = VornBase::CMemoryData::Create(bytes.data(), split ? n / 2 : n, false);
  if (!memory) return 0;
  if (split) memory->AppendBlock(bytes.data() + n / 2, n - n / 2);
  int32_t err = 0;
  std::unique_ptr<CFontResource> resource(driver->CreateFontResource(&err, engine, memory));
  for (int32_t f = 0; resource && f < resource->Count(); ++f) {
    CTypeface* t = resource->At(f);
    for (int32_t round = 0; round < 2; ++round) {
      VornBase::TFontSpec spec;
      spec.iName = t->iSpec.iName;
      spec.iStyle = t->iSpec.iStyle;
      spec.iSize = 1 + in.Small(64);
      const uint32_t kinds[] = {0, 0x1A00, 0x100};
      spec.iWords[0] = int32_t(kinds[in.Small(3)] | in.Byte() | (in.Small(2) << 16));
      spec.iWords[3] = in.Small(5);
      spec.iWords[4] = int32_t(in.Small(4) | in.Small(4) << 8);
      spec.iByte = uint8_t(in.Small(2));
      if (in.Small(4) == 0) spec.iTransform.Set(0xE000, 0x2000, -0x2000, 0xE000, 0, 0);
      t->Prepare(engine, spec, engine->NewStamp());
      std::unique_ptr<CGlyph> previous;
      for (int32_t code : KCodes) {
        t->GlyphIndex(code);
        uint32_t applied = 0;
        std::unique_ptr<CGlyph> g(t->CreateGlyph(&err, engine, code, in.Small(3), 0, &applied));
        if (!g) continue;
        if (previous) previous->ScaledKerningTo(g.get());
        previous = std::move(g);
      }
    }
    int32_t length = 0;
    t->GetProperty(nullptr, 1 + in.Small(6), &length);
  }
  resource.reset();
  delete memory;
  return 0;
}
