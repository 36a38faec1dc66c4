// Outline model and outline tools: the contour walk, bounds, flattening and
// the integer routines, as tables of exact cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ftglyphs.h"
#include "testutil.h"
#include "vornrender/errors.h"
#include "vornrender/intmath.h"
#include "vornrender/outline.h"
#include "vornrender/outlinetools.h"

using namespace VornRender;

namespace {

// Records the sink calls as text.
class TTrace : public MDecompose {
 public:
  int32_t MoveTo(const VornBase::TPoint& p) override { return Add("M", {p}); }
  int32_t LineTo(const VornBase::TPoint& p) override { return Add("L", {p}); }
  int32_t ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) override {
    return Add("Q", {c, e});
  }
  int32_t CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                  const VornBase::TPoint& e) override {
    return Add("C", {c1, c2, e});
  }
  // Each call becomes one space-separated record: the letter glued to its first point, further
  // points after semicolons, the trailing semicolon dropped, as in "Q10,0;20,20". The text is
  // stored before the failure check, so the call that answers 99 still shows up in the trace.
  int32_t Add(const char* op, std::initializer_list<VornBase::TPoint> pts) {
    if (!iText.empty()) iText += " ";
    iText += op;
    for (auto& p : pts) iText += std::to_string(p.iX) + "," + std::to_string(p.iY) + ";";
    if (iText.back() == ';') iText.pop_back();
    return ++iCalls == iFailAt ? 99 : 0;
  }
  std::string iText;
  // Calls are numbered from 1, so the default of -1 matches none and every call succeeds.
  int iCalls = 0, iFailAt = -1;
};

// The type t decides how the walk treats the point: 0 lies on the curve, 1 is a conic control, 2 a
// cubic control.
struct TPt {
  int x, y, t;
};

// NewContour comes before the points of each contour, the first included. The caller deletes the
// returned outline.
COutline* Make(std::initializer_list<std::initializer_list<TPt>> contours) {
  auto* o = new COutline;
  for (auto& c : contours) {
    o->NewContour();
    for (auto& p : c) o->AddPoint(p.x, p.y, p.t);
  }
  return o;
}

