// Drawing through the OpenVG kit into EGL surfaces, and copying a window
// surface to the display with the display processor present and absent.
#include <thread>

#include "egl_fixture.h"
#include "graphics/lcd.h"
#include "graphics/native.h"
#include "sim/openvg.h"
#include "sim/rootgraphics.h"

namespace egltest {
namespace {

namespace vg = sim::openvg;
namespace rg = sim::drivers::rootgraphics;

vg::VGPath makePath(std::initializer_list<ndk::VGubyte> segments, std::initializer_list<float> coords) {
  vg::VGPath p = vg::vgCreatePath(vg::VG_PATH_FORMAT_STANDARD, vg::VG_PATH_DATATYPE_F, 1.0f, 0.0f, 0, 0,
                                  vg::VG_PATH_CAPABILITY_ALL);
  std::vector<ndk::VGubyte> s(segments);
  std::vector<float> c(coords);
  vg::vgAppendPathData(p, ndk::VGint(s.size()), s.data(), c.data());
  return p;
}

vg::VGPaint colourPaint(ndk::VGuint rgba, ndk::VGbitfield modes) {
  vg::VGPaint paint = vg::vgCreatePaint();
  vg::vgSetParameteri(paint, vg::VG_PAINT_TYPE, vg::VG_PAINT_TYPE_COLOR);
  vg::vgSetColor(paint, rgba);
  vg::vgSetPaint(paint, modes);
  return paint;
}

// Draws the test scene into the current surface (h rows high): a white
// background, a red triangle (10,10)-(50,10)-(10,50), a blue stroked line
// at y 60 and a red square glyph at (40, 40), all in OpenVG coordinates.
void drawScene(int w, int h) {
  const float white[4] = {1, 1, 1, 1};
  vg::vgSetfv(vg::VG_CLEAR_COLOR, 4, white);
  vg::vgClear(0, 0, w, h);
  vg::VGPaint red = colourPaint(0xFF0000FFu, vg::VG_FILL_PATH);
  vg::VGPaint blue = colourPaint(0x0000FFFFu, vg::VG_STROKE_PATH);
  vg::VGPath triangle = makePath({vg::VG_MOVE_TO_ABS, vg::VG_LINE_TO_ABS, vg::VG_LINE_TO_ABS, vg::VG_CLOSE_PATH},
                                 {10, 10, 50, 10, 10, 50});
  vg::vgDrawPath(triangle, vg::VG_FILL_PATH);
  vg::vgSetf(vg::VG_STROKE_LINE_WIDTH, 4.0f);
  vg::VGPath line = makePath({vg::VG_MOVE_TO_ABS, vg::VG_LINE_TO_ABS}, {0, 60, 64, 60});
  vg::vgDrawPath(line, vg::VG_STROKE_PATH);

  vg::VGPath square = makePath({vg::VG_MOVE_TO_ABS, vg::VG_LINE_TO_ABS, vg::VG_LINE_TO_ABS, vg::VG_LINE_TO_ABS,
                                vg::VG_CLOSE_PATH},
                               {0, 0, 8, 0, 8, 8, 0, 8});
  vg::VGFont font = vg::vgCreateFont(4);
  const float origin[2] = {0, 0}, escapement[2] = {10, 0};
  vg::vgSetGlyphToPath(font, 1, square, vg::VG_FALSE, origin, escapement);
  const float at[2] = {40, 40};
  vg::vgSetfv(vg::VG_GLYPH_ORIGIN, 2, at);
  vg::vgSeti(vg::VG_MATRIX_MODE, vg::VG_MATRIX_GLYPH_USER_TO_SURFACE);
  vg::vgLoadIdentity();
  vg::vgDrawGlyph(font, 1, vg::VG_FILL_PATH, vg::VG_FALSE);
  vg::vgFinish();
  EXPECT_EQ(vg::vgGetError(), vg::VG_NO_ERROR);

  vg::vgDestroyFont(font);
  vg::vgDestroyPath(square);
  vg::vgDestroyPath(line);
  vg::vgDestroyPath(triangle);
  vg::vgDestroyPaint(blue);
  vg::vgDestroyPaint(red);
}

TEST_F(Egl, DrawsAPathAndAGlyphIntoAPixmapSurface) {
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  Pixmap pm(BMT_32BPP_ARGB8888_PMA, 64, 64, 256);
  const EGLint pre[] = {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE, EGL_NONE};
  EGLSurface s = eglCreatePixmapSurface(dpy, cfg(4), &pm.bm, pre);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EGLContext c = eglCreateContext(dpy, cfg(4), EGL_NO_CONTEXT, nullptr);
  ASSERT_NE(c, EGL_NO_CONTEXT);
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  drawScene(64, 64);

  auto at = [&](int x, int vgY) { return pm.word(x, 63 - vgY); };  // memory rows run top down
  EXPECT_EQ(at(5, 5), 0xFFFFFFFFu);    // background
  EXPECT_EQ(at(15, 15), 0xFFFF0000u);  // inside the triangle
  EXPECT_EQ(at(45, 30), 0xFFFFFFFFu);  // beyond its hypotenuse
  uint32_t edge = at(30, 29);          // centre (30.5, 29.5) lies on x + y = 60
  uint32_t green = (edge >> 8) & 0xFF;
  EXPECT_GT(green, 0x30u);
  EXPECT_LT(green, 0xD0u);
  EXPECT_EQ(edge >> 16 & 0xFF, 0xFFu);
  EXPECT_EQ(at(32, 60), 0xFF0000FFu);  // the stroked line
  EXPECT_EQ(at(32, 63), 0xFFFFFFFFu);  // beyond its half width
  EXPECT_EQ(at(44, 44), 0xFFFF0000u);  // the glyph
  EXPECT_EQ(at(49, 44), 0xFFFFFFFFu);
  EXPECT_EQ(pm.pixels[256 * 64], 0xAB);  // nothing written past the pixmap

  // A copy of the kit's pixels into a 16-bit bitmap.
  Pixmap t(BMT_16BPP_RGB565, 64, 64, 128);
  ASSERT_EQ(eglCopyBuffers(dpy, s, &t.bm), EGL_TRUE);
  EXPECT_EQ(t.half(15, 63 - 15), 0xF800);
  EXPECT_EQ(t.half(5, 63 - 5), 0xFFFF);
  ASSERT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
}

// The display itself, through the root task's LCD queries and windows.
class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    rg::set_mode(rg::Mode::Perform);
    ndk::graphicsInit_t rec{0, std::malloc, std::realloc, std::free, std::malloc, std::free};
    GraphicsInit(&rec);
    dpy = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(EGL_DEFAULT_DISPLAY)));
    ASSERT_EQ(uintptr_t(dpy), 0x36360000u);
    ASSERT_EQ(eglInitialize(dpy, nullptr, nullptr), EGL_TRUE);
  }
  void TearDown() override {
    eglResetForTestsZav();
    rg::set_mode(rg::Mode::Perform);
  }
  EGLDisplay dpy = nullptr;
};

