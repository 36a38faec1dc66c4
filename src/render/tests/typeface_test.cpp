// Typeface and glyph bases over a mock format and a mock engine.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "vornrender/errors.h"
#include "vornrender/typeface.h"

using namespace VornRender;

namespace {

class TMockEngine : public MTypefaceEngine {
 public:
  int32_t NextObjectNumber() override { return iCounter++; }
  int32_t NewStamp() override { return 1000 + iCounter++; }
  void FamilyNameHook(TInstanceValues*, const VornBase::TString&, const VornBase::TString&) override {
    ++iHookCalls;
  }
  CTypeface* ResolveTypeface(int32_t* err, const VornBase::TFontSpec&, int32_t) override {
    ++iResolves;
    *err = iResolved ? 0 : KErrNoGlyph;
    return iResolved;
  }
  int32_t iCounter = 1, iHookCalls = 0, iResolves = 0;
  CTypeface* iResolved = nullptr;
};

// A face whose coverage is just the set of codes it was built with. iPrepared counts how often the
// base class really prepared an instance rather than keeping the current one.
class TMockFace : public CTypeface {
 public:
  TMockFace(MTypefaceEngine* e, std::set<int32_t> codes) : CTypeface(e), iCodes(codes) {}
  int32_t PrepareInstance(MTypefaceEngine*) override {
    ++iPrepared;
    // In whole pixels: the white-space test expects it back as 5 << 16.
    iMetrics.iMetric[KMetricSpaceAdvance] = 5;
    return 0;
  }
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t code, int32_t, int32_t,
                      uint32_t*) override {
    // An uncovered code gives both null and an error, which sends the base class on to the ring or
    // the engine.
    if (!iCodes.count(code)) {
      *err = KErrNoGlyph;
      return nullptr;
    }
    *err = 0;
    auto* g = new CBitmapGlyph(this, nullptr);
    // The raw code serves as the advance, so a glyph made here can be told from a synthesized
    // space. The caller owns the glyph.
    g->iMetrics.advance = code;
    return g;
  }
  int32_t HasGlyph(int32_t code) override { return iCodes.count(code) ? 1 : 0; }
  void ResetInstance() override {}
  std::set<int32_t> iCodes;
  int iPrepared = 0;
};

// The scale is 1.0 in 16.16, so a size of 16 comes out as a pixel size of 16 << 16.
VornBase::TFontSpec Spec(int32_t size) {
  VornBase::TFontSpec s;
  s.iSize = size;
  s.iScale = 0x10000;
  return s;
}

TEST(Typeface, PrepareSnapsTransformsAndSkipsEqualRequests) {
  TMockEngine e;
  TMockFace f(&e, {'a'});
  VornBase::TFontSpec s = Spec(16);
  f.Prepare(&e, s, 1);
  EXPECT_EQ(f.iPrepared, 1);
  EXPECT_EQ(f.iHorizontalPixelSize, 16 << 16);
  EXPECT_EQ(f.iOrientation, 0);
  f.Prepare(&e, s, 1);  // same stamp
  f.Prepare(&e, s, 2);  // new stamp, same values
  EXPECT_EQ(f.iPrepared, 1);
  // The stamp stays 1 although the last request carried 2: a request with equal values leaves the
  // instance as it was.
  EXPECT_EQ(f.iInstanceStamp, 1);

  VornBase::TFontSpec near = Spec(16);
  // 0xFF80 is 128 below 1.0. Without snapping, the horizontal size would be 16 * 0xFF80, which is
  // 2048 short of 16 << 16.
  near.iTransform.Set(0xFF80, 0, 0, 0x10000, 0, 0);
  TMockFace g(&e, {});
  g.Prepare(&e, near, 5);
  EXPECT_EQ(g.iResidual.iA, 0x10000);
  EXPECT_TRUE(g.iResidual.IsIdentity());
  EXPECT_EQ(g.iHorizontalPixelSize, 16 << 16);
  // Small shear terms are snapped to 0 up to 40. (A b term of that size
  // also tilts the image of (1024, 0) by a unit, so it is taken out as
  // rotation; the c term shows the snapping alone.)
  for (int32_t c : {40, 41}) {
    VornBase::TFontSpec sk = Spec(16);
    sk.iTransform.Set(0x10000, 0, c, 0x10000, 0, 0);
    TMockFace h(&e, {});
    h.Prepare(&e, sk, 7);
    EXPECT_EQ(h.iResidual.iC, c == 40 ? 0 : 41) << c;
  }
  // A quarter turn: orientation 1.
  VornBase::TFontSpec rot = Spec(16);
  // This maps (1024, 0) to (0, 1024).
  rot.iTransform.Set(0, 0x10000, -0x10000, 0, 0, 0);
  TMockFace r(&e, {});
  r.Prepare(&e, rot, 9);
  EXPECT_EQ(r.iOrientation, 1);
}

