// The script bridge: the managed-code side evaluates scripts in a page,
// reads and writes properties and elements of script objects, calls
// functions and constructors and follows prototypes (requests 0x8080 to
// 0x808b of the page bridge); script values cross as tagged data lists.
// Objects it hands the peer by reference stay protected until the peer
// releases them (message 0x8001). The other direction: extension objects,
// the peer's own objects in page script, whose properties and calls the
// peer answers (requests 0x8094 to 0x809b).
//
// Made and owned by the DOM bridge; main thread only. Script values live on
// the stack or protected while a request runs: the engine's collector may
// run inside any call that allocates.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "bridge/DataList.h"

namespace Aurel::Runtime {
class Player;
}

namespace Aurel::Bridge {

class DOMBridge;

enum class ScriptValueTag : uint8_t {
  Null = 1,
  Undefined = 2,
  String = 3,
  Int32 = 4,
  True = 5,
  False = 6,
  Double = 7,
  Array = 8,
  ObjectRef = 9,
  ExtensionObject = 10,
  FunctionRef = 11,
  ExtensionFunction = 12,
  Date = 13,
  DomObject = 14,
  Exception = 15,
  NoException = 16,
};

enum ScriptRequestCode : uint16_t {
  SCRIPT_GET_CONTEXT = 0x8080,
  SCRIPT_SET_VALUE_AT_PATH = 0x8081,
  SCRIPT_EVALUATE = 0x8082,
  SCRIPT_GET_PROTOTYPE = 0x8083,
  SCRIPT_GET_PROPERTY_NAMES = 0x8084,
  SCRIPT_GET_PROPERTY = 0x8085,
  SCRIPT_SET_PROPERTY = 0x8086,
  SCRIPT_GET_LENGTH = 0x8087,
  SCRIPT_GET_ELEMENT = 0x8088,
  SCRIPT_SET_ELEMENT = 0x8089,
  SCRIPT_CALL_FUNCTION = 0x808a,
  SCRIPT_CALL_CONSTRUCTOR = 0x808b,
  SCRIPT_JAVA_GET_FIELD_NAMES = 0x8094,
  SCRIPT_JAVA_GET_FIELD = 0x8095,
  SCRIPT_JAVA_PUT_FIELD = 0x8096,
  SCRIPT_JAVA_INVOKE_FUNCTION = 0x809a,
  SCRIPT_JAVA_INVOKE_CONSTRUCTOR = 0x809b,
};

class ScriptBridge {
 public:
  explicit ScriptBridge(DOMBridge* bridge);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // 1 for the codes 0x8080 to 0x808b (whatever the outcome), else 0 with
  // nothing read or written.
  int handleScriptRequest(uint16_t type, halvern::bridge::DataListReader& reader,
                          halvern::bridge::DataListWriter& writer);

  // ---- values ---------------------------------------------------------------------------
  JSValueRef readScriptObject(halvern::bridge::DataListReader& reader, JSContextRef context, JSValueRef* exception);
  void writeScriptObject(halvern::bridge::DataListWriter& writer, JSContextRef context, JSValueRef value);
  void writeObjectValue(halvern::bridge::DataListWriter& writer, JSContextRef context, JSValueRef value);
  int writeExceptionIfAny(halvern::bridge::DataListWriter& writer, JSContextRef context, JSValueRef exception);
  int checkForExceptions(halvern::bridge::DataListReader& reader, JSContextRef context, JSValueRef* exception);
  JSStringRef readScriptString(halvern::bridge::DataListReader& reader);
  void writeScriptString(halvern::bridge::DataListWriter& writer, JSStringRef string);
  // The arguments, protected until released (releaseArguments).
  JSValueRef* readArguments(halvern::bridge::DataListReader& reader, JSContextRef context, int32_t* count,
                            JSValueRef* exception);
  void releaseArguments(JSContextRef context, JSValueRef* arguments, int32_t count);
  void writeArguments(halvern::bridge::DataListWriter& writer, JSContextRef context, size_t count,
                      const JSValueRef* values);
  // The context of a request, or null after writing the "destroyed" reply.
  JSContextRef readContext(halvern::bridge::DataListReader& reader, halvern::bridge::DataListWriter& writer);

