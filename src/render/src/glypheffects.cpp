// The standard glyph effects: the shadow family (halos, hollow letters,
// outlines, embossed outlines, drop and soft shadows), the relief family,
// synthetic bold, the blur and its kernel.
#include "vornrender/glypheffects.h"

#include <algorithm>
#include <cstring>

#include "vornbase/fixed.h"
#include "vornbase/unicode.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/blend.h"
#include "vornrender/errors.h"
#include "vornrender/glyphbitmap.h"
#include "vornrender/renderingengine.h"
#include "vornrender/stroke.h"
#include "vornrender/typeface.h"

namespace VornRender {

namespace {

constexpr uint32_t KBlack = 0x00000000;
constexpr uint32_t KWhite = 0x00FFFFFF;
constexpr uint32_t KGrey = 0x00AAAAAA;
constexpr uint32_t KDarkGrey = 0x00555555;

bool Invisible(uint32_t colour) { return (colour >> 24) == 0xFF; }
bool IsBlurCode(uint32_t code) { return code >= 2560 && code <= 6400; }
bool IsColourBitmap(const TBitmap& b) { return (b.format & KFormatColour) != 0; }
int32_t Round(int32_t numerator, int32_t denominator) { return (numerator + denominator / 2) / denominator; }

uint32_t MaxValue(const TBitmap& b) {
  const int32_t depth = b.Depth();
  return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1;
}

// The coverage (0..255) of one delivered glyph pixel.
int32_t PixelCoverage(const TBitmap& b, uint32_t v) {
  if (b.format & KFormatSubpixelFlag) {
    const uint32_t own = (v >> 3) & 7;
    return int32_t(((own >> 2) & 1) + ((own >> 1) & 1) + (own & 1)) * 85;
  }
  switch (b.Depth()) {
    case 1:
      return v ? 255 : 0;
    case 4:
      return int32_t(v) * 17;
    case 8:
      return int32_t(v & 0xFF);
    case 32:
      return 255 - int32_t(v >> 24);
    default:
      return v ? 255 : 0;
  }
}

// Draws glyphs into an effect bitmap: colour targets through a bitmap
// context (the colour blended by coverage), coverage targets with the
// colour as ink, the glyph's coverage scaled by the colour's darkness
// (white draws nothing) and combined by maximum.
struct TEffectContext {
  TEffectContext(CRenderingEngine* engine, TBitmap* target) : context(engine, target), target_(target) {
    context.SetBlendMode(KBlendMaximum);
  }
  int32_t Draw(const TBitmap& glyph, int32_t x, int32_t y, uint32_t colour) {
    if (target_->format & KFormatColour) {
      context.SetForegroundColor(colour);
      return context.DrawBitmap(glyph, x, y);
    }
    TBitmap grey;
    grey.format = KFormat8Bit;
    const int32_t ink = int32_t(ColourForTarget(grey, colour));
    if (ink == 0) return 0;
    const int32_t depth = target_->Depth();
    const VornBase::TRect clip(0, 0, target_->width, target_->height);
    PackedBitmapReader reader;
    reader.Init(glyph, x, y, 0, 255, nullptr, &clip);
    while (reader.Next()) {
      const int32_t c = CoverageMul(PixelCoverage(glyph, reader.Value()), ink);
      const uint32_t v = depth >= 8 ? uint32_t(c) : uint32_t(c) * ((1u << depth) - 1) / 255;
      if (v) target_->SetPixel(reader.X(), reader.Y(), v, KPixelMaximum);
    }
    return 0;
  }
  CBitmapGraphicsContext context;
  TBitmap* target_;
};

// An effect bitmap; colour ones start invisible.
TBitmap* EffectBitmap(int32_t* err, CBitmapGlyph* glyph, int32_t extraWidth, int32_t extraHeight,
                      int32_t widen, bool colour) {
  TBitmap* b = glyph->NewEffectBitmap(err, extraWidth, extraHeight, widen, colour ? 1 : 0);
  if (b && colour) b->Fill(0xFFFFFFFFu);
  return b;
}

// The effect colours of the glyph's instance: the two words after the
// rendering word.
void EffectColours(const CGlyph& glyph, uint32_t* first, uint32_t* second) {
  *first = glyph.iTypeface ? glyph.iTypeface->iCurrent.words[1] : 0;
  *second = glyph.iTypeface ? glyph.iTypeface->iCurrent.words[2] : 0;
}

struct TEffectResult {
  TBitmap* bitmap = nullptr;
  int32_t left = 0;  // the glyph's origin moves left by this many pixels
};

int32_t ShadowFamily(CRenderingEngine* engine, int32_t s, uint32_t code, CBitmapGlyph* glyph,
                     TEffectResult* out) {
  const TEffectParameters p = EffectParameters(code, s);
  const int32_t r = p.radius, o = p.offset;
  uint32_t halo, text;
  EffectColours(*glyph, &halo, &text);
  if (code == 512) {
    halo = KGrey;
    text = KBlack;
  } else if (code == 1024 || code == 1280) {
    halo = text = KBlack;
  }
  const uint32_t shaping = VornBase::GetShapingClassFlags(glyph->iKey[0], 0);
  // Joining forms get no halo on the side where they join the letter
  // before: the margin there is only their overhang to the left.
  const int32_t left = (shaping & 2) ? std::min(glyph->iMetrics.xOffset, 0) : r;
  const int32_t extraWidth = (shaping & 4) ? left : left + r + o;
  const int32_t extraHeight = 2 * r + o;
  const bool blur = IsBlurCode(code);
  const bool colour = code == 512 || ((code == 768 || blur) && !(Invisible(halo) && Invisible(text)));
  const bool subpixel = (glyph->iBitmap->format & KFormatSubpixelFlag) != 0;
  int32_t err = 0;
  TBitmap* target = EffectBitmap(&err, glyph, extraWidth, extraHeight, code != 256, colour);
  if (!target) return err ? err : KErrNoMemory;
  const TBitmap& source = *glyph->iBitmap;  // a sub-pixel glyph may now be plain 1-bit
  const int32_t xs = (subpixel && code == 256 && !colour) ? 3 : 1;
  TEffectContext c(engine, target);
  if (blur) {
    err = BlurGlyph(engine, &c.context, source, VornBase::TPoint(left, r), VornBase::TPoint(o, o), text, halo, r);
  } else {
    const bool partly = colour && (halo >> 24) != 0 && !Invisible(halo);
    const uint32_t drawn = partly ? (halo & 0xFFFFFF) : halo;
    for (int32_t i = -r; i <= r && !err; ++i)
      for (int32_t j = -r; j <= r && !err; ++j) {
        const int32_t d = i * i + j * j;
        if (d > 0 && d <= r * r) err = c.Draw(source, (left + j) * xs, r + i, drawn);
      }
    if (!err && partly) {
      // The halo drawn opaque; where it covered fully it takes the colour's
      // own transparency (overlapping copies would otherwise pile up).
      for (int32_t y = 0; y < target->height; ++y)
        for (int32_t x = 0; x < target->width; ++x)
          if ((target->GetPixel(x, y) >> 24) == 0) target->SetPixel(x, y, halo, KPixelReplace);
    }
    if (!err && code == 256) {
      // Hollow letters: the glyph's own pixels inverted.
      const uint32_t max = MaxValue(*target);
      PackedBitmapReader reader;
      reader.Init(source, left * xs, r, 0, 255, nullptr, nullptr);
      while (reader.Next()) {
        const uint32_t v = std::min(reader.Value(), max);
        target->SetPixel(reader.X(), reader.Y(), max - v, KPixelReplace);
      }
    } else if (!err) {
      err = c.Draw(source, left * xs, r, text);
    }
  }
  if (!err && (code == 1024 || code == 1280)) {
    const VornBase::TPoint offset = code == 1024 ? VornBase::TPoint(-left, -r) : VornBase::TPoint(left, r);
    target = EmbossBitmap(&err, target, offset);
  }
  if (err) {
    DeleteBitmap(target);
    return err;
  }
  out->bitmap = target;
  out->left = left;
  return 0;
}

int32_t ReliefFamily(CRenderingEngine* engine, int32_t s, uint32_t code, CBitmapGlyph* glyph,
                     TEffectResult* out) {
  const int32_t w = EffectParameters(code, s).radius;
  uint32_t first, second;
  EffectColours(*glyph, &first, &second);
  const bool colour = code == 1792 || code == 2304;
  const uint32_t shadow = colour ? second : KDarkGrey;
  const uint32_t text = colour ? first : KBlack;
  const bool subpixel = (glyph->iBitmap->format & KFormatSubpixelFlag) != 0;
  const int32_t xs = subpixel && !colour ? 3 : 1;
  int32_t err = 0;
  TBitmap* target = EffectBitmap(&err, glyph, w, w, 1, colour);
  if (!target) return err ? err : KErrNoMemory;
  const TBitmap& source = *glyph->iBitmap;
  TEffectContext c(engine, target);
  const bool raised = code == 1536 || code == 1792;
  struct {
    int32_t x, y;
    uint32_t colour;
  } layers[3] = {
      {raised ? 0 : w, w, shadow},
      {raised ? w - 1 : 1, 1, KWhite},
      {raised ? w : 0, 0, text},
  };
  for (const auto& l : layers)
    if (!err) err = c.Draw(source, l.x * xs, l.y, l.colour);
  if (err) {
    DeleteBitmap(target);
    return err;
  }
  out->bitmap = target;
  out->left = raised ? w : 0;
  return 0;
}

// Synthetic bold: the glyph smeared n pixels; runs and long gaps are
// filled at full value, short gaps between strokes stay open.
int32_t Bold(CRenderingEngine* engine, int32_t s, CBitmapGlyph* glyph, TEffectResult* out) {
  const int32_t n = std::max(Round(s, 16), 1);
  const bool subpixel = (glyph->iBitmap->format & KFormatSubpixelFlag) != 0;
  const bool colour = IsColourBitmap(*glyph->iBitmap);
  int32_t err = 0;
  TBitmap* target = EffectBitmap(&err, glyph, n, 0, 0, colour);
  if (!target) return err ? err : KErrNoMemory;
  const TBitmap& source = *glyph->iBitmap;
  const int32_t xs = subpixel && !colour ? 3 : 1;
  TEffectContext c(engine, target);
  err = c.Draw(source, n * xs, 0, KBlack);
  if (err) {
    DeleteBitmap(target);
    return err;
  }
  const uint32_t full = MaxValue(*target);
  for (int32_t i = 0; i < n; ++i) {
    PackedBitmapReader reader;
    reader.Init(source, i * xs, 0, 0, 255, nullptr, nullptr);
    int32_t row = INT32_MIN, previous = 0;
    while (reader.Next()) {
      const int32_t x = reader.X();
      bool set;
      if (reader.Y() != row) {
        row = reader.Y();
        set = true;
      } else {
        set = x == previous + 1 || x - previous - 1 > n * xs;
      }
      previous = x;
      if (set) target->SetPixel(x, reader.Y(), colour ? reader.Value() : full, KPixelReplace);
    }
  }
  out->bitmap = target;
  out->left = 0;
  return 0;
}

// Replaces the glyph's bitmap by an effect's, back in the sub-pixel form
// when the glyph was sub-pixel.
void Replace(CBitmapGlyph* glyph, TEffectResult* result, bool subpixel, int32_t widen) {
  if (subpixel) result->bitmap->ToSubpixel();
  glyph->ReplaceBitmap(result->bitmap, widen, result->left);
  result->bitmap = nullptr;
}

}  // namespace

TEffectParameters EffectParameters(uint32_t code, int32_t s) {
  TEffectParameters p;
  const int32_t n = int32_t(code / 256);
  if ((n >= 1 && n <= 5) || (n >= 10 && n <= 25)) {
    p.family = 1;
    if (n >= 10) {
      const int32_t k = n <= 17 ? n - 9 : n - 17;
      p.radius = Round(s * k, 32);
    } else {
      p.radius = Round(s, 22);
    }
    p.radius = std::max(p.radius, 1);
    if (n >= 18) p.offset = std::max(p.radius / 4, 2);
  } else if (n >= 6 && n <= 9) {
    p.family = 2;
    p.radius = std::max(Round(s, 16), 2);
  }
  return p;
}

int32_t TStandardEffects::Apply(CRenderingEngine* engine, VornBase::TFixed pixelSize, CGlyph* glyph,
                                uint32_t bits, uint32_t* handled) {
  *handled = 0;
  CBitmapGlyph* g = glyph ? glyph->AsBitmapGlyph() : nullptr;
  if (!g || !g->iBitmap || IsColourBitmap(*g->iBitmap)) return 0;
  const int32_t s = VornBase::FixedToIntRound(pixelSize);
  const uint32_t code = bits & 0x7F00;
  const bool subpixel = (g->iBitmap->format & KFormatSubpixelFlag) != 0;
  const int32_t family = EffectParameters(code, s).family;
  TEffectResult result;
  int32_t err = 0;
  if (family == 1)
    err = ShadowFamily(engine, s, code, g, &result);
  else if (family == 2)
    err = ReliefFamily(engine, s, code, g, &result);
  if (err) return err;
  uint32_t done = result.bitmap ? code : 0;
  if (bits & 0x80) {
    if (result.bitmap) Replace(g, &result, subpixel, 0);
    err = Bold(engine, s, g, &result);
    if (err) return err;
    done = bits & 0x7FFF;
  }
  if (!result.bitmap) return 0;
  Replace(g, &result, subpixel, (bits & 0x80) ? 1 : 0);
  *handled = done;
  return 0;
}

MGlyphEffect* NewStandardEffects(int32_t* err) {
  MGlyphEffect* e = new TStandardEffects;
  *err = e ? 0 : KErrNoMemory;
  return e;
}

CEffectWork* NewEffectWork(int32_t* err, CRenderingEngine* engine, int32_t a, int32_t b, int32_t c) {
  return TBlurKernel::New(err, engine, a, b, c);
}

// ---- the blur ----

TBlurKernel::~TBlurKernel() { DeleteBitmap(iWeights); }

TBlurKernel* TBlurKernel::New(int32_t* err, CRenderingEngine* engine, int32_t radius, int32_t opacity,
                              int32_t third) {
  *err = 0;
  if (radius < 1 || radius > 100) {
    *err = KErrNotSupported;
    return nullptr;
  }
  TBlurKernel* k = new TBlurKernel;
  if (!k) {
    *err = KErrNoMemory;
    return nullptr;
  }
  k->iRadius = radius;
  k->iOpacity = opacity;
  k->iThird = third;
  const int32_t size = 2 * radius + 1;
  k->iWeights = NewBitmap(err, KFormat8Bit, size, size);
  if (!k->iWeights) {
    delete k;
    return nullptr;
  }
  // A disc of the kernel's diameter, filled anti-aliased.
  COutline disc;
  const int32_t c = radius * 64 + 32, R = radius * 64 + 32;
  const VornBase::TPoint centre(c, c), top(c, c - R), right(c + R, c), bottom(c, c + R), left(c - R, c);
  *err = AddArc(&disc, centre, top, right, 1, 0);
  if (!*err) *err = AddArc(&disc, centre, right, bottom, 0, 0);
  if (!*err) *err = AddArc(&disc, centre, bottom, left, 0, 0);
  if (!*err) *err = AddArc(&disc, centre, left, top, 0, 0);
  if (!*err) {
    CBitmapGraphicsContext context(engine, k->iWeights);
    context.SetRenderMode(KRenderGrey);
    context.SetBlendMode(KBlendMaximum);
    context.SetForegroundColor(KBlack);
    *err = context.FillOutline(disc, nullptr);
  }
  if (*err) {
    delete k;
    return nullptr;
  }
  // The disc's coverage falling off linearly with the distance from the
  // centre, written to the eight symmetric places.
  uint8_t* w = k->iWeights->data;
  const int32_t stride = k->iWeights->stride;
  for (int32_t i = 0; i <= radius; ++i)
    for (int32_t j = 0; j <= i; ++j) {
      const int32_t d = int32_t(VornBase::ISqrt(uint32_t(i * i + j * j) << 12));
      const int64_t weight = std::max<int64_t>((int64_t(radius + 1) << 16) - (int64_t(d) << 10), 0) / radius;
      const int32_t coverage = w[size_t(radius + j) * stride + size_t(radius + i)];
      int64_t v = int64_t(coverage) * weight;
      if (opacity != 255) v = v * opacity / 256;
      const uint8_t value = uint8_t(std::min<int64_t>((v + 0x8000) >> 16, 255));
      const int32_t places[8][2] = {{i, j}, {-i, j}, {i, -j}, {-i, -j}, {j, i}, {-j, i}, {j, -i}, {-j, -i}};
      for (const auto& p : places) w[size_t(radius + p[1]) * stride + size_t(radius + p[0])] = value;
    }
  return k;
}

int32_t BlurGlyph(CRenderingEngine* engine, CGraphicsContext* context, const TBitmap& glyph,
                  const VornBase::TPoint& origin, const VornBase::TPoint& shadowOffset,
                  uint32_t textColour, uint32_t shadowColour, int32_t radius) {
  if (radius < 1 || radius > 100 || !engine || !context) return KErrNotSupported;
  TBitmap* target = context->Target();
  if (!target) return KErrNotSupported;
  const bool colourMode = target->format == KFormat32Bit && target->stride % 4 == 0;
  const bool coverageMode = target->format == KFormat8Bit;
  if (!colourMode && !coverageMode) return KErrNotSupported;
  const int32_t opacity = colourMode ? 255 - int32_t(shadowColour >> 24) : 255;
  int32_t err = 0;
  auto* kernel = static_cast<TBlurKernel*>(engine->EffectWork(&err, radius, opacity, 0));
  if (!kernel) return err ? err : KErrNoMemory;
  const int32_t r = radius;
  const int64_t norm = r == 1 ? 1 : int64_t(r) * r / 2;

  // Each target pixel keeps the share of light that still passes it (1 <<
  // 30 for all), screened by every kernel tap that reaches it; the
  // contributions are kept exact until the end, so that many small taps
  // add up as they should instead of each rounding to nothing.
  const int32_t width = target->width, height = target->height;
  constexpr int64_t KOne = int64_t(1) << 30;
  uint32_t* pass = VornBase::NewArray<uint32_t>(uint32_t(width) * uint32_t(height));
  uint8_t* touched = VornBase::NewArray<uint8_t>(uint32_t(width) * uint32_t(height));
  if ((width && height) && (!pass || !touched)) {
    VornBase::DeleteArray(pass);
    VornBase::DeleteArray(touched);
    return KErrNoMemory;
  }
  for (int32_t i = 0; i < width * height; ++i) {
    const uint32_t old = target->GetPixel(i % width, i / width);
    const int64_t light = colourMode ? int64_t(old >> 24) : 255 - int64_t(old & 0xFF);
    pass[i] = uint32_t(light * KOne / 255);
    touched[i] = 0;
  }
  // The share of light a tap lets pass, in 2^30ths, for a kernel weight w
  // and a source strength s: max(1 - b/255, 0) with b = w / norm x s / 255.
  // Kept per weight for the strength last asked (inked pixels mostly share
  // full strength), so the taps multiply and shift instead of dividing.
  uint32_t factor[256];
  int32_t factorFor[256];
  for (int32_t& f : factorFor) f = -1;
  auto Factor = [&](int32_t w, int32_t strength) {
    if (factorFor[w] != strength) {
      const int64_t blocked = int64_t(w) * strength * KOne / (norm * 255 * 255);
      factor[w] = uint32_t(std::max<int64_t>(KOne - blocked, 0));
      factorFor[w] = strength;
    }
    return factor[w];
  };
  // The columns of each kernel row whose weights are not all zero (the
  // kernel is a disc: its corners weigh nothing).
  struct TSpan {
    int32_t lo, hi;
  };
  TSpan* spans = VornBase::NewArray<TSpan>(uint32_t(2 * r + 1));
  if (!spans) {
    VornBase::DeleteArray(pass);
    VornBase::DeleteArray(touched);
    return KErrNoMemory;
  }
  for (int32_t dy = -r; dy <= r; ++dy) {
    TSpan& span = spans[dy + r];
    span = {r + 1, -r - 1};
    for (int32_t dx = -r; dx <= r; ++dx)
      if (kernel->Weight(dx, dy)) {
        span.lo = std::min(span.lo, dx);
        span.hi = dx;
      }
  }
  PackedBitmapReader reader;
  reader.Init(glyph, origin.iX + shadowOffset.iX, origin.iY + shadowOffset.iY, 0, 255, nullptr, nullptr);
  while (reader.Next()) {
    const int32_t m = PixelCoverage(glyph, reader.Value());
    if (!m) continue;
    const int32_t strength = std::min(2 * m, 255);
    const int32_t sx = reader.X(), sy = reader.Y();
    for (int32_t dy = -r; dy <= r; ++dy) {
      const int32_t ty = sy + dy;
      if (ty < 0 || ty >= height) continue;
      // The row's taps that reach the target.
      const int32_t lo = std::max(spans[dy + r].lo, -sx);
      const int32_t hi = std::min(spans[dy + r].hi, width - 1 - sx);
      if (lo > hi) continue;
      const size_t row = size_t(ty) * size_t(width);
      for (int32_t dx = lo; dx <= hi; ++dx) {
        const int32_t weight = kernel->Weight(dx, dy);
        if (!weight) continue;
        const size_t at = row + size_t(sx + dx);
        pass[at] = uint32_t((uint64_t(pass[at]) * Factor(weight, strength)) >> 30);
        touched[at] = 1;
      }
    }
  }
  VornBase::DeleteArray(spans);
  const uint32_t shadowRgb = shadowColour & 0xFFFFFF;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = size_t(y) * width + x;
      if (!touched[at]) continue;
      const uint32_t light = uint32_t((int64_t(pass[at]) * 255 + KOne / 2) / KOne);
      const uint32_t old = target->GetPixel(x, y);
      if (colourMode) {
        const uint32_t rgb = (old >> 24) == 0xFF ? shadowRgb : (old & 0xFFFFFF);
        target->SetPixel(x, y, light << 24 | rgb, KPixelReplace);
      } else {
        target->SetPixel(x, y, 255 - light, KPixelReplace);
      }
    }
  VornBase::DeleteArray(pass);
  VornBase::DeleteArray(touched);

