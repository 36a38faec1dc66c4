// The text layout driver: clusters, glyphs, placement, the pen, limits,
// drawing and the metrics of one line of text.
#include "vornrender/layout.h"

#include <cstring>
#include <new>

#include "layoutrun.h"
#include "vornbase/breaks.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/nulltypeface.h"
#include "vornrender/outlinetools.h"
#include "vornrender/renderingengine.h"
#include "vornrender/shaper.h"

namespace VornRender {

namespace {

using VornBase::TFixed;
using VornBase::TRect;
using VornBase::TTransform;

// Stands for "no limit" both as a maximum width and as a character count; Layout compares against
// it before it tests either.
constexpr int32_t KUnlimited = 0x7FFFFFFF;
// Marks an absent character: no replacement glyph, no mask character set, no ellipsis waiting in
// iLeading or iTrailing.
constexpr int32_t KNone = 0xFFFF;

// Turns 16.16 into whole pixels with halves going up: 0x18000 (1.5) gives 2 and -0x8000 (-0.5)
// gives 0. The 64-bit input lets far positions be rounded before they are brought into 32 bits.
int32_t RoundPixels(int64_t v) { return VornBase::Saturate((v + 0x8000) >> 16); }

// Looks at single UTF-16 units, so a surrogate half never matches. The embedding controls U+202A
// to U+202E and the object replacement character U+FFFC count too, and one such unit in a shaped
// cluster is enough to flag the run.
bool IsRightToLeftUnit(char16_t u) {
  return (u >= 0x590 && u <= 0x77F) || (u >= 0x202A && u <= 0x202E) || (u >= 0xFB1D && u <= 0xFDFF) ||
         (u >= 0xFE70 && u <= 0xFEFC) || u == 0xFFFC;
}

// Used for simple units read backwards, so that an opening bracket still opens towards the text it
// encloses. Other units come back unchanged.
char16_t Partner(char16_t u) {
  switch (u) {
    case u'(': return u')';
    case u')': return u'(';
    case u'<': return u'>';
    case u'>': return u'<';
    case u'[': return u']';
    case u']': return u'[';
    case u'{': return u'}';
    case u'}': return u'{';
    default: return u;
  }
}

// Empty boxes are skipped and an empty total is replaced rather than merged, so the coordinates of
// a box without area never stretch the ink bounds.
void UniteInto(TRect* bounds, const TRect& box) {
  if (box.IsEmpty()) return;
  if (bounds->IsEmpty())
    *bounds = box;
  else
    bounds->Union(box);
}

TRect Offset(const TRect& r, int32_t dx, int32_t dy) {
  if (r.IsEmpty()) return r;
  // Saturating: pens far out keep their boxes at the edge of the range.
  return TRect(VornBase::SatAdd(r.iLeft, dx), VornBase::SatAdd(r.iTop, dy),
               VornBase::SatAdd(r.iRight, dx), VornBase::SatAdd(r.iBottom, dy));
}

}  // namespace

// ---- the pen ----

TLayoutPen::TLayoutPen(int32_t x, int32_t y, const MPath* path, int32_t orientation,
                       const TTransform& rotation, const TTransform& styleRotation)
    : iOriginX(x), iOriginY(y), iOrientation(orientation), iRotation(rotation),
      iStyleRotation(styleRotation), iGlyphTransform(styleRotation), iPath(path) {
  // Positions are kept as 16.16 in 64 bits, so a full 32-bit pixel origin can be shifted without
  // loss.
  iStartX = iEndX = int64_t(x) << 16;
  iStartY = iEndY = int64_t(y) << 16;
}

// The pen owns the flattened path, which Advance creates on first need; without a path it stays
// null.
TLayoutPen::~TLayoutPen() { delete iFlat; }

// Maps a distance along a straight baseline to a 16.16 position. Orientations 0 to 3 run right,
// down, left and up; other values follow iRotation. The path is not consulted, so callers on a
// path use the start and end points that Advance stored.
void TLayoutPen::PointAt(int64_t along, int64_t* px, int64_t* py) const {
  const int64_t ox = int64_t(iOriginX) << 16, oy = int64_t(iOriginY) << 16;
  switch (iOrientation) {
    case 0: *px = ox + along; *py = oy; return;
    case 1: *px = ox; *py = oy + along; return;
    case 2: *px = ox - along; *py = oy; return;
    case 3: *px = ox; *py = oy - along; return;
    default: {
      // Along the rotation's image of +x.
      const int64_t a = iRotation.iA, b = iRotation.iB;
      *px = ox + ((along * a) >> 16);
      *py = oy + ((along * b) >> 16);
      return;
    }
  }
}

// Off a path the cluster spans the old and new accumulated distance. On a path it is set on the
// edge that holds its middle, where iDistance counts from the start of the current edge and iAcc
// over the whole line. The result is 0, an error, or KErrTruncated once the path is used up.
int32_t TLayoutPen::Advance(TFixed amount, const TRect& box) {
  iMoved = false;
  if (!iPath) {
    PointAt(iAcc, &iStartX, &iStartY);
    iAcc += amount;
    PointAt(iAcc, &iEndX, &iEndY);
    return 0;
  }
  // The path is flattened on the first advance and kept for later ones, so a failure can be
  // returned here, which the constructor could not do.
  if (!iFlat) {
    int32_t err = 0;
    iFlat = NewFlatPath(&err, *iPath, 0, 0x4000, 0);
    if (!iFlat) return err ? err : KErrNoMemory;
  }
  if (iFlat->Count() == 0) return VornBase::KErrTruncated;
  // The middle decides the edge. With 10 pixels left on an edge of 100, a cluster of 30 has its
  // middle at 105, so it moves to the next edge with iDistance at -10 and begins before that edge
  // does.
  int64_t middle = iDistance + amount / 2;
  // The first call counts as a move although no edge was crossed, because iEdgeRotation has to be
  // set before the along step uses it. iStarted keeps later calls from repeating this while iAcc
  // is still 0.
  bool moved = iAcc == 0 && !iStarted;
  iStarted = true;
  while (middle > iFlat->Edge(iEdge).length) {
    middle -= iFlat->Edge(iEdge).length;
    iDistance -= iFlat->Edge(iEdge).length;
    ++iEdge;
    moved = true;
    if (iEdge >= iFlat->Count()) {
      // The index steps back to the last edge so that it stays valid if the pen is used again.
      iEdge = iFlat->Count() - 1;
      return VornBase::KErrTruncated;
    }
  }
  const TEdge& e = iFlat->Edge(iEdge);
  if (moved) {
    TTransform rotation;
    rotation.Rotate(VornBase::WrapSub(e.x1, e.x0), VornBase::WrapSub(e.y1, e.y0));
    if (!iLastBox.IsEmpty() && !box.IsEmpty() && iAcc != 0) {
      // The sine of the turn: the new rotation after the inverse of the old.
      TTransform inverse;
      // For a pure rotation the inverse is the transpose, so changing the signs of B and C is
      // enough.
      inverse.Set(iEdgeRotation.iA, -iEdgeRotation.iB, -iEdgeRotation.iC, iEdgeRotation.iD, 0, 0);
      TTransform turn = rotation;
      turn.Concat(inverse);
      const TFixed s = turn.iB;
      TFixed allowance;
      // A negative sine turns the baseline upwards and brings the tops of neighbouring glyphs
      // together; a positive one does so with their bottoms. The part both boxes share, times the
      // sine, is added as a gap: tops of -10 and -8 with a sine of -0.5 give 8 * 0.5 = 4 pixels.
      if (s < 0) {
        int32_t top = iLastBox.iTop > box.iTop ? iLastBox.iTop : box.iTop;
        // A box wholly on the other side of the baseline cannot collide on this side, so the
        // shared height is held at zero and no gap is added.
        if (top > 0) top = 0;
        allowance = VornBase::FixMul(VornBase::WrapShl(top, 16), s);
      } else {
        int32_t bottom = iLastBox.iBottom < box.iBottom ? iLastBox.iBottom : box.iBottom;
        if (bottom < 0) bottom = 0;
        allowance = VornBase::FixMul(VornBase::WrapShl(bottom, 16), s);
      }
      iDistance += allowance;
      iAcc += allowance;
    }
    iEdgeRotation = rotation;
    iGlyphTransform = rotation;
    iGlyphTransform.Concat(iStyleRotation);
    // Tells Layout that the glyphs of this cluster must be fetched again under the new rotation.
    iMoved = true;
  }
  // Distances below zero or beyond the edge length simply extend the edge's straight line, which
  // clusters overhanging a corner rely on.
  auto along = [&](int64_t d, int64_t* x, int64_t* y) {
    *x = int64_t(e.x0) + ((d * iEdgeRotation.iA) >> 16);
    *y = int64_t(e.y0) + ((d * iEdgeRotation.iB) >> 16);
  };
  along(iDistance, &iStartX, &iStartY);
  iDistance += amount;
  iAcc += amount;
  along(iDistance, &iEndX, &iEndY);
  // Kept for the next turn, whose gap depends on the boxes on both sides of the corner.
  iLastBox = box;
  return 0;
}

// ---- the run ----

TLayoutRun::TLayoutRun(CRenderingEngine* engine, CGraphicsContext* context, TFontHandle* font,
                       CTypeface* typeface, const VornBase::TString& text,
                       const TLayoutOptions& options, const TLayoutStyle& style, int32_t limit)
    : iContext(context), iFont(font), iTypeface(typeface),
      iCaches(engine->Caches()), iText(text.Data()), iLength(text.Length()),
      iOptions(options), iStyle(style), iFontShaping(font) {
  // The caches stay unpurged while the run holds glyphs (a family loaded
  // from inside the layout cannot take them away).
  iCaches->Hold();
  iReverse = options.direction == KDirectionRightToLeft;
  // The window is clamped into the text and its end is never before its start, so start 5 with end
  // 3 becomes the empty window 5..5.
  int32_t start = options.start < 0 ? 0 : options.start > iLength ? iLength : options.start;
  int32_t end = options.end > iLength ? iLength : options.end < start ? start : options.end;
  iReplacement = engine->ReplacementChar();
  iEllipsis = engine->EllipsisChar();
  iMaskChar = engine->MaskChar() == KNone ? u'*' : engine->MaskChar();
  // The ellipses are given out by NextCluster: the leading one before the first unit, the trailing
  // one after the last. Neither counts as a consumed unit.
  if (options.truncation == KTruncateEllipsisBefore) iLeading = iEllipsis;
  if (options.truncation == KTruncateEllipsisAfter) iTrailing = iEllipsis;
  // Context for the shapers: up to 12 units beyond the window on the side
  // read last, unless an ellipsis is pending there.
  iContextStart = start;
  // The context may reach past the window while the units to be shaped do not. With a length of
  // 100, an end of 50 gives context up to 62 and an end of 95 gives context up to 100.
  iContextEnd = end;
  if (iReverse && iLeading == KNone) iContextStart = start > 12 ? start - 12 : 0;
  if (!iReverse && iTrailing == KNone) iContextEnd = iLength - end > 12 ? end + 12 : iLength;
  // Units beyond the limit come after the window.
  if (limit < end - start) {
    // The window is cut to the first units in reading order and the rest is deferred. For units
    // 0..10 and a limit of 4, forward reading takes 0..4 and then 4..10, reverse reading 6..10 and
    // then 0..6. No cluster can therefore straddle the limit, and Layout still sees the first one
    // beyond it.
    if (iReverse) {
      iDeferStart = start;
      iDeferEnd = end - limit;
      start = end - limit;
    } else {
      iDeferStart = start + limit;
      iDeferEnd = end;
      end = start + limit;
    }
  }
  iWinStart = start;
  iWinEnd = end;
  iCursor = iReverse ? end : start;
  // With a null set IsSimple accepts every unit, so each becomes a cluster of its own and the
  // shaper code is never reached.
  iShapers = options.shapeComplex ? engine->ShaperSet() : nullptr;
  iKerning = style.kerning != 0;
  iShowControls = options.showControls != 0;
  iMask = options.mask != 0;
  iTransformed = !typeface->iCurrent.transform.IsIdentity();
}

TLayoutRun::~TLayoutRun() {
  // The shaping runs given to the set point at iFontShaping, a member of this object, so the set
  // has to let go before the member dies.
  if (iShapers) iShapers->Unbind();
  iCaches->Unhold();
}

// CJK units from U+3400 to U+9FAF bypass the shapers even under a case transform; units below 0xAB
// do so only without one, since changing case is left to the shaper set.
bool TLayoutRun::IsSimple(char16_t u) const {
  if (!iShapers) return true;
  if (u >= 0x3400 && u <= 0x9FAF) return true;
  return u < 0xAB && iStyle.caseTransform == 0;
}

// Gives out, in this order, the leading ellipsis, the window's simple and shaped clusters, the
// deferred window and the trailing ellipsis, then returns KErrEnd. A dropped unit still returns 0,
// with consumed set and no codes, so that the unit counts stay right.
int32_t TLayoutRun::NextCluster(TLayoutCluster* c) {
  c->Reset();
  // The offset is the number of units consumed before this cluster; Layout hands it to the sink as
  // the position of the stop.
  c->offset = iConsumed;
  if (iLeading != KNone) {
    c->shaped.Append(iLeading);
    iLeading = KNone;
    return 0;
  }
  for (;;) {
    if (iSimpleLeft == 0 && iComplexLeft == 0) {
      const bool used = iReverse ? iCursor <= iWinStart : iCursor >= iWinEnd;
      if (used) {
        // Both bounds are zeroed on the switch, so the deferred window is entered once and the
        // next exhaustion goes on to the trailing ellipsis.
        if (iDeferEnd > iDeferStart) {
          iWinStart = iDeferStart;
          iWinEnd = iDeferEnd;
          iDeferStart = iDeferEnd = 0;
          iCursor = iReverse ? iWinEnd : iWinStart;
          continue;
        }
        if (iTrailing != KNone) {
          c->shaped.Append(iTrailing);
          iTrailing = KNone;
          return 0;
        }
        return VornBase::KErrEnd;
      }
      // Scan runs only with units left in the window and then leaves at least one of the two
      // counts above zero, so the loop makes progress.
      const int32_t e = Scan();
      if (e) return e;
    }
    if (iSimpleLeft > 0) {
      --iSimpleLeft;
      // Reading backwards, the cursor stands just behind the next unit, hence the decrement before
      // the access.
      char16_t u = iReverse ? iText[--iCursor] : iText[iCursor++];
      ++iConsumed;
      c->consumed = 1;
      if (iReverse) u = Partner(u);
      if (u == 0xAD) return 0;  // no glyph
      if (u == u'\t') {
        c->isTab = true;
        c->shaped.Append(u);
      } else if (u < 0x20 && !iShowControls) {
        return 0;
      } else {
        c->shaped.Append(u);
        c->isSpace = u == u' ';
      }
      // The space and tab marks are dropped as well, so a masked space gets no word spacing and a
      // masked tab is as wide as the mask glyph instead of jumping to a tab stop.
      if (iMask && c->shaped.count) {
        c->shaped.count = 0;
        c->shaped.Append(iMaskChar);
        c->isSpace = false;
        c->isTab = false;
      }
      return 0;
    }
    // The complex run through the shaper set.
    int32_t consumed = 0;
    if (!iShapers->Next(&consumed, &c->shaped, &c->pending)) {
      // The set has used up its run: whatever is left of it counts consumed.
      if (iComplexLeft > 0) {
        iCursor += iReverse ? -iComplexLeft : iComplexLeft;
        iConsumed += iComplexLeft;
        iComplexLeft = 0;
      }
      continue;
    }
    // Keeps the cursor inside the run that Scan measured, whatever count the set reports.
    if (consumed > iComplexLeft) consumed = iComplexLeft;
    // The lowest index of the consumed units in either direction, so the loop below can always
    // count upwards.
    const int32_t from = iReverse ? iCursor - consumed : iCursor;
    for (int32_t i = 0; i < consumed; ++i)
      if (IsRightToLeftUnit(iText[from + i])) iRightToLeft = true;
    iCursor += iReverse ? -consumed : consumed;
    iComplexLeft -= consumed;
    iConsumed += consumed;
    c->consumed = consumed;
    // The pending form is the fallback that PlaceCluster turns to when a glyph of the shaped form
    // is missing.
    c->hasPending = c->pending.count > 0;
    c->fromShaper = true;
    if (c->shaped.count == 1) {
      const int32_t u = c->shaped.codes[0];
      if (u == 0xAD || (!iShowControls && !VornBase::IsPrintableChar(u))) {
        c->shaped.count = 0;
        c->hasPending = false;
        return 0;
      }
      c->isSpace = u == 0x20;
      c->isTab = u == 0x09;
    }
    if (iMask && c->shaped.count) {
      c->shaped.count = 0;
      c->shaped.Append(iMaskChar);
      c->hasPending = false;
      c->isSpace = c->isTab = false;
    }
    return 0;
  }
}

// Splits the text at the cursor into a stretch of simple units and the complex stretch after it.
// The set is prepared for the complex part at once, although NextCluster gives out the simple
// units first. For three simple units followed by two complex ones the counts are 2 and 3, as the
// last simple unit joins the complex run.
int32_t TLayoutRun::Scan() {
  if (!iReverse) {
    int32_t p = iCursor;
    while (p < iWinEnd && IsSimple(iText[p])) ++p;
    int32_t q = p;
    while (q < iWinEnd && !IsSimple(iText[q])) ++q;
    if (p > iCursor && q > p) --p;  // a base travels with its marks
    iSimpleLeft = p - iCursor;
    iComplexLeft = q - p;
    if (iComplexLeft == 0) return 0;
    TShapingRun run{iText + iContextStart, iText + iContextEnd, iText + p, iText + q,
                    uint8_t(iOptions.direction >= KDirectionVisual ? 1 : 0), {}, iStyle.caseTransform,
                    &iFontShaping};
    return iShapers->Prepare(run, 0);
  }
  int32_t p = iCursor;
  while (p > iWinStart && IsSimple(iText[p - 1])) --p;
  int32_t q = p;
  while (q > iWinStart && !IsSimple(iText[q - 1])) --q;
  // Reading backwards, the base lies beyond the complex units, so the run grows by one unit
  // towards the window start. For one simple, two complex and one simple unit read from the end,
  // the counts are 1 simple and 3 complex.
  if (q < p && q > iWinStart) --q;  // the base before the marks joins them
  iSimpleLeft = iCursor - p;
  iComplexLeft = p - q;
  if (iComplexLeft == 0) return 0;
  // The simple units nearer the cursor are read first, then the complex
  // run before them, put into display order by the set.
  TShapingRun run{iText + iContextStart, iText + iContextEnd, iText + q, iText + p, 0, {},
                  iStyle.caseTransform, &iFontShaping};
  return iShapers->Prepare(run, 1);
}

// Tries the code, then the replacement character if allowed, then settles for an empty box. A
// missing glyph or typeface is reported through the flag, not as an error, so that text without a
// usable font can still be measured; other errors are returned.
int32_t TLayoutRun::FetchGlyph(int32_t code, bool allowReplacement, int32_t phaseX,
                               int32_t phaseY, TLayoutUnit* u, bool* missing) {
  *missing = false;
  int32_t err = 0;
  CGlyph* g = iFont->GetGlyph(&err, code, 1, phaseX, phaseY, 0);
  if (!g && err == KErrNoGlyph && allowReplacement && iReplacement != KNone)
    g = iFont->GetGlyph(&err, iReplacement, 1, phaseX, phaseY, 0);
  if (!g && (err == KErrNoGlyph || err == KErrNoTypeface)) {
    err = 0;
    *missing = true;
  }
  if (err) return err;
  u->glyph = g;
  if (g) {
    const TGlyphMetrics& m = g->iExtra ? *g->iExtra : g->iMetrics;
    u->advance = m.advance;
    u->box = TRect(m.xOffset, m.yOffset, VornBase::WrapAdd(m.xOffset, m.width),
                   VornBase::WrapAdd(m.yOffset, m.height));
    // A glyph without area, such as a space, keeps its advance but gets a cleared box, so it adds
    // nothing to the ink bounds.
    if (m.width <= 0 || m.height <= 0) u->box.Clear();
    u->hasInk = !u->box.IsEmpty();
    return 0;
  }
  // No glyph: an empty box of half the pixel size.
  int32_t m0 = iTypeface->iMetrics.iMetric[KMetricPixelSize];
  if (m0 <= 0) m0 = iFont->Spec().iSize;
  // Shifting by 15 instead of 16 halves the size while converting to 16.16. A size of 20 gives an
  // advance of 10 pixels and a box 9 wide and 10 high, leaving a column free between neighbouring
  // boxes; sizes below 2 give one pixel.
  const TFixed a = m0 < 2 ? 0x10000 : VornBase::WrapShl(m0, 15);
  const int32_t w = (a + 0xFFFF) >> 16;
  u->advance = a;
  u->box = TRect(0, -w, a > 0x10000 ? w - 1 : w, 0);
  u->hasInk = false;
  return 0;
}

// Fetches the glyphs, kerns them against each other and the previous cluster, and sets unit
// offsets, box and advance relative to the pen. The kerning to the previous cluster is returned
// apart from the advance, so the caller has to add it when moving the pen. The pen is only read,
// for tab stops and pixel fractions.
int32_t TLayoutRun::PlaceCluster(TLayoutCluster* c, const TLayoutPen& pen, bool first) {
  c->advance = 0;
  c->kerning = 0;
  c->box.Clear();
  c->absolute.Clear();
  if (c->shaped.count == 0) return 0;
  if (c->isTab) {
    const int32_t x = RoundPixels(pen.Accumulated());
    // Tab stops lie every 24 pixels from the start of the line: at 30 the advance is 24 - 6 = 18,
    // and exactly on a stop it is a full 24.
    c->advance = VornBase::WrapShl(24 - VornBase::FloorMod(x, 24), 16);
    c->units[0] = TLayoutUnit();
    // Without this the glyph after the tab would be kerned against the one before it.
    iPrevious = nullptr;
    return 0;
  }
  const TFixed pixelSize = iTypeface->iVerticalPixelSize;
  // While a pending form exists the replacement character is held back, so a missing glyph leads
  // to the other form first. Since the switch clears hasPending and allows replacement, the loop
  // runs at most twice.
  bool allowReplacement = !c->hasPending;
  for (;;) {
    bool retried = false;
    for (int32_t i = 0; i < c->shaped.count; ++i) {
      TLayoutUnit& u = c->units[i];
      u = TLayoutUnit();
      TFixed ox = 0, oy = 0;
      PlacementOffset(c->shaped.placements[i], pixelSize, &ox, &oy);
      int32_t phaseX = 0, phaseY = 0;
      if (iTransformed) {
        // The pen's 26.6 fraction relative to the nearest pixel.
        int64_t px, py;
        pen.PointAt(pen.Accumulated(), &px, &py);
        // The result lies between -32 and 31. 1.25 pixels gives 16, a quarter past pixel 1; 1.5
        // gives -32, half a pixel before pixel 2, which matches RoundPixels sending 1.5 to 2.
        auto phase = [](int64_t v) { return int32_t((((v >> 10) + 32) & 63) - 32); };
        phaseX = phase(px + ox);
        phaseY = phase(py + oy);
      }
      bool missing = false;
      const int32_t e = FetchGlyph(c->shaped.codes[i], allowReplacement, phaseX, phaseY, &u, &missing);
      if (e) return e;
      if (!missing) continue;
      if (c->hasPending && !allowReplacement) {
        // The loop starts over with the first unit, because the pending form may differ in both
        // codes and count.
        c->shaped = c->pending;
        c->hasPending = false;
        allowReplacement = true;
        retried = true;
        break;
      }
      // A later unit without a glyph takes over the whole cluster, so a single box is shown
      // instead of a partly drawn combination.
      if (i > 0) {
        // The cluster shrinks to the unit without glyph.
        c->units[0] = u;
        c->shaped.codes[0] = c->shaped.codes[i];
        c->shaped.placements[0] = TPlacement{0, 0, 0, 0};
        c->shaped.count = 1;
        break;
      }
    }
    if (!retried) break;
  }
  // Kerning against the previous glyph of the same typeface.
  const int32_t n = c->shaped.count;
  CGlyph* previous = iPrevious;
  TFixed shift = 0;
  for (int32_t i = 0; i < n; ++i) {
    TLayoutUnit& u = c->units[i];
    const TPlacement& p = c->shaped.placements[i];
    // Units with an offset of their own are left out, since kerning would disturb the position the
    // shaper chose.
    if (iKerning && u.glyph && previous && u.glyph->iTypeface == previous->iTypeface &&
        p.x == 0 && p.y == 0) {
      TFixed k = 0;
      if (u.glyph->iFlags & 4)
        k = u.glyph->KerningTo(previous);
      else if (previous->iFlags & 8)
        k = previous->ScaledKerningTo(u.glyph);
      // Kerning of the first unit moves the whole cluster and is kept apart; kerning of later
      // units only widens the cluster and adds up in shift.
      if (i == 0)
        c->kerning = k;
      else
        shift = VornBase::WrapAdd(shift, k);
    }
    u.x = shift;  // kerning inside the cluster, added to the placement below
    // A unit with a nonzero placement kind does not become the reference, so the next unit is
    // kerned against the glyph before it.
    if (u.glyph && (p.kind & KPlacementKindMask) == 0) previous = u.glyph;
  }
  if (n == 1) {
    c->advance = c->units[0].advance;
    c->box = c->units[0].box;
    c->units[0].x = 0;
    c->units[0].y = 0;
  } else {
    // The arrays hold KMaxUnits entries, so the unit count of a shaped cluster must not exceed
    // that.
    TPlacedUnit placed[TShapedCluster::KMaxUnits];
    for (int32_t i = 0; i < n; ++i) {
      placed[i].box = c->units[i].box;
      placed[i].advance = c->units[i].advance;
      placed[i].hasInk = c->units[i].hasInk;
    }
    TFixed advance = 0;
    PlaceClusterUnits(c->shaped, placed, pixelSize, iTypeface->iMetrics, &c->box, &advance);
    for (int32_t i = 0; i < n; ++i) {
      c->units[i].x = VornBase::WrapAdd(placed[i].x, c->units[i].x);
      c->units[i].y = placed[i].y;
    }
    c->advance = VornBase::WrapAdd(advance, shift);
    if (!c->box.IsEmpty() && shift) c->box.iRight = VornBase::WrapAdd(c->box.iRight, RoundPixels(shift));
  }
  // Ink without an advance would be overprinted by the next cluster, so the right edge of the box
  // serves as the advance.
  if (c->advance == 0 && !c->box.IsEmpty()) c->advance = VornBase::WrapShl(c->box.iRight, 16);
  // Ink left of the line start is pulled back in. With a left edge of -3, units and box move 3
  // pixels right and the advance grows by 3, so the following text keeps its distance.
  if (first && !iStyle.noBearingFix && !c->box.IsEmpty() && c->box.iLeft < 0) {
    const int32_t l = -c->box.iLeft;
    c->advance = VornBase::WrapAdd(c->advance, VornBase::WrapShl(l, 16));
    for (int32_t i = 0; i < n; ++i) c->units[i].x = VornBase::WrapAdd(c->units[i].x, VornBase::WrapShl(l, 16));
    c->box = Offset(c->box, l, 0);
  }
  // The kerning moves the whole cluster.
  if (c->kerning) {
    // The advance is left alone here because Layout adds the kerning to the pen movement itself;
    // adding it in both places would count it twice.
    for (int32_t i = 0; i < n; ++i) c->units[i].x = VornBase::WrapAdd(c->units[i].x, c->kerning);
    c->box = Offset(c->box, RoundPixels(c->kerning), 0);
  }
  // The last unit that has a glyph becomes the kerning partner of the next cluster. If there is
  // none, the partner is cleared, so no pair is kerned across a missing glyph.
  for (int32_t i = n - 1; i >= 0; --i) {
    if (c->units[i].glyph) {
      iPrevious = c->units[i].glyph;
      break;
    }
    if (i == 0) iPrevious = nullptr;
  }
  c->firstGlyph = nullptr;
  for (int32_t i = 0; i < n && !c->firstGlyph; ++i) c->firstGlyph = c->units[i].glyph;
  return 0;
}

// Uses the pen's start point, so it gives the position of this cluster only after Advance has been
// called for it.
void TLayoutRun::Absolute(TLayoutCluster* c, const TLayoutPen& pen) {
  const int32_t x = RoundPixels(pen.StartX()), y = RoundPixels(pen.StartY());
  c->absolute = c->box;
  if (c->absolute.IsEmpty()) return;
  if (iTypeface->iOrientation == 0 && !pen.OnPath()) {
    c->absolute = Offset(c->box, x, y);
    return;
  }
  // A turned baseline: the box corners through the turn.
  const TTransform& t = pen.OnPath() ? pen.GlyphTransform() : iTypeface->iRotation;
  // The extremes start reversed so that the first corner sets all four. All corners are needed
  // because a turn can make any of them the outermost.
  int32_t l = 0x7FFFFFFF, tp = 0x7FFFFFFF, r = INT32_MIN, b = INT32_MIN;
  const int32_t cx[2] = {c->box.iLeft, c->box.iRight}, cy[2] = {c->box.iTop, c->box.iBottom};
  for (int32_t i = 0; i < 2; ++i)
    for (int32_t j = 0; j < 2; ++j) {
      VornBase::TPoint p;
      t.TransformPoint(&p, cx[i], cy[j]);
      if (p.iX < l) l = p.iX;
      if (p.iY < tp) tp = p.iY;
      if (p.iX > r) r = p.iX;
      if (p.iY > b) b = p.iY;
    }
  c->absolute = TRect(VornBase::SatAdd(l, x), VornBase::SatAdd(tp, y), VornBase::SatAdd(r, x),
                      VornBase::SatAdd(b, y));
}

// Draws the units at the pen's start point, so like Absolute it has to follow Advance. Without a
// context nothing is drawn, and text is measured by the same path.
int32_t TLayoutRun::DrawCluster(const TLayoutCluster& c, const TLayoutPen& pen) {
  if (!iContext) return 0;
  for (int32_t i = 0; i < c.shaped.count; ++i) {
    const TLayoutUnit& u = c.units[i];
    int64_t ux = u.x, uy = u.y;
    if (iTypeface->iOrientation != 0 || pen.OnPath()) {
      const TTransform& t = pen.OnPath() ? pen.GlyphTransform() : iTypeface->iRotation;
      TFixed fx = TFixed(ux), fy = TFixed(uy);
      TTransform turn = t;
      // Only the direction of the offset may turn; the position comes from the pen, so a
      // translation in the matrix would be added on top of it.
      turn.iTx = turn.iTy = 0;
      turn.Apply(&fx, &fy);
      ux = fx;
      uy = fy;
    }
    const int32_t x = RoundPixels(pen.StartX() + ux), y = RoundPixels(pen.StartY() + uy);
    int32_t e = 0;
    if (u.glyph) {
      e = u.glyph->Draw(iContext, x, y);
      // Keeps the largest underline value of the glyphs drawn so far; Layout passes it to
      // DrawDecorations and resets it at each new path segment.
      if (u.glyph->iUnderline > iUnderline) iUnderline = u.glyph->iUnderline;
    } else if (!u.box.IsEmpty() && !c.isTab) {
      // Stands in for a missing glyph. A glyphless unit with an empty box draws nothing.
      e = iContext->FillRect(Offset(u.box, x, y), 1);
    }
    if (e) return e;
  }
  return 0;
}

// ---- the driver ----

namespace {

// Everything LayoutText changes on the handle and must undo.
struct TLayoutCleanup {
  // The destructor runs on each return from Layout, the early ones included. Layout declares this
  // object before the run and the pen, so those are gone before the null face they may refer to is
  // deleted.
  TFontHandle* font;
  VornBase::TFontSpec spec;
  bool specChanged = false;
  CNullTypeface* nullFace = nullptr;
  CGraphicsContext* context = nullptr;
  ~TLayoutCleanup() {
    if (specChanged) {
      // Exactly the font spec the caller gave (SetSpec would clamp its size).
      font->SetSpec(spec);
      font->iSpec.iSize = spec.iSize;
    }
    delete nullFace;
    // The context is stored only after BeginDraw has succeeded, so EndDraw is not called for a
    // drawing that never began.
    if (context) context->EndDraw();
  }
};

// Gives the distance in pixels from the requested position to the baseline, positive downwards.
// With an ascent of 16 and a descent of 4, case 2 puts the baseline 16 below, case 1 puts it 4
// above, and case 4 gives 16 - 10 = 6, which centres the line on the position. Unknown values
// shift nothing.
int32_t BaselineShift(const TLayoutStyle& s, const VornBase::TFontMetrics& fm) {
  const int32_t* m = fm.iMetric;
  switch (s.baselineShift) {
    case 1: case 7: return -m[KMetricDescent];
    case 2: case 6: return m[KMetricAscent];
    case 3: return m[KMetricAscent] / 2;
    case 4: return m[KMetricAscent] - (m[KMetricAscent] + m[KMetricDescent]) / 2;
    case 5: return m[KMetricAscent] / 3;
    case 8: return m[KMetricAscent] + m[KMetricEmboldenWidth];
    case 9:
      return m[KMetricAscent] + m[KMetricEmboldenWidth] -
             (m[KMetricPixelSize] + m[KMetricEmboldenWidth]) / 2;
    case 10: return -m[KMetricDescent] - m[KMetricExtraDescent];
    default: return 0;
  }
}

}  // namespace

namespace {

int32_t Layout(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
               TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
               const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
               MLayoutSink* sink, bool scaled);

}  // namespace

// Takes widths, spacings and decoration lengths in unscaled pixels; Layout multiplies them by the
// typeface's residual transform.
int32_t LayoutText(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                   TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                   const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
                   MLayoutSink* sink) {
  return Layout(engine, err, context, font, text, x, y, options, metrics, decorations, sink, false);
}

// Differs from LayoutText only in the last argument: the lengths in the options are used as given,
// without being scaled by the residual transform.
int32_t LayoutTextScaled(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                         TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                         const TLayoutOptions* options, TLayoutMetrics* metrics,
                         uint32_t decorations, MLayoutSink* sink) {
  return Layout(engine, err, context, font, text, x, y, options, metrics, decorations, sink, true);
}

namespace {

// Each cluster is fetched, placed, passed by the pen, tested against the limits and then drawn, in
// that order, because each step needs the result of the one before. The return value is the end of
// the accepted text in pixels. Stopping at a width or character limit is no error and shows only
// in the metrics.
int32_t Layout(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
               TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
               const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
               MLayoutSink* sink, bool scaled) {
  *err = 0;
  // Cleared ahead of the early returns, so empty text or a missing font does not leave old values
  // with the caller.
  if (metrics) metrics->Clear();
  if (text.Length() < 1) return 0;
  if (!engine || !font) {
    *err = KErrNoEngine;
    return 0;
  }
  // Options and style are copied because scaling and defaults change them below; the caller's
  // structures stay as they were.
  TLayoutOptions opts = options ? *options : TLayoutOptions();
  if (opts.truncation < 0 || opts.truncation > KTruncateEllipsisAfter) opts.truncation = 0;
  TLayoutStyle style = opts.style ? *opts.style : TLayoutStyle();
  TLayoutCleanup cleanup{font, font->Spec()};

  CTypeface* typeface = font->Typeface();
  if (!typeface) {
    cleanup.nullFace = new CNullTypeface(engine);
    if (!cleanup.nullFace) {
      *err = KErrNoMemory;
      return 0;
    }
    typeface = cleanup.nullFace;
    typeface->Prepare(engine, font->Spec(), font->Stamp());
  }

  // A scaled instance scales the lengths given in pixels.
  if (options && !scaled && !typeface->iResidual.IsIdentity()) {
    // Sending (1, 1) through the residual transform yields the horizontal and vertical factors for
    // the lengths.
    TFixed xs = 0x10000, ys = 0x10000;
    typeface->iResidual.Apply(&xs, &ys);
    // The range check leaves "unlimited" and widths below 1 untouched. A width of 100 with a
    // factor of 0x18000 becomes 150.
    if (opts.maxWidth >= 1 && opts.maxWidth <= 0x7FFFFFFE) opts.maxWidth = VornBase::FixMul(opts.maxWidth, xs);
    opts.letterSpacing = VornBase::FixMul(opts.letterSpacing, xs);
    // Mode 3 is a multiple of the font's own maximum advance and not a pixel length, so it is not
    // scaled.
    if (style.wordSpacingMode == 1 || style.wordSpacingMode == 2)
      style.wordSpacing = VornBase::FixMul(style.wordSpacing, xs);
    VornBase::TPoint a, b;
    typeface->iResidual.TransformPoint(&a, style.fitRect.left, style.fitRect.top);
    typeface->iResidual.TransformPoint(&b, style.fitRect.right, style.fitRect.bottom);
    style.fitRect = TFitRect{a.iX, a.iY, b.iX, b.iY};
    style.decorationThickness = VornBase::FixMul(style.decorationThickness, ys);
    style.decorationPosition = VornBase::FixMul(style.decorationPosition, ys);
  }
  // The functions called below have to see the scaled copy, not the caller's style.
  opts.style = &style;

  if (style.fit) {
    cleanup.specChanged = false;
    return LayoutFitted(engine, err, context, font, text, x, y, opts, metrics, decorations);
  }
  if (opts.truncation >= KTruncateStart && opts.truncation <= KTruncateStartSilent)
    return LayoutTruncated(engine, err, context, font, text, x, y, opts, metrics, decorations, sink);

  // Baseline shift and rotation.
  const int32_t shift = BaselineShift(style, typeface->iMetrics);
  if (shift != 0) {
    // On a path or at a free angle no single page offset is right for the whole line, so the shift
    // goes into the font transform and turns with the glyphs.
    if (style.path || typeface->iOrientation == 4) {
      VornBase::TFontSpec s = font->Spec();
      TTransform t;
      t.Set(0x10000, 0, 0, 0x10000, 0, VornBase::WrapShl(shift, 16));
      s.iTransform.Concat(t);
      font->SetSpec(s);
      cleanup.specChanged = true;
    } else {
      // At quarter turns the shift is applied across the baseline: for text running down the page,
      // "below the baseline" is towards smaller x.
      switch (typeface->iOrientation) {
        case 0: y = VornBase::WrapAdd(y, shift); break;
        case 1: x = VornBase::WrapSub(x, shift); break;
        case 2: y = VornBase::WrapSub(y, shift); break;
        default: x = VornBase::WrapAdd(x, shift); break;
      }
    }
  }
  TTransform styleRotation;
  if (style.rotation) {
    TFixed s, c;
    VornBase::FixSinCos(VornBase::FixMul(style.rotation, 1144), &s, &c);
    styleRotation.Set(c, s, -s, c, 0, 0);
    VornBase::TFontSpec spec = font->Spec();
    spec.iTransform.Concat(styleRotation);
    font->SetSpec(spec);
    cleanup.specChanged = true;
  }
  if (cleanup.specChanged && !cleanup.nullFace) {
    // A changed spec can select another typeface, so the pointer, metrics and orientation have to
    // be read again before they are used further down.
    typeface = font->Typeface();
    if (!typeface) {
      cleanup.nullFace = new CNullTypeface(engine);
      if (!cleanup.nullFace) {
        *err = KErrNoMemory;
        return 0;
      }
      typeface = cleanup.nullFace;
    }
  }
  if (cleanup.nullFace) typeface->Prepare(engine, font->Spec(), font->Stamp());
  // Saved before the loop changes the spec, because each new path edge builds its transform from
  // this one.
  const TTransform residual = typeface->iResidual;

  // Width test and character limit.
  const int32_t orientation = typeface->iOrientation;
  int32_t widthMode = 0;
  // Only horizontal text off a path is tested for width. Mode 1 looks at the advance alone, mode 2
  // also at the ink.
  if (!style.path && opts.maxWidth != KUnlimited && orientation == 0) widthMode = style.advanceOnly ? 1 : 2;
  const int32_t length = text.Length();
  const int32_t start = opts.start < 0 ? 0 : opts.start > length ? length : opts.start;
  const int32_t end = opts.end > length ? length : opts.end < start ? start : opts.end;
  int32_t limit = opts.maxChars;
  // If text lies beyond the window in reading direction, the window size caps the limit: for 10
  // units, a window of 2..6 and no maximum, it becomes 4. A window reaching the end of the text
  // leaves maxChars as it is.
  if (end < length || (opts.direction == KDirectionRightToLeft && start > 0))
    limit = opts.maxChars < end - start ? opts.maxChars : end - start;
  if (limit < 0) limit = 0;
  const bool limited = limit != KUnlimited;
  const bool decorationsFollowBounds = opts.decorateBounds && !style.path && orientation == 0;

  // Lets the code below fill metrics without asking whether the caller wants them.
  TLayoutMetrics local;
  TLayoutMetrics& m = metrics ? *metrics : local;
  m.Clear();
  if (sink) sink->Begin();

  if (context) {
    const int32_t e = context->BeginDraw();
    if (e) {
      *err = e;
      return 0;
    }
    cleanup.context = context;
  }

  TLayoutRun run(engine, context, font, typeface, text, opts, style, limit);
  TLayoutPen pen(x, y, style.path, orientation, typeface->iRotation, styleRotation);
  if (style.path && style.pathStart > 0) {
    // Moves the pen to the start offset on the path. If that fails, the cluster loop is skipped,
    // but the metrics are still filled in.
    const int32_t e = pen.Advance(style.pathStart, TRect());
    if (e) *err = e;
  }

  // Word spacing.
  const bool wordSpacing = style.wordSpacingMode >= 1 && style.wordSpacingMode <= 3;
  TFixed spaceAdvance = 0;
  if (wordSpacing) {
    VornBase::TFontMetrics fm;
    fm.Clear();
    font->GetMetrics(&fm);
    // The value replaces the whole advance of a space, which is why letter spacing is included
    // here. Mode 1 gives an absolute width, mode 2 adds to the font's space, mode 3 takes a
    // fraction of the maximum advance.
    if (style.wordSpacingMode == 1)
      spaceAdvance = VornBase::WrapAdd(style.wordSpacing, opts.letterSpacing);
    else if (style.wordSpacingMode == 2)
      spaceAdvance = VornBase::WrapAdd(VornBase::WrapAdd(style.wordSpacing, opts.letterSpacing),
                                       VornBase::WrapShl(fm.iMetric[KMetricSpaceAdvance], 16));
    else
      spaceAdvance = VornBase::WrapAdd(
          VornBase::FixMul(style.wordSpacing, VornBase::WrapShl(fm.iMetric[KMetricMaxAdvance], 16)),
          opts.letterSpacing);
  }

  int32_t result = 0;
  int64_t remembered = 0;
  bool cut = false;
  int32_t laidOut = 0;
  bool firstCluster = true;
  bool afterTab = false;
  int64_t segmentStartX = int64_t(x) << 16, segmentStartY = int64_t(y) << 16;
  TLayoutCluster c;
  if (!*err) {
    for (;;) {
      int32_t r = run.NextCluster(&c);
      if (r == VornBase::KErrEnd) {
        // Units that the shaper set leaves over are counted as consumed without forming a cluster,
        // so the limit can be passed without the test further down ever seeing it.
        if (limited && run.Consumed() > limit) {
          pen.Advance(0, TRect());
          result = VornBase::KErrEnd;
        }
        break;
      }
      if (r) {
        *err = r;
        break;
      }
      r = run.PlaceCluster(&c, pen, firstCluster && c.shaped.count > 0);
      if (r) {
        *err = r;
        break;
      }
      // Taken before the pen moves: it is the position of the stop for the sink and the end of the
      // line if this cluster is rejected.
      const int64_t before = pen.Accumulated();
      const TFixed amount = wordSpacing && c.isSpace
                                ? spaceAdvance
                                : VornBase::WrapAdd(VornBase::WrapAdd(c.advance, c.kerning),
                                                    c.shaped.count ? opts.letterSpacing : 0);
      // Has to follow PlaceCluster, which supplies advance and box, and precede Absolute and
      // DrawCluster, which read the start point set here.
      r = pen.Advance(amount, c.box);
      if (r) {
        result = r;
        break;
      }
      if (pen.Moved() && style.path) {
        // A new path segment: its decorations end, the glyphs turn.
        if (decorations) {
          VornBase::TPoint s(RoundPixels(segmentStartX), RoundPixels(segmentStartY));
          VornBase::TPoint e(RoundPixels(pen.StartX()), RoundPixels(pen.StartY()));
          DrawDecorations(engine, context, typeface, &opts, decorations, s, e, &m.inkBounds,
                          run.Underline());
          run.ResetUnderline();
        }
        segmentStartX = pen.StartX();
        segmentStartY = pen.StartY();
        VornBase::TFontSpec spec = font->Spec();
        // Starting from the saved transform instead of the current spec keeps the rotations of
        // successive edges from adding up.
        spec.iTransform = residual;
        spec.iTransform.Concat(pen.GlyphTransform());
        font->SetSpec(spec);
        cleanup.specChanged = true;
        if (!cleanup.nullFace) {
          CTypeface* t = font->Typeface();
          if (t) {
            typeface = t;
            run.SetTypeface(t);
          }
        }
        // The glyphs fetched before belong to the old rotation, so the cluster is placed again
        // with the new typeface before it is measured and drawn.
        r = run.PlaceCluster(&c, pen, firstCluster && c.shaped.count > 0);
        if (r) {
          *err = r;
          break;
        }
      }
      if (limited && run.Consumed() > limit) {
        result = VornBase::KErrEnd;
        // The line ends where the rejected cluster would have begun, its kerning included.
        remembered = before + c.kerning;
        cut = true;
        break;
      }
      run.Absolute(&c, pen);
      // Bounds, ascent and descent are worked out in copies and stored only after drawing, so a
      // rejected cluster leaves no trace in the metrics.
      TRect bounds = m.inkBounds;
      UniteInto(&bounds, c.absolute);
      int32_t ascent = m.maxAscent, descent = m.maxDescent;
      if (c.firstGlyph) {
        if (c.firstGlyph->iAscent > ascent) ascent = c.firstGlyph->iAscent;
        if (c.firstGlyph->iDescent > descent) descent = c.firstGlyph->iDescent;
      }
      if (widthMode) {
        const int64_t after = pen.Accumulated();
        bool fits = RoundPixels(after) <= opts.maxWidth;
        // The first test catches ink beyond the right limit measured from x; the second also
        // counts ink that hangs out to the left.
        if (widthMode == 2 && !bounds.IsEmpty())
          fits = fits && VornBase::WrapSub(bounds.iRight, x) <= opts.maxWidth &&
                 bounds.Width() <= opts.maxWidth;
        if (!fits) {
          result = VornBase::KErrEnd;
          remembered = before + c.kerning;
          cut = true;
          break;
        }
      }
      // A stop describes the line just before this cluster, hence the old bounds and heights. The
      // first cluster has none, and the closing stop follows after the loop.
      if (sink && !firstCluster)
        sink->AddStop(RoundPixels(before), m.inkBounds, c.offset, m.maxAscent, m.maxDescent,
                      afterTab ? 1 : 0);
      r = run.DrawCluster(c, pen);
      if (r) {
        *err = r;
        break;
      }
      m.inkBounds = bounds;
      m.maxAscent = ascent;
      m.maxDescent = descent;
      if (run.RightToLeft()) m.flags |= KLayoutRightToLeft;
      laidOut = run.Consumed();
      afterTab = c.isTab;
      if (c.shaped.count || c.consumed) firstCluster = false;
    }
  }
  // A cluster that ended the loop early skipped the same line above, though its units may already
  // have set the flag.
  if (run.RightToLeft()) m.flags |= KLayoutRightToLeft;

  const int64_t total = pen.Accumulated();
  // For clusters of 10 pixels and a maximum width of 25, the third is rejected: total is 30 and
  // endAdvance is 20. The full advance reports the former, the end position the latter.
  const int64_t endAdvance = cut ? remembered : total;
  if (decorations && !*err &&
      (result == 0 || result == VornBase::KErrEnd || result == VornBase::KErrTruncated)) {
    VornBase::TPoint s, e;
    if (decorationsFollowBounds && !m.inkBounds.IsEmpty()) {
      s = VornBase::TPoint(m.inkBounds.iLeft, y);
      e = VornBase::TPoint(m.inkBounds.iRight, y);
    } else {
      int64_t ex, ey;
      if (style.path) {
        // After a cut the pen already stands behind the rejected cluster, so its start point is
        // the true end of the line.
        ex = cut ? pen.StartX() : pen.EndX();
        ey = cut ? pen.StartY() : pen.EndY();
      } else {
        pen.PointAt(endAdvance, &ex, &ey);
      }
      s = VornBase::TPoint(RoundPixels(segmentStartX), RoundPixels(segmentStartY));
      e = VornBase::TPoint(RoundPixels(ex), RoundPixels(ey));
    }
    // Receives the ink bounds by pointer, so it has to run before they go to the last stop.
    const int32_t de = DrawDecorations(engine, context, typeface, &opts, decorations, s, e,
                                       &m.inkBounds, run.Underline());
    if (de && !*err) *err = de;
  }

  // The metrics.
  int64_t endX, endY, fullX, fullY;
  if (style.path) {
    endX = cut ? pen.StartX() : pen.EndX();
    endY = cut ? pen.StartY() : pen.EndY();
    fullX = pen.EndX();
    fullY = pen.EndY();
  } else {
    pen.PointAt(endAdvance, &endX, &endY);
    pen.PointAt(total, &fullX, &fullY);
  }
  m.endX = VornBase::WrapSub(RoundPixels(endX), x);
  m.endY = VornBase::WrapSub(RoundPixels(endY), y);
  m.fullAdvanceX = VornBase::WrapSub(RoundPixels(fullX), x);
  m.fullAdvanceY = VornBase::WrapSub(RoundPixels(fullY), y);
  m.absEndX = RoundPixels(endX);
  m.absEndY = RoundPixels(endY);
  m.unitsConsumed = run.Consumed();
  // After a cut unitsConsumed still includes the rejected cluster, while this count stops at the
  // last one drawn.
  m.unitsLaidOut = cut ? laidOut : run.Consumed();
  if (limited && m.unitsLaidOut > limit) m.unitsLaidOut = limit;
  // Unlike the return value this keeps the fraction: 0x28000 is reported as 2.5.
  m.advance = double(endAdvance) / 65536.0;
  if (sink)
    sink->AddStop(RoundPixels(endAdvance), m.inkBounds, m.unitsLaidOut, m.maxAscent, m.maxDescent,
                  afterTab ? 1 : 0);
  // Running out of path is reported as an error, but only after the metrics are complete, so the
  // caller can still see how much text fitted.
  if (result == VornBase::KErrTruncated && !*err) *err = result;
  return RoundPixels(endAdvance);
}

}  // namespace

}  // namespace VornRender
