// The Ovf4 stroke font format: driver, loader, character and kerning maps,
// and the preparation of an instance (pens, zones, transforms, metrics).
#include "vornrender/ovf4.h"

#include <algorithm>
#include <iterator>
#include <cstring>

#include "vornbase/unicode.h"
#include "vornrender/bitarray.h"
#include "vornrender/errors.h"
#include "onefaceresource.h"
#include "vornrender/outlinetools.h"
#include "vornrender/rasterizers.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

namespace {

using VornBase::TFixed;
constexpr uint32_t KMagic = 0x6F766634;  // "ovf4"
constexpr uint32_t KMaxVersion = 0x10001;
constexpr int32_t KOne = VornBase::KFixOne;

// These bits are tested in the family class, where Load merges the scripts found in the character
// map. They choose the size rules, bold thresholds and line metrics.
constexpr uint32_t KScriptHangul = 0x800000;
constexpr uint32_t KScriptHan = 0x40000000;

// Rounds halves upwards, for negative values too: 0x18000 (1.5) gives 2 and -0x8000 (-0.5) gives
// 0.
int32_t RoundPixels(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 0x8000), 16); }
int32_t FloorPixels(TFixed v) { return VornBase::Sar(v, 16); }
int32_t CeilPixels(TFixed v) { return VornBase::Sar(VornBase::WrapAdd(v, 0xFFFF), 16); }
TFixed WholePixels(TFixed v) { return VornBase::WrapShl(RoundPixels(v), 16); }
bool GreyMode(int32_t mode) { return mode == KRenderGrey || mode == KRenderGrey4; }

// A file position from a sum of file values: -1 (a position no read
// reaches) when it leaves 31 bits.
int32_t At(int64_t position) { return position < 0 || position > INT32_MAX ? -1 : int32_t(position); }

// Threshold rows of the bold levels (pixel sizes).
constexpr int32_t KHangulThresholds[6] = {17, 19, 21, 23, 19, 23};
// Each row holds three pairs for bold levels 1 and 2: entries 0 and 1 for KRenderMono, 4 and 5 for
// KRenderMonoSubpixel, 2 and 3 for the other modes. PrepareInstance computes the index.
constexpr int32_t KHanThresholds[6] = {16, 18, 21, 23, 22, 27};
constexpr int32_t KOtherThresholds[6] = {10, 16, 10, 16, 10, 16};

}  // namespace

// ---- driver and resource ----

COvf4Rasterizer* COvf4Rasterizer::New(int32_t* err) { return NewOneFaceDriver<COvf4Rasterizer>(err); }

CRasterizer* NewOvf4Rasterizer(int32_t* err) { return COvf4Rasterizer::New(err); }

CFontResource* COvf4Rasterizer::CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                                   VornBase::MData* data) {
  return COvf4FontResource::New(err, engine, data);
}

COvf4FontResource* COvf4FontResource::New(int32_t* err, MTypefaceEngine* engine,
                                          VornBase::MData* data) {
  return NewOneFaceResource<COvf4FontResource, COvf4Typeface>(err, engine, data);
}

// ---- typeface ----

COvf4Typeface::COvf4Typeface(MTypefaceEngine* engine, const VornBase::TDataReader& reader)
    : CTypeface(engine), reader_(reader) {
  cmap_.Init(sizeof(TCmapRange), 4);
  kernRanges_.Init(sizeof(TKernRange), 4);
  hintRanges_.Init(sizeof(THintRange), 4);
  // Stays null when the engine is not a CRenderingEngine, so uses of engine_ must test it, as
  // PrepareInstance does.
  engine_ = dynamic_cast<CRenderingEngine*>(engine);
}

COvf4Typeface::~COvf4Typeface() {
  // The face owns its cache, context, boundary array and tables. Load relies on this to discard a
  // half-loaded face with a plain delete.
  delete cache_;
  delete context_;
  cmap_.Reset();
  kernRanges_.Reset();
  hintRanges_.Reset();
  VornBase::DeleteArray(boundaries_);
}

