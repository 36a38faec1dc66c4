// The Player's page-client slots: what the engine tells the page's host.
// Most slots become one page-bridge message that begins with the peer page
// id; a failed send of such a slot is ignored. The waiting slots ask the
// managed-code side and wait for its answer with the main loop running;
// their fallbacks after a failed send (or an abandoned wait) are given at
// each slot.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "platform/BrowserConnectionStream.h"
#include "platform/GeoTrackerImpl.h"
#include "platform/Graphics.h"
#include "platform/Log.h"
#include "platform/SharedArray.h"
#include "webkit/AurelBridge.h"
#include "webkit/BackoffTimer.h"
#include "webkit/DOMBridge.h"
#include "webkit/DeviceInfo.h"
#include "webkit/Engine.h"
#include "webkit/JavaScriptDebugger.h"
#include "webkit/Player.h"
#include "webkit/WaitableObject.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;
using Bridge::AurelBridge;
using WebKit::EngineString;

// Turns the engine's page callbacks into bridge messages, canvas drawing or calls back into the
// engine. The helpers at the top flatten engine strings and lists into the pointers and lengths
// that messages take. A slot that needs an answer usually puts a waitable on its stack, sends the
// handle with the question and blocks between beginWait() and endWait(); while that count is above
// zero, dispose() only marks the Player instead of deleting it. Two ids are in play: peerPageId_
// addresses the peer, while playerId() marks the owner whose waits dispose() abandons.
AurelBridge* bridge() { return Bridge::pageBridge(); }

// Caps the length of a text in a question at kTextLimit. Only the count changes, not the text, and
// a negative length passes through as it is.
int32_t cut(int32_t length) { return length > Player::kTextLimit ? Player::kTextLimit : length; }
// Null gives -1 and an empty text gives 0, so the receiver can tell them apart.
int32_t length8(const char* s) { return s ? int32_t(std::strlen(s)) : -1; }

// An engine string's units and count.
const char16_t* unitsOf(const EngineString* s) {
  // A string whose impl is null is the engine's null string; it gives null here and -1 in
  // lengthOf(), so the pair always agrees.
  return s && s->impl ? Engine::stringCharacters_slot()(s) : nullptr;
}
int32_t lengthOf(const EngineString* s) {
  return s && s->impl ? Engine::stringLength_slot()(s) : -1;
}

// Zero-terminated wide copies of `count` engine strings.
class WideTexts {
 public:
  // A null list and an empty one both give a count of 0, so list_ remembers which it was for
  // get().
  WideTexts(const EngineString* list, int32_t count) : list_(list != nullptr) {
    const int32_t n = list && count > 0 ? count : 0;
    texts_.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      const char16_t* units = unitsOf(&list[i]);
      const int32_t length = lengthOf(&list[i]);
      // A null engine string in the list becomes an empty text, so each entry keeps its index and
      // no pointer in the array is null.
      texts_.emplace_back(units ? std::u16string(units, size_t(length > 0 ? length : 0))
                                : std::u16string());
    }
    // Pointers are taken only once texts_ is complete. A short string can keep its characters
    // inside the object, so a vector that grew afterwards would move them and leave the pointers
    // dangling.
    for (const std::u16string& t : texts_) pointers_.push_back(t.c_str());
  }
  // Null for no list; an empty list is an array of no texts.
  const char16_t* const* get() const {
    // The array and its texts belong to this object, so the result may be used only while the
    // object lives. The slots below therefore keep it in a local until the message has been sent.
    if (!list_) return nullptr;
    return pointers_.empty() ? &none_ : pointers_.data();
  }
  int32_t count() const { return int32_t(pointers_.size()); }

 private:
  bool list_;
  // Its address stands in for the empty array, because data() of an empty vector may be null and
  // would then read as no list at all.
  const char16_t* none_ = nullptr;
  std::vector<std::u16string> texts_;
  std::vector<const char16_t*> pointers_;
};

