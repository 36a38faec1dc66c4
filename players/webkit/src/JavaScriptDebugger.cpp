// The page's JavaScript debugger, its resource manager and the Player's
// debugger commands.
#include "webkit/JavaScriptDebugger.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "webkit/AurelBridge.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;

// The managers with queued deliveries, and every manager alive (a delivery
// may end a debugger and its manager).
std::vector<JavaScriptResourceManager*>& pending() {
  // Holds a manager at most once, however many deliveries it has queued. The list is never
  // deleted, so a manager destroyed late can still take itself out.
  static auto* list = new std::vector<JavaScriptResourceManager*>;
  return *list;
}
// Entered by the constructor and left by the destructor, so a pointer can be tested here before it
// is followed.
std::set<JavaScriptResourceManager*>& live() {
  static auto* set = new std::set<JavaScriptResourceManager*>;
  return *set;
}

// Length in 16-bit units without the terminating zero; a surrogate pair counts as two and null as
// 0.
int32_t unitsOf(const char16_t* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

}  // namespace

// ---- the resource manager ---------------------------------------------------------------

JavaScriptResourceManager::JavaScriptResourceManager() { live().insert(this); }

// The responses are owned and deleted here, the listeners are not. Leaving the pending list is not
// enough when deliverAll() is already running on its own copy of it; leaving the live set is what
// makes that loop skip this manager.
JavaScriptResourceManager::~JavaScriptResourceManager() {
  for (auto& [id, response] : responses_) delete response;
  auto& p = pending();
  p.erase(std::remove(p.begin(), p.end(), this), p.end());
  live().erase(this);
}

// Null for an unknown id, which the event methods below take as a reason to ignore the event.
Platform::BufferedResponse* JavaScriptResourceManager::response(int32_t id) {
  auto it = responses_.find(id);
  return it == responses_.end() ? nullptr : it->second;
}

// The reset comes before the setters, so that it cannot undo the state, status and text of the new
// response.
void JavaScriptResourceManager::responseStarted(int32_t id, int32_t status,
                                                const char* statusText) {
  Platform::BufferedResponse* r = response(id);
  if (!r) return;
  r->reset();
  r->setState(Platform::BufferedResponse::kStarted);
  r->setStatus(status);
  if (statusText) r->setStatusText(statusText);
}

void JavaScriptResourceManager::addHeader(int32_t id, const char* name, const char* value) {
  if (Platform::BufferedResponse* r = response(id)) r->addHeader(name, value);
}

void JavaScriptResourceManager::appendData(int32_t id, const uint8_t* bytes, int32_t length) {
  if (Platform::BufferedResponse* r = response(id)) r->appendChunk(bytes, length);
}

void JavaScriptResourceManager::finished(int32_t id) {
  if (Platform::BufferedResponse* r = response(id))
    r->setState(Platform::BufferedResponse::kFinished);
}

// One URL keeps one id: asking for a, b and a again gives n, n+1 and n. A later request for the
// same URL therefore finds the response already kept, with a body the debugger may have replaced.
// Null counts as the empty URL.
int32_t JavaScriptResourceManager::findOrCreate(const char* url) {
  const char* u = url ? url : "";
  for (auto& [id, response] : responses_)
    if (response->urlText() == u) return id;
  const int32_t id = nextId_++;
  auto* r = new Platform::BufferedResponse;
  r->setUrlText(u);
  responses_.emplace(id, r);
  return id;
}

int32_t JavaScriptResourceManager::hasContent(int32_t id) {
  Platform::BufferedResponse* r = response(id);
  return r && r->hasContent() ? 1 : 0;
}

// One listener per stream; a second replaces the first and null removes it. It is not owned, so it
// has to stay valid while it is registered.
void JavaScriptResourceManager::setListener(int32_t id, Platform::IStreamListener* listener) {
  if (listener)
    listeners_[id] = listener;
  else
    listeners_.erase(id);
}

