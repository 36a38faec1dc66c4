// The span sink that writes anti-aliased spans straight into an 8-bit or a
// 4-bit coverage bitmap, keeping the larger coverage, inside a clip.
// Used where outline glyphs are rendered into coverage bitmaps.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"
#include "vornrender/aaraster.h"
#include "vornrender/bitmap.h"

namespace VornRender {

class TRenderSpanToIntensityMap : public MRenderSpan {
 public:
  // The 8-bit writer for format 7, the 4-bit writer (coverage / 17 per
  // nibble) for any other format. Spans are cut to the clip (when given)
  // and always to the bitmap.
  explicit TRenderSpanToIntensityMap(TBitmap* bitmap, const VornBase::TRect* clip = nullptr);
  void RenderSpans(int32_t y, int32_t count, const TSpan* spans) override;
  int32_t Width() override { return bitmap_->width; }
  int32_t Height() override { return bitmap_->height; }

 private:
  TBitmap* bitmap_;
  VornBase::TRect clip_;
  bool eightBit_;
};

}  // namespace VornRender
