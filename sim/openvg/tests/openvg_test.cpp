// The OpenVG kit: integration life cycle and drawing checked by coverage at
// chosen points of a pixmap surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/openvg.h"

using namespace sim::openvg;

namespace {

constexpr int W = 64, H = 48;

// A context bound to a pixmap surface over `pixels` (premultiplied ARGB8888, top row first).
class Pixmap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vgInitAmanith(), VG_TRUE);
    ctx = vgCreateContext();
    ASSERT_NE(ctx, nullptr);
    pixels.assign(size_t(W) * H, 0);
    surf = vgCreatePixmapSurface(pixels.data(), W, H, EGL_VG_COLORSPACE_sRGB, VG_FALSE);
    ASSERT_NE(surf, nullptr);
    ASSERT_EQ(vgMakeCurrent(ctx, surf), VG_TRUE);
  }
  void TearDown() override {
    vgMakeCurrent(nullptr, nullptr);
    EXPECT_EQ(vgDestroySurface(surf), VG_TRUE);
    EXPECT_EQ(vgDestroyContext(ctx), VG_TRUE);
  }
  // Pixel at VG coordinates (x, y): origin bottom-left.
  uint32_t at(int x, int y) const { return pixels[size_t(H - 1 - y) * W + x]; }
  static uint32_t alpha(uint32_t p) { return p >> 24; }

  VGPath square(float x, float y, float s) {
    VGPath p = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0,
                            VG_PATH_CAPABILITY_ALL);
    const VGubyte segs[] = {VG_MOVE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_LINE_TO_ABS, VG_CLOSE_PATH};
    const float c[] = {x, y, x + s, y, x + s, y + s, x, y + s};
    vgAppendPathData(p, 5, segs, c);
    return p;
  }

  VGContext ctx = nullptr;
  VGSurface surf = nullptr;
  std::vector<uint32_t> pixels;
};

TEST(OpenVGKit, IntegrationLifeCycle) {
  EXPECT_EQ(vgInitAmanith(), VG_TRUE);
  EXPECT_EQ(vgDestroyContext(nullptr), VG_TRUE);
  EXPECT_EQ(vgDestroySurface(nullptr), VG_TRUE);
  // No current context.
  EXPECT_EQ(vgGetError(), VG_NO_CONTEXT_ERROR);

  VGContext c = vgCreateContext();
  VGSurface empty = vgCreateSurface(0, 0, EGL_VG_COLORSPACE_sRGB, VG_FALSE);
  ASSERT_NE(empty, nullptr);  // a zero-sized pbuffer is valid
  EXPECT_EQ(vgCreateSurface(-1, 4, EGL_VG_COLORSPACE_sRGB, VG_FALSE), nullptr);
  VGSurface s = vgCreateSurface(8, 4, EGL_VG_COLORSPACE_LINEAR, VG_TRUE);
  ASSERT_NE(s, nullptr);
  VGint w = 0, h = 0, stride = 0, fmt = 0;
  ASSERT_EQ(vgGetSurfaceInfoZav(s, &w, &h, &stride), VG_TRUE);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(stride, 32);
  EXPECT_NE(vgGetSurface(s, &fmt), nullptr);
  EXPECT_EQ(fmt, VG_sARGB_8888_PRE);

  // Initialisation may run again: records stay valid.
  EXPECT_EQ(vgInitAmanith(), VG_TRUE);
  EXPECT_EQ(vgMakeCurrent(c, s), VG_TRUE);
  EXPECT_EQ(vgGetCurrentContextZav(), c);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  // The binding is per thread.
  VGContext seen = reinterpret_cast<VGContext>(1);
  std::thread([&] { seen = vgGetCurrentContextZav(); }).join();
  EXPECT_EQ(seen, nullptr);

  // Destroying a current surface releases it from the thread.
  EXPECT_EQ(vgDestroySurface(s), VG_TRUE);
  EXPECT_EQ(vgGetCurrentContextZav(), nullptr);
  EXPECT_EQ(vgDestroySurface(s), VG_FALSE);  // no longer known
  EXPECT_EQ(vgMakeCurrent(c, nullptr), VG_FALSE);
  EXPECT_EQ(vgDestroySurface(empty), VG_TRUE);
  EXPECT_EQ(vgDestroyContext(c), VG_TRUE);
}