// Checks the header, collects the table directory and then lets one reader per table fill a new
// face. On any failure the result is null and *err holds the code; on success the caller gets the
// face.
COvf4Typeface* COvf4Typeface::Load(int32_t* err, MTypefaceEngine* engine,
                                   const VornBase::TDataReader& source) {
  *err = 0;
  VornBase::TDataReader r(source);
  int32_t e = 0;
  r.Seek(&e, 0);
  const uint32_t magic = r.ReadU32(&e);
  const uint32_t header = r.ReadU16(&e);
  const uint32_t version = r.ReadU32(&e);
  if (e || magic != KMagic || version > KMaxVersion) {
    *err = KErrOtherFormat;
    return nullptr;
  }
  // The magic (4), header size (2), version (4) and style (4) take 14 bytes, so a shorter header
  // has no style. The header size is also the position of the table directory.
  const uint32_t style = header >= 14 ? r.ReadU32(&e) : 0;
  int32_t table[12];
  bool present[12] = {};
  std::fill(table, table + 12, 0);
  r.Seek(&e, int32_t(header));
  const int32_t count = int32_t(r.ReadU16(&e));
  // Every entry's offset bounds the metrics table, whatever its index.
  int32_t* offsets = count > 0 ? VornBase::NewArray<int32_t>(uint32_t(count)) : nullptr;
  if (count > 0 && !offsets) {
    *err = KErrNoMemory;
    return nullptr;
  }
  for (int32_t i = 0; i < count && !e; ++i) {
    const uint32_t index = r.ReadU16(&e);
    const uint32_t offset = r.ReadU32(&e);
    offsets[i] = int32_t(offset);
    // Entries with an index of 12 or more are not kept as tables, but their offsets still count
    // below. If an index occurs twice, the last entry wins.
    if (!e && index < 12) {
      table[index] = int32_t(offset);
      present[index] = true;
    }
  }
  if (e) {
    VornBase::DeleteArray(offsets);
    *err = e;
    return nullptr;
  }
  // Tables 0 to 5 are required. The later ones are optional and are read only if present.
  for (int32_t i = 0; i < 6; ++i)
    if (!present[i]) {
      VornBase::DeleteArray(offsets);
      *err = KErrMalformed;
      return nullptr;
    }
  // Offsets past 31 bits read as negative and so bound nothing.
  int32_t metricsEnd = r.Size();
  // The directory gives no lengths, so the metrics table ends at the nearest offset after it, or
  // at the end of the data. With metrics at 100 and other tables at 60, 130 and 400, its length is
  // 30. ReadMetrics uses that length to decide which fields exist.
  for (int32_t i = 0; i < count; ++i)
    if (offsets[i] > table[1] && offsets[i] < metricsEnd) metricsEnd = offsets[i];
  const int32_t metricsLength = table[1] < 0 ? 0 : std::max(metricsEnd - table[1], 0);
  VornBase::DeleteArray(offsets);

  COvf4Typeface* t = new COvf4Typeface(engine, source);
  if (!t || !(t->context_ = new CBitmapGraphicsContext(t->engine_))) {
    delete t;
    *err = KErrNoMemory;
    return nullptr;
  }
  t->context_->SetBlendMode(KBlendMaximum);
  t->iSpec.iStyle = style | VornBase::KStyleFormatFlag;
  t->glyphTable_ = table[3];
  t->componentTable_ = table[4];
  t->componentOffsets_ = table[5];
  // Each step runs only if all before it succeeded, so e keeps the first error.
  e = t->ReadName(table[0]);
  if (!e) e = t->ReadMetrics(table[1], metricsLength);
  if (!e) e = t->ReadCharacterMap(table[2]);
  if (!e && present[6]) e = t->ReadKerningMap(table[6]);
  if (!e && present[7]) e = t->ReadRange(table[7], &t->hintedFirst_, &t->hintedEnd_);
  if (!e && present[8]) {
    t->reader_.Seek(&e, table[8]);
    const int32_t component = int32_t(t->reader_.ReadU16(&e));
    // The two bytes are the smallest and largest pixel sizes for the switch component, applied in
    // PrepareInstance. A component of 0xFFFF is stored as -1.
    t->switchMin_ = int32_t(t->reader_.ReadU8(&e));
    t->switchMax_ = int32_t(t->reader_.ReadU8(&e));
    t->switchComponent_ = component == 0xFFFF ? -1 : component;
  }
  if (!e && present[9]) e = t->ReadRange(table[9], &t->filledFirst_, &t->filledEnd_);
  if (!e && present[11]) e = t->ReadHintFlags(table[11]);
  t->ProbeScripts();
  // PrepareInstance, ComputeMetrics and SplitEmboldenedSize read the scripts from the family
  // class, so they must be merged before the first instance is prepared.
  t->iSpec.iFamilyClass |= t->scripts_;
  t->iFlags |= KTypefaceSynthesizeSpace;
  if (e) {
    delete t;
    *err = e;
    return nullptr;
  }
  return t;
}

// Uses the first name of the table only; its offset counts from the start of the table and its
// length is in 16-bit units. A table without names is malformed, and a longer name is cut to 32
// units.
int32_t COvf4Typeface::ReadName(int32_t table) {
  int32_t e = 0;
  reader_.Seek(&e, table);
  const uint32_t names = reader_.ReadU16(&e);
  if (e) return e;
  if (names == 0) return KErrMalformed;
  reader_.ReadU16(&e);
  uint32_t length = reader_.ReadU16(&e);
  const uint32_t offset = reader_.ReadU16(&e);
  reader_.Seek(&e, At(int64_t(table) + offset));
  if (length > 32) length = 32;
  char16_t name[32];
  for (uint32_t i = 0; i < length && !e; ++i) name[i] = char16_t(reader_.ReadU16(&e));
  if (e) return e;
  iSpec.iName.Set(name, int32_t(length));
  return 0;
}

