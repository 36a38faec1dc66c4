// `main` and `aurel_main`: the host program's start.
#include "webkit/Aurel.h"

#include <cstring>

#include "bridge/BridgeTimer.h"
#include "platform/DatabaseCheck.h"
#include "platform/DatabaseFileLayer.h"
#include "platform/Time.h"
#include "platform/WarmUp.h"
#include "util/Sync.h"
#include "webkit/AurelBridges.h"
#include "webkit/Engine.h"

namespace Aurel::Runtime {

namespace {

// The start-up option "--check-database PATH": once the bridges run, rows
// written to the database at PATH and read back, its key asked of the peer.
void scheduleDatabaseCheck(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--check-database") != 0) continue;
    halvern::bridge::BridgeTimer* check = halvern::bridge::BridgeTimer::createSelfDeleted(
        [](halvern::bridge::BridgeTimer*, void* path) { Platform::checkDatabase(static_cast<const char*>(path), 100); },
        argv[i + 1]);
    if (check) check->start(0);
  }
}

}  // namespace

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
  // The engine's stack limits start from here: this frame lies at the top
  // of the main thread's stack.
  Aurel::Platform::setStackBase(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  // SQLite's file layer, before the engine's first database.
  Aurel::Platform::startDatabaseFileLayer();
  scheduleDatabaseCheck(argc, argv);
  // The text engine and the encoding map, built 10 ms into the main loop.
  Aurel::Platform::scheduleWarmUp();

  runBridges();
}

}  // namespace Aurel::Runtime
