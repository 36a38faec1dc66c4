// Language-sensitive, multi-level collation in the manner of the Unicode
// Collation Algorithm: a root table (weights of UCA 4.1.0), optional
// language tailorings, implicit weights for everything else, compared level
// by level up to a strength of 1 to 5; and search for a pattern's
// collation elements in a text.
// Used by the Text API's collators.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/strings.h"

namespace VornBase {

// Collation flags.
enum : uint32_t {
  kCollateShifted = 0,              // alternate handling, bits 0-1
  kCollateIgnoreVariable = 1,
  kCollateNonIgnorable = 2,
  kCollateShiftedLowQuaternary = 3,
  kCollateAlternateMask = 3,
  kCollateBackwardsSecondary = 4,   // accents compared from the end
  kCollateUpperFirst = 8,
  kCollateSpaceNotVariable = 16,
};

enum : int32_t {
  kErrCollationNoMatch = 3,       // also: unknown language number
  kErrCollationInvalidElement = 31,
};

// The tables of a language: big-endian collation tables ("coll", version
// 3, format 0x0410) and the flags. Sizes of 0 mean "not checked" (tables
// built into the program).
struct TCollationTables {
  const uint8_t* root = nullptr;
  uint32_t rootSize = 0;
  const uint8_t* tailoring = nullptr;
  uint32_t tailoringSize = 0;
  uint32_t flags = 0;
};

// Fills the built-in tables for a TextAPI language number: 0 root, 1 zh,
// 2 root with accents compared from the end, 3 es, 6 tr, 7 ca (accents from
// the end), 8 af, 13 cs, 14 hu, 15 pl, 17 ro. Any other number gives 3.
int32_t GetCollationTables(int32_t language, TCollationTables* out);

// A place in a text: the position of a character and the index of a code
// point inside its canonical decomposition.
struct TCollationPosition {
  int32_t position = 0;
  int32_t offset = 0;
};

using TDecomposeCallback = int32_t (*)(int32_t code, int32_t* out, int32_t capacity,
                                       int32_t* count);
using TCombiningClassCallback = int32_t (*)(int32_t code);

// The code point itself; class 0.
int32_t IdentityDecomposeCallback(int32_t code, int32_t* out, int32_t capacity, int32_t* count);
int32_t ZeroCombiningClassCallback(int32_t code);

class TCollationEngine {
 public:
  TCollationEngine(int32_t strength, const TCollationTables& tables);
  virtual ~TCollationEngine() = default;

  // 0 equal; -2 / 2 when the texts differ at some level (negative: the
  // first sorts first); -1 / 1 when one text runs out at a level while the
  // other still has weights (-1: the first is shorter). *err receives 0,
  // 31 or 1.
  int32_t Compare(int32_t* err, MIter<int32_t>* text1, MIter<int32_t>* text2);
  int32_t CompareStrings(int32_t* err, const char16_t* units1, int32_t length1,
                         const char16_t* units2, int32_t length2);

  // The first place (from the text's current position) where the pattern's
  // collation elements occur: 0 and the match's start and end, 3 when there
  // is none, 31 or 1.
  int32_t Find(TCollationPosition* start, TCollationPosition* end, MIter<int32_t>* text,
               MIter<int32_t>* pattern);
  int32_t FindInStrings(TCollationPosition* start, TCollationPosition* end,
                        const char16_t* textUnits, int32_t textLength,
                        const char16_t* patternUnits, int32_t patternLength);

  int32_t Strength() const { return iStrength; }
  void SetStrength(int32_t strength);
  uint32_t Flags() const { return iFlags; }
  void SetFlags(uint32_t flags) { iFlags = flags; }

  // A loaded table header (absent: all fields 0).
  struct Table {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t elementOffset = 0, elementCount = 0;
    uint32_t rangeOffset = 0, rangeFirst = 0, rangeEnd = 0;
    uint32_t expansionOffset = 0, contractionOffset = 0;
    uint32_t longest = 0;
  };

 protected:
  friend struct CollationWork;
  Table iRoot;
  Table iTailoring;
  uint32_t iFlags;
  int32_t iStrength;
  MAllocator* iAllocator = nullptr;
  TDecomposeCallback iDecompose = IdentityDecomposeCallback;
  TCombiningClassCallback iCombiningClass = ZeroCombiningClassCallback;
  const uint8_t* iDefaultRoot = nullptr;
  struct CacheEntry {
    int32_t code;
    uint32_t element;
    const Table* table;
  };
  CacheEntry iCache[256];
};

// The engine with the base library's canonical decomposition and
// combining classes.
class TCollator : public TCollationEngine {
 public:
  TCollator(int32_t strength, const TCollationTables& tables);
  // Missing callbacks fall back to the identity decomposition and class 0;
  // a missing root loads the built-in one.
  void SetCallbacks(MAllocator* allocator, TDecomposeCallback decompose,
                    TCombiningClassCallback combiningClass, const uint8_t* root);
};

}  // namespace VornBase