// Fields were appended to this table over its length, so each one is read only if the table
// reaches it; otherwise the member keeps its earlier value. Read errors gather in e and are
// checked once, before the values are judged.
int32_t COvf4Typeface::ReadMetrics(int32_t table, int32_t length) {
  int32_t e = 0;
  TOvf4Metrics& m = metrics_;
  auto at = [&](int32_t offset, int32_t width, bool isSigned) -> int32_t {
    // INT32_MIN marks a field outside the table. No 8-bit or 16-bit value can be equal to it.
    if (offset + width > length) return INT32_MIN;
    reader_.Seek(&e, At(int64_t(table) + offset));
    if (width == 1) return int32_t(reader_.ReadU8(&e));
    const uint32_t v = reader_.ReadU16(&e);
    return isSigned ? int32_t(int16_t(v)) : int32_t(v);
  };
  auto take = [&](int32_t* field, int32_t offset, int32_t width, bool isSigned, int32_t minLength) {
    if (length < minLength) return;
    const int32_t v = at(offset, width, isSigned);
    if (v != INT32_MIN) *field = v;
  };
  int32_t fixed = 0;
  take(&m.em, 0, 2, false, 0);
  take(&m.scaleUnit, 2, 2, false, 0);
  take(&m.ascent, 4, 2, true, 0);
  take(&m.descent, 6, 2, true, 0);
  take(&m.maxAscent, 8, 2, true, 0);
  take(&m.maxDescent, 10, 2, true, 0);
  take(&fixed, 12, 1, false, 13);
  // A table under 15 bytes has no baseline. Fixed values then replace the em, ascents and descents
  // read above, so that they agree with the assumed baseline of 26.
  if (length >= 15) {
    take(&m.baseline, 13, 2, false, 15);
  } else {
    m.baseline = 26;
    m.em = 105;
    m.ascent = m.maxAscent = 82;
    m.descent = m.maxDescent = 23;
  }
  take(&m.xHeight, 15, 2, false, 17);
  if (length > 24) {
    // The table stores the edges as top, bottom, left, right, while TRect takes left, top, right,
    // bottom.
    int32_t top = 0, bottom = 0, left = 0, right = 0;
    take(&top, 17, 2, false, 25);
    take(&bottom, 19, 2, false, 25);
    take(&left, 21, 2, false, 25);
    take(&right, 23, 2, false, 25);
    m.reference = VornBase::TRect(left, top, right, bottom);
  }
  take(&m.spaceAdvance, 25, 2, false, 27);
  int32_t threshold = 0, stroke = 0;
  take(&threshold, 27, 1, false, 28);
  take(&stroke, 28, 2, false, 30);
  take(&m.widestCode, 30, 2, false, 32);
  if (e) return e;
  // A stored zero means not given and leaves the existing value in place. A zero space advance or
  // x-height is instead filled in by MeasureFace.
  if (threshold) m.boldThreshold = threshold;
  if (stroke) m.strokeWidth = stroke;
  // ComputeMetrics divides by the em, so it must be at least 1. The maximum ascent and descent may
  // not be smaller than the normal ones.
  if (m.em < 1 || m.scaleUnit < 1 || m.ascent <= 0 || m.maxAscent < m.ascent ||
      m.maxDescent < m.descent)
    return KErrMalformed;
  // A nonzero byte is the advance shared by all glyphs and marks the face as monospaced; otherwise
  // the em serves as the advance.
  m.fixedAdvance = fixed ? fixed : m.em;
  if (fixed) iSpec.iStyle |= VornBase::KStyleMonospace;
  return 0;
}

// Reads the window boundaries, then the code ranges, each followed by its presence bitmap. One
// array of 16-bit glyph offsets for all ranges comes after the last bitmap. A range covers first
// up to, but not including, end.
int32_t COvf4Typeface::ReadCharacterMap(int32_t table) {
  int32_t e = 0;
  reader_.Seek(&e, table);
  const int32_t ranges = int32_t(reader_.ReadU8(&e));
  const int32_t boundaries = int32_t(reader_.ReadU8(&e));
  if (e) return e;
  if (boundaries) {
    boundaries_ = VornBase::NewArray<uint16_t>(uint32_t(boundaries));
    if (!boundaries_) return KErrNoMemory;
    for (int32_t i = 0; i < boundaries && !e; ++i) boundaries_[i] = uint16_t(reader_.ReadU16(&e));
    if (e) return e;
    boundaryCount_ = boundaries;
  }
  int32_t previousFirst = -1, glyphs = 0;
  for (int32_t i = 0; i < ranges; ++i) {
    TCmapRange range;
    range.first = int32_t(reader_.ReadU16(&e));
    range.end = int32_t(reader_.ReadU16(&e));
    range.count = int32_t(reader_.ReadU16(&e));
    if (e) return e;
    // Ranges must ascend by first code, because RecordPosition gives up at the first range that
    // begins past the code it seeks.
    if (range.first < previousFirst || range.end < range.first || range.count > range.end - range.first)
      return KErrMalformed;
    previousFirst = range.first;
    int32_t set = 0;
    e = ReadPresence(range.first, range.end, &range.bitmap, &set);
    if (e) return e;
    // The rank of a code in the bitmap selects its entry in the offset array. A bitmap with more
    // or fewer set bits than the count would shift the entries of the ranges after it.
    if (set != range.count) return KErrMalformed;
    range.offsets = glyphs;  // made absolute below
    glyphs += range.count;
    if (cmap_.Append(&range)) return KErrNoMemory;
  }
  // Only now is the start of the offset array known, so the entry numbers can become file
  // positions. If the first range has 10 glyphs, the second one starts 20 bytes into the array.
  const int32_t offsets = reader_.Position();
  for (int32_t i = 0; i < cmap_.iCount; ++i) {
    TCmapRange& range = cmap_.Item<TCmapRange>(i);
    range.offsets = offsets + 2 * range.offsets;
    scripts_ |= VornBase::GetScriptFlag(range.first);
  }
  if (cmap_.iCount) {
    iFirstCode = cmap_.Item<TCmapRange>(0).first;
    iEndCode = cmap_.Item<TCmapRange>(cmap_.iCount - 1).end;
  }
  return 0;
}

