// The Ovf4 stroke format against faces written by its writer: the loader's
// answers, the character and kerning maps, instance preparation (pens,
// bold levels, metrics), decoding, glyph creation in every render mode
// (golden bitmaps), placement, kerning and the cache of rotated instances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "fonttest.h"
#include "fontwriters/ovf4.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/outlinetools.h"
#include "vornrender/ovf4.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;
using fontwriters::Ovf4Face;
using fontwriters::Ovf4Glyph;
using fontwriters::Ovf4Point;
using FontTest::TData;

namespace {

// Owns one rendering engine for as long as the struct lives. The error from New is dropped, so a
// failed creation shows only as a null engine pointer.
struct Engine {
  Engine() {
    int32_t err = 0;
    engine = CRenderingEngine::New(&err);
  }
  ~Engine() { delete engine; }
  CRenderingEngine* engine = nullptr;
};

// A face loaded from its writer's bytes, with an engine of its own.
struct Loaded {
  // Members are initialised before this body runs, so the engine and the bytes exist when New
  // receives them. Members are destroyed in reverse order of declaration: the resource goes first,
  // then the data, then the engine. Keep resource declared last.
  explicit Loaded(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    resource.reset(COvf4FontResource::New(&err, e.engine, data.data));
  }
  explicit Loaded(const Ovf4Face& face) : Loaded(fontwriters::WriteOvf4(face)) {}
  // Null when loading failed, so a test checks err before it follows this pointer. Otherwise it is
  // the first face of the resource, which keeps ownership.
  COvf4Typeface* face() const { return resource ? static_cast<COvf4Typeface*>(resource->At(0)) : nullptr; }
  // Prepares a request (render mode in the fourth word after the rendering
  // word's); a new stamp each time.
  void Prepare(int32_t size, int32_t mode = 1, uint32_t rendering = 0,
               const VornBase::TTransform* transform = nullptr) {
    // Name and style are copied from the face itself, so the request describes this very face and
    // only size, words and transform vary between calls.
    VornBase::TFontSpec spec;
    spec.iName = face()->iSpec.iName;
    spec.iStyle = face()->iSpec.iStyle;
    spec.iSize = size;
    // The low byte of this word carries the weight (128 in the pen tests); higher bits ask for
    // monospace or outline glyphs.
    spec.iWords[0] = int32_t(rendering);
    spec.iWords[3] = mode;
    if (transform) spec.iTransform = *transform;
    face()->Prepare(e.engine, spec, e.engine->NewStamp());
  }
  // Works on the instance set up by the latest Prepare, so that call comes first. The caller owns
  // the glyph. When applied is omitted, a local word takes the answer, because CreateGlyph is
  // given a place to write it in either case.
  std::unique_ptr<CGlyph> Glyph(int32_t code, int32_t* err, uint32_t* applied = nullptr) {
    uint32_t a = 0;
    return std::unique_ptr<CGlyph>(face()->CreateGlyph(err, e.engine, code, 0, 0, applied ? applied : &a));
  }
  Engine e;
  TData data;
  // Starts at -1, which is neither success nor one of the expected codes, so a loader that forgets
  // to report its result fails the comparison.
  int32_t err = -1;
  std::unique_ptr<CFontResource> resource;
};

// P makes a point with the flag clear and C one with it set, which marks a control point.
// Coordinates are narrowed to a byte, so they must stay within 0 to 255.
Ovf4Point P(int x, int y) { return {uint8_t(x), uint8_t(y), false}; }
Ovf4Point C(int x, int y) { return {uint8_t(x), uint8_t(y), true}; }

// A glyph drawn by its own contours alone, with no references to shared components.
Ovf4Glyph Own(uint16_t code, std::vector<fontwriters::Ovf4Contour> contours) {
  Ovf4Glyph g;
  g.code = code;
  g.contours = std::move(contours);
  return g;
}

// A face of Latin strokes only (neither Han nor Hangul).
Ovf4Face LatinFace() {
  // The glyphs stand in ascending code order: 0x48, 0x6E, 0x78. Tests that add a glyph insert it
  // where its code belongs, for example 'c' (0x63) at begin() + 1, between 'H' and 'n'.
  Ovf4Face f;
  f.name = u"Stroke Latin";
  f.style = 64;
  f.glyphs = {Own('H', {{P(20, 28), P(20, 100)}, {P(76, 28), P(76, 100)}, {P(20, 64), P(76, 64)}}),
              Own('n', {{P(24, 28), P(24, 80)}, {P(24, 66), C(26, 82), P(48, 82), C(72, 82), P(72, 60), P(72, 28)}}),
              Own('x', {{P(22, 28), P(74, 80)}, {P(22, 80), P(74, 28)}})};
  return f;
}

// A face of one ideograph (Han, no Hangul).
Ovf4Face HanFace() {
  Ovf4Face f;
  f.name = u"Stroke Han";
  f.glyphs = {Own(0x4E00, {{P(12, 64), P(116, 64)}}), Own(0x6728, {{P(12, 84), P(116, 84)}, {P(64, 120), P(64, 8)}})};
  return f;
}

// Lower-case hexadecimal digits without a prefix or padding, so 0x80000 becomes "80000". Callers
// add "0x" or "U+" where they want it.
std::string Hex(uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}

}  // namespace

