// The Hangul hinter: grouping, analysis, shrinking, parity, ticks and
// placement of a syllable's outline.
#include "vornrender/hangulhinter.h"

#include <algorithm>
#include <cstdlib>

#include "vornbase/fixed.h"
#include "vornbase/library.h"
#include "vornrender/errors.h"

namespace VornRender {

namespace {

// Rounds a 26.6 coordinate to the nearest whole pixel, halves going up: 95 gives 1, 96 gives 2 and
// -32 gives 0.
constexpr int32_t Px(int32_t v) { return VornBase::Sar(VornBase::WrapAdd(v, 32), 6); }
// Low end given to an interval that another one has swallowed. Being the largest int32_t, it sorts
// behind the live intervals, which SplitGroup relies on when it counts them from the front.
constexpr int32_t KEmptyLo = 0x7FFFFFFF;

// Reads just the first int32_t of each element, so the low end must stay the first member of
// TInterval. It compares rather than subtracts, as a difference of two extreme values could
// overflow.
int32_t CompareIntervals(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Works only while the two axis constants are 0 and 1.
int32_t Other(int32_t axis) { return 1 - axis; }

// Length in 26.6 of k design units at s (16.16 pixels per design unit).
int32_t DesignLength(int32_t k, int64_t s) { return int32_t((int64_t(k) * s + 1023) >> 10); }

}  // namespace

// Merges the feature bits of two neighbouring parts for one axis. In series, 0x14 comes from the
// first part, 0x28 from the second and bit 0 from either, so folding over a list leaves the outer
// ends' bits. In parallel, 0x30 survives only if both parts have it, while the low two bits need
// just one. With a = 0x30 and b = 0x01, series gives 0x11 and parallel gives 0x01.
uint8_t THangulHinter::CombineFeatures(uint8_t a, uint8_t b, bool serial) {
  if (serial) return uint8_t((a & 0x15) | (b & 0x29));
  return uint8_t((a & b & 0x30) | ((a | b) & 3));
}

// Builds a new hinter for the call, so groups and measures do not carry over from one glyph to the
// next. A result of 0 covers both a hinted outline and one that was left alone.
int32_t THangulHinter::Run(COutline* outline, const THintZones& zones, const TGlyphHint& hint) {
  THangulHinter hinter;
  return hinter.Hint(outline, zones, hint);
}

namespace {
// Stores a pixel count in the 8-bit field of the axis.
void Store(int8_t* horizontal, int8_t* vertical, int32_t axis, int32_t v) {
  *(axis == 0 ? horizontal : vertical) = int8_t(std::clamp(v, -128, 127));
}
}  // namespace

// The fields hold 8 bits, so a size beyond -128..127 saturates. Code that adds or subtracts pixels
// should not assume that reading the size back gives the exact sum.
void THangulHinter::SetSize(THangulGroup& g, int32_t axis, int32_t v) { Store(&g.width, &g.height, axis, v); }
void THangulHinter::SetSlack(THangulGroup& g, int32_t axis, int32_t v) { Store(&g.hSlack, &g.vSlack, axis, v); }

// Builds a tree of groups from the contours, gives each group a size and a slack in whole pixels,
// adjusts those sizes to the pixel box, and only then moves points. The error returns all come
// before the first Place call, so a failing call leaves the outline as it was.
int32_t THangulHinter::Hint(COutline* outline, const THintZones& zones, const TGlyphHint& hint) {
  outline_ = outline;
  code_ = hint.code;
  contourCount_ = outline->ContourCount();
  // Must precede any use of the masks, which keep one bit per contour in 32 bits.
  if (contourCount_ > KMaxContours) return KErrTooManyContours;
  cellWidth_ = VornBase::WrapSub(zones.cell.iRight, zones.cell.iLeft);
  cellHeight_ = VornBase::WrapSub(zones.cell.iBottom, zones.cell.iTop);
  // A missing or negative em size becomes 1 so that the divisions below are defined.
  const int32_t e = zones.unitsPerEm > 0 ? zones.unitsPerEm : 1;
  // Distances in 64 bits: the products overflow 32 bits at large sizes.
  const int64_t sx = (int64_t(zones.pixelSize) - int64_t(cellWidth_) * 65536) / e;
  const int64_t sy = (int64_t(zones.pixelSize) - int64_t(cellHeight_) * 65536) / e;
  // DesignLength rounds up to the next 1/64 pixel. For 20 pixels over 1000 units and an empty
  // cell, sx is 1310, so 5 units give (6550 + 1023) >> 10 = 7, and one unit still gives 2 instead
  // of vanishing.
  d1x_ = DesignLength(1, sx);
  d5x_ = DesignLength(5, sx);
  d32x_ = DesignLength(32, sx);
  d1y_ = DesignLength(1, sy);
  d5y_ = DesignLength(5, sy);
  d32y_ = DesignLength(32, sy);

  // The root: every measured contour and the box of their points.
  groupCount_ = 1;
  THangulGroup& root = groups_[0];
  root = THangulGroup();
  bool any = false;
  for (int32_t i = 0; i < contourCount_; ++i) {
    // A flagged contour stays out of the root's mask. Child masks are carved from their parent's
    // mask, so such a contour is neither measured nor moved later.
    if (i < hint.contourFlagCount && hint.contourFlags && (hint.contourFlags[i] & 1)) continue;
    const TOutlinePoint *b, *end;
    outline->GetContour(i, &b, &end);
    if (b == end) continue;
    for (const TOutlinePoint* p = b; p < end; ++p) {
      if (!any) {
        root.xMin = root.xMax = p->x;
        root.yMin = root.yMax = p->y;
        any = true;
      }
      root.xMin = std::min(root.xMin, p->x);
      root.xMax = std::max(root.xMax, p->x);
      root.yMin = std::min(root.yMin, p->y);
      root.yMax = std::max(root.yMax, p->y);
    }
    root.mask |= 1u << i;
  }
  if (!any) return 0;
  // 0x1000 is 64 pixels in 26.6, which keeps the measured extents well inside the 8-bit size
  // fields. The subtraction is done in 64 bits because the coordinates have not been range checked
  // yet.
  if (int64_t(root.xMax) - root.xMin > 0x1000 || int64_t(root.yMax) - root.yMin > 0x1000) return 0;
  // Coordinates, the pixel box and the cell of a magnitude the placement's
  // sums hold (anything else is not a glyph of a real size): left alone.
  const int32_t big = 1 << 24;
  for (int32_t v : {root.xMin, root.xMax, root.yMin, root.yMax, zones.pixelLeft, zones.pixelRight})
    if (v < -big || v > big) return 0;
  if (cellWidth_ < 0 || cellWidth_ > 4096 || cellHeight_ < 0 || cellHeight_ > 4096) return 0;

  // Axis of the root's split. The passes below derive the axis of each deeper level by alternating
  // from d0, so it has to match the split that was really made.
  int32_t d0 = (code_ == 0x1153 || code_ == 0x1158 || code_ == 0x3185) ? KHorizontal : KVertical;

  // Grouping, breadth first, alternating the direction per generation.
  int32_t generation[KMaxGroups];
  int32_t count = 1;
  generation[0] = 0;
  int32_t direction = d0;
  bool first = true;
  while (count > 0) {
    int32_t next[KMaxGroups];
    int32_t made = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t before = groupCount_;
      // Spaces come back from here unsplit, and a group that yields fewer than two parts stays a
      // leaf. It is not tried again on the other axis; only the root gets that second chance.
      const int32_t err = SplitGroup(generation[i], direction);
      if (err) return err;
      for (int32_t g = before; g < groupCount_; ++g) next[made++] = g;
    }
    // The root could not be divided on the preferred axis, so the other one is tried once. d0 is
    // changed along with it, since Analyse, Shrink, TickRoom and Place all start from d0.
    if (first && made == 0) {
      direction = Other(direction);
      d0 = direction;
      const int32_t err = SplitGroup(0, direction);
      if (err) return err;
      for (int32_t g = 1; g < groupCount_; ++g) next[made++] = g;
    }
    first = false;
    std::copy(next, next + made, generation);
    count = made;
    direction = Other(direction);
  }

