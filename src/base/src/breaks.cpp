// Boundary analysis: class look-up, clusters, the pair rules and the word
// and sentence state machines. The boundaries of the whole text are found
// once, on first use, and then answered by binary search.
#include <cstring>
#include <initializer_list>

#include "unicode_tables.h"
#include "vornbase/alloc.h"
#include "vornbase/breaks.h"
#include "vornbase/unicode.h"

namespace VornBase {
namespace {

using namespace UnicodeData;

constexpr uint32_t kAny = 0xFFFFFFFFu;
constexpr int32_t kMaxCluster = 12;

constexpr uint32_t Bits(std::initializer_list<int> classes) {
  uint32_t m = 0;
  for (int c : classes) m |= 1u << c;
  return m;
}

struct StateRecord {
  uint8_t state;
  uint32_t mask;
  uint8_t next;
  uint8_t action;  // bit 0 break, bit 1 pending break, bit 2 drop pending
};

const StateRecord kWordStates[] = {
    {0, Bits({9}), 1, 1},      {0, Bits({10}), 2, 1},     {0, Bits({14}), 3, 1},
    {0, Bits({15}), 6, 1},     {0, Bits({6}), 7, 1},      {0, kAny, 0, 1},
    {1, Bits({3, 9}), 1, 0},   {1, Bits({15}), 6, 0},     {1, kAny, 0, 1},
    {2, Bits({3, 10}), 2, 0},  {2, Bits({15}), 6, 0},     {2, Bits({11, 13}), 4, 2},
    {2, Bits({14}), 3, 0},     {2, kAny, 0, 1},           {3, Bits({3, 14}), 3, 0},
    {3, Bits({15}), 6, 0},     {3, Bits({12, 13}), 5, 2}, {3, Bits({10}), 2, 0},
    {3, kAny, 0, 1},           {4, Bits({10}), 2, 4},     {4, Bits({3}), 4, 0},
    {4, kAny, 0, 1},           {5, Bits({14}), 3, 4},     {5, Bits({3}), 5, 0},
    {5, kAny, 0, 1},           {6, Bits({3, 15}), 6, 0},  {6, Bits({10}), 2, 4},
    {6, Bits({14}), 3, 4},     {6, kAny, 0, 1},           {7, Bits({7}), 8, 0},
    {7, kAny, 0, 1},           {8, kAny, 0, 1},
};

constexpr uint32_t kFive = Bits({9, 13, 15, 17, 18});
constexpr uint32_t kParagraph = Bits({6, 7, 8});

const StateRecord kSentenceStates[] = {
    {0, Bits({14}), 1, 0},  {0, Bits({16}), 7, 0},  {0, Bits({11}), 12, 0}, {0, kAny, 0, 0},
    {1, Bits({17}), 2, 0},  {1, Bits({9}), 3, 0},   {1, kFive, 5, 0},       {1, Bits({14, 16}), 4, 0},
    {1, kParagraph, 11, 0}, {1, Bits({10}), 6, 0},  {1, Bits({11}), 12, 0}, {1, kAny, 0, 1},
    {2, Bits({17}), 2, 0},  {2, Bits({9}), 3, 0},   {2, kFive, 5, 0},       {2, Bits({14, 16}), 4, 0},
    {2, kParagraph, 11, 0}, {2, Bits({10}), 6, 0},  {2, kAny, 0, 1},        {3, Bits({9}), 3, 0},
    {3, kFive, 5, 0},       {3, Bits({14, 16}), 4, 0}, {3, kParagraph, 11, 0}, {3, Bits({10}), 6, 0},
    {3, kAny, 0, 1},        {5, Bits({10}), 6, 0},  {5, kFive, 5, 0},       {5, kAny, 0, 1},
    {6, kAny, 0, 0},        {7, Bits({17}), 8, 0},  {7, Bits({9}), 9, 0},   {7, kParagraph, 11, 0},
    {7, kAny, 0, 1},        {8, Bits({17}), 8, 0},  {8, Bits({9}), 9, 0},   {8, kParagraph, 11, 0},
    {8, kAny, 0, 1},        {9, Bits({9}), 9, 0},   {9, Bits({14, 15, 16}), 10, 0},
    {9, kParagraph, 11, 0}, {9, kAny, 0, 1},        {10, kAny, 0, 1},       {11, kAny, 0, 1},
    {12, Bits({14}), 1, 0}, {12, kAny, 0, 0},
};
static_assert(sizeof(kWordStates) / sizeof(kWordStates[0]) == 32);
static_assert(sizeof(kSentenceStates) / sizeof(kSentenceStates[0]) == 45);

// Break and no-break rows, indexed by the class before; bit c is the class
// after.
const uint32_t kLineBreak[30] = {
    0x2,        0xffffffff, 0x1062c052, 0x1060c052, 0x30634056, 0x2,        0x2,
    0x30674056, 0x2,        0x2,        0x3067c056, 0x2,        0x3066c056, 0x3064c056,
    0x1064c006, 0x3067c056, 0x10604056, 0x1060c056, 0x3063c056, 0x3067c056, 0x3067c056,
    0x2,        0x3067c056, 0xff7fffff, 0xffffffff, 0xffffffff, 0x2,        0x2,
    0x3067c056, 0x3067c056,
};
const uint32_t kLineNoBreak[30] = {
    0,        0,        0x803880, 0x803880, 0x803880, 0,        0xfffffff7, 0x803c80,
    0x8038c0, 0x803880, 0x803880, 0x803880, 0x803880, 0x803880, 0x803880, 0x803880,
    0x803880, 0x803880, 0x803880, 0x803880, 0x803880, 0x803880, 0xc03880, 0x800000,
    0,        0,        0,        0,        0,        0x803880,
};
const uint32_t kGraphemeBreak[16] = {
    0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0,          0xffffff7f,
    0xffffffff, 0xffffffff, 0xffffb9ff, 0xfffff9ff, 0xffffc1ff, 0xffffc9ff, 0xffffd9ff,
    0xfffff9ff, 0xfffff9ff,
};
const uint32_t kNoRows[30] = {};

// The rule descriptor of a kind.
struct Descriptor {
  const BreakRange* ranges;
  int32_t rangeCount;
  int32_t defaultClass;
  const uint32_t* breakRows;
  const uint32_t* noBreakRows;
  int32_t classCount;
  const StateRecord* states;
  int32_t stateCount;
};

const Descriptor kDescriptors[4] = {
    {kGraphemeRanges, CountOf(kGraphemeRanges), 15, kGraphemeBreak, kNoRows, 16, nullptr, 0},
    {kWordRanges, CountOf(kWordRanges), 16, nullptr, nullptr, 17, kWordStates,
     CountOf(kWordStates)},
    {nullptr, 0, 29, kLineBreak, kLineNoBreak, 30, nullptr, 0},
    {nullptr, 0, 18, nullptr, nullptr, 19, kSentenceStates, CountOf(kSentenceStates)},
};

int32_t RangeClass(const BreakRange* ranges, int32_t count, int32_t code, int32_t fallback) {
  int32_t lo = 0, hi = count;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (ranges[mid].end <= code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < count ? ranges[lo].cls : fallback;
}

int32_t SentenceClass(int32_t code) {
  int32_t lo = 0, hi = CountOf(kSentencePairs);
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (kSentencePairs[mid].code < code) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < CountOf(kSentencePairs) && kSentencePairs[lo].code == code) return kSentencePairs[lo].cls;
  uint32_t category = GetCharCategory(code);
  if (category & (kCategoryLu | kCategoryLt)) return 11;
  if (category & kCategoryLl) return 10;
  if (category & (kCategoryLm | kCategoryLo | kCategoryNl)) return 12;
  if (category & kCategoryNd) return 13;
  if (category & (kCategoryMn | kCategoryMc | kCategoryMe | kCategoryCf)) return 3;
  if (category & (kCategoryPe | kCategoryPi | kCategoryPf | kCategoryPo)) return 17;
  return 18;
}

// A growable int32 array on the engine heap.
struct IntArray {
  int32_t* data = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  ~IntArray() { VornBase::Free(data); }
  bool Push(int32_t v) {
    if (count == capacity) {
      int32_t grown = capacity < 16 ? 16 : capacity * 2;
      if (grown <= capacity || uint32_t(grown) > 0x7FFFFFFFu / 4) return false;
      int32_t* d = static_cast<int32_t*>(VornBase::Alloc(uint32_t(grown) * 4));
      if (d == nullptr) return false;
      if (count) std::memcpy(d, data, size_t(count) * 4);
      VornBase::Free(data);
      data = d;
      capacity = grown;
    }
    data[count++] = v;
    return true;
  }
  bool Reserve(int32_t n) {
    if (n <= capacity) return true;
    if (n <= 0 || uint32_t(n) > 0x7FFFFFFFu / 4) return false;
    int32_t* d = static_cast<int32_t*>(VornBase::Alloc(uint32_t(n) * 4));
    if (d == nullptr) return false;
    if (count) std::memcpy(d, data, size_t(count) * 4);
    VornBase::Free(data);
    data = d;
    capacity = n;
    return true;
  }
  int32_t* Release() {
    int32_t* d = data;
    data = nullptr;
    return d;
  }
};

}  // namespace

TBreakIterator::TBreakIterator(MIter<int32_t>* iterator, int32_t kind, MBreakDictionary* hook,
                               uint32_t options)
    : iKind(kind >= 0 && kind <= 3 ? kind : kBreakGrapheme),
      iOptions(options),
      iIterator(iterator),
      iHook(hook) {
  // The one-entry class cache starts out holding -1, which any text value
  // outside Unicode maps to the default class.
  iCacheCode = -1;
  iCacheClass = kDescriptors[iKind].defaultClass;
}

TBreakIterator::~TBreakIterator() { VornBase::Free(iBoundaries); }

int32_t TBreakIterator::ClassOf(int32_t code) {
  if (code == iCacheCode) return iCacheClass;
  const Descriptor& d = kDescriptors[iKind];
  int32_t cls;
  if (code < 0 || code > 0xFFFF) {
    cls = d.defaultClass;
  } else if (iKind == kBreakLine) {
    if ((iOptions & kBreakNoBreakSpaceBreaks) && code == 0xA0) {
      cls = 5;
    } else {
      cls = kLineBlocks[kLineIndex[code >> 8] + (code & 0xFF)];
      if ((iOptions & kBreakIdeographsAsLetters) && (cls == 4 || cls == 10)) cls = 17;
    }
  } else if (iKind == kBreakSentence) {
    cls = SentenceClass(code);
  } else {
    cls = RangeClass(d.ranges, d.rangeCount, code, d.defaultClass);
    if (iKind == kBreakWord) {
      if ((iOptions & kBreakHyphensJoinWords) &&
          (code == 0x2D || code == 0x2010 || code == 0x2011 || code == 0x58A || code == 0x30A0)) {
        cls = 11;
      }
      if ((iOptions & kBreakFullStopSeparates) && code == 0x2E) cls = 16;
    }
  }
  iCacheCode = code;
  iCacheClass = cls;
  return cls;
}

int32_t TBreakIterator::FindPairRule(int32_t state, int32_t cls, int32_t* next,
                                     int32_t* action) const {
  const Descriptor& d = kDescriptors[iKind];
  *next = 0;
  *action = 0;
  for (int32_t i = 0; i < d.stateCount; ++i) {
    const StateRecord& r = d.states[i];
    if (r.state == state && cls >= 0 && cls < 32 && (r.mask >> cls) & 1) {
      *next = r.next;
      *action = r.action;
      break;
    }
  }
  return *action;
}

bool TBreakIterator::Load() {
  if (iBoundaryCount >= 0) return true;
  if (iIterator == nullptr) return false;
  const Descriptor& d = kDescriptors[iKind];
  int32_t length = iIterator->Length();
  int32_t saved = iIterator->Position();
  // Clusters: a character with the class-3 characters after it (at most 12
  // in all) takes the first one's class; a space followed by marks counts as
  // class 4; marks with no character before them keep class 3 at the start
  // of the text and otherwise belong to what precedes them.
  IntArray starts, classes;
  IntArray bounds;
  const bool pairs = d.states == nullptr;
  if (length > 0 && length < 0x1000000) {
    // One allocation each for the usual case: at most a cluster per unit;
    // boundaries of the pair kinds are found at once and grow as needed.
    if (pairs) {
      bounds.Reserve(length / 4 + 16);
    } else {
      starts.Reserve(length + 1);
      classes.Reserve(length + 1);
      bounds.Reserve(length + 2);
    }
  }
  bool ok = bounds.Push(0);
  iIterator->SetPosition(0);
  // Pair kinds: each finished cluster is tested against the one before it
  // (spaces are skipped for line breaks and allow a break after them).
  int32_t before = 0, clusterCount = 0;
  bool spaces = false;
  const bool line = iKind == kBreakLine;
  auto pair = [&](int32_t start, int32_t after) -> bool {
    ++clusterCount;
    if (line && after == 5) {
      spaces = true;
      return true;
    }
    bool result = true;
    if (start > 0) {
      bool brk;
      if ((d.noBreakRows[before] >> after) & 1) {
        brk = false;
      } else if (spaces) {
        brk = true;
      } else {
        brk = (d.breakRows[before] >> after) & 1;
      }
      if (brk) result = bounds.Push(start);
    }
    before = after;
    spaces = false;
    return result;
  };
  int32_t clusterStart = -1, clusterClass = 0, clusterSize = 0, previousClass = 0;
  auto flush = [&]() -> bool {
    if (clusterStart < 0) return true;
    bool done = pairs ? pair(clusterStart, clusterClass)
                      : (starts.Push(clusterStart) && classes.Push(clusterClass));
    previousClass = clusterClass;
    clusterStart = -1;
    return done;
  };
  // UTF-16 text is read directly; other iterators through their interface.
  TTextIterator* text = dynamic_cast<TTextIterator*>(iIterator);
  const char16_t* units = text ? text->iStart : nullptr;
  const int32_t unitCount = text ? int32_t(text->iEnd - text->iStart) : 0;
  const bool plainLine = line && !(iOptions & kBreakIdeographsAsLetters);
  int32_t at = 0;
  while (ok) {
    int32_t position, code = 0;
    if (units) {
      if (at >= unitCount) break;
      position = at;
      code = units[at++];
      if (code >= 0xD800 && code < 0xDC00 && at < unitCount && units[at] >= 0xDC00 &&
          units[at] < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (units[at++] - 0xDC00);
      }
    } else {
      position = iIterator->Position();
      if (iIterator->Next(&code) != 0) break;
    }
    int32_t cls = (plainLine && uint32_t(code) < 0x10000 && code != 0xA0)
                      ? kLineBlocks[kLineIndex[code >> 8] + (code & 0xFF)]
                      : ClassOf(code);
    if (cls == 3 && clusterStart >= 0 && clusterSize < kMaxCluster) {
      if (clusterClass == 5 && clusterSize == 1) clusterClass = 4;
      ++clusterSize;
      continue;
    }
    if (cls == 3 && clusterStart >= 0) {
      // Past the cluster limit: a merged sequence, no boundary before it.
      clusterSize = 1;
      continue;
    }
    if (!(ok = flush())) break;
    if (cls == 3 && (pairs ? clusterCount : starts.count) > 0) cls = previousClass;
    clusterStart = position;
    clusterClass = cls;
    clusterSize = 1;
  }
  ok = ok && flush();
  iIterator->SetPosition(saved);

  if (!pairs && ok) {
    int32_t state = 0, pending = -1;
    auto last = [&]() { return bounds.data[bounds.count - 1]; };
    for (int32_t k = 0; k < starts.count && ok; ++k) {
      int32_t q = starts.data[k];
      int32_t cls = classes.data[k];
      for (;;) {
        int32_t next, action;
        FindPairRule(state, cls, &next, &action);
        if (action & 4) pending = -1;
        if ((action & 3) && pending >= 0) {
          if (pending > last()) ok = ok && bounds.Push(pending);
          pending = -1;
        }
        if ((action & 1) && q > last()) ok = ok && bounds.Push(q);
        if (action & 2) pending = q;
        if (state != 0 && next == 0) {
          state = 0;  // the same character again, in state 0
          continue;
        }
        state = next;
        break;
      }
    }
    if (ok && pending > last()) ok = bounds.Push(pending);
  }
  if (ok && length > bounds.data[bounds.count - 1]) ok = bounds.Push(length);
  if (!ok) return false;
  iBoundaries = bounds.Release();
  iBoundaryCount = bounds.count;
  return true;
}

int32_t TBreakIterator::First() {
  iPosition = 0;
  if (iIterator) iIterator->SetPosition(0);
  return 0;
}

int32_t TBreakIterator::Last() {
  iPosition = iIterator ? iIterator->Length() : 0;
  if (iIterator) iIterator->SetPosition(iPosition);
  return iPosition;
}

int32_t TBreakIterator::SetPosition(int32_t position) {
  if (iIterator == nullptr) return 8;
  int32_t err = iIterator->SetPosition(position);
  if (err == 0) iPosition = position;
  return err;
}

int32_t TBreakIterator::Following(int32_t position) {
  if (!Load()) return kNoBoundary;
  // Stepping on from the boundary answered last needs no search.
  if (iHint + 1 < iBoundaryCount && iBoundaries[iHint] <= position &&
      position < iBoundaries[iHint + 1]) {
    ++iHint;
    iPosition = iBoundaries[iHint];
    return iPosition;
  }
  int32_t lo = 0, hi = iBoundaryCount;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (iBoundaries[mid] <= position) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= iBoundaryCount) return kNoBoundary;
  iHint = lo;
  iPosition = iBoundaries[lo];
  return iPosition;
}

