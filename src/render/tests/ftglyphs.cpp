// Glyph outlines from FreeType for tests and benchmarks.
#include "ftglyphs.h"

#include <cstring>
#include <fstream>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace FtOracle {

namespace {
// Loads unhinted glyphs from one shared face and turns each into a pair: the engine's y-down
// outline and a FreeType copy of the same shape, so two rasterizers can be compared on equal
// input. Open must succeed before anything loads. Load and LoadComposite both end in Finish, which
// moves the shape to a whole-pixel origin and fills the result. The render functions then draw the
// FreeType copy, and Free releases both halves, which has to happen before Close because it still
// uses the library.
FT_Library gLib = nullptr;
FT_Face gFace = nullptr;

// Converts a FreeType outline (y up) translated to the box origin into the
// engine's model (y down).
VornRender::COutline* Convert(const FT_Outline& o, int32_t heightPx) {
  // The caller owns the result; Free deletes it.
  auto* out = new VornRender::COutline;
  int32_t start = 0;
  for (int c = 0; c < o.n_contours; ++c) {
    if (c > 0) out->NewContour();
    for (int i = start; i <= o.contours[c]; ++i) {
      int tag = FT_CURVE_TAG(o.tags[i]);
      int32_t type = tag == FT_CURVE_TAG_ON ? VornRender::KPointOnCurve
                     : tag == FT_CURVE_TAG_CONIC ? VornRender::KPointConic
                                                 : VornRender::KPointCubic;
      // Flipping about the box height keeps the shape inside the box: with a height of 10 pixels,
      // y = 0 becomes 640 and y = 640 becomes 0.
      out->AddPoint(int32_t(o.points[i].x), heightPx * 64 - int32_t(o.points[i].y), type);
    }
    start = o.contours[c] + 1;
  }
  return out;
}

bool Finish(FT_Outline* src, TGlyphOutline* out) {
  FT_BBox box;
  FT_Outline_Get_CBox(src, &box);
  // The shift floors and adding 63 first rounds up, so the box covers the shape in whole pixels:
  // xMin = -70 gives left -2, xMax = 130 gives right 3, hence width 5.
  int32_t left = int32_t(box.xMin >> 6), bottom = int32_t(box.yMin >> 6);
  int32_t right = int32_t((box.xMax + 63) >> 6), top = int32_t((box.yMax + 63) >> 6);
  if (src->n_points == 0) {
    left = bottom = right = top = 0;
  }
  // A private copy is needed because the source may be the face's glyph slot, which the next load
  // overwrites, or LoadComposite's local vectors.
  FT_Outline* copy = new FT_Outline;
  if (FT_Outline_New(gLib, src->n_points, src->n_contours, copy)) {
    delete copy;
    return false;
  }
  FT_Outline_Copy(src, copy);
  // Only whole pixels are shifted, so each point keeps its subpixel position.
  FT_Outline_Translate(copy, -left * 64, -bottom * 64);
  out->width = right - left;
  out->height = top - bottom;
  out->ftLeft = left;
  out->ftBottom = bottom;
  out->ftTop = top;
  out->ftOutline = copy;
  out->outline = Convert(*copy, out->height);
  return true;
}
}  // namespace

bool Open(const char* fontFile) {
  // An open face wins: a second call succeeds without looking at its path until Close has run.
  if (gFace) return true;
  std::ifstream f(fontFile);
  if (!f.good()) return false;
  if (FT_Init_FreeType(&gLib)) return false;
  if (FT_New_Face(gLib, fontFile, 0, &gFace)) {
    // Undoing the library start leaves both globals null, so a later Open begins afresh.
    FT_Done_FreeType(gLib);
    gLib = nullptr;
    gFace = nullptr;
    return false;
  }
  return true;
}

void Close() {
  // The face goes first, since ending the library destroys the faces it still holds.
  if (gFace) FT_Done_Face(gFace);
  if (gLib) FT_Done_FreeType(gLib);
  gFace = nullptr;
  gLib = nullptr;
}

bool Available() { return gFace != nullptr; }

