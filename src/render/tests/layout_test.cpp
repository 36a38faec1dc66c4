// The layout driver over the mock font (10-pixel advances at size 16):
// limits, special units, directions, spacing, kerning, truncation, the
// sink, decorations, fitting, outline collection, paths and failures.
#include <gtest/gtest.h>

#include <string>

#include "enginefixture.h"
#include "recordingcontext.h"
#include "vornrender/layout.h"
#include "vornrender/bitmap.h"
#include "vornrender/penstroke.h"

using namespace VornRender;
using MockFont::TSpec;

namespace {

// Keeps the x, text offset and after-tab flag of a stop and drops the rest. The three vectors grow
// together, so index i names the same stop in each of them.
class RecordingSink : public MLayoutSink {
 public:
  void Begin() override { ++begins; }
  void AddStop(int32_t x, const VornBase::TRect&, int32_t offset, int32_t, int32_t,
               int32_t afterTab) override {
    xs.push_back(x);
    offsets.push_back(offset);
    tabs.push_back(afterTab);
  }
  int32_t begins = 0;
  std::vector<int32_t> xs, offsets, tabs;
};

// Takes the calls in the order they were recorded, so the answer shows the drawing order as well
// as the positions.
std::vector<int32_t> BitmapXs(const RecordingContext& c) {
  std::vector<int32_t> xs;
  for (const auto& call : c.Of(RecordingContext::KBitmap)) xs.push_back(call.x);
  return xs;
}

}  // namespace

// Fixture with one bitmap mock typeface and a font on it. The expected numbers in the tests come
// from the advances and the kerning pair set here, so a change to them changes many expectations.
class LayoutTest : public MockEngineTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first: the typeface is loaded and the font is made on the engine
    // it provides.
    MockEngineTest::SetUp();
    TSpec s;
    s.ranges = {{0x20, 0x7E}, {0x2026, 0x2026}, {0x5D0, 0x5EA}};
    // Advances are thousandths of the em, rounded to pixels. At size 16, '(' is 300 * 16 / 1000 =
    // 4.8, so 5 pixels; ')' is 14, 'b' 12 and the ellipsis 10. Characters not listed take the
    // default of 10.
    s.advances = {{'(', 300}, {')', 875}, {'b', 750}, {0x2026, 625}};
    // The pair counts in this order: "AVA" gets 3 pixels closer once, for A before V, and not
    // again for V before A.
    s.kerning = {{'A', 'V', -3}};
    face = Face(Load(s));
    font = new TFont(engine, Request(u"Mock"));
  }
  void TearDown() override {
    // The font goes before the base class tears down, since it was made on that class's engine.
    delete font;
    MockEngineTest::TearDown();
  }
  // Lays out with the fixture's font and leaves the error in lastError. The arguments are
  // reordered so that the ones tests leave out most come last; a null context measures without
  // drawing.
  int32_t Layout(const char16_t* text, TLayoutOptions* options = nullptr,
                 TLayoutMetrics* metrics = nullptr, CGraphicsContext* context = nullptr,
                 uint32_t decorations = 0, MLayoutSink* sink = nullptr, int32_t x = 0,
                 int32_t y = 0) {
    VornBase::TText t(text);
    // A value that is neither success nor one of the expected errors, so a test that reads 0
    // afterwards knows the layout wrote it.
    lastError = -1;
    return LayoutText(engine, &lastError, context, font, t, x, y, options, metrics, decorations,
                      sink);
  }
  MockFont::CMockTypeface* face = nullptr;
  TFont* font = nullptr;
  int32_t lastError = 0;
};

TEST_F(LayoutTest, EmptyTextAnswersZeroWithClearedMetrics) {
  TLayoutMetrics m;
  // Filled with non-zero values first, so that the zeros below prove that the early return for
  // empty text still clears the metrics.
  m.unitsConsumed = 7;
  m.advance = 3;
  EXPECT_EQ(Layout(u"", nullptr, &m), 0);
  EXPECT_EQ(lastError, 0);
  EXPECT_EQ(m.unitsConsumed, 0);
  EXPECT_EQ(m.advance, 0);
}

TEST_F(LayoutTest, GlyphsAdvanceAndDrawAtTheirOffsets) {
  RecordingContext ctx(engine);
  TLayoutMetrics m;
  // The origin (5, 20) is not zero, so relative and absolute results differ: endX is 30 but
  // absEndX 35. A mock bitmap starts 1 pixel right of the pen and 12 above the baseline and is 8
  // wide, so the last one covers 26 to 34, the right edge of the ink.
  EXPECT_EQ(Layout(u"aac", nullptr, &m, &ctx, 0, nullptr, 5, 20), 30);
  EXPECT_EQ(lastError, 0);
  EXPECT_EQ(BitmapXs(ctx), (std::vector<int32_t>{6, 16, 26}));
  EXPECT_EQ(ctx.Of(RecordingContext::KBitmap)[0].y, 20 - 12);
  EXPECT_EQ(ctx.begins, 1);
  EXPECT_EQ(ctx.ends, 1);
  EXPECT_EQ(m.endX, 30);
  EXPECT_EQ(m.absEndX, 35);
  EXPECT_EQ(m.unitsConsumed, 3);
  EXPECT_EQ(m.unitsLaidOut, 3);
  EXPECT_DOUBLE_EQ(m.advance, 30.0);
  EXPECT_EQ(m.inkBounds.iLeft, 6);
  EXPECT_EQ(m.inkBounds.iRight, 34);
  EXPECT_EQ(m.inkBounds.iTop, 8);
  EXPECT_EQ(m.inkBounds.iBottom, 20);
  EXPECT_EQ(m.maxAscent, 12);
  EXPECT_EQ(m.maxDescent, 4);
  // The glyphs came once and were cached.
  EXPECT_EQ(face->iGlyphsMade, 2);
  // No cache entry may stay in use once the layout has returned.
  EXPECT_EQ(engine->Caches()->iBusy, 0);
}

