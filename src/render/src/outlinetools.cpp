// The contour walk, bounding boxes and the curve flattener.
#include "vornrender/outlinetools.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vornbase/fixed.h"
#include "vornrender/errors.h"
#include "walk.h"

namespace VornRender {

namespace {

// Adapts an MDecompose to the template walk.
struct TSinkAdapter {
  MDecompose& s;
  int32_t MoveTo(TVec p) { return s.MoveTo(VornBase::TPoint(p.x, p.y)); }
  int32_t LineTo(TVec p) { return s.LineTo(VornBase::TPoint(p.x, p.y)); }
  int32_t ConicTo(TVec c, TVec e) {
    return s.ConicTo(VornBase::TPoint(c.x, c.y), VornBase::TPoint(e.x, e.y));
  }
  int32_t CubicTo(TVec c1, TVec c2, TVec e) {
    return s.CubicTo(VornBase::TPoint(c1.x, c1.y), VornBase::TPoint(c2.x, c2.y),
                     VornBase::TPoint(e.x, e.y));
  }
};

// Size of the curve work stacks: 97 points (a cubic and 31 splits).
constexpr int32_t KStackPoints = 97;

}  // namespace

// A null offset counts as (0, 0). The first nonzero code that WalkContour returns ends the walk
// and becomes the result, so later contours are not visited after a failure.
int32_t DecomposePath(const MPath& path, MDecompose& sink, int32_t close,
                      const VornBase::TPoint* offset) {
  TSinkAdapter a{sink};
  const int32_t ox = offset ? offset->iX : 0, oy = offset ? offset->iY : 0;
  const int32_t n = path.ContourCount();
  for (int32_t i = 0; i < n; ++i) {
    const TOutlinePoint *b, *e;
    path.GetContour(i, &b, &e);
    // WalkContour gets its last point inclusively, as e - 1. An empty contour has no last point,
    // so it must be skipped here.
    if (e <= b) continue;
    int32_t err = Detail::WalkContour(b, e - 1, a, close != 0, ox, oy);
    if (err) return err;
  }
  return 0;
}

// Bounds all points, control points included, so the box contains the curves but can be larger
// than their ink. GetExactBounds gives the tighter box at a higher cost.
void GetControlBox(const MPath& path, VornBase::TRect* rect, const VornBase::TPoint* offset) {
  const int32_t ox = offset ? offset->iX : 0, oy = offset ? offset->iY : 0;
  bool any = false;
  int32_t mnx = 0, mny = 0, mxx = 0, mxy = 0;
  const int32_t n = path.ContourCount();
  for (int32_t i = 0; i < n; ++i) {
    const TOutlinePoint *b, *e;
    path.GetContour(i, &b, &e);
    for (const TOutlinePoint* p = b; p < e; ++p) {
      int32_t x = VornBase::WrapAdd(p->x, ox), y = VornBase::WrapAdd(p->y, oy);
      // The first point seeds all four limits. Starting from the zeros above instead would pull
      // the origin into the box of a path that lies away from it.
      if (!any) {
        mnx = mxx = x;
        mny = mxy = y;
        any = true;
        continue;
      }
      if (x < mnx) mnx = x;
      if (x > mxx) mxx = x;
      if (y < mny) mny = y;
      if (y > mxy) mxy = y;
    }
  }
  if (!any) {
    rect->Clear();
    return;
  }
  // Converts 26.6 to whole pixels, rounding outwards. With x from -10 to 70, the left edge is -10
  // >> 6 = -1 and the right edge is (70 + 63) >> 6 = 2.
  rect->iLeft = mnx >> 6;
  rect->iTop = mny >> 6;
  rect->iRight = VornBase::WrapAdd(mxx, 63) >> 6;
  rect->iBottom = VornBase::WrapAdd(mxy, 63) >> 6;
}

namespace {

// Keeps the whole point that set each limit, not just the coordinate. The comparisons are strict,
// so the first of several equal extremes stays, and the record must already hold a real point.
inline void AddExtreme(TExtremes& r, int32_t x, int32_t y) {
  if (x < r.leftX) {
    r.leftX = x;
    r.leftY = y;
  }
  if (x > r.rightX) {
    r.rightX = x;
    r.rightY = y;
  }
  if (y < r.topY) {
    r.topX = x;
    r.topY = y;
  }
  if (y > r.bottomY) {
    r.bottomX = x;
    r.bottomY = y;
  }
}

// The sign of b - a, without forming the difference.
inline int32_t Sign(int32_t a, int32_t b) { return (b > a) - (b < a); }

// Widens a record that GetExactBounds has seeded with points of the same path and offset. It
// follows the current point, because each curve call brings only its control points and end. In
// exact mode all curves are subdivided by Search; otherwise conics are solved one axis at a time
// by Axis, and limits grow to whole pixels there.
class TBBoxDecompose : public MDecompose {
 public:
  TBBoxDecompose(TExtremes* r, bool exact) : iRecord(r), iExact(exact) {}
  int32_t MoveTo(const VornBase::TPoint& p) override {
    iX = p.iX;
    iY = p.iY;
    return 0;
  }
  // A line cannot reach beyond its ends, so only the current point moves.
  int32_t LineTo(const VornBase::TPoint& p) override { return MoveTo(p); }
  int32_t ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) override {
    if (iExact) {
      TVec pts[3] = {{iX, iY}, {c.iX, c.iY}, {e.iX, e.iY}};
      Search(pts, 3);
    } else {
      TExtremes& r = *iRecord;
      // An axis is solved only when the control point leaves the record on that axis. A control
      // point within the limits cannot push the curve past them.
      if (c.iX < r.leftX || c.iX > r.rightX) Axis(iX, c.iX, e.iX, &r.leftX, &r.rightX);
      if (c.iY < r.topY || c.iY > r.bottomY) Axis(iY, c.iY, e.iY, &r.topY, &r.bottomY);
    }
    iX = e.iX;
    iY = e.iY;
    return 0;
  }
  int32_t CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                  const VornBase::TPoint& e) override {
    TVec pts[4] = {{iX, iY}, {c1.iX, c1.iY}, {c2.iX, c2.iY}, {e.iX, e.iY}};
    Search(pts, 4);
    iX = e.iX;
    iY = e.iY;
    return 0;
  }