  Analyse(0, -1, d0);

  int32_t x0 = Px(root.xMin), x1 = Px(root.xMax);
  // From 0xAC00 on, the horizontal target is the pixel box passed in with the zones. Lower codes
  // keep the rounded edges of their own outline.
  if (code_ >= 0xAC00) {
    x0 = Px(zones.pixelLeft);
    x1 = Px(zones.pixelRight);
  }
  const int32_t y0 = Px(root.yMin), y1 = Px(root.yMax);

  int32_t excess = root.height - (y1 - y0);
  // Levels run from the mildest to the harshest, and a higher one is used only for the excess that
  // the lower ones could not remove.
  for (int32_t level = 0; level <= 9 && excess > 0; ++level)
    excess -= Shrink(0, d0, KVertical, excess, level);

  // Spaces and stems of the vertically split chain, then the horizontal one.
  for (int32_t axis : {int32_t(KVertical), int32_t(KHorizontal)}) {
    // If the root was split on this axis, the list is the root alone. Otherwise it is the root's
    // children, which are the groups that were split on this axis.
    const int32_t start = (d0 == axis) ? 0 : groups_[0].child;
    // The cap keeps this pass mild: vertically it stops at level 2, horizontally at level 6, so
    // the levels that cut into spaces or contents beyond their slack are not reached.
    const int32_t levels = axis == KVertical ? 2 : 6;
    for (int32_t g = start; g >= 0; g = groups_[g].next) {
      THangulGroup& G = groups_[g];
      int32_t d = Size(G, axis) - (Px(Max(G, axis)) - Px(Min(G, axis)));
      // The group is smaller than its drawn extent, so its spaces grow in turn by one pixel. With
      // d = -3 and two spaces, the first gains 2 and the second 1. Without a space nothing can
      // grow, and the loop has to stop.
      while (d < 0) {
        bool grew = false;
        for (int32_t c = G.child; c >= 0 && d < 0; c = groups_[c].next) {
          if (!IsSpace(groups_[c])) continue;
          SetSize(groups_[c], axis, Size(groups_[c], axis) + 1);
          SetSize(G, axis, Size(G, axis) + 1);
          ++d;
          grew = true;
        }
        if (!grew) break;
      }
      for (int32_t level = 0; level <= levels && d > 0; ++level)
        d -= Shrink(g, axis, axis, d, level);
      if (g == 0) break;  // the root has no siblings
    }
  }

