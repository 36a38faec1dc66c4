// Grid fitting of stroke-font outlines: the zones of an instance, the
// default flags of a character, and the fitting itself with its passes and
// character fixes.
#include "vornrender/gridfit.h"

#include <algorithm>
#include <iterator>
#include <cstdlib>

#include "vornbase/unicode.h"
#include "vornrender/hangulhinter.h"
#include "vornrender/outlinetools.h"

namespace VornRender {

namespace {

using VornBase::TFixed;
using VornBase::TRect;

// Adding half of a 26.6 unit (512) before the shift rounds to the nearest: 0x10000 gives 64.
constexpr int32_t To26_6(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 512), 10); }
constexpr int32_t RoundPixels(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 0x8000), 16); }
constexpr int32_t Grid(int32_t v) { return VornBase::Round26_6(v); }

// The linear part of a transform applied to a vector (16.16 in and out).
void MapVector(const VornBase::TTransform& t, TFixed* x, TFixed* y) {
  // The translation is left out, so this is for extents and margins; positions go through Apply.
  const TFixed nx = VornBase::WrapAdd(VornBase::FixMul(t.iA, *x), VornBase::FixMul(t.iC, *y));
  const TFixed ny = VornBase::WrapAdd(VornBase::FixMul(t.iB, *x), VornBase::FixMul(t.iD, *y));
  *x = nx;
  *y = ny;
}

// y' = to0 + (y - from0) x scale, the scale being toExtent / fromExtent
// (a zero source range is moved, not divided by), rounded.
int32_t MapAbout(int32_t v, int32_t fromCentre, int32_t toCentre, int64_t toExtent,
                 int64_t fromExtent) {
  // Halves round away from zero on both sides, which keeps shapes symmetric about the centre. With
  // extents 100 to 128 and centres 50 to 64, v = 100 gives 64 + (50 * 128 + 50) / 100 = 128.
  if (fromExtent <= 0) return VornBase::Saturate(int64_t(v) - fromCentre + toCentre);
  const int64_t d = int64_t(v) - fromCentre;
  const int64_t num = d * toExtent;
  const int64_t q = num >= 0 ? (num + fromExtent / 2) / fromExtent : -((-num + fromExtent / 2) / fromExtent);
  return VornBase::Saturate(toCentre + q);
}

// The override table: flags ORed into the default flags of single
// characters.
struct TOverride {
  uint32_t flags;
  const uint16_t* codes;
  int32_t count;
};

// Each list holds the characters that share one flag value, given in hex in the list's name.
// OverrideFlags stops at the first match, so a character put in two lists would get only the flags
// of the earlier table entry.
constexpr uint16_t KO2[] = {0x0024, 0x0031, 0x0041, 0x004D, 0x0054, 0x0056, 0x0058, 0x0059,
                            0x005E, 0x006D, 0x0076, 0x0079, 0x00A2, 0x00A5, 0x0391, 0x0394,
                            0x039B, 0x039C, 0x03A5, 0x03A6, 0x03A8, 0x03A9, 0x03C4, 0x03C6,
                            0x03C8, 0x03C9, 0x03D2, 0x03D5, 0x03D6, 0x0410, 0x041C, 0x0422,
                            0x0424, 0x0428, 0x043C, 0x0442, 0x0444, 0x0448};
constexpr uint16_t KO8[] = {0x0057, 0x0077, 0x0416, 0x0436};
constexpr uint16_t KO10[] = {0x004E, 0x005A, 0x0078, 0x007A, 0x0396, 0x039D, 0x03A7, 0x0418,
                             0x0419, 0x0425, 0x0438, 0x0439, 0x043D, 0x043F, 0x0445};
constexpr uint16_t KO22[] = {0x0049, 0x0399, 0x0406};
constexpr uint16_t KO30[] = {0x00A4};
constexpr uint16_t KO32[] = {0xFFE5};
constexpr uint16_t KO42[] = {0x00A7};
constexpr uint16_t KO50[] = {0x00D7};
constexpr uint16_t KO70[] = {0x25AA, 0x25E6};
constexpr uint16_t KO80[] = {0x002D, 0x003C, 0x003D, 0x003E, 0x3008, 0x3009};
constexpr uint16_t KO82[] = {0x002B};
constexpr uint16_t KOB0[] = {0x002A, 0x25C6, 0x25C7, 0x25C8, 0x2662, 0x2666};
constexpr uint16_t KO400[] = {0x0062, 0x0064, 0x0068, 0x006B, 0x0074, 0x00FE, 0x0411, 0x042A,
                              0x042B, 0x042C, 0x0431, 0x044A, 0x044B, 0x044C, 0x05DC};
constexpr uint16_t KO1002[] = {0x2026};
constexpr uint16_t KO4070[] = {0x309A};
constexpr uint16_t KO8400[] = {0x0066, 0x0069, 0x006A};
constexpr uint16_t KO20000[] = {0x0327};
constexpr uint16_t KO20020[] = {0x0309};
constexpr uint16_t KO30000[] = {0x030D};
constexpr uint16_t KO30020[] = {0x0303, 0x0304, 0x0305, 0x0306, 0x0307, 0x030B};
constexpr uint16_t KO30022[] = {0x0302, 0x030C};
constexpr uint16_t KO30030[] = {0x0301};
constexpr uint16_t KO33022[] = {0x0308};
constexpr uint16_t KO340B0[] = {0x030A};
constexpr uint16_t KO70030[] = {0x0300};
constexpr uint16_t KO200002[] = {0x0023};
constexpr uint16_t KO200082[] = {0x00AB, 0x00BB, 0x300A, 0x300B};
constexpr uint16_t KO400002[] = {0x05E9};
constexpr uint16_t KO1000000[] = {0x05D4, 0x05E7, 0x2122, 0xF8EB};
constexpr uint16_t KO1001004[] = {0x20AA};
constexpr uint16_t KO8000020[] = {0x3099};

