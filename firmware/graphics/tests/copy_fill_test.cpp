// Fills, inverts, memset and the straight, byte-swapping and transparent
// copies.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/blit.h"
#include "reference.h"

namespace {

struct Rect {
  std::uint32_t stride, x, width, height;
  unsigned misalign;  // first-row offset, in elements
};

// Fill, invert and C32 fill/invert: every pixel inside the rectangle gets its
// expected value, every pixel outside keeps the pattern.
const Rect kRects[] = {
    {16, 0, 16, 3, 0},  // width == stride: one contiguous run
    {16, 1, 15, 3, 0},  // odd start
    {17, 3, 9, 4, 1},   // odd stride, odd width, misaligned buffer
    {64, 5, 50, 2, 0},  // 64-byte groups plus head and tail
    {64, 2, 1, 5, 1},   // one pixel a row
    {40, 40, 0, 3, 0},  // dstx == dstStride with width 0 passes
    {40, 0, 0, 3, 0},   // zero width
    {40, 0, 10, 0, 0},  // zero height
    {100, 7, 93, 2, 1},
};

template <typename T>
std::vector<T> Pattern(std::size_t n) {
  std::vector<T> v(n);
  for (std::size_t k = 0; k < n; ++k) v[k] = T(0x9E3779B9u * (k + 1) >> 7);
  return v;
}

template <typename T, typename Call, typename Expect>
void CheckOneSurface(const Rect& r, Call call, Expect expect) {
  const std::size_t n = std::size_t(r.stride) * (r.height + 2) + 64;
  std::vector<T> buf = Pattern<T>(n), want = buf;
  const std::size_t base = r.stride + r.misalign;  // one guard row before
  call(buf.data() + base, r);
  for (std::uint32_t y = 0; y < r.height; ++y)
    for (std::uint32_t x = 0; x < r.width; ++x) {
      T& p = want[base + std::size_t(y) * r.stride + r.x + x];
      p = expect(p);
    }
  ASSERT_EQ(buf, want) << "stride " << r.stride << " x " << r.x << " w " << r.width << " h "
                       << r.height << " misalign " << r.misalign;
}

TEST(FillInvert, C16FillAndInvertTouchExactlyTheRectangle) {
  for (const Rect& r : kRects) {
    CheckOneSurface<std::uint16_t>(
        r,
        [](std::uint16_t* p, const Rect& r) {
          root::RasterFillC16(p, r.stride, r.x, r.width, r.height, 0xA5C3);
        },
        [](std::uint16_t) { return std::uint16_t(0xA5C3); });
    CheckOneSurface<std::uint16_t>(
        r,
        [](std::uint16_t* p, const Rect& r) {
          root::RasterInvertC16(p, r.stride, r.x, r.width, r.height);
        },
        [](std::uint16_t v) { return std::uint16_t(~v); });
  }
}

TEST(FillInvert, C32FillAndInvertKeepAlphaByte) {
  for (const Rect& r : kRects) {
    CheckOneSurface<std::uint32_t>(
        r,
        [](std::uint32_t* p, const Rect& r) {
          root::RasterFillC32(p, r.stride, r.x, r.width, r.height, 0x80FF4020u);
        },
        [](std::uint32_t) { return 0x80FF4020u; });
    CheckOneSurface<std::uint32_t>(
        r,
        [](std::uint32_t* p, const Rect& r) {
          root::RasterInvertC32(p, r.stride, r.x, r.width, r.height, 1);
        },
        [](std::uint32_t v) { return (v & 0xFF000000u) | (~v & 0x00FFFFFFu); });
    CheckOneSurface<std::uint32_t>(
        r,
        [](std::uint32_t* p, const Rect& r) {
          root::RasterInvertC32(p, r.stride, r.x, r.width, r.height, 0);
        },
        [](std::uint32_t v) { return (v & 0xFFu) | (~v & 0xFFFFFF00u); });
  }
}

// A 32-bit destination that is not 4-byte aligned takes the word-by-word
// path and gives the same pixels.
TEST(FillInvert, MisalignedC32FillAndMemset) {
  alignas(16) std::uint8_t raw[4 * 64 + 8];
  for (unsigned off : {0u, 2u}) {
    for (std::uint32_t count : {0u, 1u, 7u, 8u, 9u, 10u, 11u, 25u}) {
      std::memset(raw, 0x11, sizeof raw);
      auto* p = reinterpret_cast<std::uint32_t*>(raw + 4 + off);
      root::RasterMemsetC32(p, 0xCAFEF00Du, count);
      for (unsigned k = 0; k < sizeof raw; ++k) {
        bool inside = k >= 4 + off && k < 4 + off + 4 * count;
        std::uint8_t want = inside ? std::uint8_t(0xCAFEF00Du >> (8 * ((k - 4 - off) % 4))) : 0x11;
        ASSERT_EQ(raw[k], want) << "count " << count << " off " << off << " byte " << k;
      }
    }
    std::memset(raw, 0x11, sizeof raw);
    auto* p = reinterpret_cast<std::uint32_t*>(raw + 4 + off);
    root::RasterFillC32(p, 8, 1, 6, 3, 0x01020304u);
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 8; ++x) {
        std::uint32_t v;
        std::memcpy(&v, raw + 4 + off + 4 * (y * 8 + x), 4);
        EXPECT_EQ(v, x >= 1 && x < 7 ? 0x01020304u : 0x11111111u);
      }
  }
}

