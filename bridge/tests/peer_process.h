// The misbehaving peer (payload_peer.cpp) as a process of its own, for the
// bridge's fault tests: started listening on this run's service socket, its
// "ready" awaited on a pipe, killed and reaped at the end. Every wait is
// bounded.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "nativedk/runtime.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/semaphore_driver.h"

extern char** environ;

namespace bridge_test_env {

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { stop(); }

  // Starts the peer with its payload size and mode (null: none) and waits
  // until it listens; false when it does not within 10 s.
  bool start(size_t size, const char* mode) {
    const std::string socket = sim::kernel::run_folder() + "/services/jvm.sock";
    ::unlink(socket.c_str());
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> args = {PAYLOAD_PEER_EXE, sim::kernel::run_folder(), sim::drivers::ipc_prefix(),
                                     std::to_string(ndk::rt::getpid()), std::to_string(size)};
    if (mode) args.push_back(mode);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, PAYLOAD_PEER_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
    if (rc != 0) {
      pid_ = 0;
      return false;
    }
    struct stat st;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::stat(socket.c_str(), &st) != 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Waits (at most timeout_ms) until the peer says it has done its part.
  bool awaitReady(int timeout_ms = 20000) {
    char line[8] = {};
    size_t got = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got < 6) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{out_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
      const ssize_t n = ::read(out_, line + got, 6 - got);
      if (n <= 0) return false;
      got += size_t(n);
    }
    return std::string(line, 6) == "ready\n";
  }

  // Kills the peer at once and reaps it.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  void stop() {
    kill();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

// Names in /dev/shm (semaphores as "sem.NAME") that start with `prefix`.
inline std::vector<std::string> shmNamesWithPrefix(const std::string& prefix) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.compare(0, prefix.size(), prefix) == 0 || n.compare(0, 4 + prefix.size(), "sem." + prefix) == 0)
        found.push_back(n);
    }
    ::closedir(d);
  }
  return found;
}

// Runs a death test's child under IPC names of its own, which start with
// the returned prefix (the child adds its process number; the names follow
// the run-name rule, owned by this process), so that what it leaves in
// /dev/shm can be found afterwards.
class ChildIpcNames {
 public:
  ChildIpcNames() {
    // This process's own names stay as they were.
    (void)sim::drivers::ipc_prefix();
    static int next = 0;
    prefix_ = "ndkhostile" + std::to_string(::getpid()) + "-" + std::to_string(++next) + "-";
    const char* old = std::getenv("NDK_SIM_IPC_PREFIX");
    had_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("NDK_SIM_IPC_PREFIX", prefix_.c_str(), 1);
  }
  ~ChildIpcNames() {
    if (had_)
      ::setenv("NDK_SIM_IPC_PREFIX", old_.c_str(), 1);
    else
      ::unsetenv("NDK_SIM_IPC_PREFIX");
  }
  const std::string& prefix() const { return prefix_; }
  std::vector<std::string> left() const { return shmNamesWithPrefix(prefix_); }

 private:
  std::string prefix_, old_;
  bool had_ = false;
};

}  // namespace bridge_test_env
