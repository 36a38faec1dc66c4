// End to end: the root executable boots nerevo, whose aurel_main connects
// the page and data bridges to the peer program in another process; both
// sides run a round of link-check messages and requests and log it.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::Child;

// Each test is a run of its own: a run folder, and IPC names with a prefix
// of this process. Whatever way the run ended, nothing of it is left.
class BridgeEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(e2e::ipcNamesWith(prefix_).empty()) << e2e::joined(e2e::ipcNamesWith(prefix_));
  }
  Child startPeer(std::vector<std::string> args) { return run_.startPeer(NDK_PEER_EXE, std::move(args)); }
  Child startHost() { return run_.startHost(NDK_ROOT_EXE, NDK_NEREVO); }

  e2e::Run run_{"bridge-test", "bridge", NDK_ENGINE_DIR};
  e2e::Folder& folder_ = run_.folder;
  const std::string& prefix_ = run_.prefix;
};

TEST_F(BridgeEndToEnd, BothBridgesConnectAndCarryTracedPageTraffic) {
  Child peer = startPeer({"--demo", "--timeout", "40"});
  Child host = startHost();
  // The demo's page-bridge traffic: storage paths, the online state, a
  // page request that a Player answers.
  bool passed = peer.waitFor("scenario: passed", 30000);
  if (host.pid > 0) kill(host.pid, SIGTERM);  // the system side's exit event
  int hostStatus = host.finish(20000);
  int peerStatus = peer.finish(20000);  // the host's bridges hang up: the peer ends
  ASSERT_TRUE(passed) << host.output << "\n---\n" << peer.output;
  EXPECT_EQ(hostStatus, 0) << host.output;
  EXPECT_EQ(peerStatus, 0) << peer.output;
  EXPECT_NE(host.output.find("aurel_main: bridges 5 and 7 connected"), std::string::npos) << host.output;
  for (const char* line : {"channel 5: CREATE id 0x131203e0490 segment 1048576 area 524288 at 0x0",
                           "channel 7: CREATE id 0x1311ff74f01 segment 1048576 area 524288 at 0x80000",
                           "<= 5 0x1003 RequestLocalStoragePathHandler reply "
                           "path=\"/media/usd/Halvern/system/appdata/zav/webstorage/demo-20-page/localstorage\"",
                           "-> 5 0x307 browserCmdSetOnlineStatusHandler online=1",
                           "<= 5 0x200 playerCmdCreateHandler reply playerId=1 canvasOffset="})
    EXPECT_NE(peer.output.find(line), std::string::npos) << line << "\n" << peer.output;
}

TEST_F(BridgeEndToEnd, WhenThePeerClosesBothBridgesTheHostEnds) {
  Child peer = startPeer({"--close-after-demo", "--timeout", "40"});
  Child host = startHost();
  // No signal: the host ends by itself once both bridges are closed.
  int hostStatus = host.finish(30000);
  int peerStatus = peer.finish(20000);
  EXPECT_EQ(hostStatus, 0) << host.output << "\n---\n" << peer.output;
  EXPECT_EQ(peerStatus, 0) << peer.output;
  EXPECT_NE(host.output.find("bridge 5: the peer closed the bridge"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("bridge 7: the peer closed the bridge"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("aurel_main: both bridges have closed; ending the process"), std::string::npos)
      << host.output;
}

TEST_F(BridgeEndToEnd, WithoutAPeerTheHostReportsTheFailedConnection) {
  Child host = startHost();
  int status = host.finish(30000);
  EXPECT_EQ(status, 255) << host.output;
  EXPECT_NE(host.output.find("channel open failed: 22"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("Webkit Crashed @ players/webkit/src/Aurel, 251, aurel_main"), std::string::npos)
      << host.output;
}

TEST_F(BridgeEndToEnd, APeerThatGoesAwayEndsTheHost) {
  // One bridge accepted, then the peer stops listening: the data bridge
  // cannot connect. Its connect either finds no listener, or lands in the
  // backlog just before the listener closes and then finds the connection
  // reset when it sends its request: a failed connect of the data bridge,
  // or the bridge's fatal write failure. Either way the host ends, with the
  // crash routine's status.
  Child peer = startPeer({"--bridges", "1", "--timeout", "40"});
  Child host = startHost();
  int status = host.finish(30000);
  peer.finish(20000);
  EXPECT_EQ(status, 255) << host.output;
  const bool connectFailed =
      host.output.find("Webkit Crashed @ players/webkit/src/Aurel, 255, aurel_main") != std::string::npos;
  const bool writeFailed = host.output.find("write failed: ") != std::string::npos &&
                           host.output.find("CORLAY Crashed @ bridge/src/BridgeConnection, ") != std::string::npos;
  EXPECT_TRUE(connectFailed || writeFailed) << host.output << "\n---\n" << peer.output;
  EXPECT_EQ(host.output.find("aurel_main: bridges 5 and 7 connected"), std::string::npos) << host.output;
}

}  // namespace
