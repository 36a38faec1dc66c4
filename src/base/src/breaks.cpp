// Boundary analysis: class look-up, clusters, the pair rules and the word
// and sentence state machines, each query worked out from the text around
// its position.
//
// Clusters. A character and the extending characters (class 3) after it
// form a cluster with the character's class; a space followed by extending
// characters counts as an ideograph (line kind). So no boundary ever falls
// before an extending character, and the cluster around any position is
// found by stepping back over extending characters to their base.
//
// Pair kinds (grapheme clusters, lines). A boundary before a cluster is
// decided by its class and the class of the cluster before it: forbidden
// when the no-break row says so, else allowed after spaces (line kind: the
// spaces attach to the left and are passed over) or when the break row
// says so. Following and Preceding walk cluster by cluster from the
// position and test each place.
//
// State kinds (words, sentences). The state machines carry context across
// many characters, so a query first steps back to a place where the
// machine is known to stand in its start state and runs it forwards from
// there up to the position: for words a pair the break row marks as a
// certain break (the machine breaks there whatever came before), for
// sentences the place after a lower-case letter (the machine is in its
// start state after one; the sentence break rows mark paragraph ends as
// certain breaks, which the machine does not take in its start state).
//
// Dictionary. With a hook installed, runs of the dictionary class (Thai,
// Lao, ...) are handed to it in windows of up to 64 units on each side of
// the position and it answers the boundaries inside them.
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

