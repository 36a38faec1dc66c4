// The platform's graphics buffers side by side with the root task's bare
// blitters and with pixman, on a 480x800 RGB565 target: fill, copy,
// stretch (a 240x400 source doubled) and the mask blend of the fixed colour
// through a 4-bit mask.
//
// Each operation runs as "<op>/buffer", "<op>/blitter" (the blitter called
// through the service table, as the buffer calls it) and "<op>/pixman" on
// the same input. After the run a table gives the time ratios buffer /
// pixman and blitter / pixman (below 1: faster than pixman) and buffer /
// blitter, the cost of the buffer layer itself (its checks, clipping and
// the service-table call). With --benchmark_repetitions the ratios use each
// benchmark's fastest repetition.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "nativedk/runtime.h"
#include "platform/Graphics.h"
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
  G::WrapperBuffer dstBuffer{dst, kW * kH * 2, G::Size{kW, kH}, G::kRgb565};
  G::WrapperBuffer srcBuffer{src, kW * kH * 2, G::Size{kW, kH}, G::kRgb565};
  G::WrapperBuffer maskBuffer{mask, kW * kH / 2, G::Size{kW, kH}, G::kAlpha4};
  pixman_image_t *pDst, *pSrc, *pHalfSrc, *pMask, *pSolid;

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

#define PLATFORM_BENCH(op)                                   \
  BENCHMARK(op##_buffer)->Name(#op "/buffer");               \
  BENCHMARK(op##_blitter)->Name(#op "/blitter");             \
  BENCHMARK(op##_pixman)->Name(#op "/pixman");
PLATFORM_BENCH(Fill)
PLATFORM_BENCH(Copy)
PLATFORM_BENCH(Stretch)
PLATFORM_BENCH(MaskBlend)

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      // With repetitions the fastest run counts: the one least disturbed by
      // other work on the machine.
      const std::string name = r.run_name.function_name;
      const auto cut = name.find('/');
      if (cut == std::string::npos) continue;
      double& t = times_[name.substr(0, cut)][name.substr(cut + 1)];
      const double now = r.GetAdjustedRealTime();
      if (t == 0 || now < t) t = now;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-12s %12s %12s %12s %15s %16s %15s\n", "operation", "buffer ns", "blitter ns", "pixman ns",
                "buffer/pixman", "blitter/pixman", "buffer/blitter");
    for (auto& [op, t] : times_) {
      if (!t.count("buffer") || !t.count("blitter") || !t.count("pixman")) continue;
      std::printf("%-12s %12.1f %12.1f %12.1f %15.2f %16.2f %15.3f\n", op.c_str(), t["buffer"], t["blitter"],
                  t["pixman"], t["buffer"] / t["pixman"], t["blitter"] / t["pixman"], t["buffer"] / t["blitter"]);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // The buffers reach the blitters through the service table, as in the
  // host; the simulated display processor declines, so that the software
  // kernels are what is timed on every side.
  sim::drivers::register_all();
  sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Decline);
  root::init_all_thunks();
  ndk::rt::bind_service_table(root::p_u2r_table);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
