// The transcoder registry's codecs: the six built-in ones, the ISO-2022-JP
// framing over its table, and the code-page tables of the text engine's
// base library for every other encoding.
#pragma once

#include <cstdint>

namespace VornBase {
class TCodePageTable;
}

namespace Aurel::Platform::Codecs {

// Encoding ids of the built-in codecs and of the framed one.
constexpr int32_t kAscii = 0;
constexpr int32_t kLatin1 = 1;
constexpr int32_t kWindows1252 = 18;
constexpr int32_t kUtf8 = 27;
constexpr int32_t kUcs2 = 28;  // big-endian UTF-16
constexpr int32_t kUtf16Le = 39;
constexpr int32_t kIso2022Jp = 41;

// Whether the id is converted without a table.
bool isBuiltIn(int32_t id);

// What a conversion did: the input used, the output written (or counted),
// whether it stopped because the next character did not fit the output,
// and whether the codec could not run (a table-based id without a valid
// table).
struct Run {
  int32_t consumed = 0;
  int32_t produced = 0;
  bool full = false;
  bool failed = false;
};

// A parsed table, and optionally its codes by UTF-16 unit (see unitCodes).
struct Table {
  const VornBase::TCodePageTable* parsed = nullptr;
  const uint16_t* unitCodes = nullptr;
};

// Bytes to UTF-16 units. Without an output the units are only counted and
// the capacity does not limit them.
Run decode(int32_t id, const Table& table, const uint8_t* source, int32_t length, char16_t* output,
           int32_t capacity);
// UTF-16 units to bytes; likewise.
Run encode(int32_t id, const Table& table, const char16_t* source, int32_t count, uint8_t* output,
           int32_t capacity);

// For a code-ordered table whose codes all fit 16 bits: the code of every
// UTF-16 unit above the table's base (0 for none), 65536 entries from the
// host allocator, so that encoding is one look-up a unit; null for other
// tables or when out of memory. Encoding with it gives what the code-page
// routine gives.
uint16_t* unitCodes(const VornBase::TCodePageTable& table);

}  // namespace Aurel::Platform::Codecs
