// Outline editing beyond the record itself: circular arcs as cubic Bezier
// segments, polyline stroking, and the hand-over of contours to the
// engine's pen for stroke-based glyphs.
// Used by the graphics contexts and the stroke-based font format.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"
#include "vornrender/outline.h"

namespace VornRender {

// Flags of AddArc (reserved; no bit is read).
// Appends cubic segments approximating the circular arc around `centre`
// from `start` to `end` (26.6), the shorter way round. With newContour a
// contour is opened at `start` first. Coinciding end points, or an end
// point on the centre, make no arc (only the opening point). Answers 0 or 1.
int32_t AddArc(COutline* outline, const VornBase::TPoint& centre, const VornBase::TPoint& start,
               const VornBase::TPoint& end, int32_t newContour, int32_t flags);

// Builds the outline of a polyline stroked with round joins and caps: one
// contour for an open polyline, two for a closed one (last point = first).
// integerCoordinates: the points are whole units (shifted to 26.6); else
// they are 26.6 already. Answers 0, 1 (out of memory) or 2 (fewer than two
// points).
int32_t StrokePolyline(COutline* outline, const VornBase::TPoint* points, int32_t count,
                       int32_t halfWidth, int32_t integerCoordinates);

// The engine's pen as the stroking routines see it. The pen's shape, joins
// and caps belong to it; these routines only cut contours into pieces.
class MStrokePen {
 public:
  // Sets the pen up for a pen size (16.16 width and height).
  virtual int32_t SetUp(int32_t width, int32_t height) = 0;
  virtual int32_t PenWidth() const = 0;
  virtual int32_t PenHeight() const = 0;
  // Strokes one run (an on-curve point, its off-curve points and the
  // closing on-curve point) with a round pen.
  virtual int32_t StrokeRun(COutline* outline, const TOutlinePoint* points, int32_t count,
                            int32_t integerCoordinates) = 0;
  // Strokes one segment (two or more points: on, controls, on), joined to
  // the previous one through a scratch record of it (records are used
  // alternately; `previous` is null for the first segment of a contour).
  struct TSegmentRecord {
    int32_t words[16];
  };
  virtual int32_t StrokeSegment(COutline* outline, const TOutlinePoint* points, int32_t count,
                                const TSegmentRecord* previous, TSegmentRecord* current,
                                int32_t integerCoordinates) = 0;

 protected:
  ~MStrokePen() = default;
};

// Strokes one contour with the pen: runs to StrokeRun for a round pen,
// else segments to StrokeSegment. Stops at the first error.
int32_t StrokeContourRuns(COutline* outline, MStrokePen* pen, const TOutlinePoint* points,
                          int32_t count, int32_t integerCoordinates);
// A new outline with every contour of a path stroked by the pen set up for
// the size; none (and the error) on failure.
COutline* NewStrokedOutline(const MPath& path, int32_t* err, MStrokePen* pen, int32_t penWidth,
                            int32_t penHeight, int32_t integerCoordinates);
// Strokes a polyline segment by segment (fewer than 2 points: error 2).
int32_t ComposeOutlinePieces(COutline* outline, MStrokePen* pen, const TOutlinePoint* points,
                             int32_t count, int32_t integerCoordinates);

}  // namespace VornRender
