// A fixture for the EGL tests: a 240 x 320 display with a few native
// windows of our own, a counting allocator handed over by GraphicsInit, and
// an initialised display.
#pragma once

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "egl_env.h"
#include "egl_internal.h"
#include "graphics/egl.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"

namespace egltest {

using namespace root;

// Replaces the platform beneath EGL with fakes: four window records reached through made-up
// handles, a fixed LCD and an allocator that tracks its live blocks. SetUp installs the function
// table and the allocator before it obtains and initialises the display, so blocks handed out from
// then on land in live_. The fakes are plain functions without a context argument, which is why
// their state is global; SetUp rewrites the windows and the allocation counters for each test.
struct FakeWindow {
  bool live;
  bool bound;
  uint8_t display;
  int32_t width, height;
  uint8_t level;
};

inline FakeWindow g_windows[4];
inline bool g_havePrimary = true;
inline uint8_t g_primaryId = 0;
inline int g_allocations = 0;
inline int g_failAt = 0;  // fail the n-th allocation from now (0: never)
inline std::set<void*>* g_live = nullptr;

inline void* countingAlloc(size_t n) {
  ++g_allocations;
  // Counts down one call at a time: with 3, two allocations succeed, the third returns null, and
  // the counter then rests at 0, so later ones succeed again.
  if (g_failAt && --g_failAt == 0) return nullptr;
  void* p = std::malloc(n);
  if (g_live && p) g_live->insert(p);
  return p;
}
inline void* countingRealloc(void* p, size_t n) {
  // The old address leaves the set first, since realloc may free it or return it again.
  if (g_live) g_live->erase(p);
  void* q = std::realloc(p, n);
  if (g_live && q) g_live->insert(q);
  return q;
}
inline void countingFree(void* p) {
  if (g_live) g_live->erase(p);
  std::free(p);
}

inline EGLNativeWindowType windowHandle(int i) {
  return reinterpret_cast<EGLNativeWindowType>(uintptr_t(0x01000000u + unsigned(i)));
}
inline FakeWindow* windowOf(void* h) {
  uintptr_t v = uintptr_t(h);
  // The upper bits must match windowHandle's base and the low byte must index g_windows, so
  // windowHandle(9) yields null.
  if ((v & 0xFFFFFF00u) != 0x01000000u || (v & 0xFF) >= 4) return nullptr;
  FakeWindow* w = &g_windows[v & 0xFF];
  return w->live ? w : nullptr;
}

inline bool fakePrimary(uint8_t* id) {
  if (!g_havePrimary) return false;
  *id = g_primaryId;
  return true;
}
inline void fakeLcd(uint8_t id, eglenv::Lcd* out) {
  *out = eglenv::Lcd{};
  if (id != g_primaryId) return;
  *out = eglenv::Lcd{240, 320, 16, 0, 36000, 48000, 197};
}
inline void fakeClear() {}
// Refuses a dead window, one of another display or one already bound, and clears the level of a
// window it accepts. Binding is left to fakeBound.
inline void* fakeCheck(void* h, uint8_t display) {
  FakeWindow* w = windowOf(h);
  if (!w || w->display != display || w->bound) return nullptr;
  w->level = 0;
  return w;
}
inline void* fakeTranslate(void* h) { return windowOf(h); }
inline void fakeSize(void* rec, int32_t* w, int32_t* h) {
  *w = static_cast<FakeWindow*>(rec)->width;
  *h = static_cast<FakeWindow*>(rec)->height;
}
inline void fakeBound(void* rec, bool bound) { static_cast<FakeWindow*>(rec)->bound = bound; }

inline const eglenv::Env kFakeEnv = {fakePrimary, fakeLcd, fakeClear, fakeCheck, fakeTranslate, fakeSize, fakeBound};

class Egl : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    set_logging_level(2);
    g_live = &live_;
    g_allocations = 0;
    g_failAt = 0;
    // Level starts at 1 so that a test can see fakeCheck set it to 0.
    for (auto& w : g_windows) w = FakeWindow{true, false, 0, 240, 320, 1};
    g_windows[1].width = 101;
    g_windows[1].height = 20;
    eglenv::setEnv(&kFakeEnv);
    init(1);
    dpy = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(EGL_DEFAULT_DISPLAY)));
    ASSERT_NE(dpy, EGL_NO_DISPLAY);
    ASSERT_EQ(eglInitialize(dpy, nullptr, nullptr), EGL_TRUE);
  }
  void TearDown() override {
    // EGL is reset while g_live still points at live_, so blocks freed here leave the set before
    // the leftovers are released below.
    eglResetForTestsZav();
    eglenv::setEnv(nullptr);
    kdSetLogVerbosityZav(0);
    set_logging_level(0);
    g_failAt = 0;
    // Blocks of the OpenKODE layer itself (mutexes) and anything the layer
    // leaked on purpose are given back here.
    for (void* p : std::vector<void*>(live_.begin(), live_.end())) std::free(p);
    live_.clear();
    g_live = nullptr;
  }
  void init(int logLevel) {
    ndk::graphicsInit_t rec{logLevel, countingAlloc, countingRealloc, countingFree, countingAlloc, countingFree};
    GraphicsInit(&rec);
  }
  EGLConfig cfg(int id) { return eglConfigHandle(id); }
  EGLSurface pbuffer(int config, int w, int h) {
    const EGLint attrs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    return eglCreatePbufferSurface(dpy, cfg(config), attrs);
  }

  std::set<void*> live_;
  EGLDisplay dpy = nullptr;
};

// A pixmap of its own pixels.
struct Pixmap {
  // The 0xAB filling makes a 16-bit pixel that no copy has written read as 0xABAB. bm.data points
  // into this object's own vector.
  Pixmap(uint32_t type, uint16_t w, uint16_t h, uint16_t stride) : pixels(size_t(stride) * h + 64, 0xAB) {
    std::memset(&bm, 0, sizeof bm);
    bm.bType = type;
    bm.wide = w;
    bm.high = h;
    bm.stride = stride;
    bm.data = pixels.data();
  }
  uint32_t word(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, pixels.data() + size_t(y) * bm.stride + size_t(x) * 4, 4);
    return v;
  }
  uint16_t half(int x, int y) const {
    uint16_t v;
    std::memcpy(&v, pixels.data() + size_t(y) * bm.stride + size_t(x) * 2, 2);
    return v;
  }
  std::vector<uint8_t> pixels;
  EglBitMap bm;
};

}  // namespace egltest