TEST(OpenVGKit, AllocatorIsUsedAndBlocksReturnToTheirMaker) {
  static int allocs = 0, frees = 0;
  vgSetAllocatorZav([](size_t n) { ++allocs; return std::malloc(n); },
                    [](void* p) { ++frees; std::free(p); });
  VGContext c = vgCreateContext();
  VGSurface s = vgCreateSurface(4, 4, EGL_VG_COLORSPACE_sRGB, VG_FALSE);
  EXPECT_EQ(allocs, 3);  // context, surface record, pixels
  vgSetAllocatorZav(nullptr, nullptr);
  vgDestroySurface(s);
  vgDestroyContext(c);
  EXPECT_EQ(frees, 3);
}

TEST(OpenVGKit, PixmapSurfaceHonoursItsStride) {
  // Rows 12 pixels apart, 8 pixels used: the padding stays untouched.
  std::vector<uint32_t> px(12 * 4, 0x12345678u);
  VGContext c = vgCreateContext();
  EXPECT_EQ(vgCreatePixmapSurfaceWithStride(px.data(), 8, 4, 28, EGL_VG_COLORSPACE_sRGB, VG_FALSE), nullptr);
  VGSurface s = vgCreatePixmapSurfaceWithStride(px.data(), 8, 4, 48, EGL_VG_COLORSPACE_sRGB, VG_FALSE);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(vgMakeCurrent(c, s), VG_TRUE);
  const float red[] = {1, 0, 0, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, red);
  vgClear(0, 0, 8, 4);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(px[size_t(y) * 12 + x], x < 8 ? 0xFFFF0000u : 0x12345678u) << x << "," << y;
  vgMakeCurrent(nullptr, nullptr);
  vgDestroySurface(s);
  vgDestroyContext(c);
}

TEST_F(Pixmap, FilledAndStrokedPathCoverage) {
  VGPaint paint = vgCreatePaint();
  vgSetColor(paint, 0x0000FFFFu);  // opaque blue
  vgSetPaint(paint, VG_FILL_PATH | VG_STROKE_PATH);
  // A square from (8, 8) to (24, 24) drawn through a translation.
  VGPath p = square(0, 0, 16);
  vgTranslate(8, 8);
  vgDrawPath(p, VG_FILL_PATH);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(at(16, 16), 0xFF0000FFu);
  EXPECT_EQ(at(8, 8), 0xFF0000FFu);   // bottom-left pixel inside
  EXPECT_EQ(at(23, 23), 0xFF0000FFu);
  EXPECT_EQ(at(7, 16), 0u);
  EXPECT_EQ(at(24, 16), 0u);
  EXPECT_EQ(at(16, 30), 0u);

  // A stroke 4 wide around a square from (36, 8) to (56, 28): the edge is
  // covered, the middle is not.
  vgLoadIdentity();
  VGPath q = square(36, 8, 20);
  vgSetf(VG_STROKE_LINE_WIDTH, 4);
  vgDrawPath(q, VG_STROKE_PATH);
  EXPECT_EQ(alpha(at(36, 18)), 255u);
  EXPECT_EQ(alpha(at(35, 18)), 255u);
  EXPECT_EQ(alpha(at(46, 18)), 0u);
  EXPECT_EQ(alpha(at(46, 8)), 255u);
  EXPECT_EQ(alpha(at(46, 3)), 0u);

  // Quadratic and cubic segments: a filled lens through (4, 40) and (20, 40).
  VGPath curve = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  const VGubyte segs[] = {VG_MOVE_TO_ABS, VG_QUAD_TO_ABS, VG_CUBIC_TO_ABS, VG_CLOSE_PATH};
  const float c[] = {4, 40, 12, 48, 20, 40, 16, 34, 8, 34, 4, 40};
  vgAppendPathData(curve, 4, segs, c);
  vgDrawPath(curve, VG_FILL_PATH);
  EXPECT_EQ(alpha(at(12, 40)), 255u);
  EXPECT_EQ(alpha(at(12, 46)), 0u);  // above the quadratic's peak (44)
  EXPECT_EQ(alpha(at(2, 40)), 0u);
  EXPECT_EQ(vgGetParameteri(curve, VG_PATH_NUM_SEGMENTS), 4);
  EXPECT_EQ(vgGetParameteri(curve, VG_PATH_NUM_COORDS), 12);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyPath(p);
  vgDestroyPath(q);
  vgDestroyPath(curve);
  vgDestroyPaint(paint);
}

