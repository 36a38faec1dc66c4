// Font handles and fonts: lazy resolution, the stamp and generation rules,
// glyph look-up with out-of-memory recovery, and the metrics queries.
#include "vornrender/fonthandle.h"

#include <cstring>

#include "vornbase/error.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

int32_t ClampSize(int32_t size) {
  return size < TFontHandle::KMinSize ? TFontHandle::KMinSize
         : size > TFontHandle::KMaxSize ? TFontHandle::KMaxSize
                                        : size;
}

// The script mask and CJK variant a language needs (0: none).
struct TLanguageScripts {
  // Two ASCII letters of language in the upper half and two of region in the lower, zero for no
  // region: 0x7A68434E is "zh" with "CN".
  uint32_t language;
  // One bit per script; GetExtendedMetrics looks up a typeface for each bit set.
  uint32_t scripts;
  int32_t variant;
};
constexpr TLanguageScripts KLanguageScripts[] = {
    {0x6A610000, 0x58000000, 4},  // ja: Hiragana, Katakana, Han
    {0x6B6F0000, 0x40800000, 8},  // ko: Hangul, Han
    {0x7A680000, 0x40000000, 0},  // zh
    {0x7A68434E, 0x40000000, 2},  // zh-CN
    {0x7A68484B, 0x40000000, 1},  // zh-HK
    {0x72750000, 0x4, 0},         // ru
    {0x656C0000, 0x2, 0},         // el
    {0x68650000, 0x10, 0},        // he
    {0x61720000, 0x20, 0},        // ar
    {0x66610000, 0x20, 0},        // fa
    {0x75720000, 0x20, 0},        // ur
    {0x656E4742, 0, 0},           // en-GB
    {0x656E5553, 0, 0},           // en-US
    {0x65734D58, 0, 0},           // es-MX
    {0x66724341, 0, 0},           // fr-CA
    {0x70744252, 0, 0},           // pt-BR
};

// Exact matches only; dropping the region for a second try is left to GetExtendedMetrics.
const TLanguageScripts* FindLanguage(uint32_t language) {
  for (const TLanguageScripts& l : KLanguageScripts)
    if (l.language == language) return &l;
  return nullptr;
}

}  // namespace

// ---- TFontHandle ----

TFontHandle::TFontHandle(CRenderingEngine* engine)
    : iEngine(engine), iStamp(engine ? engine->NewStamp() : 0), iTypeface(nullptr),
      iGeneration(0), iInstance(nullptr), iCacheGeneration(0) {}

// Nothing is resolved here: the first call of Typeface() does that.
TFontHandle::TFontHandle(CRenderingEngine* engine, const VornBase::TFontSpec& spec)
    : iEngine(engine), iSpec(spec), iStamp(engine ? engine->NewStamp() : 0), iTypeface(nullptr),
      iGeneration(0), iInstance(nullptr), iCacheGeneration(0) {}

// The copy has an equal spec and so shares the stamp, until a setter on either handle takes a new
// one.
TFontHandle::TFontHandle(const TFontHandle& o)
    : VornBase::Root(), iEngine(o.iEngine), iSpec(o.iSpec), iStamp(o.iStamp),
      iTypeface(o.iTypeface), iGeneration(o.iGeneration), iInstance(o.iInstance),
      iCacheGeneration(o.iCacheGeneration) {}

TFontHandle& TFontHandle::operator=(const TFontHandle& o) {
  iEngine = o.iEngine;
  iSpec = o.iSpec;
  iStamp = o.iStamp;
  iTypeface = o.iTypeface;
  iGeneration = o.iGeneration;
  iInstance = o.iInstance;
  iCacheGeneration = o.iCacheGeneration;
  return *this;
}

// The stamp travels with the spec to Prepare and to the glyph look-up, so the setters take a new
// one whenever they change the spec.
void TFontHandle::TakeStamp() { iStamp = iEngine ? iEngine->NewStamp() : 0; }

// A scalable typeface survives a size change and is prepared again with the new stamp. Any other
// is dropped, so that Typeface() looks for one that suits the new size. The instance goes in both
// cases, as its key holds the typeface's current values.
void TFontHandle::InvalidateSize() {
  if (iTypeface && !(iTypeface->iFlags & KTypefaceScalable)) iTypeface = nullptr;
  TakeStamp();
  iInstance = nullptr;
}

