// Code-page transcoding with compact tables: legacy single- and double-byte
// encodings to UTF-16 and back.
// Used by the platform's text codecs.
//
// A table maps a dense index space onto codes. In a Unicode-ordered table
// the index runs over code points and the table gives the bytes; in a
// code-ordered table the index runs over byte codes and the table gives the
// Unicode value. Runs of codes without a mapping are cut out of the index
// space by three gap lists. Index 0 stands for the base code and is never a
// mapping ("no index").
//
// Tables are parsed once (TCodePageTable::Parse checks every offset, count
// and index against the data's size and builds the reverse indexes that
// conversion uses); the parsed table points into the data, which must
// outlive it.
#pragma once

#include <cstdint>

namespace VornBase {

// Error of Parse for a table that is malformed or does not fit its data.
constexpr int32_t kErrCodePageTable = 25;

// The encoding whose multi-byte codes are 7-bit pairs in EUC form.
constexpr int32_t kEncodingIso2022Jp = 41;

class TCodePageTable {
 public:
  TCodePageTable() = default;
  ~TCodePageTable();
  TCodePageTable(const TCodePageTable&) = delete;
  TCodePageTable& operator=(const TCodePageTable&) = delete;

  // Parses the mapping data (section count, sections); 0, 25 for a
  // malformed table, 1 when out of memory. A table that failed to parse is
  // invalid and converts nothing.
  int32_t Parse(const uint8_t* data, uint32_t size);
  // Parses a whole table file: its header gives the encoding id, the
  // canonical name and where the mapping data starts.
  int32_t ParseFile(const uint8_t* file, uint32_t size);

  bool IsValid() const { return iValid; }
  bool IsUnicodeOrdered() const { return iKind != 0; }

  // File header fields (ParseFile only; -1 and "" otherwise).
  int32_t iEncodingId = -1;
  char iName[16] = {};

  uint16_t iBase = 0;
  uint8_t iKind = 0;
  uint8_t iMaxBytes = 0;
  uint16_t iGapCount[3] = {0, 0, 0};
  const uint8_t* iBytes = nullptr;  // byte list
  int32_t iByteCount = 0;
  int32_t iRowCount = 0;
  const uint8_t* iRowStarts = nullptr;   // 16-bit little-endian
  const uint8_t* iRowLengths = nullptr;  // 8-bit
  const uint8_t* iRowValues = nullptr;   // 8-bit
  const uint8_t* iGapPositions[3] = {nullptr, nullptr, nullptr};  // 16-bit
  const uint8_t* iGapSizes[3] = {nullptr, nullptr, nullptr};      // 8, 16, 32-bit

 private:
  friend struct CodePageTableAccess;
  friend int32_t DecodeWithCodePageTable(int32_t, const uint8_t*, int32_t, void*, int32_t,
                                         int32_t*, const TCodePageTable*, uint8_t*);
  void Reset();
  int32_t BuildIndexes();

  bool iValid = false;
  // Merged gaps in ascending order: position and the sum of the sizes of
  // this gap and all before it.
  struct Gap {
    uint32_t position;
    uint32_t total;
  };
  Gap* iGaps = nullptr;
  int32_t iMergedGaps = 0;
  uint16_t* iRowValueOf = nullptr;  // per index: row value + 1, 0 when no row covers it
  uint16_t* iReverse = nullptr;     // 65536: findTrailByte answer + 1, 0 for none
  uint16_t iSingle[256] = {};       // first uncovered index with this byte, 0 for none
  uint32_t* iIndexCode = nullptr;   // per index: its code (indexToCode)
  uint16_t* iCodeIndex = nullptr;   // 65536: codeToIndex of the 16-bit codes
  uint16_t* iIndexValue = nullptr;  // per index: byte-list entry | mapped value << 8
};

namespace CodePageTable {
// 1 up to 0xFF, 2 up to 0xFFFF, 3 below 0x1000000, else 4.
int32_t byteLength(uint32_t code);
// The value of the first row that covers the index, or 0.
int32_t mappedValue(const TCodePageTable& table, int32_t index);
// The index whose row value is the code's high byte and whose byte-list
// entry is its low byte, or 0xFFFF.
int32_t findTrailByte(const TCodePageTable& table, uint32_t code);
uint32_t indexToCode(const TCodePageTable& table, int32_t index);
// The index of a code, or 0 when it has none.
int32_t codeToIndex(const TCodePageTable& table, uint32_t code);
}  // namespace CodePageTable

// Bytes to UTF-16. Answers the characters produced (counted only when
// output is null), or -1 (consumed 0) for a missing or invalid table.
// *consumed receives the bytes used; an incomplete sequence at the end is
// left unconsumed. With *narrow set and an output, each character is stored
// as one byte (its low 8 bits); *narrow is set to 0 when only counting.
int32_t DecodeWithCodePageTable(int32_t encoding, const uint8_t* bytes, int32_t length,
                                void* output, int32_t capacity, int32_t* consumed,
                                const TCodePageTable* table, uint8_t* narrow);

// UTF-16 to bytes (no surrogate handling; unmappable units become "?").
// Answers the bytes produced (counted when output is null), or -1
// (consumed 0); *consumed receives the units used.
int32_t EncodeWithCodePageTable(int32_t encoding, const char16_t* units, int32_t count,
                                uint8_t* output, int32_t capacity, int32_t* consumed,
                                const TCodePageTable* table);

}  // namespace VornBase
