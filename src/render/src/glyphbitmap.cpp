// Glyph bitmap readers and blitters.
#include "vornrender/glyphbitmap.h"

#include <bit>
#include <cstring>

#include "vornrender/blend.h"
#include "vornrender/errors.h"
#include "vornrender/intmath.h"

namespace VornRender {

// ---- bits ----

uint32_t ReadBits(TBitReader* r, int32_t n) {
  if (n == 1) {
    if (r->p >= r->end) return 0;
    uint32_t bit = (uint32_t(*r->p) >> (r->bitsLeft - 1)) & 1u;
    if (--r->bitsLeft == 0) {
      ++r->p;
      r->bitsLeft = 8;
      r->mask = 0xFF;
    } else {
      r->mask >>= 1;
    }
    return bit;
  }
  // At a byte boundary, whole bytes are joined with the first one highest. This needs all of them
  // present; a short rest goes through the loop below, which pads.
  if (r->bitsLeft == 8 && (n & 7) == 0 && r->end - r->p >= n / 8) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n / 8; ++i) v = (v << 8) | *r->p++;
    return v;
  }
  uint32_t v = 0;
  while (n > 0) {
    // The bits already read keep their place and the missing low ones become 0. A shift by 32
    // would be undefined, and n can only be that large while nothing has been read.
    if (r->p >= r->end) return n >= 32 ? 0 : v << n;
    // Takes no more than the current byte still holds, so a value that crosses bytes is put
    // together in pieces.
    int32_t take = n < r->bitsLeft ? n : r->bitsLeft;
    uint32_t bits = (uint32_t(*r->p) & r->mask) >> (r->bitsLeft - take);
    v = (take >= 32 ? 0 : v << take) | bits;
    r->bitsLeft -= take;
    n -= take;
    if (r->bitsLeft == 0) {
      ++r->p;
      r->bitsLeft = 8;
      r->mask = 0xFF;
    } else {
      r->mask = (1u << r->bitsLeft) - 1;
    }
  }
  return v;
}

void SkipBits(TBitReader* r, uint32_t n) {
  // Counts from the start of the current byte, used bits included. With bitsLeft 5 and n 10 the
  // total is 13: one byte forward, and 8 - 5 = 3 bits left.
  uint32_t total = uint32_t(8 - r->bitsLeft) + n;
  uint32_t bytes = total >> 3;
  // Reaching or passing the end parks the reader exactly there, in the state from which ReadBits
  // gives zeros.
  if (r->p >= r->end || bytes >= uint32_t(r->end - r->p)) {
    r->p = r->end;
    r->bitsLeft = 8;
    r->mask = 0xFF;
    return;
  }
  r->p += bytes;
  r->bitsLeft = 8 - int32_t(total & 7);
  r->mask = (1u << r->bitsLeft) - 1;
}

// Writes the low n bits of value, highest first. Returns 0 once the buffer is full, with the bits
// that still fitted already written.
int32_t WriteBits(TBitWriter* w, int32_t n, uint32_t value) {
  for (int32_t i = n - 1; i >= 0; --i) {
    // No free bits means that no byte is open. A byte is cleared when its first bit arrives,
    // because the line below can only set bits.
    if (w->freeBits == 0) {
      if (w->p >= w->end) return 0;
      *w->p = 0;
      w->freeBits = 8;
    }
    if ((value >> i) & 1u) *w->p |= uint8_t(1u << (w->freeBits - 1));
    if (--w->freeBits == 0) ++w->p;
  }
  return 1;
}

// Filters nine one-bit samples, three per pixel from the left, own and right neighbour, down to
// the coverage of one colour channel. For window 0x38 (just the own pixel set), channel 0 sums
// 3+2+1 = 6 and gives 170, while channel 1 sums 2+3+2 = 7 and gives 198.
int32_t SubpixelCoverage(uint32_t window, int32_t channel) {
  static const uint8_t kLevels[10] = {0, 28, 57, 85, 113, 142, 170, 198, 227, 255};
  static const uint8_t kWeights[5] = {1, 2, 3, 2, 1};
  // Samples left to right are bits 8 .. 0; red is centred on sample 3.
  int32_t s = 0;
  for (int32_t k = 0; k < 5; ++k) {
    int32_t sample = channel + 1 + k;  // 1..7
    s += int32_t((window >> (8 - sample)) & 1u) * kWeights[k];
  }
  // The weights add up to 9, so s runs from 0 to 9 and always falls inside the ten levels.
  return kLevels[s];
}

// ---- pixel reader ----

