// The render caches: font instances, plain glyphs (hashed) and variant
// glyphs, with the generation that font handles compare and the busy count
// that keeps a purge away while a run holds glyphs.
#include <cstddef>

#include "vornrender/effectregistry.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

// The byte offset of a glyph's key words from its cache-entry base, which
// the hashed cache compares directly.
int32_t GlyphKeyOffset() {
  struct TProbe : public CGlyph {
    TProbe() : CGlyph(nullptr) {}
    int32_t Draw(MGlyphTarget*, int32_t, int32_t) override { return 0; }
  } probe;
  // Converting to the base pointer gives the address of the MCachedObject part, which need not
  // equal the address of the probe itself. The cache works from that base, so the offset must be
  // measured from it.
  const VornBase::MCachedObject* base = &probe;
  return int32_t(reinterpret_cast<const uint8_t*>(probe.iKey) -
                 reinterpret_cast<const uint8_t*>(base));
}

// The expected count that makes SetHashSize choose `buckets` slots (the
// cache rounds expected x 5 / 4 up to a prime).
int32_t ExpectedCountFor(int32_t buckets) { return (buckets * 4 + 4) / 5; }

// Blank codes skip the effect pass in GetGlyph. Negative codes, which carry a typeface id, never
// match.
bool IsBlank(int32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x3000 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F);
}

}  // namespace

CRenderCaches::CRenderCaches() : iGeneration(0), iBusy(0) {
  iFontInstances.Init(KInstanceBudget, 0);
  iGlyphs.Init(KGlyphBudget, KGlyphMinimum);
  iGlyphs.iKeyOffset = GlyphKeyOffset();
  iVariantGlyphs.Init(KGlyphBudget, KGlyphMinimum);
}

CRenderCaches::~CRenderCaches() {
  // Glyphs hold locks on instances: they go first.
  iGlyphs.Destroy();
  iVariantGlyphs.Destroy();
  iFontInstances.Destroy();
}

// Sizing the hash can fail, which a constructor cannot report, so it happens here. On failure the
// half-built object is deleted and null is returned with the error set.
CRenderCaches* CRenderCaches::New(int32_t* err) {
  *err = 0;
  CRenderCaches* c = new CRenderCaches;
  if (!c) {
    *err = KErrNoMemory;
    return nullptr;
  }
  *err = c->iGlyphs.SetHashSize(ExpectedCountFor(KGlyphHashBuckets), nullptr);
  if (*err) {
    delete c;
    return nullptr;
  }
  return c;
}

// Refuses while a run holds glyphs. Otherwise glyphs go before the instances they lock, and the
// new generation tells font handles that their instance pointers are stale.
int32_t CRenderCaches::Purge() {
  if (iBusy > 0) return KErrCachesBusy;
  iGlyphs.Clear();
  iVariantGlyphs.Clear();
  iFontInstances.Clear();
  ++iGeneration;
  return 0;
}

void CRenderCaches::PurgeGlyphCaches() {
  iGlyphs.Clear();
  iVariantGlyphs.Clear();
}

// Evicting glyphs first drops their locks, so more instances can go. The generation moves only
// when an instance was actually evicted.
int32_t CRenderCaches::Trim(int32_t bytes) {
  const int32_t glyphs = iGlyphs.Evict(bytes);
  const int32_t instances = iFontInstances.Evict(0x7FFFFFFF);
  if (instances > 0) ++iGeneration;
  return VornBase::SatAdd(glyphs, instances);
}

// The variant cache takes the rounding remainder, so the three shares always sum to n: 101 gives 6
// for instances, 47 for plain glyphs and 48 for variants. Negative budgets count as zero.
void CRenderCaches::SetBudget(int32_t n) {
  if (n < 0) n = 0;
  const int32_t instances = n / 15;
  const int32_t glyphs = (n - instances) / 2;
  iFontInstances.iBudget = instances;
  iGlyphs.iBudget = glyphs;
  iVariantGlyphs.iBudget = n - instances - glyphs;
}

TFontInstance* CRenderCaches::LookupFontInstance(int32_t* err, const VornBase::TFontSpec& spec) {
  *err = 0;
  if (VornBase::MCachedObject* hit = iFontInstances.Find(&spec))
    return static_cast<TFontInstance*>(hit);
  TFontInstance* instance = new TFontInstance(spec);
  if (!instance) {
    *err = KErrNoMemory;
    return nullptr;
  }
  const int32_t before = iFontInstances.Count();
  *err = iFontInstances.Insert(instance);
  if (*err) {
    delete instance;
    return nullptr;
  }
  // A successful insert adds one entry, so a count that did not grow (say 8 before and 8 after)
  // means another instance was evicted, and handles must look theirs up again.
  if (iFontInstances.Count() <= before) ++iGeneration;
  return instance;
}

