// Records the host and the web engine hand each other by address: the
// engine reads what the host builds (points, rectangles, input events, the
// attributed text of 0x926) and the host reads what the engine fills (entry
// lists, its data objects). One header for both sides, so that both agree
// on every layout; the sizes are the ones the engine was built with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "webkit/EngineSlots.h"

namespace Aurel::WebKit {

// Two i32: a position or a size.
struct EnginePoint {
  int32_t x = 0;
  int32_t y = 0;
};
static_assert(sizeof(EnginePoint) == 8);

// Four i32: x, y, width, height.
struct EngineRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};
static_assert(sizeof(EngineRect) == 16);

// ---- input ---------------------------------------------------------------------------

// Touch event types.
enum TouchEventType : int32_t {
  kTouchStart = 0,          // the start of a sequence
  kTouchMove = 1,           // inside a sequence
  kTouchEnd = 2,            // the end of a sequence
  kTouchCancel = 3,         // cancel
  kTouchCancelAndClear = 4  // cancel and clear the focused node
};
// Touch point states.
enum TouchPointState : int32_t {
  kPointReleased = 0,
  kPointMoved = 1,
  kPointPressed = 2,
  kPointCancelled = 3
};

// One touch point: its id (0 the first reported point, 1 the second), its
// state, the position pair the command carries once for both points, and
// the point's own position.
struct TouchPoint {
  int32_t id;
  int32_t state;
  int32_t pairX;
  int32_t pairY;
  int32_t x;
  int32_t y;
};
static_assert(sizeof(TouchPoint) == 24);

// A touch event: its type, two flags (always 0) and the points as a
// contiguous array (begin, end, end of capacity).
struct TouchEvent {
  int32_t type;
  uint8_t flag1;
  uint8_t flag2;
  TouchPoint* begin;
  TouchPoint* end;
  TouchPoint* capacity;
};
static_assert(sizeof(TouchEvent) == 20);
static_assert(offsetof(TouchEvent, begin) == 8);

// A mouse event made from a touch: the mouse type (0 press, 1 other, 2
// move), the position pair and the point.
struct MouseEvent {
  int32_t type;
  int32_t pairX;
  int32_t pairY;
  int32_t x;
  int32_t y;
};
static_assert(sizeof(MouseEvent) == 20);

// ---- text --------------------------------------------------------------------------------

// One run of an attributed text: start, length, attribute word.
struct TextRun {
  int32_t start;
  int32_t length;
  int64_t attributes;
};
static_assert(sizeof(TextRun) == 16);

// The text record of 0x926 (export 732): the text and its length, the runs,
// the i32 that follows the text on the wire and the constant 4.
struct AttributedText {
  const char16_t* text;
  int32_t length;
  const TextRun* runs;
  int32_t runCount;
  int32_t trailing;
  int32_t four;
};
static_assert(sizeof(AttributedText) == 24);

// ---- lists the engine fills ------------------------------------------------------------

// An entry of command 0xb01's list: three engine strings and a number.
struct EngineEntry {
  EngineString first;
  EngineString second;
  EngineString third;
  int32_t value;
};
static_assert(sizeof(EngineEntry) == 16);

// A list the engine makes and releases: the host reads the entries and
// hands the list back to its release function (the engine's memory goes
// back to the engine).
struct EngineEntryList {
  EngineEntry* entries;
  void (*release)(EngineEntryList* list);
};

// An entry of command 0x92c's list: a number and a text.
struct EngineNumberedText {
  int32_t number;
  EngineString text;
};
struct EngineNumberedList {
  EngineNumberedText* entries;
  int32_t count;
  void (*release)(EngineNumberedList* list);
};

// ---- the page's data object (export 768) -------------------------------------------------

// A page-owned object that the managed-code side reads in chunks. Slots:
// 0 and 1 its destructor (1 deletes), 2 reserved, 3 and 4 its two texts,
// 5 read (a pointer to the bytes available from an offset, and their
// number), 6 its size.
class EngineDataSource {
 public:
  virtual ~EngineDataSource() = default;
  virtual void reserved() {}
  virtual const char* firstText() = 0;
  virtual const char* secondText() = 0;
  virtual uint32_t read(const uint8_t** data, uint32_t offset) = 0;
  virtual uint32_t size() = 0;
};

}  // namespace Aurel::WebKit
