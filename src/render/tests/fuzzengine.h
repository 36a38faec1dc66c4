// The rendering engine of a fuzz run: made once, in storage of its own
// alignment, with every format driver; none when its set-up fails.
#pragma once
#include <cstdint>
#include <new>

#include "vornrender/renderingengine.h"

inline VornRender::CRenderingEngine* FuzzEngine() {
  alignas(alignof(VornRender::CRenderingEngine)) static uint8_t storage[sizeof(VornRender::CRenderingEngine)];
  static VornRender::CRenderingEngine* engine = [] {
    auto* e = new (storage) VornRender::CRenderingEngine();
    return e->Construct() == 0 ? e : nullptr;
  }();
  return engine;
}
