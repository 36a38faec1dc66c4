// Anti-aliased scan converter.
//
// What it computes. For every pixel the exact fraction of its square that
// the outline covers, as a level from 0 to 255, delivered row by row as
// horizontal spans of one level. Nothing is sampled or supersampled: the
// coverage comes from the signed area that each edge sweeps inside the
// pixel, so a pixel crossed by several edges gets the sum of their parts.
//
// Cells. Outline points arrive in 26.6 with y growing downward and are
// taken to 24.8 (x4) at once. Every edge is walked pixel by pixel, and each
// pixel it touches records a cell {x, y, cover, area}: cover is the signed
// height of the edge's part inside the pixel (in 1/256 pixel; upward and
// downward edges have opposite signs) and area is that height times the sum
// of the part's two x fractions, i.e. twice the area between the pixel's
// left side and the part. Walking a row from the left, the running sum of
// the covers met so far is the winding of the pixels between cells; a
// cell's own pixel is covered by cover * 512 - area. So a whole run of
// pixels without a cell is one span, and the work is proportional to the
// outline's length rather than to the area of the glyph.
//
// Walking. A line is cut at the row boundaries it crosses (RenderLine) and
// each row piece at the column boundaries (RenderScanline); the crossings
// are found with an integer floor division and its remainder carried from
// step to step, so no rounding error builds up along a long edge. Conic and
// cubic arcs are halved (de Casteljau) into pieces flat enough to be
// treated as lines; how many halvings is estimated from how far the control
// points stand off the chord, with limits that grow with the bitmap's size.
// Cells left of the clip box fold into one column at -1 (their cover still
// counts for the pixels to their right); cells right of it, or outside the
// rows being rendered, are not recorded. Most lines of a glyph lie wholly
// inside the clip box and the band: they take a lean path without those
// checks, and a line within one cell, or less than a pixel across, a
// shorter one still (the same steps and divisions, fewer cases).
//
// The grid. A recorded cell is added straight into the pixel sums of the
// band being rendered: a grid of {cover, area} per pixel that the raster
// owns (made with it; nothing is allocated while a glyph is rendered), with
// a bit per pixel marking the touched ones. Cells of one pixel merge there,
// and the bits give each row's touched pixels in column order, so nothing
// is sorted. The grid holds as many whole rows as fit; a taller glyph is
// rendered in several bands, each walking the contours that reach it.
//
// The work area. The caller's work area (4 KB in the rendering engine:
// 256 cells of 16 bytes) is what the cells would have to fit into, one band
// of rows at a time, halving a band that does not fit. The cells a row
// records do not depend on the band it is rendered in, so that comes down
// to one rule, kept here with a count of the cells each row records: the
// rows are drawn from the top down to the first row that alone records
// more cells than the work area holds; from there on nothing is drawn and
// the answer is that the cells were exhausted. An outline that breaks the
// point-type rules draws nothing: it fails in every band, either at the
// broken contour or, when the top row alone runs out of cells before the
// walk gets there, as exhausted.
//
// Sweeping. Each row is read from the grid along its touched pixels, the
// sums cleared behind: the running cover is the level of the pixels between
// two touched ones, a touched pixel's own level is its cover * 512 minus
// its area. The level is the accumulated area scaled to 0..256 and folded
// by the fill rule: non-zero winding clips at 255, even-odd folds modulo
// 512. The built-in sink's bitmap is written directly, run by run.
//
// Spans. For a caller's span sink, up to 32 spans of a row are gathered,
// neighbours of the same level joined, and handed over in one call.
// Coordinates with the offset must stay within +-2^19 in 26.6, so that the
// 24.8 products fit 31 bits; larger outlines are refused rather than drawn
// wrongly.
#include <cstring>
#include <utility>

#include "aaraster_impl.h"
#include "walk.h"