// Calls no listener itself; the id waits for the next deliverAll(). The result is 1 when queued
// and 0 when there is no content or no listener yet, so the listener must be set first.
int32_t JavaScriptResourceManager::queueDelivery(int32_t id) {
  if (!hasContent(id) || !listeners_.count(id)) return 0;
  queue_.push_back(id);
  auto& p = pending();
  if (std::find(p.begin(), p.end(), this) == p.end()) p.push_back(this);
  return 1;
}

// Plays a kept response to its listener in the order of a network load: status, headers, data,
// done. Content and listener are tested again because either may have changed since the id was
// queued. The result is 0 in both cases.
int32_t JavaScriptResourceManager::deliver(int32_t id) {
  Platform::BufferedResponse* r = response(id);
  auto it = listeners_.find(id);
  if (!r || !r->hasContent() || it == listeners_.end()) return 0;
  // The pointer is copied out of the map, so a listener that unregisters itself in a callback does
  // not leave this method with a dead iterator.
  Platform::IStreamListener* listener = it->second;
  listener->notifyStatus(r->status(), r->statusText());
  for (size_t i = 0; const Platform::BufferedResponse::Header* h = r->headerAt(i); ++i)
    listener->notifyHeader(h->name.c_str(), h->value.c_str());
  // Each chunk with its length: a binary body arrives whole.
  for (const ndk::rt::String& chunk : r->chunks())
    listener->notifyData(reinterpret_cast<const uint8_t*>(chunk.data()), int32_t(chunk.size()));
  listener->notifyDone();
  return 0;
}

// Works only while the id is still queued. The listener then gets its done call without status or
// data, and the result is 1. Once deliverAll() has taken the queue, the result is 0 and nothing is
// called.
int32_t JavaScriptResourceManager::cancelDelivery(int32_t id) {
  auto q = std::find(queue_.begin(), queue_.end(), id);
  if (q == queue_.end()) return 0;
  // Erased before the listener is called, since a callback that queues again could invalidate the
  // iterator.
  queue_.erase(q);
  auto it = listeners_.find(id);
  if (it != listeners_.end()) it->second->notifyDone();
  return 1;
}

// Works on a swapped-out list, so a delivery queued by a listener goes into the emptied one and
// waits for the next call. That keeps the loop finite and its iterators valid.
void JavaScriptResourceManager::deliverAll() {
  std::vector<JavaScriptResourceManager*> managers;
  managers.swap(pending());
  for (JavaScriptResourceManager* m : managers) {
    // A manager that went while an earlier delivery ran is skipped.
    if (!live().count(m)) continue;
    // The queue is swapped out for the same reason; the ids are also local, so they survive the
    // manager.
    std::vector<int32_t> ids;
    ids.swap(m->queue_);
    for (int32_t id : ids) {
      // Checked before each id, since the delivery before it may have deleted the manager.
      if (!live().count(m)) break;
      m->deliver(id);
    }
  }
}

void deliverAll() { JavaScriptResourceManager::deliverAll(); }

// ---- the debugger ----------------------------------------------------------------------------

PlayerJavaScriptDebugger::PlayerJavaScriptDebugger(Player* player)
    : player_(player), resources_(new JavaScriptResourceManager) {}

PlayerJavaScriptDebugger::~PlayerJavaScriptDebugger() { delete resources_; }

// Events carry the id of the player they concern; those of other players are ignored by the
// callers of this test.
bool PlayerJavaScriptDebugger::mine(int32_t playerId) const {
  return player_ && player_->playerId() == playerId;
}

// The four stream events return 0 whether or not they were for this player. Only the interception
// calls further down give a meaningful result.
int32_t PlayerJavaScriptDebugger::statusEvent(int32_t playerId, int32_t streamId, int32_t status,
                                              const char* message) {
  if (mine(playerId)) resources_->responseStarted(streamId, status, message);
  return 0;
}

int32_t PlayerJavaScriptDebugger::headerEvent(int32_t playerId, int32_t streamId, const char* name,
                                              const char* value) {
  if (mine(playerId)) resources_->addHeader(streamId, name, value);
  return 0;
}

