// The host's entries for the engine, exported under one symbol (the one
// besides the program's entry). Linked straight into nerevo and into the
// programs that load the engine stand-in, never through a static library
// (nothing in the host refers to it).
#include "webkit/HostEntries.h"

#include "platform/Client.h"
#include "platform/EngineEntries.h"
#include "platform/File.h"
#include "platform/GeoTracker.h"
#include "platform/Graphics.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/MemoryPressure.h"
#include "platform/NetworkRequest.h"
#include "platform/ScreenSurface.h"
#include "platform/Settings.h"
#include "platform/SharedTimer.h"
#include "platform/Time.h"
#include "webkit/JavaScriptDebugger.h"

#define AUREL_HOST_ENTRY_FUNCTION(index, result, name, params, function) function,
extern "C" __attribute__((visibility("default")))
const Aurel::WebKit::HostEntryTable AurelHostEntries = {
    AUREL_HOST_ENTRIES(AUREL_HOST_ENTRY_FUNCTION)};
#undef AUREL_HOST_ENTRY_FUNCTION

// Each entry at its index.
#define AUREL_HOST_ENTRY_INDEX(index, result, name, params, function) \
  static_assert(offsetof(Aurel::WebKit::HostEntryTable, name) == (index) * sizeof(void*));
AUREL_HOST_ENTRIES(AUREL_HOST_ENTRY_INDEX)
#undef AUREL_HOST_ENTRY_INDEX
