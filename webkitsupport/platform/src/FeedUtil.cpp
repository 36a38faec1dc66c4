// String helpers of the feed code.
#include "platform/FeedUtil.h"

namespace Aurel::Platform {
namespace {
bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

ndk::rt::String& FeedUtil::trimRight(ndk::rt::String& s) {
  size_t n = s.size();
  while (n > 0 && isWhiteSpace(s[n - 1])) --n;
  s.erase(n);
  return s;
}

ndk::rt::String& FeedUtil::trimLeft(ndk::rt::String& s) {
  size_t n = 0;
  while (n < s.size() && isWhiteSpace(s[n])) ++n;
  s.erase(0, n);
  return s;
}

ndk::rt::String& FeedUtil::trim(ndk::rt::String& s) { return trimLeft(trimRight(s)); }

}  // namespace Aurel::Platform