namespace VornRender {

namespace {
constexpr int32_t KPixelBits = 8;
constexpr int32_t KOnePixel = 1 << KPixelBits;
// Outline coordinates (with the offset) must stay within +-2^19 in 26.6
// (8192 pixels): the edge code works in 24.8 and forms products of 256 and
// a coordinate difference, which must fit 31 bits.
constexpr int32_t KMaxCoord = 1 << 19;

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
}  // namespace

// Direct (non-virtual) sink of the contour walk.
struct TAntiAliasWalk {
  TAntiAliasRaster& r;
  int32_t MoveTo(const TVec& p) { return r.DoMoveTo(p); }
  int32_t LineTo(TVec p) { return r.DoLineTo(p); }
  int32_t ConicTo(const TVec& c, const TVec& e) { return r.DoConicTo(c, e); }
  int32_t CubicTo(const TVec& c1, const TVec& c2, const TVec& e) {
    return r.DoCubicTo(c1, c2, e);
  }
};

namespace {
// A sink that only lets the walk check the point types.
struct TNullWalk {
  int32_t MoveTo(TVec) { return 0; }
  int32_t LineTo(TVec) { return 0; }
  int32_t ConicTo(TVec, TVec) { return 0; }
  int32_t CubicTo(TVec, TVec, TVec) { return 0; }
};

// Walks every contour of the outline into the sink (closed, with the
// offset). With skip set, contours whose points all lie above row bandMin
// or at or below row bandMax are left out: they would only move the pen
// outside the band and record nothing.
template <class Sink>
int32_t WalkAll(const COutline* o, Sink& sink, int32_t ox, int32_t oy, bool skip, int32_t bandMin,
                int32_t bandMax) {
  const int32_t n = o->PointCount();
  const TOutlinePoint* pts = o->Points();
  const int32_t contours = o->ContourCount();
  const int32_t* ends = o->Ends();
  int32_t begin = 0;
  for (int32_t k = 0; k < contours; ++k) {
    int32_t stop = k < o->EndCount() ? ends[k] : n;
    if (stop > n) stop = n;
    if (stop > begin) {
      bool draw = true;
      if (skip) {
        int32_t mn = pts[begin].y, mx = mn;
        for (int32_t i = begin + 1; i < stop; ++i) {
          const int32_t y = pts[i].y;
          if (y < mn) mn = y;
          if (y > mx) mx = y;
        }
        draw = ((mx + oy) >> 6) >= bandMin && ((mn + oy) >> 6) < bandMax;
      }
      if (draw) {
        int32_t err = Detail::WalkContour(pts + begin, pts + stop - 1, sink, true, ox, oy);
        if (err) return err;
      }
      begin = stop;
    }
  }
  return 0;
}

// The level of an accumulated area (cover * 512 - area, wrapping) under
// the fill rule.
template <bool EvenOdd>
inline int32_t Level(uint32_t area) {
  int32_t coverage = int32_t(area) >> (KPixelBits * 2 + 1 - 8);
  if (coverage < 0) coverage = -coverage;
  if (EvenOdd) {
    coverage &= 511;
    if (coverage > 256)
      coverage = 512 - coverage;
    else if (coverage == 256)
      coverage = 255;
  } else if (coverage > 255) {
    coverage = 255;
  }
  return coverage;
}

inline int32_t LowestBit(uint32_t v) { return __builtin_ctz(v); }
}  // namespace

void TAntiAliasRenderSpan::RenderSpans(int32_t y, int32_t count, const TSpan* spans) {
  uint8_t* row = iBitmap->data + y * iBitmap->stride;
  for (int32_t i = 0; i < count; ++i) {
    const TSpan& s = spans[i];
    if (!s.coverage) continue;
    uint8_t* d = row + s.x;
    if (s.length <= 8) {
      for (int32_t k = 0; k < s.length; ++k) d[k] = s.coverage;
    } else {
      std::memset(d, s.coverage, size_t(s.length));
    }
  }
}

void TAntiAliasRaster::Reset() {
  iMinEx = iMaxEx = iMinEy = iMaxEy = 0;
  iArea = iCover = iEx = iEy = 0;
  iX = iY = iLastEy = 0;
  iInvalid = 1;
  iNumSpans = 0;
  iBuiltIn.iBitmap = nullptr;
  iSink = &iBuiltIn;
  iSpanY = 0;
  iFillFlags = 0;
  iError = 0;
  iLimitCells = 0;
}

__attribute__((always_inline)) inline void TAntiAliasRaster::RecordCell() {
  if (!iInvalid && (iArea | iCover)) {
    const int32_t r = iEy - iMinEy;
    const int32_t col = iEx - iMinEx + 1;
    TGridCell& g = iGrid[r * iPitch + col];
    g.cover += uint32_t(iCover);
    g.area += uint32_t(iArea);
    iMask[r * iMaskPitch + (col >> 5)] |= 1u << (col & 31);
    if (++iRowCells[r] > iMaxCells && iLimitCells) iError = KErrCellsExhausted;
  }
}

// SetCell for a row known to lie inside the band.
__attribute__((always_inline)) inline void TAntiAliasRaster::SetCellInBand(int32_t ex, int32_t ey) {
  const uint8_t invalid = ex >= iMaxEx;
  if (!invalid && ex < iMinEx) ex = iMinEx - 1;
  if (ex != iEx || ey != iEy || invalid != iInvalid) {
    RecordCell();
    iArea = 0;
    iCover = 0;
  }
  iEx = ex;
  iEy = ey;
  iInvalid = invalid;
}

__attribute__((always_inline)) inline void TAntiAliasRaster::SetCell(int32_t ex, int32_t ey) {
  uint8_t invalid = uint32_t(ey - iMinEy) >= uint32_t(iMaxEy - iMinEy) || ex >= iMaxEx;
  if (!invalid && ex < iMinEx) ex = iMinEx - 1;
  if (ex != iEx || ey != iEy || invalid != iInvalid) {
    RecordCell();
    iArea = 0;
    iCover = 0;
  }
  iEx = ex;
  iEy = ey;
  iInvalid = invalid;
}

int32_t TAntiAliasRaster::DoMoveTo(const TVec& p) {
  RecordCell();
  int32_t x = p.x * 4, y = p.y * 4;
  int32_t ex = x >> KPixelBits, ey = y >> KPixelBits;
  iArea = 0;
  iCover = 0;
  iEx = ex;
  iEy = ey;
  iInvalid = 0;
  iLastEy = ShiftLeft(ey, KPixelBits);
  SetCell(ex, ey);
  iX = x;
  iY = y;
  return iError;
}

__attribute__((always_inline)) inline void TAntiAliasRaster::RenderScanline(int32_t ey, int32_t x1, int32_t y1, int32_t x2,
                                      int32_t y2) {
  int32_t ex1 = x1 >> KPixelBits, ex2 = x2 >> KPixelBits;
  int32_t fx1 = x1 & (KOnePixel - 1), fx2 = x2 & (KOnePixel - 1);
  if (y1 == y2) {
    SetCellInBand(ex2, ey);
    return;
  }
  if (ex1 == ex2) {
    iArea += (fx1 + fx2) * (y2 - y1);
    iCover += y2 - y1;
    return;
  }
  int32_t dx = x2 - x1;
  int32_t p, first, incr;
  if (dx >= 0) {
    p = (KOnePixel - fx1) * (y2 - y1);
    first = KOnePixel;
    incr = 1;
  } else {
    p = fx1 * (y2 - y1);
    first = 0;
    incr = -1;
    dx = -dx;
  }
  TFloorDiv dm = FloorDivMod(p, dx);
  int32_t delta = dm.quot, mod = dm.rem;
  iArea += (fx1 + first) * delta;
  iCover += delta;
  ex1 += incr;
  SetCellInBand(ex1, ey);
  y1 += delta;
  if (ex1 != ex2) {
    TFloorDiv lr = FloorDivMod(KOnePixel * (y2 - y1 + delta), dx);
    int32_t lift = lr.quot, rem = lr.rem;
    mod -= dx;
    while (ex1 != ex2) {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        ++delta;
      }
      iArea += KOnePixel * delta;
      iCover += delta;
      y1 += delta;
      ex1 += incr;
      SetCellInBand(ex1, ey);
    }
  }
  delta = y2 - y1;
  iArea += (fx2 + KOnePixel - first) * delta;
  iCover += delta;
}

