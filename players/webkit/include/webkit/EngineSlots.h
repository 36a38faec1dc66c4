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

#include <cstdint>

namespace Aurel::WebKit {
// A page of the engine (the host holds it and passes it to the page's
// exports), a page's settings object, and an engine-owned string: one word
// that only the string exports construct, read and destroy.
struct EnginePage;
struct EngineSettings;
struct EngineString {
  void* impl;
};
}  // namespace Aurel::WebKit

// clang-format off
#define AUREL_ENGINE_SLOTS(X) \
  /* initialisation entry, called once right after loading */ \
  X(0, void, __init_dll__AurelWebKit, ()) \
  /* engine strings */ \
  X(797, void, stringFromLatin1, (Aurel::WebKit::EngineString* out, const char* chars)) \
  X(798, void, stringFromUtf16, (Aurel::WebKit::EngineString* out, const char16_t* chars, int32_t count)) \
  X(799, void, stringCopy, (Aurel::WebKit::EngineString* out, const Aurel::WebKit::EngineString* from)) \
  X(800, void, stringDestroy, (Aurel::WebKit::EngineString* string)) \
  X(801, void, stringAssign, (Aurel::WebKit::EngineString* target, const Aurel::WebKit::EngineString* from)) \
  X(1298, const char16_t*, stringCharacters, (const Aurel::WebKit::EngineString* string)) \
  X(1300, int32_t, stringLength, (const Aurel::WebKit::EngineString* string)) \
  /* settings: the page's object, its group (a string), the group's second object */ \
  X(1296, Aurel::WebKit::EngineSettings*, pageSettings, (Aurel::WebKit::EnginePage* page)) \
  X(1278, void, settingsGroup, (Aurel::WebKit::EngineString* out, Aurel::WebKit::EngineSettings* settings)) \
  X(670, Aurel::WebKit::EngineSettings*, groupSettings, (const Aurel::WebKit::EngineString* group)) \
  X(1299, int32_t, groupHoldsStorage, (const Aurel::WebKit::EngineString* group, const char* chars, int32_t length)) \
  AUREL_ENGINE_SETTER_SLOTS(X) \
  /* stored data, online state, texts and page calls of the page bridge's handlers */ \
  X(703, void, slot703, (const char* text)) \
  X(710, void, clearApplicationCache, (const Aurel::WebKit::EngineString* name)) \
  X(711, void, slot711, (const Aurel::WebKit::EngineString* name)) \
  X(712, void, slot712, ()) \
  X(713, void, clearLocalStorage, (const Aurel::WebKit::EngineString* name)) \
  X(714, void, slot714, ()) \
  X(717, void, setOnline, (uint8_t online)) \
  X(734, void, clearPageLocalStorage, (Aurel::WebKit::EnginePage* page)) \
  X(745, void, slot745, (Aurel::WebKit::EnginePage* page, const char16_t* chars, int32_t count)) \
  X(754, void, slot754, (Aurel::WebKit::EnginePage* page)) \
  X(771, void, slot771, (Aurel::WebKit::EnginePage* page, int32_t value)) \
  X(792, void, slot792, (Aurel::WebKit::EnginePage* page)) \
  X(1292, void, slot1292, (Aurel::WebKit::EnginePage* page, int32_t value))

// The settings setters of the page bridge's settings message, each taking
// the settings object and the value (parameters named so for the stand-in).
#define AUREL_ENGINE_SETTER_SLOTS(X) \
  X(663, void, setting663, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(666, void, setting666, (Aurel::WebKit::EngineSettings* settings, double value)) \
  X(667, void, setting667, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(668, void, setting668, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(669, void, setting669, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(671, void, setting671, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(672, void, setting672, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(673, void, setting673, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(674, void, setting674, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(675, void, setting675, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(676, void, setting676, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(677, void, setting677, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(678, void, setting678, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(679, void, setting679, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(682, void, setting682, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(684, void, setting684, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(685, void, setting685, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(687, void, setting687, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(688, void, setting688, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(689, void, setting689, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(690, void, setting690, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(691, void, setting691, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(692, void, setting692, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(693, void, setting693, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(694, void, setting694, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(696, void, setting696, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(697, void, setting697, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(698, void, setting698, (Aurel::WebKit::EngineSettings* settings, const char* value)) \
  X(699, void, setting699, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(700, void, setting700, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(701, void, setting701, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(702, void, setting702, (Aurel::WebKit::EngineSettings* settings, int32_t value)) \
  X(704, void, setting704, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(705, void, setting705, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(706, void, setting706, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(707, void, setting707, (Aurel::WebKit::EngineSettings* settings, uint8_t value))
// clang-format on
