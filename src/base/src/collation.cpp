// Collation: table look-up with expansions and contractions, implicit
// weights, the character stream in canonical order, level-by-level
// comparison and element search.
#include <cstring>

#include "normalise_internal.h"
#include "unicode_tables.h"
#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"

namespace VornBase {
namespace {

using UnicodeData::kCollationBlobs;

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

constexpr int32_t kMaxDecomposition = 8;
constexpr int32_t kMaxMarkRun = 8;

bool LoadHeader(const uint8_t* data, uint32_t size, TCollationEngine::Table* t) {
  *t = TCollationEngine::Table();
  if (data == nullptr) return false;
  if (size != 0 && size < 44) return false;
  if (std::memcmp(data, "coll", 4) != 0) return false;
  uint32_t version = Be16(data + 4);
  if (version > 3 || (version == 3 && Be16(data + 6) != 0) || Be16(data + 8) != 0x0410) {
    return false;
  }
  t->data = data;
  t->size = size;
  t->elementOffset = Be32(data + 14);
  t->elementCount = Be32(data + 18);
  t->rangeOffset = Be32(data + 22);
  t->rangeFirst = Be32(data + 26);
  t->rangeEnd = Be32(data + 30);
  t->expansionOffset = Be32(data + 34);
  t->contractionOffset = Be32(data + 38);
  t->longest = Be16(data + 42);
  if (size != 0) {
    uint64_t elementsEnd = uint64_t(t->elementOffset) + uint64_t(t->elementCount) * 6;
    bool rangeOk = t->rangeFirst == 0xFFFFFFFFu || t->rangeEnd <= t->rangeFirst ||
                   uint64_t(t->rangeOffset) + 2ull * (t->rangeEnd - t->rangeFirst) <= size;
    if (elementsEnd > size || !rangeOk || t->expansionOffset > size ||
        t->contractionOffset > size) {
      *t = TCollationEngine::Table();
      return false;
    }
  }
  return true;
}

uint32_t ImplicitBase(uint32_t c) {
  if (c >= 0x4E00 && c <= 0x9FFF) return 0xFB40;
  if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)) return 0xFB80;
  return 0xFBC0;
}

bool RawLookup(const TCollationEngine::Table& t, int32_t code, uint32_t* element) {
  if (t.data == nullptr || code < 0) return false;
  if (t.rangeFirst != 0xFFFFFFFFu && uint32_t(code) >= t.rangeFirst && uint32_t(code) < t.rangeEnd) {
    uint32_t w = Be16(t.data + t.rangeOffset + 2 * (uint32_t(code) - t.rangeFirst));
    if (w != 0xFFFF) {
      *element = (w << 16) | 0x1009;
      return true;
    }
  }
  if (code > 0xFFFF) return false;
  uint32_t lo = 0, hi = t.elementCount;
  const uint8_t* list = t.data + t.elementOffset;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (Be16(list + 6 * mid) < uint32_t(code)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < t.elementCount && Be16(list + 6 * lo) == uint32_t(code)) {
    *element = Be32(list + 6 * lo + 2);
    return true;
  }
  return false;
}

// Looks a code point up in the tailoring and the root, remembering the
// answer (misses too) in the cache slot.
bool LookupTables(const TCollationEngine::Table& tailoring, const TCollationEngine::Table& root,
                  TCollationEngine::CacheEntry& slot, int32_t code, uint32_t* element,
                  const TCollationEngine::Table** table) {
  *table = nullptr;
  *element = 0;
  if (RawLookup(tailoring, code, element)) {
    *table = &tailoring;
  } else if (RawLookup(root, code, element)) {
    *table = &root;
  }
  slot = {code, *element, *table};
  return *table != nullptr;
}

// Looks a code point up in the cache first.
inline __attribute__((always_inline)) bool Lookup(const TCollationEngine::Table& tailoring,
                                                  const TCollationEngine::Table& root,
                                                  TCollationEngine::CacheEntry* cache,
                                                  int32_t cacheSize, int32_t code,
                                                  uint32_t* element,
                                                  const TCollationEngine::Table** table) {
  TCollationEngine::CacheEntry& slot =
      cache[cacheSize == 256 ? uint32_t(code) & 0xFF : uint32_t(code) % uint32_t(cacheSize)];
  if (slot.code == code) {
    *element = slot.element;
    *table = slot.table;
    return slot.table != nullptr;
  }
  return LookupTables(tailoring, root, slot, code, element, table);
}

// Work arrays on the engine's allocator (the base library's when it has none).
void* WorkAlloc(MAllocator* allocator, uint32_t bytes) {
  return allocator ? allocator->Alloc(bytes) : VornBase::Alloc(bytes);
}
void WorkFree(MAllocator* allocator, void* p) {
  if (p == nullptr) return;
  if (allocator) {
    allocator->Free(p);
  } else {
    VornBase::Free(p);
  }
}

// An array that starts in the caller's space and grows onto the allocator.
template <typename T>
class WorkArray {
 public:
  WorkArray(MAllocator* allocator, T* space, int32_t capacity)
      : iAllocator(allocator), iData(space), iSpace(space), iCapacity(capacity) {}
  ~WorkArray() {
    if (iData != iSpace) WorkFree(iAllocator, iData);
  }
  WorkArray(const WorkArray&) = delete;
  WorkArray& operator=(const WorkArray&) = delete;
  bool Push(const T& v) {
    if (iCount == iCapacity) {
      int32_t grown = iCapacity < 16 ? 32 : iCapacity * 2;
      if (uint32_t(grown) > 0x7FFFFFF0u / sizeof(T)) return false;
      T* d = static_cast<T*>(WorkAlloc(iAllocator, uint32_t(grown * sizeof(T))));
      if (d == nullptr) return false;
      if (iCount) std::memcpy(d, iData, size_t(iCount) * sizeof(T));
      if (iData != iSpace) WorkFree(iAllocator, iData);
      iData = d;
      iCapacity = grown;
    }
    iData[iCount++] = v;
    return true;
  }
  T& operator[](int32_t i) { return iData[i]; }
  int32_t Count() const { return iCount; }

