// OpenGL ES forwarding: one driver operation per entry point in service-table
// order, buffers of the size each call needs, and the queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <cstring>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ndk/opengl.h"
#include "ndk/tls.h"
#include "ndk_thunk.h"
#include "root/gles.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/opengl_driver.h"

namespace {

namespace gl = sim::drivers::opengl;

// Calls the OpenGL ES entry points of root and compares what the simulated driver recorded
// (operation number, buffer lengths, input words) with what each call should send. The fixture
// clears the thread's OpenGL slot before and after each test, so the first forwarded call of a
// test opens a new handle. Tests read the record through only_call(), which also empties it, so a
// recorded setup call has to be dropped with clear_calls() first. A test that changes the buffer
// binding or the pixel alignment puts it back itself.
class Gles : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    sim::drivers::register_opengl();
    sim::kernel::tls_set(ndk::IDX_THREAD_OPENGL, 0);
    saved_ = root::logging_level();
    root::set_logging_level(2);
    log_.quiet();
  }
  void TearDown() override {
    root::set_logging_level(saved_);
    sim::kernel::tls_set(ndk::IDX_THREAD_OPENGL, 0);
  }
  // An unexpected count is reported but does not end the test. With no recorded call a default
  // Call comes back, so callers assert the length before they copy from a buffer.
  gl::Call only_call() {
    auto c = gl::calls();
    EXPECT_EQ(c.size(), 1u);
    gl::clear_calls();
    return c.empty() ? gl::Call{} : c[0];
  }
  sim::LogCapture log_;
  unsigned saved_ = 0;
};

// Default arguments for any entry point: zeros, and pointers into a zeroed
// scratch area large enough for every buffer a zero-argument call passes.
alignas(16) unsigned char scratch[4096];
template <typename T>
T arg() {
  // The branch must be chosen at compile time: casting the array to a float or another non-pointer
  // type would not compile.
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<T>(scratch);
  else
    return T{};
}
template <typename R, typename... A>
void call_with_defaults(R (*f)(A...)) {
  f(arg<A>()...);
}
// This overload has to exist although it does nothing: the table macro below names every member of
// the table, and all those calls must compile.
template <typename R, typename... A>
void call_with_defaults(R (*)(A..., ...)) {}  // no entry point of OpenGL ES is variadic

