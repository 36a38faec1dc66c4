// Grid fitting of stroke outlines: zones of an instance, the default flags,
// the fitting by flags, the 16-bit guard, zero source ranges and the
// biased rounding.
#include <gtest/gtest.h>

#include <vector>

#include "testutil.h"
#include "vornrender/gridfit.h"

using namespace VornRender;

namespace {

// The zones of a 128-unit stroke face (baseline 28, ascent 96, reference
// box 12..100 x 16..116) at a pixel size with a one-pixel pen.
THintZones Zones(int32_t size, int32_t pen = 1, uint8_t parity = 1) {
  THintDesign d;
  d.pixelSize = size << 16;
  d.horizontalScale = 0x10000;
  d.cell = VornBase::TRect(-(pen / 2), -(pen / 2), pen - pen / 2, pen - pen / 2);
  d.unitsPerEm = 128;
  d.ascent = 28;
  d.ascentPlusDescent = 124;
  d.xHeight = 80;
  d.toleranceX = d.toleranceY = 35;
  d.reference = VornBase::TRect(12, 116, 100, 16);
  d.flipY = 1;
  d.parity = parity;
  THintZones z;
  ComputeHintZones(&z, d);
  return z;
}

std::vector<TOutlinePoint> Points(const COutline& o) {
  return std::vector<TOutlinePoint>(o.Points(), o.Points() + o.PointCount());
}

bool Same(const std::vector<TOutlinePoint>& a, const std::vector<TOutlinePoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].type != b[i].type) return false;
  return true;
}

void Line(COutline& o, int x0, int y0, int x1, int y1) {
  o.NewContour();
  o.AddPoint(x0, y0, KPointOnCurve);
  o.AddPoint(x1, y1, KPointOnCurve);
}

VornBase::TRect Fit(COutline& o, const THintZones& z, uint32_t flags, int32_t code = 0x41) {
  TGlyphHint h;
  h.code = code;
  h.flags = flags;
  h.box = VornBase::TRect(0, z.baseline, 1000, z.baseline);
  VornBase::TRect result;
  EXPECT_EQ(FixupGlyphOutline(&o, z, h, &result), 0);
  return result;
}

}  // namespace

TEST(GridFit, ZonesOfAnInstance) {
  const THintZones z = Zones(16);
  // 15 of the 16 pixels for the em (one for the pen), y flipped, baseline
  // at design y 28.
  EXPECT_EQ(z.baseline, 0);
  EXPECT_EQ(z.xHeight, -390);
  EXPECT_EQ(z.xHeightRow, -6 * 64);
  EXPECT_EQ(z.reference.iLeft, 90);
  EXPECT_EQ(z.reference.iTop, -660);
  EXPECT_EQ(z.reference.iRight, 750);
  EXPECT_EQ(z.reference.iBottom, 90);
  EXPECT_EQ(z.pixelLeft, 64);
  EXPECT_EQ(z.pixelTop, -640);
  EXPECT_EQ(z.pixelRight, 11 * 64);
  EXPECT_EQ(z.pixelBottom, 2 * 64);
  EXPECT_EQ(z.inner.iLeft, 90 + 45);
  EXPECT_EQ(z.inner.iBottom, 90 - 45);
  EXPECT_EQ(z.stemX, 64);
  EXPECT_EQ(z.stemY, 64);
  EXPECT_EQ(z.toleranceX, 280);
  EXPECT_EQ(z.parityWidth, 10) << "11 pixels, odd, less one with the parity byte";
  EXPECT_EQ(Zones(16, 1, 0).parityWidth, 12) << "and one more without";
  // A two-pixel pen: the em on 14 pixels, the baseline a pixel lower.
  const THintZones two = Zones(16, 2);
  EXPECT_EQ(two.baseline, 64);
  EXPECT_LT(two.reference.iRight - two.reference.iLeft, z.reference.iRight - z.reference.iLeft);
}

TEST(GridFit, DefaultFlags) {
  const struct {
    int32_t code;
    uint32_t flags;
  } cases[] = {
      {'a', 0x201},        // Latin
      {'A', 0x203},        // Latin, pairs of pixels
      {'b', 0x401},        // 0x201 | 0x400, then 0x200 cleared by the overlap rule
      {'f', 0x8401},       // 0x8400 overlaps too
      {'-', 0x81},         // 0x41 | 0x80, 0x40 cleared
      {'"', 0x41},         // below U+0023: no override
      {'#', 0x200043},     // repeated contours
      {0x2122, 0x1000041},  // a character fix
      {0x0301, 0x30071},   // a combining accent: centred, kept above
      {0x05D0, 0x201},     // Hebrew
      {0x0627, 0x1},       // Arabic
      {0x2500, 0},         // box drawing
      {0xAC00, 0x800000},  // Hangul: the hinter alone
      {0x3042, 0x4000000},  // Hiragana
      {0xFF71, 0x14000000},  // half-width Katakana
      {0x6728, 0x180040},  // Han
      {0x4E00, 0x4000041},  // a simple Han character
      {0xFF21, 0x203},     // full-width "A" as "A"
      {0xFFE5, 0x73},      // full-width yen sign
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultHintFlags(c.code), c.flags) << std::hex << c.code;
}

