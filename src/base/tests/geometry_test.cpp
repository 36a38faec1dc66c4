// Transforms, rectangles and intersections.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "vornbase/geometry.h"

using namespace VornBase;

namespace {

struct TMatrix {
  double a, b, c, d, tx, ty;
};
// Entries are 16.16 fixed point, so 0x18000 becomes 1.5 and 0x10000 becomes 1.
TMatrix ToDouble(const TTransform& t) {
  return {t.iA / 65536.0, t.iB / 65536.0, t.iC / 65536.0, t.iD / 65536.0, t.iTx / 65536.0, t.iTy / 65536.0};
}
// This matrix first, then o.
TMatrix Then(const TMatrix& m, const TMatrix& o) {
  // Points are row vectors, x' = x*a + y*c + tx and y' = x*b + y*d + ty, so the first matrix
  // stands on the left and its translation passes through o.
  return {m.a * o.a + m.b * o.c, m.a * o.b + m.b * o.d, m.c * o.a + m.d * o.c,
          m.c * o.b + m.d * o.d, m.tx * o.a + m.ty * o.c + o.tx, m.tx * o.b + m.ty * o.d + o.ty};
}
// The default tolerance is three units of the last fixed-point place; translations get 64 times
// that, about 0.003.
void ExpectNear(const TTransform& t, const TMatrix& m, double tolerance = 3.0 / 65536) {
  const TMatrix g = ToDouble(t);
  EXPECT_NEAR(g.a, m.a, tolerance);
  EXPECT_NEAR(g.b, m.b, tolerance);
  EXPECT_NEAR(g.c, m.c, tolerance);
  EXPECT_NEAR(g.d, m.d, tolerance);
  EXPECT_NEAR(g.tx, m.tx, tolerance * 64);
  EXPECT_NEAR(g.ty, m.ty, tolerance * 64);
}

TEST(TransformTest, IdentityFlagFollowsEveryChange) {
  TTransform t;
  EXPECT_TRUE(t.IsIdentity());
  t.Translate(1, 0);
  EXPECT_FALSE(t.IsIdentity());
  t.Translate(-1, 0);
  EXPECT_TRUE(t.IsIdentity());
  t.Set(0x10000, 0, 0, 0x10000, 0, 0);
  EXPECT_TRUE(t.IsIdentity());
  t.Scale(0x20000, 0x10000);
  EXPECT_FALSE(t.IsIdentity());
  // 0x8000 is one half, which undoes the doubling exactly: the identity answer must follow the
  // values, not the history of calls.
  t.Scale(0x8000, 0x10000);
  EXPECT_TRUE(t.IsIdentity());
}

TEST(TransformTest, RotateCases) {
  TTransform t;
  t.Set(0x20000, 0, 0, 0x10000, 5, 6);
  TTransform u = t;
  u.Rotate(1, 0);
  EXPECT_TRUE(u == t);
  TTransform r;
  r.Rotate(-5, 0);
  EXPECT_EQ(r.iA, -0x10000);
  EXPECT_EQ(r.iD, -0x10000);
  EXPECT_EQ(r.iB, 0);
  TTransform q;
  q.Rotate(0, -3);
  // Rotate takes a direction, not an angle, and its length does not matter: (0, -3) has cosine 0
  // and sine -1, and the entries are cos, sin, -sin, cos.
  EXPECT_EQ(q.iA, 0);
  EXPECT_EQ(q.iB, -0x10000);
  EXPECT_EQ(q.iC, 0x10000);
  // General directions against the double reference, including vectors
  // that need halving and small ones that are scaled up.
  const int32_t vectors[][2] = {{3, 4}, {-3, 4}, {1, 1}, {-100000, 3}, {70000, -70001}, {1, -126}, {-1, -1}};
  for (auto& v : vectors) {
    TTransform rot;
    rot.Rotate(v[0], v[1]);
    const double angle = std::atan2(double(v[1]), double(v[0]));
    ExpectNear(rot, {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 0, 0}, 2e-4);
    TTransform composed;
    composed.Set(0x18000, 0x4000, -0x2000, 0x10000, 0x50000, -0x30000);
    const TMatrix before = ToDouble(composed);
    composed.Rotate(v[0], v[1]);
    ExpectNear(composed, Then(before, ToDouble(rot)), 4e-4);
  }
}

TEST(TransformTest, ConcatAndScaleMatchTheDoubleProduct) {
  TTransform a, b;
  a.Set(0x18000, 0x8000, -0x4000, 0x20000, 0x100000, -0x80000);
  b.Set(-0x10000, 0x3000, 0x7000, 0x8000, 0x20000, 0x30000);
  const TMatrix expected = Then(ToDouble(a), ToDouble(b));
  TTransform c = a;
  c.Concat(b);
  ExpectNear(c, expected);
  TTransform id;
  id.Concat(b);
  EXPECT_TRUE(id == b);
  TTransform d = a;
  d.Concat(TTransform());
  EXPECT_TRUE(d == a);
  TTransform s = a;
  s.Scale(0x20000, 0x8000);
  // Scaling comes after the transform, so the translation is scaled too: (16, -8) becomes (32,
  // -4).
  ExpectNear(s, Then(ToDouble(a), {2, 0, 0, 0.5, 0, 0}));
}

TEST(TransformTest, PointsDeltasAndApply) {
  TTransform t;
  t.Set(0x20000, 0, 0, 0x30000, 0x18000, -0x8000);
  TPoint p;
  t.TransformPoint(&p, 10, -4);
  EXPECT_EQ(p, TPoint(22, -12));  // (20 + 1.5 + 0.5) >> 16 = 22; (-12 - 0.5 + 0.5) = -12
  TTransform id;
  id.TransformPoint(&p, 7, 8);
  EXPECT_EQ(p, TPoint(7, 8));
  int32_t x = 0x10000, y = 0x20000;
  t.Apply(&x, &y);
  // Apply works on 16.16 coordinates and keeps the fraction: 1 * 2 + 1.5 = 3.5, where
  // TransformPoint takes and gives whole numbers.
  EXPECT_EQ(x, 0x20000 + 0x18000);
  EXPECT_EQ(y, 0x60000 - 0x8000);
  // Deltas ignore the translation; rounding to 64ths; minimum of a pixel
  // on the larger axis, y on a tie.
  t.TransformDelta(&p, 10, 10, false, false);
  EXPECT_EQ(p, TPoint(20, 30));
  // 20 and 30 are both under half of 64, so rounding takes them to 0; with the minimum asked for,
  // the larger axis gets 64 instead.
  t.TransformDelta(&p, 10, 10, true, false);
  EXPECT_EQ(p, TPoint(0, 0));
  t.TransformDelta(&p, 10, 10, true, true);
  EXPECT_EQ(p, TPoint(0, 64));
  t.TransformDelta(&p, -15, 1, true, true);
  EXPECT_EQ(p, TPoint(-64, 0));
  TTransform square;
  square.Set(0x10000, 0, 0, 0x10000, 0, 0x100);  // not the identity, a pure scale of 1
  square.TransformDelta(&p, -5, 5, true, true);
  EXPECT_EQ(p, TPoint(0, 64));
  square.TransformDelta(&p, 0, 0, true, true);
  EXPECT_EQ(p, TPoint(0, 0));
  // 100 / 64 is about 1.56 and rounds to 2, giving 128; -33 / 64 is just past one half and rounds
  // to -64.
  square.TransformDelta(&p, 100, -33, true, false);
  EXPECT_EQ(p, TPoint(128, -64));
}

TEST(TransformTest, MapRectAndMapSegment) {
  TTransform t;
  // Each axis has its own scale: 20 wide to 100 is 5, 40 high to 100 is 2.5.
  t.MapRect(TRect(10, 20, 30, 60), TRect(0, 0, 100, 100));
  TPoint p;
  t.TransformPoint(&p, 10, 20);
  EXPECT_EQ(p, TPoint(0, 0));
  t.TransformPoint(&p, 30, 60);
  EXPECT_EQ(p, TPoint(100, 100));
  t.MapRect(TRect(5, 5, 5, 5), TRect(1, 2, 3, 4));  // empty source: scale 1
  t.TransformPoint(&p, 5, 5);
  EXPECT_EQ(p, TPoint(1, 2));
  // The first segment onto the second: its end points land on the other's.
  t.MapSegment(0, 0, 10, 0, 100, 100, 100, 120);
  t.TransformPoint(&p, 0, 0);
  EXPECT_EQ(p, TPoint(100, 100));
  // The mapping is a quarter turn and a doubling, from length 10 along x to length 20 along y, so
  // this end is allowed one unit of rounding.
  t.TransformPoint(&p, 10, 0);
  EXPECT_NEAR(p.iX, 100, 1);
  EXPECT_NEAR(p.iY, 120, 1);
}

TEST(TransformTest, EqualityComparesFlagAndValues) {
  TTransform a, b;
  EXPECT_TRUE(a == b);
  a.iLead = 99;
  EXPECT_TRUE(a == b);
  a.Translate(1, 0);
  EXPECT_FALSE(a == b);
  b.Translate(1, 0);
  EXPECT_TRUE(a == b);
}

TEST(RectTest, IntersectUnionClear) {
  TRect a(0, 0, 10, 10);
  a.Intersect(TRect(5, 5, 20, 20));
  EXPECT_TRUE(a.SameBounds(TRect(5, 5, 10, 10)));
  TRect disjoint(0, 0, 1, 1);
  disjoint.Intersect(TRect(5, 5, 6, 6));
  EXPECT_TRUE(disjoint.IsEmpty());
  TRect empty;
  TRect other(1, 2, 3, 4);
  other.iLead = 42;
  empty.Union(other);
  EXPECT_TRUE(empty.SameBounds(other));
  EXPECT_EQ(empty.iLead, 42);  // the whole record is copied
  TRect u(0, 0, 2, 2);
  u.iLead = 7;
  u.Union(TRect(-1, 1, 1, 5));
  EXPECT_TRUE(u.SameBounds(TRect(-1, 0, 2, 5)));
  EXPECT_EQ(u.iLead, 7);
  // A zero width is enough to make the other rectangle empty, though it is 100 high.
  u.Union(TRect(100, 100, 100, 200));  // empty other: nothing
  EXPECT_TRUE(u.SameBounds(TRect(-1, 0, 2, 5)));
  u.Clear();
  EXPECT_TRUE(u.SameBounds(TRect()));
  EXPECT_EQ(u.iLead, 7);
}

TEST(IntersectTest, SegmentsAndLines) {
  // Degenerate rows fix a convention: with a = b the answer is c, and with c = d it is b, wherever
  // the single point lies.
  struct {
    TPoint a, b, c, d;
    int32_t err;
    TPoint out;
  } cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, 0, {5, 5}},
      {{0, 0}, {10, 10}, {0, 1}, {10, 11}, KErrParallel, {}},
      {{0, 0}, {10, 10}, {10, 10}, {20, 0}, 0, {10, 10}},  // b = c
      {{3, 3}, {10, 10}, {0, 0}, {3, 3}, 0, {3, 3}},       // a = d
      {{1, 1}, {1, 1}, {4, 5}, {6, 7}, 0, {4, 5}},         // a = b
      {{1, 1}, {2, 2}, {4, 5}, {4, 5}, 0, {2, 2}},         // c = d
      {{0, 3}, {10, 3}, {7, 0}, {7, 9}, 0, {7, 3}},        // horizontal and vertical
      {{2, 0}, {2, 10}, {0, 4}, {9, 4}, 0, {2, 4}},
      {{0, 0}, {3, 1}, {0, 1}, {3, 0}, 0, {2, 1}},         // (1.5, 0.5) rounds away from zero
      {{0, 0}, {-3, -1}, {0, -1}, {-3, 0}, 0, {-2, -1}},
  };
  for (auto& c : cases) {
    TPoint out(-99, -99);
    EXPECT_EQ(IntersectSegments(&out, c.a, c.b, c.c, c.d), c.err);
    if (c.err == 0) {
      EXPECT_EQ(out, c.out) << c.out.iX << "," << c.out.iY << " got " << out.iX << "," << out.iY;
    }
  }
  // Nearly parallel lines meet far away: saturated, never undefined.
  TPoint far;
  EXPECT_EQ(IntersectSegments(&far, {0, 0}, {1000000, 1}, {0, 1}, {1000000, 2}), KErrParallel);
  EXPECT_EQ(IntersectSegments(&far, {0, 0}, {2000000000, 1}, {0, 1}, {1999999999, 2}), 0);
  // The second line is above the first at x = 0 and only slightly steeper, so they cross near x =
  // -4e18, far below the 32-bit range.
  EXPECT_EQ(far.iX, INT32_MIN);
  // 22.10 vector records.
  TVector a, b, c, d, out;
  a.iX = 0, a.iY = 0, b.iX = 10 << 10, b.iY = 10 << 10;
  c.iX = 0, c.iY = 10 << 10, d.iX = 10 << 10, d.iY = 0;
  EXPECT_EQ(IntersectLines(&out, a, b, c, d), 0);
  EXPECT_EQ(out.iX, 5 << 10);
  EXPECT_EQ(out.iY, 5 << 10);
  c.iY = 1 << 10, d.iY = 11 << 10;
  EXPECT_EQ(IntersectLines(&out, a, b, c, d), KErrParallel);
}

}  // namespace
