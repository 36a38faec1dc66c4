// The display processor's paths: copy choice, fallbacks giving the same
// pixels, the scaled copy, asynchronous requests and the LCD queries,
// against the simulated "/dev/rootGraphics".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "display_fixture.h"
#include "graphics/blit.h"
#include "graphics/lcd.h"
#include "ndk/tls.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/rootgraphics.h"

namespace {

namespace rg = sim::drivers::rootgraphics;
using rg::Mode;

// Runs the raster functions against a simulated graphics driver that records each request and can
// be told to perform, decline, refuse or fail it. A test picks the mode, calls a function, then
// compares three things: the requests the driver saw, the log lines that betray a fallback, and
// the resulting pixels, which must not depend on who did the work. Driver mode, recorded calls and
// log outlast a single call, so tests that loop over cases clear what they count. Counting a
// request here means the hardware was asked, not that it did the job.
class Hw : public graphicstest::FreshDisplay {
 protected:
  unsigned hw_calls(uint32_t op) {
    unsigned n = 0;
    for (auto& c : rg::calls()) n += c.op == op;
    return n;
  }
};

// Memory with bit 4 of the first pixel's address set or clear as asked.
struct Buffer {
  // The 32 spare pixels are 64 bytes, enough for at most 31 bytes of rounding up plus the 16 that
  // set bit 4. An address ending in 0x04 moves to 0x20, or to 0x30 with the bit set.
  explicit Buffer(size_t pixels, bool bit4) {
    raw.resize(pixels + 32);
    uintptr_t a = reinterpret_cast<uintptr_t>(raw.data());
    a = (a + 31) & ~uintptr_t(31);  // bit 4 clear
    if (bit4) a += 16;
    p = reinterpret_cast<uint16_t*>(a);
  }
  std::vector<uint16_t> raw;
  uint16_t* p;
};

// A fixed seed gives the same pixels on each run, so a mismatch can be reproduced.
void fill_random(uint16_t* p, size_t n, unsigned seed) {
  std::mt19937 g(seed);
  for (size_t i = 0; i < n; ++i) p[i] = uint16_t(g());
}

// The size at which the hardware is asked depends on bit 4 of the two addresses. With both clear,
// 44000 pixels qualify and 43800 do not; with one set, 21000 qualify and 149 x 140 = 20860 do not;
// with both set, even 160000 pixels stay with the software. The pixels must match either way.
TEST_F(Hw, CopyChoosesTheHardwareBySizeAndAlignment) {
  struct Case {
    uint32_t w, h;
    bool srcBit4, dstBit4;
    bool hardware;
  } cases[] = {
      {200, 220, false, false, true},   // 44000 pixels
      {200, 219, false, false, false},  // 43800
      {150, 140, false, true, true},    // 21000, bit 4 only on the destination
      {150, 140, true, false, true},
      {149, 140, false, true, false},
      {400, 400, true, true, false},    // both bit 4: always the kernel
  };
  for (const Case& c : cases) {
    rg::clear_calls();
    Buffer src(size_t(c.w) * c.h, c.srcBit4), dst(size_t(c.w) * c.h, c.dstBit4);
    fill_random(src.p, size_t(c.w) * c.h, c.w * c.h);
    root::RasterCopyC16(src.p, c.w, 0, dst.p, c.w, 0, c.w, c.h);
    EXPECT_EQ(hw_calls(ndk::RG_MDP_COPY), c.hardware ? 1u : 0u) << c.w << "x" << c.h;
    EXPECT_EQ(memcmp(src.p, dst.p, size_t(c.w) * c.h * 2), 0) << c.w << "x" << c.h;
  }
}

// The path a swap takes: the back buffer converted or copied to the front
// buffer, with the hardware performing or declining (or failing); the
// display must end the same.
TEST_F(Hw, SwapPathGivesTheSameDisplayWithAndWithoutHardware) {
  const rg::Lcd lcd = rg::lcd();
  const uint32_t w = lcd.width, h = lcd.height;
  std::vector<uint32_t> back32(size_t(w) * h);
  std::mt19937 g(7);
  for (auto& p : back32) p = g();
  Buffer back16(size_t(w) * h, false);
  fill_random(back16.p, size_t(w) * h, 11);

  std::vector<std::vector<uint16_t>> results;
  for (Mode m : {Mode::Perform, Mode::Decline, Mode::Refuse, Mode::FailCall}) {
    rg::set_mode(m);
    const ndk::LcdConfig* cfg = root::LcdGetLcdConfigPtr(0);
    ASSERT_EQ(cfg->width, w);
    auto* front = reinterpret_cast<uint16_t*>(uintptr_t(cfg->frontBuffer));
    ASSERT_EQ(front, rg::front_buffer());
    // Cleared for each mode, so that a path which writes nothing cannot pass on the pixels of the
    // previous one.
    std::memset(front, 0, size_t(w) * h * 2);
    // The top 100 rows converted, the other 220 (at least 44000 pixels) copied.
    root::RasterARGB8888ToRGB565Copy(back32.data(), w, 0, front, w, 0, w, 100);
    // Starting 100 rows down keeps the alignment: at a width of 240 the offset is 48000 bytes, a
    // multiple of 32, so bit 4 of the source stays clear.
    root::RasterCopyC16(back16.p + size_t(w) * 100, w, 0, front + size_t(w) * 100, w, 0, w, h - 100);
    // The front buffer is shared by the four rounds, so its contents are copied out before the
    // next one overwrites them.
    results.emplace_back(front, front + size_t(w) * h);
  }
  // Round 0, where the hardware performs, is the reference for the other three.
  for (size_t i = 1; i < results.size(); ++i) EXPECT_TRUE(results[i] == results[0]) << "mode " << i;
  // The hardware was asked each time; declining it logs the fallback.
  EXPECT_TRUE(log_.contains("RasterARGBTo565Copy: MDP failed. Invoking software copy."));
  EXPECT_TRUE(log_.contains("RasterCopyC16: MDP failed. Invoking software copy."));
  EXPECT_TRUE(log_.contains("RasterCopyC16_7kmdp2() failed."));
}

// From 100 pixels, 25 is exactly a quarter and 400 exactly four times, and both limits are
// included; 24 and 401 fall just outside. The hardware declines throughout, so each case ends in
// the software copy, and the request count shows whether it was asked first.
TEST_F(Hw, StretchTriesTheHardwareOnlyWithinTheScaleLimits) {
  std::vector<uint16_t> src(100 * 100, 0x1234), dst(401 * 401);
  struct Case {
    uint32_t d;
    bool hardware;
  } cases[] = {{25, true}, {400, true}, {24, false}, {401, false}};
  rg::set_mode(Mode::Decline);
  for (const Case& c : cases) {
    rg::clear_calls();
    // Each case asserts that a line is present or absent, so lines of the previous case must be
    // gone.
    log_.clear();
    root::RasterStretchBltC16(src.data(), 100, 0, 100, 100, dst.data(), c.d, 0, c.d, c.d);
    EXPECT_EQ(hw_calls(ndk::RG_MDP_STRETCH), c.hardware ? 1u : 0u) << c.d;
    EXPECT_EQ(log_.contains("RasterStretchBltC16: Failed scale check."), !c.hardware) << c.d;
    EXPECT_EQ(log_.contains("The scale factor must be between 0.25 and 4.0 for MDP."), !c.hardware);
    EXPECT_TRUE(log_.contains("RasterStretchBltC16: MDP failed. Invoking software copy."));
    // The last pixel of the d x d square shows that the copy reaches the far corner.
    EXPECT_EQ(dst[size_t(c.d) * c.d - 1], 0x1234) << c.d;
  }
}

// Declining the hardware pins down the software's own arithmetic. Equal results of both paths in
// the last part are what allow a fallback to go unnoticed on the display.
TEST_F(Hw, SoftwareStretchArithmetic) {
  rg::set_mode(Mode::Decline);
  // A 1 x 1 source fills the destination with that pixel exactly.
  const uint16_t one = 0xA5C3;
  std::vector<uint16_t> d(7 * 5, 0);
  root::RasterStretchBltC16(&one, 1, 0, 1, 1, d.data(), 7, 0, 7, 5);
  for (uint16_t p : d) EXPECT_EQ(p, one);
  // 2 x 1 to 4 x 1: ix 0, 0, 1, 1 with fx 0, 0.5, 0, 0.5; the last two
  // repeat pixel 1.
  const uint16_t two[2] = {0x0000, 0xF800};
  uint16_t out[4] = {};
  root::RasterStretchBltC16(two, 2, 0, 2, 1, out, 4, 0, 4, 1);
  EXPECT_EQ(out[0], 0x0000);
  EXPECT_EQ(out[1], 0x8000);  // red (255 x 32768 + 32768) >> 16 = 128 -> 16
  EXPECT_EQ(out[2], 0xF800);
  EXPECT_EQ(out[3], 0xF800);
  // The hardware simulation scales the same way as the software.
  std::vector<uint16_t> src(7 * 5);
  fill_random(src.data(), src.size(), 3);
  // 7 to 13 and 5 to 9 are both below a factor of 2, so this size is within the hardware's limits
  // when the mode changes to Perform.
  std::vector<uint16_t> soft(13 * 9), hard(13 * 9);
  root::RasterStretchBltC16(src.data(), 7, 0, 7, 5, soft.data(), 13, 0, 13, 9);
  rg::set_mode(Mode::Perform);
  root::RasterStretchBltC16(src.data(), 7, 0, 7, 5, hard.data(), 13, 0, 13, 9);
  EXPECT_EQ(soft, hard);
}

// Bad arguments end in a log line, without a request to the driver. With a stride of 4, a left
// edge of 5 is outside by itself, while 2 + 3 = 5 starts inside and runs over.
TEST_F(Hw, StretchRejectsBadRectangles) {
  uint16_t s[16] = {}, d[16] = {};
  log_.clear();
  root::RasterStretchBltC16(nullptr, 4, 0, 4, 4, d, 4, 0, 4, 4);
  EXPECT_TRUE(log_.contains("Invalid parameters for RasterStretchBltC16 API"));
  root::RasterStretchBltC16(s, 4, 5, 1, 1, d, 4, 0, 4, 4);
  EXPECT_TRUE(log_.contains("RasterStretchBltC16: coordinates should not exceed strides"));
  root::RasterStretchBltC16(s, 4, 2, 3, 1, d, 4, 0, 4, 4);
  EXPECT_TRUE(log_.contains("RasterStretchBltC16: working area is over the limit"));
  EXPECT_TRUE(rg::calls().empty());
}

// An asynchronous copy returns before the pixels are there, and completion arrives in one of two
// ways: the driver posts the semaphore passed in, or RasterFinish waits for the outstanding work.
// Source, destination and semaphore have to stay alive until then.
TEST_F(Hw, AsyncCopyPostsTheCallersSemaphore) {
  sim::drivers::register_semaphore();
  ASSERT_EQ(root::init_semaphores(), 1);
  ndk::sem_t sem{};
  // The count starts at 0, so sem_wait blocks until the driver posts.
  ASSERT_EQ(root::sem_init(&sem, 0, 0), 0);
  rg::set_async_delay_ms(20);  // the caller really waits
  std::vector<uint16_t> src(64 * 8), dst(64 * 8, 0);
  fill_random(src.data(), src.size(), 5);
  EXPECT_EQ(root::RasterCopyC16_async(src.data(), 64, 0, dst.data(), 64, 0, 64, 8, &sem), 0);
  // The destination may be compared after this wait and not before.
  EXPECT_EQ(root::sem_wait(&sem), 0);
  EXPECT_EQ(src, dst);
  // The whole record went to the driver, with the semaphore in it.
  auto calls = rg::calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, ndk::RG_MDP_COPY_ASYNC);
  ASSERT_EQ(calls[0].record.size(), sizeof(ndk::RasterCopy7kmdp2AsynchConfig));
  ndk::RasterCopy7kmdp2AsynchConfig rec;
  memcpy(&rec, calls[0].record.data(), sizeof rec);
  EXPECT_EQ(rec.passedSemaphore, 1);
  EXPECT_EQ(rec.sem, sem.handle);