 private:
  // Tests the range of one coordinate of a conic. If y2 lies between the ends, the ends are the
  // range. Otherwise the curve turns at y1 - (y2 - y1)^2 / (y1 - 2*y2 + y3): for 0, 100, 0 that is
  // 0 - 10000 / -200 = 50. The divisor cannot be zero then, since y2 lies strictly beyond both
  // ends and both differences have the same sign.
  static void Axis(int32_t y1, int32_t y2, int32_t y3, int32_t* rmin, int32_t* rmax) {
    int32_t mn, mx;
    bool extremum;
    if (y1 <= y3) {
      extremum = !(y1 == y2 || (y1 <= y2 && y2 <= y3));
      mn = y1;
      mx = y3;
    } else {
      extremum = !(y3 <= y2 && y2 <= y1);
      mn = y3;
      mx = y1;
    }
    if (extremum) {
      // The differences are formed in 64 bits: coordinates near +-2^30 and
      // beyond would overflow them in 32. Where they fit, the rounded
      // integer quotient is used as before; otherwise a double, which the
      // extremum (between y2 and the ends) keeps within 32 bits.
      const int64_t d = int64_t(y2) - y1, den = int64_t(y1) - 2 * int64_t(y2) + y3;
      if (d >= INT32_MIN && d <= INT32_MAX && den >= INT32_MIN && den <= INT32_MAX) {
        mn = mx = int32_t(y1 - int64_t(MulDiv(int32_t(d), int32_t(d), int32_t(den))));
      } else {
        const double v = double(y1) - double(d) * double(d) / double(den);
        // Clamping to the range of the three inputs absorbs the rounding of the double arithmetic
        // and keeps the cast to 32 bits in range.
        const double lo = std::min({double(y1), double(y2), double(y3)});
        const double hi = std::max({double(y1), double(y2), double(y3)});
        mn = mx = int32_t(std::lround(std::clamp(v, lo, hi)));
      }
    }
    // New limits are widened to whole pixels, as GetExactBounds did with the seeds. A maximum of
    // 50 becomes 64, so later curves within that pixel need no work.
    if (mn < *rmin) *rmin = mn & ~63;
    if (mx > *rmax) *rmax = VornBase::WrapAdd(mx, 63) & ~63;
  }

