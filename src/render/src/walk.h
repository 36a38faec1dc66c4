// The contour walk behind DecomposePath, as a template so that the
// rasterizers get direct (non-virtual) calls into their own edge code.
#pragma once
#include <cstdint>

#include "vornrender/errors.h"
#include "vornbase/fixed.h"
#include "vornrender/intmath.h"

namespace VornRender {
namespace Detail {

// Point types of the outline model.
enum : int32_t { KOnCurve = 0, KConic = 1, KCubic = 2 };

// Walks one contour [first, last] (16-byte points {tag, x, y, type}) into
// a sink with MoveTo/LineTo/ConicTo/CubicTo (each answering 0 to go on).
// closeMode 0: no closing line; 1: a closing line when the contour does not
// end through a curve back to its start.
// Map turns a stored point into the walk's coordinates (offset, scaling);
// midpoints of conic controls are formed on mapped coordinates.
struct TOffsetMap {
  int32_t ox, oy;
  template <class Point>
  TVec operator()(const Point* p) const {
    return TVec{VornBase::WrapAdd(p->x, ox), VornBase::WrapAdd(p->y, oy)};
  }
};

template <class Point, class Sink, class Map>
inline int32_t WalkContourMapped(const Point* first, const Point* last, Sink& sink, bool close,
                                 const Map& map) {
  if (first > last) return 0;
  const Point* p = first;  // next point to read
  TVec start = map(p);
  int32_t t = p->type;
  if (t == KCubic) return KErrInvalidOutline;
  if (t == KConic) {
    if (last->type != KOnCurve) {
      TVec l = map(last);
      start.x = AvgTrunc(start.x, l.x);
      start.y = AvgTrunc(start.y, l.y);
    } else {
      start = map(last);
      --last;
    }
  } else {
    ++p;
  }
  int32_t e = sink.MoveTo(start);
  if (e) return e;
  while (p <= last) {
    t = p->type;
    if (t == KOnCurve) {
      e = sink.LineTo(map(p));
      if (e) return e;
      ++p;
      continue;
    }
    if (t == KConic) {
      TVec c = map(p);
      for (;;) {
        if (p >= last) return sink.ConicTo(c, start);
        ++p;
        TVec n = map(p);
        if (p->type == KOnCurve) {
          e = sink.ConicTo(c, n);
          if (e) return e;
          ++p;
          break;
        }
        if (p->type != KConic) return KErrInvalidOutline;
        e = sink.ConicTo(c, TVec{AvgTrunc(c.x, n.x), AvgTrunc(c.y, n.y)});
        if (e) return e;
        c = n;
      }
      continue;
    }
    // cubic control: a second one must follow
    if (p >= last || p[1].type != KCubic) return KErrInvalidOutline;
    TVec c1 = map(p);
    ++p;
    TVec c2 = map(p);
    if (p < last) {
      ++p;
      e = sink.CubicTo(c1, c2, map(p));
      if (e) return e;
      ++p;
      continue;
    }
    return sink.CubicTo(c1, c2, start);
  }
  if (close) return sink.LineTo(start);
  return 0;
}

template <class Point, class Sink>
inline int32_t WalkContour(const Point* first, const Point* last, Sink& sink, bool close,
                           int32_t ox, int32_t oy) {
  return WalkContourMapped(first, last, sink, close, TOffsetMap{ox, oy});
}

}  // namespace Detail
}  // namespace VornRender
