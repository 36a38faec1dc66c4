// Native OpenVG glyphs of FreeType faces over the root task's EGL and
// OpenVG, reached through the root's own service table: paths and images,
// their registration in the instance's VG font, drawing into OpenVG
// contexts, the engine's EGL context made current around VG work, and a VG
// error on registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <memory>
#include <vector>

#include "fonttest.h"
#include "nativedk/runtime.h"
#include "ndk/graphicsinit.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/rootgraphics.h"
#include "vornfreetype/freetype.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/openvggraphicscontext.h"
#include "vornrender/renderingengine.h"

namespace root {
// Declared by hand for TearDown, which calls it last, once the surfaces, the contexts and the
// engine are gone.
void eglResetForTestsZav();
}

namespace {

using namespace VornRender;
namespace rt = ndk::rt;

constexpr const char* KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A writable copy of the root's table, so that two of its entries can be replaced while the root's
// own stays as it is. It is a global because its address is what gets bound.
ndk::_u2r_thunk_table gTable;
ndk::vgGetError_func gRealGetError = nullptr;
ndk::vgSetGlyphToPath_func gRealSetGlyphToPath = nullptr;
bool gFailNextGlyph = false;  // the check after the next registration reports an error
// Set by a registration and used up by the next error check. With two flags, error checks made
// before the registration cannot consume the failure that a test asked for.
bool gArmed = false;
int gRegistrations = 0;

// Stands in for the table's entry: it counts the call, moves a requested failure from
// gFailNextGlyph to gArmed and still performs the real registration, so only the error reported
// afterwards is false.
void SetGlyphToPath(ndk::VGFont f, ndk::VGuint i, ndk::VGPath p, ndk::VGboolean h, const ndk::VGfloat* o,
                    const ndk::VGfloat* e) {
  ++gRegistrations;
  gArmed = gFailNextGlyph;
  gFailNextGlyph = false;
  gRealSetGlyphToPath(f, i, p, h, o, e);
}
ndk::VGErrorCode GetError() {
  // The real error is fetched even when it will be replaced, because reading it also clears it;
  // left pending, it would turn up in a later check.
  const ndk::VGErrorCode real = gRealGetError();
  if (gArmed) {
    gArmed = false;
    return 0x1002;  // out of memory
  }
  return real;
}

class FreeTypeVg : public ::testing::Test {
 protected:
  // Runs once for the suite. The real entries must be saved before the wrappers overwrite them, or
  // each wrapper would call itself.
  static void SetUpTestSuite() {
    sim::drivers::register_all();
    root::init_thunks();
    std::memcpy(&gTable, root::p_u2r_table, sizeof gTable);
    gRealGetError = gTable.vgGetError;
    gRealSetGlyphToPath = gTable.vgSetGlyphToPath;
    gTable.vgGetError = GetError;
    gTable.vgSetGlyphToPath = SetGlyphToPath;
    rt::bind_service_table(&gTable);
  }

  void SetUp() override {
    if (!std::ifstream(KDejaVu).good()) GTEST_SKIP() << "DejaVu Sans is missing";
    sim::drivers::rootgraphics::set_mode(sim::drivers::rootgraphics::Mode::Perform);
    ndk::graphicsInit_t rec{0, std::malloc, std::realloc, std::free, std::malloc, std::free};
    rt::GraphicsInit(&rec);
    // eglCreateContext makes contexts for the API bound at that moment, so this has to come before
    // MakeSurface.
    ASSERT_EQ(rt::eglBindAPI(0x30A1), 1u);
    dpy_ = rt::eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(uintptr_t(255)));
    ASSERT_EQ(rt::eglInitialize(dpy_, nullptr, nullptr), 1u);
    int32_t err = 0;
    engine_ = CRenderingEngine::New(&err);
    ASSERT_NE(engine_, nullptr);
    driver_.reset(CFreeTypeRasterizer::New(&err));
    ASSERT_NE(driver_, nullptr);
    bytes_ = FontTest::ReadFile(KDejaVu);
    data_ = VornBase::CMemoryData::Create(bytes_.data(), int32_t(bytes_.size()), false);
    resource_.reset(driver_->CreateFontResource(&err, engine_, data_));
    ASSERT_NE(resource_, nullptr) << err;
    // These are globals and outlive the fixture, so every test starts with no failure pending and
    // a count of zero.
    gFailNextGlyph = gArmed = false;
    gRegistrations = 0;
  }
  // Takes things down from the dependent to the depended on: glyphs, resource, the data it was
  // made from, then the driver. It also runs after a skipped or failed SetUp, hence the check of
  // dpy_; the other members may still be null or empty.
  void TearDown() override {
    glyphs_.clear();
    resource_.reset();
    delete data_;
    driver_.reset();
    // EGL puts off destroying a surface or context while it is current, so nothing may be current
    // when the loops below run.
    if (dpy_) rt::eglMakeCurrent(dpy_, nullptr, nullptr, nullptr);
    for (auto s : surfaces_) rt::eglDestroySurface(dpy_, s);
    for (auto c : contexts_) rt::eglDestroyContext(dpy_, c);
    delete engine_;
    root::eglResetForTestsZav();
  }

