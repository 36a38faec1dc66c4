// The engine stand-in's second exported table, for tests only: the log of
// the calls it received (slot and arguments, one line each), the answers it
// is to give, and bare pages (pages made without a page client, so that
// the host's handlers can be driven before the player exists).
//
// A logged line is "<slot> <arguments>", the arguments separated by blanks:
// integers in decimal, doubles with %g, 8-bit texts and engine strings in
// double quotes (a null one as null), pages as page#N and settings objects
// as settings#N (the group's second object of page N is settings#N.2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "webkit/EngineSlots.h"

// The symbol under which the stand-in offers the table.
#define AUREL_ENGINE_TEST_HOOKS_SYMBOL "AurelWebKitTestHooks"

namespace sim::webengine {

struct TestHooks {
  // Copies the lines logged since the last take (each ended by '\n') into
  // the buffer and clears them; returns the length needed (the buffer is
  // written only when it is large enough).
  size_t (*takeLog)(char* buffer, size_t size);
  // What slot `slot` answers from now on (slots with a result: 1299, ...).
  void (*setAnswer)(unsigned slot, int64_t value);
  // A page numbered from 1; with settings 0 its settings object is null.
  Aurel::WebKit::EnginePage* (*newPage)(int withSettings);
  void (*deletePage)(Aurel::WebKit::EnginePage* page);
  // Engine strings alive (made and not destroyed).
  int (*liveStrings)();
  // Clears the log, the answers and the page numbering.
  void (*reset)();
};

}  // namespace sim::webengine