void TAntiAliasRaster::RenderLineClipped(int32_t toX, int32_t toY) {
  int32_t ey1 = iLastEy >> KPixelBits;
  int32_t ey2 = toY >> KPixelBits;
  if ((ey1 >= iMaxEy && ey2 >= iMaxEy) || (ey1 < iMinEy && ey2 < iMinEy)) goto End;
  {
    int32_t fy1 = iY - iLastEy;
    int32_t fy2 = toY & (KOnePixel - 1);
    int32_t dx = toX - iX;
    int32_t dy = toY - iY;
    if (ey1 == ey2) {
      RenderScanline(ey1, iX, fy1, toX, fy2);
      goto End;
    }
    int32_t first, incr;
    if (dy > 0) {
      first = KOnePixel;
      incr = 1;
    } else {
      first = 0;
      incr = -1;
    }
    // The line crosses n row boundaries; row k (0..n) is ey1 + k * incr.
    // Only the rows inside the band are walked (the others would only touch
    // cells outside it): k runs over [kLo, kHi].
    const int32_t n = (ey2 - ey1) * incr;
    int32_t kLo, kHi;
    if (incr > 0) {
      kLo = iMinEy - ey1;
      kHi = iMaxEy - 1 - ey1;
    } else {
      kLo = ey1 - (iMaxEy - 1);
      kHi = ey1 - iMinEy;
    }
    if (kLo < 0) kLo = 0;
    if (kHi > n) kHi = n;
    if (dx == 0) {
      // Vertical line: one cell per row, area and cover only.
      const int32_t ex = iX >> KPixelBits;
      const int32_t twoFx = (iX & (KOnePixel - 1)) * 2;
      for (int32_t k = kLo; k <= kHi; ++k) {
        int32_t d;
        if (k == 0) {
          d = first - fy1;
        } else {
          SetCellInBand(ex, ey1 + k * incr);
          d = k == n ? fy2 - KOnePixel + first : first + first - KOnePixel;
        }
        iArea += twoFx * d;
        iCover += d;
      }
      SetCell(ex, ey2);
      goto End;
    }
    int32_t p;
    if (dy > 0) {
      p = (KOnePixel - fy1) * dx;
    } else {
      p = fy1 * dx;
      dy = -dy;
    }
    if (kLo > kHi) {
      SetCell(toX >> KPixelBits, ey2);
      goto End;
    }
    // x where the line enters row k (k >= 1): iX + floor((p + (k - 1) *
    // 256 dx) / dy); the running remainder `mod` keeps that exact.
    // The per-row step is only needed when full rows are crossed.
    int32_t lift = 0, rem = 0;
    if (n > 1 && kHi >= 1) {
      TFloorDiv lr = FloorDivMod(KOnePixel * dx, dy);
      lift = lr.quot;
      rem = lr.rem;
    }
    int32_t x, mod;
    int32_t k = kLo;
    if (k == 0) {
      TFloorDiv dm = FloorDivMod(p, dy);
      x = iX + dm.quot;
      mod = dm.rem - dy;
      RenderScanline(ey1, iX, fy1, x, first);
      k = 1;
    } else {
      int64_t pk = int64_t(p) + int64_t(k - 1) * (int64_t(KOnePixel) * dx);
      int64_t q = pk / dy, r = pk % dy;
      if (r < 0) {
        --q;
        r += dy;
      }
      x = iX + int32_t(q);
      mod = int32_t(r) - dy;
    }
    for (; k <= kHi; ++k) {
      const int32_t row = ey1 + k * incr;
      SetCellInBand(x >> KPixelBits, row);
      if (k == n) {
        RenderScanline(row, x, KOnePixel - first, toX, fy2);
        break;
      }
      int32_t delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dy;
        ++delta;
      }
      int32_t x2 = x + delta;
      RenderScanline(row, x, KOnePixel - first, x2, first);
      x = x2;
    }
    SetCell(toX >> KPixelBits, ey2);
  }
End:
  iX = toX;
  iY = toY;
  iLastEy = toY & ~(KOnePixel - 1);
}

// The lean path: a line whose cells all lie inside the clip box and the
// band (every line of a glyph that is not clipped, but for those on the
// box's right edge). No cell needs the validity checks, each column or row
// step is a new cell, and the current cell lives in locals.
__attribute__((always_inline)) inline void TAntiAliasRaster::AddCell(int32_t ex, int32_t ey,
                                                                      int32_t area, int32_t cover) {
  if (area | cover) {
    const int32_t r = ey - iMinEy;
    const int32_t col = ex - iMinEx + 1;
    TGridCell& g = iGrid[r * iPitch + col];
    g.cover += uint32_t(cover);
    g.area += uint32_t(area);
    iMask[r * iMaskPitch + (col >> 5)] |= 1u << (col & 31);
    ++iRowCells[r];
  }
}