  // Hands back a pbuffer surface of w by h and a context, and records both for TearDown. A failed
  // ASSERT here leaves only this helper; the calling test goes on.
  void MakeSurface(int w, int h, ndk::EGLSurface* s, ndk::EGLContext* c) {
    ndk::EGLConfig config = reinterpret_cast<ndk::EGLConfig>(uintptr_t(4));
    const ndk::EGLint attrs[] = {0x3057, w, 0x3056, h, 0x3038};
    *s = rt::eglCreatePbufferSurface(dpy_, config, attrs);
    *c = rt::eglCreateContext(dpy_, config, nullptr, nullptr);
    ASSERT_NE(*s, nullptr);
    ASSERT_NE(*c, nullptr);
    surfaces_.push_back(*s);
    contexts_.push_back(*c);
  }

  CFreeTypeTypeface* Face() { return static_cast<CFreeTypeTypeface*>(resource_->At(0)); }
  // Asks for the face under its own name and style. The rendering word carries the request for
  // native glyphs in 0x8000 and an effect code under the mask 0x7F00: 0x8000 | 0x1200 asks for
  // both.
  void Prepare(int32_t size, uint32_t rendering) {
    VornBase::TFontSpec spec;
    spec.iName = Face()->iSpec.iName;
    spec.iStyle = Face()->iSpec.iStyle;
    spec.iSize = size;
    spec.iWords[0] = int32_t(rendering);
    spec.iWords[4] = 1;  // no hinting
    Face()->Prepare(engine_, spec, engine_->NewStamp());
  }
  // The fixture owns the glyph through glyphs_, so callers only borrow the pointer, and it dangles
  // after glyphs_.clear(). A null result is passed on and not stored.
  CGlyph* Glyph(int32_t code, int32_t* err, uint32_t* applied) {
    *applied = 0;
    CGlyph* g = Face()->CreateGlyph(err, engine_, code, 0, 0, applied);
    if (g) {
      // The glyph comes straight from CreateGlyph, not through a font handle, so the helper puts
      // the code in its key before the glyph is registered.
      g->iKey[0] = code;
      glyphs_.emplace_back(g);
    }
    return g;
  }

  ndk::EGLDisplay dpy_ = nullptr;
  CRenderingEngine* engine_ = nullptr;
  std::unique_ptr<CFreeTypeRasterizer> driver_;
  std::vector<uint8_t> bytes_;
  VornBase::CMemoryData* data_ = nullptr;
  std::unique_ptr<CFontResource> resource_;
  std::vector<std::unique_ptr<CGlyph>> glyphs_;
  std::vector<ndk::EGLSurface> surfaces_;
  std::vector<ndk::EGLContext> contexts_;
};

TEST_F(FreeTypeVg, PathGlyphsRegisterInTheInstanceFont) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(64, 64, &s, &ctx);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, s, s, ctx), 1u);
  Prepare(24, 0x8000);
  EXPECT_NE(Face()->iFlags & KTypefaceNativeGlyphs, 0u);
  int32_t err = 0;
  uint32_t applied = 0;
  CGlyph* a = Glyph('A', &err, &applied);
  ASSERT_NE(a, nullptr) << err;
  EXPECT_EQ(a->NativeType(), KNativeVGPathGlyph);
  EXPECT_EQ(applied & 0x8000, 0x8000u);
  auto* path = static_cast<COpenVGPathGlyph*>(a);
  ASSERT_NE(path->iPath, ndk::VGPath(0));
  // At size 24 the expected width is 24 / 32 = 0.75.
  EXPECT_FLOAT_EQ(path->iStrokeWidth, 24.0f / 32);
  // Advances are 16.16 fixed point, so this asks for more than ten pixels.
  EXPECT_GT(a->iMetrics.advance, 10 << 16);

  // Not registered yet: drawn at once as a path; a bitmap context is not
  // an OpenVG context.
  COpenVGGraphicsContext vg(engine_, dpy_, ctx, s);
  ASSERT_EQ(vg.BeginDraw(), 0);
  EXPECT_EQ(a->Draw(&vg, 5, 30), 0);
  EXPECT_EQ(vg.BatchCount(), 0);
  CBitmapGraphicsContext bitmapContext(engine_);
  EXPECT_EQ(a->Draw(&bitmapContext, 0, 0), KErrNotSupported);

  CFontInstanceData* data = Face()->NativeGlyphInfo(&err, nullptr, a);
  ASSERT_EQ(err, 0);
  ASSERT_NE(data, nullptr);
  // A null instance passed to NativeGlyphInfo yields a new one that the caller must delete. It
  // goes at the end of the test, before TearDown runs, which is why the glyphs are cleared by hand
  // first.
  std::unique_ptr<CFontInstanceData> owned(data);
  const ndk::VGFont font = static_cast<CFreeTypeInstanceData*>(data)->iFont;
  EXPECT_NE(font, ndk::VGFont(0));
  EXPECT_EQ(path->iPath, ndk::VGPath(0)) << "the font holds the path now";
  EXPECT_EQ(path->iFont, font);
  CGlyph* b = Glyph('B', &err, &applied);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Face()->NativeGlyphInfo(&err, data, b), data) << "one font per instance";
  // One for A and one for B; drawing A earlier as a plain path registered nothing.
  EXPECT_EQ(gRegistrations, 2);
  // Registered glyphs go into the batch.
  EXPECT_EQ(a->Draw(&vg, 5, 30), 0);
  EXPECT_EQ(b->Draw(&vg, 20, 30), 0);
  EXPECT_EQ(vg.BatchCount(), 2);
  ASSERT_EQ(vg.EndDraw(), 0);
  glyphs_.clear();  // the glyphs clear themselves from the font before it goes
}

