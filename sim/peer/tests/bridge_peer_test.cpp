// Both bridges against the peer program in another process.
#include <cstring>

#include "peer_fixture.h"
#include "../../../bridge/tests/bind_root_table.h"
#include "nativedk/runtime.h"
#include "root/pthread.h"

namespace peer_test {
namespace {


// Drives the fixture's two bridges, page on channel 5 and data on channel 7, by sending script
// commands and echo requests to the peer and checking what comes back. A bridge's worker thread
// puts arriving datagrams into a queue, and pump() or a modal wait on the test thread dispatches
// them into TestBridge's received list, which the assertions read. Tests that need a live peer
// call connectBoth() or startPeer() first, because SetUp() creates no bridge and no process. The
// later tests cover the edges: full queues, a dying peer, filters on the worker thread and
// connects that fail.
TEST_F(PeerTest, HandshakeOnBothChannelsLaysOutTheSegment) {
  connectBoth();
  auto* m = hb::BridgeManager::getInstance();
  EXPECT_EQ(m->getShmemSize(), 0x100000u);
  EXPECT_EQ(m->getOffset(5), 0u);
  EXPECT_EQ(m->getOffset(7), 0x80000u);
  // Each channel has half of the segment, 0x80000 = 524288 bytes. The fields read here are the
  // magic at 0, the version at 4, and one maximum at offset 12 of each of two 24-byte records that
  // start at 8 and 32. That is 8 + 2 * 24 = 56 bytes of bookkeeping, and 524288 - 56 = 2 * 262116,
  // which is where the expected maximum comes from.
  for (int ch : {5, 7}) {
    const uint8_t* area = m->getBridgeMemoryAddress(ch);
    uint32_t magic, version, max0, max1;
    std::memcpy(&magic, area, 4);
    std::memcpy(&version, area + 4, 4);
    std::memcpy(&max0, area + 8 + 12, 4);
    std::memcpy(&max1, area + 32 + 12, 4);
    EXPECT_EQ(magic, 0xbbbbf1f0u);
    EXPECT_EQ(version, 17u);
    EXPECT_EQ(max0, 262116u);
    EXPECT_EQ(max1, 262116u);
  }
  EXPECT_TRUE(page->isConnected());
  EXPECT_TRUE(data->isConnected());
}

TEST_F(PeerTest, SmallAndLargeMessagesBothWaysIncludingRingWrap) {
  connectBoth();
  // 3 and 24 bytes inline, 25 and more through the rings; the big ones are
  // larger than a ring and wrap it.
  const uint32_t sizes[] = {3, 24, 25, 1000, 200000, 300000, 700000};
  for (uint32_t n : sizes) {
    // Odd sizes (3 and 25) go over channel 7 and even ones over channel 5, so both channels carry
    // an inline payload and one that uses the rings.
    TestBridge& b = (n & 1) ? *data : *page;
    std::vector<uint8_t> bytes = patternBytes(n, n);
    hb::DataListWriter w;
    w.writeBytes(bytes.data(), bytes.size());
    ASSERT_TRUE(b.postMessage(ps::kEchoMessage, w)) << n;
    // Counting after the post relies on the echo being dispatched by pump() and not inside
    // postMessage().
    size_t before = b.count(ps::kEchoed);
    ASSERT_TRUE(pump([&] { return b.count(ps::kEchoed) > before; })) << n;
    std::vector<uint8_t> got = b.received.back().payload;
    // An inline payload does not keep its length: for n = 3 the echo is the 3 pattern bytes and 21
    // zeros. From 25 bytes on the exact size comes back, so the whole vectors can be compared.
    if (n <= 24) {
      ASSERT_EQ(got.size(), 24u);  // inline payloads arrive as 24 bytes
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
      EXPECT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint8_t c) { return c == 0; }));
    } else {
      EXPECT_EQ(got, bytes) << n;
    }
  }
  // Peer to host: three payloads of 200000 bytes in a row.
  control(*page, ps::kSendMessages, {3, 200000});
  ASSERT_TRUE(pump([&] { return page->count(ps::kStream) == 3; }));
  int seq = 0;
  for (auto& r : page->received) {
    // The even-sized echoes from the loop above are still in page->received and have to be passed
    // over.
    if (r.type != ps::kStream) continue;
    ASSERT_EQ(r.payload.size(), 200000u);
    int32_t s;
    // A stream payload starts with its 4-byte sequence number. The other 200000 - 4 = 199996 bytes
    // are the pattern starting at that number, so a swapped or mixed payload shows.
    std::memcpy(&s, r.payload.data(), 4);
    EXPECT_EQ(s, seq);
    EXPECT_TRUE(std::equal(r.payload.begin() + 4, r.payload.end(), patternBytes(199996, seq).begin()));
    ++seq;
  }
}

