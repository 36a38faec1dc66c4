// The pixel bitmap record that glyphs, rasterizers and blitters exchange.
// Used throughout the rendering library.
#pragma once
#include <cstdint>
#include <cstring>

namespace VornRender {

// Format word: low five bits = bits per pixel - 1, flag 0x20 colour pixels,
// 0x40 sub-pixel (three samples per pixel), 0x80 packed rows, 0x100 a colour
// word follows the pixel data, 0x200 column layout (1-bit pixels, each byte
// eight vertically adjacent pixels with the top one in bit 0, columns of
// `stride` bytes one after another).
//
// Pixels of 8 bits and more are stored as big-endian byte sequences: a
// 32-bit colour pixel 0xTTRRGGBB (TT the transparency) is the bytes TT, RR,
// GG, BB. An RGB565 target holds its 16-bit values little-endian (the colour
// writers swap the two bytes for it).
enum : int32_t {
  KFormat1Bit = 0,
  KFormat4Bit = 3,
  KFormat8Bit = 7,
  KFormatRGB565 = 47,
  KFormat32Bit = 63,
  KFormatSubpixel = 66,
  KFormatPalette8 = 295,
  KFormatDepthMask = 0x1F,
  KFormatColour = 0x20,
  KFormatSubpixelFlag = 0x40,
  KFormatPacked = 0x80,
  KFormatColourWord = 0x100,
  KFormatColumn = 0x200,
  KFormatPacked1Bit = 0x80,
  KFormatColumn1Bit = 0x200,
};

// SetPixel combination modes.
enum : int32_t { KPixelReplace = 0, KPixelMaximum = 1, KPixelScreen = 2 };

struct TBitmap {
  int32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row; for a packed bitmap its byte count
  uint8_t* data = nullptr;

  // Makes a new record and its pixels (engine allocator). stride 0 picks
  // the smallest row (8- and 24-bit rows rounded to 4 bytes); for a packed
  // format the stride is the byte count. Given pixels are copied (the
  // pixel bytes only, not a colour word); otherwise the pixels are 0, or
  // 0xFF bytes for colour formats. Errors: 0x52450003 for negative sizes or
  // a stride too small for the width, 1 when memory runs out or the size
  // cannot be held; nothing stays allocated on failure. Sizes are checked
  // in 64 bits (they come from font files).
  static TBitmap* New(int32_t* err, int32_t format, int32_t width, int32_t height,
                      int32_t stride = 0, const uint8_t* pixels = nullptr);
  // Frees the pixel data (the record itself belongs to the caller: a record
  // from New goes back with DeleteRecord).
  void Delete();
  // Delete, then frees a record made by New.
  static void DeleteRecord(TBitmap* bitmap);

  // 0 outside the bitmap or when packed.
  uint32_t GetPixel(int32_t x, int32_t y) const;
  // Nothing outside the bitmap or when packed; modes KPixelReplace,
  // KPixelMaximum, KPixelScreen.
  void SetPixel(int32_t x, int32_t y, uint32_t value, int32_t mode);
  // Every pixel; 0x52450007 when packed.
  int32_t Fill(uint32_t value);
  // 0x52450011 without flag 0x100.
  int32_t SetColorWord(uint32_t colour);
  // A format-0 bitmap becomes format 66 (a third of the width), and back.
  int32_t ToSubpixel();
  int32_t FromSubpixel();
  // Packs the bitmap in place into the row coding the glyph readers decode.
  // 0x52450007 when already packed, 0x52450008 when packing would not make
  // it smaller (or it holds fewer than 2 bytes), 1 out of memory; on any
  // error the bitmap is unchanged.
  int32_t Compact();

  int32_t Depth() const { return (format & KFormatDepthMask) + 1; }
  bool IsPacked() const { return (format & KFormatPacked) != 0; }
  // Byte count of the pixel data (the stored count for a packed bitmap;
  // one stride per column for the column layout).
  uint32_t DataSize() const {
    if (IsPacked()) return uint32_t(stride);
    return uint32_t(stride) * uint32_t((format & KFormatColumn) ? width : height);
  }
  // The word stored after the pixel data when flag 0x100 is set (for 8-bit
  // indexes: the address of a palette record whose second word points to
  // 256 colours); 0 otherwise.
  uint32_t ColorWord() const {
    if (!(format & KFormatColourWord) || !data) return 0;
    uint32_t w;
    std::memcpy(&w, data + DataSize(), 4);
    return w;
  }
};
static_assert(sizeof(TBitmap) == 20, "bitmap record is five words");

}  // namespace VornRender

namespace VornBase {
struct TTransform;
}

namespace VornRender {

// Replaces the bitmap's pixels by their image under the transform: a new
// bitmap of the same format (unpacked) covering the transformed bounding box
// (16.16 corners, edges truncated down, plus one pixel), every source pixel
// written at its mapped position. Errors of TBitmap::New; 0x52450003 for a
// bitmap without pixels.
int32_t TransformBitmapBounds(TBitmap* bitmap, const VornBase::TTransform& transform);

}  // namespace VornRender