  // Halves the curve until each piece is monotone in x and y, where its ends are its extremes. The
  // pieces lie in one array and share end points: a split turns m + 1 points into 2m + 1 in place,
  // so moving top by m steps between neighbouring pieces.
  void Search(const TVec* in, int32_t n) {
    TExtremes& r = *iRecord;
    bool outside = false;
    for (int32_t i = 1; i < n - 1; ++i) {
      if (in[i].x < r.leftX || in[i].x > r.rightX || in[i].y < r.topY || in[i].y > r.bottomY)
        outside = true;
    }
    if (!outside) return;
    TVec stack[KStackPoints];
    const int32_t m = n - 1;
    for (int32_t i = 0; i < n; ++i) stack[i] = in[i];
    int32_t top = 0;  // index of the first point of the piece on top
    for (;;) {
      TVec* p = stack + top;
      // Directions by comparison: differences of far-apart coordinates
      // would overflow 32 bits.
      int32_t sx = Sign(p[0].x, p[m].x), sy = Sign(p[0].y, p[m].y);
      // A piece is monotone when no leg runs against the chord. For x values 0, 50, 30, 100 the
      // chord goes up but the middle leg goes down, so the piece is split. Where the chord has no
      // extent on an axis, all legs must have none either.
      bool mono = true;
      for (int32_t i = 0; i < m && mono; ++i) {
        int32_t dx = Sign(p[i].x, p[i + 1].x), dy = Sign(p[i].y, p[i + 1].y);
        if (sx > 0 ? dx < 0 : sx < 0 ? dx > 0 : dx != 0) mono = false;
        if (sy > 0 ? dy < 0 : sy < 0 ? dy > 0 : dy != 0) mono = false;
      }
      // A split needs room for 2m + 1 points from top. For a cubic, top = 90 is the last position
      // that fits, since 90 + 7 = 97.
      if (!mono && top + 2 * m + 1 > KStackPoints) {
        // The stack is full: bound the piece by all its points, which
        // contain the curve.
        for (int32_t i = 0; i <= m; ++i) AddExtreme(r, p[i].x, p[i].y);
        mono = true;
      } else if (mono) {
        AddExtreme(r, p[0].x, p[0].y);
        AddExtreme(r, p[m].x, p[m].y);
      }
      if (mono) {
        // The piece at index 0 is the last one left; otherwise the first half waiting below comes
        // next.
        if (top == 0) return;
        top -= m;
        continue;
      }
      if (m == 3)
        SplitCubic(p);
      else
        SplitConic(p);
      top += m;  // the second half first
    }
  }

  TExtremes* iRecord;
  bool iExact;
  int32_t iX = 0, iY = 0;
};

}  // namespace