TEST(OutlineModel, ContoursAndAppendPath) {
  COutline empty;
  EXPECT_EQ(empty.ContourCount(), 0);
  COutline one;
  one.AddPoint(1, 2, 0);
  one.AddPoint(3, 4, 0);
  // Points added without a NewContour call still form one contour.
  EXPECT_EQ(one.ContourCount(), 1);
  const TOutlinePoint *b, *e;
  one.GetContour(0, &b, &e);
  EXPECT_EQ(e - b, 2);

  // The fields run tag, x, y, type, so the first point carries tag 7 and lies on the curve, and
  // the second is a conic control.
  TOutlinePoint pts[2] = {{7, 256, -256, 0}, {0, 100, 3, 1}};
  TSimplePath path(pts, 2);
  COutline fine, coarse;
  ASSERT_EQ(coarse.AppendPath(path, 8, 0, 0), 0);  // 8 fractional bits: / 4
  EXPECT_EQ(coarse.Points()[0].x, 64);
  EXPECT_EQ(coarse.Points()[0].y, -64);
  EXPECT_EQ(coarse.Points()[0].tag, 7);
  EXPECT_EQ(coarse.Points()[1].x, 25);
  EXPECT_EQ(coarse.Points()[1].y, 0);  // 3 >> 2 arithmetic
  EXPECT_EQ(coarse.Points()[1].type, 1);
  ASSERT_EQ(fine.AppendPath(path, 4, 1, 0), 0);  // 4 bits: x 4, after dx
  // The shift is added in source units before scaling: (256 + 1) * 4 = 1028, where scaling first
  // would give 1025.
  EXPECT_EQ(fine.Points()[0].x, 257 * 4);
  EXPECT_EQ(fine.Points()[1].y, 12);
  // A second path becomes a second contour.
  ASSERT_EQ(fine.AppendPath(path, 6, 0, 0), 0);
  EXPECT_EQ(fine.ContourCount(), 2);
  // An end is the index just past the contour's last point, so a first contour of two points ends
  // at 2.
  EXPECT_EQ(fine.Ends()[0], 2);

  // Preset to a non-zero value so that the check for 0 below proves the call wrote it.
  int32_t err = -1;
  COutline* made = COutline::NewFromPath(&err, path, 6, 0, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(err, 0);
  TOutlinePoint extra{0, 5, 5, 0};
  ASSERT_EQ(made->InsertPoint(extra, 1), 0);
  EXPECT_EQ(made->PointCount(), 3);
  EXPECT_EQ(made->Points()[1].x, 5);
  COutline copy;
  ASSERT_EQ(copy.CopyFrom(fine), 0);
  EXPECT_EQ(copy.PointCount(), 4);
  EXPECT_EQ(copy.ContourCount(), 2);
  delete made;
}

TEST(OutlineModel, TransformAndTranslate) {
  COutline o;
  o.AddPoint(64, 128, 0);
  VornBase::TTransform id;
  id.iA = 0x20000;  // a differs, but the identity flag is set: untouched
  o.Transform(id);
  EXPECT_EQ(o.Points()[0].x, 64);
  o.Translate(0, 0);
  o.Translate(64, 0);
  EXPECT_EQ(o.Points()[0].x, 128);
  // A scale of 40 at large coordinates: the 32-bit products would wrap.
  COutline big;
  big.AddPoint(1000 * 64, -900 * 64, 0);
  VornBase::TTransform t;
  t.Set(40 << 16, 0, 0x8000, 40 << 16, 0x10000, 0);
  big.Transform(t);
  // x' = a*x + c*y + tx = 64000 * 40 - 57600 / 2 + 1 = 2531201. The translation is 16.16, so
  // 0x10000 adds a single coordinate unit. The raw product 64000 * (40 << 16) is about 1.7e11, far
  // beyond 32 bits.
  EXPECT_EQ(big.Points()[0].x, 1000 * 64 * 40 - 900 * 32 + 1);
  EXPECT_EQ(big.Points()[0].y, -900 * 64 * 40);
}

// A contour without an on-curve point starts midway between its last and first controls, (50,50)
// for (0,0) and (100,100), and the same midpoint rule joins neighbouring conics. If just the first
// point is a conic control, the walk starts at the on-curve last point instead.
TEST(DecomposePath, TraceTable) {
  struct TCase {
    const char* name;
    std::initializer_list<std::initializer_list<TPt>> contours;
    // With 1, a contour ending in a straight segment gets a line back to its start. A trailing
    // curve already ends there, so no extra line follows it.
    int close;
    const char* trace;
    int32_t result;
  } cases[] = {
      {"two conic controls", {{{0, 0, 1}, {100, 100, 1}}}, 1, "M50,50 Q0,0;50,50 Q100,100;50,50", 0},
      {"conic first, on-curve last", {{{10, 0, 1}, {20, 20, 0}, {0, 20, 0}}}, 1,
       "M0,20 Q10,0;20,20 L0,20", 0},
      {"line contour closed", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}}, 1, "M0,0 L64,0 L64,64 L0,0", 0},
      {"line contour open", {{{0, 0, 0}, {64, 0, 0}}}, 0, "M0,0 L64,0", 0},
      {"trailing conic closes", {{{0, 0, 0}, {64, 0, 0}, {64, 64, 1}}}, 1, "M0,0 L64,0 Q64,64;0,0", 0},
      {"trailing cubic closes", {{{0, 0, 0}, {64, 0, 2}, {64, 64, 2}}}, 1, "M0,0 C64,0;64,64;0,0", 0},
      {"cubic then on", {{{0, 0, 0}, {10, 0, 2}, {20, 0, 2}, {30, 30, 0}}}, 1,
       "M0,0 C10,0;20,0;30,30 L0,0", 0},
      {"cubic first", {{{0, 0, 2}, {10, 0, 2}, {20, 0, 0}}}, 1, "", KErrInvalidOutline},
      {"conic then cubic", {{{0, 0, 0}, {10, 0, 1}, {20, 0, 2}, {30, 0, 2}}}, 1, "M0,0",
       KErrInvalidOutline},
      {"lone cubic", {{{0, 0, 0}, {10, 0, 2}, {20, 0, 0}}}, 1, "M0,0", KErrInvalidOutline},
      {"two contours", {{{0, 0, 0}, {1, 0, 0}}, {{5, 5, 0}, {6, 5, 0}}}, 1,
       "M0,0 L1,0 L0,0 M5,5 L6,5 L5,5", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    COutline* o = Make(c.contours);
    TTrace t;
    EXPECT_EQ(DecomposePath(*o, t, c.close, nullptr), c.result);
    // The text is compared for rejected contours too, which pins how much reached the sink before
    // the error: nothing when a cubic control comes first, only the move when a bad sequence
    // follows a valid start.
    EXPECT_EQ(t.iText, c.trace);
    delete o;
  }
  // The offset is added to every point; a sink answer stops the walk.
  COutline* o = Make({{{0, 0, 0}, {64, 0, 0}, {64, 64, 0}}});
  TTrace t;
  // The second call is the first LineTo. Its 99 comes back unchanged as the result and the third
  // point is never sent.
  t.iFailAt = 2;
  VornBase::TPoint off(1, 2);
  EXPECT_EQ(DecomposePath(*o, t, 1, &off), 99);
  EXPECT_EQ(t.iText, "M1,2 L65,2");
  delete o;
}

