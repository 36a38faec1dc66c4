// Graphics buffers over the root task's blitters: strides, resizing, fills,
// copies, stretches and mask blends pixel by pixel (and never outside their
// buffers), the buffer kinds, and the screen surface over EGL.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "nativedk/runtime.h"
#include "ndk/graphicsinit.h"
#include "platform/Graphics.h"
#include "platform/GraphicsBuffers.h"
#include "platform/Memory.h"
#include "platform/ScreenSurface.h"
#include "sim/log_capture.h"
#include "sim/rootgraphics.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform::Graphics;

TEST(GraphicsBuffer, StrideTable) {
  const struct {
    int32_t width, format;
    uint32_t stride;
  } cases[] = {{1, 0, 4}, {2, 0, 4}, {3, 0, 8}, {8, 1, 4}, {9, 1, 8}, {5, 2, 0}, {0, 0, 0}, {480, 0, 960}, {7, 1, 4}};
  for (const auto& c : cases) EXPECT_EQ(Buffer::strideFor(c.width, c.format), c.stride) << c.width << "," << c.format;
}

// A wrapper over bytes of its own, with guard bytes after the capacity.
struct Wrapped {
  explicit Wrapped(uint32_t capacity, Size size, int32_t format)
      : bytes(capacity + 64, 0xEE), buffer(bytes.data(), capacity, size, format) {}
  std::vector<uint8_t> bytes;
  WrapperBuffer buffer;
  bool guardsIntact(uint32_t capacity) const {
    for (size_t i = capacity; i < bytes.size(); ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
  uint16_t pixel(int x, int y) const {
    uint16_t p;
    std::memcpy(&p, bytes.data() + size_t(y) * uint32_t(buffer.stride()) + size_t(x) * 2, 2);
    return p;
  }
};

TEST(GraphicsBuffer, ResizeKeepsToTheCapacity) {
  Wrapped w(64 * 10, Size{30, 20}, kRgb565);  // 20 rows of 60 bytes do not fit 640
  const struct {
    Size size;
    int result;
    int32_t width, height, stride;
  } cases[] = {
      {{30, 20}, 1, 30, 20, 60},            // unchanged: 1 even though it does not fit
      {{32, 10}, 1, 32, 10, 64},            // 10 x 64 = 640, exactly the capacity
      {{33, 10}, 0, 32, 10, 64},            // 10 x 68: kept as it was
      {{2, 0x40000000}, 0, 32, 10, 64},     // the product needs 64 bits
      {{4, -1}, 0, 32, 10, 64},             // a negative height is no size
      {{0, 0}, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << "x" << c.size.height);
    EXPECT_EQ(w.buffer.resize(c.size), c.result);
    EXPECT_EQ(w.buffer.width(), c.width);
    EXPECT_EQ(w.buffer.height(), c.height);
    EXPECT_EQ(w.buffer.stride(), c.stride);
  }
}

// The blitters come from the root task.
void bootBlitters() { memtest::bootRoot(); }

TEST(GraphicsBuffer, FillPacksTheColourAndStaysInsideTheBuffer) {
  texttest::inChild([] {
    bootBlitters();
    Wrapped w(8 * 4, Size{4, 4}, kRgb565);
    w.buffer.fillRect(Rect{0, 0, 4, 4}, 255, 255, 255);
    EXPECT_EQ(w.pixel(3, 3), 0xFFFF);
    w.buffer.fillRect(Rect{-2, 1, 4, 10}, 8, 4, 8);  // cut to x 0..1, rows 1..3
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(w.pixel(x, y), (y >= 1 && x < 2) ? 0x0821 : 0xFFFF) << x << "," << y;
    w.buffer.fillRect(Rect{2, 2, 0, 5}, 0, 0, 0);  // empty: nothing
    w.buffer.fillRect(Rect{4, 0, 1, 1}, 0, 0, 0);  // outside: nothing
    EXPECT_EQ(w.pixel(2, 2), 0xFFFF);
    EXPECT_TRUE(w.guardsIntact(32));
    Wrapped mask(4 * 4, Size{8, 4}, kAlpha4);
    std::memset(mask.bytes.data(), 0x11, 16);
    mask.buffer.fillRect(Rect{0, 0, 8, 4}, 0, 0, 0);  // a mask is not filled
    EXPECT_EQ(mask.bytes[0], 0x11);
  });
}

TEST(GraphicsBuffer, CopyAndStretchBetweenRgbBuffersOnly) {
  texttest::inChild([] {
    bootBlitters();
    Wrapped src(8 * 4, Size{4, 4}, kRgb565), dst(8 * 4, Size{4, 4}, kRgb565);
    for (int i = 0; i < 16; ++i) {
      const uint16_t p = uint16_t(0x1000 + i);
      std::memcpy(src.bytes.data() + (i / 4) * 8 + (i % 4) * 2, &p, 2);
    }
    dst.buffer.clearToWhite();
    dst.buffer.copyFrom(Point{2, 3}, src.buffer, Rect{0, 0, 4, 4});  // cut to 2 x 1
    EXPECT_EQ(dst.pixel(2, 3), 0x1000);
    EXPECT_EQ(dst.pixel(3, 3), 0x1001);
    EXPECT_EQ(dst.pixel(1, 3), 0xFFFF);
    EXPECT_EQ(dst.pixel(2, 2), 0xFFFF);
    dst.buffer.copyFrom(Point{-1, -1}, src.buffer, Rect{0, 0, 2, 2});  // only src (1,1) lands, at (0,0)
    EXPECT_EQ(dst.pixel(0, 0), 0x1005);
    EXPECT_TRUE(dst.guardsIntact(32));
    // A doubled 2 x 2 corner.
    dst.buffer.stretchFrom(Rect{0, 0, 4, 4}, src.buffer, Rect{0, 0, 2, 2});
    EXPECT_EQ(dst.pixel(0, 0), 0x1000);
    EXPECT_EQ(dst.pixel(3, 0), 0x1001);
    EXPECT_EQ(dst.pixel(0, 3), 0x1004);
    EXPECT_EQ(dst.pixel(3, 3), 0x1005);
    EXPECT_TRUE(dst.guardsIntact(32));
    // Between a mask and an RGB buffer: nothing.
    Wrapped mask(4 * 4, Size{8, 4}, kAlpha4);
    dst.buffer.clearToWhite();
    dst.buffer.copyFrom(Point{0, 0}, mask.buffer, Rect{0, 0, 4, 4});
    dst.buffer.stretchFrom(Rect{0, 0, 4, 4}, mask.buffer, Rect{0, 0, 4, 4});
    EXPECT_EQ(dst.pixel(0, 0), 0xFFFF);
  });
}

// One channel of the blend: (foreground x a + background x (16 - a)) / 16.
uint16_t blend(uint16_t background, unsigned a) {
  const uint16_t fg = 0xAD96;
  auto channel = [&](int shift, unsigned mask) {
    const unsigned f = (fg >> shift) & mask, b = (background >> shift) & mask;
    return ((f * a + b * (16 - a)) / 16) << shift;
  };
  return uint16_t(channel(11, 0x1F) | channel(5, 0x3F) | channel(0, 0x1F));
}

TEST(GraphicsBuffer, MaskBlendReadsTheMaskPixelAtItsIndex) {
  for (int maskX : {0, 5}) {
    SCOPED_TRACE(maskX);
    texttest::inChild([&] {
      bootBlitters();
      Wrapped dst(16 * 2, Size{8, 2}, kRgb565);
      for (int i = 0; i < 16; ++i) {
        const uint16_t p = uint16_t(i % 2 ? 0x0000 : 0xFFFF);
        std::memcpy(dst.bytes.data() + i * 2, &p, 2);
      }
      // 16 mask pixels a row: pixel p holds p (rows alike), nibbles from the
      // low end of each byte.
      Wrapped mask(8 * 2, Size{16, 2}, kAlpha4);
      for (int y = 0; y < 2; ++y)
        for (int p = 0; p < 16; p += 2) mask.bytes[size_t(y) * 8 + size_t(p / 2)] = uint8_t(p | ((p + 1) << 4));
      const std::vector<uint8_t> before = dst.bytes;
      dst.buffer.blendMask(Point{1, 0}, dst.buffer, mask.buffer, Rect{maskX, 0, 3, 2});
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
          uint16_t old;
          std::memcpy(&old, before.data() + y * 16 + x * 2, 2);
          const bool covered = x >= 1 && x < 4;
          EXPECT_EQ(dst.pixel(x, y), covered ? blend(old, unsigned(maskX + x - 1)) : old) << x << "," << y;
        }
      EXPECT_TRUE(dst.guardsIntact(32));
    });
  }
}

TEST(GraphicsBuffer, TheKindsOfBuffer) {
  texttest::inChild([] {
    bootBlitters();
    Aurel::Platform::initializeMemoryManagement();
    Buffer* rgb = createBuffer(Size{10, 3}, 1);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->format(), kRgb565);
    EXPECT_EQ(rgb->stride(), 20);
    Buffer* mask = createBuffer(Size{9, 2}, 2);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->format(), kAlpha4);
    EXPECT_EQ(mask->stride(), 8);
    EXPECT_EQ(createBuffer(Size{1, 1}, 3), nullptr);
    EXPECT_EQ(createBuffer(Size{-1, 1}, 0), nullptr);
    EXPECT_EQ(createBuffer(Size{0x10000, 0x10000}, 0), nullptr);  // 8 GB of rows
    Buffer* empty = createBuffer(Size{0, 0}, 0);
    ASSERT_NE(empty, nullptr);
    rgb->clearToWhite();
    EXPECT_EQ(rgb->row(2)[19], 0xFF);
    destroyBuffer(rgb);
    destroyBuffer(mask);
    destroyBuffer(empty);
    destroyBuffer(nullptr);
    MallocBuffer own(Size{3, 3}, kRgb565);
    ASSERT_NE(own.data(), nullptr);
    own.fillRect(Rect{0, 0, 3, 3}, 255, 0, 0);
    uint16_t p;
    std::memcpy(&p, own.row(2) + 4, 2);
    EXPECT_EQ(p, 0xF800);
  });
}

