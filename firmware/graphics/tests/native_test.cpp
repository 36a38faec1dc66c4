// Native windows: handles, the table, clipping, the EGL checks and the
// native display layer.
#include <gtest/gtest.h>

#include <vector>

#include "display_fixture.h"
#include "graphics/native.h"
#include "sim/rootgraphics.h"

namespace {

using namespace root;

// Fixture that gives each test an empty window table on a fresh display and removes the windows
// that make() recorded, whatever state the test left them in.
class Windows : public graphicstest::FreshDisplay {
 protected:
  void SetUp() override {
    FreshDisplay::SetUp();
    // Start from an empty table.
    NativeClearWindowTableInt();
  }
  void TearDown() override {
    for (NativeWindowType h : made_) {
      // A window marked as bound is refused by NativeDestroyWindow with WIN_IN_USE, so the mark is
      // cleared first. Handles the test has already destroyed translate to null and are skipped
      // here.
      if (NativeWindow* w = NativeTranslateHandleInt(h)) w->boundToEGLSurface = 0;
      NativeDestroyWindow(h);
    }
    FreshDisplay::TearDown();
  }
  // Creates a window on display 0 and records it for TearDown. It uses EXPECT because gtest's
  // ASSERT macros return without a value and so cannot be used in a function that returns a
  // handle.
  NativeWindowType make() {
    NativeWindowType h = 0;
    NativeWindowAttrib a{0, {}};
    EXPECT_EQ(NativeCreateWindow(&h, &a), WIN_SUCCESS);
    made_.push_back(h);
    return h;
  }
  std::vector<NativeWindowType> made_;
};

TEST_F(Windows, HandlesCountAndTranslate) {
  NativeWindowType a = make();
  NativeWindow* w = NativeTranslateHandleInt(a);
  ASSERT_NE(w, nullptr);
  // The handle is made of bytes: the slot in the lowest, the display in bits 16 to 23 and a
  // counter in the top one. The table was emptied, so the first window takes slot 0.
  EXPECT_EQ(a & NATIVE_WIN_WINDOW_MASK, 0u);
  EXPECT_EQ(a & NATIVE_WIN_DISPLAY_MASK, 0u);
  const uint32_t counter = a >> 24;
  EXPECT_NE(counter, 0u);
  EXPECT_EQ(w->initialized, 1);
  EXPECT_EQ(w->windowSize.width, 240);
  EXPECT_EQ(w->windowSize.height, 320);
  // Destroy and create again: same slot, next counter; the old handle is dead.
  EXPECT_EQ(NativeDestroyWindow(a), WIN_SUCCESS);
  made_.clear();
  NativeWindowType b = make();
  EXPECT_EQ(b & 0xFFu, 0u);
  // The counter runs from 1 to 255 and then returns to 1. It is what tells the dead handle from
  // the new one, as both name slot 0.
  EXPECT_EQ(b >> 24, counter == 255 ? 1u : counter + 1);
  EXPECT_EQ(NativeTranslateHandleInt(a), nullptr);
  EXPECT_EQ(NativeDestroyWindow(a), WIN_BAD_HANDLE);
  EXPECT_TRUE(log_.contains_prefix("Invalid window handle 0x"));
  // Display byte 1 or a window byte of 64 and more never translate.
  EXPECT_EQ(NativeTranslateHandleInt(b | 0x00010000u), nullptr);
  EXPECT_EQ(NativeTranslateHandleInt((b & 0xFF000000u) | 64u), nullptr);
}

TEST_F(Windows, CounterSkipsZero) {
  // Through 256 creations the counter never shows 0.
  for (int i = 0; i < 256; ++i) {
    // A counter byte has 255 values other than 0, so 256 creations force it to wrap at least once,
    // wherever it started. Each window is destroyed at once, so the table does not fill up.
    NativeWindowType h = 0;
    ASSERT_EQ(NativeCreateWindow(&h, nullptr), WIN_SUCCESS);
    EXPECT_NE(h >> 24, 0u);
    EXPECT_EQ(NativeDestroyWindow(h), WIN_SUCCESS);
  }
}

TEST_F(Windows, TableHoldsSixtyFour) {
  // Slots are handed out in rising order, so the low byte of each handle equals the loop index.
  for (unsigned i = 0; i < NATIVE_WIN_MAX_WINDOWS; ++i) EXPECT_EQ(make() & 0xFFu, i);
  NativeWindowType h = 0;
  log_.clear();
  EXPECT_EQ(NativeCreateWindow(&h, nullptr), WIN_NO_FREE_HANDLES);
  EXPECT_TRUE(log_.contains("No window handles: display 0"));
  // The table is still full here, yet the answer is WIN_BAD_DISPLAY: the display is checked before
  // a free slot is looked for.
  NativeWindowAttrib other{1, {}};
  EXPECT_EQ(NativeCreateWindow(&h, &other), WIN_BAD_DISPLAY);
  EXPECT_TRUE(log_.contains("Invalid display: 1"));
}

TEST_F(Windows, ClipRectangleIsLimitedToTheWindow) {
  NativeWindowType h = make();
  struct Case {
    NativeWinRect_t in, out;
  } cases[] = {
      {{300, 0, 100, 10}, {240, 0, 0, 10}},
      {{200, 300, 100, 100}, {200, 300, 40, 20}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  // The position is limited first and the size then cut to what is left: x 200 leaves 240 - 200 =
  // 40 columns, y 300 leaves 20 rows. Each call replaces the last rectangle, so the third case is
  // the one read back below.
  for (const Case& c : cases) {
    EXPECT_EQ(NativeClipRectWindow(h, &c.in), WIN_SUCCESS);
    const NativeWinRect_t& r = NativeTranslateHandleInt(h)->clipRect;
    EXPECT_EQ(r.x, c.out.x);
    EXPECT_EQ(r.y, c.out.y);
    EXPECT_EQ(r.width, c.out.width);
    EXPECT_EQ(r.height, c.out.height);
  }
  EXPECT_EQ(NativeClipRectWindow(h, nullptr), WIN_BAD_PARAMETER);
  EXPECT_EQ(NativeClipRectWindow(0x7F000000u, &cases[0].in), WIN_BAD_HANDLE);
  // The display layer's one rectangle; none written into an array without room.
  _NATIVE_RECT rects[1] = {{-1, -1, -1, -1}};
  EGLint count = 0;
  EXPECT_EQ(nativeGetClipRects(h, nullptr, rects, 0, &count), 1u);
  EXPECT_EQ(rects[0].left, -1);
  EXPECT_EQ(nativeGetClipRects(h, nullptr, rects, 1, &count), 1u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rects[0].left, 10);
  // The display layer reports edges instead of sizes: y 20 + height 40 = 60.
  EXPECT_EQ(rects[0].bottom, 60);
  count = 0;
  EXPECT_EQ(nativeGetClipRects(0x12345678u, nullptr, nullptr, 0, &count), 1u);  // no look at the window
  EXPECT_EQ(count, 1);
}

TEST_F(Windows, EglBindingChecks) {
  NativeWindowType h = make();
  NativeWindowAttrib attrib{0, {}}, other{1, {}};
  EXPECT_EQ(NativeCheckSetLevelWindowInt(h, &attrib, 1), WIN_BAD_PARAMETER);
  EXPECT_EQ(NativeCheckSetLevelWindowInt(h, &other, 0), WIN_BAD_PARAMETER);
  EXPECT_EQ(NativeCheckSetLevelWindowInt(h, &attrib, 0), WIN_SUCCESS);
  // The flag is set directly in the table entry, standing in for a bound surface. The same
  // arguments that just succeeded are now refused.
  NativeTranslateHandleInt(h)->boundToEGLSurface = 1;
  EXPECT_EQ(NativeCheckSetLevelWindowInt(h, &attrib, 0), WIN_BAD_PARAMETER);
  EXPECT_EQ(NativeDestroyWindow(h), WIN_IN_USE);
  EXPECT_NE(NativeTranslateHandleInt(h), nullptr);  // kept
  // Flipping all the counter bits is certain to give a different counter for the same slot. The
  // window is still bound, so WIN_BAD_HANDLE shows that the handle is checked before the binding.
  EXPECT_EQ(NativeCheckSetLevelWindowInt(h ^ 0xFF000000u, &attrib, 0), WIN_BAD_HANDLE);
  DWORD levels = 0;
  EXPECT_EQ(NativeQueryWindow(WIN_MAX_LEVELS_PER_DISPLAY, &levels), WIN_SUCCESS);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(NativeQueryWindow(0x5051, &levels), WIN_BAD_ATTRIBUTE);
  EXPECT_EQ(NativeQueryWindow(WIN_MAX_LEVELS_PER_DISPLAY, nullptr), WIN_BAD_PARAMETER);
  // Starts at a value other than 0 so that the 0 checked below must have been written by the call.
  NativeWindowType g = 5;
  NativeGetDisplayWindow(&g);
  EXPECT_EQ(g, 0u);
  EXPECT_TRUE(log_.contains("This function has been deprecated - use NativeCreateWindow instead"));
}

TEST_F(Windows, DisplayLayerInformation) {
  NativeWindowType h = make();
  _NATIVE_WIN_SURFACE_INFO info{};
  ASSERT_EQ(nativeGetWinSurfaceInfo(h, &info), 1u);
  EXPECT_EQ(info.format, NATIVE_PIXFMT_RGB565);
  EXPECT_EQ(info.width, 240);
  EXPECT_EQ(info.xStride, 2);
  // One row is 240 pixels of 2 bytes. The negative sign means that each following row lies at a
  // lower address.
  EXPECT_EQ(info.yStride, -480);
  EXPECT_EQ(nativeGetWinSurfaceInfo(0, &info), 0u);
  _NATIVE_DISPLAY_INFO d{};
  ASSERT_EQ(nativeGetDisplayInfo(0, &d), 1u);
  const auto lcd = sim::drivers::rootgraphics::lcd();
  EXPECT_EQ(d.horzResolution, EGLint(lcd.widthInMicrons * 1000));
  EXPECT_EQ(d.pixelAspectRatio, d.horzResolution / d.vertResolution);
  EXPECT_EQ(nativeLockWinSurface(h, &info, nullptr), 0u);
  EXPECT_TRUE(log_.contains("nativeLockWinSurface not supported in user mode"));
  uint32_t px[4];
  NativePixmap_t pm{NATIVE_PIXFMT_ARGB8888, 2, 2, 8, px};
  _NATIVE_PIXMAP_INFO pi{};
  _NATIVE_LOCK_DATA lock{};
  EXPECT_EQ(nativeGetPixmapInfo(&pm, &pi), 1u);
  EXPECT_EQ(pi.stride, 8);
  EXPECT_EQ(nativeLockPixmap(&pm, &pi, &lock), 1u);
  // Locking a pixmap hands out the caller's own memory, not a copy.
  EXPECT_EQ(lock.pData, px);
  EXPECT_EQ(lock.bSurfaceNotChanged, 1u);
  // Without pixel memory the description is refused, although the size and format are still valid.
  pm.data = nullptr;
  EXPECT_EQ(nativeGetPixmapInfo(&pm, &pi), 0u);
}

}  // namespace
