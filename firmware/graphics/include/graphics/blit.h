// Pixel blitters of the root task.
// The root task hands them to native programs through the service table's
// blitter rows; the EGL layer and the host's graphics buffers use them.
//
// Conventions shared by every member:
//  - A surface is passed as (pointer to the first pixel of its first row,
//    stride, x offset). Strides count elements of the surface (pixels for
//    16- and 32-bit surfaces, bytes for alpha planes and monochrome bitmaps,
//    32-bit words for coverage masks); the x offset is the column where the
//    operation starts. There is no y offset: the caller points at the first
//    row of the rectangle.
//  - Surfaces come source first, then destination, then any alpha planes,
//    followed by width and height and the member's own parameters.
//  - Nothing is returned. A rejected call logs its reasons through the root
//    task's log and writes no pixel. A rectangle whose rows do not fit in
//    their stride, or whose extent does not fit in the address space, is
//    always rejected.
//  - Formats: RGB565 (red 15-11, green 10-5, blue 4-0), ARGB8888 (alpha in
//    bits 31-24), RGBA8888 (alpha in bits 7-0), RGB565A8 (an RGB565 plane
//    plus a separate plane of one alpha byte per pixel; "Pre" means the
//    colour is premultiplied by that alpha).
#pragma once

#include <cstdint>

namespace root {

// ---- copies, fills and conversions --------------------------------------

void RasterFillC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height, std::uint16_t colour);
void RasterInvertC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                     std::uint32_t width, std::uint32_t height);
void RasterInvertC32(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                     std::uint32_t width, std::uint32_t height, int alphaInMsb);
void RasterFillC32(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height, std::uint32_t colour);
void RasterMemsetC32(std::uint32_t* dst, std::uint32_t colour, std::uint32_t count);

void RasterCopyC8(const std::uint8_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                  std::uint8_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                  std::uint32_t width, std::uint32_t height);
void RasterCopyC16(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                   std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height);
void RasterCopyC32(const std::uint32_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                   std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                   std::uint32_t width, std::uint32_t height);
void RasterByteSwapCopyC16(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                           std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                           std::uint32_t width, std::uint32_t height);
void RasterByteSwapCopyC32(const std::uint32_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                           std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                           std::uint32_t width, std::uint32_t height);
void RasterTransparentCopyC16(const std::uint16_t* src, std::uint32_t srcStride,
                              std::uint32_t srcx, std::uint16_t* dst,
                              std::uint32_t dstStride, std::uint32_t dstx,
                              std::uint32_t width, std::uint32_t height,
                              std::uint16_t transCol);

void RasterARGB8888ToRGB565Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                std::uint32_t srcx, std::uint16_t* dst,
                                std::uint32_t dstStride, std::uint32_t dstx,
                                std::uint32_t width, std::uint32_t height);
void RasterRGBA8888ToRGB565Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                std::uint32_t srcx, std::uint16_t* dst,
                                std::uint32_t dstStride, std::uint32_t dstx,
                                std::uint32_t width, std::uint32_t height);
void Raster565To888Copy(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                        std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                        std::uint32_t width, std::uint32_t height,
                        std::uint8_t AlphaChannel);
void RasterARGB8888ToRGB565A8Copy(const std::uint32_t* src, std::uint32_t srcStride,
                                  std::uint32_t srcx, std::uint16_t* dst,
                                  std::uint32_t dstStride, std::uint32_t dstx,
                                  std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
                                  std::uint32_t dstAlphax, std::uint32_t width,
                                  std::uint32_t height);

// Premultiplied RGB565 + alpha plane to 32-bit. No x offsets; srcAlpha may
// be null (alpha 255 everywhere).
void RasterRGB565A8PreToARGB8888Copy(const std::uint16_t* src, std::uint32_t srcStride,
                                     const std::uint8_t* srcAlpha,
                                     std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                     std::uint32_t dstStride, std::uint32_t width,
                                     std::uint32_t height);
