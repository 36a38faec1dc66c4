// The transcoder registry's codecs.
#include <cstring>

#include "platform/Memory.h"
#include "text_codecs.h"
#include "vornbase/codepage.h"

namespace Aurel::Platform::Codecs {
namespace {

// windows-1252's 0x80 to 0x9F; 0 where the byte is unassigned (it then
// stands for the code unit of its own value).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr uint8_t kEsc = 0x1B;
constexpr int32_t kUnlimited = 0x7FFFFFFF;

// A null output means measuring only, so the capacity is ignored and the count runs on; a negative
// capacity counts as no room.
int32_t limitOf(const void* output, int32_t capacity) {
  if (output == nullptr) return kUnlimited;
  return capacity < 0 ? 0 : capacity;
}

// ---- decoders --------------------------------------------------------------

Run decodeBytes(int32_t id, const uint8_t* s, int32_t n, char16_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t i = 0;
  // One byte gives one unit, so the shorter of input and room settles both counts; when measuring,
  // the answer is simply n.
  const int32_t m = n < limit ? n : limit;
  if (out == nullptr) {
    i = n;
  } else if (id == kWindows1252) {
    for (; i < m; ++i) {
      uint8_t b = s[i];
      char16_t u = b;
      // The mask picks 0x80 to 0x9F. 0x80 becomes 0x20AC, while 0x81 has a 0 in the table and
      // stays 0x0081.
      if ((b & 0xE0) == 0x80 && kWindows1252High[b - 0x80] != 0) u = kWindows1252High[b - 0x80];
      out[i] = u;
    }
  } else {
    for (; i < m; ++i) out[i] = s[i];
  }
  r.consumed = r.produced = i;
  r.full = i < n;
  return r;
}

// Stops in front of the first sequence it cannot deliver and reports what came before. Only lack
// of room sets full; a malformed sequence and one cut off by the end both show as consumed < n
// with full false.
Run decodeUtf8(const uint8_t* s, int32_t n, char16_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t i = 0, produced = 0;
  while (i < n) {
    uint32_t b = s[i];
    if (b < 0x80) {
      if (produced >= limit) {
        r.full = true;
        break;
      }
      if (out) out[produced] = char16_t(b);
      ++produced;
      ++i;
      continue;
    }
    int32_t len;
    uint32_t value, min, max = 0x10FFFF;
    if (b < 0xC2) {
      break;  // a continuation byte, or a lead of an over-long form
    } else if (b < 0xE0) {
      // min is the smallest value that needs this length, which catches over-long forms: E0 80 80
      // gives 0, below 0x800. max catches F4 90 80 80, which gives 0x110000.
      len = 2, value = b & 0x1F, min = 0x80;
    } else if (b < 0xF0) {
      len = 3, value = b & 0x0F, min = 0x800;
    } else if (b < 0xF8) {
      len = 4, value = b & 0x07, min = 0x10000;
    } else {
      break;
    }
    bool malformed = false;
    int32_t k = 1;
    for (; k < len && i + k < n; ++k) {
      uint32_t c = s[i + k];
      if ((c & 0xC0) != 0x80) {
        malformed = true;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      value = (value << 6) | (c & 0x3F);
    }
    if (malformed || (k == len && (value < min || value > max))) break;
    if (k < len) break;  // cut off by the end of the input: left for the next call
    const int32_t units = value >= 0x10000 ? 2 : 1;
    // Subtracting from limit avoids an overflow near kUnlimited. A surrogate pair is written whole
    // or not at all.
    if (produced > limit - units) {
      r.full = true;
      break;
    }
    if (out) {
      if (units == 2) {
        // 0x1F600 less 0x10000 is 0xF600; shifted by ten that is 0x3D, giving 0xD83D, and the low
        // ten bits 0x200 give 0xDE00.
        out[produced] = char16_t(0xD800 + ((value - 0x10000) >> 10));
        out[produced + 1] = char16_t(0xDC00 + (value & 0x3FF));
      } else {
        out[produced] = char16_t(value);
      }
    }
    produced += units;
    i += len;
  }
  r.consumed = i;
  r.produced = produced;
  return r;
}

Run decodeUtf16(bool bigEndian, const uint8_t* s, int32_t n, char16_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  // An odd last byte is left unconsumed: 5 bytes give 2 units and consumed 4.
  int32_t units = n / 2;
  if (units > limit) {
    units = limit;
    r.full = true;
  }
  if (out) {
    for (int32_t k = 0; k < units; ++k) {
      const uint8_t* p = s + 2 * k;
      out[k] = char16_t(bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
    }
  }
  r.consumed = 2 * units;
  r.produced = units;
  return r;
}

Run decodeTable(int32_t id, const VornBase::TCodePageTable* table, const uint8_t* s, int32_t n,
                char16_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t consumed = 0;
  int32_t produced =
      VornBase::DecodeWithCodePageTable(id, s, n, out, limit, &consumed, table, nullptr);
  // A negative count is the routine's failure; the counts in the result then stay as Run starts
  // them.
  if (produced < 0) {
    r.failed = true;
    return r;
  }
  r.consumed = consumed;
  r.produced = produced;
  // Needs both input left and no room left, so input that stopped for another reason is not
  // reported as a full output.
  r.full = consumed < n && produced >= limit;
  return r;
}

enum class JisMode { kAscii, kRoman, kDouble };

// 0x5C and 0x7E are the two places where this set differs from ASCII. Bytes above 0xA0 move to the
// half-width katakana: 0xA1 + 0xFEC0 = 0xFF61.
char16_t romanUnit(uint8_t b) {
  if (b == 0x5C) return 0x00A5;
  if (b == 0x7E) return 0x0305;
  if (b > 0xA0) return char16_t(b + 0xFEC0);
  return b;
}

Run decodeIso2022Jp(const VornBase::TCodePageTable* table, const uint8_t* s, int32_t n,
                    char16_t* out, int32_t cap) {
  Run r;
  if (table == nullptr || !table->IsValid()) {
    r.failed = true;
    return r;
  }
  const int32_t limit = limitOf(out, cap);
  // Each call starts in ASCII mode, as the mode is not part of the returned Run.
  JisMode mode = JisMode::kAscii;
  int32_t i = 0, produced = 0;
  while (i < n) {
    if (s[i] == kEsc) {
      if (n - i < 3) break;  // an escape cut off: left for the next call
      const uint8_t a = s[i + 1], b = s[i + 2];
      if (a == '(' && b == 'B') {
        mode = JisMode::kAscii;
      } else if (a == '(' && b == 'J') {
        mode = JisMode::kRoman;
      } else if (a == '$' && (b == '@' || b == 'B')) {
        mode = JisMode::kDouble;
      }
      // An unrecognised escape also leaves the mode as it was.
      i += 3;  // other escapes are skipped
      continue;
    }
    if (mode == JisMode::kDouble) {
      // The run ends at the next escape, so the table routine never sees an escape byte.
      const uint8_t* esc = static_cast<const uint8_t*>(std::memchr(s + i, kEsc, size_t(n - i)));
      const int32_t run = esc ? int32_t(esc - (s + i)) : n - i;
      Run part = decodeTable(kIso2022Jp, table, s + i, run, out ? out + produced : nullptr,
                             limit - produced);
      if (part.failed) {
        r.failed = true;
        return r;
      }
      i += part.consumed;
      produced += part.produced;
      // The table stopped inside the run; its own full flag tells whether room was the cause.
      // Without this exit the loop could retry the same bytes forever.
      if (part.consumed < run) {
        r.full = part.full;
        break;
      }
      continue;
    }
    // Tested after the escapes, which produce nothing and so are consumed even when the output is
    // full.
    if (produced >= limit) {
      r.full = true;
      break;
    }
    if (out) out[produced] = mode == JisMode::kRoman ? romanUnit(s[i]) : char16_t(s[i]);
    ++produced;
    ++i;
  }
  r.consumed = i;
  r.produced = produced;
  return r;
}

// ---- encoders --------------------------------------------------------------

Run encodeBytes(int32_t id, const char16_t* s, int32_t n, uint8_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t i = 0, produced = 0;
  for (; i < n; ++i) {
    uint32_t u = s[i];
    uint32_t b;
    if (id == kWindows1252) {
      b = u <= 0xFF ? u : 0xFF;  // unmappable units become 0xFF
      if (u > 0xFF) {
        // Searches the decoder's table backwards: 0x2122 sits at index 25 and becomes 0x99. The
        // zeros for unassigned bytes cannot match, since u is above 0xFF here.
        for (uint32_t k = 0; k < 32; ++k) {
          if (kWindows1252High[k] == u) {
            b = 0x80 + k;
            break;
          }
        }
      }
    } else {
      // A dropped unit still counts as consumed, so produced can be smaller than consumed, and it
      // needs no room.
      if (u > 0xFF) continue;  // dropped
      b = u;
    }
    if (produced >= limit) {
      r.full = true;
      break;
    }
    if (out) out[produced] = uint8_t(b);
    ++produced;
  }
  r.consumed = i;
  r.produced = produced;
  return r;
}

Run encodeUtf8(const char16_t* s, int32_t n, uint8_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t i = 0, produced = 0;
  while (i < n) {
    uint32_t u = s[i];
    int32_t units = 1;
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both units are then consumed
      // together.
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      units = 2;
    }
    // The sequence is built here first, so its length can be checked against the room before a
    // byte of it reaches the output.
    uint8_t bytes[4];
    int32_t len;
    if (u < 0x80) {
      bytes[0] = uint8_t(u);
      len = 1;
    } else if (u < 0x800) {
      bytes[0] = uint8_t(0xC0 | (u >> 6));
      bytes[1] = uint8_t(0x80 | (u & 0x3F));
      len = 2;
    } else if (u < 0x10000) {
      // 0x20AC splits into 0x2, 0x02 and 0x2C, giving E2 82 AC.
      bytes[0] = uint8_t(0xE0 | (u >> 12));
      bytes[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = uint8_t(0x80 | (u & 0x3F));
      len = 3;
    } else {
      bytes[0] = uint8_t(0xF0 | (u >> 18));
      bytes[1] = uint8_t(0x80 | ((u >> 12) & 0x3F));
      bytes[2] = uint8_t(0x80 | ((u >> 6) & 0x3F));
      bytes[3] = uint8_t(0x80 | (u & 0x3F));
      len = 4;
    }
    if (produced > limit - len) {
      r.full = true;
      break;
    }
    if (out) std::memcpy(out + produced, bytes, size_t(len));
    produced += len;
    i += units;
  }
  r.consumed = i;
  r.produced = produced;
  return r;
}

Run encodeUtf16(bool bigEndian, const char16_t* s, int32_t n, uint8_t* out, int32_t cap) {
  Run r;
  const int32_t limit = limitOf(out, cap);
  int32_t units = n;
  // Halving rounds down, so a capacity of 5 takes 2 units and leaves one byte unused. When
  // measuring there is no cap and the result is two bytes a unit.
  if (out && units > limit / 2) {
    units = limit / 2;
    r.full = true;
  }
  if (out) {
    for (int32_t k = 0; k < units; ++k) {
      const uint32_t u = s[k];
      out[2 * k] = uint8_t(bigEndian ? u >> 8 : u);
      out[2 * k + 1] = uint8_t(bigEndian ? u : u >> 8);
    }
  }
  r.consumed = units;
  r.produced = 2 * units;
  return r;
}

// The code-page routine's encoding through the table of unit codes.
Run encodeUnitCodes(const VornBase::TCodePageTable* table, const uint16_t* codes, const char16_t* s,
                    int32_t n, uint8_t* out, int32_t cap) {
  Run r;
  const uint32_t base = table->iBase;
  int32_t i = 0, produced = 0;
  if (out == nullptr) {
    for (; i < n; ++i) {
      const uint32_t u = s[i];
      // Units up to iBase are their own codes; unitCodes leaves those entries 0, so they must not
      // be read from the array.
      const uint32_t code = u <= base ? u : codes[u];
      produced += code > 0xFF ? 2 : 1;  // an unmapped unit is one "?"
    }
  } else {
    for (; i < n; ++i) {
      const uint32_t u = s[i];
      uint32_t code = u <= base ? u : codes[u];
      // 0 in the array marks an unmapped unit. The base test keeps a real U+0000 from turning into
      // "?".
      if (code == 0 && u > base) code = '?';
      if (code > 0xFF) {
        // A two-byte code is never split: with one byte left the loop stops, and r.full follows
        // from the units remaining.
        if (produced > cap - 2) break;
        // High byte first: 0x8140 goes out as 81 40.
        out[produced] = uint8_t(code >> 8);
        out[produced + 1] = uint8_t(code);
        produced += 2;
      } else {
        if (produced >= cap) break;
        out[produced++] = uint8_t(code);
      }
    }
  }
  r.consumed = i;
  r.produced = produced;
  r.full = i < n;
  return r;
}

Run encodeTable(int32_t id, const VornBase::TCodePageTable* table, const char16_t* s, int32_t n,
                uint8_t* out, int32_t cap) {
  Run r;
  int32_t consumed = 0;
  int32_t produced =
      VornBase::EncodeWithCodePageTable(id, s, n, out, limitOf(out, cap), &consumed, table);
  if (produced < 0) {
    r.failed = true;
    return r;
  }
  r.consumed = consumed;
  r.produced = produced;
  r.full = consumed < n;  // the routine stops only for a character that does not fit
  return r;
}

// Whether the table gives the unit a two-byte code (an unmappable unit
// would come out as a one-byte "?", which the two-byte mode cannot carry).
bool hasDoubleCode(const VornBase::TCodePageTable* table, char16_t u) {
  // A measuring call for one unit: null output, and the returned length is the answer.
  return VornBase::EncodeWithCodePageTable(kIso2022Jp, &u, 1, nullptr, 0, nullptr, table) == 2;
}

// Chooses a mode for each unit, writes an escape only where the mode changes and returns to ASCII
// at the end. A lone U+00A5 becomes seven bytes: the Roman escape, 0x5C and the ASCII escape.
Run encodeIso2022Jp(const VornBase::TCodePageTable* table, const char16_t* s, int32_t n,
                    uint8_t* out, int32_t cap) {
  Run r;
  if (table == nullptr || !table->IsValid()) {
    r.failed = true;
    return r;
  }
  static const uint8_t kToAscii[3] = {kEsc, '(', 'B'};
  static const uint8_t kToRoman[3] = {kEsc, '(', 'J'};
  static const uint8_t kToDouble[3] = {kEsc, '$', 'B'};
  const int32_t limit = limitOf(out, cap);
  int32_t produced = 0;
  auto put = [&](const uint8_t* bytes, int32_t len) {
    if (out) std::memcpy(out + produced, bytes, size_t(len));
    // The count advances without an output too, so measuring takes the same path as writing.
    produced += len;
  };
  // Room for a closing escape is kept whenever the mode is not ASCII, so
  // every call's output ends in ASCII mode, where the next call starts.
  auto room = [&]() { return limit == kUnlimited ? kUnlimited : limit - produced; };
  JisMode mode = JisMode::kAscii;
  int32_t i = 0;
  while (i < n) {
    const char16_t u = s[i];
    // The order matters: units below 0x80 never reach the table, and units without a two-byte code
    // fall back to ASCII mode, where they become "?".
    JisMode want = u < 0x80                       ? JisMode::kAscii
                   : (u == 0x00A5 || u == 0x0305) ? JisMode::kRoman
                   : hasDoubleCode(table, u)      ? JisMode::kDouble
                                                  : JisMode::kAscii;
    const int32_t escape = want != mode ? 3 : 0;
    if (want != JisMode::kDouble) {
      const int32_t closing = want == JisMode::kAscii ? 0 : 3;
      // U+00A5 from ASCII mode needs 3 + 1 + 3 = 7 bytes; a second one needs 1 + 3 = 4, the
      // closing escape having been reserved already.
      if (room() < escape + 1 + closing) {
        r.full = true;
        break;
      }
      if (escape) put(want == JisMode::kAscii ? kToAscii : kToRoman, 3);
      uint8_t b = want == JisMode::kRoman ? (u == 0x00A5 ? 0x5C : 0x7E) : u < 0x80 ? uint8_t(u) : '?';
      put(&b, 1);
      mode = want;
      ++i;
      continue;
    }
    // A run of units with two-byte codes, converted as a whole.
    int32_t end = i + 1;
    // These conditions repeat the ones that choose kDouble above, and the two must stay in step,
    // or the run would take in units that belong to another mode.
    while (end < n && s[end] >= 0x80 && s[end] != 0x00A5 && s[end] != 0x0305 &&
           hasDoubleCode(table, s[end])) {
      ++end;
    }
    const int32_t avail = limit == kUnlimited ? kUnlimited : room() - escape - 3;
    // Checked before the escape is written, so a two-byte section is not opened without room for
    // at least one character and the closing escape.
    if (avail < 2) {
      r.full = true;
      break;
    }
    if (escape) put(kToDouble, 3);
    mode = JisMode::kDouble;
    Run part = encodeTable(kIso2022Jp, table, s + i, end - i, out ? out + produced : nullptr, avail);
    if (part.failed) {
      r.failed = true;
      return r;
    }
    produced += part.produced;
    i += part.consumed;
    // The table ran out of room part way; the units left are for the next call, and the closing
    // escape still follows.
    if (i < end) {
      r.full = true;
      break;
    }
  }
  if (mode != JisMode::kAscii) put(kToAscii, 3);
  r.consumed = i;
  r.produced = produced;
  return r;
}

}  // namespace

// Works out the code of each 16-bit unit in advance for encodeUnitCodes, in a 128 KiB block that
// the caller then owns. Null is a valid answer: encode then goes through encodeTable.
uint16_t* unitCodes(const VornBase::TCodePageTable& table) {
  // Entries are 16 bits wide, so codes of more than two bytes cannot be stored.
  if (!table.IsValid() || table.IsUnicodeOrdered() || table.iMaxBytes > 2) return nullptr;
  uint16_t* codes = static_cast<uint16_t*>(Aurel::Platform::allocate(0x10000 * sizeof(uint16_t)));
  if (codes == nullptr) return nullptr;
  for (uint32_t u = 0; u < 0x10000; ++u) {
    uint32_t code = 0;
    if (u > table.iBase) {
      int32_t index = VornBase::CodePageTable::findTrailByte(table, u);
      // An index of 0xFFFF means the unit has no code, and its entry stays 0.
      if (index != 0xFFFF) code = VornBase::CodePageTable::indexToCode(table, index);
      // Since 0 stands for unmapped, a mapped unit whose code is 0 cannot be told apart, and one
      // such unit gives up the whole array.
      if (code > 0xFFFF || (index != 0xFFFF && code == 0)) {
        Aurel::Platform::release(codes);
        return nullptr;
      }
    }
    codes[u] = uint16_t(code);
  }
  return codes;
}

// These encodings are converted without a table, so decode and encode accept a null table for them
// alone.
bool isBuiltIn(int32_t id) {
  return id == kAscii || id == kLatin1 || id == kWindows1252 || id == kUtf8 || id == kUcs2 ||
         id == kUtf16Le;
}

Run decode(int32_t id, const Table& tables, const uint8_t* source, int32_t length, char16_t* output,
           int32_t capacity) {
  const VornBase::TCodePageTable* table = tables.parsed;
  // Comes before the empty-input test, so a missing or invalid table is a failure even when there
  // is nothing to convert.
  if (!isBuiltIn(id) && (table == nullptr || !table->IsValid())) return Run{0, 0, false, true};
  if (source == nullptr || length <= 0) return Run{};
  switch (id) {
    case kAscii:
    case kLatin1:
    case kWindows1252:
      return decodeBytes(id, source, length, output, capacity);
    case kUtf8:
      return decodeUtf8(source, length, output, capacity);
    case kUcs2:
    case kUtf16Le:
      // kUcs2 is read with the high byte first, kUtf16Le with the low byte first; encode keeps the
      // same pairing.
      return decodeUtf16(id == kUcs2, source, length, output, capacity);
    case kIso2022Jp:
      return decodeIso2022Jp(table, source, length, output, capacity);
    default:
      return decodeTable(id, table, source, length, output, capacity);
  }
}

Run encode(int32_t id, const Table& tables, const char16_t* source, int32_t count, uint8_t* output,
           int32_t capacity) {
  const VornBase::TCodePageTable* table = tables.parsed;
  if (!isBuiltIn(id) && (table == nullptr || !table->IsValid())) return Run{0, 0, false, true};
  if (source == nullptr || count <= 0) return Run{};
  switch (id) {
    case kAscii:
    case kLatin1:
    case kWindows1252:
      return encodeBytes(id, source, count, output, capacity);
    case kUtf8:
      return encodeUtf8(source, count, output, capacity);
    case kUcs2:
    case kUtf16Le:
      return encodeUtf16(id == kUcs2, source, count, output, capacity);
    case kIso2022Jp:
      return encodeIso2022Jp(table, source, count, output, capacity);
    default:
      // The array is optional and is used only here; kIso2022Jp has its own case above because its
      // output also needs escapes.
      if (tables.unitCodes != nullptr) {
        return encodeUnitCodes(table, tables.unitCodes, source, count, output, capacity);
      }
      return encodeTable(id, table, source, count, output, capacity);
  }
}

}  // namespace Aurel::Platform::Codecs
