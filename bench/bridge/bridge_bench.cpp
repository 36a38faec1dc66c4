// Bridge benchmarks between this process (the host side) and the peer
// program, each beside a reference made of the same work done bare in the
// same run:
// - the round trip of a small request and its reply, beside a
//   SOCK_SEQPACKET socket pair (one 28-byte packet each way);
// - payloads of 64 KB, 256 KB and 1 MB as requests, beside a second process
//   that takes the same bytes the honest way: a copy into shared memory, a
//   28-byte packet, the other process's copy out and its 28-byte answer;
//   the bare copy in and out of a shared mapping stays as the limit line.
//   Payloads larger than the FIFO's ring wait for the reader in 1 ms steps
//   (rounded to 2 ms by the root's sleep), the cliff the 256 KB and 1 MB
//   rows show;
// - a DOM-like request of many small data-list fields, beside the same
//   bytes through the reference;
// - a burst of 2,000 small messages from the peer, past the host's
//   1,024-datagram queue, beside 2,000 packets read from a socket.
// The table at the end (bench/support) gives bridge / reference time.
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/Bridge.h"
#include "nativedk/runtime.h"
#include "root/files.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/peer_script.h"
#include "sim/semaphore_driver.h"
#include "bridge/IOMultiplexer.h"
#include "../support/root_thread.h"
#include "ratio.h"

extern char** environ;

namespace {

namespace hb = halvern::bridge;
namespace ps = sim::peer::script;
constexpr size_t kLarge = 64 * 1024;

// The host's bridge, counting the peer's kStream messages.
class CountingBridge : public hb::Bridge {
 public:
  using hb::Bridge::Bridge;
  void onMessageReceived(uint16_t type, hb::DataListReader&) override {
    if (type == ps::kStream) ++streamed;
  }
  int streamed = 0;
};

struct Host {
  pid_t peer = 0;
  std::unique_ptr<CountingBridge> bridge;
  halvern::corlay::IOMultiplexer muxer;