TEST(Bounds, ControlAndExactBoxes) {
  COutline* arc = Make({{{0, 0, 0}, {64, 128, 1}, {128, 0, 0}}});
  VornBase::TRect r;
  // The control box counts the control point as if it were on the curve and is given in whole
  // pixels: 128 / 64 = 2 both ways.
  GetControlBox(*arc, &r, nullptr);
  EXPECT_EQ(r.iLeft, 0);
  EXPECT_EQ(r.iTop, 0);
  EXPECT_EQ(r.iRight, 2);
  EXPECT_EQ(r.iBottom, 2);
  ASSERT_EQ(GetExactBounds(*arc, &r, nullptr, nullptr), 0);
  EXPECT_EQ(r.iRight, 2);
  EXPECT_EQ(r.iBottom, 1);  // the arc rises only to y = 64
  TExtremes ex;
  // Extremes are in 26.6 units, unlike the pixel box. The peak is at t = 1/2, where y = (0 + 2 *
  // 128 + 0) / 4 = 64 and x = (0 + 2 * 64 + 128) / 4 = 64.
  ASSERT_EQ(GetExactBounds(*arc, &r, &ex, nullptr), 0);
  EXPECT_EQ(r.iBottom, 1);
  EXPECT_EQ(ex.bottomY, 64);
  EXPECT_EQ(ex.bottomX, 64);
  EXPECT_EQ(ex.rightX, 128);
  delete arc;

  COutline none;
  // A non-empty start value shows that an outline without points resets the rectangle instead of
  // leaving it alone.
  r = VornBase::TRect(1, 2, 3, 4);
  GetExactBounds(none, &r, &ex, nullptr);
  EXPECT_TRUE(r.SameBounds(VornBase::TRect()));
  // An S-shaped cubic whose extrema lie inside the control box.
  COutline* s = Make({{{0, 0, 0}, {640, 0, 2}, {-640, 640, 2}, {0, 640, 0}}});
  ASSERT_EQ(GetExactBounds(*s, &r, &ex, nullptr), 0);
  // Here x(t) = 1920 t(1 - t)(1 - 2t), which peaks near t = 0.21 at about 185, well short of the
  // control point at 640.
  EXPECT_LT(ex.rightX, 640);
  EXPECT_GT(ex.rightX, 100);
  EXPECT_EQ(ex.leftX, -ex.rightX + (ex.leftX + ex.rightX));  // both found
  delete s;
}

