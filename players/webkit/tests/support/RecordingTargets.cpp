// A recording implementation of the player's targets, for the page
// bridge's tests.
#include "support/RecordingTargets.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "webkit/Activation.h"
#include "webkit/BackoffTimer.h"
#include "webkit/DeviceInfo.h"
#include "webkit/PendingStreamRead.h"
#include "webkit/WebStorage.h"

namespace recording {
namespace {

// Guards g_lines alone. The answers, the page hooks and g_reads are used without it, so a test
// must not change them while another thread runs a target.
std::mutex g_lock;
std::vector<std::string> g_lines;
// The targets read these values at the moment they are called, so a test sets them before it sends
// the message. reset assigns over the object instead of replacing it, so a reference from
// answers() stays valid.
Answers* g_answers = new Answers;
// While no factory is set, a new Player has a null engine page. The two hooks are set as a pair,
// and reset leaves them in place.
Aurel::WebKit::EnginePage* (*g_pageFactory)() = nullptr;
void (*g_pageDestroy)(Aurel::WebKit::EnginePage*) = nullptr;
// Owns its reads by handle: addPendingRead creates them, and finish, destroy or reset deletes
// them.
std::map<int32_t, Aurel::Runtime::PendingStreamRead*> g_reads;

// The quotes keep an empty string, written as "", apart from a null pointer, written as null.
std::string text(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
// Each unit of 0x80 or above becomes one '?', so a character stored as a surrogate pair shows as
// two. Reading stops at the first zero unit.
std::string text(const char16_t* s) {
  if (!s) return "null";
  std::string out = "\"";
  for (; *s; ++s) out += *s < 0x80 ? char(*s) : '?';
  return out + "\"";
}
// %g keeps six significant digits: 1.5 stays "1.5" and 0.1234567 becomes "0.123457". Expected
// lines have to be written in that rounded form.
std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// Builds the argument part of a line, with one space before each value: 7, then u"a", then true
// gives ` 7 "a" true`. The overloads decide the format by the exact type. Without the char16_t
// pointer overload such a pointer would convert to bool and print as true.
struct Args {
  std::string s;
  Args& operator<<(const char* v) { return add(text(v)); }
  Args& operator<<(const char16_t* v) { return add(text(v)); }
  Args& operator<<(int32_t v) { return add(std::to_string(v)); }
  Args& operator<<(int64_t v) { return add(std::to_string(v)); }
  Args& operator<<(uint64_t v) { return add(std::to_string(v)); }
  // Widened so that the byte is written as a number and not as a character.
  Args& operator<<(uint8_t v) { return add(std::to_string(unsigned(v))); }
  Args& operator<<(int16_t v) { return add(std::to_string(v)); }
  // The code is written in decimal despite the prefix: 'A' gives u+65, not u+41.
  Args& operator<<(char16_t v) { return add("u+" + std::to_string(unsigned(v))); }
  Args& operator<<(bool v) { return add(v ? "true" : "false"); }
  Args& operator<<(double v) { return add(number(v)); }
  Args& add(const std::string& v) {
    s += " " + v;
    return *this;
  }
};

}  // namespace

// The swap empties the list under the lock, so a line recorded by another thread lands either in
// this result or in the next one.
std::vector<std::string> take() {
  std::lock_guard<std::mutex> g(g_lock);
  std::vector<std::string> out;
  out.swap(g_lines);
  return out;
}
void record(const std::string& line) {
  std::lock_guard<std::mutex> g(g_lock);
  g_lines.push_back(line);
}
Answers& answers() { return *g_answers; }
void setPageFactory(Aurel::WebKit::EnginePage* (*make)(), void (*destroy)(Aurel::WebKit::EnginePage*)) {
  g_pageFactory = make;
  g_pageDestroy = destroy;
}

void addPendingRead(int32_t handle) { g_reads[handle] = new Aurel::Runtime::PendingStreamRead; }
bool pendingReadAlive(int32_t handle) { return g_reads.count(handle) != 0; }

}  // namespace recording

// ---- the targets ----------------------------------------------------------------------

namespace {
using recording::Args;
// Lines about a Player start with its id: stopLoading on Player 3 gives "3.stopLoading". It reads
// the Player, so it has to run before the Player is deleted.
void rec(const Aurel::Runtime::Player* p, const char* op, const Args& a = {}) {
  recording::record(std::to_string(p->playerId()) + "." + op + a.s);
}
// For targets that belong to no Player, or run before one exists: the line starts with the
// operation itself.
void rec(const char* op, const Args& a = {}) { recording::record(std::string(op) + a.s); }
// Searches by pointer because the read object is not asked for its handle. Gives 0 for a read that
// is not in the map.
int32_t readHandleOf(const Aurel::Runtime::PendingStreamRead* r) {
  for (auto& [h, p] : recording::g_reads)
    if (p == r) return h;
  return 0;
}
// Deletes the read and its entry, then returns at once, since the erase has made the iterator
// invalid. A pointer that is not in the map is ignored.
void dropRead(const Aurel::Runtime::PendingStreamRead* r) {
  for (auto it = recording::g_reads.begin(); it != recording::g_reads.end(); ++it)
    if (it->second == r) {
      delete it->second;
      recording::g_reads.erase(it);
      return;
    }
}
}  // namespace

// The handles are gathered first, so that no Player is disposed while forEach is still walking the
// registry. Each dispose records a line, so take comes last to throw those lines away and the next
// test starts with an empty list.
void recording::reset() {
  std::vector<uint32_t> handles;
  Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t h, Aurel::Runtime::Player*) { handles.push_back(h); });
  for (uint32_t h : handles)
    if (Aurel::Runtime::Player* p = Aurel::Runtime::Player::find(int32_t(h))) p->dispose();
  for (auto& [h, r] : g_reads) delete r;
  g_reads.clear();
  *g_answers = Answers();
  take();
}