TEST_F(Display, SwapToTheDisplayGivesTheSamePixelsWithAndWithoutTheHardware) {
  NativeWindowType win = 0;
  NativeWindowAttrib attrib{0, {0, 0, 0}};
  ASSERT_EQ(NativeCreateWindow(&win, &attrib), WIN_SUCCESS);
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  EGLSurface s = eglCreateWindowSurface(dpy, eglConfigHandle(4), reinterpret_cast<EGLNativeWindowType>(win), nullptr);
  ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
  EGLint w = 0, h = 0;
  eglQuerySurface(dpy, s, EGL_WIDTH, &w);
  eglQuerySurface(dpy, s, EGL_HEIGHT, &h);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  EGLContext c = eglCreateContext(dpy, eglConfigHandle(4), EGL_NO_CONTEXT, nullptr);
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  drawScene(w, h);

  // The display is the LCD's front buffer as a bitmap.
  const ndk::LcdConfig lcd = *LcdGetLcdConfigPtr(0);
  ASSERT_NE(lcd.frontBuffer, 0u);
  ndk::BitMap screen{};
  screen.bType = lcd.frontBufferFormat;
  screen.wide = lcd.width;
  screen.high = lcd.height;
  screen.stride = uint16_t(lcd.width * 2);
  screen.data = reinterpret_cast<void*>(uintptr_t(lcd.frontBuffer));
  const size_t pixels = size_t(lcd.width) * lcd.height;

  std::vector<uint16_t> shown[2];
  rg::Mode modes[2] = {rg::Mode::Perform, rg::Mode::Decline};
  for (int i = 0; i < 2; ++i) {
    rg::set_mode(modes[i]);
    rg::clear_calls();
    std::memset(screen.data, 0, pixels * 2);
    ASSERT_EQ(eglCopyBuffers(dpy, s, &screen), EGL_TRUE);
    shown[i].assign(static_cast<uint16_t*>(screen.data), static_cast<uint16_t*>(screen.data) + pixels);
    bool asked = false;
    for (const auto& call : rg::calls()) asked |= call.op == 16;  // the display processor's conversion
    EXPECT_TRUE(asked);
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(shown[0][size_t(319 - 15) * 240 + 15], 0xF800);  // the triangle, bottom left
  EXPECT_EQ(shown[0][size_t(319 - 60) * 240 + 32], 0x001F);  // the line
  EXPECT_EQ(shown[0][size_t(319 - 44) * 240 + 44], 0xF800);  // the glyph
  EXPECT_EQ(shown[0][0], 0xFFFF);

  // eglSwapBuffers itself does not drive the screen.
  EXPECT_EQ(eglSwapBuffers(dpy, s), EGL_FALSE);
  ASSERT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
  ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  EXPECT_EQ(NativeDestroyWindow(win), WIN_SUCCESS);
}

}  // namespace
}  // namespace egltest
