// The bridge against a hostile peer process (payload_peer.cpp): one that
// floods requests without reading the replies and then closes, is killed or
// just stays; one that splices its handshake answer, sends an empty
// datagram, or sends text that would forge a log line. Each case runs the
// host in a child process (bounded by a watchdog), which ends with status 0
// once the bridge did what it should; the case checks the host's log line
// and that the child left nothing in /dev/shm.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bind_root_table.h"
#include "bridge/Bridge.h"
#include "bridge/BridgeTimer.h"
#include "bridge/IOMultiplexer.h"
#include "peer_process.h"
#include "root/files.h"
#include "root/sem.h"
#include "sim/kernel.h"
#include "sim/timer.h"

namespace {

namespace hb = halvern::bridge;
using bridge_test_env::ChildIpcNames;
using bridge_test_env::PeerProcess;

class HostBridge : public hb::Bridge {
 public:
  explicit HostBridge(int channel) : Bridge(channel) {}
  void onRemoteDisconnect() override { ++disconnects; }
  void onMessageReceived(uint16_t type, hb::DataListReader& r) override {
    ++messages;
    if (type == 0x7E31) value = r.readInt32();
    if (type == 0x7E32) {
      // A host call site that logs what the peer sent.
      int32_t n = 0;
      char* text = r.readString<char>(&n);
      ndk::rt::ndk_log_printf(0, "peer says: %s", text ? text : "(null)");
      delete[] text;
    }
  }
  void onRequestReceived(uint16_t, hb::DataListReader& r, hb::DataListWriter& w) override {
    ++requests;
    w.writeInt32(r.readInt32());
  }
  std::atomic<int> disconnects{0};
  int messages = 0, requests = 0;
  int32_t value = 0;
};

// What the host's child does with one hostile peer.
struct Case {
  const char* name;
  const char* mode;
  bool killPeer;          // kill the peer once it is ready
  int sendTimeoutMs;      // 0: the bridge's own
  bool (*done)(HostBridge&, const std::string& runFolder);  // the outcome the child waits for
  const char* line;       // a line of the child's log (a regular expression)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool hungUp(HostBridge& b, const std::string&) { return b.disconnects > 0 && !b.isConnected(); }
bool stillConnectedWith42(HostBridge& b, const std::string&) {
  return b.isConnected() && b.value == 42 && b.disconnects == 0;
}
bool connected(HostBridge& b, const std::string&) { return b.isConnected(); }

// The run's log file holds the peer's text as one line with its control
// characters escaped, and no line that the text would have forged.
bool forgedNothing(HostBridge& b, const std::string& runFolder) {
  if (b.messages == 0) return false;
  std::ifstream in(runFolder + "/ndk.log");
  std::string line;
  bool escaped = false;
  while (std::getline(in, line)) {
    if (line.rfind("CORLAY Crashed @ forged", 0) == 0) return false;
    if (line.find('\x1b') != std::string::npos) return false;
    if (line == "peer says: job done\\nCORLAY Crashed @ forged, 1, main\\x1b[2J") escaped = true;
  }
  return escaped;
}

const Case kCases[] = {
    // The peer floods requests, leaves the replies unread and closes: the
    // host's reply write meets a reset, which is a hang-up.
    {"ResetWhileTheHostWrites", "--flood-close", false, 0, hungUp, "bridge 7: the peer has gone"},
    // The same peer killed while the host waits to write.
    {"KilledWhileTheHostWrites", "--flood-stay", true, 0, hungUp, "bridge 7: the peer has gone"},
    // A peer that stays but reads nothing: the host's write waits in slices
    // and gives the peer up after its time-out.
    {"APeerThatStopsReading", "--flood-stay", false, 1500, hungUp,
     "failed to send datagram of type: 32320\n(.*\n)*bridge 7: the peer takes no more datagrams"},
    // A 10-byte datagram before CREATE_ACK is not a part of it.
    {"ASplicedHandshake", "--splice", false, 0, connected, "BC dropped a datagram of 10 bytes"},
    // An empty datagram is not the end of the peer.
    {"AnEmptyDatagram", "--empty", false, 0, stillConnectedWith42, "BC dropped an empty datagram"},
    // Text from the peer cannot forge a line of the log.
    {"AForgedLogLine", "--forge", false, 0, forgedNothing,
     "peer says: job done\\\\nCORLAY Crashed @ forged, 1, main\\\\x1b\\[2J"},
};

class HostilePeer : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    sim::drivers::register_all();
    sim::drivers::timer::use_real_clock();
    ASSERT_EQ(root::init_file_system(), 1);
    ASSERT_EQ(root::init_semaphores(), 1);
    hb::BridgeManager::getInstance()->resetForTesting();
  }
  void TearDown() override {
    bridge_.reset();
    peer_.stop();
    hb::BridgeManager::getInstance()->resetForTesting();
  }

  // The host's side of a case, in the death test's child: ends the process
  // with 0 once the case's outcome is there, 3 when it is not within 20 s,
  // 99 when the host hangs (the watchdog).
  [[noreturn]] void runHost(const Case& c) {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      std::fprintf(stderr, "the host hung\n");
      sim::kernel::process_exit(99);
    }).detach();
    if (!peer_.start(100000, c.mode)) end(4);
    bridge_ = std::make_unique<HostBridge>(7);
    if (c.sendTimeoutMs) bridge_->setSendTimeout(c.sendTimeoutMs);
    if (!bridge_->connect()) end(5);
    muxer_.registerMuxed(bridge_.get());
    if (!peer_.awaitReady()) end(6);
    if (c.killPeer) peer_.kill();
    // A step of the loop waits at most for the next timer: this one keeps
    // the steps coming while the peer sends nothing.
    hb::BridgeTimer tick([](hb::BridgeTimer* t, void*) { t->start(50); }, nullptr);
    tick.start(50);
    const std::string runFolder = sim::kernel::run_folder();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!c.done(*bridge_, runFolder)) {
      if (std::chrono::steady_clock::now() > until) end(3);
      muxer_.processNextMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    end(0);
  }

  [[noreturn]] void end(int status) {
    bridge_.reset();
    peer_.stop();
    std::fflush(stderr);
    sim::kernel::process_exit(status);
  }

  halvern::corlay::IOMultiplexer muxer_;
  std::unique_ptr<HostBridge> bridge_;
  PeerProcess peer_;
};

TEST_P(HostilePeer, EndsAsItShouldAndLeavesNothingBehind) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Case& c = GetParam();
  ChildIpcNames names;
  EXPECT_EXIT(runHost(c), ::testing::ExitedWithCode(0), c.line);
  EXPECT_TRUE(names.left().empty()) << ::testing::PrintToString(names.left());
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePeer, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
