// Path interfaces shared by the outline code: a path of contours over
// 16-byte points, the decomposition sink and the flattening sink.
// Used by the outline tools and the graphics contexts.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"

namespace VornRender {

// One path point: a leading word the outline code does not interpret, x, y
// and the type (0 on-curve, 1 conic control, 2 cubic control).
struct TOutlinePoint {
  int32_t tag;
  int32_t x;
  int32_t y;
  int32_t type;
};
static_assert(sizeof(TOutlinePoint) == 16, "outline points are 16 bytes");

enum : int32_t { KPointOnCurve = 0, KPointConic = 1, KPointCubic = 2 };

// A path: contours of points. Slot 0 ContourCount, slot 1 GetContour.
class MPath {
 public:
  virtual int32_t ContourCount() const = 0;
  // [*begin, *end) are the points of contour `index`.
  virtual void GetContour(int32_t index, const TOutlinePoint** begin,
                          const TOutlinePoint** end) const = 0;

 protected:
  ~MPath() = default;
};

// Receiver of a path's segments; each answers an error code (0 goes on).
class MDecompose {
 public:
  virtual int32_t MoveTo(const VornBase::TPoint& p) = 0;
  virtual int32_t LineTo(const VornBase::TPoint& p) = 0;
  virtual int32_t ConicTo(const VornBase::TPoint& control, const VornBase::TPoint& end) = 0;
  virtual int32_t CubicTo(const VornBase::TPoint& control1, const VornBase::TPoint& control2,
                          const VornBase::TPoint& end) = 0;

 protected:
  ~MDecompose() = default;
};

// Receiver of straight edges in 16.16.
class MFlatten {
 public:
  virtual int32_t Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;

 protected:
  ~MFlatten() = default;
};

}  // namespace VornRender
