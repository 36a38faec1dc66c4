// The log lines of rejected calls, read back through the user-control
// driver's capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/blit.h"
#include "root/log.h"
#include "sim/log_capture.h"

namespace {

using Lines = std::vector<std::string>;

// The log cuts texts to 110 characters.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Builds the expected text where a line contains addresses, which differ from run to run.
// vsnprintf bounds the text to the buffer first, and substr then applies the log's own limit, so a
// long expectation still equals the captured line.
std::string Fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return std::string(buf).substr(0, 110);
}

// Fixture that raises the logging level to 2 and captures what each call writes. The level lives
// outside the fixture, so TearDown puts the old one back for whatever test runs next.
class BlitLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the level is set; read afterwards, it would be 2 and TearDown would restore
    // the wrong value.
    saved_ = root::logging_level();
    root::set_logging_level(2);
    capture_.quiet();
    capture_.clear();
  }
  void TearDown() override { root::set_logging_level(saved_); }
  // Copies the captured lines and empties the capture, so an expectation sees just the lines since
  // the previous Take. A call with no Take of its own leaves its lines to the next one.
  Lines Take() {
    Lines t = capture_.texts();
    capture_.clear();
    return t;
  }
  sim::LogCapture capture_;
  unsigned saved_ = 0;
};

TEST_F(BlitLog, CheckAOfTheCopies) {
  std::uint32_t a[16] = {}, b[16] = {};
  // A null source is a parameter error. The arguments are dumped first, strides and offsets on one
  // line and the size on the next, and the verdict comes last.
  root::RasterCopyC32(nullptr, 4, 0, b, 4, 0, 2, 2);
  EXPECT_EQ(Take(), (Lines{"RasterCopyC32: srcStride=4 srcx=0 dstStride=4 dstx=0",
                           "RasterCopyC32: width=2 height=2",
                           "Invalid parameters for RasterCopyC32 API"}));
  // The width is 0 here and the call is still refused, so the parameter check runs before the exit
  // for empty sizes. Only the verdict is compared, but Take drops the dump lines as well.
  root::RasterCopyC32(a, 4, 5, b, 4, 0, 0, 2);  // srcx > srcStride
  EXPECT_EQ(Take().back(), "Invalid parameters for RasterCopyC32 API");
  root::RasterCopyC32(a, 4, 0, b, 4, 4, 1, 1);  // dstx == dstStride passes, width 1 does not
  EXPECT_EQ(Take(), (Lines{"RasterCopyC32: srcStride=4 srcx=0 dstStride=4 dstx=4",
                           "RasterCopyC32: width=1 height=1", "Invalid width RasterCopyC32 API!"}));
  root::RasterCopyC32(a, 4, 0, b, 4, 4, 0, 1);  // width 0 after a passed check: silent
  EXPECT_EQ(Take(), Lines{});
  // A height that carries the rectangle past the end of the address space.
  root::RasterCopyC32(a, 4, 0, b, 0x20000000u, 0, 1, 3);
  // A stride of 0x20000000 four-byte pixels is 2 GiB per row, so the third row starts 4 GiB after
  // the first, more than 32 bits can hold. Width 1 fits the stride, hence the parameter verdict
  // and not the width one.
  EXPECT_EQ(Take(), (Lines{"RasterCopyC32: srcStride=4 srcx=0 dstStride=536870912 dstx=0",
                           "RasterCopyC32: width=1 height=3",
                           "Invalid parameters for RasterCopyC32 API"}));
  // Two rules are broken at once: the destination is null, and srcx 1 + width 4 = 5 exceeds the
  // stride of 4. The parameter verdict wins, which fixes the order of the checks. The next call
  // keeps the rectangle, passes a real destination and gets the width verdict.
  root::RasterARGB8888ToRGB565Copy(a, 4, 1, nullptr, 4, 0, 4, 1);
  EXPECT_EQ(Take().back(), "Invalid parameters for RasterARGB8888ToRGB565Copy API");
  root::RasterARGB8888ToRGB565Copy(a, 4, 1, reinterpret_cast<std::uint16_t*>(b), 4, 0, 4, 1);
  EXPECT_EQ(Take().back(), "Invalid width RasterARGB8888ToRGB565Copy API!");
}

