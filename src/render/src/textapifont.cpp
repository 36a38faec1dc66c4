// Text API fonts and graphics contexts: font descriptions to and from font
// specs, the font object, the colour convention and the two contexts.
#include <cmath>
#include <cstring>

#include "textapiimp.h"
#include "vornbase/fontspec.h"
#include "vornrender/errors.h"

namespace TextAPI {

namespace {

// Translates font descriptions into the specs the rendering library works with and back, and
// forwards the Text API's font, context and stream calls to that library. A description passes
// through toFontSpec before FontImp stores it, and fromFontSpec rebuilds one from the stored or
// resolved spec, so the bit layouts in the two functions must change together. Colours cross the
// border through convertColor and convertColorBack, which invert alpha. The constant below marks a
// colour that was not given; it equals the converted form of fully transparent black, so that
// colour reads back as not given.
constexpr uint32_t KNoColour = 0xFF000000u;

// CSS weight to the weight byte (the mapping FreeType faces use too).
uint32_t WeightByte(int32_t w) { return uint32_t(VornBase::WeightToByte(w)); }

// Inverts the weight byte piece by piece; the pieces meet at their borders, so 32 gives 300, 64
// gives 400, 128 gives 700 and 192 gives 800. Zero stays zero, and 255 alone reaches 900, since
// 254 gives 896.
int32_t CssWeight(uint32_t o) {
  if (o == 0) return 0;
  if (o <= 32) return int32_t((o * 75) >> 3);
  if (o <= 64) return int32_t(((o * 25) >> 3) + 200);
  if (o <= 128) return int32_t(((o * 75) >> 4) + 100);
  if (o <= 192) return int32_t(700 + ((o * 100 - 12800) >> 6));
  if (o <= 254) return int32_t(800 + (((o - 192) * 100) >> 6));
  return 900;
}

bool InTransformRange(double v) { return v >= -512.0 && v <= 511.0; }  // false for NaN

VornBase::TFixed TransformTerm(double v) {
  // value x 65536 + 0.5, truncated toward zero.
  return VornBase::SaturateDouble(v * 65536.0 + 0.5);
}

}  // namespace

// Moves alpha from the low byte to the top byte and inverts it, so opaque has a zero top byte:
// opaque red 0xFF0000FF becomes 0x00FF0000.
uint32_t convertColor(uint32_t rgba) {
  const uint32_t a = rgba & 0xFF;
  return ((255 - a) << 24) | (rgba >> 8);
}

// The shift pushes the inverted alpha out at the top, and the low byte is refilled from it:
// 0x00FF0000 becomes 0xFF0000FF again.
uint32_t convertColorBack(uint32_t colour) { return (colour << 8) | (255 - (colour >> 24)); }

// ---- descriptions ----

FontDescription::FontDescription() {
  // Clears the whole object at once, so fields that are not set below read as zero, meaning not
  // given. This holds only while the class has no virtual methods and no members that need a
  // constructor.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  transform[0] = 1.0;
  transform[3] = 1.0;
  shadowOffset = 0.03125;
  shadowOffsetAbsolute = 1;
}

// Keeps filling the spec after an error, apart from the transform, so a caller must check err
// before using the result.
void FontDescription::toFontSpec(VornBase::TFontSpec* spec, int32_t* err, const FontDescription& d) {
  *err = 0;
  *spec = VornBase::TFontSpec();
  // The family: at most the 32 units of the field, up to its zero.
  int32_t n = 0;
  while (n < 32 && d.family[n]) ++n;
  *err = spec->iName.Set(d.family, n) ? VornBase::KErrTruncated : 0;
  // The weight takes the low byte of the style word; the flags below are added above it.
  uint32_t style = WeightByte(d.weight);
  if (d.style == 2 || d.style == 3) style |= VornBase::KStyleItalic;
  // The size; not a number counts as none given.
  const double size = d.size;
  // Written as a negated comparison so that NaN lands here with zero and negative sizes and gets
  // 16. Other sizes round half up, 12.5 to 13, and stop at 511.
  if (!(size > 0.0))
    spec->iSize = 16;
  else if (size > 511.0)
    spec->iSize = 511;
  else
    spec->iSize = int32_t(size + 0.5);
  // A truncated name has already set the error, and skipping the transform keeps a range error
  // from replacing it.
  if (!*err) {
    const double* m = d.transform;
    // An identity matrix needs no work, because the fresh spec is left as constructed.
    if (!(m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0)) {
      if (InTransformRange(m[0]) && InTransformRange(m[1]) && InTransformRange(m[2]) &&
          InTransformRange(m[3]))
        spec->iTransform.Set(TransformTerm(m[0]), TransformTerm(m[1]), TransformTerm(m[2]),
                             TransformTerm(m[3]), 0, 0);
      else
        *err = VornBase::KErrTransformRange;
    }
  }
  if (d.monospace) style |= VornBase::KStyleMonospace;
  if (d.variant == 2) style |= 0x80000;
  uint32_t rendering = 0;
  uint32_t first = KNoColour, second = KNoColour;
  if (d.blur) {
    double r = d.blurRadius;
    // Without the absolute flag the radius is divided by the spec's size, so the size must be
    // settled first: 4 at size 16 becomes 0.25, which is 2 steps of an eighth.
    if (!d.blurRadiusAbsolute) r /= double(spec->iSize);
    int32_t steps = r > 0 ? VornBase::SaturateDouble(r * 8 + 0.5) : 0;
    // At least one eighth: a blur that is present blurs.
    steps = steps < 1 ? 1 : steps > 8 ? 8 : steps;
    // Steps 1 to 8 become 0x1200 to 0x1900, the range fromFontSpec recognises as blur; 2 steps
    // give 0x1300.
    rendering |= 0x1100 + uint32_t(steps) * 0x100;
    // The first colour goes to the second word and the second colour to the first word;
    // fromFontSpec undoes the same crossing.
    second = d.blurColor1Given ? convertColor(d.blurColor1) : KNoColour;
    first = d.blurColor2Given ? convertColor(d.blurColor2) : KNoColour;
  }
  if (d.shadow) {
    second = d.shadowColor1Given ? convertColor(d.shadowColor1) : KNoColour;
    first = d.shadowColor2Given ? convertColor(d.shadowColor2) : KNoColour;
    // The extra bit records that the first shadow colour was given, and fromFontSpec needs it to
    // set that flag again.
    rendering |= d.shadowColor1Given ? 0x300 : 0x100;
  }
  spec->iWords[0] = int32_t(rendering);
  spec->iWords[1] = int32_t(first);
  spec->iWords[2] = int32_t(second);
  const VornBase::TString& family = spec->iName;
  // The exact length is required besides the comparison, so only the generic name itself sets a
  // style flag, not a longer name that starts with it.
  if (family.CompareUtf8("serif", false) == 0 && family.Length() == 5)
    style |= VornBase::KStyleSerif;
  else if (family.CompareUtf8("sans-serif", false) == 0 && family.Length() == 10)
    style |= VornBase::KStyleSansSerif;
  else if (family.CompareUtf8("cursive", false) == 0 && family.Length() == 7)
    style |= VornBase::KStyleCursive;
  else if (family.CompareUtf8("fantasy", false) == 0 && family.Length() == 7)
    style |= VornBase::KStyleFantasy;
  else if (family.CompareUtf8("monospace", false) == 0 && family.Length() == 9)
    style |= VornBase::KStyleMonospace;
  const uint32_t b = uint32_t(d.hinting) & 0xFF;
  // The hinting byte is stored twice, 3 as 0x0303; reading back uses the low copy.
  spec->iWords[4] = int32_t(b | (b << 8));
  style |= (uint32_t(d.extraStyle) & 0xF) << 10;
  spec->iStyle = style;
}

void FontDescription::fromFontSpec(FontDescription* d, const VornBase::TFontSpec& s) {
  *d = FontDescription();
  // Stops at 31 units to leave room for the closing zero in the 32-unit field.
  const int32_t n = s.iName.Length() < 31 ? s.iName.Length() : 31;
  for (int32_t i = 0; i < n; ++i) d->family[i] = s.iName.Data()[i];
  d->family[n] = 0;
  d->weight = CssWeight(s.iStyle & 0xFF);
  if (s.iStyle & VornBase::KStyleItalic) d->style = 2;
  d->size = s.iSize;
  // The new description already holds the identity. Only the four matrix terms are carried over,
  // as a description has no translation.
  if (!s.iTransform.IsIdentity()) {
    d->transform[0] = s.iTransform.iA / 65536.0;
    d->transform[1] = s.iTransform.iB / 65536.0;
    d->transform[2] = s.iTransform.iC / 65536.0;
    d->transform[3] = s.iTransform.iD / 65536.0;
  }
  if (s.iStyle & VornBase::KStyleMonospace) d->monospace = 1;
  if (s.iStyle & 0x80000) d->variant = 2;
  // The mask drops bit 0x8000, which does not come from a description and would otherwise spoil
  // the comparisons below.
  const uint32_t k = uint32_t(s.iWords[0]) & 0x7F00;
  const uint32_t first = uint32_t(s.iWords[1]), second = uint32_t(s.iWords[2]);
  if (k >= 0x1200 && k <= 0x1900) {
    d->blur = 1;
    // Undoes the step coding: 0x1300 gives 2 steps, a radius of 0.25. It is marked absolute so
    // that toFontSpec does not divide it by the size again.
    d->blurRadius = double(((k - 0x1200) >> 8) + 1) / 8.0;
    d->blurRadiusAbsolute = 1;
    if (second != KNoColour) {
      d->blurColor1 = convertColorBack(second);
      d->blurColor1Given = 1;
    }
    if (first != KNoColour) {
      d->blurColor2 = convertColorBack(first);
      d->blurColor2Given = 1;
    }
  } else if (k == 0x100 || k == 0x300) {
    d->shadow = 1;
    d->shadowOffset = 0.03125;
    if (second != KNoColour) {
      d->shadowColor1 = convertColorBack(second);
      d->shadowColor1Given = k == 0x300;
    }
    if (first != KNoColour) {
      d->shadowColor2 = convertColorBack(first);
      d->shadowColor2Given = 1;
    }
  }
  d->hinting = s.iWords[4] & 0xFF;
  d->extraStyle = int32_t((s.iStyle >> 10) & 0xF);
}

// ---- fonts ----

int32_t FontImp::setDescription(const FontDescription* description) {
  if (!description) return VornRender::KErrBadArgument;
  VornBase::TFontSpec spec;
  int32_t err = 0;
  FontDescription::toFontSpec(&spec, &err, *description);
  if (err) return err;
  // Carries bit 0x8000 over from the current spec; toFontSpec never sets it, so storing the new
  // word alone would clear it.
  spec.iWords[0] = int32_t((uint32_t(spec.iWords[0]) & ~0x8000u) | (uint32_t(Spec().iWords[0]) & 0x8000u));
  SetSpec(spec);
  return 0;
}

uint32_t FontImp::getDescription(FontDescription* description) {
  FontDescription::fromFontSpec(description, Spec());
  return Decorations();
}

// Describes the typeface actually found, and falls back to the requested description when there is
// none.
void FontImp::getResolvedDescription(FontDescription* description) {
  if (VornRender::CTypeface* t = Typeface()) {
    FontDescription::fromFontSpec(description, t->iSpec);
    return;
  }
  getDescription(description);
}

int32_t FontImp::setSize(double size) {
  SetSize(VornBase::SaturateDouble(size + 0.5));
  return 0;
}

// Compares specs only. The cast requires that the other font is a FontImp too.
int32_t FontImp::equals(const Font* other) {
  if (!other) return 0;
  return Spec() == static_cast<const FontImp*>(other)->Spec() ? 1 : 0;
}

// The caller's array must have room for 12 values.
void FontImp::getMetrics(double* metrics) {
  VornBase::TFontMetrics m;
  m.Clear();
  GetMetrics(&m);
  for (int i = 0; i < 12; ++i) metrics[i] = m.iMetric[i];
}

// ---- contexts ----

BitmapGraphicsContextImp::~BitmapGraphicsContextImp() {
  VornRender::TBitmap* target = Target();
  if (!target) target = State().target;
  VornRender::TBitmap::DeleteRecord(target);
}

void BitmapGraphicsContextImp::setForegroundColor(uint32_t colour) {
  SetForegroundColor(convertColor(colour));
}

void BitmapGraphicsContextImp::setBackgroundColor(uint32_t colour) {
  SetBackgroundColor(convertColor(colour));
}

int32_t OpenVGGraphicsContextImp::setEGLDisplay(void* display) {
  SetDisplay(display);
  return 0;
}

int32_t OpenVGGraphicsContextImp::setEGLContext(void* context) {
  SetContext(context);
  return 0;
}

int32_t OpenVGGraphicsContextImp::setEGLSurface(void* surface) {
  SetSurface(surface);
  return 0;
}

void OpenVGGraphicsContextImp::setForegroundColor(uint32_t colour) {
  SetForegroundColor(convertColor(colour));
}

void OpenVGGraphicsContextImp::setBackgroundColor(uint32_t colour) {
  SetBackgroundColor(convertColor(colour));
}

// ---- stream data ----

StreamData::~StreamData() {
  if (iRecord.close) iRecord.close(&iRecord);
}

// A missing callback or a negative answer counts as an empty stream.
int32_t StreamData::Size() const {
  if (!iRecord.size) return 0;
  const int32_t n = iRecord.size(&iRecord);
  return n < 0 ? 0 : n;
}

VornBase::MData::TMemoryBlock* StreamData::GetBlock(int32_t* err, int32_t) {
  // The source is read, not mapped.
  *err = 0;
  // Null with no error means there is no block to hand out; the data has to be fetched through
  // Read.
  return nullptr;
}

// Succeeds only for a complete read; a partial count is reported as an error, as is a missing
// callback. The callback takes the buffer before the count, the reverse of this method.
int32_t StreamData::Read(int32_t offset, int32_t count, void* buffer) {
  if (!iRecord.read) return VornBase::KErrShortRead;
  const int32_t n = iRecord.read(&iRecord, offset, buffer, count);
  return n == count ? 0 : VornBase::KErrShortRead;
}

}  // namespace TextAPI
