// The web engine library's export slots: written once, as data, for the
// host's binding and for the engine stand-in that offers them.
//
//   X(slot, result, name, (parameters))
//
// Export slot N is entry N of the table of 4-byte entries the library
// offers; the host calls it with the platform's ordinary calling
// convention. Rows are added as the callers of further slots land.
#pragma once

// The library's file name, as the host asks the root task to load it.
#define AUREL_ENGINE_LIBRARY_NAME "AurelWebKitLDLL.ldll"
// The symbol under which the library offers its table of slots (the
// handset places the same table at a fixed address).
#define AUREL_ENGINE_EXPORT_TABLE_SYMBOL "AurelWebKitExports"
// Slots 0 to 1300.
#define AUREL_ENGINE_EXPORT_SLOTS 1301

// clang-format off
#define AUREL_ENGINE_SLOTS(X) \
  /* initialisation entry, called once right after loading */ \
  X(0, void, __init_dll__AurelWebKit, ())
// clang-format on
