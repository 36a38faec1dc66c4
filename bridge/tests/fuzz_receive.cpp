// libFuzzer target: the bridge's receive and dispatch path as a peer drives
// it. A bridge of the host (over the root task's services, as in the
// tests) is connected to the target itself, which plays the peer: each
// input is a run of datagrams of any length (empty, short, 28 bytes, longer)
// sent on the service channel, large ones with their payload written
// through the shared FIFO first, ended by a marker message. The host's
// worker reads them, the main loop dispatches them (messages, requests with
// their automatic replies, replies that no one awaits, system datagrams:
// the peer's close, a log level), and the handlers read the payloads with
// the data-list reader as a script in the type says. The input is done when
// the marker comes through (or the bridge has ended on the peer's close); a
// run that does not come through within 10 s is a hang, and ends the target.
//
// Records: a byte of kind and a byte of length, then the bytes.
//   kind % 4 == 0..2   one datagram of (length % 48) bytes (a header of 28
//                      bytes loses its large flag)
//   kind % 4 == 3      a header of 28 bytes from the input marked large,
//                      whose payload of (length * 64) bytes follows
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Bridge.h"
#include "bridge/BridgeTimer.h"
#include "bridge/DataList.h"
#include "bridge/Fifo.h"
#include "bridge/IOMultiplexer.h"
#include "nativedk/runtime.h"
#include "root/files.h"
#include "root/pthread.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/timer.h"

namespace hb = halvern::bridge;

namespace {

constexpr int kChannel = 7;
constexpr uint16_t kMarker = 0xFFFE;

// Reads the payload as the type's low bits say, and answers requests with
// as many bytes as the type's high bits say (large ones too).
class FuzzBridge : public hb::Bridge {
 public:
  FuzzBridge() : Bridge(kChannel) {}
  void onMessageReceived(uint16_t type, hb::DataListReader& r) override {
    if (type == kMarker) {
      marker = r.readInt32();
      return;
    }
    read(type, r);
  }
  void onRequestReceived(uint16_t type, hb::DataListReader& r, hb::DataListWriter& w) override {
    read(type, r);
    const int n = (type >> 8) * 8;
    for (int i = 0; i < n; ++i) w.writeInt8(int8_t(i));
  }
  int32_t marker = 0;

