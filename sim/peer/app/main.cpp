// ndk_peer: the managed-code side as a program.
//
//   ndk_peer [--run-folder DIR] [--ipc-prefix P] [--process N]
//            [--bridges N] [--timeout SECONDS] [--refuse] [--trace]
//            [--site DIR] [--scenario FILE | --demo [--close-after-demo]]
//
// Listens on DIR/services/jvm.sock (NDK_SIM_ROOT by default) and accepts N
// bridges (2 by default). Without a scenario it serves each on a thread of
// its own: it answers the requests and follows the commands of
// sim/peer_script.h. With --scenario it runs the scenario's lines
// (sim/peer_scenario.h) against the bridges and ends with status 0 when all
// passed, 1 when one failed; --demo runs the demo's lines (storage paths,
// the online state, the page "news": settings, display, a load from the
// site, its canvas saved as DIR/page.png, its disposal) and keeps serving,
// and --close-after-demo then closes both bridges. The site (the folder the
// page's loads are served from) is --site, or "site" beside the program. --trace logs every datagram
// of the table by name and fields. It ends when every bridge has closed, or
// after the time-out (60 s by default). In every mode the host's
// encryption-info questions that nothing else answers are answered from
// the run folder's key table, DIR/peer-keys (sim/peer_keys.h).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/peer.h"
#include "sim/peer_keys.h"
#include "sim/peer_scenario.h"
#include "sim/peer_script.h"

namespace {

using namespace sim::peer;
namespace s = sim::peer::script;

std::vector<uint8_t> pattern_bytes(uint32_t n, uint32_t skip = 0) {
  std::vector<uint8_t> b(n);
  for (uint32_t i = 0; i < n; ++i) b[i] = s::pattern(i + skip);
  return b;
}

void serve(Connection* c) {
  const int ch = c->channel();
  for (;;) {
    Datagram d;
    if (!c->receive(&d, 200)) {
      if (c->closed()) break;
      continue;
    }
    // Encryption-info questions: the run folder's key table answers them.
    sim::peer::keys::KeyTable::Answer key;
    if (sim::peer::keys::table().answer(d, &key)) {
      if (key.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(key.delayMs));
      log("channel %d: %s", ch, key.what.c_str());
      c->send(key.flags, key.type, key.id, key.payload);
      continue;
    }
    Reader r(d.payload);
    if (d.is_request()) {
      Writer w;
      switch (d.type) {
        case s::kEchoAfterMessage: {
          Writer between;
          between.str8("between");
          c->message(s::kBetween, between);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          w.raw(d.payload.data(), d.payload.size());
          break;
        }
        case s::kNestedRequest: {
          Writer q;
          q.str8("nested?");
          int8_t id = 0;
          Datagram ans;
          if (c->request(s::kNestedAsk, q, &id) && c->await_reply(id, &ans, 10000)) w.raw(ans.payload.data(), ans.payload.size());
          break;
        }
        case s::kCollidingRequest: {
          // A request of the peer's that carries the host's identifier.
          Writer q;
          q.str8("collision");
          c->send(HAS_ID | REQUEST, s::kCollision, d.id, q.data());
          w.str8("real reply");
          break;
        }
        case s::kSinkRequest:
          break;
        case s::kPingRequest:
          log("channel %d: ping request from the host: %s", ch, r.str8().c_str());
          w.str8("pong from peer");
          break;
        default:  // kEchoRequest and anything else: the payload back
          w.raw(d.payload.data(), d.payload.size());
      }
      c->reply(d, w);
      continue;
    }
    if (d.is_reply()) continue;  // a late reply: nothing waits for it
    if (d.type == s::kSinkMessage) {
      continue;
    } else if (d.type == s::kEchoMessage) {
      Writer w;
      w.raw(d.payload.data(), d.payload.size());
      c->message(s::kEchoed, w);
    } else if (d.type == s::kPingMessage) {
      log("channel %d: ping message from the host: %s", ch, r.str8().c_str());
    } else if (d.type == s::kControl) {
      int32_t cmd = r.i32();
      if (cmd == s::kSendMessages) {
        int32_t count = r.i32(), size = r.i32();
        for (int32_t i = 0; i < count; ++i) {
          Writer w;
          w.i32(i);
          if (size > 4) w.raw(pattern_bytes(uint32_t(size - 4), uint32_t(i)).data(), size_t(size - 4));
          if (!c->message(s::kStream, w)) break;
        }
      } else if (cmd == s::kAsk) {
        int32_t size = r.i32();
        Writer w;
        w.raw(pattern_bytes(uint32_t(size)).data(), size_t(size));
        int8_t id = 0;
        Datagram ans;
        Writer report;
        if (c->request(s::kPeerAsks, w, &id) && c->await_reply(id, &ans, 10000))
          report.i32(int32_t(ans.payload.size())).i32(int32_t(s::checksum(ans.payload.data(), uint32_t(ans.payload.size()))));
        else
          report.i32(-1).i32(0);
        c->message(s::kPeerGotReply, report);
      } else if (cmd == s::kDieMidPayload) {
        int32_t size = r.i32();
        log("channel %d: dying half way through a payload of %d bytes", ch, size);
        c->send(0, s::kStream, 0, pattern_bytes(uint32_t(size)), size_t(size / 2));
        ::_exit(3);
      } else if (cmd == s::kClose) {
        c->send(SYSTEM, 2, 0, {});
        c->close();
      } else if (cmd == s::kHangUp) {
        c->close();
      } else if (cmd == s::kLogLevel) {
        Writer w;
        w.i32(r.i32());
        c->send(SYSTEM, 3, 0, w.data());
      }
    } else {
      log("channel %d: message 0x%x (%u bytes)", ch, d.type, unsigned(d.payload.size()));
    }
  }
  log("channel %d: closed", ch);
}

}  // namespace

