// Memory management for the host. The one place where the host allocator
// of the runtime library is chosen: the platform's memory front end when it
// is linked in, else the runtime's default pair.
#include "webkit/Aurel.h"

#if NEREVO_WITH_PLATFORM
#include "platform/Memory.h"
#include "util/Sync.h"
#endif

namespace Aurel::Runtime {

void bindPlatformLayer() {
#if NEREVO_WITH_PLATFORM
  // Before the first allocation: every block of the host comes from the
  // front end (which sets memory management up on first use).
  ndk::rt::set_host_allocator({&Aurel::Platform::allocate, &Aurel::Platform::release});
#endif
}

void setUpMemory() {
#if NEREVO_WITH_PLATFORM
  Aurel::Platform::initializeMemoryManagement();
  Aurel::Platform::setMainThreadCheck(&halvern::corlay::isMainThread);
#else
  ndk::rt::ndk_log_printf(2, "aurel_main: host allocator is the runtime default");
#endif
}

}  // namespace Aurel::Runtime
