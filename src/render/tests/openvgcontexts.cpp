// The OpenVG graphics contexts over the root task's EGL and OpenVG, reached
// through the root's own service table as the host reaches it. Some slots
// of that table are wrapped to record what the contexts ask of OpenVG (and
// to make calls fail); glyph outlines drawn through OpenVG are compared with
// those drawn by the bitmap context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "contexttest.h"
#include "ftglyphs.h"
#include "nativedk/runtime.h"
#include "ndk/graphicsinit.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/openvg.h"
#include "sim/rootgraphics.h"
#include "testutil.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/openvggraphicscontext.h"
#include "vornrender/renderer.h"
#include "vornrender/renderingengine.h"

namespace root {
void eglResetForTestsZav();
}

namespace {

using namespace VornRender;
namespace rt = ndk::rt;
namespace vg = sim::openvg;

// ---- the wrapped table ----

constexpr unsigned KSlots = sizeof(ndk::_u2r_thunk_table) / sizeof(void*);
void* gReal[KSlots];
ndk::_u2r_thunk_table gTable;
int gVgCalls = 0;  // calls of any OpenVG slot

template <unsigned Slot, typename F>
struct Counted {
  static constexpr F value = nullptr;
};
template <unsigned Slot, typename R, typename... A>
struct Counted<Slot, R (*)(A...)> {
  static R call(A... a) {
    ++gVgCalls;
    return reinterpret_cast<R (*)(A...)>(gReal[Slot])(a...);
  }
  static constexpr R (*value)(A...) = &call;
};

#define REAL(member) reinterpret_cast<ndk::member##_func>(gReal[SlotOf_##member])

// Slot numbers of the wrapped members.
#define NDK_SLOT_ENUM(slot, result, member, params, impl) SlotOf_##member = slot,
enum : unsigned { NDK_THUNK_DEFS(NDK_SLOT_ENUM) };
#undef NDK_SLOT_ENUM

struct TGlyphCall {
  ndk::VGFont font;
  std::vector<uint32_t> indices;
  std::vector<float> adjustX, adjustY;
  ndk::VGbitfield modes;
  float origin[2];
};
std::vector<TGlyphCall> gGlyphCalls;
std::vector<ndk::VGbitfield> gPathDraws;
struct TSubData {
  const void* data;
  ndk::VGint stride, format, width, height;
  std::vector<uint8_t> firstRow;
};
std::vector<TSubData> gSubData;
ndk::VGErrorCode gInjectedError = 0;
bool gFailCreatePath = false;
bool gFailMakeCurrent = false;

void RecordDrawGlyphs(ndk::VGFont font, ndk::VGint n, const ndk::VGuint* indices, const ndk::VGfloat* ax,
                      const ndk::VGfloat* ay, ndk::VGbitfield modes, ndk::VGboolean hint) {
  TGlyphCall c{font, {indices, indices + n}, {ax, ax + n}, {ay, ay + n}, modes, {0, 0}};
  REAL(vgGetfv)(0x1122, 2, c.origin);
  gGlyphCalls.push_back(c);
  REAL(vgDrawGlyphs)(font, n, indices, ax, ay, modes, hint);
}
void RecordDrawPath(ndk::VGPath path, ndk::VGbitfield modes) {
  gPathDraws.push_back(modes);
  REAL(vgDrawPath)(path, modes);
}
void RecordImageSubData(ndk::VGImage image, const void* data, ndk::VGint stride, ndk::VGImageFormat format,
                        ndk::VGint x, ndk::VGint y, ndk::VGint w, ndk::VGint h) {
  const uint8_t* d = static_cast<const uint8_t*>(data);
  gSubData.push_back({data, stride, ndk::VGint(format), w, h, {d, d + (stride < 16 ? stride : 16)}});
  REAL(vgImageSubData)(image, data, stride, format, x, y, w, h);
}
ndk::VGErrorCode InjectError() {
  const ndk::VGErrorCode real = REAL(vgGetError)();
  if (gInjectedError) {
    const ndk::VGErrorCode e = gInjectedError;
    gInjectedError = 0;
    return e;
  }
  return real;
}
ndk::VGPath MaybeCreatePath(ndk::VGint f, ndk::VGPathDatatype t, ndk::VGfloat s, ndk::VGfloat b, ndk::VGint n,
                            ndk::VGint c, ndk::VGbitfield cap) {
  ++gVgCalls;
  if (gFailCreatePath) return 0;
  return REAL(vgCreatePath)(f, t, s, b, n, c, cap);
}
ndk::EGLBoolean MaybeMakeCurrent(ndk::EGLDisplay d, ndk::EGLSurface draw, ndk::EGLSurface read, ndk::EGLContext c) {
  if (gFailMakeCurrent) return 0;
  return REAL(eglMakeCurrent)(d, draw, read, c);
}

class VgContexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sim::drivers::register_all();
    root::init_thunks();
    std::memcpy(gReal, root::p_u2r_table, sizeof gReal);
    std::memcpy(&gTable, root::p_u2r_table, sizeof gTable);
#define WRAP(slot, result, member, params, impl) \
  if (slot >= 99 && slot <= 194) gTable.member = Counted<slot, ndk::member##_func>::value;
    NDK_THUNK_DEFS(WRAP)
#undef WRAP
    gTable.vgDrawGlyphs = RecordDrawGlyphs;
    gTable.vgDrawPath = RecordDrawPath;
    gTable.vgImageSubData = RecordImageSubData;
    gTable.vgGetError = InjectError;
    gTable.vgCreatePath = MaybeCreatePath;
    gTable.eglMakeCurrent = MaybeMakeCurrent;
    rt::bind_service_table(&gTable);
  }

  void SetUp() override {
    sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Perform);
    ndk::graphicsInit_t rec{0, std::malloc, std::realloc, std::free, std::malloc, std::free};
    rt::GraphicsInit(&rec);
    ASSERT_EQ(rt::eglBindAPI(0x30A1), 1u);
    dpy_ = rt::eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(uintptr_t(255)));
    ASSERT_NE(dpy_, nullptr);
    ASSERT_EQ(rt::eglInitialize(dpy_, nullptr, nullptr), 1u);
    int32_t err;
    engine_ = CRenderingEngine::New(&err);
    ASSERT_NE(engine_, nullptr);
    gGlyphCalls.clear();
    gPathDraws.clear();
    gSubData.clear();
    gInjectedError = 0;
    gFailCreatePath = gFailMakeCurrent = false;
  }
  void TearDown() override {
    rt::eglMakeCurrent(dpy_, nullptr, nullptr, nullptr);
    for (auto s : surfaces_) rt::eglDestroySurface(dpy_, s);
    for (auto c : contexts_) rt::eglDestroyContext(dpy_, c);
    delete engine_;
    root::eglResetForTestsZav();
  }

  // A window-less drawing surface of its own with a context, both current
  // on the thread; OpenVG's user space is y-down like the engine's.
  void MakeSurface(int w, int h, ndk::EGLSurface* s, ndk::EGLContext* c) {
    ndk::EGLConfig config = reinterpret_cast<ndk::EGLConfig>(uintptr_t(4));
    const ndk::EGLint attrs[] = {0x3057, w, 0x3056, h, 0x3038};  // EGL_WIDTH, EGL_HEIGHT
    *s = rt::eglCreatePbufferSurface(dpy_, config, attrs);
    *c = rt::eglCreateContext(dpy_, config, nullptr, nullptr);
    ASSERT_NE(*s, nullptr);
    ASSERT_NE(*c, nullptr);
    surfaces_.push_back(*s);
    contexts_.push_back(*c);
    ASSERT_EQ(rt::eglMakeCurrent(dpy_, *s, *s, *c), 1u);
    const float flip[9] = {1, 0, 0, 0, -1, 0, 0, float(h), 1};
    for (ndk::VGint m : {0x1400, 0x1401, 0x1404}) {
      rt::vgSeti(0x1100, m);
      rt::vgLoadMatrix(flip);
    }
    rt::vgSeti(0x1100, 0x1400);
    const float clear[4] = {0, 0, 0, 0};
    rt::vgSetfv(0x1121, 4, clear);  // VG_CLEAR_COLOR
    rt::vgClear(0, 0, w, h);
  }
  // The surface's alpha, top row first.
  std::vector<uint8_t> ReadAlpha(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * h);
    rt::vgReadPixels(px.data(), w * 4, vg::VG_sRGBA_8888, 0, 0, w, h);
    std::vector<uint8_t> a(px.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) a[size_t(h - 1 - y) * w + x] = uint8_t(px[size_t(y) * w + x] & 0xFF);
    return a;
  }

  ndk::EGLDisplay dpy_ = nullptr;
  CRenderingEngine* engine_ = nullptr;
  std::vector<ndk::EGLSurface> surfaces_;
  std::vector<ndk::EGLContext> contexts_;
};