// A cluster that is read and then found not to fit counts as consumed but not as laid out. With
// width 35, three advances make 30 and the fourth would make 40, so 3 are laid out and 4 consumed.
// A window that ends by its own end reads nothing further, so both counts are 2.
TEST_F(LayoutTest, LimitsStopTheLayout) {
  struct Row {
    const char* name;
    TLayoutOptions options;
    int32_t result, laidOut, consumed, draws, endX;
  };
  TLayoutOptions width;
  width.maxWidth = 35;
  TLayoutOptions chars;
  chars.maxChars = 2;
  TLayoutOptions window;
  window.start = 2;
  window.end = 4;
  TLayoutOptions unlimited;
  unlimited.maxWidth = 0x7FFFFFFF;
  TLayoutStyle advanceOnly;
  advanceOnly.advanceOnly = 1;
  TLayoutOptions exact;
  // Four advances are exactly 40, so this row checks that a cluster ending right on the limit
  // still fits and that the fifth one is the cut.
  exact.maxWidth = 40;
  exact.style = &advanceOnly;
  Row rows[] = {
      {"width", width, 30, 3, 4, 3, 30},
      {"chars", chars, 20, 2, 3, 2, 20},
      {"window", window, 20, 2, 2, 2, 20},
      {"unlimited", unlimited, 60, 6, 6, 6, 60},
      {"advance only", exact, 40, 4, 5, 4, 40},
  };
  for (Row& r : rows) {
    RecordingContext ctx(engine);
    TLayoutMetrics m;
    EXPECT_EQ(Layout(u"aaaaaa", &r.options, &m, &ctx), r.result) << r.name;
    EXPECT_EQ(lastError, 0) << r.name;
    EXPECT_EQ(m.unitsLaidOut, r.laidOut) << r.name;
    EXPECT_EQ(m.unitsConsumed, r.consumed) << r.name;
    EXPECT_EQ(int32_t(ctx.Of(RecordingContext::KBitmap).size()), r.draws) << r.name;
    EXPECT_EQ(m.endX, r.endX) << r.name;
  }
  // The cut's full advance includes the cluster that did not fit.
  TLayoutMetrics m;
  Layout(u"aaaaaa", &width, &m);
  EXPECT_EQ(m.fullAdvanceX, 40);
}

// Tab stops lie 24 pixels apart, measured from the start of the text. A tab moves to the next stop
// after the pen; one that already stands on a stop, as at 120, moves on by a whole 24 instead of
// by nothing.
TEST_F(LayoutTest, SpecialUnits) {
  struct Row {
    const char16_t* text;
    uint8_t showControls;
    int32_t advance;
  } rows[] = {
      {u"aaa\t", 1, 48},        // a tab at 30 reaches 48
      {u"aaa\ta\t", 1, 72},     // at 58 it reaches 72
      {u"aaaaaaaaaa\t\t", 1, 144}, // at 100: 120, then a full 24 at a multiple
      {u"a\u00ADa", 1, 20},     // the soft hyphen takes no glyph
      {u"a\u0001a", 0, 20},     // a control without showControls takes nothing
      {u"a\u0001a", 1, 28},     // with it: the missing-glyph box (half the size)
  };
  for (const Row& r : rows) {
    TLayoutOptions o;
    o.showControls = r.showControls;
    EXPECT_EQ(Layout(r.text, &o), r.advance) << std::u16string(r.text).size();
  }
}

TEST_F(LayoutTest, MaskDrawsTheMaskCharacter) {
  RecordingContext ctx(engine);
  TLayoutOptions o;
  // Unmasked, "b(b" would advance 12 + 5 + 12 = 29, so the 30 expected below shows that the widths
  // come from the mask character and not from the hidden text.
  o.mask = 1;
  EXPECT_EQ(Layout(u"b(b", &o, nullptr, &ctx), 30);  // three '*', 10 pixels each
  EXPECT_EQ(ctx.Of(RecordingContext::KBitmap).size(), 3u);
}

