// Coverage and sub-pixel blending of one colour onto a destination pixel.
#include "vornrender/blend.h"

namespace VornRender {

namespace {
// Mixes one colour into a destination pixel, either by a single coverage or by one for each
// channel. The top byte of a pixel is transparency, 0 being opaque, and it scales the coverage
// down before the channels are mixed. Channel reaches both ends exactly: coverage 0 gives d and
// 255 gives s.
inline int32_t Channel(int32_t s, int32_t d, int32_t c) {
  int32_t e = (s - d) * c;
  return (d + ((e + (e >> 8) + 127) >> 8)) & 0xFF;
}
}  // namespace

uint32_t BlendCoverage(uint32_t colour, uint32_t dest, int32_t c, int32_t a) {
  const int32_t t = int32_t(colour >> 24);
  if (t == 0xFF || c == 0 || a == 0) return dest;
  if (a != 255) c = CoverageMul(c, a);
  // Full coverage with transparency 0x80 becomes 127.
  if (t > 0) c = c == 255 ? 255 - t : CoverageMul(c, 255 - t);
  const int32_t dt = int32_t(dest >> 24);
  // What remains of the destination's transparency is the part that the ink does not cover.
  uint32_t rt = (t || dt) ? uint32_t(CoverageMul(255 - c, dt)) : 0;
  if (c == 255) return (colour & 0xFFFFFF) | (rt << 24);
  int32_t r = Channel((colour >> 16) & 0xFF, (dest >> 16) & 0xFF, c);
  int32_t g = Channel((colour >> 8) & 0xFF, (dest >> 8) & 0xFF, c);
  int32_t b = Channel(colour & 0xFF, dest & 0xFF, c);
  return (rt << 24) | uint32_t(r << 16 | g << 8 | b);
}

uint32_t BlendSubpixel(uint32_t colour, uint32_t dest, int32_t c, int32_t r, int32_t g,
                       int32_t b) {
  if (c == 0) return dest;
  const int32_t t = int32_t(colour >> 24);
  if (t > 0) c = c == 255 ? 255 - t : CoverageMul(c, 255 - t);
  const int32_t dt = int32_t(dest >> 24);
  // Taken from the overall coverage c, before the separate channel coverages come in.
  uint32_t rt = (t || dt) ? uint32_t(CoverageMul(255 - c, dt)) : 0;
  if (c != 255) {
    r = CoverageMul(r, c);
    g = CoverageMul(g, c);
    b = CoverageMul(b, c);
  }
  int32_t rr = Channel((colour >> 16) & 0xFF, (dest >> 16) & 0xFF, r);
  int32_t gg = Channel((colour >> 8) & 0xFF, (dest >> 8) & 0xFF, g);
  int32_t bb = Channel(colour & 0xFF, dest & 0xFF, b);
  return (rt << 24) | uint32_t(rr << 16 | gg << 8 | bb);
}

}  // namespace VornRender
