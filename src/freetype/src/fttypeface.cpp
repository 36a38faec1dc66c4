// FreeType typefaces: opening faces on memory or a stream, metric factors
// and styles, instance preparation (load flags, emboldening, transforms,
// the 12 metrics) and bitmap and outline glyphs.
#include "vornfreetype/freetype.h"
#include FT_OUTLINE_H
#include FT_MODULE_H
#include FT_DRIVER_H
#include FT_TRUETYPE_TABLES_H
#include <cstring>
#include <initializer_list>


#include "vornbase/fontspec.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/rasterizers.h"

namespace VornRender {

namespace {

// Opens FreeType faces and makes glyphs from them. The rasterizer owns the library, a font
// resource opens each face of a file, and CFreeTypeTypeface::New reads what does not depend on
// size. PrepareInstance then sets the face's size and transform and derives load flags and metrics
// from iCurrent, and CreateGlyph relies on that state. The face has one size, one transform and
// one glyph slot, so code that changes the transform for a moment must put iSizeMatrix back.
int32_t Ceil16(int32_t v) { return int32_t((int64_t(v) + 0xFFFF) >> 16); }
// The 64-bit sum keeps values near INT32_MAX from overflowing. Halves go up: 0x18000 (1.5) gives 2
// and -0x18000 gives -1.
int32_t Round16(int32_t v) { return int32_t((int64_t(v) + 0x8000) >> 16); }
// a / b as a 16.16 fraction.
VornBase::TFixed Ratio(int64_t a, int64_t b) { return b ? VornBase::TFixed((a << 16) / b) : 0; }

// FreeType calls this in two ways: with a count of 0 it is a seek, where non-zero means failure,
// and otherwise the result is the number of bytes read.
unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  CFreeTypeTypeface* t = static_cast<CFreeTypeTypeface*>(stream->descriptor.pointer);
  int32_t e = 0;
  // A failed seek (a read of 0 bytes) must fail: FreeType takes 0 as success.
  if (offset > uint32_t(t->iDataSize) || t->iReader.Seek(&e, int32_t(offset))) return count ? 0 : 1;
  if (!count) return 0;
  // A read across the end is cut short; FreeType sees the smaller count and fails the read.
  const unsigned long left = uint32_t(t->iDataSize) - offset;
  const unsigned long n = count < left ? count : left;
  if (t->iReader.Read(int32_t(n), buffer)) return 0;
  return n;
}

}  // namespace

// The Text API's mapping of CSS weights, so that a face and a request of the
// same weight class meet on the same byte.
int32_t WeightClassToByte(int32_t w) { return VornBase::WeightToByte(w); }

// ---- driver and resource ----

CFreeTypeRasterizer* CFreeTypeRasterizer::New(int32_t* err) {
  *err = 0;
  CFreeTypeRasterizer* r = new CFreeTypeRasterizer;
  if (!r || !(r->iMemory = NewFreeTypeMemory())) {
    delete r;
    *err = KErrNoMemory;
    return nullptr;
  }
  const FT_Error fe = FT_New_Library(r->iMemory, &r->iLibrary);
  if (fe) {
    // Keeps the destructor from closing a library that was never made; the memory record is still
    // released there.
    r->iLibrary = nullptr;
    delete r;
    *err = MapFreeTypeError(fe);
    return nullptr;
  }
  // FT_New_Library makes a library without any modules, so no font could be opened before this
  // call.
  FT_Add_Default_Modules(r->iLibrary);
  FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
  // The property belongs to the TrueType driver, so the modules must already be there. Version 35
  // follows a font's instructions in both directions, while version 40 ignores most horizontal
  // moves.
  FT_Property_Set(r->iLibrary, "truetype", "interpreter-version", &interpreter);
  return r;
}

CRasterizer* NewFreeTypeRasterizer(int32_t* err) { return CFreeTypeRasterizer::New(err); }

CFreeTypeRasterizer::~CFreeTypeRasterizer() {
  // The library frees its blocks through iMemory, so it goes first. It also closes faces still
  // open, so typefaces made from it must be deleted earlier.
  if (iLibrary) FT_Done_Library(iLibrary);
  DoneFreeTypeMemory(iMemory);
}

CFontResource* CFreeTypeRasterizer::CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                                       VornBase::MData* data) {
  return CFreeTypeFontResource::New(err, engine, iLibrary, data);
}

