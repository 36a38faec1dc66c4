// String helpers of the feed code.
#include "platform/FeedUtil.h"

#include <cstring>

namespace Aurel::Platform {
namespace {
// The C library's white-space class and lower-casing in the "C" locale,
// on the unsigned value of a unit.
bool isWhiteSpace(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// 'Q' is 81, and 81 - 65 + 97 = 113 is 'q'. Values outside A to Z pass unchanged, so the bytes of
// a UTF-8 sequence stay intact.
unsigned lowered(unsigned c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// 16-bit units from 256 on are never white space.
template <typename S>
S& trimBoth(S& s) {
  // The end is cut first, so the second erase moves fewer units. An all-blank string is already
  // empty after the first cut.
  size_t end = s.size();
  while (end > 0 && isWhiteSpace(s[end - 1])) --end;
  s.erase(end);
  size_t start = 0;
  while (start < s.size() && isWhiteSpace(s[start])) ++start;
  s.erase(0, start);
  return s;
}
}  // namespace

// Changes the string in place and returns the same object, as the trim functions do; copy first if
// the original is needed.
ndk::rt::String& FeedUtil::toLower(ndk::rt::String& s) {
  for (char& c : s) c = char(lowered(static_cast<unsigned char>(c)));
  return s;
}

ndk::rt::String& FeedUtil::trimRight(ndk::rt::String& s) {
  size_t n = s.size();
  while (n > 0 && isWhiteSpace(static_cast<unsigned char>(s[n - 1]))) --n;
  s.erase(n);
  return s;
}

ndk::rt::String& FeedUtil::trimLeft(ndk::rt::String& s) {
  size_t n = 0;
  while (n < s.size() && isWhiteSpace(static_cast<unsigned char>(s[n]))) ++n;
  s.erase(0, n);
  return s;
}

ndk::rt::String& FeedUtil::trim(ndk::rt::String& s) { return trimLeft(trimRight(s)); }

FeedUtil::WideString& FeedUtil::trimWide(WideString& s) { return trimBoth(s); }

FeedUtil::WideString& FeedUtil::toLowerWide(WideString& s) {
  for (char16_t& c : s)
    if (c < 256) c = char16_t(lowered(c));
  return s;
}

int FeedUtil::startsWith(const ndk::rt::String& s, const char* prefix) {
  const size_t n = prefix ? std::strlen(prefix) : 0;
  // The size test comes first, so a prefix longer than the string gives 0 without a comparison. A
  // null prefix counts as length 0.
  return s.size() >= n && s.compare(0, n, prefix, n) == 0;
}

int FeedUtil::endsWith(const ndk::rt::String& s, const char* suffix) {
  const size_t n = suffix ? std::strlen(suffix) : 0;
  // Here the size test also keeps s.size() - n from wrapping around.
  return s.size() >= n && s.compare(s.size() - n, n, suffix, n) == 0;
}

int FeedUtil::isRelativeUrl(const ndk::rt::String& url) {
  return !(startsWith(url, "/") || url.find(":/") != ndk::rt::String::npos);
}

}  // namespace Aurel::Platform
