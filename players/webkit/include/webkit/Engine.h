// The binding to the web engine library: loading it through the root task
// with its expected digest, and its export slots (webkit/EngineSlots.h).
// Used by main and by every part of the host that calls an engine export.
#pragma once

#include <cstdint>

#include "webkit/EngineSlots.h"
#include "webkit/ScriptSlots.h"

namespace Aurel::WebKit::Engine {

// The 64-byte digest of the engine library this host was built against
// (a build constant; the system side compares it with the file it loads).
extern const uint8_t kExpectedDigest[64];

// Has the root task load the library by name and digest, logging as the
// host does; binds its export table and calls the initialisation entry
// (slot 0) once. False (logged) when the library is refused or offers no
// table.
bool loadAndInitialise();

// Binds the table of a library that is already loaded (false when none).
bool bind();
bool isBound();
// Export slot n of the bound table (null when unbound or out of range).
const void* slotAddress(unsigned n);

// One caller per row of the slot list: Engine::__init_dll__AurelWebKit().
namespace detail {
template <typename F>
F slot_as(unsigned n) {
  return reinterpret_cast<F>(const_cast<void*>(slotAddress(n)));
}
}  // namespace detail
#define AUREL_ENGINE_CALLER(slot, result, name, params) \
  inline result(*name##_slot()) params { return detail::slot_as<result(*) params>(slot); }
AUREL_ENGINE_SLOTS(AUREL_ENGINE_CALLER)
#define AUREL_SCRIPT_CALLER(slot, result, name, params, function) AUREL_ENGINE_CALLER(slot, result, name, params)
AUREL_SCRIPT_SLOTS(AUREL_SCRIPT_CALLER)
#undef AUREL_SCRIPT_CALLER
#undef AUREL_ENGINE_CALLER

}  // namespace Aurel::WebKit::Engine
