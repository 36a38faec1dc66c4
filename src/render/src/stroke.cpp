// Circular arcs, polyline stroking and the contour hand-over to the pen.
#include "vornrender/stroke.h"

#include <cmath>
#include <vector>

#include "vornbase/fixed.h"
#include "vornrender/errors.h"

namespace VornRender {

namespace {

constexpr int32_t KKappaQuarter = 36195;  // 0.5523 in 16.16
constexpr int32_t KTwoPi = 411774;
constexpr int32_t KPi = 205887;
constexpr int32_t KHalfPi = 102944;

struct TV64 {
  int64_t x, y;
};

inline int64_t Mul16(int64_t a, int64_t b) {
  int64_t p = a * b;
  return p >= 0 ? (p + 0x8000) >> 16 : -((-p + 0x8000) >> 16);
}
inline int32_t To26_6(int64_t v) { return VornBase::Saturate((v + 512) >> 10); }

}  // namespace

int32_t AddArc(COutline* o, const VornBase::TPoint& centre, const VornBase::TPoint& start,
               const VornBase::TPoint& end, int32_t newContour, int32_t flags) {
  (void)flags;
  if (start == end || start == centre || end == centre) {
    if (newContour) {
      if (o->NewContour()) return KErrNoMemory;
      return o->AddPoint(start.iX, start.iY, KPointOnCurve);
    }
    return 0;
  }
  // Vectors from the centre in 16.16 (64-bit: 26.6 differences of any size).
  TV64 u{(int64_t(start.iX) - centre.iX) * 1024, (int64_t(start.iY) - centre.iY) * 1024};
  TV64 v{(int64_t(end.iX) - centre.iX) * 1024, (int64_t(end.iY) - centre.iY) * 1024};
  int32_t n = 1;
  int64_t kappa;
  int32_t segAngle = 0;
  if (v.x == -u.y && v.y == u.x) {
    kappa = KKappaQuarter;
  } else if (v.x == u.y && v.y == -u.x) {
    kappa = -KKappaQuarter;
  } else {
    // Angles from vectors scaled into the 32-bit range.
    auto angle = [](TV64 w) {
      while (w.x > 0x3FFFFFFF || w.x < -0x3FFFFFFF || w.y > 0x3FFFFFFF || w.y < -0x3FFFFFFF) {
        w.x /= 2;
        w.y /= 2;
      }
      return VornBase::FixAtan2(int32_t(w.x), int32_t(w.y));
    };
    int32_t sweep = angle(v) - angle(u);
    while (sweep >= KPi) sweep -= KTwoPi;
    while (sweep < -KPi) sweep += KTwoPi;
    int32_t mag = sweep < 0 ? -sweep : sweep;
    n = (mag + KHalfPi - 1) / KHalfPi;
    if (n < 1) n = 1;
    segAngle = sweep / n;
    VornBase::TFixed c, s;
    VornBase::FixCosSin(segAngle / 2, &c, &s);
    if (s == 0) {
      kappa = 0;
    } else {
      kappa = VornBase::FixDiv(4 * (0x10000 - c), 3 * s);
    }
  }
  if (newContour) {
    if (o->NewContour() || o->AddPoint(start.iX, start.iY, KPointOnCurve)) return KErrNoMemory;
  }
  VornBase::TFixed cs = 0x10000, sn = 0;
  if (n > 1 || segAngle != 0) VornBase::FixCosSin(segAngle, &cs, &sn);
  // First segment; later ones are the previous one rotated by the
  // segment angle about the centre.
  TV64 e1 = n == 1 ? v : TV64{Mul16(u.x, cs) - Mul16(u.y, sn), Mul16(u.x, sn) + Mul16(u.y, cs)};
  TV64 p[3] = {{u.x + Mul16(-u.y, kappa), u.y + Mul16(u.x, kappa)},
               {e1.x - Mul16(-e1.y, kappa), e1.y - Mul16(e1.x, kappa)},
               e1};
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) {
      for (TV64& q : p) q = TV64{Mul16(q.x, cs) - Mul16(q.y, sn), Mul16(q.x, sn) + Mul16(q.y, cs)};
    }
    // The last segment ends exactly at the end point.
    TV64 endp = i == n - 1 ? v : p[2];
    // Saturating: a centre near the 26.6 limits with a radius pointing
    // further out stays at the limit instead of wrapping round.
    if (o->AddPoint(VornBase::SatAdd(To26_6(p[0].x), centre.iX), VornBase::SatAdd(To26_6(p[0].y), centre.iY),
                    KPointCubic) ||
        o->AddPoint(VornBase::SatAdd(To26_6(p[1].x), centre.iX), VornBase::SatAdd(To26_6(p[1].y), centre.iY),
                    KPointCubic) ||
        o->AddPoint(i == n - 1 ? end.iX : VornBase::SatAdd(To26_6(endp.x), centre.iX),
                    i == n - 1 ? end.iY : VornBase::SatAdd(To26_6(endp.y), centre.iY), KPointOnCurve))
      return KErrNoMemory;
  }
  return 0;
}

