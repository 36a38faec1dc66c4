// `main` and `aurel_main`: the host program's start.
#include "webkit/Aurel.h"

#include "util/Sync.h"
#include "webkit/Engine.h"

namespace Aurel::Runtime {

int main(int argc, char** argv) {
  ndk::rt::ndk_log_printf(2, "Inside AurelWebKit main");
  if (!WebKit::Engine::loadAndInitialise()) return -1;
  ndk::rt::ndk_log_printf(2, "Calling aurel_main lean <<<");
  int result = aurel_main(argc, argv);
  ndk::rt::ndk_log_printf(2, "Returned from aurel_main <<<");
  return result;
}

int aurel_main(int argc, char** argv) {
  setUpMemory();
  halvern::corlay::setMainThread();

  // The message bridges and the main loop take over from here once they
  // are built; until then the process keeps serving its own queue until
  // it is ended from outside, as it would with no peer connected.
  ndk::rt::ndk_log_printf(0, "aurel_main: start-up done, no bridges yet; waiting for the process to end");
  ndk::message_t message;
  for (;;) ndk::rt::get_mesg(&message);
}

}  // namespace Aurel::Runtime
