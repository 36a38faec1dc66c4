// The graphics context: the drawing target of the rendering library. Glyphs
// draw themselves into one (bitmaps with DrawBitmap, outlines with
// DrawOutline) and the layout draws rectangles and decorations through it.
// The context keeps the drawing state (target, clip, colours, modes, alpha,
// transform, pen) and records every change as a dirty bit; a context kind
// applies the dirty state at its next drawing call (Flush). Outline filling,
// rectangles, decorations and stroke glyphs are built here on top of the
// primitives each kind supplies.
// Used by the glyphs, the layout and the Text API.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/geometry.h"
#include "vornrender/bitmap.h"
#include "vornrender/outline.h"
#include "vornrender/path.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CRenderingEngine;

// Dirty bits. Bits 0x100 and above have no setter: they are set only when
// everything is marked dirty (0xFFFF at construction).
enum : uint16_t {
  KDirtyTarget = 0x1,
  KDirtyClip = 0x2,
  KDirtyForeground = 0x4,
  KDirtyBackground = 0x8,
  KDirtyRenderMode = 0x10,
  KDirtyBlendMode = 0x20,
  KDirtyAlpha = 0x40,
  KDirtyTransform = 0x80,
  KDirtyOther = 0x100,
  KDirtyAll = 0xFFFF,
};

// Context kinds (Kind()).
enum : int32_t { KContextBitmap = 0, KContextOpenVG = 4, KContextPath = 5 };

// Render modes: 1 and 3 draw with 1-bit coverage, all others (2 by
// default, 4) with 8-bit coverage.
enum : int32_t {
  KRenderMono = 1,
  KRenderGrey = 2,
  KRenderMonoSubpixel = 3,
  KRenderGrey4 = 4,
};
// Blend modes: 1 combines coverage by maximum, any other value by screening.
enum : int32_t { KBlendScreen = 0, KBlendMaximum = 1 };

// Decoration kinds of DrawDecoration.
enum : int32_t {
  KDecorationSolid = 0,
  KDecorationDashed = 1,
  KDecorationDotted = 2,
  KDecorationWavy = 3,
};

// Flag byte of the draw state: reverses the bias by which the thin pen
// rounds curve pixels (set for Hangul syllables).
enum : uint8_t { KDrawStateBiasFlag = 1 };

// The drawing state, copied as a whole between contexts.
struct TDrawState {
  int32_t lead = 0;
  TBitmap* target = nullptr;  // the pending target (not owned)
  VornBase::TRect clipRect{int32_t(0x80000000u), int32_t(0x80000000u), 0x7FFFFFFF, 0x7FFFFFFF};
  uint32_t foregroundColor = 0;  // 0xTTRRGGBB, TT the transparency
  uint32_t backgroundColor = 0;
  int32_t renderMode = KRenderGrey;
  int32_t blendMode = KBlendScreen;
  VornBase::TTransform transform;
  uint8_t alpha = 255;
  uint8_t flags = 0;
};

// A pixel box around the pen's centre, in whole pixels.
struct TPenBox {
  int32_t left = 0, top = 0, right = 1, bottom = 1;
};

class CGraphicsContext : public VornBase::Root, public MGlyphTarget {
 public:
  explicit CGraphicsContext(CRenderingEngine* engine);
  virtual ~CGraphicsContext();
  CGraphicsContext(const CGraphicsContext&) = delete;
  CGraphicsContext& operator=(const CGraphicsContext&) = delete;

