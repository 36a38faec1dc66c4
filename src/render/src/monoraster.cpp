// Monochrome scan converter with drop-out control.
//
// What it computes. The 1-bit image of an outline: a pixel is set when its
// centre lies inside. Thin stems and diagonals that pass between pixel
// centres would vanish at small sizes; drop-out control sets a pixel for
// them instead. Pixels are only ever set, never cleared, so passes and
// bands combine by OR.
//
// Profiles. Coordinates are taken to 22.10 fixed point (26.6 shifted by 4,
// less half a pixel, so that scan lines fall on pixel centres). Every
// contour is cut into pieces that are monotonic in y, the profiles; an
// ascending profile is a left edge and a descending one a right edge of the
// filled area. For each scan line it crosses, a profile records the x of the
// crossing: lines by an integer DDA whose remainder is carried exactly,
// conic and cubic arcs by halving them on a small stack of arc points until
// a piece spans less than a step, then taking its crossings. A profile that
// ends exactly on a scan line where the next one begins shares that value
// (the joint), so a corner is not counted twice. The y values where profiles
// begin or end (the turns) are kept sorted.
//
// Data structures. The profiles and turns live in the caller's work buffer,
// as 32-bit words: from the bottom, each profile as an 8-word header (x, link, offset
// of its x values, flow, height, first scan line, count, next profile of
// the contour) followed by its x values; from the top down, the sorted
// turns. Profiles refer to each other by word index, not by pointer, so the
// layout is the same on a 32- and a 64-bit machine.
//
// The sweep. From turn to turn the set of profiles crossing the scan lines
// stays the same. The active profiles are held in two lists, left edges and
// right edges, kept sorted by their current x (nearly sorted already from
// line to line, so an insertion sort). On each scan line the k-th left edge
// is paired with the k-th right edge and the pixels whose centres lie
// between them are set. A pair closer than one pixel that encloses no centre
// is a drop-out: with control on, it is repaired after the line's spans are
// drawn, by one of the modes the font asks for: 1 sets the pixel left of the
// gap; 4 sets the pixel nearest the middle; 2 and 5 do the same as 1 and 4
// but leave out stubs (the end of a profile that only touches the line) and
// gaps whose right-hand pixel is already set.
//
// Two passes. A gap between two horizontal edges is not seen by vertical
// scan lines, so a second pass runs with x and y exchanged. It adds only
// what the first pass cannot see: the drop-out pixels, and the one pixel of
// a span narrower than a pixel; wider spans were drawn already.
//
// Overflow. When the buffer cannot hold the profiles of a band of scan
// lines, the band is halved and rendered again. Once a half band has failed
// too, the next bands are first sized by a dry run that counts the words the
// conversion would use without computing the curves, so a band that cannot
// fit is split before the expensive work is done. After the first overflow
// the pass's contours are written down once, as the calls the outline walk
// makes with its mapped points, and every later band replays that record
// instead of walking the outline again (an outline too large for the record
// is walked every time). Coordinates with the
// offset must stay within +-2^22 in 26.6, so that 22.10 values and their
// differences fit 31 bits.
#include "vornrender/monoraster.h"

#include "vornrender/errors.h"
#include "walk.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace VornRender {

namespace {

constexpr int32_t KPrecisionBits = 10;
constexpr int32_t KPrecision = 1 << KPrecisionBits;
constexpr int32_t KHalfPrecision = KPrecision / 2;
constexpr int32_t KPrecisionShift = 4;
constexpr int32_t KPrecisionStep = 128;
constexpr int32_t KPrecisionJitter = 24;
constexpr int32_t KProfileWords = 8;
constexpr int32_t KNone = -1;
// Coordinates (26.6, with the offset) must stay within +-2^22 so that the
// scaled values (22.10) and their differences fit 31 bits.
constexpr int32_t KMaxCoord = 1 << 22;
// Curve stack: conics need two points per split, cubics three.
constexpr int32_t KArcPoints = 3 * 64 + 1;
// The record of a pass's contours (words): enough for glyphs of several
// hundred points.
constexpr int32_t KRecordWords = 4096;

// Profile fields (word offsets).
enum { PX = 0, PLink, POffset, PFlow, PHeight, PStart, PCount, PNext };

enum TState { KUnknown = 0, KAscending = 1, KDescending = 2 };

inline int32_t Floor(int32_t x) { return x & -KPrecision; }
inline int32_t Ceiling(int32_t x) { return (x + KPrecision - 1) & -KPrecision; }
inline int32_t Trunc(int32_t x) { return x >> KPrecisionBits; }
inline int32_t Frac(int32_t x) { return x & (KPrecision - 1); }

// a * b / c truncated toward zero, exact for any 32-bit operands (c > 0).
inline int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c) {
  int64_t p = int64_t(a) * b;
  if (p >= -0x7FFFFFFF && p <= 0x7FFFFFFF) return int32_t(p) / c;
  return int32_t(p / c);
}

}  // namespace

class TMonoRaster : public VornBase::Root {
 public:
  TMonoRaster(void* buffer, int32_t bytes) { Init(buffer, bytes); }

  void Init(void* buffer, int32_t bytes) {
    iBuff = static_cast<int32_t*>(buffer);
    iSizeBuff = bytes > 0 ? bytes / 4 : 0;
    iMaxBuff = iTop = iNumTurns = 0;
    iFresh = 1;
  }

  int32_t Render(const COutline* outline, TBitmap* bitmap, int32_t flags, const TVec* offset);

  // The walk's sink (scaled coordinates).
  int32_t MoveTo(TVec p) {
    iLastX = p.x;
    iLastY = p.y;
    return 0;
  }
  int32_t LineTo(TVec p);
  int32_t ConicTo(TVec c, TVec e);
  int32_t CubicTo(TVec c1, TVec c2, TVec e);

 private:
  int32_t& W(int32_t i) { return iBuff[i]; }
  int32_t& F(int32_t profile, int field) { return iBuff[profile + field]; }

  int32_t NewProfile(TState state);
  int32_t EndProfile();
  int32_t InsertTurn(int32_t y);
  int32_t LineUp(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t miny, int32_t maxy);
  int32_t LineDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t miny, int32_t maxy);
  template <int32_t Degree>
  int32_t BezierUp(int32_t miny, int32_t maxy);
  template <int32_t Degree>
  int32_t BezierDown(int32_t miny, int32_t maxy);
  template <int32_t Degree>
  int32_t CurveTo();
