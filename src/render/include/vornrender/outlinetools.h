// Outline tools: the contour walk, control and exact bounding boxes, and the
// curve flattener.
// Used by the rasterizers, the typefaces and the graphics contexts.
#pragma once
#include <cstdint>

#include "vornbase/array.h"
#include "vornbase/geometry.h"
#include "vornrender/intmath.h"
#include "vornrender/path.h"

namespace VornRender {

// Walks every contour of a path into a sink; close adds each contour's
// closing line; offset (may be null) is added to every point. Answers 0,
// the first nonzero sink answer, or 0x5245000B for an invalid outline.
int32_t DecomposePath(const MPath& path, MDecompose& sink, int32_t close,
                      const VornBase::TPoint* offset);

// Smallest integer rectangle (pixels) holding every point of a 26.6 path.
void GetControlBox(const MPath& path, VornBase::TRect* rect, const VornBase::TPoint* offset);

// Extremes record: a leading word, then the leftmost, topmost, rightmost and
// bottom-most points (each x, y).
struct TExtremes {
  int32_t lead;
  int32_t leftX, leftY;
  int32_t topX, topY;
  int32_t rightX, rightY;
  int32_t bottomX, bottomY;
};
static_assert(sizeof(TExtremes) == 36, "extremes record is nine words");

// Bounds including curve extrema, in pixels; the extremes (26.6) optional.
int32_t GetExactBounds(const MPath& path, VornBase::TRect* rect, TExtremes* extremes,
                       const VornBase::TPoint* offset);

// One straight edge of a flat path (32-byte element): start and end, each
// preceded by a word the flattening code does not interpret, and the length
// (16.16).
struct TEdge {
  int32_t lead0;
  int32_t x0, y0;
  int32_t lead1;
  int32_t x1, y1;
  int32_t length;
  int32_t pad;
};
static_assert(sizeof(TEdge) == 32, "edges are 32-byte elements");

struct TFlatPath : public VornBase::Root {
  TFlatPath() { iEdges.Init(sizeof(TEdge), 0); }
  ~TFlatPath() { iEdges.Reset(); }
  int32_t Count() const { return iEdges.iCount; }
  const TEdge& Edge(int32_t i) const { return iEdges.Item<TEdge>(i); }
  VornBase::TArray iEdges;
  int32_t iLength = 0;  // 16.16
};

// Flattens a path into lines (16.16) for a sink. in26_6: the path is 26.6,
// else integer coordinates. tolerance (16.16) is raised to 2 when smaller.
int32_t FlattenPath(const MPath& path, MFlatten& sink, int32_t in26_6, int32_t tolerance,
                    int32_t close);
int32_t FlattenPathInto(TFlatPath* flat, const MPath& path, int32_t in26_6, int32_t tolerance,
                        int32_t close);
TFlatPath* NewFlatPath(int32_t* err, const MPath& path, int32_t in26_6, int32_t tolerance,
                       int32_t close);

// The flattening sink over a flat path.
class TFlatPathFlatten : public MFlatten {
 public:
  explicit TFlatPathFlatten(TFlatPath* flat) : iFlat(flat) {}
  int32_t Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override;
  TFlatPath* iFlat;
};

// The decomposition sink that flattens curves.
class TFlatPathDecompose : public VornBase::Root, public MDecompose {
 public:
  TFlatPathDecompose(MFlatten* sink, int32_t precision, int32_t tolerance)
      : iSink(sink), iPrecision(precision), iTolerance(tolerance) {}
  int32_t MoveTo(const VornBase::TPoint& p) override;
  int32_t LineTo(const VornBase::TPoint& p) override;
  int32_t ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) override;
  int32_t CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                  const VornBase::TPoint& e) override;

  MFlatten* iSink;
  int32_t iPrecision;
  int32_t iTolerance;
  int32_t iX = 0, iY = 0;

 private:
  int32_t FlattenCurve(const TVec* points, int32_t n);
};

}  // namespace VornRender
