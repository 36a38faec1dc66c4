// The Player's commands: what the managed-code side asks of the page
// (loads, display, pointer, key and touch input, sizes, view, zoom, caret,
// selection, attributed text, lists), each acting on the engine page
// through its exports, and the touch tracker.
#include <cstring>
#include <memory>
#include <vector>

#include "HandlerSupport.h"
#include "nativedk/runtime.h"
#include "platform/Graphics.h"
#include "platform/Log.h"
#include "webkit/AurelBridge.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"
#include "webkit/TouchTracker.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;
using Bridge::AurelBridge;
using Bridge::forLog;
constexpr const char* kSource = "players/webkit/src/Player";

AurelBridge* bridge() { return Bridge::pageBridge(); }
// The result is only for printing. The caller owns the buffer and must keep it in scope until the
// log call returns, since the returned pointer may lie inside it.
const char* orNull(const char* text, char* buffer, size_t size) {
  return forLog(text, buffer, size);
}
const char* truth(bool flag) { return flag ? "true" : "false"; }
// A key character for a %lc: the units the C library can print in any
// locale (the rest shows as "?").
wint_t printable(char16_t c) { return c >= 0x20 && c < 0x7f ? wint_t(c) : wint_t('?'); }

}  // namespace

// ---- loading and display --------------------------------------------------------------------

void Player::load(const char* url, const char* text, int32_t value) {
  // Two buffers, because both texts are arguments of one log call; a shared one could let the
  // second text overwrite the first.
  char a[64], b[64];
  Platform::log(2, "Aurel::Runtime::Player load %s %s", orNull(url, a, sizeof a),
                orNull(text, b, sizeof b));
  Engine::pageLoad_slot()(enginePage_, url, text, value);
}

// Only the first two texts and the value are logged. Everything goes to the engine as the caller's
// own pointers and counts, with no copy made here, so the caller must keep the arrays and strings
// alive at least until this returns.
void Player::loadExtended(const char* first, const char* second, const char* third, int32_t value,
                          const uint8_t* data, int32_t dataCount, const char* const* list,
                          int32_t listCount, int32_t backForward) {
  char a[48], b[48];
  Platform::log(2, "Aurel::Runtime::Player loadExtended %s %s %d", orNull(first, a, sizeof a),
                orNull(second, b, sizeof b), int(value));
  Engine::pageLoadExtended_slot()(enginePage_, first, second, third, value, data, dataCount, list,
                                  listCount, backForward);
}

void Player::stopLoading() {
  Platform::log(2, "Aurel::Runtime::Player stopLoading");
  Engine::pageStopLoading_slot()(enginePage_);
}

// These two exports take no page, so unlike the commands around it this one does not depend on
// enginePage_. Both pointers are written without a test and must not be null.
void Player::engineVersion(int32_t* first, int32_t* second) {
  *first = Engine::engineVersion1_slot()();
  *second = Engine::engineVersion2_slot()();
}

// Shares one export with onUndisplay; the last argument is the state, 1 for displayed and 0 for
// not.
void Player::onDisplay() {
  Platform::log(2, "Aurel::Runtime::Player onDisplay");
  Engine::pageDisplay_slot()(enginePage_, 1);
}

void Player::onUndisplay() {
  Platform::log(2, "Aurel::Runtime::Player onUndisplay");
  Engine::pageDisplay_slot()(enginePage_, 0);
}

void Player::debugCommand(const char* text) {
  char t[64];
  Platform::log(2, "Aurel::Runtime::Player debugCommand %s", orNull(text, t, sizeof t));
}

// ---- pointer and keys ----------------------------------------------------------------------

