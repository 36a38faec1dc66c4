// The rendering engine: the root object of the rendering library. It owns
// what all fonts and drawing targets share: the font registry, the render
// caches of font instances and glyphs, both scan converters over one work
// area, the shaper set, the glyph-effect registry, the EGL environment of
// OpenVG glyphs, the pen outline for points and lines, and the counters by
// which font handles notice that what they hold has gone stale.
// Made by the Text API's engine and the library's shared engine; fonts and
// contexts reach everything through it.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/cache.h"
#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornbase/geometry.h"
#include "vornbase/strings.h"
#include "vornrender/aaraster.h"
#include "vornrender/bitmap.h"
#include "vornrender/fonthandle.h"
#include "vornrender/monoraster.h"
#include "vornrender/outline.h"
#include "vornrender/stroke.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CEffectRegistry;
class CEffectWork;
class CFontRegistry;
class CRenderingEngine;
class CShaperSet;

// Asked when a family is requested that no loaded font has (slot 0). The
// Text API engine implements it over the platform's font loader delegate.
class MFontLoaderDelegate {
 public:
  virtual int32_t requestFamily(CRenderingEngine* engine, const VornBase::TFontSpec& spec) = 0;

 protected:
  ~MFontLoaderDelegate() = default;
};

// Font loading (slot 0 of the engine's interface).
class MFontLoader {
 public:
  // source: a data-source descriptor; *id receives the loaded resource.
  // family: the family name the font's typefaces take (none: their own);
  // explicitOnly: the typefaces are chosen only for their own family; the
  // style value and mask replace bits of their style words; rendering: their
  // default rendering setting.
  virtual int32_t LoadFont(const VornBase::TDataDescriptor& source, CFontResource** id,
                           const VornBase::TString* family, int32_t explicitOnly,
                           uint32_t styleValue, uint32_t styleMask, int32_t rendering) = 0;

 protected:
  ~MFontLoader() = default;
};

// A source of font handles for font specs (slot 0).
class MFontCache {
 public:
  virtual TFontHandle* FontFor(const VornBase::TFontSpec& spec) = 0;

 protected:
  ~MFontCache() = default;
};

// One font handle, re-pointed at every spec it is asked for.
class TOneShotFontCache : public VornBase::Root, public MFontCache {
 public:
  explicit TOneShotFontCache(CRenderingEngine* engine) : iHandle(engine) {}
  virtual ~TOneShotFontCache() = default;
  TFontHandle* FontFor(const VornBase::TFontSpec& spec) override {
    iHandle.SetSpec(spec);
    return &iHandle;
  }
  TFontHandle iHandle;
};

// The font-instance cache, the two glyph caches and their counters.
class CRenderCaches : public VornBase::Root {
 public:
  static constexpr int32_t KInstanceBudget = 32768;
  static constexpr int32_t KGlyphBudget = 229376;  // also the joint limit of both glyph caches
  static constexpr int32_t KGlyphMinimum = 48;
  static constexpr int32_t KGlyphHashBuckets = 3167;

  static CRenderCaches* New(int32_t* err);
  ~CRenderCaches();
  CRenderCaches(const CRenderCaches&) = delete;
  CRenderCaches& operator=(const CRenderCaches&) = delete;

  // Empties all three caches and raises the generation; 37 (nothing
  // changed) while a shaping run holds the caches.
  int32_t Purge();
  // Empties both glyph caches (no generation change).
  void PurgeGlyphCaches();
  // Evicts up to `bytes` of glyphs, then every font instance that can go
  // (the generation rises when any did); answers the bytes freed.
  int32_t Trim(int32_t bytes);
  // Splits a byte budget: n / 15 for instances, the rest halved between
  // the glyph caches. The joint glyph limit stays KGlyphBudget.
  void SetBudget(int32_t bytes);
  TFontInstance* LookupFontInstance(int32_t* err, const VornBase::TFontSpec& spec);
  CGlyph* GetGlyph(int32_t* err, CRenderingEngine* engine, CTypeface* typeface, int32_t code,
                   int32_t request1, int32_t request2, TFontInstance* instance,
                   const VornBase::TFontSpec& spec, int32_t stamp, int32_t allowFallback);

  // The busy count: raised while a run holds glyphs of the caches.
  void Hold() { ++iBusy; }
  void Unhold() {
    if (iBusy > 0) --iBusy;
  }
  bool IsBusy() const { return iBusy > 0; }

  VornBase::TObjectCache iFontInstances;
  int32_t iGeneration;
  VornBase::TObjectCache iGlyphs;
  VornBase::TObjectCache iVariantGlyphs;
  int32_t iBusy;

 private:
  CRenderCaches();
  void InsertGlyph(CGlyph* glyph, bool plain, int32_t* err);
};

// Holds the caches busy for a scope.
class TCachesHold {
 public:
  explicit TCachesHold(CRenderCaches* caches) : iCaches(caches) {
    if (iCaches) iCaches->Hold();
  }
  ~TCachesHold() {
    if (iCaches) iCaches->Unhold();
  }
  TCachesHold(const TCachesHold&) = delete;
  TCachesHold& operator=(const TCachesHold&) = delete;
  CRenderCaches* iCaches;
};