 private:
  // Only reads whose counts cannot exceed the address space: a count that
  // does is fatal by design (the reader's overflow line, then the crash
  // routine) and has its own target, bridge_fuzz_readers.
  static void read(uint16_t type, hb::DataListReader& r) {
    for (int step = 0; step < 8; ++step) {
      int32_t n = 0;
      switch ((type >> (step % 4) * 2) % 8) {
        case 0: r.readInt32(); break;
        case 1: r.readInt64(); break;
        case 2: delete[] r.readString<char>(&n); break;
        case 3: delete[] r.readArray<char16_t>(&n); break;
        case 4: delete[] r.readByteArray(&n); break;
        case 5: delete[] r.readArray<int16_t>(&n); break;
        case 6:
          r.readInt8();
          r.readDouble();
          break;
        default: r.readInt16();
      }
    }
  }
};

// The peer's side: the listening socket, the connection and ring 1.
struct Peer {
  int listener = -1;
  int fd = -1;
  hb::Fifo* ring = nullptr;  // side 1 of the bridge's area
};

class Harness {
 public:
  void setUp() {
    // The log: kept from the terminal and from the run's log file.
    log_.quiet();
    const std::string services = sim::kernel::run_folder() + "/services";
    ::mkdir(services.c_str(), 0700);
    ::symlink("/dev/null", (sim::kernel::run_folder() + "/ndk.log").c_str());
    const std::string path = services + "/jvm.sock";
    ::unlink(path.c_str());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    peer_.listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (::bind(peer_.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(peer_.listener, 4) != 0)
      std::abort();
    // A tick that wakes the main loop often, so that an input is done as
    // soon as its marker has come through.
    tick_ = new hb::BridgeTimer([](hb::BridgeTimer* t, void*) { t->start(2); }, nullptr);
    tick_->start(2);
  }

  std::vector<std::string> logLines() const { return log_.texts(); }

  void run(const uint8_t* data, size_t size) {
    log_.clear();
    if (!bridge_ || !bridge_->isConnected()) connect();
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    int sent = 0;
    while (end - p >= 2 && sent < 64) {
      const uint8_t kind = p[0], length = p[1];
      p += 2;
      if (kind % 4 == 3) {
        uint8_t h[28] = {};
        size_t headerBytes = size_t(end - p) < 28 ? size_t(end - p) : 28;
        std::memcpy(h, p, headerBytes);
        p += headerBytes;
        size_t n = size_t(length) * 64;
        if (n > size_t(end - p)) n = size_t(end - p);
        h[0] |= 0x40;
        const uint32_t n32 = uint32_t(n);
        std::memcpy(h + 4, &n32, 4);
        if (!writeRing(p, n)) break;
        p += n;
        send(h, 28);
      } else {
        size_t n = length % 48;
        if (n > size_t(end - p)) n = size_t(end - p);
        uint8_t d[48];
        std::memcpy(d, p, n);
        // A header's payload comes only through the records above: a large
        // one whose bytes never come ends the host, as it should.
        if (n == 28) d[0] &= uint8_t(~0x40);
        send(d, n);
        p += n;
      }
      ++sent;
      drain();
    }
    // The marker, then the loop until it comes through.
    uint8_t h[28] = {0x00, uint8_t(kMarker), uint8_t(kMarker >> 8)};
    const int32_t mark = ++marks_;
    std::memcpy(h + 4, &mark, 4);
    send(h, 28);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bridge_->isConnected() && bridge_->marker != mark) {
      if (std::chrono::steady_clock::now() > until) {
        std::fprintf(stderr, "the bridge did not come through\n");
        std::abort();
      }
      muxer_.processNextMessage();
      drain();
    }
  }

 private:
  void connect() {
    delete bridge_;  // leaves the multiplexer too
    bridge_ = nullptr;
    if (peer_.ring) delete peer_.ring;
    peer_.ring = nullptr;
    if (peer_.fd >= 0) ::close(peer_.fd);
    peer_.fd = -1;
    hb::BridgeManager::getInstance()->resetForTesting();
    bridge_ = new FuzzBridge();
    // The handshake's answer comes from a thread of the target's own.
    std::thread answer([this] {
      pollfd p{peer_.listener, POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) return;
      peer_.fd = ::accept4(peer_.listener, nullptr, nullptr, SOCK_CLOEXEC);
      uint8_t h[28];
      pollfd q{peer_.fd, POLLIN, 0};
      if (::poll(&q, 1, 10000) <= 0 || ::recv(peer_.fd, h, sizeof h, 0) != 28) return;
      uint8_t ack[28] = {0x80, 0x01, 0x00, 0x00, 0x01};
      ::send(peer_.fd, ack, sizeof ack, MSG_NOSIGNAL);
    });
    const bool up = bridge_->connect();
    answer.join();
    if (!up) std::abort();
    muxer_.registerMuxed(bridge_);
    hb::BridgeManager* m = hb::BridgeManager::getInstance();
    peer_.ring = new hb::Fifo();
    peer_.ring->initialize(false, kChannel, ndk::rt::getpid(), m->getBridgeMemoryAddress(kChannel),
                           m->getSegmentSize(kChannel), true, false, nullptr, nullptr);
    if (!peer_.ring->isInitialized()) std::abort();
  }

