// What the end-to-end tests share: child processes with their output, run
// folders of their own, and a look at what a run left behind.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../sim/kernel/tests/leftovers.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

// A child process whose standard output and error come through one pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string output;
  int status = -1000;  // exit status, -signal, or -1000 while running

  // Reads what is there (waiting at most ms).
  void drain(int ms) {
    if (out < 0) return;
    pollfd p{out, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(out, buf, sizeof buf);
    if (n > 0) {
      output.append(buf, size_t(n));
    } else if (n == 0) {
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

// Starts argv[0] with `env` ("NAME=value" each) added to this environment.
inline Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  Child c;
  if (pipe(fds) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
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

// Waits (at most ms) until `path` exists.
inline bool waitForPath(const std::string& path, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  struct stat st;
  while (stat(path.c_str(), &st) != 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A fresh folder of the test in the temporary directory, removed with its
// contents when it goes. Its name follows the run-name rule
// ("ndk-<what>-<pid>-XXXXXX"), so a killed test's folder is swept later.
struct Folder {
  explicit Folder(const std::string& what) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ndk-" + what + "-" + std::to_string(getpid()) +
                        "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string path;
};

// A run of the host (root with nerevo) beside the peer program: its run
// folder, IPC names with a prefix of this process, and the environment
// both are started with.
struct Run {
  Run(const std::string& folderWhat, const std::string& prefixWhat, std::string engineDir)
      : folder(folderWhat), prefix("ndk" + prefixWhat + std::to_string(getpid()) + "."), engine(std::move(engineDir)) {}
  std::vector<std::string> environment() const {
    return {"NDK_SIM_ROOT=" + folder.path, "NDK_SIM_LIBRARY_PATH=" + engine, "NDK_SIM_IPC_PREFIX=" + prefix,
            "NDK_PEER_PROCESS=0"};
  }
  // The peer program with `args`, once it listens.
  Child startPeer(const std::string& peer, std::vector<std::string> args) const {
    args.insert(args.begin(), peer);
    Child c = spawn(args, environment());
    waitForPath(folder.path + "/services/jvm.sock", 5000);
    return c;
  }
  Child startHost(const std::string& root, const std::string& nerevo) const {
    return spawn({root, nerevo}, environment());
  }
  // The peer on a scenario file (`peerArgs` after it), then the host; once
  // the scenario ended (passed or failed; at most `ms`) the host is ended as
  // the system side ends it, and both are waited for.
  struct Ended {
    bool scenario = false;  // the peer said how its scenario went
    int peerStatus = -1000;
    int hostStatus = -1000;
  };
  Ended runScenario(const std::string& peerExe, const std::string& scenario, std::vector<std::string> peerArgs,
                    const std::string& root, const std::string& nerevo, Child* peer, Child* host,
                    int ms = 50000) const {
    peerArgs.insert(peerArgs.begin(), {"--scenario", scenario});
    *peer = startPeer(peerExe, peerArgs);
    *host = startHost(root, nerevo);
    Ended e;
    e.scenario = peer->waitFor("scenario: ", ms);
    if (host->pid > 0) kill(host->pid, SIGTERM);
    e.hostStatus = host->finish(20000);
    e.peerStatus = peer->finish(20000);
    return e;
  }
  Folder folder;
  std::string prefix;
  std::string engine;
};

// How often `what` stands in `text`.
inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using leftovers::entries;
using leftovers::ipcNamesWith;
using leftovers::joined;

}  // namespace e2e
