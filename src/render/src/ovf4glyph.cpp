// Ovf4 glyphs: decoding stroke components into centre lines, grid fitting
// of hinted parts, drawing with the pen into glyph bitmaps (or stroking
// into outlines), full-width placement and kerning records.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "vornbase/normalise.h"
#include "vornbase/unicode.h"
#include "vornrender/bitmapfilter.h"
#include "vornrender/errors.h"
#include "vornrender/outlinetools.h"
#include "vornrender/ovf4.h"
#include "vornrender/renderingengine.h"
#include "vornrender/stroke.h"

namespace VornRender {

namespace {

using VornBase::TFixed;
// Counts stored points of one contour; implied midpoints are charged to the glyph budget alone.
// The test runs after a point is read, so 1000 points pass and a 1001st makes the contour
// malformed.
constexpr int32_t KMaxContourPoints = 1000;
// A crafted file could ask for millions of points in one glyph (45
// references of 255 contours of 1000 points); glyphs past this are refused
// as malformed.
constexpr int32_t KMaxGlyphPoints = 65535;

// Adds half a pixel and shifts down, so halves go up: 1.5 (0x18000) gives 2 and -0.5 gives 0.
int32_t RoundPixels(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 0x8000), 16); }
TFixed WholePixels(TFixed v) { return VornBase::WrapShl(RoundPixels(v), 16); }
// Drops ten fraction bits with rounding: 1.0 (65536) becomes 66048 >> 10 = 64.
int32_t To26_6(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 512), 10); }

// The flags word of the first hinted part of an Arabic glyph.
struct TArabicRange {
  // Both ends are inclusive.
  uint16_t first, last;
  uint32_t flags;
};
// Rows are grouped by flags word and are not in code order (0xFEE5 is followed by 0x062B), so the
// lookup has to scan linearly.
constexpr TArabicRange KArabicParts[] = {
    {0x0622, 0x0626, 0x10000}, {0x0628, 0x0628, 0x10000}, {0x062E, 0x062E, 0x10000},
    {0x0630, 0x0630, 0x10000}, {0x0632, 0x0632, 0x10000}, {0x0636, 0x0636, 0x10000},
    {0x0638, 0x0638, 0x10000}, {0x063A, 0x063A, 0x10000}, {0x0641, 0x0641, 0x10000},
    {0x0646, 0x0646, 0x10000}, {0x0671, 0x0673, 0x10000}, {0x0679, 0x0679, 0x10000},
    {0x067F, 0x0681, 0x10000}, {0x0688, 0x0688, 0x10000}, {0x068A, 0x068B, 0x10000},
    {0x0690, 0x0692, 0x10000}, {0x0695, 0x0695, 0x10000}, {0x0699, 0x0699, 0x10000},
    {0x06A2, 0x06A2, 0x10000}, {0x06A6, 0x06A7, 0x10000}, {0x06AC, 0x06AC, 0x10000},
    {0x06B5, 0x06B6, 0x10000}, {0x06BB, 0x06BC, 0x10000}, {0x06BF, 0x06C0, 0x10000},
    {0x06C2, 0x06C2, 0x10000}, {0x06C6, 0x06C9, 0x10000}, {0x06CE, 0x06CF, 0x10000},
    {0x06D3, 0x06D3, 0x10000}, {0xFB50, 0xFB51, 0x10000}, {0xFB5A, 0xFB5D, 0x10000},
    {0xFB62, 0xFB69, 0x10000}, {0xFB6E, 0xFB71, 0x10000}, {0xFB80, 0xFB81, 0x10000},
    {0xFB88, 0xFB89, 0x10000}, {0xFB8C, 0xFB8D, 0x10000}, {0xFBA0, 0xFBA5, 0x10000},
    {0xFBB0, 0xFBB1, 0x10000}, {0xFE81, 0xFE8C, 0x10000}, {0xFE8F, 0xFE92, 0x10000},
    {0xFE9F, 0xFEA0, 0x10000}, {0xFEA5, 0xFEA8, 0x10000}, {0xFEAB, 0xFEAC, 0x10000},
    {0xFEAF, 0xFEB0, 0x10000}, {0xFEBD, 0xFEC0, 0x10000}, {0xFEC5, 0xFEC8, 0x10000},
    {0xFECD, 0xFED4, 0x10000}, {0xFEE5, 0xFEE8, 0x10000},
    {0x062B, 0x062B, 0x10062}, {0x0634, 0x0634, 0x10062}, {0x067D, 0x067E, 0x10062},
    {0x0685, 0x0685, 0x10062}, {0x068E, 0x068F, 0x10062}, {0x0698, 0x0698, 0x10062},
    {0x069B, 0x069B, 0x10062}, {0x069E, 0x069E, 0x10062}, {0x06A0, 0x06A0, 0x10062},
    {0x06A4, 0x06A5, 0x10062}, {0x06A8, 0x06A8, 0x10062}, {0x06AD, 0x06AE, 0x10062},
    {0x06B4, 0x06B4, 0x10062}, {0x06B7, 0x06B8, 0x10062}, {0x06BD, 0x06BD, 0x10062},
    {0x06CB, 0x06CB, 0x10062}, {0x06D1, 0x06D1, 0x10062}, {0xFB56, 0xFB59, 0x10062},
    {0xFB6A, 0xFB6D, 0x10062}, {0xFB7C, 0xFB7D, 0x10062}, {0xFB86, 0xFB87, 0x10062},
    {0xFB8A, 0xFB8B, 0x10062}, {0xFE99, 0xFE9C, 0x10062}, {0xFEB5, 0xFEB8, 0x10062},
    {0x0629, 0x062A, 0x10820}, {0x0642, 0x0642, 0x10820}, {0x064A, 0x064A, 0x10820},
    {0x067C, 0x067C, 0x10820}, {0x068C, 0x068D, 0x10820}, {0x0697, 0x0697, 0x10820},
    {0x069D, 0x069D, 0x10820}, {0x06B1, 0x06B2, 0x10820}, {0x06C3, 0x06C3, 0x10820},
    {0x06CA, 0x06CA, 0x10820}, {0xFB78, 0xFB79, 0x10820}, {0xFB82, 0xFB85, 0x10820},
    {0xFB9A, 0xFB9D, 0x10820}, {0xFE93, 0xFE98, 0x10820}, {0xFED5, 0xFED8, 0x10820},
    {0xFEF1, 0xFEF4, 0x10820},
    {0x067A, 0x067B, 0x14040}, {0x0682, 0x0682, 0x14040}, {0x06B3, 0x06B3, 0x14040},
    {0x06D0, 0x06D0, 0x14040}, {0xFB52, 0xFB55, 0x14040}, {0xFB5E, 0xFB61, 0x14040},
    {0xFB74, 0xFB75, 0x14040}, {0xFB96, 0xFB99, 0x14040},
};

