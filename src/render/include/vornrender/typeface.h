// The bases through which the rendering library reaches every font format:
// format drivers (rasterizers), loaded font files, typefaces prepared for a
// request, and rendered glyphs as glyph-cache entries.
// Implemented by every font format (and the FreeType glue); used by the
// registry, the font handles and the layout.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/cache.h"
#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornbase/library.h"
#include "vornbase/strings.h"
#include "vornrender/bitmap.h"
#include "vornrender/outline.h"

namespace VornRender {

class CGlyph;
class CTypeface;
class CFontResource;
class MShaper;       // a shaper of the shaper set (vornrender/shaper.h)
struct TShapingRun;  // the run a shaper is made for

// Rendering word bits (the font specification's word after the synthetic-italic byte).
enum : uint32_t {
  KRenderWeightMask = 0xFF,
  KRenderMonospace = 0x10000,
  KRenderSplitEmbolden = 0x40000,
  KRenderHan = 0x80000,
  KRenderStyleShift = 20,  // style bits 10-13 go to bits 20-23
  KRenderAmountShift = 24,
};

// A source of shapers for runs of text (a typeface's first three slots):
// whether it can shape, a shaper made for one run (none with error 0 when
// it has none for it), and the shaper given back.
class MShaperProvider {
 public:
  virtual int32_t HasShaper() = 0;
  virtual MShaper* CreateShaper(int32_t* err, const TShapingRun& run) = 0;
  virtual void ReleaseShaper(MShaper* shaper) = 0;

 protected:
  ~MShaperProvider() = default;
};

// The instance values of a request, as a typeface keeps them: size, scale,
// synthetic-italic byte, rendering word, the four words after it, transform.
struct TInstanceValues {
  int32_t size = 0;
  VornBase::TFixed scale = 0;
  uint8_t italic = 0;
  uint32_t words[5] = {};  // words[0] is the rendering word
  VornBase::TTransform transform;
  bool operator==(const TInstanceValues& o) const;
  void From(const VornBase::TFontSpec& spec);
  void To(VornBase::TFontSpec* spec) const;
};

// The 16-word instance record that AdjustMatrix maps: size, scale, the
// synthetic-italic byte (as a word), the rendering word and the four words
// after it, the transform.
struct TInstanceRecord {
  int32_t size;
  VornBase::TFixed scale;
  int32_t italic;
  uint32_t words[5];
  VornBase::TTransform transform;
  void From(const TInstanceValues& values);
};
static_assert(sizeof(TInstanceRecord) == 64, "the instance record is 16 words");

// What the typeface bases need of the rendering engine.
class MTypefaceEngine {
 public:
  // The engine's object counter (post-increment).
  virtual int32_t NextObjectNumber() = 0;
  // A fresh stamp from the engine's counter.
  virtual int32_t NewStamp() = 0;
  // Called when a request names another family than the face's.
  virtual void FamilyNameHook(TInstanceValues* values, const VornBase::TString& requested,
                              const VornBase::TString& face) = 0;
  // Resolves a spec to a typeface: by its script mask (codePoint < 0) or for
  // one code point. None with error 3 when nothing fits.
  virtual CTypeface* ResolveTypeface(int32_t* err, const VornBase::TFontSpec& spec,
                                     int32_t codePoint) = 0;

 protected:
  ~MTypefaceEngine() = default;
};

// What glyphs draw into (the graphics contexts implement it).
class MGlyphTarget {
 public:
  virtual int32_t DrawBitmap(const TBitmap& bitmap, int32_t x, int32_t y) = 0;
  virtual int32_t DrawOutline(const COutline& outline, int32_t precision, int32_t fillMode,
                              const VornBase::TTransform* transform, int32_t x, int32_t y) = 0;

 protected:
  ~MGlyphTarget() = default;
};

// A format driver registered with the engine.
class CRasterizer : public VornBase::Root {
 public:
  virtual ~CRasterizer() = default;
  // A new resource for the font data, or error 0x52450000 for data of
  // another format.
  virtual CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                            VornBase::MData* data) = 0;
};

// A rasterizer obtained from a named library module.
class CRasterizerLibrary : public CRasterizer {
 public:
  ~CRasterizerLibrary() override;
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override;
  // Creates the library for the name, takes its entry and calls it to make
  // the rasterizer; error 2 (nothing made) when the library has no entry.
  static CRasterizerLibrary* New(int32_t* err, const VornBase::TString& name);
  CRasterizer* iRasterizer = nullptr;
  VornBase::CLibrary* iLibrary = nullptr;
};
// The entry a rasterizer library offers under the name "CreateRasterizer".
typedef CRasterizer* (*TRasterizerEntry)(int32_t* err);

// One loaded font file: its typefaces and its data.
class CFontResource : public VornBase::Root {
 public:
  explicit CFontResource(VornBase::MData* data, bool owns = true);
  virtual ~CFontResource();
  int32_t AddTypeface(CTypeface* t);
  int32_t Count() const { return iTypefaces.iCount; }
  CTypeface* At(int32_t i) const { return iTypefaces.Item<CTypeface*>(i); }
  // Passes the value to the data's hook 6, then resets every typeface.
  int32_t Reset(int32_t value);
  void ReleaseInstances();