TEST_F(LayoutTest, ReverseReadingSwapsBracketsAndReadsFromTheEnd) {
  RecordingContext ctx(engine);
  TLayoutOptions o;
  o.direction = KDirectionRightToLeft;
  // "(ab" read from the end: b (12), a (10), and '(' as ')' (14).
  EXPECT_EQ(Layout(u"(ab", &o, nullptr, &ctx), 36);
  // The pen still runs to the right; it is the reading order that turns round. The glyphs start at
  // pen positions 0, 12 and 22, and each bitmap lies 1 pixel further.
  EXPECT_EQ(BitmapXs(ctx), (std::vector<int32_t>{1, 13, 23}));
  TLayoutMetrics m;
  EXPECT_EQ(Layout(u"(ab", nullptr, &m), 27);  // forward: 5 + 10 + 12
}

TEST_F(LayoutTest, RightToLeftCharactersSetTheFlag) {
  TLayoutMetrics m;
  Layout(u"a\u05D0\u05D1", nullptr, &m);
  EXPECT_EQ(m.flags & KLayoutRightToLeft, KLayoutRightToLeft);
  // The same metrics are passed again with the flag still set, so the zero below shows that a
  // layout resets the flags and does not add to them.
  Layout(u"abc", nullptr, &m);
  EXPECT_EQ(m.flags, 0u);
}

TEST_F(LayoutTest, SpacingModesAndKerning) {
  TLayoutStyle style;
  TLayoutOptions o;
  // The options point at the style, so the changes made to it below take effect in the next call
  // without being assigned again.
  o.style = &style;
  o.letterSpacing = 2 << 16;
  EXPECT_EQ(Layout(u"ab", &o), 26);  // 10 + 2 + 12 + 2
  // In mode 1 the word spacing replaces the advance of the space: 5 plus the letter spacing of 2
  // makes 7. Mode 2 adds it to the advance, 10 + 5 + 2 = 17. Mode 3 reads it as a 16.16 fraction,
  // and 0x8000 is one half.
  style.wordSpacingMode = 1;
  style.wordSpacing = 5 << 16;
  EXPECT_EQ(Layout(u"a a", &o), 12 + 7 + 12);
  style.wordSpacingMode = 2;
  EXPECT_EQ(Layout(u"a a", &o), 12 + 17 + 12);  // plus the space advance
  style.wordSpacingMode = 3;
  style.wordSpacing = 0x8000;                    // half the maximum advance
  EXPECT_EQ(Layout(u"a a", &o), 12 + 7 + 12);
  // Pair kerning between glyphs of the typeface.
  EXPECT_EQ(Layout(u"AVA"), 27);
  TLayoutStyle noKerning;
  // Kerning is on by default, as the 27 above shows; clearing it gives the three plain advances.
  noKerning.kerning = 0;
  TLayoutOptions k;
  k.style = &noKerning;
  EXPECT_EQ(Layout(u"AVA", &k), 30);
}

// Each mode moves the baseline by an amount taken from the font's metrics, with y growing
// downwards. Mode 2 moves it down by the ascent of 12, so the top of the bitmap lands on the y
// passed in, 30 + 12 - 12 = 30; mode 1 moves it up by the descent of 4, to a top of 14.
TEST_F(LayoutTest, BaselineShiftsAndRotationMoveThePen) {
  struct Row {
    int32_t mode;
    int32_t dy;  // the origin's move (metrics at 16 pixels: ascent 12, descent 4)
  } rows[] = {{0, 0}, {1, -4}, {2, 12}, {3, 6}, {4, 4}, {5, 4}, {10, -4}};
  for (const Row& r : rows) {
    TLayoutStyle s;
    s.baselineShift = r.mode;
    TLayoutOptions o;
    o.style = &s;
    RecordingContext ctx(engine);
    Layout(u"a", &o, nullptr, &ctx, 0, nullptr, 0, 30);
    ASSERT_EQ(ctx.Of(RecordingContext::KBitmap).size(), 1u);
    EXPECT_EQ(ctx.Of(RecordingContext::KBitmap)[0].y, 30 + r.dy - 12) << r.mode;
  }
  // A quarter turn: the pen runs down the page and the font spec comes back.
  TLayoutStyle turned;
  // Degrees in 16.16. The returned advance stays 30 because it is measured along the run; it is
  // the end point that moves from (30, 0) to (0, 30).
  turned.rotation = 90 << 16;
  TLayoutOptions o;
  o.style = &turned;
  RecordingContext ctx(engine);
  TLayoutMetrics m;
  EXPECT_EQ(Layout(u"aaa", &o, &m, &ctx), 30);
  const auto draws = ctx.Of(RecordingContext::KBitmap);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].x, draws[2].x);
  // Two advances of 10 lie between the first and the third glyph, now along y.
  EXPECT_EQ(draws[2].y - draws[0].y, 20);
  EXPECT_EQ(m.endY, 30);
  EXPECT_EQ(m.endX, 0);
  EXPECT_EQ(font->Spec(), Request(u"Mock"));
}