TEST(Ovf4, LoaderAnswers) {
  const Ovf4Face base = fontwriters::StrokeFace();
  // Writes a valid face first and then damages its finished bytes, using the layout to find
  // offsets. This reaches states that the writer's own fields do not express, while the rest of
  // the file stays well formed.
  auto patched = [&](auto change) {
    fontwriters::Ovf4Layout layout;
    auto bytes = fontwriters::WriteOvf4(base, &layout);
    change(bytes, layout);
    return bytes;
  };
  Ovf4Face newer = base, noGlyphs = base, noNames = base, noCharacters = base;
  newer.version = 0x10002;
  // Bit n of omitTables leaves out table n, with the same numbering as layout.table: 3 holds the
  // glyph records and 2 the character map.
  noGlyphs.omitTables = 1u << 3;
  noNames.nameCount = 0;
  noCharacters.omitTables = 1u << 2;
  // Changes metric fields before writing, so these cases are consistently written files whose
  // values alone are unacceptable.
  auto metrics = [&](auto change) {
    Ovf4Face f = base;
    change(f.metrics);
    return fontwriters::WriteOvf4(f);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t err;
  } cases[] = {
      {"the written face", fontwriters::WriteOvf4(base), 0},
      {"wrong magic", patched([](auto& b, auto&) { b[3] = '5'; }), KErrOtherFormat},
      {"a newer version", fontwriters::WriteOvf4(newer), KErrOtherFormat},
      {"a header cut short", std::vector<uint8_t>{'o', 'v', 'f', '4', 0, 14}, KErrOtherFormat},
      {"no glyph records", fontwriters::WriteOvf4(noGlyphs), KErrMalformed},
      {"no character map", fontwriters::WriteOvf4(noCharacters), KErrMalformed},
      {"no names", fontwriters::WriteOvf4(noNames), KErrMalformed},
      {"em of 0", metrics([](auto& m) { m.em = 0; }), KErrMalformed},
      {"scale unit of 0", metrics([](auto& m) { m.scaleUnit = 0; }), KErrMalformed},
      {"ascent of 0", metrics([](auto& m) { m.ascent = 0; }), KErrMalformed},
      {"maximum ascent below the ascent", metrics([](auto& m) { m.maxAscent = 90; }), KErrMalformed},
      {"maximum descent below the descent", metrics([](auto& m) { m.maxDescent = 20; }), KErrMalformed},
      {"a range with more set bits than glyphs",
       patched([](auto& b, auto& l) {
         // The first range's glyph count, after the two counts and the boundaries.
         const size_t at = l.table[2] + 2 + 2 * l.boundaries.size() + 4;
         // Reads the count as two bytes, high byte first, and stores it one lower. A range with 5
         // set bits would then claim 4 glyphs, and the loader has to notice the disagreement.
         fontwriters::SetU16(b, at, (uint32_t(b[at]) << 8 | b[at + 1]) - 1);
       }),
       KErrMalformed},
      {"a kerning map without ranges", patched([](auto& b, auto& l) { b[l.table[6] + 4] = 0; }),
       KErrMalformed},
      {"a directory past the end", patched([](auto& b, auto&) { fontwriters::SetU16(b, 4, uint32_t(b.size())); }),
       20},
  };
  // KErrOtherFormat means the data belongs to some other driver, while KErrMalformed means it is
  // this format but broken. The two must stay distinct, because only the first lets the engine try
  // its next driver.
  for (const auto& c : cases) {
    Loaded l(c.bytes);
    EXPECT_EQ(l.err, c.err) << c.what;
    // A resource exists exactly when the error is 0, so a failed load never hands back a
    // half-built face.
    EXPECT_EQ(l.resource != nullptr, c.err == 0) << c.what;
  }
}

TEST(Ovf4, FaceProperties) {
  Loaded l(fontwriters::StrokeFace());
  ASSERT_EQ(l.err, 0);
  COvf4Typeface* t = l.face();
  EXPECT_EQ(std::u16string(t->iSpec.iName.Data(), t->iSpec.iName.Length()), u"Stroke Sans");
  EXPECT_EQ(t->iSpec.iStyle, 64u | 0x8000u | VornBase::KStyleFormatFlag);
  // Latin, Hangul (U+AC00 is probed), Han and the no-script bit of "-"
  // from the character map's ranges.
  EXPECT_EQ(t->iSpec.iFamilyClass, 0x1u | 0x800000u | 0x40000000u | 0x80000000u);
  EXPECT_EQ(t->iFlags & (KTypefaceScalable | KTypefaceSynthesizeSpace | KTypefaceKerning),
            KTypefaceScalable | KTypefaceSynthesizeSpace | KTypefaceKerning);
  EXPECT_EQ(t->iFirstCode, 0x2D);
  // The end code is exclusive: the last character is U+FF0C, so the end is 0xFF0D. The first code,
  // 0x2D, is the hyphen itself.
  EXPECT_EQ(t->iEndCode, 0xFF0D);
  EXPECT_EQ(t->metrics_.em, 128);
  EXPECT_EQ(t->metrics_.reference.iTop, 116);
  EXPECT_EQ(t->metrics_.reference.iLeft, 12);

  Ovf4Face shortHeader = LatinFace();
  shortHeader.headerSize = 12;
  // This value must not turn up in iStyle. A 12-byte header ends before the style word, so the
  // face gets the format flag alone, yet the tables are still found and the load succeeds.
  shortHeader.style = 0x1234;
  Loaded s(shortHeader);
  ASSERT_EQ(s.err, 0);
  EXPECT_EQ(s.face()->iSpec.iStyle, VornBase::KStyleFormatFlag) << "no style word below 14 bytes";
  EXPECT_EQ(s.face()->iSpec.iFamilyClass, 1u);
}

TEST(Ovf4, ShortMetricsTableTakesTheOldDefaults) {
  Ovf4Face f = LatinFace();
  // At this length the em and the ascents set below are ignored and fixed values take their place
  // (em 105 = ascent 82 + descent 23), while the scale unit and the fixed advance still come from
  // the file.
  f.metrics.length = 14;
  f.metrics.em = 200;
  f.metrics.scaleUnit = 32;
  f.metrics.ascent = 150;
  f.metrics.maxAscent = 160;
  f.metrics.fixedAdvance = 60;
  Loaded l(f);
  ASSERT_EQ(l.err, 0);
  const TOvf4Metrics& m = l.face()->metrics_;
  EXPECT_EQ(m.em, 105);
  EXPECT_EQ(m.ascent, 82);
  EXPECT_EQ(m.maxAscent, 82);
  EXPECT_EQ(m.descent, 23);
  EXPECT_EQ(m.maxDescent, 23);
  EXPECT_EQ(m.baseline, 26);
  EXPECT_EQ(m.scaleUnit, 32);
  EXPECT_EQ(m.fixedAdvance, 60);
  // A fixed advance other than 0 also marks the face as monospaced in its style.
  EXPECT_NE(l.face()->iSpec.iStyle & VornBase::KStyleMonospace, 0u);
  EXPECT_EQ(m.boldThreshold, 22);
  EXPECT_EQ(m.strokeWidth, 2048);

  f.metrics.scaleUnit = 0;
  Loaded bad(f);
  EXPECT_EQ(bad.err, KErrMalformed) << "the scale unit is still checked";
}

