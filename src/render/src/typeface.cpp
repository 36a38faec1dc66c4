// Typeface, glyph and font resource bases.
#include "vornrender/typeface.h"

#include <cstring>
#include <new>

#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"

namespace VornRender {

namespace {

// Code units are compared exactly, so names that differ only in case count as different.
bool SameName(const VornBase::TString& a, const VornBase::TString& b) {
  if (a.Length() != b.Length()) return false;
  const char16_t* pa = a.Data();
  const char16_t* pb = b.Data();
  for (int32_t i = 0; i < a.Length(); ++i)
    if (pa[i] != pb[i]) return false;
  return true;
}

// Negating INT32_MIN would overflow, so it is mapped to INT32_MAX.
inline VornBase::TFixed Abs(VornBase::TFixed v) { return v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v; }

}  // namespace

// ---- instance values ----

bool TInstanceValues::operator==(const TInstanceValues& o) const {
  if (size != o.size || scale != o.scale || italic != o.italic) return false;
  for (int i = 0; i < 5; ++i)
    if (words[i] != o.words[i]) return false;
  return transform == o.transform;
}

// Name, style and family class are not carried over. To leaves those fields of its target alone,
// so callers that need them set them separately.
void TInstanceValues::From(const VornBase::TFontSpec& s) {
  size = s.iSize;
  scale = s.iScale;
  italic = s.iByte;
  for (int i = 0; i < 5; ++i) words[i] = uint32_t(s.iWords[i]);
  transform = s.iTransform;
}

void TInstanceValues::To(VornBase::TFontSpec* s) const {
  s->iSize = size;
  s->iScale = scale;
  s->iByte = italic;
  for (int i = 0; i < 5; ++i) s->iWords[i] = int32_t(words[i]);
  s->iTransform = transform;
}

void TInstanceRecord::From(const TInstanceValues& v) {
  size = v.size;
  scale = v.scale;
  italic = v.italic;
  for (int i = 0; i < 5; ++i) words[i] = v.words[i];
  transform = v.transform;
}

// ---- font instances ----

int32_t TFontInstance::Matches(const void* key) const {
  // The key is an untyped TFontSpec. The values are compared through TInstanceValues, and the
  // family class and name, which that type lacks, are added here.
  const VornBase::TFontSpec& s = *static_cast<const VornBase::TFontSpec*>(key);
  TInstanceValues a, b;
  a.From(iSpec);
  b.From(s);
  return a == b && iSpec.iFamilyClass == s.iFamilyClass && SameName(iSpec.iName, s.iName);
}

TFontInstance::~TFontInstance() {
  // The entries form a ring. The head moves on before the entry is unlinked and becomes null for
  // the last one, which is linked to itself. Objects still registered are deleted with their
  // entries.
  while (iNative) {
    TNativeEntry* e = iNative;
    iNative = e->iNext == e ? nullptr : e->iNext;
    e->iPrev->iNext = e->iNext;
    e->iNext->iPrev = e->iPrev;
    delete e->iObject;
    delete e;
  }
}

TNativeEntry* TFontInstance::NativeEntry(const CTypeface* typeface) const {
  TNativeEntry* e = iNative;
  if (!e) return nullptr;
  // The test comes after the step because the walk starts at the head and ends on reaching it
  // again.
  do {
    if (e->iTypeface == typeface) return e;
    e = e->iNext;
  } while (e != iNative);
  return nullptr;
}

// A null object removes the typeface's entry. Neither removal nor replacement deletes the earlier
// object; the destructor deletes only what is registered at that time.
int32_t TFontInstance::SetNativeObject(CTypeface* typeface, CFontInstanceData* object) {
  TNativeEntry* e = NativeEntry(typeface);
  if (!object) {
    if (!e) return 0;
    if (e->iNext == e) {
      iNative = nullptr;
    } else {
      e->iPrev->iNext = e->iNext;
      e->iNext->iPrev = e->iPrev;
      if (iNative == e) iNative = e->iNext;
    }
    delete e;
    return 0;
  }
  if (!e) {
    e = new TNativeEntry;
    if (!e) return KErrNoMemory;
    e->iTypeface = typeface;
    if (!iNative) {
      e->iNext = e->iPrev = e;
      iNative = e;
    } else {
      // The new entry goes in front of the head, which is the tail of the ring. The old tail must
      // be linked to it before iNative->iPrev is overwritten.
      e->iNext = iNative;
      e->iPrev = iNative->iPrev;
      iNative->iPrev->iNext = e;
      iNative->iPrev = e;
    }
  }
  e->iObject = object;
  return 0;
}

// ---- rasterizers and resources ----

CRasterizerLibrary::~CRasterizerLibrary() {
  // The rasterizer was made by code inside the library, so it has to go while the library still
  // exists.
  delete iRasterizer;
  delete iLibrary;
}

CFontResource* CRasterizerLibrary::CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                                      VornBase::MData* data) {
  return iRasterizer->CreateFontResource(err, engine, data);
}

