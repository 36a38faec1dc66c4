// The character set of a held-back feed and its conversion to UTF-8, for
// the feed filter stream (the parsers read UTF-8 only).
#pragma once

#include <cstddef>

#include "nativedk/runtime.h"
#include "platform/TranscoderRegistry.h"

namespace Aurel::Platform::FeedCharset {

// A byte-order mark at the start: "UTF-8", "UTF-16LE" or "UTF-16BE" and
// its length, or null.
const char* byteOrderMark(const char* body, size_t length, size_t* markLength);

// Where the XML declaration and the encoding name in it stand: the
// declaration from "<?xml " to the end of its "?>", the name between its
// quotes (empty when the declaration names no encoding).
struct Declaration {
  bool found = false;     // "<?xml " and a "?>" after it
  bool unclosed = false;  // "<?xml " without a "?>" after it
  size_t start = 0, end = 0;
  size_t nameStart = 0, nameEnd = 0;
};
Declaration findDeclaration(const char* text, size_t length);

// The character set of a feed: its byte-order mark, else the Content-Type
// header's charset (up to a ";", without quotes), else its XML
// declaration's encoding, else its first <language> element ("en" and
// "en-US" read as ISO-8859-1, "zh-cn" as GBK). False when none is named.
bool detect(const char* body, size_t length, const ndk::rt::String& headerCharset, ndk::rt::String* name);

// The encoding a charset name stands for: the encoding map's exact
// lookup, else the registry's resolution of the name (written into
// `scratch`); null when neither knows it.
TranscoderEncoding* resolve(const char* name, TranscoderEncoding* scratch);

// The body converted to UTF-8 from `charset` (ISO-8859-1 when the name is
// null or unknown), its byte-order mark dropped and its XML declaration
// naming UTF-8 (one is added when there is none). Bytes the decoder stops
// at, and all after them, come through as ASCII with "?" for the others.
// False when the body opens a declaration it never closes.
bool toUtf8(const char* body, size_t length, const char* charset, ndk::rt::String* out);

}  // namespace Aurel::Platform::FeedCharset
