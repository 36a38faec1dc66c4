// The Text API: engine creation and its allocator, font loading and the
// family delegate, descriptions, drawing, measuring, hit testing, contexts,
// break iterators, collators and Unicode queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "mockfont.h"
#include "std_port.h"
#include "textapiimp.h"
#include "vornbase/breaks.h"
#include "vornbase/collation.h"
#include "vornbase/unicode.h"
#include "vornbase/fontspec.h"
#include "vornrender/errors.h"
#include "vornrender/textapi.h"

using namespace TextAPI;
using MockFont::TSpec;

namespace {

// Drives the Text API through its public calls and looks behind them, with renderingEngine and
// casts to the Imp classes, to see what was stored. The fixture replaces the engine's rasterizers
// by a mock one, and its helpers write mock fonts to disk, load them and create fonts by
// description. Creating an engine also replaces the process-wide allocator, so engines have to be
// destroyed in the reverse order of their creation, and objects made with an engine are deleted
// before it. Paths are widened byte by byte here, which is right for ASCII alone.
std::u16string Utf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A folder of this test program's own for the font files it writes,
// removed when the program ends.
const std::string& FontFolder() {
  // The initializer runs once, on first use, so all tests of the process share one folder.
  static const std::string folder = [] {
    std::string t = ::testing::TempDir() + "textapi-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable string that ends with them. On
    // failure the common temporary folder is used, and it is not removed at exit.
    if (!::mkdtemp(t.data())) return ::testing::TempDir();
    // The exit handler must be a plain function and cannot capture, so the path is static. It is
    // constructed before the handler is registered, and is therefore still alive when the handler
    // runs.
    static const std::string kept = t;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return t + "/";
  }();
  return folder;
}

// An engine with the mock driver alone.
class TextApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t err = -1;
    engine = createEngine(&err, 0, 0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(err, 0);
    // Removal moves the later entries down, so taking entry 0 until the count is 0 empties the
    // list.
    VornRender::CRenderingEngine* r = renderingEngine(engine);
    while (r->RasterizerCount()) r->RemoveRasterizer(r->Rasterizer(0));
    r->AddRasterizer(MockFont::NewRasterizer(), nullptr);
  }
  void TearDown() override { destroyEngine(engine); }
  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // disk before its path is returned.
  std::u16string WriteFont(const TSpec& spec, const std::string& name) {
    const std::string path = FontFolder() + name;
    const std::vector<uint8_t> bytes = MockFont::Write(spec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    return Utf16(path);
  }
  // The counter lives across tests, so each call gets a file of its own and does not overwrite one
  // that an engine may still read. Without an id pointer the font's id is dropped, and the font
  // stays until the engine goes.
  int32_t LoadMock(const TSpec& spec, const char16_t* family = nullptr, int32_t* id = nullptr) {
    static int counter = 0;
    const std::u16string path = WriteFont(spec, "mock" + std::to_string(++counter) + ".font");
    int32_t local = 0;
    return engine->loadFontFromFile(id ? id : &local, path.c_str(), family, nullptr);
  }
  // The caller deletes the font, before TearDown destroys the engine. It is made from a
  // description alone, so a test that needs glyphs calls LoadMock first.
  Font* MockFontOfSize(double size) {
    FontDescription d;
    // Four letters and the terminating zero, at two bytes each, make 10 bytes.
    std::memcpy(d.family, u"Mock", 10);
    d.size = size;
    int32_t err = 0;
    Font* f = engine->createFont(&err, &d);
    EXPECT_EQ(err, 0);
    return f;
  }
  Engine* engine = nullptr;
};

}  // namespace

TEST(TextApiEngine, CreationInstallsItsHeapAndDestructionRestoresThePrevious) {
  VornBase::MAllocator* before = VornBase::GetAllocator();
  int32_t err = -1;
  Engine* fast = createEngine(&err, 0, 0);
  ASSERT_NE(fast, nullptr);
  EXPECT_NE(VornBase::GetAllocator(), before);
  EXPECT_NE(dynamic_cast<VornRender::TFastHeap*>(VornBase::GetAllocator()), nullptr);
  destroyEngine(fast);
  EXPECT_EQ(VornBase::GetAllocator(), before);

  Engine* counted = createEngine(&err, 1, 1000000);
  ASSERT_NE(counted, nullptr);
  // The static cast relies on mode 1 installing a THeap; with mode 0, as above, the allocator is a
  // TFastHeap.
  VornBase::THeap* heap = static_cast<VornBase::THeap*>(VornBase::GetAllocator());
  EXPECT_GT(heap->Used(), 0);
  EXPECT_EQ(VornBase::Alloc(1000001), nullptr);  // beyond the limit
  destroyEngine(counted);
  EXPECT_EQ(VornBase::GetAllocator(), before);

  // A limit too small for the engine fails cleanly.
  EXPECT_EQ(createEngine(&err, 1, 1000), nullptr);
  // The engine that could not be built has to put the previous allocator back itself, since there
  // is nothing to pass to destroyEngine.
  EXPECT_EQ(err, VornRender::KErrNoMemory);
  EXPECT_EQ(VornBase::GetAllocator(), before);
}

