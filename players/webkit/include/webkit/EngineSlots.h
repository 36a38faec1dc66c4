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
// What the page exports take by address (webkit/EngineRecords.h), the
// page's client (webkit/WebPageClient.h) and the page's work object.
struct EnginePoint;
struct EngineRect;
struct TouchEvent;
struct MouseEvent;
struct AttributedText;
struct EngineEntryList;
struct EngineNumberedList;
class EngineDataSource;
class WebPageClient;
struct EngineWork;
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
  X(1292, void, slot1292, (Aurel::WebKit::EnginePage* page, int32_t value)) \
  AUREL_ENGINE_PAGE_SLOTS(X) \
  AUREL_ENGINE_STORAGE_SLOTS(X)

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
// The Player's page: its life, work, geometry, commands and input, the
// debugger's calls and the page's objects.
#define AUREL_PAGE_ARG Aurel::WebKit::EnginePage* page
#define AUREL_ENGINE_PAGE_SLOTS(X) \
  /* the page's life and work */ \
  X(795, Aurel::WebKit::EnginePage*, pageCreate, (Aurel::WebKit::EnginePage** cell, Aurel::WebKit::WebPageClient* client, const Aurel::WebKit::EngineString* name, const Aurel::WebKit::EngineRect* rect)) \
  X(796, void, pageDestroy, (Aurel::WebKit::EnginePage** cell)) \
  X(1286, int32_t, pageBusy, (AUREL_PAGE_ARG)) \
  X(1283, Aurel::WebKit::EngineWork*, pageWork, (AUREL_PAGE_ARG)) \
  X(1279, int32_t, workPending, (Aurel::WebKit::EngineWork* work)) \
  X(708, void, workRun, (Aurel::WebKit::EngineWork* work)) \
  X(709, void, workStart, (Aurel::WebKit::EngineWork* work)) \
  X(1297, int32_t, slot1297, (AUREL_PAGE_ARG)) \
  X(744, int32_t, slot744, (AUREL_PAGE_ARG)) \
  /* geometry */ \
  X(1288, void, pagePosition, (AUREL_PAGE_ARG, Aurel::WebKit::EnginePoint* out)) \
  X(741, void, pageRectangle, (Aurel::WebKit::EngineRect* out, AUREL_PAGE_ARG)) \
  X(737, void, caretRectangle, (Aurel::WebKit::EngineRect* out, AUREL_PAGE_ARG, int32_t value)) \
  X(1293, int32_t, pageWidth, (AUREL_PAGE_ARG)) \
  X(1294, int32_t, pageHeight, (AUREL_PAGE_ARG)) \
  X(1290, double, pageScale, (AUREL_PAGE_ARG)) \
  X(1282, uint8_t, slot1282, (AUREL_PAGE_ARG)) \
  X(1281, uint8_t, slot1281, (AUREL_PAGE_ARG)) \
  X(1289, uint8_t, slot1289, (AUREL_PAGE_ARG)) \
  X(1277, int32_t, settingsEmailMode, (Aurel::WebKit::EngineSettings* settings)) \
  /* loading, display and input */ \
  X(791, void, pageLoad, (AUREL_PAGE_ARG, const char* url, const char* text, int32_t value)) \
  X(735, void, pageLoadExtended, (AUREL_PAGE_ARG, const char* a, const char* b, const char* c, int32_t value, const uint8_t* data, int32_t dataCount, const char* const* list, int32_t listCount, int32_t backForward)) \
  X(733, void, pageStopLoading, (AUREL_PAGE_ARG)) \
  X(718, int32_t, engineVersion1, ()) \
  X(719, int32_t, engineVersion2, ()) \
  X(728, void, pageDisplay, (AUREL_PAGE_ARG, int32_t shown)) \
  X(727, void, pageMouse, (AUREL_PAGE_ARG, int32_t type, const Aurel::WebKit::EnginePoint* point, const Aurel::WebKit::EnginePoint* other)) \
  X(769, void, pageNavigate, (AUREL_PAGE_ARG, int32_t character, uint8_t shift, uint8_t alt)) \
  X(793, int32_t, pageKey, (AUREL_PAGE_ARG, int32_t type, int32_t character, int32_t value, int32_t zero)) \
  X(729, int32_t, pageTouch, (AUREL_PAGE_ARG, const Aurel::WebKit::TouchEvent* event)) \
  X(759, int32_t, pageTouchMouse, (AUREL_PAGE_ARG, const Aurel::WebKit::MouseEvent* event, int32_t x, int32_t y)) \
  X(760, void, pageTouchCancelled, (AUREL_PAGE_ARG)) \
  X(790, void, pageTouchCancelledClearFocus, (AUREL_PAGE_ARG)) \
  X(773, void, pageInputLocale, (AUREL_PAGE_ARG, int32_t locale)) \
  /* sizes, view, zoom, caret, selection */ \
  X(775, void, pageDefaultLayoutSize, (AUREL_PAGE_ARG, int32_t width, int32_t height)) \
  X(747, void, pageFixedLayout, (AUREL_PAGE_ARG)) \
  X(762, void, pageViewportPosition, (AUREL_PAGE_ARG, const Aurel::WebKit::EnginePoint* position)) \
  X(774, void, pageViewportSize, (AUREL_PAGE_ARG, int32_t width, int32_t height)) \
  X(785, void, pageVirtualViewportSize, (AUREL_PAGE_ARG, int32_t width, int32_t height)) \
  X(789, void, pageResetVirtualViewportOnCommit, (AUREL_PAGE_ARG, uint8_t flag)) \
  X(781, void, pagePlatformScreenSize, (AUREL_PAGE_ARG, int32_t width, int32_t height)) \
  X(783, void, pageApplicationViewSize, (AUREL_PAGE_ARG, int32_t width, int32_t height)) \
  X(764, void, slot764, (AUREL_PAGE_ARG, int32_t a, int32_t b, int32_t c, int32_t d)) \
  X(756, void, pageCaretPosition, (AUREL_PAGE_ARG, int32_t a, int32_t b, int32_t c)) \
  X(749, int32_t, slot749, (AUREL_PAGE_ARG, int32_t value)) \
  X(1284, void, pageSelection, (AUREL_PAGE_ARG, Aurel::WebKit::EngineString* out)) \
  X(765, void, pageSelectionCancelled, (AUREL_PAGE_ARG)) \
  X(725, int32_t, pageZoom, (AUREL_PAGE_ARG, int32_t x, int32_t y, double factor, uint8_t finished)) \
  X(766, int32_t, pageZoomBelowZero, (AUREL_PAGE_ARG, int32_t x, int32_t y, double factor, uint8_t finished)) \
  X(794, int32_t, pageBlockZoom, (AUREL_PAGE_ARG, int32_t x, int32_t y, int32_t click)) \
  X(758, void, pageRotated, (AUREL_PAGE_ARG, const Aurel::WebKit::EnginePoint* size, const int32_t* two, const int32_t* four)) \
  X(777, void, pageOrientation, (AUREL_PAGE_ARG, int32_t value)) \
  X(742, void, pageSelectAtPoint, (AUREL_PAGE_ARG, const Aurel::WebKit::EnginePoint* point)) \
  X(739, void, slot739, (AUREL_PAGE_ARG, const Aurel::WebKit::EnginePoint* first, const Aurel::WebKit::EnginePoint* second)) \
  X(732, int32_t, pageAttributedText, (AUREL_PAGE_ARG, const Aurel::WebKit::EngineRect* rect, const Aurel::WebKit::AttributedText* text)) \
  X(750, int32_t, slot750, (AUREL_PAGE_ARG, int32_t selector, int32_t value)) \
  X(1280, void, slot1280, (Aurel::WebKit::EngineNumberedList* out, AUREL_PAGE_ARG)) \
  X(779, int32_t, pageFind, (AUREL_PAGE_ARG, const char16_t* text)) \
  X(726, void, slot726, (AUREL_PAGE_ARG, int32_t value)) \
  X(761, void, slot761, (AUREL_PAGE_ARG)) \
  X(784, void, slot784, (AUREL_PAGE_ARG, int32_t value)) \
  X(1291, void, pageEntries, (AUREL_PAGE_ARG, Aurel::WebKit::EngineEntryList* list, int32_t* count)) \
  X(767, void, slot767, (AUREL_PAGE_ARG, int32_t value)) \
  X(780, void, slot780, (AUREL_PAGE_ARG)) \
  X(782, void, slot782, (AUREL_PAGE_ARG, int32_t a, int32_t b)) \
  X(763, void, slot763, (AUREL_PAGE_ARG, int32_t a, int32_t b)) \
  X(772, void, slot772, (AUREL_PAGE_ARG, int32_t value, double seconds)) \
  X(752, void, slot752, (AUREL_PAGE_ARG, int32_t value)) \
  X(753, void, slot753, (AUREL_PAGE_ARG, int32_t count, const uint8_t* bytes)) \
  X(757, void, slot757, (AUREL_PAGE_ARG, const Aurel::WebKit::EngineString* text)) \
  X(743, void, slot743, (AUREL_PAGE_ARG, const Aurel::WebKit::EngineString* text)) \
  /* the script debugger */ \
  X(770, void, debuggerAttach, (AUREL_PAGE_ARG)) \
  X(778, void, debuggerDetach, (AUREL_PAGE_ARG)) \
  X(776, int32_t, slot776, (AUREL_PAGE_ARG, uint8_t value)) \
  X(740, void, slot740, (AUREL_PAGE_ARG, const char16_t* text, int32_t length, int32_t value, int32_t zero1, int32_t zero2)) \
  X(755, void, slot755, (AUREL_PAGE_ARG, const char16_t* text, int32_t length, int32_t value)) \
  X(751, int32_t, slot751, (AUREL_PAGE_ARG, int32_t zero, const char16_t* text, int32_t length)) \
  X(746, int32_t, slot746, (AUREL_PAGE_ARG)) \
  X(788, int32_t, slot788, (AUREL_PAGE_ARG)) \
  X(786, int32_t, slot786, (AUREL_PAGE_ARG)) \
  X(787, int32_t, slot787, (AUREL_PAGE_ARG)) \
  /* the page's objects */ \
  X(721, void, slot721, (void** cell, AUREL_PAGE_ARG)) \
  X(722, void, slot722, (void** cell)) \
  X(768, Aurel::WebKit::EngineDataSource*, pageDataSource, (AUREL_PAGE_ARG, const char** first, const char** second))

// Web storage: the locations and quota of a page's settings object, and
// the engine's answers to a storage medium that went or came back.
#define AUREL_ENGINE_STORAGE_SLOTS(X) \
  X(695, void, storage695, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(680, void, storage680, (Aurel::WebKit::EngineSettings* settings, const Aurel::WebKit::EngineString* value)) \
  X(686, void, storage686, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(665, void, storage665, (Aurel::WebKit::EngineSettings* settings, const Aurel::WebKit::EngineString* value)) \
  X(681, void, storage681, (Aurel::WebKit::EngineSettings* settings, uint8_t value)) \
  X(664, void, storage664, (Aurel::WebKit::EngineSettings* settings, const Aurel::WebKit::EngineString* value)) \
  X(683, void, storage683, (Aurel::WebKit::EngineSettings* settings, uint64_t value)) \
  X(723, void*, slot723, ()) \
  X(720, void*, slot720, (void* value)) \
  X(715, void, slot715, (void* value)) \
  X(724, void*, slot724, ()) \
  X(716, void, slot716, (void* value))
// clang-format on