// Compares the control box with the extremes gathered from the points and walks the curves only
// when the control box reaches further. An empty path gives an empty rectangle and returns 0. If
// the walk fails, the outputs still receive the limits found so far.
int32_t GetExactBounds(const MPath& path, VornBase::TRect* rect, TExtremes* extremes,
                       const VornBase::TPoint* offset) {
  const int32_t ox = offset ? offset->iX : 0, oy = offset ? offset->iY : 0;
  TExtremes r{};
  bool any = false;
  int32_t mnx = 0, mny = 0, mxx = 0, mxy = 0;
  const int32_t n = path.ContourCount();
  for (int32_t i = 0; i < n; ++i) {
    const TOutlinePoint *b, *e;
    path.GetContour(i, &b, &e);
    for (const TOutlinePoint* p = b; p < e; ++p) {
      int32_t x = VornBase::WrapAdd(p->x, ox), y = VornBase::WrapAdd(p->y, oy);
      if (!any) {
        mnx = mxx = x;
        mny = mxy = y;
        r.leftX = r.rightX = r.topX = r.bottomX = x;
        r.leftY = r.rightY = r.topY = r.bottomY = y;
        any = true;
        continue;
      }
      if (x < mnx) mnx = x;
      if (x > mxx) mxx = x;
      if (y < mny) mny = y;
      if (y > mxy) mxy = y;
      if (p->type == KPointOnCurve) AddExtreme(r, x, y);
    }
  }
  if (!any) {
    rect->Clear();
    if (extremes) *extremes = TExtremes{};
    return 0;
  }
  // When only the pixel box is wanted, the extremes are widened to pixel edges first. With rightX
  // = 70 the limit becomes 128, and a control point at 120 no longer forces a walk.
  if (!extremes) {
    r.leftX &= ~63;
    r.topY &= ~63;
    r.rightX = VornBase::WrapAdd(r.rightX, 63) & ~63;
    r.bottomY = VornBase::WrapAdd(r.bottomY, 63) & ~63;
  }
  int32_t err = 0;
  if (!(mnx >= r.leftX && mxx <= r.rightX && mny >= r.topY && mxy <= r.bottomY)) {
    // The offset must be the one used for the seeds, or the curves would be compared with limits
    // in another position.
    TBBoxDecompose box(&r, extremes != nullptr);
    err = DecomposePath(path, box, 1, offset);
    mnx = r.leftX;
    mxx = r.rightX;
    mny = r.topY;
    mxy = r.bottomY;
  }
  if (extremes) *extremes = r;
  rect->iLeft = mnx >> 6;
  rect->iTop = mny >> 6;
  rect->iRight = VornBase::WrapAdd(mxx, 63) >> 6;
  rect->iBottom = VornBase::WrapAdd(mxy, 63) >> 6;
  return err;
}

// ---- flattening ----

int32_t TFlatPathFlatten::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // Stores the edge together with its length and adds that to the path's running total. The total
  // grows only after the edge is stored, so a failed Append leaves it unchanged.
  TEdge e{};
  e.x0 = x0;
  e.y0 = y0;
  e.x1 = x1;
  e.y1 = y1;
  e.length = VornBase::FixVectorLength(VornBase::WrapSub(x1, x0), VornBase::WrapSub(y1, y0));
  if (iFlat->iEdges.Append(&e)) return KErrNoMemory;
  iFlat->iLength = VornBase::WrapAdd(iFlat->iLength, e.length);
  return 0;
}

int32_t TFlatPathDecompose::MoveTo(const VornBase::TPoint& p) {
  iX = p.iX;
  iY = p.iY;
  return 0;
}

int32_t TFlatPathDecompose::LineTo(const VornBase::TPoint& p) {
  // Brings input coordinates to 16.16. With a precision of 6 the shift is 10, so 64 (one pixel in
  // 26.6) becomes 65536; with a precision of 0 it is 16. The current point itself stays in input
  // units.
  const int s = 16 - iPrecision;
  int32_t e = iSink->Line(ShiftLeft(iX, s), ShiftLeft(iY, s), ShiftLeft(p.iX, s), ShiftLeft(p.iY, s));
  iX = p.iX;
  iY = p.iY;
  return e;
}

int32_t TFlatPathDecompose::ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) {
  TVec pts[3] = {{iX, iY}, {c.iX, c.iY}, {e.iX, e.iY}};
  // The start is already copied into pts, so the current point can advance before the flattening,
  // whatever that returns.
  iX = e.iX;
  iY = e.iY;
  return FlattenCurve(pts, 2);
}

int32_t TFlatPathDecompose::CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                                    const VornBase::TPoint& e) {
  TVec pts[4] = {{iX, iY}, {c1.iX, c1.iY}, {c2.iX, c2.iY}, {e.iX, e.iY}};
  iX = e.iX;
  iY = e.iY;
  return FlattenCurve(pts, 3);
}