void Player::onMouseMove(int32_t x, int32_t y, int32_t a, int32_t b) {
  // Only the first pair is logged. Move, press, release and abort all go through pageMouse, told
  // apart by its second argument: 0, 1, 2 and 3 in that order.
  Platform::log(2, "Aurel::Runtime::Player onMouseMove %d,%d", int(x), int(y));
  // The engine takes both pairs by address. They are locals, so the pointers hold for the length
  // of this call only.
  const EnginePoint point{x, y}, other{a, b};
  Engine::pageMouse_slot()(enginePage_, 0, &point, &other);
}
void Player::onMousePressed(int32_t x, int32_t y, int32_t a, int32_t b) {
  Platform::log(2, "Aurel::Runtime::Player onMousePressed %d,%d", int(x), int(y));
  const EnginePoint point{x, y}, other{a, b};
  Engine::pageMouse_slot()(enginePage_, 1, &point, &other);
}
void Player::onMouseReleased(int32_t x, int32_t y, int32_t a, int32_t b) {
  Platform::log(2, "Aurel::Runtime::Player onMouseReleased %d,%d", int(x), int(y));
  const EnginePoint point{x, y}, other{a, b};
  Engine::pageMouse_slot()(enginePage_, 2, &point, &other);
}
void Player::onMouseAborted() {
  Platform::log(2, "Aurel::Runtime::Player onMouseAborted");
  // An abort comes without a position, yet the export takes two points, so the same zero point
  // stands in for both.
  const EnginePoint zero{0, 0};
  Engine::pageMouse_slot()(enginePage_, 3, &zero, &zero);
}

// The log shows "?" for a character outside printable ASCII, but the engine gets the full unit:
// 0x00E9 logs as "?" and is passed as 233.
void Player::onNavigationMoveEvent(char16_t character, bool shift, bool alt) {
  Platform::log(2, "Aurel::Runtime::Player onNavigationMoveEvent %lc shiftDown %s altDown %s",
                printable(character), truth(shift), truth(alt));
  Engine::pageNavigate_slot()(enginePage_, int32_t(character), shift ? 1 : 0, alt ? 1 : 0);
}

// Returns the engine's own answer to the key. As with navigation, only the log line has the
// character replaced; the export receives it unchanged, with a fixed 0 as its last argument.
int32_t Player::onKeyboardEvent(int32_t type, char16_t character, bool flag) {
  Platform::log(2, "Aurel::Runtime::Player onKeyboardEvent %lc, type %d", printable(character),
                int(type));
  return Engine::pageKey_slot()(enginePage_, type, int32_t(character), flag ? 1 : 0, 0);
}

void Player::onInputLocaleChanged(int32_t locale) {
  Platform::log(2, "Aurel::Runtime::Player onInputLocaleChanged");
  Engine::pageInputLocale_slot()(enginePage_, locale);
}

// ---- touch ------------------------------------------------------------------------------------

int32_t Player::onTouchEvent(int16_t type1, int16_t x1, int16_t y1, int16_t positionX,
                             int16_t positionY, int16_t type2, int16_t x2, int16_t y2, int16_t,
                             int16_t) {
  Platform::log(2, "Aurel::Runtime::Player onTouchEvent");
  // The tracker holds the state of the fingers between calls; without one the event counts as not
  // handled. The last two parameters are unnamed and play no part.
  return touch_ ? touch_->onTouchEvent(type1, x1, y1, positionX, positionY, type2, x2, y2) : 0;
}

void Player::onTouchCancel() {
  Platform::log(2, "Aurel::Runtime::Player onTouchCancel");
  // The tracker sends the cancel event first and returns false when there is no page, so the
  // second export is called only after an event has gone out.
  if (touch_ && touch_->cancel(WebKit::kTouchCancel))
    Engine::pageTouchCancelled_slot()(enginePage_);
}

void Player::onTouchCancelAndClearFocusedNode() {
  Platform::log(2, "Aurel::Runtime::Player onTouchCancelAndClearFocusedNode");
  // Same order as onTouchCancel, with another event type and the export that clears the focus as
  // well.
  if (touch_ && touch_->cancel(WebKit::kTouchCancelAndClear))
    Engine::pageTouchCancelledClearFocus_slot()(enginePage_);
}

