// Loading and binding the web engine library.
#include "webkit/Engine.h"

#include <dlfcn.h>

#include "nativedk/runtime.h"

namespace Aurel::WebKit::Engine {

namespace {
const void* const* g_slots = nullptr;
}  // namespace

bool bind() {
  // The handset places the table at a fixed address; here the library the
  // system side loaded offers it under one symbol. The library is found
  // by its name among those already loaded (nothing new is loaded).
  void* library = dlopen(AUREL_ENGINE_LIBRARY_NAME, RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  g_slots = static_cast<const void* const*>(dlsym(library, AUREL_ENGINE_EXPORT_TABLE_SYMBOL));
  dlclose(library);  // the system side's own reference keeps it loaded
  return g_slots != nullptr;
}

bool isBound() { return g_slots != nullptr; }

const void* slotAddress(unsigned n) { return g_slots && n < AUREL_ENGINE_EXPORT_SLOTS ? g_slots[n] : nullptr; }

bool loadAndInitialise() {
  const char* name = AUREL_ENGINE_LIBRARY_NAME;
  const uint8_t* d = kExpectedDigest;
  ndk::rt::ndk_log_printf(2, "### About to call loadlibrary('%s', '%02X%02X%02X%02X...%02X%02X%02X%02X')", name,
                          d[0], d[1], d[2], d[3], d[60], d[61], d[62], d[63]);
  int ret = ndk::rt::loadlibrary(name, d);
  if (ret != 0) {
    ndk::rt::ndk_log_printf(2, "loadlibrary('%s') failed!, ret: %i, errno: %i", name, ret, ndk::rt::get_errno());
    return false;
  }
  ndk::rt::ndk_log_printf(2, "loadlibrary('%s') successful!", name);
  if (!bind() || !slotAddress(0)) {
    ndk::rt::ndk_log_printf(0, "'%s' offers no export table", name);
    return false;
  }
  auto init = __init_dll__AurelWebKit_slot();
  ndk::rt::ndk_log_printf(2, "### Calling __init_dll__AurelWebKit (0x%x)",
                          unsigned(reinterpret_cast<uintptr_t>(slotAddress(0))));
  init();
  ndk::rt::ndk_log_printf(2, "### __init_dll__AurelWebKit returned");
  return true;
}

}  // namespace Aurel::WebKit::Engine
