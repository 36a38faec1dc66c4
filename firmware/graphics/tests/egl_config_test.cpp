// EGL display, configurations, per-thread state, strings and GraphicsInit.
#include <thread>

#include "egl_fixture.h"

namespace egltest {
namespace {

// One row of the table: the name becomes the test's suffix, and expected lists config ids in the
// exact order of the result, not as a set.
struct ChooseCase {
  const char* name;
  std::vector<EGLint> attribs;  // empty: a null list
  std::vector<int> expected;
};

// WithParamInterface only supplies GetParam(), so the test base class has to come from Egl.
class ChooseConfig : public Egl, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseConfig, MatchesAndSortsByTheConfigKeys) {
  const ChooseCase& c = GetParam();
  EGLConfig out[16];
  // The start value is no possible count, so a call that leaves n alone shows up as a mismatch
  // wherever configs are expected.
  EGLint n = -5;
  ASSERT_EQ(eglChooseConfig(dpy, c.attribs.empty() ? nullptr : c.attribs.data(), out, 16, &n), EGL_TRUE);
  std::vector<int> got;
  // A config handle is its small integer id cast to a pointer, which lets the result be compared
  // as plain numbers.
  for (int i = 0; i < n; ++i) got.push_back(int(uintptr_t(out[i])));
  EXPECT_EQ(got, c.expected);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  // Without an array the count is the same.
  EGLint count = -1;
  ASSERT_EQ(eglChooseConfig(dpy, c.attribs.empty() ? nullptr : c.attribs.data(), nullptr, 0, &count), EGL_TRUE);
  EXPECT_EQ(count, EGLint(c.expected.size()));
}

// The null list and the bare EGL_NONE agree because the defaults apply to both; they leave out the
// luminance configs 9 and 10, which appear once the buffer type is EGL_DONT_CARE. Sizes are
// minimums: an alpha mask of 1 finds config 4, which has 8. When an attribute is repeated the last
// pair wins, so depth 1 followed by depth 0 filters nothing. Attribute 0x3041 is harmless after
// EGL_NONE, since parsing has stopped by then.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseConfig,
    ::testing::Values(
        ChooseCase{"NullList", {}, {1, 2, 5, 7, 3, 4, 6, 8}},
        ChooseCase{"EmptyList", {EGL_NONE}, {1, 2, 5, 7, 3, 4, 6, 8}},
        ChooseCase{"AnyBufferType", {EGL_COLOR_BUFFER_TYPE, EGL_DONT_CARE, EGL_NONE}, {1, 2, 5, 7, 3, 4, 6, 8, 10, 9}},
        ChooseCase{"HostScreenRequest",
                   {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_ALPHA_MASK_SIZE, 1,
                    EGL_SURFACE_TYPE, EGL_PIXMAP_BIT, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, EGL_NONE},
                   {4}},
        ChooseCase{"NoneEndsTheListMidArray", {EGL_NONE, EGL_DEPTH_SIZE, 16, 0x3041, 1}, {1, 2, 5, 7, 3, 4, 6, 8}},
        ChooseCase{"OpenVG", {EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, EGL_NONE}, {2, 4}},
        ChooseCase{"OpenGLES", {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT, EGL_NONE}, {5, 6}},
        ChooseCase{"DepthSortsAfterColourBits", {EGL_DEPTH_SIZE, 1, EGL_NONE}, {5, 7, 6, 8}},
        ChooseCase{"LaterPairOverrides", {EGL_DEPTH_SIZE, 1, EGL_DEPTH_SIZE, 0, EGL_NONE}, {1, 2, 5, 7, 3, 4, 6, 8}},
        ChooseCase{"Luminance",
                   {EGL_COLOR_BUFFER_TYPE, EGL_LUMINANCE_BUFFER, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE},
                   {10, 9}},
        ChooseCase{"ExactConfigId", {EGL_CONFIG_ID, 3, EGL_NONE}, {3}},
        ChooseCase{"NothingMatches", {EGL_RED_SIZE, 9, EGL_NONE}, {}}),
    [](const ::testing::TestParamInfo<ChooseCase>& info) { return std::string(info.param.name); });

