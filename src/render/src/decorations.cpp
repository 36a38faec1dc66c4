// The layout's companions: decorations, fitted text, outline collection,
// glyph metrics of one code, and the list membership test.
#include <cmath>

#include "vornrender/errors.h"
#include "vornrender/layout.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

using VornBase::TFixed;
using VornBase::TRect;

// Halves round up: 0x18000 (1.5) gives 2 and -0x8000 (-0.5) gives 0. The 64-bit argument keeps the
// added half from overflowing.
int32_t RoundPixels(int64_t v) { return VornBase::Saturate((v + 0x8000) >> 16); }
// The pixel range decorations are drawn in (a quarter of the 16.16 range).
constexpr int32_t KDrawLimit = 8191;
int32_t FloorPixels(int64_t v) { return VornBase::Saturate(v >> 16); }
// Rounds towards positive infinity: 0x10000 stays 1, while 0x10001 already gives 2.
int32_t CeilPixels(int64_t v) { return VornBase::Saturate((v + 0xFFFF) >> 16); }

// Keeps a context's foreground colour and transform for a scope.
class TContextStateKeeper {
 public:
  // A null context is accepted, because DrawDecorations also runs without one when just the bounds
  // are wanted; the keeper then does nothing.
  explicit TContextStateKeeper(CGraphicsContext* c)
      : iContext(c), iColour(c ? c->ForegroundColor() : 0) {
    if (c) iTransform = c->Transform();
  }
  // Runs on every way out of DrawDecorations after the keeper is made, including the early return
  // when the context reports an error.
  ~TContextStateKeeper() {
    if (!iContext) return;
    iContext->SetTransform(iTransform);
    iContext->SetForegroundColor(iColour);
  }
  // A copy would write the saved state back a second time, at the end of its own scope.
  TContextStateKeeper(const TContextStateKeeper&) = delete;
  TContextStateKeeper& operator=(const TContextStateKeeper&) = delete;

 private:
  CGraphicsContext* iContext;
  uint32_t iColour;
  VornBase::TTransform iTransform;
};

}  // namespace

