// The renderer over the shared engine: its entries and current index, the
// kinds of context it makes, its registration, the state and drawing calls
// passed to the current pair, and centred text (with the mock font format).
#include <gtest/gtest.h>

#include <vector>

#include "contexttest.h"
#include "mockfont.h"
#include "vornbase/globals.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/renderer.h"
#include "vornrender/renderingengine.h"

namespace {

using namespace VornRender;

// Exercises CRenderer through a fixture that makes a new one for each test. The renderer works on
// the shared engine, so TearDown deletes the renderer first and releases the engine after it, and
// no test inherits engine state from the one before. State and drawing calls go through the
// renderer, and the tests read the result back from its contexts or from the pixels of a target
// bitmap. RendererText extends the set-up with a mock font whose box glyph makes positions easy to
// calculate.
class Renderer : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = -1;
    renderer_ = CRenderer::New(&err);
    ASSERT_NE(renderer_, nullptr) << err;
    EXPECT_EQ(err, 0);
  }
  void TearDown() override {
    delete renderer_;
    ReleaseSharedEngine();
  }
  CRenderer* renderer_ = nullptr;
};

TEST_F(Renderer, StartsWithOneBitmapEntryAndIsRegisteredWhileItLives) {
  EXPECT_EQ(renderer_->Engine(), SharedEngine());
  EXPECT_EQ(renderer_->ContextCount(), 1);
  EXPECT_EQ(renderer_->CurrentIndex(), 0);
  ASSERT_NE(renderer_->Context(), nullptr);
  EXPECT_EQ(renderer_->Context()->Kind(), KContextBitmap);
  EXPECT_EQ(renderer_->Context()->Target(), nullptr);
  EXPECT_EQ(VornBase::GetGlobalPtr(VornBase::KGlobalIdRenderer), renderer_);
  delete renderer_;
  // Cleared so that the delete in TearDown acts on null and does not free the renderer twice.
  renderer_ = nullptr;
  EXPECT_EQ(VornBase::GetGlobalPtr(VornBase::KGlobalIdRenderer), nullptr);
}

TEST_F(Renderer, EntriesAndKinds) {
  CGraphicsContext* first = renderer_->Context();
  EXPECT_EQ(renderer_->AddContext(7), KErrNotSupported);
  EXPECT_EQ(renderer_->ContextCount(), 1);
  ASSERT_EQ(renderer_->AddContext(KRendererBitmap), 0);
  EXPECT_EQ(renderer_->ContextCount(), 2);
  // Indexes outside the list change nothing.
  for (int32_t bad : {2, -1, 100}) {
    EXPECT_EQ(renderer_->SetCurrentIndex(bad), VornBase::KErrIndex) << bad;
    EXPECT_EQ(renderer_->CurrentIndex(), 0);
  }
  ASSERT_EQ(renderer_->SetCurrentIndex(1), 0);
  EXPECT_NE(renderer_->Context(), first);
  // The same kind keeps the entry; an unknown kind fails and keeps it too.
  CGraphicsContext* second = renderer_->Context();
  // Serves as a mark on the entry: it must still be readable through GetFont after both
  // SetContextKind calls, which shows that neither reset the state.
  renderer_->SetDecorations(0x0101);
  EXPECT_EQ(renderer_->SetContextKind(KRendererBitmap), 0);
  EXPECT_EQ(renderer_->Context(), second);
  EXPECT_EQ(renderer_->SetContextKind(5), KErrNotSupported);
  EXPECT_EQ(renderer_->Context(), second);
  TFont font(renderer_->Engine());
  renderer_->GetFont(&font);
  EXPECT_EQ(font.Decorations(), 0x0101u);
  // State calls reach the current entry only.
  renderer_->SetForegroundColor(0x00123456);
  renderer_->SetBackgroundColor(0x00654321);
  renderer_->SetBlendMode(KBlendMaximum);
  renderer_->SetAlpha(99);
  renderer_->SetClipRect(VornBase::TRect(1, 2, 3, 4));
  // 0x20000 is 2.0 in 16.16 fixed point. The pen width of the second context follows it, while the
  // first keeps 0x10000, or 1.0.
  renderer_->SetScale(0x20000);
  EXPECT_EQ(renderer_->ForegroundColor(), 0x00123456u);
  EXPECT_EQ(renderer_->BackgroundColor(), 0x00654321u);
  EXPECT_EQ(renderer_->BlendMode(), KBlendMaximum);
  EXPECT_EQ(renderer_->Alpha(), 99);
  EXPECT_TRUE(renderer_->ClipRect().SameBounds(VornBase::TRect(1, 2, 3, 4)));
  EXPECT_EQ(second->PenWidth(), 0x20000);
  ASSERT_EQ(renderer_->SetCurrentIndex(0), 0);
  EXPECT_EQ(renderer_->ForegroundColor(), 0u);
  EXPECT_EQ(first->PenWidth(), 0x10000);
}

