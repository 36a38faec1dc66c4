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
// rows being rendered, are not recorded.
//
// The work area. All cells live in the caller's work area (4 KB in the
// rendering engine, so at most 256 cells of 16 bytes, or 512 cells packed
// into 8 bytes when their values fit): no allocation happens while a glyph
// is rendered. When a glyph needs more cells than that, its rows are
// rendered in bands. The general path starts from bands of a fixed height
// and halves a band that overflows (at most 39 bands on an explicit stack).
// The planned path gives the same output without the failed attempts: the
// cells of a row do not depend on the band the row is rendered in, so one
// counting pass over the whole glyph counts the cells of every row (storing
// them as long as they fit), and then the rows are grouped into bands that
// fit exactly. A row that alone holds more cells than the area fails both
// ways at the same place, after the rows above it were drawn.
//
// Sorting and sweeping. The cells of a band are distributed by row with a
// counting sort (row starts), then each row is put in column order: a row
// of a few cells by insertion sort, a longer one by summing its cells into
// per-column cover and area arrays that are cleared again as they are read.
// (A band of a few cells, or of very many rows, is sorted as one list
// instead: a quicksort that leaves short ranges to an insertion sort.)
// The sweep then walks the row, merging cells of one pixel, emitting the
// pixel of each cell and the span between two cells. The level is the
// accumulated area scaled to 0..256 and folded by the fill rule: non-zero
// winding clips at 255, even-odd folds modulo 512.
//
// Spans. Up to 32 spans of a row are gathered, neighbours of the same level
// joined, and handed to the caller's span sink (or to the built-in one,
// which writes an 8-bit coverage bitmap). Coordinates with the offset must
// stay within +-2^19 in 26.6, so that the 24.8 products fit 31 bits; larger
// outlines are refused rather than drawn wrongly.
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
  iNumCells = 0;
  iMinEx = iMaxEx = iMinEy = iMaxEy = 0;
  iArea = iCover = iEx = iEy = 0;
  iX = iY = iLastEy = 0;
  iInvalid = 1;
  iNumSpans = 0;
  iBuiltIn.iBitmap = nullptr;
  iSink = &iBuiltIn;
  iSpanY = 0;
  iBandSize = iMaxCells / 8;
  iBandShoot = 0;
  iConicLevel = iCubicLevel = 0;
  iFillFlags = 0;
  iError = 0;
  iCountRows = 0;
  iPacked = 0;
}

__attribute__((always_inline)) inline void TAntiAliasRaster::RecordCell() {
  if (!iInvalid && (iArea | iCover)) {
    if (iCountRows) {
      // Counting pass: every cell is counted, the cells of the rows above
      // iStoreRows are kept.
      const int32_t r = iEy - iCountBase;
      ++iRowCount[r];
      if (r >= iStoreRows) return;
      if (iNumCells >= (iPacked ? iMaxPacked : iMaxCells)) {
        ShrinkStore();
        if (r >= iStoreRows) return;
      }
    } else if (iNumCells >= (iPacked ? iMaxPacked : iMaxCells)) {
      iError = KErrCellsExhausted;
      return;
    }
    if (iPacked) {
      if (iCover < -512 || iCover > 511 || iArea < -(1 << 21) || iArea >= (1 << 21)) {
        // Too large to pack (a hostile outline): the counting pass goes on
        // storing nothing and the bands use full cells.
        if (iCountRows) {
          iPacked = 0;
          iNumCells = 0;
          iStoreRows = 0;
        } else {
          iError = KErrCellsExhausted;
        }
        return;
      }
      TPackedCell& c = reinterpret_cast<TPackedCell*>(iCells)[iNumCells++];
      c.key = (uint32_t(iEy - iMinEy) << 16) + uint32_t(iEx - iMinEx + 1);
      c.value = (uint32_t(iArea) << 10) | (uint32_t(iCover) & 0x3FF);
      return;
    }
    TCell& c = iCells[iNumCells++];
    c.x = iEx - iMinEx;
    c.y = iEy - iMinEy;
    c.cover = iCover;
    c.area = iArea;
  }
}