// Unlike the 32-bit copy, these two write a trace line with addresses and size before any check,
// so accepted, refused and empty calls all leave at least that line.
TEST_F(BlitLog, CopyC16AndC8TraceEveryCall) {
  std::uint16_t a[4] = {}, b[4] = {};
  root::RasterCopyC16(a, 4, 0, b, 4, 0, 4, 1);
  // A small copy stays with the processor's kernel and says so.
  EXPECT_EQ(Take(), (Lines{Fmt("RasterCopyC16:  src=%p dst=%p size=4x1", static_cast<void*>(a),
                               static_cast<void*>(b)),
                           Fmt("RasterCopyC16: ASM should be faster than MDP, src: %x dest: %x, w: 4 h: 1",
                               unsigned(reinterpret_cast<std::uintptr_t>(a)),
                               unsigned(reinterpret_cast<std::uintptr_t>(b)))}));
  // Width 5 exceeds the stride of 4. The trace is followed by the argument dump and the verdict,
  // and the line about the processor's kernel is absent because the copy is refused before a
  // kernel is chosen.
  root::RasterCopyC16(a, 4, 0, b, 4, 0, 5, 1);
  EXPECT_EQ(Take(), (Lines{Fmt("RasterCopyC16:  src=%p dst=%p size=5x1", static_cast<void*>(a),
                               static_cast<void*>(b)),
                           "RasterCopyC16: srcStride=4 srcx=0 dstStride=4 dstx=0",
                           "RasterCopyC16: width=5 height=1", "Invalid width RasterCopyC16 API!"}));
  std::uint8_t c[4] = {}, d[4] = {};
  // An empty copy ends after its trace: no dump, no verdict and no remark about a kernel.
  root::RasterCopyC8(c, 4, 0, d, 4, 0, 0, 0);
  EXPECT_EQ(Take(), Lines{Fmt("RasterCopyC8:  src=%p dst=%p size=0x0", static_cast<void*>(c),
                              static_cast<void*>(d))});
}

// Fills and inverts have one buffer, so the dump is a single line before the verdict. The colour
// is logged in decimal: 0x1234 appears as 4660.
TEST_F(BlitLog, CheckBOfFillsAndInverts) {
  std::uint16_t p[8] = {};
  root::RasterFillC16(p, 4, 5, 1, 1, 0x1234);
  EXPECT_EQ(Take(), (Lines{"RasterFillC16: dstStride=4 dstx=5 width=1 height=1 colour=4660",
                           "Invalid parameters for RasterFillC16 API"}));
  // dstx 1 lies within the stride, but 1 + 4 = 5 goes past 4, so this is the width verdict; dstx 5
  // in the call above already failed the parameter check.
  root::RasterFillC16(p, 4, 1, 4, 2, 0x1234);
  EXPECT_EQ(Take(), (Lines{"RasterFillC16: dstStride=4 dstx=1 width=4 height=2 colour=4660",
                           "Invalid width for RasterFillC16 API"}));
  root::RasterInvertC16(nullptr, 4, 0, 1, 1);
  EXPECT_EQ(Take(), (Lines{"RasterInvertC16: dstStride=4 dstx=0 width=1 height=1",
                           "Invalid parameters for RasterInvertC16 API"}));
  std::uint32_t q[8] = {};
  root::RasterInvertC32(q, 2, 0, 3, 1, 1);
  EXPECT_EQ(Take(), (Lines{"RasterInvertC32: dstStride=2 dstx=0 width=3 height=1",
                           "Invalid width for RasterInvertC32 API"}));
  root::RasterFillC32(q, 2, 0, 3, 1, 7);
  EXPECT_EQ(Take(), (Lines{"RasterFillC32: dstStride=2 dstx=0 width=3 height=1 colour=7",
                           "Invalid width for RasterFillC32 API"}));
  root::RasterFillC16(p, 4, 0, 0, 2, 1);
  EXPECT_EQ(Take(), Lines{});
  // The refused fills and the empty one all received p, so one look at the end shows that none of
  // them wrote a pixel.
  for (std::uint16_t v : p) EXPECT_EQ(v, 0);
}