  excess = root.width - (x1 - x0);
  for (int32_t level = 0; level <= 9 && excess > 0; ++level)
    excess -= Shrink(0, d0, KHorizontal, excess, level);

  // Parity compares widths, so it runs after the shrinking. It also sets the references that the
  // horizontal Place reads, so it must come before that.
  MatchParity(0);
  TickRoom(0, d0);
  int32_t end;
  // The two passes are independent: each rewrites one coordinate of the points, and both take
  // positions from the boxes stored in the groups, not from points already moved.
  Place(0, d0, -1, y0, y1, 0, KVertical, nullptr, &end);
  Place(0, d0, -1, x0, x1, 0, KHorizontal, nullptr, &end);
  return 0;
}

// Splits a group where its contours leave gaps along the axis. Each contour becomes an interval,
// intervals that touch or nearly touch are merged, and the remaining ones become content children
// with a space between neighbours. Children are allocated in one run, so a space's neighbours are
// at index - 1 and index + 1; SpaceSize and Capacity depend on that.
int32_t THangulHinter::SplitGroup(int32_t g, int32_t axis) {
  THangulGroup& G = groups_[g];
  if (IsSpace(G)) return 0;
  const int32_t t = D1(axis);
  TInterval intervals[KMaxIntervals];
  int32_t slots = 0;
  for (int32_t i = 0; i < contourCount_; ++i) {
    if (!(G.mask & (1u << i))) continue;
    const TOutlinePoint *b, *e;
    outline_->GetContour(i, &b, &e);
    if (b == e) continue;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const TOutlinePoint* p = b; p < e; ++p) {
      const int32_t v = axis == KHorizontal ? p->x : p->y;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // Intervals count as one when the gap between them is at most one design unit. The mask test
    // skips swallowed slots.
    auto near = [t](const TInterval& iv, int32_t l, int32_t h) {
      return iv.mask != 0 && int64_t(l) - t <= iv.hi && int64_t(iv.lo) <= int64_t(h) + t;
    };
    int32_t into = -1;
    for (int32_t k = 0; k < slots && into < 0; ++k)
      if (near(intervals[k], lo, hi)) into = k;
    if (into < 0) {
      if (slots == KMaxIntervals) return KErrTooManyContours;
      intervals[slots++] = TInterval{lo, hi, 1u << i};
      continue;
    }
    TInterval& iv = intervals[into];
    iv.lo = std::min(iv.lo, lo);
    iv.hi = std::max(iv.hi, hi);
    iv.mask |= 1u << i;
    // A grown interval may now reach slots that were passed before, so the scan repeats until
    // nothing is absorbed. With t = 2 and slots 0..10 and 20..30, a contour at 11..19 joins the
    // first to make 0..19, which then swallows the second to make 0..30.
    for (bool swallowed = true; swallowed;) {
      swallowed = false;
      for (int32_t k = 0; k < slots; ++k) {
        if (k == into || !near(intervals[k], iv.lo, iv.hi)) continue;
        iv.lo = std::min(iv.lo, intervals[k].lo);
        iv.hi = std::max(iv.hi, intervals[k].hi);
        iv.mask |= intervals[k].mask;
        intervals[k] = TInterval{KEmptyLo, KEmptyLo, 0};
        swallowed = true;
      }
    }
  }
  if (slots == 0) return 0;
  VornBase::QSort(intervals, uint32_t(slots), sizeof(TInterval), &CompareIntervals);
  int32_t n = 0;
  while (n < slots && intervals[n].mask) ++n;
  // n contents need n - 1 spaces between them, so three parts take five groups. Testing before any
  // group is written avoids a half-built child list.
  if (groupCount_ + 2 * n - 1 > KMaxGroups) return KErrTooManyContours;
  // A content child inherits its parent's extent on the axis that was not split. This tightens it
  // when the child's own turn comes, even if the child then proves to be a leaf.
  if (axis == KHorizontal) {
    G.xMin = intervals[0].lo;
    G.xMax = intervals[n - 1].hi;
  } else {
    G.yMin = intervals[0].lo;
    G.yMax = intervals[n - 1].hi;
  }
  if (n < 2) return 0;
  int32_t previous = -1;
  for (int32_t k = 0; k < n; ++k) {
    if (k > 0) {
      THangulGroup& space = groups_[groupCount_];
      space = THangulGroup();
      if (axis == KHorizontal) {
        space.xMin = intervals[k - 1].hi;
        space.xMax = intervals[k].lo;
      } else {
        space.yMin = intervals[k - 1].hi;
        space.yMax = intervals[k].lo;
      }
      groups_[previous].next = int16_t(groupCount_);
      previous = groupCount_++;
    }
    THangulGroup& content = groups_[groupCount_];
    content = THangulGroup();
    content.xMin = G.xMin;
    content.xMax = G.xMax;
    content.yMin = G.yMin;
    content.yMax = G.yMax;
    if (axis == KHorizontal) {
      content.xMin = intervals[k].lo;
      content.xMax = intervals[k].hi;
    } else {
      content.yMin = intervals[k].lo;
      content.yMax = intervals[k].hi;
    }
    content.mask = intervals[k].mask;
    if (previous < 0)
      G.child = int16_t(groupCount_);
    else
      groups_[previous].next = int16_t(groupCount_);
    previous = groupCount_++;
  }
  return 0;
}

// Works from the leaves up, because a group's size, slack and features are built from those of its
// children. direction is the axis on which g itself was split.
void THangulHinter::Analyse(int32_t g, int32_t parent, int32_t direction) {
  THangulGroup& G = groups_[g];
  G.width = G.height = G.hSlack = G.vSlack = 0;
  if (IsLeaf(G)) {
    if (IsSpace(G)) {
      G.hFeatures = G.vFeatures = 0;
      return;
    }
    int32_t m = Strokes(g, KHorizontal, &G.hFeatures);
    LeafSize(g, parent, KHorizontal, m);
    m = Strokes(g, KVertical, &G.vFeatures);
    LeafSize(g, parent, KVertical, m);
    return;
  }
  int32_t previous = -1;
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
    Analyse(c, g, Other(direction));
    // A space is measured only once the content after it has been analysed, since SpaceSize reads
    // the features of both neighbours.
    if (previous >= 0 && IsSpace(groups_[previous]) && c - 1 == previous) SpaceSize(previous, direction);
    previous = c;
  }
  const int32_t along = direction, across = Other(direction);
  int32_t size = 0, slack = 0;
  int32_t lo = INT32_MAX, hi = INT32_MIN, largest = 0, kept = 0;
  bool firstContent = true;
  uint8_t serial = 0, parallel = 0;
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
    const THangulGroup& C = groups_[c];
    size += Size(C, along);
    slack += Slack(C, along);
    largest = std::max(largest, Size(C, across));
    // kept is the largest size that a child cannot give up across the split. Children of 10 with
    // slack 3 and 9 with slack 1 keep 7 and 8, so the group is 10 wide with a slack of 2.
    kept = std::max(kept, Size(C, across) - Slack(C, across));
    // Spaces get no extent across the split, so they must not widen the range or take part in the
    // features.
    if (IsSpace(C)) continue;
    lo = std::min(lo, Px(Min(C, across)));
    hi = std::max(hi, Px(Max(C, across)));
    if (firstContent) {
      serial = Features(C, along);
      parallel = Features(C, across);
      firstContent = false;
    } else {
      serial = CombineFeatures(serial, Features(C, along), true);
      parallel = CombineFeatures(parallel, Features(C, across), false);
    }
  }
  SetSize(G, along, size);
  SetSlack(G, along, slack);
  const int32_t acrossSize = std::max(lo <= hi ? hi - lo : 0, largest);
  SetSize(G, across, acrossSize);
  SetSlack(G, across, acrossSize - kept);
  if (along == KHorizontal) {
    G.hFeatures = serial;
    G.vFeatures = parallel;
  } else {
    G.vFeatures = serial;
    G.hFeatures = parallel;
  }
}

