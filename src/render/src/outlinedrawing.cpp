// Outlines turned into pixels by a graphics context: filling with the
// engine's scan converters (straight from spans into coverage targets, or
// through a coverage bitmap), the centre lines of stroke glyphs (thin pens
// stepped pixel by pixel into merged rectangles, thick pens stroked and
// filled) and the pixel box such strokes cover.
#include <cmath>
#include <cstring>

#include "vornbase/fixed.h"
#include "vornrender/errors.h"
#include "vornrender/graphicscontext.h"
#include "vornrender/intmath.h"
#include "vornrender/outlinetools.h"
#include "vornrender/renderingengine.h"
#include "vornrender/renderspantointensitymap.h"
#include "vornrender/stroke.h"

namespace VornRender {

// ---- the span sink ----

TRenderSpanToIntensityMap::TRenderSpanToIntensityMap(TBitmap* bitmap, const VornBase::TRect* clip)
    : bitmap_(bitmap), eightBit_(bitmap->format == KFormat8Bit) {
  // The clip is cut to the bitmap, so the spans drawn later cannot index outside its rows.
  clip_ = VornBase::TRect(0, 0, bitmap->width, bitmap->height);
  if (clip) clip_.Intersect(*clip);
}

// Each pixel keeps the larger of its old and new coverage, so overlapping spans do not add up and
// their order does not matter.
void TRenderSpanToIntensityMap::RenderSpans(int32_t y, int32_t count, const TSpan* spans) {
  if (y < clip_.iTop || y >= clip_.iBottom || !bitmap_->data) return;
  uint8_t* row = bitmap_->data + size_t(y) * size_t(bitmap_->stride);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = spans[i].coverage;
    if (c <= 0) continue;
    // 64 bits keep the start plus the length from overflowing before both are held to the clip.
    int64_t x0 = spans[i].x, x1 = int64_t(spans[i].x) + spans[i].length;
    if (x0 < clip_.iLeft) x0 = clip_.iLeft;
    if (x1 > clip_.iRight) x1 = clip_.iRight;
    if (eightBit_) {
      for (int64_t x = x0; x < x1; ++x)
        if (row[x] < c) row[x] = uint8_t(c);
    } else {
      // Coverage 0 to 255 is scaled to 0 to 15: 255 gives 15, 17 gives 1, and 16 or less gives 0
      // and is skipped.
      const uint32_t n = uint32_t(c) / 17;
      if (!n) continue;
      for (int64_t x = x0; x < x1; ++x) {
        uint8_t& b = row[x >> 1];
        // Two pixels share a byte, the even one in the high half: pixel 5 is the low half of byte
        // 2.
        const int shift = (x & 1) ? 0 : 4;
        if (((b >> shift) & 15u) < n) b = uint8_t((b & ~(15u << shift)) | (n << shift));
      }
    }
  }
}

// ---- filling ----