TEST_F(LayoutTest, SinkGetsAStopBeforeEveryClusterButTheFirstAndOneAtTheEnd) {
  RecordingSink sink;
  TLayoutOptions o;
  // The 'a' ends at 10 and the tab carries the pen to the stop at 24. The next 'a' would end at
  // 34, beyond 25, so the layout is cut at offset 2, and the closing stop is marked as following a
  // tab.
  o.maxWidth = 25;
  EXPECT_EQ(Layout(u"a\taa", &o, nullptr, nullptr, 0, &sink), 24);
  EXPECT_EQ(sink.begins, 1);
  // The tab's stop, then the cut (two units laid out).
  EXPECT_EQ(sink.xs, (std::vector<int32_t>{10, 24}));
  EXPECT_EQ(sink.offsets, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(sink.tabs, (std::vector<int32_t>{0, 1}));
}

TEST_F(LayoutTest, TruncationCutsWithTheEllipsis) {
  TLayoutOptions o;
  // The ellipsis takes 10 of the 45 pixels and leaves 35 for text, which holds three 'a'. Four 'a'
  // with no ellipsis need 40, so that text fits and must not be cut.
  o.maxWidth = 45;
  o.truncation = KTruncateEnd;
  RecordingContext ctx(engine);
  TLayoutMetrics m;
  EXPECT_EQ(Layout(u"aaaaaaaaaa", &o, &m, &ctx), 40);  // "aaa" and the ellipsis
  EXPECT_EQ(ctx.Of(RecordingContext::KBitmap).size(), 4u);
  // A text that fits is drawn unchanged.
  RecordingContext fits(engine);
  EXPECT_EQ(Layout(u"aaaa", &o, nullptr, &fits), 40);
  EXPECT_EQ(fits.Of(RecordingContext::KBitmap).size(), 4u);
  // At the start: the ellipsis first, then the end of the text.
  o.truncation = KTruncateStart;
  RecordingContext start(engine);
  // Wide and narrow letters tell the two ends apart: the ellipsis and "aaa" make 40, and one more
  // 'b' would make 52. Cutting the other end would give "bb" and the ellipsis, 34.
  EXPECT_EQ(Layout(u"bbbbbbaaa", &o, nullptr, &start), 40);
  EXPECT_EQ(start.Of(RecordingContext::KBitmap).size(), 4u);
  // Without a character, the start is cut silently.
  o.truncation = KTruncateStartSilent;
  EXPECT_EQ(Layout(u"aaaaaa", &o), 40);
  // Spaces at the cut go too.
  o.truncation = KTruncateEnd;
  // "aa" and one space would fit beside the ellipsis at 40, but the space before the cut is
  // dropped, which leaves 20 + 10 = 30.
  EXPECT_EQ(Layout(u"aa  aaaaaa", &o), 30);
}

TEST_F(LayoutTest, AStretchedInstanceScalesWidthAndSpacingOnceWhenTruncating) {
  // Twice as wide: 'a' and the ellipsis advance 20 pixels, and the width
  // and spacing given in pixels count twice.
  VornBase::TFontSpec spec = Request(u"Mock");
  // A 16.16 matrix that doubles x and keeps y.
  spec.iTransform.Set(0x20000, 0, 0, 0x10000, 0, 0);
  TFont wide(engine, spec);
  struct Row {
    int32_t truncation;
    int32_t letterSpacing;  // pixels
    int32_t advance;
  } rows[] = {
      {KTruncateEnd, 0, 80},           // "aaa" and the ellipsis in 90
      {KTruncateStart, 0, 80},         // the ellipsis and "aaa"
      {KTruncateStartSilent, 0, 80},   // "aaaa"
      {KTruncateEnd, 2, 72},           // "aa" and the ellipsis, 24 each
      {KTruncateStartSilent, 2, 72},   // "aaa"
  };
  for (const Row& r : rows) {
    TLayoutOptions o;
    // Counts as 90 after the stretch. Left unscaled it would hold just one 'a' and the ellipsis,
    // 40; scaled twice, to 180, it would hold far more than the rows expect. With a spacing of 2 a
    // cluster takes 20 + 4 = 24, so three fit, 72, and a fourth would reach 96.
    o.maxWidth = 45;
    o.truncation = r.truncation;
    o.letterSpacing = r.letterSpacing << 16;
    int32_t e = -1;
    VornBase::TText t(u"aaaaaaaaaa");
    // Calls LayoutText directly because the fixture's helper is bound to the unstretched font.
    EXPECT_EQ(LayoutText(engine, &e, nullptr, &wide, t, 0, 0, &o, nullptr, 0), r.advance)
        << r.truncation << " " << r.letterSpacing;
  }
}

TEST_F(LayoutTest, WithoutTypefaceEveryUnitIsAnEmptyBoxOfHalfTheSize) {
  // Made while the typeface is still loaded; the loop below then unloads index 0 until no resource
  // is left, so the layout has to manage without one.
  TFont none(engine, Request(u"Mock"));
  while (engine->FontResourceCount()) engine->UnloadFont(engine->FontResource(0));
  RecordingContext ctx(engine);
  VornBase::TText t(u"a b");
  int32_t err = 0;
  // Three units of half of 16 pixels, the space included: it gets a box like the letters.
  EXPECT_EQ(LayoutText(engine, &err, &ctx, &none, t, 0, 0, nullptr, nullptr, 0), 24);
  EXPECT_EQ(err, 0);
  const auto rects = ctx.Of(RecordingContext::KFillRect);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].rect.iLeft, 0);
  EXPECT_EQ(rects[0].rect.iTop, -8);
  // A box is one pixel narrower than its advance of 8, so neighbours do not touch: the first ends
  // at 7 and the second starts at 8.
  EXPECT_EQ(rects[0].rect.iRight, 7);
  EXPECT_EQ(rects[1].rect.iLeft, 8);
}

