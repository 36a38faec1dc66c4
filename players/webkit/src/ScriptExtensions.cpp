// Extension objects: the peer's objects in page script. Each registered
// window has the classes "Scriptable" and "ScriptableFunction"; an object of
// them stands for one (object identifier, window object) pair, and its
// property reads and writes, property names and calls are requests to the
// peer on behalf of the window's Player. The pair map holds each object by a
// weak reference: an object the collector found dead is never handed out
// again, even before its finalization has run.
#include <new>

#include "DomCalls.h"
#include "platform/Log.h"
#include "webkit/DOMBridge.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"
#include "webkit/ScriptBridge.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
namespace Engine = WebKit::Engine;

// makeClasses fills this structure by position and the engine reads it by layout. Another set of
// members or another pointer size must stop the build instead of shifting the callbacks.
static_assert(sizeof(JSClassDefinition) == 17 * 4, "the engine's class definition: 17 words");


// The string is released as soon as the value exists, since the value keeps the text alive by
// itself.
JSValueRef stringValue(JSContextRef context, const char* text) {
  JSStringRef s = Engine::scriptStringCreateWithUTF8CString_slot()(text);
  JSValueRef v = Engine::scriptValueMakeString_slot()(context, s);
  Engine::scriptStringRelease_slot()(s);
  return v;
}

// The exception pointer may be null: getPropertyNames has nowhere to report an error and passes
// none.
void fail(JSValueRef* exception, JSContextRef context, const char* text) {
  if (exception) *exception = stringValue(context, text);
}

// No exception slot is given to the engine, so a getter that throws goes unreported here. Callers
// look only at whether they got an object.
JSValueRef property(JSContextRef context, JSObjectRef object, const char* name) {
  JSStringRef s = Engine::scriptStringCreateWithUTF8CString_slot()(name);
  JSValueRef v = Engine::scriptObjectGetProperty_slot()(context, object, s, nullptr);
  Engine::scriptStringRelease_slot()(s);
  return v;
}

// A protected weak reference to `object`, or null when the engine has none.
JSValueRef makeWeak(JSContextRef context, JSObjectRef object) {
  // WeakRef is looked up in the page's global object. An engine without it gives undefined, and
  // the entry then works without a weak reference and relies on finalization alone.
  JSValueRef made = property(context, Engine::scriptContextGetGlobalObject_slot()(context), "WeakRef");
  if (!made || !Engine::scriptValueIsObject_slot()(context, made)) return nullptr;
  JSValueRef exception = nullptr;
  JSObjectRef constructor = Engine::scriptValueToObject_slot()(context, made, &exception);
  JSValueRef args[1] = {object};
  JSObjectRef weak =
      exception ? nullptr : Engine::scriptObjectCallAsConstructor_slot()(context, constructor, 1, args, &exception);
  if (!weak || exception) return nullptr;
  // The protection keeps the small WeakRef object itself, not its target, which stays free to be
  // collected. It must be undone later, directly in extensionObject or through the list that
  // finalize fills.
  Engine::scriptValueProtect_slot()(context, weak);
  return weak;
}

// Whether the object of a weak reference is still alive (without one:
// taken as alive).
bool alive(JSContextRef context, JSValueRef weak) {
  if (!weak) return true;
  JSValueRef exception = nullptr;
  JSObjectRef w = Engine::scriptValueToObject_slot()(context, weak, &exception);
  JSValueRef deref = exception ? nullptr : property(context, w, "deref");
  // If the method cannot be had, nothing can be learned about the target, and it is taken as alive
  // like an entry without a weak reference.
  if (!deref || !Engine::scriptValueIsObject_slot()(context, deref)) return true;
  JSObjectRef fn = Engine::scriptValueToObject_slot()(context, deref, &exception);
  JSValueRef target = exception ? nullptr : Engine::scriptObjectCallAsFunction_slot()(context, fn, w, 0, nullptr, &exception);
  // The method returns the object while it lives and undefined once it has been collected, so any
  // result that is not an object means dead.
  return !exception && target && Engine::scriptValueIsObject_slot()(context, target);
}

}  // namespace

