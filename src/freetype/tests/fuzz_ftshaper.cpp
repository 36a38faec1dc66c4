// libFuzzer target: the OpenType path over random Devanagari and Thai (with
// joiners, spaces, Latin and marks among them) in Lohit Devanagari and
// Loma: the shaper set with the font-based provider on the face, then the
// layout of the same text drawn into a small bitmap context. Clusters of
// the face's shaper hold direct references to its glyphs, cover at least
// one unit and stay within the run.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzzinput.h"
#include "vornbase/strings.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/fontbasedshaper.h"
#include "vornrender/layout.h"
#include "vornrender/renderingengine.h"
#include "vornrender/shaper.h"

using namespace VornRender;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct TWorld {
  TWorld() {
    int32_t err = 0;
    engine = CRenderingEngine::New(&err);
    for (const char* path : {"/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
                             "/usr/share/fonts/truetype/tlwg/Loma.ttf"}) {
      std::ifstream in(path, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      CFontResource* r = nullptr;
      const std::vector<uint8_t>& b = files.back();
      if (!b.empty())
        engine->LoadFont(VornBase::TDataDescriptor{1, const_cast<uint8_t*>(b.data()), intptr_t(b.size()), 1},
                         &r, nullptr, 0, 0, 0, 0);
      faces.push_back(r ? r->At(0) : nullptr);
    }
    set = CShaperSet::New(&err, 0xFFFFFFFFu);
    target = TBitmap::New(&err, KFormat32Bit, 96, 48);
    context = new CBitmapGraphicsContext(engine, target);
  }
  CRenderingEngine* engine;
  std::vector<std::vector<uint8_t>> files;
  std::vector<CTypeface*> faces;
  CShaperSet* set;
  TBitmap* target;
  CBitmapGraphicsContext* context;
};

char16_t Unit(TFuzzInput& in, bool thai) {
  switch (in.Small(8)) {
    case 0: case 1: case 2: case 3:
      return thai ? char16_t(0xE00 + in.Small(0x80)) : char16_t(0x900 + in.Small(0x80));
    case 4: return char16_t(u"\u094D\u093C\u0E4D\u0E32\u0E33\u0E48"[in.Small(6)]);
    case 5: return char16_t(u"\u200C\u200D \u00A0\u25CC"[in.Small(5)]);
    case 6: return char16_t(in.Small(2) ? 'a' + in.Small(26) : 0x300 + in.Small(0x70));
    default: return char16_t(in.Byte() << 8 | in.Byte());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TWorld world;
  TFuzzInput in(data, size);
  const int32_t which = in.Small(2);
  CTypeface* face = world.faces[size_t(which)];
  if (!face || !world.set || !world.context) return 0;
  const int32_t length = 1 + in.Small(64);
  std::vector<char16_t> text;
  while (int32_t(text.size()) < length) text.push_back(Unit(in, which == 1));
  VornBase::TFontSpec spec;
  spec.iName = face->iSpec.iName;
  spec.iSize = 6 + in.Small(40);
  TFontHandle font(world.engine, spec);

  const int32_t from = in.Small(length), to = from + 1 + in.Small(length - from);
  const char16_t* p = text.data();
  {
    CFontBasedShaperProvider provider(&font);
    const TShapingRun run{p, p + length, p + from, p + to, 0, {}, 0, &provider};
    if (world.set->Prepare(run, in.Small(2)) == 0) {
      int32_t consumed = 0, total = 0;
      TShapedCluster c, pending;
      while (world.set->Next(&consumed, &c, &pending)) {
        Check(c.count >= 0 && c.count <= TShapedCluster::KMaxUnits);
        Check(consumed > 0);
        total += consumed;
        // Glyph references name the face or the other one (the fallback
        // of what the face lacks).
        for (int32_t i = 0; i < c.count; ++i) {
          if (c.codes[i] >= 0) continue;
          const uint32_t number = (uint32_t(c.codes[i]) >> 16) & 0x7FFF;
          bool known = false;
          for (CTypeface* f : world.faces) known |= f && number == uint32_t(f->iNumber & 0x7FFF);
          Check(known && c.placements[i].unit == 1);
        }
      }
      Check(total == to - from);
    }
    world.set->Unbind();
  }
  Check(world.engine->Caches()->iBusy == 0);

  TLayoutOptions options;
  options.direction = in.Small(4);
  int32_t err = 0;
  TLayoutMetrics m;
  LayoutText(world.engine, &err, in.Small(2) ? world.context : nullptr, &font,
             VornBase::TText(p, length), 4, 32, &options, &m, 0);
  Check(world.engine->Caches()->iBusy == 0);
  return 0;
}