// Scans a leaf's contours for one axis, returns the fewest pixels it needs there (at most 6) and
// stores its feature bits. Bits to be cleared are gathered in remove and applied at the end, so
// the order of the contours does not matter.
int32_t THangulHinter::Strokes(int32_t g, int32_t axis, uint8_t* features) {
  const THangulGroup& G = groups_[g];
  const int32_t low = Px(Min(G, axis)), high = Px(Max(G, axis));
  const int32_t t1 = D1(axis);
  const int32_t t5 = axis == KHorizontal ? d5x_ : d5y_;
  const int32_t t32 = axis == KHorizontal ? d32x_ : d32y_;
  auto along = [axis](const TOutlinePoint& p) { return axis == KHorizontal ? p.x : p.y; };
  auto across = [axis](const TOutlinePoint& p) { return axis == KHorizontal ? p.y : p.x; };
  uint32_t f = 0, remove = 0;
  int32_t m = 0, stems = 0;
  bool stemAtLow = false, stemAtHigh = false;
  for (int32_t i = 0; i < contourCount_; ++i) {
    if (!(G.mask & (1u << i))) continue;
    const TOutlinePoint *b, *e;
    outline_->GetContour(i, &b, &e);
    const int32_t n = int32_t(e - b);
    if (n <= 0) continue;
    const TOutlinePoint* p = b;
    const bool closed = n >= 2 && p[n - 1].x == p[0].x && p[n - 1].y == p[0].y;
    if (closed) m = std::max(m, 2);
    bool chevron = false, doubleChevron = false;
    if (axis == KHorizontal) {
      // Five points that mirror about the third, give or take one design unit. When the shape
      // spans the group, an even width is asked for, which puts its middle on a pixel boundary.
      if (n == 5 && p[0].y == p[4].y && p[1].y == p[3].y &&
          std::abs(int64_t(p[2].x) - (int64_t(p[0].x) + p[4].x) / 2) < t1)
        chevron = true;
      if (n == 9 && p[0].y == p[4].y && p[4].y == p[8].y && p[1].y == p[3].y && p[3].y == p[5].y &&
          p[5].y == p[7].y && p[2].x == p[6].x)
        doubleChevron = true;
    }
    bool shortLine = false;
    // A two-point line running along the axis. Under 32 design units it proposes a tick at both
    // ends, and a longer one rules both out. Another contour touching an end clears that end, so a
    // short line plus a box at the low edge leaves only 0x20.
    if (n == 2 && std::abs(int64_t(across(p[1])) - across(p[0])) <= t5) {
      shortLine = true;
      if (std::abs(int64_t(along(p[1])) - along(p[0])) >= t32)
        remove |= 0x30;
      else
        f |= 0x30;
    }
    bool touchLow = false, touchHigh = false, curve = false;
    int32_t xMin = INT32_MAX, xMax = INT32_MIN, yMin = INT32_MAX, yMax = INT32_MIN;
    int32_t blocked = -1;
    for (int32_t k = 0; k < n; ++k) {
      xMin = std::min(xMin, p[k].x);
      xMax = std::max(xMax, p[k].x);
      yMin = std::min(yMin, p[k].y);
      yMax = std::max(yMax, p[k].y);
      const int32_t rounded = Px(along(p[k]));
      if (rounded == low) {
        touchLow = true;
        if (!shortLine) remove |= 0x10;
      }
      if (rounded == high) {
        touchHigh = true;
        if (!shortLine) remove |= 0x20;
      }
      if (p[k].type != KPointOnCurve) curve = true;
      if (p[k].type != KPointOnCurve || k == n - 1 || k == blocked) continue;
      int32_t endIndex = k + 1;
      int64_t alongDistance = std::abs(int64_t(along(p[endIndex])) - along(p[k]));
      // A curve with a single conic control point is judged as one segment, and the control
      // point's deviation counts too, so a bulging curve does not pass for a straight stem.
      if (p[endIndex].type == KPointConic && endIndex + 1 < n && p[endIndex + 1].type == KPointOnCurve) {
        ++endIndex;
        alongDistance = std::max(alongDistance, std::abs(int64_t(along(p[endIndex])) - along(p[k])));
      }
      const int64_t acrossDistance = std::abs(int64_t(across(p[endIndex])) - across(p[k]));
      // A stem runs across the axis: less than 4 design units along it and more than 4 across. The
      // segment starting at the stem's end point is then skipped, so that it is not counted as
      // well.
      if (alongDistance < 4 * int64_t(t1) && acrossDistance > 4 * int64_t(t1)) {
        ++stems;
        if (rounded == low) stemAtLow = true;
        if (rounded == high) stemAtHigh = true;
        blocked = endIndex;
      }
    }
    if (closed && curve) {
      f |= KHangulClosedCurve;
      if (touchLow && touchHigh) f |= KHangulSpanningClosedCurve;
      if (Px(xMax) - Px(xMin) < 8 && Px(yMax) - Px(yMin) < 8) {
        if (touchLow) f |= KHangulSmallCurveLow;
        if (touchHigh) f |= KHangulSmallCurveHigh;
      }
    }
    if (chevron && touchLow && touchHigh)
      f |= KHangulEvenSize;
    else if (doubleChevron && touchLow && touchHigh)
      f |= KHangulMultipleOf4;
  }
  // Stems are set two pixels apart, with one more pixel for each outer edge that has no stem on
  // it. Three stems touching both edges need 4 pixels; if the low edge is free they need 5.
  if (stems > 0) m = std::max(m, 2 * stems - 2 + (stemAtLow ? 0 : 1) + (stemAtHigh ? 0 : 1));
  m = std::min(m, 6);
  f &= ~remove;
  if (code_ < 0xAC00 && (f & 0x18)) f |= KHangulEvenSize;
  *features = uint8_t(f);
  return m;
}

