// Layout advances against FreeType: 200 strings at 9 to 48 pixels over
// DejaVu Sans through the FreeType variant of the test driver (unhinted
// outlines, advances rounded to pixels, pair kerning), each equal to
// FreeType's own sum of rounded advances and kerning.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ftvariant.h"
#include "vornrender/layout.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {
// Lays out random strings with the engine and compares each total advance with a sum taken
// directly from FreeType. The engine and the reference open the same font file separately, so
// setting a size on one does not disturb the other.
const std::string KFace = std::string(VORNRENDER_FONT_DIR) + "/DejaVuSans.ttf";
}

TEST(FreeTypeOracle, AdvancesAreRoundedAdvancesPlusKerning) {
  FtVariant::TReference reference(KFace);
  if (!reference.Ok()) GTEST_SKIP() << "DejaVu Sans missing";
  int32_t err = 0;
  CRenderingEngine* engine = CRenderingEngine::New(&err);
  ASSERT_NE(engine, nullptr);
  while (engine->RasterizerCount()) engine->RemoveRasterizer(engine->Rasterizer(0));
  // With the other rasterizers removed, the font can only be loaded through this driver.
  engine->AddRasterizer(FtVariant::NewRasterizer(), nullptr);
  const std::vector<uint8_t> bytes = FtVariant::ReadFile(KFace);
  CFontResource* resource = nullptr;
  ASSERT_EQ(engine->LoadFont(VornBase::TDataDescriptor{1, const_cast<uint8_t*>(bytes.data()),
                                                       intptr_t(bytes.size()), 1},
                             &resource, nullptr, 0, 0, 0, 0),
            0);
  // Pairs that DejaVu kerns appear often.
  const std::u16string alphabet =
      u"AVAWATAYTaToTyVaVoWaWoYaYoLTLVFaPaav.,;:!?-()'\"0123456789 abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The fixed seed makes every run test the same strings.
  std::mt19937 random(1234);
  TLayoutStyle style;
  style.noBearingFix = 1;
  TLayoutOptions options;
  options.style = &style;
  int32_t kerned = 0;
  for (int32_t n = 0; n < 200; ++n) {
    // Sizes run from 9 to 48, five strings each; lengths run from 5 to 40.
    const int32_t size = 9 + n % 40;
    std::u16string text;
    const int32_t length = 5 + int32_t(random() % 36);
    for (int32_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    reference.SetSize(size);
    int32_t expected = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // Each advance is rounded before it is added: two advances of 10.4 pixels count as 20, not
      // 21.
      expected += reference.Advance(text[i]);
      if (i > 0) {
        const int32_t k = reference.Kerning(text[i - 1], text[i]);
        expected += k;
        if (k) ++kerned;
      }
    }
    VornBase::TFontSpec spec;
    // This must match the family name the driver reads from the face.
    spec.iName.Set(u"DejaVu Sans", 11);
    spec.iSize = size;
    TFontHandle font(engine, spec);
    TLayoutMetrics m;
    const int32_t advance = LayoutText(engine, &err, nullptr, &font,
                                       VornBase::TText(text.data(), int32_t(text.size())), 0, 0,
                                       &options, &m, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(advance, expected) << "size " << size << ": " << std::string(text.begin(), text.end());
    EXPECT_EQ(m.unitsConsumed, length);
  }
  EXPECT_GT(kerned, 50);  // the comparison saw kerning
  // The font handles are scoped to the loop, so none outlives the engine.
  delete engine;
}