// The 8-bit form of a wide text for the log: a unit of 128 or more is "?".
ndk::rt::String narrow(const char16_t* text, int32_t length) {
  ndk::rt::String out;
  // A null text or a negative length gives an empty string, so the -1 that marks a missing text
  // needs no check by the caller.
  for (int32_t i = 0; text && i < length; ++i) out += text[i] < 128 ? char(text[i]) : '?';
  return out;
}

// A double as a signed integer of `Limit`, truncated; out of range or not
// a number gives the nearest limit (0 for no number).
template <typename T>
T truncated(double v) {
  // Only a NaN differs from itself.
  if (!(v == v)) return 0;
  // The limits are tested before the cast because converting a double outside the range of int64_t
  // is undefined. 9.2e18 lies a little below 2^63, so the few values between the two also give the
  // limit.
  if (v >= 9.2e18) return sizeof(T) == 8 ? T(INT64_MAX) : T(INT32_MAX);
  if (v <= -9.2e18) return sizeof(T) == 8 ? T(INT64_MIN) : T(INT32_MIN);
  const int64_t i = int64_t(v);
  // For a 32-bit result the 64-bit value is clamped again: 3e9 becomes 3000000000 and then
  // INT32_MAX, while -2.7 simply becomes -2.
  if constexpr (sizeof(T) == 4) {
    if (i > INT32_MAX) return INT32_MAX;
    if (i < INT32_MIN) return INT32_MIN;
  }
  return T(i);
}