  VornBase::TArray iTypefaces;
  uint8_t iOwns;
  VornBase::MData* iData;
};

// Per-instance data a format attaches to a font instance (one object per
// typeface; the instance owns it).
class CFontInstanceData : public VornBase::Root {
 public:
  virtual ~CFontInstanceData() = default;
};

// One entry of a font instance's ring of native objects.
struct TNativeEntry : public VornBase::Root {
  TNativeEntry* iNext;
  TNativeEntry* iPrev;
  CTypeface* iTypeface;
  CFontInstanceData* iObject;
};

// A font instance as a cache entry (the font handles build on it): a copy
// of its spec, a lock count (each glyph made for it holds one) and the ring
// of native objects that its glyphs share, one per typeface.
class TFontInstance : public VornBase::Root, public VornBase::MCachedObject {
 public:
  explicit TFontInstance(const VornBase::TFontSpec& spec) : iSpec(spec) {}
  ~TFontInstance() override;
  TFontInstance(const TFontInstance&) = delete;
  TFontInstance& operator=(const TFontInstance&) = delete;
  // The native entry of a typeface, or none.
  TNativeEntry* NativeEntry(const CTypeface* typeface) const;
  // Stores the object for the typeface (a new entry when it has none);
  // none removes the typeface's entry. The replaced object is not deleted.
  // Answers 1 when no entry can be allocated.
  int32_t SetNativeObject(CTypeface* typeface, CFontInstanceData* object);
  const void* Key() const override { return nullptr; }
  int32_t KeySize() const override { return 148; }
  int32_t Cost() const override { return 172; }
  int32_t IsLocked() const override { return iLockCount; }
  // key: a TFontSpec.
  int32_t Matches(const void* key) const override;
  VornBase::TFontSpec iSpec;
  int32_t iLockCount = 0;
  TNativeEntry* iNative = nullptr;
};

// Fallback table entry (12 bytes).
struct TFallbackEntry {
  CTypeface* typeface;
  uint32_t scripts;
  uint32_t style;
};
static_assert(sizeof(TFallbackEntry) == 12, "fallback entries are 12 bytes");

// Metric indexes.
enum {
  KMetricPixelSize, KMetricAscent, KMetricMaxAscent, KMetricDescent, KMetricMaxDescent,
  KMetricUnderlineOffset, KMetricUnderlineThickness, KMetricEmboldenWidth, KMetricExtraDescent,
  KMetricSpaceAdvance, KMetricMaxAdvance, KMetricTypicalAdvance,
};

// Typeface flags.
enum : uint32_t {
  KTypefaceScalable = 1,
  KTypefaceSynthesizeSpace = 2,
  KTypefaceKerning = 4,
  KTypefaceOwnFamilyOnly = 8,
  KTypefaceLightHinting = 16,
  // The same bit: the glyphs share a native OpenVG object per typeface and
  // font instance.
  KTypefaceNativeGlyphs = 16,
};

class CTypeface : public VornBase::Root, public MShaperProvider {
 public:
  explicit CTypeface(MTypefaceEngine* engine);
  virtual ~CTypeface();

  // MShaperProvider.
  int32_t HasShaper() override { return 0; }
  MShaper* CreateShaper(int32_t* err, const TShapingRun&) override {
    *err = 0;
    return nullptr;
  }
  void ReleaseShaper(MShaper*) override {}