// Makes both classes for one window. The caller's record owns the two references, and
// windowCleared or the bridge's destructor releases them.
void ScriptBridge::makeClasses(WindowRecord* record) {
  static const JSClassDefinition kScriptable = {
      0,       kJSClassAttributeNone, "Scriptable", nullptr,      nullptr, nullptr, nullptr, &finalize, nullptr,
      &getProperty, &setProperty,     nullptr,      &getPropertyNames, nullptr, nullptr, nullptr, nullptr};
  record->scriptable = Engine::scriptClassCreate_slot()(&kScriptable);
  JSClassDefinition function{};
  function.className = "ScriptableFunction";
  // Scriptable must exist by now because it is the parent. A function object thereby inherits the
  // property callbacks and the finalizer and adds just the two ways of calling.
  function.parentClass = record->scriptable;
  function.callAsFunction = &callAsFunction;
  function.callAsConstructor = &callAsConstructor;
  record->scriptableFunction = Engine::scriptClassCreate_slot()(&function);
}

void ScriptBridge::dropDeadWeakReferences(JSContextRef context) {
  // Each weak reference in the list was protected once in makeWeak and is unprotected once here.
  // finalize adds to the list because it may not make this call itself.
  for (JSValueRef weak : deadWeak_) Engine::scriptValueUnprotect_slot()(context, weak);
  deadWeak_.clear();
}

// Gives page script the same object for the same pair for as long as that object lives, so two
// reads of one peer object compare equal. The function flag matters only when a new object is
// made.
JSObjectRef ScriptBridge::extensionObject(JSContextRef context, uint32_t objectId, uint32_t windowObject,
                                          bool function) {
  dropDeadWeakReferences(context);
  const std::pair<uint32_t, uint32_t> key(objectId, windowObject);
  auto it = extensionObjects.find(key);
  if (it != extensionObjects.end()) {
    // The entry is copied because the test for life calls into the engine, which may collect and
    // finalize. That can erase the map entry and leave the iterator dangling.
    const ExtensionEntry entry = it->second;
    if (alive(context, entry.weak)) {
      if (Engine::scriptValueIsObjectOfClass_slot()(context, entry.object, windowOf(context)->scriptableFunction) !=
          function)
        Platform::log(1, "ScriptBridge: extension object %u was made as the other kind", unsigned(objectId));
      return entry.object;
    }
    // Found dead, not yet finalized: its finalization leaves the new entry.
    extensionObjects.erase(key);
    if (entry.weak) Engine::scriptValueUnprotect_slot()(context, entry.weak);
  }
  // The classes come from the window of the calling context, while the window object in the key
  // says on whose behalf later requests are sent.
  const WindowRecord* w = windowOf(context);
  if (!w || !w->scriptable) return nullptr;
  // The record becomes the object's private data and belongs to it from then on; finalize deletes
  // it. The map entry keeps the same pointer only to recognise it.
  auto* record = new (std::nothrow) ExtensionRecord{objectId, windowObject};
  if (!record) {
    Platform::log(0, "Out of memory");
    Platform::crash("players/webkit/src/ScriptExtensions", __LINE__, "extensionObject");
  }
  JSObjectRef object = Engine::scriptObjectMake_slot()(context, function ? w->scriptableFunction : w->scriptable, record);
  // The weak reference is made before the entry: making it may collect,
  // and no entry may be held meanwhile.
  JSValueRef weak = makeWeak(context, object);
  extensionObjects[key] = ExtensionEntry{object, weak, record};
  return object;
}

// ---- the callbacks --------------------------------------------------------------------------------

Runtime::Player* ScriptBridge::startCallback(JSContextRef context, JSObjectRef object, bool function, uint16_t code,
                                             hb::DataListWriter& payload, JSValueRef* exception) {
  const WindowRecord* w = windowOf(context);
  JSClassRef cls = w ? (function ? w->scriptableFunction : w->scriptable) : nullptr;
  // The parent class matches function objects too, so property callbacks accept both kinds, while
  // calls insist on ScriptableFunction.
  if (!cls || !Engine::scriptValueIsObjectOfClass_slot()(context, object, cls)) {
    fail(exception, context, function ? "Object is not an extension function object" : "Object is not an extension object");
    return nullptr;
  }
  auto* record = static_cast<ExtensionRecord*>(Engine::scriptObjectGetPrivate_slot()(object));
  // The record may outlive its window, so the Player is looked up anew for each callback.
  Runtime::Player* player = record ? bridge->playerForWindow(record->windowObject) : nullptr;
  if (!player) {
    fail(exception, context, "Frame has been closed");
    return nullptr;
  }
  payload.writeInt32(player->peerPageId());
  payload.writeInt32(int32_t(record->objectId));
  // The head is the page identifier, the object identifier and the window object. The request for
  // property names does without the last one.
  if (code != SCRIPT_JAVA_GET_FIELD_NAMES) payload.writeInt32(int32_t(record->windowObject));
  return player;
}

