// The host's services as a test or fuzz program sets them up once: the
// simulated drivers, the root task's service table bound for the runtime's
// stubs, its user heap, the host's memory management, and the calling
// thread as the host's main thread.
#pragma once

#include "nativedk/runtime.h"
#include "platform/Memory.h"
#include "root/heap.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "util/Sync.h"

namespace host_test {

inline void bootHostServices() {
  sim::drivers::register_all();
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  Aurel::Platform::initializeMemoryManagement();
  halvern::corlay::setMainThread();
}

}  // namespace host_test