  bool start() {
    std::string socket = sim::kernel::run_folder() + "/services/jvm.sock";
    ::unlink(socket.c_str());
    std::vector<std::string> args = {NDK_PEER_EXE, "--run-folder", sim::kernel::run_folder(), "--ipc-prefix",
                                     sim::drivers::ipc_prefix(), "--process", "0", "--bridges", "1",
                                     "--timeout", "600"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&peer, NDK_PEER_EXE, nullptr, nullptr, argv.data(), environ) != 0) return false;
    struct stat st;
    for (int i = 0; i < 1000 && ::stat(socket.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bridge = std::make_unique<CountingBridge>(5);
    if (!bridge->connect()) return false;
    muxer.registerMuxed(bridge.get());
    return true;
  }
  ~Host() {
    bridge.reset();
    if (peer > 0) ::waitpid(peer, nullptr, 0);
  }
};

Host* g_host = nullptr;

void BM_Bridge_SmallRoundTrip(benchmark::State& state) {
  const bool modal = state.range(0) != 0;
  for (auto _ : state) {
    hb::DataListWriter w;
    w.writeInt32(7);
    hb::DataListReader r;
    if (!g_host->bridge->sendRequest(ps::kEchoRequest, w, r, 0, modal)) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(r.readInt32());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_SmallRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void BM_Bridge_Payload(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  std::vector<uint8_t> payload(size, 0x5A);
  for (auto _ : state) {
    hb::DataListWriter w;
    w.writeBytes(payload.data(), payload.size());
    hb::DataListReader r;
    if (!g_host->bridge->sendRequest(ps::kSinkRequest, w, r)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_Payload)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->UseRealTime();

// A DOM-like request: 100 nodes of an identifier, an interface code, a
// 16-bit name of 6 to 17 characters and a flag, then an array of their
// identifiers.
const std::vector<uint8_t>& DomRequest() {
  static std::vector<uint8_t> bytes = [] {
    hb::DataListWriter w;
    int32_t ids[100];
    for (int k = 0; k < 100; ++k) {
      ids[k] = 0x10000 + k * 52;
      w.writeInt32(ids[k]);
      w.writeInt16(int16_t(k % 7));
      std::u16string name = u"element";
      name.resize(6 + k % 12, char16_t(u'a' + k % 26));
      w.writeWideString(int32_t(name.size()), name.data());
      w.writeBool(k % 3 == 0);
    }
    w.writeIntArray(100, ids);
    return std::vector<uint8_t>(w.data(), w.data() + w.size());
  }();
  return bytes;
}

void BM_Bridge_DomLikeRequest(benchmark::State& state) {
  int32_t ids[100];
  for (int k = 0; k < 100; ++k) ids[k] = 0x10000 + k * 52;
  for (auto _ : state) {
    hb::DataListWriter w;
    for (int k = 0; k < 100; ++k) {
      w.writeInt32(ids[k]);
      w.writeInt16(int16_t(k % 7));
      std::u16string name = u"element";
      name.resize(6 + k % 12, char16_t(u'a' + k % 26));
      w.writeWideString(int32_t(name.size()), name.data());
      w.writeBool(k % 3 == 0);
    }
    w.writeIntArray(100, ids);
    hb::DataListReader r;
    if (!g_host->bridge->sendRequest(ps::kSinkRequest, w, r)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_DomLikeRequest)->UseRealTime();

// 2,000 small messages from the peer, one after another, more than the
// host's queue holds: the worker waits for room while the host takes them.
constexpr int kBurst = 2000;
void BM_Bridge_Burst(benchmark::State& state) {
  for (auto _ : state) {
    g_host->bridge->streamed = 0;
    hb::DataListWriter w;
    w.writeInt32(ps::kSendMessages);
    w.writeInt32(kBurst);
    w.writeInt32(8);
    if (!g_host->bridge->postMessage(ps::kControl, w)) {
      state.SkipWithError("control failed");
      break;
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_host->bridge->streamed < kBurst) {
      if (!g_host->bridge->processPendingDatagram()) g_host->muxer.processNextMessage();
      if (std::chrono::steady_clock::now() > limit) break;
    }
    if (g_host->bridge->streamed < kBurst) {
      state.SkipWithError("burst incomplete");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
BENCHMARK(BM_Bridge_Burst)->UseRealTime();

// Payloads one after the other, with a round trip every 16 to stay in step.
void BM_Bridge_Stream64K(benchmark::State& state) {
  std::vector<uint8_t> payload(kLarge, 0x5A);
  int n = 0;
  for (auto _ : state) {
    hb::DataListWriter w;
    w.writeBytes(payload.data(), payload.size());
    bool ok = g_host->bridge->postMessage(ps::kSinkMessage, w);
    if (ok && ++n % 16 == 0) {
      hb::DataListWriter none;
      hb::DataListReader r;
      ok = g_host->bridge->sendRequest(ps::kSinkRequest, none, r);
    }
    if (!ok) {
      state.SkipWithError("send failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_Stream64K)->UseRealTime();

// A child that sends every packet back.
struct EchoPair {
  int fd = -1;
  pid_t child = 0;
  EchoPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(sv[0]);
      char buf[64];
      for (;;) {
        ssize_t n = ::recv(sv[1], buf, sizeof buf, 0);
        if (n <= 0 || ::send(sv[1], buf, size_t(n), MSG_NOSIGNAL) != n) ::_exit(0);
      }
    }
    ::close(sv[1]);
    fd = sv[0];
  }
  ~EchoPair() {
    if (fd >= 0) ::close(fd);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
};

void BM_Bare_SocketRoundTrip(benchmark::State& state) {
  EchoPair pair;
  char packet[28] = {0x30, 0x10, 0x7E, -2};
  for (auto _ : state) {
    if (::send(pair.fd, packet, sizeof packet, 0) != 28 || ::recv(pair.fd, packet, sizeof packet, 0) != 28) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bare_SocketRoundTrip)->UseRealTime();

// The limit line: a copy into a shared mapping and out again, in one
// process.
void BM_Bare_SharedMemoryCopy(benchmark::State& state) {
  const size_t size = size_t(state.range(0));
  void* shared = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  std::vector<uint8_t> src(size, 0x5A), dst(size);
  for (auto _ : state) {
    std::memcpy(shared, src.data(), size);  // the writer's copy in
    benchmark::ClobberMemory();
    std::memcpy(dst.data(), shared, size);  // the reader's copy out
    benchmark::DoNotOptimize(dst.data());
  }
  ::munmap(shared, size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bare_SharedMemoryCopy)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->UseRealTime();

// The honest reference of a payload request: a second process that shares
// a mapping with this one; per request this process copies the payload in
// and sends a 28-byte packet, the other copies it out into its own memory
// and answers with a 28-byte packet.
struct CopyingPeer {
  int fd = -1;
  pid_t child = 0;
  uint8_t* shared = nullptr;
  static constexpr size_t kMost = 1 << 20;
  CopyingPeer() {
    shared = static_cast<uint8_t*>(
        ::mmap(nullptr, kMost, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    int sv[2];
    if (shared == MAP_FAILED || ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(sv[0]);
      std::vector<uint8_t> mine(kMost);
      char packet[28];
      for (;;) {
        if (::recv(sv[1], packet, sizeof packet, 0) != 28) ::_exit(0);
        uint32_t size;
        std::memcpy(&size, packet + 4, 4);
        std::memcpy(mine.data(), shared, size < kMost ? size : kMost);
        if (::send(sv[1], packet, 28, MSG_NOSIGNAL) != 28) ::_exit(0);
      }
    }
    ::close(sv[1]);
    fd = sv[0];
  }
  ~CopyingPeer() {
    if (fd >= 0) ::close(fd);
    if (child > 0) ::waitpid(child, nullptr, 0);
    if (shared && shared != MAP_FAILED) ::munmap(shared, kMost);
  }
  bool request(const uint8_t* data, uint32_t size) {
    std::memcpy(shared, data, size);
    char packet[28] = {0x30, 0x10, 0x7E, 1};
    std::memcpy(packet + 4, &size, 4);
    return ::send(fd, packet, 28, 0) == 28 && ::recv(fd, packet, 28, 0) == 28;
  }
};

void BM_Reference_SocketAndCopies(benchmark::State& state) {
  const size_t size = state.range(0) ? size_t(state.range(0)) : DomRequest().size();
  CopyingPeer peer;
  std::vector<uint8_t> payload(size, 0x5A);
  if (!state.range(0)) payload = DomRequest();
  for (auto _ : state) {
    if (!peer.request(payload.data(), uint32_t(size))) {
      state.SkipWithError("reference failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
// 0: the DOM-like request's bytes.
BENCHMARK(BM_Reference_SocketAndCopies)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Arg(0)->UseRealTime();

// 2,000 28-byte packets from a second process, read one by one after a
// one-packet trigger.
void BM_Reference_SocketBurst(benchmark::State& state) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[0]);
    char packet[28] = {};
    for (;;) {
      if (::recv(sv[1], packet, sizeof packet, 0) <= 0) ::_exit(0);
      for (int k = 0; k < kBurst; ++k)
        if (::send(sv[1], packet, 28, MSG_NOSIGNAL) != 28) ::_exit(0);
    }
  }
  ::close(sv[1]);
  char packet[28] = {};
  for (auto _ : state) {
    bool ok = ::send(sv[0], packet, 28, 0) == 28;
    for (int k = 0; ok && k < kBurst; ++k) ok = ::recv(sv[0], packet, 28, 0) == 28;
    if (!ok) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBurst);
}
BENCHMARK(BM_Reference_SocketBurst)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  sim::drivers::register_all();
  root::init_thunks();
  ndk::rt::bind_service_table(root::p_u2r_table);
  if (root::init_file_system() != 1 || root::init_semaphores() != 1) return 1;
  // The bridge's worker, joins and conditions are the root task's: the host
  // side runs on a thread of it.
  ndk_bench::runOnRootThreadThenExit([&] {
    Host host;
    if (!host.start()) {
      std::fprintf(stderr, "bridge_bench: the peer did not connect\n");
      return 1;
    }
    g_host = &host;
    ndk_bench::Table table("bridge");
    table.row("small round trip, blocking wait", "BM_Bridge_SmallRoundTrip/0/real_time",
              "BM_Bare_SocketRoundTrip/real_time", 2.0)
        .row("small round trip, modal wait", "BM_Bridge_SmallRoundTrip/1/real_time",
             "BM_Bare_SocketRoundTrip/real_time", 2.0);
    for (int size : {64 << 10, 256 << 10, 1 << 20}) {
      const std::string arg = "/" + std::to_string(size) + "/real_time";
      const std::string kb = std::to_string(size >> 10) + " KB";
      table.row(kb + " request", "BM_Bridge_Payload" + arg, "BM_Reference_SocketAndCopies" + arg,
                size == 64 << 10 ? 1.5 : 0, size > 64 << 10 ? "past the ring: the reader is waited for" : "");
      table.row(kb + " request (limit: bare copies)", "BM_Bridge_Payload" + arg,
                "BM_Bare_SharedMemoryCopy" + arg);
    }
    table.row("64 KB payloads streamed (limit: bare copies)", "BM_Bridge_Stream64K/real_time",
              "BM_Bare_SharedMemoryCopy/65536/real_time")
        .row("DOM-like request, 100 nodes", "BM_Bridge_DomLikeRequest/real_time",
             "BM_Reference_SocketAndCopies/0/real_time")
        .row("burst of 2,000 messages", "BM_Bridge_Burst/real_time", "BM_Reference_SocketBurst/real_time");
    const int status = ndk_bench::runBenchmarks(&argc, argv, table);
    g_host = nullptr;
    return status;
  });
}