// Turns one report about up to two fingers into a touch event, and into a mouse event if the
// engine declines the touch. The finger's id is its place in the report, 0 or 1. pressed_ holds
// the ids now down, and highest_ the largest id seen since the last time all were up, or -1.
int32_t TouchTracker::onTouchEvent(int32_t type1, int32_t x1, int32_t y1, int32_t pairX,
                                   int32_t pairY, int32_t type2, int32_t x2, int32_t y2) {
  WebKit::EnginePage* page = player_ ? player_->enginePage() : nullptr;
  // Type 3 adds no point to the event, so a report with 3 in both places has nothing to send and
  // leaves the state as it was.
  if (!page || (type1 == 3 && type2 == 3)) return 0;
  // The type is chosen before the points are read, so highest_ still describes the previous
  // report. A first press finds -1 and gives a start; a second finger pressed later finds 0 and
  // gives a move that carries a pressed point.
  WebKit::TouchEvent event{
      highest_ >= 0 ? WebKit::kTouchMove : WebKit::kTouchStart, 0, 0, nullptr, nullptr, nullptr};
  WebKit::TouchPoint points[2];
  int n = 0;
  const int32_t types[2] = {type1, type2}, xs[2] = {x1, x2}, ys[2] = {y1, y2};
  for (int32_t id = 0; id < 2; ++id) {
    int32_t state;
    switch (types[id]) {
      case 0:
        state = WebKit::kPointPressed;
        pressed_.push_back(id);
        break;
      case 1:
        state = WebKit::kPointReleased;
        // Every entry with this id is removed, so a press that was reported twice is still undone
        // by one release.
        for (auto it = pressed_.begin(); it != pressed_.end();)
          it = *it == id ? pressed_.erase(it) : it + 1;
        break;
      case 2: state = WebKit::kPointMoved; break;
      case 6: state = WebKit::kPointCancelled; break;
      // Continues the for loop, not just the switch: a type without a point takes no slot in the
      // array and does not raise highest_.
      default: continue;
    }
    // Both points carry the same pairX and pairY; only the id, the state and the last two
    // coordinates belong to the single finger.
    points[n++] = WebKit::TouchPoint{id, state, pairX, pairY, xs[id], ys[id]};
    if (id > highest_) highest_ = id;
  }
  // Runs after both fingers are handled, so lifting one of two stays a move with a released point.
  // When the last is lifted, the type becomes end and highest_ goes back to -1, which makes the
  // next press a start again.
  if (pressed_.empty() && n > 0) {
    highest_ = -1;
    event.type = WebKit::kTouchEnd;
  }
  // The event borrows the array on the stack in the form of a vector: begin, end and capacity.
  // With one point, end is points + 1 while capacity stays points + 2. It must not be used after
  // this function returns.
  event.begin = points;
  event.end = points + n;
  event.capacity = points + 2;
  // A nonzero answer means the engine took the touch, and no mouse event follows. With no points
  // the engine is not asked, and control goes straight to the mouse part.
  if (n > 0 && Engine::pageTouch_slot()(page, &event) != 0) return 1;
  // No mouse for several fingers.
  if (highest_ > 0 || pressed_.size() > 1) return 0;
  int32_t mouseType;
  // Only the first finger can become a mouse event. The numbers differ between the two sides: 5
  // becomes 1, while 0 and 2 keep their values. Type 5 adds no touch point above, so it gets here
  // without being offered as a touch. A release, type 1, gives no mouse event.
  switch (type1) {
    case 0: mouseType = 0; break;
    case 2: mouseType = 2; break;
    case 5: mouseType = 1; break;
    default: return 0;
  }
  const WebKit::MouseEvent mouse{mouseType, pairX, pairY, x1, y1};
  return Engine::pageTouchMouse_slot()(page, &mouse, x1, y1);
}

// Returns whether a cancel event was sent, not whether the engine handled it; the engine's answer
// is dropped.
bool TouchTracker::cancel(int32_t type) {
  // The state is cleared before the page is looked up, so the next press starts a new gesture even
  // if there was no page to tell. The event itself has no points, hence the three null pointers.
  highest_ = -1;
  pressed_.clear();
  WebKit::EnginePage* page = player_ ? player_->enginePage() : nullptr;
  if (!page) return false;
  WebKit::TouchEvent event{type, 0, 0, nullptr, nullptr, nullptr};
  Engine::pageTouch_slot()(page, &event);
  return true;
}

// ---- sizes and the view ------------------------------------------------------------------------

void Player::useFixedLayout() {
  sizeCommandsEnabled_ = false;
  // Calls the export directly instead of setDefaultLayoutSize, which would ask sizeCommands()
  // first, just after the flag was turned off.
  Engine::pageDefaultLayoutSize_slot()(enginePage_, 800, 600);
  Engine::pageFixedLayout_slot()(enginePage_);
}