int32_t TBreakIterator::Preceding(int32_t position) {
  if (!Load()) return kNoBoundary;
  int32_t lo = 0, hi = iBoundaryCount;
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (iBoundaries[mid] < position) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return kNoBoundary;
  iHint = lo - 1;
  iPosition = iBoundaries[lo - 1];
  return iPosition;
}

namespace {

// Next beyond the usual step. Kept apart (and local to this file) so that
// the usual step needs no set-up for calls.
__attribute__((noinline)) int32_t NextBoundaries(TBreakIterator* it, int32_t n) {
  if (n < 1) return kNoBoundary;
  int32_t result = kNoBoundary;
  for (int32_t i = 0; i < n; ++i) {
    result = it->Following(it->Current());
    if (result == kNoBoundary) return kNoBoundary;
  }
  return result;
}

}  // namespace

int32_t TBreakIterator::Next(int32_t n) {
  // The usual step: from the boundary answered last to the one after it.
  if (n == 1 && iBoundaryCount >= 0 && iHint + 1 < iBoundaryCount &&
      iBoundaries[iHint] <= iPosition && iPosition < iBoundaries[iHint + 1]) {
    iPosition = iBoundaries[++iHint];
    return iPosition;
  }
  return NextBoundaries(this, n);
}

int32_t TBreakIterator::Previous(int32_t n) {
  if (n < 1) return kNoBoundary;
  int32_t result = kNoBoundary;
  for (int32_t i = 0; i < n; ++i) {
    result = Preceding(iPosition);
    if (result == kNoBoundary) return kNoBoundary;
  }
  return result;
}

