// The bitmap graphics context: draws into a pixel bitmap in memory with the
// software blitters. Coverage targets (1-, 4-, 8-bit) combine by maximum or
// screening; colour targets (RGB565, 32-bit) blend the foreground colour by
// coverage and alpha; 1-bit column-layout targets take 1-bit glyphs.
// Used by the Text API's graphics contexts over memory bitmaps.
#pragma once
#include <cstdint>

#include "vornrender/glyphbitmap.h"
#include "vornrender/graphicscontext.h"

namespace VornRender {

class CBitmapGraphicsContext : public CGraphicsContext {
 public:
  // With a model context: its coverage table, transform and draw state
  // (not its pending target), everything but the target and transform
  // marked dirty; then SetTarget(target).
  CBitmapGraphicsContext(CRenderingEngine* engine, TBitmap* target = nullptr,
                         CGraphicsContext* model = nullptr);
  CBitmapGraphicsContext(CRenderingEngine* engine, TBitmap* target, const uint8_t* coverageTable);
  ~CBitmapGraphicsContext() override;

  using CGraphicsContext::DrawOutline;
  int32_t Kind() const override { return KContextBitmap; }
  int32_t DrawBitmap(const TBitmap& bitmap, int32_t x, int32_t y) override;
  int32_t Flush() override;
  int32_t FillRect(const VornBase::TRect& rect, int32_t useForeground) override;
  const uint8_t* CoverageTable() override { return coverageTable_; }
  TBitmap* Target() override;

  // Queries of the per-format blitters: a blend cache they may use and an
  // 8-bit alpha plane beside the target (none here).
  virtual TBlendCache* BlendCache() { return nullptr; }
  virtual TBitmap* AlphaPlane() { return nullptr; }
  // Called after each drawing operation with the rectangle it touched.
  virtual void DrawnArea(const VornBase::TRect& rect) {}

  TBitmap* CurrentTarget() const { return target_; }
  const VornBase::TRect& EffectiveClip() const { return effectiveClip_; }
  bool FastInk() const { return fastInk_ != 0; }
  void SetCoverageTable(const uint8_t* table) { coverageTable_ = table; }

 private:
  void BlitCoverageTo32(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& area);
  void BlitColumn(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& area);
  void BlitToColour(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& area);
  void BlitColourToCoverage(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& area);
  void BlitCoverage(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& area,
                    bool inside);
  void SetPoint(int32_t x, int32_t y, int32_t useForeground);

  TBitmap* target_ = nullptr;
  VornBase::TRect effectiveClip_;
  const uint8_t* coverageTable_ = nullptr;
  uint8_t fastInk_ = 0;
  // The RGB565 blitter's memo when no blend cache is offered.
  TBlendCache ownCache_;
  uint32_t cacheColour_ = 0;
  int32_t cacheAlpha_ = 0;
  const uint8_t* cacheTable_ = nullptr;
  bool cacheValid_ = false;
};

// The value a colour takes in a target's pixels: coverage targets the
// inverted grey level scaled to their depth, RGB565 targets the packed
// colour (bytes exchanged for the big-endian pixel writers), others the
// colour itself.
uint32_t ColourForTarget(const TBitmap& target, uint32_t colour);

}  // namespace VornRender