#ifdef __SSE2__
  int32_t* ConicValuesUp(int32_t* top, int32_t e, int32_t e2, int32_t position, uint8_t* joint);
#endif
  int32_t ConvertGlyph(bool flipped);
  void ContourExtent(const TOutlinePoint* b, const TOutlinePoint* e, bool flipped, int32_t* minOut,
                     int32_t* maxOut) const;
  int32_t CloseContour();
  int32_t ReplayContour(const int32_t* r, const int32_t* end);
  void RecordGlyph(bool flipped);
  int32_t FinalizeProfileTable();
  template <bool Horizontal>
  int32_t DrawSweep();
  int32_t RenderSinglePass(bool flipped);
  void CheckSkipOutside();

  // List helpers (lists linked through PLink).
  void InsNew(int32_t* list, int32_t p);

  // Sweep operations.
  void VerticalInit(int32_t minY);
  void VerticalSpan(int32_t traceOfs, int32_t x1, int32_t x2);
  void VerticalDrop(int32_t traceOfs, int32_t y, int32_t x1, int32_t x2, int32_t left, int32_t right);
  void HorizontalSpan(int32_t y, int32_t x1, int32_t x2);
  void HorizontalDrop(int32_t y, int32_t x1, int32_t x2, int32_t left, int32_t right);
  uint8_t* RowOf(int32_t row) {
    uint8_t* p = iTarget - row * iPitch;
    if (iPitch > 0) p += (iRows - 1) * iPitch;
    return p;
  }
  bool IsStub(int32_t y, int32_t left, int32_t right) {
    if (F(left, PNext) == right && F(left, PHeight) <= 0) return true;
    if (F(right, PNext) == left && F(left, PStart) == y) return true;
    return false;
  }

  int32_t* iBuff = nullptr;
  int32_t iSizeBuff = 0;  // words
  int32_t iMaxBuff = 0;   // usable end
  int32_t iTop = 0;
  int32_t iNumTurns = 0;  // turns at [iSizeBuff - iNumTurns, iSizeBuff), ascending
  TVec iArcs[KArcPoints];
  int32_t iArc = 0;  // index of the arc on top
  int32_t iLastX = 0, iLastY = 0;
  int32_t iMinY = 0, iMaxY = 0;
  int32_t iNumProfs = 0;
  uint8_t iFresh = 1, iJoint = 0;
  int32_t iCProfile = 0, iFProfile = KNone, iGProfile = KNone;
  TState iState = KUnknown;
  const COutline* iOutline = nullptr;
  int32_t iTraceOfs = 0, iTraceIncr = 0;
  int32_t iDropOutControl = 2;
  int32_t iBands[8][2];
  int32_t iBandTop = 0;
  TBitmap* iBitmap = nullptr;
  uint8_t* iTarget = nullptr;
  int32_t iWidth = 0, iRows = 0, iPitch = 0;
  int32_t iFlags = 0;
  int32_t iOffX = 0, iOffY = 0;
  bool iHorizontal = false;
  // Sizing run: the conversion without the curve values, to find a band
  // that overflows the buffer without computing it.
  bool iDry = false;
  // The outline's point types are valid: contours outside a band may be
  // left out.
  bool iSkipOutside = false;
  bool iSkipChecked = false;
  int32_t iError = 0;
  // The pass's contours as the sink calls the walk makes (mapped points),
  // each after its extent in y and its length; -1 when there is none.
  int32_t iRecordLength = -1;
  int32_t iRecord[KRecordWords];
};

// ---- profiles ----

int32_t TMonoRaster::NewProfile(TState state) {
  if (iFProfile == KNone) {
    iCProfile = iTop;
    iFProfile = iCProfile;
    iTop += KProfileWords;
  }
  if (iTop >= iMaxBuff) return iError = KErrRasterOverflow;
  F(iCProfile, PFlow) = state == KAscending ? 1 : -1;
  F(iCProfile, PStart) = 0;
  F(iCProfile, PHeight) = 0;
  F(iCProfile, POffset) = iTop;
  F(iCProfile, PLink) = KNone;
  F(iCProfile, PNext) = KNone;
  if (iGProfile == KNone) iGProfile = iCProfile;
  iState = state;
  iFresh = 1;
  iJoint = 0;
  return 0;
}

int32_t TMonoRaster::EndProfile() {
  int32_t h = iTop - F(iCProfile, POffset);
  if (h < 0) return iError = KErrNegativeProfile;
  if (h > 0) {
    F(iCProfile, PHeight) = h;
    int32_t old = iCProfile;
    iCProfile = iTop;
    iTop += KProfileWords;
    if (iTop >= iMaxBuff) return iError = KErrRasterOverflow;
    F(iCProfile, PHeight) = 0;
    F(iCProfile, POffset) = iTop;
    F(iCProfile, PNext) = KNone;
    F(old, PNext) = iCProfile;
    ++iNumProfs;
  }
  if (iTop >= iMaxBuff) return iError = KErrRasterOverflow;
  iJoint = 0;
  return 0;
}

int32_t TMonoRaster::InsertTurn(int32_t y) {
  int32_t first = iSizeBuff - iNumTurns;
  // Sorted ascending from `first`; find the insertion point.
  int32_t i = first, hi = iSizeBuff;
  while (i < hi) {
    const int32_t mid = i + ((hi - i) >> 1);
    if (W(mid) < y)
      i = mid + 1;
    else
      hi = mid;
  }
  if (i < iSizeBuff && W(i) == y) return 0;
  --iMaxBuff;
  if (iMaxBuff <= iTop) return iError = KErrRasterOverflow;
  // Move the smaller turns one word down and place y before the rest.
  for (int32_t k = first; k < i; ++k) W(k - 1) = W(k);
  W(i - 1) = y;
  ++iNumTurns;
  return 0;
}

