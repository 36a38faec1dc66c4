// The outline record: building, appending paths, transforms.
#include "vornrender/outline.h"

#include "vornrender/errors.h"

namespace VornRender {

// An entry in the ends is the index just past a contour; the last contour has no entry and runs to
// the last point. With 7 points and ends {3}, contour 0 is points 0 to 2 and contour 1 points 3 to
// 6.
void COutline::GetContour(int32_t index, const TOutlinePoint** begin,
                          const TOutlinePoint** end) const {
  const TOutlinePoint* pts = Points();
  const int32_t* ends = Ends();
  int32_t n = iPoints.iCount;
  int32_t b = index < 1 ? 0 : ends[index - 1];
  int32_t e = index < iEnds.iCount ? ends[index] : n;
  // Ends beyond the points (a damaged record) are held to the point count.
  if (b > n) b = n;
  if (e > n) e = n;
  // Ends that run backwards give an empty contour, so callers can rely on end not lying before
  // begin.
  if (e < b) e = b;
  *begin = pts + b;
  *end = pts + e;
}

// The point joins the contour that is open at the end of the record; NewContour closes it.
int32_t COutline::AddPoint(int32_t x, int32_t y, int32_t type) {
  TOutlinePoint p{0, x, y, type};
  return iPoints.Append(&p) ? KErrNoMemory : 0;
}

int32_t COutline::NewContour() {
  int32_t n = iPoints.iCount;
  if (n == 0) return 0;
  // The contour is already closed, so repeated calls add no empty contours.
  if (iEnds.iCount > 0 && Ends()[iEnds.iCount - 1] == n) return 0;
  return iEnds.Append(&n) ? KErrNoMemory : 0;
}

int32_t COutline::AppendPath(const MPath& path, int32_t precision, int32_t dx, int32_t dy) {
  const int32_t contours = path.ContourCount();
  for (int32_t i = 0; i < contours; ++i) {
    const TOutlinePoint *b, *e;
    path.GetContour(i, &b, &e);
    // Closes what is there before the next contour comes. Empty contours at the very start leave
    // no trace, later ones give two equal ends.
    if (iPoints.iCount > 0) {
      int32_t n = iPoints.iCount;
      if (iEnds.Append(&n)) return KErrNoMemory;
    }
    if (e > b && iPoints.Grow(int32_t(e - b))) return KErrNoMemory;
    for (const TOutlinePoint* p = b; p < e; ++p) {
      // The offset is in the path's own units, so it is added before the scaling, and it wraps on
      // overflow.
      int32_t x = VornBase::WrapAdd(p->x, dx), y = VornBase::WrapAdd(p->y, dy);
      if (precision < 6) {
        x = ShiftLeft(x, 6 - precision);
        y = ShiftLeft(y, 6 - precision);
      } else if (precision > 6) {
        // Brought to 6 fraction bits, rounding down: at precision 8 a value of -5 becomes -2.
        x >>= precision - 6;
        y >>= precision - 6;
      }
      TOutlinePoint q{p->tag, x, y, p->type};
      if (iPoints.Append(&q)) return KErrNoMemory;
    }
  }
  return 0;
}

COutline* COutline::NewFromPath(int32_t* err, const MPath& path, int32_t precision, int32_t dx,
                                int32_t dy) {
  COutline* o = new COutline;
  if (!o) {
    *err = KErrNoMemory;
    return nullptr;
  }
  *err = o->AppendPath(path, precision, dx, dy);
  if (*err) {
    // A partly filled outline is not handed out.
    delete o;
    return nullptr;
  }
  return o;
}

int32_t COutline::InsertPoint(const TOutlinePoint& point, int32_t position) {
  // The position counts from the start of the last contour: with a last end of 4, position 2 is
  // point 6 of the record.
  int32_t start = iEnds.iCount ? Ends()[iEnds.iCount - 1] : 0;
  int32_t e = iPoints.Insert(&point, start + position, 1);
  return e;
}

void COutline::Transform(const VornBase::TTransform& t) {
  if (t.IsIdentity()) return;
  TOutlinePoint* p = Points();
  const int64_t a = t.iA, b = t.iB, c = t.iC, d = t.iD, tx = t.iTx, ty = t.iTy;
  // The products of 16.16 coefficients and 26.6 coordinates exceed 32 bits
  // from about 512 pixels on: they are formed in 64 bits and the rounded
  // result is held to the 32-bit range.
  for (int32_t i = 0, n = iPoints.iCount; i < n; ++i) {
    // Both are read before either is written, since the new y needs the old x.
    int64_t x = p[i].x, y = p[i].y;
    // Adding 0x8000 rounds to nearest: 65 times 1.5 is 97.5 and gives 98. The translation is added
    // before the shift, so it carries 16 more fraction bits than the points.
    p[i].x = VornBase::Saturate((a * x + c * y + tx + 0x8000) >> 16);
    p[i].y = VornBase::Saturate((b * x + d * y + ty + 0x8000) >> 16);
  }
}

// Overflow wraps here, whereas Transform holds its results to the range.
void COutline::Translate(int32_t dx, int32_t dy) {
  if (dx == 0 && dy == 0) return;
  TOutlinePoint* p = Points();
  for (int32_t i = 0, n = iPoints.iCount; i < n; ++i) {
    p[i].x = VornBase::WrapAdd(p[i].x, dx);
    p[i].y = VornBase::WrapAdd(p[i].y, dy);
  }
}

int32_t COutline::AppendOutline(const MPath& path) { return AppendPath(path, 6, 0, 0); }

int32_t COutline::CopyFrom(const COutline& other) {
  // Replacing an array from its own data would read what is being overwritten.
  if (&other == this) return 0;
  if (iPoints.Replace(0, iPoints.iCount, other.iPoints.iData, other.iPoints.iCount))
    return KErrNoMemory;
  if (iEnds.Replace(0, iEnds.iCount, other.iEnds.iData, other.iEnds.iCount)) return KErrNoMemory;
  return 0;
}

}  // namespace VornRender