TEST(TextApiEngine, CreationFailsCleanlyAtEveryAllocation) {
  VornBase::MAllocator* before = VornBase::GetAllocator();
  const int32_t live = VornBaseTest::LiveBlockCount();
  // Makes the n-th allocation fail, with n growing by one, until creation needs fewer than n
  // allocations and succeeds. Every failure on the way has to report KErrNoMemory, restore the
  // allocator and leave no block behind.
  for (int32_t n = 1;; ++n) {
    VornBaseTest::FailAllocationAfter(n);
    int32_t err = 0;
    Engine* e = createEngine(&err, 0, 0);
    // Switches the failure off before the checks, so that it cannot hit an allocation made by them
    // or by a later test.
    VornBaseTest::FailAllocationAfter(0);
    if (e) {
      destroyEngine(e);
      EXPECT_EQ(VornBaseTest::LiveBlockCount(), live);
      break;
    }
    EXPECT_EQ(err, VornRender::KErrNoMemory) << n;
    EXPECT_EQ(VornBase::GetAllocator(), before) << n;
    EXPECT_EQ(VornBaseTest::LiveBlockCount(), live) << n;
    // A bound for the loop: if creation went on failing for another reason, the test would
    // otherwise not end.
    ASSERT_LT(n, 300);
  }
}

TEST_F(TextApiTest, FontsLoadFromFilesAndStreamsAndUnloadByTheirIds) {
  int32_t id = -1;
  EXPECT_EQ(engine->loadFontFromFile(&id, nullptr, nullptr, nullptr), VornRender::KErrNotFound);
  TSpec s;
  s.family = u"Inner";
  const std::u16string path = WriteFont(s, "load.font");
  ASSERT_EQ(engine->loadFontFromFile(&id, path.c_str(), u"", nullptr), 0);
  VornRender::CRenderingEngine* r = renderingEngine(engine);
  // Loaded resources are keyed by their id in the form of a pointer, so the integer is cast and
  // not looked up as an address.
  VornRender::CFontResource* res = r->HasLoadedFont(reinterpret_cast<void*>(uintptr_t(id)));
  ASSERT_NE(res, nullptr);
  // An empty family keeps the font's own.
  EXPECT_EQ(std::u16string(res->At(0)->iSpec.iName.Data(), 5), u"Inner");
  EXPECT_EQ(engine->unloadFont(id), 0);
  // An id is good for one unload; a used one and one that was not given out get the same answer.
  EXPECT_EQ(engine->unloadFont(id), VornRender::KErrNotFound);
  EXPECT_EQ(engine->unloadFont(12345), VornRender::KErrNotFound);
  // Options: a family, explicit-only and a style number.
  LoadOptions o{1, {}, 7, 3};
  ASSERT_EQ(engine->loadFontFromFile(&id, path.c_str(), u"Outer", &o), 0);
  res = r->HasLoadedFont(reinterpret_cast<void*>(uintptr_t(id)));
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(std::u16string(res->At(0)->iSpec.iName.Data(), 5), u"Outer");
  // Style number 3 sits in bits 10 to 13 of the style word, the bits of 0x3C00, as 3 << 10 =
  // 0xC00.
  EXPECT_EQ(res->At(0)->iSpec.iStyle & 0x3C00u, 3u << 10);
  EXPECT_TRUE(res->At(0)->iFlags & VornRender::KTypefaceOwnFamilyOnly);
  EXPECT_EQ(res->At(0)->iDefaultRendering, 7);
  const std::u16string missing = Utf16(FontFolder() + "no-such.font");
  EXPECT_NE(engine->loadFontFromFile(&id, missing.c_str(), nullptr, nullptr), 0);
  // A failed load clears the id, which held that of the font loaded before.
  EXPECT_EQ(id, 0);
}

TEST(TextApiEngineLifetime, ManyFontFilesAreReleasedBeforeTheirFileSystem) {
  int32_t err = 0;
  Engine* e = createEngine(&err, 0, 0);
  ASSERT_NE(e, nullptr);
  VornRender::CRenderingEngine* r = renderingEngine(e);
  while (r->RasterizerCount()) r->RemoveRasterizer(r->Rasterizer(0));
  r->AddRasterizer(MockFont::NewRasterizer(), nullptr);
  // More files than the file system keeps open, each read again later.
  for (int i = 0; i < 12; ++i) {
    TSpec s;
    s.family = u"Many" + std::u16string(1, char16_t(u'a' + i));
    const std::string path = FontFolder() + "many" + std::to_string(i) + ".font";
    const std::vector<uint8_t> bytes = MockFont::Write(s);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    const std::u16string wide(path.begin(), path.end());
    int32_t id = 0;
    ASSERT_EQ(e->loadFontFromFile(&id, wide.c_str(), nullptr, nullptr), 0) << i;
  }
  EXPECT_EQ(r->FontResourceCount(), 12);
  destroyEngine(e);  // under ASan: no file touches a freed file system
}