int32_t TMonoRaster::FinalizeProfileTable() {
  int32_t n = iNumProfs;
  int32_t p = iFProfile;
  if (n > 1 && p != KNone) {
    while (n > 0) {
      F(p, PLink) = n > 1 ? F(p, POffset) + F(p, PHeight) : KNone;
      int32_t bottom, top;
      if (F(p, PFlow) < 0) {
        bottom = F(p, PStart) - F(p, PHeight) + 1;
        top = F(p, PStart);
        F(p, PStart) = bottom;
        F(p, POffset) += F(p, PHeight) - 1;
      } else {
        bottom = F(p, PStart);
        top = F(p, PStart) + F(p, PHeight) - 1;
      }
      if (InsertTurn(bottom) || InsertTurn(top + 1)) return iError;
      p = F(p, PLink);
      --n;
    }
  } else {
    iFProfile = KNone;
  }
  return 0;
}

// ---- lines ----

int32_t TMonoRaster::LineUp(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t miny,
                            int32_t maxy) {
  int32_t dx = x2 - x1, dy = y2 - y1;
  if (dy <= 0 || y2 < miny || y1 > maxy) return 0;
  int32_t e1, e2, f1, f2;
  if (y1 < miny) {
    x1 += MulDiv(dx, miny - y1, dy);
    e1 = Trunc(miny);
    f1 = 0;
  } else {
    e1 = Trunc(y1);
    f1 = Frac(y1);
  }
  if (y2 > maxy) {
    e2 = Trunc(maxy);
    f2 = 0;
  } else {
    e2 = Trunc(y2);
    f2 = Frac(y2);
  }
  if (f1 > 0) {
    if (e1 == e2) return 0;
    x1 += MulDivTrunc(dx, KPrecision - f1, dy);
    ++e1;
  } else if (iJoint) {
    --iTop;
    iJoint = 0;
  }
  iJoint = (f2 == 0);
  if (iFresh) {
    F(iCProfile, PStart) = e1;
    iFresh = 0;
  }
  int32_t size = e2 - e1 + 1;
  if (size <= 0) return 0;
  if (iTop + size >= iMaxBuff) return iError = KErrRasterOverflow;
  if (iDry) {
    iTop += size;
    return 0;
  }
  int32_t ix, rx, step;
  uint32_t mdx = dx < 0 ? 0u - uint32_t(dx) : uint32_t(dx);
  if (mdx < (1u << 21)) {
    ix = int32_t(uint32_t(KPrecision) * mdx / uint32_t(dy));
    rx = int32_t(uint32_t(KPrecision) * mdx % uint32_t(dy));
  } else {
    uint64_t p = uint64_t(KPrecision) * mdx;
    ix = int32_t(p / uint32_t(dy));
    rx = int32_t(p % uint32_t(dy));
  }
  if (dx < 0) {
    ix = -ix;
    step = -1;
  } else {
    step = 1;
  }
  int32_t ax = -dy;
  int32_t* top = iBuff + iTop;
  for (int32_t k = 0; k < size; ++k) {
    *top++ = x1;
    x1 += ix;
    ax += rx;
    if (ax >= 0) {
      ax -= dy;
      x1 += step;
    }
  }
  iTop += size;
  return 0;
}

int32_t TMonoRaster::LineDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t miny,
                              int32_t maxy) {
  uint8_t fresh = iFresh;
  int32_t r = LineUp(x1, -y1, x2, -y2, -maxy, -miny);
  if (fresh && !iFresh) F(iCProfile, PStart) = -F(iCProfile, PStart);
  return r;
}

int32_t TMonoRaster::LineTo(TVec p) {
  const int32_t x = p.x, y = p.y;
  switch (iState) {
    case KUnknown:
      if (y > iLastY) {
        if (NewProfile(KAscending)) return iError;
      } else if (y < iLastY) {
        if (NewProfile(KDescending)) return iError;
      }
      break;
    case KAscending:
      if (y < iLastY && (EndProfile() || NewProfile(KDescending))) return iError;
      break;
    case KDescending:
      if (y > iLastY && (EndProfile() || NewProfile(KAscending))) return iError;
      break;
  }
  if (iState == KAscending) {
    if (LineUp(iLastX, iLastY, x, y, iMinY, iMaxY)) return iError;
  } else if (iState == KDescending) {
    if (LineDown(iLastX, iLastY, x, y, iMinY, iMaxY)) return iError;
  }
  iLastX = x;
  iLastY = y;
  return 0;
}

// ---- curves ----

template <int32_t Degree>
int32_t TMonoRaster::BezierUp(int32_t miny, int32_t maxy) {
  constexpr int32_t degree = Degree;
  TVec* arc = iArcs + iArc;
  int32_t y1 = arc[degree].y, y2 = arc[0].y;
  int32_t* top = iBuff + iTop;
  int32_t* const limit = iBuff + iMaxBuff;
  if (y2 < miny || y1 > maxy) goto Fin;
  {
    int32_t e2 = Floor(y2);
    if (e2 > maxy) e2 = maxy;
    int32_t e0 = miny, e;
    if (y1 < miny) {
      e = miny;
    } else {
      e = Ceiling(y1);
      e0 = e;
      if (Frac(y1) == 0) {
        if (iJoint) {
          --top;
          iJoint = 0;
        }
        *top++ = arc[degree].x;
        e += KPrecision;
      }
    }
    if (iFresh) {
      F(iCProfile, PStart) = Trunc(e0);
      iFresh = 0;
    }
    if (e2 < e) goto Fin;
    if (top + Trunc(e2 - e) + 1 >= limit) {
      iTop = int32_t(top - iBuff);
      return iError = KErrRasterOverflow;
    }
    if (iDry) {
      // Sizing only: one value per scan line from e to e2. The last one
      // is a joint when the arc ends on that line; otherwise the flag is
      // never read before it is set again (the next piece starts between
      // scan lines or beyond the range).
      top += Trunc(e2 - e) + 1;
      iJoint = (Frac(arc[0].y) == 0 && arc[0].y <= maxy);
      goto Fin;
    }
    uint8_t joint = iJoint;
#ifdef __SSE2__
    if (degree == 2) {
      top = ConicValuesUp(top, e, e2, int32_t(arc - iArcs), &joint);
      iJoint = joint;
      goto Fin;
    }
#endif
    TVec* const start = arc;
    TVec* const arcEnd = iArcs + KArcPoints;
    while (arc >= start && e <= e2) {
      joint = 0;
      y2 = arc[0].y;
      if (y2 <= e) {
        if (y2 == e) {
          joint = 1;
          *top++ = arc[0].x;
          e += KPrecision;
        }
        arc -= degree;
        continue;
      }
      y1 = arc[degree].y;
      if (y2 <= y1) {
        // Only an arc forced through unsplit (a full stack) can rise
        // here without a direction: take its end.
        *top++ = arc[0].x;
        arc -= degree;
        e += KPrecision;
      } else if (y2 - y1 >= KPrecisionStep && arc + 2 * degree < arcEnd) {
        if (degree == 2)
          SplitConicBounded(arc);
        else
          SplitCubicBounded(arc);
        arc += degree;
      } else {
        *top++ = arc[degree].x + MulDivTrunc(arc[0].x - arc[degree].x, e - y1, y2 - y1);
        arc -= degree;
        e += KPrecision;
      }
    }
    iJoint = joint;
  }
Fin:
  iTop = int32_t(top - iBuff);
  iArc -= degree;
  return 0;
}