// Either a complete pair is returned or null with *err set. Each failure undoes the steps before
// it, the rasterizer ahead of its library, and an error code is supplied where the callee gave
// none.
CRasterizerLibrary* CRasterizerLibrary::New(int32_t* err, const VornBase::TString& name) {
  *err = 0;
  VornBase::CQeDefLibrary* lib = VornBase::CQeDefLibrary::Create(err, name);
  if (!lib) {
    if (!*err) *err = KErrNoGlyph;
    return nullptr;
  }
  void* entry = lib->Lookup("CreateRasterizer");
  if (!entry) {
    delete lib;
    *err = KErrBadArgument;
    return nullptr;
  }
  CRasterizer* r = reinterpret_cast<TRasterizerEntry>(entry)(err);
  if (!r) {
    delete lib;
    if (!*err) *err = KErrNoMemory;
    return nullptr;
  }
  CRasterizerLibrary* out = new CRasterizerLibrary;
  if (!out) {
    delete r;
    delete lib;
    *err = KErrNoMemory;
    return nullptr;
  }
  out->iRasterizer = r;
  out->iLibrary = lib;
  return out;
}

// The data is deleted with the resource in any case; owns decides only about the typefaces in the
// array.
CFontResource::CFontResource(VornBase::MData* data, bool owns) : iOwns(owns), iData(data) {
  iTypefaces.Init(sizeof(CTypeface*), 4);
}

CFontResource::~CFontResource() {
  // Typefaces are deleted while iData still exists.
  if (iOwns)
    for (int32_t i = 0; i < iTypefaces.iCount; ++i) delete At(i);
  iTypefaces.Reset();
  delete iData;
}

// On failure the typeface is not in the array, so the destructor will not delete it and it stays
// with the caller.
int32_t CFontResource::AddTypeface(CTypeface* t) { return iTypefaces.Append(&t) ? KErrNoMemory : 0; }

// If the data refuses the value, no typeface is reset.
int32_t CFontResource::Reset(int32_t value) {
  if (iData) {
    int32_t e = iData->Hook6(value);
    if (e) return e;
  }
  for (int32_t i = 0; i < iTypefaces.iCount; ++i) At(i)->ResetInstance();
  return 0;
}

void CFontResource::ReleaseInstances() {
  for (int32_t i = 0; i < iTypefaces.iCount; ++i) At(i)->ReleaseInstance();
}

// ---- typefaces ----

CTypeface::CTypeface(MTypefaceEngine* engine) {
  iNumber = engine ? engine->NextObjectNumber() : 0;
  // A lone typeface is a ring of one, so walks over iNext need no null check.
  iNext = this;
  iFallbacks.Init(sizeof(TFallbackEntry), 4);
  iMetrics.Clear();
}

// The fallback entries only point to typefaces, which are not deleted here.
CTypeface::~CTypeface() { iFallbacks.Reset(); }

// Splices the whole ring of other in behind this typeface: A-B joined with C-D gives A-C-D-B. The
// two rings must be separate, as joining a ring with itself can split it.
void CTypeface::JoinRing(CTypeface* other) {
  CTypeface* last = other;
  while (last->iNext != other) last = last->iNext;
  last->iNext = iNext;
  iNext = other;
}

void CTypeface::AdjustMatrix(const int32_t* source, int32_t* destination) {
  std::memcpy(destination, source, 16 * sizeof(int32_t));
}

// The base class does not split: the whole size is the base and nothing is left for emboldening.
void CTypeface::SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) {
  *baseSize = size;
  *amount = 0;
}

void CTypeface::GetDesignMetrics(int32_t* record) {
  // Only entries 1 and 2 are written, so the caller has to initialise the others. Both are 16.16
  // values; the space advance is in whole pixels and is shifted to match.
  record[1] = iHorizontalPixelSize;
  record[2] = VornBase::WrapShl(iMetrics.iMetric[KMetricSpaceAdvance], 16);
}