namespace {
// A stream in memory that counts its closes; shortBy makes a read report fewer bytes than it
// copied.
struct StreamState {
  std::vector<uint8_t> bytes;
  int32_t shortBy = 0;
  int32_t closes = 0;
};
int32_t StreamRead(StreamRecord* r, int32_t offset, void* buffer, int32_t count) {
  StreamState* s = static_cast<StreamState*>(r->handle);
  // A range that does not lie within the data copies nothing and reports 0 bytes.
  if (offset < 0 || size_t(offset) + size_t(count) > s->bytes.size()) return 0;
  std::memcpy(buffer, s->bytes.data() + offset, size_t(count));
  return count - s->shortBy;
}
void StreamClose(StreamRecord* r) { ++static_cast<StreamState*>(r->handle)->closes; }
int32_t StreamSize(StreamRecord* r) { return int32_t(static_cast<StreamState*>(r->handle)->bytes.size()); }
}  // namespace

TEST_F(TextApiTest, StreamsAreReadThroughTheCallbacksAndClosedOnce) {
  StreamState state;
  state.bytes = MockFont::Write(TSpec());
  StreamRecord record{&state, StreamRead, StreamClose, StreamSize};
  int32_t id = -1;
  ASSERT_EQ(engine->loadFontFromStream(&id, &record, nullptr, nullptr), 0);
  EXPECT_NE(id, 0);
  // The stream stays open while the font is loaded, so the state behind the record's handle must
  // live until unloadFont.
  EXPECT_EQ(state.closes, 0);
  EXPECT_EQ(engine->unloadFont(id), 0);
  EXPECT_EQ(state.closes, 1);
  state.shortBy = 1;
  id = -1;
  // Every read now comes out one byte short, and the load fails with the short read's own error.
  EXPECT_EQ(engine->loadFontFromStream(&id, &record, nullptr, nullptr), VornBase::KErrShortRead);
  EXPECT_EQ(id, 0);
  // The failed load has closed the stream too; a caller must not close it again after an error.
  EXPECT_EQ(state.closes, 2);
}

namespace {
// Keeps its own copy of each requested name, so the checks do not depend on how long the engine's
// string lives.
class Delegate : public FontLoaderDelegate {
 public:
  int32_t familyRequested(FontLoader* loader, const char16_t* family) override {
    names.push_back(family);
    this->loader = loader;
    return 0;
  }
  std::vector<std::u16string> names;
  FontLoader* loader = nullptr;
};
}  // namespace

TEST_F(TextApiTest, EachFamilyIsRequestedOnceUntilAFontOfItIsUnloaded) {
  Delegate d;
  engine->setFontLoaderDelegate(&d);
  int32_t id = 0;
  TSpec arial;
  arial.family = u"Arial";
  ASSERT_EQ(LoadMock(arial, nullptr, &id), 0);
  VornRender::CRenderingEngine* r = renderingEngine(engine);
  VornBase::TFontSpec spec;
  spec.iName.Set(u"Helvetica", 9);
  // Looking up a family that is not loaded is what asks the delegate. The second lookup differs in
  // case alone and counts as the same family, so one name is recorded.
  r->FindInstance(spec, 0, 1);
  spec.iName.Set(u"HELVETICA", 9);
  r->FindInstance(spec, 0, 1);
  ASSERT_EQ(d.names.size(), 1u);
  EXPECT_EQ(d.names[0], u"Helvetica");
  EXPECT_NE(d.loader, nullptr);
  // A long name reaches the delegate cut to 31 units.
  const std::u16string longName(40, u'x');
  spec.iName.Set(longName.data(), 32);
  r->FindInstance(spec, 0, 1);
  ASSERT_EQ(d.names.size(), 2u);
  EXPECT_EQ(d.names[1].size(), 31u);
  // Unloading a font of a requested family lets it be asked again.
  int32_t helveticaId = 0;
  // The Arial font is loaded under the name Helvetica, and unloading it forgets the earlier
  // request for that name. The lookup in lower case then asks a third time.
  ASSERT_EQ(LoadMock(arial, u"Helvetica", &helveticaId), 0);
  ASSERT_EQ(engine->unloadFont(helveticaId), 0);
  spec.iName.Set(u"helvetica", 9);
  r->FindInstance(spec, 0, 1);
  EXPECT_EQ(d.names.size(), 3u);
  // The delegate is a local that dies before TearDown destroys the engine, so the engine has to
  // let go of it here.
  engine->setFontLoaderDelegate(nullptr);
  r->FindInstance(spec, 0, 1);
  EXPECT_EQ(d.names.size(), 3u);
}

