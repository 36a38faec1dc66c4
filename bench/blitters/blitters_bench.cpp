// The blitters side by side with pixman on a 480x800 RGB565 target.
//
// Each operation runs as "<op>/ndk" and "<op>/pixman" on the same input;
// the table at the end (bench/support: medians of the repetitions) gives
// ndk / pixman per operation. Where pixman's own path for an operation is
// its slow general one (a 4-bit mask, an RGB565 image through an 8-bit
// mask, a translucent solid colour), the row says so, and a fair row
// beside it gives the same result through a form pixman has a faster path
// for where there is one: an 8-bit mask, a premultiplied 32-bit image.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "graphics/blit.h"
#include "ratio.h"
#include "sim/drivers.h"
#include "sim/rootgraphics.h"

namespace {

// Both sizes feed strides further down. The width has to stay a multiple of 8: a 4-bit mask row is
// then a whole number of 32-bit words (480 / 8 = 60), and a 16-bit row is a whole number of words
// for pixman (480 / 2 = 240).
constexpr int kW = 480, kH = 800;

// Returns uninitialised storage for n elements on a 64-byte boundary; it stays allocated until the
// process ends.
template <typename T>
T* Alloc(std::size_t n) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the byte count is rounded
  // up: 10 uint16_t are 20 bytes and become 64.
  return static_cast<T*>(std::aligned_alloc(64, (n * sizeof(T) + 63) / 64 * 64));
}

// Inputs shared by every benchmark, made once.
struct Inputs {
  // The one target that all operations write to. It is not restored between benchmarks, so a blend
  // starts from whatever the previous operation left there.
  std::uint16_t* dst = Alloc<std::uint16_t>(kW * kH);
  std::uint16_t* src16 = Alloc<std::uint16_t>(kW * kH);
  std::uint32_t* src32 = Alloc<std::uint32_t>(kW * kH);
  std::uint32_t* pre32 = Alloc<std::uint32_t>(kW * kH);  // premultiplied ARGB
  std::uint32_t* mask4 = Alloc<std::uint32_t>(kW * kH / 8);  // 4-bit coverage, 60 words a row
  std::uint8_t* mask8 = Alloc<std::uint8_t>(kW * kH);        // the same coverage as a8
  std::uint32_t* img32 = Alloc<std::uint32_t>(kW * kH);  // src16 through mask8, premultiplied
  // These images wrap the arrays above without copying them, so an ndk call on the raw pointer and
  // a pixman call on the image touch the same memory. The arrays must outlive the images.
  pixman_image_t *pDst, *pSrc16, *pSrc32, *pPre32, *pMask4, *pMask8, *pSolid, *pSolidAlpha;
  pixman_image_t* pImg32;
  // As RGB565 this is red 21, green 44, blue 22. The ndk calls take it as it stands, while pixman
  // gets it through colour16 below.
  static constexpr std::uint16_t kFg = 0xAD96;
  static constexpr std::uint8_t kAlpha = 100;