int32_t CGraphicsContext::FillOutline(const COutline& outline, const VornBase::TPoint* offset) {
  const int32_t mode = state_.renderMode;
  TBitmap* target = Target();
  const bool mono = mode == KRenderMono || mode == KRenderMonoSubpixel;
  if (!engine_) return KErrNoEngine;
  TVec given{offset ? offset->iX : 0, offset ? offset->iY : 0};
  // The sink writes the maximum of old and new coverage, so the direct way is open only when that
  // is the blend mode asked for. One-bit modes, other targets and other blends go through a
  // bitmap.
  if (!mono && target && target->data && (target->format == KFormat8Bit || target->format == KFormat4Bit) &&
      state_.blendMode == KBlendMaximum) {
    // Spans straight into the target, inside its clip.
    const VornBase::TRect clip = TargetClip(*target);
    if (clip.IsEmpty()) return 0;
    TRenderSpanToIntensityMap sink(target, &clip);
    return engine_->ScanConvertSpans(outline, &sink, offset ? &given : nullptr, 0);
  }
  VornBase::TRect box;
  int32_t err = GetExactBounds(outline, &box, nullptr, offset);
  if (err) return err;
  // Only what the target can show is scan-converted (outlines come from
  // font files, so their size is not to be trusted).
  if (target) box.Intersect(TargetClip(*target));
  if (box.IsEmpty()) return 0;
  int64_t left = box.iLeft, right = box.iRight;
  if (mono) {
    // One-bit rows are widened to whole bytes: 13 to 21 becomes 8 to 24, two bytes per row.
    // Masking also rounds negative values down, so -3 gives -8.
    left = left & ~int64_t(7);
    right = (right + 7) & ~int64_t(7);
  }
  // Taken in 64 bits, because the difference of two 32-bit edges can exceed 32 bits.
  const int64_t width = right - left, height = int64_t(box.iBottom) - box.iTop;
  if (width > 0x7FFFFFF || height > 0x7FFFFFF) return KErrNoMemory;
  const int64_t rowBytes = mono ? width / 8 : width;
  // Moves the box's corner to the bitmap's origin, in 1/64 pixel: a left edge of 8 gives -512,
  // plus the caller's offset.
  const TVec scan{VornBase::WrapAdd(VornBase::WrapMul(int32_t(-left), 64), given.x),
                  VornBase::WrapAdd(VornBase::WrapMul(-box.iTop, 64), given.y)};
  alignas(4) uint8_t stack[256];
  TBitmap local;
  TBitmap* bitmap;
  // Small glyphs, up to 16 by 16 in grey for instance, are converted on the stack and need no
  // allocation.
  if (rowBytes * height <= 256) {
    // Cleared because the scan converter's output is drawn as a whole, including pixels it may not
    // have written.
    std::memset(stack, 0, sizeof stack);
    local.format = mono ? KFormat1Bit : KFormat8Bit;
    local.width = int32_t(width);
    local.height = int32_t(height);
    local.stride = int32_t(rowBytes);
    local.data = stack;
    bitmap = &local;
  } else {
    bitmap = TBitmap::New(&err, mono ? KFormat1Bit : KFormat8Bit, int32_t(width), int32_t(height));
    if (!bitmap) return err;
  }
  err = engine_->ScanConvert(outline, bitmap, &scan, 0);
  // The bitmap goes back to where its corner was cut out; colour, clip and blending are left to
  // DrawBitmap.
  if (!err) err = DrawBitmap(*bitmap, int32_t(left), box.iTop);
  if (bitmap != &local) TBitmap::DeleteRecord(bitmap);
  return err;
}

// ---- the thin pen ----

// Steps the centre line of a contour pixel by pixel. Pixels are stamped
// with the pen box; the last two stamps stay pending so that the corner of
// an L can be dropped, and boxes that line up are merged into one pending
// rectangle before they are painted (in the background colour).
class TThinPenStepper {
 public:
  explicit TThinPenStepper(CGraphicsContext* c) : c_(c) {}

  int32_t Contour(const TOutlinePoint* pts, int32_t n);

 private:
  struct TPix {
    int32_t x, y;
  };
  struct TPiece {
    // Two, three or four points are in use for kinds 0, 1 and 2; the rest stay zero.
    TVec p[4];
    int32_t kind;  // 0 straight, 1 conic, 2 cubic
  };

  int32_t Piece(const TPiece& piece, bool* runStarted, bool* reversed);
  int32_t Segment(TPix a, TPix b);
  int32_t Curve(const TPiece& piece);
  int32_t Stamp(TPix p);
  int32_t Merge(TPix p);
  int32_t FlushStamps();
  int32_t Paint(const VornBase::TRect& r) { return r.IsEmpty() ? 0 : c_->FillRect(r, 0); }
  // The pen box is relative to the pixel and its right and bottom edges are exclusive, as in the
  // rectangle made from it.
  VornBase::TRect Box(TPix p) const {
    const TPenBox& b = c_->penBox_;
    return VornBase::TRect(p.x + b.left, p.y + b.top, p.x + b.right, p.y + b.bottom);
  }