TEST_F(BlitLog, SlowPathsOfTheWordFills) {
  // The alignment makes raw + 2 certain to be two bytes off a word boundary; without it the slow
  // path would depend on where the compiler puts the array. The largest fill covers 8 words, bytes
  // 2 to 33, well inside the 64.
  alignas(4) std::uint8_t raw[64] = {};
  auto* odd = reinterpret_cast<std::uint32_t*>(raw + 2);
  root::RasterFillC32(odd, 4, 0, 4, 2, 1);
  EXPECT_EQ(Take(), Lines{"Slow RasterFillC32 has been started due to misalignment of dst pointer"});
  root::RasterMemsetC32(odd, 1, 3);
  EXPECT_EQ(Take(),
            Lines{"Slow RasterMemsetC32 has been started due to misalignment of dst pointer"});
  // A count of 0 must stay silent even on a misaligned pointer. Its lines are not taken here, so
  // the final Take covers this call together with the aligned one.
  root::RasterMemsetC32(odd, 1, 0);
  auto* even = reinterpret_cast<std::uint32_t*>(raw);
  root::RasterMemsetC32(even, 1, 3);
  EXPECT_EQ(Take(), Lines{});
}

TEST_F(BlitLog, AlphaPlaneConversion) {
  std::uint32_t s[4] = {};
  std::uint16_t d[4] = {};
  std::uint8_t a[4] = {};
  // The colour planes fit, 0 + 3 within 4, but the alpha plane's stride of 2 is below the width of
  // 3. That alone yields the width verdict.
  root::RasterARGB8888ToRGB565A8Copy(s, 4, 0, d, 4, 0, a, 2, 0, 3, 1);
  EXPECT_EQ(Take(), (Lines{Fmt("RasterARGB8888ToRGB565A8Copy: src=%p dst=%p dstAlpha=%p",
                               static_cast<void*>(s), static_cast<void*>(d), static_cast<void*>(a)),
                           "RasterARGB8888ToRGB565A8Copy: srcStride=4 srcx=0 dstStride=4 dstx=0",
                           "RasterARGB8888ToRGB565A8Copy: dstAlphaStride=2 dstAlphax=0",
                           "RasterARGB8888ToRGB565A8Copy: width=3 height=1",
                           "Invalid width RasterARGB8888ToRGB565A8Copy API!"}));
  // The alpha plane is mandatory for this copy: null is a parameter error, whereas the
  // premultiplied blends further down accept a null plane.
  root::RasterARGB8888ToRGB565A8Copy(s, 4, 0, d, 4, 0, nullptr, 4, 0, 3, 1);
  EXPECT_EQ(Take().back(), "Invalid parameters for RasterARGB8888ToRGB565A8Copy API");
}

TEST_F(BlitLog, VersatileInvalidAndUnsupported) {
  std::uint16_t s[8] = {}, d[8] = {};
  std::uint8_t sa[8] = {}, da[8] = {};
  // The four lines that both refused calls below share, built once. The addresses are cut to 32
  // bits by the casts, as the log prints them with %x.
  const std::string dump[] = {
      Fmt("RasterTransparentVersatileAlphaBlendC16: src=0x%x srcStride=8 srcx=0",
          unsigned(reinterpret_cast<std::uintptr_t>(s))),
      Fmt("RasterTransparentVersatileAlphaBlendC16: srcAlpha=0x%x srcAlphaStride=8 srcAlphax=0 "
          "srcAlphaBitDepth=8",
          unsigned(reinterpret_cast<std::uintptr_t>(sa))),
      Fmt("RasterTransparentVersatileAlphaBlendC16: dst=0x%x dstStride=8 dstx=0",
          unsigned(reinterpret_cast<std::uintptr_t>(d))),
      Fmt("RasterTransparentVersatileAlphaBlendC16: dstAlpha=0x%x dstAlphaStride=8 dstAlphax=0",
          unsigned(reinterpret_cast<std::uintptr_t>(da))),
  };
  root::RasterTransparentVersatileAlphaBlendC16(s, 8, 0, sa, 8, 0, 8, d, 8, 0, da, 8, 0, 256, 0,
                                                0, 8, 1);
  EXPECT_EQ(Take(), (Lines{dump[0], dump[1], dump[2], dump[3],
                           "RasterTransparentVersatileAlphaBlendC16: globalAlpha=256 width=8 "
                           "height=1",
                           "Invalid parameters for RasterTransparentVersatileAlphaBlendC16 API"}));
  // A global alpha of 100 passes the check that refused 256, and the combination with a
  // transparent colour is then turned down as unsupported. The extra useTransCol line appears only
  // in this call's output, with the colour in hex.
  root::RasterTransparentVersatileAlphaBlendC16(s, 8, 0, sa, 8, 0, 8, d, 8, 0, da, 8, 0, 100, 1,
                                                0x1F, 8, 1);
  EXPECT_EQ(Take(), (Lines{dump[0], dump[1], dump[2], dump[3],
                           "RasterTransparentVersatileAlphaBlendC16: globalAlpha=100 width=8 "
                           "height=1",
                           "RasterTransparentVersatileAlphaBlendC16: useTransCol=1 transCol=1f",
                           "Unsupported parameters for RasterTransparentVersatileAlphaBlendC16 API"}));
  // Zero sizes and a global alpha of 0 are silent.
  root::RasterTransparentVersatileAlphaBlendC16(s, 8, 0, sa, 8, 0, 8, d, 8, 0, da, 8, 0, 0, 1, 0,
                                                8, 1);
  EXPECT_EQ(Take(), Lines{});
  for (std::uint16_t v : d) EXPECT_EQ(v, 0);
}

