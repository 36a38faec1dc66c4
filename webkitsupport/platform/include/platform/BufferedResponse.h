// One held-back HTTP response: status, headers in arrival order, the body
// as chunks as they arrived (or as one joined text), the URL it came from.
// The page's debugger keeps one per stream to replay it, the feed filter
// stream holds a feed back in one until it is converted. Header names
// compare without regard to case. Chunks keep their lengths, so a binary
// body comes back whole.
#pragma once

#include <cstdint>
#include <vector>

#include "nativedk/runtime.h"

namespace Aurel::Platform {

class BufferedResponse {
 public:
  struct Header {
    ndk::rt::String name;
    ndk::rt::String value;
  };
  using Headers = std::vector<Header, ndk::rt::Allocator<Header>>;
  using Chunks = std::vector<ndk::rt::String, ndk::rt::Allocator<ndk::rt::String>>;

  enum State : int32_t { kNew = 0, kStarted = 1, kFinished = 2 };
  static constexpr int32_t kDefaultChunkSize = 8192;

  BufferedResponse() = default;
  BufferedResponse(const BufferedResponse&) = delete;
  BufferedResponse& operator=(const BufferedResponse&) = delete;

  // Status 0, no status text, no headers, chunks or joined body, and no
  // cached charset or media type.
  void reset();

  const Headers& headers() const { return headers_; }
  // The pair at `index`, null past the end.
  const Header* headerAt(size_t index) const { return index < headers_.size() ? &headers_[index] : nullptr; }
  void addHeader(const char* name, const char* value);
  // The first pair of that name goes; only that one.
  void removeHeader(const char* name);
  // The value of the first pair of that name is replaced, or the pair added.
  void setHeader(const char* name, const char* value);
  void clearHeaders();

  // A copy of `length` bytes as one more chunk (nothing for no bytes);
  // when it is the second chunk, the chunk size becomes the first's length.
  void appendChunk(const uint8_t* bytes, int32_t length);
  // The chunks; a body set as a whole is cut into chunks of the chunk size
  // first.
  const Chunks& chunks();
  // The chunk at `index`, null past the end.
  const ndk::rt::String* chunkAt(size_t index);
  // The chunks joined (made once), or the body set as a whole.
  const ndk::rt::String& body();
  // The whole body: the chunks go.
  void setBody(const char* text, int32_t length);

  const ndk::rt::String& urlText() const { return url_; }
  void setUrlText(const char* text) { url_ = text ? text : ""; }
  void setUrlString(const char* text) { setUrlText(text); }
  const char* statusText() const { return hasStatusText_ ? statusText_.c_str() : nullptr; }
  void setStatusText(const char* text);

  // Chunks, or a non-empty joined body.
  bool hasContent() const { return !chunks_.empty() || !joined_.empty(); }
  // What follows "charset=" in the first Content-Type header, trimmed
  // (kept once asked); empty when there is none.
  const ndk::rt::String& charset();
  // The first Content-Type header's value up to its first ";", trimmed.
  const ndk::rt::String& mediaType();

  int32_t status() const { return status_; }
  void setStatus(int32_t status) { status_ = status; }
  int32_t state() const { return state_; }
  void setState(int32_t state) { state_ = state; }
  int32_t chunkSize() const { return chunkSize_; }

 private:
  const Header* contentType() const;
  void forgetCaches();

  ndk::rt::String statusText_;
  bool hasStatusText_ = false;
  Headers headers_;
  Chunks chunks_;
  ndk::rt::String url_;
  ndk::rt::String joined_;
  ndk::rt::String charset_;
  ndk::rt::String mediaType_;
  int32_t status_ = 0;
  int32_t state_ = kNew;
  int32_t chunkSize_ = kDefaultChunkSize;
};

// Header names compare without regard to ASCII case.
bool sameHeaderName(const char* a, const char* b);

}  // namespace Aurel::Platform
