// Transforms, rectangles, angles and line intersections.
#include "vornbase/geometry.h"

#include <cmath>

namespace VornBase {

// Takes x before y, unlike the standard atan2. It finds the angle to the nearer axis from the
// ratio of the smaller to the larger magnitude, then uses steepness and signs to place it in the
// full circle. The zero vector gives 0.
TFixed FixAtan2(int32_t x, int32_t y) {
  uint32_t a = Magnitude(x), b = Magnitude(y);
  uint32_t m = a > b ? a : b;
  if (m == 0) return 0;
  // Keep the magnitudes inside the positive int32 range (INT_MIN inputs).
  if (m > 0x7fffffffu) {
    a >>= 1;
    b >>= 1;
    m >>= 1;
  }
  TFixed base;
  // The diagonal is answered directly, since the series converges most slowly near a ratio of 1.
  if (a == b) {
    base = KFixQuarterPi;
  } else {
    const TFixed t = FixDiv(TFixed(a < b ? a : b), TFixed(m));
    const TFixed t2 = FixMul(t, t);
    TFixed power = t;
    base = t;
    // Sums t - t^3/3 + t^5/5 and so on until a term is at most 127, about 0.002; that last term is
    // still added. For t = 32768 (0.5) the terms are 2730, 409 and 73, giving 30374, or 0.4635.
    for (int32_t k = 3, sign = -1;; k += 2, sign = -sign) {
      power = FixMul(power, t2);
      const int32_t term = power / k;
      base += sign * term;
      if (term <= 127) break;
    }
  }
  // A steep vector was measured from the y axis, so its angle is the complement to pi/2.
  const bool steep = a < b;
  if (x >= 0) {
    if (y >= 0) return steep ? KFixHalfPi - base : base;
    return steep ? base - KFixHalfPi : -base;
  }
  if (y >= 0) return steep ? base + KFixHalfPi : KFixPi - base;
  return steep ? -base - KFixHalfPi : base - KFixPi;
}

TFixed FixAtan2(const TVector* vector) { return FixAtan2(vector->iX, vector->iY); }

int32_t FixVectorLength(int32_t x, int32_t y) { return FixLength(x, y); }
int32_t FixVectorLength(const TVector* vector) { return FixLength(vector->iX, vector->iY); }

// Intersects the endless lines through a-b and c-d: the result may lie outside both segments.
int32_t IntersectSegments(TPoint* out, const TPoint& a, const TPoint& b, const TPoint& c,
                          const TPoint& d) {
  // A shared end point is returned exactly, without passing through the division. It also answers
  // for lines that coincide, which would otherwise count as parallel.
  if (b == c || b == d) {
    *out = b;
    return 0;
  }
  if (a == c || a == d) {
    *out = a;
    return 0;
  }
  // A segment of no length has no direction to intersect; a point of the other segment stands in,
  // and the call still succeeds.
  if (a == b) {
    *out = c;
    return 0;
  }
  if (c == d) {
    *out = b;
    return 0;
  }
  const double dx1 = double(b.iX) - a.iX, dy1 = double(b.iY) - a.iY;
  const double dx2 = double(d.iX) - c.iX, dy2 = double(d.iY) - c.iY;
  // A horizontal line meeting a vertical one needs no division, and the result is exact.
  if (dy1 == 0 && dx2 == 0) {
    *out = TPoint(c.iX, a.iY);
    return 0;
  }
  if (dx1 == 0 && dy2 == 0) {
    *out = TPoint(a.iX, c.iY);
    return 0;
  }
  const double det = dx1 * dy2 - dx2 * dy1;
  // Parallel lines, and coinciding ones without a common end point, leave *out untouched.
  if (det == 0) return KErrParallel;
  // t is the position along a-b, 0 at a and 1 at b. For (0,0)-(4,4) and (0,4)-(4,0), det is -32
  // and t is -16 / -32 = 0.5, giving (2,2).
  const double t = ((double(a.iY) - c.iY) * dx2 - (double(a.iX) - c.iX) * dy2) / det;
  // Nearly parallel lines meet far away: the coordinates saturate.
  *out = TPoint(RoundDouble(a.iX + dx1 * t), RoundDouble(a.iY + dy1 * t));
  return 0;
}

int32_t IntersectLines(TVector* out, const TVector& a, const TVector& b, const TVector& c,
                       const TVector& d) {
  // Rounds to whole units of 1024 before intersecting: 1535 becomes 1 and 1536 becomes 2. The
  // result is thus always a multiple of 1024.
  auto whole = [](const TVector& v) {
    return TPoint(Sar(WrapAdd(v.iX, 512), 10), Sar(WrapAdd(v.iY, 512), 10));
  };
  TPoint p;
  const int32_t err = IntersectSegments(&p, whole(a), whole(b), whole(c), whole(d));
  if (err != 0) return err;
  out->iX = WrapShl(p.iX, 10);
  out->iY = WrapShl(p.iY, 10);
  return 0;
}

// ---- TRect ----

void TRect::Intersect(const TRect& o) {
  // Disjoint rectangles end with crossed edges, not zeros: 0..10 with 20..30 gives left 20 and
  // right 10.
  if (o.iLeft > iLeft) iLeft = o.iLeft;
  if (o.iTop > iTop) iTop = o.iTop;
  if (o.iRight < iRight) iRight = o.iRight;
  if (o.iBottom < iBottom) iBottom = o.iBottom;
}

void TRect::Union(const TRect& o) {
  // An empty rectangle adds nothing; otherwise one at the origin would stretch the result to (0,
  // 0).
  if (o.IsEmpty()) return;
  if (IsEmpty()) {
    *this = o;
    return;
  }
  if (o.iLeft < iLeft) iLeft = o.iLeft;
  if (o.iTop < iTop) iTop = o.iTop;
  if (o.iRight > iRight) iRight = o.iRight;
  if (o.iBottom > iBottom) iBottom = o.iBottom;
}

void TRect::Clear() { iLeft = iTop = iRight = iBottom = 0; }

// ---- TTransform ----

TTransform::TTransform()
    : iLead(0), iA(KFixOne), iB(0), iC(0), iD(KFixOne), iTx(0), iTy(0), iIdentity(1) {}

// The other methods skip their arithmetic when iIdentity is set, so it must be refreshed after
// every change to a coefficient.
void TTransform::UpdateIdentity() {
  iIdentity = (iA == KFixOne && iD == KFixOne && iB == 0 && iC == 0 && iTx == 0 && iTy == 0) ? 1 : 0;
}

void TTransform::Set(TFixed a, TFixed b, TFixed c, TFixed d, TFixed tx, TFixed ty) {
  iA = a;
  iB = b;
  iC = c;
  iD = d;
  iTx = tx;
  iTy = ty;
  UpdateIdentity();
}

void TTransform::Translate(TFixed dx, TFixed dy) {
  iTx = WrapAdd(iTx, dx);
  iTy = WrapAdd(iTy, dy);
  UpdateIdentity();
}

// The result applies this transform first and o second. With a scale by 2 here and a shift by 3 in
// o, x = 1 maps to 5.
void TTransform::Concat(const TTransform& o) {
  if (o.iIdentity) return;
  if (iIdentity) {
    Set(o.iA, o.iB, o.iC, o.iD, o.iTx, o.iTy);
    return;
  }
  // All six values are computed before Set, because each old coefficient is needed more than once.
  const TFixed a = WrapAdd(FixMul(iA, o.iA), FixMul(iB, o.iC));
  const TFixed b = WrapAdd(FixMul(iA, o.iB), FixMul(iB, o.iD));
  const TFixed c = WrapAdd(FixMul(iC, o.iA), FixMul(iD, o.iC));
  const TFixed d = WrapAdd(FixMul(iC, o.iB), FixMul(iD, o.iD));
  const TFixed tx = WrapAdd(WrapAdd(FixMul(iTx, o.iA), FixMul(iTy, o.iC)), o.iTx);
  const TFixed ty = WrapAdd(WrapAdd(FixMul(iTx, o.iB), FixMul(iTy, o.iD)), o.iTy);
  Set(a, b, c, d, tx, ty);
}

// Turns the x axis toward the direction (dx, dy); only the direction counts, not the length. The
// zero vector and the positive x axis change nothing.
void TTransform::Rotate(int32_t dx, int32_t dy) {
  if (dx >= 0 && dy == 0) return;
  TFixed cosine, sine;
  if (dy == 0) {
    cosine = -KFixOne;
    sine = 0;
  } else if (dx == 0) {
    cosine = 0;
    sine = dy > 0 ? KFixOne : -KFixOne;
  } else {
    // Halve together (arithmetic shift) until both fit 16 bits.
    while (dx < -0x7FFF || dx > 0x7FFF || dy < -0x7FFF || dy > 0x7FFF) {
      dx >>= 1;
      dy >>= 1;
    }
    // Short vectors are enlarged because ISqrt drops the fraction. (1, 1) would get length 1 and a
    // cosine of 1.0; as (256, 256) its length is 362 and the cosine 46345, or 0.707.
    if (dx >= -127 && dx <= 126 && dy >= -127 && dy <= 126) {
      dx *= 256;
      dy *= 256;
    }
    // With both parts within 0x7FFF, the squares, their sum and the shifts by 16 below all fit in
    // 32 bits.
    const uint32_t len = ISqrt(uint32_t(dx * dx) + uint32_t(dy * dy));
    if (len == 0) return;
    cosine = (dx << 16) / int32_t(len);
    sine = (dy << 16) / int32_t(len);
  }
  if (iIdentity) {
    Set(cosine, sine, -sine, cosine, 0, 0);
    return;
  }
  TTransform r;
  r.Set(cosine, sine, -sine, cosine, 0, 0);
  Concat(r);
}

void TTransform::Scale(TFixed sx, TFixed sy) {
  if (sx == KFixOne && sy == KFixOne) return;
  TTransform s;
  s.Set(sx, 0, 0, sy, 0, 0);
  Concat(s);
}

void TTransform::MapRect(const TRect& source, const TRect& destination) {
  *this = TTransform();
  const int32_t sw = source.Width(), sh = source.Height();
  // A source without width keeps scale 1 instead of dividing by zero; the height is treated alike.
  const TFixed sx = sw == 0 ? KFixOne : FixDiv(WrapShl(destination.Width(), 16), WrapShl(sw, 16));
  const TFixed sy = sh == 0 ? KFixOne : FixDiv(WrapShl(destination.Height(), 16), WrapShl(sh, 16));
  // The source corner must reach the origin before scaling, or the scale would move it too.
  // Mapping 10..20 onto 100..150 takes 15 to 5, then 25, then 125.
  Translate(WrapNeg(WrapShl(source.iLeft, 16)), WrapNeg(WrapShl(source.iTop, 16)));
  Scale(sx, sy);
  Translate(WrapShl(destination.iLeft, 16), WrapShl(destination.iTop, 16));
}

// Builds the move, even scale and turn that carry the first segment onto the second. For
// (0,0)-(1,0) onto (5,5)-(5,7), the end (1,0) goes to (2,0), then (0,2), then (5,7).
void TTransform::MapSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t x3, int32_t y3) {
  *this = TTransform();
  Translate(WrapNeg(WrapShl(x0, 16)), WrapNeg(WrapShl(y0, 16)));
  const int32_t first = FixLength(WrapShl(WrapSub(x1, x0), 16), WrapShl(WrapSub(y1, y0), 16));
  // A first segment of no length gives no ratio, so the scale stays 1.
  if (first != 0) {
    const int32_t second = FixLength(WrapShl(WrapSub(x3, x2), 16), WrapShl(WrapSub(y3, y2), 16));
    const TFixed ratio = FixDiv(second, first);
    Scale(ratio, ratio);
  }
  // The negated y difference turns the first segment back onto the x axis; the second call then
  // turns it to its new direction.
  Rotate(WrapSub(x1, x0), WrapSub(y0, y1));
  Rotate(WrapSub(x3, x2), WrapSub(y3, y2));
  Translate(WrapShl(x2, 16), WrapShl(y2, 16));
}