// The four EGL handles of OpenVG glyphs: display, draw surface, read
// surface, context (0 until set).
struct TEGLRecord {
  void* display;
  void* drawSurface;
  void* readSurface;
  void* context;
};
static_assert(sizeof(TEGLRecord) == 16, "the EGL record is four words");

// The engine pen as the outline stroking routines use it: a round pen goes
// to StrokeRoundPen, any other to StrokeSegment, segment by segment.
class TEnginePen : public MStrokePen {
 public:
  explicit TEnginePen(CRenderingEngine* engine) : iEngine(engine) {}
  // Shapes the pen by a scale of (width, height) (16.16).
  int32_t SetUp(int32_t width, int32_t height) override;
  int32_t PenWidth() const override;
  int32_t PenHeight() const override;
  int32_t StrokeRun(COutline* outline, const TOutlinePoint* points, int32_t count,
                    int32_t integerCoordinates) override;
  int32_t StrokeSegment(COutline* outline, const TOutlinePoint* points, int32_t count,
                        const TSegmentRecord* previous, TSegmentRecord* current,
                        int32_t integerCoordinates) override;
  CRenderingEngine* iEngine;
};

class CRenderingEngine : public VornBase::Root, public MFontLoader, public MTypefaceEngine {
 public:
  static constexpr int32_t KRasterWorkBytes = 4096;
  static constexpr int32_t KDefaultReplacementChar = 0xFFFF;
  static constexpr int32_t KDefaultEllipsisChar = 0x2026;
  static constexpr int32_t KDefaultMaskChar = 0x2A;

  CRenderingEngine();
  virtual ~CRenderingEngine();
  CRenderingEngine(const CRenderingEngine&) = delete;
  CRenderingEngine& operator=(const CRenderingEngine&) = delete;
  // Second-phase set-up; a failure leaves a partly built engine that the
  // destructor takes apart.
  int32_t Construct();
  // A constructed engine, or none with the error (1 when out of memory).
  static CRenderingEngine* New(int32_t* err);

  // ---- fonts ----
  int32_t LoadFont(const VornBase::TDataDescriptor& source, CFontResource** id,
                   const VornBase::TString* family, int32_t explicitOnly, uint32_t styleValue,
                   uint32_t styleMask, int32_t rendering) override;
  // 37 and nothing unloaded while the caches are busy; 3 for an unknown
  // resource.
  int32_t UnloadFont(CFontResource* resource);
  int32_t PurgeAll();
  // The loaded resource whose address is id, found by list membership
  // (the id is never dereferenced); none when it is not loaded.
  CFontResource* HasLoadedFont(const void* id) const;
  int32_t FontResourceCount() const;
  CFontResource* FontResource(int32_t index) const;
  CTypeface* TypefaceById(int32_t id);
  int32_t Generation() const;
  CTypeface* FindInstance(const VornBase::TFontSpec& request, int32_t codePoint, int32_t primary);
  uint32_t FamilyScripts(const VornBase::TString* family, const uint32_t* style) const;
  // Fills the list with copies (VornBase::CString*, owned by the list) of
  // the distinct family names, sorted; ClearFamilyList releases them.
  int32_t ListFamilies(VornBase::TArray* list) const;
  int32_t SetFamilyScripts(const VornBase::TString& family, uint32_t mask);
  int32_t AddSubstitution(const VornBase::TString& line);
  void ApplyFamilySubstitution(TInstanceValues* values, const VornBase::TString& requested,
                               const VornBase::TString& face);
  int32_t ResetFonts(int32_t value);

  // ---- format drivers ----
  int32_t AddRasterizer(CRasterizer* rasterizer, CRasterizer** out);
  int32_t AddRasterizerLibrary(const VornBase::TString& name, int32_t flags);
  int32_t RemoveRasterizer(CRasterizer* rasterizer);
  int32_t RasterizerCount() const;
  CRasterizer* Rasterizer(int32_t index) const;
  CRasterizer* HasRasterizer(CRasterizer* rasterizer) const;

  // ---- caches ----
  int32_t HasCachedData() const;
  int32_t TrimCaches(int32_t bytes);
  void SetCacheBudget(int32_t bytes);
  CRenderCaches* Caches() const { return iCaches; }
  CFontRegistry* Registry() const { return iRegistry; }
  CShaperSet* ShaperSet() const { return iShaperSet; }
  CEffectRegistry* EffectRegistry() const { return iEffectRegistry; }
  TOneShotFontCache* OneShotFontCache() const { return iOneShotFontCache; }

