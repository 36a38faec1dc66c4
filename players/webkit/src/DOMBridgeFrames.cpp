// The DOM bridge's frames: the records of the frames whose documents the
// peer knows, the notices 0x8003 and 0x8004, the host's own requests to the
// peer on behalf of a page, the notice 0x8002 of released callback objects
// and the control requests 0x8000 and 0x8005 to 0x8009.
#include <new>

#include "DomCalls.h"
#include "DomTrace.h"
#include "platform/Log.h"
#include "webkit/DOMBridge.h"
#include "webkit/Player.h"
#include "webkit/ScriptBridge.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
using namespace DomCalls;
using Dom::Type;
using Messages::Direction;
using Runtime::Player;

constexpr const char* kSource = "players/webkit/src/DOMBridgeFrames";
constexpr uint16_t code(Type t) { return uint16_t(t); }

// Records keep engine pointers as 32-bit numbers. The round trip loses nothing only where pointers
// are 32 bits wide, which DOMBridgeMembers.cpp asserts.
JSContextRef contextOf(uint32_t v) { return reinterpret_cast<JSContextRef>(uintptr_t(v)); }
JSValueRef valueOf(uint32_t v) { return reinterpret_cast<JSValueRef>(uintptr_t(v)); }

// The input types whose fields the engine edits.
constexpr const char16_t* kTextInputTypes[] = {
    u"text", u"password", u"file",   u"color",  u"date", u"datetime", u"datetime-local",
    u"email", u"month",   u"number", u"search", u"tel",  u"url",      u"time",
};

// Erases a key whose entry names `record`.
template <typename Map, typename Key>
void eraseIfNames(Map& map, const Key& key, DOMBridge::FrameRecord* record) {
  // The key may have passed to a newer record since, so the entry goes only if it still points at
  // this one.
  auto it = map.find(key);
  if (it != map.end() && it->second == record) map.erase(it);
}

}  // namespace

// ---- frame records --------------------------------------------------------------------

DOMBridge::FrameRecord* DOMBridge::findFrame(uint32_t frameId) {
  auto it = frameTable.find(frameId);
  return it == frameTable.end() ? nullptr : it->second;
}

Player* DOMBridge::playerForWindow(uint32_t windowObject) {
  auto it = framesByWindow.find(windowObject);
  return it == framesByWindow.end() ? nullptr : Player::find(it->second->playerId);
}

uint32_t DOMBridge::firstScriptContext() const {
  // Which record comes first is up to the table's own ordering; 0 means that no frame is recorded.
  return frameTable.empty() ? 0 : frameTable.begin()->second->scriptContext;
}

// Replaces whatever record the frame had, enters the new one in all three maps, and then announces
// the document to the peer.
void DOMBridge::documentCreated(int32_t peerPageId, Player* player, uint32_t frameId, uint8_t frameFlag,
                                const DomHandle* document, JSContextRef context, JSValueRef window,
                                bool waiting) {
  // A missing handle, an empty one and one without an object are all turned away here, before the
  // frame's existing record is touched.
  void* object = document && document->words[0] ? slot<Dom::ObjectFn>(887)(document) : nullptr;
  if (!object) {
    Platform::log(0, "DOMBridge::documentCreated called with a null document; ignoring");
    return;
  }
  // The old record has to go before the new one takes its key. Otherwise it would be overwritten
  // in the table, its window would stay protected, and the peer would not be told that the window
  // was cleared.
  frameNotice(peerPageId, frameId);
  auto* record = new (std::nothrow) FrameRecord;
  if (!record) {
    Platform::log(0, "Out of memory");
    Platform::crash(kSource, __LINE__, "documentCreated");
  }
  record->frameId = frameId;
  record->playerId = player ? player->playerId() : 0;
  record->document = object;
  record->windowObject = uint32_t(uintptr_t(window));
  record->scriptContext = uint32_t(uintptr_t(context));
  // The three maps share one record, and retire is where it leaves them and is deleted. Code that
  // drops a record must go through there.
  frameTable[frameId] = record;
  framesByWindow[record->windowObject] = record;
  framesByDocument[object] = record;
  if (scriptBridge) scriptBridge->windowCreated(context);
  // The record holds the window as a plain number, which the script engine's collector cannot see,
  // so the value is protected explicitly. The same condition guards the matching unprotect in
  // retire.
  if (context && window) Engine::scriptValueProtect_slot()(context, window);

  hb::DataListWriter body;
  body.writeInt32(peerPageId);
  body.writeInt8(frameFlag);
  writeObjectRef(body, object, code(Type::Document));
  body.writeInt32(int32_t(record->scriptContext));
  body.writeInt32(int32_t(record->windowObject));
  // The waiting form finds its Player through the frame record, so it works only because the
  // record was entered above; without it nothing would be sent.
  if (waiting) sendRequestForFrame(DOM_DOCUMENT_CREATED, body, nullptr, frameId);
  else domDocumentCreated(body);
}