// The count comes from the array itself, so a list can grow without a change to the table.
#define VORN_OVERRIDE(f, list) {f, list, int32_t(sizeof(list) / sizeof(list[0]))}
constexpr TOverride KOverrides[] = {
    VORN_OVERRIDE(0x2, KO2),          VORN_OVERRIDE(0x8, KO8),
    VORN_OVERRIDE(0x10, KO10),        VORN_OVERRIDE(0x22, KO22),
    VORN_OVERRIDE(0x30, KO30),        VORN_OVERRIDE(0x32, KO32),
    VORN_OVERRIDE(0x42, KO42),        VORN_OVERRIDE(0x50, KO50),
    VORN_OVERRIDE(0x70, KO70),        VORN_OVERRIDE(0x80, KO80),
    VORN_OVERRIDE(0x82, KO82),        VORN_OVERRIDE(0xB0, KOB0),
    VORN_OVERRIDE(0x400, KO400),      VORN_OVERRIDE(0x1002, KO1002),
    VORN_OVERRIDE(0x4070, KO4070),    VORN_OVERRIDE(0x8400, KO8400),
    VORN_OVERRIDE(0x20000, KO20000),  VORN_OVERRIDE(0x20020, KO20020),
    VORN_OVERRIDE(0x30000, KO30000),  VORN_OVERRIDE(0x30020, KO30020),
    VORN_OVERRIDE(0x30022, KO30022),  VORN_OVERRIDE(0x30030, KO30030),
    VORN_OVERRIDE(0x33022, KO33022),  VORN_OVERRIDE(0x340B0, KO340B0),
    VORN_OVERRIDE(0x70030, KO70030),  VORN_OVERRIDE(0x200002, KO200002),
    VORN_OVERRIDE(0x200082, KO200082), VORN_OVERRIDE(0x400002, KO400002),
    VORN_OVERRIDE(0x1000000, KO1000000), VORN_OVERRIDE(0x1001004, KO1001004),
    VORN_OVERRIDE(0x8000020, KO8000020),
};
#undef VORN_OVERRIDE

// Han characters of few, simple strokes: fitted like plain shapes.
constexpr uint16_t KSimpleHan[] = {
    0x2E80, 0x2E88, 0x2E8C, 0x2E8D, 0x2E95, 0x2E9C, 0x2EA5, 0x2EA7, 0x2EAE, 0x2EB6, 0x2EBE,
    0x2ED7, 0x301C, 0x3030, 0x34C1, 0x4E00, 0x4E09, 0x4E36, 0x4E37, 0x4E4A, 0x4E59, 0x4E5B,
    0x4E8C, 0x4E94, 0x4EA0, 0x5196, 0x5200, 0x5201, 0x5338, 0x5B80, 0x5F50, 0x6B63, 0x706C,
    0x722B, 0x7389, 0x7392, 0x73A8, 0x73CF, 0x7676, 0x76BF, 0x7F52, 0x8002, 0x8279, 0x897E,
    0x8980, 0x8C47, 0xEEB7, 0xF303, 0xF306, 0xF309, 0xF30B, 0xF30D, 0xF30E, 0xF310, 0xF313,
    0xF315, 0xF317, 0xF344, 0xF34A, 0xF34B, 0xF553, 0xF572, 0xF7EA, 0xF7EB, 0xF7EE};
// Stops the build when an entry is lost or added by accident; a deliberate change must update the
// number too.
static_assert(sizeof(KSimpleHan) / sizeof(KSimpleHan[0]) == 65, "65 simple Han characters");

// Answers 0 for a character without an override, which leaves the default flags as they are when
// ORed in.
uint32_t OverrideFlags(int32_t c) {
  for (const TOverride& o : KOverrides)
    for (int32_t i = 0; i < o.count; ++i)
      if (o.codes[i] == c) return o.flags;
  return 0;
}

bool IsSimpleHan(int32_t c) {
  return std::find(std::begin(KSimpleHan), std::end(KSimpleHan), c) != std::end(KSimpleHan);
}

bool Fits16(int32_t v) { return v >= -0x8000 && v <= 0x7FFF; }

// Zones (and a glyph record) of a magnitude the fitting's sums hold: 26.6
// values within 2^24, the cell within 4096 pixels.
bool SaneZones(const THintZones& z, const TGlyphHint& h) {
  auto ok = [](int32_t v, int32_t limit) { return v >= -limit && v <= limit; };
  // A cell of 4096 pixels is 2^18 in 26.6, so sums of a few of these values stay well inside 32
  // bits.
  const int32_t big = 1 << 24, cell = 1 << 12;
  for (int32_t v : {z.baseline, z.xHeight, z.xHeightRow, z.pixelLeft, z.pixelTop, z.pixelRight, z.pixelBottom,
                    z.stemX, z.stemY, z.toleranceX, z.toleranceY, z.reference.iLeft, z.reference.iTop,
                    z.reference.iRight, z.reference.iBottom, z.inner.iLeft, z.inner.iTop, z.inner.iRight,
                    z.inner.iBottom, h.box.iLeft, h.box.iTop, h.box.iRight, h.box.iBottom})
    if (!ok(v, big)) return false;
  for (int32_t v : {z.cell.iLeft, z.cell.iTop, z.cell.iRight, z.cell.iBottom, z.parityWidth})
    if (!ok(v, cell)) return false;
  return true;
}

// A contour is left out only when its flag byte exists and has bit 0 set; without a list, or past
// its end, it is measured.
bool ContourMeasured(const TGlyphHint& hint, int32_t i) {
  return !(i < hint.contourFlagCount && hint.contourFlags && (hint.contourFlags[i] & 1));
}

// Starts inverted, so the first point added sets both ends. The two axes are filled separately:
// for the inner bounds one axis may hold values while the other is still inverted, and any() looks
// at x only.
struct TBounds {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  bool any() const { return left <= right; }
  void AddX(int32_t x) {
    left = std::min(left, x);
    right = std::max(right, x);
  }
  void AddY(int32_t y) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
};

// Fits one end of a range against a cell zone: the end `v` of the source
// lies between the reference edge and the inner edge pushed further in by
// the margin; `dir` is +1 for the low end (top, left), -1 for the high end.
// Answers whether the end was fitted; *source and *target receive the new
// source end and its fitted position.
bool FitCellEnd(int32_t v, int32_t refEdge, int32_t innerEdge, bool haveInner, int32_t innerBound,
                int32_t zoneEdge, int32_t stem, int32_t dir, int32_t* source, int32_t* target) {
  // The margin is made positive for both ends by dir, so the tests below can use it as a plain
  // distance.
  const int32_t m = (innerEdge - refEdge) * dir;  // the inner margin, positive
  if (dir > 0) {
    // On false, source and target keep what the caller put there, which is its unfitted default.
    if (v < refEdge || v >= innerEdge + m) return false;
    if (v < innerEdge) {
      // Low end with refEdge 0, innerEdge 10, zoneEdge 0 and stem 64: v = 4 goes to 0, but if the
      // inner bound is 12, that point becomes the source and goes to 64. For v = 15 the source
      // becomes 20 and goes to 128.
      if (haveInner && innerBound >= innerEdge && innerBound < innerEdge + m) {
        *source = innerBound;
        *target = zoneEdge + stem;
      } else {
        *target = zoneEdge;
      }
    } else {
      *source = innerEdge + m;
      *target = zoneEdge + 2 * stem;
    }
    return true;
  }
  // The mirror image for the high end; the open and closed sides of each range are swapped along
  // with the direction.
  if (v > refEdge || v <= innerEdge - m) return false;
  if (v > innerEdge) {
    if (haveInner && innerBound > innerEdge - m && innerBound <= innerEdge) {
      *source = innerBound;
      *target = zoneEdge - stem;
    } else {
      *target = zoneEdge;
    }
  } else {
    *source = innerEdge - m;
    *target = zoneEdge - 2 * stem;
  }
  return true;
}

