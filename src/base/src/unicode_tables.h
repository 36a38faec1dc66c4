// Layouts of the built-in Unicode tables (generated into
// generated/unicode_tables.inc by tools/unicode/gen_unicode_tables.py).
#pragma once

#include <cstdint>

namespace VornBase::UnicodeData {

// Character information: the range from the previous entry's end up to
// `end` (exclusive) shares one information word.
struct CharInfoEntry {
  uint32_t end;
  uint16_t info;
  uint16_t unused;
};

// Bidirectional class of [start, end); code points in no range are ON.
struct BidiEntry {
  uint16_t start;
  uint16_t end;
  uint32_t flag;
};

struct MirrorPair {
  uint16_t code;
  uint16_t mirror;
};

struct ScriptEntry {
  uint32_t end;
  uint32_t script;
};

// One row of the special casing: mappings of up to three units, unused
// units 0.
struct SpecialCaseEntry {
  uint16_t code;
  uint16_t condition;
  uint16_t lower[3];
  uint16_t title[3];
  uint16_t upper[3];
};

// first > 31: canonical decomposition into first (and second when not 0);
// first <= 31: compatibility decomposition of `first` code points at
// kDecompositionPool[second].
struct DecompositionEntry {
  uint16_t code;
  uint16_t first;
  uint16_t second;
};

// NamePrep table B.2: mapping = pool offset << 16 | length.
struct NamePrepMapping {
  uint32_t code;
  uint32_t mapping;
};

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Break classes: ranges {end (exclusive), class} and explicit pairs.
struct BreakRange {
  uint16_t end;
  uint16_t cls;
};
struct BreakPair {
  uint16_t code;
  uint16_t cls;
};

extern const CharInfoEntry kCharInfo[1369];
extern const BidiEntry kBidi[598];
extern const MirrorPair kMirror[362 + 1 + 8];
extern const int kMirrorPairCount;
extern const ScriptEntry kScript[1037];
extern const SpecialCaseEntry kSpecialCasing[119];
extern const DecompositionEntry kDecomposition[3845];
extern const uint16_t kDecompositionPool[];
extern const uint16_t kCompositionIndex[1482];
extern const uint16_t kCompositionExclusions[68];
extern const uint16_t kNamePrepB1[27];
extern const NamePrepMapping kNamePrepB2[1371];
extern const uint32_t kNamePrepPool[];
extern const CodeRange kNamePrepProhibited[32];
extern const CodeRange kNamePrepUnassigned[396];

extern const uint16_t kLineIndex[256];
extern const uint8_t kLineBlocks[];
extern const BreakRange kGraphemeRanges[493];
extern const BreakRange kWordRanges[965];
extern const BreakPair kSentencePairs[1597];

// The built-in collation tables: the root and the nine tailorings.
struct CollationBlob {
  const char* language;  // "" for the root
  const uint8_t* data;
  uint32_t size;
};
extern const CollationBlob kCollationBlobs[10];

template <typename T, int N>
constexpr int CountOf(const T (&)[N]) {
  return N;
}

}  // namespace VornBase::UnicodeData
