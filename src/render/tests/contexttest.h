// Shared equipment of the graphics-context tests: an engine allocator that
// counts live blocks and can fail the n-th allocation, and bitmaps over
// vectors the tests own.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "vornbase/alloc.h"
#include "vornrender/bitmap.h"

namespace ContextTest {

// Installed for its lifetime; blocks it hands out are counted.
class TCountingAllocator : public VornBase::MAllocator {
 public:
  TCountingAllocator() { previous_ = VornBase::SetAllocator(this); }
  ~TCountingAllocator() { VornBase::SetAllocator(previous_); }
  TCountingAllocator(const TCountingAllocator&) = delete;
  TCountingAllocator& operator=(const TCountingAllocator&) = delete;

  void* Alloc(uint32_t size) override {
    ++allocations;
    if (failAt && --failAt == 0) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) live.insert(p);
    return p;
  }
  void Free(void* p) override {
    if (!p) return;
    live.erase(p);
    std::free(p);
  }
  // Fails the n-th allocation from now (1 = the next); 0 never.
  void FailAt(int n) { failAt = n; }

  std::set<void*> live;
  int allocations = 0;
  int failAt = 0;

 private:
  VornBase::MAllocator* previous_;
};

// A bitmap record over pixels the test owns.
struct TOwnedBitmap {
  TOwnedBitmap(int32_t format, int32_t width, int32_t height, int32_t stride, uint8_t fill = 0)
      : pixels(size_t(stride) * size_t(height) + 8, fill) {
    bitmap.format = format;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.stride = stride;
    bitmap.data = pixels.data();
  }
  uint8_t& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(bitmap.stride) + size_t(x)]; }
  uint32_t Word(int32_t x, int32_t y) const {
    const uint8_t* p = pixels.data() + size_t(y) * size_t(bitmap.stride) + size_t(x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  void SetWord(int32_t x, int32_t y, uint32_t v) {
    uint8_t* p = pixels.data() + size_t(y) * size_t(bitmap.stride) + size_t(x) * 4;
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
  }
  std::vector<uint8_t> pixels;
  VornRender::TBitmap bitmap;
};

}  // namespace ContextTest
