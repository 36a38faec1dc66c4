// Small helpers for the rendering tests.
#pragma once
#include <initializer_list>
#include <utility>
#include <vector>

#include "vornrender/outline.h"

namespace TestUtil {

// Adds a closed polygon (26.6 points) as a new contour.
inline void AddPolygon(VornRender::COutline& o, std::initializer_list<std::pair<int, int>> pts) {
  o.NewContour();
  for (auto& p : pts) o.AddPoint(p.first, p.second, VornRender::KPointOnCurve);
}

// Axis-aligned rectangle, clockwise on screen (y down) when cw is set.
inline void AddRect(VornRender::COutline& o, int x0, int y0, int x1, int y1, bool cw = true) {
  if (cw)
    AddPolygon(o, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
  else
    AddPolygon(o, {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

}  // namespace TestUtil