// Maps one coordinate of a fitted range: within the source range scaled
// about its centre onto the fitted range; in cell-zone mode the points
// outside go one stem margin beyond the fitted ends, otherwise they stay.
struct TRangeMap {
  // The source range and the fitted range it lands on, all in 26.6. stem is used in cell mode
  // only.
  int32_t srcLow, srcHigh, low, high, stem;
  bool cell;
  int32_t Map(int32_t v) const {
    if (v < srcLow || v > srcHigh) {
      if (!cell) return v;
      // When FitCellEnd has made an inner point the low end at zoneEdge + stem, the outer points
      // land on zoneEdge itself.
      return v < srcLow ? low - stem : high + stem;
    }
    // The centres are summed in 64 bits, as the two ends may not fit 32 bits together.
    const int32_t c = int32_t((int64_t(srcLow) + srcHigh) / 2);
    const int32_t c2 = int32_t((int64_t(low) + high) / 2);
    return MapAbout(v, c, c2, int64_t(high) - low, int64_t(srcHigh) - srcLow);
  }
};

// The ends are exclusive. An index past the last stored end gives the points after it, up to the
// point count.
void ContourRange(const COutline& o, int32_t i, int32_t* b, int32_t* e) {
  *b = i < 1 ? 0 : o.Ends()[i - 1];
  *e = i < o.EndCount() ? o.Ends()[i] : o.PointCount();
}

// An empty range leaves lo above hi, which the caller must test before using them.
void ContourXRange(const COutline& o, int32_t b, int32_t e, int32_t* lo, int32_t* hi) {
  *lo = INT32_MAX;
  *hi = INT32_MIN;
  for (int32_t k = b; k < e; ++k) {
    *lo = std::min(*lo, o.Points()[k].x);
    *hi = std::max(*hi, o.Points()[k].x);
  }
}

}  // namespace

// ---- zones ----

void ComputeHintZones(THintZones* z, const THintDesign& d) {
  // An em size of 0 or less from the font becomes 1, so the divisions below always have a divisor.
  const int32_t e = d.unitsPerEm > 0 ? d.unitsPerEm : 1;
  const int32_t h = d.cell.iBottom - d.cell.iTop;
  // The pen adds its own height around the centre lines, so the design is scaled to the size less
  // that height: 20 pixels with a cell height of 2 leaves 18 for the em.
  const TFixed span = VornBase::WrapSub(d.pixelSize, VornBase::WrapShl(h, 16));
  const TFixed fy = span / e;
  const TFixed fx = VornBase::FixMul(span, d.horizontalScale) / e;

  // The order matters: the ascent is taken off in design units before the scaling, and the cell's
  // top is taken off in pixels after it.
  VornBase::TTransform t;
  t.Translate(0, VornBase::WrapNeg(VornBase::WrapShl(d.ascent, 16)));
  if (d.flipY) t.Scale(VornBase::KFixOne, -VornBase::KFixOne);
  t.Scale(fx, fy);
  t.Translate(0, VornBase::WrapNeg(VornBase::WrapShl(d.cell.iTop, 16)));
  z->transform = t;
  z->pixelSize = d.pixelSize;
  z->unitsPerEm = e;
  z->cell = d.cell;
  z->passThrough = d.passThrough;

  auto imageY = [&](int32_t designY) {
    TFixed x = 0, y = VornBase::WrapShl(designY, 16);
    t.Apply(&x, &y);
    return y;
  };
  // Design height ascent was moved to zero, so the baseline is just the final shift: a cell top of
  // -1 puts it at 64, one pixel down.
  z->baseline = To26_6(imageY(d.ascent));
  z->xHeight = To26_6(imageY(d.xHeight));
  int32_t row = VornBase::Sar(z->xHeight + 32, 6);
  const int32_t r = RoundPixels(imageY(d.ascentPlusDescent));
  // Only for a top at least 4 pixels above the origin; smaller sizes keep the plainly rounded row.
  if (r <= -4) {
    // tt is the room between the top row and the x-height row after the pen's height is taken off.
    // If less than 1, the row moves down by the shortfall: row -6, r -8 and a cell from -1 to 1
    // give tt = 0 and row -5.
    const int64_t tt = int64_t(row) + d.cell.iTop - r - d.cell.iBottom;
    if (tt < 1) row = VornBase::Saturate(row + (1 - tt));
    // Rows grow downwards, so the minimum keeps the x-height row from falling below half the
    // height.
    row = std::min(row, r / 2);
  }
  z->xHeightRow = VornBase::WrapShl(row, 6);

  // Reference box: its top-left corner mapped, its extent by the linear part.
  TFixed cx = VornBase::WrapShl(d.reference.iLeft, 16), cy = VornBase::WrapShl(d.reference.iTop, 16);
  t.Apply(&cx, &cy);
  // (Wrapping arithmetic: the values come from font data; a glyph is only
  // fitted against zones of sane magnitude, see FixupGlyphOutline.)
  using VornBase::WrapAdd;
  using VornBase::WrapSub;
  TFixed ex = VornBase::WrapShl(WrapSub(d.reference.iRight, d.reference.iLeft), 16);
  TFixed ey = VornBase::WrapShl(WrapSub(d.reference.iBottom, d.reference.iTop), 16);
  MapVector(t, &ex, &ey);
  const int32_t left = To26_6(cx), top = To26_6(cy), w = To26_6(ex), hh = To26_6(ey);
  z->reference = TRect(left, top, WrapAdd(left, w), WrapAdd(top, hh));
  // The corner and the size are rounded separately, so the pixel size doesn't depend on the
  // position. Left 40 and width 100 give a left of 1 pixel, a width of 2 and a right edge of 192,
  // though 140 alone would round to 128.
  const int32_t pl = VornBase::Sar(WrapAdd(left, 32), 6), pt = VornBase::Sar(WrapAdd(top, 32), 6);
  z->pixelLeft = VornBase::WrapMul(pl, 64);
  z->pixelTop = VornBase::WrapMul(pt, 64);
  z->pixelRight = VornBase::WrapMul(WrapAdd(pl, VornBase::Sar(WrapAdd(w, 32), 6)), 64);
  z->pixelBottom = VornBase::WrapMul(WrapAdd(pt, VornBase::Sar(WrapAdd(hh, 32), 6)), 64);

  // The inner margin is 6 design units on each axis. Only its magnitude is used, so a flipped axis
  // gives the same margin.
  TFixed mx = VornBase::WrapShl(6, 16), my = VornBase::WrapShl(-6, 16);
  MapVector(t, &mx, &my);
  const int32_t ix = int32_t(VornBase::Magnitude(To26_6(mx)) & 0x7FFFFFFF);
  const int32_t iy = int32_t(VornBase::Magnitude(To26_6(my)) & 0x7FFFFFFF);
  z->inner = TRect(WrapAdd(left, ix), WrapAdd(top, iy), WrapSub(WrapAdd(left, w), ix), WrapSub(WrapAdd(top, hh), iy));
  // The margin in whole pixels, at least one, so that inner and outer strokes never fall on the
  // same row or column in cell mode.
  z->stemX = VornBase::WrapMul(std::max(VornBase::Sar(WrapAdd(ix, 32), 6), 1), 64);
  z->stemY = VornBase::WrapMul(std::max(VornBase::Sar(WrapAdd(iy, 32), 6), 1), 64);

  // Tolerances are scaled by the full pixel size, not by the span without the pen's height.
  const TFixed perUnit = d.pixelSize / e;
  z->toleranceX = To26_6(VornBase::WrapMul(perUnit, d.toleranceX));
  z->toleranceY = To26_6(VornBase::WrapMul(perUnit, d.toleranceY));

  int32_t pw = VornBase::Sar(z->pixelRight, 6);
  // A box that starts at column 0 has the pen's width added to its right edge.
  if (z->pixelLeft == 0) pw = WrapAdd(pw, WrapSub(d.cell.iRight, d.cell.iLeft));
  // The width is made even, so that half of it, used for the half-width cap, is whole pixels: 13
  // becomes 12 with parity set and 14 without.
  if (pw & 1) pw = WrapAdd(pw, d.parity ? -1 : 1);
  z->parityWidth = pw;
}