TEST(Ovf4, CharacterMapAndBoundaries) {
  Loaded l(fontwriters::StrokeFace());
  COvf4Typeface* t = l.face();
  // A negative position means the face has no record for the code. 'o' directly follows 'n', so
  // this pair checks that a neighbouring code is not taken for a present one.
  EXPECT_GE(t->RecordPosition('n'), 0);
  EXPECT_LT(t->RecordPosition('o'), 0);
  EXPECT_LT(t->RecordPosition(0xFF0D), 0) << "a range's end";
  EXPECT_LT(t->RecordPosition(0x2C), 0);
  EXPECT_LT(t->RecordPosition(-1), 0);
  EXPECT_EQ(t->HasGlyph(0xAC00), 1);
  EXPECT_EQ(t->HasGlyph(0xAC01), 0);

  // Past 64 KB every glyph record is found at its place: records of one
  // size laid out one after another from the pad on.
  const Ovf4Face wide = fontwriters::WideStrokeFace();
  fontwriters::Ovf4Layout layout;
  Loaded w(fontwriters::WriteOvf4(wide, &layout));
  ASSERT_EQ(w.err, 0);
  ASSERT_GE(layout.boundaries.size(), 1u);
  // Each record takes 322 bytes: a 2-byte head, then 20 contours of 8 points at 2 bytes a point.
  // Glyph i therefore starts i x 322 bytes after the pad, which soon exceeds what a 16-bit offset
  // can hold.
  const int32_t record = 2 + 20 * 8 * 2;
  for (size_t i = 0; i < wide.glyphs.size(); ++i)
    ASSERT_EQ(w.face()->RecordPosition(wide.glyphs[i].code),
              int32_t(layout.table[3] + wide.glyphDataPad + i * record))
        << std::hex << wide.glyphs[i].code;
  // Decoding maps points with the prepared instance's scale, so a size has to be chosen first. The
  // point and contour counts checked below do not depend on it.
  w.Prepare(24, 2);
  for (const Ovf4Glyph& g : wide.glyphs) {
    TOvf4DecodedGlyph d;
    ASSERT_EQ(w.face()->DecodeGlyph(&d, g.code, false), 0) << std::hex << g.code;
    EXPECT_EQ(d.outline.PointCount(), 20 * 8);
    EXPECT_EQ(d.outline.ContourCount(), 20);
  }
}

// A byte from 0xF0 up gives its low four bits and says that more follows; a byte below 0xF0 ends
// the number with its whole value. Lower digits come first: FC 12 is 0xC plus 0x12 shifted by 4,
// which makes 0x12C. Seven continuing bytes fill 28 bits and 08 fills the rest, so an eighth
// continuing byte is malformed. Data that ends after a continuing byte gives 20.
TEST(Ovf4, VariableLengthNumbers) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t err;
    uint32_t value;
  } cases[] = {
      {{0x12}, 0, 0x12},
      {{0xFC, 0x12}, 0, 0x12C},
      {{0xEF}, 0, 0xEF},
      {{0xF0, 0x0F}, 0, 0xF0},
      {{0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0x08}, 0, 0x87654321},
      {{0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0x01}, KErrMalformed, 0},
      {{0xF1}, 20, 0},
  };
  for (const auto& c : cases) {
    VornBase::TDataReader r(c.bytes.data(), int32_t(c.bytes.size()));
    uint32_t v = 0;
    EXPECT_EQ(ReadOvf4Number(&r, &v), c.err) << c.bytes.size();
    // The value is compared on success alone, since nothing is expected of it after an error.
    if (!c.err) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The writer's encoding reads back.
  for (uint32_t v : {0u, 1u, 239u, 240u, 255u, 0x1000u, 0xFFFFu, 0x123456u}) {
    const auto bytes = fontwriters::Ovf4Number(v);
    VornBase::TDataReader r(bytes.data(), int32_t(bytes.size()));
    // Preset to a value that is not in the list, so a reader that leaves its output untouched
    // cannot pass.
    uint32_t back = ~0u;
    EXPECT_EQ(ReadOvf4Number(&r, &back), 0);
    EXPECT_EQ(back, v);
  }
}

TEST(Ovf4, ContoursGainMidpointsBetweenControls) {
  Ovf4Face f = LatinFace();
  // Two neighbouring control points imply an on-curve point halfway between them: (10, 10) and
  // (20, 10) give (15, 10). The four written points thus decode to five, alternating between the
  // two kinds.
  f.glyphs.insert(f.glyphs.begin() + 1, Own('c', {{P(0, 0), C(10, 10), C(20, 10), P(30, 0)}}));
  Loaded l(f);
  ASSERT_EQ(l.err, 0);
  l.Prepare(32, 2);
  TOvf4DecodedGlyph d;
  ASSERT_EQ(l.face()->DecodeGlyph(&d, 'c', false), 0);
  ASSERT_EQ(d.outline.PointCount(), 5);
  const int32_t types[5] = {0, 1, 0, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.outline.Points()[i].type, types[i]) << i;
  // The inserted point is (15, 10), mapped like the others; rounding to
  // the grid, the cell offset and the pen offset move all points alike.
  const TOutlinePoint* p = d.outline.Points();
  // Only relations are checked, because the exact positions depend on the grid fitting at this
  // size. The midpoint has to share its neighbours' height and lie strictly between them.
  EXPECT_EQ(p[2].y, p[1].y);
  EXPECT_GT(p[2].x, p[1].x);
  EXPECT_LT(p[2].x, p[3].x);
}