// The decorations argument packs one style per byte, the underline lowest and the strike-through
// next. 0x000401 is therefore style 1 below and style 4 through the text, recorded in that order.
TEST_F(LayoutTest, DecorationsDrawBandsAndKeepTheContextState) {
  RecordingContext ctx(engine);
  ctx.SetForegroundColor(0x123456);
  TLayoutMetrics m;
  // A solid underline and a wavy (triple) strike-through.
  EXPECT_EQ(Layout(u"aaa", nullptr, &m, &ctx, 0x000401), 30);
  const auto d = ctx.Of(RecordingContext::KDecoration);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].decoration, KDecorationSolid);
  EXPECT_EQ(d[1].decoration, KDecorationWavy);
  // The band follows the ink and not the advance: it starts at 0 + 1 and ends with the third
  // bitmap at 20 + 1 + 8 = 29, one pixel short of the pen.
  EXPECT_EQ(d[0].x, 1);   // the ink bounds' left ...
  EXPECT_EQ(d[0].x2, 29);  // ... and right
  EXPECT_EQ(d[0].penHeight, 0x10000);  // the underline thickness
  // The mock bitmaps end on the baseline, here y 0, so a bottom edge below it can come from the
  // underline alone.
  EXPECT_GT(m.inkBounds.iBottom, 0);   // the underline band joined the bounds
  EXPECT_EQ(ctx.ForegroundColor(), 0x123456u);
  EXPECT_TRUE(ctx.Transform().IsIdentity());
  // A coloured decoration paints in its colour, then the colour comes back.
  TLayoutStyle s;
  s.decorationColour = 0x00FF0000;
  TLayoutOptions o;
  o.style = &s;
  RecordingContext coloured(engine);
  Layout(u"a", &o, nullptr, &coloured, 1);
  ASSERT_EQ(coloured.Of(RecordingContext::KDecoration).size(), 1u);
  EXPECT_EQ(coloured.Of(RecordingContext::KDecoration)[0].foreground, 0x00FF0000u);
  EXPECT_EQ(coloured.ForegroundColor(), 0u);
  // From a point to itself nothing is drawn and the bounds stay.
  VornBase::TRect bounds(1, 2, 3, 4);
  EXPECT_EQ(DrawDecorations(engine, &ctx, face, nullptr, 1, VornBase::TPoint(5, 5),
                            VornBase::TPoint(5, 5), &bounds, 2),
            0);
  EXPECT_TRUE(bounds.SameBounds(VornBase::TRect(1, 2, 3, 4)));
}

TEST_F(LayoutTest, FittedTextLandsOnTheTarget) {
  struct Row {
    TFitRect target;
  } rows[] = {{{0, -30, 198, 10}}, {{10, 5, 60, 25}}};  // widths the boxes can take
  for (const Row& r : rows) {
    // The layout has to scale and move the text so that its ink, not its advance box, fills the
    // target. The first target starts left of the first bitmap's usual place and the second lies
    // away from the origin, so both the scale and the offset are checked.
    TLayoutStyle s;
    s.fit = 1;
    s.fitRect = r.target;
    TLayoutOptions o;
    o.style = &s;
    TLayoutMetrics m;
    Layout(u"aaaa", &o, &m);
    EXPECT_EQ(lastError, 0);
    // One pixel of tolerance, as the edges of the ink are whole pixels.
    EXPECT_NEAR(m.inkBounds.iLeft, r.target.left, 1);
    EXPECT_NEAR(m.inkBounds.iTop, r.target.top, 1);
    EXPECT_NEAR(m.inkBounds.iRight, r.target.right, 1);
    EXPECT_NEAR(m.inkBounds.iBottom, r.target.bottom, 1);
  }
  // A target of width 0 scales the text vertically only.
  TLayoutStyle s;
  s.fit = 1;
  // The ink is 12 pixels high unfitted, so a height of 24 doubles it, while the zero width keeps
  // the horizontal scale at 1 instead of squeezing the text to nothing.
  s.fitRect = TFitRect{0, -24, 0, 0};
  TLayoutOptions o;
  o.style = &s;
  TLayoutMetrics plain, fitted;
  Layout(u"aaaa", nullptr, &plain);
  Layout(u"aaaa", &o, &fitted);
  EXPECT_NEAR(fitted.inkBounds.Width(), plain.inkBounds.Width(), 1);
  EXPECT_NEAR(fitted.inkBounds.Height(), 24, 1);
  // The caller's font is unchanged.
  EXPECT_EQ(font->Spec(), Request(u"Mock"));
}

