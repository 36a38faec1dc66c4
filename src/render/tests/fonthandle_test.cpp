// Font handles: the setters' stamp and drop rules, resolution, metrics and
// the out-of-memory recovery of glyph look-ups.
#include <gtest/gtest.h>

#include <functional>

#include "enginefixture.h"

using namespace VornRender;
using MockFont::TSpec;

// Checks when a font handle drops its typeface and instance, how it resolves, which metrics it
// answers and how glyph look-ups recover from failed allocations. The stamp shows whether a setter
// changed anything: tests read it, call the setter and compare. The memory tests run the engine on
// a fault heap and use the cache generation and glyph count to tell a full purge from a trim.
class FontHandleTest : public MockEngineTest {};

TEST_F(FontHandleTest, SettersTakeAStampAndDropOnlyWhenTheValueChanges) {
  Load(TSpec());
  struct Row {
    const char* name;
    std::function<void(TFontHandle&)> same, changed;
    bool dropsTypeface;  // for a scalable face
    bool dropsInstance;
  } rows[] = {
      {"family", [](TFontHandle& h) { h.SetFamily(VornBase::TText(u"Mock")); },
       [](TFontHandle& h) { h.SetFamily(VornBase::TText(u"mock")); }, true, false},
      {"style", [](TFontHandle& h) { h.SetStyle(0); }, [](TFontHandle& h) { h.SetStyle(0x100); },
       true, false},
      {"scripts", [](TFontHandle& h) { h.SetStyleAux(0); },
       [](TFontHandle& h) { h.SetStyleAux(4); }, true, false},
      {"size", [](TFontHandle& h) { h.SetSize(16); }, [](TFontHandle& h) { h.SetSize(20); }, false,
       true},
      {"option", [](TFontHandle& h) { h.SetOption(0); }, [](TFontHandle& h) { h.SetOption(2); },
       false, true},
      {"effects", [](TFontHandle& h) { h.SetEffects(0x300, 0); },
       [](TFontHandle& h) { h.SetEffects(0x300, 0x7F00); }, false, true},
  };
  for (const Row& r : rows) {
    TFontHandle h(engine, Request(u"Mock"));
    int32_t err = 0;
    // The look-up fills both iTypeface and iInstance; without it a setter that drops them could
    // not be told from one that does not.
    ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
    ASSERT_NE(h.iTypeface, nullptr);
    ASSERT_NE(h.iInstance, nullptr);
    const int32_t stamp = h.Stamp();
    r.same(h);
    EXPECT_EQ(h.Stamp(), stamp) << r.name;
    EXPECT_NE(h.iTypeface, nullptr) << r.name;
    EXPECT_NE(h.iInstance, nullptr) << r.name;
    r.changed(h);
    EXPECT_GT(h.Stamp(), stamp) << r.name;
    EXPECT_EQ(h.iTypeface == nullptr, r.dropsTypeface) << r.name;
    // The typeface is compared both ways, but a false dropsInstance only means that the instance
    // is not checked after the change.
    if (r.dropsInstance) { EXPECT_EQ(h.iInstance, nullptr) << r.name; }
  }
  // The scale has no equality test.
  TFontHandle h(engine, Request(u"Mock"));
  const int32_t stamp = h.Stamp();
  h.SetScale(h.Spec().iScale);
  EXPECT_GT(h.Stamp(), stamp);
}