TEST_F(VgContexts, BeginAndEndRestoreWhatWasCurrent) {
  ndk::EGLSurface ours, theirs;
  ndk::EGLContext oursCtx, theirsCtx;
  MakeSurface(16, 16, &ours, &oursCtx);
  MakeSurface(8, 8, &theirs, &theirsCtx);
  // The owner's state: some VG parameters of its own.
  rt::vgSeti(0x1111, 0x1702);  // square caps
  rt::vgSetf(0x1110, 2.5f);
  const float origin[2] = {3, 4};
  rt::vgSetfv(0x1122, 2, origin);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, ours, ours, oursCtx), 1u);
  rt::vgSeti(0x1111, 0x1702);
  rt::vgSetf(0x1110, 2.5f);
  rt::vgSetfv(0x1122, 2, origin);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, theirs, theirs, theirsCtx), 1u);

  COpenVGGraphicsContext c(engine_, dpy_, oursCtx, ours);
  EXPECT_EQ(c.DirtyBits(), 0);
  EXPECT_EQ(c.Kind(), KContextOpenVG);
  EXPECT_EQ(c.EndDraw(), KErrBadArgument);
  ASSERT_EQ(c.BeginDraw(), 0);
  EXPECT_EQ(rt::eglGetCurrentContext(), oursCtx);
  EXPECT_EQ(rt::vgGeti(0x1111), 0x1701);  // round caps and joins while begun
  EXPECT_EQ(rt::vgGeti(0x1112), 0x1801);
  EXPECT_EQ(rt::vgGeti(0x1105), 0x1F02);  // stencil images
  EXPECT_EQ(c.BeginDraw(), KErrBadArgument);
  EXPECT_TRUE(c.Began());
  ASSERT_EQ(c.EndDraw(), 0);
  // Our parameters are back, and the other context with its surfaces.
  EXPECT_EQ(rt::vgGeti(0x1111), 0x1702);
  EXPECT_EQ(rt::vgGetf(0x1110), 2.5f);
  float o[2];
  rt::vgGetfv(0x1122, 2, o);
  EXPECT_EQ(o[0], 3.0f);
  EXPECT_EQ(o[1], 4.0f);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, theirs, theirs, theirsCtx), 1u);  // (the check switched)
  ASSERT_EQ(c.BeginDraw(), 0);
  ASSERT_EQ(c.EndDraw(), 0);
  EXPECT_EQ(rt::eglGetCurrentContext(), theirsCtx);
  EXPECT_EQ(rt::eglGetCurrentSurface(0x3059), theirs);
  EXPECT_EQ(rt::eglGetCurrentSurface(0x305A), theirs);
  // With nothing current, ours stays current.
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, nullptr, nullptr, nullptr), 1u);
  ASSERT_EQ(c.BeginDraw(), 0);
  ASSERT_EQ(c.EndDraw(), 0);
  EXPECT_EQ(rt::eglGetCurrentContext(), oursCtx);
}