void PackedBitmapReader::Init(const TBitmap& bm, int32_t x, int32_t y, uint32_t colour,
                              int32_t opacity, const uint8_t* table, const VornBase::TRect* clip) {
  iFormat = bm.format;
  iPacked = (bm.format & KFormatPacked) != 0;
  iSubpixel = (bm.format & KFormatSubpixelFlag) != 0;
  const int32_t depth = (bm.format & KFormatDepthMask) + 1;
  // A sub-pixel glyph stores three one-bit samples per pixel, whatever its depth bits say.
  iBpp = iSubpixel ? 3 : depth;
  iWidth = bm.width;
  iStride = bm.stride;
  iData = bm.data;
  iOriginX = x;
  iOriginY = y;
  iColour = colour;
  iOpacity = opacity;
  iTable = table;
  iPalette = nullptr;
  if (depth == 8 && (bm.format & KFormatColourWord)) {
    uint32_t word = bm.ColorWord();
    if (word) {
      // The colour word is taken as the address of a record whose second word is the address of
      // the palette.
      const uint32_t* record = reinterpret_cast<const uint32_t*>(uintptr_t(word));
      iPalette = reinterpret_cast<const uint32_t*>(uintptr_t(record[1]));
    }
  }
  // Next passes over pixels with this value: all bits set for colour formats, zero coverage for
  // the others.
  iSkip = (bm.format & KFormatColour) ? 0xFFFFFFFFu : 0u;
  // The test for 32 is needed because shifting a 32-bit one by 32 is undefined.
  iMax = iSubpixel ? 7u : depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
  iBackground = ((bm.format & KFormatColour) && !iPalette) ? iMax : 0u;
  // Run lengths are stored less one, so the field has to hold at most width - 1. A one-pixel row
  // then needs no bits, and its run reads as 0 + 1 = 1.
  iRunBits = BitLength(uint32_t(iWidth > 0 ? iWidth - 1 : 0));
  iHavePrev = false;
  iRepeat = false;
  iMode = KBlank;
  // The row range starts empty, so a reader that leaves early through one of the returns below
  // yields no pixels instead of failing.
  iRow = iEndRow = 0;
  iCol = iEnd = iFirst = 0;
  iRemaining = 0;
  if (!iData || bm.width <= 0 || bm.height <= 0 || bm.stride <= 0) return;
  uint32_t bytes = bm.DataSize();
  iDataEnd = iData + bytes;

  // Worked out in 64 bits, so that a position near the limit plus the width cannot overflow.
  int64_t left = x, top = y, right = int64_t(x) + bm.width, bottom = int64_t(y) + bm.height;
  if (clip) {
    if (clip->iLeft > left) left = clip->iLeft;
    if (clip->iTop > top) top = clip->iTop;
    if (clip->iRight < right) right = clip->iRight;
    if (clip->iBottom < bottom) bottom = clip->iBottom;
  }
  if (right <= left || bottom <= top) return;
  iFirst = int32_t(left - x);
  iEnd = int32_t(right - x);
  iRow = int32_t(top - y);
  iEndRow = int32_t(bottom - y);
  iRemaining = int32_t((right - left) * (bottom - top));
  if (iPacked) {
    iBits.Init(iData, bytes);
    int32_t first = iRow;
    // Packed rows have no stored offsets; the rows above the clip must be walked through one after
    // the other to find the first wanted one.
    iRow = 0;
    SkipRows(first);
    iRow = first;
  } else {
    iRowStart = iData + size_t(iRow) * size_t(iStride);
  }
  BeginRow();
}

// Reads the code in front of a packed row: 0 is raw pixels, 1 00 1 solid, 1 00 0 blank, 1 01 a
// repeat of the previous row, 1 10 runs that begin with background, and 1 11 runs that begin with
// data.
void PackedBitmapReader::ReadHeader() {
  iRepeat = false;
  TMode mode;
  if (!ReadBits(&iBits, 1)) {
    mode = KRaw;
  } else {
    uint32_t d = ReadBits(&iBits, 2);
    if (d == 0) {
      mode = ReadBits(&iBits, 1) ? KSolid : KBlank;
    } else if (d == 1) {
      if (!iHavePrev) {
        // Nothing to repeat before the first row: a blank row.
        mode = KBlank;
      } else {
        // A repeated row has no data of its own. The reader jumps back to the earlier row's data
        // and keeps the place behind this header for EndRow to return to. iPrevBits is left alone,
        // so several repeats in a row all read the same data.
        iResume = iBits;
        iBits = iPrevBits;
        iMode = iPrevMode;
        iRepeat = true;
        iRunLeft = 0;
        // As for a fresh header, this is the opposite of the first run's kind, since ReadRaw
        // toggles it when it loads that run.
        iRunData = iMode != KRunsData;
        return;
      }
    } else {
      mode = d == 2 ? KRunsBackground : KRunsData;
    }
  }
  iMode = mode;
  iPrevMode = mode;
  // Noted directly behind the header, where the row's data starts, so that a later repeat can
  // decode it again. Solid and blank rows are noted too, and repeat through the mode alone.
  iPrevBits = iBits;
  iHavePrev = true;
  iRunLeft = 0;
  iRunData = mode != KRunsData;  // toggled when the first run is read
}

