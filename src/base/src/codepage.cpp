// Code-page tables: parsing with bounds checks, the index arithmetic of the
// gap lists, and conversion in both directions.
#include <cstring>

#include "vornbase/alloc.h"
#include "vornbase/codepage.h"

namespace VornBase {
namespace {

// Turns a code-page table held in the caller's buffer into direct look-up arrays and uses them to
// convert between code-page bytes and UTF-16. An index selects a byte and, through the rows, a
// high value; base, index and the gap sizes passed so far add up to its code. In a Unicode-ordered
// table that code is the character and the value/byte pair is the encoded form; otherwise the
// roles are swapped. Parse checks the sections and calls BuildIndexes, and the converters answer
// -1 until it has succeeded. The section pointers refer into the caller's buffer, which must
// outlive the table.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Cannot collide with a real index: the byte count is read from 16 bits, so the highest index is
// 0xFFFE.
constexpr uint16_t kNoIndex = 0xFFFF;

}  // namespace

TCodePageTable::~TCodePageTable() { Reset(); }

// Frees the six built arrays but not iBytes, the row pointers or the gap list pointers, which
// point into the caller's data. Nulling everything keeps a later Reset or the destructor from
// freeing twice.
void TCodePageTable::Reset() {
  VornBase::Free(iGaps);
  VornBase::Free(iRowValueOf);
  VornBase::Free(iReverse);
  VornBase::Free(iIndexCode);
  VornBase::Free(iCodeIndex);
  VornBase::Free(iIndexValue);
  iIndexValue = nullptr;
  iIndexCode = nullptr;
  iCodeIndex = nullptr;
  iGaps = nullptr;
  iRowValueOf = nullptr;
  iReverse = nullptr;
  iMergedGaps = 0;
  iValid = false;
  iBase = 0;
  iKind = 0;
  iMaxBytes = 0;
  iBytes = iRowStarts = iRowLengths = iRowValues = nullptr;
  iByteCount = iRowCount = 0;
  for (int i = 0; i < 3; ++i) {
    iGapCount[i] = 0;
    iGapPositions[i] = iGapSizes[i] = nullptr;
  }
  std::memset(iSingle, 0, sizeof(iSingle));
}

// Returns 0, kErrCodePageTable for malformed data, or 1 when memory runs out. iValid is set last,
// so a table that failed at any step stays unusable for conversion.
int32_t TCodePageTable::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (data == nullptr || size < 2) return kErrCodePageTable;
  uint32_t sections = Le16(data);
  if (sections > 7) return kErrCodePageTable;
  uint32_t headerEnd = 2 + 4 * sections;
  if (headerEnd > size) return kErrCodePageTable;
  // -1 marks an absent section, which fits() rejects, so required sections need no separate test.
  int64_t start[6] = {-1, -1, -1, -1, -1, -1};
  for (uint32_t i = 0; i < sections; ++i) {
    uint32_t id = Le16(data + 2 + 4 * i);
    // Offsets count from the end of the section list: with 3 sections headerEnd is 2 + 12 = 14, so
    // an offset of 20 means byte 34.
    uint32_t offset = Le16(data + 4 + 4 * i);
    if (id == 6) return kErrCodePageTable;
    if (id > 6) continue;
    if (headerEnd + offset > size) return kErrCodePageTable;
    // When an id is repeated, its first entry wins.
    if (start[id] < 0) start[id] = headerEnd + offset;
  }
  // Whether [s + from, s + from + bytes) lies inside the data.
  auto fits = [&](int64_t s, uint64_t from, uint64_t bytes) {
    // The sum is taken in 64 bits, so large counts cannot wrap around and pass the check.
    return s >= 0 && uint64_t(s) + from + bytes <= size;
  };
  // Section 0: base, kind, maximum bytes, gap counts.
  if (!fits(start[0], 0, 12)) return kErrCodePageTable;
  const uint8_t* s0 = data + start[0];
  iBase = uint16_t(Le16(s0));
  iKind = s0[2];
  iMaxBytes = s0[3];
  for (int i = 0; i < 3; ++i) iGapCount[i] = uint16_t(Le16(s0 + 6 + 2 * i));
  if (iMaxBytes < 1 || iMaxBytes > 4) return kErrCodePageTable;
  // Section 1: the byte list.
  if (!fits(start[1], 0, 4)) return kErrCodePageTable;
  iByteCount = int32_t(Le16(data + start[1] + 2));
  if (!fits(start[1], 4, uint64_t(iByteCount))) return kErrCodePageTable;
  iBytes = data + start[1] + 4;
  // Section 2: rows (optional).
  if (start[2] >= 0) {
    if (!fits(start[2], 0, 8)) return kErrCodePageTable;
    iRowCount = int32_t(Le16(data + start[2] + 2));
    if (!fits(start[2], 8, uint64_t(iRowCount) * 4)) return kErrCodePageTable;
    iRowStarts = data + start[2] + 8;
    // Each row takes four bytes, stored as three parallel arrays: all 16-bit starts, then all
    // length bytes, then all value bytes.
    iRowLengths = iRowStarts + 2 * iRowCount;
    iRowValues = iRowLengths + iRowCount;
    for (int32_t r = 0; r < iRowCount; ++r) {
      // A row's last index is start + length, inclusive: start 10 with length 3 covers 10 to 13
      // and needs at least 14 bytes in the list. BuildIndexes relies on this check when it writes
      // by index.
      if (Le16(iRowStarts + 2 * r) + iRowLengths[r] >= uint32_t(iByteCount)) {
        return kErrCodePageTable;
      }
    }
  }
  // Sections 3 to 5: the gap lists with 8-, 16- and 32-bit sizes.
  static const uint32_t kSizeWidth[3] = {1, 2, 4};
  for (int g = 0; g < 3; ++g) {
    uint32_t n = iGapCount[g];
    if (n == 0) continue;
    int64_t s = start[3 + g];
    if (!fits(s, 0, 4) || Le16(data + s + 2) != n) return kErrCodePageTable;
    // The 32-bit list has a longer header, and its padding field tells how many bytes separate the
    // positions from the sizes.
    uint32_t positions = g == 2 ? 8 : 4;
    uint32_t padding = 0;
    if (g == 2) {
      if (!fits(s, 0, 8)) return kErrCodePageTable;
      padding = Le16(data + s + 6);
    }
    if (!fits(s, positions, uint64_t(n) * 2 + padding + uint64_t(n) * kSizeWidth[g])) {
      return kErrCodePageTable;
    }
    iGapPositions[g] = data + s + positions;
    iGapSizes[g] = iGapPositions[g] + 2 * n + padding;
    // Positions may repeat but not fall; the merge in BuildIndexes compares just the head of each
    // list and depends on this order.
    for (uint32_t i = 1; i < n; ++i) {
      if (Le16(iGapPositions[g] + 2 * i) < Le16(iGapPositions[g] + 2 * (i - 1))) {
        return kErrCodePageTable;
      }
    }
  }
  int32_t err = BuildIndexes();
  if (err != 0) {
    // BuildIndexes can stop with some arrays already allocated; Reset releases those.
    Reset();
    return err;
  }
  iValid = true;
  return 0;
}