  CGraphicsContext* c_;
  // The older stamp is at 0, the newer at 1; count_ tells how many are valid.
  TPix pending_[2] = {};
  int32_t count_ = 0;
  VornBase::TRect rect_;  // the pending rectangle (empty: none)
};

namespace {
// Rounds 26.6 to the nearest pixel, halves upwards: 95 gives 1, 96 gives 2, -32 gives 0. The sum
// is 64-bit, so coordinates near the limit do not overflow.
inline int32_t ToPixel(int32_t v) { return int32_t((int64_t(v) + 32) >> 6); }
}  // namespace

// The contour is stepped as an open line from its first point to its last; no segment leads back
// to the start. The first point is taken as the start whatever its type.
int32_t TThinPenStepper::Contour(const TOutlinePoint* pts, int32_t n) {
  if (n <= 0) return 0;
  int32_t err = 0;
  bool runStarted = false, reversed = false;
  TVec last{pts[0].x, pts[0].y};
  // A single point becomes one dot of the pen.
  if (n == 1) {
    err = Stamp(TPix{ToPixel(last.x), ToPixel(last.y)});
    if (!err) err = FlushStamps();
    return err;
  }
  // Cut the contour into pieces at its on-curve points.
  TVec controls[64];
  int32_t nc = 0, kind = 0;
  for (int32_t i = 1; i < n && !err; ++i) {
    const TOutlinePoint& q = pts[i];
    const TVec v{q.x, q.y};
    if (q.type != KPointOnCurve) {
      // The first control after an on-curve point sets the kind for the whole piece; the types of
      // those that follow are not looked at.
      const int32_t k = nc ? kind : q.type;
      if (k == KPointConic && nc == 1) {
        // Two conic controls: an on-curve point between them.
        const TVec mid{AvgTrunc(controls[0].x, v.x), AvgTrunc(controls[0].y, v.y)};
        TPiece p{{last, controls[0], mid, {}}, 1};
        err = Piece(p, &runStarted, &reversed);
        // The midpoint starts the next piece and the new control stays as its only one, so nc
        // remains 1.
        last = mid;
        controls[0] = v;
        continue;
      }
      if (k == KPointCubic && nc == 2) {
        // A third cubic control: close the piece at the midpoint.
        const TVec mid{AvgTrunc(controls[1].x, v.x), AvgTrunc(controls[1].y, v.y)};
        TPiece p{{last, controls[0], controls[1], mid}, 2};
        err = Piece(p, &runStarted, &reversed);
        last = mid;
        controls[0] = v;
        nc = 1;
        continue;
      }
      kind = k;
      controls[nc++] = v;
      continue;
    }
    TPiece p{};
    if (nc == 0) {
      p = TPiece{{last, v, {}, {}}, 0};
    } else if (nc == 1) {
      // The number of controls picks the piece, not their type: one makes a conic, two a cubic.
      p = TPiece{{last, controls[0], v, {}}, 1};
    } else {
      p = TPiece{{last, controls[0], controls[1], v}, 2};
    }
    err = Piece(p, &runStarted, &reversed);
    last = v;
    nc = 0;
  }
  // Leaves nothing pending, so the next contour cannot merge with this one or lose a corner to it.
  if (!err) err = FlushStamps();
  return err;
}

int32_t TThinPenStepper::Piece(const TPiece& piece, bool* runStarted, bool* reversed) {
  // A curve ends the run of straight segments; the next straight one chooses its direction afresh.
  if (piece.kind != 0) {
    *runStarted = false;
    return Curve(piece);
  }
  TPix a{ToPixel(piece.p[0].x), ToPixel(piece.p[0].y)};
  TPix b{ToPixel(piece.p[1].x), ToPixel(piece.p[1].y)};
  if (!*runStarted) {
    // The first segment of a run goes downwards.
    *reversed = piece.p[1].y < piece.p[0].y;
    *runStarted = true;
  } else {
    // Flushed between the segments of a run, so that a joint is not taken for the corner of an L
    // and dropped.
    const int32_t err = FlushStamps();
    if (err) return err;
  }
  // Compared in 1/64 pixel, not in pixels: a segment rising by a fraction still counts as sloping.
  const bool horizontal = piece.p[0].y == piece.p[1].y;
  const int32_t err = *reversed ? Segment(b, a) : Segment(a, b);
  // The direction alternates from one sloping segment to the next; a horizontal one leaves it as
  // it is.
  if (!horizontal) *reversed = !*reversed;
  return err;
}

