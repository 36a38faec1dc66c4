// Text boundaries: grapheme clusters, words, line-break opportunities and
// sentences over a code-point iterator.
// Used by the Text API's break iterators and the layout.
//
// Every code point gets a small class number per kind of boundary (from
// the Unicode 5.1 break properties); a pair table of allowed and forbidden
// breaks decides grapheme and line boundaries, a state machine word and
// sentence boundaries. Each query reads the text around its position only.
// Positions are offsets in the iterator's units (UTF-16 units for
// TTextIterator); kNoBoundary means "no further boundary".
#pragma once

#include <cstdint>

#include "vornbase/strings.h"

namespace VornBase {

constexpr int32_t kNoBoundary = 0x7fffffff;

enum : int32_t { kBreakGrapheme = 0, kBreakWord = 1, kBreakLine = 2, kBreakSentence = 3 };

// Options: line kind: bit 0 lets a break follow U+00A0, bit 1 makes
// ideographs break like letters; word kind: bit 0 makes hyphens MidLetter,
// bit 1 makes U+002E Other.
enum : uint32_t {
  kBreakNoBreakSpaceBreaks = 1,
  kBreakIdeographsAsLetters = 2,
  kBreakHyphensJoinWords = 1,
  kBreakFullStopSeparates = 2,
};

// Segmentation of scripts written without spaces (slots 0 and 1 are its
// destructors). A break iterator with a hook hands it windows of text of
// the dictionary class (class 2 of the word and line kinds: Thai, Lao, ...)
// and asks it for boundaries inside them.
class MBreakDictionary {
 public:
  virtual ~MBreakDictionary() = default;
  // Slot 2: receives a window of the text; nonzero when it cannot handle it.
  virtual int32_t SetText(const TText& text) = 0;
  // Slot 3: the offset in the window of the next boundary from `offset` in
  // the direction, or 0 (none); an error goes to *err.
  virtual int32_t NextBoundary(int32_t* err, int32_t kind, int32_t offset, bool forward) = 0;
};

class TBreakIterator {
 public:
  // kind 0..3 (anything else is treated as grapheme clusters). The iterator
  // must outlive this object; its text must not change.
  TBreakIterator(MIter<int32_t>* iterator, int32_t kind, MBreakDictionary* hook,
                 uint32_t options);
  ~TBreakIterator();
  TBreakIterator(const TBreakIterator&) = delete;
  TBreakIterator& operator=(const TBreakIterator&) = delete;

  int32_t First();
  int32_t Last();
  int32_t Current() const { return iPosition; }
  // Answers the iterator's error.
  int32_t SetPosition(int32_t position);
  // The first boundary after / the last before the position; both move
  // there. kNoBoundary when there is none.
  int32_t Following(int32_t position);
  int32_t Preceding(int32_t position);
  // The n-th boundary forwards / backwards; n < 1 or running out gives
  // kNoBoundary.
  int32_t Next(int32_t n = 1);
  int32_t Previous(int32_t n = 1);
  // One boundary from the current position in the direction, found from
  // the text around it; moves there.
  int32_t Step(bool forward);

  int32_t ClassOf(int32_t code);
  // The action of the first state-table record that matches (next state
  // and action 0 when none).
  int32_t FindPairRule(int32_t state, int32_t cls, int32_t* next, int32_t* action) const;

  int32_t Kind() const { return iKind; }

  // The dictionary window: at most kDictionaryReach units on each side of
  // the position, renewed when the position comes within kDictionaryMargin
  // units of an edge that is not the end of the run.
  static constexpr int32_t kDictionaryReach = 64;
  static constexpr int32_t kDictionaryMargin = 27;

 private:
  // A cluster: a character and the extending characters after it.
  struct Cluster {
    int32_t start, end, cls;
  };
  bool ClusterAfter(int32_t start, Cluster* out);
  bool ClusterBefore(int32_t end, Cluster* out);
  int32_t CodeAt(int32_t position, int32_t* next);
  int32_t CodeBefore(int32_t position, int32_t* start);
  int32_t CodeClassAt(int32_t position, int32_t* next);
  int32_t ClassBefore(int32_t position, int32_t* start);
  int32_t ClusterStartAt(int32_t position);
  bool PairBreak(int32_t before, int32_t after, bool spaces) const;
  void ContextBefore(int32_t position, int32_t* cls, bool* spaces);
  int32_t PairFollowing(int32_t position);
  int32_t PairPreceding(int32_t position);
  int32_t SafeStart(int32_t position, bool strictlyBefore, bool* isBoundary);
  template <typename Found>
  void RunMachine(int32_t start, Found found);
  int32_t StateFollowing(int32_t position);
  int32_t StatePreceding(int32_t position);
  int32_t DictionaryStep(int32_t position, bool forward, bool* answered);
  bool LoadWindow(int32_t position, bool forward);

  int32_t iKind;
  uint32_t iOptions;
  MIter<int32_t>* iIterator;
  const char16_t* iUnits = nullptr;  // the text, when the iterator reads UTF-16 units
  MBreakDictionary* iHook;
  int32_t iPosition = 0;
  int32_t iLength = 0;
  // The boundary a pair kind found last going forwards, with the class of
  // the cluster before it (spaces passed over) and whether spaces lie
  // between: the next step goes on from there.
  int32_t iForwardAt = -1, iForwardBefore = 0;
  bool iForwardSpaces = false;
  // The last code point classified: its position, the position after it
  // and its class.
  int32_t iMemoAt = -1, iMemoNext = 0, iMemoClass = 0;
  // The dictionary window: positions, whether its edges are the ends of the
  // run, its code units and the iterator position of each unit.
  int32_t iWindowStart = -1, iWindowEnd = -1;
  bool iWindowReachesStart = false, iWindowReachesEnd = false;
  bool iWindowRefused = false;
  char16_t iWindowUnits[2 * kDictionaryReach + 2];
  int32_t iWindowPositions[2 * kDictionaryReach + 3];
  int32_t iWindowCount = 0;
  int32_t iCacheCode = -1;
  int32_t iCacheClass = 0;
};

// The start of the last word of a UTF-16 text (see the .cpp), or
// kNoBoundary.
int32_t FindLastWordStart(const char16_t* units, int32_t count, uint32_t options);
// The index after the last place where the character category changes in a
// way that starts a new word (punctuation to letter or number, to a
// currency sign, lower case or number to upper case), or kNoBoundary.
int32_t FindLastCategoryBreak(const char16_t* units, int32_t count);

}  // namespace VornBase
