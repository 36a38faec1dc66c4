// The compact bitmap font format: loader, strikes, glyphs and kerning.
#include "vornrender/cbtf.h"

#include <cstring>

#include "vornrender/bitarray.h"
#include "vornrender/bitmapfilter.h"
#include "vornrender/errors.h"
#include "onefaceresource.h"
#include "vornrender/rasterizers.h"

namespace VornRender {

namespace {

// Loads a bitmap font whose glyphs exist only at fixed pixel sizes, called strikes. Load checks
// the header, gathers the table offsets and reads name, style, code ranges and palette once;
// strikes and glyphs are read from the data on demand. PrepareInstance must choose a strike before
// CreateGlyph can work. CreateGlyph turns a code into a glyph number, finds its record for that
// strike and builds the bitmap, with a kerned glyph where the record carries kerning. The lookups
// share iReader and its position, so each one seeks before it reads.
constexpr uint32_t KMagic = 0x63627466;  // "cbtf"
constexpr int32_t KPaletteEntries = 256;
// Transparency 255 in the top byte, for which BlendCoverage returns the destination unchanged.
constexpr uint32_t KInvisible = 0xFF000000u;

// Overstrikes a 1-bit bitmap by one pixel horizontally; 4 for bitmaps of
// other depths (the caller ignores that answer).
int32_t Overstrike(TBitmap* bitmap);

}  // namespace

// ---- driver and resource ----

CCompactBitmapRasterizer* CCompactBitmapRasterizer::New(int32_t* err) {
  return NewOneFaceDriver<CCompactBitmapRasterizer>(err);
}

CRasterizer* NewCompactBitmapRasterizer(int32_t* err) { return CCompactBitmapRasterizer::New(err); }

CFontResource* CCompactBitmapRasterizer::CreateFontResource(int32_t* err, MTypefaceEngine* engine,
                                                            VornBase::MData* data) {
  return CCompactBitmapFontResource::New(err, engine, data);
}

CCompactBitmapFontResource* CCompactBitmapFontResource::New(int32_t* err, MTypefaceEngine* engine,
                                                            VornBase::MData* data) {
  return NewOneFaceResource<CCompactBitmapFontResource, CCompactBitmapTypeface>(err, engine, data);
}

// ---- loading ----

CCompactBitmapTypeface::CCompactBitmapTypeface(MTypefaceEngine* engine,
                                               const VornBase::TDataReader& reader)
    : CTypeface(engine), iReader(reader) {
  iRanges.Init(sizeof(TCbtfRange), 8);
}

CCompactBitmapTypeface::~CCompactBitmapTypeface() {
  iRanges.Reset();
  VornBase::DeleteArray(iBoundaries);
  VornBase::DeleteArray(iPalette.entries);
}

CCompactBitmapTypeface* CCompactBitmapTypeface::Load(int32_t* err, MTypefaceEngine* engine,
                                                     const VornBase::TDataReader& source) {
  *err = 0;
  VornBase::TDataReader r(source);
  int32_t e = 0;
  r.Seek(&e, 0);
  const uint32_t magic = r.ReadU32(&e);
  const uint32_t directory = r.ReadU16(&e);
  const uint32_t version = r.ReadU16(&e);
  r.ReadU16(&e);
  // A short or foreign file is reported as another format and not as a damaged font.
  if (e || magic != KMagic || version != 2) {
    *err = KErrOtherFormat;
    return nullptr;
  }
  int32_t table[8] = {};
  r.Seek(&e, int32_t(directory));
  const uint32_t count = r.ReadU16(&e);
  for (uint32_t i = 0; i < count && !e; ++i) {
    const uint32_t index = r.ReadU16(&e);
    const uint32_t offset = r.ReadU32(&e);
    // Entries with an unknown index are skipped, and a repeated index keeps its last offset.
    if (!e && index < 8) table[index] = int32_t(offset);
  }
  if (e) {
    *err = e;
    return nullptr;
  }
  // Tables 0 to 5 are required, with offset 0 meaning absent. Table 6, the palette, and table 7,
  // the kerning, are optional.
  for (int i = 0; i < 6; ++i)
    if (table[i] == 0) {
      *err = KErrMalformed;
      return nullptr;
    }
  CCompactBitmapTypeface* t = new CCompactBitmapTypeface(engine, source);
  if (!t) {
    *err = KErrNoMemory;
    return nullptr;
  }
  std::memcpy(t->iTable, table, sizeof(table));
  if (table[7]) t->iFlags |= KTypefaceKerning;
  // Each step runs only if those before it succeeded; deleting the face frees whatever they had
  // allocated.
  e = t->ReadName();
  if (!e) e = t->ReadStyle();
  if (!e) e = t->ReadRanges();
  if (!e && table[6]) e = t->ReadPalette();
  if (e) {
    delete t;
    *err = e;
    return nullptr;
  }
  t->ProbeScripts();
  t->iFlags &= ~KTypefaceScalable;
  return t;
}

int32_t CCompactBitmapTypeface::ReadName() {
  int32_t e = 0;
  iReader.Seek(&e, iTable[0]);
  const uint32_t names = iReader.ReadU16(&e);
  if (e) return e;
  if (names == 0) {
    iSpec.iName.Set(nullptr, 0);
    return KErrMalformed;
  }
  iReader.ReadU16(&e);
  uint32_t length = iReader.ReadU16(&e);
  const uint32_t offset = iReader.ReadU16(&e);
  // The offset of the characters counts from the start of the name table, not of the file.
  iReader.Seek(&e, iTable[0] + int32_t(offset));
  // Longer names are cut to the size of the local buffer, 32 UTF-16 units.
  if (length > 32) length = 32;
  char16_t name[32];
  for (uint32_t i = 0; i < length && !e; ++i) name[i] = char16_t(iReader.ReadU16(&e));
  if (e) return e;
  iSpec.iName.Set(name, int32_t(length));
  return 0;
}

int32_t CCompactBitmapTypeface::ReadStyle() {
  int32_t e = 0;
  iReader.Seek(&e, iTable[1]);
  const uint32_t weight = iReader.ReadU8(&e);
  const uint32_t flags = iReader.ReadU8(&e);
  iBitsPerPixel = int32_t(iReader.ReadU8(&e));
  iGlyphsPerStrike = int32_t(iReader.ReadU16(&e));
  if (e) return e;
  iSpec.iStyle = weight | ((flags & 1) ? VornBase::KStyleItalic : 0) |
                 ((flags & 2) ? VornBase::KStyleMonospace : 0) | VornBase::KStyleFormatFlag;
  return 0;
}

int32_t CCompactBitmapTypeface::ReadRanges() {
  int32_t e = 0;
  iReader.Seek(&e, iTable[4]);
  const int32_t boundaries = int32_t(iReader.ReadU8(&e));
  const int32_t ranges = int32_t(iReader.ReadU16(&e));
  if (e) return e;
  if (boundaries) {
    iBoundaries = VornBase::NewArray<uint16_t>(uint32_t(boundaries));
    if (!iBoundaries) return KErrNoMemory;
    for (int32_t i = 0; i < boundaries && !e; ++i) iBoundaries[i] = uint16_t(iReader.ReadU16(&e));
    if (e) return e;
    // Set only once the array is completely read, so the count never covers unread entries.
    iBoundaryCount = boundaries;
  }
  int32_t glyph = 0, low = 0xFFFF, high = 0;
  for (int32_t i = 0; i < ranges; ++i) {
    TCbtfRange range;
    range.first = uint16_t(iReader.ReadU16(&e));
    range.end = uint16_t(iReader.ReadU16(&e));
    const int32_t glyphs = int32_t(iReader.ReadU16(&e));
    if (e) return e;
    range.bitmap = iReader.Position();
    // Glyph numbers run on from range to range: after a range of 95 glyphs the next one starts at
    // 95.
    range.firstGlyph = glyph;
    glyph += glyphs;
    // The range's bitmap has one bit per code, with `end` exclusive. Codes 0x20 to 0x7E are 95
    // bits and take 12 bytes; the next range begins right after them.
    const int32_t bytes = range.end > range.first ? (range.end - range.first + 7) / 8 : 0;
    iReader.Seek(&e, range.bitmap + bytes);
    if (e) return e;
    if (iRanges.Append(&range)) return KErrNoMemory;
    if (range.first < low) low = range.first;
    if (range.end > high) high = range.end;
  }
  if (ranges) {
    iFirstCode = low;
    iEndCode = high;
  }
  return 0;
}

int32_t CCompactBitmapTypeface::ReadPalette() {
  int32_t e = 0;
  iReader.Seek(&e, iTable[6]);
  const uint32_t bits = iReader.ReadU8(&e);
  // Stored less one, so that a byte can express 1 to 256 entries and never more than the array
  // holds.
  const int32_t count = int32_t(iReader.ReadU8(&e)) + 1;
  if (e) return e;
  if (bits != 32) return VornBase::KErrNotSupported;
  // Always 256 entries: a pixel may name any of them, and those the file
  // does not give are invisible.
  iPalette.entries = VornBase::NewArray<uint32_t>(KPaletteEntries);
  if (!iPalette.entries) return KErrNoMemory;
  for (int32_t i = 0; i < KPaletteEntries; ++i) iPalette.entries[i] = KInvisible;
  for (int32_t i = 0; i < count && !e; ++i) iPalette.entries[i] = iReader.ReadU32(&e);
  iPalette.count = count;
  return e;
}

// ---- look-ups ----

int32_t CCompactBitmapTypeface::GlyphIndex(int32_t code) {
  for (int32_t i = 0; i < iRanges.iCount; ++i) {
    const TCbtfRange& r = iRanges.Item<TCbtfRange>(i);
    if (code < int32_t(r.first) || code >= int32_t(r.end)) continue;
    int32_t e = 0;
    iReader.Seek(&e, r.bitmap);
    if (e) return -1;
    const int32_t rank = BitRank(&iReader, code - r.first);
    return rank < 0 ? -1 : r.firstGlyph + rank;
  }
  return -1;
}

int32_t CCompactBitmapTypeface::ReadStrike(int32_t index, uint8_t record[11]) {
  int32_t e = 0;
  iReader.Seek(&e, iTable[2]);
  const int32_t size = int32_t(iReader.ReadU16(&e));
  iReader.ReadU8(&e);
  // The table starts with a two-byte record size and a one-byte count. Stepping by the stored size
  // allows records longer than the 11 bytes read here. The index is not checked, so it should come
  // from ChooseStrike.
  iReader.Seek(&e, iTable[2] + 3 + index * size);
  if (!e) e = iReader.Read(11, record);
  return e;
}

// Finds the strike nearest to the wanted size, or -1 if there is none, in which case `pixelSize`
// is not written.
int32_t CCompactBitmapTypeface::ChooseStrike(int32_t wanted, int32_t* pixelSize) {
  int32_t e = 0;
  iReader.Seek(&e, iTable[2]);
  const int32_t size = int32_t(iReader.ReadU16(&e));
  const int32_t count = int32_t(iReader.ReadU8(&e));
  if (e) return -1;
  int32_t chosen = -1, best = 0;
  for (int32_t i = 0; i < count; ++i) {
    iReader.Seek(&e, iTable[2] + 3 + i * size);
    const int32_t s = int32_t(iReader.ReadU8(&e));
    if (e) break;
    const int32_t d = s > wanted ? s - wanted : wanted - s;
    // Strictly less, so a tie goes to the earlier strike: with sizes 10 and 14, a wish for 12
    // gives 10.
    if (chosen < 0 || d < best) {
      chosen = i;
      best = d;
      *pixelSize = s;
    }
    // The records are taken to be in rising order, so everything after the first larger size would
    // be further away.
    if (s > wanted) break;
  }
  return chosen;
}

// ---- instances ----

int32_t CCompactBitmapTypeface::PrepareInstance(MTypefaceEngine*) {
  // Rounds the 16.16 size to whole pixels: 12.5 becomes 13.
  const int32_t wanted = (iVerticalPixelSize + 0x8000) >> 16;
  int32_t size = 0;
  uint8_t record[11];
  iStrike = ChooseStrike(wanted, &size);
  if (iStrike >= 0 && ReadStrike(iStrike, record) != 0) iStrike = -1;
  int32_t* m = iMetrics.iMetric;
  iMetrics.Clear();
  if (iStrike >= 0) {
    // The strike record's bytes are the first 11 metrics, in the same order. Without a strike the
    // metrics stay cleared.
    for (int i = 0; i < 11; ++i) m[i] = record[i];
    m[KMetricTypicalAdvance] = m[KMetricSpaceAdvance];
    // The instance takes the size of the strike found, not the size asked for, because the bitmaps
    // are used unscaled.
    iCurrent.size = size;
  }
  iCurrent.scale = 0;
  iCurrent.italic = 0;
  iCurrent.words[3] = 1;
  iCurrent.transform = VornBase::TTransform();
  iEmbolden = (iCurrent.words[0] & KRenderWeightMask) >= 128 ? 1 : 0;
  SetEmbolden(m[KMetricEmboldenWidth], m[KMetricExtraDescent], 0);
  return 0;
}

void CCompactBitmapTypeface::AdjustMatrix(const int32_t* source, int32_t* destination) {
  std::memcpy(destination, source, 16 * sizeof(int32_t));
  int32_t size = 0;
  // Element 0 is taken as a size in whole pixels and replaced by that of the nearest strike;
  // without any strike it is kept.
  if (ChooseStrike(source[0], &size) >= 0) destination[0] = size;
}

void CCompactBitmapTypeface::SplitEmboldenedSize(int32_t size, int32_t* baseSize, int32_t* amount) {
  *baseSize = size;
  *amount = 0;
  int32_t e = 0;
  iReader.Seek(&e, iTable[2]);
  const int32_t recordSize = int32_t(iReader.ReadU16(&e));
  const int32_t count = int32_t(iReader.ReadU8(&e));
  if (e) return;
  bool any = false;
  int32_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t record[11];
    iReader.Seek(&e, iTable[2] + 3 + i * recordSize);
    if (e || iReader.Read(11, record)) return;
    // Looks for the strike whose own size plus its emboldening width comes closest to the wanted
    // size. For 13, a strike of 12 that widens by 1 fits exactly and gives base 12 and amount 1.
    const int32_t s = record[0], h = record[KMetricEmboldenWidth];
    const int32_t reach = s + h;
    const int32_t d = reach > size ? reach - size : size - reach;
    if (!any || d < best) {
      any = true;
      best = d;
      *baseSize = s;
      *amount = h;
    }
    if (reach > size) break;
  }
}