// The next stored pixel value of the row (sample triple for sub-pixel).
uint32_t PackedBitmapReader::ReadRaw() {
  switch (iMode) {
    case KRaw:
      return ReadBits(&iBits, iBpp);
    case KSolid:
      return iMax;
    case KBlank:
      return 0;
    case KRunsBackground:
    case KRunsData:
      // Runs alternate between background and data. Each length is read when the previous run is
      // used up, and the kind flips at the same moment.
      if (iRunLeft <= 0) {
        iRunLeft = int32_t(ReadBits(&iBits, iRunBits)) + 1;
        iRunData = !iRunData;
      }
      --iRunLeft;
      if (!iRunData) return iSubpixel ? 0u : iBackground;
      // A data run of a 1-bit glyph stores nothing but its length, since every pixel in it is 1.
      if (iBpp == 1) return 1;
      return ReadBits(&iBits, iBpp);
    case KPlain:
      break;
  }
  return 0;
}

uint32_t PackedBitmapReader::RowPixel() {
  if (iPacked || iSubpixel) return ReadRaw();
  return 0;
}

// Puts the reader on column iFirst of the current row. Packed rows read their header from the
// running bit position; the others start at iRowStart.
void PackedBitmapReader::BeginRow() {
  if (iPacked) {
    ReadHeader();
  } else {
    iMode = iSubpixel ? KRaw : KPlain;
    const uint8_t* start = iRowStart;
    // Limits the bit reader to what is left of the data and to one row, so a short last row reads
    // as zeros instead of running over the end.
    uint32_t avail = start < iDataEnd ? uint32_t(iDataEnd - start) : 0;
    if (avail > uint32_t(iStride)) avail = uint32_t(iStride);
    iBits.Init(start, avail);
  }
  iCol = 0;
  // Sub-pixel filtering needs both neighbours, so the row is read one pixel ahead. Left of the
  // first pixel and right of the last one the samples count as 0.
  if (iSubpixel) {
    iPrevSamples = 0;
    iOwn = ReadRaw();
    iNext = iWidth > 1 ? ReadRaw() : 0;
  }
  // Plain pixels are addressed by column, so clipped ones on the left can be jumped over without
  // decoding.
  if (iMode == KPlain) {
    iCol = iFirst;
    return;
  }
  // Packed and sub-pixel rows are decoded from their first pixel on.
  while (iCol < iFirst) {
    if (iSubpixel) {
      iPrevSamples = iOwn;
      iOwn = iNext;
      // iNext belongs to column iCol + 1. Moving on by one therefore needs column iCol + 2, if the
      // row has it.
      iNext = iCol + 2 < iWidth ? ReadRaw() : 0;
    } else {
      ReadRaw();
    }
    ++iCol;
  }
}

// Leaves the bit position at the next header, however much of the row was read. Without this,
// clipping on the right would make leftover pixels pass for a header. Solid and blank rows store
// no data, so they need no skipping.
void PackedBitmapReader::EndRow() {
  if (iPacked) {
    // Read the rest of the row so that the next header follows. Sub-pixel
    // rows are decoded one pixel ahead of the current column.
    int32_t decoded = iCol;
    if (iSubpixel) decoded = iCol + 2 < iWidth ? iCol + 2 : iWidth;
    if (iMode == KRaw) {
      if (decoded < iWidth) SkipBits(&iBits, uint32_t(iWidth - decoded) * uint32_t(iBpp));
    } else if (iMode == KRunsBackground || iMode == KRunsData) {
      while (decoded < iWidth) {
        if (iRunLeft <= 0) {
          iRunLeft = int32_t(ReadBits(&iBits, iRunBits)) + 1;
          iRunData = !iRunData;
        }
        // A run may be longer than the rest of the row, so it is cut there. Background runs and
        // 1-bit data runs have no pixel data to skip.
        int32_t n = iRunLeft < iWidth - decoded ? iRunLeft : iWidth - decoded;
        if (iRunData && iBpp > 1) SkipBits(&iBits, uint32_t(n) * uint32_t(iBpp));
        iRunLeft -= n;
        decoded += n;
      }
    }
    iRunLeft = 0;
    // After a repeated row, the place reached in the earlier row's data is meaningless. Reading
    // goes on behind the repeat header.
    if (iRepeat) {
      iBits = iResume;
      iRepeat = false;
    }
  } else {
    iRowStart += iStride;
  }
}

// Plain rows are skipped by arithmetic. For packed rows each header is read and EndRow passes over
// the data, which also keeps the previous-row state right for a repeat that follows.
void PackedBitmapReader::SkipRows(int32_t n) {
  if (!iPacked) {
    iRowStart += int64_t(n) * iStride;
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    ReadHeader();
    // Nothing of the row decoded yet (sub-pixel rows count two ahead).
    iCol = iSubpixel ? -2 : 0;
    EndRow();
  }
  iCol = 0;
}