__attribute__((noinline)) void TAntiAliasRaster::ShrinkStore() {
  // Keep the top rows whose cells (those so far, with the one being
  // recorded) fill at most 7/8 of the work area, so that shrinking is rare.
  const int32_t cap = iPacked ? iMaxPacked : iMaxCells;
  int32_t target = cap - (cap >> 3);
  int32_t rows = 0, sum = 0;
  while (rows < iStoreRows && sum + iRowCount[rows] <= target) sum += iRowCount[rows++];
  iStoreRows = rows;
  int32_t k = 0;
  if (iPacked) {
    TPackedCell* c = reinterpret_cast<TPackedCell*>(iCells);
    for (int32_t i = 0; i < iNumCells; ++i) {
      if (int32_t(c[i].key >> 16) < rows) c[k++] = c[i];
    }
  } else {
    for (int32_t i = 0; i < iNumCells; ++i) {
      if (iCells[i].y < rows) iCells[k++] = iCells[i];
    }
  }
  iNumCells = k;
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

void TAntiAliasRaster::RenderLine(int32_t toX, int32_t toY) {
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

namespace {
// Cells are ordered by row, then column. Rows are relative to the band
// (0 and up) and columns relative to the clip box (-1 and up, below 2^14),
// so one 32-bit key orders both.
inline uint32_t Key(const TCell& c) { return (uint32_t(c.y) << 16) + uint32_t(c.x + 1); }
inline bool CellLess(const TCell& a, const TCell& b) { return Key(a) < Key(b); }
}  // namespace

namespace {
inline int32_t RowOf(const TCell& c) { return c.y; }
inline int32_t RowOf(const TPackedCell& c) { return int32_t(c.key >> 16); }
inline int32_t XOf(const TCell& c) { return c.x; }
inline int32_t XOf(const TPackedCell& c) { return int32_t(c.key & 0xFFFF) - 1; }
inline int32_t CoverOf(const TCell& c) { return c.cover; }
inline int32_t CoverOf(const TPackedCell& c) { return int32_t(c.value << 22) >> 22; }
inline int32_t AreaOf(const TCell& c) { return c.area; }
inline int32_t AreaOf(const TPackedCell& c) { return int32_t(c.value) >> 10; }
}  // namespace

// Distributes the cells by row (iRowStart gives each row's first cell):
// into the free part of the work area when it has room, else in place.
template <class Cell>
Cell* TAntiAliasRaster::DistributeRows(Cell* c, int32_t n, int32_t capacity) {
  const int32_t rows = iMaxEy - iMinEy;
  int32_t* start = iRowStart;
  int32_t* next = iRowNext;
  bool known = false;
  if (iKnownCounts) {
    // The counting pass gave the cells of every row (checked against the
    // number stored).
    start[0] = 0;
    for (int32_t r = 0; r < rows; ++r)
      start[r + 1] = start[r] + (r < iKnownRows ? iKnownCounts[r] : 0);
    known = start[rows] == n;
  }
  if (!known) {
    for (int32_t r = 0; r <= rows; ++r) start[r] = 0;
    for (int32_t i = 0; i < n; ++i) ++start[RowOf(c[i]) + 1];
    for (int32_t r = 1; r <= rows; ++r) start[r] += start[r - 1];
  }
  for (int32_t r = 0; r < rows; ++r) next[r] = start[r];
  if (2 * n <= capacity) {
    Cell* out = c + n;
    for (int32_t i = 0; i < n; ++i) out[next[RowOf(c[i])]++] = c[i];
    return out;
  }
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t end = start[r + 1];
    while (next[r] < end) {
      Cell v = c[next[r]];
      int32_t vr = RowOf(v);
      while (vr != r) {
        // Put v at its row's next slot and pick up what was there.
        Cell w = c[next[vr]];
        c[next[vr]++] = v;
        v = w;
        vr = RowOf(v);
      }
      c[next[r]++] = v;
    }
  }
  return c;
}

void TAntiAliasRaster::SortCells() {
  const int32_t rows = iMaxEy - iMinEy;
  iSorted = iCells;
  iByRows = 0;
  if (iPacked) {
    iSorted = reinterpret_cast<TCell*>(
        DistributeRows(reinterpret_cast<TPackedCell*>(iCells), iNumCells, iMaxPacked));
    iByRows = 1;
    return;
  }
  if (rows <= KRowSortRows && iNumCells > 16) {
    // Distribution by row (rows are few: the band's); the sweep puts each
    // row in column order.
    iSorted = DistributeRows(iCells, iNumCells, iMaxCells);
    iByRows = 1;
    return;
  }
  // Quicksort with a median-of-three pivot on ranges of 10 cells or more,
  // the larger part deferred on an explicit stack; insertion sort below.
  struct TRange {
    int32_t lo, hi;
  };
  TRange stack[64];
  int32_t sp = 0;
  int32_t lo = 0, hi = iNumCells;  // [lo, hi)
  TCell* c = iCells;
  for (;;) {
    if (hi - lo >= 10) {
      int32_t mid = lo + ((hi - lo) >> 1);
      int32_t last = hi - 1;
      if (CellLess(c[mid], c[lo])) std::swap(c[mid], c[lo]);
      if (CellLess(c[last], c[lo])) std::swap(c[last], c[lo]);
      if (CellLess(c[last], c[mid])) std::swap(c[last], c[mid]);
      // c[lo] <= c[mid] <= c[last]; move the pivot to lo + 1.
      std::swap(c[mid], c[lo + 1]);
      TCell pivot = c[lo + 1];
      const uint32_t pk = Key(pivot);
      int32_t i = lo + 1, j = last;
      for (;;) {
        do ++i;
        while (Key(c[i]) < pk);
        do --j;
        while (pk < Key(c[j]));
        if (i > j) break;
        std::swap(c[i], c[j]);
      }
      c[lo + 1] = c[j];
      c[j] = pivot;
      // Ranges [lo, j) and [j + 1, hi): defer the larger one.
      if (j - lo > hi - j - 1) {
        stack[sp++] = TRange{lo, j};
        lo = j + 1;
      } else {
        stack[sp++] = TRange{j + 1, hi};
        hi = j;
      }
      continue;
    }
    for (int32_t i = lo + 1; i < hi; ++i) {
      TCell v = c[i];
      const uint32_t vk = Key(v);
      int32_t j = i;
      while (j > lo && vk < Key(c[j - 1])) {
        c[j] = c[j - 1];
        --j;
      }
      c[j] = v;
    }
    if (sp == 0) break;
    --sp;
    lo = stack[sp].lo;
    hi = stack[sp].hi;
  }
}

void TAntiAliasRaster::Flush() {
  if (iNumSpans > 0) iSink->RenderSpans(iSpanY, iNumSpans, iSpans);
  iNumSpans = 0;
}

inline void TAntiAliasRaster::Emit(int32_t x, int32_t y, int32_t area, int32_t length) {
  int32_t coverage = area >> (KPixelBits * 2 + 1 - 8);
  if (coverage < 0) coverage = -coverage;
  if (iFillFlags & KFillEvenOdd) {
    coverage &= 511;
    if (coverage > 256)
      coverage = 512 - coverage;
    else if (coverage == 256)
      coverage = 255;
  } else if (coverage > 255) {
    coverage = 255;
  }
  if (!coverage || length <= 0) return;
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

// Sweeps the cells distributed by row: a row of few cells is put in column
// order and walked cell by cell; a longer one is summed into a row of
// per-pixel cover and area (left zeroed for the next row) and walked along
// its touched pixels. Pixels whose sums are both zero change nothing: the
// spans on their two sides have the same coverage and join into one.
template <class Cell>
void TAntiAliasRaster::SweepRows(Cell* cells, int32_t rowLimit) {
  const int32_t width = iMaxEx - iMinEx;
  const int32_t rows = iMaxEy - iMinEy;
  if (rowLimit > rows) rowLimit = rows;
  const bool dense = width + 1 <= KDenseWidth;
  for (int32_t y = 0; y < rowLimit; ++y) {
    Cell* c = cells + iRowStart[y];
    const int32_t k = iRowStart[y + 1] - iRowStart[y];
    if (k == 0) continue;
    if (k >= KDenseRowCells && dense) {
      uint32_t* dc = iDenseCover;
      uint32_t* da = iDenseArea;
      int32_t lo = XOf(c[0]), hi = lo;
      for (int32_t i = 0; i < k; ++i) {
        const int32_t x = XOf(c[i]);
        if (x < lo) lo = x;
        if (x > hi) hi = x;
        dc[x + 1] += uint32_t(CoverOf(c[i]));
        da[x + 1] += uint32_t(AreaOf(c[i]));
      }
      uint32_t cover = 0;
      int32_t x = 0;
      for (int32_t i = lo + 1; i <= hi + 1; ++i) {
        const uint32_t cc = dc[i], aa = da[i];
        if (!(cc | aa)) continue;
        dc[i] = 0;
        da[i] = 0;
        const int32_t cx = i - 1;
        if (cover && cx > x) Emit(x, y, int32_t(cover * (KOnePixel * 2)), cx - x);
        cover += cc;
        x = cx;
        if (aa && x >= 0) {
          Emit(x, y, int32_t(cover * (KOnePixel * 2) - aa), 1);
          ++x;
        }
        if (x < 0) x = 0;
      }
      if (cover && x < width) Emit(x, y, int32_t(cover * (KOnePixel * 2)), width - x);
      continue;
    }
    for (int32_t i = 1; i < k; ++i) {
      if (XOf(c[i]) >= XOf(c[i - 1])) continue;
      Cell v = c[i];
      const int32_t vx = XOf(v);
      int32_t j = i;
      while (j > 0 && vx < XOf(c[j - 1])) {
        c[j] = c[j - 1];
        --j;
      }
      c[j] = v;
    }
    const Cell* cur = c;
    const Cell* end = c + k;
    int32_t cover = 0;
    int32_t x = 0;
    for (;;) {
      x = XOf(*cur);
      int32_t area = AreaOf(*cur);
      cover += CoverOf(*cur);
      ++cur;
      while (cur < end && XOf(*cur) == x) {
        area += AreaOf(*cur);
        cover += CoverOf(*cur);
        ++cur;
      }
      if (area && x >= 0) {
        Emit(x, y, cover * (KOnePixel * 2) - area, 1);
        ++x;
      }
      if (x < 0) x = 0;
      if (cur < end) {
        if (cover && XOf(*cur) > x) Emit(x, y, cover * (KOnePixel * 2), XOf(*cur) - x);
        continue;
      }
      break;
    }
    if (cover && x < width) Emit(x, y, cover * (KOnePixel * 2), width - x);
  }
  Flush();
}

void TAntiAliasRaster::Sweep(int32_t rowLimit) {
  if (iByRows) {
    if (iPacked)
      SweepRows(reinterpret_cast<TPackedCell*>(iSorted), rowLimit);
    else
      SweepRows(iSorted, rowLimit);
    return;
  }
  const TCell* cur = iSorted;
  const TCell* end = iSorted + iNumCells;
  const int32_t width = iMaxEx - iMinEx;
  while (cur < end) {
    int32_t y = cur->y;
    if (y >= rowLimit) break;
    int32_t cover = 0;
    int32_t x = 0;
    for (;;) {
      x = cur->x;
      int32_t area = cur->area;
      cover += cur->cover;
      ++cur;
      while (cur < end && cur->y == y && cur->x == x) {
        area += cur->area;
        cover += cur->cover;
        ++cur;
      }
      if (area && x >= 0) {
        Emit(x, y, cover * (KOnePixel * 2) - area, 1);
        ++x;
      }
      if (x < 0) x = 0;
      if (cur < end && cur->y == y) {
        if (cover && cur->x > x) Emit(x, y, cover * (KOnePixel * 2), cur->x - x);
        continue;
      }
      break;
    }
    if (cover && x < width) Emit(x, y, cover * (KOnePixel * 2), width - x);
  }
  Flush();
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

  iConicLevel = 32;
  iCubicLevel = 16;
  int32_t lvl = 0;
  if (iMaxEx > 24 || iMaxEy > 24) ++lvl;
  if (iMaxEx > 120 || iMaxEy > 120) ++lvl;
  iConicLevel <<= lvl;
  iCubicLevel <<= lvl;
  iConicShift = 5 + lvl;
  iCubicShift = 4 + lvl;

  if (iBandSize < 1) iBandSize = 1;

  if (iMaxEy - iMinEy <= KRowSortRows) {
    // With on-curve points and conic controls only, every sequence is valid.
    TNullWalk check;
    if (!cubic || WalkAll(o, check, ox, oy, false, 0, 0) == 0) {
      const int32_t answer = RenderPlanned(ox, oy);
      iPacked = 0;
      return answer;
    }
  }
  return RenderBandsExact(ox, oy);
}

// Bands of the fixed height, each halved until its cells fit the work area.
int32_t TAntiAliasRaster::RenderBandsExact(int32_t ox, int32_t oy) {
  const COutline* o = iOutline;
  const int32_t n = o->PointCount();
  const TOutlinePoint* pts = o->Points();
  int32_t numBands = (iMaxEy - iMinEy) / iBandSize;
  if (numBands == 0) numBands = 1;
  if (numBands > 39) numBands = 39;

  const int32_t allMinEy = iMinEy, allMaxEy = iMaxEy;
  int32_t bandTop = allMinEy;
  for (int32_t b = 0; b < numBands; ++b) {
    int32_t bandBottom = bandTop + iBandSize;
    if (b == numBands - 1 || bandBottom > allMaxEy) bandBottom = allMaxEy;
    int32_t sp = 0;
    iBands[0][0] = bandTop;
    iBands[0][1] = bandBottom;
    while (sp >= 0) {
      iMinEy = iBands[sp][0];
      iMaxEy = iBands[sp][1];
      iNumCells = 0;
      iInvalid = 1;
      iError = 0;
      iArea = iCover = 0;
      int32_t err = 0;
      const int32_t contours = o->ContourCount();
      const int32_t* ends = o->Ends();
      int32_t begin = 0;
      TAntiAliasWalk walk{*this};
      for (int32_t k = 0; k < contours && !err; ++k) {
        int32_t stop = k < o->EndCount() ? ends[k] : n;
        if (stop > n) stop = n;
        if (stop > begin) err = Detail::WalkContour(pts + begin, pts + stop - 1, walk, true, ox, oy);
        if (stop > begin) begin = stop;
      }
      if (!err) {
        RecordCell();
        err = iError;
      }
      if (!err) {
        SortCells();
        Sweep(iMaxEy - iMinEy);
        --sp;
        continue;
      }
      // An outline that breaks the point-type rules fails in every band:
      // report it instead of splitting the band down to nothing.
      if (err != KErrCellsExhausted) return err;
      int32_t top = iBands[sp][0], bottom = iBands[sp][1];
      int32_t middle = top + ((bottom - top) >> 1);
      if (middle == top || sp + 1 >= 39) return KErrCellsExhausted;
      if (bottom - top >= iBandSize) ++iBandShoot;
      iBands[sp][0] = middle;
      iBands[sp][1] = bottom;
      ++sp;
      iBands[sp][0] = top;
      iBands[sp][1] = middle;
    }
    bandTop = bandBottom;
  }
  return 0;
}

// The same output as the halved bands without their failed attempts. The
// cells a row records do not depend on the band it is rendered in (lines
// and curve pieces that touch the row are the same, and the cell is
// recorded whenever the walk leaves it), so the cells of a band are the sum
// of its rows' cells. One pass over the whole box counts them per row
// (storing them too while they fit); then bands of as many rows as fit are
// rendered. Halving fails exactly at the first row that alone records more
// cells than the work area holds: the rows above it are drawn, the answer
// is that of an exhausted work area. Needs a valid outline (an invalid one
// fails in every band) and at most KRowSortRows rows.
int32_t TAntiAliasRaster::RenderPlanned(int32_t ox, int32_t oy) {
  const COutline* o = iOutline;
  const int32_t clipMin = iMinEy, clipMax = iMaxEy, rows = clipMax - clipMin;
  for (int32_t r = 0; r < rows; ++r) iRowCount[r] = 0;
  iCountBase = clipMin;
  iCountRows = 1;
  iStoreRows = rows;
  // Cells are stored packed when their columns fit 16 bits.
  iPacked = iMaxEx - iMinEx + 1 <= 0xFFFF;
  iNumCells = 0;
  iInvalid = 1;
  iError = 0;
  iArea = iCover = 0;
  TAntiAliasWalk walk{*this};
  int32_t err = WalkAll(o, walk, ox, oy, false, clipMin, clipMax);
  RecordCell();
  iCountRows = 0;
  if (!err) err = iError;
  if (err) return err;
  int32_t stop = rows;
  for (int32_t r = 0; r < rows; ++r) {
    if (iRowCount[r] > iMaxCells) {
      stop = r;
      break;
    }
  }
  const int32_t answer = stop < rows ? KErrCellsExhausted : 0;
  // The rows above iStoreRows have all their cells.
  const int32_t stored = iStoreRows < stop ? iStoreRows : stop;
  if (stored > 0) {
    // Rows at and below iStoreRows kept no cells.
    iKnownCounts = iRowCount;
    iKnownRows = iStoreRows;
    SortCells();
    iKnownCounts = nullptr;
    Sweep(stored);
  }
  const int32_t capacity = iPacked ? iMaxPacked : iMaxCells;
  for (int32_t t = stored; t < stop;) {
    int32_t b = t, sum = 0;
    while (b < stop && sum + iRowCount[b] <= capacity) sum += iRowCount[b++];
    if (b == t) return KErrCellsExhausted;  // every row below stop fits
    iMinEy = clipMin + t;
    iMaxEy = clipMin + b;
    iNumCells = 0;
    iInvalid = 1;
    iError = 0;
    iArea = iCover = 0;
    err = WalkAll(o, walk, ox, oy, true, iMinEy, iMaxEy);
    RecordCell();
    if (!err) err = iError;
    if (err) return err;
    iKnownCounts = iRowCount + t;
    iKnownRows = b - t;
    SortCells();
    iKnownCounts = nullptr;
    Sweep(b - t);
    t = b;
  }
  iMinEy = clipMin;
  iMaxEy = clipMax;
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