TEST_F(Egl, ChooseConfigErrorsAndArraySizes) {
  EGLConfig out[4] = {};
  EGLint n = 77;
  // The same unknown attribute that is ignored after EGL_NONE is an error when it comes before it.
  const EGLint bad[] = {0x3041, 1, EGL_NONE};
  EXPECT_EQ(eglChooseConfig(dpy, bad, out, 4, &n), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(eglChooseConfig(dpy, nullptr, out, 4, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

  // With an array, the count is the number of handles written, here 2 of the 8 matches. The array
  // starts out null, so a null third slot shows that nothing was written past the size.
  ASSERT_EQ(eglChooseConfig(dpy, nullptr, out, 2, &n), EGL_TRUE);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[0], cfg(1));
  EXPECT_EQ(out[1], cfg(2));
  EXPECT_EQ(out[2], nullptr);

  // A negative size gives a count of 0 and writes nothing.
  EGLConfig canary[2] = {cfg(9), cfg(9)};
  ASSERT_EQ(eglChooseConfig(dpy, nullptr, canary, -1, &n), EGL_TRUE);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(canary[0], cfg(9));
}

// The count has two meanings: with a null array it is the total of 10, with an array it is the
// number written. Size 0 with an array therefore gives 0, not 10.
TEST_F(Egl, GetConfigsCountsAndNeverWritesPastTheSize) {
  EGLint n = -1;
  ASSERT_EQ(eglGetConfigs(dpy, nullptr, 0, &n), EGL_TRUE);
  EXPECT_EQ(n, 10);
  EGLConfig canary[3] = {cfg(7), cfg(7), cfg(7)};
  for (EGLint size : {0, -3}) {
    ASSERT_EQ(eglGetConfigs(dpy, canary, size, &n), EGL_TRUE);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(canary[0], cfg(7));
  }
  ASSERT_EQ(eglGetConfigs(dpy, canary, 2, &n), EGL_TRUE);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(canary[0], cfg(1));
  EXPECT_EQ(canary[1], cfg(2));
  EXPECT_EQ(canary[2], cfg(7));
  EXPECT_EQ(eglGetConfigs(dpy, canary, 2, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

TEST_F(Egl, DisplayIdOneHasOnlyTheNativeConfig) {
  eglResetForTestsZav();
  // The primary id has to be changed between the reset and init. It is put back before the first
  // ASSERT, because a failing ASSERT leaves the test at once and would pass the changed id on to
  // later tests.
  g_primaryId = 1;
  init(0);
  EGLDisplay d1 = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(1)));
  g_primaryId = 0;
  // The handle carries the display id: id 1 gives 0x36360100 where id 0 gives 0x36360000.
  EXPECT_EQ(uintptr_t(d1), 0x36360100u);
  ASSERT_EQ(eglInitialize(d1, nullptr, nullptr), EGL_TRUE);
  EGLint n = 0;
  ASSERT_EQ(eglGetConfigs(d1, nullptr, 0, &n), EGL_TRUE);
  EXPECT_EQ(n, 1);
  EGLint v = 0;
  // Config 2 exists on display 0 but not here, and the error is EGL_BAD_DISPLAY, unlike the
  // EGL_BAD_CONFIG that an unknown handle gets on display 0.
  EXPECT_EQ(eglGetConfigAttrib(d1, cfg(2), EGL_RED_SIZE, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
}

TEST_F(Egl, ConfigAttributes) {
  EGLint v = 0;
  ASSERT_EQ(eglGetConfigAttrib(dpy, cfg(4), EGL_ALPHA_MASK_SIZE, &v), EGL_TRUE);  // through the back end
  EXPECT_EQ(v, 8);
  ASSERT_EQ(eglGetConfigAttrib(dpy, cfg(9), EGL_COLOR_BUFFER_TYPE, &v), EGL_TRUE);
  EXPECT_EQ(v, EGL_LUMINANCE_BUFFER);
  ASSERT_EQ(eglGetConfigAttrib(dpy, cfg(1), EGL_SURFACE_TYPE, &v), EGL_TRUE);
  EXPECT_EQ(v, 0x87);
  // Handle 11 is one past the ten configs. EGL_NONE ends attribute lists but is not itself an
  // attribute that can be queried.
  struct {
    EGLConfig config;
    EGLint attribute;
    EGLint error;
  } bad[] = {{cfg(1), EGL_PRESERVED_RESOURCES, EGL_BAD_ATTRIBUTE}, {cfg(1), EGL_NONE, EGL_BAD_ATTRIBUTE},
             {cfg(1), 0x3041, EGL_BAD_ATTRIBUTE}, {eglConfigHandle(11), EGL_RED_SIZE, EGL_BAD_CONFIG},
             {nullptr, EGL_RED_SIZE, EGL_BAD_CONFIG}};
  for (auto& b : bad) {
    EXPECT_EQ(eglGetConfigAttrib(dpy, b.config, b.attribute, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), b.error);
  }
}

TEST_F(Egl, DisplayLookupAndLifecycle) {
  EXPECT_EQ(uintptr_t(dpy), 0x36360000u);
  EXPECT_EQ(eglGetDisplay(nullptr), dpy);  // display id 0
  {
    sim::LogCapture log;
    // An unknown display id is not an EGL error: the caller gets EGL_NO_DISPLAY and a log line,
    // and the error stays EGL_SUCCESS.
    EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(5))), EGL_NO_DISPLAY);
    EXPECT_EQ(eglGetError(), EGL_SUCCESS);
    EXPECT_TRUE(log.contains("No display found for display_id 5"));
  }
  // Null, a handle one off the valid one, and the handle of display 1, which is absent here, must
  // all be refused, so the whole value is checked.
  for (uintptr_t h : {uintptr_t(0), uintptr_t(0x36360001u), uintptr_t(0x36360100u)}) {
    sim::LogCapture log;
    EXPECT_EQ(eglInitialize(reinterpret_cast<EGLDisplay>(h), nullptr, nullptr), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
    EXPECT_TRUE(log.contains("eglInitialize : bad display"));
  }
  EGLint major = 0, minor = 0;
  // The pointer is taken before initialising again, so the later compare shows that the
  // configuration map was not rebuilt.
  EGLLocalConfig* map = EglDpyContext[0].vendorConfigMap;
  ASSERT_EQ(eglInitialize(dpy, &major, &minor), EGL_TRUE);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 2);
  EXPECT_EQ(EglDpyContext[0].vendorConfigMap, map);  // built once

  ASSERT_EQ(eglTerminate(dpy), EGL_TRUE);
  EXPECT_EQ(eglTerminate(dpy), EGL_TRUE);  // not initialised: nothing to do
  EGLint n = 0;
  {
    sim::LogCapture log;
    // After terminate the handle still names a known display, so the error is EGL_NOT_INITIALIZED
    // and not EGL_BAD_DISPLAY.
    EXPECT_EQ(eglGetConfigs(dpy, nullptr, 0, &n), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_NOT_INITIALIZED);
    EXPECT_TRUE(log.contains("eglGetConfigs : display not initialized"));
  }
  EXPECT_EQ(eglGetDisplay(nullptr), dpy);  // asks the back end again
  ASSERT_EQ(eglInitialize(dpy, nullptr, nullptr), EGL_TRUE);
  EXPECT_EQ(eglGetConfigs(dpy, nullptr, 0, &n), EGL_TRUE);
}

TEST_F(Egl, NoPrimaryDisplayMeansNoDisplay) {
  eglResetForTestsZav();
  // The primary display is hidden only while init runs. The lookups below still fail after the
  // flag is restored, so its absence is settled at init time.
  g_havePrimary = false;
  init(0);
  g_havePrimary = true;
  EXPECT_EQ(eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(EGL_DEFAULT_DISPLAY))), EGL_NO_DISPLAY);
  EXPECT_EQ(eglInitialize(reinterpret_cast<EGLDisplay>(uintptr_t(0x36360000u)), nullptr, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
}

TEST_F(Egl, TerminateCyclesGiveBackTheirThreadKeys) {
  // Many rounds are needed because a single leaked key does no visible harm; over 1500 rounds even
  // one key lost per round adds up until initialising fails.
  for (int i = 0; i < 1500; ++i) {
    ASSERT_EQ(eglTerminate(dpy), EGL_TRUE) << i;
    ASSERT_EQ(eglInitialize(dpy, nullptr, nullptr), EGL_TRUE) << i;
  }
  // The back end's per-thread record still works.
  ASSERT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  EGLSurface s = pbuffer(2, 8, 8);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EGLContext c = eglCreateContext(dpy, cfg(2), EGL_NO_CONTEXT, nullptr);
  ASSERT_NE(c, EGL_NO_CONTEXT);
  EXPECT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  // Releasing the surface and context keeps them from staying current on this thread after the
  // test.
  EXPECT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
}

TEST_F(Egl, QueryStrings) {
  EXPECT_STREQ(eglQueryString(dpy, EGL_VENDOR), "ZAV");
  EXPECT_STREQ(eglQueryString(dpy, EGL_VERSION), "1.2");
  EXPECT_STREQ(eglQueryString(dpy, EGL_EXTENSIONS), "eglLockSurfaceKHR eglUnlockSurfaceKHR");
  EXPECT_STREQ(eglQueryString(dpy, EGL_CLIENT_APIS), "OpenVG");
  // EGL_HEIGHT is a real EGL token but names no string, so the name is rejected and not the
  // display.
  EXPECT_EQ(eglQueryString(dpy, EGL_HEIGHT), nullptr);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglQueryString(nullptr, EGL_VENDOR), nullptr);
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
}

TEST_F(Egl, ErrorAndApiArePerThread) {
  EXPECT_EQ(eglQueryAPI(), EGL_BITMAP_API_ZAV);  // the initialising thread
  // A refused bind must leave the current API as it was and only set the error.
  EXPECT_EQ(eglBindAPI(0x30A3), EGL_FALSE);
  EXPECT_EQ(eglQueryAPI(), EGL_BITMAP_API_ZAV);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);  // read once

  // This error is left unread on purpose. The other thread reads and sets its own errors in
  // between, and the last line of the test checks that this one is still pending.
  eglQueryString(dpy, EGL_HEIGHT);  // leaves EGL_BAD_PARAMETER here
  // The start values differ from every expected result, so a thread that never ran would be
  // noticed.
  EGLenum otherApi = 1;
  EGLint otherError = 1, otherAfter = 1;
  // The thread only stores its results; they are checked after the join, on the test's own thread.
  std::thread t([&] {
    otherApi = eglQueryAPI();
    otherError = eglGetError();
    eglBindAPI(EGL_OPENVG_API);
    eglQueryString(nullptr, EGL_VENDOR);
    otherAfter = eglGetError();
  });
  t.join();
  EXPECT_EQ(otherApi, 0u);
  EXPECT_EQ(otherError, EGL_SUCCESS);
  EXPECT_EQ(otherAfter, EGL_BAD_DISPLAY);
  EXPECT_EQ(eglQueryAPI(), EGL_BITMAP_API_ZAV);
  EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
}

