// root PROGRAM [ARGS...]: boots the simulated handset and starts the native
// program PROGRAM (a shared object exporting the program entry) the way the
// system side does, then runs the root task until the process ends.
// NDK_SIM_LOG_LEVEL=N starts the root task with log level N (as the system
// side's log-control event would set it): lines of levels 0 to N are written.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "root/log.h"
#include "root/startup.h"
#include "sim/kernel.h"
#include "sim/system.h"
#include "sim/usr.h"

namespace {

// SIGINT and SIGTERM ask the process to exit the way the system side does:
// the process-exit event on the root queue, so the root loop ends and main
// returns. The signals are blocked in every thread and taken here.
void watch_exit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (!sim::system::send_to_root(ndk::MSG_PROCESS_EXIT)) ::_exit(128 + sig);  // no root loop yet
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  watch_exit_signals();
  if (const char* level = std::getenv("NDK_SIM_LOG_LEVEL"); level && *level)
    root::set_logging_level(unsigned(std::strtoul(level, nullptr, 10)));
  sim::system::start();
  sim::system::Program program;
  std::string error;
  if (!sim::system::load_program(argv[1], &program, &error)) {
    std::fprintf(stderr, "root: cannot start %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  sim::drivers::usr::set_args(args);
  sim::system::prepare_root_thread(program.entry, 0);
  int status = root::root_main();
  // The process ends here, with the program's threads still running: leave
  // at once rather than run static destructors under them, but let the
  // simulated handset finish its end-of-process work (the saved display).
  std::fflush(nullptr);
  sim::kernel::process_exit(status);
}
