// The five break iterator holders and the break functions.
#include "platform/CachedBreakIterator.h"

#include "platform/TextEngine.h"

namespace Aurel::Platform::Text {
namespace {

// Stands for "no position" on the engine's side; callers of the break functions see -1 instead,
// and the two helpers below swap the values.
constexpr int32_t kNoBoundary = 0x7FFFFFFF;

// Each holder keeps one iterator that all its callers share, so a new setText moves the iterator
// an earlier caller may still be stepping through. Character and cursor use the same kind, 0, but
// separate holders, so setting the text of one leaves the other alone.
constinit CachedBreakIterator g_character{nullptr, 0};
constinit CachedBreakIterator g_cursor{nullptr, 0};
constinit CachedBreakIterator g_word{nullptr, 1};
constinit CachedBreakIterator g_line{nullptr, 2};
constinit CachedBreakIterator g_sentence{nullptr, 3};
bool g_engineReady = false;

int32_t fromEngine(int32_t position) { return position == kNoBoundary ? -1 : position; }
int32_t toEngine(int32_t offset) { return offset == -1 ? kNoBoundary : offset; }

}  // namespace

CachedBreakIterator* CachedBreakIterator::setText(const char16_t* text, int32_t length) {
  if (!g_engineReady) {
    g_engineReady = true;
    engine();  // the iterators use the text engine's tables
  }
  // An iterator made by an earlier call is kept and only pointed at the new text; creation happens
  // on the first use, or again after a failed attempt.
  if (iterator != nullptr) {
    iterator->setText(text, length);
  } else {
    int32_t error = 0;
    iterator = TextAPI::createBreakIterator(&error, kind, text, length);
    // An iterator that comes with an error is dropped, so the holder goes back to null and the
    // next setText tries again.
    if (error != 0 && iterator != nullptr) {
      delete iterator;
      iterator = nullptr;
    }
  }
  // The holder is returned even when creation failed, so a non-null result doesn't prove there is
  // an iterator; the break functions check for that themselves.
  return this;
}

CachedBreakIterator* characterBreakIterator(const char16_t* text, int32_t length) {
  return g_character.setText(text, length);
}
CachedBreakIterator* cursorBreakIterator(const char16_t* text, int32_t length) {
  return g_cursor.setText(text, length);
}
CachedBreakIterator* wordBreakIterator(const char16_t* text, int32_t length) {
  return g_word.setText(text, length);
}
CachedBreakIterator* lineBreakIterator(const char16_t* text, int32_t length) {
  return g_line.setText(text, length);
}
CachedBreakIterator* sentenceBreakIterator(const char16_t* text, int32_t length) {
  return g_sentence.setText(text, length);
}

namespace {
// The iterator's answer for a position, translated; -1 without an iterator.
template <typename Ask>
int32_t position(CachedBreakIterator* holder, Ask ask) {
  TextAPI::BreakIterator* it = holder != nullptr ? holder->iterator : nullptr;
  // Without an iterator the question is never asked, and the -1 looks the same to the caller as
  // "no boundary".
  return it ? fromEngine(ask(it)) : -1;
}
}  // namespace

int32_t breakFirst(CachedBreakIterator* h) { return position(h, [](auto* it) { return it->first(); }); }
int32_t breakLast(CachedBreakIterator* h) { return position(h, [](auto* it) { return it->last(); }); }
int32_t breakNext(CachedBreakIterator* h) { return position(h, [](auto* it) { return it->next(); }); }
int32_t breakPrevious(CachedBreakIterator* h) {
  return position(h, [](auto* it) { return it->previous(); });
}
int32_t breakCurrent(CachedBreakIterator* h) {
  return position(h, [](auto* it) { return it->current(); });
}
int32_t breakPreceding(CachedBreakIterator* h, int32_t offset) {
  // An offset of -1 reaches the engine as 0x7FFFFFFF, while 5 stays 5; the answer is translated
  // back the same way.
  return position(h, [offset](auto* it) { return it->preceding(toEngine(offset)); });
}
int32_t breakFollowing(CachedBreakIterator* h, int32_t offset) {
  return position(h, [offset](auto* it) { return it->following(toEngine(offset)); });
}
int32_t isBreak(CachedBreakIterator* h, int32_t offset) {
  // The answer is a yes or no rather than a position, so it skips fromEngine, and a missing
  // iterator gives 0 instead of -1.
  return h != nullptr && h->iterator != nullptr ? h->iterator->isBoundary(toEngine(offset)) : 0;
}

}  // namespace Aurel::Platform::Text