// Each of the low three bytes of decorations holds the style of one line: byte 0 the line at
// position, byte 1 the one through the text, byte 2 the one above it. Style 1 is solid, 2 dashed,
// 3 dotted and 4 wavy, so 0x040001 is a solid lower line with a wavy upper one. With a null
// context nothing is drawn and bounds alone grows. Returns 0 or the context's error.
int32_t DrawDecorations(CRenderingEngine* engine, CGraphicsContext* context, CTypeface* typeface,
                        const TLayoutOptions* options, uint32_t decorations,
                        const VornBase::TPoint& start, const VornBase::TPoint& end, TRect* bounds,
                        int32_t position) {
  // The top byte of decorations is ignored, and a run of no length gets no line.
  if ((decorations & 0xFFFFFF) == 0 || start == end || !typeface) return 0;
  VornBase::TFontMetrics m;
  typeface->GetChainMetrics(engine, &m);
  // The metric is in whole pixels; thickness and the offsets below are 16.16 values held in 64
  // bits.
  int64_t thickness = int64_t(m.iMetric[KMetricUnderlineThickness]) << 16;
  const TLayoutStyle* style = options ? options->style : nullptr;
  TContextStateKeeper keep(context);
  if (style) {
    // A top byte of 0xFF means no colour of its own: the line keeps the context's foreground
    // colour.
    if (context && (style->decorationColour >> 24) != 0xFF)
      context->SetForegroundColor(style->decorationColour);
    // The style's thickness counts from half a pixel up: 0x7FFF rounds to 0 and leaves the
    // typeface's value, 0x8000 is taken and then raised to one pixel below.
    if (RoundPixels(style->decorationThickness) > 0) thickness = style->decorationThickness;
    if (style->decorationPositionSet) position = RoundPixels(style->decorationPosition);
  }
  if (thickness < 0x10000) thickness = 0x10000;
  const int32_t ascent = m.iMetric[KMetricAscent];
  const int32_t underlineOffset = m.iMetric[KMetricUnderlineOffset];
  // The lines are handled from the lowest byte up, and an error from the context stops the ones
  // after it.
  for (int32_t d = 0; d < 3; ++d) {
    const uint32_t s = (decorations >> (8 * d)) & 0xFF;
    if (s == 0) continue;
    // Offsets from the baseline, negative above it. With an ascent of 12 and an underline offset
    // of 2, the middle line starts at -6 and the upper one at -14 pixels.
    int64_t y0 = d == 0 ? int64_t(position) << 16
                 : d == 1 ? -(int64_t(ascent / 2) << 16)
                          : -(int64_t(ascent + underlineOffset) << 16);
    int64_t y1 = y0 + thickness;
    // A wavy line needs a band of three thicknesses. The lower line grows downwards, the middle
    // one by one thickness to both sides, the upper one upwards: at one pixel thick, -14 to -13
    // becomes -16 to -13.
    if (s == 4) {
      if (d == 0) {
        y1 = y0 + 3 * thickness;
      } else if (d == 1) {
        y0 -= thickness;
        y1 = y0 + 3 * thickness;
      } else {
        y0 -= 2 * thickness;
        y1 = y0 + 3 * thickness;
      }
    }
    // The band's two edges as offsets from the baseline, turned with an
    // oriented instance.
    int64_t ax = 0, ay = y0, bx = 0, by = y1;
    if (typeface->iOrientation != 0) {
      TFixed x0 = 0, yy0 = TFixed(VornBase::Saturate(y0)), x1 = 0, yy1 = TFixed(VornBase::Saturate(y1));
      VornBase::TTransform turn = typeface->iRotation;
      // The offsets are relative to start and end, which are placed already, so the rotation's
      // translation must not be added.
      turn.iTx = turn.iTy = 0;
      turn.Apply(&x0, &yy0);
      turn.Apply(&x1, &yy1);
      ax = x0;
      ay = yy0;
      bx = x1;
      by = yy1;
    }
    if (context) {
      // A band of at most one pixel is drawn at its first edge, a thicker one along its centre:
      // edges at 2 and 5 pixels give 3.5, which rounds to 4.
      const bool onePixel = RoundPixels(y1) - RoundPixels(y0) <= 1;
      const int64_t ox = onePixel ? ax : (ax + bx) / 2;
      const int64_t oy = onePixel ? ay : (ay + by) / 2;
      // Contexts draw in 16.16 pixels: the line and its pen are kept where
      // their sums stay inside that range.
      auto pixel = [](int64_t v) { return int32_t(v < -KDrawLimit ? -KDrawLimit : v > KDrawLimit ? KDrawLimit : v); };
      const VornBase::TPoint from(pixel(int64_t(start.iX) + RoundPixels(ox)),
                                  pixel(int64_t(start.iY) + RoundPixels(oy)));
      const VornBase::TPoint to(pixel(int64_t(end.iX) + RoundPixels(ox)),
                                pixel(int64_t(end.iY) + RoundPixels(oy)));
      const int64_t pen = thickness > (int64_t(KDrawLimit) << 16) ? int64_t(KDrawLimit) << 16 : thickness;
      context->SetScale(TFixed(pen), TFixed(pen));
      const int32_t kind = s == 1 ? KDecorationSolid
                           : s == 2 ? KDecorationDashed
                           : s == 3 ? KDecorationDotted
                                    : KDecorationWavy;
      const int32_t e = context->DrawDecoration(kind, from, to);
      if (e) return e;
    }
    // The band's box between the two ends.
    const int64_t xs[4] = {(int64_t(start.iX) << 16) + ax, (int64_t(start.iX) << 16) + bx,
                           (int64_t(end.iX) << 16) + ax, (int64_t(end.iX) << 16) + bx};
    const int64_t ys[4] = {(int64_t(start.iY) << 16) + ay, (int64_t(start.iY) << 16) + by,
                           (int64_t(end.iY) << 16) + ay, (int64_t(end.iY) << 16) + by};
    int64_t l = xs[0], r = xs[0], t = ys[0], b = ys[0];
    for (int i = 1; i < 4; ++i) {
      l = xs[i] < l ? xs[i] : l;
      r = xs[i] > r ? xs[i] : r;
      t = ys[i] < t ? ys[i] : t;
      b = ys[i] > b ? ys[i] : b;
    }
    // Rounded outwards, so that partly covered pixels count: 2.5 to 3.5 becomes 2 to 4.
    TRect box(FloorPixels(l), FloorPixels(t), CeilPixels(r), CeilPixels(b));
    // A band of no extent still covers its pixel.
    if (box.iRight == box.iLeft) box.iRight < INT32_MAX ? ++box.iRight : --box.iLeft;
    // An edge already at INT32_MAX cannot move on, so the opposite edge moves back instead.
    if (box.iBottom == box.iTop) box.iBottom < INT32_MAX ? ++box.iBottom : --box.iTop;
    if (bounds) {
      // Empty bounds are replaced, not joined, so that their position does not stretch the result.
      // Bounds that hold something keep growing over the lines.
      if (bounds->IsEmpty())
        *bounds = box;
      else
        bounds->Union(box);
    }
  }
  return 0;
}

// ---- fitted text ----