// ---- glyphs ----

CGlyph* CCompactBitmapTypeface::CreateGlyph(int32_t* err, MTypefaceEngine*, int32_t code, int32_t,
                                            int32_t, uint32_t* applied) {
  *err = 0;
  const int32_t g = GlyphIndex(code);
  // No strike, or an index past the strike's glyphs: no glyph rather than
  // another strike's.
  if (g < 0 || iStrike < 0 || g >= iGlyphsPerStrike) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  // The offset table holds all the glyphs of one strike, then those of the next.
  const int32_t entry = iStrike * iGlyphsPerStrike + g;
  int32_t windows = 0;
  // Offsets have only 16 bits, so each boundary at or before the entry adds another 65536. With
  // boundaries 300 and 700, entry 500 lies one window up, and its offset 0x10 means 65552.
  for (int32_t i = 0; i < iBoundaryCount; ++i)
    if (iBoundaries[i] <= entry) ++windows;
  int32_t e = 0;
  iReader.Seek(&e, iTable[3] + 2 * entry);
  const uint32_t value = iReader.ReadU16(&e);
  if (e) {
    *err = e;
    return nullptr;
  }
  // The value 1 marks a glyph that this strike does not have.
  if (value == 1) {
    *err = KErrNoGlyph;
    return nullptr;
  }
  uint8_t header[7];
  iReader.Seek(&e, iTable[5] + int32_t(value) + windows * 65536);
  if (!e) e = iReader.Read(7, header);
  if (e) {
    *err = e;
    return nullptr;
  }
  // The offsets and the advance are signed bytes, while width and height are unsigned. The advance
  // becomes 16.16, so 7 is 0x70000.
  int32_t xOffset = int8_t(header[0]);
  const int32_t yOffset = int8_t(header[1]);
  int32_t advance = int32_t(int8_t(header[2])) << 16;
  int32_t width = header[3];
  const int32_t height = header[4];
  const int32_t stored = int32_t(header[5]) << 8 | header[6];

  int32_t format = (iBitsPerPixel - 1) | KFormatPacked;
  if (iBitsPerPixel >= 16 || iPalette.entries) format |= KFormatColour;
  if (iPalette.entries) format |= KFormatColourWord;
  int32_t stride = stored, length = stored;
  // A stored length of 0 means plain rows, each padded to a whole byte: 9 pixels of 1 bit take 2
  // bytes. Otherwise the data is packed, and its length in bytes also serves as the stride.
  if (stored == 0) {
    format &= ~KFormatPacked;
    stride = (width * iBitsPerPixel + 7) / 8;
    length = stride * height;
  }
  TBitmap* bitmap = nullptr;
  // A glyph without pixels, such as a blank, gets no bitmap but still gets its metrics.
  if (length) {
    bitmap = TBitmap::New(err, format, width, height, stride);
    if (!bitmap) return nullptr;
    e = iReader.Read(length, bitmap->data);
    if (e) {
      DeleteBitmap(bitmap);
      *err = e;
      return nullptr;
    }
    // If overstriking fails, for example on deeper bitmaps, the glyph keeps its width and advance.
    // After success the width is read back from the bitmap, and the advance grows by one pixel.
    if (iEmbolden && Overstrike(bitmap) == 0) {
      width = bitmap->width;
      advance += 0x10000;
    }
  }
  *applied |= iCurrent.words[0] & KRenderWeightMask;
  if (bitmap && iPalette.entries) bitmap->SetColorWord(uint32_t(uintptr_t(&iPalette)));
  int32_t kerning = -1;
  // An x offset of -128 in a font with kerning is a marker: the real offset and the place of the
  // kerning data follow the pixels. This depends on the reader still standing just after them, so
  // nothing may move it in between.
  if (xOffset == -128 && iTable[7]) {
    xOffset = int8_t(iReader.ReadU8(&e));
    const int32_t offset = int32_t(iReader.ReadU16(&e));
    if (e) {
      DeleteBitmap(bitmap);
      *err = e;
      return nullptr;
    }
    kerning = iTable[7] + offset;
  }
  CBitmapGlyph* glyph = kerning >= 0 ? new CKernedCbtfGlyph(this, bitmap, kerning)
                                     : new CBitmapGlyph(this, bitmap);
  if (!glyph) {
    DeleteBitmap(bitmap);
    *err = KErrNoMemory;
    return nullptr;
  }
  glyph->iMetrics = TGlyphMetrics{xOffset, yOffset, advance, width, height};
  return glyph;
}