// A null sink just asks for the length. If an append fails, the sink holds part of the name while
// *length already has the full count.
int32_t CTypeface::GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind, int32_t* length) {
  *length = 0;
  if (sink) sink->Clear();
  if (kind != 1) return 0;
  *length = iSpec.iName.Length();
  if (sink) {
    const char16_t* p = iSpec.iName.Data();
    for (int32_t i = 0; i < iSpec.iName.Length(); ++i) {
      int32_t e = sink->Append(p[i]);
      if (e) return e;
    }
  }
  return 0;
}

void CTypeface::Prepare(MTypefaceEngine* engine, const VornBase::TFontSpec& spec, int32_t stamp) {
  // The stamp stands for a spec seen before, so repeated calls for the same request end here.
  if (stamp == iInstanceStamp) return;
  TInstanceValues l;
  l.From(spec);
  if (!SameName(spec.iName, iSpec.iName)) engine->FamilyNameHook(&l, spec.iName, iSpec.iName);
  const uint32_t req = spec.iStyle, face = iSpec.iStyle;
  // What the request asks for and the face lacks is turned into rendering flags, so that it can be
  // synthesized. Values already set in the request are not overridden.
  if (req != face) {
    if (l.italic == 0 && (req & VornBase::KStyleItalic) && !(face & VornBase::KStyleItalic))
      l.italic = 1;
    // The weight is the low byte of the style, and a face that states none counts as 64, so a
    // request for 64 adds nothing to it.
    uint32_t reqWeight = req & 0xFF, faceWeight = face & 0xFF;
    if (faceWeight == 0) faceWeight = 64;
    if ((l.words[0] & KRenderWeightMask) == 0 && reqWeight != 0 && reqWeight != faceWeight)
      l.words[0] |= reqWeight;
    if ((req & VornBase::KStyleMonospace) && !(face & VornBase::KStyleMonospace))
      l.words[0] |= KRenderMonospace;
    if ((spec.iFamilyClass & 0x40000000u) && !(iSpec.iFamilyClass & 0x40000000u))
      l.words[0] |= KRenderHan;
    // These are style bits 10 to 13, the same ones that CreateGlyphWithFallback masks with 0x3C00.
    l.words[0] = (l.words[0] & ~(0xFu << KRenderStyleShift)) | (((req >> 10) & 0xFu) << KRenderStyleShift);
    iSynthetic = (req & 0x80000u) && !(face & 0x80000u) ? 1 : 0;
  }
  // The amount is stored plus one, so that zero can mean "none"; SetEmbolden reads it back from
  // the top byte. For a scalable face, size 20 split to base 18 gives amount 2, stored as 3.
  if (l.words[0] & KRenderSplitEmbolden) {
    int32_t base = l.size, amount = 0;
    SplitEmboldenedSize(l.size, &base, &amount);
    const int32_t requested = l.size;
    l.size = base;
    l.words[0] &= ~(KRenderSplitEmbolden | 0xFF000000u);
    if (iFlags & KTypefaceScalable) amount = requested - base;
    if (amount >= 0 && amount <= 254) l.words[0] |= uint32_t(amount + 1) << KRenderAmountShift;
  }
  // A typeface prepared before with the same values keeps its instance, and its fallback spec as
  // well. A stamp of 0 means there is nothing to keep yet.
  if (iInstanceStamp != 0 && l == iCurrent) return;
  iCurrent = l;

  // The image of the origin is subtracted, so a translation has no influence on the direction of
  // the baseline.
  VornBase::TPoint p1, p0;
  l.transform.TransformPoint(&p1, 1024, 0);
  l.transform.TransformPoint(&p0, 0, 0);
  const int32_t dx = p1.iX - p0.iX, dy = p1.iY - p0.iY;
  // Values 0 to 3 are exact quarter turns. Any other direction gives 4, and so does a transform
  // that collapses the baseline to a point.
  if (dy == 0 && dx > 0)
    iOrientation = 0;
  else if (dy == 0 && dx < 0)
    iOrientation = 2;
  else if (dx == 0 && dy > 0)
    iOrientation = 1;
  else if (dx == 0 && dy < 0)
    iOrientation = 3;
  else
    iOrientation = 4;
  iRotation = VornBase::TTransform();
  // The turn goes into iRotation, and the same turn taken back from the transform leaves scale and
  // slant in iResidual.
  iRotation.Rotate(dx, dy);
  iResidual = l.transform;
  iResidual.Rotate(dx, -dy);
  // Rotating back leaves rounding noise. A scale within 1/256 of one becomes exactly one, such as
  // 0xFF80 to 0x10000, and zero also becomes one, so that the pixel sizes below do not vanish.
  auto snapUnit = [](VornBase::TFixed v) {
    VornBase::TFixed m = Abs(v);
    if (m == 0) m = 0x10000;
    if (m >= 0xFF00 && m <= 0x10100) m = 0x10000;
    return v < 0 ? -m : m;
  };
  iResidual.iA = snapUnit(iResidual.iA);
  iResidual.iD = snapUnit(iResidual.iD);
  if (Abs(iResidual.iB) <= 40) iResidual.iB = 0;
  if (Abs(iResidual.iC) <= 40) iResidual.iC = 0;
  // The members were changed directly, so the cached identity state has to be brought up to date.
  iResidual.UpdateIdentity();

  // Sizes are 16.16 pixels: size 12 with a vertical scale of 2.0 gives 24.0.
  iVerticalPixelSize = VornBase::FixMul(VornBase::WrapShl(l.size, 16), Abs(iResidual.iD));
  iHorizontalPixelSize = VornBase::FixMul(VornBase::WrapShl(l.size, 16), Abs(iResidual.iA));
  // A scale that rounds to zero is taken as not given.
  if (((l.scale + 0x8000) >> 16) != 0 && l.scale != 0x10000)
    iHorizontalPixelSize = VornBase::FixMul(iHorizontalPixelSize, l.scale);
  VornBase::TFixed ax = 0x10000, ay = 0, bx = 0, by = 0;
  iResidual.Apply(&ax, &ay);
  iResidual.Apply(&bx, &by);
  iHorizontalScale = VornBase::WrapSub(ax, bx);  // the translation cancels

  PrepareInstance(engine);
  int32_t* m = iMetrics.iMetric;
  // The extra descent grows until the underline fits: offset 3, thickness 2 and descent 4 need 1
  // more pixel.
  int32_t u = m[KMetricUnderlineOffset] + m[KMetricUnderlineThickness] - m[KMetricDescent];
  if (u > m[KMetricExtraDescent]) m[KMetricExtraDescent] = u;
  // The stamp is recorded last, once the instance matches it. Zeroing iFallbackStamp makes
  // CreateGlyphWithFallback rebuild its spec.
  iInstanceStamp = stamp;
  iFallbackStamp = 0;
}

