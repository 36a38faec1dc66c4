// Font-based shaping over mock typefaces that carry a shaper of their own:
// refused ranges and spaces, spans and their context, the typeface found
// through the font handle with fallback, the composed form of a letter and
// a mark, the busy count while a typeface shaper is held, and the layout
// handing the provider to its runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enginefixture.h"
#include "recordingcontext.h"
#include "vornrender/fontbasedshaper.h"
#include "vornrender/layout.h"
#include "vornrender/shaper.h"

using namespace VornRender;
using MockFont::TSpec;

namespace {

// A mock typeface with a shaper: each cluster is a unit and the combining
// marks after it, as direct references to the typeface's glyphs (the
// glyph index is the code point).
class CShapingTypeface : public MockFont::CMockTypeface {
 public:
  CShapingTypeface(MTypefaceEngine* engine, const TSpec& spec) : CMockTypeface(engine, spec) {}
  int32_t HasShaper() override { return 1; }
  MShaper* CreateShaper(int32_t* err, const TShapingRun& run) override;
  void ReleaseShaper(MShaper* shaper) override;

  std::vector<TShapingRun> iRuns;  // every run a shaper was made for
  int32_t iLive = 0;
  int32_t iFailWith = 0;  // CreateShaper's error
  bool iRefuse = false;   // its shaper refuses everything
};

class CTypefaceShaper : public VornBase::Root, public MShaper {
 public:
  explicit CTypefaceShaper(CShapingTypeface* t) : iFace(t) {}
  int32_t Shape(const char16_t** cursor, const TShapingRun& run, TShapedCluster* cluster) override {
    if (iFace->iRefuse) return 0;
    const int32_t tag = int32_t(0x80000000u | uint32_t(iFace->iNumber) << 16);
    cluster->count = 0;
    const char16_t* p = *cursor;
    do {
      cluster->Append(tag | *p, p == *cursor ? 0 : 2, 0, 0, 1);
      ++p;
    } while (p < run.runEnd && *p >= 0x300 && *p <= 0x36F);
    *cursor = p;
    return 1;
  }
  CShapingTypeface* iFace;
};

MShaper* CShapingTypeface::CreateShaper(int32_t* err, const TShapingRun& run) {
  iRuns.push_back(run);
  *err = iFailWith;
  if (iFailWith) return nullptr;
  ++iLive;
  return new CTypefaceShaper(this);
}

void CShapingTypeface::ReleaseShaper(MShaper* shaper) {
  --iLive;
  delete shaper;
}

// The mock driver, whose faces named "Shaping..." carry the shaper.
class CShapingRasterizer : public MockFont::CMockRasterizer {
 public:
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override {
    CFontResource* r = CMockRasterizer::CreateFontResource(err, engine, data);
    if (!r) return nullptr;
    auto* mock = static_cast<MockFont::CMockTypeface*>(r->At(0));
    if (mock->iMock.family.rfind(u"Shaping", 0) != 0) return r;
    CShapingTypeface* t = new CShapingTypeface(engine, mock->iMock);
    CFontResource* shaping = new CFontResource(nullptr, true);
    shaping->AddTypeface(t);
    t->ProbeScripts();
    delete r;
    return shaping;
  }
};

TSpec Spec(const char16_t* family, std::vector<std::pair<int32_t, int32_t>> ranges) {
  TSpec s;
  s.family = family;
  s.ranges = std::move(ranges);
  return s;
}

struct Shaped {
  std::vector<int32_t> codes, pending;
  int32_t consumed;
};

class FontBasedShaperTest : public MockEngineTest {
 protected:
  void SetUp() override {
    MockEngineTest::SetUp();
    while (engine->RasterizerCount() > 0) engine->RemoveRasterizer(engine->Rasterizer(0));
    ASSERT_EQ(engine->AddRasterizer(new CShapingRasterizer, nullptr), 0);
    plain = Face(Load(Spec(u"Plain", {{0x20, 0x7E}, {0x300, 0x36F}, {0x5D0, 0x5EA}})));
    shaper = static_cast<CShapingTypeface*>(
        Face(Load(Spec(u"Shaping", {{0x20, 0x7E}, {0xA0, 0xA0}, {0x300, 0x36F}, {0x5D0, 0x5EA},
                                    {0x627, 0x64A}, {0x900, 0x97F}, {0x2000, 0x202F},
                                    {0xFB50, 0xFB60}, {0xFE70, 0xFEFC}}))));
    font = new TFont(engine, Request(u"Shaping"));
    ASSERT_EQ(font->Typeface(), shaper);
    int32_t err = 0;
    set = CShaperSet::New(&err, 0xFFFFFFFFu);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override {
    delete set;
    delete font;
    MockEngineTest::TearDown();
  }
  int32_t Tag(CTypeface* t) const { return int32_t(0x80000000u | uint32_t(t->iNumber) << 16); }

  // The clusters of the run [from, to) of the text through the set with
  // the font's provider.
  std::vector<Shaped> ShapeAll(TFontHandle* handle, const std::u16string& text, size_t from = 0,
                               size_t to = std::u16string::npos) {
    CFontBasedShaperProvider provider(handle);
    const char16_t* p = text.data();
    TShapingRun run{p, p + text.size(), p + from, p + (to == std::u16string::npos ? text.size() : to),
                    0, {}, 0, &provider};
    EXPECT_EQ(set->Prepare(run, 0), 0);
    std::vector<Shaped> out;
    TShapedCluster c, pending;
    int32_t consumed = 0;
    while (set->Next(&consumed, &c, &pending)) {
      Shaped s{{c.codes, c.codes + c.count}, {pending.codes, pending.codes + pending.count}, consumed};
      out.push_back(s);
      busyWhileShaping = engine->Caches()->iBusy;
    }
    set->Unbind();
    return out;
  }

  MockFont::CMockTypeface* plain = nullptr;
  CShapingTypeface* shaper = nullptr;
  TFont* font = nullptr;
  CShaperSet* set = nullptr;
  int32_t busyWhileShaping = -1;
};

}  // namespace

TEST_F(FontBasedShaperTest, HebrewArabicAndSpacesAreLeftToTheEngine) {
  // The typeface covers all of these, yet none reaches its shaper.
  for (char16_t c : {u'\u05D0', u'\u0628', u'\uFB50', u'\uFE8F', u'\uFEFB', u' ', u'\u00A0',
                     u'\u2000', u'\u200D', u'\u2028', u'\u202F'}) {
    const auto out = ShapeAll(font, std::u16string(1, c));
    ASSERT_FALSE(out.empty());
    EXPECT_GT(out[0].codes[0], 0) << std::hex << int(c);
  }
  EXPECT_TRUE(shaper->iRuns.empty());
  EXPECT_FALSE(CFontBasedShaper::IsRefused(0x7FF + 1));
  EXPECT_TRUE(CFontBasedShaper::IsRefused(0x7FF));
  EXPECT_TRUE(CFontBasedShaper::IsRefused(0x1680));
  EXPECT_TRUE(CFontBasedShaper::IsRefused(0x3000));
  EXPECT_FALSE(CFontBasedShaper::IsRefused(0xFF00));
  // Its own characters do.
  const auto out = ShapeAll(font, u"\u0915");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{Tag(shaper) | 0x915});
}