// Sets a leaf's size a and slack s on one axis. The slack is about a third of the size and never
// cuts into the minimum m: size 7 with m = 6 would have slack 2, but keeps 1.
void THangulHinter::LeafSize(int32_t g, int32_t parent, int32_t axis, int32_t m) {
  THangulGroup& G = groups_[g];
  const uint8_t f = Features(G, axis);
  // The root and its children use the difference of rounded edges, deeper leaves the rounded
  // length. From 20 to 100 the first gives 2 - 0 = 2, the second Px(80) = 1.
  int32_t a = parent <= 0 ? Px(Max(G, axis)) - Px(Min(G, axis)) : Px(Max(G, axis) - Min(G, axis));
  int32_t s;
  if ((f & KHangulEvenSize) && (a & 1)) ++a;
  if (!(f & KHangulClosedCurve)) {
    s = (a < 3 && !(f & (KHangulTickLow | KHangulTickHigh))) ? 0 : (a + 1) / 3;
  } else {
    a = std::max(a, 2);
    s = (!(f & KHangulSpanningClosedCurve) && a < 5) ? a / 6 : a / 3;
  }
  // A size of 5 becomes 4 and 7 becomes 8, while 6 stays. Raising m to the result leaves no slack,
  // so slack-based shrinking cannot undo the choice.
  if (f & KHangulMultipleOf4) {
    a = std::max(a, 4);
    if (a % 4 == 1)
      --a;
    else if (a % 4 == 3)
      ++a;
    m = std::max(m, a);
  }
  a = std::max(a, m);
  s = std::min(s, a - m);
  SetSize(G, axis, a);
  SetSlack(G, axis, s);
}

