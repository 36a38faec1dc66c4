// Memory management for the host, set up by aurel_main. The one place where
// the host allocator of the runtime library is chosen.
#include "webkit/Aurel.h"

namespace Aurel::Runtime {

void setUpMemory() {
  // Until the platform's memory management is linked in, the runtime's
  // host allocator stays on its default pair.
  ndk::rt::ndk_log_printf(2, "aurel_main: host allocator is the runtime default");
}

}  // namespace Aurel::Runtime
