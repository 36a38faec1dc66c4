// What the page bridge's handlers share: the entry and exit lines, copies
// of texts for replies, and text from the peer made safe for a log line.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/Log.h"
#include "webkit/BridgeValues.h"

namespace Aurel::Bridge {

// Logs "enter NAME" now and "exit NAME" at the end of the scope, unless
// the handler stopped early (cancel()).
class EnterExit {
 public:
  explicit EnterExit(const char* name) : name_(name) { Platform::log(2, "enter %s", name_); }
  ~EnterExit() {
    if (name_) Platform::log(2, "exit %s", name_);
  }
  EnterExit(const EnterExit&) = delete;
  EnterExit& operator=(const EnterExit&) = delete;
  void cancel() { name_ = nullptr; }

 private:
  const char* name_;
};

// A copy of a NUL-terminated text (null stays null).
inline Str8 copyText(const char* text, int32_t length = -1) {
  Str8 out;
  if (!text) return out;
  if (length < 0) length = int32_t(std::strlen(text));
  out.chars.reset(new char[size_t(length) + 1]);
  std::memcpy(out.chars.get(), text, size_t(length));
  out.chars[length] = 0;
  out.length = length;
  return out;
}

// Number of 16-bit units before the terminating zero.
inline int32_t unitsBeforeZero(const char16_t* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Text that came from the peer, for a log line: control characters and
// bytes above 0x7e become \xNN, the text is cut to fit; null is "(null)".
inline const char* forLog(const char* text, char* buffer, size_t size) {
  if (!text) return "(null)";
  static const char kHex[] = "0123456789abcdef";
  size_t o = 0;
  for (const char* p = text; *p && o + 5 < size; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c < 0x20 || c > 0x7e || c == '\\') {
      buffer[o++] = '\\';
      buffer[o++] = 'x';
      buffer[o++] = kHex[c >> 4];
      buffer[o++] = kHex[c & 15];
    } else {
      buffer[o++] = char(c);
    }
  }
  buffer[o] = 0;
  return buffer;
}

}  // namespace Aurel::Bridge
