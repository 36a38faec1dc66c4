// The pixel bitmap record that glyphs, rasterizers and blitters exchange.
#pragma once
#include <cstdint>
#include <cstring>

namespace VornRender {

// Format word: low five bits = bits per pixel - 1, flag 0x20 colour pixels,
// 0x40 sub-pixel (three samples per pixel), 0x80 packed rows, 0x100 a colour
// word follows the pixel data.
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
};

struct TBitmap {
  int32_t format = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;  // bytes per row; for a packed bitmap its byte count
  uint8_t* data = nullptr;

  int32_t Depth() const { return (format & KFormatDepthMask) + 1; }
  bool IsPacked() const { return (format & KFormatPacked) != 0; }
  // Byte count of the pixel data (the stored count for a packed bitmap).
  uint32_t DataSize() const {
    return IsPacked() ? uint32_t(stride) : uint32_t(stride) * uint32_t(height);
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