  // Without a semaphore: passedSemaphore false and sem 0; RasterFinish waits.
  rg::clear_calls();
  std::vector<uint32_t> src32(64 * 8, 0xFF00FF00u);
  // Opaque green 0xFF00FF00 converts to 0x07E0, the 6 green bits all set, which differs from the
  // random pixels left in dst by the first copy with near certainty.
  EXPECT_EQ(root::RasterCopyARGB8888ToRGB565_async(src32.data(), 64, 0, dst.data(), 64, 0, 64, 8, nullptr), 0);
  std::vector<uint16_t> sdst(32 * 4, 0);
  EXPECT_EQ(root::RasterStretchBltC16_async(src.data(), 64, 0, 64, 8, sdst.data(), 32, 0, 32, 4, nullptr), 0);
  // Two requests are still pending and neither has a semaphore, so this call must come before dst
  // is read.
  root::RasterFinish();
  EXPECT_EQ(dst[0], 0x07E0);
  EXPECT_EQ(dst[64 * 8 - 1], 0x07E0);
  // The earlier variable holds a copy of the list, so it has to be fetched again to see the two
  // new requests.
  calls = rg::calls();
  ASSERT_EQ(calls.size(), 2u);
  memcpy(&rec, calls[0].record.data(), sizeof rec);
  EXPECT_EQ(rec.passedSemaphore, 0);
  EXPECT_EQ(rec.sem, 0u);
  EXPECT_EQ(calls[1].record.size(), sizeof(ndk::RasterStretchBltC16_7kmdp2AsynchConfig));
  rg::set_async_delay_ms(0);
  root::sem_destroy(&sem);
}

