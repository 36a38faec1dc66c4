// Pixel blending formulas shared by the blitters: colours are 0xTTRRGGBB
// with TT the transparency (0 opaque, 0xFF invisible).
// Used by the glyph blitters and the bitmap graphics context.
#pragma once
#include <cstdint>

namespace VornRender {

// (p + (p >> 8) + 127) >> 8 with p = x * y: x scaled by y/255, rounded.
inline int32_t CoverageMul(int32_t x, int32_t y) {
  int32_t p = x * y;
  return (p + (p >> 8) + 127) >> 8;
}

// Colour C drawn over destination D with coverage c and alpha a.
uint32_t BlendCoverage(uint32_t colour, uint32_t dest, int32_t coverage, int32_t alpha);
// The same with one coverage per channel (sub-pixel rendering).
uint32_t BlendSubpixel(uint32_t colour, uint32_t dest, int32_t alpha, int32_t r, int32_t g,
                       int32_t b);

// RGB565 to 0x00RRGGBB, each channel's top bits repeated into its low bits;
// and back by truncation.
inline uint32_t Expand565(uint32_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}
inline uint16_t Pack565(uint32_t c) {
  return uint16_t((((c >> 16) & 0xFF) >> 3) << 11 | (((c >> 8) & 0xFF) >> 2) << 5 | ((c & 0xFF) >> 3));
}

}  // namespace VornRender