bool Load(uint32_t codePoint, int32_t pixelSize, TGlyphOutline* out) {
  if (!gFace) return false;
  FT_Set_Pixel_Sizes(gFace, 0, FT_UInt(pixelSize));
  FT_UInt idx = FT_Get_Char_Index(gFace, codePoint);
  // Index 0 means the face has no glyph for the code point.
  if (!idx) return false;
  if (FT_Load_Glyph(gFace, idx, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
  if (gFace->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  return Finish(&gFace->glyph->outline, out);
}

bool LoadComposite(const std::vector<uint32_t>& codePoints, int32_t pixelSize,
                   TGlyphOutline* out) {
  if (!gFace) return false;
  FT_Set_Pixel_Sizes(gFace, 0, FT_UInt(pixelSize));
  std::vector<FT_Vector> pts;
  std::vector<char> tags;
  std::vector<short> ends;
  int k = 0;
  for (uint32_t cp : codePoints) {
    FT_UInt idx = FT_Get_Char_Index(gFace, cp);
    if (!idx || FT_Load_Glyph(gFace, idx, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    const FT_Outline& o = gFace->glyph->outline;
    // Scatter the pieces a little so that they overlap partly.
    FT_Pos dx = (k % 2) * pixelSize * 64 / 5, dy = (k / 2) * pixelSize * 64 / 6;
    size_t base = pts.size();
    for (int i = 0; i < o.n_points; ++i) {
      // At 20 pixels the fourth piece (k = 3) moves right by 256 units, 4 pixels, and down by 213,
      // about 3.3 pixels.
      pts.push_back(FT_Vector{o.points[i].x + dx, o.points[i].y - dy});
      tags.push_back(o.tags[i]);
    }
    // Contour ends are point indices within one glyph, so they are rebased: end 7 after 10 earlier
    // points becomes 17.
    for (int c = 0; c < o.n_contours; ++c) ends.push_back(short(base + o.contours[c]));
    ++k;
  }
  FT_Outline tmp;
  std::memset(&tmp, 0, sizeof tmp);
  tmp.n_points = short(pts.size());
  tmp.n_contours = short(ends.size());
  // The temporary outline borrows the vectors' memory, so it is never handed to FT_Outline_Done.
  tmp.points = pts.data();
  tmp.tags = tags.data();
  tmp.contours = ends.data();
  return Finish(&tmp, out);
}

void Free(TGlyphOutline* g) {
  delete g->outline;
  g->outline = nullptr;
  if (g->ftOutline) {
    FT_Outline* o = static_cast<FT_Outline*>(g->ftOutline);
    // This frees the point arrays but not the descriptor, which came from new and is deleted
    // separately.
    FT_Outline_Done(gLib, o);
    delete o;
    g->ftOutline = nullptr;
  }
}

static void RenderInto(const TGlyphOutline& g, std::vector<uint8_t>* out, bool mono,
                       bool sameAxes = false) {
  FT_Bitmap bm;
  std::memset(&bm, 0, sizeof bm);
  bm.width = unsigned(g.width);
  bm.rows = unsigned(g.height);
  // Mono rows are padded to whole bytes: width 10 takes 2. A positive pitch puts the top row
  // first.
  bm.pitch = mono ? (g.width + 7) / 8 : g.width;
  bm.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
  bm.num_grays = mono ? 2 : 256;
  // FreeType draws over what the buffer holds without clearing it, so it has to start at zero.
  out->assign(size_t(bm.pitch) * bm.rows, 0);
  bm.buffer = out->data();
  if (g.width <= 0 || g.height <= 0) return;
  FT_Outline* src = static_cast<FT_Outline*>(g.ftOutline);
  if (!sameAxes) {
    FT_Outline_Get_Bitmap(gLib, src, &bm);
    return;
  }
  // The engine's y-down coordinates given to FreeType as they are, so that
  // both scan converters see the same orientation; FreeType's rows then come
  // out bottom-up and are put back in order.
  FT_Outline m;
  if (FT_Outline_New(gLib, src->n_points, src->n_contours, &m)) return;
  FT_Outline_Copy(src, &m);
  // The flip is done on a scratch copy so that the caller's outline can be rendered again.
  for (int i = 0; i < m.n_points; ++i) m.points[i].y = FT_Pos(g.height) * 64 - m.points[i].y;
  FT_Outline_Get_Bitmap(gLib, &m, &bm);
  FT_Outline_Done(gLib, &m);
  std::vector<uint8_t> flipped(out->size());
  for (int y = 0; y < g.height; ++y)
    std::memcpy(&flipped[size_t(y) * bm.pitch], &(*out)[size_t(g.height - 1 - y) * bm.pitch],
                size_t(bm.pitch));
  out->swap(flipped);
}

void RenderGray(const TGlyphOutline& g, std::vector<uint8_t>* out) { RenderInto(g, out, false); }
void RenderMono(const TGlyphOutline& g, std::vector<uint8_t>* out) { RenderInto(g, out, true); }
void RenderMonoSameAxes(const TGlyphOutline& g, std::vector<uint8_t>* out) {
  RenderInto(g, out, true, true);
}

std::string FontPath(const char* name) {
  return std::string(VORNRENDER_FONT_DIR) + "/" + name;
}

}  // namespace FtOracle
