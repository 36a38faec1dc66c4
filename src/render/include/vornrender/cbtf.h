// The compact bitmap font format ("cbtf"): pre-rendered glyph bitmaps of
// one face at a few fixed pixel sizes (strikes), with per-strike line
// metrics, an optional palette for colour glyphs and optional per-glyph
// kerning. The driver is registered third, after Ovf4 and FreeType.
#pragma once
#include <cstdint>

#include "vornbase/array.h"
#include "vornbase/data.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CCompactBitmapRasterizer : public CRasterizer {
 public:
  static CCompactBitmapRasterizer* New(int32_t* err);
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override;
};

// One file, one typeface. The resource keeps no data of its own: the
// registry hands it the font data.
class CCompactBitmapFontResource : public CFontResource {
 public:
  static CCompactBitmapFontResource* New(int32_t* err, MTypefaceEngine* engine,
                                         VornBase::MData* data);
  CCompactBitmapFontResource() : CFontResource(nullptr) {}
};

// A glyph range of the file: [first, end), the file position of its
// presence bitmap and the index of its first glyph.
struct TCbtfRange {
  uint16_t first;
  uint16_t end;
  int32_t bitmap;
  int32_t firstGlyph;
};
static_assert(sizeof(TCbtfRange) == 12, "range records are 12 bytes");

// The palette as the colour word of a palette glyph refers to it: the
// entry count and the entries (always 256; those past the file's count are
// invisible).
struct TCbtfPalette {
  int32_t count;
  uint32_t* entries;
};

class CCompactBitmapTypeface : public CTypeface {
 public:
  // Reads a face; 0x52450000 for data of another format, 0x52450006 for a
  // malformed file, 4 for a palette of entries other than 32 bits.
  static CCompactBitmapTypeface* Load(int32_t* err, MTypefaceEngine* engine,
                                      const VornBase::TDataReader& reader);
  ~CCompactBitmapTypeface() override;

  int32_t PrepareInstance(MTypefaceEngine* engine) override;
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                      int32_t request2, uint32_t* applied) override;
  int32_t HasGlyph(int32_t code) override { return GlyphIndex(code) != -1; }
  void ResetInstance() override { iReader.iCurrent = nullptr; }
  void AdjustMatrix(const int32_t* source, int32_t* destination) override;
  void SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) override;
  // The glyph index of a code point, or -1.
  int32_t GlyphIndex(int32_t code) override;

  // The strike chosen for a wanted pixel size (-1 with no strikes), and
  // its pixel size.
  int32_t ChooseStrike(int32_t wanted, int32_t* pixelSize);
  // Reads strike record `index` (pixel size, then metrics 1 to 10).
  int32_t ReadStrike(int32_t index, uint8_t record[11]);

  VornBase::TDataReader iReader;
  int32_t iTable[8] = {};
  VornBase::TArray iRanges;  // of TCbtfRange
  uint16_t* iBoundaries = nullptr;
  int32_t iBoundaryCount = 0;
  int32_t iBitsPerPixel = 0;
  int32_t iGlyphsPerStrike = 0;
  int32_t iStrike = -1;  // none until an instance is prepared
  TCbtfPalette iPalette = {0, nullptr};
  uint8_t iEmbolden = 0;

 private:
  CCompactBitmapTypeface(MTypefaceEngine* engine, const VornBase::TDataReader& reader);
  int32_t ReadName();
  int32_t ReadStyle();
  int32_t ReadRanges();
  int32_t ReadPalette();
};

// A compact bitmap glyph with kerning data (glyph flag bit 2).
class CKernedCbtfGlyph : public CBitmapGlyph {
 public:
  CKernedCbtfGlyph(CTypeface* typeface, TBitmap* bitmap, int32_t kerning)
      : CBitmapGlyph(typeface, bitmap), iKerning(kerning) {
    iFlags |= 4;
  }
  // The kerning (16.16 pixels) between the glyph placed before and this one.
  int32_t KerningTo(const CGlyph* preceding) override;
  int32_t iKerning;  // file position of the kerning data
};

}  // namespace VornRender