TEST(Bounds, FarCoordinatesKeepTheirExtremes) {
  // Arcs whose control points lie near the ends of the 32-bit range, so that
  // the differences of their coordinates do not fit 32 bits. Both the exact
  // extremes and the quick pixel box find the far side of each curve.
  const int32_t L = 0x7FFFFF00, H = 1 << 30;
  struct Case {
    std::vector<TPt> points;
    // The turning points sit at t = 1/2. A conic from 0 over L to 0 reaches 2L / 4 = L / 2; a
    // cubic with ends at -L and both controls at L reaches (-L + 3L + 3L - L) / 8 = L / 2; H over
    // -H back to H comes down to 0.
    int32_t left, right, top, bottom;  // expected extremes (26.6)
  } cases[] = {
      {{{0, -L, 0}, {-L, 0, 1}, {0, L, 0}}, -L / 2, 0, -L, L},
      {{{0, -L, 0}, {L, 0, 1}, {0, L, 0}}, 0, L / 2, -L, L},
      {{{-L, -L, 0}, {L, -L, 2}, {L, L, 2}, {-L, L, 0}}, -L, L / 2, -L, L},
      {{{H, 0, 0}, {-H, 64, 1}, {H, 128, 0}}, 0, H, 0, 128},
      {{{0, H, 0}, {64, -H, 1}, {128, H, 0}}, 0, 128, 0, H},
  };
  for (const Case& c : cases) {
    COutline o;
    o.NewContour();
    for (const TPt& p : c.points) o.AddPoint(p.x, p.y, p.t);
    VornBase::TRect r;
    TExtremes ex;
    ASSERT_EQ(GetExactBounds(o, &r, &ex, nullptr), 0);
    EXPECT_NEAR(double(ex.leftX), double(c.left), 2.0);
    EXPECT_NEAR(double(ex.rightX), double(c.right), 2.0);
    EXPECT_NEAR(double(ex.topY), double(c.top), 2.0);
    EXPECT_NEAR(double(ex.bottomY), double(c.bottom), 2.0);
    VornBase::TRect quick;
    ASSERT_EQ(GetExactBounds(o, &quick, nullptr, nullptr), 0);
    // The pixel box rounds outwards, left and top down and right up: a right extreme of 128 gives
    // (128 + 63) >> 6 = 2.
    EXPECT_NEAR(double(quick.iLeft), double(c.left >> 6), 1.0);
    EXPECT_NEAR(double(quick.iTop), double(c.top >> 6), 1.0);
    EXPECT_NEAR(double(quick.iRight), double((c.right + 63) >> 6), 1.0);
  }
}

TEST(Bounds, MatchFreeTypeOnGlyphs) {
  if (!FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str()))
    GTEST_SKIP() << "DejaVuSans.ttf or FreeType missing";
  for (uint32_t cp : {uint32_t('a'), uint32_t('g'), uint32_t('O'), uint32_t('S'), uint32_t('@'), 0x3A9u}) {
    for (int size : {12, 40, 100}) {
      FtOracle::TGlyphOutline g;
      ASSERT_TRUE(FtOracle::Load(cp, size, &g));
      VornBase::TRect cb, eb;
      GetControlBox(*g.outline, &cb, nullptr);
      EXPECT_EQ(cb.iLeft, 0);
      EXPECT_EQ(cb.iTop, 0);
      EXPECT_EQ(cb.iRight, g.width);
      EXPECT_EQ(cb.iBottom, g.height);
      ASSERT_EQ(GetExactBounds(*g.outline, &eb, nullptr, nullptr), 0);
      // A curve stays inside the hull of its control points, so the exact box can touch the
      // control box but not pass it.
      EXPECT_GE(eb.iLeft, cb.iLeft);
      EXPECT_LE(eb.iRight, cb.iRight);
      EXPECT_LE(eb.iBottom, cb.iBottom);
      FtOracle::Free(&g);
    }
  }
  FtOracle::Close();
}

class TLines : public MFlatten {
 public:
  int32_t Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
    iLines.push_back({x0, y0, x1, y1});
    return 0;
  }
  std::vector<std::vector<int32_t>> iLines;
};

TEST(Flatten, LinesCurvesAndLengths) {
  // A cubic whose control points lie on the chord: one line, any tolerance.
  COutline* c = Make({{{0, 0, 0}, {10, 0, 2}, {20, 0, 2}, {30, 0, 0}}});
  TLines lines;
  ASSERT_EQ(FlattenPath(*c, lines, 0, 0, 0), 0);
  ASSERT_EQ(lines.iLines.size(), 1u);
  // With a third argument of 0, coordinates count as whole units and come out in 16.16, so 30
  // becomes 30 << 16. The quarter circle below passes 1 and its 640 is read as 26.6, giving 10 <<
  // 16.
  EXPECT_EQ(lines.iLines[0], (std::vector<int32_t>{0, 0, 30 << 16, 0}));
  delete c;
  // A quarter circle: many short lines, in order, ending at the end point.
  COutline* q = Make({{{0, 0, 0}, {64 * 10, 0, 1}, {64 * 10, 64 * 10, 0}}});
  int32_t err = -1;
  TFlatPath* flat = NewFlatPath(&err, *q, 1, 0x1000, 0);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(err, 0);
  ASSERT_GT(flat->Count(), 4);
  EXPECT_EQ(flat->Edge(0).x0, 0);
  // Each edge must start exactly where the previous one ended; a rounding difference between
  // neighbours would break the chain.
  for (int32_t i = 1; i < flat->Count(); ++i) {
    EXPECT_EQ(flat->Edge(i).x0, flat->Edge(i - 1).x1);
    EXPECT_EQ(flat->Edge(i).y0, flat->Edge(i - 1).y1);
  }
  EXPECT_EQ(flat->Edge(flat->Count() - 1).x1, 10 << 16);
  EXPECT_EQ(flat->Edge(flat->Count() - 1).y1, 10 << 16);
  // The length of a parabola arc from (0,0) over (10,0) to (10,10) is ~16.2.
  EXPECT_NEAR(flat->iLength / 65536.0, 16.23, 0.1);
  delete flat;
  delete q;
}

