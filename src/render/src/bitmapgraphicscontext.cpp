// The bitmap graphics context: the dirty state applied at Flush (effective
// clip, fast ink), glyph bitmaps drawn per target format, and rectangles
// filled in the target's own pixel values.
#include "vornrender/bitmapgraphicscontext.h"

#include <cstring>

#include "vornrender/blend.h"
#include "vornrender/errors.h"

namespace VornRender {

namespace {

// Draws glyph bitmaps, points and rectangles into a target bitmap of any supported depth. Setters
// only mark state dirty; Flush turns it into target_, effectiveClip_ and fastInk_, which the
// drawing code relies on, so DrawBitmap and FillRect call it first. DrawBitmap clips the glyph and
// hands the remaining area to the blit that suits the two formats. FillRect and SetPoint convert
// the colour to the target's own pixel value, or set bits directly when fastInk_ allows. Pixels of
// 24 and 32 bits are stored high byte first, those of 16 bits through memcpy.
inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint32_t Load24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 16);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v);
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The plain mean of the three channels, from 0 for black to 255 for white; the top byte is
// ignored.
inline int32_t Grey(uint32_t rgb) {
  return int32_t(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// The drawn area: the bitmap's rectangle inside the clip; false when empty.
bool DestinationArea(const TBitmap& b, int32_t x, int32_t y, const VornBase::TRect& clip,
                     VornBase::TRect* area, bool* inside) {
  // Computed in 64 bits, so that a bitmap placed near the end of the int32_t range does not wrap.
  // A bitmap 20 wide at x = 90 in a clip ending at 100 gives the area 90 to 100, with `inside`
  // false.
  const int64_t l = x, t = y, r = int64_t(x) + b.width, btm = int64_t(y) + b.height;
  *inside = l >= clip.iLeft && t >= clip.iTop && r <= clip.iRight && btm <= clip.iBottom;
  const int64_t al = l > clip.iLeft ? l : clip.iLeft, at = t > clip.iTop ? t : clip.iTop;
  const int64_t ar = r < clip.iRight ? r : clip.iRight, ab = btm < clip.iBottom ? btm : clip.iBottom;
  // `area` is left unwritten here, so callers must test the result before using it.
  if (ar <= al || ab <= at) return false;
  *area = VornBase::TRect(int32_t(al), int32_t(at), int32_t(ar), int32_t(ab));
  return true;
}

}  // namespace

uint32_t ColourForTarget(const TBitmap& target, uint32_t colour) {
  // Targets without colour hold coverage, where ink is high and white is 0, hence the inversion.
  // On a 4-bit target black gives 255 >> 4 = 15; on a 1-bit target 0x7F7F7F still gives 1 and
  // 0x808080 gives 0.
  if (!(target.format & KFormatColour)) {
    const int32_t depth = (target.format & KFormatColumn) ? 1 : target.Depth();
    const uint32_t c = uint32_t(255 - Grey(colour));
    return depth < 8 ? c >> (8 - depth) : c;
  }
  if (target.Depth() == 16) {
    // Packs the colour to 5, 6 and 5 bits, then swaps the two bytes: pure red is 0xF800 before the
    // swap and 0x00F8 after it.
    const uint32_t v = (((colour >> 16) & 0xF8) << 8) | (((colour >> 8) & 0xFC) << 3) | ((colour & 0xFF) >> 3);
    return ((v & 0xFF) << 8) | (v >> 8);
  }
  return colour;
}

CBitmapGraphicsContext::CBitmapGraphicsContext(CRenderingEngine* engine, TBitmap* target,
                                               CGraphicsContext* model)
    : CGraphicsContext(engine) {
  if (model) {
    coverageTable_ = model->CoverageTable();
    SetTransform(model->Transform());
    // Copying the model's state would bring its target along, so this context's own is put back;
    // the requested target is set last through SetTarget.
    TBitmap* pending = state_.target;
    state_ = model->State();
    state_.target = pending;
    UpdateThinPen();
    // The state was replaced as a whole and not through the setters, so the dirty bits are raised
    // here for the next Flush.
    dirty_ |= 0xFEFE;
  }
  SetTarget(target);
}

CBitmapGraphicsContext::CBitmapGraphicsContext(CRenderingEngine* engine, TBitmap* target,
                                               const uint8_t* coverageTable)
    : CGraphicsContext(engine), coverageTable_(coverageTable) {
  fastInk_ = 0;
  SetTarget(target);
}

CBitmapGraphicsContext::~CBitmapGraphicsContext() = default;

int32_t CBitmapGraphicsContext::Flush() {
  if (!dirty_) return 0;
  // The target comes first, because the clip and the fast ink test below are worked out from it.
  if (dirty_ & KDirtyTarget) target_ = state_.target;
  if (target_ && (dirty_ & (KDirtyTarget | KDirtyClip | KDirtyForeground | KDirtyAlpha | KDirtyOther))) {
    effectiveClip_ = TargetClip(*target_);
    // Fast ink means that drawing is just setting bits: a 1-bit target, opaque black at full
    // alpha, and a clip that covers the whole target. Any change to one of these conditions has to
    // raise a dirty bit tested above, or SetPoint and FillRect would go on skipping the colour and
    // clip work.
    fastInk_ = (target_->format == KFormat1Bit && state_.foregroundColor == 0 && state_.alpha == 255 &&
                effectiveClip_.iLeft == 0 && effectiveClip_.iTop == 0 &&
                effectiveClip_.iRight == target_->width && effectiveClip_.iBottom == target_->height)
                   ? 1
                   : 0;
  }
  dirty_ = 0;
  return 0;
}

TBitmap* CBitmapGraphicsContext::Target() {
  Flush();
  return target_;
}

// The order of the branches matters: the exact RGB565 and 32-bit cases stand before the general
// colour case, which would otherwise take them. Nothing to draw, whether from missing pixels, an
// empty bitmap or a full clip, counts as success.
int32_t CBitmapGraphicsContext::DrawBitmap(const TBitmap& b, int32_t x, int32_t y) {
  Flush();
  if (!target_ || !target_->data || !b.data || b.width <= 0 || b.height <= 0) return 0;
  VornBase::TRect area;
  bool inside;
  if (!DestinationArea(b, x, y, effectiveClip_, &area, &inside)) return 0;
  const int32_t tf = target_->format;
  int32_t err = 0;
  if (tf == KFormatRGB565) {
    TBlitState s;
    s.colour = state_.foregroundColor;
    s.opacity = state_.alpha;
    s.coverageTable = coverageTable_;
    s.cache = BlendCache();
    // A cache supplied by BlendCache() is used as it is; the one kept here serves only when there
    // is none.
    if (!s.cache) {
      // A memo of blends of the context's own (the results are those of
      // the blend itself): reset whenever colour, alpha or table change.
      if (cacheColour_ != s.colour || cacheAlpha_ != s.opacity || cacheTable_ != coverageTable_ || !cacheValid_) {
        // The stored blends hold for one colour, alpha and table, so a change of any of them would
        // make old entries give wrong pixels.
        ownCache_.Reset();
        cacheColour_ = s.colour;
        cacheAlpha_ = s.opacity;
        cacheTable_ = coverageTable_;
        cacheValid_ = true;
      }
      s.cache = &ownCache_;
    }
    s.alphaPlane = AlphaPlane();
    err = BlitGlyphRGB565(s, target_, b, x, y, &effectiveClip_);
  } else if (tf & KFormatColumn) {
    BlitColumn(b, x, y, area);
  } else if (tf == KFormat32Bit && b.format == KFormat8Bit && b.stride >= b.width) {
    BlitCoverageTo32(b, x, y, area);
  } else if (tf & KFormatColour) {
    BlitToColour(b, x, y, area);
  } else if (b.format & KFormatColour) {
    BlitColourToCoverage(b, x, y, area);
  } else {
    BlitCoverage(b, x, y, area, inside);
  }
  DrawnArea(area);
  return err;
}

// 8-bit coverage onto 32-bit colour: the foreground blended by coverage
// and alpha. An opaque colour at full alpha over opaque pixels is blended
// inline (the same arithmetic as BlendCoverage), and the last destination
// and coverage are remembered, so that runs over a plain background blend
// once.
void CBitmapGraphicsContext::BlitCoverageTo32(const TBitmap& b, int32_t x, int32_t y,
                                              const VornBase::TRect& area) {
  const uint32_t colour = state_.foregroundColor;
  const int32_t alpha = state_.alpha;
  // The top byte of a colour is its transparency, so 0 means fully opaque.
  const bool opaque = (colour >> 24) == 0 && alpha == 255;
  const int32_t sr = int32_t((colour >> 16) & 0xFF), sg = int32_t((colour >> 8) & 0xFF), sb = int32_t(colour & 0xFF);
  uint32_t lastDest = 0, lastResult = 0;
  // No coverage equals -1, so the first blended pixel cannot match the remembered one, whose
  // destination and result are only placeholders.
  int32_t lastCoverage = -1;
  for (int32_t py = area.iTop; py < area.iBottom; ++py) {
    // Shifted back by x so that the row can be indexed with the target's own px.
    const uint8_t* src = b.data + size_t(py - y) * size_t(b.stride) - x;
    uint8_t* p = target_->data + size_t(py) * size_t(target_->stride) + size_t(area.iLeft) * 4;
    for (int32_t px = area.iLeft; px < area.iRight; ++px, p += 4) {
      int32_t v = src[px];
      // Zero coverage is skipped before the table is consulted. A table may still map other values
      // to 0; those go to BlendCoverage, which returns the destination unchanged.
      if (!v) continue;
      if (coverageTable_) v = coverageTable_[v];
      // Full coverage replaces the pixel without reading it, and the transparency byte becomes 0.
      if (opaque && v == 255) {
        p[0] = 0, p[1] = uint8_t(sr), p[2] = uint8_t(sg), p[3] = uint8_t(sb);
        continue;
      }
      const uint32_t d = Load32(p);
      if (d == lastDest && v == lastCoverage) {
        Store32(p, lastResult);
        continue;
      }
      uint32_t result;
      if (opaque && (d >> 24) == 0 && v) {
        auto channel = [v](int32_t s, int32_t dc) {
          // Black over white at coverage 128: e = -32640, the shifted sum is -128, and the channel
          // becomes 127. The shifts rely on rounding towards minus infinity for negative e.
          const int32_t e = (s - dc) * v;
          return (dc + ((e + (e >> 8) + 127) >> 8)) & 0xFF;
        };
        result = uint32_t(channel(sr, int32_t(d >> 16) & 0xFF)) << 16 |
                 uint32_t(channel(sg, int32_t(d >> 8) & 0xFF)) << 8 | uint32_t(channel(sb, int32_t(d) & 0xFF));
      } else {
        result = BlendCoverage(colour, d, alpha, v);
      }
      lastDest = d;
      lastCoverage = v;
      lastResult = result;
      Store32(p, result);
    }
  }
}

// In a column target a byte holds eight pixels one below another, lowest bit on top, and the
// stride steps from column to column. Pixel (3, 10) is bit 2 of byte 3 * stride + 1.
void CBitmapGraphicsContext::BlitColumn(const TBitmap& b, int32_t x, int32_t y,
                                        const VornBase::TRect& area) {
  // The loop reads plain rows of bits, so other formats, or rows too short for the width, draw
  // nothing.
  if (b.format != KFormat1Bit || b.stride < (b.width + 7) / 8) return;
  // Such a target has only ink or no ink: exactly white clears bits and any other foreground sets
  // them.
  const bool clear = state_.foregroundColor == 0xFFFFFF;
  for (int32_t py = area.iTop; py < area.iBottom; ++py) {
    const uint8_t* src = b.data + size_t(py - y) * size_t(b.stride);
    for (int32_t px = area.iLeft; px < area.iRight; ++px) {
      const int32_t sx = px - x;
      if (!((src[sx >> 3] >> (7 - (sx & 7))) & 1)) continue;
      uint8_t& t = target_->data[size_t(px) * size_t(target_->stride) + size_t(py >> 3)];
      const uint8_t bit = uint8_t(1u << (py & 7));
      if (clear)
        t &= uint8_t(~bit);
      else
        t |= bit;
    }
  }
}

// The reader walks the clipped pixels and blends each one with what the target already holds.
// Targets of other depths are left untouched. A 16-bit pixel is widened to 8 bits per channel for
// the blend and packed again.
void CBitmapGraphicsContext::BlitToColour(const TBitmap& b, int32_t x, int32_t y,
                                          const VornBase::TRect& area) {
  const int32_t depth = target_->Depth();
  if (depth != 16 && depth != 24 && depth != 32) return;
  PackedBitmapReader r;
  // Sub-pixel sources map each channel through the table inside the reader.
  const bool subpixel = (b.format & KFormatSubpixelFlag) != 0;
  r.Init(b, x, y, state_.foregroundColor, state_.alpha, subpixel ? nullptr : coverageTable_, &area);
  while (r.Next()) {
    uint8_t* p = target_->data + size_t(r.Y()) * size_t(target_->stride) + size_t(r.X()) * size_t(depth >> 3);
    if (depth == 32)
      Store32(p, r.Blend(Load32(p)));
    else if (depth == 24)
      Store24(p, r.Blend(Load24(p)) & 0xFFFFFF);
    else
      Store16(p, Pack565(r.Blend(Expand565(Load16(p)))));
  }
}

// Turns colour into ink by darkness and replaces the target pixel instead of combining with it.
// Yellow, 0xFFFF00, has grey 170, so it gives coverage 85, or 85 >> 4 = 5 on a 4-bit target.
void CBitmapGraphicsContext::BlitColourToCoverage(const TBitmap& b, int32_t x, int32_t y,
                                                  const VornBase::TRect& area) {
  const int32_t td = target_->Depth();
  // Sub-pixel sources get a depth that matches none of the direct cases below, which sends them to
  // the blend over white.
  const int32_t sd = (b.format & KFormatSubpixelFlag) ? 3 : b.Depth();
  PackedBitmapReader r;
  r.Init(b, x, y, 0, 255, nullptr, &area);
  while (r.Next()) {
    const uint32_t v = r.Value();
    uint32_t rgb;
    if (sd == 16)
      rgb = Expand565(v);
    else if (sd == 24 || sd == 32)
      rgb = v & 0xFFFFFF;
    else
      rgb = r.Blend(0x00FFFFFF);  // palette and other colour layouts, over white
    const uint32_t c = uint32_t(255 - Grey(rgb));
    target_->SetPixel(r.X(), r.Y(), td < 8 ? c >> (8 - td) : c, KPixelReplace);
  }
}

void CBitmapGraphicsContext::BlitCoverage(const TBitmap& b, int32_t x, int32_t y,
                                          const VornBase::TRect& area, bool inside) {
  const int32_t tf = target_->format;
  // This loop runs over the full width and starts at x, so it is valid only when no part of the
  // bitmap is clipped.
  if (inside && b.format == KFormat8Bit && tf == KFormat8Bit && b.stride >= b.width) {
    for (int32_t py = area.iTop; py < area.iBottom; ++py) {
      const uint8_t* src = b.data + size_t(py - y) * size_t(b.stride);
      uint8_t* dst = target_->data + size_t(py) * size_t(target_->stride) + size_t(x);
      if (state_.blendMode == KBlendMaximum) {
        for (int32_t i = 0; i < b.width; ++i)
          if (src[i] > dst[i]) dst[i] = src[i];
      } else {
        for (int32_t i = 0; i < b.width; ++i) {
          int32_t s = src[i];
          if (!s) continue;
          if (state_.alpha != 255) s = CoverageMul(state_.alpha, s);
          // Screens the two coverages by multiplying what each leaves uncovered: two halves give
          // about three quarters, and the result never needs clamping to 255.
          dst[i] = uint8_t(255 - CoverageMul(255 - dst[i], 255 - s));
        }
      }
    }
    return;
  }
  // With x and the width both multiples of 8, source and target bytes line up and can be combined
  // whole: at x = 16 a width of 24 touches three bytes from byte 2. For single bits OR gives the
  // same result as both maximum and screen.
  if (inside && b.format == KFormat1Bit && tf == KFormat1Bit && (x & 7) == 0 && (b.width & 7) == 0 &&
      b.stride >= b.width / 8) {
    const int32_t n = b.width / 8;
    for (int32_t py = area.iTop; py < area.iBottom; ++py) {
      const uint8_t* src = b.data + size_t(py - y) * size_t(b.stride);
      uint8_t* dst = target_->data + size_t(py) * size_t(target_->stride) + size_t(x >> 3);
      for (int32_t i = 0; i < n; ++i) dst[i] |= src[i];
    }
    return;
  }
  // Pixel by pixel, converted to the target's depth.
  const int32_t td = target_->Depth();
  const bool subpixel = (b.format & KFormatSubpixelFlag) != 0;
  const int32_t sd = subpixel ? 8 : b.Depth();
  const int32_t mode = state_.blendMode == KBlendMaximum ? KPixelMaximum : KPixelScreen;
  // Spreads the source range over the target range, so that full ink stays full: from 4 to 8 bits
  // the factor is 255 / 15 = 17, and 15 becomes 255. The tests against 32 keep the shifts below
  // the width of the type.
  const uint32_t scaleUp = td > sd && sd < 32 && td < 32 ? ((1u << td) - 1) / ((1u << sd) - 1) : 1;
  PackedBitmapReader r;
  r.Init(b, x, y, 0, 255, nullptr, &area);
  while (r.Next()) {
    uint32_t v = subpixel ? uint32_t(r.Coverage()) : r.Value();
    if (td > sd)
      v *= scaleUp;
    else if (td < sd)
      v >>= (sd - td);
    target_->SetPixel(r.X(), r.Y(), v, mode);
  }
}

// Does not flush by itself: target_ and fastInk_ are as the last Flush left them, which is why
// FillRect flushes before calling it.
void CBitmapGraphicsContext::SetPoint(int32_t x, int32_t y, int32_t useForeground) {
  const VornBase::TRect& c = state_.clipRect;
  if (x < c.iLeft || x >= c.iRight || y < c.iTop || y >= c.iBottom) return;
  if (!target_ || !target_->data) return;
  if (fastInk_ && useForeground) {
    // This writes straight to memory, so the point is checked against the target as well; the clip
    // in the state may reach beyond it.
    if (x >= 0 && y >= 0 && x < target_->width && y < target_->height)
      target_->data[size_t(y) * size_t(target_->stride) + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
  } else if (!(target_->format & KFormatColour)) {
    target_->SetPixel(x, y, 0xFFFFFFFFu, KPixelReplace);
  } else {
    const uint32_t colour = useForeground ? state_.foregroundColor : state_.backgroundColor;
    target_->SetPixel(x, y, ColourForTarget(*target_, colour), KPixelReplace);
  }
  DrawnArea(VornBase::TRect(x, y, x + 1, y + 1));
}

int32_t CBitmapGraphicsContext::FillRect(const VornBase::TRect& rect, int32_t useForeground) {
  if (rect.IsEmpty()) return 0;
  Flush();
  // The differences are taken in 64 bits, since those of extreme coordinates would not fit in 32.
  if (int64_t(rect.iRight) - rect.iLeft == 1 && int64_t(rect.iBottom) - rect.iTop == 1) {
    SetPoint(rect.iLeft, rect.iTop, useForeground);
    return 0;
  }
  if (!target_ || !target_->data || target_->IsPacked()) return 0;
  VornBase::TRect area(0, 0, target_->width, target_->height);
  area.Intersect(rect);
  if (fastInk_ && useForeground) {
    // The clip need not be applied, as fast ink implies that it covers the target. An empty area
    // must leave here, before iRight - 1 is used to find the last byte.
    if (area.IsEmpty()) return 0;
    const int32_t first = area.iLeft >> 3, last = (area.iRight - 1) >> 3;
    // The masks cover the partly filled end bytes. For columns 3 to 12, lm is 0x1F in byte 0 and
    // rm is 0xF8 in byte 1.
    const uint8_t lm = uint8_t(0xFFu >> (area.iLeft & 7));
    const uint8_t rm = uint8_t(0xFF00u >> (((area.iRight - 1) & 7) + 1));
    for (int32_t py = area.iTop; py < area.iBottom; ++py) {
      uint8_t* row = target_->data + size_t(py) * size_t(target_->stride);
      // When both ends share a byte only the overlap is set: columns 2 to 4 give 0x3F & 0xF8 =
      // 0x38.
      if (first == last) {
        row[first] |= uint8_t(lm & rm);
        continue;
      }
      row[first] |= lm;
      for (int32_t i = first + 1; i < last; ++i) row[i] = 0xFF;
      row[last] |= rm;
    }
    DrawnArea(area);
    return 0;
  }
  area.Intersect(state_.clipRect);
  if (area.IsEmpty()) return 0;
  const uint32_t colour = useForeground ? state_.foregroundColor : state_.backgroundColor;
  const uint32_t value = ColourForTarget(*target_, colour);
  if (area.iLeft == 0 && area.iTop == 0 && area.iRight == target_->width &&
      area.iBottom == target_->height) {
    target_->Fill(value);
  } else {
    for (int32_t py = area.iTop; py < area.iBottom; ++py)
      for (int32_t px = area.iLeft; px < area.iRight; ++px)
        target_->SetPixel(px, py, value, KPixelReplace);
  }
  DrawnArea(area);
  return 0;
}

}  // namespace VornRender