// a + b without wrapping.
uint64_t plus(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// ---- slots 0 to 14: identity, forwarding, document notices -----------------------------

int32_t Player::playerId() { return int32_t(handle()); }

void Player::forward0x500() {
  if (AurelBridge* b = bridge()) b->jvmMessage0x500(peerPageId_);
}
void Player::forward0x501(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength,
                          const char16_t* c, int32_t cLength) {
  if (AurelBridge* br = bridge())
    br->jvmMessage0x501(peerPageId_, a, aLength, b, bLength, c, cLength);
}
void Player::forward0x502(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength,
                          const char16_t* c, int32_t cLength) {
  if (AurelBridge* br = bridge())
    br->jvmMessage0x502(peerPageId_, a, aLength, b, bLength, c, cLength);
}
void Player::forward0x505(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x505(peerPageId_, a, aLength, b, bLength);
}
void Player::forward0x503(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x503(peerPageId_, value);
}
void Player::forward0x506() {
  if (AurelBridge* b = bridge()) b->jvmMessage0x506(peerPageId_);
}
void Player::forward0x507() {
  if (AurelBridge* b = bridge()) b->jvmMessage0x507(peerPageId_);
}
void Player::forward0x504(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x504(peerPageId_, value);
}
void Player::forward0x508(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x508(peerPageId_, a, aLength, b, bLength);
}

// The engine's frame ids are unsigned, its frame flag a byte; the document
// argument is the engine's DOM handle of the frame's document.
void Player::documentCreatedWaiting(int32_t frameId, int32_t frameFlag, void* document,
                                    JSContextRef context, JSValueRef window) {
  // The script objects are put in place before the peer is told of the document, and also when
  // there is no DOM bridge. A frame without the flag or without a context gets none.
  if (frameFlag && context) {
    JSValueRef exception = nullptr;
    JSObjectRef object = Engine::scriptValueToObject_slot()(context, window, &exception);
    if (object) DeviceInfo::createScriptObjects(context, object, &exception);
  }
  // Waits for the peer's answer to 0x8003 with the main loop running; a
  // dispose of this Player meanwhile ends the wait and holds the Player
  // (and its page, whose frame the engine is still making) until this slot
  // has returned.
  Bridge::DOMBridge* d = Bridge::domBridge();
  // Leaves before beginWait(), so the wait count stays balanced.
  if (!d) return;
  beginWait();
  // The last argument, true, asks for the waiting form; documentCreatedNotice() passes false.
  d->documentCreated(peerPageId_, this, uint32_t(frameId), uint8_t(frameFlag),
                     static_cast<const WebKit::DomHandle*>(document), context, window, true);
  // If the Player was disposed meanwhile and the page is not busy, this starts the dispose timer.
  // The deletion comes in a later timer pass, not inside this call, so the slot can still return
  // through the object.
  endWait();
}
// The form that does not block: it leaves the wait count alone and makes no script objects.
void Player::documentCreatedNotice(int32_t frameId, int32_t frameFlag, void* document,
                                   JSContextRef context, JSValueRef window) {
  if (Bridge::DOMBridge* d = Bridge::domBridge())
    d->documentCreated(peerPageId_, this, uint32_t(frameId), uint8_t(frameFlag),
                       static_cast<const WebKit::DomHandle*>(document), context, window, false);
}
void Player::notifyFrame(int32_t frameId) {
  if (Bridge::DOMBridge* d = Bridge::domBridge()) d->frameNotice(peerPageId_, uint32_t(frameId));
}

void Player::fixedLayoutEnded() {
  // build() switches size commands off for the debugger page; this switches them on again.
  sizeCommandsEnabled_ = true;
  if (AurelBridge* b = bridge()) b->jvmMessage0x601(peerPageId_);
}

void Player::addMessageToConsole(const char16_t* a, int32_t aLength, const char16_t* b,
                                 int32_t bLength, uint32_t line) {
  // The narrowed copies are temporaries that live until the end of the full expression, so their
  // c_str() pointers hold for the whole log call.
  Platform::log(2, "addMessageToConsole(%s: %s: %u)", narrow(a, aLength).c_str(),
                narrow(b, bLength).c_str(), unsigned(line));
}

// ---- slots 15 to 18: questions ----------------------------------------------------------

void Player::askPeer0xa03(const char16_t* text, int32_t length, const char* text8) {
  // Carries no value, only the end of the wait. Its handle goes out with the question so that the
  // answer can be matched to it, and the owner id lets abandonOwner() end the wait early.
  WaitableObjectBase w(playerId());
  AurelBridge* b = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  const bool sent = b && b->jvmMessage0xa03(peerPageId_, int32_t(w.handle()), text, cut(length),
                                            text8, length8(text8));
  // Without a sent question no answer would come to end the wait, so it is skipped.
  if (sent) w.wait();
  endWait();
  if (!sent) return;
}

int32_t Player::askPeerYesNo0xa05(const char16_t* text, int32_t length, const char* text8) {
  WaitableObject<bool> w(playerId());
  AurelBridge* b = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  // Only the wide text is cut to the limit; the 8-bit text goes with its full length, or -1 when
  // it is null.
  const bool sent = b && b->jvmMessage0xa05(peerPageId_, int32_t(w.handle()), text, cut(length),
                                            text8, length8(text8));
  if (sent) w.wait();
  endWait();
  // A question that could not be sent counts as no.
  if (!sent) return 0;
  return w.value() ? 1 : 0;
}

int32_t Player::askPeerText0xa07(const char16_t* a, int32_t aLength, const char16_t* b,
                                 int32_t bLength, const char* text8, EngineString* answer) {
  WaitableObject<Platform::SharedArray<char16_t>> w(playerId());
  AurelBridge* br = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  const bool sent = br && br->jvmMessage0xa07(peerPageId_, int32_t(w.handle()), a, cut(aLength), b,
                                              cut(bLength), text8, length8(text8));
  if (sent) w.wait();
  endWait();
  if (!sent) return 0;
  const char16_t* chars = w.value().data();
  // An answer without a holder or characters, or a caller without a place for it, gives 0 and
  // leaves the caller's string untouched.
  if (!w.value().hasHolder() || !chars || !answer) return 0;
  // The answer brings no length here, so its characters must end with a zero: "ab" and its
  // terminator give 2.
  int32_t n = 0;
  while (chars[n]) ++n;
  WebKit::ScopedEngineString made(chars, n);
  // The temporary engine string lives to the end of the scope, so it outlasts the assignment.
  Engine::stringAssign_slot()(answer, made.get());
  return 1;
}

int32_t Player::askPeerYesNo0xa09() {
  WaitableObject<bool> w(playerId());
  AurelBridge* b = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  const bool sent = b && b->jvmMessage0xa09(peerPageId_, int32_t(w.handle()));
  if (sent) w.wait();
  endWait();
  // Here an unsent question counts as yes, the opposite of askPeerYesNo0xa05().
  if (!sent) return 1;
  return w.value() ? 1 : 0;
}

// ---- slots 19 to 22: debugger events -------------------------------------------------------

void Player::debuggerEvent0x713(const char16_t* a, int32_t aLength, const char16_t* b,
                                int32_t bLength) {
  // Debugger events go to the page's debugger object, not through the bridge in this slot; with no
  // debugger attached they are dropped.
  if (debugger_) debugger_->debuggerEvent0x713(this, a, aLength, b, bLength);
}
// The two lengths are not passed on: the debugger gets the bare text pointers and the last number.
void Player::debuggerEvent0x714(const char16_t* a, int32_t, const char16_t* c, int32_t, int32_t e) {
  if (debugger_) debugger_->debuggerEvent0x714(this, a, c, e);
}
void Player::debuggerEvent0x715(const char16_t* a, int32_t) {
  if (debugger_) debugger_->debuggerEvent0x715(this, a);
}
void Player::debuggerEvent0x716() {
  if (debugger_) debugger_->debuggerEvent0x716(this);
}

// ---- slots 23 to 35: forwarding and the canvas ------------------------------------------

void Player::forward0x20b(int32_t a, int32_t b) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x20b(peerPageId_, a, b);
}
void Player::forward0x900(int32_t a, int32_t b) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x900(peerPageId_, a, b);
}
void Player::forward0x913(uint8_t a, uint8_t b, uint8_t c, double scale) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x913(peerPageId_, a, b, c, scale);
}
void Player::forward0x903(const char16_t* text, int32_t length) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x903(peerPageId_, text, length);
}

