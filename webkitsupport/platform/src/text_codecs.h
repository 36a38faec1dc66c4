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

// Bytes to UTF-16 units. Without an output the units are only counted and
// the capacity does not limit them.
Run decode(int32_t id, const VornBase::TCodePageTable* table, const uint8_t* source, int32_t length,
           char16_t* output, int32_t capacity);
// UTF-16 units to bytes; likewise.
Run encode(int32_t id, const VornBase::TCodePageTable* table, const char16_t* source, int32_t count,
           uint8_t* output, int32_t capacity);

}  // namespace Aurel::Platform::Codecs
