// The record a native program hands the root task's graphics layer through
// GraphicsInit (service slot 402): its log verbosity and its allocator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/thunk_types.h"

namespace ndk {

struct graphicsInit_t {
  int32_t logLevel;                      // 0 silences the graphics traces
  void* (*allocfn)(size_t size);
  void* (*reallocfn)(void* block, size_t size);
  void (*freefn)(void* block);
  void* (*allocExfn)(size_t size);
  void (*freeExfn)(void* block);
};
static_assert(sizeof(graphicsInit_t) == 24);

}  // namespace ndk
