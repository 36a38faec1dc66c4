// libFuzzer target: hostile outlines through both scan converters, and
// polylines and arcs through stroking first. The input chooses the work
// areas (from too small for anything to a few pages, of odd sizes), the
// targets' sizes, an offset, the fill rule, and the outline: points of any
// type anywhere (often near the target, sometimes anywhere in 32 bits) and
// where contours end. Every pixel written lies in its bitmap (each is a
// heap block of its exact size), every span in the sink's bounds with a
// coverage of 1 to 255, and the monochrome raster only ever sets bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzzinput.h"
#include "vornbase/geometry.h"
#include "vornrender/aaraster.h"
#include "vornrender/bitmap.h"
#include "vornrender/outline.h"
#include "vornrender/monoraster.h"
#include "vornrender/stroke.h"

using namespace VornRender;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

class TCheckingSink : public MRenderSpan {
 public:
  TCheckingSink(int32_t w, int32_t h) : iW(w), iH(h) {}
  void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override {
    CHECK(y >= 0 && y < iH && count >= 0);
    for (int32_t i = 0; i < count; ++i) {
      CHECK(spans[i].x >= 0 && spans[i].length > 0 && spans[i].x + spans[i].length <= iW);
      CHECK(spans[i].coverage >= 1);
    }
  }
  int32_t Width() override { return iW; }
  int32_t Height() override { return iH; }

 private:
  int32_t iW, iH;
};

// A coordinate in 26.6: mostly over the target and a little beyond it,
// now and then anywhere in 32 bits (outlines), or within 2^24 either way
// (points to stroke: sums of such points and their offsets must fit).
int32_t Coordinate(TFuzzInput& in, int32_t extent, bool anywhere = true) {
  if ((in.Byte() & 7) == 7) return anywhere ? int32_t(in.Word()) : int32_t(in.Word() >> 7) - (1 << 24);
  const uint32_t range = uint32_t(extent) * 64 + 512;
  return int32_t((in.Byte() << 8 | in.Byte()) % range) - 256;
}

void Outline(TFuzzInput& in, COutline* o, int32_t w, int32_t h) {
  const int32_t points = in.Small(160);
  for (int32_t i = 0; i < points && in.More(); ++i) {
    const uint32_t b = in.Byte();
    if (b & 0x80) o->NewContour();
    // Types 0-2, and now and then one no outline has.
    const int32_t type = (b & 0x70) == 0x70 ? int32_t(b & 7) : int32_t(b % 3);
    const int32_t x = Coordinate(in, w), y = Coordinate(in, h);
    if (o->AddPoint(x, y, type) != 0) return;
  }
}

void Rasterise(TFuzzInput& in, const COutline& o, int32_t w, int32_t h) {
  const int32_t flags = int32_t(in.Byte());
  TVec offset{in.Value(256), in.Value(256)};
  const TVec* at = flags & 0x80 ? &offset : nullptr;

  // The monochrome raster over a work buffer of any size; its bitmap holds
  // a pattern it may only add bits to.
  auto workSize = [&in] { return in.Small(4) == 0 ? size_t(in.Small(64)) : size_t(in.Byte() << 8 | in.Byte()) + 1; };
  const size_t monoWork = workSize();
  std::unique_ptr<uint32_t[]> work(new uint32_t[monoWork / 4 + 1]);
  int32_t err = 0;
  if (TMonoRasterHolder* mono = NewMonoRaster(&err, work.get(), int32_t(monoWork))) {
    const int32_t stride = (w + 7) / 8 + in.Small(3);
    const size_t bytes = size_t(stride) * size_t(h);
    std::unique_ptr<uint8_t[]> px(new uint8_t[bytes ? bytes : 1]);
    for (size_t i = 0; i < bytes; ++i) px[i] = uint8_t(i * 37);
    TBitmap bm;
    bm.format = KFormat1Bit;
    bm.width = w;
    bm.height = h;
    bm.stride = stride;
    bm.data = px.get();
    RenderMono(mono, &o, &bm, flags & 3, at);
    for (size_t i = 0; i < bytes; ++i) CHECK((px[i] & uint8_t(i * 37)) == uint8_t(i * 37));
    DeleteMonoRaster(mono);
  }

  // The anti-aliased raster over a work area of any size, into a bitmap
  // and into a sink.
  const size_t aaWork = workSize();
  std::unique_ptr<uint32_t[]> cells(new uint32_t[aaWork / 4 + 1]);
  if (TAntiAliasRasterHolder* aa = NewAntiAliasRaster(&err, cells.get(), int32_t(aaWork))) {
    const int32_t stride = w + in.Small(5);
    const size_t bytes = size_t(stride) * size_t(h);
    std::unique_ptr<uint8_t[]> px(new uint8_t[bytes ? bytes : 1]());
    TBitmap bm;
    bm.format = KFormat8Bit;
    bm.width = w;
    bm.height = h;
    bm.stride = stride;
    bm.data = px.get();
    RenderAntiAliasedToBitmap(aa, &o, &bm, flags & KFillEvenOdd, at);
    TCheckingSink sink(w, h);
    RenderAntiAliasedToSpans(aa, &o, &sink, (flags >> 1) & KFillEvenOdd, at);
    DeleteAntiAliasRaster(aa);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput in(data, size);
  const uint32_t mode = in.Byte();
  // Mostly glyph sizes, now and then a screen or more.
  auto extent = [&in] { return in.Small(4) == 0 ? int32_t((in.Byte() << 8 | in.Byte()) % 2000) : in.Small(96); };
  const int32_t w = extent(), h = extent();
  COutline o;
  switch (mode % 3) {
    case 0:  // an outline as it comes
      Outline(in, &o, w, h);
      break;
    case 1: {  // a stroked polyline, closed now and then
      std::vector<VornBase::TPoint> points(size_t(in.Small(64)));
      for (auto& p : points) {
        p.iX = Coordinate(in, w, false);
        p.iY = Coordinate(in, h, false);
      }
      if (mode & 8 && points.size() > 2) points.back() = points.front();
      const int32_t integer = int32_t(mode >> 4 & 1);
      if (integer)
        for (auto& p : points) {
          p.iX >>= 6;
          p.iY >>= 6;
        }
      StrokePolyline(&o, points.data(), int32_t(points.size()), in.Signed(255) * 64, integer);
      break;
    }
    default: {  // arcs
      const int32_t arcs = in.Small(8);
      for (int32_t i = 0; i < arcs; ++i) {
        const VornBase::TPoint centre{Coordinate(in, w, false), Coordinate(in, h, false)};
        const VornBase::TPoint start{Coordinate(in, w, false), Coordinate(in, h, false)};
        const VornBase::TPoint end{Coordinate(in, w, false), Coordinate(in, h, false)};
        if (AddArc(&o, centre, start, end, int32_t(in.Byte() & 1), 0) != 0) break;
      }
    }
  }
  Rasterise(in, o, w, h);
  return 0;
}
