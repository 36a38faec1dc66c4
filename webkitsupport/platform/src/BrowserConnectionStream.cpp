// The browser connection stream, its factory and the request's wire form.
#include "platform/BrowserConnectionStream.h"

#include <new>

#include "platform/Client.h"
#include "platform/DebugFilterStream.h"
#include "platform/NetworkStreamRegistry.h"
#include "platform/Settings.h"

namespace Aurel::Runtime {
namespace {

// Sends network requests to a peer page and builds the chain of filters around the sending stream.
// The constructor registers the stream and writes the peer page id and the handle, setRequest()
// appends the request to the same writer, and open() posts the result, so they must run in that
// order. createStream() puts the optional debug and feed filters around the stream and gives the
// request to the outermost one. The page callbacks and the feed filter maker are globals set from
// outside.
const StreamPages* g_pages = nullptr;
BrowserConnectionStreamFactory::FeedFilterMaker g_feedFilterMaker = nullptr;

bool pagePeerId(int32_t playerId, int32_t* peerPageId) {
  return g_pages && g_pages->peerPageId && g_pages->peerPageId(playerId, peerPageId);
}

void writeText8(halvern::bridge::DataListWriter& w, const ndk::rt::String& s) {
  w.writeString(int32_t(s.size()), s.data());
}

// A byte array: its count and bytes, -1 for none.
void writeBytes(halvern::bridge::DataListWriter& w, const Platform::NetworkRequest::Element& e) {
  if (!e.hasBytes) {
    w.writeInt32(-1);
    return;
  }
  w.writeUByteArray(int32_t(e.bytes.size()), e.bytes.data());
}

}  // namespace

// Only the pointer is kept, so the table must outlive the streams that use it.
void setStreamPages(const StreamPages* pages) { g_pages = pages; }

// Returns 1 if the body went out as a tagged list and 0 if it is absent or a single byte array.
// setRequest() keeps this for open(), which passes it on with the data.
int BrowserConnectionStream::writeRequest(const Platform::NetworkRequest& r, halvern::bridge::DataListWriter& w) {
  if (r.kind == 1) {
    w.writeInt8(0);  // null url
    w.writeInt8(0);  // null method
  } else {
    writeText8(w, r.url);
    writeText8(w, r.method);
  }
  w.writeInt32(r.flags);
  w.writeInt32(r.targetType);
  w.writeDouble(r.timeout);
  for (const auto& h : r.headers) {
    writeText8(w, h.name);
    writeText8(w, h.value);
  }
  w.writeInt8(0);  // the end of the headers
  if (r.body.empty()) {
    w.writeInt32(-1);
    return 0;
  }
  if (r.body.size() == 1 && r.body[0].kind == 1) {
    writeBytes(w, r.body[0]);
    return 0;
  }
  // Each element is preceded by its tag and a 0 ends the list: bytes followed by text go out as 1,
  // bytes, 2, text, 0.
  for (const auto& e : r.body) {
    if (e.kind == 1) {
      w.writeInt32(1);
      writeBytes(w, e);
    } else {
      w.writeInt32(2);
      if (e.hasText) w.writeWideString(int32_t(e.text.size()), e.text.data());
      else w.writeInt8(0);
    }
  }
  w.writeInt32(0);
  return 1;
}

BrowserConnectionStream::BrowserConnectionStream(int32_t playerId) : playerId_(playerId) {
  handle_ = Platform::networkStreams().add(this);
  int32_t peerPageId = 0;
  if (handle_ && pagePeerId(playerId, &peerPageId)) {
    writer_.writeInt32(peerPageId);
    writer_.writeInt32(int32_t(handle_));
  } else {
    // Without a handle or a peer the stream still exists, but setRequest() does nothing and open()
    // returns -1.
    enabled_ = false;
  }
}

BrowserConnectionStream::~BrowserConnectionStream() {
  // Late messages about this stream find nothing from now on.
  if (handle_) Platform::networkStreams().remove(handle_);
}

void BrowserConnectionStream::setRequest(Platform::NetworkRequest* request) {
  if (!enabled_ || !request) return;
  // The request is appended behind the ids already in writer_, so a stream carries one request.
  listForm_ = writeRequest(*request, writer_) == 1;
}

int BrowserConnectionStream::open() {
  int32_t peerPageId = 0;
  // The peer is looked up again because it may have gone since the constructor ran.
  if (!enabled_ || !pagePeerId(playerId_, &peerPageId)) return -1;
  return g_pages->postRequest(playerId_, writer_, listForm_);
}

int BrowserConnectionStream::cancel() {
  int32_t peerPageId = 0;
  if (!pagePeerId(playerId_, &peerPageId)) return -1;
  return g_pages->postNotice(peerPageId, int32_t(handle_));
}

void BrowserConnectionStream::notifyData(const uint8_t* data, int32_t length) {
  if (!data || length <= 0) return;
  FilterStream::notifyData(data, length);
}

BrowserConnectionStreamFactory* BrowserConnectionStreamFactory::instance() {
  // Never deleted, so it stays valid while other static objects are destroyed at exit.
  static BrowserConnectionStreamFactory* factory = new BrowserConnectionStreamFactory;
  return factory;
}

void BrowserConnectionStreamFactory::setFeedFilterMaker(FeedFilterMaker maker) { g_feedFilterMaker = maker; }

Platform::IStream* BrowserConnectionStreamFactory::createStream(Platform::NetworkRequest* request, int32_t playerId) {
  Platform::FilterStream* outer = new BrowserConnectionStream(playerId);
  Platform::Client* client = Platform::client();
  if (client->isDebugFilteringNeeded(playerId)) {
    if (Platform::HttpStreamDebugger* debugger = client->getHttpStreamDebugger(playerId)) {
      auto* filter = new Platform::DebugFilterStream(playerId, debugger);
      filter->setWrappedStream(outer);
      outer = filter;
    }
  }
  // The feed filter wraps whatever is outermost by now, so it sits outside the debug filter. If
  // the maker returns null, the chain stays as it is.
  if (Platform::settings().feedFiltering && request && (request->targetType == 1 || request->targetType == 2) &&
      g_feedFilterMaker) {
    if (Platform::FilterStream* feed = g_feedFilterMaker(playerId)) {
      feed->setWrappedStream(outer);
      outer = feed;
    }
  }
  // Set after wrapping, so the outermost filter receives the request first.
  outer->setRequest(request);
  return outer;
}

}  // namespace Aurel::Runtime