CFreeTypeFontResource* CFreeTypeFontResource::New(int32_t* err, MTypefaceEngine* engine,
                                                  FT_Library library, VornBase::MData* data) {
  *err = 0;
  CFreeTypeFontResource* res = new CFreeTypeFontResource;
  if (!res) {
    *err = KErrNoMemory;
    return nullptr;
  }
  // How many faces the file has is known only after the first is opened; until then the loop
  // counts on one.
  int32_t faces = 1;
  for (int32_t i = 0; i < faces; ++i) {
    int32_t e = 0, count = 0;
    CFreeTypeTypeface* t = CFreeTypeTypeface::New(&e, engine, library, data, i, &count);
    // A typeface that the resource did not take still belongs to this loop and is deleted here.
    if (t && res->AddTypeface(t)) {
      delete t;
      t = nullptr;
      e = KErrNoMemory;
    }
    if (!t) {
      // The first face's failure is the file's (another format goes on to
      // the next driver); a later face's ends the loop, keeping the faces
      // made so far, unless memory ran out.
      if (res->Count() == 0 || e == KErrNoMemory) {
        *err = res->Count() == 0 && e == 0 ? KErrNoFace : e;
        delete res;
        return nullptr;
      }
      break;
    }
    if (i == 0) faces = count;
  }
  if (res->Count() == 0) {
    delete res;
    *err = KErrNoFace;
    return nullptr;
  }
  return res;
}

// ---- opening a face ----

CFreeTypeTypeface::CFreeTypeTypeface(MTypefaceEngine* engine, VornBase::MData* data)
    : CTypeface(engine), iReader(data) {
  iDataSize = data ? data->Size() : 0;
  // FreeType also looks at stream fields that are not set later, such as the close callback, so
  // they must be null.
  std::memset(&iStream, 0, sizeof iStream);
  iKernLeft.Init(1, 0);
  // The identity in 16.16.
  iMatrix = {0x10000, 0, 0, 0x10000};
  iSizeMatrix = iMatrix;
  iDelta = {0, 0};
}

CFreeTypeTypeface::~CFreeTypeTypeface() {
  iShaperProvider.Done();  // its HarfBuzz face reads the FreeType face's tables
  // A streamed face still refers to iStream and iReader, which are members and so outlive this
  // call.
  if (iFace) FT_Done_Face(iFace);
  iKernLeft.Reset();
}

CFreeTypeTypeface* CFreeTypeTypeface::New(int32_t* err, MTypefaceEngine* engine, FT_Library library,
                                          VornBase::MData* data, int32_t index, int32_t* faceCount) {
  *err = 0;
  *faceCount = 0;
  CFreeTypeTypeface* t = new CFreeTypeTypeface(engine, data);
  if (!t) {
    *err = KErrNoMemory;
    return nullptr;
  }
  t->iEngine = dynamic_cast<CRenderingEngine*>(engine);
  // Every later failure goes through here; the destructor releases whatever has been opened so
  // far.
  auto fail = [&](int32_t e) {
    delete t;
    *err = e;
    return nullptr;
  };
  int32_t e = 0;
  // A source that only reads (a stream with no memory blocks) answers "not
  // supported" here; it is opened as a FreeType stream below.
  const VornBase::MData::TMemoryBlock* block = t->iReader.BlockAt(&e, 0);
  // A missing block is accepted only with the "not supported" answer; without any error code the
  // data counts as another format.
  if (!block && e != KErrNotSupported) return fail(e ? e : KErrOtherFormat);
  FT_Error fe;
  // One block that holds the entire file is read in place. FreeType does not copy it, so the data
  // must stay put as long as the face is open.
  if (block && block->iOffset == 0 && block->iLength >= t->iDataSize) {
    fe = FT_New_Memory_Face(library, block->iData, t->iDataSize, index, &t->iFace);
  } else {
    t->iStreamed = 1;
    t->iStream.size = uint32_t(t->iDataSize);
    t->iStream.descriptor.pointer = t;
    t->iStream.read = &StreamRead;
    FT_Open_Args args;
    std::memset(&args, 0, sizeof args);
    args.flags = FT_OPEN_STREAM;
    // FreeType keeps this pointer for the life of the face, so the stream is a member; args is
    // read during the call only and can be local.
    args.stream = &t->iStream;
    fe = FT_Open_Face(library, &args, index, &t->iFace);
  }
  if (fe) {
    t->iFace = nullptr;
    return fail(MapFreeTypeError(fe));
  }
  FT_Face face = t->iFace;
  // A face without a family name is malformed (not out of memory).
  if (!face->family_name) return fail(KErrMalformed);
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE)) return fail(KErrNoUnicodeMap);
  *faceCount = int32_t(face->num_faces);
  if (FT_IS_SFNT(face) && (e = t->ReadFaceTables(index)) != 0) return fail(e);

  // Metric factors.
  const int64_t upem = face->units_per_EM ? face->units_per_EM : 1000;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks an absent OS/2 table with this version.
  if (os2 && os2->version == 0xFFFF) os2 = nullptr;
  if (os2) {
    t->iHasOs2 = 1;
    // An em of 2048 with a line gap of 408 gives 2456 / 2048 = 0x13300, which the next line raises
    // to 0x13340, the factor of a gap of 410.
    t->iLineFactor = Ratio(upem + os2->sTypoLineGap, upem);
    if (t->iLineFactor == 0x13300) t->iLineFactor = 0x13340;
    t->iCapFactor = Ratio(os2->sTypoAscender, upem);
    t->iAscentFactor = Ratio(os2->usWinAscent, upem);
    t->iDescentFactor = Ratio(os2->usWinDescent, upem);
  } else {
    FT_Set_Pixel_Sizes(face, 0, 16);
    FT_Pos bearing = 0;
    for (char c : {'H', 'h'}) {
      const FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(c));
      // FT_LOAD_NO_SCALE gives the bearing in font units, so dividing by the em is right at any
      // size. The taller of H and h counts; if neither loads, iCapFactor keeps its value.
      if (gi && !FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) &&
          face->glyph->metrics.horiBearingY > bearing)
        bearing = face->glyph->metrics.horiBearingY;
    }
    if (bearing > 0) t->iCapFactor = Ratio(bearing, upem);
    t->iAscentFactor = Ratio(face->ascender, upem);
    // FreeType's descender is negative below the baseline; the factor is kept positive.
    t->iDescentFactor = Ratio(-face->descender, upem);
  }

  // Face properties.
  char16_t name[32];
  int32_t n = 0;
  // Names are cut to 32 units and are not terminated, so the length is passed along. Each byte
  // becomes one unit.
  for (const char* p = face->family_name; *p && n < 32; ++p) name[n++] = char16_t(uint8_t(*p));
  t->iSpec.iName.Set(name, n);
  n = 0;
  if (face->style_name)
    for (const char* p = face->style_name; *p && n < 32; ++p) name[n++] = char16_t(uint8_t(*p));
  t->iStyleName.Set(name, n);
  uint32_t style = 0;
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) style |= VornBase::KStyleItalic;
  if (face->style_flags & FT_STYLE_FLAG_BOLD) style |= 0x80;
  if (FT_IS_FIXED_WIDTH(face)) style |= VornBase::KStyleMonospace;
  if (os2) {
    // The low byte of the style is the weight. The table's weight class replaces the 0x80 that the
    // bold flag gave; the higher bits stay.
    if (os2->usWeightClass) style = (style & ~0xFFu) | uint32_t(WeightClassToByte(os2->usWeightClass));
    const uint8_t* panose = os2->panose;
    // The test for 14 must come before the one for 11 and above, which would take it in. Values 0
    // and 1 add nothing.
    auto byShape = [](uint8_t v) -> uint32_t {
      if (v >= 2 && v <= 10) return 0x18000;
      if (v == 14) return 0x10000;
      if (v >= 11) return 0x8000;
      return 0;
    };
    // What the later PANOSE bytes mean depends on the first, so the shape is read from byte 1 for
    // kind 2 but from byte 5 for kind 4.
    if (panose[0] == 2) style |= byShape(panose[1]);
    if (panose[0] == 3) style |= VornBase::KStyleCursive;
    if (panose[0] == 4) style |= VornBase::KStyleFantasy | (panose[5] < 16 ? byShape(panose[5]) : 0);
  }
  t->iSpec.iStyle = style;
  t->ProbeScripts();
  if (t->iHasKern || FT_HAS_KERNING(face)) t->iFlags |= KTypefaceKerning;
  if ((e = t->iShaperProvider.Init(t, face)) != 0) return fail(e);
  return t;
}

