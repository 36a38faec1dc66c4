// The engine pen's stroking routines: a run of outline points (an on-curve
// point, its control points, the closing on-curve point) turned into one
// filled contour with the engine's pen, either in one piece for a round pen
// (StrokeRoundPen) or segment by segment for any other (StrokeSegment).
// Used by the stroke-based glyphs and the outline drawing of the graphics
// contexts.
#pragma once
#include <cstdint>

#include "vornrender/outline.h"
#include "vornrender/path.h"

namespace VornRender {

class CRenderingEngine;

// The four offset points of one segment {p0 + s, p1 + s, p0 - s, p1 - s},
// s the pen's support point across the segment (all on-curve).
struct TPieceRecord {
  TOutlinePoint points[4];
};
static_assert(sizeof(TPieceRecord) == 64, "a piece record is four points");

// Strokes the run with a round pen of the engine's pen width: one contour of
// 2n + 7 points (round cap, one side, round cap, the other side, the first
// point again). in26_6: the points are 26.6 already, else whole pixels.
// Answers 0 or 1 (the outline cannot grow; it keeps what it had).
int32_t StrokeRoundPen(CRenderingEngine* engine, const TOutlinePoint* points, int32_t count,
                       int32_t in26_6, COutline* outline);

// Strokes segment `index` of `count` segments of one run with the engine's
// pen outline: index 0 opens the contour (with `count` placeholder points
// for the lower side) and draws the start cap, later segments add the
// joins, the last one the end cap. The caller hands each call the previous
// call's piece record; `piece` is filled before any point is appended.
int32_t StrokeSegment(CRenderingEngine* engine, const TOutlinePoint& p0, const TOutlinePoint& p1,
                      int32_t in26_6, COutline* outline, int32_t index, int32_t count,
                      TPieceRecord* piece, const TPieceRecord* previous);

}  // namespace VornRender
