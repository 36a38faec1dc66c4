// The font-format drivers that every rendering engine registers, in the
// order in which new font data is offered to them: Ovf4, FreeType, compact
// bitmap. Each format supplies its factory; a format that is not built yet
// answers none with error 0, and the engine then skips it silently. Any
// other error without a driver makes the engine's set-up fail.
#pragma once
#include <cstdint>

#include "vornrender/typeface.h"

namespace VornRender {

typedef CRasterizer* (*TRasterizerFactory)(int32_t* err);

// The factories of the three formats (COvf4Rasterizer, CFreeTypeRasterizer,
// CCompactBitmapRasterizer). Until a format defines its own, the one in
// src/render/src/rasterizers.cpp answers none with error 0: a format's
// sources replace its entry there when they land.
CRasterizer* NewOvf4Rasterizer(int32_t* err);
CRasterizer* NewFreeTypeRasterizer(int32_t* err);
CRasterizer* NewCompactBitmapRasterizer(int32_t* err);

// The registration order.
inline constexpr TRasterizerFactory KRasterizerFactories[] = {
    &NewOvf4Rasterizer,
    &NewFreeTypeRasterizer,
    &NewCompactBitmapRasterizer,
};
inline constexpr int32_t KRasterizerFactoryCount =
    int32_t(sizeof(KRasterizerFactories) / sizeof(KRasterizerFactories[0]));

}  // namespace VornRender
