// The feed filter stream.
#include "platform/RSSFilterStream.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "FeedCharset.h"
#include "platform/FeedPage.h"
#include "platform/FeedParser.h"
#include "platform/FeedUtil.h"
#include "platform/NetworkRequest.h"

namespace Aurel::Platform {
namespace {

// Holds back a network response until its headers tell whether it is a feed, and turns a feed into
// an HTML page. Headers collect in response_ until decide picks a parser or gives up; without a
// parser they are replayed and later calls go straight to the base class. With a parser the body
// is held as well, and notifyDone makes finish render the page and send headers, data and done in
// that order. Since a call to the base class may end in the deletion of this stream, members are
// touched afterwards only while a Guard on the stack is still alive.
constexpr const char* kContentType = "Content-Type";
constexpr const char* kSniffedType = "x-zav-sniffed-mime-type";
constexpr const char* kAtomType = "application/atom+xml";
constexpr const char* kRssType = "application/rss+xml";

ndk::rt::String loweredTrimmed(ndk::rt::String s) {
  FeedUtil::trim(s);
  return FeedUtil::toLower(s);
}

}  // namespace

// Tells a method whether the stream was deleted during a call it made. Guards live on the stack
// and form a chain from the innermost outward, so nested calls each have their own, and they must
// end in reverse order of creation.
struct RSSFilterStream::Guard {
  explicit Guard(RSSFilterStream* s) : stream(s), outer(s->guards_) { s->guards_ = this; }
  ~Guard() {
    // Once alive is false the stream is gone, and even unlinking from it would write to freed
    // memory.
    if (alive) stream->guards_ = outer;
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  RSSFilterStream* stream;
  Guard* outer;
  bool alive = true;
};

RSSFilterStream::RSSFilterStream(int32_t playerId) : playerId_(playerId) {}

FilterStream* RSSFilterStream::make(int32_t playerId) { return new (std::nothrow) RSSFilterStream(playerId); }

RSSFilterStream::~RSSFilterStream() {
  // Marks the whole chain, so that each active method further up the stack returns without
  // touching the object.
  for (Guard* g = guards_; g; g = g->outer) g->alive = false;
  delete parser_;
  delete parts_;
}

void RSSFilterStream::setRequest(NetworkRequest* request) {
  response_.setUrlString(request ? request->url.c_str() : nullptr);
  FilterStream::setRequest(request);
}

void RSSFilterStream::notifyStatus(int32_t status, const char* message) {
  // A negative or 3xx status means that no feed page will be made, so filtering ends here and the
  // status follows the held headers and data.
  if (!finished_ && state_ != kPassThrough && (status < 0 || (status >= 300 && status <= 399))) {
    // Whatever was held goes on first, in the order it came.
    Guard guard(this);
    passThrough(true);
    if (!guard.alive) return;
  }
  FilterStream::notifyStatus(status, message);
}

void RSSFilterStream::notifyHeader(const char* name, const char* value) {
  if (finished_ || state_ == kPassThrough) {
    FilterStream::notifyHeader(name, value);
    return;
  }
  if (state_ == kUndecided) {
    // The index that this header is about to get, taken before addHeader below. The first header
    // of each name counts, and later ones are stored without being looked at.
    const int32_t index = int32_t(response_.headers().size());
    if (sameHeaderName(name, kContentType)) {
      if (contentTypeIndex_ < 0) contentTypeIndex_ = index;
    } else if (sameHeaderName(name, kSniffedType)) {
      if (sniffedTypeIndex_ < 0) sniffedTypeIndex_ = index;
    }
  }
  response_.addHeader(name, value);
  // With both types known there is nothing more to wait for. If one is missing, the first data or
  // the end of the response forces the decision.
  if (state_ == kUndecided && contentTypeIndex_ >= 0 && sniffedTypeIndex_ >= 0) decide();
}

void RSSFilterStream::notifyData(const uint8_t* data, int32_t length) {
  if (finished_ || state_ == kPassThrough) {
    FilterStream::notifyData(data, length);
    return;
  }
  if (state_ == kUndecided) {
    Guard guard(this);
    decide();
    if (!guard.alive) return;
  }
  // Here decide has found no feed and has already replayed the headers, so the data may follow
  // them.
  if (!parser_) {
    FilterStream::notifyData(data, length);
    return;
  }
  if (!data || length <= 0) return;
  response_.appendChunk(data, length);
  held_ += size_t(length);
  // Too large to hold: the stream gives up on the feed and sends on the body as it came, this
  // chunk included.
  if (held_ > kHoldLimit) passThrough(true);
}

void RSSFilterStream::notifyDone() {
  if (finished_ || state_ == kPassThrough) {
    FilterStream::notifyDone();
    return;
  }
  Guard guard(this);
  if (state_ == kUndecided) {
    decide();
    if (!guard.alive) return;
  }
  if (!parser_) {
    FilterStream::notifyDone();
    return;
  }
  finish();
}

// Chooses the parser. A sniffed Atom type settles it, a sniffed RSS type leaves the version to
// Content-Type, and any other nonempty sniffed type rules a feed out. With no sniffed type,
// Content-Type decides alone.
void RSSFilterStream::decide() {
  if (state_ != kUndecided) return;
  const BufferedResponse::Header* content = contentTypeIndex_ >= 0 ? response_.headerAt(size_t(contentTypeIndex_)) : nullptr;
  const BufferedResponse::Header* sniffed = sniffedTypeIndex_ >= 0 ? response_.headerAt(size_t(sniffedTypeIndex_)) : nullptr;
  bool rss = false;
  bool chosen = false;  // the choice is made (a feed or not)
  if (sniffed && !sniffed->value.empty()) {
    const ndk::rt::String type = loweredTrimmed(sniffed->value);
    if (type == kAtomType) {
      parser_ = new (std::nothrow) AtomParser;
      state_ = kAtom;
      chosen = true;
    } else if (type == kRssType) {
      rss = true;  // the Content-Type may still give the version
    } else {
      chosen = true;  // sniffed as something else: no feed
    }
  }
  ndk::rt::String version;
  bool versionKnown = false;
  if (!chosen && content && !content->value.empty()) {
    const ndk::rt::String& value = content->value;
    // Walks the pieces between semicolons. "application/rss+xml; version=1.0" gives the type first
    // and then version "1.0", which selects RSS10Parser. After the last piece start is size + 1,
    // which ends the loop.
    for (size_t start = 0; start <= value.size();) {
      size_t end = value.find(';', start);
      if (end == ndk::rt::String::npos) end = value.size();
      const ndk::rt::String piece = loweredTrimmed(value.substr(start, end - start));
      start = end + 1;
      if (!rss) {
        if (piece == kAtomType) {
          parser_ = new (std::nothrow) AtomParser;
          state_ = kAtom;
          chosen = true;
          break;
        }
        if (piece == kRssType) rss = true;
      }
      const size_t eq = piece.find('=');
      if (eq != ndk::rt::String::npos && piece.compare(0, eq, "version") == 0) {
        version = piece.substr(eq + 1);
        versionKnown = true;
      }
      if (rss && versionKnown) break;
    }
  }
  if (!chosen && rss) {
    // A missing version, or one other than "1.0", selects the RSS 2.0 parser.
    if (version == "1.0") {
      parser_ = new (std::nothrow) RSS10Parser;
      state_ = kRss10;
    } else {
      parser_ = new (std::nothrow) RSS20Parser;
      state_ = kRss20;
    }
  }
  // This also covers a parser that could not be allocated: the response then goes through
  // unchanged.
  if (!parser_) passThrough(false);
}

void RSSFilterStream::passThrough(bool withBody) {
  Guard guard(this);
  delete parser_;
  parser_ = nullptr;
  // Set before the replay, so that a call coming back in from the receiver is forwarded and not
  // held again.
  state_ = kPassThrough;
  if (!replayHeaders(guard)) return;
  if (withBody) {
    for (size_t i = 0; const ndk::rt::String* chunk = response_.chunkAt(i); ++i) {
      FilterStream::notifyData(reinterpret_cast<const uint8_t*>(chunk->data()), int32_t(chunk->size()));
      if (!guard.alive) return;
    }
  }
  // A copy of the URL outlives the reset and is put back, while the headers and chunks that were
  // already sent are dropped.
  const ndk::rt::String url = response_.urlText();
  response_.reset();
  response_.setUrlText(url.c_str());
  held_ = 0;
}

bool RSSFilterStream::replayHeaders(Guard& guard) {
  for (size_t i = 0; const BufferedResponse::Header* h = response_.headerAt(i); ++i) {
    FilterStream::notifyHeader(h->name.c_str(), h->value.c_str());
    // The receiver may have deleted the stream, and response_ with it, so this test comes before
    // the next header is read.
    if (!guard.alive) return false;
  }
  response_.clearHeaders();
  contentTypeIndex_ = sniffedTypeIndex_ = -1;
  return true;
}

void RSSFilterStream::finish() {
  // From here on the notify methods forward to the base class, so a call made during the replay
  // cannot start a second rendering.
  finished_ = true;
  Guard guard(this);
  ndk::rt::String page;
  // Rendering comes before the replay because it rewrites the headers about to be sent. The page
  // is a local string, so it does not depend on the stream staying alive.
  render(page);
  if (!replayHeaders(guard)) return;
  if (!page.empty()) {
    FilterStream::notifyData(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size()));
    if (!guard.alive) return;
  }
  FilterStream::notifyDone();
}

// Returns 1 with the HTML page in out, or 0 with the original body there and the headers
// unchanged.
int RSSFilterStream::render(ndk::rt::String& out) {
  const ndk::rt::String& body = response_.body();
  if (!parts_) parts_ = new (std::nothrow) FeedPageParts;
  ndk::rt::String charset;
  const bool named = FeedCharset::detect(body.data(), body.size(), response_.charset(), &charset);
  TranscoderEncoding scratch;
  const TranscoderEncoding* record = named ? FeedCharset::resolve(charset.c_str(), &scratch) : nullptr;
  const char* url = response_.urlText().c_str();
  int parsed = 0;
  // A body that is already UTF-8 is parsed in place; other bodies are converted into a copy first,
  // and parsed stays 0 if that fails.
  if (record && std::strcmp(record->name, "UTF-8") == 0) {
    parsed = parser_->parse(body.data(), int32_t(body.size()), url, "UTF-8");
  } else {
    ndk::rt::String converted;
    if (FeedCharset::toUtf8(body.data(), body.size(), named ? charset.c_str() : nullptr, &converted))
      parsed = parser_->parse(converted.data(), int32_t(converted.size()), url, "UTF-8");
  }
  if (parsed != 1 || !parser_->feed() || !parts_) {
    out = body;
    return 0;
  }
  renderFeedPage(out, *parts_, *parser_->feed());
  // The page is plain text made here, so the encoding, type and length of the original response no
  // longer describe it.
  response_.removeHeader("Content-Encoding");
  response_.setHeader(kContentType, "text/html; charset=utf-8");
  response_.setHeader(kSniffedType, "text/html");
  char length[16];
  std::snprintf(length, sizeof length, "%d", int(out.size()));
  response_.setHeader("Content-Length", length);
  return 1;
}

}  // namespace Aurel::Platform
