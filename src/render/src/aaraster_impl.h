// Internal state of the anti-aliased scan converter.
#pragma once
#include <cstdint>

#include "vornrender/aaraster.h"
#include "vornrender/errors.h"

namespace VornRender {

struct TCell {
  int32_t x;
  int32_t y;
  int32_t cover;
  int32_t area;
};
static_assert(sizeof(TCell) == 16, "cells are 16 bytes");

// The same cell in 8 bytes, when its values fit: row << 16 | column + 1
// (also the sort key), then area << 10 | cover & 0x3FF.
struct TPackedCell {
  uint32_t key;
  uint32_t value;
};

class TAntiAliasRaster : public VornBase::Root, public MDecompose {
 public:
  TAntiAliasRaster(void* workArea, int32_t size)
      : iCells(static_cast<TCell*>(workArea)), iMaxCells(size >> 4), iMaxPacked(size >> 3) {
    Reset();
  }
  virtual ~TAntiAliasRaster() = default;

  void Reset();
  int32_t Render(const COutline* outline, TBitmap* bitmap, MRenderSpan* sink, int32_t fillFlags,
                 const TVec* offset);

  // MDecompose, for walks through the general decomposition.
  int32_t MoveTo(const VornBase::TPoint& p) override { return DoMoveTo(TVec{p.iX, p.iY}); }
  int32_t LineTo(const VornBase::TPoint& p) override { return DoLineTo(TVec{p.iX, p.iY}); }
  int32_t ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) override {
    return DoConicTo(TVec{c.iX, c.iY}, TVec{e.iX, e.iY});
  }
  int32_t CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                  const VornBase::TPoint& e) override {
    return DoCubicTo(TVec{c1.iX, c1.iY}, TVec{c2.iX, c2.iY}, TVec{e.iX, e.iY});
  }

  // The sink operations used by the contour walk (26.6 input).
  int32_t DoMoveTo(const TVec& p);
  int32_t DoLineTo(const TVec& p) {
    RenderLine(p.x * 4, p.y * 4);
    return iError;
  }
  int32_t DoConicTo(const TVec& c, const TVec& e);
  int32_t DoCubicTo(const TVec& c1, const TVec& c2, const TVec& e);
  __attribute__((noinline)) int32_t SplitConicTo(const TVec& c, const TVec& e, int32_t level);
  __attribute__((noinline)) int32_t SplitCubicTo(const TVec& c1, const TVec& c2, const TVec& e, int32_t level);

  int32_t RenderClipped(const TVec* offset);
  int32_t RenderBandsExact(int32_t ox, int32_t oy);
  int32_t RenderPlanned(int32_t ox, int32_t oy);
  int32_t WalkOutline(int32_t ox, int32_t oy, bool skipOutsideBand);
  void RecordCell();
  void ShrinkStore();
  void SetCell(int32_t ex, int32_t ey);
  void SetCellInBand(int32_t ex, int32_t ey);
  void RenderScanline(int32_t ey, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RenderLine(int32_t x2, int32_t y2);
  void SortCells();
  void Sweep(int32_t rowLimit);
  template <class Cell>
  void SweepRows(Cell* cells, int32_t rowLimit);
  template <class Cell>
  Cell* DistributeRows(Cell* c, int32_t n, int32_t capacity);
  void Emit(int32_t x, int32_t y, int32_t area, int32_t length);
  void Flush();

  TCell* iCells;
  int32_t iMaxCells;
  int32_t iMaxPacked;  // capacity in packed cells
  uint8_t iPacked = 0;  // cells are stored packed (planned bands only)
  int32_t iNumCells = 0;
  int32_t iMinEx = 0, iMaxEx = 0, iMinEy = 0, iMaxEy = 0;
  int32_t iArea = 0, iCover = 0, iEx = 0, iEy = 0;
  int32_t iX = 0, iY = 0;
  int32_t iLastEy = 0;
  TSpan iSpans[32];
  int32_t iNumSpans = 0;
  MRenderSpan* iSink = nullptr;
  TAntiAliasRenderSpan iBuiltIn;
  int32_t iSpanY = 0;
  int32_t iBandSize = 0;
  int32_t iBandShoot = 0;
  int32_t iConicLevel = 0, iCubicLevel = 0;
  int32_t iConicShift = 5, iCubicShift = 4;  // log2 of the two limits
  int32_t iFillFlags = 0;
  int32_t iBands[39][2];
  uint8_t iInvalid = 1;
  // Not part of the recorded state: the first error met while walking.
  int32_t iError = 0;
  const COutline* iOutline = nullptr;
  // Row tables of the distribution sort (bands of up to KRowSortRows rows).
  static constexpr int32_t KRowSortRows = 1024;
  int32_t iRowStart[KRowSortRows + 1];
  int32_t iRowNext[KRowSortRows];
  // Cells recorded per row of the clip box (counting pass of the planned
  // banding), relative to iCountBase.
  int32_t iRowCount[KRowSortRows];
  int32_t iCountBase = 0;
  int32_t iStoreRows = 0;
  // Cells per row of the band being sorted when the counting pass knows
  // them (rows from iKnownRows on hold none), else null.
  const int32_t* iKnownCounts = nullptr;
  int32_t iKnownRows = 0;
  uint8_t iCountRows = 0;
  // The sorted cells: the cell list itself, or its copy after it.
  TCell* iSorted = nullptr;
  // The cells are distributed by row (iRowStart) but not yet in column order.
  uint8_t iByRows = 0;
  // Per-pixel sums of a long row (index = column + 1), kept zeroed.
  static constexpr int32_t KDenseWidth = 1024;
  static constexpr int32_t KDenseRowCells = 6;
  uint32_t iDenseCover[KDenseWidth] = {};
  uint32_t iDenseArea[KDenseWidth] = {};
};

}  // namespace VornRender
