// The VGU utility functions: shapes appended to a float copy of the path
// data. The warp computations are not supported (VGU_BAD_WARP_ERROR).
#include <cmath>

#include "vg_internal.h"

namespace sim::openvg {

namespace detail {
VGErrorCode append_path_data(Path& p, VGint numSegments, const VGubyte* segments, const void* data);
}

using namespace detail;

namespace {

// Appends float segments to a path whatever its datatype: coordinates go
// in as given (scale and bias are for the caller's own data).
VGUErrorCode append(VGPath path, const std::vector<int>& segs, const std::vector<float>& coords) {
  std::lock_guard<std::recursive_mutex> g(kit_lock());
  if (!current_context()) return VGU_BAD_HANDLE_ERROR;
  auto p = find<Path>(path, Kind::Path);
  if (!p) return VGU_BAD_HANDLE_ERROR;
  // All checks come before the first push, so a refused call leaves the path unchanged. Errors are
  // returned to the caller and not recorded in the context.
  if (!(p->caps & VG_PATH_CAPABILITY_APPEND_TO)) return VGU_PATH_CAPABILITY_ERROR;
  // The coordinates must match what the segments consume, in the same order; nothing here checks
  // that.
  for (int s : segs) p->segments.push_back(uint8_t(s));
  for (float c : coords) p->coords.push_back(c);
  return VGU_NO_ERROR;
}

}  // namespace

VGUErrorCode vguLine(VGPath path, VGfloat x0, VGfloat y0, VGfloat x1, VGfloat y1) {
  return append(path, {VG_MOVE_TO_ABS, VG_LINE_TO_ABS}, {x0, y0, x1, y1});
}

// Reads 2 * count floats from points. A single point gives just a move, followed by a close if
// asked for.
VGUErrorCode vguPolygon(VGPath path, const VGfloat* points, VGint count, VGboolean closed) {
  if (!points || count <= 0 || (reinterpret_cast<uintptr_t>(points) & 3)) return VGU_ILLEGAL_ARGUMENT_ERROR;
  std::vector<int> segs;
  std::vector<float> coords;
  for (VGint i = 0; i < count; ++i) {
    segs.push_back(i == 0 ? VG_MOVE_TO_ABS : VG_LINE_TO_ABS);
    coords.push_back(points[2 * i]);
    coords.push_back(points[2 * i + 1]);
  }
  if (closed) segs.push_back(VG_CLOSE_PATH);
  return append(path, segs, coords);
}

VGUErrorCode vguRect(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height) {
  if (width <= 0 || height <= 0) return VGU_ILLEGAL_ARGUMENT_ERROR;
  // Three relative edges and a close: for x 0, y 0, width 4, height 3 the corners are (0, 0), (4,
  // 0), (4, 3) and (0, 3), and the close draws the left edge.
  return append(path, {VG_MOVE_TO_ABS, (VG_HLINE_TO | VG_RELATIVE), (VG_VLINE_TO | VG_RELATIVE), (VG_HLINE_TO | VG_RELATIVE), VG_CLOSE_PATH},
                {x, y, width, height, -width});
}

VGUErrorCode vguRoundRect(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height,
                          VGfloat arcWidth, VGfloat arcHeight) {
  if (width <= 0 || height <= 0) return VGU_ILLEGAL_ARGUMENT_ERROR;
  // The arc sizes are full diameters, limited to the range from 0 to the side and then halved: an
  // arc width of 10 gives a radius of 5, and one larger than the side makes the straight part
  // vanish.
  const float rx = std::min(std::max(arcWidth, 0.f), width) / 2;
  const float ry = std::min(std::max(arcHeight, 0.f), height) / 2;
  // Runs counter-clockwise from the left end of the bottom edge. For (40, 4), size 20 x 20 and
  // radius 5, it visits (45, 4), (55, 4), (60, 9), (60, 19), (55, 24), (45, 24), (40, 19), (40, 9)
  // and returns to (45, 4). Each arc takes two radii, a rotation and a relative end point.
  return append(path,
                {VG_MOVE_TO_ABS, (VG_HLINE_TO | VG_RELATIVE), VG_SCCWARC_TO | VG_RELATIVE, (VG_VLINE_TO | VG_RELATIVE),
                 VG_SCCWARC_TO | VG_RELATIVE, (VG_HLINE_TO | VG_RELATIVE), VG_SCCWARC_TO | VG_RELATIVE,
                 (VG_VLINE_TO | VG_RELATIVE), VG_SCCWARC_TO | VG_RELATIVE, VG_CLOSE_PATH},
                {x + rx, y, width - 2 * rx, rx, ry, 0, rx, ry, height - 2 * ry, rx, ry, 0, -rx, ry,
                 -(width - 2 * rx), rx, ry, 0, -rx, -ry, -(height - 2 * ry), rx, ry, 0, rx, -ry});
}

VGUErrorCode vguEllipse(VGPath path, VGfloat cx, VGfloat cy, VGfloat width, VGfloat height) {
  if (width <= 0 || height <= 0) return VGU_ILLEGAL_ARGUMENT_ERROR;
  const float rx = width / 2, ry = height / 2;
  // Two half turns from the right end to the left and back, because one arc ending where it starts
  // wouldn't define an ellipse.
  return append(path, {VG_MOVE_TO_ABS, VG_SCCWARC_TO, VG_SCCWARC_TO, VG_CLOSE_PATH},
                {cx + rx, cy, rx, ry, 0, cx - rx, cy, rx, ry, 0, cx + rx, cy});
}

VGUErrorCode vguArc(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height, VGfloat startAngle,
                    VGfloat angleExtent, VGUArcType arcType) {
  if (width <= 0 || height <= 0 || (arcType != VGU_ARC_OPEN && arcType != VGU_ARC_CHORD && arcType != VGU_ARC_PIE))
    return VGU_ILLEGAL_ARGUMENT_ERROR;
  // Unlike in vguRect, x and y are the centre, and width and height are full diameters.
  const float rx = width / 2, ry = height / 2;
  // The angle applies to a unit circle that is then stretched by the radii, so on a non-circular
  // ellipse 45 degrees isn't the visible direction from the centre.
  auto pt = [&](float deg, float* px, float* py) {
    const double a = deg * M_PI / 180.0;
    *px = x + rx * float(std::cos(a));
    *py = y + ry * float(std::sin(a));
  };
  std::vector<int> segs;
  std::vector<float> coords;
  float sx, sy;
  pt(startAngle, &sx, &sy);
  segs.push_back(VG_MOVE_TO_ABS);
  coords.insert(coords.end(), {sx, sy});
  // Pieces of at most 180 degrees.
  float done = 0;
  // The size and the direction of the sweep are kept apart, and anything beyond a full turn is cut
  // to 360.
  const float total = std::min(std::fabs(angleExtent), 360.f);
  const bool ccw = angleExtent >= 0;
  while (done < total) {
    // An extent of 270 gives pieces of 180 and 90, one of 360 gives two halves, and 0 gives no arc
    // at all.
    const float step = std::min(180.f, total - done);
    done += step;
    float ex, ey;
    // Each end is computed from the start angle, so rounding in one end point isn't carried into
    // the next.
    pt(startAngle + (ccw ? done : -done), &ex, &ey);
    segs.push_back(ccw ? VG_SCCWARC_TO : VG_SCWARC_TO);
    coords.insert(coords.end(), {rx, ry, 0, ex, ey});
  }
  // A chord closes straight back to the start, a pie goes through the centre first, and an open
  // arc gets nothing more.
  if (arcType == VGU_ARC_CHORD) {
    segs.push_back(VG_CLOSE_PATH);
  } else if (arcType == VGU_ARC_PIE) {
    segs.push_back(VG_LINE_TO_ABS);
    coords.insert(coords.end(), {x, y});
    segs.push_back(VG_CLOSE_PATH);
  }
  return append(path, segs, coords);
}

// The corners are ignored and the matrix is never written, so callers must not use its contents
// after the call.
VGUErrorCode vguComputeWarpQuadToSquare(VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat,
                                        VGfloat, VGfloat* matrix) {
  return matrix ? VGU_BAD_WARP_ERROR : VGU_ILLEGAL_ARGUMENT_ERROR;
}

VGUErrorCode vguComputeWarpSquareToQuad(VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat,
                                        VGfloat, VGfloat* matrix) {
  return matrix ? VGU_BAD_WARP_ERROR : VGU_ILLEGAL_ARGUMENT_ERROR;
}

VGUErrorCode vguComputeWarpQuadToQuad(VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat,
                                      VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat, VGfloat,
                                      VGfloat, VGfloat, VGfloat* matrix) {
  return matrix ? VGU_BAD_WARP_ERROR : VGU_ILLEGAL_ARGUMENT_ERROR;
}

}  // namespace sim::openvg
