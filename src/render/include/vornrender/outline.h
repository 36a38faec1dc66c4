// Glyph outlines: points in 26.6 fixed point with y growing downward, point
// types 0 on-curve, 1 quadratic (conic) control, 2 cubic control; contours
// delimited by end indexes.
// Used by the font formats, the rasterizers and the graphics contexts.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/geometry.h"
#include "vornrender/intmath.h"
#include "vornrender/path.h"

namespace VornRender {

// The outline record: two engine arrays, points (16-byte elements) and
// contour ends (4-byte elements: for every contour but the last, the index
// one past its last point; the last contour ends at the point count).
class COutline : public VornBase::Root, public MPath {
 public:
  COutline() {
    iPoints.Init(sizeof(TOutlinePoint), 0);
    iEnds.Init(sizeof(int32_t), 0);
  }
  virtual ~COutline() {
    iPoints.Reset();
    iEnds.Reset();
  }
  COutline(const COutline&) = delete;
  COutline& operator=(const COutline&) = delete;

  // MPath: 0 contours without points, else the contour ends + 1.
  int32_t ContourCount() const override { return iPoints.iCount ? iEnds.iCount + 1 : 0; }
  void GetContour(int32_t index, const TOutlinePoint** begin,
                  const TOutlinePoint** end) const override;

  int32_t PointCount() const { return iPoints.iCount; }
  const TOutlinePoint* Points() const { return reinterpret_cast<const TOutlinePoint*>(iPoints.iData); }
  TOutlinePoint* Points() { return reinterpret_cast<TOutlinePoint*>(iPoints.iData); }
  int32_t EndCount() const { return iEnds.iCount; }
  const int32_t* Ends() const { return reinterpret_cast<const int32_t*>(iEnds.iData); }

  // Building; each answers 0 or 1 (out of memory; what was added stays).
  int32_t AddPoint(int32_t x, int32_t y, int32_t type);
  // Starts a new contour at the current point count (nothing when the
  // outline has no points or the last contour is empty).
  int32_t NewContour();
  void Clear() {
    iPoints.iCount = 0;
    iEnds.iCount = 0;
  }

  // Appends every contour of a path: (x + dx, y + dy) converted from
  // `precision` fractional bits to 6; answers 0 or 1.
  int32_t AppendPath(const MPath& path, int32_t precision, int32_t dx, int32_t dy);
  static COutline* NewFromPath(int32_t* err, const MPath& path, int32_t precision, int32_t dx,
                               int32_t dy);
  // Inserts one point into the last contour at a position within it.
  int32_t InsertPoint(const TOutlinePoint& point, int32_t position);

  // Maps every point through a transform (rounded; exact 64-bit products).
  void Transform(const VornBase::TTransform& t);
  void Translate(int32_t dx, int32_t dy);
  // Appends every contour of a path as a new contour, points unchanged.
  int32_t AppendOutline(const MPath& path);
  // Replaces points and contour ends by copies of another outline's.
  int32_t CopyFrom(const COutline& other);

  VornBase::TArray iPoints;
  VornBase::TArray iEnds;
};

// A one-contour path over a caller's array of 16-byte points.
class TSimplePath : public VornBase::Root, public MPath {
 public:
  TSimplePath(const TOutlinePoint* points, int32_t count) : iPoints(points), iCount(count) {}
  int32_t ContourCount() const override { return 1; }
  void GetContour(int32_t, const TOutlinePoint** begin, const TOutlinePoint** end) const override {
    *begin = iPoints;
    *end = iPoints + iCount;
  }
  const TOutlinePoint* iPoints;
  int32_t iCount;
};

}  // namespace VornRender
