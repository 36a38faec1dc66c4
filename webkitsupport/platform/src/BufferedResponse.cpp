// The buffered response.
#include "platform/BufferedResponse.h"

#include <cstring>

#include "platform/FeedUtil.h"

namespace Aurel::Platform {
namespace {
// Holds a response's status, headers and body, and derives the charset and media type from its
// Content-Type header on demand. The body exists as received chunks, as one joined string, or as
// both; chunks() and body() each build their form from the other when it is empty. Methods that
// change the headers call forgetCaches(), so the derived values are worked out afresh.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

// Ignores ASCII case. A null name equals only another null, and the last comparison rejects a mere
// prefix such as Host against Hosts.
bool sameHeaderName(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

void BufferedResponse::forgetCaches() {
  charset_.clear();
  mediaType_.clear();
}

void BufferedResponse::reset() {
  status_ = 0;
  statusText_.clear();
  hasStatusText_ = false;
  headers_.clear();
  chunks_.clear();
  joined_.clear();
  forgetCaches();
}

// The flag keeps a null text distinct from an empty one.
void BufferedResponse::setStatusText(const char* text) {
  hasStatusText_ = text != nullptr;
  statusText_ = text ? text : "";
}

void BufferedResponse::addHeader(const char* name, const char* value) {
  headers_.push_back({name ? name : "", value ? value : ""});
  forgetCaches();
}

void BufferedResponse::removeHeader(const char* name) {
  for (auto it = headers_.begin(); it != headers_.end(); ++it)
    if (sameHeaderName(it->name.c_str(), name ? name : "")) {
      // Only the first match goes, and the loop ends here because erasing invalidates the
      // iterator.
      headers_.erase(it);
      forgetCaches();
      return;
    }
}

// Replaces the first match in place and keeps its position, while addHeader() allows duplicates.
void BufferedResponse::setHeader(const char* name, const char* value) {
  for (Header& h : headers_)
    if (sameHeaderName(h.name.c_str(), name ? name : "")) {
      h.value = value ? value : "";
      forgetCaches();
      return;
    }
  addHeader(name, value);
}

void BufferedResponse::clearHeaders() {
  headers_.clear();
  forgetCaches();
}

void BufferedResponse::appendChunk(const uint8_t* bytes, int32_t length) {
  // A null data event (count -1) or an empty one carries nothing.
  if (!bytes || length <= 0) return;
  // When a second chunk arrives, the size of the first is remembered as the size by which chunks()
  // later splits a joined body.
  if (chunks_.size() == 1) chunkSize_ = int32_t(chunks_[0].size());
  chunks_.emplace_back(reinterpret_cast<const char*>(bytes), size_t(length));
}

const BufferedResponse::Chunks& BufferedResponse::chunks() {
  if (chunks_.empty() && !joined_.empty()) {
    const size_t size = chunkSize_ > 0 ? size_t(chunkSize_) : size_t(kDefaultChunkSize);
    // With a size of 4, a body of 10 bytes becomes chunks of 4, 4 and 2.
    for (size_t at = 0; at < joined_.size(); at += size) chunks_.push_back(joined_.substr(at, size));
  }
  return chunks_;
}

const ndk::rt::String* BufferedResponse::chunkAt(size_t index) {
  const Chunks& c = chunks();
  return index < c.size() ? &c[index] : nullptr;
}

const ndk::rt::String& BufferedResponse::body() {
  if (joined_.empty())
    for (const ndk::rt::String& c : chunks_) joined_ += c;
  return joined_;
}

// Both forms are cleared first, so chunks() splits the new text instead of returning old pieces.
// Null or a length below 1 leaves the body empty.
void BufferedResponse::setBody(const char* text, int32_t length) {
  joined_.clear();
  chunks_.clear();
  if (text && length > 0) joined_.assign(text, size_t(length));
}

const BufferedResponse::Header* BufferedResponse::contentType() const {
  for (const Header& h : headers_)
    if (sameHeaderName(h.name.c_str(), "Content-Type")) return &h;
  return nullptr;
}

const ndk::rt::String& BufferedResponse::charset() {
  if (charset_.empty())
    if (const Header* h = contentType()) {
      const size_t at = h->value.find("charset=");
      if (at != ndk::rt::String::npos) {
        // The 8 steps over "charset=", so "text/html; charset=utf-8" gives "utf-8".
        charset_ = h->value.substr(at + 8);
        FeedUtil::trim(charset_);
      }
    }
  return charset_;
}

const ndk::rt::String& BufferedResponse::mediaType() {
  if (mediaType_.empty())
    if (const Header* h = contentType()) {
      // Without a semicolon find() returns npos, and substr() then takes the whole value.
      mediaType_ = h->value.substr(0, h->value.find(';'));
      FeedUtil::trim(mediaType_);
    }
  return mediaType_;
}

}  // namespace Aurel::Platform