// Moves to the next pixel worth drawing and returns 1, with position and value ready for Blend and
// Coverage. At a row's end it closes the row and opens the next. Once it has returned 0 it goes on
// doing so, because iRow stays at iEndRow.
int32_t PackedBitmapReader::Next() {
  for (;;) {
    if (iRow >= iEndRow) return 0;
    if (iCol >= iEnd) {
      EndRow();
      if (++iRow >= iEndRow) return 0;
      BeginRow();
      continue;
    }
    uint32_t v;
    const int32_t col = iCol;
    if (iSubpixel) {
      // Forms the nine-bit window that SubpixelCoverage expects: left neighbour in bits 8 to 6,
      // own pixel in 5 to 3, right neighbour in 2 to 0.
      v = (iPrevSamples << 6) | (iOwn << 3) | iNext;
      iPrevSamples = iOwn;
      iOwn = iNext;
      iNext = col + 2 < iWidth ? ReadRaw() : 0;
    } else if (iMode == KPlain) {
      const uint8_t* row = iRowStart;
      switch (iBpp) {
        case 1:
          v = (row[col >> 3] >> (7 - (col & 7))) & 1u;
          break;
        case 4:
          v = (row[col >> 1] >> ((col & 1) ? 0 : 4)) & 15u;
          break;
        case 8:
          v = row[col];
          break;
        case 16: {
          // Copied bytewise because a row need not be aligned for 16-bit access. The value keeps
          // the machine's byte order.
          uint16_t w;
          std::memcpy(&w, row + 2 * col, 2);
          v = w;
          break;
        }
        case 24:
          v = uint32_t(row[3 * col]) << 16 | uint32_t(row[3 * col + 1]) << 8 | row[3 * col + 2];
          break;
        case 32: {
          // 32-bit pixels are big-endian 0xTTRRGGBB byte sequences.
          const uint8_t* q = row + 4 * col;
          v = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
          break;
        }
        default: {
          // Depths without a case of their own are read through a fresh bit reader, counted from
          // the start of the row for each pixel.
          TBitReader r;
          r.Init(row, uint32_t(iStride));
          SkipBits(&r, uint32_t(col) * uint32_t(iBpp));
          v = ReadBits(&r, iBpp);
          break;
        }
      }
    } else {
      v = ReadRaw();
    }
    // The column moves on before the test below, so a skipped pixel cannot be met again.
    ++iCol;
    if (v == iSkip) continue;
    iX = iOriginX + col;
    iY = iOriginY + iRow;
    iValue = v;
    return 1;
  }
}

// Returns the destination colour d with the current pixel drawn over it. Colours carry
// transparency in the top byte: 0 is opaque and 255 invisible. Valid only after Next has returned
// 1.
uint32_t PackedBitmapReader::Blend(uint32_t d) const {
  const uint32_t v = iValue;
  if (iSubpixel) {
    int32_t r = TableMap(SubpixelCoverage(v, 0));
    int32_t g = TableMap(SubpixelCoverage(v, 1));
    int32_t b = TableMap(SubpixelCoverage(v, 2));
    return BlendSubpixel(iColour, d, iOpacity, r, g, b);
  }
  switch (iBpp) {
    case 1:
      if (!v) return d;
      return iOpacity == 255 ? iColour : BlendCoverage(iColour, d, 255, iOpacity);
    case 4: {
      // Multiplying by 17 spreads 0..15 evenly over 0..255: 15 * 17 = 255 and 8 * 17 = 136.
      int32_t c = TableMap(int32_t(v) * 17);
      return c ? BlendCoverage(iColour, d, c, iOpacity) : d;
    }
    case 8: {
      if (iPalette) {
        uint32_t e = iPalette[v & 0xFF];
        // Entries above 0xFEFFFFFF have 255 in the top byte, so they are invisible and d stays.
        // Entries below 0x1000000 have 0 there and can replace d outright at full opacity.
        if (e > 0xFEFFFFFFu) return d;
        if (e < 0x1000000u && iOpacity == 255) return e;
        return BlendCoverage(e, d, 255, iOpacity);
      }
      int32_t c = TableMap(int32_t(v));
      return c ? BlendCoverage(iColour, d, c, iOpacity) : d;
    }
    case 16: {
      uint32_t e = Expand565(v);
      return iOpacity == 255 ? e : BlendCoverage(e, d, 255, iOpacity);
    }
    case 24:
      // Masking to 24 bits forces the top byte to 0, so the pixel counts as opaque.
      return iOpacity == 255 ? (v & 0xFFFFFF) : BlendCoverage(v & 0xFFFFFF, d, 255, iOpacity);
    case 32:
      if (v < 0x1000000u && iOpacity == 255) return v;
      return BlendCoverage(v, d, 255, iOpacity);
    default:
      return iColour;
  }
}

