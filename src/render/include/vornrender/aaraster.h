// Anti-aliased scan converter: glyph outlines (26.6, y down) to 256-level
// coverage, delivered as horizontal spans.
// Used by the rendering engine for anti-aliased glyphs and outline filling.
#pragma once
#include <cstdint>

#include "vornrender/bitmap.h"
#include "vornrender/outline.h"

namespace VornRender {

// One horizontal run of constant coverage.
struct TSpan {
  int32_t x;         // 16-bit value
  int32_t length;    // 16-bit value
  uint8_t coverage;  // 1..255
  uint8_t pad[3];
};
static_assert(sizeof(TSpan) == 12, "span record is 12 bytes");

// Receiver of spans. The raster clips to [0, Width()) x [0, Height()).
class MRenderSpan {
 public:
  virtual void RenderSpans(int32_t y, int32_t count, const TSpan* spans) = 0;
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;

 protected:
  ~MRenderSpan() = default;
};

// The built-in sink: fills rows of an 8-bit coverage bitmap (format 7).
class TAntiAliasRenderSpan : public MRenderSpan {
 public:
  void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override;
  int32_t Width() override { return iBitmap ? iBitmap->width : 0; }
  int32_t Height() override { return iBitmap ? iBitmap->height : 0; }
  TBitmap* iBitmap = nullptr;
};

// Fill rule flags.
enum : int32_t { KFillEvenOdd = 1 };

class TAntiAliasRaster;

// One-word holder that the engine keeps.
struct TAntiAliasRasterHolder {
  TAntiAliasRaster* iRaster;
};

// Creates a raster over a caller's work area (cells of 16 bytes: capacity =
// size >> 4). The work area must outlive the raster. Error 1 when memory
// runs out.
TAntiAliasRasterHolder* NewAntiAliasRaster(int32_t* err, void* workArea, int32_t size);
void DeleteAntiAliasRaster(TAntiAliasRasterHolder* holder);

// Renders an outline (26.6) into an 8-bit bitmap (format 7), adding its
// coverage values over what the rows held (the spans replace the bytes they
// cover). offset (26.6) may be null.
int32_t RenderAntiAliasedToBitmap(TAntiAliasRasterHolder* holder, const COutline* outline,
                                  TBitmap* bitmap, int32_t fillFlags, const TVec* offset);
int32_t RenderAntiAliasedToSpans(TAntiAliasRasterHolder* holder, const COutline* outline,
                                 MRenderSpan* sink, int32_t fillFlags, const TVec* offset);

}  // namespace VornRender