// The root's graphics layer set up, as the host's start-up has it.
void bootGraphics() {
  memtest::bootRoot();
  Aurel::Platform::initializeMemoryManagement();
  sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Perform);
  ndk::graphicsInit_t record{0, std::malloc, std::realloc, std::free, std::malloc, std::free};
  ndk::rt::GraphicsInit(&record);
}

TEST(ScreenSurface, AScreenSizedWhitePixmapSurfaceMadeOnce) {
  texttest::inChild([] {
    bootGraphics();
    EXPECT_EQ(*screenDisplay(), nullptr);
    destroyScreenSurface();  // no display: nothing
    ndk::EGLSurface surface = createScreenSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(*screenSurface(), surface);
    EXPECT_NE(*screenDisplay(), nullptr);
    const ndk::BitMap* pixmap = screenPixmap();
    ASSERT_NE(pixmap, nullptr);
    EXPECT_EQ(pixmap->bType, uint32_t(ndk::BMT_32BPP_ARGB8888_PMA));
    EXPECT_EQ(pixmap->wide, 240);
    EXPECT_EQ(pixmap->high, 320);
    EXPECT_EQ(pixmap->stride, 960);
    const uint32_t* pixels = static_cast<const uint32_t*>(pixmap->data);
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[240 * 320 - 1], 0xFFFFFFFFu);
    EXPECT_EQ(createScreenSurface(), surface);  // made once
    destroyScreenSurface();
    EXPECT_EQ(*screenDisplay(), nullptr);
    EXPECT_EQ(*screenSurface(), nullptr);
    EXPECT_EQ(screenPixmap(), nullptr);
    EXPECT_NE(createScreenSurface(), nullptr);  // and again after its end
    destroyScreenSurface();
    EXPECT_EQ(fixedValueTwo(), 2);
    EXPECT_EQ(fixedValueOne(), 1);
  });
}

