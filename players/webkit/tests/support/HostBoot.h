// The host's services as a test or fuzz program sets them up once: the
// simulated drivers, the root task's semaphores and file system (as its
// start-up opens them, before any Player makes its canvas semaphore), the
// service table bound for the runtime's stubs, its user heap, the host's
// memory management, and the calling thread as the host's main thread; and
// the engine stand-in loaded.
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

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "nativedk/runtime.h"
#include "platform/Memory.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/sem.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/usr.h"
#include "sim/webengine_hooks.h"
#include "util/Sync.h"
#include "webkit/Engine.h"

namespace host_test {

inline void bootHostServices() {
#ifdef HOST_BOOT_LEAK_CHECKS
  // What the set-up keeps for the whole program (the root's graphics
  // mutexes live behind handles) is not a leak of any test.
  __lsan::ScopedDisabler setUp;
#endif
  sim::drivers::register_all();
  if (root::init_semaphores() != 1 || root::init_file_system() != 1) {
    std::fprintf(stderr, "cannot open the root's semaphores and file system\n");
    std::abort();
  }
  sim::drivers::usr::set_heap_max(64u << 20);
  root::init_thunks();
  root::user_heap_create();
  ndk::rt::bind_service_table(root::p_u2r_table);
  Aurel::Platform::initializeMemoryManagement();
  halvern::corlay::setMainThread();
}

// Loads the engine stand-in as the system side would, binds its table and
// calls its initialisation entry as main does (which binds the host's
// entries); its test hooks. Ends the program when it cannot.
inline const sim::webengine::TestHooks* loadEngineStandIn(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (!library || !Aurel::WebKit::Engine::bind()) {
    std::fprintf(stderr, "cannot load the engine stand-in %s\n", path);
    std::abort();
  }
  Aurel::WebKit::Engine::__init_dll__AurelWebKit_slot()();
  return static_cast<const sim::webengine::TestHooks*>(
      dlsym(library, AUREL_ENGINE_TEST_HOOKS_SYMBOL));
}

}  // namespace host_test