  // ---- characters and units ----
  // Each answers the previous code; a code above 0x10FFFF is stored as
  // 0xFFFF (none).
  int32_t SetReplacementChar(int32_t code);
  int32_t SetEllipsisChar(int32_t code);
  int32_t SetMaskChar(int32_t code);
  int32_t ReplacementChar() const { return iReplacementChar; }
  int32_t EllipsisChar() const { return iEllipsisChar; }
  int32_t MaskChar() const { return iMaskChar; }
  int32_t ScaleByUnit(int32_t v) const { return VornBase::WrapMul(v, iUnit); }
  int32_t ScaleBySecondUnit(int32_t v) const { return VornBase::WrapMul(v, iSecondUnit); }
  int32_t UnitInPixels(int32_t v) const;
  int32_t SecondUnitInPixels(int32_t v) const;
  int32_t DefaultLanguage() const { return 0x656e0000; }

  // ---- font loader delegate ----
  void SetFontLoaderDelegate(MFontLoaderDelegate* delegate) { iFontLoaderDelegate = delegate; }
  MFontLoaderDelegate* FontLoaderDelegate() const { return iFontLoaderDelegate; }

  // ---- EGL and drawing support ----
  // Empties the caches first; 37 and nothing changed while they are busy.
  int32_t SetEGLEnvironment(const TEGLRecord& record);
  const TEGLRecord* EGLRecord() const { return iEGL; }
  // Shapes the pen outline by the transform (nothing when it is the pen
  // transform already); the pen size is the transformed outline's box.
  void SetPenTransform(const VornBase::TTransform& transform);
  void ResetPenOutline();
  const VornBase::TTransform& PenTransform() const { return iPenTransform; }
  // The pen's size in 26.6 (64 is one pixel).
  int32_t PenWidth() const { return iPenWidth; }
  int32_t PenHeight() const { return iPenHeight; }
  // The pen outline (eight points) and the scratch outline that strokes
  // are built in.
  COutline* PenOutline() const { return iPenOutline; }
  COutline* ScratchOutline() const { return iScratchOutline; }
  MStrokePen* Pen() { return &iPen; }
  CEffectWork* EffectWork(int32_t* err, int32_t a, int32_t b, int32_t c);

  // Scan conversion: target format 0 goes to the monochrome raster, 7 to
  // the anti-alias raster, any other answers 0x5245000C. offset: 26.6, may
  // be none; options: fill-rule flags.
  int32_t ScanConvert(const COutline& outline, TBitmap* target, const TVec* offset,
                      int32_t options);
  int32_t ScanConvertSpans(const COutline& outline, MRenderSpan* sink, const TVec* offset,
                           int32_t options);
  int32_t StateFlag() const { return iStateFlag; }
  int32_t RegistryFlag() const;
  void SetRegistryFlag(int32_t flag);
  int32_t Reserved() const { return 0; }

  // ---- MTypefaceEngine ----
  int32_t NextObjectNumber() override { return iObjectCounter++; }
  int32_t NewStamp() override { return iStampCounter++; }
  void FamilyNameHook(TInstanceValues* values, const VornBase::TString& requested,
                      const VornBase::TString& face) override {
    ApplyFamilySubstitution(values, requested, face);
  }
  CTypeface* ResolveTypeface(int32_t* err, const VornBase::TFontSpec& spec,
                             int32_t codePoint) override;

  // ---- fields ----
  CFontRegistry* iRegistry = nullptr;
  CRenderCaches* iCaches = nullptr;
  VornBase::TFixed iUnit = 0x10000;
  VornBase::TFixed iSecondUnit = 0x10000;
  alignas(4) uint8_t iRasterWork[KRasterWorkBytes];
  TMonoRasterHolder* iMonoRaster = nullptr;
  COutline* iPenOutline = nullptr;
  COutline* iScratchOutline = nullptr;
  VornBase::TTransform iPenTransform;
  int32_t iPenWidth = 64;
  int32_t iPenHeight = 64;
  int32_t iReplacementChar = KDefaultReplacementChar;
  int32_t iEllipsisChar = KDefaultEllipsisChar;
  int32_t iMaskChar = KDefaultMaskChar;
  int32_t iStampCounter = 1;
  TOneShotFontCache* iOneShotFontCache = nullptr;
  MFontLoaderDelegate* iFontLoaderDelegate = nullptr;
  TAntiAliasRasterHolder* iAntiAliasRaster = nullptr;
  CShaperSet* iShaperSet = nullptr;
  CEffectRegistry* iEffectRegistry = nullptr;
  CEffectWork* iEffectWork = nullptr;
  TEGLRecord* iEGL = nullptr;
  int32_t iStateFlag = 0;
  // Typeface numbers (the ids of TypefaceById and of direct glyph
  // references) come from their own counter, so that they stay small.
  int32_t iObjectCounter = 1;
  TEnginePen iPen;
};

// Releases the strings of a family list (ListFamilies) and empties it.
void ClearFamilyList(VornBase::TArray* list);

// The process-wide engine of the library's convenience API, kept in the
// global-pointer registry under 0x1000001; made on first use (none when
// that fails).
CRenderingEngine* SharedEngine();
// Deletes the shared engine and its holder and releases the engine globals.
void ReleaseSharedEngine();

}  // namespace VornRender