 private:
  MAllocator* iAllocator;
  T* iData;
  T* iSpace;
  int32_t iCapacity;
  int32_t iCount = 0;
};

constexpr int32_t kInlineRecords = 32;
constexpr int32_t kMaxExpansion = 64;

}  // namespace

int32_t IdentityDecomposeCallback(int32_t code, int32_t* out, int32_t capacity, int32_t* count) {
  if (capacity > 0) out[0] = code;
  *count = 1;
  return 0;
}

int32_t ZeroCombiningClassCallback(int32_t) { return 0; }

int32_t GetCollationTables(int32_t language, TCollationTables* out) {
  *out = TCollationTables();
  const char* tailoring = nullptr;
  uint32_t flags = 0;
  switch (language) {
    case 0: break;
    case 1: tailoring = "zh"; break;
    case 2: flags = kCollateBackwardsSecondary; break;
    case 3: tailoring = "es"; break;
    case 6: tailoring = "tr"; break;
    case 7: tailoring = "ca"; flags = kCollateBackwardsSecondary; break;
    case 8: tailoring = "af"; break;
    case 13: tailoring = "cs"; break;
    case 14: tailoring = "hu"; break;
    case 15: tailoring = "pl"; break;
    case 17: tailoring = "ro"; break;
    default: return kErrCollationNoMatch;
  }
  out->root = kCollationBlobs[0].data;
  out->rootSize = kCollationBlobs[0].size;
  out->flags = flags;
  if (tailoring) {
    for (const auto& blob : kCollationBlobs) {
      if (std::strcmp(blob.language, tailoring) == 0) {
        out->tailoring = blob.data;
        out->tailoringSize = blob.size;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Key iterator

TCollationKeyIterator::TCollationKeyIterator(MIter<int32_t>* text, TCollationEngine* engine,
                                             TCollationEngine::CacheEntry* cache, int32_t cacheSize,
                                             TCollationRecord* recordSpace, int32_t recordCapacity,
                                             bool searchMode, int32_t limit)
    : iText(text),
      iEngine(engine),
      iCache(cache),
      iCacheSize(cacheSize > 0 ? cacheSize : 1),
      iStart(text->Position()),
      iLimit(limit),
      iSearch(searchMode),
      iRecords(recordSpace),
      iRecordCapacity(recordSpace ? recordCapacity : 0) {
  SetUp(searchMode);
}

TCollationKeyIterator::TCollationKeyIterator(const char16_t* units, int32_t length, int32_t start,
                                             TCollationEngine* engine,
                                             TCollationEngine::CacheEntry* cache, int32_t cacheSize,
                                             TCollationRecord* recordSpace, int32_t recordCapacity,
                                             bool searchMode)
    : iText(nullptr),
      iUnits(units),
      iUnitCount(length > 0 ? length : 0),
      iUnitAt(start),
      iEngine(engine),
      iCache(cache),
      iCacheSize(cacheSize > 0 ? cacheSize : 1),
      iStart(start),
      iLimit(-1),
      iSearch(searchMode),
      iRecords(recordSpace),
      iRecordCapacity(recordSpace ? recordCapacity : 0) {
  SetUp(searchMode);
}

void TCollationKeyIterator::SetUp(bool searchMode) {
  static const uint32_t kRecordMasks[6] = {0, 0xFFFF0000u, 0xFFFFFF80u, 0xFFFFFFFEu, 0xFFFFFFFEu,
                                           0xFFFFFFFEu};
  static const uint32_t kSearchMasks[6] = {0, 0xFFFF0000u, 0xFFFFFF80u, 0xFFFFFFFCu, 0xFFFFFFFCu,
                                           0xFFFFFFFCu};
  const int32_t strength = iEngine->iStrength;
  iRecordMask = searchMode ? kSearchMasks[strength] : kRecordMasks[strength];
  // Search reads its elements as they come; comparisons keep them for the
  // later levels.
  iRecordFlag = !searchMode && strength > 1;
  iUpperFirst = !searchMode && strength > 2 && (iEngine->iFlags & kCollateUpperFirst);
  iSpaceFlag = (iEngine->iFlags & kCollateSpaceNotVariable) != 0;
  if (searchMode && strength >= 4) iLevel = 5;
  if (iEngine->iCombiningClass == GetCombiningClassOf || iEngine->iCombiningClass == GetCombiningClass) {
    iClasses = NormaliseInternal::BmpCombiningClasses();
  }
  if (iEngine->iDecompose == CanonicalDecomposeCallback) {
    iPlain = NormaliseInternal::BmpNormalisationFlags();
  }
}

TCollationKeyIterator::~TCollationKeyIterator() {
  if (iRecordsOwned) WorkFree(iEngine->iAllocator, iRecords);
}

inline int32_t TCollationKeyIterator::ClassOf(int32_t code) const {
  if (code < 0x300) return 0;
  return (iClasses != nullptr && code < 0x10000) ? iClasses[code] : iEngine->iCombiningClass(code);
}

inline int32_t TCollationKeyIterator::Decompose(int32_t code, int32_t* parts) const {
  parts[0] = code;
  if (code < 0xC0) return 1;
  if (iPlain != nullptr && code < 0x10000 && !(iPlain[code] & NormaliseInternal::kHasCanonicalBit)) {
    return 1;
  }
  int32_t n = 0;
  iEngine->iDecompose(code, parts, kMaxDecomposition, &n);
  if (n > kMaxDecomposition) n = kMaxDecomposition;
  if (n < 1) {
    parts[0] = code;
    n = 1;
  }
  return n;
}

inline int32_t TCollationKeyIterator::NextChar(int32_t* code, int32_t* position) {
  if (iUnits) {
    *position = iUnitAt;
    if (iUnitAt >= iUnitCount) return KErrEnd;
    uint32_t u = iUnits[iUnitAt++];
    if (u >= 0xD800 && u < 0xDC00 && iUnitAt < iUnitCount && iUnits[iUnitAt] >= 0xDC00 &&
        iUnits[iUnitAt] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (iUnits[iUnitAt++] - 0xDC00);
    }
    *code = int32_t(u);
    iCharNext = iUnitAt;
    return 0;
  }
  *position = iText->Position();
  if (iLimit >= 0 && *position >= iLimit) return KErrEnd;
  const int32_t r = iText->Next(code);
  iCharNext = iText->Position();
  return r;
}

inline int32_t TCollationKeyIterator::ReadDecomposed(StreamChar* out) {
  if (iPartIndex == iPartCount) {
    int32_t code, position;
    int32_t r = NextChar(&code, &position);
    if (r != 0) return r;
    iCharPosition = position;
    iPartCount = Decompose(code, iParts);
    iPartIndex = 0;
  }
  out->code = iParts[iPartIndex];
  out->position = iCharPosition;
  out->next = iCharNext;
  out->offset = uint8_t(iPartIndex);
  out->last = iPartIndex == iPartCount - 1;
  ++iPartIndex;
  return 0;
}

int32_t TCollationKeyIterator::NextDecomposed(int32_t* code) {
  StreamChar c;
  int32_t r = ReadDecomposed(&c);
  if (r == 0) *code = c.code;
  return r;
}

// The character stream: a code point put back by a contraction first, then
// what is left of a reordered run, then the text.
inline __attribute__((always_inline)) int32_t TCollationKeyIterator::NextStreamChar(StreamChar* out) {
  if (iHasBack) {
    *out = iBack;
    iHasBack = false;
    return 0;
  }
  if (iRunIndex < iRunCount) {
    *out = iRun[iRunIndex++];
    return 0;
  }
  int32_t r = ReadDecomposed(out);
  if (r != 0) return r;
  if (ClassOf(out->code) == 0) {
    iLongRun = false;
    return 0;
  }
  if (iLongRun) return 0;
  return ReadRun(out);
}

// A run of non-starters that begins with *first: up to kMaxMarkRun are put
// in canonical order (stable); a longer run stays as it is.
int32_t TCollationKeyIterator::ReadRun(StreamChar* first) {
  iRunCount = 0;
  iRunIndex = 0;
  iRun[iRunCount++] = *first;
  int32_t marks = 1;
  for (;;) {
    StreamChar n;
    const int32_t r = ReadDecomposed(&n);
    if (r == KErrEnd) break;
    if (r != 0) return r;
    if (ClassOf(n.code) == 0) {
      iRun[iRunCount++] = n;  // the starter after the run
      break;
    }
    iRun[iRunCount++] = n;
    if (++marks > kMaxMarkRun) {
      iLongRun = true;
      break;
    }
  }
  if (!iLongRun) {
    for (int32_t j = 1; j < marks; ++j) {
      for (int32_t k = j; k > 0 && ClassOf(iRun[k - 1].code) > ClassOf(iRun[k].code); --k) {
        StreamChar t = iRun[k];
        iRun[k] = iRun[k - 1];
        iRun[k - 1] = t;
      }
    }
  }
  *first = iRun[iRunIndex++];
  return 0;
}

int32_t TCollationKeyIterator::NextReordered(int32_t* code) {
  StreamChar c;
  int32_t r = NextStreamChar(&c);
  if (r == 0) *code = c.code;
  return r;
}

bool TCollationKeyIterator::LookupElement(int32_t code, uint32_t* element,
                                          const TCollationEngine::Table** table) {
  return Lookup(iEngine->iTailoring, iEngine->iRoot, iCache, iCacheSize, code, element, table);
}

inline bool TCollationKeyIterator::Push(uint32_t element, const StreamChar& first, const StreamChar& last,
                                 bool lastElement) {
  if (iPendingCount == int32_t(sizeof iPending / sizeof iPending[0])) return false;
  TCollationRecord& r = iPending[iPendingCount++];
  r.element = element;
  r.position = first.position;
  r.next = last.next;
  r.offset = first.offset;
  r.flags = lastElement && last.last ? kLastOfCharacter : 0;
  r.reserved = 0;
  return true;
}

// The elements of the next character of the stream (and of the code points
// a contraction takes with it).
int32_t TCollationKeyIterator::FillPending() {
  iPendingCount = iPendingIndex = 0;
  StreamChar first;
  int32_t r = NextStreamChar(&first);
  if (r != 0) return r;
  uint32_t element = 0;
  const TCollationEngine::Table* table = nullptr;
  if (!LookupElement(first.code, &element, &table)) {
    const uint32_t c = uint32_t(first.code);
    const uint32_t base = ImplicitBase(c);
    Push(((base + (c >> 15)) << 16) | 0x1008, first, first, false);
    Push((((c & 0x7FFF) | 0x8000) << 16) | 0x0001, first, first, true);
    return 0;
  }
  if (first.code == 0x20 && iSpaceFlag && (element >> 20) < 0xFFD) element &= ~2u;
  StreamChar last = first;
  bool fromDefault = false;
  for (int guard = 0; guard < 16; ++guard) {
    const uint32_t kind = element >> 20;
    if (kind == 0xFFD) break;
    if (kind == 0xFFE) {
      const uint32_t index = element & 0xFFFFF;
      for (int32_t k = 0; k < kMaxExpansion; ++k) {
        const uint32_t offset = table->expansionOffset + 4 * (index + uint32_t(k));
        if (table->size != 0 && offset + 4 > table->size) break;
        const uint32_t v = Be32(table->data + offset);
        Push(v, first, last, (v & 1) != 0);
        if (v & 1) return 0;
      }
      break;
    }
    if (kind == 0xFFF) {
      if (fromDefault) break;  // a contraction as a default element
      const uint32_t offset = table->contractionOffset + 6 * (element & 0xFFFFF);
      if (table->size != 0 && offset + 6 > table->size) break;
      const uint32_t count = Be16(table->data + offset);
      const uint32_t fallback = Be32(table->data + offset + 2);
      StreamChar next;
      r = NextStreamChar(&next);
      if (r != 0 && r != KErrEnd) return r;
      bool matched = false;
      if (r == 0) {
        for (uint32_t k = 1; k <= count; ++k) {
          const uint32_t at = offset + 6 * k;
          if (table->size != 0 && at + 6 > table->size) break;
          if (Be16(table->data + at) == uint32_t(next.code)) {
            element = Be32(table->data + at + 2);
            last = next;
            matched = true;
            break;
          }
        }
        if (!matched) {
          iBack = next;  // goes back to the stream
          iHasBack = true;
        }
      }
      if (!matched) {
        element = fallback;
        fromDefault = true;
      }
      continue;
    }
    Push(element | 1, first, last, true);
    return 0;
  }
  iPendingCount = 0;
  return kErrCollationInvalidElement;
}

inline bool TCollationKeyIterator::Record(const TCollationRecord& record) {
  if (iRecordCount == iRecordCapacity && !GrowRecords()) return false;
  iRecords[iRecordCount++] = record;
  return true;
}

bool TCollationKeyIterator::GrowRecords() {
  const int32_t grown = iRecordCapacity < 16 ? 64 : iRecordCapacity * 2;
  if (uint32_t(grown) > 0x7FFFFFF0u / sizeof(TCollationRecord)) return false;
  auto* d = static_cast<TCollationRecord*>(
      WorkAlloc(iEngine->iAllocator, uint32_t(grown * sizeof(TCollationRecord))));
  if (d == nullptr) return false;
  if (iRecordCount) std::memcpy(d, iRecords, size_t(iRecordCount) * sizeof(TCollationRecord));
  if (iRecordsOwned) WorkFree(iEngine->iAllocator, iRecords);
  iRecords = d;
  iRecordsOwned = true;
  iRecordCapacity = grown;
  return true;
}

uint32_t TCollationKeyIterator::Tertiary(uint32_t element) const {
  uint32_t w = (element & 0x7C) >> 1;
  if (iUpperFirst && w < 25) {
    static const uint8_t kUpperFirst[13] = {0, 2, 16, 18, 20, 22, 24, 14, 4, 6, 8, 10, 12};
    if ((w & 1) == 0) w = kUpperFirst[w / 2];
  }
  return w;
}

int32_t TCollationKeyIterator::NextElement(uint32_t* weight) {
  if (iError != 0) return iError;
  const uint32_t mode = iEngine->iFlags & kCollateAlternateMask;
  const bool shifting = mode == kCollateShifted || mode == kCollateShiftedLowQuaternary;
  if (iLevel == 1) {
    for (;;) {
      if (iPendingIndex == iPendingCount) {
        const int32_t r = FillPending();
        if (r != 0) {
          if (r != KErrEnd) iError = r;
          return r;
        }
      }
      TCollationRecord e = iPending[iPendingIndex++];
      const uint32_t v = e.element;
      const uint32_t p = v >> 16;
      if (p != 0) iInVariable = (v & 2) != 0 && mode != kCollateNonIgnorable;
      if (iSearch) {
        if (iInVariable) continue;
        e.element = v & iRecordMask;
        if (e.element == 0) continue;
        iCurrent = e;
        *weight = e.element;
        return 0;
      }
      if (iInVariable && (mode == kCollateIgnoreVariable || (shifting && iEngine->iStrength <= 3))) {
        continue;  // a variable sequence that weighs nothing
      }
      const bool shifted = iInVariable && shifting;
      e.element = v & iRecordMask;
      if (shifted) e.flags |= kShifted;
      if (iRecordFlag && !Record(e)) return iError = 1;
      iCurrent = e;
      if (!shifted && p != 0) {
        *weight = p;
        return 0;
      }
    }
  }
  if (iLevel <= 4) {
    const bool backwards = iLevel == 2 && (iEngine->iFlags & kCollateBackwardsSecondary);
    while (iReplay < iRecordCount) {
      const TCollationRecord& e = iRecords[backwards ? iRecordCount - 1 - iReplay : iReplay];
      ++iReplay;
      const bool shifted = (e.flags & kShifted) != 0;
      const uint32_t v = e.element, p = v >> 16;
      uint32_t w = 0;
      if (iLevel == 2) {
        w = shifted ? 0 : (v >> 7) & 0x1FF;
      } else if (iLevel == 3) {
        w = shifted ? 0 : Tertiary(v);
      } else if (shifted) {
        w = p;
      } else if (p != 0) {
        w = shifting ? (mode == kCollateShifted ? 0xFFFF : 1) : p;
      }
      if (w != 0) {
        iCurrent = e;
        *weight = w;
        return 0;
      }
    }
    return KErrEnd;
  }
  // Level 5: the code points themselves.
  StreamChar c;
  const int32_t r = NextStreamChar(&c);
  if (r != 0) {
    if (r != KErrEnd) iError = r;
    return r;
  }
  iCurrent.element = uint32_t(c.code) | 0x40000000u;
  iCurrent.position = c.position;
  iCurrent.next = c.next;
  iCurrent.offset = c.offset;
  iCurrent.flags = c.last ? kLastOfCharacter : 0;
  *weight = iCurrent.element;
  return 0;
}

void TCollationKeyIterator::NextLevel() {
  ++iLevel;
  iReplay = 0;
  if (iLevel == 5) {
    if (iUnits) {
      iUnitAt = iStart;
    } else {
      iText->SetPosition(iStart);
    }
    iPartCount = iPartIndex = 0;
    iRunCount = iRunIndex = 0;
    iHasBack = false;
    iLongRun = false;
    iPendingCount = iPendingIndex = 0;
  }
}

void TCollationKeyIterator::CurrentPosition(TCollationPosition* start, TCollationPosition* end) const {
  start->position = iCurrent.position;
  start->offset = iCurrent.offset;
  if (iCurrent.flags & kLastOfCharacter) {
    end->position = iCurrent.next;
    end->offset = 0;
  } else {
    end->position = iCurrent.position;
    end->offset = iCurrent.offset + 1;
  }
}

// ---------------------------------------------------------------------------
// Comparison and search

// Code points of a text for the prefix pass: through its iterator, or
// straight from UTF-16 units.
struct IteratorReader {
  MIter<int32_t>* it;
  int32_t Position() const { return it->Position(); }
  int32_t Next(int32_t* code) { return it->Next(code); }
  bool SkipCommon(IteratorReader&, int32_t) { return false; }
};

struct UnitReader {
  const char16_t* units;
  int32_t length;
  int32_t at = 0;
  int32_t Position() const { return at; }
  int32_t Next(int32_t* code) {
    if (at >= length) return KErrEnd;
    uint32_t u = units[at++];
    if (u >= 0xD800 && u < 0xDC00 && at < length && units[at] >= 0xDC00 && units[at] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[at++] - 0xDC00);
    }
    *code = int32_t(u);
    return 0;
  }
  // Moves both texts over their common units up to `keep` units before the
  // first difference (on a code point boundary): true when it moved.
  bool SkipCommon(UnitReader& other, int32_t keep) {
    const int32_t n = length < other.length ? length : other.length;
    int32_t d = 0;
    while (d < n && units[d] == other.units[d]) ++d;
    int32_t to = d - keep;
    if (to <= 0) return false;
    if (units[to] >= 0xDC00 && units[to] < 0xE000) --to;  // not inside a surrogate pair
    at = other.at = to;
    return true;
  }
};

// The prefix pass and the full comparison of two texts.
struct CollationWork {
  TCollationEngine& e;
  // The base library's combining classes and decomposition flags, read
  // directly when the engine uses the library's callbacks.
  const uint8_t* classes = nullptr;
  const uint8_t* plain = nullptr;
  explicit CollationWork(TCollationEngine& engine) : e(engine) {
    if (e.iCombiningClass == GetCombiningClassOf || e.iCombiningClass == GetCombiningClass) {
      classes = NormaliseInternal::BmpCombiningClasses();
    }
    if (e.iDecompose == CanonicalDecomposeCallback) plain = NormaliseInternal::BmpNormalisationFlags();
  }

  // The canonical decomposition of a code point, as the key iterators read
  // it.
  int32_t Parts(int32_t code, int32_t* parts) {
    parts[0] = code;
    if (code < 0xC0) return 1;
    if (plain != nullptr && code < 0x10000 && !(plain[code] & NormaliseInternal::kHasCanonicalBit)) {
      return 1;
    }
    int32_t n = 0;
    e.iDecompose(code, parts, kMaxDecomposition, &n);
    if (n < 1 || n > kMaxDecomposition) {
      parts[0] = code;
      n = 1;
    }
    return n;
  }
  int32_t ClassOf(int32_t code) {
    if (code < 0x300) return 0;
    return (classes != nullptr && code < 0x10000) ? classes[code] : e.iCombiningClass(code);
  }
  bool Element(int32_t code, uint32_t* element, const TCollationEngine::Table** table = nullptr) {
    const TCollationEngine::Table* found;
    const bool listed = Lookup(e.iTailoring, e.iRoot, e.iCache, 256, code, element, &found);
    if (table) *table = found;
    return listed;
  }
  // Whether a code point of the decomposition of `code` begins a contraction.
  bool StartsContraction(int32_t code) {
    int32_t parts[18];
    const int32_t n = Parts(code, parts);
    for (int32_t i = 0; i < n; ++i) {
      uint32_t element;
      if (Element(parts[i], &element) && (element >> 20) == 0xFFF) return true;
    }
    return false;
  }
  // The first two primaries of a starter that sorts by its first element:
  // from its element when a table gives it a plain, non-variable one, else
  // from the first code point of its decomposition (a Hangul syllable from
  // its leading jamo), else its implicit weights. False when they cannot
  // be known without the full comparison.
  bool Primaries(int32_t c, uint32_t* p1, uint32_t* p2) {
    for (int step = 0; step < 2; ++step) {
      if (ClassOf(c) != 0) return false;
      uint32_t element;
      if (Element(c, &element)) {
        if ((element >> 20) >= 0xFFD || (element & 2) || (element >> 16) == 0) return false;
        *p1 = element >> 16;
        *p2 = 0;
        return true;
      }
      if (c >= 0xAC00 && c < 0xAC00 + 11172) {
        c = 0x1100 + (c - 0xAC00) / 588;
        continue;
      }
      int32_t parts[18];
      const int32_t n = Parts(c, parts);
      if (n == 1 && parts[0] == c) {
        if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
        const uint32_t u = uint32_t(c);
        *p1 = ImplicitBase(u) + (u >> 15);
        *p2 = (u & 0x7FFF) | 0x8000;
        return true;
      }
      c = parts[0];
    }
    return false;
  }

  // A place where a comparison can start over: the code point there is a
  // starter whose first element has a primary (so no variable sequence and
  // no reordered run runs across it) and begins no contraction.
  bool SafeStart(int32_t code) {
    int32_t parts[18];
    Parts(code, parts);
    if (ClassOf(parts[0]) != 0) return false;
    uint32_t element;
    const TCollationEngine::Table* table = nullptr;
    if (!Element(parts[0], &element, &table)) return true;  // implicit weights
    const uint32_t kind = element >> 20;
    if (kind == 0xFFF || kind == 0xFFD) return false;
    if (kind == 0xFFE) {
      const uint32_t offset = table->expansionOffset + 4 * (element & 0xFFFFF);
      if (table->size != 0 && offset + 4 > table->size) return false;
      element = Be32(table->data + offset);
    }
    return (element >> 16) != 0;
  }

  // The prefix pass: code points in step while they are equal, the last
  // eight remembered. At the first difference, either the first primaries
  // decide (*decided, *result), or the full comparison is to start at
  // *restartA / *restartB. Answers an error of the texts, else 0.
  template <typename Reader>
  int32_t Prefix(Reader& a, Reader& b, bool* decided, int32_t* result, int32_t* restartA,
                 int32_t* restartB) {
    const uint32_t longest = e.iRoot.longest > e.iTailoring.longest ? e.iRoot.longest : e.iTailoring.longest;
    *decided = false;
    *restartA = a.Position();
    *restartB = b.Position();
    if (longest > 8) return 0;
    struct Seen {
      int32_t positionA, positionB, code;
    } seen[8];
    int32_t count = 0;
    // A long common prefix of code units is passed over at once, but for
    // the last code points before the difference.
    const bool fromStart = !a.SkipCommon(b, 24);
    for (;;) {
      const int32_t pa = a.Position(), pb = b.Position();
      int32_t ca = -1, cb = -1;
      const int32_t ra = a.Next(&ca), rb = b.Next(&cb);
      if (ra != 0 && ra != KErrEnd) return ra;
      if (rb != 0 && rb != KErrEnd) return rb;
      if (ra == KErrEnd && rb == KErrEnd) {
        // Identical texts are equal at every level.
        *decided = true;
        *result = 0;
        return 0;
      }
      if (ra == 0 && rb == 0 && ca == cb) {
        seen[count % 8] = {pa, pb, ca};
        ++count;
        continue;
      }
      // Two starters whose first primaries differ decide at once, unless
      // what precedes begins a contraction that could take one of them.
      if (ra == 0 && rb == 0 && (count == 0 ? fromStart : !StartsContraction(seen[(count - 1) % 8].code))) {
        uint32_t a1, a2, b1, b2;
        if (Primaries(ca, &a1, &a2) && Primaries(cb, &b1, &b2)) {
          if (a1 != b1 || (a2 != b2 && a2 != 0 && b2 != 0)) {
            *decided = true;
            *result = a1 != b1 ? (a1 < b1 ? -2 : 2) : (a2 < b2 ? -2 : 2);
            return 0;
          }
        }
      }
      // Otherwise the full comparison starts a contraction's length before
      // the difference, at a place that the common prefix cannot influence
      // across (else at the start); accents compared from the end need the
      // whole text.
      if (e.iFlags & kCollateBackwardsSecondary) return 0;
      for (int32_t k = longest <= 1 ? 0 : int32_t(longest); k <= count && k <= 8; ++k) {
        bool safe = k == 0 ? (ra != 0 || SafeStart(ca)) && (rb != 0 || SafeStart(cb))
                           : SafeStart(seen[(count - k) % 8].code);
        for (int32_t q = 1; safe && q < int32_t(longest); ++q) {
          if (count - k - q < 0) {
            safe = fromStart;  // before the start of the text, or of what was remembered
            break;
          }
          safe = k + q <= 8 && !StartsContraction(seen[(count - k - q) % 8].code);
        }
        if (safe) {
          *restartA = k == 0 ? pa : seen[(count - k) % 8].positionA;
          *restartB = k == 0 ? pb : seen[(count - k) % 8].positionB;
          return 0;
        }
      }
      return 0;
    }
  }

  int32_t Full(MIter<int32_t>* a, MIter<int32_t>* b, int32_t* err) {
    TCollationRecord spaceA[kInlineRecords], spaceB[kInlineRecords];
    TCollationKeyIterator ka(a, &e, e.iCache, 256, spaceA, kInlineRecords, false);
    TCollationKeyIterator kb(b, &e, e.iCache, 256, spaceB, kInlineRecords, false);
    return Levels(ka, kb, err);
  }
  int32_t Full(const UnitReader& a, const UnitReader& b, int32_t* err);

  int32_t Levels(TCollationKeyIterator& ka, TCollationKeyIterator& kb, int32_t* err) {
    for (int32_t level = 1; level <= e.iStrength; ++level) {
      if (level > 1) {
        ka.NextLevel();
        kb.NextLevel();
      }
      for (;;) {
        uint32_t wa = 0, wb = 0;
        const int32_t ra = ka.NextElement(&wa);
        if (ra != 0 && ra != KErrEnd) {
          *err = ra;
          return 0;
        }
        const int32_t rb = kb.NextElement(&wb);
        if (rb != 0 && rb != KErrEnd) {
          *err = rb;
          return 0;
        }
        if (ra == KErrEnd && rb == KErrEnd) break;
        if (ra == KErrEnd) return -1;
        if (rb == KErrEnd) return 1;
        if (wa != wb) return wa < wb ? -2 : 2;
      }
    }
    return 0;
  }
};

int32_t CollationWork::Full(const UnitReader& a, const UnitReader& b, int32_t* err) {
  TCollationRecord spaceA[kInlineRecords], spaceB[kInlineRecords];
  TCollationKeyIterator ka(a.units, a.length, a.at, &e, e.iCache, 256, spaceA, kInlineRecords, false);
  TCollationKeyIterator kb(b.units, b.length, b.at, &e, e.iCache, 256, spaceB, kInlineRecords, false);
  return Levels(ka, kb, err);
}

// ---------------------------------------------------------------------------

TCollationEngine::TCollationEngine(int32_t strength, const TCollationTables& tables)
    : iFlags(tables.flags), iStrength(1) {
  SetStrength(strength);
  LoadHeader(tables.root, tables.rootSize, &iRoot);
  LoadHeader(tables.tailoring, tables.tailoringSize, &iTailoring);
  iDefaultRoot = tables.root;
  // No code point may match an empty slot: slot k holds a code point whose
  // low byte is not k.
  for (int i = 0; i < 256; ++i) iCache[i] = {(i + 1) & 0xFF, 0, nullptr};
}

void TCollationEngine::SetStrength(int32_t strength) {
  iStrength = strength < 1 ? 1 : strength > 5 ? 5 : strength;
}

int32_t TCollationEngine::Compare(int32_t* err, MIter<int32_t>* text1, MIter<int32_t>* text2) {
  CollationWork w(*this);
  const int32_t p1 = text1->Position(), p2 = text2->Position();
  text1->SetPosition(0);
  text2->SetPosition(0);
  IteratorReader a{text1}, b{text2};
  bool decided;
  int32_t r = 0, restart1, restart2;
  int32_t e = w.Prefix(a, b, &decided, &r, &restart1, &restart2);
  if (e == 0 && !decided) {
    text1->SetPosition(restart1);
    text2->SetPosition(restart2);
    r = w.Full(text1, text2, &e);
  }
  text1->SetPosition(p1);
  text2->SetPosition(p2);
  if (err) *err = e;
  return e ? 0 : r;
}

int32_t TCollationEngine::CompareStrings(int32_t* err, const char16_t* units1, int32_t length1,
                                         const char16_t* units2, int32_t length2) {
  // No units is the empty text: the key iterator reads units through a
  // pointer it takes as "read from the text iterator" when null.
  static const char16_t kNoUnits[1] = {0};
  length1 = units1 && length1 > 0 ? length1 : 0;
  length2 = units2 && length2 > 0 ? length2 : 0;
  if (!units1) units1 = kNoUnits;
  if (!units2) units2 = kNoUnits;
  CollationWork w(*this);
  UnitReader a{units1, length1}, b{units2, length2};
  bool decided;
  int32_t r = 0, restart1, restart2;
  int32_t e = w.Prefix(a, b, &decided, &r, &restart1, &restart2);
  if (e == 0 && !decided) {
    a.at = restart1;
    b.at = restart2;
    r = w.Full(a, b, &e);
  }
  if (err) *err = e;
  return e ? 0 : r;
}

int32_t TCollationEngine::Find(TCollationPosition* start, TCollationPosition* end,
                               MIter<int32_t>* text, MIter<int32_t>* pattern) {
  const int32_t from = text->Position();
  const int32_t saved = pattern->Position();
  pattern->SetPosition(0);
  const int32_t r = iStrength > 3 ? FindAllLevels(start, end, text, pattern)
                                  : FindPrimary(start, end, text, pattern);
  text->SetPosition(from);
  pattern->SetPosition(saved);
  return r;
}

int32_t TCollationEngine::FindInStrings(TCollationPosition* start, TCollationPosition* end,
                                        const char16_t* textUnits, int32_t textLength,
                                        const char16_t* patternUnits, int32_t patternLength) {
  TTextIterator t(textUnits, textLength > 0 ? textLength : 0);
  TTextIterator p(patternUnits, patternLength > 0 ? patternLength : 0);
  return Find(start, end, &t, &p);
}

namespace {

// One text element in a search window, with where it lies.
struct WindowEntry {
  uint32_t value;
  TCollationPosition start, end;
};

// The pattern's values as a search reads them (masked elements, or code
// points at the identical level) and a ring of the last as many values of
// the text, with where they lie (on the allocator beyond 32).
class SearchWindow {
 public:
  explicit SearchWindow(MAllocator* allocator) : iAllocator(allocator), wanted(allocator, iPatternSpace, 32) {}
  ~SearchWindow() {
    if (iRing != iRingSpace) WorkFree(iAllocator, iRing);
  }
  SearchWindow(const SearchWindow&) = delete;
  SearchWindow& operator=(const SearchWindow&) = delete;

  // Reads the pattern through a key iterator in search mode: 0, or an
  // error.
  int32_t Load(TCollationEngine* engine, TCollationEngine::CacheEntry* cache, MIter<int32_t>* text) {
    TCollationKeyIterator pattern(text, engine, cache, 256, nullptr, 0, true);
    for (;;) {
      uint32_t v;
      const int32_t r = pattern.NextElement(&v);
      if (r == KErrEnd) break;
      if (r != 0) return r;
      if (!wanted.Push(v)) return 1;
    }
    m = wanted.Count();
    if (m > 32) {
      iRing = static_cast<WindowEntry*>(WorkAlloc(iAllocator, uint32_t(m) * sizeof(WindowEntry)));
      if (iRing == nullptr) return 1;
    }
    return 0;
  }
  // Takes the text's next value into the ring: 0, KErrEnd or an error.
  int32_t Take(TCollationKeyIterator* text) {
    uint32_t v;
    const int32_t r = text->NextElement(&v);
    if (r != 0) return r;
    WindowEntry& slot = iRing[seen % m];
    slot.value = v;
    text->CurrentPosition(&slot.start, &slot.end);
    ++seen;
    return 0;
  }
  // The k-th of the last m text values, oldest first.
  const WindowEntry& At(int32_t k) const { return iRing[(seen - m + k) % m]; }
  // Where the last m values lie: from the first place to the last end
  // (marks put in canonical order can stand in the text in another order
  // than their values).
  void Span(TCollationPosition* start, TCollationPosition* end) const {
    auto before = [](const TCollationPosition& a, const TCollationPosition& b) {
      return a.position < b.position || (a.position == b.position && a.offset < b.offset);
    };
    *start = At(0).start;
    *end = At(m - 1).end;
    for (int32_t k = 0; k < m; ++k) {
      if (before(At(k).start, *start)) *start = At(k).start;
      if (before(*end, At(k).end)) *end = At(k).end;
    }
  }

 private:
  MAllocator* iAllocator;
  uint32_t iPatternSpace[32];
  WindowEntry iRingSpace[32];
  WindowEntry* iRing = iRingSpace;

 public:
  WorkArray<uint32_t> wanted;
  int32_t m = 0;
  int64_t seen = 0;
};

}  // namespace

int32_t TCollationEngine::FindPrimary(TCollationPosition* start, TCollationPosition* end,
                                      MIter<int32_t>* text, MIter<int32_t>* pattern) {
  start->position = end->position = text->Position();
  start->offset = end->offset = 0;
  SearchWindow w(iAllocator);
  if (const int32_t r = w.Load(this, iCache, pattern)) return r;
  if (w.m == 0) return 0;
  TCollationKeyIterator keys(text, this, iCache, 256, nullptr, 0, true);
  for (;;) {
    const int32_t r = w.Take(&keys);
    if (r != 0) return r == KErrEnd ? kErrCollationNoMatch : r;
    // Compared when the pattern's last element comes by.
    if (w.At(w.m - 1).value != w.wanted[w.m - 1] || w.seen < w.m) continue;
    int32_t k = 0;
    while (k < w.m && w.At(k).value == w.wanted[k]) ++k;
    if (k == w.m) {
      w.Span(start, end);
      return 0;
    }
  }
}

int32_t TCollationEngine::FindAllLevels(TCollationPosition* start, TCollationPosition* end,
                                        MIter<int32_t>* text, MIter<int32_t>* pattern) {
  start->position = end->position = text->Position();
  start->offset = end->offset = 0;
  SearchWindow w(iAllocator);
  if (const int32_t r = w.Load(this, iCache, pattern)) return r;
  if (w.m == 0) return 0;
  TCollationKeyIterator keys(text, this, iCache, 256, nullptr, 0, true);
  // Values to read before the window (the last m values) is compared again.
  for (int32_t shift = w.m;;) {
    for (; shift > 0; --shift) {
      const int32_t r = w.Take(&keys);
      if (r != 0) return r == KErrEnd ? kErrCollationNoMatch : r;
    }
    // The pattern from its end against the window.
    int32_t j = w.m - 1;
    while (j >= 0 && w.At(j).value == w.wanted[j]) --j;
    if (j < 0) {
      w.Span(start, end);
      return 0;
    }
    // Move the window so that the mismatching value meets its nearest
    // earlier place in the pattern (past it when there is none).
    const uint32_t bad = w.At(j).value;
    int32_t k = j - 1;
    while (k >= 0 && w.wanted[k] != bad) --k;
    shift = j - k;
  }
}

TCollator::TCollator(int32_t strength, const TCollationTables& tables)
    : TCollationEngine(strength, tables) {
  SetCallbacks(GetAllocator(), CanonicalDecomposeCallback, GetCombiningClassOf, tables.root);
}

void TCollator::SetCallbacks(MAllocator* allocator, TDecomposeCallback decompose,
                             TCombiningClassCallback combiningClass, const uint8_t* root) {
  iAllocator = allocator;
  iDecompose = decompose ? decompose : IdentityDecomposeCallback;
  iCombiningClass = combiningClass ? combiningClass : ZeroCombiningClassCallback;
  if (root == nullptr || iRoot.data == nullptr) {
    LoadHeader(kCollationBlobs[0].data, kCollationBlobs[0].size, &iRoot);
  }
  iDefaultRoot = iRoot.data;
  for (int i = 0; i < 256; ++i) iCache[i] = {(i + 1) & 0xFF, 0, nullptr};
}

}  // namespace VornBase