// ---- instances ----

int32_t CFreeTypeTypeface::PrepareInstance(MTypefaceEngine*) {
  // Sets up the face for the instance in iCurrent. The order matters: size and transform are set
  // before the metrics, because those read the new size and load glyphs with the new flags.
  FT_Face face = iFace;
  const int64_t upem = face->units_per_EM ? face->units_per_EM : 1000;
  // Pixels per font unit in 16.16: 16 pixels (0x100000) over an em of 2048 give 512.
  iDesignScale = VornBase::TFixed(iVerticalPixelSize / upem);
  const uint32_t r = iCurrent.words[0];
  // Render mode: 0 is grey (4); native OpenVG glyphs are grey unless
  // monochrome. Mode 3 (sub-pixel) is drawn in grey at three times the
  // width and turned into sub-pixels afterwards: for the hinting and the
  // rendering it counts as grey, and it stays 3 for the sub-pixel steps.
  iMode = int32_t(iCurrent.words[3]);
  if (iMode == 0) iMode = 4;
  if ((r & 0x8000) && iMode != 1) iMode = 2;
  const bool grey = iMode == 2 || iMode == 3 || iMode == 4;
  // One word carries both hinting choices, the low byte for grey and the next for monochrome.
  // 0x0201 thus means no hinting in grey but the autohinter in monochrome; a word of 0 takes the
  // default.
  const uint32_t hinting = iCurrent.words[4] ? iCurrent.words[4] : uint32_t(iDefaultRendering);
  if (grey) {
    switch (hinting & 0xFF) {
      case 1: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING; break;
      case 2: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT; break;
      case 3: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_FORCE_AUTOHINT; break;
      default: iLoadFlags = FT_LOAD_NO_BITMAP; break;
    }
  } else {
    switch (hinting & 0xFF00) {
      case 0x100: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING; break;
      case 0x200:
      case 0x300: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT; break;
      default: iLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO; break;
    }
  }
  const int32_t w = int32_t(r & 0xFF);
  const int32_t faceWeight = int32_t(iSpec.iStyle & 0xFF);
  // A face that states no weight counts as 64, so a request up to that weight adds nothing.
  const int32_t f = faceWeight ? faceWeight : 64;
  iEmbolden = w > f ? (w - f) * 32 : 0;
  // Limits the extra weight of a face that is already bold: face weight 0x80 with a request of
  // 0xFF would give 127 * 32 = 4064 and is held at 0x800.
  if ((faceWeight & 0x80) && iEmbolden > 0x800) iEmbolden = 0x800;

  FT_Size_RequestRec request;
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.height = FT_Long(iCurrent.size) * 64;
  const VornBase::TFixed scale = iCurrent.scale;
  // The width is the size times the scale in 26.6: 12 pixels at 0x18000 give (12 * 0x18000) >> 10
  // = 1152, or 18 pixels. A scale of exactly one, or one that rounds to 0, uses the height.
  request.width = (((scale + 0x8000) >> 16) != 0 && scale != 0x10000)
                      ? FT_Long((int64_t(iCurrent.size) * scale) >> 10)
                      : request.height;
  // With resolutions of 0 FreeType takes width and height as pixels, not points.
  request.horiResolution = request.vertResolution = 0;
  FT_Request_Size(face, &request);
  const bool sub = iMode == 3;
  iSizeMatrix.xx = sub ? 0x30000 : 0x10000;
  // The slant moves x by about 0.194 of y. It is tripled along with xx so that the angle is right
  // again once the width is divided by three.
  iSizeMatrix.xy = iCurrent.italic ? (sub ? 3 * 0x31C3 : 0x31C3) : 0;
  iSizeMatrix.yx = 0;
  iSizeMatrix.yy = 0x10000;
  FT_Set_Transform(face, &iSizeMatrix, nullptr);
  // The residual transform in FreeType's y-up convention.
  iMatrix.xx = iResidual.iA;
  // Turning the y axis over changes the sign of the two mixed terms and leaves xx and yy alone.
  iMatrix.xy = -iResidual.iC;
  iMatrix.yx = -iResidual.iB;
  iMatrix.yy = iResidual.iD;
  // From 16.16 to 26.6 with rounding: 0x10000 + 512 shifted by 10 gives 64, one pixel.
  iDelta.x = (iResidual.iTx + 512) >> 10;
  iDelta.y = -((iResidual.iTy + 512) >> 10);
  // The flags last from one instance to the next, so the bit is cleared as well as set.
  if (r & 0x8000) iFlags |= KTypefaceLightHinting; else iFlags &= ~KTypefaceLightHinting;

  int32_t* m = iMetrics.iMetric;
  const FT_Size_Metrics& sm = face->size->metrics;
  const int32_t vps = iVerticalPixelSize;
  m[KMetricPixelSize] = Round16(vps);
  m[KMetricAscent] = Ceil16(VornBase::FixMul(iAscentFactor, vps));
  m[KMetricDescent] = Ceil16(VornBase::FixMul(iDescentFactor, vps));
  m[KMetricMaxAscent] = int32_t(sm.ascender >> 6);
  m[KMetricMaxDescent] = int32_t(-sm.descender >> 6);
  const FT_Pos ulPos = FT_MulFix(face->underline_position, sm.y_scale);
  const FT_Pos ulThick = FT_MulFix(face->underline_thickness, sm.y_scale);
  // FreeType gives the middle of the line with y upward; this is its top edge measured downward.
  // Position -200 and thickness 64 give (168 + 32) >> 6 = 3 pixels. The minimum of 1 keeps the
  // line off the baseline.
  m[KMetricUnderlineOffset] = int32_t((-(ulPos + ulThick / 2) + 32) >> 6);
  if (m[KMetricUnderlineOffset] < 1) m[KMetricUnderlineOffset] = 1;
  m[KMetricUnderlineThickness] = int32_t((ulThick + 63) >> 6);
  // The first argument is the line gap in whole pixels: 20 pixels with factor 0x13340 round to 24,
  // which leaves 4.
  SetEmbolden(Round16(VornBase::FixMul(vps, iLineFactor)) - m[KMetricPixelSize], 0, 0);
  // Measures a glyph as it is loaded for drawing. It returns false, with b not written, when the
  // glyph is missing, fails to load or is no outline; only y values are used, as x is tripled in
  // mode 3.
  auto box = [&](FT_ULong c, FT_BBox* b) {
    const FT_UInt gi = FT_Get_Char_Index(face, c);
    if (!gi || FT_Load_Glyph(face, gi, iLoadFlags) || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
      return false;
    FT_Outline_Get_CBox(&face->glyph->outline, b);
    return true;
  };
  FT_BBox b;
  // When "j" reaches below the descent, one pixel moves over from the ascent, so their sum stays
  // the same. A yMin of -200 gives (56 + 200) >> 6 = 4, so a descent of 3 is raised.
  if (m[KMetricEmboldenWidth] > 0 && box('j', &b) && m[KMetricDescent] < int32_t((56 - b.yMin) >> 6)) {
    --m[KMetricAscent];
    ++m[KMetricDescent];
  }
  int32_t space = 0;
  const FT_UInt spaceIndex = FT_Get_Char_Index(face, 0x20);
  // Without a usable space glyph half the pixel size, times the horizontal scale, stands in for
  // its advance.
  if (spaceIndex && !FT_Load_Glyph(face, spaceIndex, iLoadFlags) && face->glyph->advance.x > 0)
    space = int32_t((face->glyph->advance.x + 32) >> 6);
  else
    space = Round16(VornBase::FixMul(iHorizontalPixelSize / 2, iHorizontalScale));
  const bool mono = (r & KRenderMonospace) != 0;
  // Monospaced drawing widens the cell by a fifth, so 10 pixels become 12. CreateGlyph fits its
  // glyphs into this cell through iSpaceAdvance.
  if (mono) space = space * 6 / 5;
  m[KMetricSpaceAdvance] = space;
  iSpaceAdvance = VornBase::WrapShl(space, 16);
  m[KMetricMaxAdvance] = mono ? space : int32_t((sm.max_advance + 63) >> 6);
  m[KMetricTypicalAdvance] = space;
  const TT_OS2* os2 = iHasOs2 ? static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
  if (FT_IS_SFNT(face) && os2)
    m[KMetricTypicalAdvance] = int32_t((FT_MulFix(os2->xAvgCharWidth, sm.x_scale) + 63) >> 6);
  // Both heights stay in 26.6, unlike the metrics above, and are 0 when the glyph gives no
  // outline.
  iCapHeight = box('X', &b) ? int32_t(b.yMax) : 0;
  iXHeight = box('x', &b) ? int32_t(b.yMax) : 0;
  return 0;
}

// The face keeps its glyph slot: freeing and remaking it needs FreeType's
// internal interface, which the shared library does not offer.
void CFreeTypeTypeface::ReleaseInstance() {}

void CFreeTypeTypeface::SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) {
  const int64_t factor = iLineFactor ? iLineFactor : 0x10000;
  const int32_t base = int32_t((int64_t(size) * 65536 * 65536 / factor + 0x8000) >> 16);
  *baseSize = base;
  *amount = int32_t((int64_t(base) * factor + 0x8000) >> 16) - base;
}