void DOMBridge::frameNotice(int32_t peerPageId, uint32_t frameId) {
  if (FrameRecord* record = findFrame(frameId)) retire(record, peerPageId, true);
}

void DOMBridge::retire(FrameRecord* record, int32_t peerPageId, bool tell) {
  // The record leaves the maps before anything outside is called, so a lookup made during those
  // calls cannot return a record about to be deleted.
  eraseIfNames(frameTable, record->frameId, record);
  eraseIfNames(framesByWindow, record->windowObject, record);
  eraseIfNames(framesByDocument, record->document, record);
  if (tell) domWindowCleared(peerPageId, int32_t(record->windowObject));
  if (scriptBridge) scriptBridge->windowCleared(contextOf(record->scriptContext));
  // Protection ends after the script bridge has been told, so the window is still held during that
  // call. Both numbers must be nonzero, as they had to be for the protect.
  if (record->scriptContext && record->windowObject)
    Engine::scriptValueUnprotect_slot()(contextOf(record->scriptContext), valueOf(record->windowObject));
  delete record;
}

void DOMBridge::playerEnded(int32_t playerId) {
  const Player* player = Player::find(playerId);
  // A Player that can no longer be found leaves the page identifier at 0; its frames are retired
  // all the same.
  const int32_t peerPageId = player ? player->peerPageId() : 0;
  // Its waits for the peer end now: nothing answers for it any more.
  markOwnerDisposed(uint32_t(playerId));
  // The identifiers are gathered first because retire erases from frameTable, which would
  // invalidate the iterator of a loop running over it.
  std::vector<uint32_t> frames;
  for (const auto& [id, record] : frameTable)
    if (record->playerId == playerId) frames.push_back(id);
  // Each identifier is looked up again, so a record that vanished while an earlier one was being
  // retired is skipped.
  for (uint32_t id : frames)
    if (FrameRecord* record = findFrame(id)) retire(record, peerPageId, true);
}

// ---- the host's requests ----------------------------------------------------------------

bool DOMBridge::sendRequestForPlayer(uint16_t type, hb::DataListWriter& writer, hb::DataListReader* reader,
                                     Player* player) {
  // Callers may pass the result of a failed lookup straight in, as sendRequestForFrame does; that
  // counts as not sent.
  if (!player) return false;
  // Requests of the peer that must not wait through a nested loop are
  // answered first.
  answerPendingRequests();
  void* cell = nullptr;
  // Whatever slot 721 puts in the cell is given back through slot 722 after the wait, on failure
  // as well as success. The page itself is not used again.
  if (WebKit::EnginePage* page = player->enginePage()) Engine::slot721_slot()(&cell, page);
  // Copied out before the wait, this is the same number playerEnded passes to markOwnerDisposed,
  // which is how a Player's end reaches a request still waiting.
  const uint32_t owner = uint32_t(player->playerId());
  traceRowOut(kChannel, Direction::out, type, false, writer);
  // Callers that want no reply pass null; the answer then lands in this local reader and is
  // dropped.
  hb::DataListReader local;
  hb::DataListReader& r = reader ? *reader : local;
  // The Player may end during the wait: it is not touched after it.
  const bool ok = sendRequest(type, writer, r, owner, true);
  if (ok) traceRow(kChannel, Direction::out, type, r);
  if (cell) Engine::slot722_slot()(&cell);
  return ok;
}

bool DOMBridge::sendRequestForFrame(uint16_t type, hb::DataListWriter& writer, hb::DataListReader* reader,
                                    uint32_t frameId) {
  FrameRecord* record = findFrame(frameId);
  return record && sendRequestForPlayer(type, writer, reader, Player::find(record->playerId));
}

void DOMBridge::remoteObjectReleased(uint32_t callbackId) {
  // Forgetting the entry does not destroy the proxy, which the engine may still hold. The next use
  // of the identifier makes a new one.
  callbackTable.erase(callbackId);
  if (callbackId == 0) return;
  const int32_t id = int32_t(callbackId);
  domObjectsReleased(&id, 1);
}

void DOMBridge::callbackFreed(uint32_t tableKey, const void* proxy, uint32_t callbackId) {
  auto it = callbackTable.find(tableKey);
  // Suppose identifier 7 was released and then resolved again: key 7 now names the newer proxy,
  // and the end of the older one must not remove it. Comparing the pointers prevents that.
  if (it != callbackTable.end() && it->second.proxy == proxy) callbackTable.erase(it);
  // Inert proxies arrive with 0: their table entry is cleared above, but the peer gets no notice.
  if (callbackId == 0) return;
  const int32_t id = int32_t(callbackId);
  domObjectsReleased(&id, 1);
}