TEST_F(BlitLog, PremultipliedBlendMessages) {
  std::uint32_t s[4] = {};
  std::uint16_t d[4] = {};
  // Strides are judged as signed numbers, so a set top bit counts as negative. The function is
  // spelled with a small "to" but these stride messages use "To"; the strings must match letter
  // for letter.
  root::RasterAlphaBlendARGB8888toRGB565A8Pre(s, 0x80000000u, 0, d, 4, nullptr, 0, 4, 1);
  EXPECT_EQ(Take(), Lines{"Illegal negative stride in RasterAlphaBlendARGB8888ToRGB565A8Pre"});
  root::RasterAlphaBlendARGB8888toRGB565A8Pre(s, 3, 0, d, 4, nullptr, 0, 4, 1);
  EXPECT_EQ(Take(), Lines{"Stride cannot be less than width in RasterAlphaBlendARGB8888ToRGB565A8Pre"});
  root::RasterAlphaBlendRGBA8888toRGB565A8Pre(s, 4, 0, d, 0x80000000u, nullptr, 0, 4, 1);
  EXPECT_EQ(Take(), Lines{"Illegal negative stride in RasterAlphaBlendRGBA8888ToRGB565A8Pre"});
  std::uint8_t a[4];
  root::RasterAlphaBlendRGBA8888toRGB565A8Pre(s, 4, 0, d, 4, a, 2, 4, 1);
  EXPECT_EQ(Take(), Lines{"Stride cannot be less than width in RasterAlphaBlendRGBA8888ToRGB565A8Pre"});
  // With no plane its stride of 0 is not complained about; the verdict is for the height, whose
  // top bit is set. This message does use the function's own spelling.
  root::RasterAlphaBlendRGBA8888toRGB565A8Pre(s, 4, 0, d, 4, nullptr, 0, 4, 0x80000000u);
  EXPECT_EQ(Take(), Lines{"Invalid parameters for RasterAlphaBlendRGBA8888toRGB565A8Pre API"});
}

TEST_F(BlitLog, UncheckedMembersRefuseRectanglesOutsideTheirBuffers) {
  std::uint16_t d[8] = {};
  std::uint32_t m[2] = {};
  root::RasterAlphaBlendC16(d, 8, 0, m, 1, 4, 8, 1, 0xFFFF, 0);  // mask row holds 8, needs 12
  EXPECT_EQ(Take(), Lines{"Invalid parameters for RasterAlphaBlendC16 API"});
  // A null destination gives the verdict alone, with no argument dump before it.
  root::RasterGlobalAlphaBlendC16(nullptr, 8, 0, 9, 1, 1, 0);
  EXPECT_EQ(Take(), Lines{"Invalid parameters for RasterGlobalAlphaBlendC16 API"});
  root::RasterTransparentCopyC16(d, 8, 0, d, 4, 0, 8, 1, 0);
  EXPECT_EQ(Take().back(), "Invalid width RasterTransparentCopyC16 API!");
  for (std::uint16_t v : d) EXPECT_EQ(v, 0);
}

}  // namespace