// ---- default flags ----

uint32_t DefaultHintFlags(int32_t code) {
  int32_t c = code;
  // Fullwidth forms are handled as their ASCII counterparts: 0xFF21 becomes 0x41. From here on the
  // tests see the folded code.
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFF01 - 0x21;
  const uint32_t script = VornBase::GetScriptFlag(c);
  uint32_t f;
  if (script & 0x17)
    f = 0x201;
  else if (script & 0x20)
    f = 0x1;
  else if (c >= 0x2500 && c <= 0x257F)
    f = 0;
  else
    f = 0x41;
  if ((c >= 0xFF61 && c <= 0xFFDB) || (c >= 0xFFE8 && c <= 0xFFEE) || c == 0x20A9 || c == 0xFFDC)
    f |= KHintHalfWidth;
  if (script & 0x800000) {
    // Replaces all flags gathered so far, the half-width one included.
    f = KHintHangul;
  } else if (script & 0x18000000) {
    f = (f & ~0x41u) | 0x4000000;
  } else if (IsSimpleHan(c)) {
    // Bit 1 is cleared and set again by the constant; the lasting effect is that 0x100000 goes and
    // 0x4000041 is present.
    f = (f & ~0x100001u) | 0x4000041;
  } else if (script & 0x40000000) {
    f = (f & ~1u) | 0x180000;
  }
  // The overrides lie between these two codes, so other characters skip the search.
  if (c >= 0x23 && c <= 0xFFE5) {
    const uint32_t o = OverrideFlags(c);
    f |= o;
    // An override with its own vertical rule takes the place of the default baseline and
    // keep-height bits. A letter with default 0x201 and override 0x400 ends as 0x401.
    if (o & 0x8580) f &= ~0x240u;
  }
  return f;
}

// ---- measuring ----

bool MeasureHintedBounds(const COutline& outline, const THintZones& zones, const TGlyphHint& hint,
                         uint32_t flags, TRect* bounds, TRect* innerOut) {
  // The bounds are those of the points, control points included, not of the curves drawn through
  // them.
  TBounds all, inner;
  const TOutlinePoint* p = outline.Points();
  const int32_t contours = outline.ContourCount();
  for (int32_t i = 0; i < contours; ++i) {
    if (!ContourMeasured(hint, i)) continue;
    int32_t b, e;
    ContourRange(outline, i, &b, &e);
    const int32_t n = e - b;
    if (n <= 0) continue;
    int32_t first = b, last = e - 1;
    // For an open contour with this flag, a level first or last segment is left out of the
    // measurement when the outline turns away right after it, so short end strokes don't widen the
    // bounds.
    if ((flags & 0x400000) && n >= 3 && (p[b].x != p[e - 1].x || p[b].y != p[e - 1].y)) {
      bool keptFirst = true;
      if (p[b + 1].y == p[b].y && p[b + 1].type == KPointOnCurve && p[b + 2].y != p[b + 1].y) {
        first = b + 1;
        keptFirst = false;
      }
      // A contour of three points may lose one end only, so at least two points are left to
      // measure.
      if ((n >= 4 || keptFirst) && p[e - 2].y == p[e - 1].y && p[e - 2].type == KPointOnCurve &&
          p[e - 3].y != p[e - 2].y)
        last = e - 2;
    }
    for (int32_t k = first; k <= last; ++k) {
      all.AddX(p[k].x);
      all.AddY(p[k].y);
      if (innerOut) {
        // x and y are tested apart: a point inside the inner box on one axis counts for that axis
        // alone.
        if (p[k].x >= zones.inner.iLeft && p[k].x <= zones.inner.iRight) inner.AddX(p[k].x);
        if (p[k].y >= zones.inner.iTop && p[k].y <= zones.inner.iBottom) inner.AddY(p[k].y);
      }
    }
  }
  // With nothing measured the caller's rectangles are left untouched.
  if (!all.any()) return false;
  *bounds = TRect(all.left, all.top, all.right, all.bottom);
  // An axis without inner points keeps its low end above its high end, and FixupGlyphOutline tests
  // for that.
  if (innerOut) *innerOut = TRect(inner.left, inner.top, inner.right, inner.bottom);
  return true;
}