// Gives each kerned code a running index into the array of 16-bit values. Kerning is announced
// through iFlags only after the whole map has been accepted.
int32_t COvf4Typeface::ReadKerningMap(int32_t table) {
  int32_t e = 0;
  reader_.Seek(&e, table);
  const int32_t valueOffset = int32_t(reader_.ReadU16(&e));
  const int32_t valueLength = int32_t(reader_.ReadU16(&e));
  const int32_t ranges = int32_t(reader_.ReadU8(&e));
  if (e) return e;
  if (ranges == 0) return KErrMalformed;
  int32_t index = 0;
  for (int32_t i = 0; i < ranges; ++i) {
    TKernRange range;
    range.first = int32_t(reader_.ReadU16(&e));
    range.end = int32_t(reader_.ReadU16(&e));
    if (e) return e;
    if (range.end < range.first) return KErrMalformed;
    range.firstIndex = index;
    // A range of a single code has no bitmap in the file. Position -1 records that, and
    // KerningOffset then skips the rank look-up.
    if (range.end - range.first == 1) {
      range.bitmap = -1;
      ++index;
    } else {
      int32_t set = 0;
      e = ReadPresence(range.first, range.end, &range.bitmap, &set);
      if (e) return e;
      index += set;
    }
    if (kernRanges_.Append(&range)) return KErrNoMemory;
  }
  // Both offsets count from the end of the 5-byte header. For a table at 1000 with a value offset
  // of 40 and a length of 20, the values start at 1045 and the data at 1065.
  kernValues_ = At(int64_t(table) + 5 + valueOffset);
  kernData_ = At(int64_t(table) + 5 + valueOffset + valueLength);
  if (kernValues_ < 0 || kernData_ < 0) return KErrMalformed;
  iFlags |= KTypefaceKerning;
  return 0;
}

int32_t COvf4Typeface::ReadPresence(int32_t first, int32_t end, int32_t* position, int32_t* set) {
  *position = reader_.Position();
  // One bit per code, rounded up to whole bytes: 0x20 up to 0x7F is 95 codes and takes 12 bytes.
  // An empty range takes none.
  const int32_t bytes = (end - first + 7) / 8;
  *set = bytes ? CountSetBits(&reader_, bytes) : 0;
  int32_t e = 0;
  // Counting moves the reader, so it is placed just after the bitmap, where the callers go on
  // reading.
  reader_.Seek(&e, *position + bytes);
  return e;
}

int32_t COvf4Typeface::ReadRange(int32_t table, int32_t* first, int32_t* end) {
  int32_t e = 0;
  reader_.Seek(&e, table);
  const int32_t f = int32_t(reader_.ReadU16(&e));
  const int32_t n = int32_t(reader_.ReadU16(&e));
  if (e) return e;
  *first = f;
  *end = n;
  return 0;
}

int32_t COvf4Typeface::ReadHintFlags(int32_t table) {
  int32_t e = 0;
  reader_.Seek(&e, table);
  const int32_t count = int32_t(reader_.ReadU16(&e));
  for (int32_t i = 0; i < count && !e; ++i) {
    THintRange range;
    range.first = int32_t(reader_.ReadU16(&e));
    range.end = int32_t(reader_.ReadU16(&e));
    range.flags = reader_.ReadU32(&e);
    if (!e && hintRanges_.Append(&range)) return KErrNoMemory;
  }
  return e;
}

// ---- look-ups ----

int32_t COvf4Typeface::RecordPosition(int32_t code) {
  if (code < 0 || code > 0xFFFF) return -1;
  for (int32_t i = 0; i < cmap_.iCount; ++i) {
    const TCmapRange& r = cmap_.Item<TCmapRange>(i);
    // The ranges ascend, so no later one can contain the code.
    if (code < r.first) return -1;
    if (code >= r.end) continue;
    int32_t e = 0;
    reader_.Seek(&e, r.bitmap);
    if (e) return -1;
    // The rank is the code's place among the set bits, and a negative one means no glyph. If only
    // 0x41 and 0x43 are present in a range starting at 0x41, then 0x43 has rank 1 and uses the
    // second offset.
    const int32_t rank = BitRank(&reader_, code - r.first);
    if (rank < 0) return -1;
    reader_.Seek(&e, r.offsets + 2 * rank);
    const int32_t value = int32_t(reader_.ReadU16(&e));
    if (e) return -1;
    // A 16-bit offset spans only 64 KB, so each boundary at or below the code adds another 65536.
    // With boundaries 0x3000 and 0x5000, code 0x6000 and value 0x10 lead to 0x20010 past the glyph
    // table.
    int32_t windows = 0;
    for (int32_t b = 0; b < boundaryCount_; ++b)
      if (boundaries_[b] <= code) ++windows;
    return At(int64_t(glyphTable_) + value + 65536 * int64_t(windows));
  }
  return -1;
}

int32_t COvf4Typeface::KerningOffset(int32_t code) {
  if (kernValues_ < 0) return -1;
  for (int32_t i = 0; i < kernRanges_.iCount; ++i) {
    const TKernRange& r = kernRanges_.Item<TKernRange>(i);
    // Unlike the character map, these ranges are not checked for order when loaded, so the search
    // runs on past ranges that begin after the code.
    if (code < r.first || code >= r.end) continue;
    int32_t index = r.firstIndex;
    if (r.bitmap >= 0) {
      int32_t e = 0;
      reader_.Seek(&e, r.bitmap);
      if (e) return -1;
      const int32_t rank = BitRank(&reader_, code - r.first);
      if (rank < 0) return -1;
      index += rank;
    }
    int32_t e = 0;
    reader_.Seek(&e, At(int64_t(kernValues_) + 2 * int64_t(index)));
    const int32_t value = int32_t(reader_.ReadU16(&e));
    return e ? -1 : value;
  }
  return -1;
}

uint32_t COvf4Typeface::HintFlags(int32_t code, int32_t glyphClass) const {
  for (int32_t i = 0; i < hintRanges_.iCount; ++i) {
    const THintRange& r = hintRanges_.Item<THintRange>(i);
    // This early stop relies on ranges that ascend by first code.
    if (r.first > code) break;
    // Flags from the font are returned unchanged. The half-width flag for class 1 is added only to
    // the defaults below.
    if (code < r.end) return r.flags;
  }
  uint32_t f = DefaultHintFlags(code);
  if (glyphClass == 1) f |= KHintHalfWidth;
  return f;
}

