// The engine stand-in's second exported table, for tests only: the log of
// the calls it received (slot and arguments, one line each) and of its
// own calls of the page clients, the answers it is to give, bare pages
// (pages made without a page client, so that the host's handlers can be
// driven without a Player) and the page program.
//
// A logged line is "<slot> <arguments>", the arguments separated by blanks:
// integers in decimal, doubles with %g, 8-bit texts and engine strings in
// double quotes (a null one as null), pages as page#N and settings objects
// as settings#N (the group's second object of page N is settings#N.2).
// The stand-in's calls of a page client are logged as
// "client <slot name> <arguments>", what its program does as
// "program <what>".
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
  // What slot `slot` answers from now on (slots with a result: 1299, ...;
  // 1286 a page's busy state, 768 the size of a page's data object, 1291
  // and 1280 the length of the lists they fill).
  void (*setAnswer)(unsigned slot, int64_t value);
  // A page numbered from 1; with settings 0 its settings object is null.
  Aurel::WebKit::EnginePage* (*newPage)(int withSettings);
  void (*deletePage)(Aurel::WebKit::EnginePage* page);
  // Engine strings alive (made and not destroyed).
  int (*liveStrings)();
  // Clears the log, the answers, the programs and the page numbering.
  void (*reset)();
  // The point (2 values) or rectangle (4) that slot 1288, 741 or 737
  // gives from now on.
  void (*setRecord)(unsigned slot, const int32_t* values, int count);
  // Whether the next pages the host makes (slot 795) have settings.
  void (*setPageSettings)(int withSettings);
  // The program of every page whose document brings none (null: none).
  void (*setProgram)(const char* text);
  // Runs program lines on a page now, as its document's program would.
  void (*runProgram)(Aurel::WebKit::EnginePage* page, const char* text);
  // The page of a number (null when there is none).
  Aurel::WebKit::EnginePage* (*page)(int number);
  // Whether calls are logged (on at start and after reset).
  void (*setLogging)(int on);
  // Program lines every page runs when the host makes it (slot 795), for
  // its rules ("answer", "on"); null: none.
  void (*setNewPageProgram)(const char* text);
};

}  // namespace sim::webengine