TEST(GridFit, Flags41FitsToWholePixelsAboutTheMiddle) {
  const THintZones z = Zones(16);
  COutline o;
  TestUtil::AddRect(o, 100, 100, 300, 260);
  const VornBase::TRect r = Fit(o, z, 0x41);
  // Height 160 rounds to 192 from the top at 128, the width 200 to 192
  // (scale 0.96, inside 2/3..4/3).
  EXPECT_EQ(r.iLeft, 128);
  EXPECT_EQ(r.iTop, 128);
  EXPECT_EQ(r.iRight, 320);
  EXPECT_EQ(r.iBottom, 320);
  const auto p = Points(o);
  EXPECT_EQ(p[0].x, 128);
  EXPECT_EQ(p[0].y, 128);
  EXPECT_EQ(p[2].x, 320);
  EXPECT_EQ(p[2].y, 320);

  // A width of 40 would need a scale of 1.6: x stays as it was.
  COutline narrow;
  TestUtil::AddRect(narrow, 100, 100, 140, 260);
  Fit(narrow, z, 0x41);
  EXPECT_EQ(narrow.Points()[0].x, 100);
  EXPECT_EQ(narrow.Points()[2].x, 140);
  EXPECT_EQ(narrow.Points()[0].y, 128);
}

TEST(GridFit, ZeroSourceRangesAreMoved) {
  const THintZones z = Zones(16);
  // The centre lines of "-" (no height) and "I" (no width).
  COutline dash, stem;
  Line(dash, 90, -200, 400, -200);
  Line(stem, 150, -600, 150, 0);
  for (uint32_t flags : {0x41u, 0x81u, 0x201u, 0x4000041u}) {
    COutline d, s;
    d.CopyFrom(dash);
    s.CopyFrom(stem);
    Fit(d, z, flags, '-');
    Fit(s, z, flags, 'I');
    EXPECT_EQ(d.Points()[0].y, d.Points()[1].y) << std::hex << flags;
    EXPECT_EQ(d.Points()[0].y % 64, 0) << std::hex << flags;
    EXPECT_EQ(s.Points()[0].x, s.Points()[1].x) << std::hex << flags;
    EXPECT_EQ(s.Points()[0].x % 64, 0) << std::hex << flags;
  }
  // With 0x80 a bar thinner than a pixel (but not flat) takes two rows
  // about its middle.
  COutline thin;
  TestUtil::AddRect(thin, 90, -230, 400, -200);
  const VornBase::TRect r = Fit(thin, z, 0x81, '-');
  EXPECT_EQ(r.iBottom - r.iTop, 128);
}

TEST(GridFit, BaselineAndXHeight) {
  const THintZones z = Zones(16);
  // An "n" standing on the baseline with its top near the x-height: 0x200
  // becomes 0x400 and the band from the x-height to the baseline is mapped
  // onto the x-height row and the baseline; what lies below the baseline
  // (a descender) is not part of the band.
  COutline n;
  Line(n, 100, 0, 100, z.xHeight);
  Line(n, 100, z.xHeight, 420, -200);
  Line(n, 420, -200, 420, 100);
  Fit(n, z, 0x8201, 'n');
  EXPECT_EQ(n.Points()[0].y, z.baseline);
  EXPECT_EQ(n.Points()[1].y, z.xHeightRow);
  EXPECT_EQ(n.Points()[2].y, z.xHeightRow);
  const int32_t middle = n.Points()[3].y;
  EXPECT_GT(middle, z.xHeightRow);
  EXPECT_LT(middle, z.baseline);
  EXPECT_EQ(n.Points()[5].y, 100) << "below the band";
  // Without 0x8000 the top goes to the x-height itself, rounded.
  COutline m;
  Line(m, 100, 0, 100, z.xHeight);
  Fit(m, z, 0x201, 'n');
  EXPECT_EQ(m.Points()[1].y, (z.xHeight + 32) & ~63);
}

TEST(GridFit, GuardsAndHangul) {
  const THintZones z = Zones(16);
  COutline wide;
  TestUtil::AddRect(wide, 100, 100, 0x8000, 200);
  const auto before = Points(wide);
  const VornBase::TRect r = Fit(wide, z, 0x41);
  EXPECT_TRUE(Same(Points(wide), before)) << "a bound past 16 bits";
  EXPECT_EQ(r.iRight, 0x8000);

  // Hangul goes to the hinter only; 21 contours are too many for it and the
  // outline stays as it is.
  COutline many;
  for (int i = 0; i < 21; ++i) Line(many, 100 + 20 * i, -500, 100 + 20 * i, -100);
  const auto manyBefore = Points(many);
  Fit(many, z, DefaultHintFlags(0xAC00), 0xAC00);
  EXPECT_TRUE(Same(Points(many), manyBefore));

  // Excluded contours are not measured.
  COutline two;
  TestUtil::AddRect(two, 100, 100, 300, 260);
  TestUtil::AddRect(two, 2000, 2000, 2100, 2100);
  const uint8_t flags[2] = {0, 1};
  TGlyphHint h;
  h.code = 0x41;
  h.flags = 0x41;
  h.contourFlagCount = 2;
  h.contourFlags = flags;
  VornBase::TRect result;
  FixupGlyphOutline(&two, z, h, &result);
  EXPECT_EQ(result.iBottom, 320);
}

TEST(GridFit, RoundContoursBiased) {
  COutline o;
  // One range from 0 to 100 in x: 50 and below drop by one before
  // rounding, so 32 (the middle of a pixel) goes down, 96 goes up.
  o.NewContour();
  for (int x : {0, 32, 50, 96, 100}) o.AddPoint(x, 32, KPointOnCurve);
  o.NewContour();
  o.AddPoint(160, 200, KPointOnCurve);
  o.AddPoint(224, 300, KPointOnCurve);
  const int32_t ends[2] = {5, 7};
  RoundContoursBiased(&o, ends, 2);
  const int32_t want[7] = {0, 0, 64, 128, 128, 128, 256};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(o.Points()[i].x, want[i]) << i;
  EXPECT_EQ(o.Points()[0].y, 0) << "the middle of a flat range counts as low";
  EXPECT_EQ(o.Points()[5].y, 192);
  EXPECT_EQ(o.Points()[6].y, 320);
}