TEST(TextApiDescription, WeightsRoundTrip) {
  // The weight is stored in one byte, with steps of different size between the fixed points, and
  // fractions are dropped. For 100 that is 100 * 32 / 300 = 10.67, stored as 10, and back 10 * 300
  // / 32 = 93.75, read as 93. Values outside 0 to 900 are clamped, so 1200 comes back as 900.
  struct Row {
    int32_t css, byte, back;
  } rows[] = {{0, 0, 0},     {300, 32, 300}, {400, 64, 400}, {700, 128, 700}, {800, 192, 800},
              {801, 193, 801}, {900, 255, 900}, {1200, 255, 900}, {-5, 0, 0}, {100, 10, 93}};
  for (const Row& r : rows) {
    FontDescription d;
    d.weight = r.css;
    VornBase::TFontSpec s;
    int32_t err = 0;
    FontDescription::toFontSpec(&s, &err, d);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(int32_t(s.iStyle & 0xFF), r.byte) << r.css;
    FontDescription back;
    FontDescription::fromFontSpec(&back, s);
    EXPECT_EQ(back.weight, r.back) << r.css;
  }
  // The weight byte grows with the weight.
  uint32_t last = 0;
  // Truncation may give neighbouring weights the same byte, but a heavier weight must not get a
  // smaller one.
  for (int32_t w = 1; w <= 900; ++w) {
    FontDescription d;
    d.weight = w;
    VornBase::TFontSpec s;
    int32_t err = 0;
    FontDescription::toFontSpec(&s, &err, d);
    EXPECT_GE(s.iStyle & 0xFF, last) << w;
    last = s.iStyle & 0xFF;
  }
}

TEST(TextApiDescription, SizesTransformsFamiliesAndEffects) {
  struct SizeRow {
    // Sizes are rounded to whole numbers and capped at 511. Zero, negative values and NaN give 16.
    double size;
    int32_t stored;
  } sizes[] = {{0.0, 16}, {-3, 16}, {511.4, 511}, {600.0, 511}, {12.5, 13}, {12.4, 12},
               {std::nan(""), 16}, {1e300, 511}};
  for (const SizeRow& r : sizes) {
    FontDescription d;
    d.size = r.size;
    VornBase::TFontSpec s;
    int32_t err = 0;
    FontDescription::toFontSpec(&s, &err, d);
    EXPECT_EQ(s.iSize, r.stored) << r.size;
  }
  struct MatrixRow {
    // The matrix is stored in 16.16, so 0.5 becomes 0x8000. An entry that does not fit, such as
    // 600, or NaN gives an error and leaves the identity instead of a half-converted matrix.
    double m[4];
    int32_t err;
    int32_t a, b;
  } matrices[] = {
      {{1, 0, 0, 1}, 0, 0x10000, 0},
      {{2, 0.5, 0, 1}, 0, 0x20000, 0x8000},
      {{-1, 0, 0, 1}, 0, -65535, 0},  // (v x 65536 + 0.5) truncated toward zero
      {{1, 600, 0, 1}, VornBase::KErrTransformRange, 0x10000, 0},
      {{1, std::nan(""), 0, 1}, VornBase::KErrTransformRange, 0x10000, 0},
  };
  for (const MatrixRow& r : matrices) {
    FontDescription d;
    std::memcpy(d.transform, r.m, sizeof r.m);
    VornBase::TFontSpec s;
    int32_t err = 0;
    FontDescription::toFontSpec(&s, &err, d);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(s.iTransform.iA, r.a);
    EXPECT_EQ(s.iTransform.iB, r.b);
  }
  struct FamilyRow {
    // The generic names set style bits when they match as a whole and in lower case; "Serif" and
    // "serifs" set none.
    const char16_t* name;
    uint32_t bits;
  } families[] = {{u"serif", 0x18000},    {u"Serif", 0},          {u"sans-serif", 0x8000},
                  {u"cursive", 0x20000},  {u"fantasy", 0x40000},  {u"monospace", 0x200},
                  {u"serifs", 0}};
  for (const FamilyRow& r : families) {
    FontDescription d;
    // Adds one to the length so that the terminating zero is copied too, and doubles it for
    // two-byte units.
    std::memcpy(d.family, r.name, (std::char_traits<char16_t>::length(r.name) + 1) * 2);
    VornBase::TFontSpec s;
    int32_t err = 0;
    FontDescription::toFontSpec(&s, &err, d);
    EXPECT_EQ(s.iStyle & 0x7FF00u, r.bits);
  }
  // A family field without a zero is read as 32 units, never beyond.
  FontDescription full;
  for (int i = 0; i < 32; ++i) full.family[i] = u'f';
  full.size = 9.0;
  VornBase::TFontSpec s;
  int32_t err = 0;
  FontDescription::toFontSpec(&s, &err, full);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(s.iName.Length(), 32);
  EXPECT_EQ(s.iSize, 9);
  FontDescription back;
  FontDescription::fromFontSpec(&back, s);
  // On the way back the last unit becomes the terminator, so a name of 32 units returns with 31.
  EXPECT_EQ(back.family[31], 0);

  // Blur of a quarter pixel and a shadow with its first colour.
  FontDescription blur;
  blur.blur = 1;
  blur.blurRadius = 0.25;
  blur.blurRadiusAbsolute = 1;
  FontDescription::toFontSpec(&s, &err, blur);
  EXPECT_EQ(uint32_t(s.iWords[0]) & 0x7F00u, 0x1300u);
  FontDescription::fromFontSpec(&back, s);
  EXPECT_EQ(back.blur, 1);
  EXPECT_DOUBLE_EQ(back.blurRadius, 0.25);
  FontDescription shadow;
  shadow.shadow = 1;
  shadow.shadowColor1 = 0x11223380;
  shadow.shadowColor1Given = 1;
  FontDescription::toFontSpec(&s, &err, shadow);
  // The spec still held the blur of the step before; the exact value shows that the conversion
  // replaces the effect bits and does not add to them.
  EXPECT_EQ(uint32_t(s.iWords[0]) & 0x7F00u, 0x300u);
  // Colours come in as RGBA and are stored with the inverted alpha on top: 0x80 becomes 0xFF -
  // 0x80 = 0x7F, followed by 112233.
  EXPECT_EQ(uint32_t(s.iWords[2]), 0x7F112233u);
  EXPECT_EQ(uint32_t(s.iWords[1]), 0xFF000000u);
  FontDescription::fromFontSpec(&back, s);
  EXPECT_EQ(back.shadow, 1);
  EXPECT_EQ(back.shadowColor1Given, 1);
  EXPECT_EQ(back.shadowColor1, 0x11223380u);
  VornBase::TFontSpec again;
  FontDescription::toFontSpec(&again, &err, back);
  // Converting the description read back must give the same words, so nothing of the shadow is
  // lost on the round trip.
  EXPECT_EQ(again.iWords[0], s.iWords[0]);
  EXPECT_EQ(again.iWords[2], s.iWords[2]);
  EXPECT_EQ(convertColor(0xFF000080), 0x7FFF0000u);
  EXPECT_EQ(convertColorBack(0x7FFF0000), 0xFF000080u);
  // Hinting in both bytes, extra style bits at 10-13.
  FontDescription hint;
  hint.hinting = 0x102;
  hint.extraStyle = 0x1F;
  FontDescription::toFontSpec(&s, &err, hint);
  EXPECT_EQ(s.iWords[4], 0x0202);
  // Bits 10 to 13 hold four bits, and the low four of 0x1F fill them.
  EXPECT_EQ(s.iStyle & 0x3C00u, 0x3C00u);
}