TEST_F(VgContexts, BeginDrawRefusesWhenTheContextCannotBeMadeCurrent) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(8, 8, &s, &ctx);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, nullptr, nullptr, nullptr), 1u);
  COpenVGGraphicsContext c(engine_, dpy_, ctx, s);
  gFailMakeCurrent = true;
  EXPECT_EQ(c.BeginDraw(), KErrOpenVG);
  gFailMakeCurrent = false;
  EXPECT_FALSE(c.Began());
  EXPECT_EQ(c.EndDraw(), KErrBadArgument);
  EXPECT_EQ(c.BeginDraw(), 0);
  EXPECT_EQ(c.EndDraw(), 0);
}

TEST_F(VgContexts, GlyphsAreBatchedFortyEightAtATime) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(64, 64, &s, &ctx);
  ndk::VGFont font = rt::vgCreateFont(4);
  ndk::VGFont other = rt::vgCreateFont(4);
  COpenVGGraphicsContext c(engine_, dpy_, ctx, s);
  ASSERT_EQ(c.BeginDraw(), 0);
  // 49 glyphs of one font, advancing 10 each; the fifth sits 2 further
  // right and 1 lower than its predecessor's advance says.
  for (int i = 0; i < 49; ++i) {
    const float x = 5 + 10.0f * float(i) + (i >= 4 ? 2 : 0), y = 20 + (i == 4 ? 1 : 0);
    ASSERT_EQ(c.AddGlyph(font, uint32_t(i), x, y, 1, 0, 0, 10), 0);
  }
  ASSERT_EQ(gGlyphCalls.size(), 1u);
  EXPECT_EQ(gGlyphCalls[0].indices.size(), 48u);
  EXPECT_EQ(gGlyphCalls[0].origin[0], 5.0f);
  EXPECT_EQ(gGlyphCalls[0].origin[1], 20.0f);
  EXPECT_EQ(gGlyphCalls[0].modes, 2u);  // fill
  EXPECT_EQ(gGlyphCalls[0].adjustX[3], 2.0f);
  EXPECT_EQ(gGlyphCalls[0].adjustY[3], 1.0f);
  EXPECT_EQ(gGlyphCalls[0].adjustY[4], -1.0f);  // and back to the line
  EXPECT_EQ(gGlyphCalls[0].adjustX[4], 0.0f);
  EXPECT_EQ(gGlyphCalls[0].adjustX[47], 0.0f);
  EXPECT_EQ(c.BatchCount(), 1);
  // Another font, another paint mode or another stroke width flushes first.
  ASSERT_EQ(c.AddGlyph(other, 1, 0, 0, 1, 0, 0, 5), 0);
  ASSERT_EQ(c.AddGlyph(other, 2, 5, 0, 1, 1, 1.5f, 5), 0);
  ASSERT_EQ(c.AddGlyph(other, 3, 10, 0, 1, 1, 2.0f, 5), 0);
  ASSERT_EQ(c.AddGlyph(other, 4, 15, 0, 1, 1, 2.0f, 5), 0);
  ASSERT_EQ(gGlyphCalls.size(), 4u);
  EXPECT_EQ(gGlyphCalls[1].indices, std::vector<uint32_t>{48});
  EXPECT_EQ(gGlyphCalls[1].font, font);
  EXPECT_EQ(gGlyphCalls[3].modes, 3u);
  // Nothing to draw adds nothing.
  ASSERT_EQ(c.AddGlyph(other, 5, 20, 0, 0, 0, 0, 5), 0);
  ASSERT_EQ(c.EndDraw(), 0);
  ASSERT_EQ(gGlyphCalls.size(), 5u);
  EXPECT_EQ(gGlyphCalls[4].indices, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(gGlyphCalls[4].origin[0], 10.0f);
  rt::vgDestroyFont(font);
  rt::vgDestroyFont(other);
}