// ---- control requests -----------------------------------------------------------------------

bool DOMBridge::handleControlRequest(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  // A type outside this set returns false with the reader untouched, so another handler can still
  // read the request from its start.
  if (type != DOM_GET_DOCUMENT && (type < DOM_NODE_AT_POINT || type > DOM_ELEMENT_REQUEST)) return false;
  traceRow(kChannel, Direction::in, type, reader);
  // Every request here starts with a player identifier. An unknown one leaves the page null, and
  // the cases below then still write a negative or null answer, so the peer is not left without a
  // reply.
  Player* player = Player::find(reader.readInt32());
  WebKit::EnginePage* page = player ? player->enginePage() : nullptr;
  switch (type) {
    case DOM_GET_DOCUMENT: {
      void* document = nullptr;
      ScopedHandle handle;
      if (page) {
        pageDocument()(handle.get(), page);
        document = handle.object(code(Type::Document));
      }
      writeObjectRef(writer, document, code(Type::Document));
      break;
    }
    case DOM_NODE_AT_POINT: {
      const int32_t x = reader.readInt32();
      const int32_t y = reader.readInt32();
      void* node = nullptr;
      ScopedHandle handle;
      if (page) {
        pageNodeAtPoint()(handle.get(), page, x, y);
        node = handle.object(code(Type::Node));
      }
      // The reference follows only a leading 1; a miss is the single byte 0.
      if (node) {
        writer.writeInt8(1);
        writeObjectRef(writer, node, code(Type::Node));
      } else {
        writer.writeInt8(0);
      }
      break;
    }
    case DOM_NODE_RECT: {
      const uint32_t id = uint32_t(reader.readInt32());
      const DomHandle* wrapper = wrapperOf(id);
      // These values are sent only when the page call returns nonzero, so a reply is either the
      // byte 0 or the byte 1 followed by four 32-bit integers.
      int32_t four[4] = {0, 0, 0, 0};
      // Only nodes have rectangles.
      if (wrapper && page && Dom::isA(recordedType(id), code(Type::Node)) && pageNodeRect()(page, wrapper, four) != 0) {
        writer.writeInt8(1);
        for (int32_t v : four) writer.writeInt32(v);
      } else {
        writer.writeInt8(0);
      }
      break;
    }
    case DOM_FIELD_INPUT_REQUEST: {
      const uint32_t id = uint32_t(reader.readInt32());
      if (!isKnown(id)) {
        writer.writeInt8(0);
        break;
      }
      const DomHandle* wrapper = wrapperOf(id);
      const uint16_t recorded = recordedType(id);
      bool eligible = false;
      // The recorded type is compared exactly, not through isA, and an input element must also
      // have a listed type: "email" qualifies, while "checkbox" matches nothing and is answered
      // with 0.
      if (recorded == code(Type::HTMLInputElement) && wrapper) {
        ScopedDomString inputType;
        slot<void (*)(EngineString*, const DomHandle*)>(1077)(inputType.get(), wrapper);
        for (const char16_t* t : kTextInputTypes)
          if (stringEquals(inputType.get(), t)) {
            eligible = true;
            break;
          }
      } else if (recorded == code(Type::HTMLTextAreaElement) || recorded == code(Type::HTMLSelectElement) ||
                 recorded == code(Type::HTMLOptGroupElement) || recorded == code(Type::HTMLOptionElement) ||
                 recorded == code(Type::Range)) {
        eligible = wrapper != nullptr;
      }
      const uint8_t flag = reader.readInt8();
      // The page is asked only about an eligible object; otherwise the condition stops early and 0
      // is written.
      writer.writeInt8(eligible && page && pageFieldInputRequest()(page, wrapper, flag) != 0 ? 1 : 0);
      break;
    }
    case DOM_ELEMENT_FLAG_REQUEST:
    case DOM_ELEMENT_REQUEST: {
      const uint32_t id = uint32_t(reader.readInt32());
      // Only the flag request carries this byte, so it must not be read for the other type sharing
      // this case.
      const uint8_t flag = type == DOM_ELEMENT_FLAG_REQUEST ? reader.readInt8() : 0;
      const DomHandle* wrapper = wrapperOf(id);
      // Only elements are asked about.
      const bool element = wrapper && page && Dom::isA(recordedType(id), code(Type::Element));
      int32_t result = 0;
      if (element)
        result = type == DOM_ELEMENT_FLAG_REQUEST ? pageElementFlagRequest()(page, wrapper, flag)
                                                  : pageElementRequest()(page, wrapper);
      writer.writeInt8(result != 0 ? 1 : 0);
      break;
    }
    default: break;
  }
  traceRowOut(kChannel, Direction::in, type, true, writer);
  return true;
}

}  // namespace Aurel::Bridge