// Searches when no typeface is held or the engine's generation has moved on; a failed search is
// therefore tried again at the next call.
CTypeface* TFontHandle::Typeface() {
  if (!iEngine) return nullptr;
  if (!iTypeface || iEngine->Generation() != iGeneration) {
    iTypeface = iEngine->FindInstance(iSpec, 0, 1);
    iInstance = nullptr;
    // Recorded after the resolution: a font loaded by the family delegate
    // during it is already taken into account.
    iGeneration = iEngine->Generation();
  }
  // Done on every call, because a typeface can have been prepared with another spec in between, as
  // GetExtendedMetrics does.
  if (iTypeface) iTypeface->Prepare(iEngine, iSpec, iStamp);
  return iTypeface;
}

// Returns 1 if the spec was already set and 0 if it was taken over.
int32_t TFontHandle::SetSpec(const VornBase::TFontSpec& spec) {
  if (spec == iSpec) return 1;
  iSpec = spec;
  iSpec.iSize = ClampSize(iSpec.iSize);
  TakeStamp();
  // The old instance may stay for now: Typeface() clears it when it resolves the new spec.
  iTypeface = nullptr;
  return 0;
}

void TFontHandle::SetFamily(const VornBase::TString& name) {
  // The lengths are compared first, so memcmp stays within both names; each UTF-16 unit takes two
  // bytes.
  if (name.Length() == iSpec.iName.Length() &&
      std::memcmp(name.Data(), iSpec.iName.Data(), size_t(name.Length()) * 2) == 0)
    return;
  iSpec.iName.Set(name.Data(), name.Length());
  TakeStamp();
  iTypeface = nullptr;
}

void TFontHandle::SetStyle(uint32_t style) {
  if (style == iSpec.iStyle) return;
  iSpec.iStyle = style;
  TakeStamp();
  iTypeface = nullptr;
}

void TFontHandle::SetStyleAux(uint32_t scripts) {
  if (scripts == iSpec.iFamilyClass) return;
  iSpec.iFamilyClass = scripts;
  TakeStamp();
  iTypeface = nullptr;
}

void TFontHandle::SetSize(int32_t size) {
  // Clamped before the comparison, so repeating an oversized request is no change and keeps the
  // stamp and instance.
  size = ClampSize(size);
  if (size == iSpec.iSize) return;
  iSpec.iSize = size;
  InvalidateSize();
}

int32_t TFontHandle::SetSizeFromScale(int32_t value) {
  const int32_t size = iEngine ? iEngine->SecondUnitInPixels(value) : VornBase::FixedToIntRound(value);
  SetSize(size);
  // The size after clamping, which can differ from the converted value.
  return iSpec.iSize;
}

void TFontHandle::SetScale(VornBase::TFixed scale) {
  iSpec.iScale = scale;
  InvalidateSize();
}

void TFontHandle::SetOption(int32_t option) {
  if (option == iSpec.iWords[3]) return;
  iSpec.iWords[3] = option;
  InvalidateSize();
}

void TFontHandle::SetEffects(uint32_t value, uint32_t mask) {
  const uint32_t old = uint32_t(iSpec.iWords[0]);
  // Bits outside the mask keep their old value: 0x0301 with value 0x0100 and mask 0x7F00 becomes
  // 0x0101.
  const uint32_t word = (value & mask) | (old & ~mask);
  if (word == old) return;
  iSpec.iWords[0] = int32_t(word);
  InvalidateSize();
}

void TFontHandle::GetMetrics(VornBase::TFontMetrics* metrics) {
  if (CTypeface* t = Typeface()) {
    *metrics = t->iMetrics;
    return;
  }
  // Without a typeface the metrics are estimated from the size. Taking the ascent as the remainder
  // keeps the sum exact: size 10 gives descent 2 and ascent 8.
  const int32_t size = iSpec.iSize;
  metrics->iMetric[KMetricPixelSize] = size;
  metrics->iMetric[KMetricDescent] = size / 4;
  metrics->iMetric[KMetricAscent] = size - size / 4;
}

