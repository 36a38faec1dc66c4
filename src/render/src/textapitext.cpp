// Text API break iterators, collators and Unicode queries.
#include <new>

#include "textapiimp.h"
#include "vornbase/breaks.h"
#include "vornbase/collation.h"
#include "vornbase/normalise.h"
#include "vornbase/unicode.h"
#include "vornrender/errors.h"

namespace TextAPI {

namespace {

// Engine-allocated objects that are not engine roots themselves.
template <typename T>
struct TEngineAllocated {
  // Being noexcept, it may return null, and the new expression then skips the constructor and
  // yields null. The create functions below rely on this when they test the pointer; a throwing
  // version would make those tests useless.
  static void* operator new(size_t size) noexcept { return VornBase::Alloc(uint32_t(size)); }
  static void operator delete(void* p) noexcept { VornBase::Free(p); }
};

// Keeps the library iterator in raw storage so that setText can destroy it and build another in
// place. That iterator points at iText, so the object must stay at one address while in use.
class BreakIteratorImp : public BreakIterator, public TEngineAllocated<BreakIteratorImp> {
 public:
  BreakIteratorImp(int32_t kind, const char16_t* text, int32_t length)
      : iKind(kind), iText(text, length) {
    // The text member is already constructed here, so its address can be handed over. The length
    // must be final by now; createBreakIterator resolves negative ones.
    new (iStorage) VornBase::TBreakIterator(&iText, kind, nullptr, 0);
  }
  // An object made by placement new must be destroyed by hand. The body runs before the members
  // are destroyed, so the text it points at is still alive.
  ~BreakIteratorImp() override { Breaks()->~TBreakIterator(); }
  using TEngineAllocated<BreakIteratorImp>::operator new;
  using TEngineAllocated<BreakIteratorImp>::operator delete;

  int32_t first() override { return Breaks()->First(); }
  int32_t last() override { return Breaks()->Last(); }
  int32_t next() override { return Breaks()->Next(1); }
  int32_t previous() override { return Breaks()->Previous(1); }
  int32_t current() override { return Breaks()->Current(); }
  int32_t preceding(int32_t offset) override { return Breaks()->Preceding(offset); }
  int32_t following(int32_t offset) override { return Breaks()->Following(offset); }
  // Both ends count as boundaries, also for empty text. Inside, an offset is a boundary when it is
  // the last one before offset + 1: with boundaries at 0, 3 and 7, offset 3 finds 3, while 5 also
  // finds 3 and fails.
  int32_t isBoundary(int32_t offset) override {
    const int32_t length = iText.Length();
    if (offset < 0 || offset > length) return 0;
    if (offset == 0 || offset == length) return 1;
    return Breaks()->Preceding(offset + 1) == offset ? 1 : 0;
  }
  int32_t setPosition(int32_t offset) override { return Breaks()->SetPosition(offset); }
  void setText(const char16_t* text, int32_t length) override {
    // Null is turned into length zero first, so stringLength is not called on it; a negative
    // length means zero-terminated text.
    if (!text) length = 0;
    if (length < 0) length = stringLength(text);
    // A fresh boundary state over the new text: nothing of the old is kept.
    Breaks()->~TBreakIterator();
    // Replaced only after the old iterator is gone and before the new one is built, so no iterator
    // sees the text change under it.
    iText = VornBase::TTextIterator(text, length);
    new (iStorage) VornBase::TBreakIterator(&iText, iKind, nullptr, 0);
  }

 private:
  VornBase::TBreakIterator* Breaks() {
    // The storage is declared as bytes and is reused by setText; launder gives a valid pointer to
    // the iterator living there now.
    return std::launder(reinterpret_cast<VornBase::TBreakIterator*>(iStorage));
  }
  int32_t iKind;
  VornBase::TTextIterator iText;
  // A byte array alone would have an alignment of 1, which is not enough for the iterator built in
  // it.
  alignas(VornBase::TBreakIterator) unsigned char iStorage[sizeof(VornBase::TBreakIterator)];
};

class CollatorImp : public Collator, public TEngineAllocated<CollatorImp> {
 public:
  CollatorImp(int32_t strength, const VornBase::TCollationTables& tables)
      : iCollator(strength, tables) {}
  using TEngineAllocated<CollatorImp>::operator new;
  using TEngineAllocated<CollatorImp>::operator delete;