// Sorts a code into class 0, 1 or 2 by three rules in order: fixed ranges with the script, extra
// codes for faces treated as Han, and exceptions for style 4. HintFlags turns class 1 into the
// half-width flag.
int32_t COvf4Typeface::GlyphClass(int32_t c) const {
  const uint32_t script = VornBase::GetScriptFlag(c);
  int32_t result = 0;
  bool decided = false;
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFA2D) ||
      (c >= 0xFE30 && c <= 0xFE6B) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
      (c >= 0xE000 && c <= 0xF8FF && (script & KScriptHan))) {
    decided = true;
    result = ((script & 0x18000000) && c != 0x30A0 && c != 0x30FB) ? 0 : 2;
  }
  if (syntheticHan_ && !decided) {
    if (c == 0x2010 || c == 0x2013 || c == 0x2014 || (c >= 0x2018 && c <= 0x201F) || c == 0x2026 ||
        c == 0x20AC || c == 0x2122)
      result = 2;
    else if (c == 0x20A9 || (c >= 0xFF61 && c <= 0xFFDC) || (c >= 0xFFE8 && c <= 0xFFEE))
      result = 1;
  }
  // This rule ignores decided, so it can override both rules above. It gives 0x3001 and 0x3002
  // class 0 whatever their script.
  if (syntheticHan_ && styleBits_ == 4) {
    static constexpr uint16_t KWide[16] = {0x02D9, 0x2038, 0x203B, 0x203F, 0x2040, 0x20AC,
                                           0x2260, 0x22C6, 0x2572, 0x25B2, 0x25B3, 0x25CB,
                                           0x25CE, 0x25CF, 0x2606, 0x2715};
    if (c == 0x3001 || c == 0x3002) result = 0;
    if (std::find(std::begin(KWide), std::end(KWide), c) != std::end(KWide)) result = 2;
  }
  return result;
}

// ---- instances ----

void COvf4Typeface::ResetInstance() { reader_ = VornBase::TDataReader(reader_); }

void COvf4Typeface::ReleaseInstance() {
  delete cache_;
  // PrepareInstance tests this pointer and the destructor deletes it, so it must not keep the old
  // address.
  cache_ = nullptr;
}

// Splits a size into a smaller base and the pixels that emboldening adds back. The factor 0x13340
// is about 1.2, so Hangul size 24 gives 20 and 4. Other faces use thirteenths: 26 gives 26 - 36 /
// 13 = 24 and 34 / 12 = 2. ComputeMetrics derives its emboldening with the same formulas, so the
// two must change together.
void COvf4Typeface::SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) {
  if (iSpec.iFamilyClass & KScriptHangul) {
    const int32_t base = RoundPixels(VornBase::FixDiv(VornBase::WrapShl(size, 16), 0x13340));
    *baseSize = base;
    *amount = RoundPixels(VornBase::FixMul(VornBase::WrapShl(base, 16), 0x13340)) - base;
    return;
  }
  const int32_t base = size - (size + 10) / 13;
  *baseSize = base;
  *amount = (base + 10) / 12;
}

void COvf4Typeface::GetDesignMetrics(int32_t* record) {
  record[1] = VornBase::FixMul(fullWidth_, iHorizontalScale);
  record[2] = fixedAdvance_;
}

