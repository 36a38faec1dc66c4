// The Ovf4 stroke font format: scalable fonts for CJK and Hangul text whose
// glyphs are lists of stroke components, each a set of centre lines in a
// 128-unit design square; shared components (radicals, jamo, accents) are
// stored once and placed with an offset and a scale. The typeface draws the
// centre lines with a round pen whose width follows the pixel size and the
// weight, so one file serves every size and weight; grid fitting by rule
// (vornrender/gridfit.h) keeps strokes on whole pixels. The driver is
// registered first, before FreeType and the compact bitmap format.
// Used by the rendering engine's driver list and the registry.
#pragma once
#include <cstdint>

#include "vornbase/array.h"
#include "vornbase/data.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/gridfit.h"
#include "vornrender/typeface.h"

namespace VornRender {

class CRenderingEngine;

class COvf4Rasterizer : public CRasterizer {
 public:
  static COvf4Rasterizer* New(int32_t* err);
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override;
};

// One file, one typeface; the registry hands it the font data.
class COvf4FontResource : public CFontResource {
 public:
  static COvf4FontResource* New(int32_t* err, MTypefaceEngine* engine, VornBase::MData* data);
  COvf4FontResource() : CFontResource(nullptr) {}
};

// The metrics of table 1 (design units unless noted).
struct TOvf4Metrics {
  int32_t em = 105;
  int32_t scaleUnit = 1;
  int32_t ascent = 82, descent = 23, maxAscent = 82, maxDescent = 23;
  int32_t fixedAdvance = 0;
  int32_t baseline = 26;
  int32_t xHeight = 0;
  int32_t spaceAdvance = 0;
  int32_t widestCode = 0;
  int32_t boldThreshold = 22;  // pixels
  int32_t strokeWidth = 2048;  // 1/65536 of the pixel size
  VornBase::TRect reference{12, 116, 100, 16};  // left, top, right, bottom; y up
};

// One decoded glyph: the centre lines in 26.6 with their contour flags
// (bit 0 hidden, bit 1 also filled), where the hinted parts begin, and the
// advance.
struct TOvf4DecodedGlyph : public VornBase::Root {
  TOvf4DecodedGlyph() { flags.Init(sizeof(int32_t), 4); }
  ~TOvf4DecodedGlyph() { flags.Reset(); }
  TOvf4DecodedGlyph(const TOvf4DecodedGlyph&) = delete;
  TOvf4DecodedGlyph& operator=(const TOvf4DecodedGlyph&) = delete;
  // 0 or 1 (out of memory).
  int32_t CopyFrom(const TOvf4DecodedGlyph& other);
  void Clear();
  int32_t FlagCount() const { return flags.iCount; }
  const int32_t* Flags() const { return flags.iCount ? reinterpret_cast<const int32_t*>(flags.iData) : nullptr; }

  int32_t code = -1;
  COutline outline;
  int32_t partStarts[4] = {};
  int32_t partCount = 0;
  VornBase::TArray flags;  // one word per contour, trailing zeros left out
  int32_t kerning = -1;    // offset of the kerning data, -1 none
  VornBase::TFixed advance = 0;
  int32_t counts[4] = {};  // A, A + B, A + B + M, A + B + M + D
  int32_t dataPosition = 0;
  uint32_t scriptFlag = 0;
  int32_t glyphClass = 0;  // 0 proportional, 1 half-width, 2 full-width
  uint8_t fitResult = 0;
};

// The decoded glyphs of rotated instances: 128 buckets of one glyph each.
class COvf4GlyphCache : public VornBase::Root {
 public:
  static constexpr int32_t KBuckets = 128;
  ~COvf4GlyphCache() { Clear(); }
  static int32_t Bucket(int32_t code);
  const TOvf4DecodedGlyph* Find(int32_t code) const;
  // Takes the glyph; the bucket's previous one is deleted.
  void Store(TOvf4DecodedGlyph* glyph);
  void Clear();
  TOvf4DecodedGlyph* iBuckets[KBuckets] = {};
  VornBase::TFontSpec iSpec;
  VornBase::TTransform iResidual;
};

// The kerning of one glyph against the glyphs that may stand before it
// (pixels): ranges and single codes, each sorted by their first code.
struct TOvf4KerningRecord : public VornBase::Root {
  struct TRange {
    uint16_t first, end;
    int16_t pixels;
  };
  struct TCode {
    uint16_t code;
    int16_t pixels;
  };
  ~TOvf4KerningRecord() {
    VornBase::DeleteArray(ranges);
    VornBase::DeleteArray(codes);
  }
  // The kerning in pixels after the code, or 0.
  int32_t Lookup(int32_t code) const;
  int32_t Cost() const { return 4 + 6 * rangeCount + 4 * codeCount; }
  uint16_t rangeCount = 0, codeCount = 0;
  TRange* ranges = nullptr;
  TCode* codes = nullptr;
};

class COvf4Typeface : public CTypeface {
 public:
  // Reads a face; 0x52450000 for data of another format, 0x52450006 for a
  // malformed file.
  static COvf4Typeface* Load(int32_t* err, MTypefaceEngine* engine,
                             const VornBase::TDataReader& reader);
  ~COvf4Typeface() override;