TEST_F(FontHandleTest, SizesAreClampedAndAnEqualSpecChangesNothing) {
  TFontHandle h(engine);
  EXPECT_EQ(h.Spec().iSize, 16);
  EXPECT_EQ(h.Spec().iScale, 0x10000);
  h.SetSize(0);
  EXPECT_EQ(h.Spec().iSize, 1);
  h.SetSize(600);
  EXPECT_EQ(h.Spec().iSize, 511);
  const int32_t stamp = h.Stamp();
  h.SetSize(511);
  EXPECT_EQ(h.Stamp(), stamp);
  VornBase::TFontSpec spec = h.Spec();
  // An equal spec is answered with non-zero, a changed one with 0.
  EXPECT_NE(h.SetSpec(spec), 0);
  EXPECT_EQ(h.Stamp(), stamp);
  // 1000 differs from the held 511, so this counts as a change and raises the stamp, although
  // clamping brings the size back to 511.
  spec.iSize = 1000;
  EXPECT_EQ(h.SetSpec(spec), 0);
  EXPECT_EQ(h.Spec().iSize, 511);
  EXPECT_GT(h.Stamp(), stamp);
  // The constructor keeps a size as given.
  spec.iSize = 0;
  TFontHandle raw(engine, spec);
  EXPECT_EQ(raw.Spec().iSize, 0);
  // 0x30000 is 3.0 in 16.16 fixed point, where the default scale 0x10000 is 1.0.
  EXPECT_EQ(raw.SetSizeFromScale(0x30000), 3);
}

TEST_F(FontHandleTest, WithoutEngineOrTypefaceTheAnswersAreTheDocumentedOnes) {
  TFontHandle none(nullptr);
  int32_t err = 0;
  EXPECT_EQ(none.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoEngine);
  VornBase::TFontMetrics m;
  m.Clear();
  none.GetMetrics(&m);
  // With no face to ask, the metrics follow from the size alone: 16 is split into 12 above the
  // baseline and 4 below.
  EXPECT_EQ(m.iMetric[KMetricPixelSize], 16);
  EXPECT_EQ(m.iMetric[KMetricAscent], 12);
  EXPECT_EQ(m.iMetric[KMetricDescent], 4);
  // An engine without fonts: no typeface.
  TFontHandle h(engine, Request(u"Mock"));
  EXPECT_EQ(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoTypeface);
  TFont f(engine);
  VornBase::TFontSpec resolved;
  EXPECT_EQ(f.GetResolvedSpec(&resolved), KErrNoTypeface);
  VornBase::CString name;
  // Starts non-empty, so the length 0 below shows that GetFamilyName clears the string.
  name.Set(u"x", 1);
  f.GetFamilyName(&name);
  EXPECT_EQ(name.Length(), 0);
}

TEST_F(FontHandleTest, ANewFontMakesHandlesResolveAgain) {
  Load(TSpec());
  TFontHandle h(engine, Request(u"Late"));
  // Nothing is called Late yet, so the handle settles for the Mock face. After the second load the
  // same handle must answer the new face without any setter being called.
  CTypeface* first = h.Typeface();
  ASSERT_NE(first, nullptr);
  TSpec late;
  late.family = u"Late";
  CFontResource* r = Load(late);
  EXPECT_EQ(h.Typeface(), r->At(0));
  TFont font(engine, VornBase::TText(u"Late"));
  VornBase::CString name;
  font.GetFamilyName(&name);
  EXPECT_EQ(std::u16string(name.Data(), size_t(name.Length())), u"Late");
  VornBase::CString property;
  font.GetNameProperty(&property, 1);
  EXPECT_EQ(property.Length(), 4);
  EXPECT_EQ(font.ScriptCoverage(), 1u);
}

TEST_F(FontHandleTest, ExtendedMetricsMergeTheFacesALanguageNeeds) {
  TSpec latin;
  latin.ascent = 700;
  TSpec kana;
  kana.family = u"Kana";
  kana.ascent = 900;
  kana.ranges = {{0x3040, 0x30FF}};
  TSpec han;
  han.family = u"Han";
  han.descent = 400;
  han.ranges = {{0x4E00, 0x9FFF}};
  Load(latin);
  Load(kana);
  Load(han);
  // At size 20 the mock's units scale by 20/1000: the kana ascent 900 gives 18, the Han descent
  // 400 gives 8 and the Latin ascent 700 gives 14. Each merged metric is the largest among the
  // faces taken in.
  TFontHandle h(engine, Request(u"Mock", 20));
  VornBase::TFontMetrics ja, de, base;
  h.GetExtendedMetrics(&ja, 0, 0x6A610000);
  EXPECT_EQ(ja.iMetric[KMetricAscent], 18);   // the kana face
  EXPECT_EQ(ja.iMetric[KMetricDescent], 8);   // the Han face
  h.GetExtendedMetrics(&de, 0, 0x64654154);   // d e A T: no entry, Latin only
  EXPECT_EQ(de.iMetric[KMetricAscent], 14);
  EXPECT_EQ(de.iMetric[KMetricDescent], 5);
  h.GetExtendedMetrics(&base, 0x40000000, 0x64650000);  // scripts asked directly
  EXPECT_EQ(base.iMetric[KMetricDescent], 8);
}

