// The engine's page-client interface: the 79 operations through which the
// web engine calls back the host side of a page (the Player), written once
// as data and in slot order. The host implements it; the engine stand-in
// calls it through the same table. There is no virtual destructor before
// slot 0: the engine never deletes its client.
//
//   X(slot, result, name, (parameters))
//
// A wide text is 16-bit units with a count, a text 8-bit units up to their
// zero, an engine string the engine's one-word string.
#pragma once

#include <cstdint>

#include "webkit/EngineRecords.h"
#include "webkit/ScriptSlots.h"

namespace Aurel::Platform {
// Turns one list of rows into both the abstract class a host implements and a set of numbered
// constants, so both sides of the interface work from the same data. The class expansion uses a
// row's place in the list and drops its number; the constant expansion uses the number and ignores
// the place. The two agree only while each row stands at the position its number gives, counted
// from 0. Platform types appear in the rows only behind pointers, so forward declarations are
// enough here.
class NetworkStreamFactory;
class GeoTracker;
struct NetworkRequest;
// Needed for chooseFiles (slot 58), which takes a pointer to SharedArray<EngineString>. Naming a
// pointer to a specialisation does not instantiate the template, so the declaration suffices here;
// a source that reaches into the array through that pointer needs the full definition.
template <typename T>
class SharedArray;
namespace Graphics {
// The canvas slots take these by pointer to const. The destination differs by slot: copyToCanvas,
// copyScreenToCanvas and blendMaskOntoCanvas take a Point, stretchToCanvas a whole Rect. The two
// types are unrelated, so mixing them up is a compile error.
class Buffer;
struct Point;
struct Rect;
}  // namespace Graphics
}  // namespace Aurel::Platform