// Sizes the gap between two analysed siblings. If the neighbours face each other, the slack stops
// short of closing it: for a gap of 3 and a cell extent of 1, the slack is 2 with a tick on
// exactly one side and 1 otherwise. In the other cases the whole gap is slack.
void THangulHinter::SpaceSize(int32_t space, int32_t axis) {
  THangulGroup& S = groups_[space];
  const int32_t before = space - 1, after = space + 1;
  if (before < 0 || after >= groupCount_) return;
  const THangulGroup& B = groups_[before];
  const THangulGroup& N = groups_[after];
  const int32_t g = Px(Min(N, axis)) - Px(Max(B, axis));
  const int32_t c = CellExtent(axis);
  const bool nTick = (Features(N, axis) & KHangulTickLow) != 0;
  const bool bTick = (Features(B, axis) & KHangulTickHigh) != 0;
  const bool exactlyOne = nTick != bTick;
  bool touching = exactlyOne;
  if (!exactlyOne) {
    // The parts of both neighbours within 3 pixels of the gap, across the axis.
    auto acrossRange = [&](const THangulGroup& G, bool nearHigh, int32_t* lo, int32_t* hi) {
      *lo = INT32_MAX;
      *hi = INT32_MIN;
      // 192 is 3 pixels in 26.6. Only points this close to the facing edge count, so distant parts
      // of a neighbour do not make the two seem to overlap.
      const int32_t edge = nearHigh ? Max(G, axis) : Min(G, axis);
      for (int32_t i = 0; i < contourCount_; ++i) {
        if (!(G.mask & (1u << i))) continue;
        const TOutlinePoint *b, *e;
        outline_->GetContour(i, &b, &e);
        for (const TOutlinePoint* p = b; p < e; ++p) {
          const int32_t v = axis == KHorizontal ? p->x : p->y;
          const int32_t w = axis == KHorizontal ? p->y : p->x;
          if (nearHigh ? v < edge - 192 : v > edge + 192) continue;
          *lo = std::min(*lo, w);
          *hi = std::max(*hi, w);
        }
      }
    };
    int32_t blo, bhi, nlo, nhi;
    acrossRange(B, true, &blo, &bhi);
    acrossRange(N, false, &nlo, &nhi);
    touching = blo <= bhi && nlo <= nhi && blo <= nhi && nlo <= bhi;
  }
  const bool wide = int64_t(Min(N, axis)) - Max(B, axis) > D1(axis);
  bool agree = true;
  if (axis == KVertical)
    agree = ((N.vFeatures & KHangulSmallCurveLow) != 0) == ((B.vFeatures & KHangulSmallCurveHigh) != 0);
  int32_t size, slack;
  if (wide && touching && agree) {
    size = std::max(g, c + 1);
    slack = exactlyOne ? size - c : size - c - 1;
  } else {
    size = g;
    if (wide) size = std::max(size, c + 1);
    slack = size;
  }
  SetSize(S, axis, size);
  SetSlack(S, axis, slack);
}

// Tells how many pixels a group could give up at this level, without changing anything. Shrink
// uses it for leaves and for groups whose children lie side by side across the axis.
int32_t THangulHinter::Capacity(int32_t g, int32_t direction, int32_t axis, int32_t level) const {
  const THangulGroup& G = groups_[g];
  int32_t r;
  if (!IsLeaf(G)) {
    if (direction == axis) {
      r = 0;
      for (int32_t c = G.child; c >= 0; c = groups_[c].next) r += Capacity(c, Other(direction), axis, level);
    } else {
      r = INT32_MAX;
      for (int32_t c = G.child; c >= 0; c = groups_[c].next)
        r = std::min(r, Capacity(c, Other(direction), axis, level) + Size(G, axis) - Size(groups_[c], axis));
      if (r == INT32_MAX) r = 0;
    }
    return std::max(r, 0);
  }
  const int32_t size = Size(G, axis), slack = Slack(G, axis);
  if (!IsSpace(G)) {
    // Contents give nothing at level 0. Up to level 4 only a leaf with no size on the other axis
    // yields its slack, at 5 only one of 5 pixels or more, and at 9 the whole size may go.
    if (level == 0)
      r = 0;
    else if (level <= 4)
      r = Size(G, Other(axis)) == 0 ? slack : 0;
    else if (level == 5)
      r = size >= 5 ? slack : 0;
    else if (level <= 8)
      r = slack;
    else
      r = size;
    return std::max(r, 0);
  }
  const int32_t c = CellExtent(axis);
  // Spaces first keep the cell extent plus one pixel, then give up that extra pixel beside a tick,
  // then everywhere. From level 4 all slack may go, level 7 ignores slack but keeps the cell
  // extent, and from 8 the space may vanish.
  if (level == 0) {
    r = std::min(size - c - 1, slack);
  } else if (level <= 2) {
    const bool tick = (g > 0 && (Features(groups_[g - 1], axis) & KHangulTickHigh)) ||
                      (g + 1 < groupCount_ && (Features(groups_[g + 1], axis) & KHangulTickLow));
    r = std::min(size - c - (tick ? 0 : 1), slack);
  } else if (level == 3) {
    r = std::min(size - c, slack);
  } else if (level <= 6) {
    r = slack;
  } else if (level == 7) {
    r = size - c;
  } else {
    r = size;
  }
  return std::max(r, 0);
}

