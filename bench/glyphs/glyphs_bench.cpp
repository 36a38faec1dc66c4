// The rendering library's glyph bitmap blitters and polyline stroking
// beside the libraries that do the same, in one run:
// - BlitGlyphRGB565 and BlitGlyph32 drawing 1,000 8-bit coverage glyphs
//   (16 x 16 and 32 x 32) in a colour onto 512 x 512 targets inside a clip,
//   beside pixman compositing the colour through the same masks (OVER);
// - StrokePolyline (round joins and caps) on polylines of 64 and 512
//   points, beside FreeType's stroker with round joins and caps on the same
//   points, both producing the stroke's outline.
// The table at the end (bench/support) gives ours / reference time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ratio.h"
#include "vornrender/glyphbitmap.h"
#include "vornrender/stroke.h"

using namespace VornRender;

namespace {

constexpr int kTarget = 512;
// One iteration draws this many glyphs, and both glyph benchmarks report it as items processed,
// clipped glyphs included.
constexpr int kGlyphs = 1000;
const int kSizes[] = {16, 32};
constexpr uint32_t kColour = 0x00C06020;  // opaque (transparency byte 0)

struct TGlyphSet {
  int size;
  std::vector<uint8_t> coverage;  // a disc with soft edges
  std::vector<std::pair<int, int>> positions;
};

// Builds the glyph of one size on first request and keeps it, so Blitter and Pixman draw the same
// coverage at the same places. The reference points into a vector: it holds until a new size is
// added, so each benchmark asks again.
const TGlyphSet& Glyphs(int size) {
  static std::vector<TGlyphSet> sets;
  for (const TGlyphSet& g : sets)
    if (g.size == size) return g;
  TGlyphSet g{size, std::vector<uint8_t>(size_t(size) * size), {}};
  const double r = size * 0.45, c = size / 2.0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
      // Coverage falls from full to none over one pixel around the radius. For size 16, r is 7.2
      // and c is 8: pixel (8, 8) is 0.71 from the centre and gets 255, pixel (15, 8) is 7.52 away
      // and gets 0.183 * 255, stored as 46.
      g.coverage[size_t(y) * size + x] = uint8_t(std::max(0.0, std::min(1.0, r - d + 0.5)) * 255);
    }
  // The fixed seed repeats the positions in every run. Each coordinate lies between -size and
  // kTarget - 1 (for size 16, -16 to 511), so some glyphs cross the clip's edge or miss it and
  // clipping is timed too.
  std::mt19937 rng(3);
  for (int i = 0; i < kGlyphs; ++i)
    g.positions.push_back({int(rng() % (kTarget + size)) - size, int(rng() % (kTarget + size)) - size});
  sets.push_back(g);
  return sets.back();
}

const VornBase::TRect kClip(8, 8, kTarget - 8, kTarget - 8);

void Blitter(benchmark::State& state, int size, bool rgb565) {
  const TGlyphSet& g = Glyphs(size);
  const int bpp = rgb565 ? 2 : 4;
  std::vector<uint8_t> pixels(size_t(kTarget) * kTarget * bpp, 0x40);
  // Every byte starts as 0x40; for 32-bit pixels the fourth byte is the transparency, where 0
  // means opaque. Pixman needs no such pass because x8r8g8b8 ignores that byte.
  if (!rgb565)
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;  // opaque
  TBitmap target{rgb565 ? KFormatRGB565 : KFormat32Bit, kTarget, kTarget, kTarget * bpp, pixels.data()};
  TBitmap glyph{KFormat8Bit, size, size, size, const_cast<uint8_t*>(g.coverage.data())};
  TBlendCache cache;
  // Reset once before timing and not per iteration, so whatever the cache keeps carries over from
  // one iteration to the next.
  cache.Reset();
  TBlitState blit;
  blit.colour = kColour;
  blit.cache = &cache;
  // The target is not cleared between iterations: later ones blend over pixels that already hold
  // the colour, here and in Pixman alike.
  for (auto _ : state) {
    for (const auto& p : g.positions) {
      if (rgb565)
        BlitGlyphRGB565(blit, &target, glyph, p.first, p.second, &kClip);
      else
        BlitGlyph32(blit, &target, glyph, p.first, p.second, &kClip);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kGlyphs);
}

void Pixman(benchmark::State& state, int size, bool rgb565) {
  const TGlyphSet& g = Glyphs(size);
  const int bpp = rgb565 ? 2 : 4;
  std::vector<uint8_t> pixels(size_t(kTarget) * kTarget * bpp, 0x40);
  // pixman works directly in the caller's memory and does not own it, so pixels must outlive dst.
  pixman_image_t* dst = pixman_image_create_bits(rgb565 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, kTarget, kTarget,
                                                 reinterpret_cast<uint32_t*>(pixels.data()), kTarget * bpp);
  pixman_region32_t clip;
  // The region takes an origin and a size: 8 + 496 = 504, the far edge given to kClip.
  pixman_region32_init_rect(&clip, 8, 8, kTarget - 16, kTarget - 16);
  pixman_image_set_clip_region32(dst, &clip);
  // pixman's a8 rows are padded to 4 bytes: 16 and 32 need none.
  pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, size, size,
                                                  reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(g.coverage.data())),
                                                  size);
  // The same colour as kColour, each 8-bit channel widened to 16 bits by repeating it (0xC0
  // becomes 0xC0C0), with full alpha. Change both together.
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
  // The image took its own copy of the region, so this one has to be released separately.
  pixman_region32_fini(&clip);
}

