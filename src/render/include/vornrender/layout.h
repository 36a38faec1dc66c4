// Text layout: one piece of UTF-16 text laid out on one line with one font
// handle. The single engine behind drawing, measuring, hit testing and
// outline collection: clusters from the shaper set, glyphs through the
// font handle, kerning, spacing, tabs and shaper offsets, a pen along a
// line or a path, width and character limits, truncation, fitting,
// decorations, and the cluster stops reported to a sink.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/fixed.h"
#include "vornbase/geometry.h"
#include "vornbase/strings.h"
#include "vornrender/fonthandle.h"
#include "vornrender/graphicscontext.h"
#include "vornrender/path.h"

namespace VornRender {

class CRenderingEngine;

// Fit rectangle of a style: left, top, right, bottom in pixels.
struct TFitRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct TLayoutStyle {
  const MPath* path = nullptr;          // lay the text along a path (pixels); none: a line
  VornBase::TFixed pathStart = 0;       // distance along the path at which the text starts
  int32_t baselineShift = 0;            // 0-10
  VornBase::TFixed rotation = 0;        // degrees
  VornBase::TFixed wordSpacing = 0;
  int32_t wordSpacingMode = 0;          // 0 none, 1, 2, 3
  uint8_t kerning = 1;
  uint8_t noBearingFix = 0;
  uint8_t pad0[2] = {};
  int32_t caseTransform = 0;
  uint8_t fit = 0;
  uint8_t pad1[3] = {};
  TFitRect fitRect;
  uint32_t decorationColour = 0xFFFFFFFF;  // top byte 0xFF: the current foreground colour
  VornBase::TFixed decorationThickness = 0;
  uint8_t decorationPositionSet = 0;
  uint8_t pad2[3] = {};
  VornBase::TFixed decorationPosition = 0;
  uint8_t advanceOnly = 0;
  uint8_t pad3[3] = {};
};

enum : int32_t {
  KDirectionLogical = 0,
  KDirectionRightToLeft = 1,
  KDirectionVisual = 2,
  KDirectionVisualDefault = 3,
};

enum : int32_t {
  KTruncateNone = 0,
  KTruncateStart = 1,
  KTruncateEnd = 2,
  KTruncateStartSilent = 3,
  KTruncateEllipsisBefore = 4,
  KTruncateEllipsisAfter = 5,
};

struct TLayoutOptions {
  int32_t maxWidth = 0x7FFFFFFF;
  int32_t maxChars = 0x7FFFFFFF;
  int32_t direction = KDirectionVisualDefault;
  int32_t truncation = KTruncateNone;
  VornBase::TFixed letterSpacing = 0;
  int32_t start = 0;
  int32_t end = 0x7FFFFFFF;
  TLayoutStyle* style = nullptr;
  uint8_t shapeComplex = 1;
  uint8_t showControls = 1;
  uint8_t decorateBounds = 1;
  uint8_t mask = 0;
};
static_assert(sizeof(TLayoutOptions) == 36, "the layout options are nine words");

struct TLayoutMetrics {
  int32_t endX = 0, endY = 0;        // relative to the origin
  VornBase::TRect inkBounds;         // absolute pixels
  int32_t unitsLaidOut = 0;
  int32_t fullAdvanceX = 0, fullAdvanceY = 0;
  int32_t unitsConsumed = 0;
  int32_t absEndX = 0, absEndY = 0;
  uint32_t flags = 0;                // bit 0: right-to-left characters met
  int32_t maxAscent = 0;
  int32_t maxDescent = 0;
  double advance = 0;                // pixels
  void Clear() { *this = TLayoutMetrics(); }
};
enum : uint32_t { KLayoutRightToLeft = 1 };

// Receives the cluster boundaries of a layout.
class MLayoutSink {
 public:
  virtual void Begin() = 0;
  virtual void AddStop(int32_t x, const VornBase::TRect& bounds, int32_t offset, int32_t ascent,
                       int32_t descent, int32_t afterTab) = 0;

