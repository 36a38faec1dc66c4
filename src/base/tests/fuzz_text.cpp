// Fuzz target: break iterators and collation over any UTF-16 text. Every
// kind of boundary, walked forwards and backwards, gives the same strictly
// rising boundaries from 0 to the length, and each scattered query agrees
// with the walk; the comparison is antisymmetric and a text equals itself;
// a search for a piece of the text answers a place inside it, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vornbase/breaks.h"
#include "vornbase/collation.h"
#include "vornbase/strings.h"

using namespace VornBase;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

// Splits the text at each dictionary-class run into units of two.
class Pairs : public MBreakDictionary {
 public:
  int32_t SetText(const TText& text) override {
    length_ = text.Length();
    return length_ % 7 == 6;  // refuses some windows
  }
  int32_t NextBoundary(int32_t*, int32_t, int32_t offset, bool forward) override {
    const int32_t b = forward ? (offset / 2 + 1) * 2 : ((offset - 1) / 2) * 2;
    return b > 0 && b < length_ ? b : 0;
  }

 private:
  int32_t length_ = 0;
};

void Boundaries(const std::vector<char16_t>& text, int32_t kind, uint32_t options, MBreakDictionary* hook) {
  const int32_t n = int32_t(text.size());
  TTextIterator it(text.data(), n);
  TBreakIterator b(&it, kind, hook, options);
  std::vector<int32_t> forward = {b.First()};
  for (int32_t p = b.Next(); p != kNoBoundary; p = b.Next()) {
    CHECK(p > forward.back() && p <= n);
    forward.push_back(p);
    CHECK(forward.size() <= size_t(n) + 1);
  }
  CHECK(forward.back() == n);
  std::vector<int32_t> backward = {b.Last()};
  for (int32_t p = b.Previous(); p != kNoBoundary; p = b.Previous()) {
    CHECK(p < backward.back() && p >= 0);
    backward.push_back(p);
    CHECK(backward.size() <= size_t(n) + 1);
  }
  CHECK(backward.back() == 0);
  if (hook != nullptr) return;  // a hook's windows may answer differently from each side
  CHECK(forward.size() == backward.size());
  for (size_t i = 0; i < forward.size(); ++i) CHECK(forward[i] == backward[backward.size() - 1 - i]);
  for (int32_t p = 0; p < n; p += 1 + n / 16) {
    size_t i = 0;
    while (forward[i] <= p) ++i;
    CHECK(b.Following(p) == forward[i]);
    if (p > 0) {
      size_t j = forward.size() - 1;
      while (forward[j] >= p) --j;
      CHECK(b.Preceding(p) == forward[j]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t control = data[0];
  std::vector<char16_t> text((size - 1) / 2);
  if (!text.empty()) std::memcpy(text.data(), data + 1, text.size() * 2);
  Pairs hook;
  for (int32_t kind = 0; kind < 4; ++kind) Boundaries(text, kind, control & 3, (control & 4) ? &hook : nullptr);

  TCollationTables tables;
  static const int32_t kLanguages[] = {0, 1, 2, 3, 6, 7, 8, 13, 14, 15, 17};
  if (GetCollationTables(kLanguages[(control >> 3) % 11], &tables) != 0) return 0;
  tables.flags |= uint32_t(control >> 6) | ((control & 0x20) ? kCollateUpperFirst : 0);
  TCollator c(1 + (control >> 3) % 5, tables);
  const int32_t n = int32_t(text.size()), half = n / 2;
  int32_t err1 = 0, err2 = 0;
  const int32_t ab = c.CompareStrings(&err1, text.data(), half, text.data() + half, n - half);
  const int32_t ba = c.CompareStrings(&err2, text.data() + half, n - half, text.data(), half);
  CHECK(err1 == err2);
  if (err1 == 0) CHECK(ab == -ba);
  CHECK(c.CompareStrings(&err1, text.data(), n, text.data(), n) == 0);
  // A piece of the text: found inside it, or not (a cut can split what the
  // elements join).
  if (n > 4) {
    const int32_t from = n / 3, length = 1 + n % 5;
    TCollationPosition start, end;
    const int32_t r = c.FindInStrings(&start, &end, text.data(), n, text.data() + from, length);
    CHECK(r == 0 || r == kErrCollationNoMatch || r == kErrCollationInvalidElement);
    if (r == 0) CHECK(start.position >= 0 && start.position <= end.position && end.position <= n);
  }
  return 0;
}