// Each bad call returns 34 with a line naming its reason, and the driver sees none of them. Among
// the cases, 1 + 4 = 5 exceeds a stride of 4, and 4 to 20 is a factor of 5 in one direction
// although the other keeps its size.
TEST_F(Hw, AsyncValidationQueuesNothing) {
  uint16_t s[400] = {}, d[400] = {};
  struct Case {
    const char* line;
    // A plain function pointer is enough because the lambdas capture nothing; the buffers come in
    // as arguments.
    int (*call)(uint16_t*, uint16_t*);
  } cases[] = {
      {"RasterCopyC16_async: null source or dest",
       [](uint16_t*, uint16_t* d) { return root::RasterCopyC16_async(nullptr, 4, 0, d, 4, 0, 4, 1, nullptr); }},
      {"RasterCopyC16_async: left edge of rectangle is past right edge of source or dest buffer",
       [](uint16_t* s, uint16_t* d) { return root::RasterCopyC16_async(s, 4, 0, d, 4, 5, 1, 1, nullptr); }},
      {"RasterCopyC16_async: Width extends past right edge of source or dest buffer",
       [](uint16_t* s, uint16_t* d) { return root::RasterCopyC16_async(s, 4, 1, d, 4, 0, 4, 1, nullptr); }},
      {"RasterCopyC16_async, specified zero height or width",
       [](uint16_t* s, uint16_t* d) { return root::RasterCopyC16_async(s, 4, 0, d, 4, 0, 4, 0, nullptr); }},
      {"RasterStretchBltC16_async: zero-sized rectangle specified",
       [](uint16_t* s, uint16_t* d) { return root::RasterStretchBltC16_async(s, 4, 0, 0, 4, d, 4, 0, 4, 4, nullptr); }},
      {"RasterStretchBltC16_async: scale factor greater than 4 or less than 1/4 in one direction",
       [](uint16_t* s, uint16_t* d) { return root::RasterStretchBltC16_async(s, 20, 0, 4, 4, d, 20, 0, 20, 4, nullptr); }},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(c.call(s, d), 34) << c.line;
    EXPECT_TRUE(log_.contains(c.line)) << c.line;
  }
  EXPECT_TRUE(rg::calls().empty());
}