// The current pixel's weight for the alpha plane, as one number from 0 to 255. Sub-pixel glyphs
// give the mean of their three channels.
int32_t PackedBitmapReader::Coverage() const {
  const uint32_t v = iValue;
  if (iSubpixel) {
    int32_t s = SubpixelCoverage(v, 0) + SubpixelCoverage(v, 1) + SubpixelCoverage(v, 2);
    return s / 3;
  }
  switch (iBpp) {
    case 1:
      return v ? iOpacity : 0;
    case 4:
      return TableMap(CoverageMul(int32_t(v) * 17, iOpacity));
    case 8:
      // Palette entries hold transparency, so 255 minus the top byte turns it into coverage: a top
      // byte of 64 gives 191.
      if (iPalette) return TableMap(CoverageMul(255 - int32_t(iPalette[v & 0xFF] >> 24), iOpacity));
      return TableMap(CoverageMul(int32_t(v), iOpacity));
    case 16:
    case 24:
      return iOpacity;
    case 32:
      return CoverageMul(255 - int32_t(v >> 24), iOpacity);
    default:
      return iOpacity;
  }
}

// ---- blitters ----

namespace {

// The drawn area: the glyph's rectangle inside the clip and the target.
bool Area(const TBitmap* target, const TBitmap& glyph, int32_t x, int32_t y,
          const VornBase::TRect* clip, VornBase::TRect* out) {
  // 64-bit sums keep a far-off position from overflowing, and out is written only when something
  // remains to be drawn.
  int64_t l = x, t = y, r = int64_t(x) + glyph.width, b = int64_t(y) + glyph.height;
  if (clip) {
    l = l > clip->iLeft ? l : clip->iLeft;
    t = t > clip->iTop ? t : clip->iTop;
    r = r < clip->iRight ? r : clip->iRight;
    b = b < clip->iBottom ? b : clip->iBottom;
  }
  l = l > 0 ? l : 0;
  t = t > 0 ? t : 0;
  r = r < target->width ? r : target->width;
  b = b < target->height ? b : target->height;
  if (r <= l || b <= t) return false;
  *out = VornBase::TRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
  return true;
}

// The stride counts bytes, so the row is found on the byte pointer before the cast to 16-bit
// pixels.
inline uint16_t* Row565(TBitmap* t, int32_t y) {
  return reinterpret_cast<uint16_t*>(t->data + size_t(y) * size_t(t->stride));
}
inline uint8_t* AlphaAt(TBitmap* a, int32_t x, int32_t y) {
  return a->data + size_t(y) * size_t(a->stride) + size_t(x);
}
// Joins two coverages so that the result never falls below either. For 100 and 100: 155 * 155 /
// 255 = 94, and 255 - 94 = 161. A coverage of 0 leaves a unchanged, and 255 gives 255.
inline uint8_t Screen(int32_t a, int32_t c) { return uint8_t(255 - (255 - a) * (255 - c) / 255); }

// The general path for every format, one pixel at a time. The area goes in as the reader's clip,
// so all positions it returns lie inside the target. The alpha plane is addressed with the same
// positions and must cover the area too.
int32_t BlitThroughReader(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x,
                          int32_t y, const VornBase::TRect& area, bool rgb565) {
  PackedBitmapReader r;
  r.Init(glyph, x, y, s.colour, s.opacity, s.coverageTable, &area);
  TBitmap* alpha = s.alphaPlane;
  while (r.Next()) {
    if (rgb565) {
      uint16_t* p = Row565(target, r.Y()) + r.X();
      *p = Pack565(r.Blend(Expand565(*p)));
    } else {
      uint8_t* q = target->data + size_t(r.Y()) * size_t(target->stride) + 4 * size_t(r.X());
      // Put together bytewise, so the big-endian pixel reads the same on any machine and needs no
      // alignment.
      uint32_t d = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
      d = r.Blend(d);
      q[0] = uint8_t(d >> 24), q[1] = uint8_t(d >> 16), q[2] = uint8_t(d >> 8), q[3] = uint8_t(d);
    }
    if (alpha) {
      uint8_t* a = AlphaAt(alpha, r.X(), r.Y());
      *a = Screen(*a, r.Coverage());
    }
  }
  return 0;
}

// Keeps one slot per coverage with the last destination colour and its result, which pays off on
// even backgrounds. Neither colour nor opacity is part of the slot, so a filled cache is valid for
// a single pair of them.
inline uint32_t Cached(TBlendCache* c, int32_t cov, uint32_t d, uint32_t colour,
                       int32_t coverageForBlend, int32_t opacity) {
  if (c->dest[cov] != d) {
    c->dest[cov] = d;
    c->result[cov] = BlendCoverage(colour, d, coverageForBlend, opacity);
  }
  return c->result[cov];
}

}  // namespace