void Player::onViewportChanged(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t flag) {
  const int32_t pageWidth = Engine::pageWidth_slot()(enginePage_);
  const int32_t pageHeight = Engine::pageHeight_slot()(enginePage_);
  // Decides only how the call is logged: level 2 if the size fits the page, otherwise level 0 with
  // the page's size added. An odd size is not refused; it is cut to fit below.
  const bool plausible = width >= 0 && height >= 0 && width <= pageWidth && height <= pageHeight;
  Platform::log(plausible ? 2 : 0, "Aurel::Runtime::Player::onViewportChanged(%d,%d,%d,%d)", int(x),
                int(y), int(width), int(height));
  if (!plausible) {
    Platform::log(0, "Aurel::Runtime::Player::onViewportChanged() webpage size (%d,%d)",
                  int(pageWidth), int(pageHeight));
    if (WebKit::EngineSettings* settings = Engine::pageSettings_slot()(enginePage_))
      Platform::log(0, "Aurel::Runtime::Player::onViewportChanged() isEmailMode = %d",
                    int(Engine::settingsEmailMode_slot()(settings)));
  }
  if (sizeCommands()) {
    // The position goes to the engine as it came, before the size; only width and height are
    // limited.
    const EnginePoint position{x, y};
    Engine::pageViewportPosition_slot()(enginePage_, &position);
    // The page size is applied first and zero last, so the result is never negative even if the
    // page reports a negative size. On a page of 1000 by 2000, a request of 1200 by -5 becomes
    // 1000 by 0.
    if (width > pageWidth) width = pageWidth;
    if (height > pageHeight) height = pageHeight;
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    Engine::pageViewportSize_slot()(enginePage_, width, height);
  }
  // The message is sent whether or not the sizes reached the engine.
  if (AurelBridge* b = bridge()) b->jvmMessage0x902(peerPageId_, flag);
}

void Player::setVirtualViewportSize(int32_t width, int32_t height) {
  Platform::log(2, "Aurel::Runtime::Player setVirtualViewportSize %d,%d", int(width), int(height));
  // This size and the reset flag below go to the engine without asking sizeCommands(), unlike the
  // screen, layout and application view sizes.
  Engine::pageVirtualViewportSize_slot()(enginePage_, width, height);
}

void Player::setResetVirtualViewportSizeOnCommitted(bool flag) {
  Platform::log(2, "Aurel::Runtime::Player setResetVirtualViewportSizeOnCommitted %s", truth(flag));
  Engine::pageResetVirtualViewportOnCommit_slot()(enginePage_, flag ? 1 : 0);
}

void Player::setPlatformScreenSize(int32_t width, int32_t height) {
  Platform::log(2, "Aurel::Runtime::Player setPlatformScreenSize %d,%d", int(width), int(height));
  if (sizeCommands()) Engine::pagePlatformScreenSize_slot()(enginePage_, width, height);
}

void Player::setDefaultLayoutSize(int32_t width, int32_t height) {
  Platform::log(2, "Aurel::Runtime::Player setDefaultLayoutSize %d,%d", int(width), int(height));
  if (sizeCommands()) Engine::pageDefaultLayoutSize_slot()(enginePage_, width, height);
}

void Player::setApplicationViewSize(int32_t width, int32_t height) {
  Platform::log(2, "Aurel::Runtime::Player setApplicationViewSize %d,%d", int(width), int(height));
  if (sizeCommands()) Engine::pageApplicationViewSize_slot()(enginePage_, width, height);
}

void Player::onScreenRotated(int32_t width, int32_t height, int32_t a, int32_t b, int32_t c,
                             int32_t d, int32_t e, int32_t f) {
  Platform::log(2, "Aurel::Runtime::Player onScreenRotated %d,%d", int(width), int(height));
  // The canvas must hold the rotated page: stride x height in 64 bits.
  const uint64_t stride = ((uint64_t(uint32_t(width)) * Platform::Graphics::Buffer::bitsPerPixel(
                                                            canvas_ ? canvas_->format() : 0) +
                            7) /
                               8 +
                           3) &
                          ~uint64_t(3);
  // Without a canvas the capacity is 0, so a rotation to any size with a nonzero stride and height
  // ends in the crash call. The stride is rounded up to whole bytes, then to a multiple of 4: 801
  // pixels at 16 bits are 1602 bytes and give a stride of 1604.
  const uint64_t capacity = canvas_ ? canvas_->capacity() : 0;
  // The sign tests come first because a negative number turned into an unsigned one would become
  // huge and make the comparison meaningless.
  if (width < 0 || height < 0 || capacity < stride * uint64_t(height))
    Platform::crash(kSource, 383, "onScreenRotated");
  const EnginePoint size{width, height};
  const int32_t two[2] = {a, b};
  const int32_t four[4] = {c, d, e, f};
  Engine::pageRotated_slot()(enginePage_, &size, two, four);
}