// Merges the chain metrics of one typeface per script, for the given scripts and those the
// language needs. Without an engine the metrics stay cleared.
void TFontHandle::GetExtendedMetrics(VornBase::TFontMetrics* metrics, uint32_t scripts,
                                     int32_t language) {
  metrics->Clear();
  if (!iEngine) return;
  VornBase::TFontSpec copy(iSpec);
  const TLanguageScripts* l = FindLanguage(uint32_t(language));
  // A language with an unlisted region falls back to its row without one: 0x7A685457 (zh-TW) finds
  // 0x7A680000.
  if (!l && (language & 0xFFFF) != 0) l = FindLanguage(uint32_t(language) & 0xFFFF0000u);
  // The variant replaces the style's flag bits from bit 10 up: 4 for Japanese becomes 0x1000.
  if (l && l->variant)
    copy.iStyle = (copy.iStyle & ~VornBase::KStyleFlagsMask) | (uint32_t(l->variant) << 10);
  // Bit 0 is always in, so there is a script to look up even when none is asked for.
  const uint32_t mask = scripts | (l ? l->scripts : 0) | 1;
  for (int32_t b = 0; b < 32; ++b) {
    if (!(mask & (1u << b))) continue;
    copy.iFamilyClass = 1u << b;
    CTypeface* t = iEngine->FindInstance(copy, 0, 1);
    if (!t) continue;
    // The copy belongs to no handle and differs for each script, so it gets a stamp of its own.
    t->Prepare(iEngine, copy, iEngine->NewStamp());
    VornBase::TFontMetrics m;
    t->GetChainMetrics(iEngine, &m);
    metrics->Merge(m);
  }
}

// Needs an engine and a prepared typeface, which GetGlyph sees to. A held instance is reused while
// the cache generation is the one it was found in; otherwise it is looked up again.
int32_t TFontHandle::ObtainInstance() {
  CRenderCaches* caches = iEngine->Caches();
  if (iInstance && iCacheGeneration == caches->iGeneration) return 0;
  // The instance is keyed by the typeface's spec with its current values.
  VornBase::TFontSpec key(iTypeface->iSpec);
  iTypeface->iCurrent.To(&key);
  int32_t err = 0;
  iInstance = caches->LookupFontInstance(&err, key);
  iCacheGeneration = caches->iGeneration;
  return err;
}

// Looks the glyph up and, when memory runs out, makes room and tries again. With resolve 0 the
// typeface already held is used, and having none is an error. A null result with err 0 is
// possible, which GetGlyphMetrics turns into KErrNoGlyph.
CGlyph* TFontHandle::GetGlyph(int32_t* err, int32_t code, int32_t allowFallback, int32_t request1,
                              int32_t request2, int32_t resolve) {
  *err = 0;
  if (!iEngine) {
    *err = KErrNoEngine;
    return nullptr;
  }
  if (resolve) Typeface();
  if (!iTypeface) {
    *err = KErrNoTypeface;
    return nullptr;
  }
  CRenderCaches* caches = iEngine->Caches();
  bool purged = false;
  for (;;) {
    // Comes before ObtainInstance, whose key is built from the typeface's current values.
    iTypeface->Prepare(iEngine, iSpec, iStamp);
    CGlyph* g = nullptr;
    *err = ObtainInstance();
    if (!*err) {
      TFontInstance* instance = iInstance;
      // Locked during the look-up, so that room made for the glyph is not taken from the instance
      // in use.
      ++instance->iLockCount;
      g = caches->GetGlyph(err, iEngine, iTypeface, code, request1, request2, instance, iSpec,
                           iStamp, allowFallback);
      --instance->iLockCount;
    }
    if (g || *err != KErrNoMemory) return g;
    if (!caches->IsBusy()) {
      // The full purge is tried once; if memory still runs out after it, the error goes to the
      // caller.
      if (purged) return nullptr;
      caches->Purge();
      iEngine->Registry()->PurgeCaches();
      // The purge empties the cache this pointer came from, so the next round must look it up
      // again.
      iInstance = nullptr;
      purged = true;
      continue;
    }
    // A run holds the caches: make room without purging what it holds.
    TFontInstance* held = iInstance && iCacheGeneration == caches->iGeneration ? iInstance : nullptr;
    if (held) ++held->iLockCount;
    // The pixel size is rounded up and twice its square requested, at least 512: 20 pixels ask for
    // 800.
    const int64_t s = (int64_t(iTypeface->iVerticalPixelSize) + 0xFFFF) >> 16;
    int64_t want = 2 * s * s;
    if (want < 512) want = 512;
    if (want > 0x7FFFFFFF) want = 0x7FFFFFFF;
    const int32_t freed = caches->iGlyphs.Evict(int32_t(want));
    const int32_t instances = caches->iFontInstances.Evict(0x7FFFFFFF);
    // Instances are gone, so the new generation makes the handles look theirs up again instead of
    // using old pointers.
    if (instances > 0) ++caches->iGeneration;
    if (held) --held->iLockCount;
    // Another round is worth trying only if something was freed; otherwise err still holds
    // KErrNoMemory.
    if (freed == 0 && instances == 0) return nullptr;
    *err = 0;
  }
}