TEST(Typeface, SyntheticStyles) {
  TMockEngine e;
  for (uint32_t weight : {0xBCu, 64u}) {
    TMockFace f(&e, {});
    f.iSpec.iStyle = 0;  // weight 0 counts as 64
    VornBase::TFontSpec s = Spec(12);
    s.iStyle = weight | VornBase::KStyleItalic;
    f.Prepare(&e, s, 3);
    // The low byte holds the weight to synthesize. The face itself counts as 64, so a request for
    // 64 leaves 0, while 0xBC is kept.
    EXPECT_EQ(f.iCurrent.words[0] & 0xFF, weight == 0xBC ? 0xBCu : 0u);
    // Slant is decided apart from weight, so it is set in both rounds.
    EXPECT_EQ(f.iCurrent.italic, 1);
  }
}

TEST(Typeface, WhiteSpaceProbeAndFallback) {
  TMockEngine e;
  TMockFace f(&e, {'a', 0xAC00});
  f.iFlags |= KTypefaceSynthesizeSpace;
  VornBase::TFontSpec s = Spec(16);
  int32_t err = -1;
  // None of these codes is in the face's set, so each glyph has to be synthesized. Advances are
  // 16.16 at size 16: nothing for the zero-width space, a quarter em (4 pixels) for 0x2005, a full
  // em for 0x3000, and the face's own space metric of 5 for 0xA0 and 0x20.
  struct {
    int32_t code;
    int32_t advance;
  } ws[] = {{0x200B, 0}, {0x2005, (16 << 16) / 4}, {0x3000, 16 << 16}, {0xA0, 5 << 16}, {0x20, 5 << 16}};
  for (auto& w : ws) {
    CGlyph* g = f.CreateGlyphInRing(&err, &e, w.code, 0, 0, s, 1);
    ASSERT_NE(g, nullptr) << w.code;
    EXPECT_EQ(g->iMetrics.advance, w.advance) << std::hex << w.code;
    EXPECT_EQ(g->Bitmap(), nullptr);
    delete g;
  }
  // Neither covered nor white space, and the face is still alone in its ring.
  EXPECT_EQ(f.CreateGlyphInRing(&err, &e, 'z', 0, 0, s, 1), nullptr);
  EXPECT_EQ(err, KErrNoGlyph);

  f.ProbeScripts();
  EXPECT_EQ(f.iSpec.iFamilyClass, 0x800000u);

  // A ring: the second face supplies what the first lacks.
  TMockFace other(&e, {'q'});
  f.JoinRing(&other);
  CGlyph* q = f.CreateGlyphInRing(&err, &e, 'q', 0, 0, s, 1);
  ASSERT_NE(q, nullptr);
  // The glyph belongs to the face that made it, not to the one asked. Ring members count as
  // equals, so it is not marked as a fallback.
  EXPECT_EQ(q->iTypeface, &other);
  EXPECT_EQ(q->iFlags & KGlyphFromFallback, 0);
  delete q;

  // Fallback through the engine: marked, and remembered in the table.
  TMockFace hangul(&e, {0xAC01});
  e.iResolved = &hangul;
  // It covers nothing, so a glyph can come only by way of the engine.
  TMockFace lone(&e, {});
  CGlyph* h = lone.CreateGlyphWithFallback(&err, &e, 0xAC01, 0, 0, s, 1, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->iFlags & KGlyphFromFallback, KGlyphFromFallback);
  EXPECT_EQ(lone.iFallbacks.iCount, 1);
  delete h;
  int resolves = e.iResolves;
  h = lone.CreateGlyphWithFallback(&err, &e, 0xAC01, 0, 0, s, 1, 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(e.iResolves, resolves);  // the table entry served
  delete h;
  // The last argument permits fallback. With 0 the call fails even though the table already holds
  // an entry for this code.
  EXPECT_EQ(lone.CreateGlyphWithFallback(&err, &e, 0xAC01, 0, 0, s, 1, 0), nullptr);
}

// Records the last position and drawing parameters it was given, so the tests can check what a
// glyph passes on.
class TTarget : public MGlyphTarget {
 public:
  int32_t DrawBitmap(const TBitmap&, int32_t x, int32_t y) override {
    iX = x;
    iY = y;
    return 0;
  }
  int32_t DrawOutline(const COutline&, int32_t precision, int32_t fill, const VornBase::TTransform* t,
                      int32_t x, int32_t y) override {
    iX = x;
    iY = y;
    iPrecision = precision;
    iFill = fill;
    // Tells the caller whether a transform came along: a result of 0 from an outline glyph's Draw
    // shows that it passed none.
    return t ? 1 : 0;
  }
  int32_t iX = 0, iY = 0, iPrecision = 0, iFill = 0;
};

TEST(Glyphs, CostsKeysDrawingAndBitmaps) {
  int32_t err = 0;
  TBitmap* bm = NewBitmap(&err, KFormat8Bit, 10, 4);
  ASSERT_NE(bm, nullptr);
  CBitmapGlyph g(nullptr, bm);
  g.iMetrics = TGlyphMetrics{2, -3, 7 << 16, 10, 4};
  // The 40 is the pixel data, 10 by 4 at one byte each.
  EXPECT_EQ(g.Cost(), 64 + 20 + 40);
  TTarget t;
  EXPECT_EQ(g.Draw(&t, 100, 50), 0);
  // Both offsets are added to the pen position: 100 + 2 and 50 - 3.
  EXPECT_EQ(t.iX, 102);
  EXPECT_EQ(t.iY, 47);
  int32_t key[3] = {-1, 0, 0};
  EXPECT_TRUE(g.Matches(key));
  VornBase::TFontSpec s;
  TFontInstance inst(s);
  g.SetInstance(&inst);
  // The glyph keeps its instance locked for as long as it refers to it; setting null below gives
  // the lock back.
  EXPECT_EQ(inst.IsLocked(), 1);
  EXPECT_TRUE(inst.Matches(&s));
  g.SetInstance(nullptr);  // the instance goes before the glyph here
  EXPECT_EQ(inst.IsLocked(), 0);
  // A wider and taller bitmap moves the offsets and widens the advance.
  TBitmap* wide = NewBitmap(&err, KFormat8Bit, 14, 8);
  g.ReplaceBitmap(wide, 1, 2);
  // The bitmap grew by 4 each way, from 10x4 to 14x8. Both offsets fall by 2, and the advance goes
  // from 7 to 11 pixels.
  EXPECT_EQ(g.iMetrics.xOffset, 0);
  EXPECT_EQ(g.iMetrics.yOffset, -5);
  EXPECT_EQ(g.iMetrics.advance, 11 << 16);
  EXPECT_EQ(g.iMetrics.width, 14);
  // Effect bitmap formats.
  struct {
    int32_t format, widen, colour, expected;
  } fx[] = {{KFormat8Bit, 0, 1, KFormat32Bit}, {KFormat4Bit, 0, 0, KFormat8Bit},
            {KFormat1Bit, 1, 0, KFormat8Bit},  {KFormat1Bit | KFormatPacked, 0, 0, KFormat1Bit},
            {KFormatSubpixel, 1, 0, KFormat4Bit}, {KFormatSubpixel, 0, 0, KFormat1Bit}};
  for (auto& c : fx) {
    CBitmapGlyph e(nullptr, NewBitmap(&err, c.format & ~KFormatPacked, 4, 2));
    // The bitmap is allocated without the packed bit and gets the full format only now, so that
    // NewEffectBitmap sees the flag.
    e.iBitmap->format = c.format;
    TBitmap* out = e.NewEffectBitmap(&err, 2, 2, c.widen, c.colour);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, c.expected) << c.format;
    // Subpixel widths count three per pixel: 4 pixels give 12, and the 2 extra give 6.
    if (c.format == KFormatSubpixel && !c.widen) { EXPECT_EQ(out->width, 12 + 6); }
    // The effect bitmap is a separate one that the caller must delete.
    DeleteBitmap(out);
  }
  // A bitmap of stride 0 is dropped.
  TBitmap* empty = NewBitmap(&err, KFormat8Bit, 0, 0);
  CBitmapGlyph none(nullptr, empty);
  EXPECT_EQ(none.Bitmap(), nullptr);
  // Having nothing to draw still counts as success.
  EXPECT_EQ(none.Draw(&t, 0, 0), 0);
  // Outline glyphs draw in 26.6 with fill mode 1.
  auto* o = new COutline;
  o->AddPoint(0, 0, 0);
  COutlineGlyph og(nullptr, o);
  EXPECT_EQ(og.Draw(&t, 3, 4), 0);
  // Pixel positions are scaled by 64 to match the precision of 6 fraction bits: 3 becomes 192 and
  // 4 becomes 256.
  EXPECT_EQ(t.iX, 192);
  EXPECT_EQ(t.iY, 256);
  EXPECT_EQ(t.iPrecision, 6);
  EXPECT_EQ(t.iFill, 1);
  EXPECT_GT(og.Cost(), 64 + 40);
}

}  // namespace
