// libFuzzer target: code-page table parsing and conversion of arbitrary
// table files and input in both directions.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "vornbase/codepage.h"

// Cuts the input into a table and a text, and stops early unless one of the two parsers accepts
// the table. The accepted table then drives decoding and encoding under two encodings, with real
// buffers and with null ones of capacity 0, followed by direct lookups.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the input into a table and a text.
  size_t split = size_t(data[0]) * size / 256;
  // Keeps tableSize from wrapping below zero. The split is also always less than size, so the text
  // has at least one byte.
  if (split < 1) split = 1;
  const uint8_t* table = data + 1;
  size_t tableSize = split - 1;
  const uint8_t* text = data + split;
  size_t textSize = size - split;
  VornBase::TCodePageTable t;
  if (t.Parse(table, uint32_t(tableSize)) != 0 && t.ParseFile(table, uint32_t(tableSize)) != 0) {
    return 0;
  }
  char16_t wide[256];
  int32_t consumed = 0;
  for (int32_t encoding : {0, VornBase::kEncodingIso2022Jp}) {
    VornBase::DecodeWithCodePageTable(encoding, text, int32_t(textSize), wide, 256, &consumed, &t,
                                      nullptr);
    VornBase::DecodeWithCodePageTable(encoding, text, int32_t(textSize), nullptr, 0, &consumed,
                                      &t, nullptr);
    uint8_t narrow = 1;
    uint8_t thin[256];
    VornBase::DecodeWithCodePageTable(encoding, text, int32_t(textSize), thin, 256, &consumed,
                                      &t, &narrow);
    char16_t units[128];
    size_t n = textSize / 2 < 128 ? textSize / 2 : 128;
    // Copied because the text may start at an odd address. A trailing odd byte is dropped: 5 bytes
    // give 2 units.
    std::memcpy(units, text, n * 2);
    uint8_t out[512];
    VornBase::EncodeWithCodePageTable(encoding, units, int32_t(n), out, sizeof(out), &consumed,
                                      &t);
    VornBase::EncodeWithCodePageTable(encoding, units, int32_t(n), nullptr, 0, &consumed, &t);
  }
  // Starting at -1 also tries a negative index, and codes that wrap to large values such as
  // 0xFEDCBA99.
  for (int32_t i = -1; i < 8; ++i) {
    VornBase::CodePageTable::indexToCode(t, i);
    VornBase::CodePageTable::codeToIndex(t, uint32_t(i) * 0x1234567u);
    VornBase::CodePageTable::mappedValue(t, i);
    VornBase::CodePageTable::findTrailByte(t, uint32_t(i) * 0x3579u);
  }
  return 0;
}