// ---- fitting ----

int32_t FixupGlyphOutline(COutline* outline, const THintZones& zones, const TGlyphHint& hint,
                          TRect* result) {
  // A working copy: the steps below add and drop bits to steer later steps, while the caller's
  // hint stays unchanged.
  uint32_t f = hint.flags;
  TRect bounds, innerBounds;
  const bool cellMode = (f & 0x2000000) != 0;
  if (!MeasureHintedBounds(*outline, zones, hint, f, &bounds, cellMode ? &innerBounds : nullptr)) {
    if (result) *result = TRect();
    return 0;
  }
  const bool haveInnerX = cellMode && innerBounds.iLeft <= innerBounds.iRight;
  const bool haveInnerY = cellMode && innerBounds.iTop <= innerBounds.iBottom;
  // Beyond these ranges the 26.6 sums could overflow, so the outline is left as it is and its
  // measured bounds are reported, with success.
  if (!Fits16(bounds.iLeft) || !Fits16(bounds.iTop) || !Fits16(bounds.iRight) ||
      !Fits16(bounds.iBottom) || !SaneZones(zones, hint)) {
    if (result) *result = bounds;
    return 0;
  }
  // Left, top, right and bottom of the measured points, kept unfitted; the y axis runs downwards.
  int32_t c = bounds.iLeft, e = bounds.iTop, d = bounds.iRight, fb = bounds.iBottom;

  // A baseline-only shape whose top lies within 31/64 of a pixel of the x-height is fitted to the
  // x-height as well, so that such letters share one top.
  if ((f & 0x200) && std::abs(e - zones.xHeight) <= 31) f = (f & ~0x200u) | 0x400;

  // The zone edges: the pixel box, moved in by the pen's cell for the cell,
  // Han and kana modes so that the stroked pixels fill it.
  int32_t zl = zones.pixelLeft, zt = zones.pixelTop, zr = zones.pixelRight, zb = zones.pixelBottom;
  if (f & 0x6100000) {
    // A pen that reaches one pixel to the left (cell left -1) has its centre line moved in by 64,
    // so the painted pixels start on the zone's edge.
    zl -= zones.cell.iLeft * 64;
    zt -= zones.cell.iTop * 64;
    zr -= zones.cell.iRight * 64;
    zb -= zones.cell.iBottom * 64;
  }
  const int32_t cellW = zones.cell.iRight - zones.cell.iLeft;
  const int32_t cellH = zones.cell.iBottom - zones.cell.iTop;
  TOutlinePoint* pts = outline->Points();
  const int32_t count = outline->PointCount();

  // ---- vertical ----
  int32_t fittedTop = e, fittedBottom = fb;
  if (f & 0x61047C0) {
    // The offset from the design position of the reference box to its pixel zone; ends that no
    // rule fits still move with the box.
    const int32_t shift = (f & 0x6100000) ? zt - zones.reference.iTop : 0;
    int32_t srcT = e, srcB = fb;
    int32_t tT = e + shift, tB = fb + shift;
    bool bottomOnly = false;
    if (cellMode) {
      // Each end is tried alone. If it lies in no fitting zone, it keeps its shifted value and its
      // own source.
      FitCellEnd(e, zones.reference.iTop, zones.inner.iTop, haveInnerY, innerBounds.iTop, zt,
                 zones.stemY, 1, &srcT, &tT);
      FitCellEnd(fb, zones.reference.iBottom, zones.inner.iBottom, haveInnerY, innerBounds.iBottom,
                 zb, zones.stemY, -1, &srcB, &tB);
    } else if (f & 0x100000) {
      const bool snapTop = std::abs(e - zones.reference.iTop) <= zones.toleranceY;
      const bool snapBottom = std::abs(fb - zones.reference.iBottom) <= zones.toleranceY;
      if (snapTop) tT = zt;
      if (snapBottom) tB = zb;
      // With one edge snapped, the other keeps its distance. Setting 0x40 carries the rounded
      // height down from the top; bottomOnly carries it up from the bottom.
      if (snapTop && !snapBottom) {
        tB = tT + (fb - e);
        f |= 0x40;
      } else if (snapBottom && !snapTop) {
        tT = tB - (fb - e);
        bottomOnly = true;
      } else if (!snapTop && !snapBottom) {
        f |= 0x40;
      }
    } else if (f & 0x600) {
      // The source ends at the baseline, not at the lowest point. Points outside the source range
      // stay put in this mode, so descenders keep their shape.
      srcB = tB = zones.baseline;
      if (f & 0x400) {
        srcT = zones.xHeight;
        tT = (f & 0x8000) ? zones.xHeightRow : zones.xHeight;
      }
    }
    int32_t top = Grid(tT);
    const int32_t height = Grid(tB - tT);
    // With 0x40 the rounded height is kept, otherwise each edge is rounded alone. For 40 to 140
    // the first gives 64 to 192, the second 64 to 128.
    int32_t bottom = (f & 0x40) ? top + height : Grid(tB);
    if (bottomOnly) top = bottom - height;
    int32_t n = (bottom - top) >> 6;
    const int32_t sourcePixels = (tB - tT + 32) >> 6;
    // Placed evenly about a pixel line: the number of rows is made even, 3 becoming 2. A shape
    // that has some height but falls below one pair of rows gets two.
    if (f & 0x80) {
      if (n & 1) --n;
      const int32_t mid = Grid(int32_t((int64_t(tB) + tT) / 2));
      if (n >= 1) {
        top = mid - n * 32;
        bottom = mid + n * 32;
      } else if (tB - tT > 0) {
        top = mid - 64;
        bottom = mid + 64;
      } else {
        top = bottom = mid;
      }
    }
    if (f & 0x100) {
      n = (bottom - top) >> 6;
      // The height becomes a multiple of 4 rows, rounded up and at least 4: 5 rows become 8.
      n = n <= 0 ? 4 : (n + 3) / 4 * 4;
      const int32_t mid = Grid(int32_t((int64_t(top) + bottom) / 2));
      top = mid - n * 32;
      bottom = mid + n * 32;
    }
    if ((f & 0x4000) && ((bottom - top) >> 6) < 2) top = bottom - 128;
    // Rounding may lose a row against the source; one is given back at the top, and with 0x80 at
    // the bottom too, so the shape stays centred. Shapes with 0x100 are left out, as the row would
    // break their multiple of 4.
    if (!(f & 0x100) && ((bottom - top) >> 6) < sourcePixels) {
      top -= 64;
      if (f & 0x80) bottom += 64;
    }
    if (f & 0x10000) {
      // A mark must stay one pen height and one pixel above the glyph's box. With cellH 1 the gap
      // is 128, so a distance of 64 moves the mark up by 64.
      const int32_t gap = (cellH + 1) * 64;
      const int32_t distance = Grid(hint.box.iTop) - bottom;
      if (distance < gap) {
        top += distance - gap;
        bottom += distance - gap;
      }
    }
    const TRangeMap map{srcT, srcB, top, bottom, zones.stemY, cellMode};
    // All points are moved, also those of contours that were not measured.
    for (int32_t k = 0; k < count; ++k) pts[k].y = map.Map(pts[k].y);
    // The measured ends are mapped like points, since the source range may start at an inner point
    // or at the baseline.
    fittedTop = map.Map(e);
    fittedBottom = map.Map(fb);
  }

  // ---- horizontal ----
  int32_t fittedLeft = c, fittedRight = d;
  if (f & 0x1A10181F) {
    // o is the unit the width is rounded to, 1 to 4 pixels, and t is half of it for the rounding.
    int32_t o = 64, t = 32;
    if (f & 2) {
      o = 128;
      t = 64;
    } else if (f & 4) {
      o = 192;
      t = 96;
    } else if (f & 8) {
      o = 256;
      t = 128;
    }
    // The limits for the scale in 16.16, about 2/3 and 4/3; a fit that would distort the shape
    // more is dropped below unless 0x20 is set.
    int32_t lo = 43690, hi = 87381;
    const int32_t width = d - c;
    int32_t u;
    if ((f & 0x10) && width > 0) {
      // The width is taken from the fitted height, which keeps square and round shapes even; the
      // limits tighten to 0.75 and 1.25 for the one pixel unit.
      const int32_t height = fittedBottom - fittedTop;
      u = (t + height) / o;
      if (!(f & 0xE)) {
        lo = 0xC000;
        hi = 81920;
      }
      // Rounded down to a unit, the width could fall short of the height, so one more unit is
      // added.
      if (u * o / 64 < (height >> 6)) ++u;
    } else {
      u = (t + width) / o;
    }
    // Keeps a shape with some width from closing up to nothing when its unit is more than one
    // pixel.
    if (u == 0 && (f & 0xE) && !(f & 0x20000) && width > 0) u = 1;
    int32_t w = u * o;
    const int32_t advancePixels = (Grid(hint.box.iRight) - Grid(hint.box.iLeft)) >> 6;
    if (f & 0x800) {
      if (w < 128) {
        w = 128;
        // 0x20 forces the width through, whatever the scale limits say; the cases below set it
        // when they replace the rounded width.
        f |= 0x20;
      }
    } else if (f & 0x8000000) {
      if (w < 192) {
        w = 192;
        f |= 0x20;
      }
    } else if (f & KHintHalfWidth) {
      // Half the even width, less the pen's cell and one free pixel: a parity width of 16 and a
      // cell from -1 to 1 leave 5 pixels, 320. A cap of 0 or less is ignored.
      const int32_t cap = (zones.parityWidth / 2 + zones.cell.iLeft - zones.cell.iRight - 1) * 64;
      if (cap > 0 && w > cap) {
        w = cap;
        f |= 0x20;
      }
    } else if (f & 0x1000) {
      // k counts the gaps between strokes, each needing the pen's width and a free pixel. With
      // cellW 1 and a two pixel unit the least width is 2 * 2 * 64 = 256.
      int32_t k = o == 64 ? 1 : o == 128 ? 2 : 3;
      if (f & 0x2000) --k;
      int32_t least = k * (cellW + 1) * 64;
      // One pixel more makes the space left in the advance even, so the shape can be centred
      // exactly.
      if (k == 1 && (f & 0x20000) && ((advancePixels - least / 64) & 1)) least += 64;
      if (w < least) {
        w = least;
        f |= 0x20;
      }
    }
    // A W of five points whose first two share an x is widened from 4 to 6 pixels under a pen cell
    // of two or more, giving its strokes more room.
    if (hint.code == 0x57 && w == 256 && count == 5 && pts[0].x == pts[1].x && cellW >= 2) {
      w = 384;
      f |= 0x20;
    }
    int32_t left;
    if (f & 0x20000) {
      // The free pixels on both sides. If odd, a one pixel unit widens the shape: advance 8 and
      // width 3 become width 4 with 2 on each side. Larger units keep their width and lean right
      // with 0x40000, left without.
      int32_t a = advancePixels - w / 64;
      if (a & 1) {
        if (!(f & 0xE)) {
          w += 64;
          --a;
        } else {
          a += (f & 0x40000) ? 1 : -1;
        }
      }
      // FloorDiv keeps the rounding in one direction when the shape is wider than the advance and
      // a is negative.
      left = Grid(hint.box.iLeft) + VornBase::FloorDiv(a, 2) * 64;
    } else {
      // A start just right of the origin goes to the first pixel line instead of back to 0: 20
      // gives 64, while 0 stays 0.
      left = (c >= 1 && c <= 31) ? 64 : Grid(c);
    }
    int32_t srcL = c, srcR = d;
    if (cellMode) {
      int32_t target = left;
      if (FitCellEnd(c, zones.reference.iLeft, zones.inner.iLeft, haveInnerX, innerBounds.iLeft, zl,
                     zones.stemX, 1, &srcL, &target))
        left = target;
      // Measured from the left end just fitted to the rounded right end, and replaced if the right
      // end falls in a zone as well.
      w = Grid(d) - left;
      int32_t right = Grid(d);
      if (FitCellEnd(d, zones.reference.iRight, zones.inner.iRight, haveInnerX, innerBounds.iRight,
                     zr, zones.stemX, -1, &srcR, &right))
        w = right - left;
    } else if ((f & 0x100000) && std::abs(c - zones.reference.iLeft) <= zones.toleranceX &&
               std::abs(d - zones.reference.iRight) <= zones.toleranceX) {
      left = zl;
      w = zr - zl;
      f |= 0x20;
    }
    const int64_t source = int64_t(srcR) - srcL;
    const int64_t scale = source > 0 ? (int64_t(w) << 16) / source : 0x10000;
    // Outside the limits x is left alone and the measured ends are reported. With 0x2 a width of
    // 40 would become 128, a scale of 3.2, and is dropped unless 0x20 is set.
    if ((f & 0x20) || (scale >= lo && scale <= hi)) {
      const TRangeMap map{srcL, srcR, left, left + w, zones.stemX, cellMode};
      for (int32_t k = 0; k < count; ++k) pts[k].x = map.Map(pts[k].x);
      fittedLeft = left;
      fittedRight = left + w;
    }
  }

  // ---- passes and character fixes ----
  if (f & 0x200000) AlignRepeatedContours(outline, zones);
  // (0x80000 selects a Han stroke pass that changes nothing.)
  if (f & KHintHangul) THangulHinter::Run(outline, zones, hint);
  if (f & 0x1000000) {
    const int32_t code = hint.code;
    if (code == 0x20AA || code == 0x05D4 || code == 0x05E7) {
      KeepStemGaps(outline, zones, fittedTop, fittedBottom);
    } else if (code == 0x2122) {
      const int32_t n = outline->ContourCount();
      // The trademark sign is fitted in two groups of contours, split according to how many
      // contours the font draws it with.
      if (n == 3) {
        FitContourWidths(outline, 0, 1);
        FitContourWidths(outline, 2, 2);
      } else if (n == 8) {
        FitContourWidths(outline, 0, 2);
        FitContourWidths(outline, 3, 7);
      }
    } else if (code == 0xF8EB) {
      FitFourPieceGlyph(outline, zones);
    }
  }
  // These are the ends of the fit; the passes above may have moved points since, and the bounds
  // are not measured again.
  if (result) *result = TRect(fittedLeft, fittedTop, fittedRight, fittedBottom);
  return 0;
}