TEST_F(Egl, GraphicsInitHandsOverTheAllocatorAndFillsTheVendorTable) {
  EXPECT_GT(g_allocations, 0);  // the configuration map at least
  // The count is taken right before the surface is made, so the check covers that one call
  // whatever was allocated earlier.
  int before = g_allocations;
  EGLSurface s = pbuffer(3, 4, 4);
  ASSERT_NE(s, EGL_NO_SURFACE);
  EXPECT_EQ(g_allocations, before + 2);  // record and pixels

  // The expected table starts zeroed and is compared as raw bytes, so a slot missing from the
  // function list would also show as a difference if the real table filled it.
  EglVendorTable expected{};
// For each listed function this sets the Vndr slot to the Amanith function of the same name, for
// example eglGetErrorVndr to eglGetErrorAmanith.
#define EXPECTED_SLOT(name, result, params) expected.name##Vndr = name##Amanith;
  EGL_VENDOR_FUNCTIONS(EXPECTED_SLOT)
#undef EXPECTED_SLOT
  EXPECT_EQ(std::memcmp(EglSetupFunctions(), &expected, sizeof expected), 0);
  // Both tables above are laid out by name, so their compare cannot notice a changed slot order.
  // These two checks pin positions 0 and 32 of the table itself.
  EXPECT_EQ(reinterpret_cast<void**>(&eglVendorTable)[0], reinterpret_cast<void*>(&eglGetErrorAmanith));
  EXPECT_EQ(reinterpret_cast<void**>(&eglVendorTable)[32], reinterpret_cast<void*>(&eglCopyBuffersAmanith));

  // A second call (or a null record) only refills the table.
  KDThreadMutex* lock = rendSurfaceSem;
  // The lock must be the same object afterwards; replacing it would cut off any thread that holds
  // or waits for the old one.
  GraphicsInit(nullptr);
  EXPECT_EQ(rendSurfaceSem, lock);
  EXPECT_EQ(eglQueryString(dpy, EGL_VENDOR) != nullptr, true);
}