void Player::setScreenOrientation(int32_t value) {
  Platform::log(2, "Aurel::Runtime::Player setScreenOrientation %d", int(value));
  Engine::pageOrientation_slot()(enginePage_, value);
}

void Player::onZoomToFitWidthChanged(int32_t value) {
  Platform::log(2, "Aurel::Runtime::Player onZoomToFitWidthChanged %d", int(value));
}

// ---- zoom
// ----------------------------------------------------------------------------------------

void Player::reportZoomState() {
  // Asked in this order.
  const uint8_t a = Engine::slot1282_slot()(enginePage_);
  const uint8_t b = Engine::slot1281_slot()(enginePage_);
  const uint8_t c = Engine::slot1289_slot()(enginePage_);
  const double scale = Engine::pageScale_slot()(enginePage_);
  forward0x913(a, b, c, scale);
}

// A negative factor has its own export and returns at once, with no zoom report. Otherwise the
// state is reported only while the gesture is still going on, after the engine has applied the
// step, so the values read are the new ones.
int32_t Player::zoom(int32_t x, int32_t y, double factor, uint8_t finished) {
  Platform::log(2, "Aurel::Runtime::Player zoom %lf from (%d,%d)", factor, int(x), int(y));
  Platform::log(2, "Aurel::Runtime::Player zoom gestureFinished=%d", int(finished));
  if (factor < 0.0) return Engine::pageZoomBelowZero_slot()(enginePage_, x, y, factor, finished);
  const int32_t result = Engine::pageZoom_slot()(enginePage_, x, y, factor, finished);
  if (!finished) reportZoomState();
  return result;
}

int32_t Player::blockZoom(int32_t x, int32_t y) {
  Platform::log(2, "Aurel::Runtime::Player blockZoom (%d,%d)", int(x), int(y));
  // The engine gets the first chance, and a nonzero answer ends the command. The last argument is
  // what differs from clickZoom, which passes 1.
  if (const int32_t handled = Engine::pageBlockZoom_slot()(enginePage_, x, y, 0)) return handled;
  const double scale = Engine::pageScale_slot()(enginePage_);
  // A page without a scale has nothing to return to.
  if (!(scale > 0.0)) return 0;
  // The factor is the reciprocal of the present scale: 2.5 gives 0.4. The test above also stops a
  // scale that is not a number, since it fails every comparison. Passing 1 for finished means zoom
  // sends no state report.
  return zoom(x, y, 1.0 / scale, 1);
}

int32_t Player::clickZoom(int32_t x, int32_t y) {
  Platform::log(2, "Aurel::Runtime::Player clickZoom (%d,%d)", int(x), int(y));
  if (const int32_t handled = Engine::pageBlockZoom_slot()(enginePage_, x, y, 1)) return handled;
  // Falls back to a fixed step of 1.4 if the engine did not handle the click, again as a finished
  // gesture.
  return zoom(x, y, 1.4, 1);
}

// ---- caret, selection, text ---------------------------------------------------------------------

void Player::command0x908(int32_t a, int32_t b, int32_t c, int32_t d) {
  Engine::slot764_slot()(enginePage_, a, b, c, d);
}

void Player::setInputCaretPosition(int32_t a, int32_t b, int32_t c) {
  Platform::log(2, "Aurel::Runtime::Player setInputCaretPosition %d", int(c));
  Engine::pageCaretPosition_slot()(enginePage_, a, b, c);
}

int32_t Player::command0x90d(int32_t value) { return Engine::slot749_slot()(enginePage_, value); }

void Player::selectionCopyRequest() {
  Platform::log(2, "Aurel::Runtime::Player selectionCopyRequest");
  WebKit::ScopedEngineString selection;
  Engine::pageSelection_slot()(enginePage_, selection.get());
  if (AurelBridge* b = bridge())
    b->jvmMessage0x910(peerPageId_, selection.characters(),
                       selection.get()->impl ? selection.length() : -1);
}