// ---- rounding ----

void RoundContoursBiased(COutline* outline, const int32_t* ends, int32_t count) {
  TOutlinePoint* p = outline->Points();
  const int32_t total = outline->PointCount();
  int32_t b = 0;
  for (int32_t r = 0; r < count && b < total; ++r) {
    // Ends that run backwards or past the last point are clamped, so a bad list can't lead outside
    // the points; an empty contour is skipped.
    const int32_t e = std::min(std::max(ends[r], b), total);
    if (e <= b) continue;
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (int32_t k = b; k < e; ++k) {
      x0 = std::min(x0, p[k].x);
      x1 = std::max(x1, p[k].x);
      y0 = std::min(y0, p[k].y);
      y1 = std::max(y1, p[k].y);
    }
    const int32_t mx = int32_t((int64_t(x0) + x1) / 2), my = int32_t((int64_t(y0) + y1) / 2);
    for (int32_t k = b; k < e; ++k) {
      int32_t x = p[k].x, y = p[k].y;
      // Points on or before the centre are rounded from one unit less, so an exact half goes
      // outwards: a left point at 32 counts as 31 and goes to 0.
      if (x <= mx) x = VornBase::WrapSub(x, 1);
      if (y <= my) y = VornBase::WrapSub(y, 1);
      p[k].x = Grid(x);
      p[k].y = Grid(y);
    }
    b = e;
  }
}

