// Font handles: a font request bound to a rendering engine, with what has
// been resolved for it (typeface, font instance) and the counters that say
// when those are stale; TFont, the public font object built on a handle.
// Used by the Text API and the layout.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/fontspec.h"
#include "vornbase/strings.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CGraphicsContext;
class CRenderingEngine;
struct TLayoutMetrics;
struct TLayoutOptions;

class TFontHandle : public VornBase::Root {
 public:
  static constexpr int32_t KMinSize = 1;
  static constexpr int32_t KMaxSize = 511;
  static constexpr int32_t KDefaultSize = 16;

  // The default spec (empty family, size 16, scale 1, identity transform).
  explicit TFontHandle(CRenderingEngine* engine);
  // A copy of the font spec (its size is not clamped).
  TFontHandle(CRenderingEngine* engine, const VornBase::TFontSpec& spec);
  // Copies the whole handle: spec, stamp and resolution state.
  TFontHandle(const TFontHandle& other);
  TFontHandle& operator=(const TFontHandle& other);
  virtual ~TFontHandle() = default;

  // The resolved typeface, prepared for this handle's spec and stamp
  // (none when nothing resolves).
  CTypeface* Typeface();
  // Nonzero (nothing changed) when the font spec equals the held one; otherwise
  // takes it with a new stamp (size clamped to 1..511) and answers 0.
  int32_t SetSpec(const VornBase::TFontSpec& spec);
  void SetFamily(const VornBase::TString& name);
  void SetStyle(uint32_t style);
  void SetStyleAux(uint32_t scripts);
  void SetSize(int32_t size);
  int32_t SetSizeFromScale(int32_t value);
  void SetScale(VornBase::TFixed scale);
  void SetOption(int32_t option);
  // rendering word = (value & mask) | (old & ~mask).
  void SetEffects(uint32_t value, uint32_t mask);
  void GetMetrics(VornBase::TFontMetrics* metrics);
  // The metrics over every typeface that text of the scripts and the
  // language needs.
  void GetExtendedMetrics(VornBase::TFontMetrics* metrics, uint32_t scripts, int32_t language);
  // The glyph of a code through the engine's caches, with the purge or
  // trim recovery when memory runs out.
  CGlyph* GetGlyph(int32_t* err, int32_t code, int32_t allowFallback, int32_t request1,
                   int32_t request2, int32_t resolve);
  // Ends the process (VornBase::AssertFailed) when the held font instance
  // is not consistent with the render caches.
  void CheckInstance() const;

  const VornBase::TFontSpec& Spec() const { return iSpec; }
  CRenderingEngine* Engine() const { return iEngine; }
  int32_t Stamp() const { return iStamp; }

  CRenderingEngine* iEngine;
  VornBase::TFontSpec iSpec;
  int32_t iStamp;
  CTypeface* iTypeface;
  int32_t iGeneration;
  TFontInstance* iInstance;
  int32_t iCacheGeneration;

 protected:
  void TakeStamp();
  // Drops the instance, and the typeface unless it scales to any size.
  void InvalidateSize();

 private:
  int32_t ObtainInstance();
};

class TFont : public TFontHandle {
 public:
  explicit TFont(CRenderingEngine* engine);
  TFont(CRenderingEngine* engine, const VornBase::TFontSpec& spec);
  TFont(CRenderingEngine* engine, const VornBase::TString& family);
  TFont(const TFont& other) = default;
  TFont& operator=(const TFont& other) = default;

  bool operator==(const TFont& other) const;
  void GetSpec(VornBase::TFontSpec* spec) const { *spec = iSpec; }
  int32_t GetResolvedSpec(VornBase::TFontSpec* spec);
  void GetFamilyName(VornBase::TString* name);
  void GetNameProperty(VornBase::TString* text, int32_t kind);
  int32_t GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind, int32_t* length);
  uint32_t Style() const { return iSpec.iStyle; }
  int32_t Size() const { return iSpec.iSize; }
  VornBase::TFixed Scale() const { return iSpec.iScale; }
  uint32_t StyleAux() const { return iSpec.iFamilyClass; }
  int32_t Option() const { return iSpec.iWords[3]; }
  uint32_t ScriptCoverage() const;
  void SetDecorations(uint32_t word) { iDecorations = word; }
  uint32_t Decorations() const { return iDecorations; }

  // Text through the layout driver with this font and its decorations
  // word; 0x5245000a without an engine.
  int32_t DrawText(int32_t* err, VornBase::MIter<int32_t>* text, const TLayoutOptions* options,
                   CGraphicsContext* context);
  int32_t LayoutText(int32_t* err, const VornBase::TString& text, const TLayoutOptions* options,
                     TLayoutMetrics* metrics);
  int32_t LayoutString(int32_t* err, const char16_t* characters, int32_t length,
                       const TLayoutOptions* options, TLayoutMetrics* metrics);
  // The five-word glyph metrics of one code; zeroed on error.
  int32_t GetInstanceMetrics(int32_t code, TGlyphMetrics* metrics, int32_t flag);

  uint32_t iDecorations = 0;
};

// The script coverage of a family on the shared engine (0 without one).
uint32_t FamilyScriptCoverage(const VornBase::TString& family, uint32_t* mask);
// The families loaded into the shared engine; without one the list is
// emptied and 0x5245000a answered.
int32_t ListLoadedFamilies(VornBase::TArray* list);

}  // namespace VornRender