 protected:
  ~MLayoutSink() = default;
};

// Lays the text out at the origin (baseline) and draws it when a context is
// given. Answers the advance in whole pixels; the error goes to *err.
int32_t LayoutText(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                   TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                   const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
                   MLayoutSink* sink = nullptr);

// The window of an iterator's text that a layout reads: the options'
// window with up to 8 units of context on either side, in a 256-unit local
// buffer or an allocated one.
class TTextLayoutState {
 public:
  TTextLayoutState(CRenderingEngine* engine, int32_t* err, VornBase::MIter<int32_t>* iterator,
                   const TLayoutOptions* options);
  ~TTextLayoutState();
  TTextLayoutState(const TTextLayoutState&) = delete;
  TTextLayoutState& operator=(const TTextLayoutState&) = delete;
  const VornBase::TText& Text() const { return iText; }
  // The options with the window moved into the collected text (none when
  // the state was built without options).
  const TLayoutOptions* Options() const { return iOptionsPointer; }

  VornBase::TText iText;
  TLayoutOptions iOptions;
  const TLayoutOptions* iOptionsPointer = nullptr;
  char16_t iLocal[256];
  char16_t* iAllocated = nullptr;
};

// LayoutText over the text of an iterator (through a TTextLayoutState).
int32_t DrawText(CRenderingEngine* engine, int32_t* err, VornBase::MIter<int32_t>* iterator,
                 CGraphicsContext* context, TFontHandle* font, int32_t x, int32_t y,
                 const TLayoutOptions* options, TLayoutMetrics* metrics, uint32_t decorations,
                 MLayoutSink* sink = nullptr);

// Moves a position over `count` grapheme clusters (backwards for a negative
// count), skipping characters that are not printable except tabs and line
// and paragraph separators. Answers the iterator's error.
int32_t MoveByClusters(VornBase::MIter<int32_t>* iterator, int32_t position, int32_t count,
                       int32_t* newPosition, int32_t* moved);

// LayoutText with options whose pixel lengths (width, spacings, fit
// rectangle, decoration bands) are already scaled for the font's instance:
// what truncation and fitting lay their pieces out with, so that those
// lengths are scaled once.
int32_t LayoutTextScaled(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                         TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                         const TLayoutOptions* options, TLayoutMetrics* metrics,
                         uint32_t decorations, MLayoutSink* sink = nullptr);

// Truncation 1, 2 and 3 (options scaled as for LayoutTextScaled): the text
// cut at the start or the end to the width, with or without the ellipsis
// character.
int32_t LayoutTruncated(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                        TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                        const TLayoutOptions& options, TLayoutMetrics* metrics,
                        uint32_t decorations, MLayoutSink* sink);

// The style's fit (options scaled as for LayoutTextScaled): the text
// scaled into the fit rectangle.
int32_t LayoutFitted(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                     TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                     const TLayoutOptions& options, TLayoutMetrics* metrics,
                     uint32_t decorations);

// Underline (byte 0), strike-through (byte 1) and overline (byte 2) of a
// laid-out piece from start to end; each band's box is united into bounds.
// position: the underline offset (pixels).
int32_t DrawDecorations(CRenderingEngine* engine, CGraphicsContext* context, CTypeface* typeface,
                        const TLayoutOptions* options, uint32_t decorations,
                        const VornBase::TPoint& start, const VornBase::TPoint& end,
                        VornBase::TRect* bounds, int32_t position);

// A context that collects the outlines drawn into it.
class CPathGraphicsContext : public CGraphicsContext {
 public:
  CPathGraphicsContext(CRenderingEngine* engine, COutline* path)
      : CGraphicsContext(engine), iPath(path) {}
  using CGraphicsContext::DrawOutline;
  int32_t Kind() const override { return KContextPath; }
  int32_t DrawBitmap(const TBitmap&, int32_t, int32_t) override { return 4; }
  int32_t Flush() override { return 0; }
  int32_t DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke,
                      const VornBase::TPoint* offset) override;
  COutline* iPath;
};

// The outlines of a text as one path (effects switched off for the call);
// none and the error on failure.
COutline* CollectTextOutlines(CRenderingEngine* engine, int32_t* err,
                              VornBase::MIter<int32_t>* iterator, TFontHandle* font, int32_t x,
                              int32_t y, const TLayoutOptions* options, TLayoutMetrics* metrics);

// The five-word glyph metrics of one code (fallback allowed); the record is
// left untouched on error.
int32_t GetGlyphMetrics(TFontHandle* font, int32_t code, int32_t flag, TGlyphMetrics* out);

// 1 when value is among the first `count` entries of a singly linked list
// of {next, value} entries.
struct TListEntry {
  TListEntry* next;
  void* value;
};
int32_t ContainsEntry(const TListEntry* list, int32_t count, const void* value);

}  // namespace VornRender