namespace {

struct TSide {
  VornBase::TPoint a, b;  // offset line of one segment
};

// Offset normal of segment p -> q: half width times the unit direction
// turned a quarter turn, rounded.
VornBase::TPoint Normal(const VornBase::TPoint& p, const VornBase::TPoint& q, int32_t hw) {
  double dx = double(q.iX) - p.iX, dy = double(q.iY) - p.iY;
  double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0) return VornBase::TPoint(0, 0);
  return VornBase::TPoint(VornBase::RoundDouble(-dy * hw / len), VornBase::RoundDouble(dx * hw / len));
}

inline VornBase::TPoint Add(const VornBase::TPoint& a, const VornBase::TPoint& b, int s = 1) {
  return VornBase::TPoint(a.iX + s * b.iX, a.iY + s * b.iY);
}

// One side of the stroke (s = +1 the normal side, -1 the other) from vertex
// `from` to vertex `to` of the cleaned points, joins included.
int32_t BuildSide(COutline* o, const std::vector<VornBase::TPoint>& pts,
                  const std::vector<VornBase::TPoint>& normals, bool closed, int s) {
  const int32_t m = int32_t(normals.size());  // segments
  auto seg = [&](int32_t i) { return i % m; };
  int32_t startSeg = 0;
  VornBase::TPoint first = Add(pts[0], normals[0], s);
  if (o->AddPoint(first.iX, first.iY, KPointOnCurve)) return KErrNoMemory;
  int32_t joins = closed ? m : m - 1;
  for (int32_t j = 0; j < joins; ++j) {
    int32_t i0 = seg(startSeg + j), i1 = seg(startSeg + j + 1);
    const VornBase::TPoint& v = pts[size_t(j + 1) % pts.size()];
    VornBase::TPoint endPrev = Add(v, normals[size_t(i0)], s);
    VornBase::TPoint startNext = Add(v, normals[size_t(i1)], s);
    double d1x = double(pts[size_t(j + 1) % pts.size()].iX) - pts[size_t(j)].iX;
    double d1y = double(pts[size_t(j + 1) % pts.size()].iY) - pts[size_t(j)].iY;
    const VornBase::TPoint& nextV = pts[size_t(j + 2) % pts.size()];
    double d2x = double(nextV.iX) - v.iX, d2y = double(nextV.iY) - v.iY;
    double cross = d1x * d2y - d1y * d2x;
    bool outer = s > 0 ? cross < 0 : cross > 0;
    if (cross == 0 && endPrev == startNext) {
      if (o->AddPoint(endPrev.iX, endPrev.iY, KPointOnCurve)) return KErrNoMemory;
    } else if (outer) {
      if (o->AddPoint(endPrev.iX, endPrev.iY, KPointOnCurve)) return KErrNoMemory;
      if (AddArc(o, v, endPrev, startNext, 0, 0)) return KErrNoMemory;
    } else {
      VornBase::TPoint x;
      VornBase::TPoint a = Add(pts[size_t(j)], normals[size_t(i0)], s);
      VornBase::TPoint d = Add(nextV, normals[size_t(i1)], s);
      if (VornBase::IntersectSegments(&x, a, endPrev, startNext, d) != 0) x = endPrev;
      if (o->AddPoint(x.iX, x.iY, KPointOnCurve)) return KErrNoMemory;
    }
  }
  if (!closed) {
    VornBase::TPoint last = Add(pts.back(), normals.back(), s);
    if (o->AddPoint(last.iX, last.iY, KPointOnCurve)) return KErrNoMemory;
  }
  return 0;
}

// Round cap at p from p + n (on the outline already) to p - n through the
// tip p + dir.
int32_t Cap(COutline* o, const VornBase::TPoint& p, const VornBase::TPoint& n,
            const VornBase::TPoint& tipOffset) {
  VornBase::TPoint from = Add(p, n), tip = Add(p, tipOffset), to = Add(p, n, -1);
  if (AddArc(o, p, from, tip, 0, 0)) return KErrNoMemory;
  return AddArc(o, p, tip, to, 0, 0);
}

}  // namespace

