// The rendering engine: set-up in eleven steps, the forwards to the font
// registry and the render caches, the pen, and the shared engine.
#include "vornrender/renderingengine.h"

#include <cstring>

#include "vornbase/globals.h"
#include "vornrender/effectregistry.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/outlinetools.h"
#include "vornrender/penstroke.h"
#include "vornrender/rasterizers.h"
#include "vornrender/shaper.h"

namespace VornRender {

namespace {
// Owns the font registry, the render caches, the rasters, the shapers and the pen, and hands font
// and cache requests on to them. New allocates the engine and Construct fills it in a fixed order;
// if a step fails, the destructor clears up what exists. Calls that would leave cached glyphs
// pointing at removed data purge the caches first and stop if the purge is refused. The pen is a
// round outline that is reset and scaled for each new transform. SharedEngine creates one engine
// on demand behind a global slot, and ReleaseSharedEngine takes it down.
constexpr int32_t KPenRadius = 32;

// The unsigned cast lets one comparison catch both ends: -1 becomes 0xFFFFFFFF and is stored as
// 0xFFFF, as is 0x110000, while 0x10FFFF is kept.
int32_t StoredCode(int32_t code) { return uint32_t(code) > 0x10FFFF ? 0xFFFF : code; }
}  // namespace

// The pen keeps a pointer back to its engine, because its outline, transform and measured size
// live there.
CRenderingEngine::CRenderingEngine() : iPen(this) {}

// Also runs on an engine whose Construct stopped part-way, so the later members may never have
// been made. Caches go before the registry because cached glyphs point into typefaces that the
// registry's resources hold.
CRenderingEngine::~CRenderingEngine() {
  if (iCaches) {
    iCaches->PurgeGlyphCaches();
    delete iCaches;
    iCaches = nullptr;
  }
  CFontRegistry::Delete(iRegistry);
  iRegistry = nullptr;
  DeleteMonoRaster(iMonoRaster);
  DeleteAntiAliasRaster(iAntiAliasRaster);
  delete iShaperSet;
  delete iEffectRegistry;
  delete iEffectWork;
  delete iPenOutline;
  delete iScratchOutline;
  // This record came from VornBase::Alloc, so it goes back through Free and not through delete.
  VornBase::Free(iEGL);
  delete iOneShotFontCache;
}

// Returns 0 or the first error and undoes nothing itself; New deletes the half-built engine. The
// registry must exist before the factory loop, which adds rasterizers to it.
int32_t CRenderingEngine::Construct() {
  int32_t err = 0;
  iOneShotFontCache = new TOneShotFontCache(this);
  if (!iOneShotFontCache) return KErrNoMemory;

  iEGL = static_cast<TEGLRecord*>(VornBase::Alloc(sizeof(TEGLRecord)));
  if (!iEGL) return KErrNoMemory;
  std::memset(iEGL, 0, sizeof(TEGLRecord));

  iRegistry = CFontRegistry::New(&err);
  if (!iRegistry) return err;
  iCaches = CRenderCaches::New(&err);
  if (!iCaches) return err;
  // Both rasters are given the same iRasterWork memory, so one conversion can overwrite what the
  // other left there.
  iMonoRaster = NewMonoRaster(&err, iRasterWork, KRasterWorkBytes);
  // A factory may return null without setting a code. Returning that 0 would look like success, so
  // it is turned into KErrNoMemory.
  if (!iMonoRaster) return err ? err : KErrNoMemory;
  iAntiAliasRaster = NewAntiAliasRaster(&err, iRasterWork, KRasterWorkBytes);
  if (!iAntiAliasRaster) return err ? err : KErrNoMemory;
  // With all mask bits set, the shaper set tries each of its optional shapers.
  iShaperSet = CShaperSet::New(&err, 0xFFFFFFFFu);
  if (!iShaperSet) return err ? err : KErrNoMemory;
  iEffectRegistry = CEffectRegistry::New(&err);
  if (!iEffectRegistry) return err ? err : KErrNoMemory;

  for (int32_t i = 0; i < KRasterizerFactoryCount; ++i) {
    err = 0;
    CRasterizer* r = KRasterizerFactories[i](&err);
    if (!r) {
      // A null rasterizer with an error ends the set-up, but null without one means that the
      // driver is not available, and the loop moves on. That is why err is cleared at the start of
      // each round.
      if (err) return err;
      continue;
    }
    err = iRegistry->AddRasterizer(r, nullptr);
    if (err) {
      // Ownership passes to the registry only when AddRasterizer succeeds, so a refused rasterizer
      // is deleted here.
      delete r;
      return err;
    }
  }

  iPenOutline = new COutline;
  iScratchOutline = new COutline;
  if (!iPenOutline || !iScratchOutline) return KErrNoMemory;
  // Gives both outlines room for eight points. The values do not matter for the pen, since
  // ResetPenOutline overwrites them. A failed AddPoint goes unnoticed in the loop and shows up in
  // the count check after it.
  for (int32_t i = 0; i < 8; ++i) {
    iPenOutline->AddPoint(0, 0, KPointOnCurve);
    iScratchOutline->AddPoint(0, 0, KPointOnCurve);
  }
  if (iPenOutline->PointCount() < 8 || iScratchOutline->PointCount() < 8) return KErrNoMemory;
  ResetPenOutline();
  return 0;
}

// Construct can fail and a constructor cannot return a code, so creation takes two stages. The
// caller gets a complete engine or null, and owns it.
CRenderingEngine* CRenderingEngine::New(int32_t* err) {
  *err = 0;
  CRenderingEngine* e = new CRenderingEngine;
  if (!e) {
    *err = KErrNoMemory;
    return nullptr;
  }
  *err = e->Construct();
  if (*err) {
    delete e;
    return nullptr;
  }
  return e;
}

// ---- fonts ----

int32_t CRenderingEngine::LoadFont(const VornBase::TDataDescriptor& source, CFontResource** id,
                                   const VornBase::TString* family, int32_t explicitOnly,
                                   uint32_t styleValue, uint32_t styleMask, int32_t rendering) {
  // A load leaves nothing dangling, so it goes ahead while the caches are
  // busy (a family requested from inside a layout).
  iCaches->Purge();
  return iRegistry->LoadFontResource(this, source, id, family, explicitOnly, styleValue, styleMask,
                                     rendering);
}

// Looks the resource up before purging, so an unknown pointer costs no cached glyphs.
int32_t CRenderingEngine::UnloadFont(CFontResource* resource) {
  if (!iRegistry->HasResource(resource)) return KErrNotFound;
  // Cached glyphs point into the resource's typefaces: it stays while
  // they cannot be purged.
  const int32_t e = iCaches->Purge();
  // The resource is still loaded at this point, so the caller can try again once the caches are no
  // longer busy.
  if (e) return e;
  return iRegistry->RemoveResource(resource);
}

// Returns 0 whatever the glyph purge reports, and clears the registry's caches in either case.
int32_t CRenderingEngine::PurgeAll() {
  iCaches->Purge();
  iRegistry->PurgeCaches();
  return 0;
}

CFontResource* CRenderingEngine::HasLoadedFont(const void* id) const {
  return iRegistry->HasResource(id);
}
int32_t CRenderingEngine::FontResourceCount() const { return iRegistry->ResourceCount(); }
CFontResource* CRenderingEngine::FontResource(int32_t index) const {
  // The index is checked here and an unusable one gives null, so callers may probe without asking
  // for the count first.
  if (index < 0 || index >= iRegistry->ResourceCount()) return nullptr;
  return iRegistry->Resource(index);
}
CTypeface* CRenderingEngine::TypefaceById(int32_t id) { return iRegistry->TypefaceById(id); }
int32_t CRenderingEngine::Generation() const { return iRegistry->iGeneration; }

CTypeface* CRenderingEngine::FindInstance(const VornBase::TFontSpec& request, int32_t codePoint,
                                          int32_t primary) {
  return iRegistry->Resolve(this, request, codePoint, primary);
}

CTypeface* CRenderingEngine::ResolveTypeface(int32_t* err, const VornBase::TFontSpec& spec,
                                             int32_t codePoint) {
  // A negative code point is passed on as 0. The third argument, primary, is 0 as well.
  CTypeface* t = FindInstance(spec, codePoint < 0 ? 0 : codePoint, 0);
  *err = t ? 0 : KErrNotFound;
  return t;
}

uint32_t CRenderingEngine::FamilyScripts(const VornBase::TString* family,
                                         const uint32_t* style) const {
  return iRegistry->FamilyScripts(family, style);
}
int32_t CRenderingEngine::ListFamilies(VornBase::TArray* list) const {
  return iRegistry->ListFamilies(list);
}
int32_t CRenderingEngine::SetFamilyScripts(const VornBase::TString& family, uint32_t mask) {
  return iRegistry->SetFamilyScripts(family, mask);
}
int32_t CRenderingEngine::AddSubstitution(const VornBase::TString& line) {
  return iRegistry->AddSubstitution(line);
}
void CRenderingEngine::ApplyFamilySubstitution(TInstanceValues* values,
                                               const VornBase::TString& requested,
                                               const VornBase::TString& face) {
  iRegistry->ApplySubstitution(values, requested, face);
}
int32_t CRenderingEngine::ResetFonts(int32_t value) { return iRegistry->ResetResources(value); }

// ---- drivers ----

int32_t CRenderingEngine::AddRasterizer(CRasterizer* rasterizer, CRasterizer** out) {
  return iRegistry->AddRasterizer(rasterizer, out);
}
int32_t CRenderingEngine::AddRasterizerLibrary(const VornBase::TString& name, int32_t flags) {
  return iRegistry->AddRasterizerLibrary(name, flags);
}
int32_t CRenderingEngine::RemoveRasterizer(CRasterizer* rasterizer) {
  return iRegistry->RemoveRasterizer(rasterizer);
}
int32_t CRenderingEngine::RasterizerCount() const { return iRegistry->RasterizerCount(); }
CRasterizer* CRenderingEngine::Rasterizer(int32_t index) const {
  if (index < 0 || index >= iRegistry->RasterizerCount()) return nullptr;
  return iRegistry->Rasterizer(index);
}
CRasterizer* CRenderingEngine::HasRasterizer(CRasterizer* rasterizer) const {
  return iRegistry->HasRasterizer(rasterizer);
}

// ---- caches ----

int32_t CRenderingEngine::HasCachedData() const { return iCaches->iGlyphs.Count(); }
int32_t CRenderingEngine::TrimCaches(int32_t bytes) { return iCaches->Trim(bytes); }
void CRenderingEngine::SetCacheBudget(int32_t bytes) { iCaches->SetBudget(bytes); }

// ---- characters and units ----

int32_t CRenderingEngine::SetReplacementChar(int32_t code) {
  // The setters for special characters return the previous value, so a caller can put it back
  // afterwards.
  const int32_t old = iReplacementChar;
  iReplacementChar = StoredCode(code);
  return old;
}
int32_t CRenderingEngine::SetEllipsisChar(int32_t code) {
  const int32_t old = iEllipsisChar;
  iEllipsisChar = StoredCode(code);
  return old;
}
int32_t CRenderingEngine::SetMaskChar(int32_t code) {
  const int32_t old = iMaskChar;
  iMaskChar = StoredCode(code);
  return old;
}

int32_t CRenderingEngine::UnitInPixels(int32_t v) const {
  // The quotient is 16.16, and adding 0x8000 before the shift rounds it to the nearest whole
  // pixel. With v = 3 and a unit of 2, 0x18000 becomes 0x20000, which gives 2. Exact halves go
  // upwards, so -1.5 gives -1.
  return VornBase::Sar(VornBase::WrapAdd(VornBase::FixDiv(v, iUnit), 0x8000), 16);
}
int32_t CRenderingEngine::SecondUnitInPixels(int32_t v) const {
  return VornBase::Sar(VornBase::WrapAdd(VornBase::FixDiv(v, iSecondUnit), 0x8000), 16);
}

// ---- EGL and drawing support ----

int32_t CRenderingEngine::SetEGLEnvironment(const TEGLRecord& record) {
  // OpenVG objects of cached glyphs belong to the old context: it stays
  // while they cannot be purged.
  const int32_t e = iCaches->Purge();
  if (e) return e;
  // Runs only after the glyph purge has succeeded, and before the new record replaces the old one,
  // so nothing cached under the old context is carried over.
  iRegistry->PurgeCaches();
  *iEGL = record;
  return 0;
}

// Writes a round pen centred on the origin: four on-curve points on the axes, with conic control
// points at the corners between them. Each quarter is one conic, and the pen spans 64 units both
// ways, from -32 to 32.
void CRenderingEngine::ResetPenOutline() {
  // The loop below writes eight points straight into the array, so the storage that Construct set
  // up must be there.
  if (!iPenOutline || iPenOutline->PointCount() < 8) return;
  static const int32_t kPen[8][3] = {
      {0, -KPenRadius, KPointOnCurve},          {KPenRadius, -KPenRadius, KPointConic},
      {KPenRadius, 0, KPointOnCurve},           {KPenRadius, KPenRadius, KPointConic},
      {0, KPenRadius, KPointOnCurve},           {-KPenRadius, KPenRadius, KPointConic},
      {-KPenRadius, 0, KPointOnCurve},          {-KPenRadius, -KPenRadius, KPointConic},
  };
  iPenOutline->iPoints.iCount = 8;
  iPenOutline->iEnds.iCount = 0;
  TOutlinePoint* p = iPenOutline->Points();
  for (int32_t i = 0; i < 8; ++i) {
    p[i].tag = 0;
    p[i].x = kPen[i][0];
    p[i].y = kPen[i][1];
    p[i].type = kPen[i][2];
  }
}

void CRenderingEngine::SetPenTransform(const VornBase::TTransform& transform) {
  // An unchanged transform keeps the outline and the measured size, so repeated SetUp calls with
  // the same size cost little.
  if (transform == iPenTransform) return;
  // Transform works on the points in place. Without this reset the scales would multiply: a factor
  // of 2 following a factor of 3 would leave a pen six times the base size.
  ResetPenOutline();
  iPenTransform = transform;
  if (!iPenOutline) return;
  iPenOutline->Transform(transform);
  VornBase::TRect box;
  TExtremes extremes;
  GetExactBounds(*iPenOutline, &box, &extremes, nullptr);
  // The size is measured on the transformed outline, not taken from the factors, so it stays right
  // for transforms that rotate or skew.
  iPenWidth = VornBase::WrapSub(extremes.rightX, extremes.leftX);
  iPenHeight = VornBase::WrapSub(extremes.bottomY, extremes.topY);
}

// Keeps one work object and hands it out again while a, b and c stay the same. Other values delete
// it, so a pointer from an earlier call must not be used after asking for different ones. The
// engine keeps ownership.
CEffectWork* CRenderingEngine::EffectWork(int32_t* err, int32_t a, int32_t b, int32_t c) {
  *err = 0;
  if (iEffectWork && iEffectWork->IsFor(a, b, c)) return iEffectWork;
  delete iEffectWork;
  iEffectWork = NewEffectWork(err, this, a, b, c);
  // The three values are stored so that the next call can compare against them. If creation
  // failed, the member is null and the next call starts afresh.
  if (iEffectWork) {
    iEffectWork->iA = a;
    iEffectWork->iB = b;
    iEffectWork->iC = c;
  }
  return iEffectWork;
}

// The target's format picks the raster: one bit per pixel goes to the monochrome raster, eight
// bits to the anti-aliased one. A null target or another format is refused before a raster is
// touched.
int32_t CRenderingEngine::ScanConvert(const COutline& outline, TBitmap* target, const TVec* offset,
                                      int32_t options) {
  if (!target) return KErrBadTarget;
  switch (target->format) {
    case KFormat1Bit:
      return RenderMono(iMonoRaster, &outline, target, options, offset);
    case KFormat8Bit:
      return RenderAntiAliasedToBitmap(iAntiAliasRaster, &outline, target, options, offset);
    default:
      return KErrBadTarget;
  }
}

int32_t CRenderingEngine::ScanConvertSpans(const COutline& outline, MRenderSpan* sink,
                                           const TVec* offset, int32_t options) {
  // Spans go to the sink instead of a bitmap, so there is no format to check and the anti-aliased
  // raster is used directly.
  return RenderAntiAliasedToSpans(iAntiAliasRaster, &outline, sink, options, offset);
}

int32_t CRenderingEngine::RegistryFlag() const { return iRegistry ? iRegistry->iReadIntoMemory : 0; }
void CRenderingEngine::SetRegistryFlag(int32_t flag) {
  // Only the low eight bits are stored, so 256 would read back as 0.
  if (iRegistry) iRegistry->iReadIntoMemory = uint8_t(flag);
}

// ---- the engine pen ----

int32_t TEnginePen::SetUp(int32_t width, int32_t height) {
  VornBase::TTransform t;
  // A pure scale with no skew or offset, so the pen stays centred on the origin.
  t.Set(width, 0, 0, height, 0, 0);
  iEngine->SetPenTransform(t);
  return 0;
}
int32_t TEnginePen::PenWidth() const { return iEngine->PenWidth(); }
int32_t TEnginePen::PenHeight() const { return iEngine->PenHeight(); }

int32_t TEnginePen::StrokeRun(COutline* outline, const TOutlinePoint* points, int32_t count,
                              int32_t integerCoordinates) {
  // The flag is turned round on its way: nonzero integerCoordinates becomes 0 for the stroker, and
  // zero becomes 1.
  return StrokeRoundPen(iEngine, points, count, integerCoordinates ? 0 : 1, outline);
}

int32_t TEnginePen::StrokeSegment(COutline* outline, const TOutlinePoint* points, int32_t count,
                                  const TSegmentRecord* previous, TSegmentRecord* current,
                                  int32_t integerCoordinates) {
  // The run's segments, numbered from 0, joined through alternating piece
  // records.
  const int32_t segments = count - 1;
  // A segment needs two points, so a run of none or one adds nothing and still succeeds.
  if (segments < 1) return 0;
  TSegmentRecord records[2];
  const TPieceRecord* prev = nullptr;
  for (int32_t k = 0; k < segments; ++k) {
    // Two local records are enough, because each segment looks back only at the one before it, and
    // alternating keeps that one intact. With three segments, the first writes records[0], the
    // second records[1], and the third writes current if the caller gave one, which leaves the end
    // of the run with the caller.
    TPieceRecord* piece = k == segments - 1 && current
                              ? reinterpret_cast<TPieceRecord*>(current)
                              : reinterpret_cast<TPieceRecord*>(&records[k & 1]);
    const int32_t e = VornRender::StrokeSegment(iEngine, points[k], points[k + 1],
                                                integerCoordinates ? 0 : 1, outline, k, segments,
                                                piece, prev);
    // Stops at the first failure; pieces already added to the outline stay there.
    if (e) return e;
    prev = piece;
  }
  (void)previous;
  return 0;
}

// ---- the shared engine ----

namespace {
// The global slot points at this holder and not at the engine, so the slot can exist while no
// engine has been built.
struct TEngineHolder {
  CRenderingEngine* iEngine;
};
}  // namespace

// Returns the process's engine, making it on first use, or null on failure. The caller does not
// own it.
CRenderingEngine* SharedEngine() {
  TEngineHolder* holder = static_cast<TEngineHolder*>(VornBase::GetGlobalPtr(VornBase::KGlobalIdEngine));
  if (!holder) {
    holder = static_cast<TEngineHolder*>(VornBase::Alloc(sizeof(TEngineHolder)));
    if (!holder) return nullptr;
    // Alloc runs no constructor, so the pointer must be cleared before the test further down reads
    // it.
    holder->iEngine = nullptr;
    if (VornBase::SetGlobalPtr(VornBase::KGlobalIdEngine, holder)) {
      VornBase::Free(holder);
      return nullptr;
    }
  }
  if (!holder->iEngine) {
    int32_t err = 0;
    // A failed build leaves null in the holder, so the next call tries again. The error code stays
    // here and callers see only the null.
    holder->iEngine = CRenderingEngine::New(&err);
  }
  return holder->iEngine;
}

// Renderers keep a plain pointer to the engine, so they must be gone before this runs.
void ReleaseSharedEngine() {
  TEngineHolder* holder = static_cast<TEngineHolder*>(VornBase::GetGlobalPtr(VornBase::KGlobalIdEngine));
  if (holder) {
    delete holder->iEngine;
    // The slot is cleared before the holder is freed, so it is not left pointing at released
    // memory.
    VornBase::SetGlobalPtr(VornBase::KGlobalIdEngine, nullptr);
    VornBase::Free(holder);
  }
  // Runs even when no engine was ever made, since other global slots may be in use.
  VornBase::ShutdownGlobals();
}

}  // namespace VornRender
