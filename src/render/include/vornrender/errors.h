// Error codes of the rendering library. 0 is success; the small codes are
// the base library's (vornbase/error.h); 37 is the render caches' busy
// answer; the 0x5245xxxx codes are the rendering library's own.
// Used by the rendering library, the FreeType glue and the Text API.
#pragma once
#include <cstdint>

namespace VornRender {

constexpr int32_t KErrNone = 0;
constexpr int32_t KErrNoMemory = 1;
constexpr int32_t KErrBadArgument = 2;
constexpr int32_t KErrNoGlyph = 3;
constexpr int32_t KErrNotFound = 3;
constexpr int32_t KErrNotSupported = 4;
// The render caches are in use (a shaping run holds them) and cannot be
// purged now.
constexpr int32_t KErrCachesBusy = 37;
// The data is not of this font format (the registry tries the next driver).
constexpr int32_t KErrOtherFormat = 0x52450000;
// A FreeType font file yielded no face.
constexpr int32_t KErrNoFace = 0x52450002;
// Bad bitmap geometry: negative width, height or stride, or a stride too
// small for the width.
constexpr int32_t KErrBadGeometry = 0x52450003;
// The font has no typeface.
constexpr int32_t KErrNoTypeface = 0x52450004;
// Malformed font data.
constexpr int32_t KErrMalformed = 0x52450006;
// The bitmap has no pixel storage (it is packed).
constexpr int32_t KErrNoPixels = 0x52450007;
// Packing a bitmap would not make it smaller.
constexpr int32_t KErrNotSmaller = 0x52450008;
// No rendering engine.
constexpr int32_t KErrNoEngine = 0x5245000A;
// The outline is malformed or too complex to scan-convert.
constexpr int32_t KErrInvalidOutline = 0x5245000B;
// The target bitmap has the wrong format for the scan converter.
constexpr int32_t KErrBadTarget = 0x5245000C;
// The monochrome raster's work area is full (it splits its band and retries).
constexpr int32_t KErrRasterOverflow = 0x5245000D;
// The anti-alias raster's cell storage is full even for a band of one row.
constexpr int32_t KErrCellsExhausted = 0x5245000E;
// The monochrome raster ended a profile with a negative height.
constexpr int32_t KErrNegativeProfile = 0x5245000F;
// The monochrome raster got an edge direction other than up or down.
constexpr int32_t KErrProfileDirection = 0x52450010;
// The bitmap carries no colour word.
constexpr int32_t KErrNoColorWord = 0x52450011;
// Too many contours for the Hangul hinter.
constexpr int32_t KErrTooManyContours = 0x52450012;
// No EGL configuration matches.
constexpr int32_t KErrNoEGLConfig = 0x52450014;
// OpenVG reported an error.
constexpr int32_t KErrOpenVG = 0x52450015;
// A FreeType face has no Unicode character map.
constexpr int32_t KErrNoUnicodeMap = 0x52450016;

}  // namespace VornRender