// The canvas slots do nothing before the canvas exists (the engine may
// call them while the page is being made) or without their arguments.
void Player::copyToCanvas(const Platform::Graphics::Point* to,
                          const Platform::Graphics::Buffer* source,
                          const Platform::Graphics::Rect* from) {
  if (canvas_ && to && source && from) canvas_->copyFrom(*to, *source, *from);
}
void Player::copyScreenToCanvas(const Platform::Graphics::Point* to,
                                const Platform::Graphics::Rect* from, int32_t) {
  if (canvas_ && to && from) canvas_->copyFromScreen(*to, *from);
}
void Player::stretchToCanvas(const Platform::Graphics::Rect* to,
                             const Platform::Graphics::Buffer* source,
                             const Platform::Graphics::Rect* from) {
  if (canvas_ && to && source && from) canvas_->stretchFrom(*to, *source, *from);
}
void Player::blendMaskOntoCanvas(const Platform::Graphics::Point* to,
                                 const Platform::Graphics::Buffer* second,
                                 const Platform::Graphics::Buffer* mask,
                                 const Platform::Graphics::Rect* maskRect) {
  if (canvas_ && to && second && mask && maskRect)
    canvas_->blendMask(*to, *second, *mask, *maskRect);
}

void Player::forward0x20c(int32_t x, int32_t y, int32_t width, int32_t height) {
  // An empty or negative area sends nothing, and the engine is not asked for the page's position.
  if (width < 1 || height < 1) return;
  WebKit::EnginePoint position;
  // The area arrives relative to the page and is sent shifted by the page's position: x 10 on a
  // page at 100 goes out as 110. The position follows separately, so the receiver can undo the
  // shift.
  Engine::pagePosition_slot()(enginePage_, &position);
  if (AurelBridge* b = bridge())
    b->jvmMessage0x20c(peerPageId_,
                       Bridge::BridgeRect{x + position.x, y + position.y, width, height},
                       position.x, position.y);
}

