// The feed filter stream: the outermost stream of a page's load when feed
// filtering is on (the factory wraps it round the chain). It watches the
// response's status and headers; when they announce an Atom or RSS
// document it holds the whole response back, converts the document to
// UTF-8, parses it, and hands the engine the feed's HTML page in its place,
// with headers rewritten for it, as if the server had sent it. Any other
// response, and a feed that cannot be converted or parsed, reaches the
// engine as it came.
//
// States: 0 undecided (headers held until both Content-Type and the
// sniffed type were seen, or data or the end came), 1 passing through,
// 2 RSS 1.0, 3 RSS 2.0, 4 Atom (all held until the end). Header names
// compare without regard to case. A held response whose body grows over
// kHoldLimit bytes is passed through after all (what was held first). The
// engine may delete the chain from inside any event this stream passes on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/BufferedResponse.h"
#include "platform/FilterStream.h"

namespace Aurel::Platform {

class FeedParser;
struct FeedPageParts;

class RSSFilterStream final : public FilterStream {
 public:
  enum State : int32_t { kUndecided = 0, kPassThrough = 1, kRss10 = 2, kRss20 = 3, kAtom = 4 };
  static constexpr size_t kHoldLimit = 2u << 20;

  explicit RSSFilterStream(int32_t playerId);
  // The maker the stream factory calls for a load that may be a feed.
  static FilterStream* make(int32_t playerId);

  void notifyStatus(int32_t status, const char* message) override;
  void notifyHeader(const char* name, const char* value) override;
  void notifyData(const uint8_t* data, int32_t length) override;
  void notifyDone() override;
  ~RSSFilterStream() override;
  // Keeps the request's URL (the feed's base), then passes the request on.
  void setRequest(NetworkRequest* request) override;

  int32_t state() const { return state_; }
  int32_t playerId() const { return playerId_; }

 private:
  // Marks the calls on the stack that the stream was deleted under them.
  struct Guard;

  void decide();
  // Stops holding: the held headers, then the held body, go on.
  void passThrough(bool withBody);
  // Replays the held headers; false when the stream went away meanwhile.
  bool replayHeaders(Guard& guard);
  void finish();
  // The page (1), or the body unchanged with the headers as they came (0).
  int render(ndk::rt::String& out);

  int32_t playerId_;
  BufferedResponse response_;
  FeedParser* parser_ = nullptr;
  FeedPageParts* parts_ = nullptr;
  int32_t state_ = kUndecided;
  int32_t contentTypeIndex_ = -1;
  int32_t sniffedTypeIndex_ = -1;
  size_t held_ = 0;
  bool finished_ = false;
  Guard* guards_ = nullptr;
};

}  // namespace Aurel::Platform