TEST_F(VgContexts, ImagesOfGlyphBitmaps) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(32, 32, &s, &ctx);
  ContextTest::TCountingAllocator heap;
  struct {
    int32_t format;
    int32_t width, height, stride;
    std::vector<uint8_t> data;
    ndk::VGint vgFormat;
    bool copied;
    std::vector<uint8_t> first;
  } cases[] = {
      {KFormat1Bit, 8, 1, 4, {0x80, 0x01, 0xF0, 0x00}, 13, true, {0x01, 0x80, 0x0F, 0x00}},
      {KFormat8Bit, 3, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0}, 11, false, {1, 2, 3, 0}},
      // 32-bit pixels TT RR GG BB: opaque red reaches OpenVG with alpha FF.
      {KFormat32Bit, 1, 1, 4, {0x00, 0xFF, 0x00, 0x00}, vg::VG_sBGRA_8888, true, {0xFF, 0xFF, 0x00, 0x00}},
      // Other layouts are drawn in opaque black into a 32-bit bitmap.
      {KFormat4Bit, 2, 1, 1, {0xF0}, vg::VG_sBGRA_8888, true, {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.format);
    gSubData.clear();
    TBitmap b{k.format, k.width, k.height, k.stride, k.data.data()};
    int32_t err;
    ndk::VGImage image = MakeVGImage(&err, engine_, b);
    ASSERT_NE(image, 0u) << err;
    ASSERT_EQ(gSubData.size(), 1u);
    EXPECT_EQ(gSubData[0].format, k.vgFormat);
    EXPECT_EQ(gSubData[0].width, k.width);
    EXPECT_EQ(gSubData[0].height, k.height);
    EXPECT_EQ(gSubData[0].data != b.data, k.copied);
    EXPECT_EQ(std::vector<uint8_t>(gSubData[0].firstRow.begin(), gSubData[0].firstRow.begin() + k.first.size()),
              k.first);
    rt::vgDestroyImage(image);
    EXPECT_TRUE(heap.live.empty());  // every temporary freed
  }
  // A VG failure gives no image.
  uint8_t px[4] = {0, 0, 0, 0};
  TBitmap b{KFormat8Bit, 1, 1, 4, px};
  gInjectedError = 0x1001;
  int32_t err;
  EXPECT_EQ(MakeVGImage(&err, engine_, b), 0u);
  EXPECT_EQ(err, KErrOpenVG);
  TBitmap empty{KFormat8Bit, 0, 0, 0, px};
  EXPECT_EQ(MakeVGImage(&err, engine_, empty), 0u);
  EXPECT_EQ(err, KErrOpenVG);
}

