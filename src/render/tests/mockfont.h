// Test equipment: a made-up font format ("MOCKFNT1") and its driver, with
// box glyphs as 8-bit bitmaps or as outlines, fixed advances, kerning
// pairs and missing code points; a fault-injecting engine allocator.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vornbase/alloc.h"
#include "vornbase/data.h"
#include "vornrender/typeface.h"

namespace MockFont {

enum TGlyphKind : uint8_t { KBitmapGlyphs = 0, KOutlineGlyphs = 1 };

struct TKern {
  int32_t left, right, amount;  // amount in whole pixels
};

struct TSpec {
  std::u16string family = u"Mock";
  // The face's style name (as FreeType faces have one); empty: none.
  std::u16string styleName;
  uint32_t style = 0;
  // Advance, ascent and descent per 1000 of the pixel size.
  int32_t advance = 625;
  int32_t ascent = 750;
  int32_t descent = 250;
  TGlyphKind kind = KBitmapGlyphs;
  // Strikes for a face of fixed pixel sizes (empty: scalable).
  std::vector<int32_t> strikes;
  // Covered code point ranges (inclusive).
  std::vector<std::pair<int32_t, int32_t>> ranges = {{0x20, 0x7E}};
  std::vector<TKern> kerning;
  // Per-code advances (per 1000) that replace the common one.
  std::vector<std::pair<int32_t, int32_t>> advances;
};

// The bytes of a mock font file.
std::vector<uint8_t> Write(const TSpec& spec);

// The driver; counts what it was asked.
class CMockRasterizer : public VornRender::CRasterizer {
 public:
  VornRender::CFontResource* CreateFontResource(int32_t* err,
                                                VornRender::MTypefaceEngine* engine,
                                                VornBase::MData* data) override;
  static int32_t sCreated;
};

class CMockTypeface : public VornRender::CTypeface {
 public:
  CMockTypeface(VornRender::MTypefaceEngine* engine, const TSpec& spec);
  int32_t PrepareInstance(VornRender::MTypefaceEngine* engine) override;
  VornRender::CGlyph* CreateGlyph(int32_t* err, VornRender::MTypefaceEngine* engine, int32_t code,
                                  int32_t r1, int32_t r2, uint32_t* applied) override;
  int32_t HasGlyph(int32_t code) override;
  void ResetInstance() override {}
  void AdjustMatrix(const int32_t* source, int32_t* destination) override;
  const VornBase::TString* NativeFace() override {
    return iStyleName.Length() ? &iStyleName : nullptr;
  }
  int32_t AdvanceOf(int32_t code) const;  // pixels at the current size
  int32_t Kerning(int32_t left, int32_t right) const;

  TSpec iMock;
  VornBase::CString iStyleName;
  int32_t iPixels = 0;       // vertical pixel size
  int32_t iWidthPixels = 0;  // horizontal pixel size
  int32_t iPrepares = 0;
  int32_t iGlyphsMade = 0;
  int32_t iHasGlyphCalls = 0;
};

// The driver registered with an engine (owned by it afterwards).
VornRender::CRasterizer* NewRasterizer();

// Data descriptor over a copy of the bytes (the engine owns the copy).
VornBase::TDataDescriptor MemoryDescriptor(const std::vector<uint8_t>& bytes);

// An engine allocator over malloc that counts live blocks and can fail the
// n-th allocation from now on (1 = the next).
class TFaultAllocator : public VornBase::MAllocator {
 public:
  void* Alloc(uint32_t size) override;
  void Free(void* p) override;
  void FailAfter(int32_t n) { iFailAt = n > 0 ? iCalls + n : 0; }
  // Fails only the next `count` allocations.
  void FailNext(int32_t count) { iFailRemaining = count; }
  int32_t iFailRemaining = 0;
  int32_t iCalls = 0;
  int32_t iFailAt = 0;
  int32_t iLive = 0;
  int32_t iFailed = 0;
};

// Installs an allocator for a scope.
class TAllocatorScope {
 public:
  explicit TAllocatorScope(VornBase::MAllocator* a) : iPrevious(VornBase::SetAllocator(a)) {}
  ~TAllocatorScope() { VornBase::SetAllocator(iPrevious); }
  VornBase::MAllocator* iPrevious;
};

}  // namespace MockFont