// Copies inside one buffer, shifted by a row or a pixel either way, come out
// as if the whole source had been read first.
template <typename T, typename Copy>
void CheckOverlap(Copy copy) {
  for (std::uint32_t width = 1; width <= 40; width += (width < 20 ? 1 : 7))
    for (std::uint32_t start = 0; start < 4; ++start)
      for (int dy : {-1, 0, 1})
        for (int dx : {-1, 0, 1}) {
          const std::uint32_t stride = 48, height = 5;
          std::vector<T> buf = Pattern<T>(stride * (height + 4));
          const std::size_t s = 2 * stride + 1 + start;
          const std::size_t d = std::size_t(std::ptrdiff_t(s) + dy * std::ptrdiff_t(stride) + dx);
          std::vector<T> want = buf;
          std::vector<T> tmp;
          for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) tmp.push_back(buf[s + y * stride + x]);
          for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
              want[d + y * stride + x] = tmp[y * width + x];
          copy(buf.data() + s, stride, buf.data() + d, stride, width, height);
          ASSERT_EQ(buf, want) << "width " << width << " start " << start << " dy " << dy
                               << " dx " << dx;
        }
}

TEST(Copy, OverlappingCopiesReadTheWholeSourceFirst) {
  CheckOverlap<std::uint16_t>([](auto* s, auto ss, auto* d, auto ds, auto w, auto h) {
    root::RasterCopyC16(s, ss, 0, d, ds, 0, w, h);
  });
  CheckOverlap<std::uint8_t>([](auto* s, auto ss, auto* d, auto ds, auto w, auto h) {
    root::RasterCopyC8(s, ss, 0, d, ds, 0, w, h);
  });
  CheckOverlap<std::uint32_t>([](auto* s, auto ss, auto* d, auto ds, auto w, auto h) {
    root::RasterCopyC32(s, ss, 0, d, ds, 0, w, h);
  });
}

TEST(Copy, ContiguousAndStridedCopiesWithOffsets) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const std::uint32_t w = rng() % 70 + 1, h = rng() % 6 + 1;
    const std::uint32_t sx = rng() % 5, dx = rng() % 5;
    const bool contiguous = round % 5 == 0;
    const std::uint32_t ss = contiguous ? w : w + sx + rng() % 9;
    const std::uint32_t ds = contiguous ? w : w + dx + rng() % 9;
    const std::uint32_t sxx = contiguous ? 0 : sx, dxx = contiguous ? 0 : dx;
    auto src = ref::Random16(rng, std::size_t(ss) * h + 8);
    auto dst = ref::Random16(rng, std::size_t(ds) * h + 8);
    auto want = dst;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        want[y * ds + dxx + x] = src[y * ss + sxx + x];
    root::RasterCopyC16(src.data(), ss, sxx, dst.data(), ds, dxx, w, h);
    ASSERT_EQ(dst, want) << round;
  }
}