int32_t CFreeTypeTypeface::GlyphIndex(int32_t code) {
  // A negative code carries a typeface number and a glyph index: 0x80050042 is glyph 0x42 of
  // typeface 5. For another typeface's number the answer is 0, the missing glyph.
  if (code < 0) {
    const int32_t number = int32_t((uint32_t(code) >> 16) & 0x7FFF);
    return number == (iNumber & 0x7FFF) ? (code & 0xFFFF) : 0;
  }
  if (iStreamed && iCmap.kind != TSfntCmap::KNone) return CmapLookup(uint32_t(code));
  return int32_t(FT_Get_Char_Index(iFace, FT_ULong(code)));
}

void CFreeTypeTypeface::GetDesignMetrics(int32_t* record) {
  record[1] = iHorizontalPixelSize;
  record[2] = iSpaceAdvance;
}

// ---- glyphs ----

namespace {

// The outline of a FreeType glyph as a 26.6 outline with y growing down.
COutline* ToOutline(int32_t* err, const FT_Outline& o) {
  COutline* out = new COutline;
  if (!out) {
    *err = KErrNoMemory;
    return nullptr;
  }
  int32_t first = 0;
  for (int32_t c = 0; c < o.n_contours; ++c) {
    // FreeType stores the index of each contour's last point, so the next contour starts one past
    // it.
    const int32_t last = o.contours[c];
    out->NewContour();
    for (int32_t i = first; i <= last && i < o.n_points; ++i) {
      const int32_t tag = FT_CURVE_TAG(o.tags[i]);
      const int32_t type = tag == FT_CURVE_TAG_ON ? KPointOnCurve : tag == FT_CURVE_TAG_CONIC ? KPointConic : KPointCubic;
      if (out->AddPoint(int32_t(o.points[i].x), int32_t(-o.points[i].y), type)) {
        delete out;
        *err = KErrNoMemory;
        return nullptr;
      }
    }
    first = last + 1;
  }
  return out;
}

// Grey coverage cropped to the pixels above 0x1F, as an 8-bit or 4-bit
// bitmap or (mode 3) a sub-pixel one; a 1-bit bitmap copied. left and top
// follow the crop.
TBitmap* ToBitmap(int32_t* err, const FT_Bitmap& src, int32_t mode, int32_t* left, int32_t* top) {
  *err = 0;
  // Null has two meanings here: with *err at 0 nothing is visible, and otherwise memory ran out.
  // The caller has to look at *err.
  const int32_t w = int32_t(src.width), h = int32_t(src.rows);
  if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
    TBitmap* b = NewBitmap(err, KFormat1Bit, w, h);
    if (!b) return nullptr;
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(b->data + y * b->stride, src.buffer + y * src.pitch, size_t(b->stride));
    return b;
  }
  // The visible box: rows from both ends, then each row's columns from
  // both ends against the box found so far.
  auto row = [&](int32_t y) { return src.buffer + ptrdiff_t(y) * src.pitch; };
  auto visible = [](uint8_t v) { return v > 0x1F; };
  int32_t y0 = 0, y1 = h - 1;
  auto blankRow = [&](int32_t y) {
    const uint8_t* p = row(y);
    for (int32_t x = 0; x < w; ++x)
      if (visible(p[x])) return false;
    return true;
  };
  while (y0 < h && blankRow(y0)) ++y0;
  if (y0 == h) return nullptr;  // nothing visible
  while (y1 > y0 && blankRow(y1)) --y1;
  int32_t x0 = w, x1 = -1;
  // Each row is searched only outside the columns already found, so later rows can widen the box
  // but never narrow it.
  for (int32_t y = y0; y <= y1; ++y) {
    const uint8_t* p = row(y);
    for (int32_t x = 0; x < x0; ++x)
      if (visible(p[x])) {
        x0 = x;
        break;
      }
    for (int32_t x = w - 1; x > x1; --x)
      if (visible(p[x])) {
        x1 = x;
        break;
      }
  }
  *left += x0;
  *top -= y0;
  // At least one pixel each way, since row y0 holds a visible one. The offsets above follow the
  // crop: left grows to the right, while top counts upward and so shrinks.
  const int32_t cw = x1 - x0 + 1, ch = y1 - y0 + 1;
  // The crop is still in samples of a third of a pixel here; the source rows are passed on with
  // their own pitch.
  if (mode == 3) return CoverageToSubpixel(err, row(y0) + x0, cw, ch, src.pitch);
  TBitmap* b = NewBitmap(err, mode == 4 ? KFormat4Bit : KFormat8Bit, cw, ch);
  if (!b) return nullptr;
  for (int32_t y = 0; y < ch; ++y) {
    const uint8_t* p = row(y0 + y) + x0;
    uint8_t* q = b->data + ptrdiff_t(y) * b->stride;
    if (mode != 4) {
      std::memcpy(q, p, size_t(cw));
      continue;
    }
    int32_t x = 0;
    // Two pixels share a byte, the left one in the high half: 0xAB and 0xCD give 0xAC. An odd last
    // pixel leaves the low half 0.
    for (; x + 1 < cw; x += 2) q[x / 2] = uint8_t((p[x] & 0xF0) | (p[x + 1] >> 4));
    if (x < cw) q[x / 2] = uint8_t(p[x] & 0xF0);
  }
  return b;
}

}  // namespace