TEST_F(PeerTest, BlockingRequestsSmallAndLarge) {
  connectBoth();
  for (uint32_t n : {8u, 100000u}) {
    std::vector<uint8_t> bytes = patternBytes(n);
    hb::DataListWriter w;
    w.writeBytes(bytes.data(), n);
    hb::DataListReader r;
    ASSERT_TRUE(data->sendRequest(ps::kEchoRequest, w, r));
    std::vector<uint8_t> got = readAll(r);
    // The 8-byte reply travels inline and is read as 24 bytes, so the size may exceed n and just
    // the first n bytes are compared.
    ASSERT_GE(got.size(), n);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.begin()));
  }
}

TEST_F(PeerTest, ModalWaitDispatchesOtherDatagramsAndNestedRequests) {
  connectBoth();
  hb::DataListWriter w;
  w.writeCString("echo me");
  hb::DataListReader r;
  bool betweenSeenInsideWait = false;
  // The hook runs from onMessageReceived(), so the flag turns true before sendRequest() returns
  // only if the wait itself dispatched the message.
  page->onMessage = [&](uint16_t type) {
    if (type == ps::kBetween) betweenSeenInsideWait = true;
  };
  ASSERT_TRUE(page->sendRequest(ps::kEchoAfterMessage, w, r, 1, true));
  // The message comes first; it is dispatched inside the wait unless the
  // reply was already queued when the wait began (then it is found at once
  // and the message waits its turn).
  EXPECT_TRUE(betweenSeenInsideWait || page->peekPendingType() == ps::kBetween);
  // readString() hands over an array that the caller has to free with delete[].
  char* s = r.readString<char>(nullptr);
  EXPECT_STREQ(s, "echo me");
  delete[] s;

  // The peer asks the host while the host waits; the answer comes back in
  // the reply.
  hb::DataListWriter w2;
  hb::DataListReader r2;
  ASSERT_TRUE(page->sendRequest(ps::kNestedRequest, w2, r2, 1, true));
  // No pump() ran since the request was sent, so a count of 1 means that the peer's question was
  // answered inside the wait.
  EXPECT_EQ(page->count(ps::kNestedAsk), 1u);
  char* s2 = r2.readString<char>(nullptr);
  EXPECT_STREQ(s2, "nested answer");
  delete[] s2;
}

TEST_F(PeerTest, AnEarlyReplyIsNotFollowedByASecondOne) {
  connectBoth();
  // With this flag the handler posts "early answer" itself and then still fills the normal writer
  // with "never sent". The string read below tells which of the two reached the peer.
  page->replyEarly = true;
  hb::DataListWriter w;
  hb::DataListReader r;
  ASSERT_TRUE(page->sendRequest(ps::kNestedRequest, w, r, 1, true));
  char* s = r.readString<char>(nullptr);
  EXPECT_STREQ(s, "early answer");
  delete[] s;
  // The bridge goes on as before.
  page->replyEarly = false;
  hb::DataListWriter w2;
  hb::DataListReader r2;
  ASSERT_TRUE(page->sendRequest(ps::kNestedRequest, w2, r2, 1, true));
  char* s2 = r2.readString<char>(nullptr);
  EXPECT_STREQ(s2, "nested answer");
  delete[] s2;
}

