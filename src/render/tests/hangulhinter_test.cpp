// The Hangul hinter: its limits, the grouping, the tick features, and
// invariants over every syllable of UnDotum (from fonts-unfonts-core,
// through FreeType) and over the stroke fixture's syllables.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "fonttest.h"
#include "fontwriters/ovf4.h"
#include "vornrender/errors.h"
#include "vornrender/hangulhinter.h"
#include "vornrender/ovf4.h"
#include "vornrender/renderingengine.h"

using namespace VornRender;

namespace {

constexpr const char* KUnDotum = "/usr/share/fonts/truetype/unfonts-core/UnDotum.ttf";

std::vector<TOutlinePoint> Points(const COutline& o) {
  return std::vector<TOutlinePoint>(o.Points(), o.Points() + o.PointCount());
}

bool Same(const std::vector<TOutlinePoint>& a, const std::vector<TOutlinePoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
  return true;
}

void Line(COutline& o, int x0, int y0, int x1, int y1) {
  o.NewContour();
  o.AddPoint(x0, y0, KPointOnCurve);
  o.AddPoint(x1, y1, KPointOnCurve);
}

// Zones of a pixel size, an em and a pen of one pixel; the pixel box runs
// over the advance.
THintZones Zones(int32_t size, int32_t em, int32_t advancePixels) {
  THintZones z;
  z.pixelSize = size << 16;
  z.unitsPerEm = em;
  z.cell = VornBase::TRect(0, 0, 1, 1);
  z.pixelLeft = 0;
  z.pixelRight = advancePixels * 64;
  z.pixelTop = -size * 64;
  z.pixelBottom = 0;
  return z;
}

TGlyphHint Hint(int32_t code) {
  TGlyphHint h;
  h.code = code;
  h.flags = KHintHangul;
  return h;
}

struct TBox {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};

TBox ContourBox(const COutline& o, int32_t i) {
  TBox b;
  const TOutlinePoint *p, *e;
  o.GetContour(i, &p, &e);
  for (; p < e; ++p) {
    b.x0 = std::min(b.x0, p->x);
    b.x1 = std::max(b.x1, p->x);
    b.y0 = std::min(b.y0, p->y);
    b.y1 = std::max(b.y1, p->y);
  }
  return b;
}

TBox OutlineBox(const COutline& o) {
  TBox b;
  for (int32_t i = 0; i < o.PointCount(); ++i) {
    b.x0 = std::min(b.x0, o.Points()[i].x);
    b.x1 = std::max(b.x1, o.Points()[i].x);
    b.y0 = std::min(b.y0, o.Points()[i].y);
    b.y1 = std::max(b.y1, o.Points()[i].y);
  }
  return b;
}

// Hints a copy twice and checks the hinter's promises: the answer, the
// outline untouched on refusal, the same result twice, every point inside
// the pixel box (x from the zones, y from the glyph's rounded extent) by
// at most 1/64, and, with keepStems, no contour of a pixel or more
// squashed flat (at small sizes a glyph whose strokes need more rows than
// it has gives up whole groups, as the shrinking's last level allows).
void CheckInvariants(const COutline& source, const THintZones& zones, int32_t code, int32_t* refused,
                     bool keepStems = true) {
  COutline a, b;
  ASSERT_EQ(a.CopyFrom(source), 0);
  ASSERT_EQ(b.CopyFrom(source), 0);
  const TGlyphHint hint = Hint(code);
  const int32_t ea = THangulHinter::Run(&a, zones, hint);
  const int32_t eb = THangulHinter::Run(&b, zones, hint);
  ASSERT_TRUE(ea == 0 || ea == KErrTooManyContours) << std::hex << code << " " << ea;
  ASSERT_EQ(ea, eb);
  ASSERT_TRUE(Same(Points(a), Points(b))) << "not deterministic: U+" << std::hex << code;
  if (ea) {
    ++*refused;
    ASSERT_TRUE(Same(Points(a), Points(source))) << "changed although refused: U+" << std::hex << code;
    return;
  }
  const TBox before = OutlineBox(source);
  if (before.x1 - before.x0 > 0x1000 || before.y1 - before.y0 > 0x1000) return;
  const int32_t y0 = ((before.y0 + 32) >> 6) * 64, y1 = ((before.y1 + 32) >> 6) * 64;
  // Syllables fill the pixel box across; jamo keep their own extent.
  int32_t x0 = zones.pixelLeft, x1 = zones.pixelRight;
  if (code < 0xAC00) {
    x0 = ((before.x0 + 32) >> 6) * 64;
    x1 = ((before.x1 + 32) >> 6) * 64;
  }
  for (int32_t i = 0; i < a.PointCount(); ++i) {
    const TOutlinePoint& p = a.Points()[i];
    ASSERT_GE(p.x, x0 - 1) << "U+" << std::hex << code << " point " << std::dec << i;
    ASSERT_LE(p.x, x1 + 1) << "U+" << std::hex << code << " point " << std::dec << i;
    ASSERT_GE(p.y, y0 - 1) << "U+" << std::hex << code << " point " << std::dec << i;
    ASSERT_LE(p.y, y1 + 1) << "U+" << std::hex << code << " point " << std::dec << i;
  }
  for (int32_t c = 0; keepStems && c < source.ContourCount(); ++c) {
    const TBox s = ContourBox(source, c), h = ContourBox(a, c);
    if (s.x1 - s.x0 >= 64) {
      ASSERT_GT(h.x1 - h.x0, 2) << "U+" << std::hex << code << " contour " << c;
    }
    if (s.y1 - s.y0 >= 64) {
      ASSERT_GT(h.y1 - h.y0, 2) << "U+" << std::hex << code << " contour " << c;
    }
  }
}

// UnDotum's outlines through FreeType, unhinted, in 26.6 with y down.
class UnDotum {
 public:
  UnDotum() {
    std::ifstream f(KUnDotum);
    if (!f.good() || FT_Init_FreeType(&library_)) return;
    if (FT_New_Face(library_, KUnDotum, 0, &face_)) face_ = nullptr;
  }
  ~UnDotum() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool Ok() const { return face_ != nullptr; }
  bool Load(int32_t code, int32_t size, COutline* out, int32_t* advance) {
    FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size));
    if (FT_Load_Char(face_, FT_ULong(code), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    const FT_Outline& o = face_->glyph->outline;
    out->Clear();
    int32_t start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      out->NewContour();
      for (int i = start; i <= o.contours[c]; ++i) {
        const int tag = FT_CURVE_TAG(o.tags[i]);
        out->AddPoint(int32_t(o.points[i].x), -int32_t(o.points[i].y),
                      tag == FT_CURVE_TAG_ON ? KPointOnCurve : tag == FT_CURVE_TAG_CONIC ? KPointConic : KPointCubic);
      }
      start = o.contours[c] + 1;
    }
    *advance = int32_t((face_->glyph->advance.x + 32) >> 6);
    return true;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace

TEST(HangulHinter, LimitsLeaveTheOutlineAlone) {
  const THintZones z = Zones(16, 128, 16);
  COutline many;
  for (int i = 0; i < 21; ++i) Line(many, 40 + 40 * i, -900, 40 + 40 * i, -100);
  auto before = Points(many);
  EXPECT_EQ(THangulHinter::Run(&many, z, Hint(0xAC00)), KErrTooManyContours);
  EXPECT_TRUE(Same(Points(many), before));

  COutline tall;
  Line(tall, 100, -65 * 64, 100, 0);
  Line(tall, 300, -600, 300, -100);
  before = Points(tall);
  EXPECT_EQ(THangulHinter::Run(&tall, z, Hint(0xAC00)), 0);
  EXPECT_TRUE(Same(Points(tall), before)) << "65 pixels tall";

  // Eleven strokes side by side in one split are more intervals than the
  // hinter keeps.
  COutline eleven;
  for (int i = 0; i < 11; ++i) Line(eleven, 64 + 90 * i, -800, 64 + 90 * i, -100);
  before = Points(eleven);
  EXPECT_EQ(THangulHinter::Run(&eleven, Zones(24, 128, 24), Hint(0xAC00)), KErrTooManyContours);
  EXPECT_TRUE(Same(Points(eleven), before));
}

TEST(HangulHinter, CloseContoursFormOneGroup) {
  // At 16 pixels on a 128-unit em one design unit is 15/128 pixel, 8 in
  // 26.6. Strokes 6 units apart join; a stroke further away starts a group
  // of its own, with a space between.
  const THintZones z = Zones(16, 128, 16);
  COutline o;
  Line(o, 100, -800, 100, -100);
  Line(o, 106, -800, 106, -100);
  Line(o, 400, -800, 400, -100);
  THangulHinter h;
  ASSERT_EQ(h.Hint(&o, z, Hint(0xAC00)), 0);
  // The root could not be cut across y (every stroke spans it), so it was
  // cut across x: two content groups and the space between.
  ASSERT_EQ(h.GroupCount(), 4);
  const THangulGroup& root = h.Group(0);
  ASSERT_GE(root.child, 0);
  const THangulGroup& first = h.Group(root.child);
  EXPECT_EQ(first.mask, 0x3u);
  const THangulGroup& space = h.Group(first.next);
  EXPECT_EQ(space.mask, 0u);
  EXPECT_EQ(h.Group(space.next).mask, 0x4u);
  EXPECT_EQ(h.Group(space.next).next, -1);
}

TEST(HangulHinter, TickFeatures) {
  // A vowel stroke with a short serif reaching past its right edge: the
  // tick survives while no other contour touches that edge of the group.
  const THintZones z = Zones(20, 128, 20);
  auto features = [&](bool secondAtEdge) {
    COutline o;
    Line(o, 500, -1000, 500, -100);  // the stroke
    Line(o, 500, -600, 560, -600);   // the tick, shorter than 32 units
    if (secondAtEdge) Line(o, 560, -900, 560, -700);
    THangulHinter h;
    EXPECT_EQ(h.Hint(&o, z, Hint(0x314F)), 0);
    return h.Group(0).hFeatures;
  };
  EXPECT_EQ(features(false) & 0x30, KHangulTickHigh);
  EXPECT_EQ(features(true) & 0x30, 0);
  EXPECT_EQ(THangulHinter::CombineFeatures(0x3F, 0x3F, true), 0x3D) << "the spanning bit is not serial";
  EXPECT_EQ(THangulHinter::CombineFeatures(0x15, 0x2A, true), 0x3D);
  EXPECT_EQ(THangulHinter::CombineFeatures(0x10, 0x30, false), 0x10);
  EXPECT_EQ(THangulHinter::CombineFeatures(0x01, 0x02, false), 0x03);
}

TEST(HangulHinter, InvariantsOverUnDotum) {
  UnDotum font;
  if (!font.Ok()) GTEST_SKIP() << KUnDotum << " is missing (scripts/setup.sh installs fonts-unfonts-core)";
  COutline outline;
  for (int32_t size : {12, 16, 24, 32}) {
    int32_t refused = 0, hinted = 0;
    for (int32_t code = 0xAC00; code <= 0xD7A3; ++code) {
      int32_t advance = 0;
      ASSERT_TRUE(font.Load(code, size, &outline, &advance)) << std::hex << code;
      // The hinter's lengths are fractions of a 128-unit em, as in the
      // stroke fonts it was made for.
      CheckInvariants(outline, Zones(size, 128, advance), code, &refused, size >= 24);
      if (HasFatalFailure()) return;
      ++hinted;
    }
    EXPECT_EQ(hinted, 11172);
    EXPECT_LT(refused, hinted / 4) << size;
  }
}

TEST(HangulHinter, InvariantsOverTheStrokeFixture) {
  FontTest::TData data(fontwriters::WriteOvf4(fontwriters::StrokeFace()));
  int32_t err = 0;
  std::unique_ptr<CRenderingEngine> engine(CRenderingEngine::New(&err));
  ASSERT_NE(engine, nullptr);
  std::unique_ptr<CFontResource> res(COvf4FontResource::New(&err, engine.get(), data.data));
  ASSERT_NE(res, nullptr) << err;
  auto* t = static_cast<COvf4Typeface*>(res->At(0));
  int32_t refused = 0;
  for (int32_t size = 10; size <= 40; ++size) {
    VornBase::TFontSpec spec;
    spec.iName = t->iSpec.iName;
    spec.iStyle = t->iSpec.iStyle;
    spec.iSize = size;
    spec.iWords[3] = 2;
    t->Prepare(engine.get(), spec, engine->NewStamp());
    for (int32_t code : {0x3131, 0x3134, 0x3137, 0x314F, 0xAC00, 0xAC04, 0xB098, 0xB2E4}) {
      TOvf4DecodedGlyph glyph;
      ASSERT_EQ(t->DecodeGlyph(&glyph, code, false), 0);
      THintZones zones = t->zones_;
      zones.pixelLeft = 0;
      CheckInvariants(glyph.outline, zones, code, &refused);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_EQ(refused, 0);
}