// Loads a glyph with the state that PrepareInstance left, adds weight and then makes a path, an
// outline or a bitmap of it. The bits of *applied tell the caller which requested effects are
// already in the glyph; request1 and request2 shift it, with y downward.
CGlyph* CFreeTypeTypeface::CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t code, int32_t request1,
                                       int32_t request2, uint32_t* applied) {
  *err = 0;
  FT_Face face = iFace;
  const uint32_t r = iCurrent.words[0];
  bool smallCaps = false;
  if (iSynthetic && code >= 0) {
    const int32_t upper = VornBase::ToUpper(code);
    // Synthetic small capitals draw a letter's capital at three quarters (0xC000) of the size.
    // Characters without a capital of their own keep the full size.
    if (upper != code) {
      code = upper;
      smallCaps = true;
      FT_Matrix m = iSizeMatrix;
      m.xx = FT_MulFix(m.xx, 0xC000);
      m.xy = FT_MulFix(m.xy, 0xC000);
      m.yy = FT_MulFix(m.yy, 0xC000);
      FT_Set_Transform(face, &m, nullptr);
    }
  }
  // Puts the instance's transform back on every way out; otherwise the next glyph would be small
  // too.
  struct TRestore {
    CFreeTypeTypeface* t;
    bool on;
    ~TRestore() {
      if (on) FT_Set_Transform(t->iFace, &t->iSizeMatrix, nullptr);
    }
  } restore{this, smallCaps};

  // Glyph kinds: native OpenVG glyphs (bit 0x8000) are images for the
  // effect codes 0x1200-0x1900 and paths otherwise; without that bit 0x1A00
  // asks for an outline. Paths and outlines skip the bitmap.
  const uint32_t effect = r & 0x7F00;
  const bool native = (r & 0x8000) != 0;
  const bool nativeImage = native && effect >= 0x1200 && effect <= 0x1900;
  const bool nativePath = native && !nativeImage;
  const bool outlineKind = (!native && effect == 0x1A00) || nativePath;
  const uint32_t index = uint32_t(GlyphIndex(code));
  // Index 0 is reported as no glyph instead of drawing the font's missing-glyph box.
  if (!index) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  FT_Error fe = FT_Load_Glyph(face, index, iLoadFlags);
  if (fe) {
    *err = MapFreeTypeError(fe);
    return nullptr;
  }
  FT_GlyphSlot slot = face->glyph;
  // Two characters of two particular families keep their own weight.
  const bool exempt = (code == 0xF3FE || code == 0xF402) &&
                      (!std::strcmp(face->family_name, "QXAlpha Sans") ||
                       !std::strcmp(face->family_name, "QXAlpha Sans Condensed"));
  int32_t growth = 0;
  if (iEmbolden && !exempt && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox before, after;
    FT_Outline_Get_CBox(&slot->outline, &before);
    FT_Outline_Embolden(&slot->outline, iEmbolden);
    FT_Outline_Get_CBox(&slot->outline, &after);
    // The box before and after shows how much wider the outline became, and the advance grows by
    // the same amount. The 0xFF below covers the weight byte; it is assigned before the later
    // steps add their bits.
    growth = int32_t((after.xMax - after.xMin) - (before.xMax - before.xMin));
    slot->advance.x += growth;
    *applied = 0xFF;
  }
  const bool grey = iMode == 2 || iMode == 3 || iMode == 4;
  const bool fromSfnt = FT_IS_SFNT(face) != 0;
  const bool kernLeft = iHasKern && index < uint32_t(iKernLeft.iCount) && iKernLeft.Item<uint8_t>(int32_t(index));
  const uint16_t kernFlag = (!fromSfnt || kernLeft) ? 8 : 0;
  // Untransformed bitmaps are rendered in the glyph slot itself, without a
  // copy of the glyph.
  const bool direct = !outlineKind && iResidual.IsIdentity() && !(r & KRenderMonospace) && !request1 &&
                      !request2;
  const FT_Bitmap* rendered = nullptr;
  int32_t left = 0, top = 0, advance = 0;
  FT_Glyph glyph = nullptr;
  if (direct) {
    if ((fe = FT_Render_Glyph(slot, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) != 0) {
      *err = MapFreeTypeError(fe);
      return nullptr;
    }
    rendered = &slot->bitmap;
    left = slot->bitmap_left;
    top = slot->bitmap_top;
    // Rounds to whole pixels and goes from 26.6 to 16.16: 650 becomes 640 and then 0xA0000, ten
    // pixels.
    advance = int32_t(((slot->advance.x + 32) & ~63) << 10);
  } else if ((fe = FT_Get_Glyph(slot, &glyph)) != 0) {
    *err = MapFreeTypeError(fe);
    return nullptr;
  }
  // Holds the address of the variable, not the glyph, because FT_Glyph_To_Bitmap swaps in a new
  // glyph and frees the old one.
  struct TDone {
    FT_Glyph* g;
    ~TDone() {
      if (*g) FT_Done_Glyph(*g);
    }
  } done{&glyph};
  if (glyph) {
    // FT_Get_Glyph has already turned the advance into 16.16, hence the other rounding constant.
    // The transform below acts on the advance as well, so it is read only afterwards.
    glyph->advance.x = (glyph->advance.x + 0x8000) & ~0xFFFF;
    if (!iResidual.IsIdentity()) FT_Glyph_Transform(glyph, &iMatrix, &iDelta);
    advance = int32_t(glyph->advance.x);
  }
  if (glyph && (r & KRenderMonospace) && iSpaceAdvance > 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    const FT_Pos s = iSpaceAdvance >> 10;
    FT_BBox b;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_UNSCALED, &b);
    // A glyph wider than the cell is narrowed, never widened: a box of 960 in a cell of 640 gets
    // the factor 0xAAAA, two thirds. The box is then measured again for the centring.
    if (b.xMax - b.xMin > s) {
      FT_Matrix shrink = {FT_Fixed((int64_t(s) << 16) / (b.xMax - b.xMin)), 0, 0, 0x10000};
      FT_Glyph_Transform(glyph, &shrink, nullptr);
      FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_UNSCALED, &b);
    }
    const FT_Pos width = b.xMax - b.xMin;
    // With a cell of 640, a width of 400 and xMin at 20 the shift is 120 - 20 = 100, which leaves
    // 120 on each side.
    FT_Vector centre = {(s - width) / 2 - b.xMin, 0};
    if (width >= 48 && width <= 80 && width < s / 4) centre.x += 32;
    FT_Glyph_Transform(glyph, nullptr, &centre);
    advance = iSpaceAdvance;
    *applied |= KRenderMonospace;
  }
  if (glyph && (request1 || request2)) {
    // The request has y downward and FreeType has it upward, so the sign changes.
    FT_Vector offset = {request1, -request2};
    FT_Glyph_Transform(glyph, nullptr, &offset);
  }

  // These kinds are never direct, so glyph is set here.
  if (outlineKind) {
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
      *err = VornBase::KErrNotSupported;
      return nullptr;
    }
    COutline* outline = ToOutline(err, reinterpret_cast<FT_OutlineGlyph>(glyph)->outline);
    if (!outline) return nullptr;
    if (nativePath) {
      COpenVGPathGlyph* g = COpenVGPathGlyph::New(err, this, index, *outline);
      // The path glyph was built from a reference and does not take the outline over. The outline
      // glyph further down does, so there it is deleted only on failure.
      delete outline;
      if (!g) return nullptr;
      *applied |= 0x8000;
      g->iMetrics = TGlyphMetrics{0, 0, advance, 0, 0};
      g->iFlags |= kernFlag;
      return g;
    }
    COutlineFreeTypeGlyph* g = new COutlineFreeTypeGlyph(this, outline, index);
    if (!g) {
      delete outline;
      *err = KErrNoMemory;
      return nullptr;
    }
    *applied |= 0x1A00;
    g->iMetrics = TGlyphMetrics{0, 0, advance, 0, 0};
    g->iFlags |= kernFlag;
    return g;
  }

  if (!direct) {
    // The last argument frees the outline glyph on success; on failure glyph is left as it was,
    // and done releases it.
    if ((fe = FT_Glyph_To_Bitmap(&glyph, grey ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO, nullptr, 1))) {
      *err = MapFreeTypeError(fe);
      return nullptr;
    }
    const FT_BitmapGlyph bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    rendered = &bg->bitmap;
    left = bg->left;
    top = bg->top;
  }
  TBitmap* bitmap = nullptr;
  // A glyph without pixels, such as a space, keeps a null bitmap and gets a size of 0 but a real
  // advance.
  if (rendered->width && rendered->rows) {
    bitmap = ToBitmap(err, *rendered, iMode, &left, &top);
    if (!bitmap && *err) return nullptr;
  }
  // Takes back the width that the added weight gave, where the character's flags ask for it. A
  // growth of 128 (two pixels) lowers the advance by one pixel per side, and flag 2 also moves the
  // glyph left by (128 + 64) >> 7 = 1. Small growth and narrow advances are left alone.
  if (growth > 32 && advance >= 0x20000) {
    const uint32_t flags = VornBase::GetShapingClassFlags(code, 0);
    if (flags & 2) {
      advance -= (growth << 10) / 2;
      left -= (growth + 64) >> 7;
    }
    if (flags & 4) advance -= (growth << 10) / 2;
    if (iOrientation == 0) advance = (advance + 0x8000) & ~0xFFFF;
  }
  if (iMode == 3) {
    // Sub-pixel samples, three blank ones on each side.
    left = (left - 3) / 3;
    // iSizeMatrix tripled the advance along with the outline, so it is brought back to pixels
    // last, after the steps that work on the wide form.
    advance /= 3;
  }
  const TGlyphMetrics metrics{left, -top, advance, bitmap ? bitmap->width : 0, bitmap ? bitmap->height : 0};
  if (nativeImage) {
    COpenVGImageGlyph* g = COpenVGImageGlyph::New(err, this, bitmap, index, code, metrics, applied);
    if (g) g->iFlags |= kernFlag;
    return g;
  }
  CBitmapFreeTypeGlyph* g = new CBitmapFreeTypeGlyph(this, bitmap, index);
  if (!g) {
    // The glyph would have taken the bitmap over; as it was not made, the bitmap is released here.
    DeleteBitmap(bitmap);
    *err = KErrNoMemory;
    return nullptr;
  }
  g->iMetrics = metrics;
  g->iFlags |= kernFlag;
  return g;
}