void CTypeface::SetEmbolden(int32_t width, int32_t height, int32_t derive) {
  const uint32_t r = iCurrent.words[0];
  int32_t* m = iMetrics.iMetric;
  // An empty top byte means no amount was requested, so the typeface's own values apply.
  if (r < 0x1000000u) {
    m[KMetricEmboldenWidth] = width;
    m[KMetricExtraDescent] = height;
    return;
  }
  int32_t amount = int32_t(r >> 24);
  int32_t w = amount - 1, extra = 0;
  // If the descent has room to grow, one pixel of the amount goes there: a top byte of 3 gives
  // width 1 and extra descent 1 instead of width 2 and 0.
  if (derive && amount >= 3 && m[KMetricDescent] < m[KMetricMaxDescent]) {
    w = amount - 2;
    extra = 1;
  }
  m[KMetricEmboldenWidth] = w;
  m[KMetricExtraDescent] = extra;
  // When the result equals the typeface's own values, the amount makes no difference and is
  // dropped from the current values.
  if (w == width && extra == height) iCurrent.words[0] &= 0x00FFFFFFu;
}

void CTypeface::GetChainMetrics(MTypefaceEngine* engine, VornBase::TFontMetrics* out) {
  *out = iMetrics;
  // This typeface must have been prepared already: its current values and stamp are handed to the
  // rest of the ring, whose metrics are then merged into its own.
  VornBase::TFontSpec spec(iSpec);
  iCurrent.To(&spec);
  for (CTypeface* p = iNext; p != this; p = p->iNext) {
    p->Prepare(engine, spec, iInstanceStamp);
    out->Merge(p->iMetrics);
  }
}

namespace {
// The ranges also take in zero-width characters, line separators and direction controls, which can
// thus get an empty glyph when no face has one.
bool IsWhiteSpace(int32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || c == 0x3000 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F);
}
}  // namespace