// Turns the current spec and pixel size into pens, hint zones, transforms and metrics. The order
// matters: the mode can change while the pen is chosen, the pen sets the cell, the cell goes into
// the zones, and the metrics need both.
int32_t COvf4Typeface::PrepareInstance(MTypefaceEngine* engine) {
  if (CRenderingEngine* e = dynamic_cast<CRenderingEngine*>(engine)) engine_ = e;
  const uint32_t rendering = iCurrent.words[0];
  const uint32_t scripts = iSpec.iFamilyClass;
  const bool hangul = (scripts & KScriptHangul) != 0;
  const bool han = (scripts & KScriptHan) != 0;
  const TFixed s = iVerticalPixelSize;
  auto below = [s](int32_t pixels) { return s < VornBase::WrapShl(pixels, 16); };
  rotated_ = !iRotation.IsIdentity();

  // 1. The cache of rotated instances holds glyphs of one spec and transform.
  if (cache_ && rotated_) {
    VornBase::TFontSpec spec(iSpec);
    iCurrent.To(&spec);
    if (!(cache_->iSpec == spec) || cache_->iResidual != iResidual) {
      cache_->Clear();
      cache_->iSpec = spec;
      cache_->iResidual = iResidual;
    }
  }

  // 2., 3. Han flag, style bits, render mode.
  syntheticHan_ = (rendering & KRenderHan) || han;
  styleBits_ = int32_t((rendering >> KRenderStyleShift) & 0xF);
  // Style bits in the request take precedence; those of the face apply only when the request has
  // none.
  if (!styleBits_) styleBits_ = int32_t((iSpec.iStyle >> 10) & 0xF);
  int32_t mode = int32_t(iCurrent.words[3]);
  if (mode == 0) mode = KRenderMono;
  // Grey rendering of a Han face below 17 pixels falls back to mono. This must come before the pen
  // choice, which depends on the mode.
  if (GreyMode(mode) && han && below(17)) mode = KRenderMono;

  // 4. Pen widths and the emboldening extras.
  const int32_t w = int32_t(rendering & KRenderWeightMask);
  // The stroke width is a 16.16 fraction of the pixel size: 4096, or 1/16, gives a pen of one
  // pixel at size 16.
  const TFixed p0 = VornBase::FixMul(metrics_.strokeWidth, s);
  strokePen_ = p0;
  TFixed ph = p0, pv = p0;
  int32_t ex = 0, ey = 0;
  // Weight 64 is the nominal pen, so 128 doubles it. A weight of 0 leaves it as it is.
  if (w) ph = pv = VornBase::WrapMul(p0 / 64, w);
  if (w >= 128) {
    // Weights 128 to 191 give level 0, 192 to 254 level 1, and 255 level 2.
    int32_t level = w == 255 ? 2 : w / 64 - 2;
    const int32_t* row = hangul ? KHangulThresholds : han ? KHanThresholds : KOtherThresholds;
    if (level > 0) {
      int32_t k = mode == KRenderMono ? level - 1 : mode == KRenderMonoSubpixel ? level + 3 : level + 1;
      if (GreyMode(mode) && han && below(row[k])) {
        mode = KRenderMono;
        k = level - 1;
      }
      // Lowers the level until the size reaches its threshold. A mono Hangul face at 18 pixels and
      // level 2 fails 19, then passes 17 and ends at level 1. The level reaches 0 before k can
      // leave the pair of its mode.
      while (level > 0 && k >= 0 && below(row[k])) {
        --level;
        --k;
      }
    }
    const int32_t pen = level + 2;
    int32_t threshold = metrics_.boldThreshold;
    // Heavier pens keep the whole-pixel treatment up to larger sizes: the limit rises by 1, 5 or 9
    // pixels for pens of 2, 3 or 4.
    if (w >= 192) threshold += 4 * pen - 7;
    if (below(threshold)) {
      ph = pv = KOne;
      const bool big = pen > 2 && s > VornBase::WrapShl(14, 16);
      // Right-to-left faces thicken vertically, all others horizontally.
      const bool vertical = (scripts & ~0x800000F0u) == 0;
      // In unrotated mono the pen stays at one pixel and the extra pixels are kept apart as ex and
      // ey. Other cases widen the pen itself.
      if (mode == KRenderMono && iOrientation == 0) {
        (vertical ? ey : ex) = pen - 1;
        if (big) (vertical ? ex : ey) = 1;
      } else {
        (vertical ? pv : ph) = VornBase::WrapShl(pen, 16);
        if (big) (vertical ? ph : pv) = 2 * KOne;
      }
    } else {
      // At larger sizes the scaled pen is used, but not below the whole-pixel width of its level.
      ph = std::max(ph, VornBase::WrapShl(pen, 16));
      pv = std::max(pv, VornBase::WrapShl(pen, 16));
    }
  }
  ph = std::max(ph, KOne);
  pv = std::max(pv, KOne);
  const TFixed scale = iCurrent.scale;
  const bool scaled = RoundPixels(scale) != 0 && scale != KOne;
  if (scaled && (ph >= 2 * KOne || GreyMode(mode))) ph = VornBase::FixMul(ph, scale);
  // The same flag turns the pen further down. When halving would take its height below one pixel,
  // a pen of 2 by 1 is used, so that it is not square when turned.
  if (rendering & 0x20000) {
    pv /= 2;
    if (pv < KOne) {
      pv = KOne;
      ph = 2 * KOne;
    }
  }
  // The cell is counted in whole pixels, so the pen is rounded before hw and vw are taken from it.
  ph = WholePixels(ph);
  pv = WholePixels(pv);
  const int32_t hw = ph >> 16, vw = pv >> 16;
  TFixed compensation = KOne;
  // Widens the design for the room a thicker pen takes up. At 20 pixels with a nominal pen of 1
  // and vw = 3, the factor is 19 / 17. The condition keeps the divisor above two pixels.
  if (VornBase::WrapShl(vw + 2 + ey, 16) < s)
    compensation = VornBase::FixDiv(s - VornBase::WrapShl(CeilPixels(p0), 16),
                                    s - VornBase::WrapShl(vw + ey, 16));
  if (s > VornBase::WrapShl(6, 16) && (ex || hw > 1))
    compensation = VornBase::FixMul(compensation, VornBase::FixDiv(s + VornBase::WrapShl(ex + hw - 1, 16), s));
  emboldenX_ = ex;
  emboldenY_ = ey;

  // 5. Zones, transforms, offsets and the pen.
  THintDesign design;
  design.pixelSize = s;
  design.horizontalScale = VornBase::FixMul(scaled ? scale : KOne, compensation);
  // The cell is the pen's extent around its origin, plus the extra pixels to the right and below.
  // A width of 3 gives -1 to 2 and a width of 2 gives -1 to 1.
  const int32_t left = -(hw / 2), top = -(vw / 2);
  design.cell = VornBase::TRect(left, top, left + hw + ex, top + vw + ey);
  design.unitsPerEm = metrics_.em;
  design.ascent = metrics_.baseline;
  design.ascentPlusDescent = metrics_.baseline + metrics_.ascent;
  design.xHeight = metrics_.xHeight;
  design.passThrough = mode;
  design.toleranceX = design.toleranceY = 35;
  design.reference = metrics_.reference;
  design.flipY = 1;
  design.parity = hangul ? 1 : 0;
  ComputeHintZones(&zones_, design);
  designTransform_ = zones_.transform;

  VornBase::TTransform italic;
  if (iCurrent.italic)
    italic.Set(KOne, 0, -0x4000, KOne, VornBase::WrapMul(-0x4000, design.cell.iBottom), 0);
  italic.Concat(iResidual);
  // Outline points are in 26.6, so translations in pixels are multiplied by 64 to match them.
  italic.Set(italic.iA, italic.iB, italic.iC, italic.iD, VornBase::WrapMul(italic.iTx, 64),
             VornBase::WrapMul(italic.iTy, 64));
  glyphTransform_ = italic;
  cellOffset_ = -design.cell.iLeft;
  placementOffset_ = VornBase::Sar(zones_.pixelLeft, 6);
  if (mode == KRenderMonoSubpixel) {
    // Works in thirds of a pixel: for a pen one pixel wide r is 3, half of it rounds up to 2, and
    // the margin is 2 * 64 / 3 = 42 units of 26.6.
    const int32_t r = 3 * hw;
    advanceMargin_ = ((r + 1) / 2) * 64 / 3;
  } else {
    advanceMargin_ = design.cell.iRight * 64;
  }
  penOffsetX_ = penOffsetY_ = 0;
  if (GreyMode(mode)) {
    // A pen of odd size centred on a pixel corner would half cover the pixels at its edges. Moving
    // it by 32, half a pixel, puts the edges on the pixel grid.
    penOffsetX_ = ((design.cell.iRight - design.cell.iLeft) & 1) ? 32 : 0;
    penOffsetY_ = ((design.cell.iBottom - design.cell.iTop) & 1) ? 32 : 0;
  }
  VornBase::TTransform stroke;
  stroke.Set(ph, 0, 0, pv, 0, 0);
  if (rendering & 0x20000) stroke.Rotate(100, -100);
  stroke.Concat(iRotation);
  // The tripling comes last because the thirds belong to the output's x axis, after any rotation.
  // The context then draws this mode as plain mono.
  if (mode == KRenderMonoSubpixel) stroke.Scale(3 * KOne, KOne);
  renderMode_ = mode;
  context_->SetRenderMode(mode == KRenderMonoSubpixel ? KRenderMono : mode);
  context_->SetTransform(stroke);
  if (engine_) {
    // The engine derives the pen's size from the transform, so the transform must be set before
    // the size is read. The shift by 10 turns 26.6 into 16.16.
    engine_->SetPenTransform(stroke);
    ph = VornBase::WrapShl(engine_->PenWidth(), 10);
    pv = VornBase::WrapShl(engine_->PenHeight(), 10);
  }
  penWidth_ = ph;
  penHeight_ = pv;

  // 6. Spacing and x-height measured once, in design units.
  if (!measured_) {
    MeasureFace();
    // Measuring may have filled in the x-height, which the zones above did not yet have, so they
    // are computed again. Later instances find the value in place.
    design.xHeight = metrics_.xHeight;
    ComputeHintZones(&zones_, design);
    designTransform_ = zones_.transform;
  }

  // 7., 8.
  ComputeMetrics();
  // Both limits are inclusive, and a maximum of 0 means no upper limit. Sizes are compared as
  // fractions, so 16.5 is past a maximum of 16.
  switchOn_ = !below(switchMin_) && (switchMax_ == 0 || !(s > VornBase::WrapShl(switchMax_, 16)));
  return 0;
}