// The two ends go through Stamp, where they can merge with neighbours or be dropped; the pixels
// between them are painted at once.
int32_t TThinPenStepper::Segment(TPix a, TPix b) {
  int32_t err = Stamp(a);
  if (err) return err;
  if (b.x == a.x && b.y == a.y) return 0;
  err = Stamp(b);
  if (err) return err;
  const int32_t dx = b.x - a.x, dy = b.y - a.y;
  const int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (dx == 0 || dy == 0) {
    // Neighbouring pixels have nothing between them.
    if (adx + ady < 2) return 0;
    const int32_t sx = dx > 0 ? 1 : dx < 0 ? -1 : 0, sy = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    // The union of the first and last inner box covers the whole gap: from x = 2 to x = 7 it joins
    // the boxes at 3 and 6.
    VornBase::TRect r = Box(TPix{a.x + sx, a.y + sy});
    r.Union(Box(TPix{b.x - sx, b.y - sy}));
    return Paint(r);
  }
  // Two walks toward each other sharing one error term.
  const bool xMajor = adx >= ady;
  const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const int32_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  TPix w1 = a, w2 = b;
  // The usual midpoint error term. Since both walks take their minor step together, the line looks
  // the same from either end. From (0,0) to (5,2) the term starts at -1, and (1,0), (4,2), (2,1),
  // (3,1) are painted in that order.
  int64_t term = 2 * int64_t(minor) - major;
  for (;;) {
    if (term >= 0) {
      if (xMajor) {
        w1.y += sy;
        w2.y -= sy;
      } else {
        w1.x += sx;
        w2.x -= sx;
      }
      term -= 2 * int64_t(major);
    }
    if (xMajor)
      w1.x += sx;
    else
      w1.y += sy;
    // The walks have met: the other one has already painted this pixel, or it is an end that was
    // stamped.
    if (xMajor ? w1.x == w2.x : w1.y == w2.y) break;
    if ((err = Paint(Box(w1))) != 0) return err;
    if (xMajor)
      w2.x -= sx;
    else
      w2.y -= sy;
    if (xMajor ? w2.x == w1.x : w2.y == w1.y) break;
    if ((err = Paint(Box(w2))) != 0) return err;
    term += 2 * int64_t(minor);
  }
  return 0;
}