CGlyph* CTypeface::CreateGlyphInRing(int32_t* err, MTypefaceEngine* engine, int32_t code,
                                     int32_t r1, int32_t r2, const VornBase::TFontSpec& spec,
                                     int32_t stamp, uint32_t* appliedOut) {
  *err = 0;
  if (appliedOut) *appliedOut = 0;
  if (!(code == 0x20 && (iFlags & KTypefaceSynthesizeSpace))) {
    CTypeface* p = this;
    do {
      // The first typeface is tried even if it reports no glyph, the others only if they have the
      // code. Only KErrNoGlyph lets the search go on; another error ends it.
      if (p == this || p->HasGlyph(code)) {
        p->Prepare(engine, spec, stamp);
        uint32_t applied = 0;
        CGlyph* g = p->CreateGlyph(err, engine, code, r1, r2, &applied);
        if (g) {
          if (appliedOut) *appliedOut = applied;
          return g;
        }
        if (*err != KErrNoGlyph) return nullptr;
      }
      p = p->iNext;
    } while (p != this);
    if (!IsWhiteSpace(code)) return nullptr;
  }
  // A synthesized white-space glyph: no bitmap, only an advance.
  Prepare(engine, spec, stamp);
  int32_t design[4] = {};
  GetDesignMetrics(design);
  int32_t advance;
  const bool mono = (iCurrent.words[0] & KRenderMonospace) || (spec.iStyle & VornBase::KStyleMonospace);
  if (code == 0x20 || code == 0xA0 || mono) {
    advance = design[2];
  } else if (code == 0x3000) {
    advance = design[1];
  } else {
    // The divisor applies to the horizontal pixel size. At 24 pixels U+2004 gets 8 and the default
    // half gives 12, while the huge divisor brings the zero-width codes down to 0.
    int32_t div = 2;
    if (code == 0x2001 || code == 0x2003)
      div = 1;
    else if (code == 0x2004)
      div = 3;
    else if (code == 0x2005)
      div = 4;
    else if (code == 0x2006 || (code >= 0x2008 && code <= 0x200A))
      div = 6;
    else if (code >= 0x200B && code <= 0x202E)
      div = 0x7FFFFFFF;
    advance = design[1] / div;
  }
  CBitmapGlyph* g = new CBitmapGlyph(this, nullptr);
  if (!g) {
    *err = KErrNoMemory;
    return nullptr;
  }
  g->iMetrics = TGlyphMetrics{0, 0, advance, 0, 0};
  *err = 0;
  return g;
}

CGlyph* CTypeface::TryTypeface(int32_t* err, MTypefaceEngine* engine, CTypeface* t, int32_t code,
                               int32_t r1, int32_t r2, const VornBase::TFontSpec& spec,
                               int32_t stamp, uint32_t* applied) {
  // Without a typeface *err stays as it was, so the caller can go straight to its next candidate.
  if (!t) return nullptr;
  return t->CreateGlyphInRing(err, engine, code, r1, r2, spec, stamp, applied);
}

