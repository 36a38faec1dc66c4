// A page's network streams: the factory's chain, the request's wire form in
// its two body forms, open and cancel through the Player, a stream whose
// Player is gone, and a debugger that serves a stream from what it kept.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/BrowserConnectionStream.h"
#include "platform/DebugFilterStream.h"
#include "platform/NetworkRequest.h"
#include "platform/NetworkStreamRegistry.h"
#include "support/HostTest.h"
#include "webkit/ClientImpl.h"
#include "webkit/JavaScriptDebugger.h"

namespace host_test {
namespace {

using Aurel::Platform::NetworkRequest;
using Aurel::Runtime::BrowserConnectionStream;
using Aurel::Runtime::BrowserConnectionStreamFactory;
using Lines = std::vector<std::string>;

class Streams : public HostTest {
 protected:
  // The base is set up first, since newPlayer needs it. The 7 is the page id that the sent
  // messages later carry as peerPageId.
  void SetUp() override {
    HostTest::SetUp();
    Aurel::Runtime::installClientImpl();
    Aurel::Runtime::installStreamPages();
    player_ = newPlayer(7);
    NetworkRequest::create(&request_);
  }
  void TearDown() override {
    // The request is freed before the base is torn down, the reverse of SetUp.
    NetworkRequest::destroy(request_);
    HostTest::TearDown();
  }
  // The serialised request alone (after the page id and the handle).
  static std::vector<uint8_t> wire(const NetworkRequest& r) {
    halvern::bridge::DataListWriter w;
    // The return value, 0 for the simple body form and 1 for the list form, is dropped here; the
    // tests that need it call writeRequest themselves.
    BrowserConnectionStream::writeRequest(r, w);
    return std::vector<uint8_t>(w.data(), w.data() + w.size());
  }
  Aurel::Runtime::Player* player_ = nullptr;
  NetworkRequest* request_ = nullptr;
};

// Little-endian bytes as the data lists write them.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& i32(int32_t v) {
    // The cast to unsigned keeps the shifts well defined for negative values: -1 becomes four FF
    // bytes.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Bytes& f64(double v) {
    // Copies the double in the host's own byte order, so the expected bytes are little-endian on a
    // little-endian host.
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  // The count is strlen, so the NUL is not written: "A" is 01 01 00 00 00 41.
  Bytes& str8(const char* s) {
    u8(1).i32(int32_t(std::strlen(s)));
    b.insert(b.end(), s, s + std::strlen(s));
    return *this;
  }
  // n counts 16-bit units, not bytes: u"/f" with 2 is 02, 02 00 00 00, 2F 00, 66 00.
  Bytes& str16(const char16_t* s, int32_t n) {
    u8(2).i32(n);
    for (int32_t i = 0; i < n; ++i) u8(uint8_t(s[i])).u8(uint8_t(s[i] >> 8));
    return *this;
  }
};

TEST_F(Streams, TheRequestsWireFormByItsBody) {
  NetworkRequest::set(request_, "http://a/", "GET", 3, 2, 7.5);
  NetworkRequest::addHeader(request_, "A", "1");
  NetworkRequest::addHeader(request_, "B", "2");
  Bytes get;
  // The headers have no count in front. A null string, the single 0 byte, stands where the next
  // name would be and closes them, and the final -1 says that there is no body.
  get.str8("http://a/")
      .str8("GET")
      .i32(3)
      .i32(2)
      .f64(7.5)
      .str8("A")
      .str8("1")
      .str8("B")
      .str8("2")
      .u8(0)
      .i32(-1);
  EXPECT_EQ(wire(*request_), get.b);
  // One block of bytes: the simple form; an empty block adds nothing.
  const uint8_t block[] = {5, 6};
  NetworkRequest::set(request_, "http://a/", "POST", 0, 0, 1.0);
  NetworkRequest::setData(request_, block, 0);
  EXPECT_TRUE(request_->body.empty());
  NetworkRequest::appendData(request_, block, 2);
  halvern::bridge::DataListWriter w;
  EXPECT_EQ(BrowserConnectionStream::writeRequest(*request_, w), 0);
  // Just the last 6 bytes are compared, a 4-byte count and the 2 data bytes; the part before them
  // has the layout checked above.
  const std::vector<uint8_t> simple(w.data() + w.size() - 6, w.data() + w.size());
  EXPECT_EQ(simple, (Bytes().i32(2).u8(5).u8(6).b));
  // A block and a file: the list form, tagged and closed by 0.
  NetworkRequest::appendFile(request_, u"/f", 2);
  halvern::bridge::DataListWriter list;
  EXPECT_EQ(BrowserConnectionStream::writeRequest(*request_, list), 1);
  Bytes tail;
  // Each entry opens with its tag, 1 for bytes and 2 for a file. So 1, count 2, 05 06 is the
  // block, then 2 and the text the file, and the last 0 stands where another tag would be.
  tail.i32(1).i32(2).u8(5).u8(6).i32(2).str16(u"/f", 2).i32(0);
  EXPECT_EQ(
      std::vector<uint8_t>(list.data() + list.size() - tail.b.size(), list.data() + list.size()),
      tail.b);
  // A file alone is the list form too; kind 1 writes no URL and method
  // (its headers stay).
  NetworkRequest::setKindOne(request_, 2.0);
  // Empties the body, or the block and the file added before would still be written in front of
  // the new file.
  NetworkRequest::setData(request_, nullptr, 0);
  NetworkRequest::appendFile(request_, u"x", 1);
  // The headers A and B were added before the first request and have outlived both set and
  // setKindOne. Each missing text is still written as a 0 byte, so the fields behind it keep their
  // order.
  EXPECT_EQ(wire(*request_), (Bytes()
                                  .u8(0)
                                  .u8(0)
                                  .i32(0)
                                  .i32(1)
                                  .f64(2.0)
                                  .str8("A")
                                  .str8("1")
                                  .str8("B")
                                  .str8("2")
                                  .u8(0)
                                  .i32(2)
                                  .str16(u"x", 1)
                                  .i32(0)
                                  .b));
}

TEST_F(Streams, OpenSendsTheRequestAs0xf00WithThePagesIdsAndCancelSends0xf02) {
  NetworkRequest::set(request_, "http://a/", "GET", 0, 0, 1.0);
  Aurel::Platform::IStream* s =
      BrowserConnectionStreamFactory::instance()->createStream(request_, player_->playerId());
  auto* stream = dynamic_cast<BrowserConnectionStream*>(s);
  ASSERT_NE(stream, nullptr);  // no debugger: the connection stream alone
  // The stream can be found by its handle as soon as it is created, before open.
  EXPECT_EQ(Aurel::Platform::networkStreams().find(stream->streamHandle()), stream);
  EXPECT_EQ(s->open(), 0);
  EXPECT_EQ(s->cancel(), 0);
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, 0xf00);
  // rfind from position 0 matches just at the start, so this is a prefix test: the two ids come
  // first, and the request's own fields after them are not compared.
  EXPECT_EQ(sent[0].fields().rfind(
                "peerPageId=7 streamHandle=" + std::to_string(stream->streamHandle()), 0),
            0u)
      << sent[0].fields();
  EXPECT_EQ(sent[1].code, 0xf02);
  // Compared whole, since a cancel carries the two ids and nothing else.
  EXPECT_EQ(sent[1].fields(),
            "peerPageId=7 streamHandle=" + std::to_string(stream->streamHandle()));
  // Copied out because the stream is gone after the delete, and the lookup below must show that
  // deleting it took it out of the registry.
  const uint32_t handle = stream->streamHandle();
  delete s;
  EXPECT_EQ(Aurel::Platform::networkStreams().find(handle), nullptr);
}

