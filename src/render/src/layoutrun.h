// The layout driver's per-call state: the pen along a line or a path, and
// the run that hands out clusters, fetches and places their glyphs and
// draws them.
#pragma once
#include <cstdint>

#include "vornbase/geometry.h"
#include "vornrender/layout.h"
#include "vornrender/fontbasedshaper.h"
#include "vornrender/outlinetools.h"
#include "vornrender/shaper.h"

namespace VornRender {

class CRenderCaches;
class CShaperSet;

// One unit of a cluster as placed: its glyph (or none), its box relative
// to its own pen (pixels), its advance and its position relative to the
// cluster's pen (16.16).
struct TLayoutUnit {
  CGlyph* glyph = nullptr;
  VornBase::TRect box;
  VornBase::TFixed advance = 0;
  VornBase::TFixed x = 0, y = 0;
  bool hasInk = false;
};

struct TLayoutCluster {
  TShapedCluster shaped;
  TShapedCluster pending;
  bool hasPending = false;
  bool fromShaper = false;
  bool isTab = false;
  bool isSpace = false;
  int32_t consumed = 0;  // text units
  int32_t offset = 0;    // units consumed before it
  TLayoutUnit units[TShapedCluster::KMaxUnits];
  VornBase::TRect box;       // relative to the cluster's pen (pixels)
  VornBase::TRect absolute;  // absolute pixels
  VornBase::TFixed advance = 0;
  VornBase::TFixed kerning = 0;
  CGlyph* firstGlyph = nullptr;
  void Reset() {
    shaped.count = 0;
    pending.count = 0;
    hasPending = fromShaper = isTab = isSpace = false;
    consumed = 0;
    advance = kerning = 0;
    box.Clear();
    absolute.Clear();
    firstGlyph = nullptr;
  }
};

class TLayoutPen {
 public:
  TLayoutPen(int32_t x, int32_t y, const MPath* path, int32_t orientation,
             const VornBase::TTransform& rotation, const VornBase::TTransform& styleRotation);
  ~TLayoutPen();
  TLayoutPen(const TLayoutPen&) = delete;
  TLayoutPen& operator=(const TLayoutPen&) = delete;
  // Moves the pen; box: the cluster's box relative to its pen. 5 when the
  // path is used up.
  int32_t Advance(VornBase::TFixed amount, const VornBase::TRect& box);
  // The point `along` (16.16) from the origin on a straight baseline.
  void PointAt(int64_t along, int64_t* x, int64_t* y) const;
  int64_t Accumulated() const { return iAcc; }
  // Where the last advance started and ended (16.16 absolute).
  int64_t StartX() const { return iStartX; }
  int64_t StartY() const { return iStartY; }
  int64_t EndX() const { return iEndX; }
  int64_t EndY() const { return iEndY; }
  bool Moved() const { return iMoved; }
  bool OnPath() const { return iPath != nullptr; }
  const VornBase::TTransform& GlyphTransform() const { return iGlyphTransform; }

 private:
  int32_t iOriginX, iOriginY;
  int32_t iOrientation;
  VornBase::TTransform iRotation;
  VornBase::TTransform iStyleRotation;
  VornBase::TTransform iGlyphTransform;
  VornBase::TTransform iEdgeRotation;
  const MPath* iPath;
  TFlatPath* iFlat = nullptr;
  int32_t iEdge = 0;
  int64_t iDistance = 0;
  int64_t iAcc = 0;
  int64_t iStartX, iStartY, iEndX, iEndY;
  VornBase::TRect iLastBox;
  bool iMoved = false;
  bool iStarted = false;
};

class TLayoutRun {
 public:
  TLayoutRun(CRenderingEngine* engine, CGraphicsContext* context, TFontHandle* font,
             CTypeface* typeface, const VornBase::TString& text, const TLayoutOptions& options,
             const TLayoutStyle& style, int32_t limit);
  ~TLayoutRun();
  TLayoutRun(const TLayoutRun&) = delete;
  TLayoutRun& operator=(const TLayoutRun&) = delete;

  // 0, 8 at the end of the text, or an error.
  int32_t NextCluster(TLayoutCluster* cluster);
  int32_t FetchGlyph(int32_t code, bool allowReplacement, int32_t phaseX, int32_t phaseY,
                     TLayoutUnit* unit, bool* missing);
  int32_t PlaceCluster(TLayoutCluster* cluster, const TLayoutPen& pen, bool first);
  // The cluster's absolute box at the pen's start point.
  void Absolute(TLayoutCluster* cluster, const TLayoutPen& pen);
  int32_t DrawCluster(const TLayoutCluster& cluster, const TLayoutPen& pen);

  int32_t Consumed() const { return iConsumed; }
  bool RightToLeft() const { return iRightToLeft; }
  int32_t Underline() const { return iUnderline; }
  void ResetUnderline() { iUnderline = 0; }
  void SetTypeface(CTypeface* t) {
    iTypeface = t;
    iTransformed = !t->iCurrent.transform.IsIdentity();
  }

 private:
  bool IsSimple(char16_t u) const;
  int32_t Scan();

  CGraphicsContext* iContext;
  TFontHandle* iFont;
  CTypeface* iTypeface;
  CRenderCaches* iCaches;
  const char16_t* iText;
  int32_t iLength;
  const TLayoutOptions& iOptions;
  const TLayoutStyle& iStyle;
  // The typefaces' own shapers, offered every complex run first.
  CFontBasedShaperProvider iFontShaping;
  CShaperSet* iShapers = nullptr;
  bool iReverse = false;
  int32_t iWinStart = 0, iWinEnd = 0;
  int32_t iDeferStart = 0, iDeferEnd = 0;
  int32_t iContextStart = 0, iContextEnd = 0;
  int32_t iCursor = 0;
  int32_t iSimpleLeft = 0;
  int32_t iComplexLeft = 0;
  int32_t iConsumed = 0;
  int32_t iReplacement = 0xFFFF;
  int32_t iEllipsis = 0x2026;
  int32_t iMaskChar = '*';
  int32_t iLeading = 0xFFFF;
  int32_t iTrailing = 0xFFFF;
  CGlyph* iPrevious = nullptr;
  int32_t iUnderline = 0;
  bool iKerning = true;
  bool iShowControls = true;
  bool iMask = false;
  bool iTransformed = false;
  bool iRightToLeft = false;
};

}  // namespace VornRender
