// The demo as scripts/demo.sh runs it (scripts/demo_run.py over the built
// programs): the account it gives on the terminal, the full log it keeps,
// and that none of its ways of ending leaves anything of the run behind.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::Child;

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
    std::vector<std::string> argv = {NDK_PYTHON3,  NDK_DEMO_RUN, "--root", NDK_ROOT_EXE, "--nerevo",
                                     NDK_NEREVO, "--peer",     NDK_PEER_EXE};
    if (e.fullLog) argv.push_back("--full-log");
    Child runner = e2e::spawn(argv, {"NDK_SIM_ROOT=" + run.path, "TMPDIR=" + tmp.path,
                                     std::string("NDK_SIM_LIBRARY_PATH=") + NDK_ENGINE_DIR,
                                     "NDK_SIM_IPC_PREFIX=", "NDK_DEMO_FULL_LOG="});
    const std::string prefix = "ndkdemo" + std::to_string(runner.pid) + ".";
    const bool serving = runner.waitFor("demo: serving", 30000);
    std::smatch m;
    pid_t peer = -1;
    if (std::regex_search(runner.output, m, std::regex("demo: peer ([0-9]+) listening"))) peer = std::stoi(m[1]);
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

    // The account: the steps of each side in order, each once, then the
    // serving line and the ending.
    const size_t servingAt = out.find(kServing);
    EXPECT_NE(servingAt, std::string::npos) << out;
    for (const auto* steps : {&kHostSteps, &kPeerSteps}) {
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

    EXPECT_TRUE(e2e::ipcNamesWith(prefix).empty()) << e2e::joined(e2e::ipcNamesWith(prefix));
    EXPECT_TRUE(e2e::entries(tmp.path).empty()) << e2e::joined(e2e::entries(tmp.path));
  }
}

}  // namespace