// Removes at most excess pixels from a group and its children and returns how many went, so that
// callers can take the rest to the next level.
int32_t THangulHinter::Shrink(int32_t g, int32_t direction, int32_t axis, int32_t excess, int32_t level) {
  if (excess <= 0) return 0;
  THangulGroup& G = groups_[g];
  int32_t t = 0;
  if (IsLeaf(G)) {
    t = std::min(excess, Capacity(g, direction, axis, level));
  } else if (direction == axis) {
    // Children along the split give one pixel each in turn, which spreads the loss. An excess of 3
    // over two children able to give 2 each takes 2 and 1. A round that yields nothing ends the
    // loop.
    for (int32_t got = 1; got > 0 && t < excess;) {
      got = 0;
      for (int32_t c = G.child; c >= 0 && t < excess; c = groups_[c].next) {
        const int32_t r = Shrink(c, Other(direction), axis, 1, level);
        got += r;
        t += r;
      }
    }
  } else {
    t = std::min(excess, Capacity(g, direction, axis, level));
    if (t < 1) return 0;
    // Only children larger than the new size have to shrink; Capacity has already limited t to
    // what they can manage.
    const int32_t limit = Size(G, axis) - t;
    for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
      const int32_t s = Size(groups_[c], axis);
      if (s > limit) Shrink(c, Other(direction), axis, s - limit, level);
    }
  }
  if (t > 0) {
    SetSize(G, axis, Size(G, axis) - t);
    // The harsher levels take more than the slack, so it is held at zero.
    SetSlack(G, axis, std::max(Slack(G, axis) - t, 0));
  }
  return t;
}

// Finds children whose horizontal centres agree within 5 design units and gives their widths the
// same parity as the widest one. With widths 9 and 6, the 6 becomes 7 and then sits with one pixel
// on either side. The widened child cannot overtake the widest, because differing parity means it
// was at least one pixel narrower.
void THangulHinter::MatchParity(int32_t g) {
  THangulGroup& G = groups_[g];
  if (IsLeaf(G)) return;
  int32_t members[KMaxGroups];
  int32_t run[KMaxGroups];
  int32_t n = 0;
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
    if (IsSpace(groups_[c])) continue;
    const THangulGroup& C = groups_[c];
    const int64_t centre = (int64_t(C.xMin) + C.xMax) / 2;
    run[n] = n;
    for (int32_t k = 0; k < n; ++k) {
      const THangulGroup& P = groups_[members[k]];
      // The comparison is with any earlier member, not just the first, so a run can chain through
      // centres that drift step by step.
      if (std::abs(centre - (int64_t(P.xMin) + P.xMax) / 2) <= d5x_) {
        run[n] = run[k];
        break;
      }
    }
    members[n++] = c;
  }
  for (int32_t r = 0; r < n; ++r) {
    int32_t widest = -1, size = 0;
    for (int32_t k = 0; k < n; ++k)
      if (run[k] == r) {
        ++size;
        if (widest < 0 || groups_[members[k]].width > groups_[widest].width) widest = members[k];
      }
    if (size < 2) continue;
    for (int32_t k = 0; k < n; ++k) {
      if (run[k] != r || members[k] == widest) continue;
      THangulGroup& C = groups_[members[k]];
      C.reference = int16_t(widest);
      if ((C.width & 1) != (groups_[widest].width & 1)) SetSize(C, KHorizontal, C.width + 1);
    }
  }
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) MatchParity(c);
}

// When a group ends in a leaf with a high tick, widens a space under 2 pixels before it by one,
// provided the part before that space has at least 2 pixels. The group's own size is not raised,
// so Place has to absorb the extra pixel.
void THangulHinter::TickRoom(int32_t g, int32_t direction) {
  THangulGroup& G = groups_[g];
  if (IsLeaf(G)) return;
  int32_t last = -1, space = -1, before = -1;
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
    before = space;
    space = last;
    last = c;
    TickRoom(c, Other(direction));
  }
  if (last < 0 || space < 0 || before < 0) return;
  THangulGroup& L = groups_[last];
  THangulGroup& S = groups_[space];
  const int32_t axis = direction;
  if (IsLeaf(L) && !IsSpace(L) && (Features(L, axis) & KHangulTickHigh) && IsSpace(S) &&
      Size(S, axis) < 2 && Size(groups_[before], axis) >= 2) {
    SetSize(S, axis, Size(S, axis) + 1);
    if (axis == KHorizontal)
      ++L.xMax;
    else
      ++L.yMax;
  }
}