CGlyph* CTypeface::CreateGlyphWithFallback(int32_t* err, MTypefaceEngine* engine, int32_t code,
                                           int32_t r1, int32_t r2, const VornBase::TFontSpec& spec,
                                           int32_t stamp, int32_t allowFallback,
                                           uint32_t* applied) {
  CGlyph* g = CreateGlyphInRing(err, engine, code, r1, r2, spec, stamp, applied);
  // Other typefaces are asked only when the glyph is missing; a real failure such as lack of
  // memory goes back at once.
  if (g || !allowFallback || (*err != 0 && *err != KErrNoGlyph)) return g;

  uint32_t script;
  // CJK punctuation and full-width forms are looked up under the bit that ProbeScripts sets for
  // U+4E00, so they come from the same fallback as the ideographs.
  if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x3200 && code <= 0x32FF) ||
      (code >= 0xFF01 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFEE)) {
    script = 0x40000000u;
  } else {
    script = VornBase::GetScriptFlag(code);
    if (script == 0x80000000u) script = 1;
  }
  const uint32_t style = spec.iStyle & 0x3C00u;
  // The fallback spec follows the request: it is rebuilt whenever the
  // typeface was prepared anew (its stamp is then 0), also when table
  // entries exist already.
  if (iFallbackStamp == 0) {
    iFallbackSpec.iStyle = spec.iStyle;
    iFallbackSpec.iFamilyClass = spec.iFamilyClass;
    iFallbackSpec.iName = spec.iName;
    TInstanceValues v;
    v.From(spec);
    v.To(&iFallbackSpec);
    iFallbackStamp = engine->NewStamp();
    // The size and the amount come from the finished preparation, with the split flag cleared, so
    // a fallback typeface does not split the size a second time.
    iFallbackSpec.iSize = iCurrent.size;
    uint32_t w0 = uint32_t(iFallbackSpec.iWords[0]);
    w0 = (w0 & 0x00FFFFFFu & ~KRenderSplitEmbolden) | (iCurrent.words[0] & 0xFF000000u);
    iFallbackSpec.iWords[0] = int32_t(w0);
    iFallbackSpec.iWords[3] = int32_t(iCurrent.words[3]);
  }
  TFallbackEntry* entry = nullptr;
  for (int32_t i = 0; i < iFallbacks.iCount; ++i) {
    TFallbackEntry& e = iFallbacks.Item<TFallbackEntry>(i);
    // One common script bit is enough, but all requested style bits must be covered.
    if ((e.scripts & script) && (e.style & style) == style) {
      entry = &e;
      break;
    }
  }
  if (!entry) {
    // The script stands in the family class only during this call and is cleared again before the
    // spec is used to make glyphs.
    iFallbackSpec.iFamilyClass = script;
    int32_t e = 0;
    CTypeface* t = engine->ResolveTypeface(&e, iFallbackSpec, -1);
    iFallbackSpec.iFamilyClass = 0;
    if (!t) {
      *err = KErrNoGlyph;
      return nullptr;
    }
    // If the engine comes back with this typeface, its ring has already failed, so no entry is
    // made and the search moves on to the last resort.
    if (t != this) {
      for (int32_t i = 0; i < iFallbacks.iCount && !entry; ++i) {
        TFallbackEntry& f = iFallbacks.Item<TFallbackEntry>(i);
        // A typeface already in the table has its entry widened by the new script and style, so it
        // is listed once.
        if (f.typeface == t) {
          f.scripts |= script;
          f.style |= style;
          entry = &f;
        }
      }
      if (!entry) {
        TFallbackEntry f{t, script, style};
        if (iFallbacks.Append(&f)) {
          *err = KErrNoMemory;
          return nullptr;
        }
        // The pointer is taken from the array after the append, since f is local to this block.
        entry = &iFallbacks.Item<TFallbackEntry>(iFallbacks.iCount - 1);
      }
    }
  }
  if (entry)
    g = TryTypeface(err, engine, entry->typeface, code, r1, r2, iFallbackSpec, iFallbackStamp,
                    applied);
  if (!g && iLastResort)
    g = TryTypeface(err, engine, iLastResort, code, r1, r2, iFallbackSpec, iFallbackStamp, applied);
  if (!g) {
    int32_t e = 0;
    // The last attempt asks for this very code instead of a script. Its typeface is remembered and
    // tried before the next such query, even if it failed to give this glyph.
    CTypeface* t = engine->ResolveTypeface(&e, iFallbackSpec, code);
    if (t) {
      t->Prepare(engine, iFallbackSpec, iFallbackStamp);
      g = t->CreateGlyphInRing(err, engine, code, r1, r2, iFallbackSpec, iFallbackStamp, applied);
      iLastResort = t;
    }
  }
  if (!g) {
    if (!*err) *err = KErrNoGlyph;
    return nullptr;
  }
  *err = 0;
  g->iFlags |= KGlyphFromFallback;
  return g;
}

void CTypeface::ProbeScripts() {
  // One sample character stands for each script. The table covers bits 0 to 30; a face with just
  // U+0041 and U+4E00 gets 0x40000001.
  static const struct {
    uint16_t code;
    uint8_t bit;
  } kProbes[] = {
      {0x0041, 0},  {0x0391, 1},  {0x0410, 2},  {0x0531, 3},  {0x05D0, 4},  {0x0627, 5},
      {0x0710, 6},  {0x0780, 7},  {0x0905, 8},  {0x0985, 9},  {0x0A05, 10}, {0x0A85, 11},
      {0x0B05, 12}, {0x0B85, 13}, {0x0C05, 14}, {0x0C85, 15}, {0x0D05, 16}, {0x0D85, 17},
      {0x0E01, 18}, {0x0E81, 19}, {0x0F40, 20}, {0x1000, 21}, {0x10D0, 22}, {0x1200, 24},
      {0x1780, 25}, {0x1820, 26}, {0x3042, 27}, {0x30A2, 28}, {0x3105, 29}, {0x4E00, 30},
      {0xAC00, 23},
  };
  uint32_t mask = 0;
  for (const auto& p : kProbes)
    if (HasGlyph(p.code)) mask |= 1u << p.bit;
  iSpec.iFamilyClass = mask;
}

// ---- glyphs ----

