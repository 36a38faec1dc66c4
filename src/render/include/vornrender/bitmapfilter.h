// Filters over 1-bit glyph bitmaps: the overstrike filters that smear a
// glyph one pixel down or right without closing its one-pixel gaps, and the
// synthetic emboldening of bitmap glyphs built on them.
// Used by the glyph effects and the bitmap typefaces.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"
#include "vornrender/bitmap.h"

namespace VornRender {

// A filter decides each output pixel from the 5 x 5 neighbourhood of the
// source around it: bit 5 x (4 - r) + (4 - c) holds the source pixel at
// (x - 2 + c, y - 2 + r) (clear outside the source), so the pixel itself is
// bit 12, the one above bit 17 and the one to its left bit 13.
class MBitmapFilter {
 public:
  // The size of the filtered bitmap as {0, 0, right, bottom}.
  virtual void OutputSize(int32_t width, int32_t height, VornBase::TRect* out) = 0;
  // 1 when the output pixel with this neighbourhood is set.
  virtual int32_t PixelSet(uint32_t neighbourhood) = 0;

 protected:
  ~MBitmapFilter() = default;
};

// One row taller: a pixel is inked when it or the pixel above is, unless
// that closes a one-pixel gap between two inked rows.
class TVerticalOverstrikeFilter : public MBitmapFilter {
 public:
  void OutputSize(int32_t width, int32_t height, VornBase::TRect* out) override;
  int32_t PixelSet(uint32_t w) override;
};

// One column wider: a pixel is inked when it or the pixel to its left is,
// unless that closes a one-pixel gap between two inked columns.
class THorizontalOverstrikeFilter : public MBitmapFilter {
 public:
  void OutputSize(int32_t width, int32_t height, VornBase::TRect* out) override;
  int32_t PixelSet(uint32_t w) override;
};

// A new 1-bit bitmap (record from TBitmap::New) with the filter applied to
// a 1-bit bitmap (format 0); error 4 for any other format.
TBitmap* ApplyBitmapFilter(const TBitmap& bitmap, int32_t* err, MBitmapFilter* filter);
// Filter the bitmap and move the result's pixels, size and stride into it.
int32_t ApplyHorizontalOverstrike(TBitmap* bitmap);
int32_t ApplyVerticalOverstrike(TBitmap* bitmap);

// Synthetic bold for 1-bit glyph bitmaps (plain or packed): `horizontal`
// and `vertical` overstrike passes, each followed by the repair of short
// and long slits. Error 4 for other depths.
int32_t EmboldenBitmap(TBitmap* bitmap, int32_t horizontal, int32_t vertical);

}  // namespace VornRender