// ---- stroking ----

// A wandering open polyline of n points within 256 x 256 pixels (26.6).
const std::vector<VornBase::TPoint>& Polyline(int n) {
  // Lines are kept by point count, so both stroking benchmarks get the same points for the same
  // argument.
  static std::vector<std::vector<VornBase::TPoint>> lines;
  for (const auto& l : lines)
    if (int(l.size()) == n) return l;
  std::vector<VornBase::TPoint> pts;
  double x = 128, y = 128, a = 0;
  std::mt19937 rng{uint32_t(n)};
  for (int i = 0; i < n; ++i) {
    // The heading turns by -1.00 to 0.99 radians per step.
    a += (int(rng() % 200) - 100) / 100.0;
    // Steps are 6 pixels long, cut off at 6 and 250 so that the pen's 2-pixel half width stays
    // inside the picture. Where the cut applies, neighbouring points lie closer together.
    x = std::min(250.0, std::max(6.0, x + 6 * std::cos(a)));
    y = std::min(250.0, std::max(6.0, y + 6 * std::sin(a)));
    pts.push_back(VornBase::TPoint{int32_t(x * 64), int32_t(y * 64)});
  }
  lines.push_back(pts);
  return lines.back();
}

constexpr int32_t kHalfWidth = 2 * 64;  // a 4-pixel pen

void BM_StrokePolyline(benchmark::State& state) {
  const auto& pts = Polyline(int(state.range(0)));
  for (auto _ : state) {
    COutline o;
    if (StrokePolyline(&o, pts.data(), int32_t(pts.size()), kHalfWidth, 0) != 0) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("stroke failed");
      break;
    }
    benchmark::DoNotOptimize(o.PointCount());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FreeTypeStroker(benchmark::State& state) {
  const auto& pts = Polyline(int(state.range(0)));
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Stroker stroker;
  FT_Stroker_New(lib, &stroker);
  FT_Stroker_Set(stroker, kHalfWidth, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  for (const auto& p : pts) {
    points.push_back(FT_Vector{p.iX, p.iY});
    tags.push_back(FT_CURVE_TAG_ON);
  }
  // A contour is given by the index of its last point: 511 for 512 points. FreeType counts points
  // in a short here, which limits the length of a line.
  short end = short(points.size() - 1);
  FT_Outline line{};
  line.n_points = short(points.size());
  line.n_contours = 1;
  line.points = points.data();
  line.tags = tags.data();
  line.contours = &end;
  for (auto _ : state) {
    // The last argument marks the path as open, so it gets caps at its ends instead of being
    // closed. Parsing rewinds the stroker first, which lets one stroker serve all iterations.
    FT_Stroker_ParseOutline(stroker, &line, 1);
    FT_UInt np = 0, nc = 0;
    FT_Stroker_GetCounts(stroker, &np, &nc);
    FT_Outline out;
    FT_Outline_New(lib, np, nc, &out);
    // FT_Outline_New sets the counts to the full capacity, while FT_Stroker_Export appends after
    // the points already counted. Without the zeroes it would write past the arrays.
    out.n_points = 0;
    out.n_contours = 0;
    FT_Stroker_Export(stroker, &out);
    benchmark::DoNotOptimize(out.n_points);
    FT_Outline_Done(lib, &out);
  }
  FT_Stroker_Done(stroker);
  FT_Done_FreeType(lib);
  state.SetItemsProcessed(state.iterations());
}
// Each Arg becomes part of the name, as in BM_StrokePolyline/64, which the table's rows use.
BENCHMARK(BM_StrokePolyline)->Arg(64)->Arg(512);
BENCHMARK(BM_FreeTypeStroker)->Arg(64)->Arg(512);

}  // namespace

int main(int argc, char** argv) {
  for (bool rgb565 : {false, true})
    for (int size : kSizes) {
      const std::string base = std::string(rgb565 ? "rgb565" : "argb32") + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(("blitter/" + base).c_str(), Blitter, size, rgb565);
      benchmark::RegisterBenchmark(("pixman/" + base).c_str(), Pixman, size, rgb565);
    }
  ndk_bench::Table table("glyphs");
  for (const char* target : {"argb32", "rgb565"})
    for (int size : kSizes) {
      // Must build the same string as the registration above, for instance "argb32/16", or the row
      // finds no result.
      const std::string base = std::string(target) + "/" + std::to_string(size);
      table.row(std::string("glyph blitter, ") + target + ", " + std::to_string(size) + " px", "blitter/" + base,
                "pixman/" + base, 0, "reference: pixman, solid through the a8 glyph");
    }
  for (int n : {64, 512})
    table.row("polyline stroke, " + std::to_string(n) + " points", "BM_StrokePolyline/" + std::to_string(n),
              "BM_FreeTypeStroker/" + std::to_string(n), 0, "reference: FreeType's stroker, round joins and caps");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
