// The page bridge with the DOM on top: the managed-code side reads and
// changes the DOM of the pages the engine shows, registers its own event
// listeners and node filters, and calls into page script (the script
// bridge, webkit/ScriptBridge.h). The process's one channel-5 bridge is a
// DOMBridge, made by aurel_main; the Player's page-client slots 10 to 12
// reach it through domBridge().
//
// Objects cross the bridge as their engine addresses. The host writes one
// as an ObjectRef (u32 identifier, u16 dynamic type); from its first
// writing until the managed-code side releases it (message 0x8001) a
// wrapper keeps it alive and its type is fixed. The members of the
// interfaces are the rows of webkit/DomTable.h: one handler serves every
// row, calling the row's engine export through one typed stub per C
// signature.
//
// Main thread only.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <map>

#include "bridge/DataList.h"
#include "webkit/AurelBridge.h"
#include "webkit/DomEngine.h"
#include "webkit/DomTable.h"

namespace Aurel::Runtime {
class Player;
}

namespace Aurel::Bridge {

class ScriptBridge;
class DOMBridge;

// A listener the managed-code side named by its callback identifier, as the
// engine sees it. Its calls reach the peer while its frame has a record;
// made for a document without one (frame id 0), it never calls the peer.
class DOMBridgeEventListener final : public WebKit::WebUserEventListener {
 public:
  DOMBridgeEventListener(DOMBridge* bridge, uint32_t callbackId, uint32_t frameId, uint32_t tableKey)
      : bridge_(bridge), callbackId_(callbackId), frameId_(frameId), tableKey_(tableKey) {}
  void ref() override { ++refCount_; }
  void deref() override;
  void handleEvent(const WebKit::DomHandle* event) override;
  ~DOMBridgeEventListener() override = default;

  uint32_t callbackId() const { return callbackId_; }
  uint32_t frameId() const { return frameId_; }
  int32_t refCount() const { return refCount_; }

 private:
  DOMBridge* bridge_;
  uint32_t callbackId_;
  int32_t refCount_ = 0;
  uint32_t frameId_;
  uint32_t tableKey_;  // the peer's identifier it is entered under
};

class DOMBridgeNodeFilter final : public WebKit::WebUserNodeFilter {
 public:
  DOMBridgeNodeFilter(DOMBridge* bridge, uint32_t callbackId, uint32_t frameId, uint32_t tableKey)
      : bridge_(bridge), callbackId_(callbackId), frameId_(frameId), tableKey_(tableKey) {}
  void ref() override { ++refCount_; }
  void deref() override;
  int16_t acceptNode(const WebKit::DomHandle* node) override;
  ~DOMBridgeNodeFilter() override = default;

  uint32_t callbackId() const { return callbackId_; }
  uint32_t frameId() const { return frameId_; }
  int32_t refCount() const { return refCount_; }

 private:
  DOMBridge* bridge_;
  uint32_t callbackId_;
  int32_t refCount_ = 0;
  uint32_t frameId_;
  uint32_t tableKey_;
};

class DOMBridge : public AurelBridge {
 public:
  using DynamicType = Dom::Type;

  // The host's wire form of an object: u32 identifier, u16 dynamic type.
  struct ObjectRef {
    uint32_t id = 0;
    uint16_t type = 0;
  };

  enum ControlCode : uint16_t {
    DOM_GET_DOCUMENT = 0x8000,
    DOM_RELEASE_OBJECTS = 0x8001,
    DOM_OBJECTS_RELEASED = 0x8002,
    DOM_DOCUMENT_CREATED = 0x8003,
    DOM_WINDOW_CLEARED = 0x8004,
    DOM_NODE_AT_POINT = 0x8005,
    DOM_NODE_RECT = 0x8006,
    DOM_FIELD_INPUT_REQUEST = 0x8007,
    DOM_ELEMENT_FLAG_REQUEST = 0x8008,
    DOM_ELEMENT_REQUEST = 0x8009,
  };

  // One frame whose document the peer has been told about. The Player is
  // held by its id: a Player that has ended is found missing.
  struct FrameRecord {
    uint32_t frameId = 0;
    int32_t playerId = 0;
    void* document = nullptr;
    uint32_t windowObject = 0;
    uint32_t scriptContext = 0;
  };

  // DOM exception codes the bridge itself reports.
  static constexpr int32_t kNotFoundErr = 8;
  static constexpr int32_t kNotSupportedErr = 9;

  DOMBridge();
  ~DOMBridge() override;

  void onMessageReceived(uint16_t type, halvern::bridge::DataListReader& reader) override;
  void onRequestReceived(uint16_t type, halvern::bridge::DataListReader& reader,
                         halvern::bridge::DataListWriter& writer) override;

  ScriptBridge* getScriptBridge() const { return scriptBridge; }

