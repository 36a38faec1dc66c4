// The FreeType variant of the test font driver.
#include "ftvariant.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "vornrender/errors.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

using namespace VornRender;

namespace FtVariant {

namespace {

// Implements a font driver on FreeType, plus a separate reference reader that gives the same
// measurements without the engine. The rasterizer copies the font data into a resource, opens a
// face on that copy and wraps it in a typeface, which then makes glyphs. The typeface and its
// glyphs share one face, so PrepareInstance has to set the size before metrics, outlines or
// kerning are read. Lifetimes nest: glyphs use the typeface's face, and the face reads the
// resource's bytes.
FT_Library Library() {
  // Initialised once, on first use, and kept for the rest of the process; it stays null if
  // FreeType fails to start.
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return library;
}

// Rounds 26.6 units to the nearest pixel, halves upwards: 95 gives 1, 96 gives 2, and -32 gives 0.
int32_t RoundPixels(FT_Pos v) { return int32_t((v + 32) >> 6); }

class CVariantTypeface;

// Keeps the typeface and the glyph index because kerning is looked up by index in the shared face.
class CVariantGlyph : public COutlineGlyph {
 public:
  CVariantGlyph(CVariantTypeface* t, COutline* o, FT_UInt index);
  int32_t KerningTo(const CGlyph* previous) override;
  CVariantTypeface* iFace;
  FT_UInt iIndex;
};

// Owns the face from construction on, so deleting the typeface also closes the face.
class CVariantTypeface : public CTypeface {
 public:
  CVariantTypeface(MTypefaceEngine* engine, FT_Face face) : CTypeface(engine), iFace(face) {
    iSpec.iName.SetLatin1(face->family_name ? face->family_name : "");
    if (face->style_flags & FT_STYLE_FLAG_ITALIC) iSpec.iStyle |= VornBase::KStyleItalic;
    if (face->style_flags & FT_STYLE_FLAG_BOLD) iSpec.iStyle |= 0x80;
    if (FT_HAS_KERNING(face)) iFlags |= KTypefaceKerning;
  }
  ~CVariantTypeface() override { FT_Done_Face(iFace); }
  int32_t PrepareInstance(MTypefaceEngine*) override {
    // The size given to FreeType is at least 1, while the pixel size metric keeps the rounded
    // value as it is.
    const int32_t px = VornBase::FixedToIntRound(iVerticalPixelSize);
    FT_Set_Pixel_Sizes(iFace, 0, FT_UInt(px < 1 ? 1 : px));
    const FT_Size_Metrics& sm = iFace->size->metrics;
    int32_t* m = iMetrics.iMetric;
    iMetrics.Clear();
    m[KMetricPixelSize] = px;
    m[KMetricAscent] = m[KMetricMaxAscent] = RoundPixels(sm.ascender);
    // FreeType's descender is negative below the baseline; the sign is turned so that the metric
    // is positive.
    m[KMetricDescent] = m[KMetricMaxDescent] = RoundPixels(-sm.descender);
    // Underline values are in font units; y_scale brings them to 26.6 before rounding. The offset
    // changes sign because FreeType's y points up.
    m[KMetricUnderlineOffset] = RoundPixels(-FT_MulFix(iFace->underline_position, sm.y_scale));
    m[KMetricUnderlineThickness] = RoundPixels(FT_MulFix(iFace->underline_thickness, sm.y_scale));
    if (m[KMetricUnderlineThickness] < 1) m[KMetricUnderlineThickness] = 1;
    // Needs the size set above, since the advance is read from a glyph loaded at the current size.
    m[KMetricSpaceAdvance] = AdvanceOf(FT_Get_Char_Index(iFace, ' '));
    m[KMetricMaxAdvance] = m[KMetricTypicalAdvance] = RoundPixels(sm.max_advance);
    return 0;
  }
  int32_t AdvanceOf(FT_UInt index) {
    // A glyph that fails to load counts as zero width.
    if (FT_Load_Glyph(iFace, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
    return RoundPixels(iFace->glyph->advance.x);
  }
  int32_t HasGlyph(int32_t code) override { return code > 0 && FT_Get_Char_Index(iFace, FT_ULong(code)) != 0; }
  void ResetInstance() override {}
  CGlyph* CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t code, int32_t, int32_t,
                      uint32_t* applied) override {
    *err = 0;
    if (applied) *applied = 0;
    const FT_UInt index = code > 0 ? FT_Get_Char_Index(iFace, FT_ULong(code)) : 0;
    if (!index || FT_Load_Glyph(iFace, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
        iFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      *err = KErrNoGlyph;
      return nullptr;
    }
    const FT_Outline& o = iFace->glyph->outline;
    COutline* out = new COutline;
    if (!out) {
      *err = KErrNoMemory;
      return nullptr;
    }
    int32_t first = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      out->NewContour();
      for (int i = first; i <= o.contours[c]; ++i) {
        const int tag = FT_CURVE_TAG(o.tags[i]);
        const int32_t type = tag == FT_CURVE_TAG_ON ? KPointOnCurve
                             : tag == FT_CURVE_TAG_CONIC ? KPointConic
                                                         : KPointCubic;
        // Only the sign of y changes, so the outline stays relative to the baseline origin.
        out->AddPoint(int32_t(o.points[i].x), int32_t(-o.points[i].y), type);
      }
      first = o.contours[c] + 1;
    }
    FT_BBox box;
    FT_Outline_Get_CBox(&o, &box);
    CVariantGlyph* g = new CVariantGlyph(this, out, index);
    if (!g) {
      delete out;
      *err = KErrNoMemory;
      return nullptr;
    }
    // Top is the negated, rounded-up yMax: yMax = 700 gives -11. With yMin = -130, which floors to
    // -3, the height is 14.
    const int32_t left = int32_t(box.xMin >> 6), top = int32_t(-((box.yMax + 63) >> 6));
    // The advance is rounded to whole pixels, then stored as 16.16: 600 units become 9 pixels, or
    // 0x90000.
    g->iMetrics = TGlyphMetrics{left, top, VornBase::WrapShl(RoundPixels(iFace->glyph->advance.x), 16),
                                int32_t(((box.xMax + 63) >> 6) - (box.xMin >> 6)),
                                int32_t(((box.yMax + 63) >> 6) - (box.yMin >> 6))};
    if (FT_HAS_KERNING(iFace)) g->iFlags |= 4;
    return g;
  }
  FT_Face iFace;
};

CVariantGlyph::CVariantGlyph(CVariantTypeface* t, COutline* o, FT_UInt index)
    : COutlineGlyph(t, o), iFace(t), iIndex(index) {}

// The previous glyph is the left one of the pair and must come from this driver, because the cast
// is unchecked. A failed lookup means no kerning.
int32_t CVariantGlyph::KerningTo(const CGlyph* previous) {
  const CVariantGlyph* p = static_cast<const CVariantGlyph*>(previous);
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(iFace->iFace, p->iIndex, iIndex, FT_KERNING_DEFAULT, &k)) return 0;
  return VornBase::WrapShl(RoundPixels(k.x), 16);
}

class CVariantResource : public CFontResource {
 public:
  CVariantResource() : CFontResource(nullptr, true) {}
  ~CVariantResource() override {
    // The faces go before the bytes they were read from.
    for (int32_t i = 0; i < Count(); ++i) delete At(i);
    // The list is emptied so that the base destructor, which runs next, finds no deleted typefaces
    // in it.
    iTypefaces.iCount = 0;
  }
  std::vector<uint8_t> iBytes;  // FreeType reads the face from them
};

class CVariantRasterizer : public CRasterizer {
 public:
  CFontResource* CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                    VornBase::MData* data) override {
    *err = 0;
    CVariantResource* r = new CVariantResource;
    if (!r) {
      *err = KErrNoMemory;
      return nullptr;
    }
    // Sized once, before the face is opened: FreeType keeps pointing into this buffer, so it must
    // not be reallocated while the face lives.
    r->iBytes.resize(size_t(data->Size()));
    VornBase::TDataReader reader(data);
    FT_Face face = nullptr;
    if (r->iBytes.empty() || reader.Read(int32_t(r->iBytes.size()), r->iBytes.data()) ||
        FT_New_Memory_Face(Library(), r->iBytes.data(), FT_Long(r->iBytes.size()), 0, &face)) {
      delete r;
      *err = KErrOtherFormat;
      return nullptr;
    }
    CVariantTypeface* t = new CVariantTypeface(engine, face);
    if (!t || r->AddTypeface(t)) {
      // The typeface's destructor closes the face, so the face is closed directly only when no
      // typeface took it over.
      if (t)
        delete t;
      else
        FT_Done_Face(face);
      delete r;
      *err = KErrNoMemory;
      return nullptr;
    }
    t->ProbeScripts();
    return r;
  }
};

}  // namespace

