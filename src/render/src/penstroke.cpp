// Stroking runs of outline points with the engine's pen.
#include "vornrender/penstroke.h"

#include "vornbase/geometry.h"
#include "vornrender/errors.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

using VornBase::TPoint;
using VornBase::TTransform;

TPoint In26_6(const TOutlinePoint& p, int32_t in26_6) {
  return in26_6 ? TPoint(p.x, p.y) : TPoint(VornBase::WrapShl(p.x, 6), VornBase::WrapShl(p.y, 6));
}

TPoint Plus(const TPoint& a, const TPoint& b) {
  return TPoint(VornBase::WrapAdd(a.iX, b.iX), VornBase::WrapAdd(a.iY, b.iY));
}
TPoint Minus(const TPoint& a, const TPoint& b) {
  return TPoint(VornBase::WrapSub(a.iX, b.iX), VornBase::WrapSub(a.iY, b.iY));
}

TPoint Apply(const TTransform& t, const TPoint& p) {
  TPoint out;
  t.TransformPoint(&out, p.iX, p.iY);
  return out;
}

// The rotation taking +x onto the direction (dx, dy) (identity for +x or a
// zero vector).
TTransform TurnTo(int32_t dx, int32_t dy) {
  TTransform t;
  if (dx != 0 || dy != 0) t.Rotate(dx, dy);
  return t;
}

struct TPenPoint {
  TPoint p;
  int32_t type;
};

}  // namespace

int32_t StrokeRoundPen(CRenderingEngine* engine, const TOutlinePoint* run, int32_t n,
                       int32_t in26_6, COutline* outline) {
  if (n < 1) return 0;
  const int32_t h = engine->PenWidth() / 2;
  // The round pen: four conic arcs through (0, -h), (h, 0), (0, h), (-h, 0).
  const TPenPoint pen[8] = {
      {TPoint(0, -h), KPointOnCurve}, {TPoint(h, -h), KPointConic},
      {TPoint(h, 0), KPointOnCurve},  {TPoint(h, h), KPointConic},
      {TPoint(0, h), KPointOnCurve},  {TPoint(-h, h), KPointConic},
      {TPoint(-h, 0), KPointOnCurve}, {TPoint(-h, -h), KPointConic},
  };
  if (outline->NewContour()) return KErrNoMemory;
  if (outline->iPoints.Grow(2 * n + 7)) return KErrNoMemory;
  const int32_t segments = n - 1;
  auto point = [&](int32_t i) { return In26_6(run[i], in26_6); };
  // The pen turned to segment k; a segment of no length takes the turn of
  // the nearest one before it that has a length.
  auto turn = [&](int32_t k) {
    for (; k >= 0; --k) {
      const TPoint a = point(k), b = point(k + 1);
      const int32_t dx = VornBase::WrapSub(b.iX, a.iX), dy = VornBase::WrapSub(b.iY, a.iY);
      if (dx != 0 || dy != 0) return TurnTo(dx, dy);
    }
    return TTransform();
  };
  auto add = [&](const TPoint& p, int32_t type) { return outline->AddPoint(p.iX, p.iY, type); };
  // Where the offset lines of segments k and k + 1 meet beside point k + 1
  // (the offset end point when they are parallel).
  auto join = [&](int32_t k, int32_t penIndex) {
    const TPoint o1 = Apply(turn(k), pen[penIndex].p), o2 = Apply(turn(k + 1), pen[penIndex].p);
    const TPoint end = Plus(point(k + 1), o1);
    TPoint x;
    if (VornBase::IntersectSegments(&x, Plus(point(k), o1), end, Plus(point(k + 1), o2),
                                    Plus(point(k + 2), o2)) != 0)
      return end;
    return x;
  };

  // Start cap at the first point: from the lower side round the back to
  // the upper side.
  const TTransform t0 = turn(0 < segments ? 0 : -1);
  static const int32_t kStartCap[5] = {4, 5, 6, 7, 0};
  for (int32_t j : kStartCap)
    if (add(Plus(point(0), Apply(t0, pen[j].p)), pen[j].type)) return KErrNoMemory;
  // The upper side to the last point.
  for (int32_t i = 1; i < n; ++i) {
    const TPoint p = i == n - 1 ? Plus(point(i), Apply(turn(i - 1), pen[0].p)) : join(i - 1, 0);
    if (add(p, run[i].type)) return KErrNoMemory;
  }
  // End cap at the last point, the mirror of the start cap: from the upper
  // side round the front to the lower side.
  const TTransform tn = turn(segments - 1);
  static const int32_t kEndCap[4] = {1, 2, 3, 4};
  for (int32_t j : kEndCap)
    if (add(Plus(point(n - 1), Apply(tn, pen[j].p)), pen[j].type)) return KErrNoMemory;
  // The lower side back to the first point, whose offset point repeats the
  // contour's first point.
  for (int32_t i = n - 2; i >= 0; --i) {
    const TPoint p = i == 0 ? Plus(point(0), Apply(t0, pen[4].p)) : join(i - 1, 4);
    if (add(p, run[i].type)) return KErrNoMemory;
  }
  return 0;
}