// Reads the defaults at fixed byte offsets and not through the members, so that moving, inserting
// or resizing a field fails here even where the code still compiles.
TEST(TextApiDescription, ThePackedRecordDefaults) {
  FontDescription d;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&d);
  double a;
  // Copied out, as a double at any byte offset cannot be read through a cast pointer without
  // breaking the alignment and aliasing rules.
  std::memcpy(&a, b + 88, 8);
  EXPECT_EQ(a, 1.0);
  std::memcpy(&a, b + 128, 8);
  EXPECT_EQ(a, 0.03125);
  int32_t absolute;
  std::memcpy(&absolute, b + 136, 4);
  EXPECT_EQ(absolute, 1);
  for (int i = 164; i < 200; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST_F(TextApiTest, FontsKeepTheFlagModeBitAndTheirDecorations) {
  FontDescription d;
  std::memcpy(d.family, u"Mock", 10);
  d.decoration = 0x0101;
  int32_t err = 0;
  Font* f = engine->createFont(&err, &d);
  ASSERT_NE(f, nullptr);
  FontImp* imp = static_cast<FontImp*>(f);
  EXPECT_TRUE(uint32_t(imp->Spec().iWords[0]) & 0x8000u);
  FontDescription out;
  EXPECT_EQ(f->getDescription(&out), 0x0101u);
  d.decoration = 0;
  d.size = 30;
  EXPECT_EQ(f->setDescription(&d), 0);
  EXPECT_TRUE(uint32_t(imp->Spec().iWords[0]) & 0x8000u);
  // The decorations are taken when the font is created; the 0 in the later description does not
  // change them.
  EXPECT_EQ(imp->Decorations(), 0x0101u);
  EXPECT_EQ(f->setSize(12.4), 0);
  EXPECT_EQ(imp->Spec().iSize, 12);
  d.transform[1] = 600;
  EXPECT_EQ(f->setDescription(&d), VornBase::KErrTransformRange);
  // A description with an error is refused as a whole: its size of 30 would show here if part of
  // it had been applied.
  EXPECT_EQ(imp->Spec().iSize, 12);
  // Without a typeface the resolved description is the font's own.
  FontDescription resolved, own;
  f->getResolvedDescription(&resolved);
  f->getDescription(&own);
  EXPECT_EQ(std::memcmp(&resolved, &own, sizeof own), 0);
  double metrics[12];
  f->getMetrics(metrics);
  EXPECT_EQ(metrics[0], 12);
  EXPECT_EQ(metrics[1], 9);
  // The call answers the previous mode, 1. The new mode holds for fonts created from here on, and
  // f keeps its bit.
  EXPECT_EQ(engine->setFontFlagMode(0), 1);
  Font* plain = engine->createFont(&err, &d);
  // The description still has the bad transform, so creation gives null and the error that
  // setDescription gave.
  ASSERT_EQ(plain, nullptr);
  EXPECT_EQ(err, VornBase::KErrTransformRange);
  d.transform[1] = 0;
  plain = engine->createFont(&err, &d);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(uint32_t(static_cast<FontImp*>(plain)->Spec().iWords[0]) & 0x8000u);
  EXPECT_EQ(f->equals(plain), 0);
  delete plain;
  delete f;
}

TEST_F(TextApiTest, DrawingMeasuringAndHitTesting) {
  ASSERT_EQ(LoadMock(TSpec()), 0);
  Font* f = MockFontOfSize(16);
  ASSERT_NE(f, nullptr);
  const char16_t text[] = u"aaaaa";
  // Layout only: no context, no options, no metrics.
  EXPECT_EQ(engine->drawText(nullptr, f, text, -1, 0, 0, 0, nullptr, nullptr), 0);
  TextMetrics m;
  // A pattern in place of zeros, so that a field which drawText does not fill shows up in the
  // checks.
  std::memset(&m, 0xAB, sizeof m);
  // The mock letters are 10 wide, so the text takes 50. The origin is rounded to whole pixels with
  // halves away from zero: -2.5 becomes -3 and the end 47. NaN counts as 0.
  struct OriginRow {
    double x;
    double end;
  } origins[] = {{-2.5, 47}, {2.5, 53}, {-0.49, 50}, {std::nan(""), 50}};
  for (const OriginRow& r : origins) {
    EXPECT_EQ(engine->drawText(nullptr, f, text, 5, r.x, 0, 0, nullptr, &m), 0);
    EXPECT_EQ(m.endX, r.end) << r.x;
    EXPECT_EQ(m.unitsLaidOut, 5);
    EXPECT_EQ(m.advance, 50);
  }
  EXPECT_EQ(engine->drawText(nullptr, f, text, 5, 0, 0, 25, nullptr, &m), 0);
  // A width limit of 25 holds two letters of 10; the third would end at 30.
  EXPECT_EQ(m.unitsLaidOut, 2);

  DrawOptions o;
  std::memset(&o, 0, sizeof o);
  double width = -1;
  EXPECT_EQ(engine->measureText(3, &width, f, text, 5, &o), 0);
  // The first argument is the number of units to measure: 3 letters of 10.
  EXPECT_EQ(width, 30);
  o.direction = 3;
  EXPECT_EQ(engine->measureText(3, &width, f, text, 5, &o), VornRender::KErrNotSupported);
  int32_t offset = -1;
  EXPECT_EQ(engine->offsetForPosition(14, &offset, 0, f, text, 5, &o), VornRender::KErrNotSupported);
  // Position 14 falls in the letter from 10 to 20. In these rows selectors 0 and 2 take its left
  // and right edge, 3 and 4 its lower and higher offset, and 9 the nearer edge. With direction 1
  // offsets run from the right, so the edge at 10 is offset 4 and the one at 20 offset 3, which
  // swaps the results of 0 and 2 against those of 3 and 4.
  struct HitRow {
    double x;
    int32_t selector, direction, offset;
  } hits[] = {
      {14, 0, 0, 1}, {14, 2, 0, 2}, {14, 3, 0, 1}, {14, 4, 0, 2}, {14, 9, 0, 1}, {16, 9, 0, 2},
      {14, 0, 1, 4}, {14, 2, 1, 3}, {14, 3, 1, 3}, {14, 4, 1, 4},
  };
  for (const HitRow& h : hits) {
    o.direction = h.direction;
    EXPECT_EQ(engine->offsetForPosition(h.x, &offset, h.selector, f, text, 5, &o), 0);
    EXPECT_EQ(offset, h.offset) << h.x << " " << h.selector << " " << h.direction;
  }
  // Draw options at their byte offsets: letter spacing of half the size.
  uint8_t raw[48] = {};
  const double half = 0.5;
  const int32_t one = 1, mode2 = 2, seven = 7;
  const double two = 2.0;
  // Written by offset and not by member name, so the test also fixes the layout of DrawOptions.
  std::memcpy(raw + 0, &half, 8);
  std::memcpy(raw + 8, &one, 4);
  std::memcpy(raw + 16, &mode2, 4);
  std::memcpy(raw + 24, &two, 8);
  std::memcpy(raw + 44, &seven, 4);
  VornRender::TLayoutOptions layout;
  VornRender::TLayoutStyle style;
  static_cast<EngineImp*>(engine)->initDrawState(reinterpret_cast<const DrawOptions*>(raw),
                                                 static_cast<FontImp*>(f), &layout, &style);
  // Letter spacing is a share of the size, 0.5 * 16 = 8 pixels, while the word spacing below goes
  // in unscaled as 2 pixels.
  EXPECT_EQ(layout.letterSpacing, 8 << 16);
  EXPECT_EQ(style.wordSpacingMode, 2);
  EXPECT_EQ(style.wordSpacing, 2 << 16);
  EXPECT_EQ(layout.direction, 3);
  // The layout options point at the caller's style, so style has to live as long as layout is
  // used.
  EXPECT_EQ(layout.style, &style);
  EXPECT_EQ(style.kerning, 1);
  delete f;
}

TEST_F(TextApiTest, ContextsDrawAndKeepTheirColours) {
  ASSERT_EQ(LoadMock(TSpec()), 0);
  int32_t err = -1;
  EXPECT_EQ(engine->createGraphicsContext(&err, 7, nullptr), nullptr);
  EXPECT_EQ(err, VornRender::KErrNotSupported);
  GraphicsContext* c = engine->createGraphicsContext(&err, 0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type(), 0);
  VornRender::TBitmap* b = c->targetBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->format, VornRender::KFormat32Bit);
  EXPECT_EQ(b->width, 512);
  // White paper, so that neither the black foreground nor the red shadow colour can be mistaken
  // for an untouched pixel.
  b->Fill(0x00FFFFFF);
  c->setForegroundColor(0x000000FF);  // opaque black
  FontDescription d;
  std::memcpy(d.family, u"Mock", 10);
  d.size = 16;
  d.shadow = 1;
  d.shadowColor1 = 0xFF0000FF;  // opaque red as the second colour word
  d.shadowColor1Given = 1;
  Font* f = engine->createFont(&err, &d);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(engine->drawText(c, f, u"a", 1, 10, 30, 0, nullptr, nullptr), 0);
  // The shadow kind paints the text in its second colour word, then the
  // context's colours come back.
  EXPECT_EQ(b->GetPixel(12, 25), 0x00FF0000u);
  auto* imp = static_cast<BitmapGraphicsContextImp*>(c);
  // Opaque is stored as 0 in the top byte, so opaque black reads as 0. Red here would mean that
  // drawing had not put the context's colour back.
  EXPECT_EQ(imp->ForegroundColor(), 0x00000000u);
  delete f;
  delete c;
  GraphicsContext* vg = engine->createGraphicsContextEx(&err, 1, nullptr, nullptr, nullptr);
  ASSERT_NE(vg, nullptr);
  EXPECT_EQ(vg->type(), 1);
  // A context of type 1 has no bitmap, so callers must check targetBitmap for null.
  EXPECT_EQ(vg->targetBitmap(), nullptr);
  delete vg;
}