TEST(Ovf4, SizeSwitchHidesContours) {
  // "1" switches at its own reference {0, 12}: at 12 pixels the flick's
  // flagged first point hides it, at 13 it is a control point.
  Loaded l(fontwriters::StrokeFace());
  for (int32_t size : {8, 12, 13, 40}) {
    // Prepare decides for the chosen size whether the switch is on, so each size needs its own
    // call before decoding.
    l.Prepare(size);
    TOvf4DecodedGlyph d;
    ASSERT_EQ(l.face()->DecodeGlyph(&d, '1', false), 0);
    // The count is 2 at every size tried: a hidden contour stays in the outline and is only marked
    // in the flag list, so code that draws the outline has to consult the flags.
    ASSERT_EQ(d.outline.ContourCount(), 2);
    if (size <= 12) {
      ASSERT_GE(d.FlagCount(), 1) << size;
      EXPECT_EQ(d.Flags()[0], 1) << size;
      EXPECT_EQ(d.outline.Points()[0].type, KPointOnCurve);
    } else {
      EXPECT_EQ(d.FlagCount(), 0) << size;
      EXPECT_EQ(d.outline.Points()[0].type, KPointConic);
    }
  }
  // The table's own state: a face whose switch is {component, 0, 12}
  // without a reference that changes it.
  Ovf4Face f = LatinFace();
  f.components.resize(3);
  // The first point carries the control flag. With the switch on, that flag hides the contour;
  // with it off, the point is an ordinary control point.
  f.components[2].contours = {{C(40, 100), P(28, 90)}};
  Ovf4Glyph g;
  g.code = 'j';
  // The glyph refers to component 2 and not to the switch component 1, so the face's own range of
  // 0 to 12 decides.
  g.placed = {{2}};
  g.contours = {{P(48, 28), P(48, 80)}};
  f.glyphs.insert(f.glyphs.begin() + 1, g);
  f.sizeSwitch = true;
  f.switchComponent = 1;
  f.switchMin = 0;
  f.switchMax = 12;
  Loaded t(f);
  ASSERT_EQ(t.err, 0);
  for (int32_t size : {12, 13}) {
    t.Prepare(size);
    EXPECT_EQ(t.face()->switchOn_, size <= 12);
    TOvf4DecodedGlyph d;
    ASSERT_EQ(t.face()->DecodeGlyph(&d, 'j', false), 0);
    // The count is tested first, so the list is not read when it is empty.
    EXPECT_EQ(d.FlagCount() > 0 && d.Flags()[0] == 1, size <= 12) << size;
  }
}

