// Error codes of the rendering library used by the outline code.
#pragma once
#include <cstdint>

namespace VornRender {

constexpr int32_t KErrNone = 0;
constexpr int32_t KErrNoMemory = 1;
constexpr int32_t KErrBadArgument = 2;
constexpr int32_t KErrNoGlyph = 3;
constexpr int32_t KErrOtherFormat = 0x52450000;
constexpr int32_t KErrMalformed = 0x52450006;
constexpr int32_t KErrNotSmaller = 0x52450008;
constexpr int32_t KErrInvalidOutline = 0x5245000B;
constexpr int32_t KErrBadTarget = 0x5245000C;
constexpr int32_t KErrRasterOverflow = 0x5245000D;
constexpr int32_t KErrCellsExhausted = 0x5245000E;
constexpr int32_t KErrNegativeProfile = 0x5245000F;
constexpr int32_t KErrProfileDirection = 0x52450010;

}  // namespace VornRender