int32_t LayoutFitted(CRenderingEngine* engine, int32_t* err, CGraphicsContext* context,
                     TFontHandle* font, const VornBase::TString& text, int32_t x, int32_t y,
                     const TLayoutOptions& options, TLayoutMetrics* metrics,
                     uint32_t decorations) {
  *err = 0;
  // The caller's options stay as they are. The copy points at the local style with fit cleared, so
  // the layouts below do not ask for fitting again; opts must not outlive this call.
  TLayoutOptions opts = options;
  TLayoutStyle style = options.style ? *options.style : TLayoutStyle();
  style.fit = 0;
  opts.style = &style;
  if (opts.truncation == KTruncateStartSilent) opts.truncation = 0;
  const TFitRect target = style.fitRect;
  // Widened first, since the difference of two 32-bit edges can exceed 32 bits.
  const int64_t tw = int64_t(target.right) - target.left, th = int64_t(target.bottom) - target.top;
  const VornBase::TTransform& ft = font->Spec().iTransform;
  // True for a quarter turn in either direction. Together with the identity these take the direct
  // layout when the target has no size; with any other transform the text is measured even then,
  // and its own box serves as the target.
  const bool swap = ft.iA == 0 && ft.iD == 0 && ((ft.iB == 0x10000 && ft.iC == -0x10000) ||
                                                 (ft.iB == -0x10000 && ft.iC == 0x10000));
  if (tw <= 0 && th <= 0 && (ft.IsIdentity() || swap))
    return LayoutTextScaled(engine, err, context, font, text, x, y, &opts, metrics, decorations);
  if (!font->Typeface()) {
    *err = KErrNoTypeface;
    return 0;
  }
  // The scaled specs go to this second handle, so the caller's font keeps its spec, stamp and
  // typeface.
  TFontHandle fitted(engine, font->Spec());
  TLayoutOptions measure = opts;
  // Measured at the largest width, so the width limit does not shape the ink box. The final layout
  // uses opts with the caller's limit.
  measure.maxWidth = 0x7FFFFFFF;
  TLayoutMetrics mm;
  LayoutTextScaled(engine, err, nullptr, &fitted, text, x, y, &measure, &mm, decorations);
  if (*err) return 0;
  TRect b = mm.inkBounds;
  // Text without ink has no box to scale and is laid out with the caller's font.
  if (b.IsEmpty()) return LayoutTextScaled(engine, err, context, font, text, x, y, &opts, metrics, decorations);
  // The mapping of the measured box onto the target (a zero side keeps the
  // measured side): the font spec scaled by s and the text laid out at a moved
  // origin. Each correction scales the box relative to the origin it was
  // measured at and moves the origin so that its corner meets the target's.
  const double wantLeft = tw > 0 ? target.left : b.iLeft, wantTop = th > 0 ? target.top : b.iTop;
  const double wantW = tw > 0 ? double(tw) : b.Width(), wantH = th > 0 ? double(th) : b.Height();
  double sx = 1, sy = 1;
  int32_t ox = x, oy = y;
  const VornBase::TTransform original = font->Spec().iTransform;
  // For a wanted left of 10 and width of 200, a box measured at origin 0 with left 4 and width 100
  // gives a factor of 2 and a new origin of 10 - 4 * 2 = 2: the scaled corner then lands on 2 + 8
  // = 10. A box side of zero keeps the factor 1 and avoids the division.
  auto correct = [&](const TRect& got) {
    const double cx = got.Width() > 0 ? wantW / got.Width() : 1.0;
    const double cy = got.Height() > 0 ? wantH / got.Height() : 1.0;
    sx *= cx;
    sy *= cy;
    ox = VornBase::RoundDouble(wantLeft - (double(got.iLeft) - ox) * cx);
    oy = VornBase::RoundDouble(wantTop - (double(got.iTop) - oy) * cy);
    VornBase::TFontSpec spec = font->Spec();
    VornBase::TTransform scale;
    scale.Set(VornBase::DoubleToFixed(sx), 0, 0, VornBase::DoubleToFixed(sy), 0, 0);
    // sx and sy hold the product of all corrections so far, so the scale is put on the original
    // transform; putting it on the last fitted one would count earlier factors twice.
    spec.iTransform = original;
    spec.iTransform.Concat(scale);
    fitted.SetSpec(spec);
  };
  correct(b);
  // Scaled text need not scale exactly, so it is measured again until all four edges are less than
  // 2 pixels off, with at most four further corrections. The result of the last one is used
  // without another measurement.
  for (int32_t pass = 0; pass < 4; ++pass) {
    LayoutTextScaled(engine, err, nullptr, &fitted, text, ox, oy, &measure, &mm, decorations);
    if (*err) return 0;
    const TRect got = mm.inkBounds;
    if (got.IsEmpty()) break;
    auto near = [](double want, int32_t v) { return std::fabs(want - v) < 2; };
    if (near(wantLeft, got.iLeft) && near(wantTop, got.iTop) && near(wantLeft + wantW, got.iRight) &&
        near(wantTop + wantH, got.iBottom))
      break;
    correct(got);
  }
  // The measuring passes write to mm; the caller's metrics are filled here, from the layout that
  // is drawn.
  return LayoutTextScaled(engine, err, context, &fitted, text, ox, oy, &opts, metrics, decorations);
}