#ifdef __SSE2__
// BezierUp's loop for a conic, with the arc on top held in two registers
// of point pairs, (end, control) and (control, start), and the arcs below
// it on a stack of such pairs: the same splits, in the same order, with
// the same capacity as the shared stack of arc points (position is the
// arc's index there), so the same values. A split's first half (from the
// start to the middle) that ends below the scan line would only be popped:
// the second half takes the arc's place at once.
__attribute__((always_inline)) inline int32_t* TMonoRaster::ConicValuesUp(int32_t* top,
                                                                           int32_t e, int32_t e2,
                                                                           int32_t position,
                                                                           uint8_t* jointOut) {
  // The loop of BezierUp as a state machine: each state does what that
  // loop's next pass would, skipping the tests whose answers are known.
  // Pending arcs: their register pairs, and their end and start y.
  __m128i pending[KArcPoints];
  int32_t pendingY[KArcPoints];
  int32_t below = 0;
  // The arc's points were just stored a word at a time (the sink's call,
  // a split): built from words, as a wide load of them would stall.
  const TVec* const a = iArcs + position;
  __m128i l = _mm_set_epi32(a[1].y, a[1].x, a[0].y, a[0].x);
  __m128i r = _mm_set_epi32(a[2].y, a[2].x, a[1].y, a[1].x);
  int32_t y2 = a[0].y, y1 = a[2].y;  // end, start
  uint8_t joint = *jointOut;
  if (e > e2) goto Done;
  joint = 0;
  if (y2 < e) goto Pop;
  if (y2 == e) goto EndOnLine;
Examine:  // y2 > e, joint clear
  if (y2 <= y1) {
    // Only an arc forced through unsplit (a full stack) can rise here
    // without a direction: take its end.
    *top++ = _mm_cvtsi128_si32(l);
    e += KPrecision;
    goto Pop;
  }
Descend:  // y2 > e, y2 > y1, joint clear
  if (y2 - y1 >= KPrecisionStep && position + 4 < KArcPoints) {
    // SplitConicBounded: both coordinates of both outer midpoints at once
    // (halved toward zero), then the middle point (halved down).
    __m128i ab = _mm_add_epi32(l, r);
    ab = _mm_srai_epi32(_mm_add_epi32(ab, _mm_srli_epi32(ab, 31)), 1);
    const __m128i m =
        _mm_srai_epi32(_mm_add_epi32(ab, _mm_shuffle_epi32(ab, _MM_SHUFFLE(1, 0, 3, 2))), 1);
    const __m128i secondL = _mm_unpacklo_epi64(l, ab);  // end, a
    const __m128i secondR = _mm_unpacklo_epi64(ab, m);  // a, middle
    const int32_t my = _mm_cvtsi128_si32(_mm_shuffle_epi32(m, _MM_SHUFFLE(1, 1, 1, 1)));
    if (my < e) {
      // The first half would only be popped: the second takes its place.
      l = secondL;
      r = secondR;
      y1 = my;
      goto Descend;
    }
    pending[below] = secondL;
    pending[below + 1] = secondR;
    pendingY[below] = y2;
    pendingY[below + 1] = my;
    below += 2;
    position += 2;
    l = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(ab), _mm_castsi128_pd(m)));  // middle, b
    r = _mm_unpackhi_epi64(ab, r);  // b, start
    y2 = my;
    if (my > e) goto Descend;
    goto EndOnLine;
  }
  {
    const int32_t xs = _mm_cvtsi128_si32(_mm_shuffle_epi32(r, _MM_SHUFFLE(2, 2, 2, 2)));
    *top++ = xs + MulDivTrunc(_mm_cvtsi128_si32(l) - xs, e - y1, y2 - y1);
    e += KPrecision;
  }
  goto Pop;
EndOnLine:  // the arc ends on scan line e
  joint = 1;
  *top++ = _mm_cvtsi128_si32(l);
  e += KPrecision;
Pop:  // the arc on top is done: the next one below it
  for (;;) {
    if (below == 0 || e > e2) goto Done;
    below -= 2;
    position -= 2;
    joint = 0;
    y2 = pendingY[below];
    if (y2 > e) break;
    if (y2 == e) {
      joint = 1;
      *top++ = _mm_cvtsi128_si32(pending[below]);
      e += KPrecision;
    }
  }
  l = pending[below];
  r = pending[below + 1];
  y1 = pendingY[below + 1];
  goto Examine;
Done:
  *jointOut = joint;
  return top;
}
#endif

template <int32_t Degree>
int32_t TMonoRaster::BezierDown(int32_t miny, int32_t maxy) {
  TVec* arc = iArcs + iArc;
  for (int32_t i = 0; i <= Degree; ++i) arc[i].y = -arc[i].y;
  uint8_t fresh = iFresh;
  int32_t r = BezierUp<Degree>(-maxy, -miny);
  if (fresh && !iFresh) F(iCProfile, PStart) = -F(iCProfile, PStart);
  arc[0].y = -arc[0].y;
  return r;
}