TEST(Ovf4, GlyphsWithoutInkOrWithTooManyPoints) {
  Ovf4Face f = LatinFace();
  f.components.resize(4);
  // A component of one contour past 1000 points, and one of 32 contours of
  // 1000 points: three references to it pass 65,535 points.
  fontwriters::Ovf4Contour huge;
  // The remainders keep both coordinates between 0 and 99, within a byte. Only the number of
  // points, 1001, is meant to be unacceptable.
  for (int i = 0; i < 1001; ++i) huge.push_back(P(i % 100, (i / 100) % 100));
  f.components[2].contours = {huge};
  fontwriters::Ovf4Contour thousand(huge.begin(), huge.begin() + 1000);
  // 32 contours of 1000 points are 32,000 points. Two references make 64,000, which fits below
  // 65,535, and three make 96,000, which does not.
  f.components[3].contours.assign(32, thousand);
  Ovf4Glyph onlySwitch, longContour, manyPoints, fine;
  onlySwitch.code = 0x2E;
  // Refers to the switch component with the range 0 to 12. Such a reference sets the switch and
  // adds no contour, so the glyph ends up empty.
  onlySwitch.moved = {{1, 0, 12}};
  longContour.code = 0x2F;
  longContour.placed = {{2}};
  manyPoints.code = 0x30;
  manyPoints.placed = {{3}, {3}, {3}};
  fine.code = 0x31;
  fine.placed = {{3}, {3}};
  // Codes 0x2E to 0x31 go in front of 'H' (0x48), which keeps the list ascending.
  f.glyphs.insert(f.glyphs.begin(), {onlySwitch, longContour, manyPoints, fine});
  f.sizeSwitch = true;
  f.switchComponent = 1;
  Loaded l(f);
  ASSERT_EQ(l.err, 0);
  l.Prepare(16);
  int32_t err = 0;
  EXPECT_EQ(l.Glyph(0x2E, &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph) << "only a size-switch reference: no ink";
  EXPECT_EQ(l.Glyph(0x2F, &err), nullptr);
  EXPECT_EQ(err, KErrMalformed) << "a contour of 1001 points";
  EXPECT_EQ(l.Glyph(0x30, &err), nullptr);
  EXPECT_EQ(err, KErrMalformed) << "96,000 points in one glyph";
  TOvf4DecodedGlyph d;
  // The accepted glyph is only decoded, not drawn: its point count is what lies just under the
  // limit.
  EXPECT_EQ(l.face()->DecodeGlyph(&d, 0x31, false), 0);
  EXPECT_EQ(d.outline.PointCount(), 64000);
  EXPECT_EQ(l.Glyph('q', &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph) << "outside the face's range";
  EXPECT_EQ(l.Glyph('I', &err), nullptr);
  EXPECT_EQ(err, KErrNoGlyph) << "inside the range, no record";
}

// Divides a requested size into the size to draw at and the pixels that emboldening adds, so the
// two sum to the request: 26 is 24 + 2 for the Latin face and 22 + 4 for the one with Hangul.
TEST(Ovf4, SplitEmboldenedSize) {
  Loaded latin(LatinFace()), hangul(fontwriters::StrokeFace());
  const struct {
    Loaded* face;
    int32_t size, base, amount;
  } cases[] = {{&latin, 26, 24, 2}, {&latin, 12, 11, 1}, {&latin, 40, 37, 3},
               {&hangul, 26, 22, 4}, {&hangul, 12, 10, 2}, {&hangul, 24, 20, 4}};
  for (const auto& c : cases) {
    // Preset to -1, so an output that is never written shows up as a mismatch.
    int32_t base = -1, amount = -1;
    c.face->face()->SplitEmboldenedSize(c.size, &base, &amount);
    EXPECT_EQ(base, c.base) << c.size;
    EXPECT_EQ(amount, c.amount) << c.size;
  }
}

TEST(Ovf4, PenWidthsAndBoldLevels) {
  Loaded latin(LatinFace()), hangul(fontwriters::StrokeFace()), han(HanFace());
  // The Han rows below rely on this face having Han and nothing else; another script bit would put
  // them under different rules.
  ASSERT_EQ(han.face()->iSpec.iFamilyClass, 0x40000000u);
  // Stroke width 1/32 of the size (p0), weights 128-191 level 0, 192-254
  // level 1, 255 level 2, each lowered while the size is below its row's
  // threshold; below the bold threshold (22, plus 4 x pen - 7 from weight
  // 192) the weight goes into bitmap emboldening in mode 1 and into one
  // pen dimension otherwise.
  const struct {
    const char* what;
    Loaded* face;
    int32_t size;
    uint32_t weight;
    int32_t mode;
    int32_t penWidth, penHeight, extraX, extraY, modeAfter;
  } cases[] = {
      {"plain, p0 below a pixel", &latin, 16, 0, 1, 1, 1, 0, 0, 1},
      {"plain, p0 1.25", &latin, 40, 0, 2, 1, 1, 0, 0, 2},
      {"plain, p0 3.125", &latin, 100, 0, 2, 3, 3, 0, 0, 2},
      {"normal weight 64", &latin, 16, 64, 1, 1, 1, 0, 0, 1},
      {"128 at 12: level 0, one extra column", &latin, 12, 128, 1, 1, 1, 1, 0, 1},
      {"255 at 12: lowered to level 1", &latin, 12, 255, 1, 1, 1, 2, 0, 1},
      {"255 at 20: level 2, big", &latin, 20, 255, 1, 1, 1, 3, 1, 1},
      {"255 at 20 in grey: the pen instead", &latin, 20, 255, 2, 4, 2, 0, 0, 2},
      {"192 at 40: above the threshold", &latin, 40, 192, 2, 4, 4, 0, 0, 2},
      {"Hangul 255 at 16: lowered to level 0", &hangul, 16, 255, 1, 1, 1, 1, 0, 1},
      {"Hangul 255 at 24", &hangul, 24, 255, 1, 1, 1, 3, 1, 1},
      {"Hangul 255 at 24 in grey", &hangul, 24, 255, 2, 4, 2, 0, 0, 2},
      // The stroke face is Han as well: grey below the row's size is mode 1.
      {"Hangul and Han 255 at 20 in grey", &hangul, 20, 255, 2, 1, 1, 3, 1, 1},
      {"Han grey below its row switches to mode 1", &han, 20, 255, 2, 1, 1, 3, 1, 1},
      {"Han 192 at 30 in grey", &han, 30, 192, 2, 3, 3, 0, 0, 2},
      {"Han grey below 17 pixels is mode 1", &han, 16, 0, 2, 1, 1, 0, 0, 1},
      {"Han grey 4-bit below 17 pixels is mode 1", &han, 16, 0, 4, 1, 1, 0, 0, 1},
  };
  for (const auto& c : cases) {
    c.face->Prepare(c.size, c.mode, c.weight);
    const COvf4Typeface* t = c.face->face();
    // Pen sizes are kept in 16.16 fixed point, so a whole pixel is 65536. A 40-pixel size gives 40
    // / 32 = 1.25, which becomes a pen of 1 pixel; 100 / 32 = 3.125 becomes 3, and 16 / 32 = 0.5
    // is raised to 1.
    EXPECT_EQ(t->penWidth_, c.penWidth << 16) << c.what;
    EXPECT_EQ(t->penHeight_, c.penHeight << 16) << c.what;
    EXPECT_EQ(t->emboldenX_, c.extraX) << c.what;
    EXPECT_EQ(t->emboldenY_, c.extraY) << c.what;
    // Prepare may replace the requested mode, as it does for small grey Han sizes, so later steps
    // have to read renderMode_ and not the request.
    EXPECT_EQ(t->renderMode_, c.modeAfter) << c.what;
    // The cell covers the pen and the extra bitmap columns together. Weight 255 at 20 pixels shows
    // the balance: pen 1 x 1 plus extras 3 and 1 in mode 1, or pen 4 x 2 without extras in grey,
    // both give a 4 x 2 cell.
    EXPECT_EQ(t->zones_.cell.iRight - t->zones_.cell.iLeft, c.penWidth + c.extraX) << c.what;
    EXPECT_EQ(t->zones_.cell.iBottom - t->zones_.cell.iTop, c.penHeight + c.extraY) << c.what;
  }

  // The extras go into the bitmap: one column more ink than the plain glyph.
  latin.Prepare(12, 1, 128);
  int32_t err = 0;
  uint32_t applied = 0;
  auto bold = latin.Glyph('H', &err, &applied);
  ASSERT_NE(bold, nullptr) << err;
  EXPECT_EQ(applied & 0xFF, 128u);
  // The bold glyph is already made and owned here, so preparing the plain instance on the same
  // face does not disturb it.
  latin.Prepare(12, 1, 0);
  auto plain = latin.Glyph('H', &err);
  ASSERT_NE(plain, nullptr);
  // Weight 128 at this size has one extra column and no extra row, so the width grows by 1 and the
  // height stays equal.
  EXPECT_EQ(bold->iMetrics.width, plain->iMetrics.width + 1);
  EXPECT_EQ(bold->Bitmap()->width, bold->iMetrics.width);
  EXPECT_EQ(bold->iMetrics.height, plain->iMetrics.height);
}

TEST(Ovf4, MetricsAt12And26Pixels) {
  Ovf4Face f = LatinFace();
  f.metrics.ascent = 118;
  f.metrics.maxAscent = 120;
  Loaded latin(f);
  ASSERT_EQ(latin.err, 0);
  // Neither Han nor Hangul: descent 2 at 12 pixels keeps the underline at
  // 1 (thickness 0 becomes 1); descent 3 at 26 lowers it from 3 to 1.
  struct {
    // The twelve numbers follow the index order of iMetric, and a failure prints the index.
    int32_t size;
    int32_t metrics[12];
  } cases[] = {
      {12, {12, 10, 11, 2, 4, 1, 1, 1, 0, 6, 12, 6}},
      {26, {26, 23, 24, 3, 7, 1, 2, 3, 0, 14, 26, 14}},
  };
  for (const auto& c : cases) {
    latin.Prepare(c.size, 2);
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(latin.face()->iMetrics.iMetric[i], c.metrics[i]) << c.size << " metric " << i;
  }
  EXPECT_EQ(latin.face()->metrics_.spaceAdvance, 72) << "the advance of n, design units";
  EXPECT_EQ(latin.face()->metrics_.xHeight, 80) << "the top of x";

  // The Hangul and Han face: the underline stands below the first syllable
  // and the extra descent makes room for one and a half cells.
  Loaded stroke(fontwriters::StrokeFace());
  for (int32_t size : {12, 26}) {
    stroke.Prepare(size, 2);
    const COvf4Typeface* t = stroke.face();
    const int32_t* m = t->iMetrics.iMetric;
    EXPECT_EQ(m[KMetricPixelSize], size);
    // Ascent and descent share out the pixel size exactly, so their roundings must not be made
    // independently of each other.
    EXPECT_EQ(m[KMetricAscent] + m[KMetricDescent], size);
    EXPECT_EQ(m[KMetricUnderlineThickness], size == 12 ? 1 : 2);
    // The zones hold 64ths of a pixel; the shift by 6 turns the bottom edge into whole pixels.
    EXPECT_GE(m[KMetricUnderlineOffset], m[KMetricUnderlineThickness] + (t->zones_.pixelBottom >> 6))
        << "Han faces keep the underline below the reference box";
    // The reference box in pixels plus the lower edge of the pen cell. With h = 25, the line's
    // parts must add up to at least 25 + 12 = 37.
    const int32_t h = (t->zones_.pixelBottom - t->zones_.pixelTop) / 64 + t->zones_.cell.iBottom;
    EXPECT_GE(m[KMetricAscent] + m[KMetricDescent] + m[KMetricEmboldenWidth] + m[KMetricExtraDescent],
              h + h / 2);
    // Adding 0x8000 before the shift rounds a 16.16 value to the nearest pixel instead of cutting
    // it off.
    EXPECT_EQ(m[KMetricTypicalAdvance], (t->fullWidth_ + 0x8000) >> 16);
    EXPECT_GE(m[KMetricMaxAdvance], m[KMetricSpaceAdvance]);
  }
}

TEST(Ovf4, KerningRecords) {
  Loaded l(fontwriters::StrokeFace());
  int32_t err = 0;
  CBitmapGlyph before(nullptr, nullptr);
  // "x" after digits (a range) and after "n" (a code), in 1/128 of the
  // pixel size; "H" after "H" rounds away below 16 pixels.
  const struct {
    int32_t size, code, preceding, pixels;
  } cases[] = {
      {16, 'x', '5', -1}, {16, 'x', 'n', -1}, {16, 'x', 'H', 0}, {16, 'x', ':', 0},
      {64, 'x', '0', -3}, {64, 'x', '9', -3}, {64, 'x', 'n', -5}, {16, 'H', 'H', 1},
      {64, 'H', 'H', 2}, {64, 'H', 'x', 0},
  };
  for (const auto& c : cases) {
    l.Prepare(c.size);
    auto g = l.Glyph(c.code, &err);
    ASSERT_NE(g, nullptr) << err;
    // Bit 4 says that the glyph carries a kerning record. It is set even where the pair in this
    // row yields 0, because other pairs of the same glyph still kern.
    EXPECT_NE(g->iFlags & 4, 0) << c.code << " at " << c.size;
    // KerningTo looks at the code in the preceding glyph's key, so an empty bitmap glyph with that
    // one field set is enough.
    before.iKey[0] = c.preceding;
    EXPECT_EQ(g->KerningTo(&before), c.pixels * 65536) << char(c.code) << " after " << char(c.preceding);
  }
  l.Prepare(8);
  auto h = l.Glyph('H', &err);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->iFlags & 4, 0) << "every group rounds to 0: no record";
  // Without a record a glyph of another class is returned, which spares it the storage for kerning
  // data.
  EXPECT_EQ(dynamic_cast<COvf4BitmapGlyph*>(h.get()), nullptr);
  l.Prepare(64);
  auto x = l.Glyph('x', &err);
  auto* kerned = dynamic_cast<COvf4BitmapGlyph*>(x.get());
  ASSERT_NE(kerned, nullptr);
  EXPECT_EQ(kerned->iKerning->rangeCount, 1);
  EXPECT_EQ(kerned->iKerning->codeCount, 1);
  CBitmapGlyph plain(nullptr, nullptr);
  // The qualified call bypasses the override, so the difference is the kerning record's share of
  // the cost: 22 for one range and one single code.
  EXPECT_EQ(kerned->Cost() - kerned->CBitmapGlyph::Cost(), 8 + 4 + 6 + 4);
}

TEST(Ovf4, FullWidthPlacement) {
  Loaded l(fontwriters::StrokeFace());
  l.Prepare(20);
  const COvf4Typeface* t = l.face();
  const int32_t cell = (t->fullWidth_ + 0x8000) >> 16;
  int32_t err = 0;
  auto open = l.Glyph(0xFF08, &err);
  auto close = l.Glyph(0xFF09, &err);
  auto comma = l.Glyph(0xFF0C, &err);
  auto stop = l.Glyph(0x3002, &err);
  ASSERT_TRUE(open && close && comma && stop);
  for (CGlyph* g : {open.get(), close.get(), comma.get(), stop.get()})
    EXPECT_EQ(g->iMetrics.advance, cell << 16) << "one full-width cell";
  // An opening bracket leaves its blank space on the left: in a cell of 20 with ink 6 wide, it
  // starts at 14.
  EXPECT_EQ(open->iMetrics.xOffset, cell - open->iMetrics.width) << "against the right edge";
  EXPECT_EQ(close->iMetrics.xOffset, t->placementOffset_) << "at the placement offset";
  EXPECT_EQ(comma->iMetrics.xOffset, t->placementOffset_);
  // U+3002 keeps its ink where the design put it.
  TOvf4DecodedGlyph d;
  ASSERT_EQ(l.face()->DecodeGlyph(&d, 0x3002, true), 0);
  EXPECT_LT(stop->iMetrics.xOffset, cell / 2);
}

TEST(Ovf4, MonospaceOutlineAndRotatedGlyphs) {
  Loaded l(fontwriters::StrokeFace());
  int32_t err = 0;
  uint32_t applied = 0;
  l.Prepare(16, 1, KRenderMonospace);
  const int32_t fixed = l.face()->fixedAdvance_;
  EXPECT_EQ(l.face()->iMetrics.iMetric[KMetricSpaceAdvance], (fixed + 0x8000) >> 16);
  // Letters and a hyphen have to end up with one and the same advance, taken from the fixed
  // advance and not from their own designs.
  for (int32_t code : {'n', 'I', '-'}) {
    applied = 0;
    auto g = l.Glyph(code, &err, &applied);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->iMetrics.advance, fixed) << char(code);
    EXPECT_NE(applied & KRenderMonospace, 0u);
  }

  // An outline glyph: the strokes as a filled outline, about the bitmap's box.
  l.Prepare(24, 2);
  auto bitmapGlyph = l.Glyph('H', &err);
  // Size and mode repeat the previous request and only the rendering word changes, so the outline
  // and the bitmap describe the same strokes and their boxes can be compared.
  l.Prepare(24, 2, 0x1A00);
  applied = 0;
  auto outlineGlyph = l.Glyph('H', &err, &applied);
  ASSERT_NE(outlineGlyph, nullptr) << err;
  EXPECT_EQ(applied & 0x7F00, 0x1A00u);
  auto* o = dynamic_cast<COutlineGlyph*>(outlineGlyph.get());
  ASSERT_NE(o, nullptr);
  ASSERT_NE(o->iOutline, nullptr);
  EXPECT_EQ(outlineGlyph->Bitmap(), nullptr);
  VornBase::TRect box;
  GetControlBox(*o->iOutline, &box, nullptr);
  // One pixel of tolerance, because bitmap edges lie on whole pixels while the outline's control
  // box need not.
  EXPECT_NEAR(box.iLeft, bitmapGlyph->iMetrics.xOffset, 1);
  EXPECT_NEAR(box.iRight, bitmapGlyph->iMetrics.xOffset + bitmapGlyph->iMetrics.width, 1);
  EXPECT_NEAR(box.iTop, bitmapGlyph->iMetrics.yOffset, 1);

  // A quarter turn: glyphs keep their upright metrics as the extra record
  // and are cached by code; a new spec empties the cache.
  VornBase::TTransform turn;
  // A quarter turn in 16.16 fixed point: the diagonal terms are 0, the others are 1.0 and -1.0,
  // and there is no shift.
  turn.Set(0, 0x10000, -0x10000, 0, 0, 0);
  l.Prepare(16, 1, 0, &turn);
  COvf4Typeface* t = l.face();
  EXPECT_EQ(t->iOrientation, 1);
  auto upright = l.Glyph('l', &err);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(t->cache_, nullptr);
  EXPECT_NE(t->cache_->Find('l'), nullptr);
  // Codes 128 apart share a bucket: 'l' is 108 and the other code is 236. Find therefore has to
  // compare the stored code and not just the bucket.
  EXPECT_EQ(t->cache_->Find('l' + 128), nullptr) << "the same bucket, another code";
  ASSERT_NE(upright->iExtra, nullptr);
  EXPECT_EQ(upright->iExtra->width, upright->iMetrics.height) << "a quarter turn swaps the sides";
  EXPECT_EQ(upright->iExtra->height, upright->iMetrics.width);
  auto again = l.Glyph('l', &err);
  ASSERT_NE(again, nullptr);
  // A repeated request must give the same pixels, whether or not they come from the cache.
  EXPECT_EQ(FontTest::Pixels(*again->Bitmap()), FontTest::Pixels(*upright->Bitmap()));
  l.Prepare(18, 1, 0, &turn);
  // Preparing another size empties the cache but keeps the object, since it held bitmaps of the
  // old size; ReleaseInstance below drops the object itself.
  EXPECT_EQ(t->cache_->Find('l'), nullptr);
  t->ReleaseInstance();
  EXPECT_EQ(t->cache_, nullptr);
  EXPECT_EQ(COvf4GlyphCache::Bucket(-5), 5);
  // The smallest 32-bit integer has no positive counterpart, so simple negation would overflow.
  // Its magnitude, 2 to the power 31, is a multiple of 128, which gives bucket 0.
  EXPECT_EQ(COvf4GlyphCache::Bucket(int32_t(0x80000000u)), 0);
}