TEST_F(FontBasedShaperTest, SpansCoverWhatTheTypefaceDrawsWithContextAround) {
  // 10 covered units, the run in the middle; then an ideograph that the
  // typeface lacks ends the span, and a second span starts after it.
  const std::u16string text = u"abcdefghij\u0915\u0916xyz\u4E00\u0917\u0918klmnopqrstuv";
  const size_t from = 10, to = 18;
  const auto out = ShapeAll(font, text, from, to);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[5].codes, std::vector<int32_t>{0x4E00});  // the engine's fallback shaper
  ASSERT_EQ(shaper->iRuns.size(), 2u);
  const TShapingRun& first = shaper->iRuns[0];
  EXPECT_EQ(first.textStart - text.data(), 2);  // 8 units of context before the first span
  EXPECT_EQ(first.runStart - text.data(), 10);
  EXPECT_EQ(first.runEnd - text.data(), 15);
  EXPECT_EQ(first.textEnd - text.data(), 15);  // no glyph for the ideograph
  EXPECT_EQ(first.visualOrder, 0);
  EXPECT_EQ(first.provider, nullptr);
  const TShapingRun& second = shaper->iRuns[1];
  EXPECT_EQ(second.textStart - text.data(), 16);  // no context before a later span
  EXPECT_EQ(second.runStart - text.data(), 16);
  EXPECT_EQ(second.runEnd - text.data(), 18);  // the run's end
  EXPECT_EQ(second.textEnd - text.data(), 26);  // 8 units after it
  EXPECT_EQ(shaper->iLive, 0);
}