template <int32_t Degree>
int32_t TMonoRaster::CurveTo() {
  constexpr int32_t degree = Degree;
  // iArcs[0..degree] hold the curve with its end first and its start last.
  iArc = 0;
  const int32_t endX = iArcs[0].x, endY = iArcs[0].y;
  do {
    TVec* arc = iArcs + iArc;
    int32_t ys = arc[degree].y, ye = arc[0].y;
    int32_t ymin = ys <= ye ? ys : ye, ymax = ys <= ye ? ye : ys;
    bool split = false;
    for (int32_t i = 1; i < degree; ++i)
      if (arc[i].y < ymin || arc[i].y > ymax) split = true;
    if (split && iArc + 2 * degree < KArcPoints) {
      if (degree == 2)
        SplitConicBounded(arc);
      else
        SplitCubicBounded(arc);
      iArc += degree;
    } else if (ys == ye) {
      iArc -= degree;
    } else {
      TState s = ys < ye ? KAscending : KDescending;
      if (iState != s) {
        if (iState != KUnknown && EndProfile()) return iError;
        if (NewProfile(s)) return iError;
      }
      if (s == KAscending) {
        if (BezierUp<Degree>(iMinY, iMaxY)) return iError;
      } else if (BezierDown<Degree>(iMinY, iMaxY)) {
        return iError;
      }
    }
  } while (iArc >= 0);
  iLastX = endX;
  iLastY = endY;
  return 0;
}

// Inlined into the walk and the replay: points passed by value through a
// call are stored as two words and reloaded as one, which stalls the load.
__attribute__((always_inline)) inline int32_t TMonoRaster::ConicTo(TVec c, TVec e) {
  iArcs[0] = e;
  iArcs[1] = c;
  iArcs[2] = TVec{iLastX, iLastY};
  return CurveTo<2>();
}

__attribute__((always_inline)) inline int32_t TMonoRaster::CubicTo(TVec c1, TVec c2, TVec e) {
  iArcs[0] = e;
  iArcs[1] = c2;
  iArcs[2] = c1;
  iArcs[3] = TVec{iLastX, iLastY};
  return CurveTo<3>();
}

// ---- conversion ----

namespace {
struct TMonoMap {
  int32_t ox, oy;
  bool flip;
  template <class Point>
  TVec operator()(const Point* p) const {
    int32_t x = ShiftLeft(VornBase::WrapAdd(p->x, ox), KPrecisionShift) - KHalfPrecision;
    int32_t y = ShiftLeft(VornBase::WrapAdd(p->y, oy), KPrecisionShift) - KHalfPrecision;
    return flip ? TVec{y, x} : TVec{x, y};
  }
};
}  // namespace

// The extent in y (x when flipped) of the contour's points, mapped to the
// scan lines' fixed point.
void TMonoRaster::ContourExtent(const TOutlinePoint* b, const TOutlinePoint* e, bool flipped,
                                int32_t* minOut, int32_t* maxOut) const {
  int32_t mn = flipped ? b->x : b->y, mx = mn;
  for (const TOutlinePoint* q = b + 1; q < e; ++q) {
    const int32_t v = flipped ? q->x : q->y;
    if (v < mn) mn = v;
    if (v > mx) mx = v;
  }
  const int32_t off = flipped ? iOffX : iOffY;
  *minOut = ShiftLeft(mn + off, KPrecisionShift) - KHalfPrecision;
  *maxOut = ShiftLeft(mx + off, KPrecisionShift) - KHalfPrecision;
}

// Ends the contour just converted: a last profile that ends on a scan line
// where the contour's first one (same direction) begins shares that value,
// and the last profile links to the first.
int32_t TMonoRaster::CloseContour() {
  if (Frac(iLastY) == 0 && iLastY >= iMinY && iLastY <= iMaxY && iGProfile != KNone &&
      F(iGProfile, PFlow) == F(iCProfile, PFlow))
    --iTop;
  int32_t last = iCProfile;
  if (EndProfile()) return iError;
  if (iGProfile != KNone) F(last, PNext) = iGProfile;
  return 0;
}

int32_t TMonoRaster::ConvertGlyph(bool flipped) {
  iFProfile = KNone;
  iJoint = 0;
  iFresh = 0;
  iMaxBuff = iSizeBuff - KProfileWords;
  iNumTurns = 0;
  iCProfile = iTop;
  if (iTop + KProfileWords > iSizeBuff) return iError = KErrRasterOverflow;
  F(iCProfile, POffset) = iTop;
  iNumProfs = 0;
  const COutline* o = iOutline;
  const TOutlinePoint* pts = o->Points();
  const int32_t n = o->PointCount();
  const int32_t contours = o->ContourCount();
  TMonoMap map{iOffX, iOffY, flipped};
  if (iRecordLength >= 0) {
    // The recorded calls, made again: the same profiles as the walk.
    const int32_t* const end = iRecord + iRecordLength;
    for (const int32_t* r = iRecord; r < end;) {
      const int32_t mn = r[0], mx = r[1];
      const int32_t* const calls = r + 3;
      r = calls + r[2];
      if (iSkipOutside && (mx < iMinY || mn > iMaxY)) continue;
      iState = KUnknown;
      iGProfile = KNone;
      if (ReplayContour(calls, r) || CloseContour()) return iError;
    }
  } else {
    for (int32_t k = 0; k < contours; ++k) {
      const TOutlinePoint *b, *e;
      o->GetContour(k, &b, &e);
      (void)pts;
      (void)n;
      if (e <= b) return iError = KErrInvalidOutline;
      if (iSkipOutside) {
        // A contour wholly below or above the scan lines of the band records
        // nothing and leaves only an empty profile that the next one reuses.
        int32_t mn, mx;
        ContourExtent(b, e, flipped, &mn, &mx);
        if (mx < iMinY || mn > iMaxY) continue;
      }
      iState = KUnknown;
      iGProfile = KNone;
      int32_t err = Detail::WalkContourMapped(b, e - 1, *this, true, map);
      if (err) return iError = err;
      if (CloseContour()) return iError;
    }
  }
  if (FinalizeProfileTable()) return iError;
  return iTop < iMaxBuff ? 0 : (iError = KErrRasterOverflow);
}

namespace {
enum { KRecLine, KRecConic, KRecCubic };

// The walk's sink that writes down its calls: a contour as its start, then
// a tag and the points of each call.
struct TRecorder {
  int32_t* out;
  int32_t* end;
  int32_t Put(int32_t tag, const TVec* p, int32_t n) {
    if (end - out < 1 + 2 * n) return KErrRasterOverflow;
    *out++ = tag;
    for (int32_t i = 0; i < n; ++i) {
      *out++ = p[i].x;
      *out++ = p[i].y;
    }
    return 0;
  }
  int32_t MoveTo(TVec p) {
    if (end - out < 2) return KErrRasterOverflow;
    *out++ = p.x;
    *out++ = p.y;
    return 0;
  }
  int32_t LineTo(TVec p) { return Put(KRecLine, &p, 1); }
  int32_t ConicTo(TVec c, TVec e) {
    const TVec p[2] = {c, e};
    return Put(KRecConic, p, 2);
  }
  int32_t CubicTo(TVec c1, TVec c2, TVec e) {
    const TVec p[3] = {c1, c2, e};
    return Put(KRecCubic, p, 3);
  }
};
}  // namespace

