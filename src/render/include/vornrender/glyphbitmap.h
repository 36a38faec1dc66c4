// Glyph bitmap readers and blitters: an MSB-first bit reader and writer,
// the packed row coding, a pixel reader that walks a glyph bitmap inside a
// clip rectangle, per-pixel blending (with the five-tap sub-pixel filter)
// and the blitters into 16-bit RGB565 and 32-bit targets.
// Used by the graphics contexts and the bitmap font formats.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"
#include "vornrender/bitmap.h"

namespace VornRender {

// Reads bits most significant first. Reads past `end` yield zero bits, so
// damaged font data can never make a reader leave its bitmap.
struct TBitReader {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  int32_t bitsLeft = 8;  // unread bits of *p (1..8)
  uint32_t mask = 0xFF;  // mask of those bits
  void Init(const uint8_t* data, uint32_t bytes) {
    p = data;
    end = data + bytes;
    bitsLeft = 8;
    mask = 0xFF;
  }
};
uint32_t ReadBits(TBitReader* r, int32_t n);
void SkipBits(TBitReader* r, uint32_t n);

struct TBitWriter {
  uint8_t* p = nullptr;
  uint8_t* end = nullptr;
  int32_t freeBits = 0;  // free bits of the current byte (0: none entered)
};
// Writes the low n bits of value, MSB first, into bytes zeroed on entry;
// answers 1 when every bit fitted before `end`, else 0.
int32_t WriteBits(TBitWriter* w, int32_t n, uint32_t value);

// The five-tap filter's channel coverage from a 9-bit sub-pixel window
// (bits 8..6 the previous pixel's samples, 5..3 the pixel's own red, green,
// blue, 2..0 the next pixel's). channel: 0 red, 1 green, 2 blue.
int32_t SubpixelCoverage(uint32_t window, int32_t channel);

// Walks the pixels of a glyph bitmap (packed or not) placed at an origin,
// inside an optional clip, in row order.
class PackedBitmapReader {
 public:
  void Init(const TBitmap& bitmap, int32_t x, int32_t y, uint32_t colour, int32_t opacity,
            const uint8_t* coverageTable, const VornBase::TRect* clip);
  // Moves to the next delivered pixel: 1 with X(), Y(), Value(), or 0.
  int32_t Next();
  int32_t X() const { return iX; }
  int32_t Y() const { return iY; }
  uint32_t Value() const { return iValue; }
  // The destination (0x00RRGGBB) after drawing the current pixel.
  uint32_t Blend(uint32_t dest) const;
  // The current pixel's coverage (0..255) for an alpha plane.
  int32_t Coverage() const;

  // Packed rows: reads the header of the next row and prepares its decoding.
  void ReadHeader();
  // Skips n rows.
  void SkipRows(int32_t n);

 private:
  enum TMode { KRaw, KSolid, KBlank, KRunsBackground, KRunsData, KPlain };
  uint32_t ReadRaw();
  uint32_t RowPixel();
  void BeginRow();
  void EndRow();
  int32_t TableMap(int32_t c) const { return iTable ? iTable[c] : c; }

  TBitReader iBits;
  const uint8_t* iData = nullptr;
  const uint8_t* iRowStart = nullptr;
  const uint8_t* iDataEnd = nullptr;
  int32_t iOriginX = 0, iOriginY = 0;
  uint32_t iColour = 0;
  int32_t iOpacity = 255;
  const uint8_t* iTable = nullptr;
  const uint32_t* iPalette = nullptr;
  int32_t iFormat = 0;
  int32_t iBpp = 1;       // bits per stored sample group (3 for sub-pixel)
  int32_t iRemaining = 0;  // pixels of the area still to walk
  int32_t iFirst = 0, iEnd = 0;  // column range
  int32_t iRow = 0, iEndRow = 0;
  int32_t iCol = 0;
  int32_t iWidth = 0, iStride = 0;
  uint32_t iSkip = 0;
  bool iPacked = false, iSubpixel = false;
  // Packed row state.
  TMode iMode = KBlank;
  TMode iPrevMode = KBlank;
  TBitReader iPrevBits;  // first data bit of the last row that was not a repeat
  TBitReader iResume;    // where the stream goes on after a repeated row
  bool iHavePrev = false, iRepeat = false;
  int32_t iRunLeft = 0;
  bool iRunData = false;
  int32_t iRunBits = 1;
  uint32_t iMax = 1;
  uint32_t iBackground = 0;
  // Sub-pixel window.
  uint32_t iOwn = 0, iNext = 0, iPrevSamples = 0;
  // Current pixel.
  int32_t iX = 0, iY = 0;
  uint32_t iValue = 0;
};

// Skips n rows of a reader (the free form of PackedBitmapReader::SkipRows).
inline void SkipRows(PackedBitmapReader* reader, int32_t n) { reader->SkipRows(n); }

// A table of {destination, result} pairs per coverage value: runs over a
// uniform background blend once. Reset whenever colour, opacity or the
// coverage table change.
struct TBlendCache {
  uint32_t dest[256];
  uint32_t result[256];
  void Reset() {
    for (int i = 0; i < 256; ++i) dest[i] = 0xFFFFFFFFu;
  }
};

// The drawing state a blitter reads from its graphics context.
struct TBlitState {
  uint32_t colour = 0;  // 0xTTRRGGBB
  int32_t opacity = 255;
  const uint8_t* coverageTable = nullptr;  // 256 entries or none
  TBlendCache* cache = nullptr;            // optional
  TBitmap* alphaPlane = nullptr;           // optional 8-bit plane beside the target
};

// Draws a glyph bitmap with its top-left corner at (x, y) into an RGB565
// target (format 47), inside the clip (and the target). Answers 0 or
// 0x5245000C for a target of another format.
int32_t BlitGlyphRGB565(const TBlitState& state, TBitmap* target, const TBitmap& glyph, int32_t x,
                        int32_t y, const VornBase::TRect* clip);
// The same into a 32-bit target (format 63, pixels 0xTTRRGGBB).
int32_t BlitGlyph32(const TBlitState& state, TBitmap* target, const TBitmap& glyph, int32_t x,
                    int32_t y, const VornBase::TRect* clip);

}  // namespace VornRender