int main(int argc, char** argv) {
  Options options = Options::from_environment();
  int bridges = 2, timeout = 60;
  bool refuse = false, demo = false, closeAfterDemo = false, trace = false;
  std::string scenarioFile, site;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--run-folder") options.run_folder = value();
    else if (a == "--ipc-prefix") options.ipc_prefix = value();
    else if (a == "--process") options.process = std::atoi(value());
    else if (a == "--bridges") bridges = std::atoi(value());
    else if (a == "--timeout") timeout = std::atoi(value());
    else if (a == "--refuse") refuse = true;
    else if (a == "--demo") demo = true;
    else if (a == "--close-after-demo") demo = closeAfterDemo = true;
    else if (a == "--trace") trace = true;
    else if (a == "--scenario") scenarioFile = value();
    else if (a == "--site") site = value();
    else {
      log("unknown argument %s", a.c_str());
      return 2;
    }
  }
  if (options.run_folder.empty()) {
    log("no run folder (--run-folder or NDK_SIM_ROOT)");
    return 2;
  }
  if (std::string keyError; !sim::peer::keys::table().load(options.run_folder, &keyError)) {
    log("%s", keyError.c_str());
    return 2;
  }
  // Never outlive a host that is gone for good.
  std::thread([timeout] {
    std::this_thread::sleep_for(std::chrono::seconds(timeout));
    log("time-out after %d s", timeout);
    ::_exit(4);
  }).detach();
  auto listener = std::make_unique<Listener>(options);
  if (!listener->ok()) return 1;
  log("listening on %s (process %d, prefix %s)", listener->socket_path().c_str(), options.process,
      options.ipc_prefix.c_str());
  // The lines to run, when there are any.
  std::string lines;
  if (!scenarioFile.empty()) {
    std::FILE* f = std::fopen(scenarioFile.c_str(), "rb");
    if (!f) {
      log("cannot read the scenario %s", scenarioFile.c_str());
      return 2;
    }
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) lines.append(buf, n);
    std::fclose(f);
  } else if (demo) {
    lines = demoScenario();
    if (closeAfterDemo) lines += "close\nchannel 7\nclose\n";
    trace = true;
  }
  Scenario scenario;
  std::string error;
  if ((!scenarioFile.empty() || demo) && !scenario.parse(lines, &error)) {
    log("scenario: %s", error.c_str());
    return 2;
  }
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::thread> threads;
  for (int i = 0; i < bridges; ++i) {
    auto c = listener->accept(timeout * 1000, !refuse);
    if (!c) {
      log("bridge %d: no connection", i);
      continue;
    }
    connections.push_back(std::move(c));
    Connection* raw = connections.back().get();
    if (scenarioFile.empty() && !demo) threads.emplace_back([raw] { serve(raw); });
  }
  if (!scenarioFile.empty() || demo) {
    listener.reset();
    std::vector<Connection*> raw;
    for (auto& c : connections) raw.push_back(c.get());
    ScenarioOptions so;
    so.trace = trace;
    so.process = options.process;
    so.run_folder = options.run_folder;
    if (site.empty()) {
      const std::string self = argv[0];
      const size_t slash = self.rfind('/');
      site = (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/site";
    }
    so.site = site;
    const bool passed = scenario.run(raw, so);
    if (passed) {
      log("scenario: passed");
    } else {
      log("scenario: FAILED at %s", scenario.failure().c_str());
      // The host learns at once: both bridges end.
      for (Connection* c : raw) c->send(SYSTEM, 2, 0, {});
    }
    scenario.finish(passed ? timeout * 1000 : 2000);
    log("done");
    std::_Exit(passed ? 0 : 1);
  }
  // No further bridges: later connections are refused at once.
  listener.reset();
  for (auto& t : threads) t.join();
  log("done");
  return 0;
}
