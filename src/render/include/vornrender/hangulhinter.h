// The Hangul hinter: fits the outline of a Hangul syllable or jamo to the
// pixel grid without instructions in the font. It cuts the glyph into a
// tree of groups (clusters of contours separated by gaps, alternately
// across the two axes), measures in every group the strokes that must stay
// visible and the curves and ticks that need room, gives every group a
// wanted size in whole pixels and the pixels it may give up, takes pixels
// away where the glyph is too tall or too wide for its cell, and finally
// moves every point so that each group fills its own pixel band.
// Used by the grid fitting of stroke fonts (flags word 0x800000).
#pragma once
#include <cstdint>

#include "vornrender/gridfit.h"
#include "vornrender/outline.h"

namespace VornRender {

// Feature bits of a group, per axis ("left" and "right" read "above" and
// "below" on the vertical axis).
enum : uint8_t {
  KHangulClosedCurve = 0x01,
  KHangulSpanningClosedCurve = 0x02,
  KHangulSmallCurveLow = 0x04,
  KHangulSmallCurveHigh = 0x08,
  KHangulTickLow = 0x10,
  KHangulTickHigh = 0x20,
  KHangulEvenSize = 0x40,
  KHangulMultipleOf4 = 0x80,
};

// One group of the tree (32 bytes).
struct THangulGroup {
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // 26.6
  uint32_t mask = 0;                               // contours; 0 for a space
  uint8_t hFeatures = 0, vFeatures = 0;
  int8_t width = 0, height = 0;    // wanted size, pixels
  int8_t hSlack = 0, vSlack = 0;   // pixels that may be given up
  int16_t next = -1, child = -1;   // group numbers, -1 none
  int16_t reference = -1;          // the group it is aligned with horizontally
};
static_assert(sizeof(THangulGroup) == 32, "hinter groups are 32 bytes");

class THangulHinter {
 public:
  static constexpr int32_t KMaxContours = 20;
  static constexpr int32_t KMaxIntervals = 10;
  static constexpr int32_t KMaxGroups = 40;

  // Builds a hinter for one call and answers its Hint.
  static int32_t Run(COutline* outline, const THintZones& zones, const TGlyphHint& hint);
  // 0, or 0x52450012 when the glyph is too complex (the outline is then as
  // it was). Glyphs larger than 64 pixels are left alone (0).
  int32_t Hint(COutline* outline, const THintZones& zones, const TGlyphHint& hint);

  // serial: the low side of a, the high side of b; parallel: ticks both
  // share, curves either has.
  static uint8_t CombineFeatures(uint8_t a, uint8_t b, bool serial);

  // After Hint: the groups made (for tests).
  int32_t GroupCount() const { return groupCount_; }
  const THangulGroup& Group(int32_t i) const { return groups_[i]; }

 private:
  enum TAxis : int32_t { KHorizontal = 0, KVertical = 1 };
  struct TInterval {
    int32_t lo, hi;
    uint32_t mask;
  };

  int32_t SplitGroup(int32_t g, int32_t axis);
  void Analyse(int32_t g, int32_t parent, int32_t direction);
  int32_t Strokes(int32_t g, int32_t axis, uint8_t* features);
  void LeafSize(int32_t g, int32_t parent, int32_t axis, int32_t minimum);
  void SpaceSize(int32_t space, int32_t axis);
  int32_t Shrink(int32_t g, int32_t direction, int32_t axis, int32_t excess, int32_t level);
  int32_t Capacity(int32_t g, int32_t direction, int32_t axis, int32_t level) const;
  void MatchParity(int32_t g);
  void TickRoom(int32_t g, int32_t direction);
  void Place(int32_t g, int32_t direction, int32_t parentDirection, int32_t boxStart,
             int32_t boxEnd, int32_t offset, int32_t axis, const int32_t* forcedStart,
             int32_t* bandEnd);
  void MapLeaf(int32_t g, int32_t axis, int32_t start, int32_t end, int32_t size);

  // Accessors by axis.
  int32_t Min(const THangulGroup& g, int32_t axis) const { return axis == KHorizontal ? g.xMin : g.yMin; }
  int32_t Max(const THangulGroup& g, int32_t axis) const { return axis == KHorizontal ? g.xMax : g.yMax; }
  int32_t Size(const THangulGroup& g, int32_t axis) const { return axis == KHorizontal ? g.width : g.height; }
  int32_t Slack(const THangulGroup& g, int32_t axis) const { return axis == KHorizontal ? g.hSlack : g.vSlack; }
  uint8_t Features(const THangulGroup& g, int32_t axis) const {
    return axis == KHorizontal ? g.hFeatures : g.vFeatures;
  }
  void SetSize(THangulGroup& g, int32_t axis, int32_t v);
  void SetSlack(THangulGroup& g, int32_t axis, int32_t v);
  bool IsLeaf(const THangulGroup& g) const { return g.child < 0; }
  bool IsSpace(const THangulGroup& g) const { return g.mask == 0; }
  int32_t CellExtent(int32_t axis) const { return axis == KHorizontal ? cellWidth_ : cellHeight_; }
  int32_t D1(int32_t axis) const { return axis == KHorizontal ? d1x_ : d1y_; }

  COutline* outline_ = nullptr;
  int32_t contourCount_ = 0;
  int32_t cellWidth_ = 0, cellHeight_ = 0;
  int32_t d1x_ = 0, d5x_ = 0, d32x_ = 0, d1y_ = 0, d5y_ = 0, d32y_ = 0;  // 26.6
  THangulGroup groups_[KMaxGroups];
  int32_t groupCount_ = 0;
  int32_t code_ = 0;
};

}  // namespace VornRender