// Copies apart take one of three row copies by length (short runs with
// overlapping stores, the aligned loop, long runs with the string move):
// every byte length up to past the loop's range and around the long-run
// threshold, rows of 8, 16 and 32-bit pixels at every start offset within
// 16 bytes on both sides, a strided rectangle and a contiguous one; every
// pixel of the rectangle is copied and every other pixel keeps its value.
template <typename T, typename Copy>
void CheckRowLengths(Copy copy) {
  std::vector<std::uint32_t> widths;
  for (std::uint32_t bytes = sizeof(T); bytes <= 300; bytes += sizeof(T)) widths.push_back(bytes / sizeof(T));
  for (std::uint32_t bytes : {2040u, 2044u, 2046u, 2048u, 2050u, 2052u, 2056u, 4096u, 9000u})
    widths.push_back(bytes / std::uint32_t(sizeof(T)));
  const std::uint32_t kOffsets = 16 / sizeof(T);
  std::mt19937 rng(static_cast<unsigned>(sizeof(T)) * 97);
  for (std::uint32_t w : widths) {
    for (std::uint32_t off = 0; off < kOffsets; ++off) {
      const std::uint32_t sx = off, dx = (off * 5 + 3) % kOffsets;
      for (bool contiguous : {false, true}) {
        const std::uint32_t h = contiguous ? 2 : 3;
        const std::uint32_t ss = contiguous ? w : w + sx + 7, ds = contiguous ? w : w + dx + 5;
        const std::uint32_t sxx = contiguous ? 0 : sx, dxx = contiguous ? 0 : dx;
        std::vector<T> src(std::size_t(ss) * h + 32), dst(std::size_t(ds) * h + 32);
        for (T& v : src) v = T(rng());
        for (T& v : dst) v = T(rng());
        // Unaligned starts inside 16 bytes for the contiguous case too.
        const std::size_t so = contiguous ? sx : 0, dof = contiguous ? dx : 0;
        auto want = dst;
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x)
            want[dof + y * ds + dxx + x] = src[so + y * ss + sxx + x];
        copy(src.data() + so, ss, sxx, dst.data() + dof, ds, dxx, w, h);
        ASSERT_EQ(dst, want) << sizeof(T) * 8 << "-bit width " << w << " offset " << off
                             << (contiguous ? " contiguous" : " strided");
      }
    }
  }
}

TEST(Copy, EveryRowLengthAndOffset) {
  CheckRowLengths<std::uint8_t>([](auto... a) { root::RasterCopyC8(a...); });
  CheckRowLengths<std::uint16_t>([](auto... a) { root::RasterCopyC16(a...); });
  CheckRowLengths<std::uint32_t>([](auto... a) { root::RasterCopyC32(a...); });
}