  // ---- objects and strings ------------------------------------------------------------
  static void pendingExceptionCallback(int32_t code);
  void setPendingException(int32_t code) { pendingException = code; }
  int32_t currentPendingException() const { return pendingException; }
  // Byte 0, or byte 1 and the code (which is then cleared); the flag.
  int writeExceptionFlag(halvern::bridge::DataListWriter& writer);
  void writeObjectRef(halvern::bridge::DataListWriter& writer, void* object, uint16_t nominalType);
  void writeTypedObjectRef(halvern::bridge::DataListWriter& writer, void* object, uint16_t type);
  uint16_t refineDynamicType(void* object, uint16_t nominalType);
  WebKit::DomHandle* createWrapper(void* object, uint16_t type);
  void releaseObject(WebKit::DomHandle* wrapper, uint16_t type);
  // A DOM string of the engine (a null one for a null string); the caller
  // destroys it (export 151).
  WebKit::EngineString readStringArgument(halvern::bridge::DataListReader& reader);
  void writeStringResult(halvern::bridge::DataListWriter& writer, const WebKit::EngineString* string);
  static int stringEquals(const WebKit::EngineString* string, const char16_t* text);

  // What the object table holds for an identifier.
  bool isKnown(uint32_t id) const { return typeTable.count(id) != 0; }
  uint16_t recordedType(uint32_t id) const;
  const WebKit::DomHandle* wrapperOf(uint32_t id) const;
  size_t objectCount() const { return objectTable.size(); }
  // Lets every object go, as a release of all of them would.
  void releaseAllObjects();

  // ---- frames, notices, the host's requests ---------------------------------------------
  void documentCreated(int32_t peerPageId, Runtime::Player* player, uint32_t frameId, uint8_t frameFlag,
                       const WebKit::DomHandle* document, JSContextRef context, JSValueRef window, bool waiting);
  void frameNotice(int32_t peerPageId, uint32_t frameId);
  // Retires the frames of a Player that ends (as frameNotice does).
  void playerEnded(int32_t playerId);
  FrameRecord* findFrame(uint32_t frameId);
  Runtime::Player* playerForWindow(uint32_t windowObject);
  bool isRegisteredWindow(uint32_t windowObject) const { return framesByWindow.count(windowObject) != 0; }
  size_t frameCount() const { return frameTable.size(); }
  // The script context of the record with the lowest frame id, or 0.
  uint32_t firstScriptContext() const;
  // A request to the peer on behalf of a page, waiting with the main loop
  // running (owner: the player id); true when the reply came (its payload
  // in `reader` when given).
  bool sendRequestForPlayer(uint16_t type, halvern::bridge::DataListWriter& writer,
                            halvern::bridge::DataListReader* reader, Runtime::Player* player);
  bool sendRequestForFrame(uint16_t type, halvern::bridge::DataListWriter& writer,
                           halvern::bridge::DataListReader* reader, uint32_t frameId);
  // Erases the callback identifier and, when it is not 0, tells the peer
  // (0x8002).
  void remoteObjectReleased(uint32_t callbackId);
  // The same for a proxy's own entry: erased only while it names the
  // proxy; the peer hears of it unless the proxy's identifier is 0.
  void callbackFreed(uint32_t tableKey, const void* proxy, uint32_t callbackId);

  // ---- remote listeners and filters --------------------------------------------------------
  // The engine listener handle (export 92) of the identifier read next, bound
  // to the frame of the target's document; the caller destroys it.
  bool readNodeListener(halvern::bridge::DataListReader& reader, const WebKit::DomHandle* target,
                        WebKit::DomHandle* out);
  bool readWindowListener(halvern::bridge::DataListReader& reader, const WebKit::DomHandle* target,
                          WebKit::DomHandle* out);
  bool readNodeFilter(halvern::bridge::DataListReader& reader, const WebKit::DomHandle* document,
                      WebKit::DomHandle* out);
  void callRemoteEventListener(uint32_t callbackId, const WebKit::DomHandle* event, uint32_t frameId);
  int16_t callRemoteNodeFilter(uint32_t callbackId, const WebKit::DomHandle* node, uint32_t frameId);
  size_t callbackCount() const { return callbackTable.size(); }

 private:
  struct CallbackEntry {
    void* proxy = nullptr;
    bool filter = false;
  };

  bool handleMemberRequest(uint16_t type, halvern::bridge::DataListReader& reader,
                           halvern::bridge::DataListWriter& writer);
  bool handleControlRequest(uint16_t type, halvern::bridge::DataListReader& reader,
                            halvern::bridge::DataListWriter& writer);
  // Answers a code in the DOM range that nothing handles: flag 1, code 9.
  void refuseRequest(uint16_t type, halvern::bridge::DataListWriter& writer);
  void releaseObjects(halvern::bridge::DataListReader& reader);
  void retire(FrameRecord* record, int32_t peerPageId, bool tell);
  // The proxy of an identifier read for a document's frame (made when new).
  void* resolveCallback(uint32_t callbackId, void* documentObject, bool filter);

  ScriptBridge* scriptBridge = nullptr;
  std::map<uint32_t, WebKit::DomHandle*> objectTable;
  std::map<uint32_t, uint16_t> typeTable;
  std::map<uint32_t, CallbackEntry> callbackTable;
  std::map<uint32_t, FrameRecord*> frameTable;
  std::map<uint32_t, FrameRecord*> framesByWindow;
  std::map<void*, FrameRecord*> framesByDocument;
  int32_t pendingException = 0;
};

// The process's DOM bridge (null when there is none).
DOMBridge* domBridge();

}  // namespace Aurel::Bridge