void Player::selectionCancelled() {
  Platform::log(2, "Aurel::Runtime::Player selectionCancelled");
  Engine::pageSelectionCancelled_slot()(enginePage_);
}

void Player::selectAtPoint(const EnginePoint* point) {
  // The null test serves the log, which then prints 0, 0; the engine still receives the pointer as
  // given.
  Platform::log(2, "Aurel::Runtime::Player selectAtPoint (%d, %d)", int(point ? point->x : 0),
                int(point ? point->y : 0));
  Engine::pageSelectAtPoint_slot()(enginePage_, point);
}

void Player::command0x924(EnginePoint first, EnginePoint second) {
  Engine::slot739_slot()(enginePage_, &first, &second);
}

// Reads the fields in the order of the payload: rectangle, kind, runs and text in one of two
// forms, then one more number. Each read moves the reader on, so no read may be moved or left out.
// The result is sent back even if the engine was not called.
void Player::applyAttributedText(halvern::bridge::DataListReader& reader) {
  WebKit::EngineRect rect;
  rect.x = reader.readInt32();
  rect.y = reader.readInt32();
  rect.width = reader.readInt32();
  rect.height = reader.readInt32();
  const uint8_t kind = reader.readInt8();
  int32_t result = 8;  // a form without a text
  std::vector<WebKit::TextRun> runs;
  std::unique_ptr<char16_t[]> text;
  int32_t length = 0;
  bool haveText = false;
  if (kind == 2) {
    std::unique_ptr<halvern::bridge::AttributedString> s(reader.readAttributedString());
    if (s) {
      // The runs are copied because s is destroyed at the end of this block, while the engine call
      // comes later.
      for (int32_t i = 0; i < s->runCount && s->runs; ++i)
        runs.push_back({s->runs[i].a, s->runs[i].b, s->runs[i].c});
      length = s->length;
      // Takes over the text buffer; the pointer in s is then cleared so that the buffer has a
      // single owner when s goes.
      text.reset(s->text);
      s->text = nullptr;
      haveText = true;
    }
  } else if (kind == 1) {
    const int32_t n = reader.readInt32();
    // A run count the payload cannot hold is refused before anything is read.
    if (n >= 0 && size_t(n) <= reader.remaining() / 16) {
      runs.reserve(size_t(n));
      for (int32_t i = 0; i < n; ++i) {
        WebKit::TextRun r;
        r.start = reader.readInt32();
        r.length = reader.readInt32();
        r.attributes = reader.readInt64();
        runs.push_back(r);
      }
      text.reset(reader.readWideString(&length));
      haveText = true;
    }
  }
  if (haveText) {
    if (length < 0 || !text) length = 0;
    // The trailing number is read here, inside the braces, and only if there was a text. The
    // record points into text and runs, which is why both are declared outside the branches.
    const WebKit::AttributedText record{
        text.get(),         length, runs.empty() ? nullptr : runs.data(), int32_t(runs.size()),
        reader.readInt32(), 4};
    result = Engine::pageAttributedText_slot()(enginePage_, &rect, &record);
  }
  if (AurelBridge* b = bridge()) b->jvmMessage0x927(peerPageId_, result);
}

int32_t Player::command0x928(int32_t selector, int32_t value) {
  // Selectors outside 0 to 3 never reach the engine and give 0.
  if (selector < 0 || selector > 3) return 0;
  return Engine::slot750_slot()(enginePage_, selector, value);
}

void Player::pageRectangle(Bridge::BridgeRect* out) {
  WebKit::EngineRect r;
  // The export writes the rectangle through its first argument, and the page comes second. The
  // caret rectangles below follow the same pattern.
  Engine::pageRectangle_slot()(&r, enginePage_);
  *out = Bridge::BridgeRect{r.x, r.y, r.width, r.height};
}

void Player::getCaretRenderLocation(int32_t a, int32_t b) {
  Platform::log(2, "Aurel::Runtime::Player getCaretRenderLocation %d, %d", int(a), int(b));
  WebKit::EngineRect ra, rb;
  Engine::caretRectangle_slot()(&ra, enginePage_, a);
  Engine::caretRectangle_slot()(&rb, enginePage_, b);
  if (AurelBridge* br = bridge())
    br->jvmMessage0x92b(peerPageId_, Bridge::BridgeRect{ra.x, ra.y, ra.width, ra.height},
                        Bridge::BridgeRect{rb.x, rb.y, rb.width, rb.height});
}