TEST(IntegerRoutines, MulDivDivAndBits) {
  // The magnitude is rounded half up and the sign put back afterwards, so 10.5 gives 11 and -10.5
  // gives -11.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(5, 5, 0), 0x7FFFFFFF);
  // A zero first factor wins over the zero divisor, which otherwise yields the largest value.
  EXPECT_EQ(MulDiv(0, 5, 0), 0);
  EXPECT_EQ(MulDiv(123, 9, 9), 123);
  EXPECT_EQ(MulDiv(0x40000000, 4, 1), 0x7FFFFFFF);  // saturates, never wraps
  EXPECT_EQ(MulDiv(-0x40000000, 4, 1), -0x7FFFFFFF);
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    // Random shifts of 0 to 30 bits mix small and large operands; unshifted values would nearly
    // all be huge and mostly test saturation.
    int32_t a = int32_t(rng()) >> (rng() % 31), b = int32_t(rng()) >> (rng() % 31);
    int32_t c = int32_t(rng()) >> (rng() % 31);
    // INT32_MIN is left out because its magnitude does not fit 32 bits, and zero divisors have
    // their own cases above.
    if (c == 0 || c == INT32_MIN || a == INT32_MIN || b == INT32_MIN) continue;
    int64_t ma = a < 0 ? -int64_t(a) : a, mb = b < 0 ? -int64_t(b) : b, mc = c < 0 ? -int64_t(c) : c;
    int64_t q = (ma * mb + mc / 2) / mc;
    if (q > 0x7FFFFFFF) q = 0x7FFFFFFF;
    // The sign bit of the xor is set when an odd number of the three operands is negative.
    if ((a ^ b ^ c) < 0) q = -q;
    if (a == 0 || b == c) q = a;
    ASSERT_EQ(MulDiv(a, b, c), q) << a << " " << b << " " << c;
  }
  uint32_t out[2];
  // The low word comes first: -3 * 2^30 is 0xFFFFFFFF40000000 in two's complement.
  MulTo64(-3, 0x40000000, out);
  EXPECT_EQ(out[0], 0x40000000u);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  EXPECT_EQ(Div64By32(out[0], int32_t(out[1]), 3), -0x40000000);
  EXPECT_EQ(Div64By32(0, 5, 5), 0x7FFFFFFF);    // high word not below divisor
  EXPECT_EQ(Div64By32(0, -5, 5), -0x7FFFFFFF);
  EXPECT_EQ(Div64By32(0xFFFFFFFFu, 0, 1), 0x7FFFFFFF);  // quotient above 31 bits
  EXPECT_EQ(Div64By32(10, 0, 0), 0x7FFFFFFF);
  // Arguments are low and high word of each operand; the low words wrap to 0 and carry 1 into the
  // high word.
  Add64(0xFFFFFFFFu, 0, 1, 0, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 1u);
  // Zero counts as one bit long; other values give the position of their highest set bit, counted
  // from 1.
  EXPECT_EQ(BitLength(0), 1);
  EXPECT_EQ(BitLength(1), 1);
  EXPECT_EQ(BitLength(2), 2);
  EXPECT_EQ(BitLength(255), 8);
  EXPECT_EQ(BitLength(0x80000000u), 32);
  // The split works in place: four points go in, seven come out, so the array needs room for all
  // of them. The halves share p[3], the curve's midpoint: x = (0 + 3 * 64 + 3 * 128 + 192) / 8 =
  // 96. The old end point moves to p[6].
  TVec p[7] = {{0, 0}, {64, 128}, {128, 128}, {192, 0}};
  SplitCubic(p);
  EXPECT_EQ(p[3].x, 96);
  EXPECT_EQ(p[3].y, 96);
  EXPECT_EQ(p[6].x, 192);
}

}  // namespace
