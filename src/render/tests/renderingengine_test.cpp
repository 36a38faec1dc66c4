// The rendering engine: set-up, characters, pen, render caches and their
// counters.
#include <gtest/gtest.h>

#include "enginefixture.h"
#include "vornbase/globals.h"
#include "vornrender/effectregistry.h"
#include "vornrender/shaper.h"

using namespace VornRender;
using MockFont::TSpec;

// Checks the rendering engine from construction to the release of the shared instance. The early
// tests make an engine or a part of it directly and delete it themselves, while the
// RenderCachesTest group starts from two loaded mock fonts. In that group a TFontHandle requests
// glyphs, which fill the glyph caches and lock the font instance they were made from. Purging or
// evicting an instance raises the cache generation, and a handle compares itself with that number
// to know when to take a new instance.
TEST(RenderingEngine, ConstructSetsTheDocumentedState) {
  int32_t err = -1;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(err, 0);
  // The one-shot handle took stamp 1.
  EXPECT_EQ(e->OneShotFontCache()->iHandle.Stamp(), 1);
  EXPECT_EQ(e->ReplacementChar(), 0xFFFF);
  EXPECT_EQ(e->EllipsisChar(), 0x2026);
  EXPECT_EQ(e->MaskChar(), 0x2A);
  EXPECT_EQ(e->DefaultLanguage(), 0x656e0000);
  EXPECT_EQ(e->PenWidth(), 64);
  EXPECT_EQ(e->PenHeight(), 64);
  const COutline* pen = e->PenOutline();
  ASSERT_EQ(pen->PointCount(), 8);
  // Each row is x, y, type. On-curve points (0) alternate with conic control points (1) at the
  // corners of a square, which gives a round pen reaching 32 units either way, in line with the
  // width and height of 64.
  const int32_t expected[8][3] = {{0, -32, 0}, {32, -32, 1}, {32, 0, 0},  {32, 32, 1},
                                  {0, 32, 0},  {-32, 32, 1}, {-32, 0, 0}, {-32, -32, 1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(pen->Points()[i].x, expected[i][0]) << i;
    EXPECT_EQ(pen->Points()[i].y, expected[i][1]) << i;
    EXPECT_EQ(pen->Points()[i].type, expected[i][2]) << i;
  }
  EXPECT_EQ(e->ScratchOutline()->PointCount(), 8);
  ASSERT_NE(e->Caches()->iGlyphs.iHash, nullptr);
  EXPECT_EQ(e->Caches()->iGlyphs.iHash->iSize, 3167u);
  EXPECT_EQ(e->Caches()->iGlyphs.iMinCount, 48);
  EXPECT_EQ(e->Caches()->iFontInstances.iBudget, 32768);
  EXPECT_NE(e->ShaperSet(), nullptr);
  EXPECT_NE(e->EffectRegistry(), nullptr);
  ASSERT_NE(e->EGLRecord(), nullptr);
  EXPECT_EQ(e->EGLRecord()->context, nullptr);
  EXPECT_EQ(e->RegistryFlag(), 1);
  EXPECT_EQ(e->StateFlag(), 0);
  delete e;
}

// Fails the first allocation, then the second, and so on until construction succeeds. Each failed
// round must report the error and leave no live block, so every early exit of the set-up gets
// tested.
TEST(RenderingEngine, SetUpFailsCleanlyAtEveryAllocation) {
  MockFont::TFaultAllocator heap;
  MockFont::TAllocatorScope scope(&heap);
  for (int32_t n = 1;; ++n) {
    heap.FailAfter(n);
    int32_t err = 0;
    CRenderingEngine* e = CRenderingEngine::New(&err);
    heap.FailAfter(0);
    if (e) {
      EXPECT_EQ(err, 0);
      delete e;
      EXPECT_EQ(heap.iLive, 0);
      // Success only at a later round proves that the earlier ones really hit allocations; a heap
      // that was never used would succeed at n = 1.
      EXPECT_GT(n, 5);
      break;
    }
    EXPECT_EQ(err, KErrNoMemory) << "failing allocation " << n;
    EXPECT_EQ(heap.iLive, 0) << "failing allocation " << n;
    // Bounds the loop in case construction never succeeds.
    ASSERT_LT(n, 200);
  }
}

TEST(RenderingEngine, CharacterSettersAnswerThePreviousAndStoreNoneAboveUnicode) {
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  // Runs the same sequence on three setter and getter pairs. Each set call answers the value
  // stored before it, so its expected answer comes from the line above.
  struct {
    int32_t (CRenderingEngine::*set)(int32_t);
    int32_t (CRenderingEngine::*get)() const;
    int32_t initial;
  } rows[] = {
      {&CRenderingEngine::SetReplacementChar, &CRenderingEngine::ReplacementChar, 0xFFFF},
      {&CRenderingEngine::SetEllipsisChar, &CRenderingEngine::EllipsisChar, 0x2026},
      {&CRenderingEngine::SetMaskChar, &CRenderingEngine::MaskChar, 0x2A},
  };
  for (auto& r : rows) {
    EXPECT_EQ((e->*r.set)(0x25CF), r.initial);
    // 0x110000 is one above the last Unicode code point and is stored as 0xFFFF, whereas 0x10FFFF
    // further down is accepted unchanged.
    EXPECT_EQ((e->*r.set)(0x110000), 0x25CF);
    EXPECT_EQ((e->*r.get)(), 0xFFFF);
    EXPECT_EQ((e->*r.set)(-5), 0xFFFF);
    EXPECT_EQ((e->*r.get)(), 0xFFFF);
    EXPECT_EQ((e->*r.set)(0x10FFFF), 0xFFFF);
    EXPECT_EQ((e->*r.get)(), 0x10FFFF);
  }
  EXPECT_EQ(e->UnitInPixels(e->ScaleByUnit(16)), 16);
  EXPECT_EQ(e->SecondUnitInPixels(-0x30000), -3);
  // Sets the second unit to 2.0 in 16.16. Then 5.0 / 2.0 = 2.5 becomes 3, and 5 units scale to
  // 10.0, which is 0xA0000.
  e->iSecondUnit = 0x20000;
  EXPECT_EQ(e->SecondUnitInPixels(0x50000), 3);  // 2.5 rounds up
  EXPECT_EQ(e->ScaleBySecondUnit(5), 0xA0000);
  delete e;
}

TEST(RenderingEngine, PenFollowsTheTransformOnlyWhenItChanges) {
  int32_t err = 0;
  CRenderingEngine* e = CRenderingEngine::New(&err);
  ASSERT_NE(e, nullptr);
  VornBase::TTransform t;
  // Scales x by 2 and y by 3: the pen becomes 64 * 2 = 128 wide and 64 * 3 = 192 high, and the
  // point at (32, 0) moves to x = 64.
  t.Set(0x20000, 0, 0, 0x30000, 0, 0);
  e->SetPenTransform(t);
  EXPECT_EQ(e->PenWidth(), 128);
  EXPECT_EQ(e->PenHeight(), 192);
  EXPECT_EQ(e->PenOutline()->Points()[2].x, 64);
  // The same transform again leaves the (already transformed) outline.
  e->SetPenTransform(t);
  EXPECT_EQ(e->PenOutline()->Points()[2].x, 64);
  // The identity must bring x back to 32. Transforming the current outline would leave it at 64,
  // so the pen has to start again from its untransformed shape.
  e->SetPenTransform(VornBase::TTransform());
  EXPECT_EQ(e->PenWidth(), 64);
  EXPECT_EQ(e->PenOutline()->Points()[2].x, 32);
  delete e;
}

TEST(RenderingEngine, SetBudgetSplitsTheBytes) {
  int32_t err = 0;
  CRenderCaches* c = CRenderCaches::New(&err);
  ASSERT_NE(c, nullptr);
  // One fifteenth goes to the font instances and the rest is halved: 15000 / 15 = 1000, then 14000
  // / 2 = 7000 for each glyph cache.
  c->SetBudget(15000);
  EXPECT_EQ(c->iFontInstances.iBudget, 1000);
  EXPECT_EQ(c->iGlyphs.iBudget, 7000);
  EXPECT_EQ(c->iVariantGlyphs.iBudget, 7000);
  c->SetBudget(16);
  EXPECT_EQ(c->iFontInstances.iBudget, 1);
  // 16 / 15 leaves 1 for the instances and 15 for the glyphs. An odd rest cannot be halved evenly,
  // so only the sum is checked: no byte may get lost.
  EXPECT_EQ(c->iGlyphs.iBudget + c->iVariantGlyphs.iBudget, 15);
  delete c;
}

TEST(RenderingEngine, EffectRegistryStartsWithoutEffectsAndAppliesNothing) {
  int32_t err = 0;
  CEffectRegistry* r = CEffectRegistry::New(&err);
  ASSERT_NE(r, nullptr);
  // A non-zero start value shows that Apply writes the count even when there is nothing to apply.
  uint32_t applied = 99;
  EXPECT_EQ(r->Apply(nullptr, 0x100000, nullptr, 0, &applied), 0);
  EXPECT_EQ(applied, 0u);
  EXPECT_EQ(r->Add(nullptr), KErrNoMemory);
  delete r;
}

// ---- caches with a loaded mock font ----

class RenderCachesTest : public MockEngineTest {
 protected:
  void SetUp() override {
    MockEngineTest::SetUp();
    TSpec wide;
    wide.ranges = {{0x20, 0x3FF}};
    latin = Load(wide);
    TSpec cyrillic;
    cyrillic.family = u"Cyr";
    cyrillic.ranges = {{0x400, 0x4FF}};
    Load(cyrillic);
  }
  CFontResource* latin = nullptr;
};

TEST_F(RenderCachesTest, PlainAndRequestGlyphsLiveInSeparateCaches) {
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  CGlyph* plain = h.GetGlyph(&err, 'a', 1, 0, 0, 1);
  ASSERT_NE(plain, nullptr);
  // The non-zero fifth argument becomes part of the key and sends the glyph to iVariantGlyphs,
  // although code and font are the same.
  CGlyph* variant = h.GetGlyph(&err, 'a', 1, 0, 5, 1);
  ASSERT_NE(variant, nullptr);
  EXPECT_NE(plain, variant);
  EXPECT_EQ(engine->Caches()->iGlyphs.Count(), 1);
  EXPECT_EQ(engine->Caches()->iVariantGlyphs.Count(), 1);
  EXPECT_EQ(variant->iKey[2], 5);
  EXPECT_EQ(h.GetGlyph(&err, 'a', 1, 0, 0, 1), plain);
  EXPECT_EQ(h.GetGlyph(&err, 'a', 1, 0, 5, 1), variant);
  // Four requests made only two glyphs, so the repeated ones were answered from the caches.
  EXPECT_EQ(Face(latin)->iGlyphsMade, 2);
  // Each glyph holds a lock on its instance.
  EXPECT_EQ(h.iInstance->iLockCount, 2);
  EXPECT_EQ(engine->HasCachedData(), 1);
}

TEST_F(RenderCachesTest, PurgeWhileBusyAnswers37AndKeepsEveryGlyph) {
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  CRenderCaches* c = engine->Caches();
  const int32_t generation = c->iGeneration;
  {
    // Keeps the caches busy until the end of this block, which is why the Purge after the block
    // succeeds.
    TCachesHold hold(c);
    EXPECT_EQ(c->Purge(), KErrCachesBusy);
    EXPECT_EQ(c->iGlyphs.Count(), 1);
    EXPECT_EQ(c->iGeneration, generation);
    // PurgeAll answers 0 even though the busy caches kept their glyph, so a caller cannot take 0
    // as proof that they are empty.
    EXPECT_EQ(engine->PurgeAll(), 0);
    EXPECT_EQ(c->iGlyphs.Count(), 1);
    // Unloading and a new EGL environment would leave cached glyphs
    // dangling: both refuse while busy.
    EXPECT_EQ(engine->UnloadFont(latin), KErrCachesBusy);
    EXPECT_EQ(engine->FontResourceCount(), 2);
    // The pointer values are made up and serve only as non-null values; the call has to refuse
    // before it uses them.
    TEGLRecord egl{reinterpret_cast<void*>(1), nullptr, nullptr, reinterpret_cast<void*>(2)};
    EXPECT_EQ(engine->SetEGLEnvironment(egl), KErrCachesBusy);
    EXPECT_EQ(engine->EGLRecord()->context, nullptr);
  }
  EXPECT_EQ(c->Purge(), 0);
  EXPECT_EQ(c->iGlyphs.Count(), 0);
  EXPECT_EQ(c->iFontInstances.Count(), 0);
  // Exactly one step: the refused purges did not count, so handles were not made to drop a valid
  // instance.
  EXPECT_EQ(c->iGeneration, generation + 1);
}

TEST_F(RenderCachesTest, CachedFallbackGlyphNeedsFallbackAllowed) {
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  CGlyph* g = h.GetGlyph(&err, 0x410, 1, 0, 0, 1);
  ASSERT_NE(g, nullptr) << err;
  EXPECT_TRUE(g->iFlags & KGlyphFromFallback);
  // The glyph is already cached under this key, yet with the third argument 0 the lookup has to
  // check its fallback flag and refuse it. The entry stays in the cache for callers that allow
  // fallback.
  EXPECT_EQ(h.GetGlyph(&err, 0x410, 0, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
  EXPECT_EQ(engine->Caches()->iGlyphs.Count(), 1);
  // A code no face has.
  EXPECT_EQ(h.GetGlyph(&err, 0x5D0, 1, 0, 0, 1), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);
}

TEST_F(RenderCachesTest, TrimThatEvictsAnInstanceMovesTheGeneration) {
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  TFontInstance* first = h.iInstance;
  CRenderCaches* c = engine->Caches();
  const int32_t generation = c->iGeneration;
  // With its glyph kept, the instance stays locked.
  EXPECT_EQ(c->Trim(0), 0);
  EXPECT_EQ(c->iGeneration, generation);
  // With the minimum at 0 even the last glyph may be evicted. That releases its lock on the
  // instance, and only then can the same Trim remove the instance as well.
  c->iGlyphs.iMinCount = 0;
  EXPECT_GT(c->Trim(0x7FFFFFFF), 0);
  EXPECT_EQ(c->iGeneration, generation + 1);
  EXPECT_EQ(c->iFontInstances.Count(), 0);
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  EXPECT_EQ(c->iFontInstances.Count(), 1);
  // The handle noticed the new generation during GetGlyph, took a new instance and stored the
  // current number.
  EXPECT_EQ(h.iCacheGeneration, c->iGeneration);
  (void)first;
}

TEST_F(RenderCachesTest, BothGlyphCachesStayWithinTheJointLimit) {
  TFontHandle h(engine, Request(u"Mock"));
  CRenderCaches* c = engine->Caches();
  int32_t err = 0;
  for (int32_t i = 0; i < 1500; ++i) {
    // Stays within the Mock font: 0x3DE is 990, so codes run from 0x21 to 0x21 + 989 = 0x3FE, and
    // no request needs fallback.
    const int32_t code = 0x21 + i % 0x3DE;
    // The first 800 requests are plain with distinct codes. The other 700 pass i as the fifth
    // argument, so each has a key of its own and adds a variant glyph.
    ASSERT_NE(h.GetGlyph(&err, code, 1, i < 800 ? 0 : 1, i < 800 ? 0 : i, 1), nullptr) << i;
    EXPECT_LE(c->iGlyphs.TotalCost() + c->iVariantGlyphs.TotalCost(), CRenderCaches::KGlyphBudget)
        << i;
  }
  // The plain cache keeps its minimum of 48 entries even while the later variant glyphs compete
  // for the joint budget.
  EXPECT_GE(c->iGlyphs.Count(), 48);
  EXPECT_GT(c->iVariantGlyphs.Count(), 48);
  // Every cached glyph is still found under its key.
  const VornBase::MCachedObject* e = c->iGlyphs.EntryAt(0);
  ASSERT_NE(e, nullptr);
  const CGlyph* g = static_cast<const CGlyph*>(e);
  // iKey[0] is the character code, so asking for it again must return the very same object and not
  // a newly made one.
  EXPECT_EQ(h.GetGlyph(&err, g->iKey[0], 1, 0, 0, 1), g);
}

TEST_F(RenderCachesTest, UnknownFormatLoadsWithError3AndLeavesNoResource) {
  const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
  CFontResource* r = nullptr;
  const int32_t generation = engine->Generation();
  EXPECT_EQ(engine->LoadFont(MockFont::MemoryDescriptor(junk), &r, nullptr, 0, 0, 0, 0),
            KErrNotFound);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(engine->FontResourceCount(), 2);
  // A failed load leaves the engine generation alone, because the set of fonts did not change.
  EXPECT_EQ(engine->Generation(), generation);
  // Loading purged the caches first; unloading an unknown id is 3.
  int dummy = 0;
  // The address belongs to an int, not to a font resource, so the engine may only compare it with
  // its list and must not read through it.
  EXPECT_EQ(engine->UnloadFont(reinterpret_cast<CFontResource*>(&dummy)), KErrNotFound);
  EXPECT_EQ(engine->HasLoadedFont(&dummy), nullptr);
  EXPECT_EQ(engine->HasLoadedFont(latin), latin);
}

TEST_F(RenderCachesTest, LoadingPurgesSoHandlesTakeANewInstance) {
  TFontHandle h(engine, Request(u"Mock"));
  int32_t err = 0;
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  const int32_t generation = engine->Caches()->iGeneration;
  TSpec other;
  other.family = u"Other";
  Load(other);
  EXPECT_EQ(engine->Caches()->iGeneration, generation + 1);
  // The instance that h used is gone at this point, so its pointer must not be followed until the
  // next GetGlyph has replaced it.
  EXPECT_EQ(engine->Caches()->iFontInstances.Count(), 0);
  ASSERT_NE(h.GetGlyph(&err, 'a', 1, 0, 0, 1), nullptr);
  EXPECT_EQ(h.iCacheGeneration, generation + 1);
  EXPECT_EQ(engine->Caches()->iFontInstances.Count(), 1);
  h.CheckInstance();
}

TEST(SharedEngine, IsMadeOnceAndReleased) {
  CRenderingEngine* a = SharedEngine();
  ASSERT_NE(a, nullptr);
  // The second call must return the existing engine and not make another, since the contexts and
  // fonts of one user would otherwise be unknown to the next.
  EXPECT_EQ(SharedEngine(), a);
  EXPECT_NE(VornBase::GetGlobalPtr(VornBase::KGlobalIdEngine), nullptr);
  ReleaseSharedEngine();
  // Release also clears the global entry, so nobody can pick up the deleted engine through it.
  EXPECT_EQ(VornBase::GetGlobalPtr(VornBase::KGlobalIdEngine), nullptr);
}