TEST(Ovf4, DriverRegisteredFirst) {
  Engine e;
  ASSERT_NE(e.engine, nullptr);
  ASSERT_GE(e.engine->RasterizerCount(), 1);
  EXPECT_NE(dynamic_cast<COvf4Rasterizer*>(e.engine->Rasterizer(0)), nullptr);
  // Data of another format goes on to the next driver.
  const std::vector<uint8_t> other = {'c', 'b', 't', 'f', 0, 10, 0, 2, 0, 0};
  TData data(other);
  int32_t err = 0;
  // The driver is called directly, so the refusal is its own answer and not that of whichever
  // driver the engine would settle on.
  EXPECT_EQ(e.engine->Rasterizer(0)->CreateFontResource(&err, e.engine, data.data), nullptr);
  EXPECT_EQ(err, KErrOtherFormat);
}

// ---- golden bitmaps ----

namespace {

// One expected glyph; text has the form that Describe returns. The type has to be declared before
// the include below, whose table is built from it.
struct TGolden {
  int32_t mode, size, code;
  const char* text;
};
#include "ovf4_golden.inc"

// One glyph as text: its metrics and its pixel values, rows split by "/".
std::string Describe(const CGlyph& g) {
  std::ostringstream s;
  // The result begins like "1,-9,80000,7x9" for offsets 1 and -9, an advance of 8 pixels in 16.16
  // hexadecimal, and a bitmap 7 wide and 9 high. A change to this form makes the stored entries
  // stale.
  s << g.iMetrics.xOffset << "," << g.iMetrics.yOffset << "," << Hex(uint32_t(g.iMetrics.advance)) << ","
    << g.iMetrics.width << "x" << g.iMetrics.height;
  TBitmap* b = const_cast<CGlyph&>(g).Bitmap();
  // Outline glyphs have no bitmap, so their text ends after the metrics.
  if (!b) return s.str();
  s << "," << b->format << ":";
  const auto px = FontTest::Pixels(*b);
  // Pixels of 8 bits need two hexadecimal digits, so 0x3C is written as "3c"; for other depths a
  // single digit is written.
  const int digits = b->Depth() == 8 ? 2 : 1;
  for (int32_t y = 0; y < b->height; ++y) {
    if (y) s << "/";
    for (int32_t x = 0; x < b->width; ++x) {
      const uint32_t v = px[size_t(y) * b->width + x];
      static const char* hex = "0123456789abcdef";
      if (digits == 2) s << hex[(v >> 4) & 15];
      s << hex[v & 15];
    }
  }
  return s.str();
}

const int32_t KGoldenCodes[] = {'n', 'x', 'H', 'e', 0xE9, '1', '-', 0x6728, 0x6797, 0xAC00, 0xB2E4, 0xFF08};

}  // namespace

