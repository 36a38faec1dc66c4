// A rendering engine whose only driver is the mock format, for the engine,
// registry, handle and layout tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mockfont.h"
#include "vornrender/errors.h"
#include "vornrender/fonthandle.h"
#include "vornrender/fontregistry.h"
#include "vornrender/renderingengine.h"

// Gives each test a fresh engine whose built-in drivers are replaced by the mock one, so a look-up
// can find only faces the test loaded. Load turns a spec into font bytes and passes them to the
// engine, Face casts a loaded face back to its mock type, and Request builds the spec that
// look-ups resolve. TearDown deletes the engine, so its resources must not be used after that.
class MockEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = 0;
    engine = VornRender::CRenderingEngine::New(&err);
    ASSERT_NE(engine, nullptr) << err;
    while (engine->RasterizerCount() > 0) engine->RemoveRasterizer(engine->Rasterizer(0));
    ASSERT_EQ(engine->AddRasterizer(MockFont::NewRasterizer(), nullptr), 0);
  }
  void TearDown() override { delete engine; }

  // Loads a mock font; answers its resource (fails the test on error).
  VornRender::CFontResource* Load(const MockFont::TSpec& spec, const char16_t* family = nullptr,
                                  int32_t explicitOnly = 0, uint32_t styleValue = 0,
                                  uint32_t styleMask = 0) {
    const std::vector<uint8_t> bytes = MockFont::Write(spec);
    VornRender::CFontResource* r = nullptr;
    VornBase::TText name(family ? family : u"");
    const int32_t e = engine->LoadFont(MockFont::MemoryDescriptor(bytes), &r,
                                       family ? &name : nullptr, explicitOnly, styleValue,
                                       styleMask, 0);
    // A failed load is recorded but does not stop the test, so the result can still be null here.
    EXPECT_EQ(e, 0);
    return r;
  }
  // The cast is unchecked and holds only for faces made by the mock driver.
  static MockFont::CMockTypeface* Face(VornRender::CFontResource* r, int32_t i = 0) {
    return static_cast<MockFont::CMockTypeface*>(r->At(i));
  }
  static VornBase::TFontSpec Request(const char16_t* family, int32_t size = 16, uint32_t style = 0) {
    VornBase::TFontSpec s;
    s.iName.Set(family, VornBase::TextLength(family));
    s.iSize = size;
    s.iStyle = style;
    return s;
  }

  VornRender::CRenderingEngine* engine = nullptr;
};
