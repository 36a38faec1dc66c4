// EGL surfaces: creation and destruction, queries, attributes, locking,
// copies and swaps.
#include "egl_fixture.h"

namespace egltest {
namespace {

// Drives the public EGL calls against the fixture's fake windows and pixmaps and checks results,
// error codes, log lines and side effects such as window binding and allocation counts. The API
// bound with eglBindAPI and the config number together decide which kind of surface a test gets,
// so the binding comes before the creation. Pixel tests write through the pointer that a lock
// exposes, then read the outcome from a Pixmap after eglCopyBuffers. This helper drops the call's
// result and returns the start value if nothing was stored, so an untouched output shows up as
// 12345.
EGLint query(EGLDisplay dpy, EGLSurface s, EGLint attribute, EGLint start = 12345) {
  EGLint v = start;
  eglQuerySurface(dpy, s, attribute, &v);
  return v;
}

// Checks size and pitch of the back buffers. The 101-pixel rows tell the rules apart: 101 x 2 =
// 202 bytes becomes 208 for a window but stays 202 for a pbuffer, and 101 x 4 = 404 needs no
// rounding.
TEST_F(Egl, LocalBackBufferGeometry) {
  struct Case {
    const char* name;
    EGLenum api;
    int config;
    bool window;
    int width, height;
    EGLint pitch, wantWidth, wantHeight;
  } cases[] = {
      {"16-bit window, 101 wide: rows rounded to 8 bytes", EGL_BITMAP_API_ZAV, 1, true, 101, 20, 208, 101, 20},
      {"32-bit window", EGL_BITMAP_API_ZAV, 3, true, 240, 320, 960, 240, 320},
      {"16-bit pbuffer, 101 wide: no rounding", EGL_OPENGL_ES_API, 1, false, 101, 7, 202, 101, 7},
      {"32-bit pbuffer", EGL_BITMAP_API_ZAV, 3, false, 101, 7, 404, 101, 7},
      {"pbuffer of 0 x 0 takes the LCD's size", EGL_BITMAP_API_ZAV, 3, false, 0, 0, 960, 240, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(eglBindAPI(c.api), EGL_TRUE);
    // Window 1 is the fixture's 101 x 20 one; window 2 keeps the default 240 x 320.
    EGLSurface s = c.window ? eglCreateWindowSurface(dpy, cfg(c.config), windowHandle(c.width == 101 ? 1 : 2), nullptr)
                            : pbuffer(c.config, c.width, c.height);
    ASSERT_NE(s, EGL_NO_SURFACE) << std::hex << eglGetError();
    EXPECT_EQ(query(dpy, s, EGL_WIDTH), c.wantWidth);
    EXPECT_EQ(query(dpy, s, EGL_HEIGHT), c.wantHeight);
    EXPECT_EQ(query(dpy, s, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);
    // Pitch and pointer are read between lock and unlock, because a surface reports them just
    // while it is locked.
    ASSERT_EQ(eglLockSurfaceKHR(dpy, s, nullptr), EGL_TRUE);
    EXPECT_EQ(query(dpy, s, EGL_BITMAP_PITCH_KHR), c.pitch);
    EXPECT_NE(query(dpy, s, EGL_BITMAP_POINTER_KHR), 0);
    ASSERT_EQ(eglUnlockSurfaceKHR(dpy, s), EGL_TRUE);
    ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  }
}

// Sizes that cannot be represented fail before anything is allocated. At 4 bytes a pixel, 40000
// wide needs 160000 bytes a row; at 2 bytes, 32768 wide needs 65536, one more than 16 bits can
// hold. In the 10 x 70000 case the row is a mere 40 bytes, so there it is the height that is
// refused.
TEST_F(Egl, LocalPbufferSizesAreChecked) {
  struct Case {
    EGLenum api;
    int config, width, height;
    EGLint error;
  } cases[] = {
      {EGL_BITMAP_API_ZAV, 3, -1, 10, EGL_BAD_PARAMETER},
      {EGL_BITMAP_API_ZAV, 3, 10, -5, EGL_BAD_PARAMETER},
      {EGL_BITMAP_API_ZAV, 3, 40000, 10, EGL_BAD_ALLOC},  // its stride would not fit 16 bits
      {EGL_BITMAP_API_ZAV, 3, 10, 70000, EGL_BAD_ALLOC},
      {EGL_OPENGL_ES_API, 1, 32768, 1, EGL_BAD_ALLOC},
      {EGL_BITMAP_API_ZAV, 1, 10, 10, EGL_BAD_MATCH},   // 16-bit under the bitmap API: an error, the process lives
      {EGL_BITMAP_API_ZAV, 10, 10, 10, EGL_BAD_MATCH},  // 12-bit: no back-buffer format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.config << " " << c.width << "x" << c.height);
    eglBindAPI(c.api);
    // Taken after eglBindAPI, so the comparison below covers the pbuffer creation and the error
    // query alone.
    int allocations = g_allocations;
    sim::LogCapture log;
    EXPECT_EQ(pbuffer(c.config, c.width, c.height), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), c.error);
    EXPECT_EQ(g_allocations, allocations);  // nothing allocated, nothing left behind
    // Config 1 serves windows under this API, as the geometry test shows, but a pbuffer of it has
    // no such path and logs the reason.
    if (c.api == EGL_BITMAP_API_ZAV && c.config == 1) {
      EXPECT_TRUE(log.contains("Using front buffer directly is not supported in user mode"));
    }
  }
}

// With OpenVG bound, config 2 goes to the back end, whose rules differ from the local surfaces: an
// oversized width is clamped from 4000 to 2048 instead of refused, and an unknown attribute is an
// error instead of being ignored.
TEST_F(Egl, BackEndPbuffer) {
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  EGLSurface s = pbuffer(2, 4000, 3);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EXPECT_EQ(query(dpy, s, EGL_WIDTH), 2048);
  EXPECT_EQ(query(dpy, s, EGL_HEIGHT), 3);
  EXPECT_EQ(query(dpy, s, EGL_CONFIG_ID), 2);
  EXPECT_EQ(query(dpy, s, EGL_RENDER_BUFFER), EGL_SINGLE_BUFFER);
  EXPECT_EQ(query(dpy, s, EGL_HORIZONTAL_RESOLUTION), EGL_UNKNOWN);
  EGLint v = 7;
  EXPECT_EQ(eglQuerySurface(dpy, s, EGL_MULTISAMPLE_RESOLVE, &v), EGL_FALSE);  // unknown to the back end
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(query(dpy, s, EGL_BITMAP_POINTER_KHR), EGL_UNKNOWN);  // not locked
  EXPECT_EQ(query(dpy, s, EGL_BITMAP_PITCH_KHR), EGL_UNKNOWN);
  EXPECT_EQ(eglSurfaceAttrib(dpy, s, EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglBindTexImage(dpy, s, 0), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
  EXPECT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);

  const EGLint negative[] = {EGL_WIDTH, -1, EGL_NONE};
  EXPECT_EQ(eglCreatePbufferSurface(dpy, cfg(2), negative), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  // Even the neutral value EGL_NO_TEXTURE is refused: naming the attribute is enough to fail.
  const EGLint texture[] = {EGL_TEXTURE_FORMAT, EGL_NO_TEXTURE, EGL_NONE};
  EXPECT_EQ(eglCreatePbufferSurface(dpy, cfg(2), texture), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// Walks the checks on a native pixmap. A row of 8 pixels at 4 bytes uses 32 bytes, so the 36-byte
// stride leaves 4 bytes of padding and is accepted, while a stride of 0 is not. On config 4 the
// premultiplied pixmap type has to be matched by the premultiplied alpha attribute; leaving the
// attribute out turns the same pixmap into a parameter error.
TEST_F(Egl, PixmapValidation) {
  Pixmap argb(BMT_32BPP_ARGB8888_PMA, 8, 4, 32), rgb565(BMT_16BPP_RGB565, 8, 4, 16), zero(BMT_32BPP_ARGB8888, 8, 4, 0);
  Pixmap loose(BMT_32BPP_ARGB8888_PMA, 8, 4, 36);  // rows of 36 bytes for 32 used
  const EGLint pre[] = {EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE, EGL_NONE};
  struct Case {
    const char* name;
    int config;
    EglBitMap* pixmap;
    const EGLint* attribs;
    EGLint error;  // EGL_SUCCESS: created
  } cases[] = {
      {"null pixmap", 4, nullptr, pre, EGL_BAD_NATIVE_PIXMAP},
      {"zero stride", 4, &zero.bm, pre, EGL_BAD_NATIVE_PIXMAP},
      {"16-bit pixmap on a 32-bit config", 4, &rgb565.bm, pre, EGL_BAD_NATIVE_PIXMAP},
      {"kit pixmap not premultiplied", 4, &argb.bm, nullptr, EGL_BAD_PARAMETER},
      {"kit pixmap premultiplied", 4, &argb.bm, pre, EGL_SUCCESS},
      {"kit pixmap with padded rows", 4, &loose.bm, pre, EGL_SUCCESS},
      {"local 16-bit pixmap", 1, &rgb565.bm, nullptr, EGL_SUCCESS},
      {"config without pixmaps", 3, &argb.bm, nullptr, EGL_BAD_MATCH},
      {"bad config", 11, &argb.bm, nullptr, EGL_BAD_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EGLSurface s = eglCreatePixmapSurface(dpy, cfg(c.config), c.pixmap, c.attribs);
    // Read before the branch, so a successful creation is also held to EGL_SUCCESS.
    EXPECT_EQ(eglGetError(), c.error);
    if (c.error != EGL_SUCCESS) {
      EXPECT_EQ(s, EGL_NO_SURFACE);
      continue;
    }
    ASSERT_NE(s, EGL_NO_SURFACE);
    EXPECT_EQ(query(dpy, s, EGL_WIDTH), 8);
    EXPECT_EQ(query(dpy, s, EGL_RENDER_BUFFER), EGL_SINGLE_BUFFER);
    EXPECT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  }
}

// A window can carry one surface at a time. Creation marks it bound, a second creation is turned
// down because fakeCheck refuses a bound window, and destroying the surface releases it for reuse.
TEST_F(Egl, WindowSurfaceOwnsItsWindowUntilDestroyed) {
  EGLSurface s = eglCreateWindowSurface(dpy, cfg(1), windowHandle(0), nullptr);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EXPECT_TRUE(g_windows[0].bound);
  EXPECT_EQ(g_windows[0].level, 0);
  {
    sim::LogCapture log;
    EXPECT_EQ(eglCreateWindowSurface(dpy, cfg(1), windowHandle(0), nullptr), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);
    EXPECT_TRUE(log.contains("eglCreateWindowSurface : bad native window"));
  }
  // Index 9 lies past the four fake windows, so windowOf finds no record.
  EXPECT_EQ(eglCreateWindowSurface(dpy, cfg(1), windowHandle(9), nullptr), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);
  // The fake LCD reports 36000 by 48000, and the query returns each value times 1000.
  EXPECT_EQ(query(dpy, s, EGL_HORIZONTAL_RESOLUTION), 36000 * 1000);
  EXPECT_EQ(query(dpy, s, EGL_VERTICAL_RESOLUTION), 48000 * 1000);
  EXPECT_EQ(query(dpy, s, EGL_PIXEL_ASPECT_RATIO), 0);  // integer division
  ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  EXPECT_FALSE(g_windows[0].bound);
  EGLSurface again = eglCreateWindowSurface(dpy, cfg(1), windowHandle(0), nullptr);
  EXPECT_NE(again, EGL_NO_SURFACE);
}

// The back end takes its size from the window too: window 1 gives the width of 101. The requested
// single buffer is dropped on the way, while the alpha format arrives.
TEST_F(Egl, BackEndWindowSurface) {
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  const EGLint attrs[] = {EGL_RENDER_BUFFER, EGL_SINGLE_BUFFER, EGL_VG_ALPHA_FORMAT, EGL_VG_ALPHA_FORMAT_PRE, EGL_NONE};
  EGLSurface s = eglCreateWindowSurface(dpy, cfg(4), windowHandle(1), attrs);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EXPECT_EQ(query(dpy, s, EGL_WIDTH), 101);
  EXPECT_EQ(query(dpy, s, EGL_HORIZONTAL_RESOLUTION), 36000 * 1000);
  // The front end passes only colour space and alpha format: the render
  // buffer stays the back end's default.
  EXPECT_EQ(query(dpy, s, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);
  EXPECT_EQ(query(dpy, s, EGL_VG_ALPHA_FORMAT), EGL_VG_ALPHA_FORMAT_PRE);
  const EGLint bad[] = {EGL_VG_COLORSPACE, 5, EGL_NONE};
  EXPECT_EQ(eglCreateWindowSurface(dpy, cfg(4), windowHandle(2), bad), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  // A creation that fails on its attributes must leave the window unbound, otherwise no later
  // surface could take it.
  EXPECT_FALSE(g_windows[2].bound);
}

// The null buffer in the first two calls shows the order of the checks: config 1 is rejected as a
// mismatch and the type 0x1234 as a bad parameter, before the buffer matters. The third call has a
// valid type and config, so the made-up buffer 77 is what fails.
TEST_F(Egl, ClientBufferPbuffer) {
  EXPECT_EQ(eglCreatePbufferFromClientBuffer(dpy, EGL_OPENVG_IMAGE, nullptr, cfg(1), nullptr), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  EXPECT_EQ(eglCreatePbufferFromClientBuffer(dpy, 0x1234, nullptr, cfg(2), nullptr), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglCreatePbufferFromClientBuffer(dpy, EGL_OPENVG_IMAGE, reinterpret_cast<EGLClientBuffer>(77), cfg(2),
                                             nullptr),
            EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);  // not an image of the kit
}

// A destroyed handle keeps its old pointer value, and the address of a local int is non-null but
// did not come from EGL. Destroy, query and lock must each answer both with EGL_BAD_SURFACE.
TEST_F(Egl, StaleAndForeignHandlesAreRefused) {
  EGLSurface s = pbuffer(3, 4, 4);
  ASSERT_NE(s, EGL_NO_SURFACE);
  ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  int local = 0;
  for (EGLSurface bad : {s, static_cast<EGLSurface>(&local)}) {
    EXPECT_EQ(eglDestroySurface(dpy, bad), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EGLint v = 0;
    EXPECT_EQ(eglQuerySurface(dpy, bad, EGL_WIDTH, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
    EXPECT_EQ(eglLockSurfaceKHR(dpy, bad, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
  }
  EXPECT_EQ(eglDestroySurface(dpy, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
}

// Covers the attributes of local surfaces in both pixel sizes. The 16-bit pbuffer is made under
// OpenGL ES because the bitmap API refuses a pbuffer of config 1.
TEST_F(Egl, LocalQueriesAndLockOffsets) {
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLSurface s16 = pbuffer(1, 4, 4);
  eglBindAPI(EGL_BITMAP_API_ZAV);
  EGLSurface s32 = pbuffer(3, 4, 4);
  ASSERT_NE(s16, EGL_NO_SURFACE);
  ASSERT_NE(s32, EGL_NO_SURFACE);
  EXPECT_EQ(query(dpy, s32, EGL_HORIZONTAL_RESOLUTION), EGL_UNKNOWN);
  EXPECT_EQ(query(dpy, s32, EGL_TEXTURE_FORMAT), EGL_NO_TEXTURE);
  EXPECT_EQ(query(dpy, s32, EGL_LARGEST_PBUFFER), 0);
  EXPECT_EQ(query(dpy, s32, EGL_SWAP_BEHAVIOR), EGL_BUFFER_PRESERVED);
  EXPECT_EQ(query(dpy, s32, EGL_MULTISAMPLE_RESOLVE), EGL_MULTISAMPLE_RESOLVE_DEFAULT);
  EXPECT_EQ(query(dpy, s32, EGL_VG_COLORSPACE), EGL_VG_COLORSPACE_sRGB);
  EGLint v = 99;
  EXPECT_EQ(eglQuerySurface(dpy, s32, 0x1234, &v), EGL_TRUE);  // unknown: untouched
  EXPECT_EQ(v, 99);
  // The output stays as it was here, whereas the back end answers EGL_UNKNOWN for the pointer and
  // pitch of an unlocked surface.
  EXPECT_EQ(query(dpy, s32, EGL_BITMAP_PIXEL_RED_OFFSET_KHR, 99), 99);  // not locked

  // Bit positions of the channels: 8-8-8-8 puts alpha at 24, red at 16, green at 8 and blue at 0;
  // 5-6-5 puts red at 11 and green at 5, and reports 0 for the alpha it lacks.
  struct {
    EGLSurface s;
    EGLint red, green, blue, alpha;
  } offsets[] = {{s32, 16, 8, 0, 24}, {s16, 11, 5, 0, 0}};
  for (auto& o : offsets) {
    ASSERT_EQ(eglLockSurfaceKHR(dpy, o.s, nullptr), EGL_TRUE);
    // A second lock is refused without undoing the first, so the offset queries below still find
    // the surface locked.
    EXPECT_EQ(eglLockSurfaceKHR(dpy, o.s, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
    EXPECT_EQ(query(dpy, o.s, EGL_BITMAP_PIXEL_RED_OFFSET_KHR), o.red);
    EXPECT_EQ(query(dpy, o.s, EGL_BITMAP_PIXEL_GREEN_OFFSET_KHR), o.green);
    EXPECT_EQ(query(dpy, o.s, EGL_BITMAP_PIXEL_BLUE_OFFSET_KHR), o.blue);
    EXPECT_EQ(query(dpy, o.s, EGL_BITMAP_PIXEL_ALPHA_OFFSET_KHR), o.alpha);
    EXPECT_EQ(query(dpy, o.s, EGL_BITMAP_ORIGIN_KHR), EGL_UPPER_LEFT_KHR);
    EXPECT_EQ(eglUnlockSurfaceKHR(dpy, o.s), EGL_TRUE);
    EXPECT_EQ(eglUnlockSurfaceKHR(dpy, o.s), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
  }
  // Attributes are only validated locally.
  EXPECT_EQ(eglSurfaceAttrib(dpy, s32, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  EXPECT_EQ(eglSurfaceAttrib(dpy, s32, EGL_SWAP_BEHAVIOR, EGL_BUFFER_DESTROYED), EGL_TRUE);
  EXPECT_EQ(eglSurfaceAttrib(dpy, s32, EGL_SWAP_BEHAVIOR, 5), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(eglSurfaceAttrib(dpy, s32, EGL_MIPMAP_LEVEL, 0), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  eglBindAPI(EGL_OPENGL_ES_API);
  // The mipmap level depends on the surface: the one of config 3 refused it above, this one of
  // config 5 takes it.
  EGLSurface gles = pbuffer(5, 4, 4);
  ASSERT_NE(gles, EGL_NO_SURFACE);
  EXPECT_EQ(eglSurfaceAttrib(dpy, gles, EGL_MIPMAP_LEVEL, 0), EGL_TRUE);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
}

// The call succeeds on a window but leaves its region at the full 240 x 320. On the pixmap the
// rectangle is stored, so the width becomes 3, the third member of r.
TEST_F(Egl, DirtyRegionOnlyOnPixmaps) {
  EGLSurface win = eglCreateWindowSurface(dpy, cfg(1), windowHandle(0), nullptr);
  Pixmap pm(BMT_16BPP_RGB565, 8, 8, 16);
  EGLSurface pix = eglCreatePixmapSurface(dpy, cfg(1), &pm.bm, nullptr);
  ASSERT_NE(win, EGL_NO_SURFACE);
  ASSERT_NE(pix, EGL_NO_SURFACE);
  NativeWinRectZav r{1, 2, 3, 4};
  EXPECT_EQ(eglSetDirtyRegionZav(dpy, win, &r), EGL_TRUE);
  // A surface handle is a pointer to its descriptor, which lets the test read the region without a
  // query.
  auto* w = static_cast<EGLSurfaceDescriptor*>(win);
  EXPECT_EQ(w->dirtyRegion.width, 240);
  EXPECT_EQ(w->dirtyRegion.height, 320);
  EXPECT_EQ(eglSetDirtyRegionZav(dpy, pix, &r), EGL_TRUE);
  EXPECT_EQ(static_cast<EGLSurfaceDescriptor*>(pix)->dirtyRegion.width, 3);
  EXPECT_EQ(eglSetDirtyRegionZav(dpy, nullptr, &r), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
}

// Fills a locked local surface with a pattern through the lock pointer.
void fill32(EGLDisplay dpy, EGLSurface s, int w, int h) {
  ASSERT_EQ(eglLockSurfaceKHR(dpy, s, nullptr), EGL_TRUE);
  EGLint ptr = 0, pitch = 0;
  eglQuerySurface(dpy, s, EGL_BITMAP_POINTER_KHR, &ptr);
  eglQuerySurface(dpy, s, EGL_BITMAP_PITCH_KHR, &pitch);
  auto* base = reinterpret_cast<uint8_t*>(uintptr_t(ptr));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | 0x40;
      std::memcpy(base + y * pitch + x * 4, &v, 4);
    }
  eglUnlockSurfaceKHR(dpy, s);
}

// Copies from a 32-bit surface: narrowed to 5-6-5, unchanged to ARGB, and refused for other
// layouts. The copied area is the smaller of the two sizes in each direction, here 60 of 100
// columns and 50 of 80 rows.
TEST_F(Egl, CopyBuffersFromLocalSurfaces) {
  EGLSurface s = pbuffer(3, 100, 50);
  ASSERT_NE(s, EGL_NO_SURFACE);
  fill32(dpy, s, 100, 50);
  Pixmap t565(BMT_16BPP_RGB565, 60, 80, 120);
  ASSERT_EQ(eglCopyBuffers(dpy, s, &t565.bm), EGL_TRUE);
  // 60 x 50 copied at the origins, the rest untouched.
  uint32_t src = 0xFF000000u | uint32_t(59 * 2) << 16 | uint32_t(49 * 4) << 8 | 0x40;
  // Keeps the top 5, 6 and 5 bits of the channels. For pixel (59, 49) red 118 becomes 14, green
  // 196 becomes 49 and blue 64 becomes 8, which packs to 0x7628.
  uint16_t want = uint16_t(((src >> 19) & 0x1F) << 11 | ((src >> 10) & 0x3F) << 5 | ((src >> 3) & 0x1F));
  EXPECT_EQ(t565.half(59, 49), want);
  EXPECT_EQ(t565.half(0, 50), 0xABAB);

  Pixmap t32(BMT_32BPP_ARGB8888, 100, 50, 400);
  ASSERT_EQ(eglCopyBuffers(dpy, s, &t32.bm), EGL_TRUE);
  EXPECT_EQ(t32.word(99, 49), 0xFF000000u | uint32_t(99 * 2) << 16 | uint32_t(49 * 4) << 8 | 0x40);

  Pixmap rgba(BMT_32BPP_RGBA8888, 10, 10, 40);
  // RGBA is refused from this 32-bit source, though the 16-bit window in the next test can be
  // copied to it.
  EXPECT_EQ(eglCopyBuffers(dpy, s, &rgba.bm), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  Pixmap odd(0x81, 10, 10, 40);
  EXPECT_EQ(eglCopyBuffers(dpy, s, &odd.bm), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);

  // Targets whose rows cannot hold their width are refused before any write.
  for (uint16_t stride : {uint16_t(0), uint16_t(118), uint16_t(121)}) {
    Pixmap shortRows(BMT_16BPP_RGB565, 60, 4, 120);
    // The pixmap is built with the 120 bytes that 60 pixels need and then just its header is
    // changed, so the memory stays large enough. 118 is one pixel short; 121 is odd and so no
    // whole number of 16-bit pixels.
    shortRows.bm.stride = stride;
    sim::LogCapture log;
    EXPECT_EQ(eglCopyBuffers(dpy, s, &shortRows.bm), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_PIXMAP);
    EXPECT_EQ(shortRows.half(0, 0), 0xABAB);
    EXPECT_TRUE(log.contains_prefix("                wide 0x003c high 0x0004"));
  }
  EXPECT_EQ(eglCopyBuffers(dpy, s, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

// A stride of 208 bytes is 104 pixels, three more than the width, and the copy has to step by it.
// Stepping by 101 would put column 101 of row 0, value 0x04A0, where 0x0800 is expected at (0, 1).
TEST_F(Egl, CopyBuffersFromA16BitWindowUsesItsRoundedPitch) {
  EGLSurface s = eglCreateWindowSurface(dpy, cfg(1), windowHandle(1), nullptr);  // 101 x 20, stride 208
  ASSERT_NE(s, EGL_NO_SURFACE);
  ASSERT_EQ(eglLockSurfaceKHR(dpy, s, nullptr), EGL_TRUE);
  EGLint ptr = 0;
  eglQuerySurface(dpy, s, EGL_BITMAP_POINTER_KHR, &ptr);
  auto* rows = reinterpret_cast<uint16_t*>(uintptr_t(ptr));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 104; ++x) rows[y * 104 + x] = uint16_t(y << 11 | (x & 0x3F) << 5);
  eglUnlockSurfaceKHR(dpy, s);

  Pixmap t(BMT_16BPP_RGB565, 101, 20, 202);
  ASSERT_EQ(eglCopyBuffers(dpy, s, &t.bm), EGL_TRUE);
  EXPECT_EQ(t.half(100, 19), uint16_t(19 << 11 | (100 & 0x3F) << 5));
  EXPECT_EQ(t.half(0, 1), uint16_t(1 << 11));

  Pixmap argb(BMT_32BPP_ARGB8888, 2, 2, 8);
  // Full red in 5 bits, 31, widens to 255 by repeating its top bits: 31 << 3 | 31 >> 2.
  rows[0] = 0xF800;
  ASSERT_EQ(eglCopyBuffers(dpy, s, &argb.bm), EGL_TRUE);
  EXPECT_EQ(argb.word(0, 0), 0xFFFF0000u);  // opaque, widened by replication
  Pixmap rgba(BMT_32BPP_RGBA8888, 2, 2, 8);
  ASSERT_EQ(eglCopyBuffers(dpy, s, &rgba.bm), EGL_TRUE);
  EXPECT_EQ(rgba.word(0, 0), 0xFF0000FFu);
}

TEST_F(Egl, SwapBuffersAlwaysFailsAndKeepsTheError) {
  EGLSurface s = eglCreateWindowSurface(dpy, cfg(1), windowHandle(0), nullptr);
  ASSERT_NE(s, EGL_NO_SURFACE);
  // Plants an error first; the failing swap must leave it in place for the eglGetError below. A
  // null surface, by contrast, does report an error of its own.
  eglQueryString(dpy, EGL_HEIGHT);  // EGL_BAD_PARAMETER
  sim::LogCapture log;
  EXPECT_EQ(eglSwapBuffers(dpy, s), EGL_FALSE);
  EXPECT_TRUE(log.contains("eglSwapBuffers is not supported in usermode."));
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglSwapBuffers(dpy, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
}

// Makes the first to sixth allocation fail in turn. How many a pbuffer needs is not assumed: if
// creation finishes before the n-th, the surface is destroyed, and in both outcomes the set of
// live blocks must return to its old size.
TEST_F(Egl, FailedAllocationsLeaveNothingBehind) {
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    size_t before = live_.size();
    g_failAt = n;
    EGLSurface s = pbuffer(2, 16, 16);
    // Disarmed at once, since a countdown that creation did not use up would otherwise hit a later
    // allocation.
    g_failAt = 0;
    if (s != EGL_NO_SURFACE) {
      ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
    } else {
      EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC);
    }
    EXPECT_EQ(live_.size(), before);
  }
}

}  // namespace
}  // namespace egltest