TEST_F(LayoutTest, CollectedOutlinesHoldOneContourPerOutlineGlyph) {
  TSpec outlines;
  outlines.family = u"Outlines";
  outlines.kind = MockFont::KOutlineGlyphs;
  Load(outlines);
  TFont f(engine, Request(u"Outlines"));
  VornBase::TTextIterator it(u"Hi!", 3);
  int32_t err = -1;
  // The caller owns the returned outline and deletes it. Null means failure, with the reason in
  // err.
  COutline* path = CollectTextOutlines(engine, &err, &it, &f, 0, 0, nullptr, nullptr);
  ASSERT_NE(path, nullptr) << err;
  EXPECT_EQ(path->ContourCount(), 3);
  // Four points for each box, so index 4 below is the first point of the second glyph. Outline
  // coordinates are 26.6: (10 + 1) * 64 = 704.
  EXPECT_EQ(path->PointCount(), 12);
  EXPECT_EQ(path->Points()[4].x, (10 + 1) * 64);  // the second box starts 10 pixels on
  delete path;
  // Bitmap glyphs cannot be collected.
  VornBase::TTextIterator bits(u"a", 1);
  EXPECT_EQ(CollectTextOutlines(engine, &err, &bits, font, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(err, KErrNotSupported);
  // Text without glyphs collects an empty path.
  VornBase::TTextIterator blank(u"\u00AD", 1);
  // The soft hyphen takes no glyph. The result must still be an outline with no contours, because
  // null would read as an error.
  path = CollectTextOutlines(engine, &err, &blank, &f, 0, 0, nullptr, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(path->ContourCount(), 0);
  delete path;
}

TEST_F(LayoutTest, PathsCarryThePenAndEndWithError5) {
  // In these initialisers the second and third numbers are x and y: a horizontal line of 1000
  // pixels, long enough for the text, on which the glyphs must land where they would without a
  // path.
  const TOutlinePoint line[2] = {{0, 0, 0, 0}, {0, 1000, 0, 0}};
  TSimplePath straight(line, 2);
  TLayoutStyle s;
  s.path = &straight;
  TLayoutOptions o;
  o.style = &s;
  RecordingContext onPath(engine), plain(engine);
  EXPECT_EQ(Layout(u"aab", &o, nullptr, &onPath), 32);
  EXPECT_EQ(lastError, 0);
  Layout(u"aab", nullptr, nullptr, &plain);
  EXPECT_EQ(BitmapXs(onPath), BitmapXs(plain));
  // Just 15 pixels long. The middles of the glyphs fall at 5, 15 and 25, so the second is still
  // placed on the end point and the third ends the layout: 20 pixels laid out, 3 units consumed.
  const TOutlinePoint shortLine[2] = {{0, 0, 0, 0}, {0, 15, 0, 0}};
  TSimplePath tooShort(shortLine, 2);
  s.path = &tooShort;
  TLayoutMetrics m;
  // The second glyph's middle is the path's end; the third's is beyond it.
  EXPECT_EQ(Layout(u"aaaa", &o, &m), 20);
  EXPECT_EQ(lastError, VornBase::KErrTruncated);
  EXPECT_EQ(m.unitsConsumed, 3);
  EXPECT_EQ(font->Spec(), Request(u"Mock"));
}

TEST_F(LayoutTest, DrawingErrorsEndTheLayout) {
  RecordingContext ctx(engine);
  // The context records a bitmap and then reports the failure, so one recorded call means the
  // layout stopped at the first glyph. The context must still be ended, since its begin succeeded.
  ctx.failWith = KErrOpenVG;
  TLayoutMetrics m;
  Layout(u"aaaa", nullptr, &m, &ctx);
  EXPECT_EQ(lastError, KErrOpenVG);
  EXPECT_EQ(ctx.Of(RecordingContext::KBitmap).size(), 1u);
  EXPECT_EQ(ctx.ends, 1);
  RecordingContext refusing(engine);
  // Here the begin itself fails, so nothing is laid out and there must be no matching end.
  refusing.beginError = KErrOpenVG;
  EXPECT_EQ(Layout(u"a", nullptr, nullptr, &refusing), 0);
  EXPECT_EQ(lastError, KErrOpenVG);
  EXPECT_EQ(refusing.ends, 0);
}

TEST_F(LayoutTest, DrawTextReadsTheWindowWithContext) {
  RecordingContext ctx(engine);
  const std::u16string text(300, u'a');
  VornBase::TTextIterator it(text.data(), int32_t(text.size()));
  TLayoutOptions o;
  // The window starts inside the text, and the consumed count is relative to it: 290 - 20 = 270
  // units of 10 pixels each.
  o.start = 20;
  o.end = 290;
  TLayoutMetrics m;
  int32_t err = -1;
  EXPECT_EQ(DrawText(engine, &err, &it, &ctx, font, 0, 0, &o, &m, 0), 2700);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(m.unitsConsumed, 270);
  // Outside the text the iterator's error comes back.
  o.start = 400;
  EXPECT_EQ(DrawText(engine, &err, &it, &ctx, font, 0, 0, &o, &m, 0), 0);
  EXPECT_EQ(err, VornBase::KErrPosition);
}

TEST_F(LayoutTest, MovesByGraphemeClustersSkippingWhatIsNotDrawn) {
  // By index: a 0, e 1 with its accent 2, the zero-width space 3, b 4, the tab 5 and c 6. The
  // accent belongs to the cluster of the e, so two steps from 0 end at 3.
  const char16_t text[] = u"ae\u0301\u200Bb\tc";
  VornBase::TTextIterator it(text, 7);
  int32_t pos = 0, moved = 0;
  EXPECT_EQ(MoveByClusters(&it, 0, 2, &pos, &moved), 0);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(moved, 2);
  EXPECT_EQ(MoveByClusters(&it, 3, 1, &pos, &moved), 0);
  EXPECT_EQ(pos, 5);  // past U+200B and b
  // Asks for more than is left: the move stops at the end of the text, and moved reports the 2
  // clusters really passed, the tab and the c.
  EXPECT_EQ(MoveByClusters(&it, 5, 10, &pos, &moved), 0);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(moved, 2);
  // Backwards over c, the tab and b to index 4; the count comes back negative, like the request.
  EXPECT_EQ(MoveByClusters(&it, 7, -3, &pos, &moved), 0);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(moved, -3);
}

TEST_F(LayoutTest, LayoutUnderFaultInjectionFailsCleanly) {
  const std::u16string text = u"The quick brown fox jumps over the lazy dog, twice";
  // Each round lets the allocator fail at a later point, so the failure wanders through the whole
  // layout. The loop ends with the first round in which nothing failed; 400 is just an upper
  // bound.
  for (int32_t n = 1; n < 400; ++n) {
    MockFont::TFaultAllocator heap;
    {
      // Declared first in the block and so destroyed last: the font, the context and the metrics
      // are gone before the allocator is switched back, and the count of live allocations can be
      // checked after the block.
      MockFont::TAllocatorScope scope(&heap);
      heap.FailAfter(n);
      // Sizes from 13 to 19, so that successive rounds ask for different instances.
      TFont f(engine, Request(u"Mock", 13 + n % 7));
      RecordingContext ctx(engine);
      TLayoutMetrics m;
      VornBase::TText t(text.data(), int32_t(text.size()));
      int32_t err = 0;
      LayoutText(engine, &err, &ctx, &f, t, 0, 0, nullptr, &m, 0x010101);
      EXPECT_TRUE(err == 0 || err == KErrNoMemory) << err;
      // The engine outlives the round, so what its caches took from this heap must be given back
      // here, or it would count as a leak below.
      engine->PurgeAll();
      EXPECT_EQ(engine->Caches()->iBusy, 0);
    }
    EXPECT_EQ(heap.iLive, 0) << n;
    if (heap.iFailed == 0) break;
  }
}

TEST(PenStroke, SegmentMakesTheDocumentedElevenPoints) {
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  const int32_t a = 48, b = 20;
  // Half-axes a and b. The pen is eight points round the origin, side middles and corners in turn;
  // in the stroke the middles become on-curve points (type 0) and the corners control points (type
  // 1).
  const int32_t pen[8][2] = {{0, -b}, {a, -b}, {a, 0}, {a, b}, {0, b}, {-a, b}, {-a, 0}, {-a, -b}};
  for (int i = 0; i < 8; ++i) {
    e->PenOutline()->Points()[i].x = pen[i][0];
    e->PenOutline()->Points()[i].y = pen[i][1];
  }
  // The pen outline was written by hand above, so the width and height have to be set to agree
  // with it.
  e->iPenWidth = 2 * a;
  e->iPenHeight = 2 * b;
  COutline out;
  TPieceRecord piece;
  const TOutlinePoint p0{0, 0, 0, 0}, p1{0, 640, 0, 0};
  ASSERT_EQ(StrokeSegment(e, p0, p1, 1, &out, 0, 1, &piece, nullptr), 0);
  // The contour starts at the far end on the +b side, runs back to the start, rounds it at -a,
  // returns on the -b side, rounds the far end at 640 + a and closes by repeating its first point.
  const int32_t want[11][3] = {{640, b, 0},     {0, b, 0},        {-a, b, 1},     {-a, 0, 0},
                               {-a, -b, 1},     {0, -b, 0},       {640, -b, 0},   {640 + a, -b, 1},
                               {640 + a, 0, 0}, {640 + a, b, 1},  {640, b, 0}};
  ASSERT_EQ(out.PointCount(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(out.Points()[i].x, want[i][0]) << i;
    EXPECT_EQ(out.Points()[i].y, want[i][1]) << i;
    EXPECT_EQ(out.Points()[i].type, want[i][2]) << i;
  }
  // Three segments: one contour, every placeholder replaced by a join.
  COutline three;
  const TOutlinePoint q[4] = {{0, 0, 0, 0}, {0, 640, 0, 0}, {0, 640, 640, 0}, {0, 1280, 640, 0}};
  // A segment needs the record of the one before it and no older one, so two records take turns:
  // segment 1 writes record 1 and reads 0, segment 2 writes record 0 and reads 1.
  TPieceRecord records[2];
  for (int k = 0; k < 3; ++k)
    ASSERT_EQ(StrokeSegment(e, q[k], q[k + 1], 1, &three, k, 3, &records[k & 1],
                            k ? &records[(k - 1) & 1] : nullptr),
              0);
  EXPECT_EQ(three.ContourCount(), 1);
  // Neither the pen nor its copies along the path put a point on the origin, so one found there
  // would be a placeholder that no join has filled.
  for (int i = 0; i < 3; ++i) EXPECT_NE(three.Points()[i].x == 0 && three.Points()[i].y == 0, true) << i;
  delete e;
}

TEST(PenStroke, RoundPenRunIsOneClosedContourOfTwoNPlusSeven) {
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  for (int32_t n : {1, 2, 4}) {
    COutline out;
    std::vector<TOutlinePoint> run;
    // The end points are on the curve and the ones between are control points. A run of one point
    // is a dot, which still makes a full contour of 2 * 1 + 7 = 9 points.
    for (int32_t i = 0; i < n; ++i) run.push_back({0, i * 10, (i % 2) * 5, i == 0 || i == n - 1 ? 0 : 1});
    ASSERT_EQ(StrokeRoundPen(e, run.data(), n, 0, &out), 0);
    ASSERT_EQ(out.PointCount(), 2 * n + 7) << n;
    EXPECT_EQ(out.Points()[0].x, out.Points()[out.PointCount() - 1].x) << n;
    EXPECT_EQ(out.Points()[0].y, out.Points()[out.PointCount() - 1].y) << n;
  }
  delete e;
}

TEST(PenStroke, RoundPenStrokeOfALineCoversItsWholeBody) {
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  VornBase::TTransform pen;
  pen.Set(8 << 16, 0, 0, 8 << 16, 0, 0);  // a round pen 8 pixels across
  e->SetPenTransform(pen);
  // A horizontal, a vertical and a slanted run in whole pixels.
  const TOutlinePoint runs[3][2] = {{{0, 8, 8, 0}, {0, 40, 8, 0}},
                                    {{0, 24, 4, 0}, {0, 24, 28, 0}},
                                    {{0, 6, 26, 0}, {0, 40, 6, 0}}};
  for (const auto& run : runs) {
    COutline out;
    ASSERT_EQ(StrokeRoundPen(e, run, 2, 0, &out), 0);
    // Large enough for all three runs with the pen's radius of 4 round them: the furthest edges
    // are x 44 and y 32.
    TBitmap* b = TBitmap::New(&err, KFormat8Bit, 48, 36);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(e->ScanConvert(out, b, nullptr, 0), 0);
    // Every pixel within three pixels of the segment is fully covered: the
    // contour does not cross itself at the caps.
    const double x0 = run[0].x, y0 = run[0].y, x1 = run[1].x, y1 = run[1].y;
    int32_t inside = 0;
    for (int32_t y = 0; y < b->height; ++y)
      for (int32_t x = 0; x < b->width; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double dx = x1 - x0, dy = y1 - y0;
        // Projects the pixel's centre onto the line and clamps to the segment, so that pixels
        // beyond an end are measured from the end point and the round caps are tested too.
        double t = ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const double ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
        // The pen's radius is 4. A centre within 3 has its farthest corner within 3 + 0.71, still
        // inside the stroke, so full coverage can be demanded without meeting the soft edge.
        if (ex * ex + ey * ey <= 9.0) {
          EXPECT_EQ(b->GetPixel(x, y), 255u) << x << "," << y;
          ++inside;
        }
      }
    // Guards against a loop that tested nothing; the body of the horizontal run alone, 32 by 6
    // pixels, gives 192.
    EXPECT_GT(inside, 100);
    TBitmap::DeleteRecord(b);
  }
  delete e;
}

TEST(FontHandleDeath, AStaleInstanceEndsTheProcess) {
  // In this style googletest runs the test binary again for the death statement instead of
  // carrying on in a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  TFontHandle h(e);
  VornBase::TFontSpec spec;
  TFontInstance loose(spec);  // not in the instance cache
  h.iInstance = &loose;
  // The generation matches, so the missing cache entry is the one thing wrong with the handle in
  // the first check.
  h.iCacheGeneration = e->Caches()->iGeneration;
  EXPECT_DEATH(h.CheckInstance(), "");
  h.iCacheGeneration = e->Caches()->iGeneration + 1;  // newer than the caches
  EXPECT_DEATH(h.CheckInstance(), "");
  // No instance and a current generation is a valid state, so this call has to return normally.
  h.iInstance = nullptr;
  h.iCacheGeneration = e->Caches()->iGeneration;
  h.CheckInstance();  // consistent: returns
  // A handle without an engine has no caches to check against and must end the process too.
  TFontHandle none(nullptr);
  EXPECT_DEATH(none.CheckInstance(), "");
  delete e;
}
