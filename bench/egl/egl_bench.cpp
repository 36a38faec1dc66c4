// eglCopyBuffers to the display: a 240 x 320 OpenVG window surface copied
// to the LCD's front buffer (RGB565), with the simulated display processor
// declining so that the software path is timed, beside pixman converting
// the same number of 32-bit pixels to RGB565 (the bare work of the copy).
// The table at the end (bench/support) gives copy / pixman time.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/egl.h"
#include "graphics/lcd.h"
#include "graphics/native.h"
#include "ratio.h"
#include "sim/drivers.h"
#include "sim/rootgraphics.h"

namespace {

namespace rg = sim::drivers::rootgraphics;
using namespace root;

// Times copying one window surface to the screen against a plain pixel conversion of the same
// size. TheScene builds this state on first use and both benchmarks share it: the copy needs the
// display, surface and screen bitmap, the conversion just the width and height. Setup stops at the
// first failed check and leaves ok false; the copy benchmark then reports an error, while the
// conversion still runs with a default size if none was read.
struct Scene {
  EGLDisplay dpy = nullptr;
  EGLSurface surface = EGL_NO_SURFACE;
  ndk::BitMap screen{};
  int width = 0, height = 0;
  bool ok = false;
};

// The static local runs the setup once, on the first call. Both benchmarks call this before their
// timed loops, so the setup is never measured.
Scene& TheScene() {
  static Scene s = [] {
    Scene sc;
    sim::drivers::register_all();
    rg::set_mode(rg::Mode::Decline);
    ndk::graphicsInit_t rec{0, std::malloc, std::realloc, std::free, std::malloc, std::free};
    root::GraphicsInit(&rec);
    sc.dpy = root::eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(EGL_DEFAULT_DISPLAY)));
    if (root::eglInitialize(sc.dpy, nullptr, nullptr) != EGL_TRUE) return sc;
    NativeWindowType win = 0;
    NativeWindowAttrib attrib{0, {0, 0, 0}};
    if (root::NativeCreateWindow(&win, &attrib) != WIN_SUCCESS) return sc;
    root::eglBindAPI(EGL_OPENVG_API);
    // Attribute and value pairs ended by EGL_NONE. The colour sizes are minimums, not exact
    // matches.
    const EGLint wanted[] = {EGL_RED_SIZE,   8, EGL_GREEN_SIZE,      8,  EGL_BLUE_SIZE, 8,
                             EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT,
                             EGL_NONE};
    EGLConfig config = nullptr;
    EGLint found = 0;
    // eglChooseConfig can succeed with no match, so the count is checked as well.
    if (root::eglChooseConfig(sc.dpy, wanted, &config, 1, &found) != EGL_TRUE || found < 1) return sc;
    sc.surface = root::eglCreateWindowSurface(sc.dpy, config, reinterpret_cast<EGLNativeWindowType>(win), nullptr);
    if (sc.surface == EGL_NO_SURFACE) return sc;
    EGLContext c = root::eglCreateContext(sc.dpy, config, EGL_NO_CONTEXT, nullptr);
    if (root::eglMakeCurrent(sc.dpy, sc.surface, sc.surface, c) != EGL_TRUE) return sc;
    root::eglQuerySurface(sc.dpy, sc.surface, EGL_WIDTH, &sc.width);
    root::eglQuerySurface(sc.dpy, sc.surface, EGL_HEIGHT, &sc.height);
    // Describes the front buffer as the copy's target. The stride assumes two bytes per pixel, so
    // a width of 240 gives 480.
    const ndk::LcdConfig lcd = *root::LcdGetLcdConfigPtr(0);
    sc.screen.bType = lcd.frontBufferFormat;
    sc.screen.wide = lcd.width;
    sc.screen.high = lcd.height;
    sc.screen.stride = uint16_t(lcd.width * 2);
    sc.screen.data = reinterpret_cast<void*>(uintptr_t(lcd.frontBuffer));
    // Reached only when the checks above have passed; a zero front buffer address still leaves the
    // scene unusable.
    sc.ok = sc.screen.data != nullptr;
    return sc;
  }();
  return s;
}

void BM_EglCopyBuffers(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("no EGL window surface or display");
  for (auto _ : state) {
    if (root::eglCopyBuffers(s.dpy, s.surface, &s.screen) != EGL_TRUE) {
      state.SkipWithError("eglCopyBuffers failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EglCopyBuffers);

void BM_PixmanConvert(benchmark::State& state) {
  Scene& s = TheScene();
  const int w = s.width > 0 ? s.width : 240, h = s.height > 0 ? s.height : 320;
  // An opaque colour that packs to 0x3333 in RGB565: red 6, green 25, blue 19.
  std::vector<uint32_t> src(size_t(w) * h, 0xFF336699u);
  std::vector<uint16_t> dst(size_t(w) * h);
  pixman_image_t* a = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src.data(), w * 4);
  // pixman needs a stride that is a multiple of four bytes, so w must be even here.
  pixman_image_t* b =
      pixman_image_create_bits(PIXMAN_r5g6b5, w, h, reinterpret_cast<uint32_t*>(dst.data()), w * 2);
  for (auto _ : state) {
    // SRC without a mask overwrites the target, so no blending is timed. One item is a whole
    // frame, as in the copy benchmark.
    pixman_image_composite32(PIXMAN_OP_SRC, a, nullptr, b, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(a);
  pixman_image_unref(b);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PixmanConvert);

}  // namespace

int main(int argc, char** argv) {
  ndk_bench::Table table("egl");
  // BENCHMARK registers these under their function names, so renaming a function means changing
  // this row too.
  table.row("eglCopyBuffers to the display, 240x320", "BM_EglCopyBuffers", "BM_PixmanConvert", 0,
            "reference: pixman converting as many 32-bit pixels");
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
