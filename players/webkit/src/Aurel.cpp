// `main` and `aurel_main`: the host program's start.
#include "webkit/Aurel.h"

#include "platform/DatabaseFileLayer.h"
#include "util/Sync.h"
#include "webkit/AurelBridges.h"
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
  // SQLite's file layer, before the engine's first database.
  Aurel::Platform::startDatabaseFileLayer();

  runBridges();
}

}  // namespace Aurel::Runtime