// With no driver to open, the queries degrade instead of crashing: the configuration pointer is
// still non-null but all zero, the display id keeps its old value, and a valid asynchronous copy
// returns 50 rather than the 34 of bad arguments.
TEST_F(Hw, WithoutTheDriver) {
  sim::kernel::unregister_driver(ndk::DEV_ROOT_GRAPHICS);
  // The handle is kept per thread in this slot. Without clearing it, a handle opened earlier would
  // be used and the failing open would not be exercised.
  sim::kernel::tls_set(ndk::IDX_THREAD_ROOT_GRAPHICS, 0);
  log_.clear();
  const ndk::LcdConfig* cfg = root::LcdGetLcdConfigPtr(0);
  ASSERT_NE(cfg, nullptr);
  const ndk::LcdConfig zero{};
  EXPECT_EQ(memcmp(cfg, &zero, sizeof zero), 0);
  EXPECT_TRUE(log_.contains("Failed to open graphics driver"));
  EXPECT_TRUE(log_.contains("LcdGetLcdConfigPtr() failed."));
  uint32_t id = 77;
  EXPECT_EQ(root::LcdGetDisplayId(ndk::PRIMARY_DISPLAY, &id), 0);
  EXPECT_EQ(id, 77u);
  uint16_t s[4] = {1, 2, 3, 4}, d[4] = {};
  EXPECT_EQ(root::RasterCopyC16_async(s, 4, 0, d, 4, 0, 4, 1, nullptr), 50);
  root::RasterFinish();  // nothing to wait for
}