int32_t PlayerJavaScriptDebugger::dataEvent(int32_t playerId, int32_t streamId, const uint8_t* data,
                                            int32_t length) {
  if (!mine(playerId)) return 0;
  // Remembered until the next debuggerEvent0x713 with filtering on, which uses it up.
  dataSeen_ = 1;
  resources_->appendData(streamId, data, length);
  return 0;
}

// The response is marked finished before the peer is told, and the message is sent only for a
// stream whose response is known.
int32_t PlayerJavaScriptDebugger::doneEvent(int32_t playerId, int32_t streamId) {
  if (!mine(playerId)) return 0;
  resources_->finished(streamId);
  if (Platform::BufferedResponse* r = resources_->response(streamId))
    if (Bridge::AurelBridge* b = Bridge::pageBridge())
      b->jvmMessage0x711(player_->peerPageId(), streamId, r->urlText().c_str());
  return 0;
}

// The id returned here is the stream id under which the later events find their response.
int32_t PlayerJavaScriptDebugger::streamStarted(const char* url) {
  return resources_->findOrCreate(url);
}

// Non-zero means a kept response can stand in for the load. The listener is then attached before
// openIntercepted(), which refuses a stream without one.
int32_t PlayerJavaScriptDebugger::intercept(int32_t playerId, int32_t streamId) {
  return mine(playerId) ? resources_->hasContent(streamId) : 0;
}

int32_t PlayerJavaScriptDebugger::attachListener(int32_t playerId, int32_t streamId,
                                                 Platform::IStreamListener* listener) {
  if (mine(playerId)) resources_->setListener(streamId, listener);
  return 0;
}

int32_t PlayerJavaScriptDebugger::openIntercepted(int32_t playerId, int32_t streamId) {
  return mine(playerId) ? resources_->queueDelivery(streamId) : 0;
}

int32_t PlayerJavaScriptDebugger::cancelIntercepted(int32_t playerId, int32_t streamId) {
  return mine(playerId) ? resources_->cancelDelivery(streamId) : 0;
}

// The first event after data has arrived also calls slot 751 with its text; with three events in a
// row, only the first does so. The message goes to the peer each time. While filtering is off, the
// flag stays set.
void PlayerJavaScriptDebugger::debuggerEvent0x713(Player* player, const char16_t* a,
                                                  int32_t aLength, const char16_t* b,
                                                  int32_t bLength) {
  if (player != player_) return;
  if (filteringOff_ == 0 && dataSeen_) {
    // Cleared before the engine is called, so an event raised inside that call does not repeat it.
    dataSeen_ = 0;
    Engine::slot751_slot()(player_->enginePage(), 0, a, aLength);
  }
  if (Bridge::AurelBridge* br = Bridge::pageBridge())
    br->jvmMessage0x713(player_->peerPageId(), a, aLength, b, bLength);
}

void PlayerJavaScriptDebugger::debuggerEvent0x714(Player* player, const char16_t* a,
                                                  const char16_t* c, int32_t e) {
  if (player != player_) return;
  if (Bridge::AurelBridge* b = Bridge::pageBridge())
    b->jvmMessage0x714(player_->peerPageId(), a, c, e);
}

void PlayerJavaScriptDebugger::debuggerEvent0x715(Player* player, const char16_t* a) {
  if (player != player_) return;
  if (Bridge::AurelBridge* b = Bridge::pageBridge()) b->jvmMessage0x715(player_->peerPageId(), a);
}

void PlayerJavaScriptDebugger::debuggerEvent0x716(Player* player) {
  if (player != player_) return;
  if (Bridge::AurelBridge* b = Bridge::pageBridge()) b->jvmMessage0x716(player_->peerPageId());
}

// ---- the Player's debugger commands -------------------------------------------------------

void Player::attachDebugger() {
  // A second attach changes nothing. The debugger exists before the engine is told, so it is in
  // place for events raised while attaching.
  if (debugger_) return;
  debugger_ = new PlayerJavaScriptDebugger(this);
  Engine::debuggerAttach_slot()(enginePage_);
}

int32_t Player::detachDebugger() {
  if (!debugger_) return 0;
  // The engine lets go first, while the debugger object still exists.
  Engine::debuggerDetach_slot()(enginePage_);
  delete debugger_;
  debugger_ = nullptr;
  return 0;
}

