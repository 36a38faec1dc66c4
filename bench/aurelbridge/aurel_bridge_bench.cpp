// The page bridge's round trips against the peer program: a key request
// (0x404) that the peer asks and the host dispatches through the message
// table and answers, and a waitable question (0xa05) that the host asks and
// waits for with its nested loop until the answer (0xa06) completes it;
// beside, in the same run, the bridge's bare request (no table on either
// side) and a bare socket pair (one 28-byte packet each way). The table at
// the end (bench/support) gives the time per request against the bridge's
// bare request.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/root_thread.h"
#include "ratio.h"
#include "bridge/BridgeTimer.h"
#include "bridge/IOMultiplexer.h"
#include "nativedk/runtime.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/semaphore_driver.h"
#include "sim/usr.h"
#include "util/Sync.h"
#include "webkit/Activation.h"
#include "webkit/AurelBridge.h"
#include "webkit/WaitableObject.h"

extern char** environ;

namespace {

namespace hb = halvern::bridge;
constexpr int kKeyRequests = 4000;

// Both bridges connected to a peer running `scenario`.
struct Host {
  pid_t peer = 0;
  std::unique_ptr<Aurel::Bridge::AurelBridge> page;
  std::unique_ptr<Aurel::Bridge::AurelDataBridge> data;
  std::unique_ptr<hb::BridgeTimer> tick;

  bool start(const std::string& scenario) {
    const std::string folder = sim::kernel::run_folder();
    const std::string file = folder + "/bench.scenario";
    std::ofstream(file) << scenario;
    const std::string socket = folder + "/services/jvm.sock";
    ::unlink(socket.c_str());
    std::vector<std::string> args = {NDK_PEER_EXE, "--run-folder", folder, "--ipc-prefix", sim::drivers::ipc_prefix(),
                                     "--process", std::to_string(ndk::rt::getpid()), "--timeout", "600",
                                     "--scenario", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&peer, NDK_PEER_EXE, nullptr, nullptr, argv.data(), environ) != 0) return false;
    struct stat st;
    for (int i = 0; i < 2000 && ::stat(socket.c_str(), &st) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    hb::BridgeManager::getInstance()->resetForTesting();
    page = std::make_unique<Aurel::Bridge::AurelBridge>();
    data = std::make_unique<Aurel::Bridge::AurelDataBridge>();
    Aurel::Bridge::setBridges(page.get(), data.get());
    page->installReplyFilter();
    if (!page->connect() || !data->connect()) return false;
    muxer()->registerMuxed(page.get());
    muxer()->registerMuxed(data.get());
    tick = std::make_unique<hb::BridgeTimer>([](hb::BridgeTimer* t, void*) { t->start(20); }, nullptr);
    tick->start(20);
    return true;
  }
  static halvern::corlay::IOMultiplexer* muxer() { return halvern::corlay::IOMultiplexer::instance(); }
  ~Host() {
    tick.reset();
    Aurel::Bridge::setBridges(nullptr, nullptr);
    page.reset();
    data.reset();
    if (peer > 0) ::waitpid(peer, nullptr, 0);
    hb::BridgeManager::getInstance()->resetForTesting();
  }
};

const char* kServe = "wait-closed within 600000\n";

void BM_Bridge_BareRequest(benchmark::State& state) {
  Host host;
  if (!host.start(kServe)) return state.SkipWithError("the peer did not connect");
  for (auto _ : state) {
    hb::DataListWriter w;
    w.writeInt32(7);
    hb::DataListReader r;
    // A code outside the table: the peer's reader replies at once.
    if (!host.page->sendRequest(0x7E10, w, r, 0, true)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bridge_BareRequest)->UseRealTime();

void BM_Page_WaitableQuestion(benchmark::State& state) {
  Host host;
  if (!host.start("on jvmMessage0xa05 answer jvmReturn0xa05Handler waitableHandle=$waitableHandle answer=1\n" +
                  std::string(kServe)))
    return state.SkipWithError("the peer did not connect");
  for (auto _ : state) {
    Aurel::Runtime::WaitableObject<bool> w;
    if (!host.page->jvmMessage0xa05(7, int32_t(w.handle()), u"sure?", "x") || !w.wait() || !w.value()) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Page_WaitableQuestion)->UseRealTime();

void BM_Page_KeyRequest(benchmark::State& state) {
  // The peer asks one key request after the other and checks each reply;
  // then it reports the end with the awake message.
  std::string scenario;
  for (int i = 0; i < kKeyRequests; ++i)
    scenario += "request playerCmdKeyEventHandler playerId=1 eventType=1 character=65 flag=0\nreply handled=0\n";
  scenario += "send browserCmdSetAwakeHandler value=0\n" + std::string(kServe);
  Aurel::Platform::setAwake(1);
  Host host;
  if (!host.start(scenario)) return state.SkipWithError("the peer did not connect");
  for (auto _ : state)
    while (Aurel::Platform::isAwake()) Host::muxer()->processNextMessage();
  state.SetItemsProcessed(int64_t(state.iterations()) * kKeyRequests);
}
BENCHMARK(BM_Page_KeyRequest)->Iterations(1)->UseRealTime();

// A thread that sends every packet back.
struct EchoThread {
  int fd = -1;
  std::thread echo;
  EchoThread() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) return;
    fd = sv[0];
    echo = std::thread([peer = sv[1]] {
      char buf[64];
      for (ssize_t n; (n = ::recv(peer, buf, sizeof buf, 0)) > 0;)
        if (::send(peer, buf, size_t(n), MSG_NOSIGNAL) != n) break;
      ::close(peer);
    });
  }
  ~EchoThread() {
    ::shutdown(fd, SHUT_RDWR);
    if (echo.joinable()) echo.join();
    ::close(fd);
  }
};

void BM_Bare_SocketPairRoundTrip(benchmark::State& state) {
  EchoThread pair;
  char packet[28] = {0x30, 0x10, 0x04, 1};
  for (auto _ : state) {
    if (::send(pair.fd, packet, sizeof packet, 0) != 28 || ::recv(pair.fd, packet, sizeof packet, 0) != 28) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Bare_SocketPairRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  sim::drivers::register_all();
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  if (root::init_file_system() != 1 || root::init_semaphores() != 1) return 1;
  ndk_bench::runOnRootThreadThenExit([&] {
    halvern::corlay::setMainThread();
    Aurel::Runtime::createRegistries();
    ndk_bench::Table table("aurelbridge");
    table.row("waitable question and answer", "BM_Page_WaitableQuestion/real_time",
              "BM_Bridge_BareRequest/real_time", 1.3, "against the bridge's bare request")
        .row("key request through the table", "BM_Page_KeyRequest/iterations:1/real_time",
             "BM_Bridge_BareRequest/real_time", 1.3, "against the bridge's bare request")
        .row("bare request", "BM_Bridge_BareRequest/real_time", "BM_Bare_SocketPairRoundTrip/real_time",
             0, "the bridge against a socket pair");
    return ndk_bench::runBenchmarks(&argc, argv, table);
  });
}