// Runs once Parse has checked the sections, and does no bounds checks of its own on rows or gaps.
// Any nonzero answer leaves the cleanup to Parse.
int32_t TCodePageTable::BuildIndexes() {
  // Merge the three gap lists (on equal positions list 1, then 2, then 3).
  int32_t total = iGapCount[0] + iGapCount[1] + iGapCount[2];
  if (total > 0) {
    iGaps = static_cast<Gap*>(VornBase::Alloc(uint32_t(total) * sizeof(Gap)));
    if (iGaps == nullptr) return 1;
  }
  uint32_t next[3] = {0, 0, 0};
  uint64_t sum = 0;
  for (int32_t k = 0; k < total; ++k) {
    int best = -1;
    uint32_t bestPosition = 0;
    for (int g = 0; g < 3; ++g) {
      if (next[g] >= iGapCount[g]) continue;
      uint32_t p = Le16(iGapPositions[g] + 2 * next[g]);
      if (best < 0 || p < bestPosition) {
        best = g;
        bestPosition = p;
      }
    }
    uint32_t i = next[best]++;
    const uint8_t* sizes = iGapSizes[best];
    sum += best == 0 ? sizes[i] : best == 1 ? Le16(sizes + 2 * i) : Le32(sizes + 4 * i);
    // Indexes stay below 0x10000, so this bound guarantees that base + index + total fits in 32
    // bits for every index.
    if (sum + iBase + 0x10000 > 0xFFFFFFFFull) return kErrCodePageTable;
    iGaps[k].position = bestPosition;
    // Totals are cumulative: gaps of sizes 10 and 3 are stored as 10 and 13, so one entry gives
    // everything skipped up to that point.
    iGaps[k].total = uint32_t(sum);
  }
  iMergedGaps = total;

  // Row value of every index (the first row that covers it).
  if (iByteCount > 0) {
    iRowValueOf = static_cast<uint16_t*>(VornBase::Alloc(uint32_t(iByteCount) * 2));
    if (iRowValueOf == nullptr) return 1;
    std::memset(iRowValueOf, 0, size_t(iByteCount) * 2);
  }
  iReverse = static_cast<uint16_t*>(VornBase::Alloc(0x10000 * 2));
  if (iReverse == nullptr) return 1;
  std::memset(iReverse, 0, 0x10000 * 2);
  for (int32_t r = 0; r < iRowCount; ++r) {
    uint32_t first = Le16(iRowStarts + 2 * r);
    uint32_t last = first + iRowLengths[r];
    uint32_t value = iRowValues[r];
    for (uint32_t index = first; index <= last; ++index) {
      // Stored plus one, so that 0 can mean "no row" while a row value of 0 stays distinguishable.
      if (iRowValueOf[index] == 0) iRowValueOf[index] = uint16_t(value + 1);
      // Value 0x81 with byte 0x40 gives key 0x8140. Where rows produce the same key, the first
      // index found is kept.
      uint32_t code = (value << 8) | iBytes[index];
      if (iReverse[code] == 0) iReverse[code] = uint16_t(index + 1);
    }
  }
  // Single bytes of Unicode-ordered tables: only indexes that no row
  // covers stand for one-byte sequences.
  for (int32_t index = 1; index < iByteCount; ++index) {
    uint8_t b = iBytes[index];
    if (iRowValueOf[index] == 0 && iSingle[b] == 0) iSingle[b] = uint16_t(index);
  }
  // Codes of all indexes, and the index of every 16-bit code, so that
  // conversion needs no search of the gap lists.
  if (iByteCount > 0) {
    iIndexCode = static_cast<uint32_t*>(VornBase::Alloc(uint32_t(iByteCount) * 4));
    iIndexValue = static_cast<uint16_t*>(VornBase::Alloc(uint32_t(iByteCount) * 2));
    if (iIndexCode == nullptr || iIndexValue == nullptr) return 1;
    for (int32_t index = 0; index < iByteCount; ++index) {
      uint32_t v = iRowValueOf[index];
      // Joins both halves ahead of time for the fast decoding loop: row value 0x4E and byte 0x2D
      // become 0x4E2D.
      iIndexValue[index] = uint16_t(iBytes[index] | ((v ? v - 1 : 0) << 8));
    }
  }
  iCodeIndex = static_cast<uint16_t*>(VornBase::Alloc(0x10000 * 2));
  if (iCodeIndex == nullptr) return 1;
  std::memset(iCodeIndex, 0, 0x10000 * 2);
  // Gap positions and indexes both ascend, so one cursor serves the whole loop. A gap counts for
  // indexes above its position: with base 0x7F and a gap of 5 at position 2, index 2 has code 0x81
  // and index 3 has 0x87.
  int32_t gap = 0;
  for (int32_t index = 0; index < iByteCount; ++index) {
    while (gap < iMergedGaps && int64_t(iGaps[gap].position) < index) ++gap;
    uint32_t code = uint32_t(iBase) + uint32_t(index) + (gap > 0 ? iGaps[gap - 1].total : 0);
    iIndexCode[index] = code;
    // Codes above 0xFFFF have no slot here; CodeToIndex searches the gaps for them.
    if (index > 0 && code <= 0xFFFF && iCodeIndex[code] == 0) iCodeIndex[code] = uint16_t(index);
  }
  return 0;
}