void Player::clearCanvas() {
  if (canvas_) canvas_->clearToWhite();
}
void Player::fillCanvasRect(const Platform::Graphics::Rect* rect, uint8_t red, uint8_t green,
                            uint8_t blue) {
  if (canvas_ && rect) canvas_->fillRect(*rect, red, green, blue);
}

// ---- slots 36 to 50 -----------------------------------------------------------------------

namespace {
// The slot writes its result through the first argument and takes the page second. The fields are
// then copied one by one into the bridge's own rectangle type.
Bridge::BridgeRect rectOfPage(WebKit::EnginePage* page) {
  WebKit::EngineRect r;
  Engine::pageRectangle_slot()(&r, page);
  return Bridge::BridgeRect{r.x, r.y, r.width, r.height};
}
}  // namespace

void Player::forward0x905(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x905(peerPageId_, a, b, c, d, e, f);
  // The rectangle is read after the first message has gone and follows in a second one.
  // forward0x933() uses the other order.
  const Bridge::BridgeRect rect = rectOfPage(enginePage_);
  if (AurelBridge* br = bridge()) br->jvmMessage0x93b(peerPageId_, rect);
}
void Player::forward0x906() {
  if (AurelBridge* b = bridge()) b->jvmMessage0x906(peerPageId_);
}
void Player::forward0x907(int32_t a, int32_t b, const char16_t* text, int32_t length, int32_t c,
                          int32_t d) {
  // The numbers c and d move ahead of the text here, so the order differs from this slot's own
  // parameters.
  if (AurelBridge* br = bridge()) br->jvmMessage0x907(peerPageId_, a, b, c, d, text, length);
}
void Player::forward0x909(int32_t a, int32_t b, int32_t, int32_t, int32_t c, int32_t d,
                          const char16_t* text, int32_t length) {
  // The third and fourth numbers from the engine are not forwarded.
  if (AurelBridge* br = bridge()) br->jvmMessage0x909(peerPageId_, a, b, c, d, text, length);
}
void Player::forward0x90a(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x90a(peerPageId_, value);
}
void Player::forward0x90b(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x90b(peerPageId_, a, b, c, d);
}
void Player::forward0x933(uint8_t flag, int32_t, int32_t) {
  // With the flag set, the page's rectangle goes first, so the receiver has it when the flag
  // arrives. With the flag clear, only the flag is sent.
  if (flag) {
    const Bridge::BridgeRect rect = rectOfPage(enginePage_);
    if (AurelBridge* b = bridge()) b->jvmMessage0x93b(peerPageId_, rect);
  }
  if (AurelBridge* b = bridge()) b->jvmMessage0x933(peerPageId_, flag);
}
void Player::forward0x925(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                          int32_t g, int32_t h) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x925(peerPageId_, a, b, c, d, e, f, g, h);
}
void Player::forward0x904(int32_t a, const char* text, int32_t b, int32_t c) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x904(peerPageId_, a, text, b, c);
}

void Player::requestGeolocationPermission(Platform::GeoTracker* tracker, const char* text) {
  // The cast is unchecked: the tracker must be a GeoTrackerImpl.
  auto* t = static_cast<Platform::GeoTrackerImpl*>(tracker);
  // Marked as pending before the question goes out, so an answer finds the tracker already
  // waiting. Without a tracker the question is still sent, with handle 0.
  if (t) t->setPermissionPending(1);
  if (AurelBridge* b = bridge()) b->jvmMessage0xc08(peerPageId_, t ? t->handle() : 0, text);
}
void Player::cancelGeolocationPermission(Platform::GeoTracker* tracker) {
  // Only the tracker's mark is cleared; the peer gets no message about it.
  if (tracker) static_cast<Platform::GeoTrackerImpl*>(tracker)->setPermissionPending(0);
}

Platform::NetworkStreamFactory* Player::networkStreamFactory() {
  return BrowserConnectionStreamFactory::instance();
}

void Player::forward0x300(const char16_t* text, int32_t length) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x300(peerPageId_, text, length);
}

