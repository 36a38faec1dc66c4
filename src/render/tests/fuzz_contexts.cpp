// libFuzzer target: bitmaps of font-given shapes through the bitmap record's
// operations and the bitmap graphics context. The input chooses a glyph
// bitmap (layout, size, stride, pixels), packs it and checks that the glyph
// reader gives back every pixel, emboldens and transforms it, and draws it
// (and rectangles, decorations and small outlines) into targets of every
// layout at input-chosen positions, clips, colours and modes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzzinput.h"
#include "vornbase/geometry.h"
#include "vornrender/bitmapfilter.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/glyphbitmap.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {

using TInput = TFuzzInput;

const int32_t kGlyphFormats[] = {KFormat1Bit, KFormat4Bit, KFormat8Bit, KFormatRGB565, KFormat32Bit,
                                 KFormatSubpixel, 23, KFormat32Bit | KFormatColourWord, 1};
const int32_t kTargetFormats[] = {KFormat1Bit, KFormat4Bit, KFormat8Bit, KFormatRGB565, KFormat32Bit,
                                  KFormatColumn1Bit, 23};

std::vector<uint32_t> Read(const TBitmap& b) {
  std::vector<uint32_t> out(size_t(b.width) * size_t(b.height), 0xDEADBEEF);
  PackedBitmapReader r;
  r.Init(b, 0, 0, 0, 255, nullptr, nullptr);
  while (r.Next()) out[size_t(r.Y()) * size_t(b.width) + size_t(r.X())] = r.Value();
  return out;
}

// One engine for the run, in storage of its own alignment.
CRenderingEngine* Engine() {
  alignas(alignof(CRenderingEngine)) static uint8_t storage[sizeof(CRenderingEngine)];
  static CRenderingEngine* engine = [] {
    CRenderingEngine* e = new (storage) CRenderingEngine();
    return e->Construct() == 0 ? e : nullptr;
  }();
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInput in(data, size);
  const int32_t format = kGlyphFormats[in.Small(int32_t(sizeof kGlyphFormats / sizeof kGlyphFormats[0]))];
  const int32_t w = in.Small(40), h = in.Small(40);
  int32_t err;
  TBitmap* g = TBitmap::New(&err, format, w, h, 0);
  if (!g) return 0;
  for (uint32_t i = 0; i < g->DataSize(); ++i) g->data[i] = uint8_t(in.Byte());
  if (format & KFormatColourWord) g->SetColorWord(in.Word());

  // Packing keeps what the reader delivers.
  TBitmap plain = *g;
  std::vector<uint8_t> bytes(g->data, g->data + g->DataSize());
  plain.data = bytes.data();
  const std::vector<uint32_t> before = Read(plain);
  const int32_t packed = g->Compact();
  if (packed == 0 && Read(*g) != before) std::abort();
  if (packed != 0 && !bytes.empty() && std::memcmp(g->data, bytes.data(), bytes.size()) != 0) std::abort();

  CRenderingEngine* engine = Engine();
  while (in.More()) {
    const int32_t tf = kTargetFormats[in.Small(int32_t(sizeof kTargetFormats / sizeof kTargetFormats[0]))];
    TBitmap* t = TBitmap::New(&err, tf, 1 + in.Small(48), 1 + in.Small(48));
    if (!t) break;
    CBitmapGraphicsContext c(engine, t);
    c.SetForegroundColor(in.Word());
    c.SetBackgroundColor(in.Word());
    c.SetAlpha(int32_t(in.Byte()));
    c.SetBlendMode(in.Small(2));
    c.SetRenderMode(1 + in.Small(4));
    c.SetClipRect(VornBase::TRect(in.Signed(60), in.Signed(60), in.Signed(60), in.Signed(60)));
    switch (in.Small(6)) {
      case 0:
        c.DrawBitmap(*g, in.Signed(60), in.Signed(60));
        break;
      case 1:
        c.FillRect(VornBase::TRect(in.Signed(60), in.Signed(60), in.Signed(60), in.Signed(60)), in.Small(2));
        break;
      case 2: {
        c.SetScale(in.Small(4) << 16 | in.Small(65536), in.Small(4) << 16 | in.Small(65536));
        const VornBase::TPoint s(in.Signed(60), in.Signed(60));
        const VornBase::TPoint e(in.Signed(60), in.Small(2) ? s.iY : in.Signed(60));
        c.DrawDecoration(in.Small(5), s, e);
        break;
      }
      case 3: {
        COutline o;
        const int32_t n = 1 + in.Small(8);
        for (int32_t i = 0; i < n; ++i) o.AddPoint(in.Signed(3000), in.Signed(3000), in.Small(3));
        if (in.Small(2))
          c.FillOutline(o, nullptr);
        else
          c.DrawStrokes(o, nullptr, 0);
        break;
      }
      case 4:
        if (g->format == KFormat1Bit || g->format == KFormatPacked1Bit) EmboldenBitmap(g, in.Small(3), in.Small(3));
        break;
      case 5: {
        if (int64_t(g->width) * g->height > 4096) break;  // no growth without end
        VornBase::TTransform tr;
        tr.Set(in.Signed(0x30000), in.Signed(0x30000), in.Signed(0x30000), in.Signed(0x30000), in.Signed(0x100000),
               in.Signed(0x100000));
        TransformBitmapBounds(g, tr);
        break;
      }
    }
    TBitmap::DeleteRecord(t);
  }
  TBitmap::DeleteRecord(g);
  return 0;
}