// clang-format off
#define AUREL_PAGE_CLIENT_SLOTS(X) \
  X(0, int32_t, playerId, ()) \
  X(1, void, forward0x500, ()) \
  X(2, void, forward0x501, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength, const char16_t* c, int32_t cLength)) \
  X(3, void, forward0x502, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength, const char16_t* c, int32_t cLength)) \
  X(4, void, forward0x505, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength)) \
  X(5, void, forward0x503, (int32_t value)) \
  X(6, void, forward0x506, ()) \
  X(7, void, forward0x507, ()) \
  X(8, void, forward0x504, (int32_t value)) \
  X(9, void, forward0x508, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength)) \
  X(10, void, documentCreatedWaiting, (int32_t frameId, int32_t frameFlag, void* document, JSContextRef context, JSValueRef window)) \
  X(11, void, documentCreatedNotice, (int32_t frameId, int32_t frameFlag, void* document, JSContextRef context, JSValueRef window)) \
  X(12, void, notifyFrame, (int32_t frameId)) \
  X(13, void, fixedLayoutEnded, ()) \
  X(14, void, addMessageToConsole, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength, uint32_t line)) \
  X(15, void, askPeer0xa03, (const char16_t* text, int32_t length, const char* text8)) \
  X(16, int32_t, askPeerYesNo0xa05, (const char16_t* text, int32_t length, const char* text8)) \
  X(17, int32_t, askPeerText0xa07, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength, const char* text8, Aurel::WebKit::EngineString* answer)) \
  X(18, int32_t, askPeerYesNo0xa09, ()) \
  X(19, void, debuggerEvent0x713, (const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength)) \
  X(20, void, debuggerEvent0x714, (const char16_t* a, int32_t ignored1, const char16_t* c, int32_t ignored2, int32_t e)) \
  X(21, void, debuggerEvent0x715, (const char16_t* a, int32_t ignored)) \
  X(22, void, debuggerEvent0x716, ()) \
  X(23, void, forward0x20b, (int32_t a, int32_t b)) \
  X(24, void, forward0x900, (int32_t a, int32_t b)) \
  X(25, void, forward0x913, (uint8_t a, uint8_t b, uint8_t c, double scale)) \
  X(26, void, forward0x903, (const char16_t* text, int32_t length)) \
  X(27, void, copyToCanvas, (const Aurel::Platform::Graphics::Point* to, const Aurel::Platform::Graphics::Buffer* source, const Aurel::Platform::Graphics::Rect* from)) \
  X(28, void, copyScreenToCanvas, (const Aurel::Platform::Graphics::Point* to, const Aurel::Platform::Graphics::Rect* from, int32_t unused)) \
  X(29, void, stretchToCanvas, (const Aurel::Platform::Graphics::Rect* to, const Aurel::Platform::Graphics::Buffer* source, const Aurel::Platform::Graphics::Rect* from)) \
  X(30, void, blendMaskOntoCanvas, (const Aurel::Platform::Graphics::Point* to, const Aurel::Platform::Graphics::Buffer* second, const Aurel::Platform::Graphics::Buffer* mask, const Aurel::Platform::Graphics::Rect* maskRect)) \
  X(31, void, forward0x20c, (int32_t x, int32_t y, int32_t width, int32_t height)) \
  X(32, void, lockCanvas, ()) \
  X(33, void, unlockCanvas, ()) \
  X(34, void, clearCanvas, ()) \
  X(35, void, fillCanvasRect, (const Aurel::Platform::Graphics::Rect* rect, uint8_t red, uint8_t green, uint8_t blue)) \
  X(36, void, forward0x905, (int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)) \
  X(37, void, forward0x906, ()) \
  X(38, void, forward0x907, (int32_t a, int32_t b, const char16_t* text, int32_t length, int32_t c, int32_t d)) \
  X(39, void, forward0x909, (int32_t a, int32_t b, int32_t ignored1, int32_t ignored2, int32_t c, int32_t d, const char16_t* text, int32_t length)) \
  X(40, void, forward0x90a, (int32_t value)) \
  X(41, void, forward0x90b, (int32_t a, int32_t b, int32_t c, int32_t d)) \
  X(42, void, forward0x933, (uint8_t flag, int32_t ignored1, int32_t ignored2)) \
  X(43, void, forward0x925, (int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h)) \
  X(44, void, forward0x904, (int32_t a, const char* text, int32_t b, int32_t c)) \
  X(45, void, requestGeolocationPermission, (Aurel::Platform::GeoTracker* tracker, const char* text)) \
  X(46, void, cancelGeolocationPermission, (Aurel::Platform::GeoTracker* tracker)) \
  X(47, Aurel::Platform::NetworkStreamFactory*, networkStreamFactory, ()) \
  X(48, void, forward0x300, (const char16_t* text, int32_t length)) \
  X(49, void, startNetworkRequest, (Aurel::Platform::NetworkRequest* request, const char16_t* text, int32_t length, uint8_t flag)) \
  X(50, void, forward0xb00, (int32_t a, int32_t b)) \
  X(51, void, forward0x91f, (uint8_t flag, int32_t count, const Aurel::WebKit::EngineString* strings, const uint8_t* a, const int32_t* b, const uint8_t* c)) \
  X(52, void, callPageExport753, (int32_t count, const uint8_t* bytes)) \
  X(53, void, callPageExport752, (int32_t value)) \
  X(54, void, forward0x920, (int32_t value, const Aurel::WebKit::EngineString* a, const Aurel::WebKit::EngineString* b, const Aurel::WebKit::EngineString* c, int32_t ignored, int64_t value64)) \
  X(55, void, callPageExport757, (const Aurel::WebKit::EngineString* text)) \
  X(56, void, forward0x93d, (const Aurel::WebKit::EngineString* text)) \
  X(57, void, callPageExport743, (const Aurel::WebKit::EngineString* text)) \
  X(58, int32_t, chooseFiles, (uint8_t flag, const Aurel::WebKit::EngineString* text, const Aurel::WebKit::EngineString* list, int32_t count, Aurel::Platform::SharedArray<Aurel::WebKit::EngineString>* names, int32_t* nameCount)) \
  X(59, void, forward0xd00, (int32_t a, int32_t b, int32_t c, const Aurel::WebKit::EngineString* x, const Aurel::WebKit::EngineString* y, int32_t count, const char* text)) \
  X(60, void, forward0xd02, (int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)) \
  X(61, void, forward0xd03, (int32_t value)) \
  X(62, void, forward0xd05, (int32_t value)) \
  X(63, void, forward0xd06, (int32_t value)) \
  X(64, double, queryPeer0xd09, (int32_t value, int32_t ignored1, int32_t ignored2)) \
  X(65, void, forward0xd0a, (int32_t a, double b)) \
  X(66, void, forward0xd0bFloat, (int32_t a, double b)) \
  X(67, void, forward0xd0b, (int32_t a, int32_t b)) \
  X(68, Aurel::WebKit::EnginePage*, requestNewPage, (int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)) \
  X(69, void, forward0xa02, ()) \
  X(70, uint64_t, chooseStorageQuota, (const char16_t* text, int32_t ignored, uint64_t ignored64, uint64_t first, uint64_t second, uint64_t third)) \
  X(71, void, forward0x303, (const char* a, const char* b, const char* c)) \
  X(72, void, forward0x30c, (const char* text)) \
  X(73, void, forward0x30e, (const char* a, const char* b)) \
  X(74, void, queryPeerText0x308, (int32_t value, const char* a, const char* b, Aurel::WebKit::EngineString* result)) \
  X(75, void, engineActivityBegins, ()) \
  X(76, void, engineActivityEnds, ()) \
  X(77, void, forward0x30a, (const Aurel::WebKit::EngineString* list, int32_t count)) \
  X(78, void, forward0x30b, ())