void COvf4Typeface::MeasureFace() {
  measured_ = true;
  // In design units alone: the instance's cell offset, margin and pen
  // offset are pixels and stay out of it.
  const int32_t cellOffset = cellOffset_, margin = advanceMargin_;
  const int32_t penX = penOffsetX_, penY = penOffsetY_;
  cellOffset_ = advanceMargin_ = penOffsetX_ = penOffsetY_ = 0;
  const VornBase::TTransform identity;
  TOvf4DecodedGlyph glyph;
  // The advance of 'n' stands in for a missing space advance. If it cannot be decoded the value
  // stays 0, and ComputeMetrics uses half the pixel size.
  if (metrics_.spaceAdvance == 0 && DecodeWith(&glyph, 'n', false, identity, false) == 0)
    metrics_.spaceAdvance = RoundPixels(glyph.advance);
  if (metrics_.xHeight == 0) {
    int32_t top = 0;
    glyph.Clear();
    if (DecodeWith(&glyph, 'x', false, identity, false) == 0 && glyph.outline.PointCount()) {
      top = INT32_MIN;
      // The x-height is the highest point of 'x', rounded from 26.6 to whole units. Without an
      // outline, or with a result of 0, it becomes 86.
      for (int32_t i = 0; i < glyph.outline.PointCount(); ++i)
        top = std::max(top, glyph.outline.Points()[i].y);
      top = VornBase::Sar(top + 32, 6);
    }
    metrics_.xHeight = top ? top : 86;
  }
  // The pixel offsets belong to the instance being prepared and are still needed after the
  // measurement.
  cellOffset_ = cellOffset;
  advanceMargin_ = margin;
  penOffsetX_ = penX;
  penOffsetY_ = penY;
}