CRasterizer* NewRasterizer() { return new CVariantRasterizer; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// If the face cannot be opened, the library is still kept for the destructor and Ok() reports
// false.
TReference::TReference(const std::string& path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return;
  iLibrary = library;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) iFace = face;
}

TReference::~TReference() {
  if (iFace) FT_Done_Face(static_cast<FT_Face>(iFace));
  if (iLibrary) FT_Done_FreeType(static_cast<FT_Library>(iLibrary));
}

// This and the two lookups below use the face unchecked, so Ok() must be true; the size has to be
// set before they are called.
void TReference::SetSize(int32_t pixels) { FT_Set_Pixel_Sizes(static_cast<FT_Face>(iFace), 0, FT_UInt(pixels)); }

int32_t TReference::Advance(uint32_t code) {
  FT_Face face = static_cast<FT_Face>(iFace);
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return 0;
  return RoundPixels(face->glyph->advance.x);
}

// The order of the pair matters: left is the earlier character in the text.
int32_t TReference::Kerning(uint32_t left, uint32_t right) {
  FT_Face face = static_cast<FT_Face>(iFace);
  FT_Vector k{0, 0};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, left), FT_Get_Char_Index(face, right), FT_KERNING_DEFAULT, &k);
  return RoundPixels(k.x);
}

}  // namespace FtVariant
