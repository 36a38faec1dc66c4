// libFuzzer target: font files of the two own formats through their
// drivers. The input's first bytes choose the format and the requests
// (size, render mode, weight, effect bits, a transform); the rest is the
// file. Every code of the face's range that has a glyph is made (and drawn
// into a bitmap context), so loader, character map, decoding, grid fitting,
// the pen, the blitters and the kerning see damaged data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "fuzzengine.h"
#include "fuzzinput.h"
#include "vornbase/data.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/cbtf.h"
#include "vornrender/errors.h"
#include "vornrender/ovf4.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {


void Exercise(CRenderingEngine* engine, CTypeface* t, TFuzzInput& in) {
  TBitmap* target = nullptr;
  int32_t err = 0;
  target = TBitmap::New(&err, KFormat8Bit, 64, 64);
  CBitmapGraphicsContext context(engine, target);
  for (int32_t round = 0; round < 3; ++round) {
    VornBase::TFontSpec spec;
    spec.iName = t->iSpec.iName;
    spec.iStyle = t->iSpec.iStyle;
    spec.iSize = 1 + in.Small(48);
    spec.iWords[0] = int32_t(in.Byte() | in.Byte() << 8 | (in.Small(4) << 16));
    spec.iWords[3] = in.Small(5);
    spec.iByte = uint8_t(in.Small(2));
    if (in.Small(4) == 0) spec.iTransform.Set(0, 0x10000, -0x10000, 0, 0, 0);
    t->Prepare(engine, spec, engine->NewStamp());
    CGlyph* previous = nullptr;
    const int32_t first = t->iFirstCode, end = t->iEndCode;
    int32_t made = 0;
    for (int32_t code = first; code < end && code < first + 600 && made < 80; ++code) {
      if (!t->HasGlyph(code)) continue;
      uint32_t applied = 0;
      CGlyph* g = t->CreateGlyph(&err, engine, code, 0, 0, &applied);
      if (!g) continue;
      ++made;
      g->iKey[0] = code;
      if (target) g->Draw(&context, in.Signed(40), in.Signed(40));
      if (previous) {
        g->KerningTo(previous);
        delete previous;
      }
      previous = g;
    }
    delete previous;
    t->ReleaseInstance();
  }
  TBitmap::DeleteRecord(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRenderingEngine* engine = FuzzEngine();
  if (!engine || size < 24) return 0;
  TFuzzInput in(data + size - 24, 24);
  VornBase::CMemoryData* memory = VornBase::CMemoryData::Create(data, int32_t(size), false);
  if (!memory) return 0;
  int32_t err = 0;
  // The Ovf4 driver first, as the engine offers new data.
  std::unique_ptr<CFontResource> resource(COvf4FontResource::New(&err, engine, memory));
  if (!resource && err == KErrOtherFormat) resource.reset(CCompactBitmapFontResource::New(&err, engine, memory));
  if (resource && resource->Count() > 0) Exercise(engine, resource->At(0), in);
  resource.reset();
  delete memory;
  return 0;
}
