// The shapers of the set that are not built yet. Their sources remove these
// stubs when they land.
#include "vornrender/shaper.h"

namespace VornRender {

MShaper* NewArabicShaper(int32_t* err) {
  *err = 0;
  return nullptr;
}

MShaper* NewThaiShaper(int32_t* err) {
  *err = 0;
  return nullptr;
}

}  // namespace VornRender