int32_t TThinPenStepper::Curve(const TPiece& piece) {
  // Work in 1/1024 pixel.
  const int32_t n = piece.kind == 1 ? 3 : 4;
  TVec p[4];
  // Four more fraction bits on top of 26.6, so that repeated splitting loses less to rounding.
  for (int32_t i = 0; i < n; ++i) p[i] = TVec{ShiftLeft(piece.p[i].x, 4), ShiftLeft(piece.p[i].y, 4)};
  // The rounding bias: toward the side the curve bulges to.
  int32_t bx = 0, by = 0;
  {
    const double cx = double(piece.p[n - 1].x) - piece.p[0].x, cy = double(piece.p[n - 1].y) - piece.p[0].y;
    const double len2 = cx * cx + cy * cy;
    // Without a chord there is no side to favour, and the bias stays 0.
    if (std::sqrt(len2) >= 0.5) {
      const double px = double(piece.p[1].x) - piece.p[0].x, py = double(piece.p[1].y) - piece.p[0].y;
      // The first control is projected onto the chord, and its offset from that foot gives the
      // side. For a chord from (0,0) to (128,0) and a control at (64,40), t is 0.5, so bx is -1
      // and by is 1.
      const double t = (px * cx + py * cy) / len2;
      bx = px > t * cx ? 1 : -1;
      by = py > t * cy ? 1 : -1;
      if (c_->state_.flags & KDrawStateBiasFlag) {
        bx = -bx;
        by = -by;
      }
    }
  }
  // The bias decides points lying halfway between two pixels: 1536, which is 1.5, becomes 2 with a
  // bias of 1 and 1 with a bias of -1.
  auto pixel = [&](const TVec& v) {
    return TPix{int32_t((int64_t(v.x) + bx + 512) >> 10), int32_t((int64_t(v.y) + by + 512) >> 10)};
  };
  TPix current = pixel(p[0]);
  // If the previous piece ended on this pixel, Stamp drops the repeat.
  int32_t err = Stamp(current);
  if (err) return err;
  // A stack of pieces; the near half of a split is worked first.
  struct TWork {
    TVec p[4];
    int32_t depth;
  };
  // Working depth first, a split takes one entry and adds two, so the stack grows by one per level
  // and the depth limit of 24 keeps it well inside 48.
  TWork stack[48];
  int32_t top = 0;
  std::memcpy(stack[0].p, p, sizeof p);
  stack[0].depth = 0;
  top = 1;
  while (top > 0) {
    TWork w = stack[--top];
    TPix q[4];
    int32_t l = 0, r = 0, t = 0, b = 0;
    // The box is taken over the controls as well; the curve lies within their hull, so a small box
    // proves the curve is small.
    for (int32_t i = 0; i < n; ++i) {
      q[i] = pixel(w.p[i]);
      if (i == 0 || q[i].x < l) l = q[i].x;
      if (i == 0 || q[i].x > r) r = q[i].x;
      if (i == 0 || q[i].y < t) t = q[i].y;
      if (i == 0 || q[i].y > b) b = q[i].y;
    }
    const TPix far = q[n - 1];
    const bool tooDeep = w.depth >= 24 || top + 2 > 48;
    // Within two by two pixels the end is at most one step away, and a single stamp completes the
    // piece.
    if ((r - l <= 1 && b - t <= 1) || tooDeep) {
      if (tooDeep && (far.x != current.x || far.y != current.y) &&
          (std::abs(far.x - current.x) > 1 || std::abs(far.y - current.y) > 1)) {
        // When splitting is cut short the end may be further off, and a straight line closes the
        // gap.
        err = Segment(current, far);
      } else if (far.x != current.x || far.y != current.y) {
        err = Stamp(far);
      }
    } else if (r == l || b == t) {
      // Along one column or one row.
      int32_t sx = far.x > current.x ? 1 : far.x < current.x ? -1 : 0;
      int32_t sy = far.y > current.y ? 1 : far.y < current.y ? -1 : 0;
      TPix s = current;
      // Each pixel is stamped separately, so corners can still be dropped and boxes merged.
      while ((s.x != far.x || s.y != far.y) && !err) {
        if (s.x != far.x) s.x += sx;
        if (s.y != far.y) s.y += sy;
        err = Stamp(s);
      }
    } else if (n == 3 && r - l == b - t &&
               [&] {
                 // The midpoint of the chord in 1/1024 pixel: the sum of the two end pixels times
                 // 1024, halved.
                 const int64_t mx = (int64_t(q[0].x) + q[2].x) * 512, my = (int64_t(q[0].y) + q[2].y) * 512;
                 const int64_t ddx = int64_t(w.p[1].x) - mx, ddy = int64_t(w.p[1].y) - my;
                 // The control must lie less than half a pixel from that midpoint (512 squared is
                 // 0x40000). The piece is then a flat diagonal and is drawn as a line.
                 return ddx > -512 && ddx < 512 && ddy > -512 && ddy < 512 && ddx * ddx + ddy * ddy < 0x40000;
               }()) {
      err = Segment(q[0], far);
    } else {
      TWork near, farHalf;
      near.depth = farHalf.depth = w.depth + 1;
      if (n == 3) {
        TVec s[5] = {w.p[0], w.p[1], w.p[2], {}, {}};
        // Splits in place into five points; the third ends the near half and starts the far one.
        // The cubic below shares its fourth of seven.
        SplitConic(s);
        near.p[0] = s[0], near.p[1] = s[1], near.p[2] = s[2];
        farHalf.p[0] = s[2], farHalf.p[1] = s[3], farHalf.p[2] = s[4];
      } else {
        TVec s[7] = {w.p[0], w.p[1], w.p[2], w.p[3], {}, {}, {}};
        SplitCubic(s);
        std::memcpy(near.p, s, 4 * sizeof(TVec));
        std::memcpy(farHalf.p, s + 3, 4 * sizeof(TVec));
      }
      // The far half is pushed first, so that the near half comes off next and pixels are stamped
      // in order along the curve.
      stack[top++] = farHalf;
      stack[top++] = near;
      continue;
    }
    if (err) return err;
    current = far;
  }
  return 0;
}