// Returns the word of the first matching row: 0x062A lies in 0x0629..0x062A and gives 0x10820. For
// a code in no row the result is 0, which makes DecodeWith append the part without fitting it.
uint32_t ArabicPartFlags(int32_t c) {
  for (const TArabicRange& r : KArabicParts)
    if (c >= r.first && c <= r.last) return r.flags;
  return 0;
}

bool IsArabicForm(int32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFBBF) || (c >= 0xFE80 && c <= 0xFEF4);
}

// Placements of full-width characters: {last code point, placement}, the
// first pair at or above the code applies. 0 keep, 1 at the placement
// offset, 2 centred, 3 against the right edge.
struct TPlacement {
  // Inclusive upper end; the lower end is implied by the previous row.
  uint16_t last;
  uint8_t placement;
};
// Rows must stay in ascending order of code, because the search stops at the first row that
// reaches the code.
constexpr TPlacement KPlacements[] = {
    {0x2FFF, 2}, {0x3007, 0}, {0x3008, 3}, {0x3009, 1}, {0x300A, 3}, {0x300B, 1}, {0x300C, 3},
    {0x300D, 1}, {0x300E, 3}, {0x300F, 1}, {0x3010, 3}, {0x3011, 1}, {0x3013, 2}, {0x3014, 3},
    {0x3015, 1}, {0x3016, 3}, {0x3017, 1}, {0x3018, 3}, {0x3019, 1}, {0x301A, 3}, {0x301B, 1},
    {0x301C, 2}, {0x301D, 3}, {0x301F, 1}, {0x312F, 2}, {0x318E, 0}, {0xABFF, 2}, {0xD7AF, 3},
    {0xFF00, 2}, {0xFF01, 1}, {0xFF07, 2}, {0xFF08, 3}, {0xFF09, 1}, {0xFF0B, 2}, {0xFF0C, 1},
    {0xFF0D, 2}, {0xFF0E, 1}, {0xFF19, 2}, {0xFF1B, 1}, {0xFF1E, 2}, {0xFF1F, 1}, {0xFF3A, 2},
    {0xFF3B, 3}, {0xFF3C, 2}, {0xFF3D, 1}, {0xFF5A, 2}, {0xFF5B, 3}, {0xFF5C, 2}, {0xFF5D, 1},
    {0xFF5E, 2},
};

// 0x3012 passes over the row for 0x3011 and stops at 0x3013, so it is centred. Codes above the
// last row, 0xFF5E, keep their position.
int32_t FullWidthPlacement(int32_t c) {
  for (const TPlacement& p : KPlacements)
    if (p.last >= c) return p.placement;
  return 0;
}

// One hinted part while a glyph is decoded: its outline and contour flags.
struct TPart : public VornBase::Root {
  TPart() { flags.Init(sizeof(int32_t), 4); }
  ~TPart() { flags.Reset(); }
  COutline outline;
  // One word per contour, 1 for hidden and 2 for filled. The list may be shorter than the contour
  // count, since trailing zeros are not stored.
  VornBase::TArray flags;
};

// Sets flags word `index` of a contour-flag list, padding with zeros.
int32_t SetContourFlags(VornBase::TArray* list, int32_t index, int32_t flags) {
  // A zero word is not written, so a missing entry has to be read as 0. It also does not clear a
  // word that is already there.
  if (flags == 0) return 0;
  const int32_t zero = 0;
  // Storing 2 at index 3 in a list of one word first appends zeros at 1 and 2, so that the new
  // word lands on its own contour.
  while (list->iCount < index)
    if (list->Append(&zero)) return KErrNoMemory;
  if (list->iCount == index) return list->Append(&flags) ? KErrNoMemory : 0;
  list->Item<int32_t>(index) = flags;
  return 0;
}

// The contour flags as bytes for the fitting's glyph record.
struct TFlagBytes {
  explicit TFlagBytes(const VornBase::TArray& list) {
    // Contours past the 256th are not described to the fitting. The cast below loses nothing, as
    // the words written here range from 0 to 3.
    count = std::min(list.iCount, int32_t(sizeof(bytes)));
    for (int32_t i = 0; i < count; ++i) bytes[i] = uint8_t(list.Item<int32_t>(i));
  }
  // Bytes from `count` on are left unset, so readers must respect `count`.
  uint8_t bytes[256];
  int32_t count;
};

// Control points count too, so the box can be larger than the curve itself. An empty outline gives
// a default rectangle instead of the inverted start values.
VornBase::TRect PointBounds(const COutline& o) {
  if (o.PointCount() == 0) return VornBase::TRect();
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (int32_t i = 0; i < o.PointCount(); ++i) {
    const TOutlinePoint& p = o.Points()[i];
    l = std::min(l, p.x);
    r = std::max(r, p.x);
    t = std::min(t, p.y);
    b = std::max(b, p.y);
  }
  return VornBase::TRect(l, t, r, b);
}

// Reads one contour at the reader's position into the outline.
class TContourReader {
 public:
  // Both pointers are borrowed. The budget is shared by all contours of a glyph, so many small
  // contours run into the limit just as one long contour does.
  TContourReader(VornBase::TDataReader* reader, int32_t* budget) : reader_(reader), budget_(budget) {}

