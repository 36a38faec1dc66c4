// The demo as scripts/demo.sh runs it (scripts/demo_run.py over the built
// programs): the account it gives on the terminal, the full log it keeps,
// and that none of its ways of ending leaves anything of the run behind.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::Child;

// The font files the text demo is given: the lines of its list that are
// neither blank nor comments.
int fontListLength() {
  std::ifstream list(NDK_TEXT_FONT_LIST);
  int n = 0;
  for (std::string line; std::getline(list, line);) n += !line.empty() && line[0] != '#';
  return n;
}
// What the text demo, run first, tells (a sentence's start), in its order:
// every file of its list loaded.
const std::vector<std::string> kTextSteps = {
    "ok  text demo: a text engine on the host's memory loaded " + std::to_string(fontListLength()) +
        " font files of /sys/font through the Text API",
    "ok  text demo: Arabic, Thai and Devanagari lines, TrueType, compact bitmap and Ovf4 faces, a "
    "shadow, a blur and a paragraph set through a bitmap context (",
};
// The steps of a good start-up that the host's log tells, in their order.
const std::vector<std::string> kHostSteps = {
    "ok  root task: drivers open, system version accepted, service table of 433 entries filled",
    "ok  root task: nerevo's main thread started (process 0)",
    "ok  nerevo: root task version accepted, runtime library started",
    "ok  nerevo: engine library AurelWebKitLDLL.ldll loaded, its SHA-512 digest matches",
    "ok  nerevo: memory management set up (32 MiB heap limit, 64 MiB reserved)",
    "ok  nerevo: page bridge (5) and data bridge (7) connected to the peer",
};
// And those the peer's trace tells, in their order.
const std::vector<std::string> kPeerSteps = {
    "ok  page bridge: the host answered where the page's storage lives (local storage "
    "/media/usd/Halvern/system/appdata/zav/webstorage/demo-20-page/localstorage, application cache "
    "/media/usd/Halvern/system/appdata/zav/webstorage/demo-20-page/appcache, databases "
    "/media/usd/Halvern/system/appdata/zav/webstorage/demo-20-page/database)",
    "ok  page bridge: the peer said the browser is online",
    "ok  page bridge: the host answered the peer's request for a page (player 1)",
    "ok  page bridge: the peer sent the page's settings and put it on display",
    "ok  data bridge: the page loaded http://demo.site/news.html (",
    "ok  data bridge: the page loaded http://demo.site/logo.png (",
    "ok  canvas: the peer read the page's 480x360 canvas under the canvas semaphore and saved it as ",
    "ok  page: it asked \"Show the headlines?\" and the peer answered yes",
    "ok  page: its script read navigator.device.model: \"demo handset\"",
    "ok  page bridge: the peer disposed of the page (player 1)",
    "ok  peer: every answer of its demo scenario was the expected one",
};
// The host's text warm-up, 10 ms into its main loop: told once, before the
// host ends.
const char* const kWarmUp[] = {"ok  nerevo: text engine warmed up, 9 font files of /sys/font loaded",
                               "ok  nerevo: encoding map ready (44 encodings)"};
const char* const kServing = "demo: serving: the host is up and answers the peer. Ctrl-C ends the demo.";
// Traces of the host that stay in the log, not in the account.
const char* const kTraces[] = {"Making thread with thread id: ", "root_pthread_mutex_init (",
                               "LoadLibrary:AurelWebKitLDLL.ldll"};

struct Ending {
  const char* name;
  bool fullLog;
  std::function<void(pid_t runner, pid_t peer)> end;
  const char* host;  // the account's line on the host's end
  const char* peer;  // and on the peer's
};