TEST_F(Pixmap, GlyphsOfPathAndImage) {
  VGPaint paint = vgCreatePaint();
  vgSetColor(paint, 0xFF0000FFu);  // opaque red
  vgSetPaint(paint, VG_FILL_PATH);
  VGFont font = vgCreateFont(2);
  VGPath box = square(0, 0, 6);
  const float origin0[] = {0, 0}, esc[] = {10, 0};
  vgSetGlyphToPath(font, 65, box, VG_FALSE, origin0, esc);
  // A 1-bit glyph image: an 8 x 4 block whose lowest row has only its
  // leftmost pixel set (leftmost pixel in the least significant bit).
  VGImage bits = vgCreateImage(VG_A_1, 8, 4, VG_IMAGE_QUALITY_NONANTIALIASED);
  const uint8_t rows[4] = {0x01, 0xFF, 0xFF, 0xFF};  // row 0 is the bottom row (y 0)
  vgImageSubData(bits, rows, 1, VG_A_1, 0, 0, 8, 4);
  const float origin1[] = {0, 1};
  vgSetGlyphToImage(font, 66, bits, origin1, esc);
  EXPECT_EQ(vgGetParameteri(font, VG_FONT_NUM_GLYPHS), 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  vgSeti(VG_IMAGE_MODE, VG_DRAW_IMAGE_STENCIL);
  const float start[] = {4, 10};
  vgSetfv(VG_GLYPH_ORIGIN, 2, start);
  const VGuint glyphs[] = {65, 66, 65};
  const float adjX[] = {0, 2, 0};
  vgDrawGlyphs(font, 3, glyphs, adjX, nullptr, VG_FILL_PATH, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Glyph 65 at (4, 10): a 6 x 6 red square.
  EXPECT_EQ(at(5, 11), 0xFFFF0000u);
  EXPECT_EQ(at(9, 15), 0xFFFF0000u);
  EXPECT_EQ(at(10, 11), 0u);
  // Glyph 66 at (14, 10) with its origin 1 up: image rows from y 9.
  EXPECT_EQ(at(14, 9), 0xFFFF0000u);  // bottom row, leftmost pixel
  EXPECT_EQ(at(15, 9), 0u);           // bottom row, second pixel clear
  EXPECT_EQ(at(21, 12), 0xFFFF0000u);
  EXPECT_EQ(at(22, 12), 0u);
  // The third glyph after 10 + 2 more: at (26, 10).
  EXPECT_EQ(at(26, 10), 0xFFFF0000u);
  EXPECT_EQ(at(25, 10), 0u);
  float o[2];
  vgGetfv(VG_GLYPH_ORIGIN, 2, o);
  EXPECT_FLOAT_EQ(o[0], 36);
  EXPECT_FLOAT_EQ(o[1], 10);

  // An unknown glyph draws nothing at all.
  const VGuint bad[] = {65, 99};
  vgDrawGlyphs(font, 2, bad, nullptr, nullptr, VG_FILL_PATH, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgGetfv(VG_GLYPH_ORIGIN, 2, o);
  EXPECT_FLOAT_EQ(o[0], 36);
  vgDestroyFont(font);
  vgDestroyImage(bits);
  vgDestroyPath(box);
  vgDestroyPaint(paint);
}

TEST_F(Pixmap, ReadPixelsFormatsAndNegativeStride) {
  const float white[] = {1, 1, 1, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, white);
  vgClear(0, 0, 4, 2);  // bottom-left 4 x 2 block
  // A_4 into rows read bottom-up through a negative stride: the last
  // memory row receives VG row 0.
  uint8_t a4[3][4];
  memset(a4, 0xEE, sizeof a4);
  vgReadPixels(&a4[2][0], -4, VG_A_4, 0, 0, 6, 3);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(a4[2][0], 0xFF);  // pixels 0, 1 of VG row 0
  EXPECT_EQ(a4[2][1], 0xFF);
  EXPECT_EQ(a4[2][2], 0x00);  // pixels 4, 5
  EXPECT_EQ(a4[2][3], 0xEE);  // beyond the 6 pixels asked for
  EXPECT_EQ(a4[1][0], 0xFF);  // VG row 1
  EXPECT_EQ(a4[0][0], 0x00);  // VG row 2 is clear
  // A_1 and sRGBA_8888.
  uint8_t a1 = 0;
  vgReadPixels(&a1, 1, VG_A_1, 2, 0, 4, 1);
  EXPECT_EQ(a1, 0x03);
  uint32_t rgba[2] = {};
  vgReadPixels(rgba, 8, VG_sRGBA_8888, 3, 1, 2, 1);
  EXPECT_EQ(rgba[0], 0xFFFFFFFFu);
  EXPECT_EQ(rgba[1], 0u);
  // Bad format and bad arguments.
  vgReadPixels(rgba, 8, 99, 0, 0, 1, 1);
  EXPECT_EQ(vgGetError(), VG_UNSUPPORTED_IMAGE_FORMAT_ERROR);
  vgReadPixels(nullptr, 8, VG_sRGBA_8888, 0, 0, 1, 1);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
}

TEST_F(Pixmap, ImagesRoundTripAndDraw) {
  // A 4-bit alpha image set and read back, then drawn in normal mode.
  VGImage img = vgCreateImage(VG_A_4, 4, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
  ASSERT_NE(img, VG_INVALID_HANDLE);
  const uint8_t in[2][2] = {{0x21, 0x43}, {0xF0, 0x0F}};
  vgImageSubData(img, in, 2, VG_A_4, 0, 0, 4, 2);
  uint8_t out[2][2] = {};
  vgGetImageSubData(img, out, 2, VG_A_4, 0, 0, 4, 2);
  EXPECT_EQ(memcmp(in, out, sizeof in), 0);
  // A colour image of sBGRA_8888 drawn at (10, 20) with normal mode.
  VGImage col = vgCreateImage(VG_sBGRA_8888, 2, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
  const uint32_t px[4] = {0x0000FFFFu, 0x00FF00FFu, 0xFF0000FFu, 0xFFFFFFFFu};  // B G R A
  vgImageSubData(col, px, 8, VG_sBGRA_8888, 0, 0, 2, 2);
  vgSeti(VG_MATRIX_MODE, VG_MATRIX_IMAGE_USER_TO_SURFACE);
  vgTranslate(10, 20);
  vgDrawImage(col);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(at(10, 20), 0xFFFF0000u);  // red
  EXPECT_EQ(at(11, 20), 0xFF00FF00u);  // green
  EXPECT_EQ(at(10, 21), 0xFF0000FFu);  // blue
  EXPECT_EQ(at(11, 21), 0xFFFFFFFFu);
  EXPECT_EQ(at(12, 20), 0u);
  // Scissoring keeps drawing inside the rectangles.
  vgLoadIdentity();
  const VGint rect[] = {0, 0, 2, 2};
  vgSetiv(VG_SCISSOR_RECTS, 4, rect);
  vgSeti(VG_SCISSORING, VG_TRUE);
  const float white[] = {1, 1, 1, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, white);
  vgClear(0, 0, 10, 10);
  EXPECT_EQ(at(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(at(2, 1), 0u);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  vgDestroyImage(img);
  vgDestroyImage(col);
  vgDestroyImage(col);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
}

// The pixel copies between user memory, images and the surface: clipped at
// every edge, overlapping copies read before they write, and what lands in
// an image is what its format holds.
TEST_F(Pixmap, PixelCopiesClipOverlapAndStoreThroughTheImageFormat) {
  constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kGrey = 0xFF7F7F7Fu;
  // sRGBA_8888 words of those colours.
  const uint32_t rgba[2][3] = {{0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu}, {0x0000FFFFu, 0x7F7F7FFFu, 0xFF0000FFu}};

  // Written at (-1, -1): only the data's second row from its second pixel on lands.
  vgWritePixels(rgba, 12, VG_sRGBA_8888, -1, -1, 3, 2);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(at(0, 0), kGrey);
  EXPECT_EQ(at(1, 0), kRed);
  EXPECT_EQ(at(2, 0), 0u);
  EXPECT_EQ(at(0, 1), 0u);
  // And at the far corner: the data's first row, first two pixels.
  vgWritePixels(rgba, 12, VG_sRGBA_8888, W - 2, H - 1, 3, 2);
  EXPECT_EQ(at(W - 2, H - 1), kRed);
  EXPECT_EQ(at(W - 1, H - 1), kGreen);

  // An overlapping copy one pixel to the right moves the run intact.
  vgWritePixels(rgba, 12, VG_sRGBA_8888, 10, 5, 3, 1);
  vgCopyPixels(11, 5, 10, 5, 3, 1);
  EXPECT_EQ(at(10, 5), kRed);
  EXPECT_EQ(at(11, 5), kRed);
  EXPECT_EQ(at(12, 5), kGreen);
  EXPECT_EQ(at(13, 5), kBlue);
  // Partly outside the surface on both sides: only pixels with a source and
  // a destination inside move.
  vgCopyPixels(W - 1, 5, 9, 5, 4, 1);
  EXPECT_EQ(at(W - 1, 5), 0u);  // from (9, 5), which is empty
  vgCopyPixels(-1, 5, 10, 5, 2, 1);
  EXPECT_EQ(at(0, 5), kRed);  // from (11, 5)
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);

  // From the surface into a 565 image: the image keeps what 565 holds,
  // exactly what reading the surface as 565 gives.
  VGImage img = vgCreateImage(VG_sRGB_565, 4, 2, VG_IMAGE_QUALITY_NONANTIALIASED);
  ASSERT_NE(img, VG_INVALID_HANDLE);
  const uint32_t odd[2] = {0xFF123456u, 0xFF89ABCDu};  // premultiplied ARGB, opaque
  std::memcpy(&pixels[size_t(H - 1 - 20) * W + 30], odd, sizeof odd);
  vgGetPixels(img, 1, 0, 30, 20, 8, 1);  // clipped to the image's 3 remaining columns
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  uint16_t fromImage[2][4] = {}, fromSurface[3] = {};
  vgGetImageSubData(img, fromImage, 8, VG_sRGB_565, 0, 0, 4, 2);
  vgReadPixels(fromSurface, 6, VG_sRGB_565, 30, 20, 3, 1);
  EXPECT_EQ(fromImage[0][0], 0u);
  EXPECT_EQ(fromImage[0][1], fromSurface[0]);
  EXPECT_EQ(fromImage[0][2], fromSurface[1]);
  EXPECT_EQ(fromImage[0][3], fromSurface[2]);
  EXPECT_NE(fromImage[0][1], 0u);

  // Back onto the surface, clipped at its left edge; the image's pixels go
  // as they are.
  vgSetPixels(-1, 30, img, 0, 0, 3, 1);
  uint16_t back[2] = {};
  vgReadPixels(back, 4, VG_sRGB_565, 0, 30, 2, 1);
  EXPECT_EQ(back[0], fromSurface[0]);
  EXPECT_EQ(back[1], fromSurface[1]);

  // Image to image within one image: overlapping, read before written.
  vgCopyImage(img, 0, 0, img, 1, 0, 3, 1, VG_FALSE);
  vgGetImageSubData(img, fromImage, 8, VG_sRGB_565, 0, 0, 4, 2);
  EXPECT_EQ(fromImage[0][0], fromSurface[0]);
  EXPECT_EQ(fromImage[0][1], fromSurface[1]);
  EXPECT_EQ(fromImage[0][2], fromSurface[2]);
  EXPECT_EQ(fromImage[0][3], fromSurface[2]);

  // Empty rectangles are refused.
  for (auto call : {+[] { vgCopyPixels(0, 0, 1, 1, 0, 1); }, +[] { vgCopyPixels(0, 0, 1, 1, 1, -1); }}) {
    call();
    EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  }
  vgSetPixels(0, 0, img, 0, 0, 0, 1);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgGetPixels(img, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgCopyImage(img, 0, 0, img, 0, 0, 0, 1, VG_FALSE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSetPixels(0, 0, VG_INVALID_HANDLE, 0, 0, 1, 1);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  vgDestroyImage(img);
}

// The parameter queries of the context and of objects, in every value form.
TEST_F(Pixmap, ParameterQueriesInEveryForm) {
  // Context: a float parameter read as an integer is floored; vector reads
  // may ask for fewer values, not more.
  vgSetf(VG_STROKE_LINE_WIDTH, 2.75f);
  EXPECT_EQ(vgGeti(VG_STROKE_LINE_WIDTH), 2);
  const VGint rects[] = {1, 2, 3, 4, 5, 6, 7, 8};
  vgSetiv(VG_SCISSOR_RECTS, 8, rects);
  EXPECT_EQ(vgGetVectorSize(VG_SCISSOR_RECTS), 8);
  VGint gotI[8] = {};
  vgGetiv(VG_SCISSOR_RECTS, 3, gotI);
  EXPECT_EQ(gotI[2], 3);
  EXPECT_EQ(gotI[3], 0);
  vgGetiv(VG_SCISSOR_RECTS, 9, gotI);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  const float clear[] = {0.25f, 0.5f, 0.75f, 1.5f};
  vgSetfv(VG_CLEAR_COLOR, 4, clear);
  float gotF[4] = {};
  vgGetfv(VG_CLEAR_COLOR, 4, gotF);
  EXPECT_FLOAT_EQ(gotF[3], 1.5f);
  vgGetiv(VG_CLEAR_COLOR, 4, gotI);
  EXPECT_EQ(gotI[3], 1);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Vector parameters refuse the scalar setters.
  vgSetf(VG_CLEAR_COLOR, 1);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSeti(VG_SCISSOR_RECTS, 1);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  // Unknown parameters and misaligned vectors.
  EXPECT_EQ(vgGetf(VGParamType(0x7777)), 0.0f);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(vgGetVectorSize(VGParamType(0x7777)), 0);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgGetfv(VG_CLEAR_COLOR, 1, reinterpret_cast<float*>(reinterpret_cast<char*>(gotF) + 1));
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);

  // Objects: paints take their parameters in both forms; paths answer theirs.
  VGPaint paint = vgCreatePaint();
  vgSetParameteri(paint, VG_PAINT_TYPE, VG_PAINT_TYPE_LINEAR_GRADIENT);
  EXPECT_EQ(vgGetParameteri(paint, VG_PAINT_TYPE), VG_PAINT_TYPE_LINEAR_GRADIENT);
  const float line[] = {0.5f, 1, 2.5f, 3};
  vgSetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, line);
  EXPECT_EQ(vgGetParameterVectorSize(paint, VG_PAINT_LINEAR_GRADIENT), 4);
  vgGetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 4, gotF);
  EXPECT_FLOAT_EQ(gotF[2], 2.5f);
  vgGetParameteriv(paint, VG_PAINT_LINEAR_GRADIENT, 3, gotI);
  EXPECT_EQ(gotI[0], 0);
  EXPECT_EQ(gotI[2], 2);
  const VGint spread[] = {0x1C01};  // repeat
  vgSetParameteriv(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE, 1, spread);
  EXPECT_FLOAT_EQ(vgGetParameterf(paint, VG_PAINT_COLOR_RAMP_SPREAD_MODE), float(0x1C01));
  vgSetParameterf(paint, VG_PAINT_TYPE, 99);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgGetParameterfv(paint, VG_PAINT_LINEAR_GRADIENT, 5, gotF);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  VGPath path = square(0, 0, 4);
  EXPECT_EQ(vgGetParameterVectorSize(path, VG_PATH_NUM_COORDS), 1);
  EXPECT_FLOAT_EQ(vgGetParameterf(path, VG_PATH_SCALE), 1.0f);
  vgSetParameteri(path, VG_PATH_NUM_COORDS, 3);  // read-only: no error, no change
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(vgGetParameteri(path, VG_PATH_NUM_COORDS), 8);
  EXPECT_EQ(vgGetParameteri(VG_INVALID_HANDLE, VG_PATH_NUM_COORDS), 0);
  EXPECT_EQ(vgGetError(), VG_BAD_HANDLE_ERROR);
  vgDestroyPath(path);
  vgDestroyPaint(paint);
}

TEST_F(Pixmap, MatricesAndState) {
  const float m[9] = {2, 0, 5, 0, 3, 6, 4, 7, 9};
  vgLoadMatrix(m);
  float r[9];
  vgGetMatrix(r);
  // Path matrices are affine: the last row is forced to 0 0 1.
  const float want[9] = {2, 0, 0, 0, 3, 0, 4, 7, 1};
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(r[i], want[i]) << i;
  vgTranslate(1, 1);
  vgGetMatrix(r);
  EXPECT_FLOAT_EQ(r[6], 6);
  EXPECT_FLOAT_EQ(r[7], 10);
  vgSeti(VG_FILL_RULE, 12345);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
  vgSeti(VG_FILL_RULE, VG_NON_ZERO);
  EXPECT_EQ(vgGeti(VG_FILL_RULE), VG_NON_ZERO);
  vgSetf(VG_STROKE_LINE_WIDTH, 2.5f);
  EXPECT_FLOAT_EQ(vgGetf(VG_STROKE_LINE_WIDTH), 2.5f);
  EXPECT_EQ(vgGetVectorSize(VG_CLEAR_COLOR), 4);
  VGPaint p = vgCreatePaint();
  vgSetColor(p, 0x11223344u);
  EXPECT_EQ(vgGetColor(p), 0x11223344u);
  vgDestroyPaint(p);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // Out of memory stays distinct from other errors.
  EXPECT_EQ(vgCreateImage(VG_sRGBA_8888, 5000, 5000, VG_IMAGE_QUALITY_BETTER), VG_INVALID_HANDLE);
  EXPECT_EQ(vgGetError(), VG_ILLEGAL_ARGUMENT_ERROR);
}

TEST_F(Pixmap, ClientImageSurfaceAndLocks) {
  VGImage img = vgCreateImage(VG_sRGBA_8888_PRE, 8, 8, VG_IMAGE_QUALITY_BETTER);
  VGContext owner = nullptr;
  VGboolean isImage = VG_FALSE, inUse = VG_TRUE, linear = VG_TRUE, pre = VG_FALSE;
  VGint w = 0, h = 0, r = 0, g = 0, b = 0, a = 0, l = 0;
  ASSERT_EQ(vgPrivImageInfoGet(&owner, img, &isImage, &inUse, &w, &h, &linear, &pre, &r, &g, &b, &a, &l), VG_TRUE);
  EXPECT_EQ(isImage, VG_TRUE);
  EXPECT_EQ(owner, ctx);
  EXPECT_EQ(inUse, VG_FALSE);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(linear, VG_FALSE);
  EXPECT_EQ(pre, VG_TRUE);
  EXPECT_EQ(a, 8);
  EXPECT_EQ(vgPrivImageInfoGet(&owner, 12345, &isImage, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
            VG_FALSE);
  EXPECT_EQ(isImage, VG_FALSE);

  VGSurface s = vgCreateSurfaceFromClient(img, 8, 8, EGL_VG_COLORSPACE_sRGB, VG_FALSE);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vgPrivImageLock(ctx, img, s), VG_TRUE);
  EXPECT_EQ(vgPrivImageLock(ctx, img, s), VG_FALSE);
  EXPECT_EQ(vgPrivImageInUseByOpenVG(ctx, img), VG_TRUE);
  uint32_t tmp[64];
  vgGetImageSubData(img, tmp, 32, VG_sRGBA_8888, 0, 0, 8, 8);
  EXPECT_EQ(vgGetError(), VG_IMAGE_IN_USE_ERROR);
  // Drawing into the image through its surface.
  ASSERT_EQ(vgMakeCurrent(ctx, s), VG_TRUE);
  const float green[] = {0, 1, 0, 1};
  vgSetfv(VG_CLEAR_COLOR, 4, green);
  vgClear(0, 0, 2, 2);
  ASSERT_EQ(vgMakeCurrent(ctx, surf), VG_TRUE);
  EXPECT_EQ(vgPrivImageUnlock(ctx, img, s), VG_TRUE);
  EXPECT_EQ(vgDestroySurface(s), VG_TRUE);
  EXPECT_EQ(vgPrivImageInUseByOpenVG(ctx, img), VG_FALSE);
  vgGetImageSubData(img, tmp, 32, VG_sRGBA_8888, 0, 0, 8, 8);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  EXPECT_EQ(tmp[0], 0x00FF00FFu);   // VG row 0 is the first data row
  EXPECT_EQ(tmp[2], 0u);
  vgDestroyImage(img);
}

TEST_F(Pixmap, UtilityShapesWithArcs) {
  VGPaint paint = vgCreatePaint();
  vgSetColor(paint, 0xFFFFFFFFu);
  vgSetPaint(paint, VG_FILL_PATH);
  VGPath e = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  // An ellipse 30 wide and 16 high around (20, 20).
  EXPECT_EQ(vguEllipse(e, 20, 20, 30, 16), VGU_NO_ERROR);
  vgDrawPath(e, VG_FILL_PATH);
  EXPECT_EQ(alpha(at(20, 20)), 255u);
  EXPECT_EQ(alpha(at(33, 20)), 255u);  // near the right end (35)
  EXPECT_EQ(alpha(at(20, 26)), 255u);  // near the top (28)
  EXPECT_EQ(alpha(at(20, 30)), 0u);
  EXPECT_EQ(alpha(at(33, 26)), 0u);    // outside, by the corner of the bounding box
  EXPECT_EQ(alpha(at(3, 20)), 0u);
  // A rounded rectangle from (40, 4) to (60, 24) with corner radius 5.
  VGPath r = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, VG_PATH_CAPABILITY_ALL);
  EXPECT_EQ(vguRoundRect(r, 40, 4, 20, 20, 10, 10), VGU_NO_ERROR);
  vgDrawPath(r, VG_FILL_PATH);
  EXPECT_EQ(alpha(at(50, 14)), 255u);
  EXPECT_EQ(alpha(at(40, 14)), 255u);  // the straight left edge
  EXPECT_EQ(alpha(at(40, 4)), 0u);     // the rounded-off corner
  EXPECT_EQ(alpha(at(59, 23)), 0u);
  float x, y, w, h;
  vgPathBounds(r, &x, &y, &w, &h);
  EXPECT_NEAR(x, 40, 0.01);
  EXPECT_NEAR(w, 20, 0.01);
  EXPECT_EQ(vgGetError(), VG_NO_ERROR);
  // A path without the append capability refuses.
  VGPath ro = vgCreatePath(VG_PATH_FORMAT_STANDARD, VG_PATH_DATATYPE_F, 1, 0, 0, 0, 0);
  EXPECT_EQ(vguRect(ro, 0, 0, 4, 4), VGU_PATH_CAPABILITY_ERROR);
  EXPECT_EQ(vguLine(12345, 0, 0, 1, 1), VGU_BAD_HANDLE_ERROR);
  vgDestroyPath(e);
  vgDestroyPath(r);
  vgDestroyPath(ro);
  vgDestroyPaint(paint);
}

}  // namespace