  // Fills the arrays first and wraps them afterwards. The generator has a fixed seed, so repeated
  // runs of one build see the same pixels; adding or moving a draw changes all the data after it.
  Inputs() {
    std::mt19937 rng(1);
    for (int k = 0; k < kW * kH; ++k) {
      dst[k] = std::uint16_t(rng());
      src16[k] = std::uint16_t(rng());
      src32[k] = rng();
      // Premultiplied: a third transparent, a third opaque, the rest between.
      const unsigned a = k % 3 == 0 ? 0 : k % 3 == 1 ? 255 : rng() % 256;
      // Draws a channel between 0 and a, since a premultiplied channel may not exceed its alpha.
      // With a = 0 it returns 0 without using up a random number.
      auto c = [&] { return a ? rng() % (a + 1) : 0; };
      pre32[k] = a << 24 | c() << 16 | c() << 8 | c();
    }
    // Coverage like anti-aliased glyphs: runs of empty and full pixels with
    // edges in between.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The pattern repeats every 24 pixels and shifts by 7 from row to row: phases 0 to 9 are
        // empty, 10 and 11 random edge, 12 to 19 full, 20 to 23 random edge.
        int phase = (x + y * 7) % 24;
        unsigned c = phase < 10 ? 0 : phase < 12 ? rng() % 16 : phase < 20 ? 15 : rng() % 16;
        // Multiplying by 17 repeats the nibble in both halves of the byte, so 0 to 15 maps exactly
        // onto 0 to 255: 8 becomes 136 and 15 becomes 255. Both masks therefore carry equal
        // coverage.
        mask8[y * kW + x] = std::uint8_t(c * 17);
        std::uint32_t& w = mask4[(y * kW + x) / 8];
        // The storage starts uninitialised, so each word is cleared at its first pixel before
        // nibbles are ORed in. This relies on rows starting on a word boundary.
        if (x % 8 == 0) w = 0;
        // The leftmost pixel takes the lowest nibble, so x = 3 lands in bits 12 to 15. This is
        // pixman's a4 layout on a little-endian machine, which lets both libraries read the same
        // mask.
        w |= c << (4 * (x % 8));
      }
    // A separate pass, because it needs src16 and mask8 complete.
    for (int k = 0; k < kW * kH; ++k) {
      const unsigned p = src16[k], a = mask8[k];
      // Widens a channel to 8 bits by repeating its top bits at the bottom, so full scale stays
      // full scale: for 5 bits, 31 becomes 255 and 21 becomes 168 | 5 = 173.
      auto widen = [](unsigned v, unsigned bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); };
      const unsigned r = widen(p >> 11, 5), g = widen((p >> 5) & 63, 6), b = widen(p & 31, 5);
      // The division truncates, so no channel can exceed its alpha: red 173 at coverage 136 gives
      // 23528 / 255 = 92.
      img32[k] = a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255);
    }
    // pixman_image_create_bits takes its stride in bytes and requires a multiple of four, here
    // 960. pixman_fill and pixman_blt below count theirs in 32-bit words instead.
    pDst = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<std::uint32_t*>(dst),
                                    kW * 2);
    pSrc16 = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH,
                                      reinterpret_cast<std::uint32_t*>(src16), kW * 2);
    pSrc32 = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src32, kW * 4);
    pPre32 = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pre32, kW * 4);
    // Two pixels share a byte, so a row is 240 bytes, the same 60 words that the ndk call is
    // given.
    pMask4 = pixman_image_create_bits(PIXMAN_a4, kW, kH, mask4, kW / 2);
    pMask8 = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<std::uint32_t*>(mask8),
                                      kW);
    auto colour16 = [](std::uint16_t p, std::uint16_t alpha) {
      // pixman colours are premultiplied 16-bit channels.
      auto ch = [&](unsigned v, unsigned bits) {
        unsigned c8 = (v << (8 - bits)) | (v >> (2 * bits - 8));
        // Multiplying by 257 widens 8 bits to 16 (255 becomes 65535), then alpha is applied. Red
        // 173 at alpha 25700 gives 44461 * 25700 / 65535 = 17435. The largest product, 65535 *
        // 65535, still fits in 32 unsigned bits.
        return std::uint16_t(c8 * 257u * alpha / 65535u);
      };
      return pixman_color_t{ch(p >> 11, 5), ch((p >> 5) & 63, 6), ch(p & 31, 5), alpha};
    };
    pixman_color_t opaque = colour16(kFg, 0xFFFF);
    // 100 * 257 = 25700 is the same fraction of 65535 as 100 is of 255, so both libraries blend
    // with equal alpha.
    pixman_color_t translucent = colour16(kFg, std::uint16_t(kAlpha * 257));
    pImg32 = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, img32, kW * 4);
    pSolid = pixman_image_create_solid_fill(&opaque);
    pSolidAlpha = pixman_image_create_solid_fill(&translucent);
  }
};

