// libFuzzer target: the layout driver over random UTF-16 and options. The
// input chooses the font (mock bitmap or outline glyphs, size, transform),
// every layout option and style field (limits, window, direction,
// truncation, spacing, rotation, baseline shift, fit, decorations, a path)
// and the text, and lays it out into a small 32-bit bitmap context or
// without one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzinput.h"
#include "mockfont.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/layout.h"
#include "vornrender/renderingengine.h"
#include "vornrender/port.h"

using namespace VornRender;

namespace {

using TInput = TFuzzInput;

struct TWorld {
  TWorld() {
    int32_t err = 0;
    // Index 0 is removed until the count reaches zero, so that the mock rasterizer added next is
    // the only one to offer glyphs.
    engine = CRenderingEngine::New(&err);
    while (engine->RasterizerCount()) engine->RemoveRasterizer(engine->Rasterizer(0));
    engine->AddRasterizer(MockFont::NewRasterizer(), nullptr);
    MockFont::TSpec bitmaps;
    bitmaps.ranges = {{0x20, 0x7E}, {0xA0, 0x17F}, {0x300, 0x36F}, {0x590, 0x5FF}, {0x2026, 0x2026}};
    bitmaps.kerning = {{'A', 'V', -2}, {'T', 'o', -3}};
    // Copied after the ranges and the kerning are set, so both fonts cover the same codes and
    // pairs and differ in family and glyph kind.
    MockFont::TSpec outlines = bitmaps;
    outlines.family = u"Outline";
    outlines.kind = MockFont::KOutlineGlyphs;
    MockFont::TSpec cjk;
    cjk.family = u"Han";
    cjk.ranges = {{0x3000, 0x9FFF}};
    for (const MockFont::TSpec* s : {&bitmaps, &outlines, &cjk}) {
      const std::vector<uint8_t> bytes = MockFont::Write(*s);
      CFontResource* r = nullptr;
      engine->LoadFont(MockFont::MemoryDescriptor(bytes), &r, nullptr, 0, 0, 0, 0);
    }
    target = TBitmap::New(&err, KFormat32Bit, 64, 48);
  }
  CRenderingEngine* engine;
  TBitmap* target;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole run: the engine's caches and the target's
  // pixels carry over from one input to the next.
  static TWorld world;
  TInput in(data, size);
  VornBase::TFontSpec spec;
  const bool outline = in.Byte() & 1;
  // The length passed must match the name: 7 units for Outline, 4 for Mock.
  spec.iName.Set(outline ? u"Outline" : u"Mock", outline ? 7 : 4);
  spec.iSize = in.Small(80);
  spec.iStyle = in.Word() & 0x3C3FF;
  spec.iWords[0] = int32_t(in.Word() & 0x00FF00FF);
  if (in.Byte() & 1) spec.iTransform.Set(in.Value(0x20000), in.Value(0x8000), in.Value(0x8000),
                                         in.Value(0x20000), 0, 0);
  TFont font(world.engine, spec);

  TLayoutOptions o;
  TLayoutStyle s;
  // A byte picks between no practical limit and a drawn value, which can also be negative.
  o.maxWidth = in.Byte() & 1 ? 0x7FFFFFFF : in.Value(400);
  o.maxChars = in.Byte() & 1 ? 0x7FFFFFFF : in.Value(64);
  o.direction = in.Small(5);
  o.truncation = in.Small(7);
  o.letterSpacing = in.Value(0x40000);
  // Start and end are drawn independently, so the window can be empty, reversed or outside the
  // text.
  o.start = in.Value(16);
  o.end = in.Byte() & 1 ? 0x7FFFFFFF : in.Value(64);
  o.shapeComplex = uint8_t(in.Byte() & 1);
  o.showControls = uint8_t(in.Byte() & 1);
  o.decorateBounds = uint8_t(in.Byte() & 1);
  // Set for one byte value in eight, zero included, so an input that has run out turns this on;
  // the same holds for fit below.
  o.mask = uint8_t((in.Byte() & 7) == 0);
  s.baselineShift = in.Small(12);
  s.rotation = in.Byte() & 1 ? in.Value(360 << 16) : 0;
  s.wordSpacingMode = in.Small(5);
  s.wordSpacing = in.Value(0x80000);
  s.kerning = uint8_t(in.Byte() & 1);
  s.noBearingFix = uint8_t(in.Byte() & 1);
  s.caseTransform = in.Small(6);
  s.fit = uint8_t((in.Byte() & 7) == 0);
  s.fitRect = TFitRect{in.Value(100), in.Value(100), in.Value(200), in.Value(200)};
  s.decorationColour = in.Word();
  s.decorationThickness = in.Value(0x40000);
  s.decorationPositionSet = uint8_t(in.Byte() & 1);
  s.decorationPosition = in.Value(0x80000);
  s.advanceOnly = uint8_t(in.Byte() & 1);
  TOutlinePoint points[4];
  // 0 to 4 points, which just fills the array.
  const int32_t pathPoints = in.Small(5);
  for (int32_t i = 0; i < pathPoints; ++i)
    points[i] = TOutlinePoint{0, in.Value(300), in.Value(300), in.Small(3)};
  TSimplePath path(points, pathPoints);
  // Without points the style keeps its default path. With them it holds a pointer to a local,
  // which has to live until LayoutText returns.
  if (pathPoints > 0) {
    s.path = &path;
    s.pathStart = in.Value(0x100000);
  }
  // The style's bytes are consumed even when the style is not passed on.
  o.style = in.Byte() & 1 ? &s : nullptr;
  const uint32_t decorations = in.Word() & 0x070707;
  const bool draw = in.Byte() & 1;
  const int32_t x = in.Value(64), y = in.Value(64);

  // The rest is the text.
  std::vector<char16_t> text(in.Left() / 2);
  // An odd last byte is dropped: 7 bytes left give 3 units. The copy avoids reading units from an
  // unaligned address, and an empty vector's data may be null.
  if (!text.empty()) std::memcpy(text.data(), in.Rest(), text.size() * 2);
  VornBase::TText t(text.data(), int32_t(text.size()));
  CBitmapGraphicsContext context(world.engine, world.target);
  TLayoutMetrics m;
  int32_t err = 0;
  LayoutText(world.engine, &err, draw ? &context : nullptr, &font, t, x, y, &o, &m, decorations);
  // The layout must leave the busy count at zero on every path, failed ones included, since err is
  // not looked at. A trap, unlike assert, also stops a build with NDEBUG.
  if (world.engine->Caches()->iBusy != 0) __builtin_trap();
  if (!(font.Spec() == spec)) __builtin_trap();  // the caller's spec comes back
  // Trimmed after each input because the engine outlives it, and only once the busy count is known
  // to be zero.
  world.engine->TrimCaches(0x10000);
  return 0;
}
