// Randomised cross-checks against pixman, which computes the same pixels
// for straight fills and copies and for the truncating 8888-to-565
// conversion.
#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "graphics/blit.h"

namespace {

// pixman wants row strides in whole 32-bit words.
struct Batch {
  std::uint32_t w, h, sx, sy, dx, dy, ss, ds;  // strides in pixels
};

// Draws a rectangle of 1 to 97 by 1 to 9 pixels, offset by up to 6 columns and 2 rows. Each stride
// is at least offset plus width, so a row cannot run into the next one.
Batch Make(std::mt19937& rng, unsigned pixelsPerWord) {
  Batch b;
  b.w = rng() % 97 + 1;
  b.h = rng() % 9 + 1;
  b.sx = rng() % 7, b.dx = rng() % 7, b.sy = rng() % 3, b.dy = rng() % 3;
  // Rounds up to whole words: at 2 pixels a word 13 becomes (13 + 1) / 2 * 2 = 14, and at 1 pixel
  // a word it stays 13.
  auto round = [&](std::uint32_t v) { return (v + pixelsPerWord - 1) / pixelsPerWord * pixelsPerWord; };
  b.ss = round(b.w + b.sx + rng() % 5);
  b.ds = round(b.w + b.dx + rng() % 5);
  return b;
}

TEST(Pixman, ArgbToRgb565ConversionAgrees) {
  std::mt19937 rng(101);
  for (int round = 0; round < 200; ++round) {
    const Batch b = Make(rng, 2);
    const std::uint32_t srows = b.h + b.sy, drows = b.h + b.dy;
    std::vector<std::uint32_t> src(b.ss * srows);
    for (auto& v : src) v = rng();
    // The destination starts as noise and theirs as its copy, so comparing the whole buffers also
    // catches a write outside the rectangle.
    std::vector<std::uint16_t> mine(b.ds * drows);
    for (auto& v : mine) v = std::uint16_t(rng());
    std::vector<std::uint16_t> theirs = mine;

    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, int(b.ss), int(srows),
                                                 src.data(), int(b.ss * 4));
    // Make was asked for 2 pixels a word, so ds is even and ds * 2 bytes is the multiple of 4 that
    // pixman needs as a stride.
    pixman_image_t* d = pixman_image_create_bits(
        PIXMAN_r5g6b5, int(b.ds), int(drows), reinterpret_cast<std::uint32_t*>(theirs.data()),
        int(b.ds * 2));
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, int(b.sx), int(b.sy), 0, 0, int(b.dx),
                             int(b.dy), int(b.w), int(b.h));
    pixman_image_unref(s);
    pixman_image_unref(d);

    // The blitter takes column offsets but no row offsets, so the pointers are moved down by sy
    // and dy rows, which pixman was given as coordinates.
    root::RasterARGB8888ToRGB565Copy(src.data() + b.sy * b.ss, b.ss, b.sx,
                                     mine.data() + b.dy * b.ds, b.ds, b.dx, b.w, b.h);
    ASSERT_EQ(mine, theirs) << "round " << round;
  }
}

template <typename T>
void CheckFillAndCopy(int rounds, unsigned seed) {
  // For 16-bit pixels this gives 16 and 2, for 32-bit pixels 32 and 1; dividing a pixel stride by
  // perWord is exact because Make rounded it.
  constexpr unsigned bpp = sizeof(T) * 8, perWord = 4 / sizeof(T);
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; ++round) {
    const Batch b = Make(rng, perWord);
    const std::uint32_t srows = b.h + b.sy, drows = b.h + b.dy;
    std::vector<T> src(b.ss * srows), mine(b.ds * drows);
    for (auto& v : src) v = T(rng());
    for (auto& v : mine) v = T(rng());
    std::vector<T> theirs = mine;

    // Copy.
    ASSERT_TRUE(pixman_blt(reinterpret_cast<std::uint32_t*>(src.data()),
                           reinterpret_cast<std::uint32_t*>(theirs.data()), int(b.ss / perWord),
                           int(b.ds / perWord), int(bpp), int(bpp), int(b.sx), int(b.sy),
                           int(b.dx), int(b.dy), int(b.w), int(b.h)));
    if constexpr (sizeof(T) == 2)
      root::RasterCopyC16(src.data() + b.sy * b.ss, b.ss, b.sx, mine.data() + b.dy * b.ds, b.ds,
                          b.dx, b.w, b.h);
    else
      root::RasterCopyC32(src.data() + b.sy * b.ss, b.ss, b.sx, mine.data() + b.dy * b.ds, b.ds,
                          b.dx, b.w, b.h);
    // This has to hold before the fill, which carries on from the copied pixels in both buffers.
    ASSERT_EQ(mine, theirs) << "copy round " << round;

    // Fill.
    const std::uint32_t colour = rng();
    // For 16-bit pixels both sides get the low half of the random colour: masked here, cast for
    // the blitter below.
    ASSERT_TRUE(pixman_fill(reinterpret_cast<std::uint32_t*>(theirs.data()), int(b.ds / perWord),
                            int(bpp), int(b.dx), int(b.dy), int(b.w), int(b.h),
                            sizeof(T) == 2 ? (colour & 0xFFFF) : colour));
    if constexpr (sizeof(T) == 2)
      root::RasterFillC16(mine.data() + b.dy * b.ds, b.ds, b.dx, b.w, b.h, std::uint16_t(colour));
    else
      root::RasterFillC32(mine.data() + b.dy * b.ds, b.ds, b.dx, b.w, b.h, colour);
    ASSERT_EQ(mine, theirs) << "fill round " << round;
  }
}

TEST(Pixman, Rgb565FillsAndCopiesAgree) { CheckFillAndCopy<std::uint16_t>(200, 202); }
TEST(Pixman, C32FillsAndCopiesAgree) { CheckFillAndCopy<std::uint32_t>(100, 303); }

}  // namespace