int32_t StrokeSegment(CRenderingEngine* engine, const TOutlinePoint& q0, const TOutlinePoint& q1,
                      int32_t in26_6, COutline* outline, int32_t index, int32_t count,
                      TPieceRecord* piece, const TPieceRecord* previous) {
  const TPoint p0 = In26_6(q0, in26_6), p1 = In26_6(q1, in26_6);
  const int32_t dx = VornBase::WrapSub(p1.iX, p0.iX), dy = VornBase::WrapSub(p1.iY, p0.iY);
  // 1. The turn that takes the segment onto +x.
  const bool turned = !(dx >= 1 && dy == 0) && (dx != 0 || dy != 0);
  TTransform r, back;
  if (turned) {
    r.Rotate(dx, VornBase::WrapNeg(dy));
    back.Rotate(dx, dy);
  }
  TPoint pen[8];
  const COutline* penOutline = engine->PenOutline();
  const bool round = engine->PenWidth() == engine->PenHeight();
  for (int32_t i = 0; i < 8; ++i) {
    const TOutlinePoint& p = penOutline->Points()[i];
    pen[i] = TPoint(p.x, p.y);
    if (turned && !round) pen[i] = Apply(r, pen[i]);
  }

  // 2. The support arc around the topmost corner, split until monotonic in y.
  int32_t k = 1;
  for (int32_t c = 3; c < 8; c += 2)
    if (pen[c].iY < pen[k].iY) k = c;
  TPenPoint list[2 + 2 * 64 + 1];
  int32_t listCount = 0;
  list[listCount++] = {pen[(k + 7) & 7], KPointOnCurve};
  struct TArc {
    TPoint s, c, e;
    int32_t depth;
  };
  TArc stack[40];
  int32_t top = 0;
  stack[top++] = {pen[(k + 7) & 7], pen[k], pen[(k + 1) & 7], 0};
  auto monotonic = [](const TArc& a) {
    const int32_t lo = a.s.iY < a.e.iY ? a.s.iY : a.e.iY;
    const int32_t hi = a.s.iY < a.e.iY ? a.e.iY : a.s.iY;
    return a.c.iY >= lo && a.c.iY <= hi;
  };
  while (top > 0) {
    TArc a = stack[--top];
    if (monotonic(a) || a.depth >= 16 || top + 2 > 40 || listCount + 2 > 2 + 2 * 64) {
      list[listCount++] = {a.c, KPointConic};
      list[listCount++] = {a.e, KPointOnCurve};
      continue;
    }
    const TPoint c1((a.s.iX + a.c.iX) / 2, (a.s.iY + a.c.iY) / 2);
    const TPoint c2((a.c.iX + a.e.iX) / 2, (a.c.iY + a.e.iY) / 2);
    const TPoint m((c1.iX + c2.iX) >> 1, (c1.iY + c2.iY) >> 1);
    // The half toward the start is worked first: it goes on top.
    stack[top++] = {m, c2, a.e, a.depth + 1};
    stack[top++] = {a.s, c1, m, a.depth + 1};
  }
  list[listCount - 1].p = pen[(k + 1) & 7];
  list[listCount++] = {pen[(k + 2) & 7], KPointConic};

  // 3. The support point: the topmost on-curve entry.
  int32_t support = -1;
  for (int32_t j = 0; j + 2 < listCount; ++j) {
    if (list[j].type == KPointOnCurve && list[j].p.iY < list[j + 2].p.iY) {
      support = j;
      break;
    }
  }
  if (support < 0) support = listCount - 2;
  if (turned)
    for (int32_t j = 0; j < listCount; ++j) list[j].p = Apply(back, list[j].p);
  const TPoint s = list[support].p;

  // 4. The piece record.
  const TPoint rec[4] = {Plus(p0, s), Plus(p1, s), Minus(p0, s), Minus(p1, s)};
  for (int32_t j = 0; j < 4; ++j) piece->points[j] = {0, rec[j].iX, rec[j].iY, KPointOnCurve};

  auto add = [&](const TPoint& p, int32_t type) { return outline->AddPoint(p.iX, p.iY, type); };
  // 5. The first segment opens the contour: placeholders for the lower
  // side, then the start cap.
  if (index == 0) {
    if (outline->NewContour()) return KErrNoMemory;
    for (int32_t j = 0; j < count; ++j)
      if (add(p0, KPointOnCurve)) return KErrNoMemory;
    for (int32_t j = support; j < listCount; ++j)
      if (add(Minus(p0, list[j].p), list[j].type)) return KErrNoMemory;
    for (int32_t j = 0; j <= support; ++j)
      if (add(Plus(p0, list[j].p), list[j].type)) return KErrNoMemory;
  }
  const int32_t contourStart =
      outline->EndCount() > 0 ? outline->Ends()[outline->EndCount() - 1] : 0;
  // 6. The joins with the previous segment.
  if (index > 0) {
    TOutlinePoint upper, lower;
    TPoint u, l;
    const bool parallel =
        !previous ||
        VornBase::IntersectSegments(&u, TPoint(previous->points[0].x, previous->points[0].y),
                                    TPoint(previous->points[1].x, previous->points[1].y), rec[0],
                                    rec[1]) != 0 ||
        VornBase::IntersectSegments(&l, TPoint(previous->points[2].x, previous->points[2].y),
                                    TPoint(previous->points[3].x, previous->points[3].y), rec[2],
                                    rec[3]) != 0;
    if (parallel) {
      upper = {0, rec[0].iX, rec[0].iY, KPointOnCurve};
      lower = {0, rec[2].iX, rec[2].iY, KPointOnCurve};
    } else {
      upper = {0, u.iX, u.iY, q0.type};
      lower = {0, l.iX, l.iY, q0.type};
    }
    if (add(TPoint(upper.x, upper.y), upper.type)) return KErrNoMemory;
    const int32_t slot = contourStart + (count - index);
    if (slot >= 0 && slot < outline->PointCount()) outline->Points()[slot] = lower;
  }
  // 7. The last segment draws the end cap and closes the lower side.
  if (index == count - 1) {
    for (int32_t j = support; j < listCount; ++j)
      if (add(Plus(p1, list[j].p), list[j].type)) return KErrNoMemory;
    for (int32_t j = 0; j <= support; ++j)
      if (add(Minus(p1, list[j].p), list[j].type)) return KErrNoMemory;
    if (contourStart < outline->PointCount())
      outline->Points()[contourStart] = {0, rec[3].iX, rec[3].iY, KPointOnCurve};
  }
  return 0;
}

}  // namespace VornRender
