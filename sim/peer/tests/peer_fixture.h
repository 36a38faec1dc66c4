// A host in the test process (both bridges over the root task's services)
// and the peer program in a child process, started afresh for every test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/Bridge.h"
#include "bridge/BridgeTimer.h"
#include "nativedk/runtime.h"
#include "root/files.h"
#include "root/sem.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/peer_script.h"
#include "sim/semaphore_driver.h"
#include "sim/timer.h"
#include "bridge/IOMultiplexer.h"

// Sets up the host side, spawns the peer and gives tests the helpers to drive both from one
// thread. SetUp() prepares the simulated services and starts a watchdog and a repeating tick;
// connectBoth() then starts the peer, waits for its socket, connects page and data and registers
// them with muxer. From there control() tells the peer what to do, and pump() steps the loop until
// TestBridge has recorded what the test waits for. TearDown() drops the bridges before it waits
// for the peer, and stops the watchdog last.
extern char** environ;

namespace peer_test {

namespace hb = halvern::bridge;
namespace ps = sim::peer::script;

// One arrival, with its own copy of the payload, since the reader is used up inside the callback.
// request tells the two callbacks apart.
struct Received {
  uint16_t type;
  std::vector<uint8_t> payload;
  bool request;
};

// Takes whatever the reader has left, so a second call on the same reader gives an empty vector.
inline std::vector<uint8_t> readAll(hb::DataListReader& r) {
  std::vector<uint8_t> v(r.remaining());
  if (!v.empty()) r.readBytes(v.data(), v.size());
  return v;
}

// A bridge that records what it receives and answers the peer's requests.
class TestBridge : public hb::Bridge {
 public:
  explicit TestBridge(int channel) : Bridge(channel) {}
  void onRemoteDisconnect() override { ++disconnects; }
  void onMessageReceived(uint16_t type, hb::DataListReader& reader) override {
    // The arrival is recorded before the hook runs, so a hook can already find it in received.
    received.push_back({type, readAll(reader), false});
    if (onMessage) onMessage(type);
  }
  // The type picks the answer. Types without a branch leave the writer empty, as kPeerAsks does
  // when silent is set.
  void onRequestReceived(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) override {
    std::vector<uint8_t> payload = readAll(reader);
    received.push_back({type, payload, true});
    if (type == ps::kNestedAsk && replyEarly) {
      hb::DataListWriter early;
      early.writeCString("early answer");
      // The back of the request stack is the request being handled now, which is the one the early
      // reply has to answer.
      postReply(*requestStack().back(), early);
      writer.writeCString("never sent");
    } else if (type == ps::kNestedAsk) {
      writer.writeCString("nested answer");
    }
    else if (type == ps::kCollision) writer.writeCString("handled");
    else if (type == ps::kPeerAsks && !silent) writer.writeBytes(payload.data(), payload.size());
    else if (type == ps::kPingRequest) writer.writeCString("pong from host");
  }
  // The identifier goes out in the CREATE datagram low byte first: channel 5 gives 90 04 3E 20 31
  // 01 00 00, the bytes that raw_channel_test.cpp compares.
  uint64_t getBridgeId() override { return getChannel() == 5 ? 0x00000131203E0490ull : 0x000001311FF74F01ull; }
  size_t count(uint16_t type) const {
    size_t n = 0;
    for (auto& r : received) n += r.type == type;
    return n;
  }
  std::vector<Received> received;
  int disconnects = 0;
  bool silent = false;      // answer kPeerAsks with nothing
  bool replyEarly = false;  // answer kNestedAsk with postReply
  std::function<void(uint16_t)> onMessage;
};

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    sim::drivers::register_all();
    sim::drivers::timer::use_real_clock();
    ASSERT_EQ(root::init_file_system(), 1);
    ASSERT_EQ(root::init_semaphores(), 1);
    // The manager is a singleton and outlives the test, so registrations from an earlier test have
    // to go before a channel is used again.
    hb::BridgeManager::getInstance()->resetForTesting();
    // A test thread stuck in a wait cannot fail by itself, so a second thread ends the whole
    // process after 60 seconds. _Exit runs no destructors, which might block as well.
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> g(watchMutex_);
      if (!watchCv_.wait_for(g, std::chrono::seconds(60), [this] { return watchDone_; })) {
        std::fprintf(stderr, "test hung: giving up\n");
        std::_Exit(99);
      }
    });
    // The tick that bounds every blocking step of the loop.
    tick_ = std::make_unique<hb::BridgeTimer>(
        [](hb::BridgeTimer* t, void*) { t->start(20); }, nullptr);
    // The callback starts the timer again each time it fires, so this one start keeps it ticking
    // until TearDown().
    tick_->start(20);
  }

  void TearDown() override {
    // The bridges go first so that the peer sees them hang up and can end by itself; otherwise
    // stopPeer() would wait its 3 seconds and then kill it.
    page.reset();
    data.reset();
    tick_.reset();
    stopPeer();
    hb::BridgeManager::getInstance()->resetForTesting();
    {
      std::lock_guard<std::mutex> g(watchMutex_);
      // Set under the mutex, so the watchdog cannot test the flag, miss the notification and then
      // sleep on.
      watchDone_ = true;
    }
    watchCv_.notify_all();
    watchdog_.join();
  }

  void startPeer(std::vector<std::string> extra = {}) {
    // The loop at the end takes the socket file as the sign that the peer listens. A file left by
    // an earlier peer would end that wait too soon, so it is removed before the spawn.
    socket_ = sim::kernel::run_folder() + "/services/jvm.sock";
    ::unlink(socket_.c_str());
    std::vector<std::string> args = {NDK_PEER_EXE, "--run-folder", sim::kernel::run_folder(), "--ipc-prefix",
                                     sim::drivers::ipc_prefix(), "--process", std::to_string(ndk::rt::getpid()),
                                     "--timeout", "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, NDK_PEER_EXE, nullptr, nullptr, argv.data(), environ), 0);
    struct stat st;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::stat(socket_.c_str(), &st) != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the peer did not start listening";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Peer and both bridges, connected and registered.
  void connectBoth(std::vector<std::string> extra = {}) {
    startPeer(extra);
    page = std::make_unique<TestBridge>(5);
    data = std::make_unique<TestBridge>(7);
    ASSERT_TRUE(page->connect());
    ASSERT_TRUE(data->connect());
    // muxer serves the bridges registered with it, so pump() would dispatch nothing for a bridge
    // left out here.
    muxer.registerMuxed(page.get());
    muxer.registerMuxed(data.get());
  }

  // Returns the peer's exit status, 128 if it did not exit normally, -1 if it is still running at
  // the timeout, and -2 if there is no child to wait for.
  int waitPeer(int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pid_ > 0) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // The child has been reaped and its number may be reused, so it is forgotten here and
        // stopPeer() sends no signal to it.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -2;
  }

  void stopPeer() {
    if (pid_ <= 0) return;
    if (waitPeer(3000) == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
  }

  // Runs loop steps until cond() holds (at most timeout_ms).
  bool pump(const std::function<bool()>& cond, int timeout_ms = 10000) {
    // The deadline is checked between steps and cannot interrupt one, which is why pump() depends
    // on the tick to end a step that has nothing to do. A condition that already holds runs no
    // step at all.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      muxer.processNextMessage();
    }
    return true;
  }

  // The payload is the command followed by its arguments, 4 bytes each: kSendMessages with {3,
  // 200000} makes 12 bytes.
  void control(TestBridge& b, int32_t cmd, std::initializer_list<int32_t> args = {}) {
    hb::DataListWriter w;
    w.writeInt32(cmd);
    for (int32_t a : args) w.writeInt32(a);
    ASSERT_TRUE(b.postMessage(ps::kControl, w));
  }

  halvern::corlay::IOMultiplexer muxer;
  std::unique_ptr<TestBridge> page, data;
  pid_t pid_ = 0;
  std::string socket_;

 private:
  std::unique_ptr<hb::BridgeTimer> tick_;
  std::thread watchdog_;
  std::mutex watchMutex_;
  std::condition_variable watchCv_;
  bool watchDone_ = false;
};

// skip moves the start of the pattern: patternBytes(4, 2) holds pattern(2) to pattern(5). Payloads
// can thus be told apart by where they begin.
inline std::vector<uint8_t> patternBytes(uint32_t n, uint32_t skip = 0) {
  std::vector<uint8_t> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = ps::pattern(i + skip);
  return b;
}

}  // namespace peer_test
