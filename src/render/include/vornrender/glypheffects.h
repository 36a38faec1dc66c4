// The standard glyph effects: synthetic bold, halos and hollow letters,
// outlines with embossing, raised relief, drop shadows and soft (blurred)
// shadows. The glyph cache hands a freshly rendered bitmap glyph to the
// engine's effect registry with the effect bits of the font's rendering
// word (bits 8-14 the effect code, bit 7 synthetic bold); these effects
// draw the glyph, possibly several times and in several colours, into a
// larger bitmap through a bitmap graphics context, and the result replaces
// the glyph's bitmap.
// Used by the effect registry (vornrender/effectregistry.h), which installs
// TStandardEffects, and by the engine's effect work object (the blur kernel).
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/geometry.h"
#include "vornrender/bitmap.h"
#include "vornrender/effectregistry.h"

namespace VornRender {

class CGraphicsContext;

class TStandardEffects : public VornBase::Root, public MGlyphEffect {
 public:
  int32_t Apply(CRenderingEngine* engine, VornBase::TFixed pixelSize, CGlyph* glyph, uint32_t bits,
                uint32_t* handled) override;
};

// The blur kernel, kept by the engine as its effect work object for
// (radius, opacity, 0): an 8-bit (2r + 1) x (2r + 1) bitmap of weights, a
// disc whose coverage falls off linearly from the centre.
class TBlurKernel : public CEffectWork {
 public:
  static TBlurKernel* New(int32_t* err, CRenderingEngine* engine, int32_t radius, int32_t opacity,
                          int32_t third);
  ~TBlurKernel() override;
  int32_t Weight(int32_t dx, int32_t dy) const {
    return iWeights->data[size_t(dy + iRadius) * iWeights->stride + size_t(dx + iRadius)];
  }
  int32_t iRadius = 0;
  int32_t iOpacity = 255;
  int32_t iThird = 0;
  TBitmap* iWeights = nullptr;
};

// Blurs the glyph bitmap, moved by the shadow offset, into the context's
// target in the shadow colour (a 32-bit colour target whose stride is a
// multiple of 4) or as coverage (an 8-bit target), then draws the glyph
// over it in the text colour (colour target) or cuts its shape out of the
// coverage. Error 4 for a radius outside 1..100 or another target.
int32_t BlurGlyph(CRenderingEngine* engine, CGraphicsContext* context, const TBitmap& glyph,
                  const VornBase::TPoint& origin, const VornBase::TPoint& shadowOffset,
                  uint32_t textColour, uint32_t shadowColour, int32_t radius);

// A bitmap of the same format and size in which every pixel whose
// neighbour at +offset is set while the one at -offset is clear keeps half
// its value; the others keep theirs. The given bitmap is deleted (also on
// error; none is answered then).
TBitmap* EmbossBitmap(int32_t* err, TBitmap* bitmap, const VornBase::TPoint& offset);

// The effect parameters of a code at a pixel size (for the effect tests):
// the radius (or relief width, or bold width) and the shadow offset.
struct TEffectParameters {
  int32_t family = 0;  // 0 none, 1 shadow, 2 relief
  int32_t radius = 0;
  int32_t offset = 0;
};
TEffectParameters EffectParameters(uint32_t code, int32_t pixelSize);

}  // namespace VornRender
