// Glyph drawing speed: the bitmap graphics context drawing 8-bit coverage
// glyphs (16 x 16 and 32 x 32) onto 512 x 512 32-bit and RGB565 targets,
// inside a clip rectangle, against pixman compositing a solid colour
// through the same masks (OVER) onto the same targets, in one run. The
// table at the end (bench/support) gives context / pixman time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vornrender/bitmapgraphicscontext.h"
#include "ratio.h"

using namespace VornRender;

namespace {

// Times two ways of stamping one soft-edged disc at a thousand pseudo-random places, and prints
// their ratio. For each glyph size and pixel format, main registers Context and Pixman under
// paired names, and the table later finds each pair by those same names. Both functions call
// MakeGlyphs for themselves, and its fixed seed gives them identical coverage and positions. They
// also share the clip rectangle, the starting background bytes and the colour, so a change to one
// side needs the same change on the other.
constexpr int kTarget = 512;
constexpr int kGlyphs = 1000;  // glyphs per iteration
const int kSizes[] = {16, 32};

struct TGlyphSet {
  int size;
  std::vector<uint8_t> coverage;  // one glyph: a disc with soft edges
  std::vector<std::pair<int, int>> positions;
};

// Coverage is the radius minus the pixel centre's distance plus a half, clamped to 0..1, which
// gives a rim about one pixel wide. For size 16 the radius is 7.2 and the centre 8: pixel (15, 8)
// lies 7.52 away, so its value is 0.18 and its byte 46, while pixels near the centre clamp to 255.
TGlyphSet MakeGlyphs(int size) {
  TGlyphSet g{size, std::vector<uint8_t>(size_t(size) * size), {}};
  const double r = size * 0.45, c = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
      const double v = std::max(0.0, std::min(1.0, r - d + 0.5));
      g.coverage[size_t(y) * size + x] = uint8_t(v * 255);
    }
  std::mt19937 rng(3);
  // Positions run from -size to kTarget - 1, for size 16 from -16 to 511, so some glyphs are cut
  // by the clip rectangle or fall wholly outside it. Those still count as processed items.
  for (int i = 0; i < kGlyphs; ++i)
    g.positions.push_back({int(rng() % (kTarget + size)) - size, int(rng() % (kTarget + size)) - size});
  return g;
}

const VornBase::TRect kClip(8, 8, kTarget - 8, kTarget - 8);

void Context(benchmark::State& state, int size, bool rgb565) {
  const TGlyphSet g = MakeGlyphs(size);
  const int bpp = rgb565 ? 2 : 4;
  std::vector<uint8_t> pixels(size_t(kTarget) * kTarget * bpp, 0x40);
  TBitmap target{rgb565 ? KFormatRGB565 : KFormat32Bit, kTarget, kTarget, kTarget * bpp, pixels.data()};
  if (!rgb565)
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 0;  // opaque
  TBitmap glyph{KFormat8Bit, size, size, size, const_cast<uint8_t*>(g.coverage.data())};
  CBitmapGraphicsContext c(nullptr, &target);
  c.SetForegroundColor(0x00C06020);
  c.SetClipRect(kClip);
  for (auto _ : state) {
    for (const auto& p : g.positions) c.DrawBitmap(glyph, p.first, p.second);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

void Pixman(benchmark::State& state, int size, bool rgb565) {
  const TGlyphSet g = MakeGlyphs(size);
  const int bpp = rgb565 ? 2 : 4;
  // Whole 32-bit words keep the buffer aligned for pixman, and the fill repeats the 0x40 bytes
  // used in Context. RGB565 needs 512 * 512 * 2 / 4 = 131072 words.
  std::vector<uint32_t> pixels(size_t(kTarget) * kTarget * bpp / 4, 0x40404040u);
  pixman_image_t* dst = pixman_image_create_bits(rgb565 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, kTarget, kTarget,
                                                 pixels.data(), kTarget * bpp);
  pixman_region32_t clip;
  pixman_region32_init_rect(&clip, kClip.iLeft, kClip.iTop, unsigned(kClip.Width()), unsigned(kClip.Height()));
  pixman_image_set_clip_region32(dst, &clip);
  // pixman wants strides in multiples of four bytes, so a new entry in kSizes must be a multiple
  // of four.
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, size, size,
                                                  reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(g.coverage.data())), size);
  // The same colour as in Context, each 8-bit channel doubled into 16 bits: 0xC0 becomes 0xC0C0.
  pixman_color_t colour{0xC0C0, 0x6060, 0x2020, 0xFFFF};
  pixman_image_t* src = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    for (const auto& p : g.positions)
      pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, p.first, p.second, size, size);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
  pixman_image_unref(src);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  pixman_region32_fini(&clip);
}

}  // namespace

int main(int argc, char** argv) {
  for (bool rgb565 : {false, true})
    for (int size : kSizes) {
      const std::string base = std::string(rgb565 ? "rgb565" : "argb32") + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(("context/" + base).c_str(), Context, size, rgb565);
      benchmark::RegisterBenchmark(("pixman/" + base).c_str(), Pixman, size, rgb565);
    }
  ndk_bench::Table table("contexts");
  for (const char* target : {"argb32", "rgb565"})
    for (int size : kSizes) {
      const std::string base = std::string(target) + "/" + std::to_string(size);
      // These strings must equal the registered names, for example "context/argb32/16".
      table.row(std::string(target) + ", " + std::to_string(size) + " px glyphs", "context/" + base,
                "pixman/" + base);
    }
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