TEST_F(PeerTest, DisposingTheOwnerEndsItsModalWaitAndDropsTheLateReply) {
  connectBoth();
  // The peer sends kBetween ahead of its reply. Disposing owner 9 from the hook therefore happens
  // while the request below, made for the same owner 9, is still waiting, and that wait returns
  // false.
  page->onMessage = [&](uint16_t type) {
    if (type == ps::kBetween) page->markOwnerDisposed(9);
  };
  hb::DataListWriter w;
  w.writeInt32(1);
  hb::DataListReader r;
  EXPECT_FALSE(page->sendRequest(ps::kEchoAfterMessage, w, r, 9, true));
  // The late reply arrives and is dropped; the bridge carries on.
  hb::DataListWriter w2;
  w2.writeInt32(2);
  hb::DataListReader r2;
  // The hook is removed before the bridge is used again, so no later message disposes the owner a
  // second time.
  page->onMessage = nullptr;
  ASSERT_TRUE(page->sendRequest(ps::kEchoRequest, w2, r2, 0, true));
  // The dropped reply belongs to the request that carried 1. Reading 2 shows that this wait took
  // its own reply and not the late one.
  EXPECT_EQ(r2.readInt32(), 2);
  // The late reply must not stay behind in the queue either.
  ASSERT_TRUE(pump([&] { return page->queuedCount() == 0; }));
}

TEST_F(PeerTest, APeerRequestWithTheAwaitedIdentifierIsNotTakenAsTheReply) {
  connectBoth();
  // Both kinds of wait match replies by identifier, so both are tried. Each pass draws one
  // colliding request from the peer, which gives the count of 2 below.
  for (bool modal : {true, false}) {
    hb::DataListWriter w;
    hb::DataListReader r;
    ASSERT_TRUE(page->sendRequest(ps::kCollidingRequest, w, r, 0, modal));
    char* s = r.readString<char>(nullptr);
    EXPECT_STREQ(s, "real reply") << modal;
    delete[] s;
  }
  // The peer's colliding requests are handled as requests.
  ASSERT_TRUE(pump([&] { return page->count(ps::kCollision) == 2; }));
}

TEST_F(PeerTest, RequestHandlersAnswerAndAnEmptyAnswerIs24ZeroBytes) {
  connectBoth();
  control(*page, ps::kAsk, {5000});
  ASSERT_TRUE(pump([&] { return page->count(ps::kPeerGotReply) == 1; }));
  // The peer reports the length and checksum of the reply it got, in that order. Taking back()
  // relies on nothing being received after the report.
  std::vector<uint8_t> report = page->received.back().payload;
  int32_t len, sum;
  std::memcpy(&len, report.data(), 4);
  std::memcpy(&sum, report.data() + 4, 4);
  std::vector<uint8_t> sent = patternBytes(5000);
  EXPECT_EQ(len, 5000);
  EXPECT_EQ(uint32_t(sum), ps::checksum(sent.data(), 5000));

  // A silent handler leaves the writer empty, yet a reply still goes out. It travels inline, so
  // the peer sees a length of 24 and not 0.
  page->silent = true;
  control(*page, ps::kAsk, {5000});
  ASSERT_TRUE(pump([&] { return page->count(ps::kPeerGotReply) == 2; }));
  report = page->received.back().payload;
  std::memcpy(&len, report.data(), 4);
  std::memcpy(&sum, report.data() + 4, 4);
  std::vector<uint8_t> zeros(24, 0);
  EXPECT_EQ(len, 24);
  EXPECT_EQ(uint32_t(sum), ps::checksum(zeros.data(), 24));
}

TEST_F(PeerTest, TwoThousandQueuedDatagramsHoldTheWorkerAtTheLimit) {
  connectBoth();
  control(*data, ps::kSendMessages, {2000, 8});
  // Without the main loop the worker stops once more than 1024 are queued.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (data->queuedCount() < 1025 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The pause gives the worker time to run past the limit if it were going to; without it the
  // exact count below would prove little.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The worker stops when more than 1024 are queued, so the 1025th still gets in and is the last
  // one.
  EXPECT_EQ(data->queuedCount(), 1025u);
  // Running the loop empties the queue and lets the worker go on. All 2000 must arrive, and the
  // sequence numbers below show that none was lost or moved while the worker stood still.
  ASSERT_TRUE(pump([&] { return data->count(ps::kStream) == 2000; }, 20000));
  int32_t expect = 0;
  for (auto& r : data->received) {
    if (r.type != ps::kStream) continue;
    int32_t s;
    std::memcpy(&s, r.payload.data(), 4);
    EXPECT_EQ(s, expect++);
  }
}