TEST_F(TextApiTest, PurgeAnswersWhetherAnythingWasPurged) {
  ASSERT_EQ(LoadMock(TSpec()), 0);
  // Loading a font fills no cache; the drawing below does, even without a context, because it lays
  // the text out.
  EXPECT_EQ(engine->purgeCaches(), 0);
  Font* f = MockFontOfSize(16);
  engine->drawText(nullptr, f, u"ab", 2, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(engine->purgeCaches(), 1);
  EXPECT_EQ(engine->purgeCaches(), 0);
  EXPECT_EQ(engine->addFamilySubstitution(u"Calibri,Mock{h=0.5}"), 0);
  EXPECT_EQ(engine->setFamilyScripts(u"Mock", 1), 0);
  EXPECT_EQ(engine->setEGLContext(reinterpret_cast<void*>(4)), 0);
  // The value 4 is a token that is stored and compared, not a context that could be used.
  EXPECT_EQ(renderingEngine(engine)->EGLRecord()->context, reinterpret_cast<void*>(4));
  delete f;
}

TEST_F(TextApiTest, BenchmarkLogsItsTime) {
  ASSERT_EQ(LoadMock(TSpec()), 0);
  VornBaseTest::LogCapture capture;
  BenchmarkTextDrawing(engine);
  ASSERT_EQ(capture.lines.size(), 1u);
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  EXPECT_EQ(capture.lines[0].text.rfind("BenchmarkTextDrawing: time = ", 0), 0u);
  EXPECT_NE(capture.lines[0].text.find(" seconds"), std::string::npos);
}

TEST(TextApiBreaks, BoundariesOfIteratorsAndTheirText) {
  int32_t err = -1;
  BreakIterator* b = createBreakIterator(&err, VornBase::kBreakWord, u"ab cd", 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->first(), 0);
  // The word boundaries of "ab cd" are 0, 2, 3 and 5: the space is a piece of its own, and both
  // ends of the text count.
  EXPECT_EQ(b->next(), 2);
  EXPECT_EQ(b->following(2), 3);
  EXPECT_EQ(b->isBoundary(3), 1);
  EXPECT_EQ(b->isBoundary(4), 0);
  EXPECT_EQ(b->isBoundary(0), 1);
  EXPECT_EQ(b->isBoundary(5), 1);
  EXPECT_EQ(b->isBoundary(6), 0);
  EXPECT_EQ(b->isBoundary(-1), 0);
  EXPECT_EQ(b->last(), 5);
  EXPECT_EQ(b->next(), VornBase::kNoBoundary);
  EXPECT_EQ(b->setPosition(9), VornBase::KErrPosition);
  const char16_t ab[] = u"ab\0cd";
  b->setText(ab, -1);
  // A length of -1 reads up to the first zero, so the letters after the embedded one are left out.
  EXPECT_EQ(b->last(), 2);
  b->setText(nullptr, 4);
  // Null text counts as empty whatever length is given, and position 0 is still a boundary.
  EXPECT_EQ(b->isBoundary(0), 1);
  EXPECT_EQ(b->next(), VornBase::kNoBoundary);
  delete b;
  BreakIterator* empty = createBreakIterator(&err, 0, nullptr, -1);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->isBoundary(0), 1);
  delete empty;
}