TEST_F(Egl, VerbosityGatesTheBackEndTraces) {
  {
    sim::LogCapture log;
    eglBindAPI(EGL_OPENVG_API);
    EXPECT_TRUE(log.contains("eglBindAPIAmanith"));
    EXPECT_TRUE(log.contains("Setting EGL current API to 0x30a1"));
  }
  // Calling init again with 0 lowers the verbosity. The second block opens a new capture, so lines
  // from the first cannot affect it.
  init(0);
  {
    sim::LogCapture log;
    eglBindAPI(EGL_OPENVG_API);
    EXPECT_FALSE(log.contains("eglBindAPIAmanith"));
    EXPECT_FALSE(log.contains("Setting EGL current API to 0x30a1"));
  }
}

TEST_F(Egl, SmallEntryPoints) {
  EXPECT_EQ(eglSwapInterval(dpy, 3), EGL_TRUE);
  EXPECT_EQ(eglWaitNative(0), EGL_TRUE);
  EXPECT_EQ(eglWaitClient(), EGL_TRUE);
  EXPECT_EQ(eglWaitGL(), EGL_TRUE);
  EXPECT_EQ(eglGetCurrentDisplay(), EGL_NO_DISPLAY);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  EXPECT_EQ(eglResizeWindowSurfaceZav(dpy, nullptr, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  // Starting from 9 shows that the id of 0 was really written.
  uint8_t id = 9;
  EXPECT_EQ(eglGetCurrentDisplayIdZav(&id), EGL_TRUE);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
  // After the release this thread still has the bitmap API, unlike a new thread, which reports 0.
  EXPECT_EQ(eglQueryAPI(), EGL_BITMAP_API_ZAV);

  uint8_t in[4] = {0x00, 0xF8, 0x1F, 0x00};  // 0xF800, 0x001F
  uint8_t out[8] = {};
  convertRGB565toRGBA8888(in, out, 2);
  // The bytes run alpha, blue, green, red from the lowest address. Channels are widened by
  // shifting only, so red 31 becomes 0xF8; alpha is set to 0xFF.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{0xFF, 0, 0, 0xF8, 0xFF, 0xF8, 0, 0}));
  uint8_t back[4] = {1, 2, 3, 4};
  // Widening only added zero bits, so truncating brings back the exact input bytes.
  convertRGBA8888toRGB565(out, back, 2);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(in, in + 4));
  uint8_t untouched[2] = {7, 7};
  // Counts of zero and below must be treated as nothing to do.
  convertRGBA8888toRGB565(out, untouched, 0);
  convertRGB565toRGBA8888(in, untouched, -1);
  EXPECT_EQ(untouched[0], 7);
}

}  // namespace
}  // namespace egltest