// Decides on a pixel only when the next two are known, so each stamp reaches Merge late and
// FlushStamps must deliver the rest.
int32_t TThinPenStepper::Stamp(TPix p) {
  if (count_ > 0 && pending_[count_ - 1].x == p.x && pending_[count_ - 1].y == p.y) return 0;
  if (count_ < 2) {
    pending_[count_++] = p;
    return 0;
  }
  const TPix o = pending_[0], m = pending_[1];
  const bool h1 = o.y == m.y && o.x != m.x, v1 = o.x == m.x && o.y != m.y;
  const bool h2 = m.y == p.y && m.x != p.x, v2 = m.x == p.x && m.y != p.y;
  // For (0,0), (1,0), (1,1) the middle pixel goes and a plain diagonal step remains, which keeps
  // the line from thickening at bends.
  if ((h1 && v2) || (v1 && h2)) {
    // The corner of an L is dropped.
    pending_[1] = p;
    return 0;
  }
  // The oldest stamp can no longer turn into a corner and is handed on; the other two move up.
  const int32_t err = Merge(o);
  pending_[0] = m;
  pending_[1] = p;
  return err;
}

int32_t TThinPenStepper::Merge(TPix p) {
  const VornBase::TRect b = Box(p);
  if (rect_.IsEmpty()) {
    rect_ = b;
    return 0;
  }
  // Same top and bottom, and touching or overlapping sideways, so the union is again exactly a
  // rectangle. Columns (3,5)-(4,6) and (4,5)-(5,6) become (3,5)-(5,6).
  const bool rows = b.iTop == rect_.iTop && b.iBottom == rect_.iBottom && b.iLeft <= rect_.iRight &&
                    b.iRight >= rect_.iLeft;
  const bool columns = b.iLeft == rect_.iLeft && b.iRight == rect_.iRight && b.iTop <= rect_.iBottom &&
                       b.iBottom >= rect_.iTop;
  if (rows || columns) {
    rect_.Union(b);
    return 0;
  }
  // The new box does not line up, so the finished rectangle is painted and the box starts the next
  // one.
  const int32_t err = Paint(rect_);
  rect_ = b;
  return err;
}

int32_t TThinPenStepper::FlushStamps() {
  int32_t err = 0;
  for (int32_t i = count_ - 1; i >= 0 && !err; --i) err = Merge(pending_[i]);
  // Emptied on failure too, so the stepper holds nothing from an abandoned contour.
  count_ = 0;
  if (!err) err = Paint(rect_);
  rect_ = VornBase::TRect();
  return err;
}

// ---- stroke glyphs ----