// Draws a glyph into an RGB565 target. Common formats have loops of their own; a break out of the
// switch hands the glyph to the reader. A glyph without data or wholly outside the clip counts as
// success.
int32_t BlitGlyphRGB565(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x,
                        int32_t y, const VornBase::TRect* clip) {
  if (!target || target->format != KFormatRGB565) return KErrBadTarget;
  VornBase::TRect area;
  if (!glyph.data || !Area(target, glyph, x, y, clip, &area)) return 0;
  const int32_t fmt = glyph.format;
  // A plane of another format is treated as absent, since the loops write one byte per pixel.
  TBitmap* alpha = s.alphaPlane && s.alphaPlane->format == KFormat8Bit ? s.alphaPlane : nullptr;
  const uint8_t* table = s.coverageTable;
  const int32_t gx0 = area.iLeft - x, gx1 = area.iRight - x;
  // Rows of the glyph must lie inside its data.
  if (!(fmt & KFormatPacked) &&
      uint64_t(glyph.stride) * uint64_t(glyph.height) > 0x7FFFFFFFu)
    return 0;
  switch (fmt) {
    case KFormat1Bit: {
      // Each row must hold all its pixels, rounded up to bytes: a width of 10 needs (10 + 7) / 8 =
      // 2. Shorter rows go to the reader.
      if (glyph.stride < (glyph.width + 7) / 8) break;
      // Without a cache, the last destination colour and its blend are remembered, so a stretch of
      // even background is blended once.
      uint32_t pairDest = 0xFFFFFFFFu, pairResult = 0;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py);
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          if (!((src[gx >> 3] >> (7 - (gx & 7))) & 1)) continue;
          uint16_t* p = dst + x + gx;
          if (s.opacity == 255) {
            *p = Pack565(s.colour);
          } else {
            uint32_t d = Expand565(*p);
            uint32_t res;
            if (s.cache) {
              res = Cached(s.cache, 255, d, s.colour, 255, s.opacity);
            } else {
              if (pairDest != d) {
                pairDest = d;
                pairResult = BlendCoverage(s.colour, d, 255, s.opacity);
              }
              res = pairResult;
            }
            *p = Pack565(res);
          }
          if (alpha) *AlphaAt(alpha, x + gx, py) = 255;
        }
      }
      return 0;
    }
    case KFormat4Bit: {
      // This loop relies on the cache, so without one the reader does the work.
      if (!s.cache || glyph.stride < (glyph.width + 1) / 2) break;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py) + x;
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          int32_t nib = (src[gx >> 1] >> ((gx & 1) ? 0 : 4)) & 15;
          if (!nib) continue;
          int32_t cov = table ? table[nib * 17] : nib * 17;
          // The table may map a set pixel to no coverage, and then neither target nor alpha plane
          // is touched.
          if (!cov) continue;
          uint16_t* p = dst + gx;
          *p = Pack565(Cached(s.cache, cov, Expand565(*p), s.colour, cov, s.opacity));
          if (alpha) {
            uint8_t* a = AlphaAt(alpha, x + gx, py);
            if (*a < cov) *a = uint8_t(cov);
          }
        }
      }
      return 0;
    }
    case KFormat8Bit: {
      if (!s.cache || glyph.stride < glyph.width) break;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py) + x;
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          int32_t c = src[gx];
          if (!c) continue;
          if (alpha) {
            uint8_t* a = AlphaAt(alpha, x + gx, py);
            *a = Screen(*a, CoverageMul(c, s.opacity));
          }
          int32_t cov = table ? table[c] : c;
          uint16_t* p = dst + gx;
          *p = Pack565(Cached(s.cache, c, Expand565(*p), s.colour, cov, s.opacity));
        }
      }
      return 0;
    }
    case KFormatRGB565: {
      // This loop and the other colour loops below do not write an alpha plane, so a glyph drawn
      // with one goes to the reader.
      if (alpha || glyph.stride < 2 * glyph.width) break;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py) + x;
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          uint16_t v;
          // Source rows may start at odd addresses, so the pixel is copied out rather than read
          // through a 16-bit pointer.
          std::memcpy(&v, src + 2 * gx, 2);
          dst[gx] = s.opacity == 255
                        ? v
                        : Pack565(BlendCoverage(Expand565(v), Expand565(dst[gx]), 255, s.opacity));
        }
      }
      return 0;
    }
    case KFormatPalette8: {
      if (alpha || glyph.stride < glyph.width) break;
      uint32_t word = glyph.ColorWord();
      if (!word) break;
      const uint32_t* pal =
          reinterpret_cast<const uint32_t*>(uintptr_t(reinterpret_cast<const uint32_t*>(uintptr_t(word))[1]));
      if (!pal) break;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py) + x;
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          uint32_t e = pal[src[gx]];
          if (e > 0xFEFFFFFFu) continue;
          if (e < 0x1000000u && s.opacity == 255)
            dst[gx] = Pack565(e);
          else
            dst[gx] = Pack565(BlendCoverage(e, Expand565(dst[gx]), 255, s.opacity));
        }
      }
      return 0;
    }
    case KFormat32Bit: {
      if (alpha || glyph.stride < 4 * glyph.width) break;
      for (int32_t py = area.iTop; py < area.iBottom; ++py) {
        const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
        uint16_t* dst = Row565(target, py) + x;
        for (int32_t gx = gx0; gx < gx1; ++gx) {
          const uint8_t* q = src + 4 * gx;
          const uint32_t v = uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
          int32_t t = int32_t(v >> 24);
          if (t == 255) continue;
          // The top byte is transparency, so 255 - t is the coverage: t = 64 blends with 191. The
          // byte is masked off the colour so that it does not count twice.
          dst[gx] = Pack565(BlendCoverage(v & 0xFFFFFF, Expand565(dst[gx]), 255 - t, s.opacity));
        }
      }
      return 0;
    }
    // Packed, sub-pixel and remaining formats have no loop here and are decoded by the reader.
    default:
      break;
  }
  return BlitThroughReader(s, target, glyph, x, y, area, true);
}

