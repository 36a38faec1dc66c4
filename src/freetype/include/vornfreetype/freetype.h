// TrueType, OpenType (CFF) and Type 1 faces read through FreeType: the
// format driver (registered second, after Ovf4), one typeface per face of a
// file, and bitmap, outline and native OpenVG glyphs (paths and images
// registered in a VG font shared by the glyphs of one font instance).
// FreeType never opens files: faces are opened on the font data's memory or
// on a stream over it, and FreeType's memory comes from the engine
// allocator.
#pragma once
#include <cstdint>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include "ndk/thunk_types.h"
#include "vornbase/data.h"
#include "vornbase/strings.h"
#include "vornfreetype/ftshaper.h"
#include "vornrender/renderingengine.h"
#include "vornrender/typeface.h"

namespace VornRender {

// Makes the engine's EGL context current for a scope when the engine has
// one and another is current: the other context, its surfaces and display
// are made current again at the end. With nothing current before, the
// engine's stays current.
class TEGLContextSwitch {
 public:
  explicit TEGLContextSwitch(const CRenderingEngine* engine);
  ~TEGLContextSwitch();
  TEGLContextSwitch(const TEGLContextSwitch&) = delete;
  TEGLContextSwitch& operator=(const TEGLContextSwitch&) = delete;

 private:
  ndk::EGLDisplay display_ = nullptr;
  ndk::EGLSurface draw_ = nullptr, read_ = nullptr;
  ndk::EGLContext context_ = nullptr;
  bool restore_ = false;
};

// FreeType errors as engine codes: 2 (unknown file format) 0x52450000, 3
// (invalid file format) 0x52450006, 0x40 (out of memory) 1, others 2.
int32_t MapFreeTypeError(FT_Error error);

// A FreeType memory record over the current engine allocator (a missing
// allocator is a broken invariant); none when it cannot be allocated.
FT_Memory NewFreeTypeMemory();
void DoneFreeTypeMemory(FT_Memory memory);

class CFreeTypeRasterizer : public CRasterizer {
 public:
  static CFreeTypeRasterizer* New(int32_t* err);
  ~CFreeTypeRasterizer() override;
  // Every face of the file; 0x52450002 when none opens.
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override;
  FT_Library iLibrary = nullptr;
  FT_Memory iMemory = nullptr;
};

class CFreeTypeFontResource : public CFontResource {
 public:
  static CFreeTypeFontResource* New(int32_t* err, MTypefaceEngine* engine, FT_Library library,
                                    VornBase::MData* data);
  CFreeTypeFontResource() : CFontResource(nullptr) {}
};

// The Unicode subtable of a face's character map, read from the font data.
struct TSfntCmap {
  enum TKind : int32_t { KNone, KFormat4Sorted, KFormat4Unsorted, KFormat12 };
  int32_t kind = KNone;
  int32_t offset = 0;  // of the subtable in the data
  int32_t length = 0;
  int32_t count = 0;   // segments or groups
};

class CFreeTypeTypeface : public CTypeface {
 public:
  // Opens face `index` of the data; *faceCount receives the file's number
  // of faces.
  static CFreeTypeTypeface* New(int32_t* err, MTypefaceEngine* engine, FT_Library library,
                                VornBase::MData* data, int32_t index, int32_t* faceCount);
  ~CFreeTypeTypeface() override;

  // The OpenType shaper (slots 0-2), offered by faces with layout tables
  // that cover an Indic script, Sinhala or Thai.
  int32_t HasShaper() override { return iShaperProvider.HasShaper(); }
  MShaper* CreateShaper(int32_t* err, const TShapingRun& run) override {
    return iShaperProvider.CreateShaper(err, run);
  }
  void ReleaseShaper(MShaper* shaper) override { iShaperProvider.ReleaseShaper(shaper); }

  int32_t PrepareInstance(MTypefaceEngine* engine) override;
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                      int32_t request2, uint32_t* applied) override;
  int32_t HasGlyph(int32_t code) override { return GlyphIndex(code) != 0; }
  void ResetInstance() override { iReader.iCurrent = nullptr; }
  void ReleaseInstance() override;
  void SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) override;
  int32_t GlyphIndex(int32_t code) override;
  void GetDesignMetrics(int32_t* record) override;
  // The face's style name, or none when FreeType gives none.
  const VornBase::TString* NativeFace() override { return iStyleName.Length() ? &iStyleName : nullptr; }
  // Kind k: the first record of the "name" table with name ID k.
  int32_t GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind, int32_t* length) override;

  // The glyph index by the own reader of the Unicode subtable (0: none).
  int32_t CmapLookup(uint32_t code);
  // Whether the data was opened as a stream (not as one memory block).
  bool OpenedOnStream() const { return iStreamed != 0; }
  // Registers a native OpenVG glyph in the VG font of its font instance
  // (made with the instance data when there is none yet); 0x52450015 when
  // OpenVG reports an error (the glyph then keeps its path or image).
  CFontInstanceData* NativeGlyphInfo(int32_t* err, CFontInstanceData* data, CGlyph* glyph) override;

  CRenderingEngine* iEngine = nullptr;
  FT_Face iFace = nullptr;
  VornBase::TDataReader iReader;
  int32_t iDataSize = 0;
  uint8_t iStreamed = 0;
  FT_StreamRec iStream;
  int32_t iFaceOffset = 0;  // of the face's table directory in the data
  VornBase::TFixed iCapFactor = 0xC000;
  VornBase::TFixed iAscentFactor = 0;
  VornBase::TFixed iDescentFactor = 0;
  VornBase::TFixed iLineFactor = 0x13333;
  VornBase::TStringBuffer<32> iStyleName;
  TSfntCmap iCmap;
  uint8_t iHasOs2 = 0;
  uint8_t iHasKern = 0;
  VornBase::TArray iKernLeft;  // bytes: 1 for a glyph that is the left one of a kern pair
  // Instance state. The render mode as asked (3: sub-pixel, drawn three
  // times as wide in grey); 0 is grey.
  int32_t iMode = 4;
  int32_t iLoadFlags = 8;
  int32_t iEmbolden = 0;  // 26.6
  VornBase::TFixed iDesignScale = 0;
  FT_Matrix iMatrix;      // the glyph transform
  FT_Vector iDelta;       // its translation (26.6)
  FT_Matrix iSizeMatrix;  // the transform set on the face
  VornBase::TFixed iSpaceAdvance = 0;
  int32_t iCapHeight = 0, iXHeight = 0;  // 26.6
  CFreeTypeShaperProvider iShaperProvider;

 private:
  CFreeTypeTypeface(MTypefaceEngine* engine, VornBase::MData* data);
  int32_t ReadFaceTables(int32_t index);
};