int32_t StrokePolyline(COutline* o, const VornBase::TPoint* in, int32_t count, int32_t hw,
                       int32_t integerCoordinates) {
  std::vector<VornBase::TPoint> pts;
  for (int32_t i = 0; i < count; ++i) {
    VornBase::TPoint p = integerCoordinates ? VornBase::TPoint(in[i].iX * 64, in[i].iY * 64) : in[i];
    if (!pts.empty() && pts.back() == p) continue;  // zero-length segments
    pts.push_back(p);
  }
  if (pts.size() < 2) return KErrBadArgument;
  bool closed = pts.size() > 2 && pts.front() == pts.back();
  if (closed) pts.pop_back();
  const int32_t hw64 = integerCoordinates ? hw * 64 : hw;
  std::vector<VornBase::TPoint> normals;
  const size_t segs = closed ? pts.size() : pts.size() - 1;
  for (size_t i = 0; i < segs; ++i) normals.push_back(Normal(pts[i], pts[(i + 1) % pts.size()], hw64));

  COutline scratch;
  if (o->NewContour()) return KErrNoMemory;
  int32_t startCount = o->PointCount();
  if (BuildSide(o, pts, normals, closed, 1) || BuildSide(&scratch, pts, normals, closed, -1))
    return KErrNoMemory;
  auto tipOf = [&](const VornBase::TPoint& n) {  // n turned back to the direction
    return VornBase::TPoint(n.iY, -n.iX);
  };
  const TOutlinePoint* r = scratch.Points();
  const int32_t rn = scratch.PointCount();
  if (!closed) {
    if (Cap(o, pts.back(), normals.back(), tipOf(normals.back()))) return KErrNoMemory;
    // The other side, reversed (its last point is where the cap ended).
    for (int32_t i = rn - 2; i >= 0; --i)
      if (o->AddPoint(r[i].x, r[i].y, r[i].type)) return KErrNoMemory;
    VornBase::TPoint n0 = normals.front();
    VornBase::TPoint back(-tipOf(n0).iX, -tipOf(n0).iY);
    if (Cap(o, pts.front(), VornBase::TPoint(-n0.iX, -n0.iY), back)) return KErrNoMemory;
    // The cap ends on the contour's first point: drop the duplicate.
    if (o->PointCount() > startCount) o->iPoints.iCount -= 1;
    return 0;
  }
  if (o->NewContour()) return KErrNoMemory;
  for (int32_t i = rn - 1; i >= 0; --i)
    if (o->AddPoint(r[i].x, r[i].y, r[i].type)) return KErrNoMemory;
  return 0;
}

int32_t StrokeContourRuns(COutline* o, MStrokePen* pen, const TOutlinePoint* pts, int32_t count,
                          int32_t integerCoordinates) {
  if (count <= 0) return 0;
  const bool round = pen->PenWidth() == pen->PenHeight();
  MStrokePen::TSegmentRecord records[2];
  const MStrokePen::TSegmentRecord* previous = nullptr;
  int32_t which = 0;
  int32_t i = 0;
  for (;;) {
    // A run: an on-curve point, its off-curve points, up to the next
    // on-curve point (which closes the run and begins the next one).
    int32_t j = i + 1;
    while (j < count && pts[j].type != KPointOnCurve) ++j;
    int32_t len = (j < count ? j + 1 : count) - i;
    if (round || len < 2) {
      int32_t e = pen->StrokeRun(o, pts + i, len, integerCoordinates);
      if (e) return e;
    } else {
      int32_t e = pen->StrokeSegment(o, pts + i, len, previous, &records[which], integerCoordinates);
      if (e) return e;
      previous = &records[which];
      which ^= 1;
    }
    if (j >= count - 1) break;
    i = j;
  }
  return 0;
}

COutline* NewStrokedOutline(const MPath& path, int32_t* err, MStrokePen* pen, int32_t penWidth,
                            int32_t penHeight, int32_t integerCoordinates) {
  *err = pen->SetUp(penWidth, penHeight);
  if (*err) return nullptr;
  COutline* o = new COutline;
  if (!o) {
    *err = KErrNoMemory;
    return nullptr;
  }
  for (int32_t k = 0, n = path.ContourCount(); k < n; ++k) {
    const TOutlinePoint *b, *e;
    path.GetContour(k, &b, &e);
    *err = StrokeContourRuns(o, pen, b, int32_t(e - b), integerCoordinates);
    if (*err) {
      delete o;
      return nullptr;
    }
  }
  return o;
}

int32_t ComposeOutlinePieces(COutline* o, MStrokePen* pen, const TOutlinePoint* pts, int32_t count,
                             int32_t integerCoordinates) {
  if (count < 2) return KErrBadArgument;
  MStrokePen::TSegmentRecord records[2];
  const MStrokePen::TSegmentRecord* previous = nullptr;
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t e = pen->StrokeSegment(o, pts + i, 2, previous, &records[i & 1], integerCoordinates);
    if (e) return e;
    previous = &records[i & 1];
  }
  return 0;
}

}  // namespace VornRender
