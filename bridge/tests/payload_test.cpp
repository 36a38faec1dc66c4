// Large payloads from a peer process that stops half way: a peer that stays
// but writes no more ends the host process with the FIFO's lines and the
// crash routine; one that goes away (killed, or exiting) is a hang-up that
// ends only its bridge.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bind_root_table.h"
#include "bridge/Bridge.h"
#include "bridge/Fifo.h"
#include "bridge/IOMultiplexer.h"
#include "root/files.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/semaphore_driver.h"
#include "sim/timer.h"

extern char** environ;

namespace {

namespace hb = halvern::bridge;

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
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    hb::BridgeManager::getInstance()->resetForTesting();
  }

  // The peer, listening; then the bridge, connected to it.
  void connect(const char* mode = nullptr) {
    const std::string socket = sim::kernel::run_folder() + "/services/jvm.sock";
    ::unlink(socket.c_str());
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args = {PAYLOAD_PEER_EXE, sim::kernel::run_folder(), sim::drivers::ipc_prefix(),
                                     std::to_string(ndk::rt::getpid()), std::to_string(kPayload)};
    if (mode) args.push_back(mode);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, PAYLOAD_PEER_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
    struct stat st;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::stat(socket.c_str(), &st) != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the peer did not start listening";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bridge_ = std::make_unique<CountingBridge>(7);
    ASSERT_TRUE(bridge_->connect());
    muxer_.registerMuxed(bridge_.get());
  }

  // Waits until the peer says it has stopped half way.
  void awaitStall() {
    char line[16] = {};
    size_t got = 0;
    while (got < 8) {
      const ssize_t n = ::read(out_, line + got, 8 - got);
      ASSERT_GT(n, 0) << "the peer ended before it stalled";
      got += size_t(n);
    }
    ASSERT_EQ(std::string(line, 8), "stalled\n");
  }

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

  halvern::corlay::IOMultiplexer muxer_;
  std::unique_ptr<CountingBridge> bridge_;
  pid_t pid_ = 0;
  int out_ = -1;
};

// The peer stays but its payload stops half way: the host's FIFO read gives
// up and the process ends with the lines of the FIFO and the crash routine.
TEST_F(LargePayload, AStalledPayloadEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        connect();
        awaitStall();
        // The worker thread reads the payload; the loop runs meanwhile.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
          muxer_.processNextMessage();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::fprintf(stderr, "still running\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255),
      "Failed to read from fifo\\.\n(.*\n)*failed to read from fifo\n(.*\n)*"
      "CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifoForDatagram");
}

// A payload length the host cannot hold is refused before anything is
// allocated, as a failed allocation: "Out of memory", then the crash routine.
TEST_F(LargePayload, ALengthTheHostCannotHoldEndsTheProcessBeforeAllocating) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        connect("--huge");
        awaitStall();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
          muxer_.processNextMessage();
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255),
      "Out of memory\n(.*\n)*CORLAY Crashed @ bridge/src/BridgeConnection, [0-9]+, readFifo\n");
}

// The peer is killed half way through its payload: a hang-up that ends the
// bridge through its hang-up path, and the process goes on.
TEST_F(LargePayload, APeerKilledHalfWayIsAHangUp) {
  sim::LogCapture log;
  log.quiet();
  connect();
  awaitStall();
  ASSERT_EQ(::kill(pid_, SIGKILL), 0);
  ::waitpid(pid_, nullptr, 0);
  pid_ = 0;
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