TEST_F(Gles, EveryEntryPointCallsItsOperationInTableOrder) {
  root::init_thunks();
  struct Entry {
    unsigned slot;
    const char* name;
    void (*call)();
  };
  std::vector<Entry> entries;
// The test body is not a template, so the branch is compiled even for slots outside the range,
// only not run. The range holds 338 - 195 + 1 = 144 slots.
#define GLES_ENTRY(slot, result, member, params, impl)                                       \
  if constexpr (slot >= 195 && slot <= 338)                                                 \
    entries.push_back({slot, #member, [] { call_with_defaults(root::u2r_table.member); }});
  NDK_THUNK_DEFS(GLES_ENTRY)
#undef GLES_ENTRY
  ASSERT_EQ(entries.size(), 144u);
  // With pname 0 these make no call: an unknown pname or string name.
  const std::vector<std::string> silent = {"glFogfv", "glFogxv", "glPointParameterxv", "glGetString"};
  for (const Entry& e : entries) {
    // All pointer arguments share scratch, so output written by one entry point would otherwise be
    // input to the next.
    memset(scratch, 0, sizeof scratch);
    gl::clear_calls();
    e.call();
    auto calls = gl::calls();
    if (std::find(silent.begin(), silent.end(), e.name) != silent.end()) {
      EXPECT_TRUE(calls.empty()) << e.name;
      continue;
    }
    ASSERT_EQ(calls.size(), 1u) << e.name;
    // Operation numbers are table slots less a constant offset, so moving an entry in the table
    // without its operation fails here.
    EXPECT_EQ(calls[0].op, e.slot - ndk::GLES_SLOT_OFFSET) << e.name;
    // The log grows over the whole loop. The " entry." after the name keeps a line for glFogfv
    // from passing as one for glFogf.
    EXPECT_TRUE(log_.contains(std::string(e.name) + " entry.")) << e.name;
  }
  // The loop only proves that slots and operations agree with each other; these two checks tie
  // them to a fixed slot and to the name list.
  EXPECT_EQ(ndk::GLOP_glAlphaFunc + ndk::GLES_SLOT_OFFSET, 195u);
  EXPECT_STREQ(ndk::kThunkNames[ndk::GLOP_glViewport + ndk::GLES_SLOT_OFFSET], "glViewport");
}

TEST_F(Gles, BuffersHaveTheSizeTheCallNeeds) {
  // Index arrays by their index type.
  const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
  // Buffer 1 carries the indices: 6 of 2 bytes make 12, and below 3 of 1 byte make 3.
  root::glDrawElements(0x0004, 6, 0x1403, idx);
  gl::Call c = only_call();
  EXPECT_EQ(c.length[0], 12u);
  EXPECT_EQ(c.length[1], 12u);
  EXPECT_EQ(memcmp(c.buf[1].data(), idx, 12), 0);
  const uint8_t idx8[3] = {0, 1, 2};
  root::glDrawElements(0x0004, 3, 0x1401, idx8);
  EXPECT_EQ(only_call().length[1], 3u);
  // With an element buffer bound the pointer is an offset, sent as a word.
  root::glBindBuffer(0x8893, 7);
  // The bind is itself a recorded call and would make only_call() count two.
  gl::clear_calls();
  root::glDrawElements(0x0004, 6, 0x1403, reinterpret_cast<const void*>(uintptr_t(24)));
  c = only_call();
  ASSERT_EQ(c.length[1], 4u);
  uint32_t offset;
  memcpy(&offset, c.buf[1].data(), 4);
  EXPECT_EQ(offset, 24u);
  // Without this, later draws would go on treating the index pointer as an offset.
  root::glBindBuffer(0x8893, 0);
  gl::clear_calls();

  const uint32_t names[3] = {4, 5, 6};
  root::glDeleteTextures(3, names);
  EXPECT_EQ(only_call().length[0], 12u);
  // A negative count still reaches the driver, but with an empty buffer instead of a length
  // wrapped from -1 * 4.
  root::glDeleteTextures(-1, names);
  EXPECT_EQ(only_call().length[0], 0u);
  root::glColor4ub(1, 2, 3, 4);
  c = only_call();
  ASSERT_EQ(c.length[0], 4u);
  EXPECT_EQ(c.buf[0], (std::vector<uint8_t>{1, 2, 3, 4}));

  // Textures and read-backs by format, type and alignment.
  std::vector<uint8_t> tex(64, 0xAB);
  // 4 * 4 pixels of 4 bytes make 64; rows of 16 need no padding.
  root::glTexImage2D(0x0DE1, 0, 0x1908, 4, 4, 0, 0x1908, 0x1401, tex.data());  // RGBA
  EXPECT_EQ(only_call().length[1], 64u);
  // The last row is sent without padding, 33 bytes and not 36, so nothing is read behind an image
  // that ends with its last pixel.
  root::glTexSubImage2D(0x0DE1, 0, 0, 0, 3, 3, 0x1907, 0x1401, tex.data());  // RGB, rows of 9 padded to 12
  EXPECT_EQ(only_call().length[1], 12u * 2 + 9);
  // With alignment 1 the same image is 3 rows of 9, or 27 bytes. The alignment goes back to 4
  // afterwards because the next sizes count on it.
  root::glPixelStorei(0x0CF5, 1);
  gl::clear_calls();
  root::glTexSubImage2D(0x0DE1, 0, 0, 0, 3, 3, 0x1907, 0x1401, tex.data());
  EXPECT_EQ(only_call().length[1], 27u);
  root::glPixelStorei(0x0CF5, 4);
  gl::clear_calls();
  root::glTexImage2D(0x0DE1, 0, 0x8363, 4, 2, 0, 0x1907, 0x8363, tex.data());  // RGB 565
  EXPECT_EQ(only_call().length[1], 16u);
  uint32_t pixels[4];
  root::glReadPixels(0, 0, 2, 2, 0x1908, 0x1401, pixels);
  EXPECT_EQ(only_call().length[1], 16u);

  // One-value results get one value.
  int32_t maxTexture = 0x5A5A5A5A;
  // A length above 4 would let the driver write past the single variable.
  root::glGetIntegerv(0x0D33, &maxTexture);  // GL_MAX_TEXTURE_SIZE
  EXPECT_EQ(only_call().length[0], 4u);
  float viewport[4];
  root::glGetFloatv(0x0BA2, viewport);
  EXPECT_EQ(only_call().length[0], 16u);
  uint8_t flag;
  root::glGetBooleanv(0x0B71, &flag);  // GL_DEPTH_TEST
  EXPECT_EQ(only_call().length[0], 1u);
  float shininess = 0;
  root::glGetMaterialfv(0x0408, 0x1601, &shininess);
  c = only_call();
  EXPECT_EQ(c.length[0], 8u);
  EXPECT_EQ(c.length[1], 4u);
  const float spot = 10;
  // Only one float stands behind the pointer, so sending four would read past it.
  root::glLightfv(0x4000, 0x1205, &spot);  // GL_SPOT_EXPONENT
  EXPECT_EQ(only_call().length[1], 4u);
  float plane[4];
  root::glGetClipPlanef(0x3000, plane);
  EXPECT_EQ(only_call().length[0], 16u);

  // Fog and point parameters by pname.
  const float fog[4] = {1, 2, 3, 4};
  // The pname decides how many values are read: four here (16 bytes), one for the next pname (4
  // bytes).
  root::glFogfv(0x0B66, fog);
  EXPECT_EQ(only_call().length[0], 16u);
  root::glFogfv(0x0B65, fog);
  EXPECT_EQ(only_call().length[0], 4u);
  log_.clear();
  // 0x0B67 is 2919, which the message prints in decimal. The call stops before the driver.
  root::glFogfv(0x0B67, fog);
  EXPECT_TRUE(gl::calls().empty());
  EXPECT_TRUE(log_.contains("glFogfv - unknown pname 2919"));
  const int32_t att[3] = {1, 2, 3};
  root::glPointParameterxv(0x8129, att);
  EXPECT_EQ(only_call().length[0], 12u);
  root::glPointParameterxv(0x8126, att);
  EXPECT_EQ(only_call().length[0], 4u);
}

TEST_F(Gles, FloatsTravelAsFloats) {
  root::glTranslatef(0.5f, -2.25f, 3.0f);
  gl::Call c = only_call();
  // Floats are sent as their bit pattern; a conversion to integer would turn 0.5 into 0 and -2.25
  // into -2.
  EXPECT_EQ(c.in[0], std::bit_cast<uint32_t>(0.5f));
  EXPECT_EQ(c.in[1], std::bit_cast<uint32_t>(-2.25f));
  root::glAlphaFunc(0x0204, 0.5f);
  c = only_call();
  EXPECT_EQ(c.in[0], 0x0204u);
  EXPECT_EQ(c.in[1], std::bit_cast<uint32_t>(0.5f));
  root::glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  c = only_call();
  float back[4];
  ASSERT_EQ(c.length[0], 16u);
  memcpy(back, c.buf[0].data(), 16);
  EXPECT_FLOAT_EQ(back[2], 0.75f);
}

TEST_F(Gles, QueriesAndStrings) {
  root::glEnable(0x0B71);
  EXPECT_EQ(root::glIsEnabled(0x0B71), 1);
  root::glDisable(0x0B71);
  EXPECT_EQ(root::glIsEnabled(0x0B71), 0);
  uint32_t tex[2] = {};
  root::glGenTextures(2, tex);
  EXPECT_NE(tex[0], 0u);
  EXPECT_NE(tex[0], tex[1]);
  EXPECT_EQ(root::glIsTexture(tex[1]), 1);
  EXPECT_EQ(root::glIsBuffer(tex[1]), 0);
  // Reading the error also clears it, so the second read gives 0.
  gl::set_error(0x0500);
  EXPECT_EQ(root::glGetError(), 0x0500u);
  EXPECT_EQ(root::glGetError(), 0u);
  gl::clear_calls();

  // The driver is asked once per string, with the name asked for.
  const char* renderer = reinterpret_cast<const char*>(root::glGetString(0x1F01));
  ASSERT_NE(renderer, nullptr);
  const char* vendor = reinterpret_cast<const char*>(root::glGetString(0x1F00));
  ASSERT_NE(vendor, nullptr);
  EXPECT_STRNE(renderer, vendor);
  // The same pointer must come back, so a caller may keep it across later queries.
  EXPECT_EQ(root::glGetString(0x1F01), reinterpret_cast<const uint8_t*>(renderer));
  unsigned asked = 0;
  for (auto& c : gl::calls()) asked += c.op == ndk::GLOP_glGetString && c.in[0] == 0x1F01;
  // At most one, not exactly one: a string already kept from an earlier query needs no driver
  // call.
  EXPECT_LE(asked, 1u);
  EXPECT_EQ(root::glGetString(0x1F04), nullptr);
}

TEST_F(Gles, HandlesPerThreadAndWithoutDriver) {
  // Opens are compared with a starting count, since earlier tests may have opened handles too.
  const unsigned before = gl::open_count();
  root::glEnable(0x0BE2);
  root::glEnable(0x0BE2);
  EXPECT_EQ(gl::open_count(), before + 1);
  // The new thread has its own slot, still empty, so it opens a second handle.
  std::thread([] { root::glFlush(); }).join();
  EXPECT_EQ(gl::open_count(), before + 2);

  gl::set_fail_calls(true);
  log_.clear();
  root::glClear(0x4000);
  EXPECT_TRUE(log_.contains("Error calling glClear DAL"));
  // The failed call itself must yield this error; the query cannot get it from a driver whose
  // calls all fail.
  EXPECT_EQ(root::glGetError(), 0x0502u);
  // The capability was enabled above, so the 0 is the failure result and not the driver's state.
  EXPECT_EQ(root::glIsEnabled(0x0BE2), 0);
  gl::set_fail_calls(false);

  sim::kernel::unregister_driver(ndk::DEV_OPENGL);
  // With the old handle still in the slot, the next call would not try to open the driver.
  sim::kernel::tls_set(ndk::IDX_THREAD_OPENGL, 0);
  log_.clear();
  EXPECT_EQ(root::glGetError(), 0x0502u);
  EXPECT_TRUE(log_.contains("Failed to open the OpenGL driver"));
  EXPECT_TRUE(log_.contains("glGetError - Error getting handle"));
}

}  // namespace