  if (coverageMode) {
    // The glyph's own shape cut out of the shadow.
    PackedBitmapReader own;
    own.Init(glyph, origin.iX, origin.iY, 0, 255, nullptr, nullptr);
    while (own.Next()) {
      const int32_t m = PixelCoverage(glyph, own.Value());
      const int32_t x = own.X(), y = own.Y();
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      target->SetPixel(x, y, uint32_t(CoverageMul(int32_t(target->GetPixel(x, y)), 255 - m)), KPixelReplace);
    }
    return 0;
  }
  context->SetForegroundColor(textColour);
  return context->DrawBitmap(glyph, origin.iX, origin.iY);
}

// ---- emboss ----

TBitmap* EmbossBitmap(int32_t* err, TBitmap* bitmap, const VornBase::TPoint& offset) {
  *err = 0;
  if (!bitmap) return nullptr;
  TBitmap* out = NewBitmap(err, bitmap->format & ~KFormatPacked, bitmap->width, bitmap->height);
  if (!out) {
    DeleteBitmap(bitmap);
    return nullptr;
  }
  for (int32_t y = 0; y < bitmap->height; ++y)
    for (int32_t x = 0; x < bitmap->width; ++x) {
      uint32_t v = bitmap->GetPixel(x, y);
      const bool ahead = bitmap->GetPixel(x + offset.iX, y + offset.iY) != 0;
      const bool behind = bitmap->GetPixel(x - offset.iX, y - offset.iY) != 0;
      if (ahead && !behind) v /= 2;
      out->SetPixel(x, y, v, KPixelReplace);
    }
  DeleteBitmap(bitmap);
  return out;
}

}  // namespace VornRender