CGlyph::CGlyph(CTypeface* typeface) : iTypeface(typeface) {
  iKey[0] = -1;
  iKey[1] = 0;
  iKey[2] = 0;
  if (typeface) {
    const int32_t* m = typeface->iMetrics.iMetric;
    // The typeface's metrics are copied now, so it has to be prepared for the right instance
    // before the glyph is made.
    iAscent = int16_t(m[KMetricAscent] + m[KMetricEmboldenWidth]);
    iDescent = int16_t(m[KMetricDescent] + m[KMetricExtraDescent]);
    iUnderline = int16_t(m[KMetricUnderlineOffset]);
  }
}

CGlyph::~CGlyph() {
  // A glyph with an instance in its key holds one lock on it, taken in SetInstance, and gives it
  // back here.
  if (iKey[1]) {
    TFontInstance* fi = reinterpret_cast<TFontInstance*>(uintptr_t(uint32_t(iKey[1])));
    --fi->iLockCount;
  }
  VornBase::Free(iExtra);
}

void CGlyph::SetInstance(TFontInstance* instance) {
  // The old instance is unlocked before the key is overwritten, as the key is the only record of
  // it. Passing null just releases.
  if (iKey[1]) --reinterpret_cast<TFontInstance*>(uintptr_t(uint32_t(iKey[1])))->iLockCount;
  iKey[1] = int32_t(uint32_t(uintptr_t(instance)));
  if (instance) ++instance->iLockCount;
}

// The key is three 32-bit words, so the caller must supply 12 readable bytes in the layout of
// iKey.
int32_t CGlyph::Matches(const void* key) const { return std::memcmp(key, iKey, 12) == 0; }

TBitmap* NewBitmap(int32_t* err, int32_t format, int32_t width, int32_t height) {
  *err = 0;
  if (width < 0 || height < 0 || (format & KFormatPacked)) {
    *err = KErrBadArgument;
    return nullptr;
  }
  // A sub-pixel format takes 3 bits for a pixel. Rows are rounded up to whole bytes: 10 pixels
  // need 2 bytes at 1 bit and 4 bytes at 3 bits.
  const uint32_t bpp = (format & KFormatSubpixelFlag) ? 3u : uint32_t((format & KFormatDepthMask) + 1);
  uint32_t bits, stride, bytes;
  if (!VornBase::CheckedMulSize(uint32_t(width), bpp, &bits) ||
      !VornBase::CheckedAddSize(bits, 7, &bits)) {
    *err = KErrNoMemory;
    return nullptr;
  }
  stride = bits / 8;
  if (!VornBase::CheckedMulSize(stride, uint32_t(height), &bytes)) {
    *err = KErrNoMemory;
    return nullptr;
  }
  void* rec = VornBase::Alloc(sizeof(TBitmap));
  // At least one byte is requested, so a null result means failure even for an empty bitmap.
  uint8_t* data = static_cast<uint8_t*>(VornBase::Alloc(bytes ? bytes : 1));
  if (!rec || !data) {
    VornBase::Free(rec);
    VornBase::Free(data);
    *err = KErrNoMemory;
    return nullptr;
  }
  // Callers rely on the cleared bits: FromSubpixel only sets those that are on.
  std::memset(data, 0, bytes ? bytes : 1);
  TBitmap* b = new (rec) TBitmap;
  b->format = format;
  b->width = width;
  b->height = height;
  b->stride = int32_t(stride);
  b->data = data;
  return b;
}

void DeleteBitmap(TBitmap* b) {
  if (!b) return;
  VornBase::Free(b->data);
  VornBase::Free(b);
}

CBitmapGlyph::CBitmapGlyph(CTypeface* typeface, TBitmap* bitmap) : CGlyph(typeface), iBitmap(bitmap) {
  // The glyph owns the bitmap. One without any width is dropped at once, and the glyph then draws
  // nothing but keeps its metrics.
  if (iBitmap && iBitmap->stride == 0) {
    DeleteBitmap(iBitmap);
    iBitmap = nullptr;
  }
}

CBitmapGlyph::~CBitmapGlyph() { DeleteBitmap(iBitmap); }

int32_t CBitmapGlyph::Cost() const {
  int32_t c = CGlyph::Cost();
  if (iBitmap) c += 20 + int32_t(iBitmap->DataSize());
  return c;
}

int32_t CBitmapGlyph::Draw(MGlyphTarget* target, int32_t x, int32_t y) {
  if (!iBitmap) return 0;
  // Saturating: a glyph far outside stays outside.
  return target->DrawBitmap(*iBitmap, VornBase::SatAdd(x, iMetrics.xOffset),
                            VornBase::SatAdd(y, iMetrics.yOffset));
}