TEST(TextApiCollators, StrengthLanguageAndComparison) {
  int32_t err = 0;
  // The second argument is the strength; 0 and 6 are refused with null, while 3 is accepted below.
  EXPECT_EQ(createCollator(&err, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(err, VornRender::KErrBadArgument);
  EXPECT_EQ(createCollator(&err, 6, 0, 0, 0), nullptr);
  EXPECT_EQ(createCollator(&err, 3, 999, 0, 0), nullptr);
  EXPECT_EQ(err, VornBase::kErrCollationNoMatch);
  Collator* c = createCollator(&err, 3, 0, 0, 0);
  ASSERT_NE(c, nullptr);
  int32_t result = 99;
  EXPECT_EQ(c->compare(&result, u"abc", 3, u"abd", 3), 0);
  EXPECT_LT(result, 0);
  EXPECT_EQ(c->compare(&result, u"abc", -1, u"abc", -1), 0);
  EXPECT_EQ(result, 0);
  int32_t s = -1, so = -1, e = -1, eo = -1;
  EXPECT_EQ(c->find(&s, &so, &e, &eo, u"xxabcxx", 7, u"abc", 3), 0);
  EXPECT_EQ(s, 2);
  // The end is exclusive: the match starts at 2 and is 3 units long.
  EXPECT_EQ(e, 5);
  delete c;
}

TEST(TextApiUnicode, QueriesOverTheBuiltInTables) {
  EXPECT_EQ(Unicode::isDigit(0x30), 1);
  // Superscript two has a numeric value but is not a decimal digit, and isDigit takes decimal
  // digits alone.
  EXPECT_EQ(Unicode::isDigit(0xB2), 0);
  EXPECT_EQ(Unicode::isSpace(0x09), 1);
  EXPECT_EQ(Unicode::isSpace(0x85), 1);
  EXPECT_EQ(Unicode::isSpace(0x2028), 1);
  EXPECT_EQ(Unicode::isSpace('a'), 0);
  EXPECT_EQ(Unicode::isLetter(0x5D0), 1);
  EXPECT_EQ(Unicode::isUpper('A'), 1);
  EXPECT_EQ(Unicode::isLower('a'), 1);
  EXPECT_EQ(Unicode::isPunctuation('!'), 1);
  EXPECT_EQ(Unicode::toUpper('a'), 'A');
  // Folding gives one code point for one; the full Unicode folding of U+0130 would add a combining
  // dot above.
  EXPECT_EQ(Unicode::foldCase(0x130), 'i');
  EXPECT_EQ(Unicode::foldCase('A'), 'a');
  EXPECT_EQ(Unicode::mirror('('), ')');
  EXPECT_EQ(Unicode::combiningClass(0x301), 230);
  EXPECT_EQ(Unicode::decompositionType(0xE9), 1);
  // The fi ligature decomposes by compatibility, answered as 2, while e with acute above is
  // canonical, answered as 1.
  EXPECT_EQ(Unicode::decompositionType(0xFB01), 2);
  EXPECT_EQ(Unicode::decompositionType('a'), 0);
  EXPECT_EQ(Unicode::direction(0x5D0), VornBase::kBidiR);
  EXPECT_EQ(stringLength(nullptr), 0);
  EXPECT_EQ(stringLength(u"abc"), 3);
}