TEST_F(FreeTypeVg, ImageGlyphsTakeTheEffectsFirst) {
  ndk::EGLSurface s;
  ndk::EGLContext ctx;
  MakeSurface(64, 64, &s, &ctx);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, s, s, ctx), 1u);
  Prepare(20, 0x8000 | 0x1200);
  int32_t err = 0;
  uint32_t applied = 0;
  CGlyph* o = Glyph('O', &err, &applied);
  ASSERT_NE(o, nullptr) << err;
  EXPECT_EQ(o->NativeType(), KNativeVGImageGlyph);
  auto* image = static_cast<COpenVGImageGlyph*>(o);
  EXPECT_NE(image->iImage, ndk::VGImage(0));
  EXPECT_EQ(image->iBitmap, nullptr) << "the bitmap became the image";
  EXPECT_GT(o->iMetrics.width, 8);
  // Code 0x1200 (a blur) was carried out before the image was made: the
  // metrics are those of the larger effect bitmap.
  EXPECT_EQ(applied & 0x7F00, 0x1200u);
  std::unique_ptr<CFontInstanceData> data(Face()->NativeGlyphInfo(&err, nullptr, o));
  ASSERT_EQ(err, 0);
  EXPECT_EQ(image->iImage, ndk::VGImage(0));
  EXPECT_NE(image->iFont, ndk::VGFont(0));
  glyphs_.clear();
}

TEST_F(FreeTypeVg, AVgErrorOnRegistrationRestoresTheEglContext) {
  ndk::EGLSurface ours, theirs;
  ndk::EGLContext oursCtx, theirsCtx;
  MakeSurface(32, 32, &ours, &oursCtx);
  MakeSurface(16, 16, &theirs, &theirsCtx);
  // The engine gets one context while another is made current, as in an application with its own
  // EGL state. The checks below expect that other context back after each piece of VG work.
  ASSERT_EQ(engine_->SetEGLEnvironment(TEGLRecord{dpy_, ours, ours, oursCtx}), 0);
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, theirs, theirs, theirsCtx), 1u);
  Prepare(24, 0x8000);
  int32_t err = 0;
  uint32_t applied = 0;
  CGlyph* a = Glyph('A', &err, &applied);
  ASSERT_NE(a, nullptr) << err;
  EXPECT_EQ(rt::eglGetCurrentContext(), theirsCtx) << "the path was made in the engine's context";
  // This first registration must succeed, so that the failure below meets an instance that already
  // has a font.
  std::unique_ptr<CFontInstanceData> data(Face()->NativeGlyphInfo(&err, nullptr, a));
  ASSERT_EQ(err, 0);
  CGlyph* b = Glyph('B', &err, &applied);
  ASSERT_NE(b, nullptr);
  // Set only now, as the next registration takes it: registering B arms the wrapper, the error
  // check after it reads 0x1002, and NativeGlyphInfo answers with KErrOpenVG.
  gFailNextGlyph = true;
  EXPECT_EQ(Face()->NativeGlyphInfo(&err, data.get(), b), data.get()) << "the instance keeps its font";
  EXPECT_EQ(err, KErrOpenVG);
  EXPECT_NE(static_cast<COpenVGPathGlyph*>(b)->iPath, ndk::VGPath(0)) << "the glyph keeps its path";
  EXPECT_EQ(static_cast<COpenVGPathGlyph*>(b)->iFont, ndk::VGFont(0));
  EXPECT_EQ(rt::eglGetCurrentContext(), theirsCtx);
  // Both surface queries are checked, since a restored context alone would not show that its
  // surfaces came back too.
  EXPECT_EQ(rt::eglGetCurrentSurface(0x3059), theirs);
  EXPECT_EQ(rt::eglGetCurrentSurface(0x305A), theirs);
  // With nothing current, the engine's context stays current.
  ASSERT_EQ(rt::eglMakeCurrent(dpy_, nullptr, nullptr, nullptr), 1u);
  { TEGLContextSwitch current(engine_); }
  EXPECT_EQ(rt::eglGetCurrentContext(), oursCtx);
  glyphs_.clear();
}

}  // namespace