namespace egltest {
namespace {

// Calls made before GraphicsInit fail cleanly instead of reaching an empty
// vendor table or thread keys that do not exist.
TEST(EglBeforeInit, CallsFailWithoutCrashing) {
  sim::drivers::register_all();
  // The reset returns the process to the state before GraphicsInit, whatever tests ran earlier.
  eglResetForTestsZav();
  EXPECT_EQ(eglGetDisplay(nullptr), EGL_NO_DISPLAY);
  // This is the handle that is valid once display 0 exists, so the refusal comes from the missing
  // setup and not from a malformed value.
  EXPECT_EQ(eglInitialize(reinterpret_cast<EGLDisplay>(uintptr_t(0x36360000u)), nullptr, nullptr), EGL_FALSE);
  // Even without thread keys an error is kept until it is read once, then cleared.
  EXPECT_EQ(eglGetError(), EGL_BAD_DISPLAY);
  EXPECT_EQ(eglGetError(), EGL_SUCCESS);
  // The bind is accepted but there is no thread record to keep it in, so the query still reports
  // 0.
  EXPECT_EQ(eglBindAPI(EGL_OPENVG_API), EGL_TRUE);
  EXPECT_EQ(eglQueryAPI(), 0u);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglMakeCurrent(nullptr, nullptr, nullptr, nullptr), EGL_FALSE);
  EXPECT_EQ(eglSwapBuffers(nullptr, reinterpret_cast<EGLSurface>(uintptr_t(16))), EGL_FALSE);
  // Waiting and releasing succeed because there is nothing to wait for or give up, while calls
  // that need a display fail.
  EXPECT_EQ(eglWaitClient(), EGL_TRUE);
  EXPECT_EQ(eglReleaseThread(), EGL_TRUE);
}

}  // namespace
}  // namespace egltest