// Without a debugger the value is dropped, not kept for a later attach. Non-zero turns filtering
// off.
void Player::setFilteringOff(int32_t value) {
  if (debugger_) debugger_->setFilteringOff(uint32_t(value));
}

// Like the commands after it, does nothing without an attached debugger; those with a result then
// give 0.
int32_t Player::debuggerCommand0x703(uint8_t value) {
  return debugger_ ? Engine::slot776_slot()(enginePage_, value) : 0;
}

void Player::debuggerCommand0x704(const char16_t* text, int32_t value) {
  if (debugger_) Engine::slot740_slot()(enginePage_, text, unitsOf(text), value, 0, 0);
}

void Player::debuggerCommand0x705(const char16_t* text, int32_t value) {
  if (debugger_) Engine::slot755_slot()(enginePage_, text, unitsOf(text), value);
}

int32_t Player::debuggerCommand0x706() {
  // The same slot that debuggerEvent0x713 calls with a text, here without one.
  return debugger_ ? Engine::slot751_slot()(enginePage_, 0, nullptr, 0) : 0;
}
int32_t Player::debuggerCommand0x707() {
  return debugger_ ? Engine::slot746_slot()(enginePage_) : 0;
}
int32_t Player::debuggerCommand0x708() {
  return debugger_ ? Engine::slot788_slot()(enginePage_) : 0;
}
int32_t Player::debuggerCommand0x709() {
  return debugger_ ? Engine::slot786_slot()(enginePage_) : 0;
}
int32_t Player::debuggerCommand0x70a() {
  return debugger_ ? Engine::slot787_slot()(enginePage_) : 0;
}

// Each URL is followed by a newline, the last one too: a and b give "a\nb\n". With no responses an
// empty list is still sent.
void Player::sendResourceList() {
  if (!debugger_) return;
  ndk::rt::String list;
  for (const auto& [id, response] : debugger_->resources()->responses()) {
    list += response->urlText();
    list += '\n';
  }
  if (Bridge::AurelBridge* b = Bridge::pageBridge()) b->jvmMessage0x70c(peerPageId_, list.c_str());
}

// Changes the kept response, so later deliveries and sendResourceBody() use the new text. Null
// gives an empty body and an unknown id is ignored.
void Player::replaceResourceBody(int32_t id, const char* text) {
  if (!debugger_) return;
  if (Platform::BufferedResponse* r = debugger_->resources()->response(id))
    r->setBody(text, text ? int32_t(std::strlen(text)) : 0);
}

void Player::sendResourceBody(int32_t id) {
  if (!debugger_) return;
  Platform::BufferedResponse* r = debugger_->resources()->response(id);
  Bridge::AurelBridge* b = Bridge::pageBridge();
  if (!b) return;
  // An unknown or empty resource is answered with null, so the peer still gets a reply to its
  // request.
  if (!r || !r->hasContent()) {
    b->jvmMessage0x70e(peerPageId_, id, nullptr);
    return;
  }
  // The chunks are joined and sent with their total length, so zero bytes inside a body do not cut
  // it short.
  ndk::rt::String body;
  for (const ndk::rt::String& chunk : r->chunks()) body += chunk;
  b->jvmMessage0x70e(peerPageId_, id, body.data(), int32_t(body.size()));
}

void Player::reportResource0x712(int32_t a, const char* text) {
  if (!debugger_ || debugger_->filteringOff() != 0) return;
  if (Bridge::AurelBridge* b = Bridge::pageBridge()) b->jvmMessage0x712(peerPageId_, a, text);
}

// Filtering needs both an attached debugger and a filteringOff value of 0.
int32_t Player::isDebugFilteringNeeded() const {
  return debugger_ && debugger_->filteringOff() == 0 ? 1 : 0;
}

// Null while no debugger is attached. The pointer is good only until detachDebugger(), so callers
// should not keep it.
Platform::HttpStreamDebugger* Player::httpStreamDebugger() const { return debugger_; }

}  // namespace Aurel::Runtime
