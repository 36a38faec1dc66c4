// End to end: the root executable boots nerevo, whose aurel_main connects
// the page and data bridges to the peer program in another process; both
// sides run a round of link-check messages and requests and log it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string output;
  int status = -1000;

  // Reads what is there (waiting at most ms).
  void drain(int ms) {
    if (out < 0) return;
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n > 0) output.append(buf, size_t(n));
    else if (n == 0) {
      close(out);
      out = -1;
    }
  }
  bool waitFor(const std::string& text, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (output.find(text) == std::string::npos) {
      if (Clock::now() > end || out < 0) return output.find(text) != std::string::npos;
      drain(50);
    }
    return true;
  }
  // Waits for the end (at most ms), then kills.
  int finish(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (pid > 0) {
      drain(20);
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        pid = -1;
        break;
      }
      if (Clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        pid = -1;
      }
    }
    while (out >= 0) drain(100);
    return status;
  }
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  Child c;
  if (pipe(fds) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

std::string freshFolder() {
  char templ[] = "/tmp/ndk-bridge-e2e-XXXXXX";
  const char* dir = mkdtemp(templ);
  return dir ? dir : "/tmp";
}

std::vector<std::string> environment(const std::string& folder) {
  return {"NDK_SIM_ROOT=" + folder, std::string("NDK_SIM_LIBRARY_PATH=") + NDK_ENGINE_DIR,
          "NDK_SIM_IPC_PREFIX=e2e" + std::to_string(getpid()) + ".", "NDK_PEER_PROCESS=0"};
}

TEST(BridgeEndToEnd, BothBridgesConnectAndExchangeALinkCheck) {
  std::string folder = freshFolder();
  auto env = environment(folder);
  Child peer = spawn({NDK_PEER_EXE, "--demo", "--timeout", "40"}, env);
  std::string socket = folder + "/services/jvm.sock";
  struct stat st;
  for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Child host = spawn({NDK_ROOT_EXE, NDK_NEREVO}, env);
  bool answered = host.waitFor("aurel_main: bridge 7 link check answered: pong from peer", 30000);
  EXPECT_TRUE(peer.waitFor("channel 7: ping request from the host: ping?", 10000)) << peer.output;
  EXPECT_TRUE(peer.waitFor("channel 7: reply to ping request: pong from host", 10000)) << peer.output;
  if (host.pid > 0) kill(host.pid, SIGTERM);  // the system side's exit event
  int hostStatus = host.finish(20000);
  int peerStatus = peer.finish(20000);  // the host's bridges hang up: the peer ends
  ASSERT_TRUE(answered) << host.output << "\n---\n" << peer.output;
  EXPECT_EQ(hostStatus, 0) << host.output;
  EXPECT_EQ(peerStatus, 0) << peer.output;
  for (const char* line : {"aurel_main: bridges 5 and 7 connected", "bridge 5: link check message: ping from peer",
                           "bridge 5: link check request: ping?", "bridge 7: link check message: ping from peer",
                           "aurel_main: bridge 5 link check answered: pong from peer"})
    EXPECT_NE(host.output.find(line), std::string::npos) << line << "\n" << host.output;
  for (const char* line : {"channel 5: CREATE id 0x131203e0490 segment 1048576 area 524288 at 0x0",
                           "channel 7: CREATE id 0x1311ff74f01 segment 1048576 area 524288 at 0x80000",
                           "channel 5: ping message from the host: ping from host",
                           "channel 5: reply to ping request: pong from host"})
    EXPECT_NE(peer.output.find(line), std::string::npos) << line << "\n" << peer.output;
}

TEST(BridgeEndToEnd, WhenThePeerClosesBothBridgesTheHostEnds) {
  std::string folder = freshFolder();
  auto env = environment(folder);
  Child peer = spawn({NDK_PEER_EXE, "--close-after-demo", "--timeout", "40"}, env);
  std::string socket = folder + "/services/jvm.sock";
  struct stat st;
  for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Child host = spawn({NDK_ROOT_EXE, NDK_NEREVO}, env);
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

TEST(BridgeEndToEnd, WithoutAPeerTheHostReportsTheFailedConnection) {
  std::string folder = freshFolder();
  Child host = spawn({NDK_ROOT_EXE, NDK_NEREVO}, environment(folder));
  int status = host.finish(30000);
  EXPECT_EQ(status, 255) << host.output;
  EXPECT_NE(host.output.find("channel open failed: 22"), std::string::npos) << host.output;
  EXPECT_NE(host.output.find("Webkit Crashed @ players/webkit/src/Aurel, 251, aurel_main"), std::string::npos)
      << host.output;
}

TEST(BridgeEndToEnd, APeerThatGoesAwayEndsTheHost) {
  std::string folder = freshFolder();
  auto env = environment(folder);
  // One bridge accepted, then the peer stops: the data bridge cannot connect.
  Child peer = spawn({NDK_PEER_EXE, "--bridges", "1", "--timeout", "40"}, env);
  std::string socket = folder + "/services/jvm.sock";
  struct stat st;
  for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Child host = spawn({NDK_ROOT_EXE, NDK_NEREVO}, env);
  int status = host.finish(30000);
  peer.finish(20000);
  EXPECT_EQ(status, 255) << host.output;
  EXPECT_NE(host.output.find("Webkit Crashed @ players/webkit/src/Aurel, 255, aurel_main"), std::string::npos)
      << host.output << "\n---\n" << peer.output;
}

}  // namespace