// Both glyph caches share KGlyphBudget. The excess is evicted from the other cache, so the glyph
// just inserted survives for the caller. On an insert error the glyph still belongs to the caller.
void CRenderCaches::InsertGlyph(CGlyph* glyph, bool plain, int32_t* err) {
  VornBase::TObjectCache& own = plain ? iGlyphs : iVariantGlyphs;
  VornBase::TObjectCache& other = plain ? iVariantGlyphs : iGlyphs;
  *err = own.Insert(glyph);
  if (*err) return;
  const int64_t total = int64_t(iGlyphs.TotalCost()) + iVariantGlyphs.TotalCost();
  if (total > KGlyphBudget) other.Evict(int32_t(total - KGlyphBudget));
}

CGlyph* CRenderCaches::GetGlyph(int32_t* err, CRenderingEngine* engine, CTypeface* typeface,
                                int32_t code, int32_t r1, int32_t r2, TFontInstance* instance,
                                const VornBase::TFontSpec& spec, int32_t stamp,
                                int32_t allowFallback) {
  *err = 0;
  // Masking r2 keeps a negative value from overwriting r1's half: r1 = 1, r2 = -1 packs to
  // 0x0001FFFF.
  const int32_t request = int32_t((uint32_t(r1) << 16) | uint32_t(r2 & 0xFFFF));
  const bool plain = r1 == 0 && r2 == 0 && typeface->iOrientation != 4;
  const int32_t key[3] = {code, int32_t(uint32_t(uintptr_t(instance))), request};

  VornBase::MCachedObject* hit = plain ? iGlyphs.Find(key) : iVariantGlyphs.Find(key);
  if (hit) {
    CGlyph* g = static_cast<CGlyph*>(hit);
    // The key does not record allowFallback, so a cached fallback glyph has to be refused here
    // when the caller does not want one.
    if (allowFallback || !(g->iFlags & KGlyphFromFallback)) return g;
    *err = KErrNoGlyph;
    return nullptr;
  }

  const bool blank = IsBlank(code);
  uint32_t applied = 0;
  CGlyph* g;
  // A negative code names its typeface in bits 16 to 30: 0x80030041 selects id 3. This path
  // bypasses the typeface argument and its fallback.
  if (code < 0) {
    CTypeface* t = engine->TypefaceById((code >> 16) & 0x7FFF);
    if (!t) {
      *err = KErrNoGlyph;
      return nullptr;
    }
    t->Prepare(engine, spec, stamp);
    g = t->CreateGlyph(err, engine, code, r1, r2, &applied);
  } else {
    g = typeface->CreateGlyphWithFallback(err, engine, code, r1, r2, spec, stamp, allowFallback,
                                          &applied);
  }
  if (!g) {
    if (*err == 0) *err = KErrNoGlyph;
    return nullptr;
  }

  // The key words must be in place before InsertGlyph, because later lookups compare them with key
  // above.
  g->iKey[0] = code;
  g->iKey[2] = request;
  // Records the instance and takes the glyph's lock on it.
  g->SetInstance(instance);

  // After a fallback this can differ from the typeface argument, so native data and effects follow
  // the glyph's real owner.
  CTypeface* owner = g->iTypeface;
  if (owner && (owner->iFlags & KTypefaceNativeGlyphs) && instance) {
    TNativeEntry* entry = instance->NativeEntry(owner);
    CFontInstanceData* held = entry ? entry->iObject : nullptr;
    int32_t e = 0;
    CFontInstanceData* answer = owner->NativeGlyphInfo(&e, held, g);
    // The old object is deleted only once its replacement is stored. If either call fails, the
    // entry keeps the old one and the unused answer is deleted.
    if (!e && answer != held) {
      e = instance->SetNativeObject(owner, answer);
      if (!e) delete held;
    }
    if (e) {
      if (answer != held) delete answer;
      delete g;
      *err = e;
      return nullptr;
    }
  }

  if (owner && engine->EffectRegistry()) {
    const uint32_t rendering = owner->iCurrent.words[0];
    // Only effects that creation did not already apply are passed on: rendering 6 with applied 2
    // leaves 4.
    if (rendering != applied && !blank) {
      uint32_t done = 0;
      *err = engine->EffectRegistry()->Apply(engine, owner->iVerticalPixelSize, g,
                                             rendering & ~applied, &done);
      if (*err) {
        delete g;
        return nullptr;
      }
    }
  }

  // Insertion comes last so that only finished glyphs are cached. Until it succeeds, every failure
  // path must delete g itself.
  InsertGlyph(g, plain, err);
  if (*err) {
    delete g;
    return nullptr;
  }
  return g;
}

}  // namespace VornRender
