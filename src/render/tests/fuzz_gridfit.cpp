// libFuzzer target: grid fitting and the Hangul hinter over random outlines,
// zones and flags words: no crash, no hang, nothing read or written outside
// the outline, for any coordinates, flags or code point.
#include <cstddef>
#include <cstdint>

#include "fuzzinput.h"
#include "vornrender/gridfit.h"
#include "vornrender/hangulhinter.h"

using namespace VornRender;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInput in(data, size);
  THintDesign d;
  d.pixelSize = int32_t(in.Word());
  // A byte decides whether a whole size from 1 to 80 replaces the raw word: a draw of 11 gives 12
  // << 16.
  if (in.Small(2)) d.pixelSize = (1 + in.Small(80)) << 16;
  d.horizontalScale = in.Small(2) ? 0x10000 : int32_t(in.Word());
  const int32_t pen = in.Small(6);
  // A pen of 5 gives -2 at the left and top and 3 to 5 at the right and bottom; a pen of 0 can
  // leave the cell empty.
  d.cell = VornBase::TRect(-(pen / 2), -(pen / 2), pen - pen / 2 + in.Small(3), pen - pen / 2 + in.Small(3));
  d.unitsPerEm = in.Value(200);
  d.ascent = in.Value(64);
  d.ascentPlusDescent = in.Value(128);
  d.xHeight = in.Value(100);
  d.toleranceX = d.toleranceY = in.Value(40);
  d.reference = VornBase::TRect(in.Value(20), in.Value(120), in.Value(110), in.Value(20));
  d.flipY = uint8_t(in.Small(2));
  d.parity = uint8_t(in.Small(2));
  THintZones zones;
  ComputeHintZones(&zones, d);

  COutline outline;
  const int32_t contours = 1 + in.Small(24);
  // At most 24 contours are made, so c stays inside the 32 entries. When the input ends early, the
  // hint still counts the contours that were not made, with flags of 0.
  uint8_t flags[32] = {};
  for (int32_t c = 0; c < contours && in.More(); ++c) {
    outline.NewContour();
    flags[c] = uint8_t(in.Small(4));
    const int32_t points = 1 + in.Small(12);
    for (int32_t p = 0; p < points; ++p) outline.AddPoint(in.Value(1500), in.Value(1500), in.Small(3));
  }
  TGlyphHint hint;
  hint.code = in.Small(2) ? 0xAC00 + in.Small(11172) : int32_t(in.Word() & 0x1FFFF);
  hint.flags = in.Small(3) == 0 ? DefaultHintFlags(hint.code) : in.Word();
  hint.box = VornBase::TRect(in.Value(200), in.Value(200), in.Value(2000), in.Value(200));
  hint.contourFlagCount = contours;
  hint.contourFlags = flags;
  VornBase::TRect result;
  // The passes share one outline, so each starts from what the one before left.
  FixupGlyphOutline(&outline, zones, hint, &result);
  THangulHinter::Run(&outline, zones, hint);
  // The third end can be negative, past the last point or out of order with its neighbours.
  int32_t ends[4] = {outline.PointCount() / 3, outline.PointCount() / 2, in.Value(100), outline.PointCount()};
  RoundContoursBiased(&outline, ends, 4);
  SnapOutlineToGrid(&outline, hint);
  return 0;
}
