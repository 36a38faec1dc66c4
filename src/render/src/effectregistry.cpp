// The glyph-effect registry.
#include "vornrender/effectregistry.h"

#include "vornrender/errors.h"

namespace VornRender {

CEffectRegistry::CEffectRegistry() : iOwns(1) { iEffects.Init(sizeof(MGlyphEffect*), 4); }

// The effects are deleted along with the registry while iOwns is set, as the constructor leaves
// it.
CEffectRegistry::~CEffectRegistry() {
  if (iOwns)
    for (int32_t i = 0; i < iEffects.iCount; ++i) delete iEffects.Item<MGlyphEffect*>(i);
  iEffects.Reset();
}

CEffectRegistry* CEffectRegistry::New(int32_t* err) {
  *err = 0;
  CEffectRegistry* r = new CEffectRegistry;
  if (!r) {
    *err = KErrNoMemory;
    return nullptr;
  }
  MGlyphEffect* standard = NewStandardEffects(err);
  if (!standard) {
    // Null without an error means there are no standard effects: the empty registry is a valid
    // result.
    if (*err == 0) return r;
    delete r;
    return nullptr;
  }
  *err = r->Add(standard);
  // A failed Add leaves the effect with the caller, so it is deleted separately.
  if (*err) {
    delete standard;
    delete r;
    return nullptr;
  }
  return r;
}

int32_t CEffectRegistry::Add(MGlyphEffect* effect) {
  if (!effect) return KErrNoMemory;
  return iEffects.Append(&effect) ? KErrNoMemory : 0;
}

int32_t CEffectRegistry::Apply(CRenderingEngine* engine, VornBase::TFixed pixelSize, CGlyph* glyph,
                               uint32_t bits, uint32_t* applied) {
  *applied = 0;
  // Each effect is offered the bits that earlier ones left: of 0x300, if the first handles 0x100,
  // the next sees 0x200.
  for (int32_t i = 0; bits != 0 && i < iEffects.iCount; ++i) {
    uint32_t handled = 0;
    const int32_t e = iEffects.Item<MGlyphEffect*>(i)->Apply(engine, pixelSize, glyph, bits, &handled);
    // Drops bits an effect reports without having been asked for them.
    handled &= bits;
    *applied |= handled;
    bits &= ~handled;
    if (e) return e;
  }
  return 0;
}

}  // namespace VornRender