// One row piece of the lean path (RenderScanline without the checks).
__attribute__((always_inline)) inline void TAntiAliasRaster::ScanInside(TLeanCell& c, int32_t x1,
                                                                         int32_t y1, int32_t x2,
                                                                         int32_t y2) {
  int32_t ex1 = x1 >> KPixelBits;
  const int32_t ex2 = x2 >> KPixelBits;
  const int32_t fx1 = x1 & (KOnePixel - 1), fx2 = x2 & (KOnePixel - 1);
  if (y1 == y2) {
    if (ex2 != c.ex) {
      AddCell(c.ex, c.ey, c.area, c.cover);
      c.area = c.cover = 0;
      c.ex = ex2;
    }
    return;
  }
  if (ex1 == ex2) {
    c.area += (fx1 + fx2) * (y2 - y1);
    c.cover += y2 - y1;
    return;
  }
  int32_t dx = x2 - x1;
  int32_t p, first, incr;
  if (dx >= 0) {
    p = (KOnePixel - fx1) * (y2 - y1);
    first = KOnePixel;
    incr = 1;
  } else {
    p = fx1 * (y2 - y1);
    first = 0;
    incr = -1;
    dx = -dx;
  }
  TFloorDiv dm = FloorDivMod(p, dx);
  int32_t delta = dm.quot, mod = dm.rem;
  c.area += (fx1 + first) * delta;
  c.cover += delta;
  AddCell(c.ex, c.ey, c.area, c.cover);
  ex1 += incr;
  c.ex = ex1;
  c.area = c.cover = 0;
  y1 += delta;
  if (ex1 != ex2) {
    TFloorDiv lr = FloorDivMod(KOnePixel * (y2 - y1 + delta), dx);
    const int32_t lift = lr.quot, rem = lr.rem;
    mod -= dx;
    do {
      delta = lift;
      mod += rem;
      if (mod >= 0) {
        mod -= dx;
        ++delta;
      }
      AddCell(c.ex, c.ey, KOnePixel * delta, delta);
      y1 += delta;
      ex1 += incr;
      c.ex = ex1;
    } while (ex1 != ex2);
  }
  delta = y2 - y1;
  c.area = (fx2 + KOnePixel - first) * delta;
  c.cover = delta;
}

// A row piece of a short line (less than a pixel across): within one
// column or across one column boundary (RenderScanline's steps for that).
__attribute__((always_inline)) inline void TAntiAliasRaster::ScanShort(TLeanCell& c, int32_t x1,
                                                                        int32_t y1, int32_t x2,
                                                                        int32_t y2) {
  const int32_t ex2 = x2 >> KPixelBits;
  const int32_t fx1 = x1 & (KOnePixel - 1), fx2 = x2 & (KOnePixel - 1);
  const int32_t dy = y2 - y1;
  if (dy == 0) {
    if (ex2 != c.ex) {
      AddCell(c.ex, c.ey, c.area, c.cover);
      c.area = c.cover = 0;
      c.ex = ex2;
    }
    return;
  }
  if ((x1 >> KPixelBits) == ex2) {
    c.area += (fx1 + fx2) * dy;
    c.cover += dy;
    return;
  }
  const int32_t dx = x2 - x1;
  int32_t delta;
  if (dx > 0) {
    delta = FloorDivMod((KOnePixel - fx1) * dy, dx).quot;
    c.area += (fx1 + KOnePixel) * delta;
    c.cover += delta;
    AddCell(c.ex, c.ey, c.area, c.cover);
    c.area = fx2 * (dy - delta);
  } else {
    delta = FloorDivMod(fx1 * dy, -dx).quot;
    c.area += fx1 * delta;
    c.cover += delta;
    AddCell(c.ex, c.ey, c.area, c.cover);
    c.area = (fx2 + KOnePixel) * (dy - delta);
  }
  c.cover = dy - delta;
  c.ex = ex2;
}

// A line inside the box and band that is less than a pixel across in both
// directions (not within one cell): one or two row pieces.
void TAntiAliasRaster::LineShort(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TLeanCell c{iEx, iEy, iArea, iCover};
  const int32_t ey2 = y2 >> KPixelBits;
  const int32_t fy1 = y1 & (KOnePixel - 1), fy2 = y2 & (KOnePixel - 1);
  if ((y1 >> KPixelBits) == ey2) {
    ScanShort(c, x1, fy1, x2, fy2);
  } else {
    // Across one row boundary, at x1 + floor(p / |dy|).
    const int32_t dx = x2 - x1, dy = y2 - y1;
    int32_t first, xc;
    if (dy > 0) {
      first = KOnePixel;
      xc = x1 + FloorDivMod((KOnePixel - fy1) * dx, dy).quot;
    } else {
      first = 0;
      xc = x1 + FloorDivMod(fy1 * dx, -dy).quot;
    }
    ScanShort(c, x1, fy1, xc, first);
    AddCell(c.ex, c.ey, c.area, c.cover);
    c.ex = xc >> KPixelBits;
    c.ey = ey2;
    c.area = c.cover = 0;
    ScanShort(c, xc, KOnePixel - first, x2, fy2);
  }
  iEx = c.ex;
  iEy = c.ey;
  iArea = c.area;
  iCover = c.cover;
}