TEST_F(VgContexts, OutlinesErrorsAndPaintModes) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(32, 32, &s, &ctx);
  COpenVGGraphicsContext c(engine_, dpy_, ctx, s);
  COutline o;
  TestUtil::AddRect(o, 64, 64, 640, 640);
  // Precision above 16: 4 before any OpenVG call.
  gVgCalls = 0;
  EXPECT_EQ(c.DrawOutline(o, 17, 1, 1, nullptr), KErrNotSupported);
  EXPECT_EQ(c.DrawOutline(o, 6, 0, 0, nullptr), 0);
  EXPECT_EQ(gVgCalls, 0);
  // Fill in the foreground colour unless it is invisible, stroke in the
  // background colour likewise.
  struct {
    uint32_t fg, bg;
    int32_t fill, stroke;
    std::vector<ndk::VGbitfield> draws;
  } modes[] = {{0, 0, 1, 0, {2}},           {0, 0, 1, 1, {3}},          {0xFF000000, 0, 1, 1, {1}},
               {0, 0xFF000000, 1, 1, {2}}, {0xFF000000, 0, 1, 0, {}}};
  for (const auto& m : modes) {
    gPathDraws.clear();
    c.SetForegroundColor(m.fg);
    c.SetBackgroundColor(m.bg);
    ASSERT_EQ(c.DrawOutline(o, 6, m.fill, m.stroke, nullptr), 0);
    EXPECT_EQ(gPathDraws, m.draws);
  }
  // The stroke width is the pen's, with round caps and joins, and the
  // owner's values come back afterwards.
  rt::vgSetf(0x1110, 7.0f);
  rt::vgSeti(0x1111, 0x1700);
  c.SetScale(0x30000, 0x30000);
  gPathDraws.clear();
  ASSERT_EQ(c.DrawOutline(o, 6, 0, 1, nullptr), 0);
  EXPECT_EQ(rt::vgGetf(0x1110), 7.0f);
  EXPECT_EQ(rt::vgGeti(0x1111), 0x1700);
  // VG errors: out of memory 1, others 0x52450015; a path that cannot be
  // made 0x52450015 with the stroke parameters restored.
  gInjectedError = 0x1002;
  EXPECT_EQ(c.DrawOutline(o, 6, 1, 0, nullptr), KErrNoMemory);
  gInjectedError = 0x1001;
  EXPECT_EQ(c.DrawOutline(o, 6, 1, 0, nullptr), KErrOpenVG);
  gFailCreatePath = true;
  EXPECT_EQ(c.DrawOutline(o, 6, 1, 1, nullptr), KErrOpenVG);
  gFailCreatePath = false;
  EXPECT_EQ(rt::vgGetf(0x1110), 7.0f);
  EXPECT_EQ(rt::vgGeti(0x1111), 0x1700);
  EXPECT_EQ(rt::vgGetError(), 0u);
}