constexpr StateRecord kWordStates[] = {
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

constexpr StateRecord kSentenceStates[] = {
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

// The records are grouped by state: where each state's records begin (the
// search for a record starts there).
constexpr int32_t kMaxStates = 16;
struct StateIndex {
  uint8_t first[kMaxStates + 1] = {};
};
template <size_t N>
constexpr StateIndex IndexStates(const StateRecord (&records)[N]) {
  StateIndex index;
  for (int32_t state = 0; state <= kMaxStates; ++state) {
    size_t i = 0;
    while (i < N && records[i].state < state) ++i;
    index.first[state] = uint8_t(i);
  }
  return index;
}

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
const uint32_t kWordBreak[17] = {
    0,          0xffffffff, 0xffffd7fb, 0,          0,          0,          0xffffff7f,
    0xffffffff, 0xffffffff, 0xffff7dff, 0xffff13ff, 0xfffffbff, 0xffffbfff, 0xffffbbff,
    0xffff0bff, 0xffff39ff, 0xffffffff,
};
const uint32_t kSentenceBreak[19] = {
    0, 0xffffffff, 0, 0, 0, 0, 0xffffff7f, 0xffffffff, 0xffffffff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
const uint32_t kNoRows[30] = {};

constexpr StateIndex kWordIndex = IndexStates(kWordStates);
constexpr StateIndex kSentenceIndex = IndexStates(kSentenceStates);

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
  const StateIndex* index;
};

const Descriptor kDescriptors[4] = {
    {kGraphemeRanges, CountOf(kGraphemeRanges), 15, kGraphemeBreak, kNoRows, 16, nullptr, 0, nullptr},
    {kWordRanges, CountOf(kWordRanges), 16, kWordBreak, kNoRows, 17, kWordStates,
     CountOf(kWordStates), &kWordIndex},
    {nullptr, 0, 29, kLineBreak, kLineNoBreak, 30, nullptr, 0, nullptr},
    {nullptr, 0, 18, kSentenceBreak, kNoRows, 19, kSentenceStates, CountOf(kSentenceStates),
     &kSentenceIndex},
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

bool IsLineSpace(int32_t kind, int32_t cls) { return kind == kBreakLine && cls == 5; }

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
  if (iterator != nullptr) {
    iLength = iterator->Length();
    // UTF-16 text is read directly; other iterators through their interface.
    if (auto* text = dynamic_cast<TTextIterator*>(iterator)) iUnits = text->iStart;
  }
}

TBreakIterator::~TBreakIterator() = default;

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
  if (d.states == nullptr || state < 0 || state >= kMaxStates || cls < 0 || cls >= 32) return 0;
  for (int32_t i = d.index->first[state]; i < d.index->first[state + 1]; ++i) {
    const StateRecord& r = d.states[i];
    if ((r.mask >> cls) & 1) {
      *next = r.next;
      *action = r.action;
      break;
    }
  }
  return *action;
}

// ---------------------------------------------------------------------------
// Reading the text

// The code point at a position and the position after it; -1 at the end.
inline int32_t TBreakIterator::CodeAt(int32_t position, int32_t* next) {
  if (position < 0 || position >= iLength) return -1;
  if (iUnits) {
    uint32_t u = iUnits[position++];
    if (u >= 0xD800 && u < 0xDC00 && position < iLength && iUnits[position] >= 0xDC00 &&
        iUnits[position] < 0xE000) {
      u = 0x10000 + ((u - 0xD800) << 10) + (iUnits[position++] - 0xDC00);
    }
    *next = position;
    return int32_t(u);
  }
  int32_t code = 0;
  if (iIterator->SetPosition(position) != 0 || iIterator->Next(&code) != 0) return -1;
  *next = iIterator->Position();
  // Values outside Unicode take the default class, as code points above the
  // BMP do; -1 is kept for the end of the text.
  return code < 0 ? 0x110000 : code;
}

// The code point before a position and its position; -1 at the start.
inline int32_t TBreakIterator::CodeBefore(int32_t position, int32_t* start) {
  if (position <= 0 || position > iLength) return -1;
  if (iUnits) {
    uint32_t u = iUnits[--position];
    if (u >= 0xDC00 && u < 0xE000 && position > 0 && iUnits[position - 1] >= 0xD800 &&
        iUnits[position - 1] < 0xDC00) {
      u = 0x10000 + ((iUnits[position - 1] - 0xD800) << 10) + (u - 0xDC00);
      --position;
    }
    *start = position;
    return int32_t(u);
  }
  int32_t code = 0;
  if (iIterator->SetPosition(position) != 0 || iIterator->Previous(&code) != 0) return -1;
  *start = iIterator->Position();
  return code < 0 ? 0x110000 : code;
}

inline int32_t TBreakIterator::CodeClassAt(int32_t position, int32_t* next) {
  // Walking forwards reads each code point twice (as the one after a
  // cluster, then as the next cluster's first): the last one is kept.
  if (position == iMemoAt) {
    *next = iMemoNext;
    return iMemoClass;
  }
  const int32_t code = CodeAt(position, next);
  if (code < 0) return -1;
  int32_t cls;
  if (iKind == kBreakLine && !(iOptions & kBreakIdeographsAsLetters) && code < 0x10000 && code != 0xA0) {
    cls = kLineBlocks[kLineIndex[code >> 8] + (code & 0xFF)];
  } else {
    cls = ClassOf(code);
  }
  iMemoAt = position;
  iMemoNext = *next;
  iMemoClass = cls;
  return cls;
}

inline int32_t TBreakIterator::ClassBefore(int32_t position, int32_t* start) {
  const int32_t code = CodeBefore(position, start);
  return code < 0 ? -1 : ClassOf(code);
}

// The start of the cluster that holds the code point at a position (the
// position itself at a cluster start, at 0 and at the end).
int32_t TBreakIterator::ClusterStartAt(int32_t position) {
  if (position <= 0) return 0;
  if (position >= iLength) return iLength;
  int32_t next, start;
  // A position inside a code point (between the units of a surrogate pair)
  // counts as its start.
  if (iUnits) {
    if (iUnits[position] >= 0xDC00 && iUnits[position] < 0xE000 && iUnits[position - 1] >= 0xD800 &&
        iUnits[position - 1] < 0xDC00) {
      --position;
    }
  } else if (CodeBefore(position, &start) >= 0 && CodeAt(start, &next) >= 0 && next > position) {
    position = start;
  }
  if (CodeClassAt(position, &next) != 3) return position;
  int32_t at = position;
  while (at > 0) {
    int32_t start;
    const int32_t cls = ClassBefore(at, &start);
    if (cls < 0) break;
    at = start;
    if (cls != 3) return at;
  }
  return 0;  // extending characters from the start of the text on
}

inline bool TBreakIterator::ClusterAfter(int32_t start, Cluster* out) {
  int32_t end;
  const int32_t first = CodeClassAt(start, &end);
  if (first < 0) return false;
  bool extended = false;
  for (int32_t next; end < iLength && CodeClassAt(end, &next) == 3; end = next) extended = true;
  out->start = start;
  out->end = end;
  out->cls = first == 5 && extended && iKind == kBreakLine ? 4 : first;
  return true;
}

bool TBreakIterator::ClusterBefore(int32_t end, Cluster* out) {
  int32_t start;
  if (CodeBefore(end, &start) < 0) return false;
  return ClusterAfter(ClusterStartAt(start), out);
}

// ---------------------------------------------------------------------------
// Pair kinds

inline bool TBreakIterator::PairBreak(int32_t before, int32_t after, bool spaces) const {
  const Descriptor& d = kDescriptors[iKind];
  if ((d.noBreakRows[before] >> after) & 1) return false;
  return spaces || ((d.breakRows[before] >> after) & 1);
}

// The class of the last cluster before a cluster start that is not a
// space (0 at the start of the text) and whether spaces lie between.
void TBreakIterator::ContextBefore(int32_t position, int32_t* cls, bool* spaces) {
  *cls = 0;
  *spaces = false;
  Cluster c;
  while (position > 0 && ClusterBefore(position, &c)) {
    if (!IsLineSpace(iKind, c.cls)) {
      *cls = c.cls;
      return;
    }
    *spaces = true;
    position = c.start;
  }
}

int32_t TBreakIterator::PairFollowing(int32_t position) {
  int32_t at, before;
  bool spaces;
  if (position == iForwardAt) {
    // Going on from the boundary found last: its context is known.
    at = position;
    before = iForwardBefore;
    spaces = iForwardSpaces;
  } else {
    at = ClusterStartAt(position);
    ContextBefore(at, &before, &spaces);
  }
  Cluster c;
  while (at < iLength && ClusterAfter(at, &c)) {
    if (IsLineSpace(iKind, c.cls)) {
      spaces = true;
    } else {
      if (at > position && at > 0 && PairBreak(before, c.cls, spaces)) {
        iForwardAt = at;
        iForwardBefore = before;
        iForwardSpaces = spaces;
        return at;
      }
      before = c.cls;
      spaces = false;
    }
    at = c.end;
  }
  return iLength;
}

int32_t TBreakIterator::PairPreceding(int32_t position) {
  int32_t at = ClusterStartAt(position);
  Cluster c;
  if (at == position) {
    if (!ClusterBefore(at, &c)) return 0;
    at = c.start;
  }
  for (;;) {
    if (at <= 0) return 0;
    if (!ClusterAfter(at, &c)) return 0;
    if (!IsLineSpace(iKind, c.cls)) {
      int32_t before;
      bool spaces;
      ContextBefore(at, &before, &spaces);
      if (PairBreak(before, c.cls, spaces)) return at;
    }
    Cluster previous;
    if (!ClusterBefore(at, &previous)) return 0;
    at = previous.start;
  }
}

// ---------------------------------------------------------------------------
// State kinds

// A place at or before the position (strictly before when asked) from which
// the state machine runs as it would from the start of the text: 0, a
// certain break of the word rows (a boundary too), or the place after a
// lower-case letter (sentences; not a boundary of its own).
int32_t TBreakIterator::SafeStart(int32_t position, bool strictlyBefore, bool* isBoundary) {
  const Descriptor& d = kDescriptors[iKind];
  int32_t at = ClusterStartAt(position);
  Cluster after, before;
  if (strictlyBefore && at == position) {
    if (!ClusterBefore(at, &before)) {
      *isBoundary = true;
      return 0;
    }
    at = before.start;
  }
  while (at > 0 && ClusterAfter(at, &after) && ClusterBefore(at, &before)) {
    if (iKind == kBreakSentence) {
      if (before.cls == 10) {
        *isBoundary = false;
        return at;
      }
    } else if ((d.breakRows[before.cls] >> after.cls) & 1) {
      *isBoundary = true;
      return at;
    }
    at = before.start;
  }
  *isBoundary = true;
  return 0;
}

// The state machine run from a safe start: boundaries are reported in
// ascending order to `found`, which answers false to stop the run.
template <typename Found>
void TBreakIterator::RunMachine(int32_t start, Found found) {
  int32_t state = 0, pending = -1, last = start;
  Cluster c;
  for (int32_t at = start; at < iLength && ClusterAfter(at, &c); at = c.end) {
    for (;;) {
      int32_t next, action;
      FindPairRule(state, c.cls, &next, &action);
      if (action & 4) pending = -1;
      if ((action & 3) && pending >= 0) {
        if (pending > last) {
          last = pending;
          if (!found(last)) return;
        }
        pending = -1;
      }
      if ((action & 1) && at > last) {
        last = at;
        if (!found(last)) return;
      }
      if (action & 2) pending = at;
      if (state != 0 && next == 0) {
        state = 0;  // the same character again, in state 0
        continue;
      }
      state = next;
      break;
    }
  }
  if (pending > last) {
    last = pending;
    if (!found(last)) return;
  }
  if (iLength > last) found(iLength);
}

int32_t TBreakIterator::StateFollowing(int32_t position) {
  bool isBoundary;
  const int32_t start = SafeStart(position, false, &isBoundary);
  int32_t result = iLength;
  RunMachine(start, [&](int32_t boundary) {
    if (boundary <= position) return true;
    result = boundary;
    return false;
  });
  return result;
}

int32_t TBreakIterator::StatePreceding(int32_t position) {
  int32_t reach = 0;
  for (int32_t limit = position;;) {
    bool isBoundary;
    const int32_t start = limit <= 0 ? 0 : SafeStart(limit, true, &isBoundary);
    if (limit <= 0) isBoundary = true;
    int32_t best = isBoundary ? start : -1;
    RunMachine(start, [&](int32_t boundary) {
      if (boundary >= position) return false;
      best = boundary;
      return true;
    });
    if (best >= 0) return best;
    // No boundary between that start and the position: look further back,
    // twice as far each time.
    if (start <= 0) return 0;
    reach = reach == 0 ? 64 : reach * 2;
    limit = start > reach ? start - reach : 0;
  }
}

// ---------------------------------------------------------------------------
// Dictionary

// Builds the window of dictionary-class text around the position (the run
// of class 2 characters and the extending characters among them, on the
// side of the direction, at most kDictionaryReach units each way) and hands
// it to the hook: false when there is none or the hook refused it.
bool TBreakIterator::LoadWindow(int32_t position, bool forward) {
  iWindowStart = iWindowEnd = -1;
  iWindowRefused = false;
  iWindowCount = 0;
  int32_t next, start;
  const int32_t atClass = forward ? CodeClassAt(position, &next) : ClassBefore(position, &start);
  if (atClass != 2 && atClass != 3) return false;
  auto inRun = [](int32_t cls) { return cls == 2 || cls == 3; };
  // Back over the run (to a dictionary character), then forwards.
  int32_t from = position, runStart = position;
  while (position - from < kDictionaryReach) {
    const int32_t cls = ClassBefore(from, &start);
    if (!inRun(cls)) break;
    from = start;
    if (cls == 2) runStart = from;
  }
  iWindowReachesStart = !inRun(ClassBefore(from, &start));
  from = runStart;
  int32_t to = position;
  while (to - position < kDictionaryReach) {
    if (!inRun(CodeClassAt(to, &next))) break;
    to = next;
  }
  iWindowReachesEnd = to >= iLength || !inRun(CodeClassAt(to, &next));
  if (to <= from) return false;
  // The window's code units and the iterator position of each.
  for (int32_t at = from; at < to && iWindowCount < 2 * kDictionaryReach;) {
    const int32_t code = CodeAt(at, &next);
    if (code < 0) break;
    if (code >= 0x10000) {
      if (iWindowCount + 2 > 2 * kDictionaryReach) break;
      iWindowPositions[iWindowCount] = at;
      iWindowUnits[iWindowCount++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
      iWindowPositions[iWindowCount] = at;
      iWindowUnits[iWindowCount++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      iWindowPositions[iWindowCount] = at;
      iWindowUnits[iWindowCount++] = char16_t(code);
    }
    at = next;
    to = at > to ? at : to;
  }
  iWindowPositions[iWindowCount] = to;
  iWindowStart = from;
  iWindowEnd = to;
  if (iHook->SetText(TText(iWindowUnits, iWindowCount)) != 0) {
    iWindowRefused = true;  // the normal rules go on inside it
    return false;
  }
  return true;
}

// The boundary the hook gives from the position in the direction, when the
// position lies in a window of dictionary text: *answered tells whether it
// gave one.
int32_t TBreakIterator::DictionaryStep(int32_t position, bool forward, bool* answered) {
  *answered = false;
  if (iKind != kBreakWord && iKind != kBreakLine) return 0;
  const bool inside = iWindowStart >= 0 && position >= iWindowStart && position <= iWindowEnd;
  const bool nearEdge = inside && ((!iWindowReachesStart && position - iWindowStart < kDictionaryMargin) ||
                                   (!iWindowReachesEnd && iWindowEnd - position < kDictionaryMargin));
  if (!inside || nearEdge) {
    if (inside && iWindowRefused && !nearEdge) return 0;
    if (!LoadWindow(position, forward)) return 0;
  } else if (iWindowRefused) {
    return 0;
  }
  // The position as an offset in the window.
  int32_t offset = 0;
  while (offset < iWindowCount && iWindowPositions[offset] < position) ++offset;
  const int32_t remaining = forward ? iWindowCount - offset : offset;
  if (remaining <= 1) return 0;  // at the window's edge: the normal rules decide
  int32_t err = 0;
  int32_t found = iHook->NextBoundary(&err, iKind, offset, forward);
  if (err != 0 || found < 0 || found > iWindowCount) found = 0;
  if (found > 0 && found < iWindowCount &&
      (forward ? iWindowPositions[found] > position : iWindowPositions[found] < position)) {
    *answered = true;
    return iWindowPositions[found];
  }
  // No boundary inside the window in the direction. When the window holds
  // the run's end on that side, the step goes to the last unit before that
  // end and the normal rules decide the boundary there; else they decide
  // from the position.
  const bool hasEdge = forward ? iWindowReachesEnd : iWindowReachesStart;
  if (!hasEdge) return 0;
  const int32_t from = forward ? iWindowPositions[iWindowCount - 1] : iWindowPositions[1];
  if (forward ? from <= position : from >= position) return 0;
  *answered = true;
  const bool states = kDescriptors[iKind].states != nullptr;
  if (forward) return states ? StateFollowing(from) : PairFollowing(from);
  return states ? StatePreceding(from) : PairPreceding(from);
}

// ---------------------------------------------------------------------------
// Steps

int32_t TBreakIterator::Step(bool forward) {
  if (iIterator == nullptr) return kNoBoundary;
  const int32_t p = iPosition;
  if (forward ? p >= iLength : p <= 0) return kNoBoundary;
  int32_t result;
  bool answered = false;
  if (iHook != nullptr) result = DictionaryStep(p, forward, &answered);
  if (!answered) {
    if (kDescriptors[iKind].states != nullptr) {
      result = forward ? StateFollowing(p) : StatePreceding(p);
    } else {
      result = forward ? PairFollowing(p) : PairPreceding(p);
    }
  }
  iPosition = result;
  iIterator->SetPosition(result);
  return result;
}

int32_t TBreakIterator::First() {
  iPosition = 0;
  if (iIterator) iIterator->SetPosition(0);
  return 0;
}

int32_t TBreakIterator::Last() {
  iPosition = iIterator ? iLength : 0;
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
  if (iIterator == nullptr || position >= iLength) return kNoBoundary;
  if (position < 0) return First();  // the start of the text lies after it
  iPosition = position;
  return Step(true);
}

int32_t TBreakIterator::Preceding(int32_t position) {
  if (iIterator == nullptr || position <= 0) return kNoBoundary;
  if (position > iLength) return Last();  // the end of the text lies before it
  iPosition = position;
  return Step(false);
}

int32_t TBreakIterator::Next(int32_t n) {
  if (n < 1) return kNoBoundary;
  int32_t result = kNoBoundary;
  for (int32_t i = 0; i < n; ++i) {
    result = Step(true);
    if (result == kNoBoundary) return kNoBoundary;
  }
  return result;
}

int32_t TBreakIterator::Previous(int32_t n) {
  if (n < 1) return kNoBoundary;
  int32_t result = kNoBoundary;
  for (int32_t i = 0; i < n; ++i) {
    result = Step(false);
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