  int32_t PrepareInstance(MTypefaceEngine* engine) override;
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                      int32_t request2, uint32_t* applied) override;
  int32_t HasGlyph(int32_t code) override { return RecordPosition(code) >= 0; }
  void ResetInstance() override;
  void ReleaseInstance() override;
  void SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) override;
  void GetDesignMetrics(int32_t* record) override;

  // Decodes the glyph of a code for the current instance (hint: grid
  // fitting, as glyph creation asks). 3 when the face has no record for it.
  int32_t DecodeGlyph(TOvf4DecodedGlyph* glyph, int32_t code, bool hint);

  // The file position of a code point's glyph record, or -1.
  int32_t RecordPosition(int32_t code);
  // The offset of a code point's kerning data in the kerning data area, or
  // -1.
  int32_t KerningOffset(int32_t code);
  // The grid-fitting flags word of a code point (table 11, else the
  // defaults; glyphClass 1 adds the half-width bit to the defaults).
  uint32_t HintFlags(int32_t code, int32_t glyphClass) const;
  // The glyph class of a code point for the current instance.
  int32_t GlyphClass(int32_t code) const;

  // ---- file ----
  VornBase::TDataReader reader_;
  int32_t glyphTable_ = 0, componentTable_ = 0, componentOffsets_ = 0;
  TOvf4Metrics metrics_;
  uint32_t scripts_ = 0;  // of the character map's ranges
  struct TCmapRange {
    int32_t first, end, count, bitmap, offsets;
  };
  VornBase::TArray cmap_;  // of TCmapRange
  uint16_t* boundaries_ = nullptr;
  int32_t boundaryCount_ = 0;
  struct TKernRange {
    int32_t first, end, bitmap, firstIndex;
  };
  VornBase::TArray kernRanges_;  // of TKernRange
  int32_t kernValues_ = -1;      // file position of the value array
  int32_t kernData_ = -1;        // file position of the kerning data area
  int32_t hintedFirst_ = 0, hintedEnd_ = 0;
  int32_t switchComponent_ = -1, switchMin_ = 0, switchMax_ = 0;
  int32_t filledFirst_ = 0, filledEnd_ = 0;
  struct THintRange {
    int32_t first, end;
    uint32_t flags;
  };
  VornBase::TArray hintRanges_;  // of THintRange

  // ---- instance ----
  CRenderingEngine* engine_ = nullptr;
  CBitmapGraphicsContext* context_ = nullptr;
  int32_t renderMode_ = 1;
  VornBase::TFixed penWidth_ = 0x10000, penHeight_ = 0x10000;  // 16.16 pixels
  VornBase::TFixed strokePen_ = 0;                              // p0, 16.16 pixels
  int32_t advanceMargin_ = 0;                                   // 26.6
  int32_t penOffsetX_ = 0, penOffsetY_ = 0;                     // 26.6
  THintZones zones_;
  VornBase::TTransform designTransform_;
  VornBase::TTransform glyphTransform_;
  int32_t placementOffset_ = 0, cellOffset_ = 0;  // pixels
  bool switchOn_ = false;
  int32_t emboldenX_ = 0, emboldenY_ = 0;  // whole pixels
  COvf4GlyphCache* cache_ = nullptr;
  bool syntheticHan_ = false;
  int32_t styleBits_ = 0;
  bool rotated_ = false;
  VornBase::TFixed fullWidth_ = 0;    // 16.16
  VornBase::TFixed fixedAdvance_ = 0;  // fixed or space advance, 16.16
  bool measured_ = false;

 private:
  COvf4Typeface(MTypefaceEngine* engine, const VornBase::TDataReader& reader);
  int32_t ReadName(int32_t table);
  int32_t ReadMetrics(int32_t table, int32_t length);
  int32_t ReadCharacterMap(int32_t table);
  int32_t ReadKerningMap(int32_t table);
  int32_t ReadHintFlags(int32_t table);
  int32_t ReadRange(int32_t table, int32_t* first, int32_t* end);
  // A presence bitmap over [first, end) at the reader's position: where it
  // is and how many bits it sets; the reader moves past it.
  int32_t ReadPresence(int32_t first, int32_t end, int32_t* position, int32_t* set);
  int32_t DecodeWith(TOvf4DecodedGlyph* glyph, int32_t code, bool hint,
                     const VornBase::TTransform& design, bool useCache);
  void MeasureFace();
  void ComputeMetrics();
};

// The kerning of a glyph with a kerning record after the glyph placed
// before it, scaled by the typeface's horizontal scale (16.16).
int32_t Ovf4Kerning(const TOvf4KerningRecord* record, const CGlyph* preceding, const CTypeface* typeface);

// Glyphs of the format with a kerning record (owned; glyph flag bit 2):
// over a bitmap (COvf4BitmapGlyph) or an outline (COvf4OutlineGlyph).
template <class TBase, class TShape>
class TOvf4KernedGlyph : public TBase {
 public:
  TOvf4KernedGlyph(CTypeface* typeface, TShape* shape, TOvf4KerningRecord* kerning)
      : TBase(typeface, shape), iKerning(kerning) {
    if (iKerning) this->iFlags |= 4;
  }
  ~TOvf4KernedGlyph() override { delete iKerning; }
  int32_t Cost() const override { return TBase::Cost() + 8 + (iKerning ? iKerning->Cost() : 0); }
  int32_t KerningTo(const CGlyph* preceding) override { return Ovf4Kerning(iKerning, preceding, this->iTypeface); }
  TOvf4KerningRecord* iKerning;
};
using COvf4BitmapGlyph = TOvf4KernedGlyph<CBitmapGlyph, TBitmap>;
using COvf4OutlineGlyph = TOvf4KernedGlyph<COutlineGlyph, COutline>;

// The variable-length component number at the reader's position: 0x52450006
// past eight bytes.
int32_t ReadOvf4Number(VornBase::TDataReader* reader, uint32_t* value);

}  // namespace VornRender