  // Format operations.
  virtual int32_t PrepareInstance(MTypefaceEngine* engine) = 0;
  virtual CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                              int32_t request2, uint32_t* applied) = 0;
  virtual int32_t HasGlyph(int32_t code) = 0;
  virtual void ResetInstance() = 0;
  virtual void AdjustMatrix(const int32_t* source, int32_t* destination);  // 16 words
  virtual void ReleaseInstance() {}
  virtual void SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount);
  virtual int32_t GlyphIndex(int32_t code) { return code; }
  // The native object that the typeface's glyphs share in a font instance,
  // updated for a new glyph (none: the instance keeps no object).
  virtual CFontInstanceData* NativeGlyphInfo(int32_t* err, CFontInstanceData* data,
                                             CGlyph* glyph) {
    *err = 0;
    return nullptr;
  }
  // The face's style name (FreeType faces), or none.
  virtual const VornBase::TString* NativeFace() { return nullptr; }
  // record: word 1 the horizontal pixel size (16.16), word 2 the space
  // advance (16.16).
  virtual void GetDesignMetrics(int32_t* record);
  virtual int32_t GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind, int32_t* length);

  void Prepare(MTypefaceEngine* engine, const VornBase::TFontSpec& spec, int32_t stamp);
  void GetChainMetrics(MTypefaceEngine* engine, VornBase::TFontMetrics* metrics);
  // Both report through *applied (when given) the rendering bits the
  // format carried out itself.
  CGlyph* CreateGlyphInRing(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                            int32_t request2, const VornBase::TFontSpec& spec, int32_t stamp,
                            uint32_t* applied = nullptr);
  CGlyph* CreateGlyphWithFallback(int32_t* err, MTypefaceEngine* engine, int32_t code,
                                  int32_t request1, int32_t request2,
                                  const VornBase::TFontSpec& spec, int32_t stamp,
                                  int32_t allowFallback, uint32_t* applied = nullptr);
  void ProbeScripts();
  void SetEmbolden(int32_t width, int32_t height, int32_t derive);
  // Links another typeface into this one's ring.
  void JoinRing(CTypeface* other);

  int32_t iNumber;
  CTypeface* iNext;
  VornBase::TFontSpec iSpec;
  int32_t iInstanceStamp = 0;
  TInstanceValues iCurrent;
  VornBase::TArray iFallbacks;
  CTypeface* iLastResort = nullptr;
  VornBase::TFontSpec iFallbackSpec;
  int32_t iFallbackStamp = 0;
  VornBase::TFixed iVerticalPixelSize = 0;
  VornBase::TFixed iHorizontalPixelSize = 0;
  VornBase::TTransform iResidual;
  VornBase::TTransform iRotation;
  VornBase::TFixed iHorizontalScale = 0x10000;
  int32_t iOrientation = 0;
  VornBase::TFontMetrics iMetrics;
  uint32_t iFlags = KTypefaceScalable;
  int32_t iFirstCode = 0;
  int32_t iEndCode = 0xFFFF;
  int32_t iDefaultRendering = 0;
  uint8_t iSynthetic = 0;

 private:
  CGlyph* TryTypeface(int32_t* err, MTypefaceEngine* engine, CTypeface* t, int32_t code,
                      int32_t r1, int32_t r2, const VornBase::TFontSpec& spec, int32_t stamp,
                      uint32_t* applied);
};

// Glyph metrics record: x offset of the bitmap's left edge from the pen, y
// offset of its top edge, advance (16.16), width, height.
struct TGlyphMetrics {
  int32_t xOffset = 0, yOffset = 0, advance = 0, width = 0, height = 0;
};

class CBitmapGlyph;

class CGlyph : public VornBase::Root, public VornBase::MCachedObject {
 public:
  explicit CGlyph(CTypeface* typeface);
  ~CGlyph() override;
  const void* Key() const override { return iKey; }
  int32_t KeySize() const override { return 12; }
  int32_t Cost() const override { return iExtra ? 84 : 64; }
  int32_t IsLocked() const override { return 0; }
  int32_t Matches(const void* key) const override;
  virtual int32_t Draw(MGlyphTarget* target, int32_t x, int32_t y) = 0;
  virtual int32_t KerningTo(const CGlyph*) { return 0; }
  virtual int32_t ScaledKerningTo(const CGlyph*) { return 0; }
  virtual TBitmap* Bitmap() { return nullptr; }
  virtual CBitmapGlyph* AsBitmapGlyph() { return nullptr; }
  virtual void* NativeHandle() { return nullptr; }
  virtual int32_t NativeType() { return 0; }

  // Sets the instance key word; the glyph then holds one lock on it.
  void SetInstance(TFontInstance* instance);

  CTypeface* iTypeface;
  int32_t iKey[3];  // code, font instance, request word
  TGlyphMetrics iMetrics;
  TGlyphMetrics* iExtra = nullptr;
  int16_t iAscent = 0, iDescent = 0, iUnderline = 0;
  uint16_t iFlags = 0;  // bit 1: from a fallback typeface
};
enum : uint16_t { KGlyphFromFallback = 2 };

// Bitmaps owned by glyphs (record and pixels from the engine allocator).
TBitmap* NewBitmap(int32_t* err, int32_t format, int32_t width, int32_t height);
void DeleteBitmap(TBitmap* bitmap);

class CBitmapGlyph : public CGlyph {
 public:
  CBitmapGlyph(CTypeface* typeface, TBitmap* bitmap);
  ~CBitmapGlyph() override;
  int32_t Cost() const override;
  int32_t Draw(MGlyphTarget* target, int32_t x, int32_t y) override;
  TBitmap* Bitmap() override { return iBitmap; }
  CBitmapGlyph* AsBitmapGlyph() override { return this; }
  void ReplaceBitmap(TBitmap* bitmap, int32_t widen, int32_t dx);
  TBitmap* NewEffectBitmap(int32_t* err, int32_t extraWidth, int32_t extraHeight,
                           int32_t widenDepth, int32_t colour);
  TBitmap* iBitmap;
};

class COutlineGlyph : public CGlyph {
 public:
  COutlineGlyph(CTypeface* typeface, COutline* outline) : CGlyph(typeface), iOutline(outline) {}
  ~COutlineGlyph() override { delete iOutline; }
  int32_t Cost() const override;
  int32_t Draw(MGlyphTarget* target, int32_t x, int32_t y) override;
  COutline* iOutline;
};

}  // namespace VornRender