  // ---- windows and references -----------------------------------------------------------
  void windowCreated(JSContextRef context);
  void windowCleared(JSContextRef context);
  int objectFreed(JSContextRef context, uint32_t reference);
  bool isProtected(uint32_t reference) const { return protectedObjects.count(reference) != 0; }
  size_t protectedCount() const { return protectedObjects.size(); }
  size_t windowCount() const { return windows.size(); }

  // ---- DOM objects in script values -------------------------------------------------------
  void* dynamicTypeForInterface(JSContextRef context, JSObjectRef object, uint16_t* type);
  JSValueRef scriptValueForObjectRef(halvern::bridge::DataListReader& reader, JSContextRef context,
                                     JSObjectRef window, JSValueRef* exception);

  // ---- extension objects --------------------------------------------------------------------
  struct ExtensionRecord {
    uint32_t objectId;
    uint32_t windowObject;
  };
  // The one script object of the pair, made when there is none alive.
  JSObjectRef extensionObject(JSContextRef context, uint32_t objectId, uint32_t windowObject, bool function);
  size_t extensionCount() const { return extensionObjects.size(); }

  static ScriptBridge* instance();

 private:
  struct WindowRecord {
    int32_t count = 0;
    JSClassRef scriptable = nullptr;
    JSClassRef scriptableFunction = nullptr;
  };
  struct ContextRecord {
    uint32_t window = 0;  // its global object
    int32_t count = 0;
  };
  struct ExtensionEntry {
    JSObjectRef object = nullptr;
    JSValueRef weak = nullptr;  // a protected weak reference to it
    ExtensionRecord* record = nullptr;
  };

  void handleRequest(uint16_t type, halvern::bridge::DataListReader& reader, halvern::bridge::DataListWriter& writer,
                     JSContextRef context);
  void setValueAtPath(halvern::bridge::DataListReader& reader, halvern::bridge::DataListWriter& writer,
                      JSContextRef context);
  // The object of a reference the host handed out, or null with the
  // exception set.
  JSObjectRef handedOut(JSContextRef context, uint32_t reference, JSValueRef* exception);
  void protectReference(halvern::bridge::DataListWriter& writer, JSContextRef context, JSObjectRef object);
  // Steps 4 and 5 of writing an object: an extension object or a function
  // (true when written).
  bool writeExtensionOrFunction(halvern::bridge::DataListWriter& writer, JSContextRef context, JSObjectRef object);
  const WindowRecord* windowOf(JSContextRef context) const;
  void writeValue(halvern::bridge::DataListWriter& writer, JSContextRef context, JSValueRef value, int depth);
  JSValueRef readValue(halvern::bridge::DataListReader& reader, JSContextRef context, JSValueRef* exception,
                       int depth);
  // Weak references whose unprotecting finalization left for later.
  void dropDeadWeakReferences(JSContextRef context);

  // The class callbacks of extension objects.
  static JSValueRef getProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef* exception);
  static bool setProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef value,
                          JSValueRef* exception);
  static void getPropertyNames(JSContextRef context, JSObjectRef object, JSPropertyNameAccumulatorRef names);
  static void finalize(JSObjectRef object);
  static JSValueRef callAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                   size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception);
  static JSObjectRef callAsConstructor(JSContextRef context, JSObjectRef constructor, size_t argumentCount,
                                       const JSValueRef arguments[], JSValueRef* exception);
  // The common start of the callbacks that ask the peer: the class check,
  // the Player and the payload's start; null (the exception set) when the
  // callback fails.
  Runtime::Player* startCallback(JSContextRef context, JSObjectRef object, bool function, uint16_t code,
                                 halvern::bridge::DataListWriter& payload, JSValueRef* exception);
  void makeClasses(WindowRecord* record);

  DOMBridge* bridge;
  std::set<uint32_t> protectedObjects;
  std::map<std::pair<uint32_t, uint32_t>, ExtensionEntry> extensionObjects;
  std::map<uint32_t, WindowRecord> windows;
  JSStringRef emptyString = nullptr;
  std::map<uint32_t, ContextRecord> contexts_;
  JSStringRef dateName_ = nullptr;
  std::vector<JSValueRef> deadWeak_;
};

}  // namespace Aurel::Bridge