  // Each point is two bytes with 7-bit coordinates. The top bit of x ends the contour; the top bit
  // of y marks a control point or, on the first point while `switchOn` is set, hides the contour.
  // Points are transformed as they are added, and the flags word is stored once the contour is
  // complete.
  int32_t Read(const VornBase::TTransform& t, bool filled, bool switchOn, COutline* outline,
               VornBase::TArray* flags) {
    int32_t e = 0;
    if (outline->NewContour()) return KErrNoMemory;
    bool hidden = false, previousControl = false;
    int32_t px = 0, py = 0;
    for (int32_t k = 0;; ++k) {
      uint32_t x = reader_->ReadU8(&e);
      uint32_t y = reader_->ReadU8(&e);
      if (e) return e;
      if (k >= KMaxContourPoints) return KErrMalformed;
      const bool last = (x & 0x80) != 0, flag = (y & 0x80) != 0;
      x &= 0x7F;
      y &= 0x7F;
      int32_t type = KPointOnCurve;
      // The same bit has two meanings on the first point: with the switch on it hides the contour
      // and the point stays on the curve, otherwise the contour starts with a control point.
      if (k == 0 && flag && switchOn)
        hidden = true;
      else if (flag)
        type = KPointConic;
      // Two control points in a row imply an on-curve point halfway between them. It is computed
      // in design units before the transform, with integer division: 3 and 6 give 4. When the
      // contour opens with two control points, no midpoint goes between those two.
      if (type == KPointConic && previousControl && k >= 2) {
        e = Add(t, (px + int32_t(x)) / 2, (py + int32_t(y)) / 2, KPointOnCurve, outline);
        if (e) return e;
      }
      e = Add(t, int32_t(x), int32_t(y), type, outline);
      if (e) return e;
      previousControl = type == KPointConic;
      px = int32_t(x);
      py = int32_t(y);
      if (last) break;
    }
    const int32_t f = (hidden ? 1 : 0) | (filled ? 2 : 0);
    // The contour opened above is the last one in the outline, hence the index.
    return SetContourFlags(flags, outline->ContourCount() - 1, f);
  }

 private:
  int32_t Add(const VornBase::TTransform& t, int32_t x, int32_t y, int32_t type, COutline* outline) {
    // Implied midpoints pass through here as well, so the budget bounds what is really stored in
    // the outline.
    if (--*budget_ < 0) return KErrMalformed;
    TFixed fx = VornBase::WrapShl(x, 16), fy = VornBase::WrapShl(y, 16);
    t.Apply(&fx, &fy);
    return outline->AddPoint(To26_6(fx), To26_6(fy), type) ? KErrNoMemory : 0;
  }
  VornBase::TDataReader* reader_;
  int32_t* budget_;
};

}  // namespace

// Variable-length number, lowest bits first. A byte of 0xF0 or more gives its low four bits and
// continues; a smaller byte is added whole and ends the number. F5 12 reads as 5 + (0x12 << 4) =
// 0x125. `value` is written only on success.
int32_t ReadOvf4Number(VornBase::TDataReader* reader, uint32_t* value) {
  int32_t e = 0;
  uint32_t v = 0;
  for (int32_t shift = 0;; shift += 4) {
    const uint32_t b = reader->ReadU8(&e);
    if (e) return e;
    // Eight continuation bytes already fill 32 bits; a ninth byte would need a shift as wide as
    // the type, so it is refused.
    if (shift >= 32) return KErrMalformed;
    if (b < 0xF0) {
      v |= b << shift;
      break;
    }
    v |= (b & 0xF) << shift;
  }
  *value = v;
  return 0;
}

// ---- decoded glyphs and their cache ----

void TOvf4DecodedGlyph::Clear() {
  // No record is loaded. partStarts, counts, dataPosition and scriptFlag keep their old contents
  // and mean nothing until the next decode.
  code = -1;
  outline.Clear();
  partCount = 0;
  flags.iCount = 0;
  // Negative means no kerning data; 0 is a valid offset, as the test in CreateGlyph shows.
  kerning = -1;
  advance = 0;
  fitResult = 0;
  glyphClass = 0;
}

// The steps that can run out of memory come first, so after a failure `code` still has its old
// value although outline and flags may have changed.
int32_t TOvf4DecodedGlyph::CopyFrom(const TOvf4DecodedGlyph& o) {
  if (outline.CopyFrom(o.outline)) return KErrNoMemory;
  flags.iCount = 0;
  for (int32_t i = 0; i < o.flags.iCount; ++i)
    if (flags.Append(o.flags.At(i))) return KErrNoMemory;
  code = o.code;
  std::memcpy(partStarts, o.partStarts, sizeof partStarts);
  partCount = o.partCount;
  kerning = o.kerning;
  advance = o.advance;
  std::memcpy(counts, o.counts, sizeof counts);
  dataPosition = o.dataPosition;
  scriptFlag = o.scriptFlag;
  glyphClass = o.glyphClass;
  fitResult = o.fitResult;
  return 0;
}

// The magnitude is taken in unsigned arithmetic, which is defined even for INT32_MIN. Codes 5 and
// -5 share a bucket, so Find has to compare the full code.
int32_t COvf4GlyphCache::Bucket(int32_t code) {
  const uint32_t magnitude = code < 0 ? 0u - uint32_t(code) : uint32_t(code);
  return int32_t(magnitude % uint32_t(KBuckets));
}

// A bucket holds one glyph, so a collision is simply a miss. The result still belongs to the cache
// and dies with the next Store into that bucket or with Clear; DecodeWith therefore copies it.
const TOvf4DecodedGlyph* COvf4GlyphCache::Find(int32_t code) const {
  const TOvf4DecodedGlyph* g = iBuckets[Bucket(code)];
  return g && g->code == code ? g : nullptr;
}

// Takes ownership and evicts whatever held the bucket. The glyph's code must be set beforehand,
// since it picks the bucket. Storing the resident glyph again must not delete it, hence the
// comparison.
void COvf4GlyphCache::Store(TOvf4DecodedGlyph* glyph) {
  TOvf4DecodedGlyph*& slot = iBuckets[Bucket(glyph->code)];
  if (slot != glyph) delete slot;
  slot = glyph;
}

void COvf4GlyphCache::Clear() {
  for (TOvf4DecodedGlyph*& g : iBuckets) {
    delete g;
    g = nullptr;
  }
}

// ---- decoding ----

int32_t COvf4Typeface::DecodeGlyph(TOvf4DecodedGlyph* glyph, int32_t code, bool hint) {
  return DecodeWith(glyph, code, hint, designTransform_, rotated_);
}