namespace Aurel::Platform {
void setActive(uint8_t flag) { rec("setActive", Args() << flag); }
// Fixed at 1 whatever setActive was given; a test sees the change in the recorded line and not
// here. isAwake below works the same way.
uint8_t isActive() { return 1; }
void setAwake(uint8_t flag) { rec("setAwake", Args() << flag); }
uint8_t isAwake() { return 1; }
}  // namespace Aurel::Platform

namespace Aurel::Runtime {

ndk::rt::String webStorageRoot() {
  const std::string& r = recording::answers().storageRoot;
  return ndk::rt::String(r.data(), r.size());
}
int32_t webStorageMedium() { return 1; }
void storageMediumChanged(int32_t medium, int32_t flag) { rec("storageMediumChanged", Args() << medium << flag); }

// The texts come with lengths, while Args reads up to a zero unit, so each is first copied into a
// terminated string of exactly that length.
void DeviceInfo::update(const char16_t* key, int32_t keyLength, const char16_t* value, int32_t valueLength) {
  rec("deviceInfo", Args() << std::u16string(key, size_t(keyLength)).c_str()
                           << std::u16string(value, size_t(valueLength)).c_str());
}

// All names share one static group, so the name appears in the "backoff" line alone. The
// backoff.setAwake and backoff.setActive lines that follow have to be matched to it by their
// order.
BackoffTimer* BackoffTimer::registry(const char* name) {
  static BackoffTimer group;
  rec("backoff", Args() << name);
  return &group;
}
void BackoffTimer::setAwake(uint8_t flag) { rec("backoff.setAwake", Args() << flag); }
void BackoffTimer::setActive(uint8_t flag) { rec("backoff.setActive", Args() << flag); }

PendingStreamRead* PendingStreamRead::find(int32_t handle) {
  auto it = recording::g_reads.find(handle);
  return it == recording::g_reads.end() ? nullptr : it->second;
}
void PendingStreamRead::step() { rec("read.step", Args() << readHandleOf(this)); }
// The handle is looked up and recorded before dropRead, which deletes this object; nothing may
// touch a member after that call. Finishing handle 3 with status 1 gives "read.finish 3 1".
void PendingStreamRead::finish(uint8_t status) {
  rec("read.finish", Args() << readHandleOf(this) << status);
  dropRead(this);
}
// Ends like finish: record first, then delete. The read is gone when this returns, so
// pendingReadAlive is false for its handle.
void PendingStreamRead::destroy() {
  rec("read.destroy", Args() << readHandleOf(this));
  dropRead(this);
}
// Both texts and the handle come from the answers. The handle is not entered in g_reads here; a
// test that wants find to succeed calls addPendingRead itself.
int32_t startPendingStreamRead(Player* p, const char** text1, const char** text2) {
  rec(p, "startPendingStreamRead");
  *text1 = recording::answers().readText1;
  *text2 = recording::answers().readText2;
  return recording::answers().readHandle;
}

// Recorded before the failure check, so a refused creation leaves a line too. The line has no id
// in front because none has been given yet: `create 7 "news" 480 360`.
Player* Player::create(int32_t peerPageId, const char* name, int32_t width, int32_t height) {
  rec("create", Args() << peerPageId << name << width << height);
  if (recording::answers().createFails) return nullptr;
  return new Player(peerPageId, name, width, height);
}
// Enters itself in the registry, which gives the handle the rest of the bridge finds it by. Name
// and size are not kept; the "create" line is where a test checks them.
Player::Player(int32_t peerPageId, const char*, int32_t, int32_t) : peerPageId_(peerPageId) {
  handle_ = Registry::instance().add(this);
  enginePage_ = recording::g_pageFactory ? recording::g_pageFactory() : nullptr;
}
// The destroy hook gets whatever enginePage_ holds, so it has to accept null when no factory was
// set.
Player::~Player() {
  if (recording::g_pageDestroy) recording::g_pageDestroy(enginePage_);
}
// Differs for each id, so a test can tell whose offset was sent: id 3 gives 48.
int32_t Player::canvasHeaderOffset() const { return 16 * int32_t(playerId()); }
const char* Player::canvasSemaphoreName() { return "/sys/sem/canvas1-2"; }
// The Player is deleted at once, with no wait for a busy page. A caller must not use the pointer
// afterwards, and the line is recorded while the id can still be read.
void Player::dispose() {
  rec(this, "dispose");
  delete this;
}
// The hook runs inside the call and after the line is recorded, so whatever it records follows the
// load line.
void Player::load(const char* a, const char* b, int32_t v) {
  rec(this, "load", Args() << a << b << v);
  if (recording::answers().onLoad) recording::answers().onLoad();
}
// Writes the byte count and the list count, then the list's items, then the first data byte, or -1
// when there is none. With data {9, 8} and the list {"x"} the part after v reads ` 2 1 "x" 9`,
// followed by bf. A null list still shows its count but no items.
void Player::loadExtended(const char* a, const char* b, const char* c, int32_t v, const uint8_t* data, int32_t n,
                          const char* const* list, int32_t listCount, int32_t bf) {
  Args args;
  args << a << b << c << v << n << listCount;
  for (int32_t i = 0; list && i < listCount; ++i) args << list[i];
  args << (data && n > 0 ? int32_t(data[0]) : -1) << bf;
  rec(this, "loadExtended", args);
}
void Player::stopLoading() { rec(this, "stopLoading"); }
void Player::engineVersion(int32_t* a, int32_t* b) {
  rec(this, "engineVersion");
  *a = recording::answers().version1;
  *b = recording::answers().version2;
}
void Player::onDisplay() { rec(this, "onDisplay"); }
void Player::onUndisplay() { rec(this, "onUndisplay"); }
void Player::onMouseMove(int32_t x, int32_t y, int32_t a, int32_t b) { rec(this, "onMouseMove", Args() << x << y << a << b); }
void Player::onMousePressed(int32_t x, int32_t y, int32_t a, int32_t b) {
  rec(this, "onMousePressed", Args() << x << y << a << b);
}
void Player::onMouseReleased(int32_t x, int32_t y, int32_t a, int32_t b) {
  rec(this, "onMouseReleased", Args() << x << y << a << b);
}
void Player::onMouseAborted() { rec(this, "onMouseAborted"); }
void Player::onNavigationMoveEvent(char16_t c, bool shift, bool alt) {
  rec(this, "onNavigationMoveEvent", Args() << c << shift << alt);
}
// The hook, when set, runs after the line is recorded and its result replaces the fixed keyboard
// answer.
int32_t Player::onKeyboardEvent(int32_t type, char16_t c, bool flag) {
  rec(this, "onKeyboardEvent", Args() << type << c << flag);
  if (recording::answers().onKeyboard) return recording::answers().onKeyboard();
  return recording::answers().keyboard;
}
// The ten values are written in the order of the parameters, so two swapped in dispatch show up as
// a different line.
int32_t Player::onTouchEvent(int16_t t1, int16_t x1, int16_t y1, int16_t px, int16_t py, int16_t t2, int16_t x2,
                             int16_t y2, int16_t e1, int16_t e2) {
  rec(this, "onTouchEvent", Args() << t1 << x1 << y1 << px << py << t2 << x2 << y2 << e1 << e2);
  return recording::answers().touch;
}
void Player::onTouchCancel() { rec(this, "onTouchCancel"); }
void Player::onTouchCancelAndClearFocusedNode() { rec(this, "onTouchCancelAndClearFocusedNode"); }
void Player::onInputLocaleChanged(int32_t v) { rec(this, "onInputLocaleChanged", Args() << v); }
void Player::useFixedLayout() { rec(this, "useFixedLayout"); }
void Player::attachDebugger() { rec(this, "attachDebugger"); }
// The result is a constant, as for the debugger commands below that return 0; the recorded line is
// what tells a test that the call arrived.
int32_t Player::detachDebugger() {
  rec(this, "detachDebugger");
  return 0;
}
void Player::setFilteringOff(int32_t v) { rec(this, "setFilteringOff", Args() << v); }
int32_t Player::debuggerCommand0x703(uint8_t v) {
  rec(this, "debuggerCommand0x703", Args() << v);
  return 0;
}
void Player::debuggerCommand0x704(const char16_t* t, int32_t v) { rec(this, "debuggerCommand0x704", Args() << t << v); }
void Player::debuggerCommand0x705(const char16_t* t, int32_t v) { rec(this, "debuggerCommand0x705", Args() << t << v); }
int32_t Player::debuggerCommand0x706() {
  rec(this, "debuggerCommand0x706");
  return 0;
}
int32_t Player::debuggerCommand0x707() {
  rec(this, "debuggerCommand0x707");
  return 0;
}
int32_t Player::debuggerCommand0x708() {
  rec(this, "debuggerCommand0x708");
  return 0;
}
int32_t Player::debuggerCommand0x709() {
  rec(this, "debuggerCommand0x709");
  return 0;
}
int32_t Player::debuggerCommand0x70a() {
  rec(this, "debuggerCommand0x70a");
  return 0;
}
void Player::sendResourceList() { rec(this, "sendResourceList"); }
void Player::replaceResourceBody(int32_t id, const char* t) { rec(this, "replaceResourceBody", Args() << id << t); }
// Debug filtering reads as off and the stream debugger as absent, whatever setFilteringOff was
// given.
int32_t Player::isDebugFilteringNeeded() const { return 0; }
Platform::HttpStreamDebugger* Player::httpStreamDebugger() const { return nullptr; }
void Player::onViewportChanged(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t f) {
  rec(this, "onViewportChanged", Args() << x << y << w << h << f);
}
void Player::command0x908(int32_t a, int32_t b, int32_t c, int32_t d) { rec(this, "command0x908", Args() << a << b << c << d); }
void Player::setInputCaretPosition(int32_t a, int32_t b, int32_t c) {
  rec(this, "setInputCaretPosition", Args() << a << b << c);
}
int32_t Player::command0x90d(int32_t v) {
  rec(this, "command0x90d", Args() << v);
  return recording::answers().command0x90d;
}
void Player::selectionCopyRequest() { rec(this, "selectionCopyRequest"); }
void Player::selectionCancelled() { rec(this, "selectionCancelled"); }
// The factor goes through %g and the last flag is a number, not true or false: "zoom 10 20 1.5 1"
// after the id.
int32_t Player::zoom(int32_t x, int32_t y, double f, uint8_t fin) {
  rec(this, "zoom", Args() << x << y << f << fin);
  return 0;
}
int32_t Player::blockZoom(int32_t x, int32_t y) {
  rec(this, "blockZoom", Args() << x << y);
  return 0;
}
int32_t Player::clickZoom(int32_t x, int32_t y) {
  rec(this, "clickZoom", Args() << x << y);
  return 0;
}
void Player::onScreenRotated(int32_t w, int32_t h, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  rec(this, "onScreenRotated", Args() << w << h << a << b << c << d << e << f);
}
void Player::setScreenOrientation(int32_t v) { rec(this, "setScreenOrientation", Args() << v); }
void Player::onZoomToFitWidthChanged(int32_t v) { rec(this, "onZoomToFitWidthChanged", Args() << v); }
// Reads through the pointer without a check, so the dispatcher has to pass a real point.
void Player::selectAtPoint(const EnginePoint* p) { rec(this, "selectAtPoint", Args() << p->x << p->y); }
void Player::command0x924(EnginePoint a, EnginePoint b) { rec(this, "command0x924", Args() << a.x << a.y << b.x << b.y); }
// Takes 17 bytes, four 32-bit values and one byte, and leaves the rest of the record unread. The
// reads are separate statements because their order is the order of the bytes.
void Player::applyAttributedText(halvern::bridge::DataListReader& r) {
  // What the record's first values are: the rectangle, the form.
  Args args;
  for (int i = 0; i < 4; ++i) args << r.readInt32();
  args << r.readInt8();
  rec(this, "applyAttributedText", args);
}
int32_t Player::command0x928(int32_t s, int32_t v) {
  rec(this, "command0x928", Args() << s << v);
  return recording::answers().command0x928;
}
void Player::pageRectangle(Bridge::BridgeRect* out) {
  rec(this, "pageRectangle");
  *out = recording::answers().pageRectangle;
}
void Player::getCaretRenderLocation(int32_t a, int32_t b) { rec(this, "getCaretRenderLocation", Args() << a << b); }
// Appends one entry for each answer and does not clear `out`. The entry is moved into the vector,
// so the engine string it holds is handed over and not duplicated.
void Player::command0x92c(std::vector<NumberedEngineString>* out) {
  rec(this, "command0x92c");
  for (auto& [n, t] : recording::answers().list0x92c) {
    NumberedEngineString e;
    e.number = n;
    e.text = WebKit::ScopedEngineString(t.data(), int32_t(t.size()));
    out->push_back(std::move(e));
  }
}
void Player::setVirtualViewportSize(int32_t w, int32_t h) { rec(this, "setVirtualViewportSize", Args() << w << h); }
void Player::setResetVirtualViewportSizeOnCommitted(bool f) {
  rec(this, "setResetVirtualViewportSizeOnCommitted", Args() << f);
}
// An overload of the static Player::find that takes a handle; the argument's type chooses between
// looking up a Player and searching for text.
int32_t Player::find(const char16_t* t) {
  rec(this, "find", Args() << t);
  return recording::answers().find;
}
void Player::setPlatformScreenSize(int32_t w, int32_t h) { rec(this, "setPlatformScreenSize", Args() << w << h); }
void Player::setDefaultLayoutSize(int32_t w, int32_t h) { rec(this, "setDefaultLayoutSize", Args() << w << h); }
void Player::command0x937(int32_t v) { rec(this, "command0x937", Args() << v); }
void Player::setApplicationViewSize(int32_t w, int32_t h) { rec(this, "setApplicationViewSize", Args() << w << h); }
void Player::command0x939() { rec(this, "command0x939"); }
void Player::command0x93c(int32_t v) { rec(this, "command0x93c", Args() << v); }
// When the answers hold no entries it returns false and leaves `out` as it was, so the caller must
// check the result first.
bool Player::collectEntries(CollectedEntries* out) {
  rec(this, "collectEntries");
  if (!recording::answers().entries) return false;
  *out = recording::answers().collected;
  return true;
}
void Player::command0xd07(int32_t v) { rec(this, "command0xd07", Args() << v); }
void Player::command0xd08() { rec(this, "command0xd08"); }
void Player::command0xd0d(int32_t a, int32_t b) { rec(this, "command0xd0d", Args() << a << b); }
void Player::command0xd0e(int32_t a, int32_t b) { rec(this, "command0xd0e", Args() << a << b); }
// The 64-bit overload writes the time in full, so a value cut to 32 bits on the way here shows in
// the line.
void Player::command0xd0f(int32_t v, int64_t ms) { rec(this, "command0xd0f", Args() << v << ms); }
void Player::setStorageQuotas(uint64_t t, uint64_t d) { rec(this, "setStorageQuotas", Args() << t << d); }
// Shows the count and the first byte as a sample: bytes {5, 6, 7} give "3 5", and an empty or null
// block gives -1 as the last value.
void Player::callPageExport753(int32_t n, const uint8_t* b) {
  rec(this, "callPageExport753", Args() << n << (b && n > 0 ? int32_t(b[0]) : -1));
}
void Player::callPageExport752(int32_t v) { rec(this, "callPageExport752", Args() << v); }
namespace {
// Goes through the engine's entry slots, so they must be filled before a test reaches it. The
// length is passed on, so the units need no terminator. A null character pointer becomes an empty
// string and is recorded as "" and not as null.
std::u16string engineText(const WebKit::EngineString* s) {
  const char16_t* units = WebKit::Engine::stringCharacters_slot()(s);
  return units ? std::u16string(units, size_t(WebKit::Engine::stringLength_slot()(s))) : std::u16string();
}
}  // namespace
void Player::callPageExport757(const WebKit::EngineString* s) {
  rec(this, "callPageExport757", Args() << engineText(s).c_str());
}
void Player::callPageExport743(const WebKit::EngineString* s) {
  rec(this, "callPageExport743", Args() << engineText(s).c_str());
}

}  // namespace Aurel::Runtime