void TAntiAliasRaster::LineInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TLeanCell c{iEx, iEy, iArea, iCover};
  const int32_t ey1 = y1 >> KPixelBits, ey2 = y2 >> KPixelBits;
  const int32_t fy1 = y1 & (KOnePixel - 1), fy2 = y2 & (KOnePixel - 1);
  if (ey1 == ey2) {
    ScanInside(c, x1, fy1, x2, fy2);
  } else {
    int32_t dx = x2 - x1, dy = y2 - y1;
    int32_t first, incr, n;
    if (dy > 0) {
      first = KOnePixel;
      incr = 1;
      n = ey2 - ey1;
    } else {
      first = 0;
      incr = -1;
      n = ey1 - ey2;
    }
    if (dx == 0) {
      // Vertical line: one cell per row, area and cover only.
      const int32_t twoFx = (x1 & (KOnePixel - 1)) * 2;
      int32_t d = first - fy1;
      c.area += twoFx * d;
      c.cover += d;
      const int32_t step = first + first - KOnePixel;
      for (int32_t k = 1; k < n; ++k) {
        AddCell(c.ex, c.ey, c.area, c.cover);
        c.ey += incr;
        c.area = twoFx * step;
        c.cover = step;
      }
      AddCell(c.ex, c.ey, c.area, c.cover);
      c.ey = ey2;
      d = fy2 - KOnePixel + first;
      c.area = twoFx * d;
      c.cover = d;
    } else {
      int32_t p;
      if (dy > 0) {
        p = (KOnePixel - fy1) * dx;
      } else {
        p = fy1 * dx;
        dy = -dy;
      }
      TFloorDiv dm = FloorDivMod(p, dy);
      int32_t x = x1 + dm.quot;
      int32_t mod = dm.rem - dy;
      ScanInside(c, x1, fy1, x, first);
      int32_t lift = 0, rem = 0;
      if (n > 1) {
        TFloorDiv lr = FloorDivMod(KOnePixel * dx, dy);
        lift = lr.quot;
        rem = lr.rem;
      }
      int32_t row = ey1;
      for (int32_t k = 1;; ++k) {
        row += incr;
        // Into the next row: a new cell.
        AddCell(c.ex, c.ey, c.area, c.cover);
        c.ex = x >> KPixelBits;
        c.ey = row;
        c.area = c.cover = 0;
        if (k == n) {
          ScanInside(c, x, KOnePixel - first, x2, fy2);
          break;
        }
        int32_t delta = lift;
        mod += rem;
        if (mod >= 0) {
          mod -= dy;
          ++delta;
        }
        const int32_t xn = x + delta;
        ScanInside(c, x, KOnePixel - first, xn, first);
        x = xn;
      }
      const int32_t ex2 = x2 >> KPixelBits;
      if (ex2 != c.ex) {
        AddCell(c.ex, c.ey, c.area, c.cover);
        c.ex = ex2;
        c.area = c.cover = 0;
      }
    }
  }
  iEx = c.ex;
  iEy = c.ey;
  iArea = c.area;
  iCover = c.cover;
}

__attribute__((always_inline)) inline void TAntiAliasRaster::RenderLine(int32_t toX, int32_t toY) {
  const int32_t x1 = iX, y1 = iY;
  if (uint32_t((x1 ^ toX) | (y1 ^ toY)) < uint32_t(KOnePixel)) {
    // Within the current cell (the pen's; when it is not recorded, adding
    // to it changes nothing).
    iArea += ((x1 & (KOnePixel - 1)) + (toX & (KOnePixel - 1))) * (toY - y1);
    iCover += toY - y1;
    iX = toX;
    iY = toY;
    return;
  }
  if (uint32_t(x1 - iLeanX) < uint32_t(iLeanW) && uint32_t(toX - iLeanX) < uint32_t(iLeanW) &&
      uint32_t(y1 - iLeanY) < uint32_t(iLeanH) && uint32_t(toY - iLeanY) < uint32_t(iLeanH)) {
    iX = toX;
    iY = toY;
    iLastEy = toY & ~(KOnePixel - 1);
    if (uint32_t(toX - x1 + (KOnePixel - 1)) < uint32_t(2 * KOnePixel - 1) &&
        uint32_t(toY - y1 + (KOnePixel - 1)) < uint32_t(2 * KOnePixel - 1))
      LineShort(x1, y1, toX, toY);
    else
      LineInside(x1, y1, toX, toY);
    return;
  }
  RenderLineClipped(toX, toY);
}

int32_t TAntiAliasRaster::DoConicTo(const TVec& c, const TVec& e) {
  int32_t dx = Abs((iX >> 2) + e.x - 2 * c.x);
  int32_t dy = Abs((iY >> 2) + e.y - 2 * c.y);
  if (dx < dy) dx = dy;
  int32_t level = 1;
  // The limits are powers of two and dx >= 0: a shift divides.
  for (int32_t q = dx >> iConicShift; q > 0; q >>= 2) ++level;
  if (level <= 1) {
    const int32_t ex = e.x * 4, ey = e.y * 4;
    RenderLine((iX + 8 * c.x + ex) / 4, (iY + 8 * c.y + ey) / 4);
    RenderLine(ex, ey);
    return iError;
  }
  return SplitConicTo(c, e, level);
}

