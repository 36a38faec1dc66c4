// Font-based shaping: spans of text handed to the shaper of the typeface
// that draws them.
#include "vornrender/fontbasedshaper.h"

#include "vornbase/normalise.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

bool IsAsciiLetter(int32_t u) { return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'); }

}  // namespace

bool CFontBasedShaper::IsRefused(int32_t u) {
  if ((u >= 0x590 && u <= 0x7FF) || (u >= 0xFB50 && u <= 0xFDFF) || (u >= 0xFE70 && u <= 0xFEFF))
    return true;
  return u == 0x20 || u == 0xA0 || u == 0x1680 || u == 0x3000 || (u >= 0x2000 && u <= 0x200F) ||
         (u >= 0x2028 && u <= 0x202F);
}

CFontBasedShaper::CFontBasedShaper(TFontHandle* font) : iFont(font), iSpan() {
  iPending.count = 0;
}

CFontBasedShaper::~CFontBasedShaper() { ReleaseTypefaceShaper(); }

void CFontBasedShaper::ReleaseTypefaceShaper() {
  if (iShaper) {
    iTypeface->ReleaseShaper(iShaper);
    if (CRenderingEngine* engine = iFont->Engine()) engine->Caches()->Unhold();
  }
  iShaper = nullptr;
  iTypeface = nullptr;
}

void CFontBasedShaper::Reset() {
  ReleaseTypefaceShaper();
  iSpan = TShapingRun();
  iPending.count = 0;
  iFirstSpan = true;
}

bool CFontBasedShaper::OpenSpan(const char16_t* at, const TShapingRun& run) {
  ReleaseTypefaceShaper();
  // The handle's own typeface draws what it has a glyph for: without a
  // shaper of its own the character is refused at once.
  CTypeface* head = iFont->Typeface();
  if (head && !head->HasShaper() && head->HasGlyph(*at)) return false;
  int32_t err = 0;
  CGlyph* glyph = iFont->GetGlyph(&err, *at, 1, 0, 0, 0);
  CTypeface* t = glyph ? glyph->iTypeface : nullptr;
  if (!t || !t->HasShaper()) return false;

  const char16_t* contextStart = at;
  if (iFirstSpan) {
    for (int32_t n = 0; n < KContextUnits && contextStart > run.textStart && t->HasGlyph(contextStart[-1]); ++n)
      --contextStart;
  }
  const char16_t* end = at + 1;
  while (end < run.runEnd && t->HasGlyph(*end)) ++end;
  const char16_t* contextEnd = end;
  for (int32_t n = 0; n < KContextUnits && contextEnd < run.textEnd && t->HasGlyph(*contextEnd); ++n)
    ++contextEnd;
  iSpan = TShapingRun{contextStart, contextEnd, at, end, 0, {}, 0, nullptr};
  iFirstSpan = false;

  MShaper* shaper = t->CreateShaper(&err, iSpan);
  if (err || !shaper) {
    if (shaper) t->ReleaseShaper(shaper);
    return false;
  }
  iTypeface = t;
  iShaper = shaper;
  // The caches stay as they are while a typeface's shaper is held.
  if (CRenderingEngine* engine = iFont->Engine()) engine->Caches()->Hold();
  return true;
}

int32_t CFontBasedShaper::Shape(const char16_t** cursor, const TShapingRun& run,
                                TShapedCluster* cluster) {
  const char16_t* at = *cursor;
  if (IsRefused(*at)) return 0;
  if (!iShaper || at < iSpan.runStart || at >= iSpan.runEnd) {
    if (!OpenSpan(at, run)) return 0;
  }
  const int32_t taken = iShaper->Shape(cursor, iSpan, cluster);
  iPending.count = 0;
  // A letter and a mark that the typeface drew as two glyphs: the composed
  // character first, the glyphs as the other form.
  if (taken && *cursor - at == 2 && cluster->count > 1 && IsAsciiLetter(at[0])) {
    const int32_t codes[2] = {at[0], at[1]};
    int32_t composite = 0, consumed = 0;
    if (VornBase::ComposePair(&composite, codes, 2, &consumed) && consumed == 2) {
      iPending = *cluster;
      cluster->count = 0;
      cluster->Append(composite);
    }
  }
  return taken;
}

void CFontBasedShaper::FlushPending(TShapedCluster* pending) {
  if (iPending.count) *pending = iPending;
}

MShaper* CFontBasedShaperProvider::CreateShaper(int32_t* err, const TShapingRun&) {
  *err = 0;
  iShaper.Reset();
  return &iShaper;
}

void CFontBasedShaperProvider::ReleaseShaper(MShaper*) { iShaper.ReleaseTypefaceShaper(); }

}  // namespace VornRender
