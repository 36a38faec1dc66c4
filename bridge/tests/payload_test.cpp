// Large payloads from a peer process that stops half way, trickles its bytes
// or announces more than the host can hold: a peer that stays but writes no
// more (or too slowly) ends the host process with the FIFO's lines and the
// crash routine, as does a length beyond the limit, before anything is
// allocated; one that goes away (killed, or exiting) is a hang-up that ends
// only its bridge.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "bind_root_table.h"
#include "bridge/Bridge.h"
#include "bridge/Fifo.h"
#include "bridge/IOMultiplexer.h"
#include "peer_process.h"
#include "root/files.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/timer.h"

namespace {

namespace hb = halvern::bridge;
using bridge_test_env::ChildIpcNames;

constexpr int kPayload = 100000;

class CountingBridge : public hb::Bridge {
 public:
  explicit CountingBridge(int channel) : Bridge(channel) {}
  void onRemoteDisconnect() override { ++disconnects; }
  void onMessageReceived(uint16_t, hb::DataListReader&) override { ++messages; }
  int disconnects = 0, messages = 0;
};

class LargePayload : public ::testing::Test {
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

  // The peer, listening; then the bridge, connected to it.
  void connect(const char* mode = nullptr) {
    ASSERT_TRUE(peer_.start(kPayload, mode)) << "the peer did not start listening";
    bridge_ = std::make_unique<CountingBridge>(7);
    ASSERT_TRUE(bridge_->connect());
    muxer_.registerMuxed(bridge_.get());
  }

  // Waits until the peer says it has done its part.
  void awaitStall() { ASSERT_TRUE(peer_.awaitReady()) << "the peer ended before it stalled"; }

  // Loop steps until the bridge has ended (at most 10 s).
  bool pumpUntilDisconnected() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge_->disconnects == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      muxer_.processNextMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // In a death test's child: the loop runs (the worker thread reads the
  // payload meanwhile) until the process ends; 3 when it is still running
  // after 20 s.
  [[noreturn]] void runUntilTheEnd(const char* mode) {
    connect(mode);
    awaitStall();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      muxer_.processNextMessage();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "still running\n");
    peer_.stop();
    sim::kernel::process_exit(3);
  }

  halvern::corlay::IOMultiplexer muxer_;
  std::unique_ptr<CountingBridge> bridge_;
  bridge_test_env::PeerProcess peer_;
};

// Payloads that never come whole end the process with the FIFO's lines and
// the crash routine: one that stops half way (the FIFO read's patience runs
// out), one that comes a byte at a time (the whole transfer takes longer
// than it may, although every byte comes within the patience), and lengths
// the host cannot hold (refused before anything is allocated, as a failed
// allocation). The process leaves nothing in /dev/shm.
TEST_F(LargePayload, PayloadsThatNeverComeWholeEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* mode;
    const char* lines;
  } cases[] = {
      {nullptr,
       "Failed to read from fifo\\.\n(.*\n)*failed to read from fifo\n(.*\n)*"
       "CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifoForDatagram"},
      {"--trickle",
       "BC transfer of 100000 bytes took more than 2097 ms \\([0-9]+ moved\\)\n(.*\n)*"
       "Failed to read from fifo\\.\n(.*\n)*failed to read from fifo\n(.*\n)*"
       "CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifoForDatagram"},
      {"--max",
       "BC RF payload of 2147483647 bytes is more than the host holds \\(33554432\\)\n"
       "(.*\n)*Out of memory\n(.*\n)*CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifo\n"},
      {"--huge",
       "BC RF payload of 2147483648 bytes is more than the host holds \\(33554432\\)\n"
       "(.*\n)*Out of memory\n(.*\n)*CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifo\n"},
  };
  for (const Case& c : cases) {
    ChildIpcNames names;
    EXPECT_EXIT(runUntilTheEnd(c.mode), ::testing::ExitedWithCode(255), c.lines) << (c.mode ? c.mode : "stall");
    EXPECT_TRUE(names.left().empty()) << ::testing::PrintToString(names.left());
  }
}

// The peer is killed half way through its payload: a hang-up that ends the
// bridge through its hang-up path, and the process goes on.
TEST_F(LargePayload, APeerKilledHalfWayIsAHangUp) {
  sim::LogCapture log;
  log.quiet();
  connect();
  awaitStall();
  peer_.kill();
  ASSERT_TRUE(pumpUntilDisconnected());
  EXPECT_FALSE(bridge_->isConnected());
  EXPECT_EQ(bridge_->messages, 0);
  EXPECT_FALSE(log.contains_prefix("CORLAY Crashed"));
}

// The same when the peer exits by itself half way.
TEST_F(LargePayload, APeerExitingHalfWayIsAHangUp) {
  sim::LogCapture log;
  log.quiet();
  connect("--die");
  awaitStall();
  ASSERT_TRUE(pumpUntilDisconnected());
  EXPECT_FALSE(bridge_->isConnected());
  EXPECT_FALSE(log.contains_prefix("CORLAY Crashed"));
}

}  // namespace