void Player::startNetworkRequest(Platform::NetworkRequest* request, const char16_t* text,
                                 int32_t length, uint8_t flag) {
  halvern::bridge::DataListWriter w;
  // The order of the writes is the layout of the message: peer page id, flag, text, then the
  // request. A null text is written with length -1.
  w.writeInt32(peerPageId_);
  w.writeInt8(flag);
  w.writeWideString(text ? length : -1, text);
  int list = 0;
  if (request) {
    list = BrowserConnectionStream::writeRequest(*request, w);
  } else {
    // No request: an empty one.
    Platform::NetworkRequest empty;
    list = BrowserConnectionStream::writeRequest(empty, w);
  }
  AurelBridge* b = bridge();
  if (!b) return;
  // writeRequest() returns which form it wrote, so the message number can be chosen only after the
  // whole body is built. The result 1 goes as 0x306, anything else as 0x305.
  if (list == 1)
    b->jvmMessage0x306(w);
  else
    b->jvmMessage0x305(w);
}

void Player::forward0xb00(int32_t a, int32_t b) {
  if (AurelBridge* br = bridge()) br->jvmMessage0xb00(peerPageId_, a, b);
}

// ---- slots 51 to 63 -----------------------------------------------------------------------

void Player::forward0x91f(uint8_t flag, int32_t count, const EngineString* strings,
                          const uint8_t* a, const int32_t* b, const uint8_t* c) {
  // Must stay in scope until the message call returns, since the message is given pointers into
  // it.
  const WideTexts texts(strings, count);
  if (AurelBridge* br = bridge())
    br->jvmMessage0x91f(peerPageId_, flag, texts.count(), texts.get(), a, b, c);
}
void Player::callPageExport753(int32_t count, const uint8_t* bytes) {
  // This slot and the other callPageExport ones go straight back into the engine for the same
  // page; the peer is not involved.
  Engine::slot753_slot()(enginePage_, count, bytes);
}
void Player::callPageExport752(int32_t value) { Engine::slot752_slot()(enginePage_, value); }
void Player::forward0x920(int32_t value, const EngineString* a, const EngineString* b,
                          const EngineString* c, int32_t, int64_t value64) {
  // Each string goes as a pointer and a length, null and -1 for a null string. The unnamed number
  // before value64 is left out.
  if (AurelBridge* br = bridge())
    br->jvmMessage0x920(peerPageId_, value, unitsOf(a), lengthOf(a), unitsOf(b), lengthOf(b),
                        unitsOf(c), lengthOf(c), value64);
}
void Player::callPageExport757(const EngineString* text) {
  Engine::slot757_slot()(enginePage_, text);
}
void Player::forward0x93d(const EngineString* text) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x93d(peerPageId_, unitsOf(text), lengthOf(text));
}
void Player::callPageExport743(const EngineString* text) {
  Engine::slot743_slot()(enginePage_, text);
}

int32_t Player::chooseFiles(uint8_t flag, const EngineString* text, const EngineString* list,
                            int32_t count, Platform::SharedArray<EngineString>* names,
                            int32_t* nameCount) {
  WaitableObject<AurelBridge::ChooseFilesResult> w(playerId());
  beginWait();
  bool sent;
  {
    // The copies are needed only while the message is sent. This inner scope frees them before the
    // wait, which can last as long as the peer takes to answer.
    const WideTexts texts(list, count);
    AurelBridge* b = bridge();
    sent = b && b->jvmMessage0xa0e(peerPageId_, int32_t(w.handle()), flag, unitsOf(text),
                                   lengthOf(text), texts.get(), nullptr, texts.count());
  }
  if (sent) w.wait();
  endWait();
  // On a failed send the caller's names and count are left as they were.
  if (!sent) return 0;
  AurelBridge::ChooseFilesResult& result = w.value();
  if (nameCount) *nameCount = result.count;
  // When both arrays already share one record there is nothing to assign, so the assignment is
  // skipped.
  if (names && names->record() != result.names.record()) *names = result.names;
  return result.result;
}