// Glyph outlines filled through OpenVG cover the same pixels as those the
// bitmap context fills, and so do glyph bitmaps drawn as VG images.
TEST_F(VgContexts, GlyphsMatchTheBitmapContext) {
  if (!FtOracle::Open(FtOracle::FontPath("DejaVuSans.ttf").c_str())) GTEST_SKIP() << "no FreeType or DejaVu font";
  const int w = 360, h = 48;
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(w, h, &s, &ctx);
  TBitmap* reference;
  int32_t err;
  reference = TBitmap::New(&err, KFormat8Bit, w, h, w);
  CBitmapGraphicsContext bitmaps(engine_, reference);
  COpenVGGraphicsContext outlines(engine_, dpy_, ctx, s);
  std::vector<FtOracle::TGlyphOutline> glyphs;
  int x = 2;
  for (const char* p = "Hamburgefonstiv"; *p; ++p) {
    FtOracle::TGlyphOutline g;
    ASSERT_TRUE(FtOracle::Load(uint32_t(*p), 28, &g));
    const int y = 40 - g.ftTop;
    ASSERT_EQ(bitmaps.DrawOutline(*g.outline, 6, 1, nullptr, x * 64, y * 64), 0);
    ASSERT_EQ(outlines.DrawOutline(*g.outline, 6, 1, nullptr, x * 64, y * 64), 0);
    x += g.width + 3;
    glyphs.push_back(g);
  }
  ASSERT_LT(x, w);
  auto iou = [&](const std::vector<uint8_t>& a) {
    int both = 0, either = 0;
    for (int i = 0; i < w * h; ++i) {
      const bool p = a[size_t(i)] >= 128, q = reference->data[i] >= 128;
      both += p && q;
      either += p || q;
    }
    return either ? double(both) / either : 0.0;
  };
  const double outlineIoU = iou(ReadAlpha(w, h));
  EXPECT_GT(outlineIoU, 0.9);

  // The coverage bitmaps, drawn as images while begun (following the glyph
  // matrix), land on the same pixels.
  rt::vgClear(0, 0, w, h);
  ASSERT_EQ(outlines.BeginDraw(), 0);
  x = 2;
  for (auto& g : glyphs) {
    TBitmap* cover = TBitmap::New(&err, KFormat8Bit, g.width, g.height);
    CBitmapGraphicsContext into(engine_, cover);
    ASSERT_EQ(into.FillOutline(*g.outline, nullptr), 0);
    ASSERT_EQ(outlines.DrawBitmap(*cover, x, 40 - g.ftTop), 0);
    x += g.width + 3;
    TBitmap::DeleteRecord(cover);
    FtOracle::Free(&g);
  }
  ASSERT_EQ(outlines.EndDraw(), 0);
  EXPECT_GT(iou(ReadAlpha(w, h)), 0.9);
  TBitmap::DeleteRecord(reference);
  FtOracle::Close();
}