TEST(ScreenSurface, ARefusedSurfaceIsLoggedAndLeftNone) {
  texttest::inChild([] {
    bootGraphics();
    memtest::table().eglCreatePixmapSurface = [](ndk::EGLDisplay, ndk::EGLConfig, ndk::EGLNativePixmapType,
                                                 const ndk::EGLint*) -> ndk::EGLSurface { return nullptr; };
    sim::LogCapture log;
    log.quiet();
    EXPECT_EQ(createScreenSurface(), nullptr);
    EXPECT_EQ(*screenSurface(), nullptr);
    EXPECT_TRUE(log.contains_prefix("Aurel::Platform::Graphics: error 0x")) << testing::PrintToString(log.texts());
    destroyScreenSurface();
    EXPECT_EQ(screenPixmap(), nullptr);
  });
}

// Draws on the screen surface with OpenVG: a context of the surface's
// configuration made current with it, then rectangles cleared to colours
// (OpenVG's origin is the bottom-left corner).
struct Drawing {
  ndk::EGLDisplay display = *screenDisplay();
  ndk::EGLContext context = nullptr;
  Drawing() {
    const ndk::EGLint attributes[] = {0x3024, 8, 0x3023, 8, 0x3022, 8, 0x3021, 8, 0x3033, 0x0002, 0x3040, 0x0002,
                                      0x3038};
    ndk::EGLConfig config = nullptr;
    ndk::EGLint count = 0;
    EXPECT_EQ(ndk::rt::eglChooseConfig(display, attributes, &config, 1, &count), 1u);
    context = ndk::rt::eglCreateContext(display, config, nullptr, nullptr);
    EXPECT_NE(context, nullptr);
    EXPECT_EQ(ndk::rt::eglMakeCurrent(display, *screenSurface(), *screenSurface(), context), 1u);
  }
  ~Drawing() {
    ndk::rt::eglMakeCurrent(display, nullptr, nullptr, nullptr);
    ndk::rt::eglDestroyContext(display, context);
  }
  // A rectangle in top-down screen coordinates, premultiplied colour.
  void fill(int x, int y, int w, int h, float r, float g, float b, float a) {
    const float colour[4] = {r, g, b, a};
    ndk::rt::vgSetfv(0x1121, 4, colour);
    ndk::rt::vgClear(x, 320 - y - h, w, h);
  }
};