void Player::forward0xd00(int32_t a, int32_t b, int32_t c, const EngineString* x,
                          const EngineString* y, int32_t count, const char* text) {
  // Both lists are read with the same count, so their texts pair up by index. The count sent is
  // that of xs, which is 0 when x is null.
  const WideTexts xs(x, count), ys(y, count);
  if (AurelBridge* br = bridge())
    br->jvmMessage0xd00(peerPageId_, a, b, c, xs.count(), xs.get(), ys.get(), text);
}
void Player::forward0xd02(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  if (AurelBridge* br = bridge()) br->jvmMessage0xd02(peerPageId_, a, b, c, d, e);
}
void Player::forward0xd03(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0xd03(peerPageId_, value);
}
void Player::forward0xd05(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0xd05(peerPageId_, value);
}
void Player::forward0xd06(int32_t value) {
  if (AurelBridge* b = bridge()) b->jvmMessage0xd06(peerPageId_, value);
}

// ---- slots 64 to 78 -----------------------------------------------------------------------

double Player::queryPeer0xd09(int32_t value, int32_t, int32_t) {
  AurelBridge* b = bridge();
  if (!b) return 0.0;
  int64_t answer = 0;
  // There is no waitable in this slot: the request call itself returns the answer. The count is
  // still raised around it, so a dispose during the call cannot delete the Player under it.
  beginWait();
  // The answer is used only when the call reports success: 1500 then gives 1.5, and a failed
  // request gives 0.0.
  const bool answered = b->jvmRequest0xd09(peerPageId_, value, uint32_t(playerId()), &answer);
  endWait();
  // Milliseconds as seconds, in double precision.
  return answered ? double(answer) / 1000.0 : 0.0;
}

void Player::forward0xd0a(int32_t a, double b) {
  // Fractions are dropped, so 1234.9 is sent as 1234, and a NaN is sent as 0.
  if (AurelBridge* br = bridge()) br->jvmMessage0xd0a(peerPageId_, a, truncated<int64_t>(b));
}
void Player::forward0xd0bFloat(int32_t a, double b) {
  // Shares its message with forward0xd0b(), whose value has 32 bits, so a larger double is
  // clamped: 3e9 is sent as 2147483647.
  if (AurelBridge* br = bridge()) br->jvmMessage0xd0b(peerPageId_, a, truncated<int32_t>(b));
}
void Player::forward0xd0b(int32_t a, int32_t b) {
  if (AurelBridge* br = bridge()) br->jvmMessage0xd0b(peerPageId_, a, b);
}

WebKit::EnginePage* Player::requestNewPage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  WaitableObject<int> w(playerId());
  AurelBridge* br = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  const bool sent = br && br->jvmMessage0xa00(peerPageId_, int32_t(w.handle()), a, b, c, d, e);
  if (sent) w.wait();
  endWait();
  if (!sent) return nullptr;
  // The answer is a Player's own id, not a peer page id, and is looked up only when the wait was
  // signalled. An id that find() does not know gives null, and so no page.
  Player* other = w.signalled() ? find(w.value()) : nullptr;
  return other ? other->enginePage() : nullptr;
}

void Player::forward0xa02() {
  if (AurelBridge* b = bridge()) b->jvmMessage0xa02(peerPageId_);
}

