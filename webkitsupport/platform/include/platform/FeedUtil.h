// Small helpers on 8-bit strings shared by the feed parsers, the feed filter
// stream and the buffered responses. Bytes are taken as unsigned values:
// only ASCII letters are lowered and only ASCII white space is trimmed, so
// UTF-8 sequences pass unchanged.
#pragma once

#include <string>

#include "nativedk/runtime.h"

namespace Aurel::Platform {

class FeedUtil {
 public:
  using WideString = std::basic_string<char16_t, std::char_traits<char16_t>, ndk::rt::Allocator<char16_t>>;

  // Lowers every ASCII upper-case letter in place; returns the string.
  static ndk::rt::String& toLower(ndk::rt::String& s);
  // Remove the trailing, the leading, or both (the trailing first) bytes
  // of the white-space class (blank, tab, line feed, vertical tab, form
  // feed, carriage return), in place; return the string.
  static ndk::rt::String& trimRight(ndk::rt::String& s);
  static ndk::rt::String& trimLeft(ndk::rt::String& s);
  static ndk::rt::String& trim(ndk::rt::String& s);
  // The same on 16-bit text: a unit counts as white space, or is lowered,
  // only below 256 (kept for the web engine, which calls them).
  static WideString& trimWide(WideString& s);
  static WideString& toLowerWide(WideString& s);

  // 1 when `s` begins (ends) with the exact bytes of the other text.
  static int startsWith(const ndk::rt::String& s, const char* prefix);
  static int endsWith(const ndk::rt::String& s, const char* suffix);
  // 1 when `url` neither begins with "/" nor contains ":/".
  static int isRelativeUrl(const ndk::rt::String& url);
};

}  // namespace Aurel::Platform
