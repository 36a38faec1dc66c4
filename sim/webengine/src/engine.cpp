// The web engine stand-in, first step: the table of export slots that the
// host binds, filled from the shared slot list, and the initialisation
// entry. Only the table is exported.
#include <cstdint>

#include "webkit/EngineSlots.h"

namespace sim::webengine {

namespace {
int g_initialised = 0;
}  // namespace

// Slot 0: the library's own start; the host calls it once after loading.
void __init_dll__AurelWebKit() { ++g_initialised; }

}  // namespace sim::webengine

namespace {

struct ExportTable {
  const void* slots[AUREL_ENGINE_EXPORT_SLOTS];
};

// Every row of the list must have its function here (the build fails
// otherwise), each stored in its own slot.
ExportTable make_table() {
  ExportTable t{};
#define AUREL_FILL_SLOT(slot, result, name, params)                      \
  static_assert((slot) >= 0 && (slot) < AUREL_ENGINE_EXPORT_SLOTS);      \
  {                                                                      \
    result(*f) params = &sim::webengine::name;                           \
    t.slots[slot] = reinterpret_cast<const void*>(f);                    \
  }
  AUREL_ENGINE_SLOTS(AUREL_FILL_SLOT)
#undef AUREL_FILL_SLOT
  return t;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const ExportTable AurelWebKitExports = make_table();