// Kerning needs two glyphs of the same typeface, since the indices mean nothing in another font. A
// handle or index of 0 counts as no glyph.
int32_t FreeTypeKerning(CTypeface* typeface, uint32_t left, const CGlyph* next) {
  if (!next || next->iTypeface != typeface || !left) return 0;
  const uint32_t right = uint32_t(uintptr_t(const_cast<CGlyph*>(next)->NativeHandle()));
  if (!right) return 0;
  CFreeTypeTypeface* t = static_cast<CFreeTypeTypeface*>(typeface);
  FT_Vector v;
  // The value comes in 26.6 at the face's current size and goes to 16.16, so -64 becomes -0x10000,
  // one pixel closer, before the horizontal scale is applied.
  if (FT_Get_Kerning(t->iFace, left, right, FT_KERNING_DEFAULT, &v) || !v.x) return 0;
  return VornBase::FixMul(int32_t(v.x) << 10, t->iHorizontalScale);
}

int32_t CBitmapFreeTypeGlyph::ScaledKerningTo(const CGlyph* next) { return FreeTypeKerning(iTypeface, iIndex, next); }
int32_t COutlineFreeTypeGlyph::ScaledKerningTo(const CGlyph* next) { return FreeTypeKerning(iTypeface, iIndex, next); }

}  // namespace VornRender
