// Bridge benchmarks between this process (the host side) and the peer
// program: the round trip of a small request and its reply, and the
// throughput of 64 KB payloads, beside a bare SOCK_SEQPACKET socket pair
// (one 28-byte packet each way) and a bare copy through shared memory (in
// and out of a shared mapping). The ratios are printed at the end.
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

extern char** environ;

namespace {

namespace hb = halvern::bridge;
namespace ps = sim::peer::script;
constexpr size_t kLarge = 64 * 1024;

struct Host {
  pid_t peer = 0;
  std::unique_ptr<hb::Bridge> bridge;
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
    bridge = std::make_unique<hb::Bridge>(5);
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

void BM_Bridge_Payload64K(benchmark::State& state) {
  std::vector<uint8_t> payload(kLarge, 0x5A);
  for (auto _ : state) {
    hb::DataListWriter w;
    w.writeBytes(payload.data(), payload.size());
    hb::DataListReader r;
    if (!g_host->bridge->sendRequest(ps::kSinkRequest, w, r)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_Payload64K)->UseRealTime();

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

void BM_Bare_SharedMemoryCopy64K(benchmark::State& state) {
  void* shared = ::mmap(nullptr, kLarge, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  std::vector<uint8_t> src(kLarge, 0x5A), dst(kLarge);
  for (auto _ : state) {
    std::memcpy(shared, src.data(), kLarge);  // the writer's copy in
    benchmark::ClobberMemory();
    std::memcpy(dst.data(), shared, kLarge);  // the reader's copy out
    benchmark::DoNotOptimize(dst.data());
  }
  ::munmap(shared, kLarge);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLarge));
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bare_SharedMemoryCopy64K)->UseRealTime();

// Keeps the time per item of each run and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration && it->second.value > 0)
        perItem_[r.benchmark_name()] = 1e6 / it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("small round trip, blocking wait", "BM_Bridge_SmallRoundTrip/0/real_time", "BM_Bare_SocketRoundTrip/real_time", 2.0);
    ratio("small round trip, modal wait", "BM_Bridge_SmallRoundTrip/1/real_time", "BM_Bare_SocketRoundTrip/real_time", 2.0);
    ratio("64 KB payload as a request", "BM_Bridge_Payload64K/real_time", "BM_Bare_SharedMemoryCopy64K/real_time", 1.5);
    ratio("64 KB payloads streamed", "BM_Bridge_Stream64K/real_time", "BM_Bare_SharedMemoryCopy64K/real_time", 1.5);
  }

 private:
  void ratio(const char* what, const char* mine, const char* bare, double target) {
    auto m = perItem_.find(mine), b = perItem_.find(bare);
    if (m == perItem_.end() || b == perItem_.end()) return;
    std::printf("%-34s bridge %.2f us, bare %.2f us: %.2fx (target %.1fx)\n", what, m->second, b->second,
                m->second / b->second, target);
  }
  std::map<std::string, double> perItem_;
};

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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    g_host = nullptr;
    return 0;
  });
}