// Asserts that the handle and the cache agree. A missing instance or one of an earlier generation
// passes, since ObtainInstance replaces it before use; a cache generation behind the handle's does
// not.
void TFontHandle::CheckInstance() const {
  if (!iEngine)
    VornBase::AssertFailed(VornBase::KAssertCode, VornBase::KAssertFile,
                           VornBase::KAssertLineNoAllocator);
  const CRenderCaches* caches = iEngine->Caches();
  if (caches->iGeneration < iCacheGeneration)
    VornBase::AssertFailed(VornBase::KAssertCode, VornBase::KAssertFile,
                           VornBase::KAssertLineCondition);
  if (caches->iGeneration != iCacheGeneration || !iInstance) return;
  // The held instance must be in the instance cache: walk its ring.
  const VornBase::TObjectCache& cache = caches->iFontInstances;
  const VornBase::TObjectCache::TNode* n = cache.iRing.iHead;
  // Counted rather than run to a null link, as the nodes form a ring.
  for (int32_t i = 0; i < cache.iRing.iCount; ++i, n = n->iNext)
    if (n->iEntry == static_cast<const VornBase::MCachedObject*>(iInstance)) return;
  VornBase::AssertFailed(VornBase::KAssertCode, VornBase::KAssertFile,
                         VornBase::KAssertLineCondition);
}

// ---- TFont ----

TFont::TFont(CRenderingEngine* engine) : TFontHandle(engine) {}

TFont::TFont(CRenderingEngine* engine, const VornBase::TFontSpec& spec) : TFontHandle(engine, spec) {}

// Goes through SetSpec, so the default size is clamped like any other.
TFont::TFont(CRenderingEngine* engine, const VornBase::TString& family) : TFontHandle(engine) {
  VornBase::TFontSpec spec;
  spec.iName.Set(family.Data(), family.Length());
  SetSpec(spec);
}

// Compares what was asked for: engine, stamp and resolved typeface do not count.
bool TFont::operator==(const TFont& other) const {
  return iDecorations == other.iDecorations && iSpec == other.iSpec;
}

// Gives the spec of the typeface found, which can differ from the one requested.
int32_t TFont::GetResolvedSpec(VornBase::TFontSpec* spec) {
  if (CTypeface* t = Typeface()) {
    *spec = t->iSpec;
    return 0;
  }
  *spec = VornBase::TFontSpec();
  return KErrNoTypeface;
}

// The name of the resolved typeface, or an empty one if there is none.
void TFont::GetFamilyName(VornBase::TString* name) {
  CTypeface* t = Typeface();
  if (t)
    name->Set(t->iSpec.iName.Data(), t->iSpec.iName.Length());
  else
    name->Set(nullptr, 0);
}

void TFont::GetNameProperty(VornBase::TString* text, int32_t kind) {
  CTypeface* t = Typeface();
  if (!t) {
    text->Set(nullptr, 0);
    return;
  }
  VornBase::TAppendUtf16 sink(text);
  int32_t length = 0;
  t->GetProperty(&sink, kind, &length);
}

// Without a typeface this is an empty property, not an error: length 0 and a cleared sink. The
// sink may be null.
int32_t TFont::GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind, int32_t* length) {
  CTypeface* t = Typeface();
  if (!t) {
    *length = 0;
    if (sink) sink->Clear();
    return 0;
  }
  return t->GetProperty(sink, kind, length);
}

// Asks the engine by family name, without resolving the typeface.
uint32_t TFont::ScriptCoverage() const {
  return iEngine ? iEngine->FamilyScripts(&iSpec.iName, nullptr) : 0;
}

uint32_t FamilyScriptCoverage(const VornBase::TString& family, uint32_t* mask) {
  CRenderingEngine* engine = SharedEngine();
  const uint32_t m = engine ? engine->FamilyScripts(&family, nullptr) : 0;
  if (mask) *mask = m;
  return m;
}

// Without a shared engine the list is emptied, so no families from an earlier call remain in it.
int32_t ListLoadedFamilies(VornBase::TArray* list) {
  CRenderingEngine* engine = SharedEngine();
  if (!engine) {
    ClearFamilyList(list);
    return KErrNoEngine;
  }
  return engine->ListFamilies(list);
}

}  // namespace VornRender
