// Affine transforms, rectangles, points and the line-intersection helpers.
// Used by the rendering library's contexts, typefaces and layout.
#pragma once

#include <cstdint>

#include "vornbase/error.h"
#include "vornbase/fixed.h"

namespace VornBase {

struct TPoint {
  TPoint() : iX(0), iY(0) {}
  TPoint(int32_t x, int32_t y) : iX(x), iY(y) {}
  bool operator==(const TPoint& o) const { return iX == o.iX && iY == o.iY; }
  int32_t iX;
  int32_t iY;
};
static_assert(sizeof(TPoint) == 8);

// A vector record: a leading word (not read by the helpers), then x, y.
struct TVector {
  int32_t iLead = 0;
  int32_t iX = 0;
  int32_t iY = 0;
};
static_assert(sizeof(TVector) == 12);

// Angle of a vector record in (-pi, pi].
TFixed FixAtan2(const TVector* vector);
TFixed FixAtan2(int32_t x, int32_t y);
int32_t FixVectorLength(const TVector* vector);
int32_t FixVectorLength(int32_t x, int32_t y);

// Intersection of line ab with line cd (integer points); 28 when parallel.
int32_t IntersectSegments(TPoint* out, const TPoint& a, const TPoint& b, const TPoint& c,
                          const TPoint& d);
// The same for vector records in 22.10 units.
int32_t IntersectLines(TVector* out, const TVector& a, const TVector& b, const TVector& c,
                       const TVector& d);

// An integer rectangle: a leading word, left, top, right, bottom. Empty when
// right <= left or bottom <= top.
struct TRect {
  TRect() : iLead(0), iLeft(0), iTop(0), iRight(0), iBottom(0) {}
  TRect(int32_t l, int32_t t, int32_t r, int32_t b) : iLead(0), iLeft(l), iTop(t), iRight(r), iBottom(b) {}
  bool IsEmpty() const { return iRight <= iLeft || iBottom <= iTop; }
  int32_t Width() const { return WrapSub(iRight, iLeft); }
  int32_t Height() const { return WrapSub(iBottom, iTop); }
  void Intersect(const TRect& other);
  void Union(const TRect& other);
  void Clear();
  bool SameBounds(const TRect& o) const {
    return iLeft == o.iLeft && iTop == o.iTop && iRight == o.iRight && iBottom == o.iBottom;
  }
  int32_t iLead;
  int32_t iLeft;
  int32_t iTop;
  int32_t iRight;
  int32_t iBottom;
};
static_assert(sizeof(TRect) == 20);

// An affine transform in 16.16: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
// The flag is 1 exactly for the identity; every changing operation
// recomputes it.
struct TTransform {
  TTransform();
  void Set(TFixed a, TFixed b, TFixed c, TFixed d, TFixed tx, TFixed ty);
  void Translate(TFixed dx, TFixed dy);
  // This transform first, then other.
  void Concat(const TTransform& other);
  // Rotates by the direction of an integer vector.
  void Rotate(int32_t dx, int32_t dy);
  void Scale(TFixed sx, TFixed sy);
  void MapSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  int32_t x3, int32_t y3);
  void MapRect(const TRect& source, const TRect& destination);
  // Whole units in, whole units out (rounded).
  void TransformPoint(TPoint* out, int32_t x, int32_t y) const;
  // 26.6 values; optional rounding to pixels and a minimum of one pixel.
  void TransformDelta(TPoint* out, int32_t x, int32_t y, bool roundToPixels,
                      bool atLeastOnePixel) const;
  // 16.16 values in place.
  void Apply(TFixed* x, TFixed* y) const;
  bool operator==(const TTransform& other) const;
  bool operator!=(const TTransform& other) const { return !(*this == other); }
  bool IsIdentity() const { return iIdentity != 0; }
  void UpdateIdentity();

  int32_t iLead;
  TFixed iA, iB, iC, iD, iTx, iTy;
  uint8_t iIdentity;
};
static_assert(sizeof(TTransform) == 32);

}  // namespace VornBase
