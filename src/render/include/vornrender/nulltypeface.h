// The stand-by typeface of text layout: metrics but no glyphs, used when a
// font request resolves to no typeface at all.
// Used by the layout and the font handles.
#pragma once
#include <cstdint>

#include "vornrender/typeface.h"

namespace VornRender {

class CNullTypeface : public CTypeface {
 public:
  explicit CNullTypeface(MTypefaceEngine* engine) : CTypeface(engine) {}
  int32_t PrepareInstance(MTypefaceEngine*) override { return 0; }
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t, int32_t, int32_t,
                      uint32_t*) override {
    *err = 3;
    return nullptr;
  }
  int32_t HasGlyph(int32_t) override { return 0; }
  void ResetInstance() override {}
};

}  // namespace VornRender
