// Remote event listeners and node filters: the proxies that stand in the
// engine for the peer's callback objects, the resolution of the peer's
// callback identifiers, and the requests 0x82f4 and 0x85b8 with which a
// proxy calls the peer.
#include <new>

#include "DomCalls.h"
#include "platform/Log.h"
#include "webkit/DOMBridge.h"
#include "webkit/Player.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
using namespace DomCalls;
using Dom::Type;

constexpr const char* kSource = "players/webkit/src/DOMBridgeCallbacks";
constexpr uint16_t code(Type t) { return uint16_t(t); }

constexpr uint16_t kHandleEvent = 0x82f4;
constexpr uint16_t kAcceptNode = 0x85b8;

}  // namespace

// ---- the proxies ---------------------------------------------------------------------------

void DOMBridgeEventListener::deref() {
  // With two references held, the first call leaves 1 and returns; the second reaches 0 and goes
  // on to the teardown.
  if (--refCount_ > 0) return;
  // The bridge must hear of this before the delete: the callback table holds a bare pointer, and
  // an entry left behind would hand out a dead proxy on the next lookup. The table key is passed
  // apart from the callback identifier because the latter may be 0.
  bridge_->callbackFreed(tableKey_, this, callbackId_);
  delete this;
}

void DOMBridgeEventListener::handleEvent(const DomHandle* event) {
  // An identifier of 0 marks a proxy made for a document without a frame record; its events are
  // dropped without a request.
  if (callbackId_ == 0) return;
  bridge_->callRemoteEventListener(callbackId_, event, frameId_);
}

void DOMBridgeNodeFilter::deref() {
  if (--refCount_ > 0) return;
  bridge_->callbackFreed(tableKey_, this, callbackId_);
  delete this;
}

int16_t DOMBridgeNodeFilter::acceptNode(const DomHandle* node) {
  // Such an inert filter answers 1, which is FILTER_ACCEPT in the DOM, so it lets the node
  // through.
  if (callbackId_ == 0) return 1;
  return bridge_->callRemoteNodeFilter(callbackId_, node, frameId_);
}

// ---- resolving identifiers ------------------------------------------------------------------

void* DOMBridge::resolveCallback(uint32_t callbackId, void* documentObject, bool filter) {
  // Looking up first gives one proxy per identifier, so adding and later removing a listener hand
  // the engine the same object. The frame is fixed when the proxy is made; a later document
  // argument does not change it.
  auto it = callbackTable.find(callbackId);
  if (it != callbackTable.end()) {
    // An identifier in use by a proxy of the other kind names no object of
    // this kind.
    if (it->second.filter != filter) {
      Platform::log(1, "DOMBridge: callback %u is already a %s", unsigned(callbackId),
                    it->second.filter ? "node filter" : "listener");
      return nullptr;
    }
    return it->second.proxy;
  }
  auto frame = documentObject ? framesByDocument.find(documentObject) : framesByDocument.end();
  const bool known = frame != framesByDocument.end();
  // For identifier 7 and an unknown document, the proxy gets callback 0 and frame 0 but is still
  // stored under key 7. It calls nobody, and its end is not reported to the peer.
  const uint32_t id = known ? callbackId : 0;
  const uint32_t frameId = known ? frame->second->frameId : 0;
  void* proxy = filter ? static_cast<void*>(new (std::nothrow) DOMBridgeNodeFilter(this, id, frameId, callbackId))
                       : static_cast<void*>(new (std::nothrow) DOMBridgeEventListener(this, id, frameId, callbackId));
  if (!proxy) {
    Platform::log(0, "Out of memory");
    Platform::crash(kSource, __LINE__, "resolveCallback");
  }
  // The kind is kept beside the untyped pointer because callers cast it back, and only this flag
  // tells which cast is right.
  callbackTable[callbackId] = CallbackEntry{proxy, filter};
  return proxy;
}

bool DOMBridge::readNodeListener(hb::DataListReader& reader, const DomHandle* target, DomHandle* out) {
  const uint32_t id = uint32_t(reader.readInt32());
  void* document = nullptr;
  // A document has no owner document in the DOM, so a target that is itself one supplies its own
  // object.
  if (slot<uint16_t (*)(const DomHandle*)>(821)(target) == 9) {
    document = slot<Dom::ObjectFn>(887)(target);
  } else {
    ScopedHandle owner;
    slot<void (*)(DomHandle*, const DomHandle*)>(815)(owner.get(), target);
    // The pointer outlives the handle it came from, which is enough here because resolveCallback
    // uses it just as a map key.
    document = owner.object(code(Type::Document));
  }
  void* proxy = resolveCallback(id, document, false);
  if (!proxy) return false;
  domWrapEventListener()(out, static_cast<DOMBridgeEventListener*>(proxy));
  return true;
}

bool DOMBridge::readWindowListener(hb::DataListReader& reader, const DomHandle* target, DomHandle* out) {
  const uint32_t id = uint32_t(reader.readInt32());
  ScopedHandle document;
  slot<void (*)(DomHandle*, const DomHandle*)>(907)(document.get(), target);
  void* proxy = resolveCallback(id, document.object(code(Type::Document)), false);
  if (!proxy) return false;
  domWrapEventListener()(out, static_cast<DOMBridgeEventListener*>(proxy));
  return true;
}

bool DOMBridge::readNodeFilter(hb::DataListReader& reader, const DomHandle* document, DomHandle* out) {
  const uint32_t id = uint32_t(reader.readInt32());
  void* proxy = resolveCallback(id, slot<Dom::ObjectFn>(887)(document), true);
  if (!proxy) return false;
  domWrapNodeFilter()(out, static_cast<DOMBridgeNodeFilter*>(proxy));
  return true;
}

// ---- calling the peer --------------------------------------------------------------------------

void DOMBridge::callRemoteEventListener(uint32_t callbackId, const DomHandle* event, uint32_t frameId) {
  // Frame and Player are looked up by number on each call, since either may have gone after the
  // proxy was made.
  FrameRecord* record = findFrame(frameId);
  Runtime::Player* player = record ? Runtime::Player::find(record->playerId) : nullptr;
  if (!player) {
    Platform::log(2, "Attempting to use an EventListener on a defunct frame; ignoring");
    return;
  }
  hb::DataListWriter w;
  w.writeInt32(player->peerPageId());
  w.writeInt32(int32_t(callbackId));
  writeObjectRef(w, event ? slot<Dom::ObjectFn>(835)(event) : nullptr, code(Type::Event));
  sendRequestForPlayer(kHandleEvent, w, nullptr, player);
}

int16_t DOMBridge::callRemoteNodeFilter(uint32_t callbackId, const DomHandle* node, uint32_t frameId) {
  FrameRecord* record = findFrame(frameId);
  Runtime::Player* player = record ? Runtime::Player::find(record->playerId) : nullptr;
  if (!player) {
    Platform::log(2, "Attempting to use a NodeFilter on a defunct frame; ignoring");
    return 0;
  }
  hb::DataListWriter w;
  w.writeInt32(player->peerPageId());
  w.writeInt32(int32_t(callbackId));
  writeObjectRef(w, node ? slot<Dom::ObjectFn>(817)(node) : nullptr, code(Type::Node));
  hb::DataListReader reply;
  // The reply is read only after success; a failed request and a defunct frame both give 0, unlike
  // the 1 of an inert filter.
  if (!sendRequestForPlayer(kAcceptNode, w, &reply, player)) {
    Platform::log(2, "NodeFilter.acceptNode() failed");
    return 0;
  }
  return reply.readInt16();
}

}  // namespace Aurel::Bridge