void THangulHinter::Place(int32_t g, int32_t direction, int32_t parent, int32_t boxStart,
                          int32_t boxEnd, int32_t offset, int32_t axis, const int32_t* forcedStart,
                          int32_t* bandEnd) {
  THangulGroup& G = groups_[g];
  int32_t size = Size(G, axis);
  const int32_t natural = offset + Px(Min(G, axis));
  int32_t start = natural;
  if (axis == KHorizontal && G.reference >= 0) {
    const THangulGroup& R = groups_[G.reference];
    // Lines up the centres with the reference child. For widths 9 and 7 the start moves by 4 - 3 =
    // 1 from the reference's start.
    start = offset + Px(Min(R, axis)) + R.width / 2 - size / 2;
  }
  if (forcedStart) start = *forcedStart;
  int32_t end = start + size;
  if (parent >= 0 && IsLeaf(G)) {
    // A leaf spanning its parent along the parent's split axis takes the
    // parent's size.
    const THangulGroup& P = groups_[parent];
    const int32_t parentDirection = Other(direction);
    if (parentDirection == axis && Min(G, axis) == Min(P, axis) && Max(G, axis) == Max(P, axis)) {
      size = Size(P, axis);
      if (axis == KHorizontal)
        start = end - size;
      else
        end = start + size;
    }
  }
  // Every group, the root too, is moved into the box it is placed in (the
  // root's box is the glyph's pixel box). A group left larger than its box
  // (its shrinking stopped early, or a tick's room widened a space after
  // its parent's size was fixed) is cut to the box, so that no point leaves
  // the glyph's cell.
  if (size > boxEnd - boxStart && boxEnd >= boxStart) {
    size = boxEnd - boxStart;
    end = start + size;
  }
  // Where the box is valid, the size already fits it, so at most one of these two shifts takes
  // effect and the other edge stays inside.
  if (start < boxStart) {
    end += boxStart - start;
    start = boxStart;
  }
  if (end > boxEnd) {
    start -= end - boxEnd;
    end = boxEnd;
  }
  // Passes the group's displacement on to its children. If the group moved from pixel 3 to 5, a
  // child whose own edge rounds to 4 starts from 6.
  const int32_t inner = offset + (start - natural);
  if (IsLeaf(G)) {
    if (!IsSpace(G)) MapLeaf(g, axis, start, end, size);
    *bandEnd = end;
    return;
  }
  const bool sequential = direction == axis;
  int32_t cursor = start;
  int32_t last = -1;
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) last = c;
  const bool lastToBottom = axis == KVertical && (code_ < 0xAC00 || (code_ - 0xAC00) % 28 == 14);
  for (int32_t c = G.child; c >= 0; c = groups_[c].next) {
    int32_t childEnd;
    const bool first = c == G.child;
    if (c == last && lastToBottom && groups_[c].mask == G.mask) {
      const int32_t bottom = end - Size(groups_[c], axis);
      Place(c, Other(direction), g, start, end, inner, axis, &bottom, &childEnd);
    } else if (sequential && !first) {
      // Along the split, a child starts exactly where the previous one ended, so the adjusted
      // sizes decide the layout rather than the drawn positions. The first child keeps its natural
      // start.
      Place(c, Other(direction), g, start, end, inner, axis, &cursor, &childEnd);
    } else {
      Place(c, Other(direction), g, start, end, inner, axis, nullptr, &childEnd);
    }
    cursor = childEnd;
  }
  *bandEnd = end;
}

// Scales one leaf's points into the pixels from start to end. A contour belongs to just one leaf,
// so it is mapped once per axis.
void THangulHinter::MapLeaf(int32_t g, int32_t axis, int32_t start, int32_t end, int32_t size) {
  const THangulGroup& G = groups_[g];
  const int32_t lo = Min(G, axis), hi = Max(G, axis);
  const int32_t middle = int32_t((int64_t(lo) + hi) / 2);
  VornBase::TFixed f;
  // With no pixels left, the points collapse onto the edges. A leaf without extent takes a scale
  // of one, which avoids dividing by zero.
  if (size <= 0)
    f = 0;
  else if (hi <= lo)
    f = VornBase::KFixOne;
  else
    f = VornBase::FixDiv(size * 64, hi - lo);
  auto scaled = [f](int32_t v) {
    return VornBase::Sar(VornBase::WrapAdd(VornBase::FixMul(VornBase::WrapShl(v, 16), f), 0x8000), 16);
  };
  TOutlinePoint* points = outline_->Points();
  for (int32_t i = 0; i < contourCount_; ++i) {
    if (!(G.mask & (1u << i))) continue;
    const TOutlinePoint *b, *e;
    outline_->GetContour(i, &b, &e);
    for (int32_t k = int32_t(b - points); k < int32_t(e - points); ++k) {
      int32_t& v = axis == KHorizontal ? points[k].x : points[k].y;
      // Points are measured from the nearer edge, so rounding errors gather in the middle and both
      // edges land predictably. The extra unit pushes outward by 1/64 pixel: with start 1 and end
      // 3, a point at lo goes to 63 and one at hi to 193.
      if (v > middle)
        v = end * 64 - scaled(hi - v) + 1;
      else
        v = start * 64 + scaled(v - lo) - 1;
    }
  }
}

}  // namespace VornRender