  void send(const uint8_t* bytes, size_t n) {
    if (peer_.fd >= 0) ::send(peer_.fd, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  // Payload bytes into ring 1, while the host's worker takes them out.
  bool writeRing(const uint8_t* bytes, size_t n) {
    size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < n) {
      size_t moved = 0;
      if (peer_.ring->write(bytes, done, n - done, &moved) != hb::Fifo::kOk) return false;
      done += moved;
      if (std::chrono::steady_clock::now() > until) return false;
      if (!moved) std::this_thread::yield();
    }
    return true;
  }

  // Takes what the host sent: replies, and their payloads from ring 0.
  void drain() {
    uint8_t h[64];
    for (;;) {
      const ssize_t n = ::recv(peer_.fd, h, sizeof h, MSG_DONTWAIT);
      if (n <= 0) break;
      if (n == 28 && (h[0] & 0x40)) {
        uint32_t length;
        std::memcpy(&length, h + 4, 4);
        std::vector<uint8_t> payload(length);
        size_t done = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (done < length && std::chrono::steady_clock::now() < until) {
          size_t moved = 0;
          if (peer_.ring->read(payload.data(), done, length - done, &moved) != hb::Fifo::kOk) break;
          done += moved;
        }
      }
    }
  }

  sim::LogCapture log_;
  halvern::corlay::IOMultiplexer muxer_;
  FuzzBridge* bridge_ = nullptr;
  hb::BridgeTimer* tick_ = nullptr;
  Peer peer_;
  int32_t marks_ = 0;
};

// The inputs run on a thread of the root task, as the host's main thread
// does (the bridge's joins and waits need one).
struct RootThread {
  std::mutex m;
  std::condition_variable cv;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool pending = false, ready = false;
  Harness harness;

  static void* main(void* self) {
    auto* t = static_cast<RootThread*>(self);
    t->harness.setUp();
    std::unique_lock<std::mutex> g(t->m);
    t->ready = true;
    t->cv.notify_all();
    for (;;) {
      t->cv.wait(g, [t] { return t->pending; });
      g.unlock();
      t->harness.run(t->data, t->size);
      g.lock();
      t->pending = false;
      t->cv.notify_all();
    }
  }
};

RootThread* g_thread = nullptr;
std::atomic<int> g_main_ends{0};

// The host ended the process: a finding. Its last log lines go to standard
// error and the abort lets libFuzzer keep the input.
void hostEnded(int status) {
  std::fprintf(stderr, "the host ended the process (status %d); its last lines:\n", status);
  const std::vector<std::string> lines = g_thread->harness.logLines();
  for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
    std::fprintf(stderr, "  %s\n", lines[i].c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root::init_thunks();
  ndk::rt::bind_service_table(root::p_u2r_table);
  sim::drivers::register_all();
  sim::drivers::timer::use_real_clock();
  if (root::init_file_system() != 1 || root::init_semaphores() != 1) std::abort();
  // The root task's start-up, replayed: a first thread and the program's
  // main thread, whose end would end the process (a hook counts it).
  auto previous = sim::kernel::set_process_exit_hook([](int) { g_main_ends.fetch_add(1); });
  auto nothing = [](void*) -> void* { return nullptr; };
  ndk::pthread_t first = 0, mainThread = 0;
  if (root::root_pthread_thread_create(&first, nullptr, nothing, nullptr) != 0 ||
      root::root_pthread_thread_create(&mainThread, nullptr, nothing, nullptr) != 0)
    std::abort();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_main_ends.load() < 1)
    if (std::chrono::steady_clock::now() > until) std::abort();
  sim::kernel::set_process_exit_hook(previous);
  g_thread = new RootThread();
  ndk::pthread_t runner = 0;
  if (root::root_pthread_thread_create(&runner, nullptr, RootThread::main, g_thread) != 0) std::abort();
  std::unique_lock<std::mutex> g(g_thread->m);
  g_thread->cv.wait(g, [] { return g_thread->ready; });
  sim::kernel::set_process_exit_hook(hostEnded);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_lock<std::mutex> g(g_thread->m);
  g_thread->data = data;
  g_thread->size = size;
  g_thread->pending = true;
  g_thread->cv.notify_all();
  g_thread->cv.wait(g, [] { return !g_thread->pending; });
  return 0;
}