TEST_F(FontBasedShaperTest, TheBusyCountRisesWhileATypefaceShaperIsHeld) {
  const int32_t before = engine->Caches()->iBusy;
  ShapeAll(font, u"\u0915\u0916");
  EXPECT_EQ(busyWhileShaping, before + 1);
  EXPECT_EQ(engine->Caches()->iBusy, before);
  EXPECT_EQ(engine->Caches()->Purge(), 0);
  // A provider given up without Unbind gives its typeface shaper back too.
  {
    CFontBasedShaperProvider provider(font);
    const std::u16string text = u"\u0915\u0916";
    TShapingRun run{text.data(), text.data() + 2, text.data(), text.data() + 2, 0, {}, 0, nullptr};
    int32_t err = 0;
    MShaper* s = provider.CreateShaper(&err, run);
    ASSERT_EQ(s, &provider.iShaper);
    const char16_t* cursor = text.data();
    TShapedCluster c;
    EXPECT_EQ(s->Shape(&cursor, run, &c), 1);
    EXPECT_EQ(shaper->iLive, 1);
    EXPECT_EQ(engine->Caches()->iBusy, before + 1);
  }
  EXPECT_EQ(shaper->iLive, 0);
  EXPECT_EQ(engine->Caches()->iBusy, before);
}

TEST_F(FontBasedShaperTest, ALetterAndAMarkAreComposedWithTheGlyphsPending) {
  auto out = ShapeAll(font, u"e\u0301x");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0xE9});
  EXPECT_EQ(out[0].pending, (std::vector<int32_t>{Tag(shaper) | 'e', Tag(shaper) | 0x301}));
  EXPECT_EQ(out[0].consumed, 2);
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{Tag(shaper) | 'x'});
  EXPECT_TRUE(out[1].pending.empty());
  // Not for a letter beyond ASCII, nor for three units, nor for a pair that
  // does not compose.
  for (const char16_t* text : {u"\u0915\u0301", u"e\u0301\u0301", u"x\u0301"}) {
    out = ShapeAll(font, text);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].pending.empty());
    EXPECT_LT(out[0].codes[0], 0);
  }
}

TEST_F(FontBasedShaperTest, TheTypefaceIsFoundThroughTheHandleWithFallback) {
  // A Plain font: its Latin is the engine's, the Devanagari comes from the
  // fallback typeface and its shaper.
  TFont plainFont(engine, Request(u"Plain"));
  ASSERT_EQ(plainFont.Typeface(), plain);
  const auto out = ShapeAll(&plainFont, u"a\u0915\u0916b");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{'a'});
  EXPECT_EQ(out[1].codes, std::vector<int32_t>{Tag(shaper) | 0x915});
  EXPECT_EQ(out[2].codes, std::vector<int32_t>{Tag(shaper) | 0x916});
  // The span runs on over "b", which the fallback typeface draws too.
  EXPECT_EQ(out[3].codes, std::vector<int32_t>{Tag(shaper) | 'b'});
  ASSERT_EQ(shaper->iRuns.size(), 1u);
  EXPECT_EQ(shaper->iRuns[0].runEnd - shaper->iRuns[0].runStart, 3);
}

TEST_F(FontBasedShaperTest, ARefusingOrFailingTypefaceShaperLeavesTheEngineShapers) {
  shaper->iRefuse = true;
  auto out = ShapeAll(font, u"\u0915\u093F");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0x915});
  EXPECT_EQ(shaper->iRuns.size(), 1u);  // one span for both
  shaper->iRefuse = false;
  shaper->iFailWith = VornRender::KErrNoMemory;
  out = ShapeAll(font, u"\u0915");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].codes, std::vector<int32_t>{0x915});
  EXPECT_EQ(shaper->iLive, 0);
  EXPECT_EQ(engine->Caches()->iBusy, 0);
}

TEST_F(FontBasedShaperTest, TheLayoutHandsTheProviderToItsRuns) {
  // "e" with U+0301: the shaped form U+00E9 is missing, so the layout draws
  // the two glyphs of the pending cluster; the Devanagari after it goes
  // through the typeface's shaper too.
  VornBase::TText text(u"e\u0301\u0915");
  int32_t err = -1;
  TLayoutMetrics m;
  RecordingContext context(engine);
  LayoutText(engine, &err, &context, font, text, 0, 0, nullptr, &m, 0);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(m.unitsConsumed, 3);
  EXPECT_EQ(shaper->iRuns.size(), 1u);
  EXPECT_EQ(context.Of(RecordingContext::KBitmap).size(), 3u);
  EXPECT_EQ(shaper->iLive, 0);
  EXPECT_EQ(engine->Caches()->iBusy, 0);
  // Without complex shaping no provider is asked.
  TLayoutOptions options;
  options.shapeComplex = 0;
  LayoutText(engine, &err, nullptr, font, text, 0, 0, &options, &m, 0);
  EXPECT_EQ(shaper->iRuns.size(), 1u);
}