void RasterRGB565A8PreToRGBA8888Copy(const std::uint16_t* src, std::uint32_t srcStride,
                                     const std::uint8_t* srcAlpha,
                                     std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                     std::uint32_t dstStride, std::uint32_t width,
                                     std::uint32_t height);
void RasterRGB565A8PreToARGB8888PreCopy(const std::uint16_t* src, std::uint32_t srcStride,
                                        const std::uint8_t* srcAlpha,
                                        std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t width,
                                        std::uint32_t height);
void RasterRGB565A8PreToRGBA8888PreCopy(const std::uint16_t* src, std::uint32_t srcStride,
                                        const std::uint8_t* srcAlpha,
                                        std::uint32_t srcAlphaStride, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t width,
                                        std::uint32_t height);

// ---- versatile alpha blend ------------------------------------------------
// RGB565 over RGB565 with an optional source alpha plane (8-bit: one byte a
// pixel, stride in bytes; 4-bit: two pixels a byte, even index in the low
// nibble, stride and x offset in nibbles), an optional 8-bit destination
// alpha plane and a global alpha 0..255.

void RasterVersatileAlphaBlendC16(const std::uint16_t* src, std::uint32_t srcStride,
                                  std::uint32_t srcx, const std::uint8_t* srcAlpha,
                                  std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
                                  std::uint32_t srcAlphaBitDepth, std::uint16_t* dst,
                                  std::uint32_t dstStride, std::uint32_t dstx,
                                  std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
                                  std::uint32_t dstAlphax, std::uint32_t globalAlpha,
                                  std::uint32_t width, std::uint32_t height);
void RasterTransparentVersatileAlphaBlendC16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint32_t srcAlphaBitDepth, std::uint16_t* dst, std::uint32_t dstStride,
    std::uint32_t dstx, std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride,
    std::uint32_t dstAlphax, std::uint32_t globalAlpha, int useTransCol,
    std::uint16_t transCol, std::uint32_t width, std::uint32_t height);

// Fixed-form entries: no checks; width and height must be at least 1.
void RasterVersatileAlphaBlendGlblA8C16(const std::uint16_t* src, std::uint32_t srcStride,
                                        std::uint32_t srcx, std::uint16_t* dst,
                                        std::uint32_t dstStride, std::uint32_t dstx,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t globalAlpha, int useTransCol,
                                        std::uint16_t transCol);
void RasterVersatileAlphaBlendGlblA8DstA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
    std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
    std::uint32_t width, std::uint32_t height, std::uint32_t globalAlpha);
void RasterVersatileAlphaBlendGlblA8SrcA4C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx, std::uint32_t width,
    std::uint32_t height, std::uint32_t globalAlpha);
void RasterVersatileAlphaBlendGlblA8SrcA4DstA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
    std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
    std::uint32_t width, std::uint32_t height, std::uint32_t globalAlpha);
void RasterVersatileAlphaBlendGlblA8SrcA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx, std::uint32_t width,
    std::uint32_t height, std::uint32_t globalAlpha);
void RasterVersatileAlphaBlendGlblA8SrcA8DstA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
    std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
    std::uint32_t width, std::uint32_t height, std::uint32_t globalAlpha);
void RasterVersatileAlphaBlendSrcA4C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx, std::uint32_t width,
    std::uint32_t height);
void RasterVersatileAlphaBlendSrcA4DstA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
    std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
    std::uint32_t width, std::uint32_t height);
void RasterVersatileAlphaBlendSrcA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx, std::uint32_t width,
    std::uint32_t height);
void RasterVersatileAlphaBlendSrcA8DstA8C16(
    const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
    const std::uint8_t* srcAlpha, std::uint32_t srcAlphaStride, std::uint32_t srcAlphax,
    std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
    std::uint8_t* dstAlpha, std::uint32_t dstAlphaStride, std::uint32_t dstAlphax,
    std::uint32_t width, std::uint32_t height);

// ---- mask blends, premultiplied blends, monochrome expansion ---------------
// Coverage masks are arrays of 32-bit words; their stride counts words and
// their x offset counts mask elements. `invert` is XORed into every mask word
// before its elements are taken.

