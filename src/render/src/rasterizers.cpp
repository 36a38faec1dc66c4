// The format factories that are not built yet. A format that lands removes
// its stub from this file and defines the factory beside its driver.
#include "vornrender/rasterizers.h"

namespace VornRender {

// The FreeType driver lives in src_freetype, which defines this macro for
// src_render when it is part of the build.
#ifndef VORNRENDER_HAVE_FREETYPE_DRIVER
CRasterizer* NewFreeTypeRasterizer(int32_t* err) {
  *err = 0;
  return nullptr;
}
#endif

}  // namespace VornRender
