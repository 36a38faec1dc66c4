// Arcs and stroking: the circle built from quarter arcs, degenerate arcs,
// and stroked polylines checked by coverage at chosen pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "vornrender/aaraster.h"
#include "vornrender/errors.h"
#include "vornrender/stroke.h"

using namespace VornRender;
using VornBase::TPoint;

namespace {

std::vector<uint8_t> Fill(const COutline& o, int w, int h) {
  static uint8_t work[65536];
  int32_t err = 0;
  TAntiAliasRasterHolder* r = NewAntiAliasRaster(&err, work, sizeof work);
  std::vector<uint8_t> px(size_t(w) * h, 0);
  TBitmap bm{KFormat8Bit, w, h, w, px.data()};
  EXPECT_EQ(RenderAntiAliasedToBitmap(r, &o, &bm, 0, nullptr), 0);
  DeleteAntiAliasRaster(r);
  return px;
}

TEST(Arcs, CircleFromQuarterArcs) {
  const int a = 8 * 64;
  COutline o;
  TPoint c(a, a);
  ASSERT_EQ(AddArc(&o, c, TPoint(a, 0), TPoint(2 * a, a), 1, 0), 0);
  ASSERT_EQ(AddArc(&o, c, TPoint(2 * a, a), TPoint(a, 2 * a), 0, 0), 0);
  ASSERT_EQ(AddArc(&o, c, TPoint(a, 2 * a), TPoint(0, a), 0, 0), 0);
  ASSERT_EQ(AddArc(&o, c, TPoint(0, a), TPoint(a, 0), 0, 0), 0);
  // The opening point, then 4 on-curve ends and 8 control points.
  ASSERT_EQ(o.PointCount(), 13);
  int on = 0, ctrl = 0;
  const TOutlinePoint* p = o.Points();
  for (int i = 1; i < 13; ++i) (p[i].type == KPointOnCurve ? on : ctrl)++;
  EXPECT_EQ(on, 4);
  EXPECT_EQ(ctrl, 8);
  // Control points lie 0.5523 a from their on-curve neighbours.
  for (int i = 1; i < 13; i += 3) {
    double d1 = std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    double d2 = std::hypot(p[i + 1].x - p[i + 2].x, p[i + 1].y - p[i + 2].y);
    EXPECT_NEAR(d1, 0.5523 * a, 1.5);
    EXPECT_NEAR(d2, 0.5523 * a, 1.5);
  }
  EXPECT_EQ(p[12].x, a);
  EXPECT_EQ(p[12].y, 0);
  // Its area is that of the circle.
  auto px = Fill(o, 16, 16);
  double sum = 0;
  for (uint8_t v : px) sum += v / 255.0;
  EXPECT_NEAR(sum, M_PI * 64, 0.01 * M_PI * 64);
}

TEST(Arcs, DegenerateAndGeneralSweeps) {
  COutline o;
  ASSERT_EQ(AddArc(&o, TPoint(0, 0), TPoint(64, 0), TPoint(64, 0), 1, 0), 0);
  EXPECT_EQ(o.PointCount(), 1);
  ASSERT_EQ(AddArc(&o, TPoint(0, 0), TPoint(0, 0), TPoint(64, 0), 0, 0), 0);
  EXPECT_EQ(o.PointCount(), 1);
  // 135 degrees: two segments, ending exactly on the end point, every point
  // on the circle within rounding.
  COutline g;
  const int r = 640;
  TPoint end(int(std::lround(r * std::cos(3 * M_PI / 4))), int(std::lround(r * std::sin(3 * M_PI / 4))));
  ASSERT_EQ(AddArc(&g, TPoint(0, 0), TPoint(r, 0), end, 1, 0), 0);
  ASSERT_EQ(g.PointCount(), 7);
  EXPECT_EQ(g.Points()[6].x, end.iX);
  EXPECT_EQ(g.Points()[6].y, end.iY);
  EXPECT_NEAR(std::hypot(g.Points()[3].x, g.Points()[3].y), r, 2);
  EXPECT_GT(g.Points()[3].y, 0);  // the shorter way: through positive y
}

TEST(Arcs, NearTheCoordinateLimitTheyStayThere) {
  // A quarter arc centred on +x whose ends fit but whose middle lies past
  // the largest 26.6 coordinate: its points stop at the limit, never wrap.
  const int32_t c = INT32_MAX - 6000, h = 4525;  // radius 6400
  COutline o;
  ASSERT_EQ(AddArc(&o, TPoint(c, 0), TPoint(c + h, -h), TPoint(c + h, h), 1, 0), 0);
  ASSERT_GT(o.PointCount(), 1);
  for (int i = 0; i < o.PointCount(); ++i) EXPECT_GE(o.Points()[i].x, c + h - 1) << i;
  EXPECT_EQ(o.Points()[o.PointCount() - 1].y, h);
}

TEST(Stroke, LineJoinsAndCaps) {
  {
    // A horizontal line from (2, 5) to (10, 5), half width 1: a band of two
    // rows with round caps of radius 1.
    COutline o;
    TPoint pts[2] = {TPoint(2, 5), TPoint(10, 5)};
    ASSERT_EQ(StrokePolyline(&o, pts, 2, 1, 1), 0);
    EXPECT_EQ(o.ContourCount(), 1);
    auto px = Fill(o, 14, 10);
    auto at = [&](int x, int y) { return int(px[size_t(y) * 14 + x]); };
    for (int x = 2; x < 10; ++x) {
      EXPECT_EQ(at(x, 4), 255) << x;
      EXPECT_EQ(at(x, 5), 255) << x;
      EXPECT_EQ(at(x, 3), 0) << x;
      EXPECT_EQ(at(x, 6), 0) << x;
    }
    // Each cap pixel holds a quarter disc: pi / 4 of the pixel.
    for (int y : {4, 5}) {
      EXPECT_NEAR(at(1, y), 200, 4);
      EXPECT_NEAR(at(10, y), 200, 4);
      EXPECT_EQ(at(0, y), 0);
      EXPECT_EQ(at(11, y), 0);
    }
  }
  {
    // An L: (2, 2) -> (8, 2) -> (8, 8), half width 1. Round outer corner,
    // mitred inner corner.
    COutline o;
    TPoint pts[3] = {TPoint(2, 2), TPoint(8, 2), TPoint(8, 8)};
    ASSERT_EQ(StrokePolyline(&o, pts, 3, 1, 1), 0);
    auto px = Fill(o, 12, 12);
    auto at = [&](int x, int y) { return int(px[size_t(y) * 12 + x]); };
    EXPECT_NEAR(at(8, 1), 200, 4);  // outer join: quarter disc around (8, 2)
    EXPECT_EQ(at(7, 1), 255);
    EXPECT_EQ(at(7, 2), 255);       // inner corner filled up to (7, 3)
    EXPECT_EQ(at(7, 3), 255);
    EXPECT_EQ(at(6, 3), 0);
    EXPECT_EQ(at(5, 5), 0);
  }
  {
    // A closed square ring: the middle stays empty.
    COutline o;
    TPoint pts[5] = {TPoint(2, 2), TPoint(10, 2), TPoint(10, 10), TPoint(2, 10), TPoint(2, 2)};
    ASSERT_EQ(StrokePolyline(&o, pts, 5, 1, 1), 0);
    EXPECT_EQ(o.ContourCount(), 2);
    auto px = Fill(o, 13, 13);
    auto at = [&](int x, int y) { return int(px[size_t(y) * 13 + x]); };
    EXPECT_EQ(at(6, 6), 0);
    EXPECT_EQ(at(6, 1), 255);
    EXPECT_EQ(at(6, 2), 255);
    EXPECT_EQ(at(6, 3), 0);
    EXPECT_EQ(at(10, 6), 255);
    EXPECT_EQ(at(2, 2), 255);  // inside corner of the ring's outer contour
  }
  COutline o;
  TPoint one[1] = {TPoint(1, 1)};
  EXPECT_EQ(StrokePolyline(&o, one, 1, 1, 1), KErrBadArgument);
}

// A pen that records how contours were cut.
class TRecordingPen : public MStrokePen {
 public:
  int32_t SetUp(int32_t w, int32_t h) override {
    iW = w;
    iH = h;
    return 0;
  }
  int32_t PenWidth() const override { return iW; }
  int32_t PenHeight() const override { return iH; }
  int32_t StrokeRun(COutline*, const TOutlinePoint*, int32_t count, int32_t) override {
    iRuns.push_back(count);
    return count < 2 ? 2 : 0;
  }
  int32_t StrokeSegment(COutline*, const TOutlinePoint*, int32_t count, const TSegmentRecord* prev,
                        TSegmentRecord* cur, int32_t) override {
    iSegments.push_back(count);
    iChained.push_back(prev != nullptr && prev != cur);
    return 0;
  }
  int32_t iW = 0, iH = 0;
  std::vector<int32_t> iRuns, iSegments;
  std::vector<bool> iChained;
};

TEST(Stroke, ContoursAreCutIntoRuns) {
  TOutlinePoint pts[6] = {{0, 0, 0, 0}, {0, 10, 0, 1}, {0, 20, 0, 0},
                          {0, 30, 0, 2}, {0, 40, 0, 2}, {0, 50, 0, 0}};
  TSimplePath path(pts, 6);
  TRecordingPen round;
  int32_t err = -1;
  COutline* o = NewStrokedOutline(path, &err, &round, 0x10000, 0x10000, 0);
  ASSERT_NE(o, nullptr);
  delete o;
  EXPECT_EQ(round.iRuns, (std::vector<int32_t>{3, 4}));
  TRecordingPen flat;
  o = NewStrokedOutline(path, &err, &flat, 0x20000, 0x10000, 0);
  ASSERT_NE(o, nullptr);
  delete o;
  EXPECT_EQ(flat.iSegments, (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(flat.iChained, (std::vector<bool>{false, true}));
  // A run of one point: the run routine's error ends the stroke.
  TSimplePath lone(pts, 1);
  TRecordingPen p;
  EXPECT_EQ(NewStrokedOutline(lone, &err, &p, 0x10000, 0x10000, 0), nullptr);
  EXPECT_EQ(err, 2);
  COutline out;
  EXPECT_EQ(ComposeOutlinePieces(&out, &flat, pts, 1, 0), KErrBadArgument);
  flat.iSegments.clear();
  EXPECT_EQ(ComposeOutlinePieces(&out, &flat, pts, 4, 0), 0);
  EXPECT_EQ(flat.iSegments.size(), 3u);
}

}  // namespace
