// Memory management for the host: set up once by aurel_main (the host's
// allocator is the memory front end from the process entry on, see
// Program.cpp).
#include "platform/Memory.h"
#include "util/Sync.h"
#include "webkit/Aurel.h"

namespace Aurel::Runtime {

void setUpMemory() {
  Aurel::Platform::initializeMemoryManagement();
  Aurel::Platform::setMainThreadCheck(&halvern::corlay::isMainThread);
}

}  // namespace Aurel::Runtime
