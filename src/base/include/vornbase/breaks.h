// Text boundaries: grapheme clusters, words, line-break opportunities and
// sentences over a code-point iterator.
// Used by the Text API's break iterators and the layout.
//
// Every code point gets a small class number per kind of boundary (from
// the Unicode 5.1 break properties); a pair table of allowed and forbidden
// breaks decides grapheme and line boundaries, a state machine word and
// sentence boundaries. Positions are offsets in the iterator's units (UTF-16
// units for TTextIterator); kNoBoundary means "no further boundary".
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

// Segmentation of scripts written without spaces. The iterator keeps the
// hook but does not call it: no segmentation dictionary exists.
class MBreakDictionary {
 public:
  virtual ~MBreakDictionary() = default;
  // Receives a window of the text; nonzero when it cannot handle it.
  virtual int32_t SetText(const char16_t* units, int32_t length) = 0;
  // The next boundary inside the window in the direction, or 0.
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

  int32_t ClassOf(int32_t code);
  // The action of the first state-table record that matches (next state
  // and action 0 when none).
  int32_t FindPairRule(int32_t state, int32_t cls, int32_t* next, int32_t* action) const;

  int32_t Kind() const { return iKind; }

 private:
  bool Load();
  int32_t iKind;
  uint32_t iOptions;
  MIter<int32_t>* iIterator;
  MBreakDictionary* iHook;
  int32_t iPosition = 0;
  int32_t* iBoundaries = nullptr;  // ascending, 0 and the length included
  int32_t iBoundaryCount = -1;     // -1: not computed yet
  int32_t iHint = 0;               // index of the boundary last answered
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