namespace {

bool IsAlphabetic(char16_t u) {
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0xBC && u <= 0x24F) ||
         (u >= 0x386 && u <= 0x3F3) || (u >= 0x400 && u <= 0x47F) ||
         (u >= 0x5D0 && u <= 0x5F2) || (u >= 0x621 && u <= 0x64A);
}

}  // namespace

// Scanning back from the end over trailing spaces: the start of the last
// run of letters, or the last ideograph (each ideograph is a word of its
// own); kNoBoundary when the text ends with another character or holds only
// spaces.
int32_t FindLastWordStart(const char16_t* units, int32_t count, uint32_t options) {
  int32_t i = count - 1;
  while (i >= 0 && units[i] == 0x20) --i;
  if (i < 0) return kNoBoundary;
  auto kind = [&](char16_t u) {
    if (u >= 0x3400 && u <= 0xA3A5) return (options & 2) ? 1 : 2;
    return IsAlphabetic(u) ? 1 : 0;
  };
  int32_t k = kind(units[i]);
  if (k == 0) return kNoBoundary;
  if (k == 2) return i;
  while (i > 0 && kind(units[i - 1]) == 1) --i;
  return i;
}

int32_t FindLastCategoryBreak(const char16_t* units, int32_t count) {
  const uint32_t kPunctuation =
      kCategoryPc | kCategoryPd | kCategoryPi | kCategoryPf | kCategoryPo;
  const uint32_t kLetter = kCategoryLu | kCategoryLl | kCategoryLt | kCategoryLm | kCategoryLo;
  const uint32_t kNumber = kCategoryNd | kCategoryNl | kCategoryNo;
  for (int32_t i = count - 1; i > 0; --i) {
    uint32_t before = GetCharCategory(units[i - 1]);
    uint32_t after = GetCharCategory(units[i]);
    if ((before & kPunctuation) && (after & (kLetter | kNumber))) return i;
    if (!(before & kCategorySc) && (after & kCategorySc)) return i;
    if ((before & (kCategoryLl | kNumber)) && (after & (kCategoryLu | kCategoryLt))) return i;
  }
  return kNoBoundary;
}

}  // namespace VornBase