// The stroke pipeline (decoding, grid fitting, the pen, the bitmap context)
// pinned per render mode. Regenerate on purpose only: set
// VORNRENDER_WRITE_OVF4_GOLDEN to the path of ovf4_golden.inc.
TEST(Ovf4, GoldenBitmapsPerMode) {
  Loaded l(fontwriters::StrokeFace());
  std::ostringstream out;
  std::map<std::string, std::string> golden;
  // The key is mode, size and code in decimal: 'n' at 13 pixels in mode 1 is "1/13/110". The
  // lookup below must build it in the same way.
  for (const TGolden& g : KOvf4Golden)
    golden[std::to_string(g.mode) + "/" + std::to_string(g.size) + "/" + std::to_string(g.code)] = g.text;
  const char* write = std::getenv("VORNRENDER_WRITE_OVF4_GOLDEN");
  size_t compared = 0;
  for (int32_t mode : {1, 2, 3, 4})
    for (int32_t size : {13, 20}) {
      l.Prepare(size, mode);
      for (int32_t code : KGoldenCodes) {
        int32_t err = 0;
        auto glyph = l.Glyph(code, &err);
        ASSERT_NE(glyph, nullptr) << std::hex << code << " mode " << mode << " error " << err;
        const std::string text = Describe(*glyph);
        const std::string key = std::to_string(mode) + "/" + std::to_string(size) + "/" + std::to_string(code);
        // Rows are collected on every run in the syntax of the included table, but they reach a
        // file only when writing was requested.
        out << "    {" << mode << ", " << size << ", 0x" << Hex(uint32_t(code)) << ", \"" << text << "\"},\n";
        // While writing, the old entries are not consulted, so new codes or sizes do not fail for
        // lack of one.
        if (write) continue;
        auto it = golden.find(key);
        ASSERT_NE(it, golden.end()) << key << " has no golden entry";
        EXPECT_EQ(text, it->second) << "mode " << mode << ", " << size << " px, U+" << Hex(uint32_t(code));
        ++compared;
      }
    }
  if (write) {
    std::ofstream f(write);
    f << "// Golden glyphs of the stroke face: mode, size, code, then x offset, y offset,\n"
         "// advance (hex), size, bitmap format and the pixel values row by row.\n"
         "// Written by the Ovf4 golden test with VORNRENDER_WRITE_OVF4_GOLDEN set.\n"
         "constexpr TGolden KOvf4Golden[] = {\n"
      << out.str() << "};\n";
    // Skipping leaves the test here, so a run that only rewrote the table is not reported as a
    // pass and the count below is not checked.
    GTEST_SKIP() << "golden written to " << write;
  }
  // Finds stored entries that no combination asked for. Four modes, two sizes and twelve codes
  // make 96 comparisons, and the table must hold just as many.
  EXPECT_EQ(compared, golden.size());
}

TEST(Ovf4, TheBuildsFixtures) {
  // The files the build wrote are the writer's faces and load.
  const struct {
    const char* file;
    Ovf4Face face;
  } fixtures[] = {{"stroke.ovf4", fontwriters::StrokeFace()}, {"stroke-wide.ovf4", fontwriters::WideStrokeFace()}};
  for (const auto& f : fixtures) {
    const auto bytes = FontTest::ReadFile(std::string(VORNRENDER_FIXTURE_DIR) + "/" + f.file);
    // Compares byte for byte, so the writer has to produce the same output each time for the same
    // face, and fixture files left from an earlier writer fail here.
    EXPECT_EQ(bytes, fontwriters::WriteOvf4(f.face)) << f.file;
    Loaded l(bytes);
    EXPECT_EQ(l.err, 0) << f.file;
  }
}