// Appends to out without clearing it. Each text is copied, as the engine's list is released before
// returning; an entry without a string becomes an empty one and keeps its number.
void Player::command0x92c(std::vector<NumberedEngineString>* out) {
  WebKit::EngineNumberedList list{nullptr, 0, nullptr};
  Engine::slot1280_slot()(&list, enginePage_);
  for (int32_t i = 0; list.entries && i < list.count; ++i) {
    NumberedEngineString e;
    e.number = list.entries[i].number;
    const WebKit::EngineString* s = &list.entries[i].text;
    e.text = s->impl ? WebKit::ScopedEngineString(Engine::stringCharacters_slot()(s),
                                                  Engine::stringLength_slot()(s))
                     : WebKit::ScopedEngineString(u"", 0);
    out->push_back(std::move(e));
  }
  if (list.release) list.release(&list);
}

int32_t Player::find(const char16_t* text) {
  // This copy is for the log only: at most 64 units, with anything outside ASCII shown as "?", so
  // "café" prints as "caf?". The search itself uses the full text.
  ndk::rt::String narrowed;
  for (const char16_t* p = text; p && *p && narrowed.size() < 64; ++p)
    narrowed += *p < 128 ? char(*p) : '?';
  char shown[80];
  Platform::log(2, "Aurel::Runtime::Player find %s",
                forLog(text ? narrowed.c_str() : nullptr, shown, sizeof shown));
  return Engine::pageFind_slot()(enginePage_, text);
}

void Player::command0x937(int32_t value) { Engine::slot726_slot()(enginePage_, value); }
void Player::command0x939() { Engine::slot761_slot()(enginePage_); }
void Player::command0x93c(int32_t value) { Engine::slot784_slot()(enginePage_, value); }

// Returns false, with out untouched, if the engine gives no list. A list with a count of 0 still
// returns true, with the page id set and nothing added.
bool Player::collectEntries(CollectedEntries* out) {
  WebKit::EngineEntryList list{nullptr, nullptr};
  int32_t count = 0;
  Engine::pageEntries_slot()(enginePage_, &list, &count);
  if (!list.entries) {
    // The list is released on this path too, since it may have a release function even without
    // entries.
    if (list.release) list.release(&list);
    return false;
  }
  auto text = [](const WebKit::EngineString& s) {
    const char16_t* units = s.impl ? Engine::stringCharacters_slot()(&s) : nullptr;
    return units ? std::u16string(units, size_t(Engine::stringLength_slot()(&s)))
                 : std::u16string();
  };
  out->peerPageId = peerPageId_;
  // The four vectors grow together, so one index finds all parts of an entry. The strings are
  // copies and stay valid after the release below.
  for (int32_t i = 0; i < count && count > 0; ++i) {
    out->first.push_back(text(list.entries[i].first));
    out->second.push_back(text(list.entries[i].second));
    out->third.push_back(text(list.entries[i].third));
    out->values.push_back(list.entries[i].value);
  }
  if (list.release) list.release(&list);
  return true;
}

void Player::command0xd07(int32_t value) { Engine::slot767_slot()(enginePage_, value); }
void Player::command0xd08() { Engine::slot780_slot()(enginePage_); }
void Player::command0xd0d(int32_t a, int32_t b) { Engine::slot782_slot()(enginePage_, a, b); }
void Player::command0xd0e(int32_t a, int32_t b) { Engine::slot763_slot()(enginePage_, a, b); }
// Milliseconds as seconds, in double precision.
void Player::command0xd0f(int32_t value, int64_t milliseconds) {
  // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5, where whole-number division would
  // give 1.
  Engine::slot772_slot()(enginePage_, value, double(milliseconds) / 1000.0);
}

// Only stores the two numbers in the Player; the engine is not told here.
void Player::setStorageQuotas(uint64_t total, uint64_t defaultQuota) {
  totalQuota_ = total;
  defaultQuota_ = defaultQuota;
}

}  // namespace Aurel::Runtime
