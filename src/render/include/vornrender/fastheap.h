// The engine allocator that passes every request straight to the program's
// own allocator (the installed host port's heap): the Text API installs it
// when it is asked for no counting heap.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"

namespace VornRender {

class TFastHeap final : public VornBase::Root, public VornBase::MAllocator {
 public:
  void* Alloc(uint32_t size) override;
  void Free(void* block) override;
};

}  // namespace VornRender