// Writes down the pass's contours once the first band has overflowed, so
// that the next bands are sized and converted from the record instead of
// the outline. An outline whose walk fails, or too large for the record,
// is walked every time.
void TMonoRaster::RecordGlyph(bool flipped) {
  iRecordLength = -1;
  const COutline* o = iOutline;
  TMonoMap map{iOffX, iOffY, flipped};
  TRecorder rec{iRecord, iRecord + KRecordWords};
  for (int32_t k = 0, n = o->ContourCount(); k < n; ++k) {
    const TOutlinePoint *b, *e;
    o->GetContour(k, &b, &e);
    if (e <= b || rec.end - rec.out < 3) return;
    int32_t* const head = rec.out;
    rec.out += 3;
    ContourExtent(b, e, flipped, &head[0], &head[1]);
    if (Detail::WalkContourMapped(b, e - 1, rec, true, map)) return;
    head[2] = int32_t(rec.out - head) - 3;
  }
  iRecordLength = int32_t(rec.out - iRecord);
}

int32_t TMonoRaster::ReplayContour(const int32_t* r, const int32_t* end) {
  if (MoveTo(TVec{r[0], r[1]})) return iError;
  for (r += 2; r < end;) {
    switch (r[0]) {
      case KRecLine:
        if (LineTo(TVec{r[1], r[2]})) return iError;
        r += 3;
        break;
      case KRecConic:
        if (ConicTo(TVec{r[1], r[2]}, TVec{r[3], r[4]})) return iError;
        r += 5;
        break;
      default:
        if (CubicTo(TVec{r[1], r[2]}, TVec{r[3], r[4]}, TVec{r[5], r[6]})) return iError;
        r += 7;
        break;
    }
  }
  return 0;
}

// ---- sweep ----

void TMonoRaster::InsNew(int32_t* list, int32_t p) {
  int32_t* old = list;
  int32_t cur = *old;
  int32_t x = F(p, PX);
  while (cur != KNone) {
    if (x < F(cur, PX)) break;
    old = &F(cur, PLink);
    cur = *old;
  }
  F(p, PLink) = cur;
  *old = p;
}

void TMonoRaster::VerticalInit(int32_t minY) {
  iTraceIncr = -iPitch;
  iTraceOfs = -minY * iPitch;
  if (iPitch > 0) iTraceOfs += (iRows - 1) * iPitch;
}

__attribute__((always_inline)) inline void TMonoRaster::VerticalSpan(int32_t traceOfs, int32_t x1, int32_t x2) {
  int32_t e1 = Trunc(Ceiling(x1));
  int32_t e2 = (x2 - x1 - KPrecision <= KPrecisionJitter) ? e1 : Trunc(Floor(x2));
  if (e2 >= 0 && e1 < iWidth) {
    if (e1 < 0) e1 = 0;
    if (e2 >= iWidth) e2 = iWidth - 1;
    if (e2 < e1) return;
    int32_t c1 = e1 >> 3, c2 = e2 >> 3;
    uint8_t f1 = uint8_t(0xFF >> (e1 & 7));
    uint8_t f2 = uint8_t(~(0x7F >> (e2 & 7)));
    uint8_t* t = iTarget + traceOfs + c1;
    c2 -= c1;
    if (c2 > 0) {
      t[0] |= f1;
      for (int32_t k = 1; k < c2; ++k) t[k] = 0xFF;
      t[c2] |= f2;
    } else {
      t[0] |= uint8_t(f1 & f2);
    }
  }
}

void TMonoRaster::VerticalDrop(int32_t traceOfs, int32_t y, int32_t x1, int32_t x2, int32_t left,
                               int32_t right) {
  int32_t e1 = Ceiling(x1), e2 = Floor(x2);
  if (e1 > e2) {
    if (e1 != e2 + KPrecision) return;
    switch (iDropOutControl) {
      case 1:
        e1 = e2;
        break;
      case 4:
        e1 = Ceiling((x1 + x2 + 1) / 2);
        break;
      case 2:
      case 5: {
        if (IsStub(y, left, right)) return;
        int32_t p = Trunc(e1);
        if (p >= 0 && p < iWidth && (iTarget[traceOfs + (p >> 3)] & (0x80 >> (p & 7)))) return;
        e1 = iDropOutControl == 2 ? e2 : Ceiling((x1 + x2 + 1) / 2);
        break;
      }
      default:
        return;
    }
  }
  e1 = Trunc(e1);
  if (e1 >= 0 && e1 < iWidth) iTarget[traceOfs + (e1 >> 3)] |= uint8_t(0x80 >> (e1 & 7));
}

__attribute__((always_inline)) inline void TMonoRaster::HorizontalSpan(int32_t y, int32_t x1, int32_t x2) {
  if (x2 - x1 < KPrecision) {
    int32_t e1 = Ceiling(x1), e2 = Floor(x2);
    if (e1 == e2) {
      int32_t row = Trunc(e1);
      if (row >= 0 && row < iRows && y >= 0 && y < iWidth)
        RowOf(row)[y >> 3] |= uint8_t(0x80 >> (y & 7));
    }
  }
}

void TMonoRaster::HorizontalDrop(int32_t y, int32_t x1, int32_t x2, int32_t left,
                                 int32_t right) {
  if (y < 0 || y >= iWidth) return;
  const uint8_t bits = uint8_t(0x80 >> (y & 7));
  int32_t e1 = Ceiling(x1), e2 = Floor(x2);
  if (e1 > e2) {
    if (e1 != e2 + KPrecision) return;
    switch (iDropOutControl) {
      case 1:
        e1 = e2;
        break;
      case 4:
        e1 = Ceiling((x1 + x2 + 1) / 2);
        break;
      case 2:
      case 5: {
        if (IsStub(y, left, right)) return;
        int32_t row = Trunc(e1);
        if (row >= 0 && row < iRows && (RowOf(row)[y >> 3] & bits)) return;
        e1 = iDropOutControl == 2 ? e2 : Ceiling((x1 + x2 + 1) / 2);
        break;
      }
      default:
        return;
    }
  }
  int32_t row = Trunc(e1);
  if (row >= 0 && row < iRows) RowOf(row)[y >> 3] |= bits;
}

