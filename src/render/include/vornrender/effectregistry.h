// The glyph-effect registry of a rendering engine: effect objects that
// rework a freshly rendered glyph according to the effect bits of the
// font's rendering word (synthetic bold, halos, shadows, relief, blur), and
// the engine's effect work object (the most recently built blur kernel).
// Used by the rendering engine, which owns it, and the glyph rendering of the
// typefaces.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/fixed.h"

namespace VornRender {

class CGlyph;
class CRenderingEngine;

// One effect. Apply reworks the glyph for the bits it understands and
// reports those through *handled (0 when it did nothing); an error leaves
// the glyph as it was.
class MGlyphEffect {
 public:
  virtual ~MGlyphEffect() = default;
  virtual int32_t Apply(CRenderingEngine* engine, VornBase::TFixed pixelSize, CGlyph* glyph,
                        uint32_t bits, uint32_t* handled) = 0;
};

class CEffectRegistry : public VornBase::Root {
 public:
  // A registry holding the standard effects (when NewStandardEffects makes
  // them); error 1 when memory runs out.
  static CEffectRegistry* New(int32_t* err);
  CEffectRegistry();
  ~CEffectRegistry();
  CEffectRegistry(const CEffectRegistry&) = delete;
  CEffectRegistry& operator=(const CEffectRegistry&) = delete;

  // Appends an effect (owned when the registry owns its effects); 1 for
  // none or when the array cannot grow.
  int32_t Add(MGlyphEffect* effect);
  // Offers the bits to each effect in turn; the bits an effect handled are
  // added to *applied and removed. Stops at the first error or when no bits
  // remain.
  int32_t Apply(CRenderingEngine* engine, VornBase::TFixed pixelSize, CGlyph* glyph,
                uint32_t bits, uint32_t* applied);
  int32_t Count() const { return iEffects.iCount; }

  VornBase::TArray iEffects;  // of MGlyphEffect*
  uint8_t iOwns;
};

// The standard effect set the engine installs (TStandardEffects of
// glypheffects.h: shadows and halos, hollow letters, embossing, relief,
// blur and synthetic bold); error 1 when memory runs out.
MGlyphEffect* NewStandardEffects(int32_t* err);

// The engine's effect work object: built for three parameters and kept
// while they stay the same (CRenderingEngine::EffectWork).
class CEffectWork : public VornBase::Root {
 public:
  virtual ~CEffectWork() = default;
  bool IsFor(int32_t a, int32_t b, int32_t c) const { return iA == a && iB == b && iC == c; }
  int32_t iA = 0, iB = 0, iC = 0;
};

// Builds the work object for (a, b, c): the blur kernel of radius a and
// opacity b (TBlurKernel::New of glypheffects.h); error 4 for a radius
// outside 1..100.
CEffectWork* NewEffectWork(int32_t* err, CRenderingEngine* engine, int32_t a, int32_t b,
                           int32_t c);

}  // namespace VornRender