  // ---- the kind's operations ----
  // 0 bitmap contexts, 4 OpenVG contexts, 5 outline collection.
  virtual int32_t Kind() const = 0;
  // Draws a glyph bitmap with its top-left corner at (x, y).
  int32_t DrawBitmap(const TBitmap& bitmap, int32_t x, int32_t y) override = 0;
  // Applies the dirty state.
  virtual int32_t Flush() = 0;
  // Fills and/or strokes a path whose coordinates carry `precision`
  // fractional bits, moved by the offset (in the path's units) when given.
  // The stroke is painted in the background colour with the engine's pen
  // under this context's transform.
  virtual int32_t DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke,
                              const VornBase::TPoint* offset);
  // Fills a rectangle (pixels) in the foreground colour, or the background
  // colour when useForeground is 0.
  virtual int32_t FillRect(const VornBase::TRect& rect, int32_t useForeground);
  // A 256-byte table mapping coverage before blending, or none.
  virtual const uint8_t* CoverageTable() { return nullptr; }
  // Installs a coverage map: 4 (not supported).
  virtual int32_t SetCoverageMap(const uint8_t* map);
  // The current target bitmap (flushes first), or none.
  virtual TBitmap* Target() { return nullptr; }
  // Bracket a run of drawing calls (contexts that need it).
  virtual int32_t BeginDraw() { return 0; }
  virtual int32_t EndDraw() { return 0; }
  // A decoration line from start to end (pixels): KDecorationSolid,
  // KDecorationDashed, KDecorationDotted or KDecorationWavy.
  virtual int32_t DrawDecoration(int32_t kind, const VornBase::TPoint& start,
                                 const VornBase::TPoint& end);

  // The glyphs' entry: an outline glyph (26.6, fill mode, position x 64).
  int32_t DrawOutline(const COutline& outline, int32_t precision, int32_t fillMode,
                      const VornBase::TTransform* transform, int32_t x, int32_t y) final;

  // ---- state ----
  // Stores the pending target; always marks it dirty.
  void SetTarget(TBitmap* bitmap);
  void SetClipRect(const VornBase::TRect& rect);
  void SetForegroundColor(uint32_t colour);
  void SetBackgroundColor(uint32_t colour);
  void SetRenderMode(int32_t mode);
  void SetBlendMode(int32_t mode);
  void SetAlpha(int32_t value);
  // Also sets the engine's pen transform and takes the pen size from it.
  void SetTransform(const VornBase::TTransform& transform);
  // A pure scale (negative values as 0).
  void SetScale(VornBase::TFixed sx, VornBase::TFixed sy);

  const TDrawState& State() const { return state_; }
  TDrawState& MutableState() { return state_; }
  const VornBase::TRect& ClipRect() const { return state_.clipRect; }
  uint32_t ForegroundColor() const { return state_.foregroundColor; }
  uint32_t BackgroundColor() const { return state_.backgroundColor; }
  int32_t RenderMode() const { return state_.renderMode; }
  int32_t BlendMode() const { return state_.blendMode; }
  int32_t Alpha() const { return state_.alpha; }
  const VornBase::TTransform& Transform() const { return state_.transform; }
  uint16_t DirtyBits() const { return dirty_; }
  void SetDirtyBits(uint16_t bits) { dirty_ = bits; }
  // The engine's pen size under this context's transform (16.16 pixels).
  int32_t PenWidth() const { return penWidth_; }
  int32_t PenHeight() const { return penHeight_; }
  const TPenBox& PenBox() const { return penBox_; }
  bool ThinPen() const { return thinPen_ != 0; }
  CRenderingEngine* Engine() const { return engine_; }
  // 1 when the context has an engine whose state word is nonzero.
  int32_t EngineStateFlag() const;

  // ---- drawing helpers ----
  // A dot or a line stroked with the pen (points with `precision`
  // fractional bits).
  int32_t DrawPoint(int32_t x, int32_t y, int32_t precision);
  int32_t DrawLine(const VornBase::TPoint& from, const VornBase::TPoint& to, int32_t precision);

  // ---- outline drawing ----
  // Fills a 26.6 outline, moved by the offset (26.6) when given, in the
  // foreground colour: straight from the anti-alias spans into 8- and 4-bit
  // targets with the maximum blend, else through a coverage bitmap (on the
  // stack up to 256 bytes) handed to DrawBitmap.
  int32_t FillOutline(const COutline& outline, const VornBase::TPoint* offset);
  // Draws the centre lines of a stroke glyph (26.6) with the pen. flags:
  // one word per contour (bit 0 skips the contour, bit 1 also fills it),
  // or none. Thin pens are stepped pixel by pixel into merged rectangles.
  int32_t DrawStrokes(const COutline& outline, const int32_t* flags, int32_t flagCount);
  // The pixel box the centre lines cover when drawn with the pen box (the
  // context's when none is given).
  void StrokeBounds(const MPath& outline, VornBase::TRect* rect, const TPenBox* penBox = nullptr);

 protected:
  // Recomputes the thin-pen flag from the render mode, pen and transform.
  void UpdateThinPen();
  // The clip of the current target: its bounds inside the clip rectangle.
  VornBase::TRect TargetClip(const TBitmap& target) const;
  // Strokes every contour of a 26.6 path with the engine's pen and fills
  // the result in the background colour.
  int32_t StrokeAndFill(const MPath& path);

  CRenderingEngine* engine_;
  uint16_t dirty_ = KDirtyAll;
  TDrawState state_;
  int32_t penWidth_ = 0x10000;
  int32_t penHeight_ = 0x10000;
  TPenBox penBox_;
  uint8_t thinPen_ = 0;

 private:
  friend class TThinPenStepper;
};

// Maps a point `distance` (16.16) from `from` toward `to`.
void TransformPoint(VornBase::TPoint* out, VornBase::TFixed distance, const VornBase::TPoint& from,
                    const VornBase::TPoint& to);

// Builds a 256-entry coverage map (kind 0 identity, 1 gamma, 2 S-curve;
// strength 16.16, low and high 8.8) and hands it to the context's
// SetCoverageMap, whose answer it returns; other kinds: 4.
int32_t BuildCoverageMap(CGraphicsContext* target, int32_t kind, VornBase::TFixed strength,
                         int32_t low, int32_t high);
// The map itself (exposed for the map's own users and tests).
int32_t ComputeCoverageMap(uint8_t map[256], int32_t kind, VornBase::TFixed strength, int32_t low,
                           int32_t high);

}  // namespace VornRender