// Advances every profile of a list to its next scan line, then sorts the
// list by x keeping the order of equal ones (the lists are nearly sorted:
// most profiles join at the end). buf is the work buffer.
__attribute__((always_inline)) inline void AdvanceAndSort(int32_t* buf, int32_t* list) {
  int32_t cur = *list;
  if (cur == KNone) return;
  if (buf[cur + PLink] == KNone) {
    // One profile: only its advance.
    buf[cur + PX] = buf[buf[cur + POffset]];
    buf[cur + POffset] += buf[cur + PFlow];
    buf[cur + PHeight] -= 1;
    return;
  }
  int32_t head = KNone, tail = KNone;
  while (cur != KNone) {
    const int32_t next = buf[cur + PLink];
    const int32_t x = buf[buf[cur + POffset]];
    buf[cur + PX] = x;
    buf[cur + POffset] += buf[cur + PFlow];
    buf[cur + PHeight] -= 1;
    if (tail == KNone) {
      head = tail = cur;
      buf[cur + PLink] = KNone;
    } else if (x >= buf[tail + PX]) {
      buf[tail + PLink] = cur;
      buf[cur + PLink] = KNone;
      tail = cur;
    } else {
      // After every profile with an x at or left of this one.
      int32_t* link = &head;
      while (buf[*link + PX] <= x) link = &buf[*link + PLink];
      buf[cur + PLink] = *link;
      *link = cur;
    }
    cur = next;
  }
  *list = head;
}

template <bool Horizontal>
int32_t TMonoRaster::DrawSweep() {
  int32_t* const buf = iBuff;
  auto F = [buf](int32_t profile, int field) -> int32_t& { return buf[profile + field]; };
  int32_t waiting = KNone, drawLeft = KNone, drawRight = KNone;
  int32_t* waitingEnd = &waiting;
  int32_t maxY = Trunc(iMinY), minY = Trunc(iMaxY);
  for (int32_t p = iFProfile; p != KNone;) {
    int32_t q = F(p, PLink);
    int32_t bottom = F(p, PStart), top = F(p, PStart) + F(p, PHeight) - 1;
    if (minY > bottom) minY = bottom;
    if (maxY < top) maxY = top;
    // Every x is 0 here: the profile goes after all the others.
    F(p, PX) = 0;
    F(p, PLink) = KNone;
    *waitingEnd = p;
    waitingEnd = &F(p, PLink);
    p = q;
  }
  if (iNumTurns == 0) return iError = KErrInvalidOutline;
  if (!Horizontal) VerticalInit(minY);
  for (int32_t p = waiting; p != KNone; p = F(p, PLink)) F(p, PCount) = F(p, PStart) - minY;

  const int32_t dropOutControl = iDropOutControl;
  const int32_t turns = iSizeBuff;
  int32_t traceOfs = iTraceOfs;
  const int32_t traceIncr = iTraceIncr;
  int32_t y = minY, yHeight = 0;
  int32_t turn = turns - iNumTurns;  // next turn (ascending)
  if (turn < turns && buf[turn] == minY) ++turn;
  while (turn < turns) {
    for (int32_t* link = &waiting; *link != KNone;) {
      const int32_t p = *link;
      F(p, PCount) -= yHeight;
      if (F(p, PCount) == 0) {
        *link = F(p, PLink);
        InsNew(F(p, PFlow) > 0 ? &drawLeft : &drawRight, p);
      } else {
        link = &F(p, PLink);
      }
    }
    AdvanceAndSort(buf, &drawLeft);
    AdvanceAndSort(buf, &drawRight);
    int32_t yChange = buf[turn++];
    yHeight = yChange - y;
    while (y < yChange) {
      int32_t dropouts = 0;
      int32_t pl = drawLeft, pr = drawRight;
      while (pl != KNone && pr != KNone) {
        int32_t x1 = F(pl, PX), x2 = F(pr, PX);
        if (x1 > x2) {
          int32_t t = x1;
          x1 = x2;
          x2 = t;
        }
        bool span = true;
        if (x2 - x1 <= KPrecision) {
          int32_t e1 = Floor(x1), e2 = Ceiling(x2);
          // Two crossings at the same position enclose nothing (a contour
          // of no area, such as a flat one seen across): no drop-out.
          if (dropOutControl != 0 && x1 != x2 && (e1 > e2 || e2 == e1 + KPrecision)) {
            F(pl, PX) = x1;
            F(pr, PX) = x2;
            F(pl, PCount) = 1;
            ++dropouts;
            span = false;
          }
        }
        if (span) {
          if (Horizontal)
            HorizontalSpan(y, x1, x2);
          else
            VerticalSpan(traceOfs, x1, x2);
        }
        pl = F(pl, PLink);
        pr = F(pr, PLink);
      }
      if (dropouts > 0) {
        pl = drawLeft;
        pr = drawRight;
        while (pl != KNone && pr != KNone) {
          if (F(pl, PCount)) {
            F(pl, PCount) = 0;
            if (Horizontal)
              HorizontalDrop(y, F(pl, PX), F(pr, PX), pl, pr);
            else
              VerticalDrop(traceOfs, y, F(pl, PX), F(pr, PX), pl, pr);
          }
          pl = F(pl, PLink);
          pr = F(pr, PLink);
        }
      }
      if (!Horizontal) traceOfs += traceIncr;
      ++y;
      if (y < yChange) {
        AdvanceAndSort(buf, &drawLeft);
        AdvanceAndSort(buf, &drawRight);
      }
    }
    int32_t* const lists[2] = {&drawLeft, &drawRight};
    for (int32_t* list : lists) {
      for (int32_t* link = list; *link != KNone;) {
        const int32_t p = *link;
        if (F(p, PHeight) == 0)
          *link = F(p, PLink);
        else
          link = &F(p, PLink);
      }
    }
  }
  iTraceOfs = traceOfs;
  return 0;
}