TEST_F(PeerTest, ABlockingWaitBehindBackPressureDoesNotDeadlock) {
  connectBoth();
  control(*data, ps::kSendMessages, {2000, 8});
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (data->queuedCount() < 1025 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  hb::DataListWriter w;
  w.writeInt32(42);
  hb::DataListReader r;
  // The reply comes behind the 2000 stream messages, while the worker has stopped with 1025 of
  // them queued. The wait has to let the worker read on, or the reply would never be reached.
  ASSERT_TRUE(data->sendRequest(ps::kEchoRequest, w, r));
  EXPECT_EQ(r.readInt32(), 42);
  // The wait must not swallow the messages it read past: all 2000 are still dispatched afterwards.
  ASSERT_TRUE(pump([&] { return data->count(ps::kStream) == 2000; }, 20000));
}

TEST_F(PeerTest, PeerDyingMidPayloadEndsTheBridgeCleanly) {
  sim::LogCapture log;
  connectBoth();
  control(*page, ps::kDieMidPayload, {400000});
  // One process serves both channels, so its death must end both bridges, and each must report it
  // exactly once.
  ASSERT_TRUE(pump([&] { return page->disconnects == 1 && data->disconnects == 1; }, 15000));
  EXPECT_FALSE(page->isConnected());
  EXPECT_FALSE(data->isConnected());
  EXPECT_TRUE(log.contains("Failed to read from fifo."));
  // 3 is the peer's own exit status; waitPeer() would give 128 for a death by signal and -1 for a
  // peer still running.
  EXPECT_EQ(waitPeer(5000), 3);
  // A disconnected bridge sends nothing and waits for nothing.
  hb::DataListWriter w;
  hb::DataListReader r;
  EXPECT_FALSE(page->postMessage(ps::kEchoMessage, w));
  EXPECT_FALSE(page->sendRequest(ps::kEchoRequest, w, r, 0, true));
  // Steps of the loop with both bridges gone return at once.
  for (int i = 0; i < 3; ++i) muxer.processNextMessage();
}

TEST_F(PeerTest, HangUpWithoutClosedEndsPendingModalWait) {
  connectBoth();
  control(*data, ps::kHangUp);
  hb::DataListWriter w;
  hb::DataListReader r;
  // Sent after the hang-up command: the peer never answers it.
  EXPECT_FALSE(data->sendRequest(ps::kEchoRequest, w, r, 7, true));
  // The failed wait and the disconnect callback are separate events, so the loop may need more
  // steps before the callback has run.
  ASSERT_TRUE(pump([&] { return data->disconnects == 1; }));
  EXPECT_FALSE(data->isConnected());
  EXPECT_TRUE(page->isConnected());
}

TEST_F(PeerTest, SystemDatagramsSetTheLogLevelAndClose) {
  sim::LogCapture log;
  connectBoth();
  control(*page, ps::kLogLevel, {1});
  ASSERT_TRUE(log.wait_for("Log level set to 1", 0) || pump([&] { return log.contains("Log level set to 1"); }));
  EXPECT_EQ(halvern::corlay::getLogLevel(), 1u);
  // The level outlives this test, so it goes back to 0 for the tests that follow in the same
  // process.
  halvern::corlay::setLogLevel(0);
  control(*page, ps::kClose);
  ASSERT_TRUE(pump([&] { return page->disconnects == 1; }));
  EXPECT_FALSE(page->isConnected());
  EXPECT_TRUE(data->isConnected());
}

TEST_F(PeerTest, AWorkerFilterConsumesDatagramsBeforeTheQueue) {
  connectBoth();
  // The filter is a lambda without captures and can reach this counter only because it is static.
  // It is atomic because the worker thread writes it, and it is set to 0 since a static keeps its
  // value when the test is repeated.
  static std::atomic<int> filtered;
  filtered = 0;
  page->worker().setFilter(
      [](hb::BridgeDatagram* d, void*) {
        // Returning false passes the datagram on to the queue, which the reply to the request
        // below depends on.
        if (d->getType() != ps::kEchoed) return false;
        // Returning true means that the filter has taken the datagram, so it must free the large
        // buffer itself.
        delete[] d->getLargeBuffer();
        ++filtered;
        return true;
      },
      nullptr);
  // 4 bytes travel inline and 3000 through the ring, so the filter meets both forms.
  for (uint32_t n : {4u, 3000u}) {
    hb::DataListWriter w;
    w.writeBytes(patternBytes(n).data(), n);
    ASSERT_TRUE(page->postMessage(ps::kEchoMessage, w));
  }
  // A request afterwards: its reply comes behind the two echoes.
  hb::DataListWriter w;
  hb::DataListReader r;
  ASSERT_TRUE(page->sendRequest(ps::kEchoRequest, w, r, 0, true));
  EXPECT_EQ(filtered.load(), 2);
  EXPECT_EQ(page->count(ps::kEchoed), 0u);
  EXPECT_EQ(page->queuedCount(), 0u);
}

// The worker is a thread of the root task of its own, and disconnecting
// ends it.
TEST_F(PeerTest, TheWorkerIsARootThreadThatEndsWithTheBridge) {
  connectBoth();
  static std::atomic<uint32_t> workerId;
  workerId = 0;
  page->worker().setFilter(
      [](hb::BridgeDatagram* d, void*) {
        if (d->getType() != ps::kEchoed) return false;
        delete[] d->getLargeBuffer();
        workerId = ndk::rt::pthread_self();  // 0 on a thread the root task did not start
        return true;
      },
      nullptr);
  hb::DataListWriter w;
  w.writeInt32(1);
  ASSERT_TRUE(page->postMessage(ps::kEchoMessage, w));
  ASSERT_TRUE(pump([&] { return workerId.load() != 0; }, 5000));
  // The test thread has a nonzero id too, so a nonzero workerId alone would not prove a separate
  // thread; the two ids must also differ.
  const ndk::pthread_t self = ndk::rt::pthread_self();
  EXPECT_NE(self, 0u);
  EXPECT_NE(workerId.load(), self);
  EXPECT_TRUE(root::root_pthread_lookup(workerId.load()));
  page->disconnect();
  // Joined: it leaves the table as it ends.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (root::root_pthread_lookup(workerId.load()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(root::root_pthread_lookup(workerId.load()));
  EXPECT_TRUE(data->isConnected());
}

TEST_F(PeerTest, RefusedBridgeConnectFailsAndCleansUp) {
  sim::LogCapture log;
  // The peer is told to turn the connection down, so connect() gets an answer, unlike in the next
  // test, and has to undo what it set up: the fifo and the registration of channel 5.
  startPeer({"--refuse", "--bridges", "1"});
  page = std::make_unique<TestBridge>(5);
  EXPECT_FALSE(page->connect());
  EXPECT_TRUE(log.contains("bridge connection request was rejected by jvm"));
  EXPECT_FALSE(ndk::rt::is_fifo("/sys/fifo/bridge_5_0"));
  EXPECT_FALSE(hb::BridgeManager::getInstance()->isRegistered(5));
}

TEST_F(PeerTest, NoPeerListeningFailsTheConnect) {
  // No peer is started here, and a socket file left by an earlier test is removed, so that the
  // open itself fails.
  sim::LogCapture log;
  ::unlink((sim::kernel::run_folder() + "/services/jvm.sock").c_str());
  page = std::make_unique<TestBridge>(5);
  EXPECT_FALSE(page->connect());
  EXPECT_TRUE(log.contains_prefix("channel open failed: "));
}

}  // namespace
}  // namespace peer_test

