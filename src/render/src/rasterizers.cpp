// The format factories that are not built yet. A format that lands removes
// its stub from this file and defines the factory beside its driver.
#include "vornrender/rasterizers.h"

namespace VornRender {

CRasterizer* NewOvf4Rasterizer(int32_t* err) {
  *err = 0;
  return nullptr;
}

CRasterizer* NewFreeTypeRasterizer(int32_t* err) {
  *err = 0;
  return nullptr;
}

CRasterizer* NewCompactBitmapRasterizer(int32_t* err) {
  *err = 0;
  return nullptr;
}

}  // namespace VornRender
