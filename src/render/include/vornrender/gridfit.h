// Grid fitting of stroke-font outlines by rule. A stroke font carries no
// hinting instructions: once a glyph's centre lines are scaled to 26.6, a
// flags word chosen per character (from the font's own range table, else
// from the character's script and a built-in table) says how its vertical
// extent is mapped onto the instance's zones (baseline, x-height, the
// ideographic cell and its inner margins) and how its width is snapped to
// whole pixels or pixel pairs; a few characters get dedicated corrections,
// and Hangul syllables go to the Hangul hinter.
// Used by the Ovf4 typeface (per instance: the zones; per glyph: the
// fitting) and by the Hangul hinter (the zones and the glyph record).
#pragma once
#include <cstdint>

#include "vornbase/fixed.h"
#include "vornbase/geometry.h"
#include "vornrender/outline.h"

namespace VornRender {

// What the font gives for one instance to compute its zones from. Lengths
// are design units unless noted; the rectangles are {lead, left, top,
// right, bottom}.
struct THintDesign {
  int32_t lead = 0;
  VornBase::TFixed pixelSize = 0;        // 16.16
  VornBase::TFixed horizontalScale = 0;  // 16.16
  VornBase::TRect cell;                  // the pen's pixel cell, whole pixels
  int32_t unitsPerEm = 1;
  int32_t ascent = 0;             // the design y of the baseline
  int32_t ascentPlusDescent = 0;  // the design y of the top of the ascent
  int32_t xHeight = 0;            // the design y of the x-height
  int32_t passThrough = 0;
  int32_t toleranceX = 0, toleranceY = 0;
  VornBase::TRect reference;  // design units, y up: top above bottom
  int32_t zero = 0;
  uint8_t flipY = 0;
  uint8_t parity = 0;
};

// The zones of one instance.
struct THintZones {
  VornBase::TTransform transform;  // design units (16.16) to pixels (16.16), y down
  VornBase::TFixed pixelSize = 0;
  int32_t unitsPerEm = 1;
  int32_t baseline = 0;       // 26.6
  VornBase::TRect reference;  // 26.6
  VornBase::TRect inner;      // the reference box shrunk by 6 design units a side, 26.6
  int32_t pixelLeft = 0, pixelTop = 0, pixelRight = 0, pixelBottom = 0;  // whole pixels x 64
  int32_t stemX = 64, stemY = 64;  // 6 design units in whole pixels (at least 1), x 64
  int32_t xHeight = 0;             // 26.6
  int32_t xHeightRow = 0;          // whole pixels x 64
  int32_t passThrough = 0;
  int32_t toleranceX = 0, toleranceY = 0;  // 26.6
  VornBase::TRect cell;                    // pixels
  int32_t parityWidth = 0;                 // pixels
};

// One glyph (or hinted part) as the fitting sees it. box: 26.6, as the
// font computes it (its left and right bound the advance); contour flag
// bit 0 keeps a contour out of the measuring.
struct TGlyphHint {
  int32_t code = 0;
  uint32_t flags = 0;
  VornBase::TRect box;
  int32_t contourFlagCount = 0;
  const uint8_t* contourFlags = nullptr;
};

// Flags words.
enum : uint32_t {
  KHintHangul = 0x800000,
  KHintHalfWidth = 0x10000000,
};

void ComputeHintZones(THintZones* zones, const THintDesign& design);

// The flags word of a character that the font's own table does not name.
uint32_t DefaultHintFlags(int32_t code);

// Measures the outline as the fitting does: the bounds of the points of
// the measured contours (26.6), and with `inner` the bounds of the points
// lying within the zones' inner box. Answers false when nothing is
// measured.
bool MeasureHintedBounds(const COutline& outline, const THintZones& zones, const TGlyphHint& hint,
                         uint32_t flags, VornBase::TRect* bounds, VornBase::TRect* inner);

// Fits the outline in place; answers 0. result (may be none) receives the
// fitted left, top, right and bottom (26.6). A glyph with a bound outside
// 16 bits is left as it is.
int32_t FixupGlyphOutline(COutline* outline, const THintZones& zones, const TGlyphHint& hint,
                          VornBase::TRect* result);

// Rounds each range of points (ends: one past each range's last point, in
// order) to whole pixels, with coordinates at or below the middle of their
// range first lowered by one unit.
void RoundContoursBiased(COutline* outline, const int32_t* ends, int32_t count);

// Scales the outline so that its exact bounds land on whole pixels: y
// separately below and above the zero line, x about its centre. Nothing
// when a bound does not fit 16 bits.
void SnapOutlineToGrid(COutline* outline, const TGlyphHint& hint);

// The character fixes of the fitting (exposed for their tests).
void AlignRepeatedContours(COutline* outline, const THintZones& zones);
void KeepStemGaps(COutline* outline, const THintZones& zones, int32_t top, int32_t bottom);
void FitContourWidths(COutline* outline, int32_t firstContour, int32_t lastContour);
void FitFourPieceGlyph(COutline* outline, const THintZones& zones);

}  // namespace VornRender