// The configuration follows the driver: after set_lcd the next query returns the new size. The
// primary display has id 0, and asking for the auxiliary one fails with a log line.
TEST_F(Hw, LcdQueriesAndThreadHandles) {
  uint32_t id = 99;
  EXPECT_EQ(root::LcdGetDisplayId(ndk::PRIMARY_DISPLAY, &id), 1);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(root::LcdGetDisplayId(ndk::AUXILLARY_DISPLAY, &id), 0);
  EXPECT_TRUE(log_.contains("LcdGetDisplayId() failed."));
  rg::Lcd l = rg::lcd();
  l.width = 176;
  l.height = 208;
  l.depth = 16;
  rg::set_lcd(l);
  const ndk::LcdConfig* cfg = root::LcdGetLcdConfigPtr(0);
  EXPECT_EQ(cfg->LcdType, ndk::ROWWISE_16BIT_COLOUR);
  EXPECT_EQ(cfg->width, 176);
  EXPECT_EQ(cfg->height, 208);
  EXPECT_EQ(cfg->frontBufferFormat, 197u);
  EXPECT_EQ(cfg->widthInMicrons, l.widthInMicrons);
  // Each thread opens its own handle once.
  const unsigned before = rg::open_count();
  root::LcdGetLcdConfigPtr(0);
  std::thread([] {
    root::LcdGetLcdConfigPtr(0);
    root::LcdGetLcdConfigPtr(0);
  }).join();
  EXPECT_EQ(rg::open_count(), before + 1);
  root::RootGraphicsIoctl(1, nullptr, 0);
  EXPECT_TRUE(log_.contains("RootGraphicsIoctl() is disabled when not in test mode."));
  EXPECT_EQ(root::memalign(16, 64), nullptr);
}

// Writes alternating red and blue pixels, saves them and checks the start of the file, not the
// image data.
TEST_F(Hw, DisplaySavedAsPng) {
  uint16_t* front = rg::front_buffer();
  const rg::Lcd l = rg::lcd();
  for (size_t i = 0; i < size_t(l.width) * l.height; ++i) front[i] = i % 2 ? 0xF800 : 0x001F;
  ASSERT_TRUE(rg::save_display_png("hw_test_display.png"));
  const std::string path = sim::kernel::run_folder() + "/hw_test_display.png";
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // 24 bytes cover the 8-byte signature, the length and name of the first chunk, and its width and
  // height.
  unsigned char head[24];
  ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
  fclose(f);
  EXPECT_EQ(memcmp(head, "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(memcmp(head + 12, "IHDR", 4), 0);
  // PNG stores the width big-endian in bytes 16 to 19, so 240 would read 00 00 00 F0.
  EXPECT_EQ(head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19], l.width);
  std::remove(path.c_str());
}

// Source and destination share rows, so a plain top-down copy would overwrite rows 3 onwards
// before reading them.
TEST_F(Hw, OverlappingHardwareCopyMatchesTheKernel) {
  // A scroll down by 3 rows inside one 240 x 320 buffer, both ways.
  std::vector<std::vector<uint16_t>> results;
  for (Mode m : {Mode::Perform, Mode::Decline}) {
    rg::set_mode(m);
    Buffer b(240 * 320, false);
    fill_random(b.p, 240 * 320, 9);
    // 240 x 300 = 72000 pixels and an offset of 1440 bytes, a multiple of 32, keep both addresses
    // free of bit 4 and the size above the limit, so the hardware is asked. Rows 3 to 302 are
    // written, and the comparison of the whole buffer also covers the rows around them.
    root::RasterCopyC16(b.p, 240, 0, b.p + 240 * 3, 240, 0, 240, 300);
    results.emplace_back(b.p, b.p + 240 * 320);
  }
  EXPECT_TRUE(results[0] == results[1]);
}

}  // namespace
