// The host's services as a test or fuzz program sets them up once: the
// simulated drivers, the root task's service table bound for the runtime's
// stubs, its user heap, the host's memory management, and the calling
// thread as the host's main thread.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define HOST_BOOT_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_BOOT_LEAK_CHECKS 1
#endif
#endif
#ifdef HOST_BOOT_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include "nativedk/runtime.h"
#include "platform/Memory.h"
#include "root/heap.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "util/Sync.h"

namespace host_test {

inline void bootHostServices() {
#ifdef HOST_BOOT_LEAK_CHECKS
  // What the set-up keeps for the whole program (the root's graphics
  // mutexes live behind handles) is not a leak of any test.
  __lsan::ScopedDisabler setUp;
#endif
  sim::drivers::register_all();
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  Aurel::Platform::initializeMemoryManagement();
  halvern::corlay::setMainThread();
}

}  // namespace host_test
