// The SFNT tables a FreeType typeface reads from the font data itself: the
// table directory, the Unicode character-map subtable (formats 4 and 12),
// the name table and the left glyphs of the kerning pairs. Every offset
// comes from the file, so every read goes through the bounded data reader
// and a bad offset reads as "nothing there".

#include "vornfreetype/freetype.h"
#include FT_TRUETYPE_TABLES_H
#include "vornrender/errors.h"

namespace VornRender {

namespace {

// Packs the letters in the big-endian order of the file, so the result compares equal to a tag
// read with U32. The casts to uint8_t keep a negative char from spreading its sign bits.
constexpr uint32_t Tag(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

// Reads at a position; errors stick in `err`.
struct TAt {
  VornBase::TDataReader* r;
  int32_t err = 0;
  // After the first failure each read returns 0 without touching the reader, so callers can chain
  // reads and test err once. A returned 0 means a real zero only while err is 0.
  uint32_t U16(int32_t at) {
    if (err || r->Seek(&err, at)) return 0;
    return r->ReadU16(&err);
  }
  uint32_t U32(int32_t at) {
    if (err || r->Seek(&err, at)) return 0;
    return r->ReadU32(&err);
  }
};

// Table offsets count from the start of the data, not from the face, so they also hold inside a
// collection. The outputs are written only when the answer is true.
bool FindTable(VornBase::TDataReader* r, int32_t faceOffset, uint32_t tag, int32_t* offset,
               int32_t* length) {
  TAt at{r};
  const int32_t tables = int32_t(at.U16(faceOffset + 4));
  for (int32_t i = 0; i < tables && !at.err; ++i) {
    const int32_t rec = faceOffset + 12 + 16 * i;
    if (at.U32(rec) != tag) continue;
    const uint32_t off = at.U32(rec + 8), len = at.U32(rec + 12);
    // Testing the offset first keeps the subtraction from wrapping, and comparing with the
    // remainder avoids an overflowing sum: with 1000 bytes, offset 900 and length 200, 200 exceeds
    // 100 and the table is refused.
    if (at.err || off > uint32_t(r->Size()) || len > uint32_t(r->Size()) - off) return false;
    *offset = int32_t(off);
    *length = int32_t(len);
    return true;
  }
  return false;
}

}  // namespace

// Needs iFace open, since it uses the selected character map and the glyph count. Malformed tables
// leave the defaults in place; only a failed allocation is returned as an error.
int32_t CFreeTypeTypeface::ReadFaceTables(int32_t index) {
  TAt at{&iReader};
  iFaceOffset = 0;
  if (at.U32(0) == Tag('t', 't', 'c', 'f')) {
    const uint32_t faces = at.U32(8);
    // Collection offsets are four bytes each from byte 12, so face 2 is read at 20. An index past
    // the count falls back to offset 0.
    iFaceOffset = uint32_t(index) < faces ? int32_t(at.U32(12 + 4 * index)) : 0;
    if (at.err) iFaceOffset = 0;
  }
  // The Unicode subtable FreeType selected, when it has format 4 or 12.
  int32_t cmap = 0, cmapLength = 0;
  if (iFace->charmap && FindTable(&iReader, iFaceOffset, Tag('c', 'm', 'a', 'p'), &cmap, &cmapLength)) {
    const int32_t end = cmap + cmapLength;
    const int32_t format = int32_t(FT_Get_CMap_Format(iFace->charmap));
    // Clears an error left from the collection header, which would otherwise make every following
    // read return 0.
    at.err = 0;
    const int32_t subtables = int32_t(at.U16(cmap + 2));
    for (int32_t i = 0; i < subtables && !at.err; ++i) {
      const int32_t rec = cmap + 4 + 8 * i;
      // Matching platform and encoding makes the own reader use the same subtable as FreeType's
      // selected map.
      if (at.U16(rec) != iFace->charmap->platform_id || at.U16(rec + 2) != iFace->charmap->encoding_id)
        continue;
      const int32_t sub = cmap + int32_t(at.U32(rec + 4));
      if (at.err || sub < cmap || sub >= end || int32_t(at.U16(sub)) != format) continue;
      if (format == 4) {
        const int32_t segments = int32_t(at.U16(sub + 6)) / 2;
        // Format 4 needs 14 bytes of header, 2 of padding and four 2-byte arrays, 16 + 8n in all:
        // 40 bytes for three segments.
        if (at.err || sub + 16 + 8 * segments > end) break;
        bool sorted = true;
        uint32_t previousEnd = 0;
        for (int32_t s = 0; s < segments && sorted; ++s) {
          const uint32_t e = at.U16(sub + 14 + 2 * s), st = at.U16(sub + 16 + 2 * segments + 2 * s);
          // Binary search needs ascending segments that do not overlap. Segments 10-20 and 15-30
          // fail because 15 <= 20, and lookups then scan linearly.
          if (st > e || (s > 0 && st <= previousEnd)) sorted = false;
          previousEnd = e;
        }
        if (at.err) break;
        iCmap = {sorted ? TSfntCmap::KFormat4Sorted : TSfntCmap::KFormat4Unsorted, sub, end - sub,
                 segments};
      } else if (format == 12) {
        const uint32_t groups = at.U32(sub + 12);
        // Dividing the space left by the 12-byte group size avoids multiplying a count from the
        // file, which could overflow.
        if (at.err || groups > uint32_t(end - sub - 16) / 12) break;
        iCmap = {TSfntCmap::KFormat12, sub, end - sub, int32_t(groups)};
      }
      break;
    }
  }
  // The left glyphs of the horizontal format-0 kerning pairs.
  int32_t kern = 0, kernLength = 0;
  if (FindTable(&iReader, iFaceOffset, Tag('k', 'e', 'r', 'n'), &kern, &kernLength)) {
    iHasKern = 1;
    const int32_t glyphs = int32_t(iFace->num_glyphs);
    // One byte per glyph, cleared below before any pair is marked.
    if (iKernLeft.Grow(glyphs)) return KErrNoMemory;
    iKernLeft.iCount = glyphs;
    for (int32_t g = 0; g < glyphs; ++g) iKernLeft.Item<uint8_t>(g) = 0;
    at.err = 0;
    const int32_t end = kern + kernLength;
    const int32_t tables = int32_t(at.U16(kern + 2));
    int32_t sub = kern + 4;
    for (int32_t t = 0; t < tables && !at.err && sub + 14 <= end; ++t) {
      const int32_t length = int32_t(at.U16(sub + 2));
      const uint32_t coverage = at.U16(sub + 4);
      // The high byte of the coverage is the subtable format and bit 0 means horizontal.
      if ((coverage >> 8) == 0 && (coverage & 1)) {
        const int32_t pairs = int32_t(at.U16(sub + 6));
        for (int32_t p = 0; p < pairs && !at.err && sub + 14 + 6 * p + 6 <= end; ++p) {
          const int32_t left = int32_t(at.U16(sub + 14 + 6 * p));
          if (left < glyphs) iKernLeft.Item<uint8_t>(left) = 1;
        }
      }
      // A length below the 6-byte header cannot lead to the next subtable; 0 would read the same
      // one again.
      if (length < 6) break;
      sub += length;
    }
  }
  return 0;
}

// Returns 0 for a missing glyph as well as for a failed read.
int32_t CFreeTypeTypeface::CmapLookup(uint32_t c) {
  TAt at{&iReader};
  const int32_t sub = iCmap.offset, n = iCmap.count;
  auto bounded = [&](int32_t pos) { return pos >= sub && pos + 2 <= sub + iCmap.length; };
  switch (iCmap.kind) {
    case TSfntCmap::KFormat4Sorted:
    case TSfntCmap::KFormat4Unsorted: {
      if (c > 0xFFFF) return 0;
      int32_t seg = -1;
      if (iCmap.kind == TSfntCmap::KFormat4Sorted) {
        int32_t lo = 0, hi = n;
        // With segment ends 20, 40 and 60 and c = 35, the search goes from [0, 3) to [0, 1) to lo
        // = 1. The start of that segment still has to be checked, as c may fall in a gap.
        while (lo < hi) {  // the first segment whose end is at or above c
          const int32_t mid = (lo + hi) / 2;
          if (at.U16(sub + 14 + 2 * mid) < c) lo = mid + 1; else hi = mid;
        }
        if (lo < n && at.U16(sub + 16 + 2 * n + 2 * lo) <= c) seg = lo;
      } else {
        for (int32_t s = 0; s < n && !at.err; ++s)
          if (at.U16(sub + 16 + 2 * n + 2 * s) <= c && c <= at.U16(sub + 14 + 2 * s)) {
            seg = s;
            break;
          }
      }
      if (seg < 0 || at.err) return 0;
      const uint32_t start = at.U16(sub + 16 + 2 * n + 2 * seg);
      const uint32_t delta = at.U16(sub + 16 + 4 * n + 2 * seg);
      const int32_t rangePos = sub + 16 + 6 * n + 2 * seg;
      const uint32_t range = at.U16(rangePos);
      if (at.err) return 0;
      // The sum wraps at 16 bits, which lets a delta act as negative: 0x41 + 0xFFE3 gives glyph
      // 0x24.
      if (range == 0) return int32_t((c + delta) & 0xFFFF);
      // The range value is a byte distance from its own position in the array, not from the start
      // of the subtable.
      const int32_t glyphPos = rangePos + int32_t(range) + 2 * int32_t(c - start);
      if (!bounded(glyphPos)) return 0;
      const uint32_t g = at.U16(glyphPos);
      // Zero in the glyph array means no glyph, so delta must not be added to it.
      if (at.err || g == 0) return 0;
      return int32_t((g + delta) & 0xFFFF);
    }
    case TSfntCmap::KFormat12: {
      int32_t lo = 0, hi = n;
      while (lo < hi && !at.err) {
        const int32_t mid = (lo + hi) / 2;
        const int32_t g = sub + 16 + 12 * mid;
        if (at.U32(g + 4) < c) {
          lo = mid + 1;
        } else if (at.U32(g) > c) {
          hi = mid;
        } else {
          // A group maps consecutive codes to consecutive glyphs: if it starts at 0x1F600 with
          // glyph 500, 0x1F602 gives 502.
          const uint32_t glyph = at.U32(g + 8) + (c - at.U32(g));
          return at.err || glyph >= uint32_t(iFace->num_glyphs) ? 0 : int32_t(glyph);
        }
      }
      return 0;
    }
    default:
      // Without a usable format 4 or 12 subtable FreeType does the lookup itself.
      return int32_t(FT_Get_Char_Index(iFace, c));
  }
}

int32_t CFreeTypeTypeface::GetProperty(VornBase::MAppend<char16_t>* sink, int32_t kind,
                                       int32_t* length) {
  *length = 0;
  // The sink may be null, in which case only the length is found.
  if (sink) sink->Clear();
  int32_t name = 0, nameLength = 0;
  if (!FindTable(&iReader, iFaceOffset, Tag('n', 'a', 'm', 'e'), &name, &nameLength)) return 0;
  TAt at{&iReader};
  const int32_t count = int32_t(at.U16(name + 2));
  const int32_t strings = name + int32_t(at.U16(name + 4));
  for (int32_t i = 0; i < count && !at.err; ++i) {
    const int32_t rec = name + 6 + 12 * i;
    if (rec + 12 > name + nameLength) break;
    if (int32_t(at.U16(rec + 6)) != kind) continue;
    const uint32_t platform = at.U16(rec);
    const int32_t bytes = int32_t(at.U16(rec + 8));
    const int32_t start = strings + int32_t(at.U16(rec + 10));
    if (at.err || start + bytes > name + nameLength) return 0;
    // Platforms 0 and 3 store 16-bit units, so the byte length is halved; for other platforms each
    // byte becomes one unit without conversion.
    const bool wide = platform == 0 || platform == 3;
    const int32_t units = wide ? bytes / 2 : bytes;
    if (iReader.Seek(&at.err, start)) return 0;
    for (int32_t u = 0; u < units; ++u) {
      const uint32_t v = wide ? iReader.ReadU16(&at.err) : iReader.ReadU8(&at.err);
      // On a failure here the sink may already hold part of the name, while *length is still 0.
      if (at.err) return at.err;
      if (sink) {
        const int32_t e = sink->Append(char16_t(v));
        if (e) return e;
      }
    }
    *length = units;
    return 0;
  }
  return 0;
}

}  // namespace VornRender