TEST_F(Streams, AStreamOfAGonePlayerSendsNothing) {
  NetworkRequest::set(request_, "http://a/", "GET", 0, 0, 1.0);
  Aurel::Platform::IStream* early =
      BrowserConnectionStreamFactory::instance()->createStream(request_, player_->playerId());
  // An id without a Player still yields a stream, but a disabled one, so the caller gets its
  // failure from open and not from a null pointer.
  Aurel::Platform::IStream* none =
      BrowserConnectionStreamFactory::instance()->createStream(request_, 0x7ffffff7);
  EXPECT_FALSE(dynamic_cast<BrowserConnectionStream*>(none)->enabled());
  EXPECT_EQ(none->open(), -1);
  // The stream was made while its Player lived, so its -1 shows that losing the Player later stops
  // it as well.
  player_->dispose();
  EXPECT_EQ(early->open(), -1);
  EXPECT_EQ(early->cancel(), -1);
  EXPECT_TRUE(takeSent().empty());
  delete early;
  delete none;
}

// Writes each callback down as one line of text, so that order and content are checked in a single
// comparison. Data is recorded by its length alone, and the status text is left out.
class Listener : public Aurel::Platform::IStreamListener {
 public:
  void notifyStatus(int32_t status, const char*) override {
    calls.push_back("status " + std::to_string(status));
  }
  void notifyEvent() override { calls.push_back("event"); }
  void notifyHeader(const char* n, const char* v) override {
    calls.push_back(std::string("header ") + n + "=" + v);
  }
  void notifyData(const uint8_t*, int32_t length) override {
    calls.push_back("data " + std::to_string(length));
  }
  void notifyDone() override { calls.push_back("done"); }
  Lines calls;
};

