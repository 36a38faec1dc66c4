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

class TCollationKeyIterator;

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
  // is none, 31 or 1. Strength 4 and 5 search with FindAllLevels, the others
  // with FindPrimary.
  int32_t Find(TCollationPosition* start, TCollationPosition* end, MIter<int32_t>* text,
               MIter<int32_t>* pattern);
  int32_t FindInStrings(TCollationPosition* start, TCollationPosition* end,
                        const char16_t* textUnits, int32_t textLength,
                        const char16_t* patternUnits, int32_t patternLength);
  // Elements masked by the strength, variable elements dropped unless the
  // alternate handling is non-ignorable; a ring of the last text elements
  // is compared with the pattern whenever its last element comes by.
  int32_t FindPrimary(TCollationPosition* start, TCollationPosition* end, MIter<int32_t>* text,
                      MIter<int32_t>* pattern);
  // The canonically decomposed code points, the pattern compared from its
  // end; a mismatch moves the window to the mismatching value's nearest
  // earlier place in the pattern.
  int32_t FindAllLevels(TCollationPosition* start, TCollationPosition* end, MIter<int32_t>* text,
                        MIter<int32_t>* pattern);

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
  // One slot of the element cache: the code point, its element and the
  // table that gave it (null: no table lists the code point).
  struct CacheEntry {
    int32_t code;
    uint32_t element;
    const Table* table;
  };

 protected:
  friend class TCollationKeyIterator;
  friend struct CollationWork;
  Table iRoot;
  Table iTailoring;
  uint32_t iFlags;
  int32_t iStrength;
  MAllocator* iAllocator = nullptr;
  TDecomposeCallback iDecompose = IdentityDecomposeCallback;
  TCombiningClassCallback iCombiningClass = ZeroCombiningClassCallback;
  const uint8_t* iDefaultRoot = nullptr;
  CacheEntry iCache[256];
};

// One collation element recorded by a key iterator: the element (masked by
// the strength), where it came from and whether it is shifted (a variable
// element that only weighs at level 4).
struct TCollationRecord {
  uint32_t element;
  int32_t position;  // of the text character
  int32_t next;      // position after that character
  uint8_t offset;    // code point inside the character's decomposition
  uint8_t flags;     // TCollationKeyIterator::kShifted, kLastOfCharacter
  uint16_t reserved;
};
static_assert(sizeof(TCollationRecord) == 16, "records are four words");

// The collation keys of one text for one comparison or search: its code
// points in canonical decomposition order, their collation elements and,
// level by level, their nonzero weights. Level 1 reads the text and records
// its elements; levels 2 to 4 replay the records; level 5 reads the text
// again. In search mode level 1 delivers whole elements masked for search,
// and a strength of 4 or more starts at level 5.
class TCollationKeyIterator {
 public:
  enum : uint8_t { kShifted = 1, kLastOfCharacter = 2 };

  // The text is read from its current position up to `limit` (-1: its end).
  // The cache is the engine's element cache (slots addressed by code point
  // modulo the size); records start in the caller's space and grow onto the
  // engine's allocator.
  TCollationKeyIterator(MIter<int32_t>* text, TCollationEngine* engine,
                        TCollationEngine::CacheEntry* cache, int32_t cacheSize,
                        TCollationRecord* recordSpace, int32_t recordCapacity, bool searchMode,
                        int32_t limit = -1);
  // The same over UTF-16 units, read from `start`.
  TCollationKeyIterator(const char16_t* units, int32_t length, int32_t start,
                        TCollationEngine* engine, TCollationEngine::CacheEntry* cache,
                        int32_t cacheSize, TCollationRecord* recordSpace, int32_t recordCapacity,
                        bool searchMode);
  ~TCollationKeyIterator();
  TCollationKeyIterator(const TCollationKeyIterator&) = delete;
  TCollationKeyIterator& operator=(const TCollationKeyIterator&) = delete;

  // The next code point of the text and its position: 0, KErrEnd at the
  // end (or the limit), or the iterator's error.
  int32_t NextChar(int32_t* code, int32_t* position);
  // The next code point of the text's canonical decomposition.
  int32_t NextDecomposed(int32_t* code);
  // The next code point with runs of non-starters (at most 8) in canonical
  // order.
  int32_t NextReordered(int32_t* code);
  // The element the tables give a code point (the cache first; the
  // tailoring, then the root): false when neither lists it.
  bool LookupElement(int32_t code, uint32_t* element, const TCollationEngine::Table** table);
  // The next nonzero weight of the current level (in search mode at level
  // 1: the next element masked for search): 0, KErrEnd when the level has
  // no more, 31 for an invalid element, 1 out of memory.
  int32_t NextElement(uint32_t* weight);
  // Moves to the next level: 2 to 4 replay the records, 5 reads the text
  // again from where the iterator started.
  void NextLevel();
  int32_t Level() const { return iLevel; }
  // The element last delivered (0 before the first).
  uint32_t PeekElement() const { return iCurrent.element; }
  // Where the element last delivered lies: its character's position and the
  // code point inside the decomposition; `end` is just after it (after the
  // character when it was the character's last element).
  void CurrentPosition(TCollationPosition* start, TCollationPosition* end) const;

 private:
  struct StreamChar {
    int32_t code;
    int32_t position, next;
    uint8_t offset;
    bool last;
  };
  void SetUp(bool searchMode);
  int32_t NextStreamChar(StreamChar* out);
  int32_t ReadRun(StreamChar* first);
  bool GrowRecords();
  int32_t ReadDecomposed(StreamChar* out);
  int32_t Decompose(int32_t code, int32_t* parts) const;
  int32_t FillPending();
  bool Push(uint32_t element, const StreamChar& first, const StreamChar& last, bool lastElement);
  bool Record(const TCollationRecord& record);
  int32_t ClassOf(int32_t code) const;
  uint32_t Tertiary(uint32_t element) const;

  MIter<int32_t>* iText;
  const char16_t* iUnits = nullptr;  // the text, when given as units
  int32_t iUnitCount = 0, iUnitAt = 0;
  TCollationEngine* iEngine;
  // The base library's combining classes and decomposition flags, read
  // directly when the engine uses the library's callbacks (else null).
  const uint8_t* iClasses = nullptr;
  const uint8_t* iPlain = nullptr;
  TCollationEngine::CacheEntry* iCache;
  int32_t iCacheSize;
  int32_t iStart, iLimit;
  bool iSearch;
  int32_t iLevel = 1;
  uint32_t iRecordMask;
  bool iRecordFlag, iUpperFirst, iSpaceFlag;
  // Characters: the decomposition of the character being read, the reordered
  // run, one code point put back.
  int32_t iParts[18];
  int32_t iPartCount = 0, iPartIndex = 0;
  int32_t iCharPosition = 0, iCharNext = 0;
  StreamChar iRun[10];
  int32_t iRunCount = 0, iRunIndex = 0;
  bool iLongRun = false;
  StreamChar iBack;
  bool iHasBack = false;
  // Elements of the current character not yet delivered.
  TCollationRecord iPending[66];
  int32_t iPendingCount = 0, iPendingIndex = 0;
  bool iInVariable = false;
  // Records of level 1, replayed by levels 2 to 4.
  TCollationRecord* iRecords;
  int32_t iRecordCount = 0, iRecordCapacity;
  bool iRecordsOwned = false;
  int32_t iReplay = 0;
  TCollationRecord iCurrent{};
  int32_t iError = 0;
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