// clang-format on

namespace Aurel::WebKit {

// Virtual functions take their table entries in declaration order, so this class must declare
// nothing virtual ahead of the generated list. One more virtual function there would move every
// operation: playerId would leave entry 0 and a caller that goes by slot would reach the wrong
// function with the wrong arguments. Each operation is pure, so a host class stays abstract until
// it overrides all of them. The protected destructor makes deleting through a WebPageClient
// pointer a compile error outside the class and its descendants.
class WebPageClient {
 public:
// Row 5 becomes "virtual void forward0x503 (int32_t value) = 0;". The parameter list keeps its own
// parentheses in the row, which both hides its commas from the preprocessor and supplies the
// brackets of the declaration. The slot argument is not used, so a wrong number in a row goes
// unnoticed here.
#define AUREL_PAGE_CLIENT_DECL(slot, result, name, params) virtual result name params = 0;
  // A new row belongs at the end of the list. Inserting one in the middle, or swapping two, still
  // compiles but shifts the table entries of the rows after it, and code built against the former
  // order would then call other operations.
  AUREL_PAGE_CLIENT_SLOTS(AUREL_PAGE_CLIENT_DECL)
#undef AUREL_PAGE_CLIENT_DECL

 protected:
  // The engine never deletes its client: no destructor among the slots.
  ~WebPageClient() = default;
};

// The slot numbers as constants: kPageClientSlot_forward0x500 == 1.
#define AUREL_PAGE_CLIENT_NUMBER(slot, result, name, params) \
  constexpr int kPageClientSlot_##name = slot;
// Makes one constant for each row from the number written in it; nothing compares that number with
// the row's real position. Names must be unique even where C++ would allow an overload: slots 66
// and 67 differ in their second parameter, but one shared name would define the same constant
// twice, hence the Float suffix on the first. The total below is a literal as well: rows 0 to 78
// make 79, so adding a row 79 means raising it to 80.
AUREL_PAGE_CLIENT_SLOTS(AUREL_PAGE_CLIENT_NUMBER)
#undef AUREL_PAGE_CLIENT_NUMBER
constexpr int kPageClientSlots = 79;

}  // namespace Aurel::WebKit