// Sends the chords in order from the curve's start to its end, so each edge begins where the last
// one stopped. To get that order from a stack, the points are kept reversed and the half nearer
// the start is put on top.
int32_t TFlatPathDecompose::FlattenCurve(const TVec* in, int32_t n) {
  const int s = 16 - iPrecision;
  TVec stack[KStackPoints];
  // Reverse order: the curve's start on top (highest index of the piece).
  for (int32_t i = 0; i <= n; ++i) stack[i] = TVec{ShiftLeft(in[n - i].x, s), ShiftLeft(in[n - i].y, s)};
  int32_t base = 0;  // first point (the end E) of the piece on top
  for (;;) {
    TVec* p = stack + base;
    const TVec S = p[n], E = p[0];
    double dx = double(E.x) - S.x, dy = double(E.y) - S.y;
    double len = std::sqrt(dx * dx + dy * dy);
    bool flat = true;
    for (int32_t i = 1; i < n && flat; ++i) {
      double vx = double(p[i].x) - S.x, vy = double(p[i].y) - S.y;
      double dist;
      if (len == 0) {
        // A piece that returns to its start: distance to that point.
        dist = std::sqrt(vx * vx + vy * vy);
      } else {
        // Here x is the control point's position along the chord and y its distance from the
        // chord's line. Beyond either end the distance to that end counts instead: a point on the
        // same line but past E has y = 0, yet the curve overshoots the chord.
        double x = (vx * dx + vy * dy) / len;
        double y = (vy * dx - vx * dy) / len;
        if (x < 0)
          dist = std::sqrt(vx * vx + vy * vy);
        else if (x > len) {
          double wx = double(p[i].x) - E.x, wy = double(p[i].y) - E.y;
          dist = std::sqrt(wx * wx + wy * wy);
        } else {
          dist = std::fabs(y);
        }
      }
      // The distance is rounded before the comparison: with a tolerance of 2, 2.4 passes and 2.5
      // forces a split. Both are in units of 1/65536.
      if (std::floor(dist + 0.5) > double(iTolerance)) flat = false;
    }
    // A full stack cannot split further: the piece goes out as its chord.
    if (!flat && base + 2 * n + 1 > KStackPoints) flat = true;
    if (flat) {
      int32_t e = iSink->Line(S.x, S.y, E.x, E.y);
      if (e) return e;
      if (base == 0) return 0;
      base -= n;
      continue;
    }
    // Split in forward order, then the half that begins at S goes on top.
    TVec fwd[7];
    for (int32_t i = 0; i <= n; ++i) fwd[i] = p[n - i];
    if (n == 3)
      SplitCubic(fwd);
    else
      SplitConic(fwd);
    // fwd[0..n] is the first half (from S), fwd[n..2n] the second.
    for (int32_t i = 0; i <= 2 * n; ++i) p[i] = fwd[2 * n - i];
    // The first half now occupies p[n] to p[2n] and shares p[n] with the second half, which waits
    // below.
    base += n;
  }
}

int32_t FlattenPath(const MPath& path, MFlatten& sink, int32_t in26_6, int32_t tolerance,
                    int32_t close) {
  // With a negative tolerance no piece would count as flat, and curves would be split until the
  // stack is full. Any value below 2 is raised to 2.
  if (tolerance < 2) tolerance = 2;
  TFlatPathDecompose d(&sink, in26_6 ? 6 : 0, tolerance);
  return DecomposePath(path, d, close, nullptr);
}

int32_t FlattenPathInto(TFlatPath* flat, const MPath& path, int32_t in26_6, int32_t tolerance,
                        int32_t close) {
  TFlatPathFlatten f(flat);
  return FlattenPath(path, f, in26_6, tolerance, close);
}

// The caller owns the returned path and must delete it. On failure the partly filled path is
// deleted, the result is null and *err holds the code.
TFlatPath* NewFlatPath(int32_t* err, const MPath& path, int32_t in26_6, int32_t tolerance,
                       int32_t close) {
  TFlatPath* flat = new TFlatPath;
  if (!flat) {
    *err = KErrNoMemory;
    return nullptr;
  }
  *err = FlattenPathInto(flat, path, in26_6, tolerance, close);
  if (*err) {
    delete flat;
    return nullptr;
  }
  return flat;
}

}  // namespace VornRender