// Reads the file wrapper, then hands the rest to Parse. The id and name are filled in only after
// Parse succeeds; on failure they stay -1 and empty.
int32_t TCodePageTable::ParseFile(const uint8_t* file, uint32_t size) {
  iEncodingId = -1;
  iName[0] = 0;
  if (file == nullptr || size < 24) {
    Reset();
    return kErrCodePageTable;
  }
  uint32_t nameLength = file[23];
  uint32_t dataStart = 12 + Le16(file + 12);
  // A name of at most 15 bytes puts its terminator no further than iName[15].
  if (nameLength > 15 || 24 + nameLength > size || dataStart > size || dataStart < 24) {
    Reset();
    return kErrCodePageTable;
  }
  int32_t err = Parse(file + dataStart, size - dataStart);
  if (err != 0) return err;
  iEncodingId = int32_t(Le16(file + 16));
  std::memcpy(iName, file + 24, nameLength);
  iName[nameLength] = 0;
  return 0;
}

// Look-ups shared by the converters and the CodePageTable functions. The signs for "not found"
// differ: CodeToIndex and Single answer 0, FindTrailByte answers kNoIndex.
struct CodePageTableAccess {
  static int32_t Single(const TCodePageTable& t, uint32_t b) { return t.iSingle[b & 0xFF]; }
  static int32_t MappedValue(const TCodePageTable& t, int32_t index) {
    if (index < 0 || index >= t.iByteCount || t.iRowValueOf == nullptr) return 0;
    int32_t v = t.iRowValueOf[index];
    return v ? v - 1 : 0;
  }
  static int32_t FindTrailByte(const TCodePageTable& t, uint32_t code) {
    if (code > 0xFFFF || t.iReverse == nullptr) return kNoIndex;
    int32_t v = t.iReverse[code];
    return v ? v - 1 : kNoIndex;
  }
  // Indexes in the byte list come from the array; others are computed from the gaps by binary
  // search.
  static uint32_t IndexToCode(const TCodePageTable& t, int32_t index) {
    if (index >= 0 && index < t.iByteCount && t.iIndexCode) return t.iIndexCode[index];
    // Gaps whose position is below the index.
    int32_t lo = 0, hi = t.iMergedGaps;
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (int64_t(t.iGaps[mid].position) < index) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return uint32_t(t.iBase) + uint32_t(index) + (lo > 0 ? t.iGaps[lo - 1].total : 0);
  }
  static int32_t CodeToIndex(const TCodePageTable& t, uint32_t code) {
    if (code < t.iBase) return 0;
    // The base code itself also gives 0, since BuildIndexes enters no index 0; the converters
    // handle codes up to the base before they look here.
    if (code <= 0xFFFF && t.iCodeIndex) return t.iCodeIndex[code];
    uint64_t d = code - t.iBase;
    // The last gap k after which the codes resume at or before d: the index
    // just after gap k has the offset position + 1 + (sizes up to k).
    int32_t lo = 0, hi = t.iMergedGaps;
    while (lo < hi) {
      int32_t mid = (lo + hi) / 2;
      if (uint64_t(t.iGaps[mid].position) + 1 + t.iGaps[mid].total <= d) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    uint64_t skipped = lo > 0 ? t.iGaps[lo - 1].total : 0;
    // With one gap of 5 at position 2, d = 8 has passed the gap and gives index 3. d = 5 has not,
    // and as 5 exceeds position 2 it lies inside the gap.
    uint64_t index = d - skipped;
    if (lo < t.iMergedGaps && index > t.iGaps[lo].position) return 0;  // inside a gap
    if (index >= uint64_t(t.iByteCount)) return 0;
    return int32_t(index);
  }
};

namespace CodePageTable {

int32_t byteLength(uint32_t code) {
  if (code <= 0xFF) return 1;
  if (code <= 0xFFFF) return 2;
  if (code < 0x1000000) return 3;
  return 4;
}

int32_t mappedValue(const TCodePageTable& table, int32_t index) {
  return CodePageTableAccess::MappedValue(table, index);
}

int32_t findTrailByte(const TCodePageTable& table, uint32_t code) {
  return CodePageTableAccess::FindTrailByte(table, code);
}

uint32_t indexToCode(const TCodePageTable& table, int32_t index) {
  return CodePageTableAccess::IndexToCode(table, index);
}

int32_t codeToIndex(const TCodePageTable& table, uint32_t code) {
  return CodePageTableAccess::CodeToIndex(table, code);
}

}  // namespace CodePageTable

// Returns the number of characters produced; *consumed tells where to resume. Without an output
// buffer it only counts and ignores capacity. A nonzero *narrow makes the output one byte per
// character, keeping the low eight bits.
int32_t DecodeWithCodePageTable(int32_t encoding, const uint8_t* bytes, int32_t length,
                                void* output, int32_t capacity, int32_t* consumed,
                                const TCodePageTable* table, uint8_t* narrow) {
  if (consumed) *consumed = 0;
  if (table == nullptr || !table->IsValid()) return -1;
  using A = CodePageTableAccess;
  const TCodePageTable& t = *table;
  const bool jis = encoding == kEncodingIso2022Jp;
  const bool unicodeOrdered = t.IsUnicodeOrdered();
  const int32_t maxBytes = t.iMaxBytes;
  const bool narrowOut = output != nullptr && narrow != nullptr && *narrow != 0;
  if (narrow != nullptr && output == nullptr) *narrow = 0;
  char16_t* wide = static_cast<char16_t*>(output);
  uint8_t* thin = static_cast<uint8_t*>(output);
  int32_t pos = 0, produced = 0;
  // iIndexValue exists only when the byte list is not empty, so reading its entry 0 for an
  // unmapped code in the fast loop stays in bounds.
  const bool direct = !jis && !unicodeOrdered && t.iCodeIndex && t.iIndexValue;
  const int32_t limit = output != nullptr ? capacity : 0x7fffffff;
  while (pos < length) {
    if (produced >= limit) break;
    uint32_t b = bytes[pos];
    uint32_t ch = 0;
    int32_t used = 0;
    if (direct && !narrowOut) {
      // Code-ordered tables: one- and two-byte codes straight from the
      // indexes, until a character needs the general path.
      const uint16_t* codeIndex = t.iCodeIndex;
      const uint16_t* indexValue = t.iIndexValue;
      const uint32_t base = t.iBase;
      bool stopped = false;
      while (pos < length) {
        if (produced >= limit) {
          stopped = true;
          break;
        }
        uint32_t c = bytes[pos];
        uint32_t v;
        if (c <= base) {
          v = c;
          pos += 1;
        } else if ((v = indexValue[codeIndex[c]]) != 0 && codeIndex[c] != 0) {
          pos += 1;
        } else if (maxBytes >= 2 && pos + 1 < length &&
                   codeIndex[(c << 8) | bytes[pos + 1]] != 0 &&
                   (v = indexValue[codeIndex[(c << 8) | bytes[pos + 1]]]) != 0) {
          pos += 2;
        } else {
          // Leaves one character to the general path below, which handles longer codes, invalid
          // bytes and cut-off input; the outer loop then comes back to the fast loop.
          break;
        }
        if (wide) wide[produced] = char16_t(v);
        ++produced;
      }
      if (stopped || pos >= length) break;
      // The fast loop may have advanced pos, so the byte fetched before it is stale.
      b = bytes[pos];
    }
    // Bytes up to the base stand for themselves, except for ISO-2022-JP with a code-ordered table,
    // where even low bytes are parts of codes.
    if (b <= t.iBase && !(jis && !unicodeOrdered)) {
      ch = b;
      used = 1;
    } else if (unicodeOrdered) {
      if (int32_t single = A::Single(t, b)) {
        ch = A::IndexToCode(t, single);
        used = 1;
      } else if (maxBytes >= 2 && pos + 1 < length) {
        int32_t index = A::FindTrailByte(t, (b << 8) | bytes[pos + 1]);
        if (index != kNoIndex) {
          ch = A::IndexToCode(t, index);
          used = 2;
        }
      }
    } else {
      uint32_t code = 0;
      // Tries the shortest code first and lengthens it byte by byte until an index with a
      // character turns up.
      for (int32_t j = 1; j <= maxBytes && pos + j <= length; ++j) {
        uint32_t next = bytes[pos + j - 1];
        // ISO-2022-JP bytes arrive without their high bit, which is added back: 0x24 0x22 is
        // looked up as 0xA4A2.
        code = jis ? code * 256 + 128 + next : (code << 8) | next;
        int32_t index = A::CodeToIndex(t, code);
        if (index == 0) continue;
        uint32_t value = t.iBytes[index] | (uint32_t(A::MappedValue(t, index)) << 8);
        if (value == 0) continue;  // an index without a character
        ch = value;
        used = j;
        break;
      }
    }
    if (used == 0) {
      int32_t remaining = length - pos;
      // A byte below 0x80 after the lead can never continue a sequence: it
      // is kept, and the lead alone is invalid.
      int32_t span = remaining < maxBytes ? remaining : maxBytes;
      int32_t trail = 1;
      while (!jis && trail < span && bytes[pos + trail] >= 0x80) ++trail;
      bool asciiFollows = !jis && trail < span;
      // With a two-byte maximum, a final 0x81 stays unconsumed, while an unmapped 0x81 0x41 yields
      // "?" for the lead and leaves 0x41 to be read as a character.
      if (remaining < maxBytes && !asciiFollows) break;  // incomplete: wait for more input
      ch = '?';
      used = jis ? span : trail;
    }
    if (output != nullptr) {
      if (narrowOut) {
        thin[produced] = uint8_t(ch);
      } else {
        wide[produced] = char16_t(ch);
      }
    }
    ++produced;
    pos += used;
  }
  if (consumed) *consumed = pos;
  return produced;
}

// Returns the number of bytes produced, or the size needed when output is null. Each UTF-16 unit
// is looked up on its own, so surrogate pairs are not combined.
int32_t EncodeWithCodePageTable(int32_t encoding, const char16_t* units, int32_t count,
                                uint8_t* output, int32_t capacity, int32_t* consumed,
                                const TCodePageTable* table) {
  if (consumed) *consumed = 0;
  if (table == nullptr || !table->IsValid()) return -1;
  using A = CodePageTableAccess;
  const TCodePageTable& t = *table;
  const bool jis = encoding == kEncodingIso2022Jp;
  int32_t pos = 0, produced = 0;
  while (pos < count) {
    if (output != nullptr && produced >= capacity) break;
    uint32_t u = units[pos];
    uint8_t out[4];
    int32_t n = 0;
    bool mapped = true;
    if (t.IsUnicodeOrdered()) {
      uint32_t lead = 0, byte = 0;
      if (u <= t.iBase) {
        lead = u >> 8;
        byte = u & 0xFF;
      } else {
        int32_t index = A::CodeToIndex(t, u);
        if (index == 0) {
          mapped = false;
        } else {
          // Tables of one byte per character ignore the row value; otherwise it becomes the lead
          // byte, and a lead of 0 is not written.
          lead = t.iMaxBytes == 1 ? 0 : uint32_t(A::MappedValue(t, index));
          byte = t.iBytes[index];
        }
      }
      if (lead) out[n++] = uint8_t(lead);
      out[n++] = uint8_t(byte);
    } else {
      uint32_t code = u;
      if (u > t.iBase) {
        // In a code-ordered table the value/byte pair is the character, so the reverse map finds
        // the index from the character and IndexToCode gives the bytes to write.
        int32_t index = A::FindTrailByte(t, u);
        if (index == kNoIndex) {
          mapped = false;
        } else {
          code = A::IndexToCode(t, index);
        }
      }
      n = CodePageTable::byteLength(code);
      // Most significant byte first: code 0xA4A2 is written as 0xA4, 0xA2.
      for (int32_t i = 0; i < n; ++i) out[i] = uint8_t(code >> (8 * (n - 1 - i)));
    }
    if (!mapped) {
      // Unmappable, the last unit included: "?" whenever there is room.
      out[0] = '?';
      n = 1;
    } else if (jis) {
      for (int32_t i = 0; i < n; ++i) {
        // Mirrors the decoder: 0xA4 0xA2 leaves as 0x24 0x22.
        if (out[i] >= 0x80) out[i] = uint8_t(out[i] - 128);
      }
    }
    if (output != nullptr) {
      // Stops before pos moves, so no partial character is written and *consumed names the unit to
      // retry with more room.
      if (produced + n > capacity) break;  // the character does not fit
      std::memcpy(output + produced, out, size_t(n));
    }
    produced += n;
    ++pos;
  }
  if (consumed) *consumed = pos;
  return produced;
}

}  // namespace VornBase