namespace {

// 32-bit target pixels are big-endian 0xTTRRGGBB byte sequences.
inline uint32_t Load32(const uint8_t* q) {
  uint32_t v;
  std::memcpy(&v, q, 4);
  // The bytes in memory are big-endian, so a little-endian machine swaps them to get the
  // transparency into the top byte. memcpy allows any alignment.
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline void Store32(uint8_t* q, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(q, &v, 4);
}

// A glyph pixel's coverage (0..255) before the coverage table; kBytes: one
// byte per pixel, so that four can be looked at together; kBits: a 1-bit
// glyph, whose set pixels take no coverage table and, at full opacity, the
// colour as it stands.
struct TBitSample {
  static constexpr bool kBytes = false, kBits = true;
  int32_t operator()(const uint8_t* src, int32_t gx) const {
    return ((src[gx >> 3] >> (7 - (gx & 7))) & 1) ? 255 : 0;
  }
};
struct TNibbleSample {
  static constexpr bool kBytes = false, kBits = false;
  int32_t operator()(const uint8_t* src, int32_t gx) const {
    return int32_t((src[gx >> 1] >> ((gx & 1) ? 0 : 4)) & 15) * 17;
  }
};
struct TByteSample {
  static constexpr bool kBytes = true, kBits = false;
  int32_t operator()(const uint8_t* src, int32_t gx) const { return src[gx]; }
};

// A 1-, 4- or 8-bit glyph into a 32-bit target, pixel for pixel what
// the reader's Blend and Coverage give: `sample` answers a pixel's coverage
// (0..255) before the coverage table. The blend cache, when there is one,
// is keyed by the coverage handed to the blend, as in the RGB565 paths.
// The loop is instantiated per combination of table, cache and alpha
// plane so that the common case (a cache and nothing else) keeps its
// state in registers.
template <bool kTable, bool kCache, bool kAlpha, typename Sample>
void Coverage32(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x, int32_t y,
                const VornBase::TRect& area, Sample sample) {
  const uint8_t* table = kTable ? s.coverageTable : nullptr;
  TBitmap* alpha = kAlpha ? s.alphaPlane : nullptr;
  TBlendCache* cache = kCache ? s.cache : nullptr;
  const uint32_t colour = s.colour;
  const int32_t opacity = s.opacity;
  // Full coverage of an opaque colour at full opacity is the colour itself
  // (and a 1-bit glyph's set pixel at full opacity, whatever the colour).
  const bool solid = Sample::kBits ? opacity == 255 : opacity == 255 && (colour >> 24) == 0;
  // The four-byte shortcut looks at raw bytes, so the table too must leave 255 at 255 before a
  // block of full bytes may skip it.
  const bool full = solid && (!kTable || table[255] == 255);
  uint32_t colourBytes;
  // Swapped once here, so the shortcut below can copy finished pixels.
  Store32(reinterpret_cast<uint8_t*>(&colourBytes), colour);
  const int32_t gx0 = area.iLeft - x, n = area.iRight - area.iLeft;
  for (int32_t py = area.iTop; py < area.iBottom; ++py) {
    const uint8_t* src = glyph.data + size_t(py - y) * size_t(glyph.stride);
    uint8_t* dst = target->data + size_t(py) * size_t(target->stride) + 4 * size_t(area.iLeft);
    uint8_t* arow = kAlpha ? AlphaAt(alpha, area.iLeft, py) : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      // With an alpha plane every set pixel must also update its alpha byte, so this shortcut is
      // compiled in only without one.
      if constexpr (Sample::kBytes && !kAlpha) {
        // Four coverage bytes at a time: blank ones skipped, full ones of
        // a solid colour stored as the colour.
        while (i + 4 <= n) {
          uint32_t w;
          std::memcpy(&w, src + gx0 + i, 4);
          // For nine pixels with four bytes of 0, four of 255 and one of 128, the first two groups
          // pass here and the ninth pixel is drawn singly below. A mixed group also goes below for
          // one pixel, and the next pass tries again from the pixel after it.
          if (w == 0) {
            i += 4;
          } else if (w == 0xFFFFFFFFu && full) {
            uint8_t* q = dst + 4 * size_t(i);
            std::memcpy(q, &colourBytes, 4);
            std::memcpy(q + 4, &colourBytes, 4);
            std::memcpy(q + 8, &colourBytes, 4);
            std::memcpy(q + 12, &colourBytes, 4);
            i += 4;
          } else {
            break;
          }
        }
        // The shortcut may have used up the row, and reading on would go past its end.
        if (i >= n) break;
      }
      const int32_t raw = sample(src, gx0 + i);
      if (!raw) continue;
      const int32_t c = Sample::kBits ? 255 : kTable ? table[raw] : raw;
      // c can be 0 although raw is not, through the table. The target then stays, but the alpha
      // plane is still updated.
      if (c) {
        uint8_t* q = dst + 4 * size_t(i);
        uint32_t res;
        if (c == 255 && solid) {
          res = colour;
        } else {
          const uint32_t d = Load32(q);
          res = kCache ? Cached(cache, c, d, colour, c, opacity) : BlendCoverage(colour, d, c, opacity);
        }
        Store32(q, res);
      }
      if (kAlpha) {
        if (Sample::kBits) {
          arow[i] = Screen(arow[i], opacity);
        } else {
          // Opacity comes first and the table second, the same order as in the reader's Coverage,
          // so both paths give the same alpha.
          const int32_t ac = CoverageMul(raw, opacity);
          arow[i] = Screen(arow[i], kTable ? table[ac] : ac);
        }
      }
    }
  }
}

template <typename Sample>
void Coverage32(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x, int32_t y,
                const VornBase::TRect& area, Sample sample) {
  // Turns the three optional parts into one number that picks the loop compiled for them. A table
  // with an alpha plane but no cache gives 4 + 1 = 5, thus <true, false, true>. The explicit flags
  // select the other template, so this does not call itself.
  const int32_t kind = (s.coverageTable ? 4 : 0) | (s.cache ? 2 : 0) | (s.alphaPlane ? 1 : 0);
  switch (kind) {
    case 0: return Coverage32<false, false, false>(s, target, glyph, x, y, area, sample);
    case 1: return Coverage32<false, false, true>(s, target, glyph, x, y, area, sample);
    case 2: return Coverage32<false, true, false>(s, target, glyph, x, y, area, sample);
    case 3: return Coverage32<false, true, true>(s, target, glyph, x, y, area, sample);
    case 4: return Coverage32<true, false, false>(s, target, glyph, x, y, area, sample);
    case 5: return Coverage32<true, false, true>(s, target, glyph, x, y, area, sample);
    case 6: return Coverage32<true, true, false>(s, target, glyph, x, y, area, sample);
    default: return Coverage32<true, true, true>(s, target, glyph, x, y, area, sample);
  }
}

}  // namespace