JSValueRef ScriptBridge::getProperty(JSContextRef context, JSObjectRef object, JSStringRef name,
                                     JSValueRef* exception) {
  ScriptBridge* self = instance();
  // The callback answers with the undefined value and not with a null pointer, because null tells
  // the engine to go on looking for the property elsewhere.
  JSValueRef undefined = Engine::scriptValueMakeUndefined_slot()(context);
  hb::DataListWriter w;
  Runtime::Player* player = self ? self->startCallback(context, object, false, SCRIPT_JAVA_GET_FIELD, w, exception) : nullptr;
  if (!player) return undefined;
  // The name follows the head that startCallback wrote, so this order is part of the request's
  // layout.
  self->writeScriptString(w, name);
  hb::DataListReader r;
  if (!self->bridge->sendRequestForPlayer(SCRIPT_JAVA_GET_FIELD, w, &r, player)) {
    fail(exception, context, "SCRIPT_JAVA_GET_FIELD failed");
    return undefined;
  }
  // The value is read into a local slot because readScriptObject needs a real one that starts as
  // null. It is passed on only if the engine gave a place for it.
  JSValueRef thrown = nullptr;
  JSValueRef v = self->readScriptObject(r, context, &thrown);
  if (thrown) {
    if (exception) *exception = thrown;
    return undefined;
  }
  return !v || Engine::scriptValueIsUndefined_slot()(context, v) ? undefined : v;
}

bool ScriptBridge::setProperty(JSContextRef context, JSObjectRef object, JSStringRef name, JSValueRef value,
                               JSValueRef* exception) {
  ScriptBridge* self = instance();
  hb::DataListWriter w;
  Runtime::Player* player = self ? self->startCallback(context, object, false, SCRIPT_JAVA_PUT_FIELD, w, exception) : nullptr;
  if (!player) return false;
  self->writeScriptString(w, name);
  // Writing the value may hand out a reference to it, which stays protected until the peer frees
  // it.
  self->writeScriptObject(w, context, value);
  hb::DataListReader r;
  if (!self->bridge->sendRequestForPlayer(SCRIPT_JAVA_PUT_FIELD, w, &r, player)) {
    fail(exception, context, "SCRIPT_JAVA_PUT_FIELD failed");
    return false;
  }
  JSValueRef thrown = nullptr;
  const int raised = self->checkForExceptions(r, context, &thrown);
  if (thrown && exception) *exception = thrown;
  if (raised) return false;
  // After NoException one more byte follows, and it tells whether the peer took the value. With
  // false the engine carries on with its own handling of the assignment.
  return r.readInt8() != 0;
}

void ScriptBridge::getPropertyNames(JSContextRef context, JSObjectRef object, JSPropertyNameAccumulatorRef names) {
  ScriptBridge* self = instance();
  hb::DataListWriter w;
  Runtime::Player* player =
      self ? self->startCallback(context, object, false, SCRIPT_JAVA_GET_FIELD_NAMES, w, nullptr) : nullptr;
  if (!player) return;
  hb::DataListReader r;
  if (!self->bridge->sendRequestForPlayer(SCRIPT_JAVA_GET_FIELD_NAMES, w, &r, player)) return;
  int32_t count = r.readInt32();
  if (count < 0) count = 0;
  // A name takes at least one byte, so the count is cut to what the reply can hold and the loop
  // stays bounded.
  if (size_t(count) > r.remaining()) count = int32_t(r.remaining());
  for (int32_t i = 0; i < count; ++i) {
    JSStringRef s = self->readScriptString(r);
    Engine::scriptPropertyNameAccumulatorAddName_slot()(names, s);
    // The accumulator holds its own reference to the name, and the one from readScriptString is
    // given back here.
    Engine::scriptStringRelease_slot()(s);
  }
}

