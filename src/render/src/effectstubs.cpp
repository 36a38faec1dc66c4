// The effects that are not built yet. The effects' sources remove these
// stubs when they land.
#include "vornrender/effectregistry.h"
#include "vornrender/errors.h"

namespace VornRender {

MGlyphEffect* NewStandardEffects(int32_t* err) {
  *err = 0;
  return nullptr;
}

CEffectWork* NewEffectWork(int32_t* err, CRenderingEngine*, int32_t, int32_t, int32_t) {
  *err = KErrNotSupported;
  return nullptr;
}

}  // namespace VornRender
