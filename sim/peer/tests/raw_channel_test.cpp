// The host's bridge against a bare listener on the service socket, which
// sees the exact bytes: the CREATE datagram, request identifiers, the
// handshake's failures.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "peer_fixture.h"

namespace peer_test {
namespace {

// A listener thread on the run folder's "jvm" socket.
class RawPeer {
 public:
  // The socket is bound and listening when the constructor returns, so a test can connect at once.
  // Accepting and serve run on the thread, which handles one connection and then closes it.
  explicit RawPeer(std::function<void(int fd)> serve) {
    path_ = sim::kernel::run_folder() + "/services";
    ::mkdir(path_.c_str(), 0700);
    path_ += "/jvm.sock";
    ::unlink(path_.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    // This socket type keeps message boundaries, so one recv() gives one whole datagram and never
    // a part of the next.
    listen_ = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0) return;
    thread_ = std::thread([this, serve] {
      // The limit of 10 seconds lets the thread end, and the destructor with it, when no host ever
      // connects.
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  ~RawPeer() {
    // The thread still uses listen_, so it is joined before the socket is closed. The join lasts
    // until serve returns.
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int listen_ = -1;
  std::thread thread_;
};

// False for a timeout, for a hang-up, where recv() gives 0, and for a datagram of another size, so
// loops built on it end in all three cases.
bool recvHeader(int fd, uint8_t* h, int timeout_ms = 10000) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0 && ::recv(fd, h, 28, 0) == 28;
}

void sendAck(int fd, int32_t answer) {
  // 0x80 marks a system datagram and type 1 is CREATE_ACK. The answer follows at offset 4, where 1
  // accepts the connection.
  uint8_t ack[28] = {0x80, 0x01, 0x00, 0x00};
  std::memcpy(ack + 4, &answer, 4);
  ::send(fd, ack, sizeof ack, MSG_NOSIGNAL);
}

TEST_F(PeerTest, CreateDatagramBytesAndRequestIdentifiers) {
  uint8_t create[28] = {};
  std::vector<uint8_t> ids;
  std::vector<uint8_t> flags;
  {
    // The inner block makes the peer's destructor join the thread before ids, flags and create are
    // read below, so they need no lock.
    RawPeer peer([&](int fd) {
      if (!recvHeader(fd, create)) return;
      sendAck(fd, 1);
      uint8_t h[28];
      // Answer every request with a reply of the same type and identifier.
      while (recvHeader(fd, h, 2000)) {
        flags.push_back(h[0]);
        ids.push_back(h[3]);
        // Only the flags change. The identifier and the inline payload go back as they came, which
        // is why the host reads its own i again.
        h[0] = 0x20;
        ::send(fd, h, sizeof h, MSG_NOSIGNAL);
      }
    });
    page = std::make_unique<TestBridge>(5);
    ASSERT_TRUE(page->connect());
    muxer.registerMuxed(page.get());
    for (int i = 0; i < 128; ++i) {
      hb::DataListWriter w;
      w.writeInt32(i);
      hb::DataListReader r;
      // Even rounds wait modally and odd ones do not; both must draw from the same run of
      // identifiers.
      ASSERT_TRUE(page->sendRequest(0x1234, w, r, 0, i % 2 == 0)) << i;
      EXPECT_EQ(r.readInt32(), i);
    }
    page.reset();  // hangs up: the raw peer ends
  }
  // After the flags come channel 5 at offset 4 and the bridge id at 8. Offset 16 holds 0x100000,
  // the size of the segment, and offset 20 holds 0x80000, half of it.
  const uint8_t golden[28] = {0x80, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x90, 0x04, 0x3E, 0x20,
                              0x31, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00,
                              0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(create, create + 28), std::vector<uint8_t>(golden, golden + 28));
  ASSERT_EQ(ids.size(), 128u);
  // The identifier is a signed byte that counts down from -2: request 126 has -2 - 126 = -128,
  // which is 0x80. The 128 requests are just enough to see the step after it.
  EXPECT_EQ(ids.front(), 0xFE);
  EXPECT_EQ(ids[126], 0x80);
  EXPECT_EQ(ids[127], 0xFF);  // after -128 comes -1
  for (uint8_t f : flags) EXPECT_EQ(f, 0x30);
}

TEST_F(PeerTest, NoAnswerToCreateTimesOutAndCleansUp) {
  sim::LogCapture log;
  RawPeer peer([&](int fd) {
    uint8_t h[28];
    recvHeader(fd, h);
    // The peer keeps the connection open for longer than the 200 that the host waits, so connect()
    // fails by its timeout and not by a hang-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  page = std::make_unique<TestBridge>(5);
  page->setConnectTimeout(200);
  EXPECT_FALSE(page->connect());
  EXPECT_TRUE(log.contains("bridge connection timed out waiting for jvm to respond"));
  EXPECT_FALSE(ndk::rt::is_fifo("/sys/fifo/bridge_5_0"));
  EXPECT_FALSE(page->isConnected());
}

TEST_F(PeerTest, AnAnswerOtherThanCreateAckIsRefused) {
  struct Case {
    uint8_t flags, type;
    const char* line;
  };
  for (const Case& c : {Case{0x00, 1, "bridge connection expected system datagram"},
                        Case{0x80, 2, "bridge connection expected CREATE_ACK datagram"}}) {
    sim::LogCapture log;
    // Both cases use channel 5, so the second one needs a manager without traces of the first.
    hb::BridgeManager::getInstance()->resetForTesting();
    {
      RawPeer peer([&](int fd) {
        uint8_t h[28];
        if (!recvHeader(fd, h)) return;
        // The answer field is 1, as in an acceptance, so the refusal can come only from the flags
        // or the type.
        uint8_t answer[28] = {c.flags, c.type, 0, 0, 1};
        ::send(fd, answer, sizeof answer, MSG_NOSIGNAL);
      });
      // Declared after the peer and so destroyed before it: the host's end is gone by the time the
      // peer's thread is joined.
      TestBridge b(5);
      EXPECT_FALSE(b.connect());
    }
    EXPECT_TRUE(log.contains(c.line)) << c.line;
  }
}

}  // namespace
}  // namespace peer_test
