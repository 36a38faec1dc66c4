// Small helpers on 8-bit strings shared by the feed parsers, the feed filter
// stream and the buffered responses.
#pragma once

#include "nativedk/runtime.h"

namespace Aurel::Platform {

class FeedUtil {
 public:
  // Remove the trailing, the leading, or both (the trailing first) bytes
  // of the white-space class (blank, tab, line feed, vertical tab, form
  // feed, carriage return), in place; return the string.
  static ndk::rt::String& trimRight(ndk::rt::String& s);
  static ndk::rt::String& trimLeft(ndk::rt::String& s);
  static ndk::rt::String& trim(ndk::rt::String& s);
};

}  // namespace Aurel::Platform