// Reads the glyph record in order: component references, then inline contours. Components in the
// hinted range are collected as separate parts, so that the glyph's own outline can be fitted
// first and the parts placed against its fitted box. Rounding, offsets and the advance follow. On
// an error `g` may be partly filled.
int32_t COvf4Typeface::DecodeWith(TOvf4DecodedGlyph* g, int32_t code, bool hint,
                                  const VornBase::TTransform& design, bool useCache) {
  g->Clear();
  // Entries are found by code alone; neither `hint` nor `design` is compared.
  if (useCache && cache_)
    if (const TOvf4DecodedGlyph* hit = cache_->Find(code)) return g->CopyFrom(*hit);
  const int32_t position = RecordPosition(code);
  if (position < 0) return KErrNoGlyph;
  g->code = code;
  g->kerning = KerningOffset(code);
  g->scriptFlag = VornBase::GetScriptFlag(code);
  g->glyphClass = GlyphClass(code);

  VornBase::TDataReader& r = reader_;
  int32_t e = 0;
  r.Seek(&e, position);
  // Four counts packed as 3, 3, 5 and 5 bits. 0x2441 gives a = 1, b = 1, m = 2 and d = 1: plain
  // references, references with an offset, references with offset and scale, and inline contours.
  const uint32_t counts = r.ReadU16(&e);
  if (e) return e;
  const int32_t a = int32_t(counts >> 13), b = int32_t((counts >> 10) & 7);
  const int32_t m = int32_t((counts >> 5) & 31), d = int32_t(counts & 31);
  // Stored as running totals, so 1, 1, 2, 1 becomes 1, 2, 4, 5.
  g->counts[0] = a;
  g->counts[1] = a + b;
  g->counts[2] = a + b + m;
  g->counts[3] = a + b + m + d;
  // Just past the counts word, where the first reference begins.
  g->dataPosition = r.Position();
  bool switchOn = switchOn_;
  int32_t budget = KMaxGlyphPoints;
  TContourReader contours(&r, &budget);

  // 45 is the largest number of references the counts word can express: 7 + 7 + 31.
  TPart* parts[45] = {};
  int32_t partCount = 0;
  // Frees the parts on every way out of the function. It looks at the list and count through
  // pointers, so code that removes a part has to update both before it can return.
  struct TPartsHolder {
    TPart** list;
    int32_t* count;
    ~TPartsHolder() {
      for (int32_t i = 0; i < *count; ++i) delete list[i];
    }
  } holder{parts, &partCount};

  const TFixed s = iVerticalPixelSize;
  for (int32_t k = 0; k < a + b + m; ++k) {
    uint32_t n = 0;
    e = ReadOvf4Number(&r, &n);
    if (e) return e;
    int32_t dx = 0, dy = 0, sx = 0, sy = 0;
    // The fields of a reference are read in full before it is interpreted, so that skipping the
    // switch component leaves the reader at the next reference.
    if (k >= a) {
      dx = int8_t(r.ReadU8(&e));
      dy = int8_t(r.ReadU8(&e));
    }
    if (k >= a + b) {
      sx = int32_t(r.ReadU8(&e));
      sy = int32_t(r.ReadU8(&e));
    }
    if (e) return e;
    // This component number draws nothing. Its offsets serve as a range of vertical pixel sizes in
    // which flagged contours are hidden: 9 and 14 turn the switch on from 9 to 14 pixels
    // inclusive, while 9 and 0 set no upper limit. The setting holds for later references and the
    // inline contours, until another switch replaces it.
    if (switchComponent_ >= 0 && n == uint32_t(switchComponent_)) {
      switchOn = s >= VornBase::WrapShl(dx, 16) && (dy == 0 || s <= VornBase::WrapShl(dy, 16));
      continue;
    }
    VornBase::TTransform t;
    if (k >= a + b) {
      // The scale bytes are relative to scaleUnit, so a byte equal to it means a factor of 1.
      const TFixed unit = VornBase::WrapShl(metrics_.scaleUnit, 16);
      t.Scale(VornBase::FixDiv(VornBase::WrapShl(sx, 16), unit),
              VornBase::FixDiv(VornBase::WrapShl(sy, 16), unit));
    }
    if (k >= a) t.Translate(VornBase::WrapShl(dx, 16), VornBase::WrapShl(dy, 16));
    t.Concat(design);
    COutline* outline = &g->outline;
    VornBase::TArray* flags = &g->flags;
    // Without hinting, components of this range go straight into the glyph's outline like the
    // rest.
    if (hint && n >= uint32_t(hintedFirst_) && n < uint32_t(hintedEnd_)) {
      TPart* part = new TPart;
      if (!part) return KErrNoMemory;
      // Entered in the list at once, so the holder frees the part if reading its contours fails.
      parts[partCount++] = part;
      outline = &part->outline;
      flags = &part->flags;
    }
    // Component data lies elsewhere in the file; the reader must return here for the next
    // reference.
    const int32_t back = r.Position();
    const bool filled = n >= uint32_t(filledFirst_) && n < uint32_t(filledEnd_);
    // Table entries are two bytes wide. The sum needs 64 bits because the number read from the
    // file can use all 32.
    const int64_t entry = int64_t(componentOffsets_) + 2 * int64_t(n);
    if (entry > INT32_MAX) return KErrMalformed;
    r.Seek(&e, int32_t(entry));
    const int32_t offset = int32_t(r.ReadU16(&e));
    const int64_t component = int64_t(componentTable_) + offset;
    if (component > INT32_MAX) return KErrMalformed;
    r.Seek(&e, int32_t(component));
    const int32_t contourCount = int32_t(r.ReadU8(&e));
    for (int32_t i = 0; i < contourCount && !e; ++i) e = contours.Read(t, filled, switchOn, outline, flags);
    if (e) return e;
    r.Seek(&e, back);
    if (e) return e;
  }
  // Inline contours follow the last reference directly. They take the design transform alone, are
  // not marked as filled and belong to the glyph's own outline.
  for (int32_t i = 0; i < d && !e; ++i) e = contours.Read(design, false, switchOn, &g->outline, &g->flags);
  if (e) return e;

  if (hint) {
    const int32_t c = code;
    int32_t decomposition[VornBase::kMaxFoldLength];
    int32_t n = 1;
    decomposition[0] = c;
    // The canonical decomposition tells which characters the own outline and the parts stand for.
    // U+00E9 splits into 0x65 and 0x301, so with one hinted part the outline gets the flags of
    // 0x65 and the part those of 0x301. If folding fails, the character stands for itself.
    if (VornBase::FoldChar(c, VornBase::kFoldCanonical, decomposition, VornBase::kMaxFoldLength, &n) == 0 ||
        n < 1) {
      n = 1;
      decomposition[0] = c;
    }
    n = std::min(n, int32_t(VornBase::kMaxFoldLength));
    const int32_t cls = g->glyphClass;
    auto flagsOf = [&](int32_t x) { return HintFlags(x, cls); };
    const bool own = g->outline.PointCount() > 0;
    uint32_t ownFlags = 0;
    // Parts whose word stays 0 are appended as decoded, without fitting.
    uint32_t partFlags[45] = {};
    if (partCount == 0) {
      ownFlags = flagsOf(c);
    } else if (c == 0x25 || c == 0x2030) {
      // The percent and per mille signs use one fixed word for up to three parts.
      for (int32_t i = 0; i < std::min(partCount, 3); ++i) partFlags[i] = 0x70;
    } else if (n > 1 && n - 1 == partCount) {
      ownFlags = flagsOf(decomposition[0]);
      // These two letters leave their part unfitted, where the decoded offset put it.
      if (c == 0x10F || c == 0x165) {
        partFlags[0] = 0;
      } else if (n == 2 && ((c >= 0x386 && c <= 0x38F) || c == 0x3D3)) {
        // A tonos before a capital keeps a pen and a pixel clear of it.
        partFlags[0] = 0;
        if (own && parts[0]->outline.PointCount()) {
          // Edges are rounded to whole pixels before the gap is measured. With a cell 2 pixels
          // wide the wanted gap is 3; a mark ending at 4 and a letter starting at 5 leave 1, so
          // the letter moves right by 2 pixels, or 128 units. The mark itself does not move.
          const int32_t partRight = (PointBounds(parts[0]->outline).iRight + 32) >> 6;
          const int32_t glyphLeft = (PointBounds(g->outline).iLeft + 32) >> 6;
          const int32_t wanted = zones_.cell.iRight - zones_.cell.iLeft + 1;
          if (glyphLeft - partRight < wanted) g->outline.Translate((wanted - (glyphLeft - partRight)) * 64, 0);
        }
      } else {
        // The first mark follows the base in the decomposition. A second mark is handled for
        // exactly three characters; longer decompositions leave the later parts at 0.
        partFlags[0] = flagsOf(decomposition[1]);
        if (n == 3) {
          partFlags[1] = flagsOf(decomposition[2]);
          if (c == 0x390 || c == 0x3B0) {
            // These two letters adjust the looked-up words: on the second part a word of 0x30
            // would become 0x22.
            partFlags[0] |= 0x1000;
            partFlags[1] = (partFlags[1] & ~0x10u) | 2;
          }
        }
      }
    } else if (n > partCount) {
      // nothing
    } else if (!own) {
      // The glyph has no outline of its own, so the first part takes the flags of the first
      // decomposed character instead of those of a mark.
      partFlags[0] = flagsOf(decomposition[0]);
      if (partCount == 2) partFlags[1] = flagsOf(decomposition[1]);
      if (c == 0x385) {
        // Here the first part becomes the glyph's own outline, which gives the remaining part a
        // box to be placed against. As that outline was empty, the contour indices carry over
        // unchanged.
        if (g->outline.AppendOutline(parts[0]->outline)) return KErrNoMemory;
        for (int32_t i = 0; i < parts[0]->flags.iCount; ++i)
          if (SetContourFlags(&g->flags, i, parts[0]->flags.Item<int32_t>(i))) return KErrNoMemory;
        // The part is now copied and can go. Nothing may return between this delete and the
        // decrement of partCount, or the holder would free the part twice.
        delete parts[0];
        for (int32_t i = 1; i < partCount; ++i) {
          parts[i - 1] = parts[i];
          partFlags[i - 1] = partFlags[i];
        }
        --partCount;
        // Set after the shift, which would otherwise overwrite the word.
        partFlags[0] = 0x20001;
        ownFlags = 0x1002;
      }
    } else if (IsArabicForm(c)) {
      // The letter's body uses the flags of the full character; the first part gets its word from
      // the table and later parts stay unfitted.
      ownFlags = flagsOf(c);
      partFlags[0] = ArabicPartFlags(c);
    }

    // The box that the parts are placed against: the fitted glyph, else its
    // points; a glyph without points stands on the baseline.
    VornBase::TRect base(0, zones_.baseline, 0, zones_.baseline);
    if (g->outline.PointCount()) {
      const VornBase::TRect bounds = PointBounds(g->outline);
      base = VornBase::TRect(0, zones_.baseline, bounds.iRight, zones_.baseline);
      // The fitting runs even with no flags of its own when there are parts, since they need the
      // fitted box.
      if (ownFlags || partCount) {
        const TFlagBytes bytes(g->flags);
        TGlyphHint h;
        h.code = c;
        h.flags = ownFlags;
        h.box = base;
        h.contourFlagCount = bytes.count;
        h.contourFlags = bytes.bytes;
        VornBase::TRect fitted;
        // Has to come before the parts loop, because the box returned here is what the parts are
        // fitted against.
        g->fitResult = uint8_t(FixupGlyphOutline(&g->outline, zones_, h, &fitted));
        base = fitted;
      } else {
        base = bounds;
      }
    }
    for (int32_t i = 0; i < partCount; ++i) {
      TPart& part = *parts[i];
      // Starts are kept for the first four parts only, and must be taken before the part is
      // appended. Later parts are still drawn.
      if (i < 4) {
        g->partStarts[i] = g->outline.PointCount();
        g->partCount = i + 1;
      }
      if (partFlags[i]) {
        const TFlagBytes bytes(part.flags);
        TGlyphHint h;
        h.code = c;
        h.flags = partFlags[i];
        // The box stays that of the glyph itself; a part is not placed against the parts before
        // it.
        h.box = base;
        h.contourFlagCount = bytes.count;
        h.contourFlags = bytes.bytes;
        FixupGlyphOutline(&part.outline, zones_, h, nullptr);
      }
      // Taken before the append raises the count. With three contours present, word 1 of the part
      // moves to index 4.
      const int32_t first = g->outline.ContourCount();
      for (int32_t j = 0; j < part.flags.iCount; ++j)
        if (SetContourFlags(&g->flags, first + j, part.flags.Item<int32_t>(j))) return KErrNoMemory;
      if (g->outline.AppendOutline(part.outline)) return KErrNoMemory;
    }
  }

  // With this script bit set the contours are left unrounded.
  if (!(g->scriptFlag & 0x40000000)) {
    int32_t ends[5];
    int32_t count = 0;
    // Group ends for the rounding, so that the outline and its parts are passed as separate
    // groups: 20 own points and a part of 8 give 20 and 28. Beyond four parts, the last group
    // covers the fourth and everything after it.
    for (int32_t i = 0; i < g->partCount; ++i) ends[count++] = g->partStarts[i];
    ends[count++] = g->outline.PointCount();
    RoundContoursBiased(&g->outline, ends, count);
  }
  if (cellOffset_) g->outline.Translate(cellOffset_ * 64, 0);
  // Starting at 0 gives an empty glyph an advance of just the margin.
  int32_t largest = 0;
  if (g->outline.PointCount()) largest = PointBounds(g->outline).iRight;
  // From 26.6 to 16.16: a right edge of 640 and a margin of 64 give 704 << 10, which is 11 pixels.
  // The pen offset is applied afterwards so that it does not widen the advance.
  g->advance = VornBase::WrapShl(VornBase::WrapAdd(largest, advanceMargin_), 10);
  g->outline.Translate(penOffsetX_, penOffsetY_);

  // The cache is created on first use and records the specification it belongs to. Running out of
  // memory here is not an error; the glyph is complete and is merely not cached.
  if (useCache && rotated_) {
    if (!cache_) {
      cache_ = new COvf4GlyphCache;
      if (cache_) {
        iCurrent.To(&cache_->iSpec);
        cache_->iSpec.iName = iSpec.iName;
        cache_->iResidual = iResidual;
      }
    }
    if (cache_) {
      TOvf4DecodedGlyph* copy = new TOvf4DecodedGlyph;
      // The cache gets a copy of its own, since `g` belongs to the caller.
      if (copy && copy->CopyFrom(*g) == 0)
        cache_->Store(copy);
      else
        delete copy;
    }
  }
  return 0;
}