TEST_F(Streams, AWatchedPagesStreamIsKeptAndThenServedByItsDebugger) {
  // Attached before any stream is created, because the factory's result already depends on it:
  // here it is a filter around the connection stream.
  player_->attachDebugger();
  message(0x702, "playerId=$p value=0");  // the page's streams are reported
  NetworkRequest::set(request_, "http://a/p", "GET", 0, 0, 1.0);
  // The first stream goes to the network and is kept as it arrives.
  Aurel::Platform::IStream* first =
      BrowserConnectionStreamFactory::instance()->createStream(request_, player_->playerId());
  auto* filter = dynamic_cast<Aurel::Platform::DebugFilterStream*>(first);
  ASSERT_NE(filter, nullptr);
  // Nothing is kept for this URL yet, so the request has to go out.
  EXPECT_FALSE(filter->intercepted());
  Listener engine;
  first->setListener(&engine);
  EXPECT_EQ(first->open(), 0);
  auto* connection = static_cast<BrowserConnectionStream*>(filter->wrappedStream());
  // The page's messages name the stream by handle, and the handle belongs to the wrapped
  // connection stream, not to the filter. $s below stands for it.
  vars_["s"] = sim::peer::Value::of(connection->streamHandle());
  message(0x100, "playerId=$p streamHandle=$s status=200 text=\"OK\"", 7);
  message(0x101, "playerId=$p streamHandle=$s headers=[\"T\", \"x\"]", 7);
  message(0x102, "playerId=$p streamHandle=$s data=hex:010203", 7);
  message(0x103, "playerId=$p streamHandle=$s", 7);
  // The filter passes everything on in the order of arrival. The flat list ["T", "x"] becomes one
  // header, and the three bytes 010203 become "data 3".
  EXPECT_EQ(engine.calls, (Lines{"status 200", "header T=x", "data 3", "done"}));
  delete first;
  // Taken after the delete, so what is sent while the stream ends counts too. Two messages in all
  // mean that deleting a finished stream sends no cancel.
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, 0xf00);
  EXPECT_EQ(sent[1].code, 0x711);
  // The same URL again: the debugger serves it, nothing goes out.
  Aurel::Platform::IStream* second =
      BrowserConnectionStreamFactory::instance()->createStream(request_, player_->playerId());
  // The choice is made at creation: the filter is already marked as intercepted before it is
  // opened.
  EXPECT_TRUE(dynamic_cast<Aurel::Platform::DebugFilterStream*>(second)->intercepted());
  Listener again;
  second->setListener(&again);  // after the request, as the engine does
  EXPECT_EQ(second->open(), 0);
  EXPECT_TRUE(takeSent().empty());
  // The listener's lines are compared after this call, which delivers what is pending; they must
  // equal those of the first stream, down to the data length.
  Aurel::Runtime::deliverAll();
  EXPECT_EQ(again.calls, (Lines{"status 200", "header T=x", "data 3", "done"}));
  delete second;
}

}  // namespace
}  // namespace host_test