TEST_F(VgContexts, OwnContextDrawsIntoAThirtyTwoBitBitmap) {
  int32_t err;
  CZavOpenVGGraphicsContext* c = CZavOpenVGGraphicsContext::New(&err, engine_);
  ASSERT_NE(c, nullptr) << err;
  EXPECT_EQ(c->Kind(), KContextOpenVG);
  EXPECT_EQ(c->Target(), nullptr);
  // 31 pixels wide, rows of exactly 31 words: the width is not rounded up.
  TBitmap* b = TBitmap::New(&err, KFormat32Bit, 31, 20);
  b->Fill(0);
  c->SetTarget(b);
  ASSERT_EQ(c->Target(), c->Target());
  ASSERT_NE(c->Target(), nullptr);
  EXPECT_EQ(c->Target()->data, b->data);
  ASSERT_NE(c->Surface(), nullptr) << std::hex << rt::eglGetError();
  EXPECT_TRUE(c->ClipRect().SameBounds(VornBase::TRect(0, 0, 31, 20)));
  const float flip[9] = {1, 0, 0, 0, -1, 0, 0, 20, 1};
  rt::vgSeti(0x1100, 0x1400);
  rt::vgLoadMatrix(flip);
  ASSERT_EQ(c->FillRect(VornBase::TRect(2, 3, 10, 8), 1), 0);
  rt::vgFinish();
  // OpenVG drew opaque black words there (the pixmap's premultiplied ARGB).
  uint32_t inside, outside;
  std::memcpy(&inside, b->data + 5 * b->stride + 4 * 4, 4);
  std::memcpy(&outside, b->data + 12 * b->stride + 20 * 4, 4);
  EXPECT_EQ(inside, 0xFF000000u);
  EXPECT_EQ(outside, 0u);
  // Other layouts are not drawn into.
  TBitmap* g = TBitmap::New(&err, KFormat8Bit, 4, 4);
  c->SetTarget(g);
  EXPECT_EQ(c->Target(), nullptr);
  EXPECT_EQ(c->Surface(), nullptr);
  delete c;
  TBitmap::DeleteRecord(b);
  TBitmap::DeleteRecord(g);
}

TEST_F(VgContexts, BitmapContextOfItsOwn) {
  // An RGB565 bitmap of its own, through a 16-bit configuration.
  int32_t err = 0;
  CBitmapOpenVGGraphicsContext* c = CBitmapOpenVGGraphicsContext::New(&err, engine_, KFormatRGB565, 16, 8);
  ASSERT_NE(c, nullptr) << err;
  ASSERT_NE(c->Target(), nullptr);
  EXPECT_EQ(c->Target()->format, KFormatRGB565);
  EXPECT_EQ(c->Target()->width, 16);
  EXPECT_EQ(c->Target()->height, 8);
  EXPECT_NE(c->Surface(), nullptr);
  delete c;
  struct {
    int32_t format;
    int32_t err;
  } cases[] = {{KFormat1Bit, KErrNoEGLConfig},  // a 1-bit pixmap fits no configuration
               {KFormat32Bit, KErrNotSupported},
               {KFormat8Bit, KErrNotSupported},
               {KFormat4Bit, KErrNotSupported}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.format);
    ContextTest::TCountingAllocator heap;
    err = 0;
    EXPECT_EQ(CBitmapOpenVGGraphicsContext::New(&err, engine_, k.format, 16, 16), nullptr);
    EXPECT_EQ(err, k.err);
    EXPECT_TRUE(heap.live.empty());
  }
}

// The renderer's OpenVG kind makes contexts whose own kind is 4: asking
// for it again keeps the entry (and its font).
TEST_F(VgContexts, RendererOpenVGEntries) {
  int32_t err;
  CRenderer* r = CRenderer::New(&err);
  ASSERT_NE(r, nullptr) << err;
  r->SetDecorations(0x01);
  ASSERT_EQ(r->SetContextKind(KRendererOpenVG), 0);
  CGraphicsContext* vg = r->Context();
  ASSERT_NE(vg, nullptr);
  EXPECT_EQ(vg->Kind(), KContextOpenVG);
  TFont font(r->Engine());
  r->GetFont(&font);
  EXPECT_EQ(font.Decorations(), 0u);  // a new entry has a default font
  r->SetDecorations(0x02);
  ASSERT_EQ(r->SetContextKind(KRendererOpenVG), 0);
  EXPECT_EQ(r->Context(), vg);
  r->GetFont(&font);
  EXPECT_EQ(font.Decorations(), 0x02u);
  ASSERT_EQ(r->AddContext(KRendererOpenVG), 0);
  EXPECT_EQ(r->ContextCount(), 2);
  ASSERT_EQ(r->SetContextKind(KRendererBitmap), 0);
  EXPECT_EQ(r->Context()->Kind(), KContextBitmap);
  delete r;
  ReleaseSharedEngine();
}

}  // namespace