// Looks for the preceding glyph's code in groups of ranges and single codes; the first group that
// contains it gives the kerning. Unreadable data, or no match, gives 0.
int32_t CKernedCbtfGlyph::KerningTo(const CGlyph* preceding) {
  if (!preceding || !iTypeface) return 0;
  const int32_t c = preceding->iKey[0];
  VornBase::TDataReader r(static_cast<CCompactBitmapTypeface*>(iTypeface)->iReader);
  int32_t e = 0;
  r.Seek(&e, iKerning);
  const int32_t groups = int32_t(r.ReadU8(&e));
  for (int32_t g = 0; g < groups && !e; ++g) {
    const int32_t ranges = int32_t(r.ReadU8(&e));
    const int32_t codes = int32_t(r.ReadU8(&e));
    const int32_t start = r.Position();
    bool matched = false;
    for (int32_t i = 0; i < ranges && !e; ++i) {
      const int32_t first = int32_t(r.ReadU16(&e));
      const int32_t end = int32_t(r.ReadU16(&e));
      // Ranges and codes are in rising order, so the search can stop once it has passed c.
      if (first > c) break;
      if (c < end) {
        matched = true;
        break;
      }
    }
    if (!matched) {
      r.Seek(&e, start + 4 * ranges);
      for (int32_t i = 0; i < codes && !e; ++i) {
        const int32_t code = int32_t(r.ReadU16(&e));
        if (code > c) break;
        if (code == c) {
          matched = true;
          break;
        }
      }
    }
    // The searches may stop early, so the kerning byte is reached by seeking from the group's
    // start: with 2 ranges and 3 codes it lies 14 bytes on. This also puts the reader at the next
    // group after a miss.
    r.Seek(&e, start + 4 * ranges + 2 * codes);
    const int32_t kerning = int8_t(r.ReadU8(&e));
    if (e) return 0;
    // The signed byte counts pixels, so -1 becomes minus one pixel in 16.16.
    if (matched) return VornBase::WrapShl(kerning, 16);
  }
  return 0;
}

namespace {
int32_t Overstrike(TBitmap* bitmap) {
  if (bitmap->Depth() != 1) return VornBase::KErrNotSupported;
  return EmboldenBitmap(bitmap, 1, 0);
}
}  // namespace

}  // namespace VornRender