class CBitmapFreeTypeGlyph : public CBitmapGlyph {
 public:
  CBitmapFreeTypeGlyph(CTypeface* t, TBitmap* bitmap, uint32_t index)
      : CBitmapGlyph(t, bitmap), iIndex(index) {}
  void* NativeHandle() override { return reinterpret_cast<void*>(uintptr_t(iIndex)); }
  int32_t ScaledKerningTo(const CGlyph* next) override;
  uint32_t iIndex;
};

class COutlineFreeTypeGlyph : public COutlineGlyph {
 public:
  COutlineFreeTypeGlyph(CTypeface* t, COutline* outline, uint32_t index)
      : COutlineGlyph(t, outline), iIndex(index) {}
  void* NativeHandle() override { return reinterpret_cast<void*>(uintptr_t(iIndex)); }
  int32_t ScaledKerningTo(const CGlyph* next) override;
  uint32_t iIndex;
};

// The VG font that the native glyphs of one font instance share.
class CFreeTypeInstanceData : public CFontInstanceData {
 public:
  CFreeTypeInstanceData(CRenderingEngine* engine, ndk::VGFont font) : iEngine(engine), iFont(font) {}
  ~CFreeTypeInstanceData() override;
  CRenderingEngine* iEngine;
  ndk::VGFont iFont;
};

// A glyph as a VG path (its outline at 1/64 scale), until registered in a
// VG font; stroked with a pen of a 32nd of the pixel size when outlined.
class COpenVGPathGlyph : public CGlyph {
 public:
  COpenVGPathGlyph(CTypeface* t, uint32_t index, ndk::VGPath path, float strokeWidth)
      : CGlyph(t), iIndex(index), iPath(path), iStrokeWidth(strokeWidth) {}
  // The glyph of a 26.6 outline, its path made while the engine's EGL
  // context is current; 0x52450015 when OpenVG cannot make the path.
  static COpenVGPathGlyph* New(int32_t* err, CFreeTypeTypeface* t, uint32_t index, const COutline& outline);
  ~COpenVGPathGlyph() override;
  int32_t Draw(MGlyphTarget* target, int32_t x, int32_t y) override;
  void* NativeHandle() override { return reinterpret_cast<void*>(uintptr_t(iIndex)); }
  int32_t NativeType() override { return 0x46000001; }
  int32_t ScaledKerningTo(const CGlyph* next) override;
  uint32_t iIndex;
  ndk::VGPath iPath;
  ndk::VGFont iFont = 0;
  float iStrokeWidth;
};

// A glyph as a VG image of its (effect-worked) bitmap, until registered.
class COpenVGImageGlyph : public CBitmapGlyph {
 public:
  COpenVGImageGlyph(CTypeface* t, TBitmap* bitmap, uint32_t index)
      : CBitmapGlyph(t, bitmap), iIndex(index) {}
  // The glyph of a bitmap (taken): the engine's glyph effects rework it
  // first (their bits are added to *applied), then it becomes a VG image
  // made while the engine's EGL context is current, and the bitmap goes.
  static COpenVGImageGlyph* New(int32_t* err, CFreeTypeTypeface* t, TBitmap* bitmap, uint32_t index,
                                int32_t code, const TGlyphMetrics& metrics, uint32_t* applied);
  ~COpenVGImageGlyph() override;
  int32_t Draw(MGlyphTarget* target, int32_t x, int32_t y) override;
  void* NativeHandle() override { return reinterpret_cast<void*>(uintptr_t(iIndex)); }
  int32_t NativeType() override { return 0x46000002; }
  int32_t ScaledKerningTo(const CGlyph* next) override;
  uint32_t iIndex;
  ndk::VGImage iImage = 0;
  ndk::VGFont iFont = 0;
};

// A VG path of a 26.6 outline at 1/64 scale (pixels); 0x52450015 when
// OpenVG cannot make it.
ndk::VGPath NewGlyphPath(int32_t* err, const COutline& outline);

// The 8-bit coverage of a glyph drawn three times as wide turned into a
// 1-bit sub-pixel bitmap (three samples per pixel, set from half coverage
// on) with three blank samples on each side.
TBitmap* CoverageToSubpixel(int32_t* err, const uint8_t* coverage, int32_t width, int32_t height,
                            int32_t pitch);

// The kerning (16.16, scaled) between a glyph of the typeface with FreeType
// index `left` and the glyph placed after it.
int32_t FreeTypeKerning(CTypeface* typeface, uint32_t left, const CGlyph* next);

// The OS/2 weight class as the weight byte of a style word.
int32_t WeightClassToByte(int32_t weightClass);

}  // namespace VornRender