void SnapOutlineToGrid(COutline* outline, const TGlyphHint&) {
  TRect pixels;
  TExtremes ext{};
  if (outline->PointCount() == 0) return;
  // Curves stay within their control points: points past 16 bits leave
  // bounds that cannot fit either.
  for (int32_t k = 0; k < outline->PointCount(); ++k)
    if (!Fits16(outline->Points()[k].x) || !Fits16(outline->Points()[k].y)) return;
  // The exact curve bounds are used here, not the control points, which may lie outside the drawn
  // shape.
  GetExactBounds(*outline, &pixels, &ext, nullptr);
  const int32_t left = ext.leftX, right = ext.rightX, top = ext.topY, bottom = ext.bottomY;
  if (!Fits16(left) || !Fits16(right) || !Fits16(top) || !Fits16(bottom)) return;
  TOutlinePoint* p = outline->Points();
  const int32_t cx = (left + right) / 2;
  const int32_t wx = right - left;
  for (int32_t k = 0; k < outline->PointCount(); ++k) {
    // The width becomes whole pixels about an unchanged centre; the position itself is not
    // snapped.
    if (wx > 0) p[k].x = MapAbout(p[k].x, cx, cx, Grid(wx), wx);
    // The parts above and below y = 0 are scaled separately, so the baseline doesn't move. With
    // top = -100, rounded to 128, a point at -50 goes to -64.
    if (p[k].y < 0 && top < 0)
      p[k].y = MapAbout(p[k].y, 0, 0, Grid(-top), -top);
    else if (p[k].y > 0 && bottom > 0)
      p[k].y = MapAbout(p[k].y, 0, 0, Grid(bottom), bottom);
  }
}

// ---- character fixes ----

void AlignRepeatedContours(COutline* outline, const THintZones& zones) {
  const int32_t n = outline->ContourCount();
  TOutlinePoint* p = outline->Points();
  const int32_t target = (zones.cell.iRight - zones.cell.iLeft + 1) * 64;
  for (int32_t i = 0; i + 1 < n; ++i) {
    int32_t b0, e0, b1, e1;
    ContourRange(*outline, i, &b0, &e0);
    ContourRange(*outline, i + 1, &b1, &e1);
    // Only neighbouring contours with the same number of points can be copies of each other.
    if (e0 - b0 != e1 - b1 || e0 <= b0) continue;
    const int64_t dx = int64_t(p[b1].x) - p[b0].x, dy = int64_t(p[b1].y) - p[b0].y;
    bool same = true;
    // Each point must be displaced like the first one, within 2/64 of a pixel, to allow for the
    // rounding of the fit.
    for (int32_t k = 0; k < e0 - b0 && same; ++k)
      same = std::abs(int64_t(p[b1 + k].x) - p[b0 + k].x - dx) <= 2 &&
             std::abs(int64_t(p[b1 + k].y) - p[b0 + k].y - dy) <= 2;
    if (!same) continue;
    if (std::abs(dx) > 2) {
      // The centre lines one pen and one pixel apart, at least.
      const int64_t distance = std::abs(dx);
      if (distance < target) {
        // The right-hand contour is moved further right by the shortfall: a target of 128 and a
        // distance of 100 move it by 28.
        const int32_t rb = dx > 0 ? b1 : b0, re = dx > 0 ? e1 : e0;
        for (int32_t k = rb; k < re; ++k) p[k].x = VornBase::WrapAdd(p[k].x, int32_t(target - distance));
      }
    }
    // Ends after the first matching pair, even when that pair already had room or lies one above
    // the other.
    return;
  }
}