// Contours outside a band may be left out when every contour follows the
// point-type rules (an invalid one must still be met, in every band).
void TMonoRaster::CheckSkipOutside() {
  iSkipChecked = true;
  struct TCheck {
    int32_t MoveTo(TVec) { return 0; }
    int32_t LineTo(TVec) { return 0; }
    int32_t ConicTo(TVec, TVec) { return 0; }
    int32_t CubicTo(TVec, TVec, TVec) { return 0; }
  } check;
  iSkipOutside = true;
  for (int32_t k = 0, n = iOutline->ContourCount(); k < n && iSkipOutside; ++k) {
    const TOutlinePoint *b, *e;
    iOutline->GetContour(k, &b, &e);
    if (e <= b || Detail::WalkContourMapped(b, e - 1, check, true, TMonoMap{0, 0, false}))
      iSkipOutside = false;
  }
}

int32_t TMonoRaster::RenderSinglePass(bool flipped) {
  // Once a half band has overflowed too, the next bands are sized first: a
  // band that overflows is split without converting its curves. The sizing
  // run fills the buffer exactly as the conversion would, so it overflows
  // exactly when the conversion does.
  // A band no taller than the last one that fitted is converted directly.
  int32_t overflows = 0, fitted = 0;
  iRecordLength = -1;
  while (iBandTop >= 0) {
    iMaxY = iBands[iBandTop][1] * KPrecision;
    iMinY = iBands[iBandTop][0] * KPrecision;
    iTop = 0;
    iError = 0;
    bool overflow = false;
    const int32_t height = iBands[iBandTop][1] - iBands[iBandTop][0];
    if (overflows >= 2 && !(fitted > 0 && height <= fitted)) {
      iDry = true;
      overflow = ConvertGlyph(flipped) == KErrRasterOverflow;
      iDry = false;
      iTop = 0;
      iError = overflow ? KErrRasterOverflow : 0;
    }
    if (overflow || ConvertGlyph(flipped)) {
      ++overflows;
      if (iError != KErrRasterOverflow) return iError;
      iError = 0;
      if (!iSkipChecked) CheckSkipOutside();
      if (overflows == 1) RecordGlyph(flipped);
      int32_t i = iBands[iBandTop][0], j = iBands[iBandTop][1];
      int32_t k = (i + j) / 2;
      if (iBandTop >= 7 || k < i) {
        iBandTop = 0;
        return iError = KErrInvalidOutline;
      }
      iBands[iBandTop + 1][0] = k;
      iBands[iBandTop + 1][1] = j;
      iBands[iBandTop][1] = k - 1;
      ++iBandTop;
    } else {
      if (iFProfile != KNone && (flipped ? DrawSweep<true>() : DrawSweep<false>())) return iError;
      fitted = height + 1;
      --iBandTop;
    }
  }
  return 0;
}

int32_t TMonoRaster::Render(const COutline* outline, TBitmap* bitmap, int32_t flags,
                            const TVec* offset) {
  if (!outline || outline->ContourCount() == 0) return 0;
  if (!bitmap || bitmap->format != KFormat1Bit) return KErrBadTarget;
  iBitmap = bitmap;
  iTarget = bitmap->data;
  iWidth = bitmap->width;
  iRows = bitmap->height;
  iPitch = -bitmap->stride;
  iFlags = flags;
  iOffX = offset ? offset->x : 0;
  iOffY = offset ? offset->y : 0;
  iOutline = outline;
  if (!iTarget || iWidth <= 0 || iRows <= 0) return 0;
  // Scan lines are counted in 22.10: bitmaps beyond 2^20 rows or columns
  // cannot be addressed.
  if (iWidth > (1 << 20) || iRows > (1 << 20)) return KErrBadTarget;
  // Nothing to draw for an outline wholly outside the bitmap; coordinates
  // beyond the scan converter's range are refused.
  {
    // The extremes of the stored points, then the offset added in 64 bits.
    const TOutlinePoint* p = outline->Points();
    const int32_t n = outline->PointCount();
    int64_t mnx = INT64_MAX, mxx = INT64_MIN, mny = INT64_MAX, mxy = INT64_MIN;
    if (n > 0) {
      int32_t x0 = p[0].x, x1 = x0, y0 = p[0].y, y1 = y0;
      for (int32_t i = 1; i < n; ++i) {
        const int32_t x = p[i].x, y = p[i].y;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
      mnx = int64_t(x0) + iOffX;
      mxx = int64_t(x1) + iOffX;
      mny = int64_t(y0) + iOffY;
      mxy = int64_t(y1) + iOffY;
    }
    if (mxx + 32 < 0 || mnx - 32 >= int64_t(iWidth) * 64 || mxy + 32 < 0 ||
        mny - 32 >= int64_t(iRows) * 64)
      return 0;
    if (mnx < -KMaxCoord || mxx > KMaxCoord || mny < -KMaxCoord || mxy > KMaxCoord)
      return KErrInvalidOutline;
  }
  iDropOutControl = 2;
  // Whether contours outside a band may be left out is only asked once a
  // band has overflowed (a single band walks every contour anyway).
  iSkipOutside = false;
  iSkipChecked = false;

  iHorizontal = false;
  iBandTop = 0;
  iBands[0][0] = 0;
  iBands[0][1] = iRows - 1;
  int32_t err = RenderSinglePass(false);
  if (err) return err;

  iHorizontal = true;
  iBandTop = 0;
  iBands[0][0] = 0;
  iBands[0][1] = iWidth - 1;
  return RenderSinglePass(true);
}

TMonoRasterHolder* NewMonoRaster(int32_t* err, void* workBuffer, int32_t sizeInBytes) {
  *err = 0;
  auto* holder = static_cast<TMonoRasterHolder*>(VornBase::Alloc(sizeof(TMonoRasterHolder)));
  if (!holder) {
    *err = KErrNoMemory;
    return nullptr;
  }
  holder->iRaster = new TMonoRaster(workBuffer, sizeInBytes);
  if (!holder->iRaster) {
    VornBase::Free(holder);
    *err = KErrNoMemory;
    return nullptr;
  }
  return holder;
}

void DeleteMonoRaster(TMonoRasterHolder* holder) {
  if (!holder) return;
  delete holder->iRaster;
  VornBase::Free(holder);
}

int32_t RenderMono(TMonoRasterHolder* holder, const COutline* outline, TBitmap* bitmap,
                   int32_t flags, const TVec* offset) {
  return holder->iRaster->Render(outline, bitmap, flags, offset);
}

}  // namespace VornRender