JSValueRef ScriptBridge::callAsFunction(JSContextRef context, JSObjectRef function, JSObjectRef thisObject,
                                        size_t argumentCount, const JSValueRef arguments[], JSValueRef* exception) {
  ScriptBridge* self = instance();
  JSValueRef undefined = Engine::scriptValueMakeUndefined_slot()(context);
  hb::DataListWriter w;
  Runtime::Player* player =
      self ? self->startCallback(context, function, true, SCRIPT_JAVA_INVOKE_FUNCTION, w, exception) : nullptr;
  if (!player) return undefined;
  // The object the function was called on goes before the argument count and the arguments. A null
  // pointer is written as script null.
  self->writeScriptObject(w, context, thisObject);
  self->writeArguments(w, context, argumentCount, arguments);
  hb::DataListReader r;
  if (!self->bridge->sendRequestForPlayer(SCRIPT_JAVA_INVOKE_FUNCTION, w, &r, player)) {
    fail(exception, context, "SCRIPT_JAVA_INVOKE_FUNCTION failed");
    return undefined;
  }
  JSValueRef thrown = nullptr;
  JSValueRef v = self->readScriptObject(r, context, &thrown);
  if (thrown) {
    if (exception) *exception = thrown;
    return undefined;
  }
  // The engine always gets a value back: a missing result becomes undefined.
  return v ? v : undefined;
}

JSObjectRef ScriptBridge::callAsConstructor(JSContextRef context, JSObjectRef constructor, size_t argumentCount,
                                            const JSValueRef arguments[], JSValueRef* exception) {
  ScriptBridge* self = instance();
  JSValueRef result = nullptr;
  JSValueRef thrown = nullptr;
  hb::DataListWriter w;
  Runtime::Player* player =
      self ? self->startCallback(context, constructor, true, SCRIPT_JAVA_INVOKE_CONSTRUCTOR, w, exception) : nullptr;
  if (player) {
    // A constructor call has no this object, so the arguments follow the head directly.
    self->writeArguments(w, context, argumentCount, arguments);
    hb::DataListReader r;
    if (self->bridge->sendRequestForPlayer(SCRIPT_JAVA_INVOKE_CONSTRUCTOR, w, &r, player))
      result = self->readScriptObject(r, context, &thrown);
    else
      fail(exception, context, "SCRIPT_JAVA_INVOKE_CONSTRUCTOR failed");
    if (thrown && exception) *exception = thrown;
  }
  // The engine expects an object from a constructor. A primitive result is wrapped by this
  // conversion, while null or undefined make it raise an exception in the engine's own slot.
  if (result && !thrown) return Engine::scriptValueToObject_slot()(context, result, exception);
  // The conversion of undefined raises the engine's own exception, which
  // replaces none that is already there.
  JSValueRef own = nullptr;
  JSObjectRef none = Engine::scriptValueToObject_slot()(context, Engine::scriptValueMakeUndefined_slot()(context), &own);
  // An earlier and more precise error, such as a closed window or a failed request, is kept. The
  // conversion error is used only when the slot is still empty.
  if (exception && !*exception) *exception = own;
  return none;
}

void ScriptBridge::finalize(JSObjectRef object) {
  // Called by the collector, on the main thread, inside whatever engine
  // call allocated: no engine call with a context here.
  auto* record = static_cast<ExtensionRecord*>(Engine::scriptObjectGetPrivate_slot()(object));
  // Without a record there is no entry to find and nothing to free.
  if (!record) return;
  // Objects may be finalized after the bridge is gone. The record is then still deleted, but no
  // map is touched and the peer is not told.
  if (ScriptBridge* self = instance()) {
    auto it = self->extensionObjects.find(std::make_pair(record->objectId, record->windowObject));
    // The pair alone is not enough to identify the entry. If record A was found dead and replaced
    // by B under the same pair, A's late finalization finds B here and must leave it alone.
    if (it != self->extensionObjects.end() && it->second.record == record) {
      // The weak reference is still protected and cannot be unprotected without a context, so it
      // waits for the next call of dropDeadWeakReferences.
      if (it->second.weak) self->deadWeak_.push_back(it->second.weak);
      self->extensionObjects.erase(it);
    }
    // The bridge is told for each finalized object, also for one whose entry was already replaced,
    // because each of them stood for the peer's object.
    self->bridge->remoteObjectReleased(record->objectId);
  }
  // The record goes last, since its identifiers are read in the steps above.
  delete record;
}

}  // namespace Aurel::Bridge
