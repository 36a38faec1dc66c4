// The graphics context base: state setters with dirty bits, the pen size
// under the context's transform, and the drawing built on the primitives of
// each context kind (outlines, rectangles, decorations, points and lines).
#include "vornrender/graphicscontext.h"

#include <cmath>

#include "vornbase/fixed.h"
#include "vornrender/errors.h"
#include "vornrender/renderingengine.h"
#include "vornrender/stroke.h"

namespace VornRender {

namespace {

// Holds a context's foreground (or background) colour at another value for
// a scope.
class TColourSwap {
 public:
  // The old colour is read in the initialiser list, before Set changes it. Both changes go through
  // the public setters, so dirty bits are raised on the way in and out, or not at all when the two
  // colours are equal.
  TColourSwap(CGraphicsContext* c, bool foreground, uint32_t colour)
      : c_(c), foreground_(foreground), saved_(foreground ? c->ForegroundColor() : c->BackgroundColor()) {
    Set(colour);
  }
  // Runs on early error returns too, so a failed draw leaves the context's colours as they were.
  ~TColourSwap() { Set(saved_); }
  TColourSwap(const TColourSwap&) = delete;
  TColourSwap& operator=(const TColourSwap&) = delete;

 private:
  void Set(uint32_t colour) {
    if (foreground_)
      c_->SetForegroundColor(colour);
    else
      c_->SetBackgroundColor(colour);
  }
  CGraphicsContext* c_;
  bool foreground_;
  uint32_t saved_;
};

// 16.16 to whole pixels, halves upwards: 0x18000 (1.5) gives 2 and -0x8000 gives 0. The sum is
// 64-bit so that values near INT32_MAX don't overflow.
inline int32_t RoundToPixels(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }

}  // namespace

// The engine may be null: SetTransform then leaves the pen size alone, and stroking answers
// KErrNoEngine.
CGraphicsContext::CGraphicsContext(CRenderingEngine* engine) : engine_(engine) {}

CGraphicsContext::~CGraphicsContext() = default;

// The base takes no map, so BuildCoverageMap on a context without its own version answers
// KErrNotSupported.
int32_t CGraphicsContext::SetCoverageMap(const uint8_t*) { return KErrNotSupported; }

// ---- state ----

void CGraphicsContext::SetTarget(TBitmap* bitmap) {
  // Marked dirty even for the same pointer, unlike the colour and clip setters, which skip equal
  // values.
  state_.target = bitmap;
  dirty_ |= KDirtyTarget;
}

void CGraphicsContext::SetClipRect(const VornBase::TRect& rect) {
  if (rect.SameBounds(state_.clipRect)) return;
  state_.clipRect = rect;
  dirty_ |= KDirtyClip;
}

void CGraphicsContext::SetForegroundColor(uint32_t colour) {
  if (colour == state_.foregroundColor) return;
  state_.foregroundColor = colour;
  dirty_ |= KDirtyForeground;
}

void CGraphicsContext::SetBackgroundColor(uint32_t colour) {
  if (colour == state_.backgroundColor) return;
  state_.backgroundColor = colour;
  dirty_ |= KDirtyBackground;
}

void CGraphicsContext::SetRenderMode(int32_t mode) {
  if (mode != state_.renderMode) {
    state_.renderMode = mode;
    dirty_ |= KDirtyRenderMode;
  }
  // Called even when the mode is unchanged; the thin flag depends on the mode, the transform and
  // the pen size together.
  UpdateThinPen();
}

void CGraphicsContext::SetBlendMode(int32_t mode) {
  if (mode == state_.blendMode) return;
  state_.blendMode = mode;
  dirty_ |= KDirtyBlendMode;
}

void CGraphicsContext::SetAlpha(int32_t value) {
  // Narrowed before the compare, so that the compare is with the form that is stored: 0x1FF after
  // 0xFF changes nothing and raises no dirty bit.
  const uint8_t a = uint8_t(value);
  if (a == state_.alpha) return;
  state_.alpha = a;
  dirty_ |= KDirtyAlpha;
}

void CGraphicsContext::SetTransform(const VornBase::TTransform& transform) {
  if (transform == state_.transform) return;
  state_.transform = transform;
  dirty_ |= KDirtyTransform;
  if (engine_) {
    // The engine must have the new transform before its pen size is read. The shift by 10 turns
    // the 26.6 size into 16.16.
    engine_->SetPenTransform(transform);
    penWidth_ = VornBase::WrapShl(engine_->PenWidth(), 10);
    penHeight_ = VornBase::WrapShl(engine_->PenHeight(), 10);
  }
  const int32_t w = RoundToPixels(penWidth_), h = RoundToPixels(penHeight_);
  // The box spans exactly w by h pixels around the origin, with the odd pixel to the right and
  // below: w = 3 gives -1 to 2.
  penBox_.left = -(w / 2);
  penBox_.top = -(h / 2);
  penBox_.right = w + penBox_.left;
  penBox_.bottom = h + penBox_.top;
  UpdateThinPen();
}

void CGraphicsContext::SetScale(VornBase::TFixed sx, VornBase::TFixed sy) {
  VornBase::TTransform t;
  // Negative scales become 0, so this call can't mirror the drawing.
  t.Set(sx < 0 ? 0 : sx, 0, 0, sy < 0 ? 0 : sy, 0, 0);
  SetTransform(t);
}

void CGraphicsContext::UpdateThinPen() {
  bool thin = false;
  if (state_.renderMode == KRenderMono) {
    // Both tests mean at most 1.5 pixels, since 0x18001 is excluded for the width.
    const bool small = penWidth_ < 0x18001 && penHeight_ <= 0x18000;
    const int64_t area = int64_t(penBox_.right - penBox_.left) * (penBox_.bottom - penBox_.top);
    // Without rotation or skew a larger pen still counts as thin while its box covers at most 9
    // pixels, such as 3 x 3.
    const bool axisAligned = state_.transform.iB == 0 && state_.transform.iC == 0 && area <= 9;
    thin = small || axisAligned;
  }
  thinPen_ = thin ? 1 : 0;
}

int32_t CGraphicsContext::EngineStateFlag() const {
  return engine_ && engine_->StateFlag() != 0 ? 1 : 0;
}

VornBase::TRect CGraphicsContext::TargetClip(const TBitmap& target) const {
  VornBase::TRect r(0, 0, target.width, target.height);
  // The clip is cut to the bitmap, so a clip rectangle larger than the target can't lead to pixels
  // outside it.
  r.Intersect(state_.clipRect);
  return r;
}

// ---- drawing ----

int32_t CGraphicsContext::DrawOutline(const COutline& outline, int32_t precision, int32_t fillMode,
                                      const VornBase::TTransform*, int32_t x, int32_t y) {
  // The transform argument is not used. The outline is filled only, moved by (x, y).
  const VornBase::TPoint offset(x, y);
  return DrawOutline(static_cast<const MPath&>(outline), precision, fillMode, 0, &offset);
}

int32_t CGraphicsContext::DrawOutline(const MPath& path, int32_t precision, int32_t fill,
                                      int32_t stroke, const VornBase::TPoint* offset) {
  // With neither fill nor stroke this succeeds before the precision is looked at.
  if (!fill && !stroke) return 0;
  if (precision < 0 || precision > 31) return KErrBadArgument;
  const COutline* outline = dynamic_cast<const COutline*>(&path);
  COutline* converted = nullptr;
  const bool moved = offset && (offset->iX || offset->iY);
  // The primitives take a COutline in 26.6, so a path of another kind or precision is converted. A
  // moved stroke is converted as well, because StrokeAndFill has no offset parameter; the offset
  // then goes into the copied points and is cleared, so that FillOutline doesn't apply it twice.
  if (precision != 6 || !outline || (stroke && moved)) {
    int32_t err;
    converted = COutline::NewFromPath(&err, path, precision, offset ? offset->iX : 0,
                                      offset ? offset->iY : 0);
    if (!converted) return err;
    outline = converted;
    offset = nullptr;
  }
  // The fill comes first so that the stroke lies over it; a failed fill skips the stroke. The
  // converted copy is deleted after both, whatever the result.
  int32_t err = 0;
  if (fill) err = FillOutline(*outline, offset);
  if (stroke && !err) err = StrokeAndFill(*outline);
  delete converted;
  return err;
}

int32_t CGraphicsContext::StrokeAndFill(const MPath& path) {
  if (!engine_) return KErrNoEngine;
  // Set again for each stroke, because SetTransform returns early for an unchanged transform and
  // leaves the engine's pen as it is.
  engine_->SetPenTransform(state_.transform);
  // The strokes of all contours are gathered here and filled in one call. An error in any contour
  // returns before anything is painted.
  COutline stroked;
  for (int32_t i = 0, n = path.ContourCount(); i < n; ++i) {
    const TOutlinePoint *b, *e;
    path.GetContour(i, &b, &e);
    if (e == b) continue;
    const int32_t err = StrokeContourRuns(&stroked, engine_->Pen(), b, int32_t(e - b), 0);
    if (err) return err;
  }
  // Strokes are painted in the background colour.
  TColourSwap swap(this, true, state_.backgroundColor);
  return FillOutline(stroked, nullptr);
}

// Works in whole pixels (precision 0), so DrawOutline converts the path to 26.6. With
// useForeground 0 the background colour stands in as the foreground until the fill is done.
int32_t CGraphicsContext::FillRect(const VornBase::TRect& r, int32_t useForeground) {
  if (r.IsEmpty()) return 0;
  TOutlinePoint pts[4] = {{0, r.iLeft, r.iTop, KPointOnCurve},
                          {0, r.iRight, r.iTop, KPointOnCurve},
                          {0, r.iRight, r.iBottom, KPointOnCurve},
                          {0, r.iLeft, r.iBottom, KPointOnCurve}};
  TSimplePath path(pts, 4);
  if (useForeground) return DrawOutline(path, 0, 1, 0, nullptr);
  TColourSwap swap(this, true, state_.backgroundColor);
  return DrawOutline(path, 0, 1, 0, nullptr);
}

// A path of one point, stroked with the engine's pen and so painted in the background colour.
int32_t CGraphicsContext::DrawPoint(int32_t x, int32_t y, int32_t precision) {
  TOutlinePoint p{0, x, y, KPointOnCurve};
  TSimplePath path(&p, 1);
  return DrawOutline(path, precision, 0, 1, nullptr);
}

// Stroked like DrawPoint, so the line too takes the background colour; a caller who wants the
// foreground swaps it in first, as DrawDecoration does.
int32_t CGraphicsContext::DrawLine(const VornBase::TPoint& from, const VornBase::TPoint& to,
                                   int32_t precision) {
  TOutlinePoint p[2] = {{0, from.iX, from.iY, KPointOnCurve}, {0, to.iX, to.iY, KPointOnCurve}};
  TSimplePath path(p, 2);
  return DrawOutline(path, precision, 0, 1, nullptr);
}

namespace {

// A wave point's 16.16 coordinate (held in a double) in 26.6: the 16.16 value
// truncated and rounded to 26.6 as integer code would, computed in double so
// that points past 32,767 pixels keep their place; saturates at 26.6's range.
int32_t WaveTo26_6(double v) {
  // One pixel, 65536.0, gives floor(64.5) = 64.
  return VornBase::SaturateDouble(std::floor((std::trunc(v) + 512.0) / 1024.0));
}

}  // namespace

int32_t CGraphicsContext::DrawDecoration(int32_t kind, const VornBase::TPoint& s,
                                         const VornBase::TPoint& e) {
  // The thickness of a straight decoration is the pen height in pixels, at least 1 so that a thin
  // pen still leaves a line.
  int32_t t = RoundToPixels(penHeight_);
  if (t < 1) t = 1;
  if (kind == KDecorationWavy) {
    // A zig-zag one pen height to either side of the line, two pen heights
    // apart along it, stroked in batches of up to 16 points.
    const double dx = double(e.iX) - s.iX, dy = double(e.iY) - s.iY;
    const double length = std::sqrt(dx * dx + dy * dy) * 65536.0;
    // A line of no length draws nothing, and the divisions by length below are never reached with
    // 0.
    if (!(length > 0)) return 0;
    // The half pixel minimum also keeps the step of 2 * h above zero, without which the loop would
    // not end.
    const double h = penHeight_ > 0x8000 ? double(penHeight_) : double(0x8000);
    const double ux = dx * 65536.0 / length, uy = dy * 65536.0 / length;
    // The line's unit direction turned by a right angle; side picks which way the point is pushed.
    const double nx = -uy, ny = ux;
    // Strokes take the background colour, so the foreground is put there for the length of the
    // drawing.
    TColourSwap swap(this, false, state_.foregroundColor);
    TOutlinePoint batch[16];
    int32_t count = 0;
    double along = 0;
    int32_t side = 1;
    for (;;) {
      const bool last = along >= length;
      // The last point is pulled back onto the line's end. A 10 pixel line with h of 1 pixel gets
      // points at 0, 2, 4, 6, 8 and 10.
      if (last) along = length;
      const double px = double(s.iX) * 65536.0 + ux * along + nx * h * side;
      const double py = double(s.iY) * 65536.0 + uy * along + ny * h * side;
      batch[count++] = {0, WaveTo26_6(px), WaveTo26_6(py), KPointOnCurve};
      if (count == 16 || last) {
        TSimplePath path(batch, count);
        const int32_t err = DrawOutline(path, 6, 0, 1, nullptr);
        if (err || last) return err;
        // The next batch goes on from this batch's last point.
        batch[0] = batch[count - 1];
        count = 1;
      }
      along += 2 * h;
      side = -side;
    }
  }
  if (s.iY == e.iY) {
    const int32_t x0 = s.iX < e.iX ? s.iX : e.iX, x1 = s.iX < e.iX ? e.iX : s.iX;
    // A thickness of 3 at y = 10 covers rows 9 to 11: y0 = 10 - 1 and y1 = 12, exclusive.
    const int32_t y0 = VornBase::WrapSub(s.iY, t / 2), y1 = VornBase::WrapAdd(y0, t);
    if (kind == KDecorationSolid) return FillRect(VornBase::TRect(x0, y0, x1, y1), 1);
    // Dashes are two thicknesses long with a gap of one; the other pattern has marks and gaps of
    // one thickness each.
    const int64_t period = kind == KDecorationDashed ? 3 * int64_t(t) : 2 * int64_t(t);
    const int64_t dash = kind == KDecorationDashed ? 2 * int64_t(t) : int64_t(t);
    // The pattern is counted from x = 0 and not from the line's start, so neighbouring pieces line
    // up. For dashes with t = 2 and x0 = -5 the remainder is 1, the first dash starts at -6 and is
    // cut to -5.
    int64_t mod = int64_t(x0) % period;
    if (mod < 0) mod += period;
    for (int64_t start = int64_t(x0) - mod; start < x1; start += period) {
      // The first dash may end before x0; it then becomes an empty rectangle, which FillRect
      // skips.
      const int64_t l = start < x0 ? x0 : start, r = start + dash > x1 ? x1 : start + dash;
      const int32_t err = FillRect(VornBase::TRect(int32_t(l), y0, int32_t(r < l ? l : r), y1), 1);
      if (err) return err;
    }
    return 0;
  }
  // A line that isn't level can't be made of upright rectangles, so it is stroked with the pen,
  // again with the foreground swapped in.
  TOutlinePoint p[2] = {{0, s.iX, s.iY, KPointOnCurve}, {0, e.iX, e.iY, KPointOnCurve}};
  TSimplePath path(p, 2);
  TColourSwap swap(this, false, state_.foregroundColor);
  return DrawOutline(path, 0, 0, 1, nullptr);
}

// ---- free helpers ----

void TransformPoint(VornBase::TPoint* out, VornBase::TFixed distance, const VornBase::TPoint& from,
                    const VornBase::TPoint& to) {
  VornBase::TTransform t;
  // The vector (distance, 0) is turned by a rotation built from the direction of from to to, then
  // added to from with wrapping arithmetic.
  t.Rotate(VornBase::WrapSub(to.iX, from.iX), VornBase::WrapSub(to.iY, from.iY));
  VornBase::TFixed x = distance, y = 0;
  t.Apply(&x, &y);
  *out = VornBase::TPoint(VornBase::WrapAdd(from.iX, x), VornBase::WrapAdd(from.iY, y));
}

namespace {

// (v / 65536) ^ (s / 65536) x 65536, rounded; 0 for v <= 0.
int32_t Power(int32_t v, VornBase::TFixed s) {
  // An exponent of 0 gives one (0x10000) even for v <= 0; otherwise such values give 0 without
  // reaching FixPow.
  if (v <= 0) return s == 0 ? 0x10000 : 0;
  return VornBase::FixPow(&v, s);
}

inline uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int32_t ComputeCoverageMap(uint8_t map[256], int32_t kind, VornBase::TFixed strength, int32_t low,
                           int32_t high) {
  if (kind < 0 || kind > 2) return KErrNotSupported;
  int32_t first = 0, end = 256;
  // The limits are rounded from 1/256 steps to whole entries and count only when both are
  // non-zero; otherwise the whole table is curved. Entries outside [first, end) keep their own
  // value.
  if (low != 0 && high != 0) {
    first = (low + 128) >> 8;
    end = (high + 128) >> 8;
  }
  for (int32_t i = 0; i < 256; ++i) {
    map[i] = uint8_t(i);
    if (kind == 0 || i < first || i >= end) continue;
    if (kind == 1) {
      // Coverage 128 is 0x8000, or 0.5; with a strength of 2.0 it becomes 0.25 and the entry is
      // 64.
      map[i] = Clamp255((Power(i << 8, strength) + 128) >> 8);
    } else {
      // Coverage is spread over -1 to just under 1 about the middle, and the curve is mirrored
      // there. With a strength of 2.0, 192 is 0.5, becomes 0.25 and ends as 160, while 64 ends as
      // 96.
      const int32_t e = i * 512 - 0x10000;
      const int32_t p = e >= 0 ? Power(e, strength) : -Power(-e, strength);
      map[i] = Clamp255(((p + 0x10000) / 2 + 128) >> 8);
    }
  }
  return 0;
}

int32_t BuildCoverageMap(CGraphicsContext* target, int32_t kind, VornBase::TFixed strength,
                         int32_t low, int32_t high) {
  uint8_t map[256];
  const int32_t err = ComputeCoverageMap(map, kind, strength, low, high);
  if (err) return err;
  // Tested after the map is computed, so an unknown kind is reported even when the target is null.
  if (!target) return KErrBadArgument;
  return target->SetCoverageMap(map);
}

}  // namespace VornRender
