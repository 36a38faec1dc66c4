// The test program: greets through the log, reads its arguments and the
// root version, uses a few services, then returns from its entry, which
// ends the process. With the argument --wait it waits on its queue instead,
// until the process is ended from outside.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ndk/program.h"
#include "ndk_thunk.h"

namespace {

const ndk::_u2r_thunk_table* g_table = nullptr;

void say(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_table->log_print(0, line);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ndk_program_entry(void* service_table) {
  g_table = static_cast<const ndk::_u2r_thunk_table*>(service_table);
  say("testprog: started, service table at %p", service_table);

  int max = 0, min = 0;
  g_table->get_root_version(&max, &min);
  say("testprog: root version %d.%d", max, min);

  // The argument block: NUL-terminated strings ended by an empty one.
  const char* arg = reinterpret_cast<const char*>(g_table->thread_get_args());
  bool wait = false;
  for (int i = 0; arg && *arg; ++i, arg += std::strlen(arg) + 1) {
    say("testprog: argument %d: %s", i, arg);
    wait = wait || std::strcmp(arg, "--wait") == 0;
  }

  ndk::atomic_t counter{41};
  say("testprog: atomic counter %d", g_table->atomic_incr(&counter));

  // No message is waiting for a thread that has just started.
  say("testprog: messages waiting: %d", g_table->peek_mesg());

  g_table->setlasterr(27);
  say("testprog: last error %d", g_table->getlasterr());
  if (wait) {
    // Serve the own queue until the process is ended (the system side's
    // exit event ends the root loop, and with it the process).
    say("testprog: waiting for the process to end");
    ndk::message_t m;
    for (;;) g_table->get_mesg(&m);
  }
  say("testprog: done, leaving the entry");
}