// 1-bit mask (bit p mod 32 of word p/32): a set bit takes the source pixel.
void RasterImageTransparentC16(const std::uint16_t* src, std::uint32_t srcStride,
                               std::uint32_t srcx, std::uint16_t* dst,
                               std::uint32_t dstStride, std::uint32_t dstx,
                               const std::uint32_t* alpha, std::uint32_t alphaStride,
                               std::uint32_t alphax, std::uint32_t width,
                               std::uint32_t height, std::uint32_t invert);
void RasterGlobalAlphaBlendC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                               std::uint8_t alpha, std::uint32_t width, std::uint32_t height,
                               std::uint16_t foreground);
// 4-bit coverage mask (nibble p mod 8 of word p/8, from the low end).
void RasterAlphaBlendC16(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                         const std::uint32_t* alpha, std::uint32_t alphaStride,
                         std::uint32_t alphax, std::uint32_t width, std::uint32_t height,
                         std::uint16_t foreground, std::uint32_t invert);
void RasterImageAlphaBlendC16(const std::uint16_t* src, std::uint32_t srcStride,
                              std::uint32_t srcx, std::uint16_t* dst,
                              std::uint32_t dstStride, std::uint32_t dstx,
                              const std::uint32_t* alpha, std::uint32_t alphaStride,
                              std::uint32_t alphax, std::uint32_t width,
                              std::uint32_t height, std::uint32_t invert);
// Component mask: 16-bit half p mod 2 of word p/2; blue coverage bits 0-3,
// green 4-7, red 8-11.
void RasterComponentAlphaBlend(std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                               const std::uint32_t* alpha, std::uint32_t alphaStride,
                               std::uint32_t alphax, std::uint32_t width,
                               std::uint32_t height, std::uint16_t foreground,
                               std::uint32_t invert);
// Premultiplied 32-bit source over RGB565 with an optional alpha plane
// (dstAlpha may be null). Strides are compared as signed values.
void RasterAlphaBlendARGB8888toRGB565A8Pre(const std::uint32_t* src, std::uint32_t srcStride,
                                           int srcFlip, std::uint16_t* dst,
                                           std::uint32_t dstStride, std::uint8_t* dstAlpha,
                                           std::uint32_t dstAlphaStride, std::uint32_t width,
                                           std::uint32_t height);
void RasterAlphaBlendRGBA8888toRGB565A8Pre(const std::uint32_t* src, std::uint32_t srcStride,
                                           int srcFlip, std::uint16_t* dst,
                                           std::uint32_t dstStride, std::uint8_t* dstAlpha,
                                           std::uint32_t dstAlphaStride, std::uint32_t width,
                                           std::uint32_t height);
// Monochrome bitmaps: bytes, first pixel in bit 0; stride in bytes, x offset
// in bits. type 0: row-wise source; type 1: source row c is drawn down
// destination column dstx + c.
void RasterConvertMonochromeToColour(const std::uint8_t* src, std::uint32_t srcStride,
                                     std::uint32_t srcx, std::uint16_t* dst,
                                     std::uint32_t dstStride, std::uint32_t dstx,
                                     std::uint32_t width, std::uint32_t height,
                                     std::uint16_t foreground, std::uint16_t background,
                                     std::uint32_t type);
void RasterConvertMonochromeToColourC32(const std::uint8_t* src, std::uint32_t srcStride,
                                        std::uint32_t srcx, std::uint32_t* dst,
                                        std::uint32_t dstStride, std::uint32_t dstx,
                                        std::uint32_t width, std::uint32_t height,
                                        std::uint32_t foreground, std::uint32_t background,
                                        std::uint32_t type);
// Bit j of source row i sets bit i of destination row j; the destination
// (height rows of dstStride bytes) is cleared first.
void RasterMonochromeTranspose(const std::uint8_t* src, std::uint32_t srcStride,
                               std::uint8_t* dst, std::uint32_t dstStride,
                               std::uint32_t width, std::uint32_t height);

}  // namespace root
