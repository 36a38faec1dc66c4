// The stream at the end of every network stream chain: it sends the page's
// serialised request to the managed-code side over the page bridge (0xf00,
// or 0xf01 when the body is a list of parts; 0xf02 cancels), and receives
// status, headers, data and completion back from the data bridge, which
// finds it by its handle in the network-stream registry. The factory
// builds a chain per load: the connection stream, a debug filter stream
// round it when the page's debugger watches the page's streams, a feed
// filter stream outermost when feed filtering is on and the target type is
// 1 or 2.
#pragma once

#include <cstdint>

#include "bridge/DataList.h"
#include "platform/FilterStream.h"
#include "platform/NetworkRequest.h"
#include "platform/NetworkStreamFactory.h"

namespace Aurel::Runtime {

// What a connection stream needs of the pages (the Players sit above the
// platform layer and install these).
struct StreamPages {
  // The peer page id of the live Player `playerId`; false when there is none.
  bool (*peerPageId)(int32_t playerId, int32_t* peerPageId);
  // Posts the prepared message as 0xf00 (or 0xf01 for the list form) for
  // the Player: 0 when the page bridge took it, -1 otherwise (also when the
  // Player is gone).
  int (*postRequest)(int32_t playerId, halvern::bridge::DataListWriter& message, bool listForm);
  // Posts 0xf02 with the two values: 0 or -1.
  int (*postNotice)(int32_t peerPageId, int32_t streamHandle);
};
void setStreamPages(const StreamPages* pages);

class BrowserConnectionStream : public Platform::FilterStream {
 public:
  // Takes a stream handle; when the Player exists, the message starts with
  // its peer page id and the handle, else the stream is disabled.
  explicit BrowserConnectionStream(int32_t playerId);
  ~BrowserConnectionStream() override;

  // Enabled: appends the serialised request and notes its body's form.
  void setRequest(Platform::NetworkRequest* request) override;
  // 0xf00 / 0xf01: 0 sent, -1 disabled, Player gone or not sent.
  int open() override;
  // 0xf02: 0 sent, -1 Player gone or not sent.
  int cancel() override;
  // Data from the data bridge: none (a null array, a count of 0 or less)
  // goes no further.
  void notifyData(const uint8_t* data, int32_t length) override;

  uint32_t streamHandle() const { return handle_; }
  int32_t playerId() const { return playerId_; }
  bool enabled() const { return enabled_; }
  bool listForm() const { return listForm_; }
  const halvern::bridge::DataListWriter& message() const { return writer_; }

  // Appends the request: str8 url and method (null strings for kind 1),
  // i32 flags, i32 target type, the time-out's 8 bytes, each header as two
  // str8, a null str8, then the body (a byte array, or the list form: per
  // part i32 1 and a byte array or i32 2 and a str16 path, then i32 0).
  // 1 when the body took the list form, else 0.
  static int writeRequest(const Platform::NetworkRequest& request, halvern::bridge::DataListWriter& writer);

 private:
  int32_t playerId_;
  uint32_t handle_ = 0;
  bool enabled_ = true;
  bool listForm_ = false;
  halvern::bridge::DataListWriter writer_;
};

class BrowserConnectionStreamFactory final : public Platform::NetworkStreamFactory {
 public:
  // The process's factory, made on first use, never freed.
  static BrowserConnectionStreamFactory* instance();
  Platform::IStream* createStream(Platform::NetworkRequest* request, int32_t playerId) override;

  // The feed filter stream of a player, wrapped outermost when feed
  // filtering is on (none is installed until the feed filter exists).
  using FeedFilterMaker = Platform::FilterStream* (*)(int32_t playerId);
  static void setFeedFilterMaker(FeedFilterMaker maker);
};

}  // namespace Aurel::Runtime