// The fault heap outlives the engine (its blocks are freed at tear-down).
class FontHandleMemoryTest : public FontHandleTest {
 protected:
  // Declared before the scope that points at it: members are destroyed in reverse order, so the
  // scope ends first.
  MockFont::TFaultAllocator heap;
  MockFont::TAllocatorScope scope{&heap};
};

TEST_F(FontHandleMemoryTest, OutOfMemoryPurgesOnceThenGivesUp) {
  Load(TSpec());
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  CRenderCaches* c = engine->Caches();
  const int32_t generation = c->iGeneration;
  // One failure only: the look-up purges the caches, tries again and succeeds. The purge also
  // removed 'a', which leaves 'b' as the single cached glyph.
  heap.FailNext(1);
  CGlyph* g = h.GetGlyph(&err, 'b', 1, 0, 0, 1);
  ASSERT_NE(g, nullptr) << err;
  EXPECT_EQ(c->iGeneration, generation + 1);  // purged once
  EXPECT_EQ(c->iGlyphs.Count(), 1);
  // Now the retry fails as well. The generation rises by just one more, so the look-up gives up
  // after a single purge.
  heap.FailAfter(1);
  EXPECT_EQ(h.GetGlyph(&err, 'c', 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoMemory);
  EXPECT_EQ(c->iGeneration, generation + 2);
  heap.FailAfter(0);
  EXPECT_NE(h.GetGlyph(&err, 'c', 1, 0, 0, 1), nullptr);
}

TEST_F(FontHandleMemoryTest, OutOfMemoryWhileBusyTrimsInsteadOfPurging) {
  Load(TSpec());
  TFontHandle h(engine, Request(u"Mock"));
  CRenderCaches* c = engine->Caches();
  int32_t err = 0;
  // Caches 60 glyphs, the codes 0x21 to 0x5C, so that a trim has something to remove.
  for (int32_t code = 0x21; code < 0x21 + 60; ++code) ASSERT_NE(h.GetGlyph(&err, code, 1, 0, 0, 1), nullptr);
  CGlyph* held = h.GetGlyph(&err, 0x21 + 59, 1, 0, 0, 1);
  TCachesHold hold(c);
  const int32_t generation = c->iGeneration;
  heap.FailNext(1);
  CGlyph* g = h.GetGlyph(&err, 0x7E, 1, 0, 0, 1);
  ASSERT_NE(g, nullptr) << err;
  EXPECT_EQ(c->iGeneration, generation);  // the held instance stayed
  // Without a trim there would be 61 glyphs, the 60 from the loop and the new one. Fewer proves
  // that some were freed, and 48 or more that the cache was not emptied.
  EXPECT_LT(c->iGlyphs.Count(), 61);
  EXPECT_GE(c->iGlyphs.Count(), 48);
  // The most recent glyphs survive the trim.
  EXPECT_EQ(h.GetGlyph(&err, 0x21 + 59, 1, 0, 0, 1), held);
  // With nothing left to free the answer is 1, after a bounded number of
  // trims.
  heap.FailAfter(1);
  EXPECT_EQ(h.GetGlyph(&err, 0x7D, 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoMemory);
  // Trimming stops at 48 glyphs, even though the allocation still fails.
  EXPECT_EQ(c->iGlyphs.Count(), 48);
  heap.FailAfter(0);
}