// The screen's region as OpenVG reads it, rows top down.
std::vector<uint8_t> readScreen(int x, int y, int w, int h, ndk::VGImageFormat format, int rowBytes) {
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(h));
  ndk::rt::vgReadPixels(rows.data() + size_t(rowBytes) * size_t(h - 1), -rowBytes, format, x, 320 - y - h, w, h);
  return rows;
}

TEST(ScreenSurface, CopyFromScreenGivesWhatOpenVGReadsAndKeepsTheSurfaceCurrent) {
  texttest::inChild([] {
    bootGraphics();
    ASSERT_NE(createScreenSurface(), nullptr);
    Drawing vg;
    vg.fill(0, 0, 240, 320, 1, 1, 1, 1);
    vg.fill(10, 20, 30, 10, 1, 0, 0, 1);
    vg.fill(10, 30, 30, 10, 0, 1, 0, 1);
    vg.fill(40, 20, 7, 20, 0, 0, 0.5f, 0.5f);  // half-transparent blue
    vg.fill(47, 20, 5, 20, 0, 0, 0, 0);        // transparent

    // RGB565: an opaque pixel as OpenVG reads it, a translucent one as the
    // pixmap keeps it (premultiplied), each channel's top bits.
    MallocBuffer rgb(Size{50, 30}, kRgb565);
    rgb.clearToWhite();
    rgb.copyFromScreen(Point{3, 2}, Rect{8, 18, 40, 24});
    EXPECT_EQ(ndk::rt::eglGetCurrentContext(), vg.context);
    EXPECT_EQ(ndk::rt::eglGetCurrentSurface(0x3059), *screenSurface());
    EXPECT_EQ(ndk::rt::eglGetCurrentSurface(0x305A), *screenSurface());
    const std::vector<uint8_t> want = readScreen(8, 18, 40, 24, 3 /* sRGB 565 */, 80);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 50; ++x) {
        uint16_t got;
        std::memcpy(&got, rgb.row(y) + x * 2, 2);
        const bool inside = x >= 3 && x < 43 && y >= 2 && y < 26;
        uint16_t expected = 0xFFFF;
        if (inside) {
          uint32_t argb;
          std::memcpy(&argb, static_cast<const uint8_t*>(screenPixmap()->data) + (18 + y - 2) * 960 + (8 + x - 3) * 4,
                      4);
          if (argb >> 24 == 0xFF) {
            std::memcpy(&expected, want.data() + (y - 2) * 80 + (x - 3) * 2, 2);
          } else {
            expected = uint16_t((argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x001F));
          }
        }
        ASSERT_EQ(got, expected) << x << "," << y;
      }
    uint16_t red, green;
    std::memcpy(&red, rgb.row(2 + 2) + (3 + 2) * 2, 2);
    std::memcpy(&green, rgb.row(2 + 12) + (3 + 2) * 2, 2);
    EXPECT_EQ(red, 0xF800);
    EXPECT_EQ(green, 0x07E0);

    // 4-bit alpha at an odd x, the neighbours in the same bytes kept.
    MallocBuffer mask(Size{21, 6}, kAlpha4);
    std::memset(mask.data(), 0x77, size_t(mask.stride()) * 6);
    mask.copyFromScreen(Point{5, 1}, Rect{38, 30, 15, 4});
    const std::vector<uint8_t> alpha = readScreen(38, 30, 15, 4, 14 /* A_4 */, 8);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 21; ++x) {
        const unsigned got = (mask.row(y)[x / 2] >> (4 * (x % 2))) & 0xF;
        const bool inside = x >= 5 && x < 20 && y >= 1 && y < 5;
        unsigned expected = 7;
        if (inside) {
          const int p = x - 5;
          expected = (alpha[size_t(y - 1) * 8 + size_t(p / 2)] >> (4 * (p % 2))) & 0xF;
        }
        ASSERT_EQ(got, expected) << x << "," << y;
      }
    EXPECT_EQ((mask.row(1)[5 / 2] >> 4) & 0xF, 15u);  // opaque green at the left
    EXPECT_EQ((mask.row(1)[(5 + 10) / 2] >> 4) & 0xF, 0u);  // transparent

    // Regions outside the screen are cut; another format copies nothing.
    MallocBuffer edge(Size{8, 8}, kRgb565);
    std::memset(edge.data(), 0, size_t(edge.stride()) * 8);
    edge.copyFromScreen(Point{0, 0}, Rect{236, 316, 8, 8});
    uint16_t corner, beyond;
    std::memcpy(&corner, edge.row(3) + 3 * 2, 2);
    std::memcpy(&beyond, edge.row(4) + 4 * 2, 2);
    EXPECT_EQ(corner, 0xFFFF);  // the screen's last pixel
    EXPECT_EQ(beyond, 0x0000);  // past it: untouched
    MallocBuffer other(Size{8, 8}, 2);
    other.copyFromScreen(Point{0, 0}, Rect{0, 0, 8, 8});
  });
}

}  // namespace
