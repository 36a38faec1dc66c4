// Monochrome scan converter with drop-out control: glyph outlines (26.6, y
// down) to 1-bit bitmaps. Pixels are only ever set, never cleared.
// Used by the rendering engine for monochrome glyphs.
#pragma once
#include <cstdint>

#include "vornrender/bitmap.h"
#include "vornrender/outline.h"

namespace VornRender {

class TMonoRaster;

// One-word holder that the engine keeps.
struct TMonoRasterHolder {
  TMonoRaster* iRaster;
};

// Creates a raster over a caller's work buffer (32-bit words; the buffer
// must outlive the raster). Error 1 when memory runs out.
TMonoRasterHolder* NewMonoRaster(int32_t* err, void* workBuffer, int32_t sizeInBytes);
void DeleteMonoRaster(TMonoRasterHolder* holder);

// ORs the outline (26.6; offset may be null) into a 1-bit bitmap (format 0,
// most significant bit first, rows top-down). Answers 0, 0x5245000B for an
// invalid outline, 0x5245000C for a target of another format.
int32_t RenderMono(TMonoRasterHolder* holder, const COutline* outline, TBitmap* bitmap,
                   int32_t flags, const TVec* offset);

}  // namespace VornRender
