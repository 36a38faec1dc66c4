// The engine stand-in's DOM hooks for tests, read from the loaded library
// by the name "AurelWebKitDomTestHooks".
#pragma once

#include <cstddef>

#include "webkit/EngineSlots.h"

namespace sim::webengine {

struct DomTestHooks {
  // The page shows `html` (from `url`) as a new main frame: a new script
  // context, document, window and frame id, told to its client (slot 10).
  void (*showDocument)(Aurel::WebKit::EnginePage* page, const char* html, const char* url);
  // DOM objects alive.
  int (*liveObjects)();
  // A script's value in the page's main frame as text ("exception: ..."
  // for a thrown one), written into `out`; its length.
  size_t (*evaluate)(Aurel::WebKit::EnginePage* page, const char* script, char* out, size_t size);
};

}  // namespace sim::webengine
