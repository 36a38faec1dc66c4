// The platform's graphics buffers side by side with the root task's bare
// blitters and with pixman, on a 480x800 RGB565 target: fill, copy,
// stretch (a 240x400 source doubled) and the mask blend of the fixed colour
// through a 4-bit mask.
//
// Each operation runs as "<op>/buffer", "<op>/blitter" (the blitter called
// through the service table, as the buffer calls it) and "<op>/pixman" on
// the same input; the table (bench/support/ratio.h) gives buffer / blitter,
// the cost of the buffer layer itself (its checks, clipping and the call),
// and both against pixman. pixman's a4 mask takes its slow general path:
// a row beside it gives pixman the same coverage as an a8 mask.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <random>
#include <string>

#include "nativedk/runtime.h"
#include "platform/Graphics.h"
#include "ratio.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/rootgraphics.h"

namespace {

namespace G = Aurel::Platform::Graphics;

constexpr int kW = 480, kH = 800;
constexpr uint16_t kFg = 0xAD96;

template <typename T>
T* Alloc(std::size_t n) {
  return static_cast<T*>(std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64));
}

// Inputs shared by every benchmark, made once.
struct Inputs {
  uint16_t* dst = Alloc<uint16_t>(kW * kH);
  uint16_t* src = Alloc<uint16_t>(kW * kH);
  uint32_t* mask = Alloc<uint32_t>(kW * kH / 8);  // 4 bits a pixel, 60 words a row
  uint8_t* mask8 = Alloc<uint8_t>(kW * kH);        // the same coverage as a8
  G::WrapperBuffer dstBuffer{dst, kW * kH * 2, G::Size{kW, kH}, G::kRgb565};
  G::WrapperBuffer srcBuffer{src, kW * kH * 2, G::Size{kW, kH}, G::kRgb565};
  G::WrapperBuffer maskBuffer{mask, kW * kH / 2, G::Size{kW, kH}, G::kAlpha4};
  pixman_image_t *pDst, *pSrc, *pHalfSrc, *pMask, *pMask8, *pSolid;

  Inputs() {
    std::mt19937 rng(1);
    for (int k = 0; k < kW * kH; ++k) {
      dst[k] = uint16_t(rng());
      src[k] = uint16_t(rng());
    }
    // Coverage like anti-aliased glyphs: runs of empty and full pixels with
    // edges between.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const int phase = (x + y * 7) % 24;
        const unsigned c = phase < 10 ? 0 : phase < 12 ? rng() % 16 : phase < 20 ? 15 : rng() % 16;
        mask8[y * kW + x] = uint8_t(c * 17);
        uint32_t& w = mask[(y * kW + x) / 8];
        if (x % 8 == 0) w = 0;
        w |= c << (4 * (x % 8));
      }
    pDst = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<uint32_t*>(dst), kW * 2);
    pSrc = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<uint32_t*>(src), kW * 2);
    // The top-left 240x400 of the source, doubled by a nearest-pixel scale.
    pHalfSrc = pixman_image_create_bits(PIXMAN_r5g6b5, kW / 2, kH / 2, reinterpret_cast<uint32_t*>(src), kW * 2);
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(pHalfSrc, &half);
    pixman_image_set_filter(pHalfSrc, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pMask = pixman_image_create_bits(PIXMAN_a4, kW, kH, mask, kW / 2);
    pMask8 = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(mask8), kW);
    // pixman colours are 16-bit channels.
    auto channel = [](unsigned v, unsigned bits) {
      const unsigned c8 = (v << (8 - bits)) | (v >> (2 * bits - 8));
      return uint16_t(c8 * 257u);
    };
    const pixman_color_t colour{channel(kFg >> 11, 5), channel((kFg >> 5) & 63, 6), channel(kFg & 31, 5), 0xFFFF};
    pSolid = pixman_image_create_solid_fill(&colour);
  }
};

Inputs& In() {
  static Inputs inputs;
  return inputs;
}

void SetPixels(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kW * kH); }