int32_t TAntiAliasRaster::SplitConicTo(const TVec& c, const TVec& e, int32_t level) {
  TVec ce{c.x * 4, c.y * 4}, ee{e.x * 4, e.y * 4};
  // Every split adds two points and lowers the level by one; the level of
  // a 32-bit difference is below 17, so 2 * 32 + 1 points always suffice.
  TVec arcs[2 * 32 + 1];
  int32_t levels[32];
  if (level > 31) level = 31;
  TVec* arc = arcs;
  arc[0] = ee;
  arc[1] = ce;
  arc[2].x = iX;
  arc[2].y = iY;
  int32_t top = 0;
  levels[0] = level;
  const int32_t bandMin = iMinEy, bandMax = iMaxEy;
  while (top >= 0) {
    level = levels[top];
    if (level > 1) {
      int32_t mn = arc[0].y, mx = arc[0].y;
      for (int i = 1; i < 3; ++i) {
        if (arc[i].y < mn) mn = arc[i].y;
        if (arc[i].y > mx) mx = arc[i].y;
      }
      if ((mn >> KPixelBits) < bandMax && (mx >> KPixelBits) >= bandMin) {
        SplitConicBounded(arc);
        arc += 2;
        ++top;
        levels[top] = levels[top - 1] = level - 1;
        continue;
      }
    }
    RenderLine((iX + 2 * arc[1].x + arc[0].x) / 4, (iY + 2 * arc[1].y + arc[0].y) / 4);
    RenderLine(arc[0].x, arc[0].y);
    --top;
    arc -= 2;
  }
  return iError;
}

int32_t TAntiAliasRaster::DoCubicTo(const TVec& c1, const TVec& c2, const TVec& e) {
  int32_t ax = Abs((iX >> 2) + e.x - 2 * c1.x);
  int32_t ay = Abs((iY >> 2) + e.y - 2 * c1.y);
  int32_t da = ax > ay ? ax : ay;
  int32_t bx = Abs((iX >> 2) + e.x - 3 * (c1.x + c2.x));
  int32_t by = Abs((iY >> 2) + e.y - 3 * (c1.y + c2.y));
  int32_t db = bx > by ? bx : by;
  int32_t level = 1;
  da >>= iCubicShift;
  db >>= iConicShift;
  while (da > 0 || db > 0) {
    da >>= 2;
    db >>= 3;
    ++level;
  }
  if (level <= 1) {
    const int32_t ex = e.x * 4, ey = e.y * 4;
    RenderLine((iX + 12 * (c1.x + c2.x) + ex) / 8, (iY + 12 * (c1.y + c2.y) + ey) / 8);
    RenderLine(ex, ey);
    return iError;
  }
  return SplitCubicTo(c1, c2, e, level);
}

int32_t TAntiAliasRaster::SplitCubicTo(const TVec& c1, const TVec& c2, const TVec& e, int32_t level) {
  TVec a1{c1.x * 4, c1.y * 4}, a2{c2.x * 4, c2.y * 4}, ae{e.x * 4, e.y * 4};
  TVec arcs[3 * 32 + 1];
  int32_t levels[32];
  if (level > 31) level = 31;
  TVec* arc = arcs;
  arc[0] = ae;
  arc[1] = a2;
  arc[2] = a1;
  arc[3].x = iX;
  arc[3].y = iY;
  int32_t top = 0;
  levels[0] = level;
  const int32_t bandMin = iMinEy, bandMax = iMaxEy;
  while (top >= 0) {
    level = levels[top];
    if (level > 1) {
      int32_t mn = arc[0].y, mx = arc[0].y;
      for (int i = 1; i < 4; ++i) {
        if (arc[i].y < mn) mn = arc[i].y;
        if (arc[i].y > mx) mx = arc[i].y;
      }
      if ((mn >> KPixelBits) < bandMax && (mx >> KPixelBits) >= bandMin) {
        SplitCubicBounded(arc);
        arc += 3;
        ++top;
        levels[top] = levels[top - 1] = level - 1;
        continue;
      }
    }
    RenderLine((iX + 3 * (arc[1].x + arc[2].x) + arc[0].x) / 8,
               (iY + 3 * (arc[1].y + arc[2].y) + arc[0].y) / 8);
    RenderLine(arc[0].x, arc[0].y);
    --top;
    arc -= 3;
  }
  return iError;
}


void TAntiAliasRaster::Flush() {
  if (iNumSpans > 0) iSink->RenderSpans(iSpanY, iNumSpans, iSpans);
  iNumSpans = 0;
}

// One span for the caller's sink (x relative to the clip box, y to the
// band): joined to the pending one it continues, else added to the batch.
inline void TAntiAliasRaster::EmitSpan(int32_t x, int32_t y, int32_t coverage, int32_t length) {
  if (!coverage) return;
  x += iMinEx;
  y += iMinEy;
  if (iNumSpans > 0) {
    TSpan& last = iSpans[iNumSpans - 1];
    if (iSpanY == y && last.x + last.length == x && last.coverage == coverage) {
      last.length += length;
      return;
    }
  }
  if (iSpanY != y || iNumSpans >= 32) {
    Flush();
    iSpanY = y;
  }
  TSpan& s = iSpans[iNumSpans++];
  s.x = x;
  s.length = length;
  s.coverage = uint8_t(coverage);
}