  // The result is written even when an error is returned, so check the return value before using
  // it. The result pointer may be null.
  int32_t compare(int32_t* result, const char16_t* text1, int32_t length1, const char16_t* text2,
                  int32_t length2) override {
    if (!text1) length1 = 0;
    if (!text2) length2 = 0;
    if (length1 < 0) length1 = stringLength(text1);
    if (length2 < 0) length2 = stringLength(text2);
    int32_t err = 0;
    const int32_t r = iCollator.CompareStrings(&err, text1, length1, text2, length2);
    if (result) *result = r;
    return err;
  }
  // Each end of the match comes as a position and an offset within it. All four outputs are
  // optional, and those given are written whatever the error.
  int32_t find(int32_t* start, int32_t* startOffset, int32_t* end, int32_t* endOffset,
               const char16_t* text, int32_t textLength, const char16_t* pattern,
               int32_t patternLength) override {
    if (!text) textLength = 0;
    if (!pattern) patternLength = 0;
    if (textLength < 0) textLength = stringLength(text);
    if (patternLength < 0) patternLength = stringLength(pattern);
    VornBase::TCollationPosition a, b;
    const int32_t err = iCollator.FindInStrings(&a, &b, text, textLength, pattern, patternLength);
    if (start) *start = a.position;
    if (startOffset) *startOffset = a.offset;
    if (end) *end = b.position;
    if (endOffset) *endOffset = b.offset;
    return err;
  }

 private:
  VornBase::TCollator iCollator;
};

}  // namespace

BreakIterator* createBreakIterator(int32_t* err, int32_t kind, const char16_t* text,
                                   int32_t length) {
  *err = 0;
  if (!text) length = 0;
  if (length < 0) length = stringLength(text);
  BreakIteratorImp* b = new BreakIteratorImp(kind, text, length);
  if (!b) *err = VornRender::KErrNoMemory;
  return b;
}

Collator* createCollator(int32_t* err, int32_t strength, int32_t language, uint32_t value,
                         uint32_t mask) {
  *err = 0;
  if (strength < 1 || strength > 5) {
    *err = VornRender::KErrBadArgument;
    return nullptr;
  }
  VornBase::TCollationTables tables;
  *err = VornBase::GetCollationTables(language, &tables);
  if (*err) return nullptr;
  // Replaces only the flags selected by the mask: flags 6, value 1 and mask 3 give 1 | 4, which is
  // 5. A zero mask keeps the language's own flags.
  if (mask) tables.flags = (value & mask) | (tables.flags & ~mask);
  CollatorImp* c = new CollatorImp(strength, tables);
  if (!c) *err = VornRender::KErrNoMemory;
  return c;
}

// ---- Unicode queries ----

namespace Unicode {

uint32_t direction(int32_t c) { return VornBase::GetBidiClassOf(c); }

int32_t decompositionType(int32_t c) {
  int32_t out[VornBase::kMaxFoldLength];
  int32_t count = 0;
  // Only the returned type matters; the buffer and the count are there for the call and are
  // dropped.
  return VornBase::DecomposeChar(c, out, 0, &count, true);
}

uint32_t category(int32_t c) { return VornBase::GetCharCategory(c); }

int32_t isSpace(int32_t c) {
  // Unicode classes these characters as controls, not separators, so they are accepted before the
  // category is looked at.
  if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85) return 1;
  return (category(c) & 0x3800) ? 1 : 0;
}

int32_t isLetter(int32_t c) { return (category(c) & 0x1F) ? 1 : 0; }
int32_t isPrintable(int32_t c) { return VornBase::IsPrintableChar(c); }
int32_t isUpper(int32_t c) { return VornBase::GetCaseKind(c) == 3 ? 1 : 0; }
int32_t isLower(int32_t c) { return VornBase::GetCaseKind(c) == 1 ? 1 : 0; }
int32_t isPunctuation(int32_t c) { return (category(c) & 0x3F80000) ? 1 : 0; }
// Compares for equality where the tests above use masks, so just one category qualifies.
int32_t isDigit(int32_t c) { return category(c) == 0x100 ? 1 : 0; }
int32_t toLower(int32_t c) { return VornBase::ToLower(c); }
int32_t toUpper(int32_t c) { return VornBase::ToUpper(c); }
int32_t toTitle(int32_t c) { return VornBase::ToTitle(c); }

int32_t foldCase(int32_t c) {
  // There is room for one character only, preset to the input, and a count of zero returns the
  // input unchanged.
  int32_t out[1] = {c};
  int32_t count = 0;
  VornBase::FoldChar(c, VornBase::kFoldCase, out, 1, &count);
  return count > 0 ? out[0] : c;
}

int32_t mirror(int32_t c) { return VornBase::GetMirrorChar(c); }
int32_t combiningClass(int32_t c) { return VornBase::GetCombiningClass(c); }

}  // namespace Unicode

}  // namespace TextAPI