void KeepStemGaps(COutline* outline, const THintZones& zones, int32_t top, int32_t bottom) {
  const int32_t gap = (zones.cell.iBottom - zones.cell.iTop + 1) * 64;
  TOutlinePoint* p = outline->Points();
  // Only the first two contours are looked at, and of these only the end points and their direct
  // neighbours.
  const int32_t n = std::min(outline->ContourCount(), 2);
  for (int32_t i = 0; i < n; ++i) {
    int32_t b, e;
    ContourRange(*outline, i, &b, &e);
    if (e - b < 2) continue;
    const int32_t ends[2][2] = {{b, b + 1}, {e - 1, e - 2}};
    for (const auto& end : ends) {
      TOutlinePoint& q = p[end[0]];
      TOutlinePoint& neighbour = p[end[1]];
      // Only an upright stem end strictly between the fitted edges is moved; one that touches an
      // edge belongs there.
      if (q.x != neighbour.x || q.y <= top || q.y >= bottom) continue;
      // ClampStemEnd: the end keeps its distance from the nearer edge, and
      // its neighbour follows when the stem would turn over. (q lies
      // between the fitted edges, so these differences hold.)
      int64_t y = q.y;
      if (y - top <= int64_t(bottom) - y) {
        // With edges 0 and 640 and a gap of 128, an end at 70 goes to 128. A neighbour at 100
        // would then lie on the wrong side, so it goes to 128 too.
        if (y - top < gap) y = std::min<int64_t>(int64_t(top) + gap, bottom);
      } else if (int64_t(bottom) - y < gap) {
        y = std::max<int64_t>(int64_t(bottom) - gap, top);
      }
      const int64_t moved = y - q.y;
      const int64_t from = q.y;
      q.y = int32_t(y);
      if ((moved > 0 && neighbour.y < y && neighbour.y >= from) || (moved < 0 && neighbour.y > y && neighbour.y <= from))
        neighbour.y = q.y;
    }
  }
}

void FitContourWidths(COutline* outline, int32_t firstContour, int32_t lastContour) {
  const int32_t n = outline->ContourCount();
  // A range that doesn't fit the outline changes nothing.
  if (firstContour < 0 || lastContour >= n || firstContour > lastContour) return;
  int32_t b, e, b2, e2;
  ContourRange(*outline, firstContour, &b, &e);
  ContourRange(*outline, lastContour, &b2, &e2);
  e = e2;
  int32_t lo, hi;
  ContourXRange(*outline, b, e, &lo, &hi);
  if (lo > hi) return;
  const int64_t extent = int64_t(hi) - lo;
  // The contours are fitted as one group to a multiple of two pixels, at least two: an extent of
  // 300 gives 364 / 128 = 2 units, so 256.
  int64_t wanted = (extent + 64) / 128 * 128;
  if (wanted < 128) wanted = 128;
  const int32_t left = Grid(lo);
  TOutlinePoint* p = outline->Points();
  for (int32_t k = b; k < e; ++k) {
    // A group without width is put on the left edge, as there is nothing to scale.
    const int64_t offset = extent > 0 ? (int64_t(p[k].x) - lo) * wanted / extent : 0;
    p[k].x = VornBase::Saturate(left + offset);
  }
}

void FitFourPieceGlyph(COutline* outline, const THintZones& zones) {
  if (outline->ContourCount() != 4) return;
  struct TPiece {
    COutline shape;
    int32_t begin;
    VornBase::TRect box;
  };
  TPiece pieces[4];
  for (int32_t i = 0; i < 4; ++i) {
    int32_t b, e;
    ContourRange(*outline, i, &b, &e);
    // Where the piece's points start in the outline; the fitted points are written back there at
    // the end.
    pieces[i].begin = b;
    TSimplePath path(outline->Points() + b, e - b);
    // Nothing has been written to the outline yet, so a failure here leaves it as it was.
    if (pieces[i].shape.AppendOutline(path)) return;
    TGlyphHint h;
    h.code = 0xF8EB;
    // These flags don't contain 0x1000000, so the call below can't come back into this function.
    h.flags = 0x41;
    FixupGlyphOutline(&pieces[i].shape, zones, h, &pieces[i].box);
  }
  int32_t order[4] = {0, 1, 2, 3};
  // Sorts indices, not pieces, by left edge and then top, so the first two are the left column.
  std::sort(order, order + 4, [&](int32_t a, int32_t b) {
    return pieces[a].box.iLeft < pieces[b].box.iLeft ||
           (pieces[a].box.iLeft == pieces[b].box.iLeft && pieces[a].box.iTop < pieces[b].box.iTop);
  });
  // The room between neighbouring centre lines: the pen's cell and one free pixel.
  const int32_t gx = (zones.cell.iRight - zones.cell.iLeft + 1) * 64;
  const int32_t gy = (zones.cell.iBottom - zones.cell.iTop + 1) * 64;
  auto move = [&](TPiece& piece, int64_t x, int64_t y) {
    const int32_t dx = VornBase::Saturate(x), dy = VornBase::Saturate(y);
    piece.shape.Translate(dx, dy);
    // The box must move with its shape, because the later steps place the next piece by it.
    piece.box = TRect(VornBase::SatAdd(piece.box.iLeft, dx), VornBase::SatAdd(piece.box.iTop, dy),
                      VornBase::SatAdd(piece.box.iRight, dx), VornBase::SatAdd(piece.box.iBottom, dy));
  };
  // Left column 0, 1 and right column 2, 3, each pair top first.
  for (int32_t col = 0; col < 4; col += 2)
    if (pieces[order[col]].box.iTop > pieces[order[col + 1]].box.iTop) std::swap(order[col], order[col + 1]);
  for (int32_t row = 0; row < 2; ++row) {
    TPiece& l = pieces[order[row]];
    TPiece& r = pieces[order[row + 2]];
    // Both right-hand pieces are set gx from the right edge of their left neighbour, each row by
    // itself.
    move(r, int64_t(l.box.iRight) + gx - r.box.iLeft, 0);
  }
  for (int32_t col = 0; col < 4; col += 2) {
    TPiece& t = pieces[order[col]];
    TPiece& b = pieces[order[col + 1]];
    // The lower piece of each column follows the upper one, which stays where its own fit put it.
    move(b, 0, int64_t(t.box.iBottom) + gy - b.box.iTop);
  }
  TOutlinePoint* p = outline->Points();
  for (int32_t i = 0; i < 4; ++i) {
    const TPiece& piece = pieces[i];
    for (int32_t k = 0; k < piece.shape.PointCount(); ++k) p[piece.begin + k] = piece.shape.Points()[k];
  }
}

}  // namespace VornRender