uint64_t Player::chooseStorageQuota(const char16_t* text, int32_t, uint64_t, uint64_t first,
                                    uint64_t second, uint64_t third) {
  // The additions saturate, so huge sizes end up above the quota instead of wrapping round to a
  // small total.
  const uint64_t total = plus(plus(first, second), third);
  if (total > totalQuota_) {
    const uint64_t unit = kTotalQuota;
    // Rounds the total up to whole units: two units and one byte give 3, so three units are
    // requested. An exact multiple stays as it is, and the next line saturates a product that
    // would overflow.
    const uint64_t units = total / unit + (total % unit ? 1 : 0);
    const uint64_t requested = units > UINT64_MAX / unit ? UINT64_MAX : units * unit;
    WaitableObject<long long> w(playerId());
    AurelBridge* b = bridge();
    beginWait();
    const bool sent = b && b->jvmMessage0x1001(peerPageId_, int32_t(w.handle()), text,
                                               int64_t(first), int64_t(second), int64_t(requested));
    if (sent) w.wait();
    endWait();
    // A nonzero answer is the new quota as it stands. An answer of 0 is treated like a failed send
    // and falls through to the room that is left.
    if (sent && w.value() != 0) return uint64_t(w.value());
    // The quota less the first size plus the second, never below 0.
    const uint64_t room = plus(totalQuota_, second);
    // With a total quota of 100, a first size of 30 and a second of 20, this gives 90. With a
    // first size of 130 the room of 120 is too small, and the result is 0.
    return room > first ? room - first : 0;
  }
  // From here on everything fits in the total quota and the peer is not asked. The first size
  // counts against the total but is not part of the result.
  const uint64_t rest = plus(second, third);
  if (rest >= defaultQuota_) return rest;
  // A small need is raised to the default if that still fits beside the first size. With total
  // 100, default 20 and a need of 10, a first size of 30 gives 20, but 85 gives 10, because 105
  // would exceed the total.
  if (plus(defaultQuota_, first) <= totalQuota_) return defaultQuota_;
  return rest;
}

void Player::forward0x303(const char* a, const char* b, const char* c) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x303(peerPageId_, a, b, c);
}
void Player::forward0x30c(const char* text) {
  if (AurelBridge* b = bridge()) b->jvmMessage0x30c(peerPageId_, text);
}
void Player::forward0x30e(const char* a, const char* b) {
  if (AurelBridge* br = bridge()) br->jvmMessage0x30e(peerPageId_, a, b);
}

void Player::queryPeerText0x308(int32_t value, const char* a, const char* b, EngineString* result) {
  if (!result) return;
  // Set before the other checks, so each early return below leaves a valid null string.
  result->impl = nullptr;  // the null engine string
  // Values of 1000 and above are not put to the peer.
  if (value >= 1000) return;
  WaitableObject<std::u16string> w(playerId());
  AurelBridge* br = bridge();
  // The wait counts from before the question goes: a dispose meanwhile
  // holds the Player until this slot has returned.
  beginWait();
  const bool sent = br && br->jvmMessage0x308(peerPageId_, int32_t(w.handle()), value, a, b);
  if (sent) w.wait();
  endWait();
  if (!sent) return;
  EngineString made{nullptr};
  // The length is passed explicitly, so a zero inside the answer does not end the text.
  Engine::stringFromUtf16_slot()(&made, w.value().data(), int32_t(w.value().size()));
  Engine::stringCopy_slot()(result, &made);
  // The local string is made, copied and destroyed through explicit engine calls; without this one
  // its contents would not be released here.
  Engine::stringDestroy_slot()(&made);
}

void Player::engineActivityBegins() {
  group_->enterBusy();
  // A timer left running could destroy the Player while the engine is at work on its page, so a
  // pending disposal is put off.
  if (disposePending_) disposeTimer_.stop();
}

void Player::engineActivityEnds() {
  // Destruction is left to the timer, because the engine is still inside this call. If a slot is
  // waiting when the timer fires, disposeTimerFired() does nothing, and endWait() starts it again.
  if (disposePending_) disposeTimer_.start(0);
  group_->leaveBusy();
}

void Player::forward0x30a(const EngineString* list, int32_t count) {
  const WideTexts texts(list, count);
  // A null list is sent as a null pointer with count 0, an empty list as a valid pointer with
  // count 0.
  if (AurelBridge* b = bridge()) b->jvmMessage0x30a(peerPageId_, texts.get(), texts.count());
}
void Player::forward0x30b() {
  if (AurelBridge* b = bridge()) b->jvmMessage0x30b(peerPageId_);
}

}  // namespace Aurel::Runtime