std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Demo, TellsTheStartUpAndEveryEndingAndLeavesNothingBehind) {
  const Ending endings[] = {
      {"Ctrl-C", false, [](pid_t runner, pid_t) { kill(runner, SIGINT); },
       "--  host: ended on Ctrl-C (its root loop stopped), status 0",
       "--  peer: ended after its bridges closed, status 0"},
      {"SIGTERM, full log", true, [](pid_t runner, pid_t) { kill(runner, SIGTERM); },
       "--  host: ended on SIGTERM (its root loop stopped), status 0",
       "--  peer: ended after its bridges closed, status 0"},
      {"the peer goes away", false, [](pid_t, pid_t peer) { kill(peer, SIGKILL); },
       "--  host: ended by itself once the peer had closed both bridges or gone away, status 0",
       "--  peer: was killed by SIGKILL"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    e2e::Folder run("demo-test");
    e2e::Folder tmp("demo-test-tmp");
    std::vector<std::string> argv = {NDK_PYTHON3, NDK_DEMO_RUN, "--root",      NDK_ROOT_EXE,
                                     "--nerevo",  NDK_NEREVO,   "--peer",      NDK_PEER_EXE,
                                     "--text-demo", NDK_TEXTDEMO, "--build", NDK_BUILD_DIR};
    if (e.fullLog) argv.push_back("--full-log");
    Child runner = e2e::spawn(argv, {"NDK_SIM_ROOT=" + run.path, "TMPDIR=" + tmp.path,
                                     std::string("NDK_SIM_LIBRARY_PATH=") + NDK_ENGINE_DIR,
                                     "NDK_SIM_IPC_PREFIX=", "NDK_DEMO_FULL_LOG="});
    const std::string prefix = "ndkdemo" + std::to_string(runner.pid) + ".";
    const bool serving = runner.waitFor("demo: serving", 30000);
    pid_t peer = -1;
    // "demo: peer PID listening on ..."
    if (const size_t at = runner.output.find("demo: peer "); at != std::string::npos)
      peer = std::atoi(runner.output.c_str() + at + 11);
    if (serving && peer > 0) {
      EXPECT_FALSE(e2e::ipcNamesWith(prefix).empty()) << "the run's names carry its prefix";
      e.end(runner.pid, peer);
    } else {
      kill(runner.pid, SIGTERM);  // ends the host, so the run still cleans up
    }
    const int status = runner.finish(40000);
    ASSERT_TRUE(serving) << runner.output;
    EXPECT_EQ(status, 0) << runner.output;
    const std::string& out = runner.output;
    const std::string log = readFile(run.path + "/ndk.log");

    // The account: the text demo's steps before the peer starts, the steps
    // of each side in order, each once, then the serving line and the ending.
    const size_t servingAt = out.find(kServing);
    EXPECT_NE(servingAt, std::string::npos) << out;
    const size_t peerAt = out.find("demo: peer ");
    if (!e.fullLog) {
      for (const std::string& step : kTextSteps) EXPECT_LT(out.find(step), peerAt) << step << "\n" << out;
    }
    for (const auto* steps : {&kTextSteps, &kHostSteps, &kPeerSteps}) {
      size_t at = 0;
      for (const std::string& step : *steps) {
        const size_t found = out.find(step, at);
        EXPECT_EQ(found == std::string::npos, e.fullLog) << step << "\n" << out;
        if (found == std::string::npos) continue;
        EXPECT_LT(found, servingAt) << step;
        EXPECT_EQ(out.find(step, found + 1), std::string::npos) << "told twice: " << step;
        at = found;
      }
    }
    size_t hostEnd = out.find(e.host, servingAt);
    EXPECT_NE(hostEnd, std::string::npos) << e.host << "\n" << out;
    for (const char* step : kWarmUp) {
      const size_t found = out.find(step);
      EXPECT_EQ(found == std::string::npos, e.fullLog) << step << "\n" << out;
      if (found == std::string::npos) continue;
      EXPECT_LT(found, hostEnd) << step;
      EXPECT_EQ(out.find(step, found + 1), std::string::npos) << "told twice: " << step;
    }
    EXPECT_NE(out.find(e.peer, servingAt), std::string::npos) << e.peer << "\n" << out;
    EXPECT_NE(out.find("demo: full log of the host: " + run.path + "/ndk.log"), std::string::npos) << out;
    EXPECT_EQ(out.find("!!"), std::string::npos) << out;

    // Every line the host logged is in ndk.log; the terminal shows the host's
    // traces only with the full log.
    for (const char* trace : kTraces) {
      EXPECT_NE(log.find(trace), std::string::npos) << trace;
      EXPECT_EQ(out.find(trace) != std::string::npos, e.fullLog) << trace << "\n" << out;
    }
    EXPECT_NE(readFile(run.path + "/peer.log").find("channel 7: CREATE_ACK sent"), std::string::npos);
    // The text demo's lines come first in the log (the full log shows them
    // too), and its display is a picture of its own beside the page's.
    const size_t textDone = log.find("textdemo: done");
    EXPECT_LT(textDone, log.find("Thread 1: rootQueue opened", textDone)) << log;
    EXPECT_EQ(out.find("textdemo: done") != std::string::npos, e.fullLog) << out;
    EXPECT_EQ(readFile(run.path + "/text.png").substr(0, 4), "\x89PNG");
    EXPECT_NE(out.find("demo: the text demo's display was saved: " + run.path + "/text.png"),
              std::string::npos)
        << out;

    EXPECT_TRUE(e2e::ipcNamesWith(prefix).empty()) << e2e::joined(e2e::ipcNamesWith(prefix));
    EXPECT_TRUE(e2e::entries(tmp.path).empty()) << e2e::joined(e2e::entries(tmp.path));
  }
}

}  // namespace
