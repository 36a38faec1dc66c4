// Shared between the front end and the out-of-memory handling.
#pragma once

#include <cstdint>

namespace Aurel::Platform::memory_internal {

// The thread that set memory management up (aurel_main's) counts as the
// main thread until the host installs its own test.
void recordMainThread();
bool isMainThread();

}  // namespace Aurel::Platform::memory_internal