int32_t CGraphicsContext::DrawStrokes(const COutline& outline, const int32_t* flags,
                                      int32_t flagCount) {
  // Without an array each contour is treated as having flags 0.
  if (!flags) flagCount = 0;
  if (!thinPen_) {
    if (!engine_) return KErrNoEngine;
    // With no flags no contour needs separate treatment, and the outline is stroked in one go.
    if (!flags) return DrawOutline(outline, 6, 0, 1, nullptr);
    // The contours are stroked one at a time below, so the engine's pen must have the current
    // transform before the loop.
    engine_->SetPenTransform(state_.transform);
  }
  TThinPenStepper stepper(this);
  for (int32_t i = 0, n = outline.ContourCount(); i < n; ++i) {
    // Bit 0 leaves a contour out, bit 1 has it filled as well as stroked. Contours past the end of
    // the array have no flags.
    const int32_t f = i < flagCount ? flags[i] : 0;
    if (f & 1) continue;
    const TOutlinePoint *b, *e;
    outline.GetContour(i, &b, &e);
    int32_t err;
    if (thinPen_) {
      err = stepper.Contour(b, int32_t(e - b));
    } else {
      // Presents the points of this one contour as a path, so it can be stroked without the
      // others.
      TSimplePath contour(b, int32_t(e - b));
      err = StrokeAndFill(contour);
    }
    if (!err && (f & 2)) {
      // The thin pen gets this far without an engine, but the fill cannot do without one.
      if (!engine_) return KErrNoEngine;
      // The contour itself, filled, moved by the pen's odd half pixel.
      const int32_t w = engine_->PenWidth(), h = engine_->PenHeight();
      TSimplePath contour(b, int32_t(e - b));
      int32_t cerr;
      // Whole pixels are taken off half the pen size: 192, three pixels, gives 96 and leaves 32,
      // half a pixel; 128 leaves 0.
      COutline* moved = COutline::NewFromPath(&cerr, contour, 6, (w / 2) % 64, (h / 2) % 64);
      if (!moved) return cerr;
      err = FillOutline(*moved, nullptr);
      delete moved;
    }
    if (err) return err;
  }
  return 0;
}

void CGraphicsContext::StrokeBounds(const MPath& outline, VornBase::TRect* rect, const TPenBox* penBox) {
  // The caller's pen box goes before the context's own.
  const TPenBox& box = penBox ? *penBox : penBox_;
  VornBase::TRect pixels;
  TExtremes ext{};
  GetExactBounds(outline, &pixels, &ext, nullptr);
  if (outline.ContourCount() == 0) {
    rect->Clear();
    return;
  }
  // Widened to 64 bits so that adding the pen cannot overflow; the clamp brings the edges back
  // into range.
  const int64_t minX = ext.leftX, maxX = ext.rightX, minY = ext.topY, maxY = ext.bottomY;
  auto clamp = [](int64_t v) { return VornBase::Saturate(v); };
  if (state_.renderMode == KRenderGrey || state_.renderMode == KRenderGrey4) {
    // Half the pen in 1/64 pixel: a box 3 pixels wide gives 96, a pixel and a half on either side.
    const int64_t hw = 32 * int64_t(box.right - box.left), hh = 32 * int64_t(box.bottom - box.top);
    // Division truncates towards zero, so negative values are handled apart: -1 has the floor -1
    // and the ceiling 0. The box thus grows outwards to whole pixels.
    auto floor64 = [](int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
    auto ceil64 = [](int64_t v) { return v >= 0 ? (v + 63) / 64 : -((-v) / 64); };
    rect->iLeft = clamp(floor64(minX - hw));
    rect->iTop = clamp(floor64(minY - hh));
    rect->iRight = clamp(ceil64(maxX + hw));
    rect->iBottom = clamp(ceil64(maxY + hh));
    return;
  }
  // The same rounding as ToPixel and the same pen offsets as Box, so the rectangle matches the
  // pixels that the stepper stamps for the extreme points of straight lines.
  rect->iLeft = clamp(((minX + 32) >> 6) + box.left);
  rect->iTop = clamp(((minY + 32) >> 6) + box.top);
  rect->iRight = clamp(((maxX + 32) >> 6) + box.right);
  rect->iBottom = clamp(((maxY + 32) >> 6) + box.bottom);
}

}  // namespace VornRender