// ---- outline collection ----

int32_t CPathGraphicsContext::DrawOutline(const MPath& path, int32_t precision, int32_t fill,
                                          int32_t, const VornBase::TPoint* offset) {
  // A path drawn without fill adds nothing and counts as success.
  if (!fill) return 0;
  return iPath->AppendPath(path, precision, offset ? offset->iX : 0, offset ? offset->iY : 0);
}

// Draws the text into a context that appends its outlines to a new path. The caller owns the
// returned path; on failure the result is null and err holds the reason.
COutline* CollectTextOutlines(CRenderingEngine* engine, int32_t* err,
                              VornBase::MIter<int32_t>* iterator, TFontHandle* font, int32_t x,
                              int32_t y, const TLayoutOptions* options, TLayoutMetrics* metrics) {
  *err = 0;
  COutline* path = new COutline;
  if (!path) {
    *err = KErrNoMemory;
    return nullptr;
  }
  path->iPoints.iStep = 16;
  path->iEnds.iStep = 4;
  {
    // The collector writes to path, so its scope ends before the error branch can delete the path.
    CPathGraphicsContext collector(engine, path);
    // The effect bits are switched off for the collection and put back before err is looked at, so
    // a failed draw leaves the font's effects unchanged too.
    const uint32_t effects = uint32_t(font->Spec().iWords[0]) & 0x7F00u;
    font->SetEffects(0, 0x7F00u);
    DrawText(engine, err, iterator, &collector, font, x, y, options, metrics, 0);
    font->SetEffects(effects, 0x7F00u);
  }
  if (*err) {
    delete path;
    return nullptr;
  }
  return path;
}

// ---- small queries ----

int32_t GetGlyphMetrics(TFontHandle* font, int32_t code, int32_t, TGlyphMetrics* out) {
  int32_t err = 0;
  CGlyph* g = font->GetGlyph(&err, code, 1, 0, 0, 1);
  // A missing glyph does not always come with an error, so that case gets its own code. On failure
  // out is not written.
  if (!g) return err ? err : KErrNoGlyph;
  *out = g->iMetrics;
  return 0;
}

// Compares addresses, not contents. A null list, or one that ends before count, gives 0.
int32_t ContainsEntry(const TListEntry* list, int32_t count, const void* value) {
  for (int32_t i = 0; list && i < count; ++i, list = list->next)
    if (list->value == value) return 1;
  return 0;
}

// ---- TFont's text ----

int32_t TFont::DrawText(int32_t* err, VornBase::MIter<int32_t>* text, const TLayoutOptions* options,
                        CGraphicsContext* context) {
  *err = 0;
  if (!iEngine) {
    *err = KErrNoEngine;
    return 0;
  }
  // The qualified name is needed: inside the class, plain DrawText finds this member and not the
  // free function.
  return VornRender::DrawText(iEngine, err, text, context, this, 0, 0, options, nullptr, iDecorations);
}

int32_t TFont::LayoutText(int32_t* err, const VornBase::TString& text, const TLayoutOptions* options,
                          TLayoutMetrics* metrics) {
  *err = 0;
  if (!iEngine) {
    *err = KErrNoEngine;
    return 0;
  }
  // The null context makes this a measurement without drawing.
  return VornRender::LayoutText(iEngine, err, nullptr, this, text, 0, 0, options, metrics,
                                iDecorations);
}

int32_t TFont::LayoutString(int32_t* err, const char16_t* characters, int32_t length,
                            const TLayoutOptions* options, TLayoutMetrics* metrics) {
  // Null characters or a negative length count as empty text.
  const VornBase::TText text(characters, characters ? (length < 0 ? 0 : length) : 0);
  return LayoutText(err, text, options, metrics);
}

int32_t TFont::GetInstanceMetrics(int32_t code, TGlyphMetrics* metrics, int32_t flag) {
  if (!iEngine) {
    *metrics = TGlyphMetrics();
    return KErrNoEngine;
  }
  const int32_t e = GetGlyphMetrics(this, code, flag, metrics);
  // Cleared on failure, so the caller does not read values left from an earlier query.
  if (e) *metrics = TGlyphMetrics();
  return e;
}

}  // namespace VornRender