namespace {
// Where the sweep's levels go: straight into the rows of an 8-bit bitmap...
struct TBitmapOut {
  uint8_t* first;  // the clip box's first pixel
  int32_t stride;
  uint8_t* row = nullptr;
  void StartRow(int32_t y) { row = first + y * stride; }
  void Pixel(int32_t x, int32_t level) {
    if (level) row[x] = uint8_t(level);
  }
  void Run(int32_t x, int32_t length, int32_t level) {
    if (!level) return;
    uint8_t* d = row + x;
    if (length <= 8) {
      for (int32_t k = 0; k < length; ++k) d[k] = uint8_t(level);
    } else {
      std::memset(d, level, size_t(length));
    }
  }
};

// ...or into spans for the caller's sink.
struct TSpanOut {
  TAntiAliasRaster& r;
  int32_t y = 0;
  void StartRow(int32_t row) { y = row; }
  void Pixel(int32_t x, int32_t level) { r.EmitSpan(x, y, level, 1); }
  void Run(int32_t x, int32_t length, int32_t level) { r.EmitSpan(x, y, level, length); }
};
}  // namespace

// Sweeps the first rows of the band: each row along its touched pixels in
// column order, clearing the sums and marks it reads.
template <bool EvenOdd, class Out>
void TAntiAliasRaster::SweepRows(int32_t rows, Out& out) {
  const int32_t width = iMaxEx - iMinEx;
  for (int32_t r = 0; r < rows; ++r) {
    if (!iRowCells[r]) continue;
    out.StartRow(r);
    uint32_t* mask = iMask + r * iMaskPitch;
    TGridCell* g = iGrid + r * iPitch;
    uint32_t cover = 0;
    int32_t x = 0;  // first pixel not yet written
    for (int32_t w = 0; w < iMaskPitch; ++w) {
      uint32_t bits = mask[w];
      if (!bits) continue;
      mask[w] = 0;
      do {
        const int32_t i = (w << 5) + LowestBit(bits);
        bits &= bits - 1;
        const uint32_t cc = g[i].cover, aa = g[i].area;
        g[i].cover = 0;
        g[i].area = 0;
        const int32_t cx = i - 1;
        if (cover && cx > x) out.Run(x, cx - x, Level<EvenOdd>(cover * (KOnePixel * 2)));
        cover += cc;
        if (cx >= 0) {
          out.Pixel(cx, Level<EvenOdd>(cover * (KOnePixel * 2) - aa));
          x = cx + 1;
        }
      } while (bits);
    }
    if (cover && x < width) out.Run(x, width - x, Level<EvenOdd>(cover * (KOnePixel * 2)));
  }
}

void TAntiAliasRaster::SweepBand(int32_t rows) {
  const bool evenOdd = iFillFlags & KFillEvenOdd;
  if (iSink == &iBuiltIn) {
    TBitmap* bm = iBuiltIn.iBitmap;
    TBitmapOut out{bm->data + iMinEy * bm->stride + iMinEx, bm->stride};
    if (evenOdd)
      SweepRows<true>(rows, out);
    else
      SweepRows<false>(rows, out);
    return;
  }
  TSpanOut out{*this};
  if (evenOdd)
    SweepRows<true>(rows, out);
  else
    SweepRows<false>(rows, out);
  Flush();
}

// Clears what rows [from, to) of the band recorded without drawing it.
void TAntiAliasRaster::ClearRows(int32_t from, int32_t to) {
  for (int32_t r = from; r < to; ++r) {
    if (!iRowCells[r]) continue;
    uint32_t* mask = iMask + r * iMaskPitch;
    TGridCell* g = iGrid + r * iPitch;
    for (int32_t w = 0; w < iMaskPitch; ++w) {
      uint32_t bits = mask[w];
      mask[w] = 0;
      while (bits) {
        const int32_t i = (w << 5) + LowestBit(bits);
        bits &= bits - 1;
        g[i].cover = 0;
        g[i].area = 0;
      }
    }
  }
}

int32_t TAntiAliasRaster::RenderClipped(const TVec* offset) {
  const COutline* o = iOutline;
  const int32_t n = o->PointCount();
  if (n == 0) return 0;
  const int32_t ox = offset ? offset->x : 0, oy = offset ? offset->y : 0;
  // Control box in 26.6, with the coordinate range checked on the way.
  // The extremes of the stored points, then the offset added in 64 bits.
  const TOutlinePoint* pts = o->Points();
  int32_t px0 = pts[0].x, px1 = px0, py0 = pts[0].y, py1 = py0;
  bool cubic = false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = pts[i].x, y = pts[i].y;
    if (x < px0) px0 = x;
    if (x > px1) px1 = x;
    if (y < py0) py0 = y;
    if (y > py1) py1 = y;
    cubic |= uint32_t(pts[i].type) > uint32_t(Detail::KConic);
  }
  const int64_t mnx = int64_t(px0) + ox, mxx = int64_t(px1) + ox;
  const int64_t mny = int64_t(py0) + oy, mxy = int64_t(py1) + oy;
  const int32_t width = iSink->Width(), height = iSink->Height();
  int64_t minEx = mnx >> 6, minEy = mny >> 6, maxEx = (mxx + 63) >> 6, maxEy = (mxy + 63) >> 6;
  if (maxEx <= 0 || minEx >= width || maxEy <= 0 || minEy >= height) return 0;
  if (mnx < -KMaxCoord || mxx > KMaxCoord || mny < -KMaxCoord || mxy > KMaxCoord)
    return KErrInvalidOutline;
  if (minEx < 0) minEx = 0;
  if (minEy < 0) minEy = 0;
  if (maxEx > width) maxEx = width;
  if (maxEy > height) maxEy = height;
  iMinEx = int32_t(minEx);
  iMaxEx = int32_t(maxEx);
  iMinEy = int32_t(minEy);
  iMaxEy = int32_t(maxEy);

  // Subdivision limits: 32 for conics, 16 for cubics, doubled once for a
  // clip box reaching past 24 pixels and again past 120.
  int32_t lvl = 0;
  if (iMaxEx > 24 || iMaxEy > 24) ++lvl;
  if (iMaxEx > 120 || iMaxEy > 120) ++lvl;
  iConicShift = 5 + lvl;
  iCubicShift = 4 + lvl;

  // The clip box is at most 8192 pixels wide, so a row always fits.
  iPitch = iMaxEx - iMinEx + 1;
  iMaskPitch = (iPitch + 31) >> 5;

  // With on-curve points and conic controls only, every sequence is valid.
  TNullWalk check;
  if (cubic && WalkAll(o, check, ox, oy, false, 0, 0) != 0) return TopRowAnswer(ox, oy);
  return RenderBands(ox, oy);
}