void TTransform::TransformPoint(TPoint* out, int32_t x, int32_t y) const {
  if (iIdentity) {
    *out = TPoint(x, y);
    return;
  }
  // x and y are whole numbers, so their products with 16.16 coefficients are already 16.16. Adding
  // 0x8000 rounds halves upward: 2.5 gives 3 and -2.5 gives -2.
  const int32_t px = WrapAdd(WrapAdd(WrapAdd(WrapMul(iA, x), WrapMul(iC, y)), iTx), 0x8000);
  const int32_t py = WrapAdd(WrapAdd(WrapAdd(WrapMul(iB, x), WrapMul(iD, y)), iTy), 0x8000);
  *out = TPoint(Sar(px, 16), Sar(py, 16));
}

void TTransform::TransformDelta(TPoint* out, int32_t x, int32_t y, bool roundToPixels,
                                bool atLeastOnePixel) const {
  // A delta is a direction and a distance: the translation does not apply.
  int32_t mx = x, my = y;
  if (!iIdentity) {
    mx = Sar(WrapAdd(WrapAdd(WrapMul(iA, x), WrapMul(iC, y)), 0x8000), 16);
    my = Sar(WrapAdd(WrapAdd(WrapMul(iB, x), WrapMul(iD, y)), 0x8000), 16);
  }
  int32_t rx = mx, ry = my;
  if (roundToPixels) {
    rx = Round26_6(mx);
    ry = Round26_6(my);
  }
  // A delta that was not zero but rounded away gets one pixel, 64 in 26.6, along its larger axis;
  // a tie goes to y. If (10, -20) rounds to nothing, it becomes (0, -64).
  if (atLeastOnePixel && rx == 0 && ry == 0 && (mx != 0 || my != 0)) {
    if (Magnitude(mx) > Magnitude(my))
      rx = mx < 0 ? -64 : 64;
    else
      ry = my < 0 ? -64 : 64;
  }
  *out = TPoint(rx, ry);
}

void TTransform::Apply(TFixed* x, TFixed* y) const {
  if (iIdentity) return;
  // Here the coordinates are 16.16 themselves, hence FixMul. Both results are formed before either
  // is stored, since the second still needs the old *x.
  const TFixed nx = WrapAdd(WrapAdd(FixMul(iA, *x), FixMul(iC, *y)), iTx);
  const TFixed ny = WrapAdd(WrapAdd(FixMul(iB, *x), FixMul(iD, *y)), iTy);
  *x = nx;
  *y = ny;
}

bool TTransform::operator==(const TTransform& o) const {
  if (iIdentity && o.iIdentity) return true;
  return iIdentity == o.iIdentity && iA == o.iA && iB == o.iB && iC == o.iC && iD == o.iD &&
         iTx == o.iTx && iTy == o.iTy;
}

}  // namespace VornBase