// Derives all line and advance metrics from the zones, pen and transforms that PrepareInstance has
// just set, so it must run after them. It also leaves the full width and fixed advance for
// GetDesignMetrics.
void COvf4Typeface::ComputeMetrics() {
  int32_t* m = iMetrics.iMetric;
  iMetrics.Clear();
  const uint32_t scripts = iSpec.iFamilyClass;
  const bool hangul = (scripts & KScriptHangul) != 0;
  const bool han = (scripts & KScriptHan) != 0;
  const VornBase::TRect& cell = zones_.cell;
  auto imageY = [&](int32_t designY) {
    TFixed x = 0, y = VornBase::WrapShl(designY, 16);
    designTransform_.Apply(&x, &y);
    return y;
  };
  const TOvf4Metrics& d = metrics_;
  const int32_t n = RoundPixels(iVerticalPixelSize);
  m[KMetricPixelSize] = n;
  const int32_t ascent = -(cell.iTop + RoundPixels(imageY(d.baseline + d.ascent)));
  m[KMetricAscent] = ascent;
  m[KMetricMaxAscent] = -(cell.iTop + FloorPixels(imageY(d.baseline + d.maxAscent)));
  // Taking the descent as the remainder makes ascent and descent add up to the pixel size exactly,
  // however the ascent was rounded.
  const int32_t descent = n - ascent;
  m[KMetricDescent] = descent;
  m[KMetricMaxDescent] = std::max(cell.iBottom + CeilPixels(imageY(d.baseline - d.maxDescent)), descent);
  const int32_t embolden =
      hangul ? RoundPixels(VornBase::FixMul(VornBase::WrapShl(n, 16), 0x13340)) - n : (n + 10) / 12;
  SetEmbolden(embolden, 0, 0);

  // At 32 pixels the offset is 42 / 12 = 3 and the thickness 2. The thickness does not fall below
  // 1.
  int32_t offset = (n + 10) / 12;
  const int32_t thickness = offset - 1 > 0 ? offset - 1 : 1;
  const int32_t referenceBottom = VornBase::Sar(zones_.pixelBottom, 6);
  if (han) {
    offset = std::max(offset, thickness + referenceBottom);
  } else if (hangul) {
    int32_t bottom = INT32_MIN;
    TOvf4DecodedGlyph glyph;
    // Samples every 0x498th syllable and stops at the first one that decodes; its lower edge
    // places the underline. If none decodes, the reference box is used instead.
    for (int32_t c = 0xAC00; c <= 0xD7A3 && bottom == INT32_MIN; c += 0x498) {
      if (RecordPosition(c) < 0) continue;
      glyph.Clear();
      if (DecodeWith(&glyph, c, true, designTransform_, false) != 0) continue;
      VornBase::TRect box;
      GetControlBox(glyph.outline, &box, nullptr);
      bottom = box.iBottom;
    }
    offset = std::max(offset, bottom == INT32_MIN ? thickness + referenceBottom
                                                  : thickness + cell.iBottom + bottom);
  } else if (offset + thickness > descent + m[KMetricExtraDescent]) {
    offset = std::max(descent + m[KMetricExtraDescent] - thickness, 0);
  }
  m[KMetricUnderlineOffset] = offset;
  m[KMetricUnderlineThickness] = thickness;

  fullWidth_ = VornBase::FixMul(VornBase::WrapShl(zones_.parityWidth, 16), iHorizontalScale);
  if (han || hangul) {
    int32_t needed;
    if (hangul) {
      // Hangul lines are given one and a half times the glyph height. For a height of 20, 30
      // pixels are needed, and with 26 available the missing 4 go to the extra descent.
      const int32_t h = (zones_.pixelBottom - zones_.pixelTop) / 64 + cell.iBottom;
      needed = h + h / 2;
    } else {
      needed = (n + 10) / 12 + RoundPixels(fullWidth_);
    }
    const int32_t have = ascent + descent + m[KMetricEmboldenWidth] + m[KMetricExtraDescent];
    if (needed > have) m[KMetricExtraDescent] += needed - have;
  }

  // The scale is used as a divisor below, so 0 is replaced by one.
  const TFixed hScale = iHorizontalScale ? iHorizontalScale : KOne;
  int32_t maxAdvance = 0;
  if (d.widestCode) {
    TOvf4DecodedGlyph glyph;
    if (DecodeWith(&glyph, d.widestCode, true, designTransform_, false) == 0)
      maxAdvance = cellOffset_ + RoundPixels(glyph.advance);
  }
  m[KMetricMaxAdvance] = maxAdvance ? maxAdvance : RoundPixels(iHorizontalPixelSize);

  const bool monospace = (iSpec.iStyle & VornBase::KStyleMonospace) || (iCurrent.words[0] & KRenderMonospace);
  TFixed v;
  if (monospace) {
    const TFixed raw = VornBase::MulDiv(d.fixedAdvance, iHorizontalPixelSize, d.em);
    // Rounds to whole pixels before the horizontal scale is applied. A raw advance of 11.4 at a
    // scale of 1.5 is 7.6 unscaled, rounds to 8 and comes out as 12.
    v = VornBase::FixMul(WholePixels(VornBase::FixDiv(raw, hScale)), hScale);
    // Adds the pixels by which the rounded-up nominal stroke and the horizontal emboldening exceed
    // the actual pen. A stroke and pen of 1 with 2 extra pixels widen the advance by 2.
    const int32_t extra = CeilPixels(strokePen_) - RoundPixels(penWidth_) + emboldenX_;
    if (extra > 0) v += VornBase::WrapShl(extra, 16);
    m[KMetricSpaceAdvance] = m[KMetricMaxAdvance] = RoundPixels(v);
  } else {
    if (d.spaceAdvance) {
      // Transforming the origin as well and subtracting it removes the translation, so only the
      // scaled distance is left.
      TFixed x = VornBase::WrapShl(d.spaceAdvance, 16), y = 0, x0 = 0, y0 = 0;
      designTransform_.Apply(&x, &y);
      designTransform_.Apply(&x0, &y0);
      v = VornBase::FixMul(WholePixels(x - x0), hScale);
    } else {
      v = VornBase::FixMul(WholePixels(VornBase::FixDiv(iHorizontalPixelSize / 2, hScale)), hScale);
    }
    m[KMetricSpaceAdvance] = RoundPixels(v);
  }
  fixedAdvance_ = v;
  // The space can be wider than the widest glyph measured above, and the maximum must cover it.
  m[KMetricMaxAdvance] = std::max(m[KMetricMaxAdvance], m[KMetricSpaceAdvance]);
  m[KMetricTypicalAdvance] = han ? RoundPixels(fullWidth_) : m[KMetricSpaceAdvance];
}

}  // namespace VornRender