// Draws a glyph into a 32-bit target: 1-, 4- and 8-bit glyphs through Coverage32, everything else
// through the reader. A wrong target format is an error, while nothing to draw counts as success.
int32_t BlitGlyph32(const TBlitState& s, TBitmap* target, const TBitmap& glyph, int32_t x,
                    int32_t y, const VornBase::TRect* clip) {
  if (!target || target->format != KFormat32Bit) return KErrBadTarget;
  VornBase::TRect area;
  if (!glyph.data || !Area(target, glyph, x, y, clip, &area)) return 0;
  // Rows of an unpacked glyph at least as long as its pixels, its data
  // addressable: the per-format loops; anything else through the reader.
  const bool rows = uint64_t(glyph.stride) * uint64_t(glyph.height) <= 0x7FFFFFFFu;
  switch (glyph.format) {
    case KFormat1Bit:
      if (!rows || glyph.stride < (glyph.width + 7) / 8) break;
      Coverage32(s, target, glyph, x, y, area, TBitSample());
      return 0;
    case KFormat4Bit:
      if (!rows || glyph.stride < (glyph.width + 1) / 2) break;
      Coverage32(s, target, glyph, x, y, area, TNibbleSample());
      return 0;
    case KFormat8Bit:
      if (!rows || glyph.stride < glyph.width) break;
      Coverage32(s, target, glyph, x, y, area, TByteSample());
      return 0;
    default:
      break;
  }
  // The last argument picks the branch for four-byte pixels instead of RGB565.
  return BlitThroughReader(s, target, glyph, x, y, area, false);
}

}  // namespace VornRender