// ---- fill ----
void Fill_buffer(benchmark::State& state) {
  Inputs& in = In();
  uint8_t c = 0;
  for (auto _ : state) {
    ++c;
    in.dstBuffer.fillRect(G::Rect{0, 0, kW, kH}, c, uint8_t(c * 3), uint8_t(c * 5));
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Fill_blitter(benchmark::State& state) {
  Inputs& in = In();
  uint16_t c = 0;
  for (auto _ : state) {
    ndk::rt::RasterFillC16(in.dst, kW, 0, kW, kH, ++c);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Fill_pixman(benchmark::State& state) {
  Inputs& in = In();
  uint32_t c = 0;
  for (auto _ : state) {
    pixman_fill(reinterpret_cast<uint32_t*>(in.dst), kW / 2, 16, 0, 0, kW, kH, ++c & 0xFFFF);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- copy ----
void Copy_buffer(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    in.dstBuffer.copyFrom(G::Point{0, 0}, in.srcBuffer, G::Rect{0, 0, kW, kH});
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Copy_blitter(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    ndk::rt::RasterCopyC16(in.src, kW, 0, in.dst, kW, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Copy_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_blt(reinterpret_cast<uint32_t*>(in.src), reinterpret_cast<uint32_t*>(in.dst), kW / 2, kW / 2, 16, 16, 0,
               0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- stretch: 240x400 doubled ----
void Stretch_buffer(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    in.dstBuffer.stretchFrom(G::Rect{0, 0, kW, kH}, in.srcBuffer, G::Rect{0, 0, kW / 2, kH / 2});
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Stretch_blitter(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    ndk::rt::RasterStretchBltC16(in.src, kW, 0, kW / 2, kH / 2, in.dst, kW, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Stretch_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, in.pHalfSrc, nullptr, in.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- the fixed colour through the 4-bit mask ----
void MaskBlend_buffer(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    in.dstBuffer.blendMask(G::Point{0, 0}, in.dstBuffer, in.maskBuffer, G::Rect{0, 0, kW, kH});
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void MaskBlend_blitter(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    ndk::rt::RasterAlphaBlendC16(in.dst, kW, 0, in.mask, kW / 8, 0, kW, kH, kFg, 0);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void MaskBlend_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSolid, in.pMask, in.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

void MaskBlend_pixmanA8(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSolid, in.pMask8, in.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

#define PLATFORM_BENCH(op)                                   \
  BENCHMARK(op##_buffer)->Name(#op "/buffer");               \
  BENCHMARK(op##_blitter)->Name(#op "/blitter");             \
  BENCHMARK(op##_pixman)->Name(#op "/pixman");
PLATFORM_BENCH(Fill)
PLATFORM_BENCH(Copy)
PLATFORM_BENCH(Stretch)
PLATFORM_BENCH(MaskBlend)
BENCHMARK(MaskBlend_pixmanA8)->Name("MaskBlend/pixman_a8");

}  // namespace

int main(int argc, char** argv) {
  // The buffers reach the blitters through the service table, as in the
  // host; the simulated display processor declines, so that the software
  // kernels are what is timed on every side.
  sim::drivers::register_all();
  sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Decline);
  root::init_all_thunks();
  ndk::rt::bind_service_table(root::p_u2r_table);
  // The buffer layer against the bare blitter: its cost must stay within
  // 5% of the blitter's time. Beside them both against pixman.
  ndk_bench::Table table("platform");
  for (const char* op : {"Fill", "Copy", "Stretch", "MaskBlend"}) {
    const std::string o = op;
    table.row(o + " (buffer / blitter)", o + "/buffer", o + "/blitter", 1.05)
        .row(o + " (buffer)", o + "/buffer", o + "/pixman", 0, "the layer's target is on the row above")
        .row(o + " (blitter)", o + "/blitter", o + "/pixman");
  }
  table.row("MaskBlend (fair: a8 mask)", "MaskBlend/buffer", "MaskBlend/pixman_a8");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