// ---- kerning ----

int32_t TOvf4KerningRecord::Lookup(int32_t c) const {
  // Ranges are sorted by start, so the scan can stop at the first one beyond `c`. The end is
  // exclusive: 0x41..0x5B covers A to Z. A range wins over a single code, as the codes are
  // searched only when no range matched.
  for (int32_t i = 0; i < rangeCount; ++i) {
    if (ranges[i].first > c) break;
    if (c < ranges[i].end) return ranges[i].pixels;
  }
  for (int32_t i = 0; i < codeCount; ++i) {
    if (codes[i].code > c) break;
    if (codes[i].code == c) return codes[i].pixels;
  }
  return 0;
}

namespace {

// The kerning record of a glyph from its kerning data, scaled to the pixel
// size; none (error 0) when every group rounds to nothing.
TOvf4KerningRecord* BuildKerning(int32_t* err, VornBase::TDataReader reader, int32_t position,
                                 TFixed pixelSize) {
  *err = 0;
  int32_t e = 0;
  // The reader is passed by value, so seeking here does not move the typeface's own reader.
  reader.Seek(&e, position);
  const int32_t groups = int32_t(reader.ReadU8(&e));
  if (e) {
    *err = e;
    return nullptr;
  }
  // Two passes: count what stays, then fill.
  int32_t ranges = 0, codes = 0;
  // The second pass rewinds to this point, just past the group count.
  const int32_t start = reader.Position();
  for (int32_t pass = 0; pass < 2; ++pass) {
    TOvf4KerningRecord* record = nullptr;
    if (pass == 1) {
      // A null result with error 0 means there is nothing to kern, which the caller must tell
      // apart from a failure.
      if (ranges == 0 && codes == 0) return nullptr;
      record = new TOvf4KerningRecord;
      if (record) {
        record->ranges = ranges ? VornBase::NewArray<TOvf4KerningRecord::TRange>(uint32_t(ranges)) : nullptr;
        record->codes = codes ? VornBase::NewArray<TOvf4KerningRecord::TCode>(uint32_t(codes)) : nullptr;
      }
      if (!record || (ranges && !record->ranges) || (codes && !record->codes)) {
        delete record;
        *err = KErrNoMemory;
        return nullptr;
      }
      reader.Seek(&e, start);
    }
    for (int32_t g = 0; g < groups && !e; ++g) {
      const int32_t rc = int32_t(reader.ReadU8(&e));
      const int32_t cc = int32_t(reader.ReadU8(&e));
      const int32_t list = reader.Position();
      // The kerning byte comes after both lists, so it is read first by jumping over them: two
      // ranges and three codes take 14 bytes.
      reader.Seek(&e, list + 4 * rc + 2 * cc);
      const int32_t kerning = int8_t(reader.ReadU8(&e));
      const int32_t after = reader.Position();
      if (e) break;
      // Kerning is in 128ths of the pixel size: -16 at 16 pixels gives -2, while 5 at 10 pixels is
      // 0.39 and rounds to 0.
      const int32_t pixels =
          RoundPixels(VornBase::Saturate(int64_t(kerning) * pixelSize / 128));
      // Both passes must drop the same groups, or the arrays sized in the first would not fit the
      // second. The reader already stands at the next group.
      if (pixels == 0) continue;
      if (pass == 0) {
        ranges += rc;
        codes += cc;
        continue;
      }
      reader.Seek(&e, list);
      for (int32_t i = 0; i < rc && !e; ++i) {
        TOvf4KerningRecord::TRange& r = record->ranges[record->rangeCount++];
        r.first = uint16_t(reader.ReadU16(&e));
        r.end = uint16_t(reader.ReadU16(&e));
        r.pixels = int16_t(pixels);
      }
      for (int32_t i = 0; i < cc && !e; ++i) {
        TOvf4KerningRecord::TCode& k = record->codes[record->codeCount++];
        k.code = uint16_t(reader.ReadU16(&e));
        k.pixels = int16_t(pixels);
      }
      // Steps over the kerning byte, which was read before the lists.
      reader.Seek(&e, after);
    }
    if (e) {
      delete record;
      *err = e;
      return nullptr;
    }
    if (pass == 1) {
      // Lookup relies on this order to stop early. The stable sort keeps file order among equal
      // starts, so the group listed first is found first.
      std::stable_sort(record->ranges, record->ranges + record->rangeCount,
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      std::stable_sort(record->codes, record->codes + record->codeCount,
                       [](const auto& x, const auto& y) { return x.code < y.code; });
      return record;
    }
  }
  return nullptr;
}

}  // namespace

// The record belongs to the right-hand glyph and is searched with the code of the glyph before it.
// Whole pixels are turned into 16.16 and scaled horizontally; a missing argument or no match gives
// 0.
int32_t Ovf4Kerning(const TOvf4KerningRecord* record, const CGlyph* preceding, const CTypeface* t) {
  if (!record || !preceding || !t) return 0;
  const int32_t pixels = record->Lookup(preceding->iKey[0]);
  return pixels ? VornBase::FixMul(VornBase::WrapShl(pixels, 16), t->iHorizontalScale) : 0;
}

// ---- glyph creation ----

CGlyph* COvf4Typeface::CreateGlyph(int32_t* err, MTypefaceEngine* engine, int32_t code, int32_t request1,
                                   int32_t request2, uint32_t* applied) {
  *err = 0;
  // Another kind of engine leaves the one remembered from an earlier call in place.
  if (CRenderingEngine* e = dynamic_cast<CRenderingEngine*>(engine)) engine_ = e;
  if (code < iFirstCode || code >= iEndCode) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  TOvf4DecodedGlyph decoded;
  int32_t e = DecodeWith(&decoded, code, true, designTransform_, rotated_);
  if (e) {
    *err = e;
    return nullptr;
  }
  // Bounds are measured before a bitmap exists, as they decide its size.
  context_->SetTarget(nullptr);
  const uint32_t shaping = VornBase::GetShapingClassFlags(code, 0);
  const uint32_t rendering = iCurrent.words[0];
  const bool outlineGlyph = (rendering & 0x7F00) == 0x1A00 && !(rendering & 0x8000);
  // Subpixel glyphs are drawn three times as wide, one column per third of a pixel, and reduced
  // later.
  const bool subpixel = renderMode_ == KRenderMonoSubpixel && !outlineGlyph;
  COutline& o = decoded.outline;
  if (!glyphTransform_.IsIdentity()) o.Transform(glyphTransform_);
  auto triple = [](COutline* outline) {
    TOutlinePoint* p = outline->Points();
    for (int32_t i = 0; i < outline->PointCount(); ++i) p[i].x = VornBase::WrapMul(p[i].x, 3);
  };

  VornBase::TRect upright;
  // The upright box is measured before rotation because placement works along the unrotated line.
  // The tripling is done on a copy, so that `o` is rotated in its true proportions and tripled
  // afterwards along the final horizontal.
  if (iOrientation != 0) {
    const TPenBox cellBox{zones_.cell.iLeft, zones_.cell.iTop, zones_.cell.iRight, zones_.cell.iBottom};
    if (subpixel) {
      COutline wide;
      if (wide.CopyFrom(o)) {
        *err = KErrNoMemory;
        return nullptr;
      }
      triple(&wide);
      context_->StrokeBounds(wide, &upright, &cellBox);
    } else {
      context_->StrokeBounds(o, &upright, &cellBox);
    }
    o.Transform(iRotation);
    // The requested shift is applied for orientation 4 alone.
    if (iOrientation == 4 && (request1 || request2)) o.Translate(request1, request2);
  }
  if (subpixel) triple(&o);
  VornBase::TRect box;
  context_->StrokeBounds(o, &box);
  // A glyph without ink ends here as not found.
  if (box.iLeft >= box.iRight || box.iTop >= box.iBottom) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  if (iOrientation == 0) upright = box;
  // Three columns make one pixel, so this adds a whole pixel on either side before the reduction.
  if (subpixel && box.Width() > 0) {
    box.iLeft -= 3;
    box.iRight += 3;
    upright.iLeft -= 3;
    upright.iRight += 3;
  }
  TFixed advance = decoded.advance;
  const int32_t cellRight = zones_.cell.iRight;
  // With a cell from -1 to 2, an advance of 11 pixels becomes 9. The comparison with cellRight
  // keeps the result above zero.
  if ((shaping & 4) && zones_.cell.iRight - zones_.cell.iLeft > 1 && advance > VornBase::WrapShl(cellRight, 16))
    advance -= VornBase::WrapShl(cellRight, 16);

  TBitmap* bitmap = nullptr;
  COutline* strokes = nullptr;
  if (!outlineGlyph) {
    const int32_t format =
        renderMode_ == KRenderGrey ? KFormat8Bit : renderMode_ == KRenderGrey4 ? KFormat4Bit : KFormat1Bit;
    bitmap = NewBitmap(err, format, box.Width(), box.Height());
    if (!bitmap) return nullptr;
    // Moves the box's top left corner to the bitmap's origin; the box is in pixels, the outline in
    // 64ths.
    o.Translate(VornBase::WrapMul(-box.iLeft, 64), VornBase::WrapMul(-box.iTop, 64));
    context_->SetTarget(bitmap);
    if (engine_) engine_->SetPenTransform(context_->Transform());
    // Hangul syllables are drawn with the bias flag and without contour flags. The flag is cleared
    // before the error is examined, so a failed draw does not leave it set for the next glyph.
    if (code >= 0xAC00 && code <= 0xD7AF) {
      TDrawState& state = context_->MutableState();
      state.flags |= KDrawStateBiasFlag;
      e = context_->DrawStrokes(o, nullptr, 0);
      state.flags &= uint8_t(~KDrawStateBiasFlag);
    } else {
      e = context_->DrawStrokes(o, decoded.Flags(), decoded.FlagCount());
    }
    // Detached before the bitmap can be deleted, so the context does not keep a pointer to it.
    context_->SetTarget(nullptr);
    if (e) {
      DeleteBitmap(bitmap);
      *err = e;
      return nullptr;
    }
    if (renderMode_ == KRenderMonoSubpixel && box.Width() > 0) {
      bitmap->ToSubpixel();
      // Brings a box back to whole pixels. -4..11 becomes left -1 and width 5, so -1..4. The right
      // edge is computed first, while iLeft still holds the old value.
      auto third = [](VornBase::TRect* r) {
        const int32_t left = (r->iLeft + 1) / 3;
        r->iRight = left + (r->iRight - r->iLeft) / 3;
        r->iLeft = left;
      };
      third(&box);
      third(&upright);
    }
  } else {
    // The centre lines stroked with the pen into a filled outline; filled
    // contours keep their own shape as well, hidden ones are left out.
    if (!engine_) {
      *err = KErrNoEngine;
      return nullptr;
    }
    COutline visible, filled;
    for (int32_t i = 0; i < o.ContourCount(); ++i) {
      // The flag list may end early; contours beyond it count as plain strokes.
      const int32_t f = i < decoded.FlagCount() ? decoded.Flags()[i] : 0;
      if (f & 1) continue;
      const TOutlinePoint *b, *end;
      o.GetContour(i, &b, &end);
      TSimplePath contour(b, int32_t(end - b));
      if (visible.AppendOutline(contour) || ((f & 2) && filled.AppendOutline(contour))) {
        *err = KErrNoMemory;
        return nullptr;
      }
    }
    strokes = NewStrokedOutline(visible, err, engine_->Pen(), penWidth_, penHeight_, 0);
    if (!strokes) return nullptr;
    if (filled.PointCount() && strokes->AppendOutline(filled)) {
      delete strokes;
      *err = KErrNoMemory;
      return nullptr;
    }
    *applied |= 0x1A00;
  }
  // Releases whichever of bitmap and strokes was built; the other is null. `extra` and `kerning`
  // are not covered and must be freed by the caller first.
  auto fail = [&](int32_t error) -> CGlyph* {
    DeleteBitmap(bitmap);
    delete strokes;
    *err = error;
    return nullptr;
  };

  // Advance and placement.
  const bool monospace = (iSpec.iStyle & VornBase::KStyleMonospace) || (rendering & KRenderMonospace);
  int32_t placement = 0, offset = placementOffset_;
  if (monospace) {
    advance = fixedAdvance_;
    *applied |= KRenderMonospace;
  } else if (decoded.glyphClass == 2) {
    advance = fullWidth_;
    placement = FullWidthPlacement(code);
  } else if (decoded.glyphClass == 1) {
    advance = fullWidth_ / 2;
    // The codes left out, 0xFF61 to 0xFF65, 0xFF9E and 0xFF9F, keep their decoded position in the
    // half-width cell.
    if (code < 0xFF61 || (code >= 0xFF66 && code <= 0xFF9D) || code > 0xFF9F) {
      placement = 2;
      offset = placementOffset_ / 2;
    }
  }
  // Rounded before scaling, so a proportional advance may end up fractional again. The monospace
  // advance is not scaled here.
  advance = WholePixels(advance);
  if (!monospace) advance = VornBase::FixMul(advance, iHorizontalScale);
  int32_t x = upright.iLeft;
  if (placement != 0) {
    // With 16 pixels, offset 1 and ink 6, the glyph starts at 1, at 1 + 9 / 2 = 5 or at 10. Ink
    // that does not fit beside the offset is set against the right edge and may start below zero:
    // 18 pixels of ink give -2.
    const int32_t pixels = advance >> 16, ink = upright.Width();
    if (ink < pixels - offset)
      x = placement == 1 ? offset : placement == 2 ? offset + (pixels - offset - ink) / 2 : pixels - ink;
    else
      x = pixels - ink;
  }

  TGlyphMetrics metrics{x, upright.iTop, advance, upright.Width(), upright.Height()};
  TGlyphMetrics* extra = nullptr;
  // For rotated text the glyph's main metrics describe the rotated box, and the upright ones move
  // to the extra record.
  if (iOrientation != 0) {
    // The glyph frees its extra record through the engine allocator.
    extra = static_cast<TGlyphMetrics*>(VornBase::Alloc(sizeof(TGlyphMetrics)));
    if (!extra) return fail(KErrNoMemory);
    *extra = metrics;
    metrics = TGlyphMetrics{box.iLeft, box.iTop, advance, box.Width(), box.Height()};
  }
  if ((emboldenX_ || emboldenY_) && bitmap) {
    e = EmboldenBitmap(bitmap, emboldenX_, emboldenY_);
    if (e) {
      VornBase::Free(extra);
      return fail(e);
    }
    // Keeps the metrics in step with the enlarged bitmap.
    metrics.width += emboldenX_;
    metrics.height += emboldenY_;
  }
  *applied |= (rendering & KRenderWeightMask) | (rendering & 0x20000);

  TOvf4KerningRecord* kerning = nullptr;
  if (decoded.kerning >= 0 && kernData_ >= 0) {
    const int64_t at = int64_t(kernData_) + decoded.kerning;
    kerning = BuildKerning(&e, reader_, at > INT32_MAX ? -1 : int32_t(at), iHorizontalPixelSize);
    // The error tells a failure apart from a null record, which just means no kerning.
    if (e) {
      VornBase::Free(extra);
      return fail(e);
    }
  }
  CGlyph* glyph;
  if (bitmap)
    glyph = kerning ? new COvf4BitmapGlyph(this, bitmap, kerning) : new CBitmapGlyph(this, bitmap);
  else
    glyph = kerning ? static_cast<CGlyph*>(new COvf4OutlineGlyph(this, strokes, kerning))
                    : new COutlineGlyph(this, strokes);
  // Until the glyph exists, its pieces still belong to this function and are freed here;
  // afterwards they are left to the glyph.
  if (!glyph) {
    delete kerning;
    VornBase::Free(extra);
    return fail(KErrNoMemory);
  }
  glyph->iMetrics = metrics;
  glyph->iExtra = extra;
  glyph->iFlags &= 0xFF;
  return glyph;
}

}  // namespace VornRender
