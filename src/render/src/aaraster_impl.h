// Internal state of the anti-aliased scan converter.
#pragma once
#include <cstdint>

#include "vornrender/aaraster.h"
#include "vornrender/errors.h"

namespace VornRender {

// The sums of one pixel of the band being rendered (wrapping arithmetic).
struct TGridCell {
  uint32_t cover;
  uint32_t area;
};

// The current cell of the lean path, kept in locals.
struct TLeanCell {
  int32_t ex, ey, area, cover;
};

class TAntiAliasRaster : public VornBase::Root, public MDecompose {
 public:
  TAntiAliasRaster(void* workArea, int32_t size) : iMaxCells(size >> 4) { Reset(); }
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
  __attribute__((noinline)) int32_t SplitCubicTo(const TVec& c1, const TVec& c2, const TVec& e,
                                                 int32_t level);

  int32_t RenderClipped(const TVec* offset);
  int32_t RenderBands(int32_t ox, int32_t oy);
  int32_t TopRowAnswer(int32_t ox, int32_t oy);
  void StartBand(int32_t top, int32_t bottom);
  void RecordCell();
  void SetCell(int32_t ex, int32_t ey);
  void SetCellInBand(int32_t ex, int32_t ey);
  void RenderScanline(int32_t ey, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RenderLine(int32_t x2, int32_t y2);
  void RenderLineClipped(int32_t x2, int32_t y2);
  void LineInside(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void LineShort(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void ScanShort(TLeanCell& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void ScanInside(TLeanCell& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void AddCell(int32_t ex, int32_t ey, int32_t area, int32_t cover);
  void SweepBand(int32_t rows);
  template <bool EvenOdd, class Out>
  void SweepRows(int32_t rows, Out& out);
  void ClearRows(int32_t from, int32_t to);
  void EmitSpan(int32_t x, int32_t y, int32_t coverage, int32_t length);
  void Flush();

  // Capacity of the caller's work area in 16-byte cells: a band whose rows
  // record more cells than this fails, so a row that alone records more is
  // where drawing stops.
  int32_t iMaxCells;
  int32_t iMinEx = 0, iMaxEx = 0, iMinEy = 0, iMaxEy = 0;
  int32_t iArea = 0, iCover = 0, iEx = 0, iEy = 0;
  int32_t iX = 0, iY = 0;
  int32_t iLastEy = 0;
  // The box of the lean path in 24.8 (origin and size): lines with both
  // ends inside have all their cells in the clip box and the band.
  int32_t iLeanX = 0, iLeanY = 0, iLeanW = 0, iLeanH = 0;
  TSpan iSpans[32];
  int32_t iNumSpans = 0;
  MRenderSpan* iSink = nullptr;
  TAntiAliasRenderSpan iBuiltIn;
  int32_t iSpanY = 0;
  int32_t iConicShift = 5, iCubicShift = 4;  // log2 of the two subdivision limits
  int32_t iFillFlags = 0;
  uint8_t iInvalid = 1;
  // Set while the answer for an invalid outline is worked out: a row that
  // records more cells than the work area holds stops the walk.
  uint8_t iLimitCells = 0;
  // The first error met while walking.
  int32_t iError = 0;
  const COutline* iOutline = nullptr;

  // The band's pixel sums: row r, column x (-1 for everything left of the
  // clip box) at iGrid[r * iPitch + x + 1]; iMask marks the touched columns
  // of each row (iMaskPitch words a row) and iRowCells counts the cells each
  // row recorded. The sweep reads and clears what it touched, so everything
  // is zero between renders.
  static constexpr int32_t KGridCells = 16384;  // more than the widest clip box (8192 + 1)
  static constexpr int32_t KBandRows = 1024;
  static constexpr int32_t KMaskWords = KGridCells / 32 + KBandRows;
  int32_t iPitch = 0, iMaskPitch = 0;
  int32_t iRowCells[KBandRows] = {};
  uint32_t iMask[KMaskWords] = {};
  TGridCell iGrid[KGridCells] = {};
};

}  // namespace VornRender
