// root PROGRAM [ARGS...]: boots the simulated handset and starts the native
// program PROGRAM (a shared object exporting the program entry) the way the
// system side does, then runs the root task until the process ends.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "root/startup.h"
#include "sim/system.h"
#include "sim/usr.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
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
  // at once rather than run static destructors under them.
  std::fflush(nullptr);
  ::_exit(status);
}