// Takes over the new bitmap, which must not be the current one, as that is deleted. Height growth
// is split evenly: from 10 to 14 rows moves yOffset by -2. A width from 8 to 11 with widen adds
// 3.0 to the advance.
void CBitmapGlyph::ReplaceBitmap(TBitmap* bitmap, int32_t widen, int32_t dx) {
  const int32_t nw = bitmap ? bitmap->width : 0, nh = bitmap ? bitmap->height : 0;
  const int32_t w = nw - iMetrics.width;
  const int32_t h = (nh - iMetrics.height) / 2;
  DeleteBitmap(iBitmap);
  iBitmap = bitmap;
  iMetrics.xOffset -= dx;
  iMetrics.yOffset -= h;
  if (widen) iMetrics.advance += VornBase::WrapShl(w, 16);
  iMetrics.width = nw;
  iMetrics.height = nh;
  if (iExtra) {
    iExtra->xOffset -= dx;
    iExtra->yOffset -= h;
    if (widen) iExtra->advance += VornBase::WrapShl(w, 16);
    iExtra->width += w;
    iExtra->height += w;
  }
}

namespace {
// A sub-pixel bitmap as a plain 1-bit bitmap three times as wide.
TBitmap* FromSubpixel(int32_t* err, const TBitmap& src) {
  TBitmap* out = NewBitmap(err, KFormat1Bit, src.width * 3, src.height);
  if (!out) return nullptr;
  PackedBitmapReader r;
  r.Init(src, 0, 0, 0, 255, nullptr, nullptr);
  while (r.Next()) {
    // Bits 3 to 5 hold the three sub-pixels, the leftmost in the highest. Pixel 5 with only that
    // one set turns on column 15, the last bit of byte 1.
    uint32_t own = (r.Value() >> 3) & 7u;
    for (int k = 0; k < 3; ++k) {
      if (!((own >> (2 - k)) & 1u)) continue;
      int32_t x = r.X() * 3 + k;
      out->data[size_t(r.Y()) * out->stride + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
  }
  return out;
}
}  // namespace

// Returns a blank bitmap in a format fit for the effect, and the caller fills it. A glyph without
// a bitmap gives null with *err at 0.
TBitmap* CBitmapGlyph::NewEffectBitmap(int32_t* err, int32_t extraWidth, int32_t extraHeight,
                                       int32_t widenDepth, int32_t colour) {
  *err = 0;
  if (!iBitmap) return nullptr;
  const int32_t f = iBitmap->format;
  int32_t format;
  if (colour) {
    format = KFormat32Bit;
  } else if (f & KFormatSubpixelFlag) {
    if (widenDepth) {
      format = KFormat4Bit;
    } else {
      // The glyph's own bitmap is replaced by the one three times as wide, so the extra width is
      // tripled too: width 8 plus 2 becomes 24 plus 6. The replacement stays even if the final
      // allocation fails.
      TBitmap* plain = FromSubpixel(err, *iBitmap);
      if (!plain) return nullptr;
      DeleteBitmap(iBitmap);
      iBitmap = plain;
      format = KFormat1Bit;
      extraWidth *= 3;
    }
  } else if ((f & ~KFormatPacked) == KFormat4Bit) {
    format = KFormat8Bit;
  } else if ((f & KFormatDepthMask) == 0) {
    format = widenDepth ? KFormat8Bit : (f & ~KFormatPacked);
  } else {
    // The packed flag has to go, because NewBitmap refuses it.
    format = f & ~KFormatPacked;
  }
  return NewBitmap(err, format, iBitmap->width + extraWidth, iBitmap->height + extraHeight);
}

int32_t COutlineGlyph::Cost() const {
  int32_t c = CGlyph::Cost();
  // Capacities are counted instead of the used items, since the arrays hold that much memory.
  if (iOutline) c += iOutline->iPoints.iCapacity * 16 + 20 + iOutline->iEnds.iCapacity * 4 + 20;
  return c;
}

int32_t COutlineGlyph::Draw(MGlyphTarget* target, int32_t x, int32_t y) {
  if (!iOutline) return 0;
  // Positions are scaled by 64, and saturation keeps a far-off glyph from wrapping back into view.
  return target->DrawOutline(*iOutline, 6, 1, nullptr, VornBase::SatMul(x, 64),
                             VornBase::SatMul(y, 64));
}

}  // namespace VornRender