TEST_F(Renderer, DrawingGoesToTheCurrentTarget) {
  ContextTest::TOwnedBitmap t(KFormat8Bit, 20, 10, 20);
  renderer_->SetTarget(&t.bitmap);
  EXPECT_EQ(renderer_->Context()->Target(), &t.bitmap);
  ASSERT_EQ(renderer_->FillRect(VornBase::TRect(2, 2, 6, 4), 1), 0);
  EXPECT_EQ(t.At(2, 2), 255);
  ContextTest::TOwnedBitmap g(KFormat8Bit, 2, 2, 2, 200);
  // A 2 x 2 bitmap placed at (10, 5) covers columns 10 to 11 and rows 5 to 6, so (11, 6) is its
  // last pixel.
  ASSERT_EQ(renderer_->DrawBitmap(g.bitmap, VornBase::TPoint(10, 5)), 0);
  EXPECT_EQ(t.At(11, 6), 200);
  // Line ends are in 1/64 pixel, unlike the whole pixels of FillRect and DrawBitmap. The line runs
  // along the border between rows 7 and 8, so row 8 need only have some coverage, not full.
  ASSERT_EQ(renderer_->DrawLine(VornBase::TPoint(0, 8 * 64), VornBase::TPoint(19 * 64, 8 * 64), 6), 0);
  EXPECT_GT(t.At(10, 8), 0);
}

// Loads the mock font and selects it at size 16 after the base set-up has made the renderer.
class RendererText : public Renderer {
 protected:
  void SetUp() override {
    Renderer::SetUp();
    CRenderingEngine* e = renderer_->Engine();
    while (e->RasterizerCount() > 0) e->RemoveRasterizer(e->Rasterizer(0));
    // The engine's own rasterizers are removed first, which leaves the mock one alone to recognise
    // the font.
    ASSERT_EQ(e->AddRasterizer(MockFont::NewRasterizer(), nullptr), 0);
    MockFont::TSpec spec;
    bytes_ = MockFont::Write(spec);
    CFontResource* r = nullptr;
    ASSERT_EQ(renderer_->LoadFont(MockFont::MemoryDescriptor(bytes_), &r, nullptr, 0), 0);
    VornBase::TFontSpec request;
    request.iName.Set(u"Mock", 4);
    request.iSize = 16;
    renderer_->SetFontSpec(request);
  }
  // Held as a member so that the font bytes exist until after TearDown has deleted the renderer
  // and released the engine.
  std::vector<uint8_t> bytes_;
};

// A box glyph of the mock format at 16 pixels: advance 10, ink from
// (1, -12) to (9, 0). Centred in (0, 0)-(100, 20) its origin is
// (0 + (100 + 1 - 0 - 9) / 2, 0 + (20 - 12 - 0 - 0) / 2 + 12) = (46, 16).
TEST_F(RendererText, CentredTextIsDrawnWithItsInkBoxInTheMiddle) {
  ContextTest::TOwnedBitmap t(KFormat8Bit, 100, 20, 100);
  renderer_->SetTarget(&t.bitmap);
  TLayoutMetrics measured;
  int32_t err = 0;
  // Measuring at origin (0, 0) gives the ink box relative to the origin, the input to the centring
  // sum above. If this box differs, the positions expected below no longer apply.
  renderer_->LayoutText(&err, VornBase::TText(u"A"), VornBase::TPoint(0, 0), nullptr, &measured);
  ASSERT_EQ(err, 0);
  ASSERT_TRUE(measured.inkBounds.SameBounds(VornBase::TRect(1, -12, 9, 0)));
  TLayoutMetrics drawn;
  ASSERT_EQ(renderer_->DrawCenteredText(VornBase::TText(u"A"), VornBase::TRect(0, 0, 100, 20), nullptr, &drawn), 0);
  // The measured box moved by the origin: (1 + 46, -12 + 16) to (9 + 46, 0 + 16).
  EXPECT_TRUE(drawn.inkBounds.SameBounds(VornBase::TRect(47, 4, 55, 16)))
      << drawn.inkBounds.iLeft << "," << drawn.inkBounds.iTop << "," << drawn.inkBounds.iRight << ","
      << drawn.inkBounds.iBottom;
  // Right and bottom are exclusive: ink fills columns 47 to 54 and rows 4 to 15. The two corners
  // must be full, and the pixels just outside at columns 46 and 55 and at row 16 must be empty.
  EXPECT_EQ(t.At(47, 4), 255);
  EXPECT_EQ(t.At(54, 15), 255);
  EXPECT_EQ(t.At(46, 4), 0);
  EXPECT_EQ(t.At(55, 15), 0);
  EXPECT_EQ(t.At(47, 16), 0);
  // The same through an iterator over the text.
  t.pixels.assign(t.pixels.size(), 0);
  // The pixels were cleared first, since otherwise the ink of the first drawing would satisfy
  // these checks.
  VornBase::TTextIterator it(u"A", 1);
  ASSERT_EQ(renderer_->DrawTextInRect(&it, VornBase::TRect(0, 0, 100, 20), nullptr, &drawn), 0);
  EXPECT_EQ(t.At(47, 4), 255);
  EXPECT_EQ(t.At(46, 4), 0);
}

}  // namespace