TEST(Copy, ByteSwapAndTransparentCopies) {
  std::mt19937 rng(11);
  const std::uint32_t w = 37, h = 3, ss = 40, ds = 41;
  auto s16 = ref::Random16(rng, ss * h);
  for (std::uint32_t k = 0; k < s16.size(); k += 3) s16[k] = 0xF81F;  // transparent colour
  auto d16 = ref::Random16(rng, ds * h);
  auto want16 = d16;
  auto swapped = d16;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint16_t v = s16[y * ss + 2 + x];
      if (v != 0xF81F) want16[y * ds + 1 + x] = v;
      swapped[y * ds + 1 + x] = std::uint16_t((v & 0xFF) << 8 | v >> 8);
    }
  auto t = d16;
  root::RasterTransparentCopyC16(s16.data(), ss, 2, t.data(), ds, 1, w, h, 0xF81F);
  EXPECT_EQ(t, want16);
  t = d16;
  root::RasterByteSwapCopyC16(s16.data(), ss, 2, t.data(), ds, 1, w, h);
  EXPECT_EQ(t, swapped);

  auto s32 = ref::Random32(rng, ss * h);
  auto d32 = ref::Random32(rng, ds * h);
  auto want32 = d32;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t v = s32[y * ss + 3 + x];
      want32[y * ds + x] =
          (v & 0xFF) << 24 | (v & 0xFF00) << 8 | (v >> 8 & 0xFF00) | v >> 24;
    }
  root::RasterByteSwapCopyC32(s32.data(), ss, 3, d32.data(), ds, 0, w, h);
  EXPECT_EQ(d32, want32);

  // In place, inside one buffer.
  std::vector<std::uint16_t> one = {0x1234, 0xABCD, 0x00FF};
  root::RasterByteSwapCopyC16(one.data(), 3, 0, one.data(), 3, 0, 3, 1);
  EXPECT_EQ(one, (std::vector<std::uint16_t>{0x3412, 0xCDAB, 0xFF00}));
  // Shifted by one pixel within a row, transparent copy keeps read-first
  // results.
  std::vector<std::uint16_t> row = {1, 2, 3, 4, 5, 6};
  root::RasterTransparentCopyC16(row.data(), 6, 0, row.data(), 6, 1, 5, 1, 3);
  EXPECT_EQ(row, (std::vector<std::uint16_t>{1, 1, 2, 4, 4, 5}));
}

// Rejected calls write no pixel.
TEST(Validation, RejectedCallsWriteNothing) {
  std::vector<std::uint16_t> a(256, 0x1111), b(256, 0x2222);
  const auto a0 = a, b0 = b;
  struct Case {
    const std::uint16_t* src;
    std::uint32_t ss, sx;
    std::uint16_t* dst;
    std::uint32_t ds, dx, w, h;
    bool dstSideBad;  // also a bad one-surface call
  } cases[] = {
      {nullptr, 16, 0, b.data(), 16, 0, 4, 4, false},
      {a.data(), 16, 0, nullptr, 16, 0, 4, 4, true},
      {a.data(), 16, 17, b.data(), 16, 0, 1, 1, false},  // srcx > srcStride
      {a.data(), 16, 0, b.data(), 16, 17, 1, 1, true},   // dstx > dstStride
      {a.data(), 16, 16, b.data(), 16, 0, 1, 1, false},  // srcx == srcStride, width 1
      {a.data(), 16, 0, b.data(), 16, 16, 1, 1, true},   // dstx == dstStride, width 1
      {a.data(), 16, 4, b.data(), 16, 0, 13, 1, false},  // source row too long
      {a.data(), 16, 0, b.data(), 16, 4, 13, 1, true},   // destination row too long
      {a.data(), 16, 0, b.data(), 16, 0, 0xFFFFFFFFu, 1, true},   // negative width
      {a.data(), 0x80000000u, 0, b.data(), 16, 0, 4, 4, false},   // negative stride
      {a.data(), 16, 0, b.data(), 0x80000000u, 0, 4, 4, true},    // negative stride
      {a.data(), 16, 0, b.data(), 16, 0, 4, 0x80000000u, true},   // negative height
      {a.data(), 16, 0, b.data(), 0x10000000u, 0, 4, 64, true},   // beyond the address space
  };
  for (const Case& c : cases) {
    root::RasterCopyC16(c.src, c.ss, c.sx, c.dst, c.ds, c.dx, c.w, c.h);
    root::RasterTransparentCopyC16(c.src, c.ss, c.sx, c.dst, c.ds, c.dx, c.w, c.h, 0);
    root::RasterByteSwapCopyC16(c.src, c.ss, c.sx, c.dst, c.ds, c.dx, c.w, c.h);
    if (c.dstSideBad) {
      root::RasterFillC16(c.dst, c.ds, c.dx, c.w, c.h, 0);
      root::RasterInvertC16(c.dst, c.ds, c.dx, c.w, c.h);
      root::RasterGlobalAlphaBlendC16(c.dst, c.ds, c.dx, 100, c.w, c.h, 0);
    }
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
  }
}

}  // namespace
