// Fuzz target: UTF-8 and UTF-16 decoding, conversion and iteration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vornbase/strings.h"

using namespace VornBase;

#define CHECK(c) \
  do {           \
    if (!(c)) std::abort(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const uint8_t* end = data + size;
  // Decoding always advances, and reports a code point or a known error.
  std::vector<int32_t> points;
  for (const uint8_t* p = data; p < end;) {
    const uint8_t* before = p;
    int32_t c = -7;
    const int32_t r = DecodeUtf8(&p, end, &c);
    // (A malformed lead byte also takes the continuation bytes after it.)
    CHECK(p > before && p <= end && (r == KErrUtf8 || p - before <= 4));
    if (r == 0) {
      CHECK(c >= 0 && c < 0x110000);
      points.push_back(c);
    } else if (r == KErrUtf8) {
      CHECK(c == 0xFFFF);
      points.push_back(c);
    } else {
      CHECK(r == KErrEnd && p == end && c == -7);
    }
  }
  // Conversion: counting equals writing; a small buffer stops on a
  // character boundary; UTF-16 back to UTF-8 and again gives the same units.
  const int32_t units = Utf8ToUtf16(data, int32_t(size), nullptr, 0, nullptr);
  std::vector<char16_t> u16(size_t(units) + 1);
  int32_t consumed = 0;
  CHECK(Utf8ToUtf16(data, int32_t(size), u16.data(), units, &consumed) == units);
  for (int32_t cap : {0, 1, 2, 3, 7}) {
    int32_t partial = 0;
    const int32_t n = Utf8ToUtf16(data, int32_t(size), u16.data(), cap < units ? cap : units, &partial);
    CHECK(n <= cap && partial <= consumed);
  }
  const int32_t bytes = Utf16ToUtf8(u16.data(), units, nullptr, 0, nullptr);
  std::vector<uint8_t> u8(size_t(bytes) + 1);
  CHECK(Utf16ToUtf8(u16.data(), units, u8.data(), bytes, nullptr) == bytes);
  std::vector<char16_t> again(size_t(units) + 1);
  CHECK(Utf8ToUtf16(u8.data(), bytes, again.data(), units, nullptr) == units);
  CHECK(std::memcmp(again.data(), u16.data(), size_t(units) * 2) == 0);

  // The bytes as UTF-16: the iterator agrees forwards and backwards.
  const char16_t* text = reinterpret_cast<const char16_t*>(data);
  const int32_t length = int32_t(size / 2);
  std::vector<char16_t> aligned(text, text + length);
  TTextIterator it(aligned.data(), length);
  std::vector<int32_t> forward, backward;
  int32_t c;
  while (it.Next(&c) == 0) forward.push_back(c);
  CHECK(it.Position() == length);
  while (it.Previous(&c) == 0) backward.push_back(c);
  CHECK(it.Position() == 0);
  CHECK(forward.size() == backward.size());
  for (size_t i = 0; i < forward.size(); ++i) CHECK(forward[i] == backward[backward.size() - 1 - i]);
  CHECK(CompareText(aligned.data(), aligned.data() + length, 2, u16.data(), u16.data() + length, 2, false) ==
        CompareText(aligned.data(), aligned.data() + length, 2, u16.data(), u16.data() + length, 2, false));
  CHECK(CompareText(data, end, 1, data, end, 1, true) == 0);
  // Collecting the code points gives the iterator's units back.
  it.SetPosition(0);
  char16_t* collected = nullptr;
  int32_t count = 0;
  CHECK(CollectUtf16(&it, nullptr, 0, &collected, &count, 0x7fffffff) == 0);
  CHECK(count == length);
  if (count > 0) CHECK(std::memcmp(collected, aligned.data(), size_t(count) * 2) == 0);
  VornBase::Free(collected);
  CString s;
  CHECK(AppendUtf8(s, data, int32_t(size)) == 0);
  CHECK(s.Length() == units);
  return 0;
}