// Starts the walk of the band [top, bottom).
void TAntiAliasRaster::StartBand(int32_t top, int32_t bottom) {
  iMinEy = top;
  iMaxEy = bottom;
  for (int32_t r = 0; r < bottom - top; ++r) iRowCells[r] = 0;
  // The lean path's box in 24.8: the clip box's columns, the band's rows.
  iLeanX = ShiftLeft(iMinEx, KPixelBits);
  iLeanW = ShiftLeft(iMaxEx - iMinEx, KPixelBits);
  iLeanY = ShiftLeft(top, KPixelBits);
  iLeanH = ShiftLeft(bottom - top, KPixelBits);
  iInvalid = 1;
  iError = 0;
  iArea = iCover = 0;
}

// An outline that breaks the point-type rules: the halved bands end at the
// top row, whose walk fails either at the broken contour or earlier, when
// the row records more cells than the work area holds.
int32_t TAntiAliasRaster::TopRowAnswer(int32_t ox, int32_t oy) {
  const int32_t top = iMinEy, bottom = iMaxEy;
  StartBand(top, top + 1 < bottom ? top + 1 : bottom);
  iLimitCells = 1;
  iLeanW = 0;  // every cell through the checked path, which stops at the limit
  TAntiAliasWalk walk{*this};
  const int32_t err = WalkAll(iOutline, walk, ox, oy, false, 0, 0);
  iLimitCells = 0;
  ClearRows(0, iMaxEy - iMinEy);
  iMinEy = top;
  iMaxEy = bottom;
  return err;
}

// Renders the clip box's rows in bands of as many rows as the grid holds,
// top down, until a row records more cells than the work area holds.
int32_t TAntiAliasRaster::RenderBands(int32_t ox, int32_t oy) {
  const int32_t top = iMinEy, bottom = iMaxEy;
  int32_t bandRows = KGridCells / iPitch;
  if (bandRows > KMaskWords / iMaskPitch) bandRows = KMaskWords / iMaskPitch;
  if (bandRows > KBandRows) bandRows = KBandRows;
  const bool several = bottom - top > bandRows;
  TAntiAliasWalk walk{*this};
  int32_t answer = 0;
  for (int32_t t = top; t < bottom;) {
    const int32_t b = bottom - t > bandRows ? t + bandRows : bottom;
    StartBand(t, b);
    WalkAll(iOutline, walk, ox, oy, several, t, b);
    RecordCell();
    const int32_t rows = b - t;
    int32_t drawn = 0;
    while (drawn < rows && iRowCells[drawn] <= iMaxCells) ++drawn;
    SweepBand(drawn);
    if (drawn < rows) {
      ClearRows(drawn, rows);
      answer = KErrCellsExhausted;
      break;
    }
    t = b;
  }
  iMinEy = top;
  iMaxEy = bottom;
  return answer;
}

int32_t TAntiAliasRaster::Render(const COutline* outline, TBitmap* bitmap, MRenderSpan* sink,
                                 int32_t fillFlags, const TVec* offset) {
  Reset();
  iFillFlags = fillFlags;
  iOutline = outline;
  if (sink) {
    iSink = sink;
  } else {
    if (!bitmap || bitmap->format != KFormat8Bit) return KErrBadTarget;
    iBuiltIn.iBitmap = bitmap;
    iSink = &iBuiltIn;
  }
  if (!outline) return 0;
  return RenderClipped(offset);
}

TAntiAliasRasterHolder* NewAntiAliasRaster(int32_t* err, void* workArea, int32_t size) {
  *err = 0;
  auto* holder = static_cast<TAntiAliasRasterHolder*>(VornBase::Alloc(sizeof(TAntiAliasRasterHolder)));
  if (!holder) {
    *err = KErrNoMemory;
    return nullptr;
  }
  holder->iRaster = new TAntiAliasRaster(workArea, size < 0 ? 0 : size);
  if (!holder->iRaster) {
    VornBase::Free(holder);
    *err = KErrNoMemory;
    return nullptr;
  }
  return holder;
}

void DeleteAntiAliasRaster(TAntiAliasRasterHolder* holder) {
  if (!holder) return;
  delete holder->iRaster;
  VornBase::Free(holder);
}

int32_t RenderAntiAliasedToBitmap(TAntiAliasRasterHolder* holder, const COutline* outline,
                                  TBitmap* bitmap, int32_t fillFlags, const TVec* offset) {
  return holder->iRaster->Render(outline, bitmap, nullptr, fillFlags, offset);
}

int32_t RenderAntiAliasedToSpans(TAntiAliasRasterHolder* holder, const COutline* outline,
                                 MRenderSpan* sink, int32_t fillFlags, const TVec* offset) {
  return holder->iRaster->Render(outline, nullptr, sink, fillFlags, offset);
}

}  // namespace VornRender
