// Text boundaries for the web engine: grapheme, word, line and sentence
// breaks from the text engine's break iterators, kept in five process-wide
// holders (character, cursor, word, line, sentence), so that each kind of
// iterator is created once and then only given new text. Asking for a
// holder rebinds its one iterator to the new text.
//
// The engine's convention for no boundary is -1; the text engine's is
// 0x7FFFFFFF: positions are translated both ways. A holder whose iterator
// could not be created answers -1 for positions and 0 for isBreak. Main
// thread only.
#pragma once

#include <cstdint>

#include "vornrender/textapi.h"

namespace Aurel::Platform::Text {

struct CachedBreakIterator {
  TextAPI::BreakIterator* iterator;  // null until first created
  int32_t kind;                      // 0 grapheme, 1 word, 2 line, 3 sentence

  // Gives the holder the text (creating its iterator at the first use).
  CachedBreakIterator* setText(const char16_t* text, int32_t length);
};

// The holder of that kind, set to the text (length in code units).
CachedBreakIterator* characterBreakIterator(const char16_t* text, int32_t length);
CachedBreakIterator* cursorBreakIterator(const char16_t* text, int32_t length);
CachedBreakIterator* wordBreakIterator(const char16_t* text, int32_t length);
CachedBreakIterator* lineBreakIterator(const char16_t* text, int32_t length);
CachedBreakIterator* sentenceBreakIterator(const char16_t* text, int32_t length);

int32_t breakFirst(CachedBreakIterator* holder);
int32_t breakLast(CachedBreakIterator* holder);
int32_t breakNext(CachedBreakIterator* holder);
int32_t breakPrevious(CachedBreakIterator* holder);
int32_t breakCurrent(CachedBreakIterator* holder);
// The last boundary before / the first after the offset; an offset of -1
// asks about the end of the text.
int32_t breakPreceding(CachedBreakIterator* holder, int32_t offset);
int32_t breakFollowing(CachedBreakIterator* holder, int32_t offset);
// The text engine's answer as it is (1 a boundary, 0 not).
int32_t isBreak(CachedBreakIterator* holder, int32_t offset);

}  // namespace Aurel::Platform::Text