// Builds the inputs on the first call and keeps them until exit. The benchmarks call it ahead of
// their timing loops, which keeps the setup out of the measured time.
Inputs& In() {
  static Inputs inputs;
  return inputs;
}

// Counts a full 480x800 target, 384,000 pixels, for each iteration.
void SetPixels(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

// ---- fill ----
void Fill_ndk(benchmark::State& state) {
  Inputs& in = In();
  std::uint16_t c = 0;
  for (auto _ : state) {
    // The colour changes on each pass and wraps after 65535.
    root::RasterFillC16(in.dst, kW, 0, kW, kH, ++c);
    // Makes the compiler treat the written pixels as observed, so the stores can't be dropped; the
    // other loops do this for the same reason.
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Fill_pixman(benchmark::State& state) {
  Inputs& in = In();
  std::uint32_t c = 0;
  for (auto _ : state) {
    // The stride is 240 words for 480 pixels of 16 bits. The mask keeps the colour to 16 bits, so
    // it runs through the same sequence as in Fill_ndk.
    pixman_fill(reinterpret_cast<std::uint32_t*>(in.dst), kW / 2, 16, 0, 0, kW, kH, ++c & 0xFFFF);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- copy ----
void Copy_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    root::RasterCopyC16(in.src16, kW, 0, in.dst, kW, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Copy_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_blt(reinterpret_cast<std::uint32_t*>(in.src16), reinterpret_cast<std::uint32_t*>(in.dst),
               kW / 2, kW / 2, 16, 16, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// A copy of an inner rectangle whose rows start at an odd pixel.
void CopyOddRect_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    // Rows start 6 bytes into the source and 10 into the target. The 960-byte stride is a multiple
    // of 64, so this holds on every row, and the two sides are never 8-byte aligned together.
    // Columns 5 to 475 are written, inside the row.
    root::RasterCopyC16(in.src16, kW, 3, in.dst, kW, 5, kW - 9, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void CopyOddRect_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_blt(reinterpret_cast<std::uint32_t*>(in.src16), reinterpret_cast<std::uint32_t*>(in.dst),
               kW / 2, kW / 2, 16, 16, 3, 0, 5, 0, kW - 9, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- small rectangles (glyph-sized), where per-call costs show ----
constexpr int kSmall = 24;
void FillSmall_ndk(benchmark::State& state) {
  Inputs& in = In();
  int k = 0;
  for (auto _ : state) {
    // Steps through the positions 0 to 455 in a scattered order; 37 and 456 share no factor, so
    // all are visited before one repeats. At the highest, 455 + 24 = 479 still fits the width and,
    // used as a row, the height.
    k = (k + 37) % (kW - kSmall);
    // The row is reached through the pointer and the column through the offset argument, so the
    // square's corner is at (k, k), as in the pixman version.
    root::RasterFillC16(in.dst + k * kW, kW, std::uint32_t(k), kSmall, kSmall, std::uint16_t(k));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSmall * kSmall);
}
void FillSmall_pixman(benchmark::State& state) {
  Inputs& in = In();
  int k = 0;
  for (auto _ : state) {
    k = (k + 37) % (kW - kSmall);
    pixman_fill(reinterpret_cast<std::uint32_t*>(in.dst), kW / 2, 16, k, k, kSmall, kSmall,
                std::uint32_t(k));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSmall * kSmall);
}
void CopySmall_ndk(benchmark::State& state) {
  Inputs& in = In();
  int k = 0;
  for (auto _ : state) {
    k = (k + 37) % (kW - kSmall);
    // Source and target move at different rates so that their alignments vary: k = 37 copies from
    // column 12, row 18 to column 37, row 37.
    root::RasterCopyC16(in.src16 + (k / 2) * kW, kW, std::uint32_t(k / 3), in.dst + k * kW, kW,
                        std::uint32_t(k), kSmall, kSmall);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSmall * kSmall);
}
void CopySmall_pixman(benchmark::State& state) {
  Inputs& in = In();
  int k = 0;
  for (auto _ : state) {
    k = (k + 37) % (kW - kSmall);
    // The same corners as in CopySmall_ndk, given as x then y, source before target.
    pixman_blt(reinterpret_cast<std::uint32_t*>(in.src16), reinterpret_cast<std::uint32_t*>(in.dst),
               kW / 2, kW / 2, 16, 16, k / 3, k / 2, k, k, kSmall, kSmall);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSmall * kSmall);
}

// ---- ARGB8888 to RGB565 ----
void Convert8888To565_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    root::RasterARGB8888ToRGB565Copy(in.src32, kW, 0, in.dst, kW, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void Convert8888To565_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    // SRC replaces the target without blending; the random alpha in src32 is simply dropped, as
    // RGB565 has nowhere to keep it.
    pixman_image_composite32(PIXMAN_OP_SRC, in.pSrc32, nullptr, in.pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- a colour blended with a global alpha ----
void GlobalAlphaBlend_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    root::RasterGlobalAlphaBlendC16(in.dst, kW, 0, Inputs::kAlpha, kW, kH, Inputs::kFg);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void GlobalAlphaBlend_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    // The alpha is already inside this premultiplied solid, whereas the ndk call takes the plain
    // colour and the alpha separately.
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSolidAlpha, nullptr, in.pDst, 0, 0, 0, 0, 0, 0,
                             kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- a colour through a coverage mask ----
// pixman with the same 4-bit mask, and with its fastest mask format (a8)
// carrying the same coverage.
void MaskBlendA4_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    // The mask stride is in 32-bit words, 60 a row, unlike the target's, which is in pixels.
    root::RasterAlphaBlendC16(in.dst, kW, 0, in.mask4, kW / 8, 0, kW, kH, Inputs::kFg, 0);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void MaskBlendA4_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSolid, in.pMask4, in.pDst, 0, 0, 0, 0, 0, 0, kW,
                             kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void MaskBlendA8_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSolid, in.pMask8, in.pDst, 0, 0, 0, 0, 0, 0, kW,
                             kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- an RGB565 image through an 8-bit alpha plane ----
void ImageAlphaA8_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    root::RasterVersatileAlphaBlendC16(in.src16, kW, 0, in.mask8, kW, 0, 8, in.dst, kW, 0, nullptr,
                                       0, 0, 255, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void ImageAlphaA8_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pSrc16, in.pMask8, in.pDst, 0, 0, 0, 0, 0, 0, kW,
                             kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// The same image as pixman's premultiplied 32-bit image, without a mask.
void ImageAlphaA8_pixmanPremul(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    // The coverage was multiplied into img32 during setup, so that work is not part of this time,
    // while the two masked versions do it on each pass.
    pixman_image_composite32(PIXMAN_OP_OVER, in.pImg32, nullptr, in.pDst, 0, 0, 0, 0, 0, 0, kW,
                             kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// ---- a premultiplied ARGB8888 image over RGB565 ----
void PremulBlend_ndk(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    root::RasterAlphaBlendARGB8888toRGB565A8Pre(in.pre32, kW, 0, in.dst, kW, nullptr, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}
void PremulBlend_pixman(benchmark::State& state) {
  Inputs& in = In();
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, in.pPre32, nullptr, in.pDst, 0, 0, 0, 0, 0, 0, kW,
                             kH);
    benchmark::ClobberMemory();
  }
  SetPixels(state);
}

// The table in main finds its figures by these names, so a rename has to be made in both places.
BENCHMARK(Fill_ndk)->Name("Fill/ndk");
BENCHMARK(Fill_pixman)->Name("Fill/pixman");
BENCHMARK(Copy_ndk)->Name("Copy/ndk");
BENCHMARK(Copy_pixman)->Name("Copy/pixman");
BENCHMARK(CopyOddRect_ndk)->Name("CopyOddRect/ndk");
BENCHMARK(CopyOddRect_pixman)->Name("CopyOddRect/pixman");
BENCHMARK(FillSmall_ndk)->Name("FillSmall/ndk");
BENCHMARK(FillSmall_pixman)->Name("FillSmall/pixman");
BENCHMARK(CopySmall_ndk)->Name("CopySmall/ndk");
BENCHMARK(CopySmall_pixman)->Name("CopySmall/pixman");
BENCHMARK(Convert8888To565_ndk)->Name("Convert8888To565/ndk");
BENCHMARK(Convert8888To565_pixman)->Name("Convert8888To565/pixman");
BENCHMARK(GlobalAlphaBlend_ndk)->Name("GlobalAlphaBlend/ndk");
BENCHMARK(GlobalAlphaBlend_pixman)->Name("GlobalAlphaBlend/pixman_slow_general_path");
BENCHMARK(MaskBlendA4_ndk)->Name("MaskBlendA4/ndk");
BENCHMARK(MaskBlendA4_pixman)->Name("MaskBlendA4/pixman_slow_general_path");
// Registered under the MaskBlendA4 group although the function says A8, because it is the second
// reference for MaskBlendA4/ndk.
BENCHMARK(MaskBlendA8_pixman)->Name("MaskBlendA4/pixman_a8");
BENCHMARK(ImageAlphaA8_ndk)->Name("ImageAlphaA8/ndk");
BENCHMARK(ImageAlphaA8_pixman)->Name("ImageAlphaA8/pixman_slow_general_path");
BENCHMARK(ImageAlphaA8_pixmanPremul)->Name("ImageAlphaA8/pixman_premultiplied");
BENCHMARK(PremulBlend_ndk)->Name("PremulBlend/ndk");
BENCHMARK(PremulBlend_pixman)->Name("PremulBlend/pixman");

}  // namespace

int main(int argc, char** argv) {
  // The copy and conversion members ask the display processor first; the
  // simulated one declines, so that the software kernels are what is timed.
  sim::drivers::register_all();
  // Has to be set before runBenchmarks starts the timing.
  sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Decline);
  ndk_bench::Table table("blitters");
  // Each row names the ndk benchmark first and its reference second. MaskBlendA4/ndk and
  // ImageAlphaA8/ndk appear in two rows each, against the slow and the faster pixman form.
  table.row("Fill", "Fill/ndk", "Fill/pixman", 1.0)
      .row("Copy", "Copy/ndk", "Copy/pixman", 1.0)
      .row("CopyOddRect", "CopyOddRect/ndk", "CopyOddRect/pixman", 1.0)
      .row("FillSmall 24x24", "FillSmall/ndk", "FillSmall/pixman", 1.0)
      .row("CopySmall 24x24", "CopySmall/ndk", "CopySmall/pixman", 1.0)
      .row("Convert8888To565", "Convert8888To565/ndk", "Convert8888To565/pixman", 1.0)
      .row("GlobalAlphaBlend (ref on its slow path)", "GlobalAlphaBlend/ndk",
           "GlobalAlphaBlend/pixman_slow_general_path", 1.0,
           "no faster form in pixman: through a constant a8 mask is slower still")
      .row("MaskBlendA4 (ref on its slow a4 path)", "MaskBlendA4/ndk",
           "MaskBlendA4/pixman_slow_general_path", 1.0)
      .row("MaskBlendA4 (fair: a8 mask)", "MaskBlendA4/ndk", "MaskBlendA4/pixman_a8", 1.0)
      .row("ImageAlphaA8 (ref on its slow path)", "ImageAlphaA8/ndk",
           "ImageAlphaA8/pixman_slow_general_path", 1.0)
      .row("ImageAlphaA8 (fair: premultiplied 8888)", "ImageAlphaA8/ndk",
           "ImageAlphaA8/pixman_premultiplied", 1.0)
      .row("PremulBlend", "PremulBlend/ndk", "PremulBlend/pixman", 1.0);
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
