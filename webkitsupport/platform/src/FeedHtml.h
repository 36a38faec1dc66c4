// How feed texts enter the HTML page made from a feed. A feed is written by
// whoever runs the site (or whoever posted into it), and the page is shown
// in the feed's origin, so nothing of it may become markup by accident:
// plain texts are escaped, URLs are escaped and kept only for the schemes a
// reader follows (http, https, mailto) or when relative, and the texts that
// carry markup (descriptions, contents) keep only an allow-list of text
// markup, lists, tables, links and images, without script, style, frames,
// plug-ins, forms or event attributes.
#pragma once

#include <cstddef>

#include "nativedk/runtime.h"

typedef struct _xmlParserCtxt xmlParserCtxt;

namespace Aurel::Platform::FeedHtml {

// Appends the text with "&", "<" and ">" written as character references.
void appendText(ndk::rt::String& out, const char* text, size_t length);
inline void appendText(ndk::rt::String& out, const ndk::rt::String& text) {
  appendText(out, text.data(), text.size());
}
// Appends an attribute value (to stand between double or single quotes):
// "&", "<", ">", '"' and "'" written as character references.
void appendAttribute(ndk::rt::String& out, const char* text, size_t length);
inline void appendAttribute(ndk::rt::String& out, const ndk::rt::String& text) {
  appendAttribute(out, text.data(), text.size());
}

// True when a browser would read the URL as http, https or mailto, or as a
// relative reference (no scheme). Blanks and control bytes before and
// inside the scheme are skipped (a browser skips some of them; skipping all
// keeps any reader from finding another scheme).
bool isSafeUrl(const char* url, size_t length);
// The URL as an attribute value: escaped, or nothing when it is not safe.
void appendUrl(ndk::rt::String& out, const ndk::rt::String& url);

// Parses markup with libxml2's HTML parser and writes back only what the
// allow-list keeps, text escaped. A text without "<" cannot hold markup
// and is copied as it is (its character references stay references).
// Markup of the plainest form (phrase elements, images and paragraphs as
// feeds mostly carry them, nested as written and closed) is written back
// without the parser, byte for byte as the parser's events would make it.
// One parser context serves every text of one page.
class Sanitizer {
 public:
  Sanitizer() = default;
  Sanitizer(const Sanitizer&) = delete;
  Sanitizer& operator=(const Sanitizer&) = delete;
  ~Sanitizer();
  void append(ndk::rt::String& out, const ndk::rt::String& html);
  // The two ways of append: the plain form (false, with `out` unchanged,
  // for any other markup) and the parser's.
  static bool appendPlainForm(ndk::rt::String& out, const ndk::rt::String& html);
  void appendParsed(ndk::rt::String& out, const ndk::rt::String& html);

 private:
  xmlParserCtxt* context_ = nullptr;
  ndk::rt::String input_;
};

}  // namespace Aurel::Platform::FeedHtml
