// Helpers shared by the blitter sources: logging, argument checks, pixel
// arithmetic and the internal kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace root {

// Kernels behind the public copy and fill members. They check nothing.
void RasterCopyC16_Asm(const std::uint16_t* src, std::uint32_t srcStride, std::uint32_t srcx,
                       std::uint16_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                       std::uint32_t width, std::uint32_t height);
void RasterFillC32_Asm(std::uint32_t* dst, std::uint32_t dstStride, std::uint32_t dstx,
                       std::uint32_t width, std::uint32_t height, std::uint32_t colour);
// Note the argument order: count before colour.
void RasterMemsetC32_Asm(std::uint32_t* dst, std::uint32_t count, std::uint32_t colour);

namespace blit {

// Logs one line through the root task's log.
void log(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline int i(std::uint32_t v) { return static_cast<int>(v); }
inline unsigned addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

constexpr std::uint32_t kMaxSigned = 0x7FFFFFFFu;

// True when a rectangle of `height` rows of `width` elements starting at
// element `x` of rows `stride` elements apart, elements `bits` wide, lies in
// the address space above `p` without wrapping and no size is negative as a
// signed value. Call with width and height above 0.
inline bool extent_ok(const void* p, std::uint32_t stride, std::uint32_t x, std::uint32_t width,
                      std::uint32_t height, unsigned bits) {
  if (stride > kMaxSigned || x > kMaxSigned || width > kMaxSigned || height > kMaxSigned)
    return false;
  std::uint64_t elems = std::uint64_t(height - 1) * stride + x + width;
  std::uint64_t bytes = (elems * bits + 7) / 8;
  return std::uint64_t(addr(p)) + bytes <= (std::uint64_t(1) << 32);
}

// Row fits in its stride: x <= stride and stride - x >= width.
inline bool row_ok(std::uint32_t stride, std::uint32_t x, std::uint32_t width) {
  return x <= stride && stride - x >= width;
}

// Check A: two surfaces. Logs and returns false on a rejected call.
bool check_a(const char* name, const void* src, std::uint32_t srcStride, std::uint32_t srcx,
             unsigned srcBits, const void* dst, std::uint32_t dstStride, std::uint32_t dstx,
             unsigned dstBits, std::uint32_t width, std::uint32_t height);
// Check B: one surface. `colour` is logged for fills (hasColour).
bool check_b(const char* name, const void* dst, std::uint32_t dstStride, std::uint32_t dstx,
             unsigned dstBits, std::uint32_t width, std::uint32_t height, bool hasColour,
             std::uint32_t colour);

// A plane of a member whose own checks are no more than the rectangle.
struct Plane {
  const void* p;
  std::uint32_t stride;  // as passed, in units of `unit` elements
  unsigned unit;         // elements per stride unit
  std::uint32_t x;       // in elements
  std::uint32_t rows;    // rows the member touches
  std::uint32_t cols;    // elements per row the member touches
  unsigned bits;         // element width in bits
};
// Rejects, logging "Invalid parameters for <name> API", a null plane, a
// plane whose row does not fit in its stride, a size that
// is negative as a signed value, or an extent outside the address space.
// Planes with zero rows or columns are not looked at.
bool check_planes(const char* name, const Plane* planes, int count);

// Byte ranges [lo, hi) covered by a rectangle; used to see whether a source
// and a destination can overlap.
struct Range {
  std::uintptr_t lo, hi;
};
inline Range range_of(const void* p, std::uint32_t stride, std::uint32_t x, std::uint32_t width,
                      std::uint32_t height, unsigned bytes) {
  std::uintptr_t b = reinterpret_cast<std::uintptr_t>(p);
  return {b + std::uintptr_t(x) * bytes,
          b + (std::uintptr_t(height - 1) * stride + x + width) * bytes};
}
inline bool overlap(Range a, Range b) { return a.lo < b.hi && b.lo < a.hi; }

// Unaligned 32-bit loads and stores that do not break aliasing rules.
inline std::uint32_t load32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(void* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// RGB565 channel helpers.
inline std::uint32_t r5(std::uint32_t p) { return (p >> 11) & 31; }
inline std::uint32_t g6(std::uint32_t p) { return (p >> 5) & 63; }
inline std::uint32_t b5(std::uint32_t p) { return p & 31; }
inline std::uint16_t pack565(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}
// Narrowing from 8 bits truncates.
inline std::uint16_t narrow888(std::uint32_t r8, std::uint32_t g8, std::uint32_t b8) {
  return static_cast<std::uint16_t>((r8 >> 3) << 11 | (g8 >> 2) << 5 | (b8 >> 3));
}

// Fills `n` 16-bit pixels from p with the colour (both halves of c32 equal).
void fill16_run(std::uint16_t* p, std::size_t n, std::uint32_t c32);
// XORs `n` 16-bit pixels with the pattern (both halves of x32 equal).
void xor16_run(std::uint16_t* p, std::size_t n, std::uint32_t x32);
void fill32_run(std::uint32_t* p, std::size_t n, std::uint32_t c);
void xor32_run(std::uint32_t* p, std::size_t n, std::uint32_t x);

}  // namespace blit
}  // namespace root
