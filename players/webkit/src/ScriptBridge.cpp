// The script bridge: tagged script values, the requests 0x8080 to 0x808b,
// windows and the references handed to the peer.
#include "webkit/ScriptBridge.h"

#include <cmath>
#include <new>

#include "DomCalls.h"
#include "DomTrace.h"
#include "platform/Log.h"
#include "webkit/DOMBridge.h"
#include "webkit/Engine.h"
#include "webkit/Player.h"

namespace Aurel::Bridge {
namespace {

namespace hb = halvern::bridge;
namespace Engine = WebKit::Engine;
using Messages::Direction;
using Tag = ScriptValueTag;

// The engine's class callbacks are static functions and carry no bridge pointer, so they reach the
// bridge through this global. The constructor sets it and the destructor clears it, so code that
// reads it through instance() must be ready for null.
ScriptBridge* g_scriptBridge = nullptr;

// readContext sends this text with its length but without the terminator. The assertion below pins
// that length at 46 bytes, so a change to the wording breaks the build rather than quietly
// changing the reply.
constexpr const char kDestroyed[] = "This script engine has already been destroyed.";
static_assert(sizeof kDestroyed - 1 == 46);
// How deeply values nest (arrays in arrays, exceptions of exceptions).
constexpr int kMaxDepth = 64;

// The peer knows engine objects by their address as a 32-bit number. The round trip through asRef
// gives the same pointer back as long as pointers fit in 32 bits.
uint32_t ref(const void* p) { return uint32_t(uintptr_t(p)); }
template <typename T>
T asRef(uint32_t v) {
  // The cast checks nothing. A number that came from the peer has to pass handedOut, readContext
  // or the checks in scriptValueForObjectRef before the engine may follow it as a pointer.
  return reinterpret_cast<T>(uintptr_t(v));
}

// Each value on the wire starts with this one byte, and readValue picks how to read the bytes
// after it from the tag alone. The tag must therefore be written before its payload.
void tag(hb::DataListWriter& w, Tag t) { w.writeInt8(uint8_t(t)); }

// A script string held for a scope.
class ScriptString {
 public:
  // Takes over a reference the caller already owns, without retaining it. Results of create, copy
  // and readScriptString fit here; a string that is merely borrowed would be released once too
  // often.
  explicit ScriptString(JSStringRef s = nullptr) : s_(s) {}
  explicit ScriptString(const char* utf8) : s_(Engine::scriptStringCreateWithUTF8CString_slot()(utf8)) {}
  ~ScriptString() {
    // Null is allowed, so a conversion that failed and gave no string can be held without a test
    // at the call site.
    if (s_) Engine::scriptStringRelease_slot()(s_);
  }
  // Two holders of one reference would each release it, so copying is ruled out.
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;
  JSStringRef get() const { return s_; }

 private:
  JSStringRef s_;
};

// A string value of an 8-bit text.
JSValueRef stringValue(JSContextRef context, const char* text) {
  ScriptString s(text);
  // The engine's value keeps the text itself, so the string can be released when the scope ends.
  return Engine::scriptValueMakeString_slot()(context, s.get());
}

// A double truncated toward zero to 32 bits: NaN gives 0, the rest of the
// range saturates.
int32_t truncated32(double d) {
  // Not-a-number is the one value that differs from itself. It must go first, because it would
  // fail both range tests below and reach the cast.
  if (!(d == d)) return 0;
  // Casting a double outside the range of the integer type is undefined in C++, so both ends are
  // settled before the cast. For example 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}
// The same for dates in 64 bits (not a number, or out of range: 0).
int64_t truncated64(double d) {
  // The upper bound is 2 to the 63rd, the first double that no longer fits, so it is excluded. The
  // lower bound fits exactly and is let through.
  if (!(d == d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
  return int64_t(d);
}

}  // namespace

ScriptBridge* ScriptBridge::instance() { return g_scriptBridge; }

ScriptBridge::ScriptBridge(DOMBridge* owner) : bridge(owner) {
  g_scriptBridge = this;
  // The string is made only if the engine's table has an address in this slot. readScriptString
  // hands it out for absent text, and script evaluation passes it as the source address.
  if (Engine::slotAddress(24)) emptyString = Engine::scriptStringCreateWithCharacters_slot()(nullptr, 0);
  // Without this name writeValue skips its date test, and a date then goes out as whatever the
  // later tests make of it.
  if (Engine::slotAddress(25)) dateName_ = Engine::scriptStringCreateWithUTF8CString_slot()("Date");
}

ScriptBridge::~ScriptBridge() {
  // These release the two class references that makeClasses took for each window still registered.
  // Windows cleared earlier gave theirs back in windowCleared and are no longer in the map.
  for (const auto& [window, record] : windows) {
    if (record.scriptable) Engine::scriptClassRelease_slot()(record.scriptable);
    if (record.scriptableFunction) Engine::scriptClassRelease_slot()(record.scriptableFunction);
  }
  if (emptyString) Engine::scriptStringRelease_slot()(emptyString);
  if (dateName_) Engine::scriptStringRelease_slot()(dateName_);
  // The global is cleared only if it still names this bridge, so destroying an older one leaves a
  // newer one reachable.
  if (g_scriptBridge == this) g_scriptBridge = nullptr;
}

// ---- strings -------------------------------------------------------------------------------

JSStringRef ScriptBridge::readScriptString(hb::DataListReader& reader) {
  // The result is an owned reference on both paths, and the caller must release it, most simply by
  // putting it in a ScriptString.
  int32_t count = -1;
  char16_t* chars = reader.readWideString(&count);
  // An absent string reads as the empty text. The shared empty string is retained because the
  // caller will release what it gets, just as it would a new string.
  if (!chars) return Engine::scriptStringRetain_slot()(emptyString);
  JSStringRef s = Engine::scriptStringCreateWithCharacters_slot()(reinterpret_cast<const JSChar*>(chars),
                                                                   size_t(count < 0 ? 0 : count));
  // The reader hands over a buffer made with new[]. The engine has copied the characters by now,
  // so it can go.
  delete[] chars;
  return s;
}

void ScriptBridge::writeScriptString(hb::DataListWriter& writer, JSStringRef string) {
  // The characters are borrowed from the string and stay valid only while the caller holds it, so
  // they are written out before this returns.
  const JSChar* chars = string ? Engine::scriptStringGetCharactersPtr_slot()(string) : nullptr;
  const size_t length = string ? Engine::scriptStringGetLength_slot()(string) : 0;
  // An empty string may have no characters: it is the empty text still.
  if (!chars && length == 0 && string) {
    // The writer gets a real address together with a length of 0, which keeps an empty string
    // distinct from the absent one written below.
    static const char16_t kNone = 0;
    return writer.writeWideString(0, &kNone);
  }
  // A null string goes out as a single 0 byte, with no length and no characters.
  if (!chars) return writer.writeInt8(0);
  writer.writeWideString(int32_t(length > size_t(INT32_MAX) ? 0 : length), reinterpret_cast<const char16_t*>(chars));
}

// ---- reading values ----------------------------------------------------------------------------

JSValueRef ScriptBridge::readScriptObject(hb::DataListReader& reader, JSContextRef context, JSValueRef* exception) {
  // The exception pointer must be real and must point to null on entry. The nested reads take
  // anything found there as a failure and stop.
  return readValue(reader, context, exception, 0);
}

// Turns a number from the peer into an object pointer if it is known here: an object protected for
// the peer, a recorded window, the context's own global object or a window the bridge has
// registered. Anything else sets the exception and gives null, so callers test the exception
// before they use the result.
JSObjectRef ScriptBridge::handedOut(JSContextRef context, uint32_t reference, JSValueRef* exception) {
  const uint32_t global = ref(Engine::scriptContextGetGlobalObject_slot()(context));
  if (reference != 0 && (protectedObjects.count(reference) || windows.count(reference) || reference == global ||
                         bridge->isRegisteredWindow(reference)))
    return asRef<JSObjectRef>(reference);
  Platform::log(1, "ScriptBridge: script object 0x%x was not handed out", unsigned(reference));
  *exception = stringValue(context, "Unknown script object reference");
  return nullptr;
}

// Reads one tagged value and calls itself for array elements and thrown values, with the depth
// raised by one. A null result comes with the exception set, which is how callers tell a failure
// from script null, since that is a value of its own.
JSValueRef ScriptBridge::readValue(hb::DataListReader& reader, JSContextRef context, JSValueRef* exception,
                                   int depth) {
  const uint8_t t = reader.readInt8();
  // The outermost value has depth 0, so depth 64 is still read and depth 65 is refused. The limit
  // keeps deeply nested input from using up the native stack.
  if (depth > kMaxDepth) {
    *exception = stringValue(context, "Internal error");
    return nullptr;
  }
  switch (Tag(t)) {
    case Tag::Null: return Engine::scriptValueMakeNull_slot()(context);
    case Tag::Undefined: return Engine::scriptValueMakeUndefined_slot()(context);
    case Tag::String: {
      // The string from readScriptString is owned, and the holder releases it once the engine has
      // made a value of it.
      ScriptString s(readScriptString(reader));
      return Engine::scriptValueMakeString_slot()(context, s.get());
    }
    case Tag::Int32: return Engine::scriptValueMakeNumber_slot()(context, double(reader.readInt32()));
    case Tag::True: return Engine::scriptValueMakeBoolean_slot()(context, true);
    case Tag::False: return Engine::scriptValueMakeBoolean_slot()(context, false);
    case Tag::Double: return Engine::scriptValueMakeNumber_slot()(context, reader.readDouble());
    case Tag::Array: {
      int32_t count = reader.readInt32();
      // Every value takes a byte at least.
      if (count < 0) count = 0;
      // This bounds the loop by what the data can hold. With 12 bytes left, a count of 1000000
      // becomes 12.
      if (size_t(count) > reader.remaining()) count = int32_t(reader.remaining());
      // The array holds each value as soon as it is read: nothing read
      // waits outside the collector's sight.
      JSObjectRef array = Engine::scriptObjectMakeArray_slot()(context, 0, nullptr, exception);
      if (!array || *exception) return nullptr;
      for (int32_t i = 0; i < count; ++i) {
        JSValueRef v = readValue(reader, context, exception, depth + 1);
        // A failed element abandons the whole array, and the rest of its data stays unread. The
        // reader's position means nothing after an exception, so callers must not read on.
        if (*exception) return nullptr;
        Engine::scriptObjectSetPropertyAtIndex_slot()(context, array, unsigned(i), v, exception);
        if (*exception) return nullptr;
      }
      return array;
    }
    case Tag::ObjectRef:
    // Both tags carry the same 32-bit reference. The difference matters to the receiver of the
    // tag; here the engine's object already knows whether it can be called.
    case Tag::FunctionRef: return handedOut(context, uint32_t(reader.readInt32()), exception);
    case Tag::ExtensionObject:
    case Tag::ExtensionFunction: {
      const uint32_t id = uint32_t(reader.readInt32());
      const uint32_t window = uint32_t(reader.readInt32());
      // The pair of numbers finds the existing script object or makes a new one, and the tag
      // decides the class of a new one. Null means the context's window has no record.
      JSObjectRef object = extensionObject(context, id, window, Tag(t) == Tag::ExtensionFunction);
      if (!object) *exception = stringValue(context, "Frame has been closed");
      return object;
    }
    case Tag::Date: {
      // The wire carries whole milliseconds as 64 bits, and the engine's date constructor takes
      // them as a number.
      JSValueRef ms = Engine::scriptValueMakeNumber_slot()(context, double(reader.readInt64()));
      return Engine::scriptObjectMakeDate_slot()(context, 1, &ms, exception);
    }
    case Tag::DomObject: {
      // The window comes first on the wire. The object's identifier and type follow and are read
      // by scriptValueForObjectRef, which also checks the window before using it.
      JSObjectRef window = asRef<JSObjectRef>(uint32_t(reader.readInt32()));
      return scriptValueForObjectRef(reader, context, window, exception);
    }
    case Tag::Exception: {
      JSValueRef v = readValue(reader, context, exception, depth + 1);
      // A failure while reading the thrown value takes its place. A thrown value that came out
      // null becomes undefined, because null in the exception slot would mean that nothing was
      // thrown.
      if (!*exception) *exception = v ? v : Engine::scriptValueMakeUndefined_slot()(context);
      return nullptr;
    }
    default:
      Platform::log(0, "ScriptBridge::readScriptObject got unexpected type: [%d]", int(t));
      *exception = stringValue(context, "Internal error");
      return nullptr;
  }
}

// Reads the leading tag of a reply that carries a status rather than a value. After NoException it
// returns 0 and leaves the reader at the payload, which the caller reads next. After Exception it
// returns 1 with the thrown value stored.
int ScriptBridge::checkForExceptions(hb::DataListReader& reader, JSContextRef context, JSValueRef* exception) {
  const uint8_t t = reader.readInt8();
  if (Tag(t) == Tag::Exception) {
    JSValueRef v = readScriptObject(reader, context, exception);
    if (!*exception) *exception = v ? v : Engine::scriptValueMakeUndefined_slot()(context);
    return 1;
  }
  if (Tag(t) == Tag::NoException) return 0;
  Platform::log(0, "ScriptBridge::checkForExceptions got unexpected type: [%d]", int(t));
  *exception = stringValue(context, "Internal error");
  return 0;
}

// Returns an array that the caller must give to releaseArguments together with the count, also
// when an exception was set.
JSValueRef* ScriptBridge::readArguments(hb::DataListReader& reader, JSContextRef context, int32_t* count,
                                        JSValueRef* exception) {
  int32_t n = reader.readInt32();
  if (n < 0) n = 0;
  // This limits the allocation as well as the loop, since a value takes at least one byte of data.
  if (size_t(n) > reader.remaining()) n = int32_t(reader.remaining());
  *count = 0;
  // No arguments means a null array and a count of 0, which both the engine calls and
  // releaseArguments accept.
  if (n == 0) return nullptr;
  auto* values = new (std::nothrow) JSValueRef[size_t(n)];
  if (!values) {
    Platform::log(0, "Out of memory");
    Platform::crash("players/webkit/src/ScriptBridge", __LINE__, "readArguments");
  }
  // The array is out of the collector's sight: each value is protected.
  for (int32_t i = 0; i < n; ++i) {
    JSValueRef v = readScriptObject(reader, context, exception);
    // The count covers just the values already stored and protected. If the third of five fails,
    // it is 2, and releaseArguments undoes exactly those two.
    if (*exception) break;
    if (!v) v = Engine::scriptValueMakeUndefined_slot()(context);
    Engine::scriptValueProtect_slot()(context, v);
    values[(*count)++] = v;
  }
  return values;
}

void ScriptBridge::releaseArguments(JSContextRef context, JSValueRef* arguments, int32_t count) {
  // Engine protection is counted, so each value needs one unprotect for the one protect in
  // readArguments, even if the same value was passed twice.
  for (int32_t i = 0; i < count; ++i) Engine::scriptValueUnprotect_slot()(context, arguments[i]);
  delete[] arguments;
}

// ---- writing values ----------------------------------------------------------------------------

void ScriptBridge::protectReference(hb::DataListWriter& writer, JSContextRef context, JSObjectRef object) {
  writer.writeInt32(int32_t(ref(object)));
  // The set holds an object once, and it is protected only on the first insertion. However often
  // the same object is sent, one call of objectFreed therefore undoes the protection.
  if (protectedObjects.insert(ref(object)).second) Engine::scriptValueProtect_slot()(context, object);
}

// Windows are keyed by their global object, so contexts that share a global share one record. The
// pointer leads into the map and is good until that record is erased.
const ScriptBridge::WindowRecord* ScriptBridge::windowOf(JSContextRef context) const {
  auto it = windows.find(ref(Engine::scriptContextGetGlobalObject_slot()(context)));
  return it == windows.end() ? nullptr : &it->second;
}

// Writes extension objects and functions and returns true, or writes nothing and returns false so
// that the caller can try other kinds. The extension test comes first because an extension
// function can be called too and would otherwise leave as an ordinary function reference.
bool ScriptBridge::writeExtensionOrFunction(hb::DataListWriter& writer, JSContextRef context, JSObjectRef object) {
  if (const WindowRecord* w = windowOf(context);
      w && w->scriptable && Engine::scriptValueIsObjectOfClass_slot()(context, object, w->scriptable)) {
    // ScriptableFunction has Scriptable as its parent class, so its objects pass the test above as
    // well. This second test tells the two apart.
    const bool function = Engine::scriptValueIsObjectOfClass_slot()(context, object, w->scriptableFunction);
    tag(writer, function ? Tag::ExtensionFunction : Tag::ExtensionObject);
    auto* record = static_cast<ExtensionRecord*>(Engine::scriptObjectGetPrivate_slot()(object));
    // The peer gets its own identifier back instead of an engine address, so nothing needs to be
    // protected here.
    writer.writeInt32(record ? int32_t(record->objectId) : 0);
    return true;
  }
  if (Engine::scriptObjectIsFunction_slot()(context, object) || Engine::scriptObjectIsConstructor_slot()(context, object)) {
    tag(writer, Tag::FunctionRef);
    protectReference(writer, context, object);
    return true;
  }
  return false;
}

void ScriptBridge::writeScriptObject(hb::DataListWriter& writer, JSContextRef context, JSValueRef value) {
  writeValue(writer, context, value, 0);
}

// Writes one value with its tag. Conversions may run page script and throw, so each is followed by
// a check before the value's own tag is written; a thrown value then replaces the whole value
// instead of landing in the middle of it.
void ScriptBridge::writeValue(hb::DataListWriter& writer, JSContextRef context, JSValueRef value, int depth) {
  if (!value) return tag(writer, Tag::Null);
  JSValueRef exception = nullptr;
  auto failed = [&] {
    if (!exception) return false;
    tag(writer, Tag::Exception);
    // The thrown value is itself written with writeValue and may throw in turn. From depth 64 on,
    // null is written in its place, which ends the chain and still leaves a complete value after
    // the Exception tag.
    if (depth >= kMaxDepth) tag(writer, Tag::Null);
    else writeValue(writer, context, exception, depth + 1);
    return true;
  };
  switch (int(Engine::scriptValueGetType_slot()(context, value))) {
    case kJSTypeUndefined: return tag(writer, Tag::Undefined);
    case kJSTypeNull: return tag(writer, Tag::Null);
    case kJSTypeBoolean:
      return tag(writer, Engine::scriptValueToBoolean_slot()(context, value) ? Tag::True : Tag::False);
    case kJSTypeNumber: {
      const double d = Engine::scriptValueToNumber_slot()(context, value, &exception);
      if (failed()) return;
      // A number that survives truncation to 32 bits (-0 counts as 0).
      if (d == d && d >= -2147483648.0 && d <= 2147483647.0 && double(int32_t(d)) == d) {
        tag(writer, Tag::Int32);
        return writer.writeInt32(int32_t(d));
      }
      tag(writer, Tag::Double);
      return writer.writeDouble(d);
    }
    case kJSTypeObject: break;
    default: {
      // Strings, and the symbols and big integers of today's engine, are
      // what their conversion to a string gives.
      ScriptString s(Engine::scriptValueToStringCopy_slot()(context, value, &exception));
      if (failed()) return;
      tag(writer, Tag::String);
      return writeScriptString(writer, s.get());
    }
  }
  JSObjectRef object = Engine::scriptValueToObject_slot()(context, value, &exception);
  if (failed()) return;
  {
    // Dates are found by class name and sent by value. This has to come before the reference cases
    // below, which would send the date as an object to be called back for.
    ScriptString name(DomCalls::scriptClassName()(context, object));
    if (name.get() && dateName_ && Engine::scriptStringIsEqual_slot()(name.get(), dateName_)) {
      // The number value of a date is its time in milliseconds. An invalid date gives
      // not-a-number, which truncated64 turns into 0.
      const double ms = Engine::scriptValueToNumber_slot()(context, object, &exception);
      if (failed()) return;
      tag(writer, Tag::Date);
      return writer.writeInt64(truncated64(ms));
    }
  }
  if (writeExtensionOrFunction(writer, context, object)) return;
  uint16_t type = 0;
  // DOM objects go out through the bridge under their native pointer and type code. What is left
  // after this test is a plain script object, protected for as long as the peer holds it.
  if (void* dom = dynamicTypeForInterface(context, object, &type)) {
    tag(writer, Tag::DomObject);
    return bridge->writeTypedObjectRef(writer, dom, type);
  }
  tag(writer, Tag::ObjectRef);
  protectReference(writer, context, object);
}

// A narrower form of writeValue for results that must be an object or nothing, used for
// prototypes. Primitive values and DOM objects become Null, and dates get no special treatment.
void ScriptBridge::writeObjectValue(hb::DataListWriter& writer, JSContextRef context, JSValueRef value) {
  if (!value || !Engine::scriptValueIsObject_slot()(context, value)) return tag(writer, Tag::Null);
  JSValueRef exception = nullptr;
  JSObjectRef object = Engine::scriptValueToObject_slot()(context, value, &exception);
  if (exception) {
    tag(writer, Tag::Exception);
    return writeScriptObject(writer, context, exception);
  }
  if (writeExtensionOrFunction(writer, context, object)) return;
  uint16_t type = 0;
  if (dynamicTypeForInterface(context, object, &type)) return tag(writer, Tag::Null);
  tag(writer, Tag::ObjectRef);
  protectReference(writer, context, object);
}

// Returns 1 once it has written the Exception tag and the thrown value, which then make up the
// whole reply. Callers must return at once, and must not have written part of a result before.
int ScriptBridge::writeExceptionIfAny(hb::DataListWriter& writer, JSContextRef context, JSValueRef exception) {
  if (!exception) return 0;
  tag(writer, Tag::Exception);
  writeScriptObject(writer, context, exception);
  return 1;
}

void ScriptBridge::writeArguments(hb::DataListWriter& writer, JSContextRef context, size_t count,
                                  const JSValueRef* values) {
  writer.writeInt32(int32_t(count));
  // Each argument carries its own tag. One that throws while being converted is written as an
  // exception in its place, so the count written above still holds.
  for (size_t i = 0; i < count; ++i) writeScriptObject(writer, context, values[i]);
}

// ---- DOM objects ----------------------------------------------------------------------------------

void* ScriptBridge::dynamicTypeForInterface(JSContextRef context, JSObjectRef object, uint16_t* type) {
  // Finds the native object behind a script object by comparing its class name with the type
  // table. The class name is an owned string, hence the holder.
  ScriptString name(DomCalls::scriptClassName()(context, object));
  if (!name.get()) return nullptr;
  for (const Dom::TypeRow& t : Dom::kTypes) {
    // Rows without a conversion function cannot yield a native pointer and are passed over. The
    // type is stored on a match even if the conversion then gives null, so callers go by the
    // returned pointer.
    if (!t.fromScript || !Engine::scriptStringIsEqualToUTF8CString_slot()(name.get(), t.name)) continue;
    *type = t.code;
    return DomCalls::slot<Dom::FromScriptFn>(t.fromScript)(context, object);
  }
  return nullptr;
}

JSValueRef ScriptBridge::scriptValueForObjectRef(hb::DataListReader& reader, JSContextRef context,
                                                 JSObjectRef window, JSValueRef* exception) {
  const uint32_t id = uint32_t(reader.readInt32());
  reader.readInt16();  // the peer's type: the recorded one holds
  // Only objects the host handed out, in a window it knows, reach the engine.
  if (id == 0 || !bridge->isKnown(id) || !bridge->isRegisteredWindow(ref(window))) {
    Platform::log(1, "ScriptBridge: DOM object 0x%x in window 0x%x was not handed out", unsigned(id),
                  unsigned(ref(window)));
    *exception = stringValue(context, "Unknown DOM object reference");
    return nullptr;
  }
  // The recorded type picks the function that wraps the pointer, because a function for another
  // type would treat the object as something it is not. A type with no such function gives
  // undefined.
  Dom::ToScriptFn make = DomCalls::toScriptOf(bridge->recordedType(id));
  JSValueRef v = make ? make(context, window, asRef<void*>(id)) : nullptr;
  return v ? v : Engine::scriptValueMakeUndefined_slot()(context);
}

// ---- windows and references ---------------------------------------------------------------------

void ScriptBridge::windowCreated(JSContextRef context) {
  if (!context) return;
  const uint32_t global = ref(Engine::scriptContextGetGlobalObject_slot()(context));
  // The context is noted with its global object, so windowCleared and readContext can find the
  // window from the context number without asking the engine about a context that may be gone.
  ContextRecord& c = contexts_[ref(context)];
  c.window = global;
  ++c.count;
  auto it = windows.find(global);
  if (it != windows.end()) {
    // The count in a window's record covers creations after the first. Starting from 0, two
    // creations leave it at 1; the first clearing brings it back to 0 and the second removes the
    // record.
    ++it->second.count;
    return;
  }
  WindowRecord record;
  // The classes are made once per window, not once per context, so all contexts of a window
  // recognise the same extension objects.
  makeClasses(&record);
  windows[global] = record;
}

void ScriptBridge::windowCleared(JSContextRef context) {
  auto c = contexts_.find(ref(context));
  // The window is looked up through the stored context record. An unknown context ends at the same
  // log line as an unknown window.
  auto w = c == contexts_.end() ? windows.end() : windows.find(c->second.window);
  if (w == windows.end()) {
    Platform::log(0, "ScriptBridge::windowCleared() called with invalid JSContextRef!");
    return;
  }
  // The window's number was used above, before this erase can invalidate the iterator that leads
  // to it.
  if (--c->second.count <= 0) contexts_.erase(c);
  if (w->second.count > 0) {
    --w->second.count;
    return;
  }
  // The record is copied first because erasing the entry destroys it, and the class references are
  // still needed for the two releases.
  const WindowRecord record = w->second;
  windows.erase(w);
  if (record.scriptable) Engine::scriptClassRelease_slot()(record.scriptable);
  if (record.scriptableFunction) Engine::scriptClassRelease_slot()(record.scriptableFunction);
}

// Called when the peer drops a reference. Returns 1 if the object was held for the peer and 0 if
// it was not, so a repeated release does not remove a second protection.
int ScriptBridge::objectFreed(JSContextRef context, uint32_t reference) {
  auto it = protectedObjects.find(reference);
  if (it == protectedObjects.end()) return 0;
  if (context) Engine::scriptValueUnprotect_slot()(context, asRef<JSValueRef>(reference));
  else Platform::log(0, "ScriptBridge::objectFreed unable to unprotect object; no context available");
  protectedObjects.erase(it);
  return 1;
}

// Returns null after having written the complete error reply, so the caller must add nothing. The
// reply has the form of a thrown string: Exception, String, then the text.
JSContextRef ScriptBridge::readContext(hb::DataListReader& reader, hb::DataListWriter& writer) {
  const uint32_t context = uint32_t(reader.readInt32());
  // A context is looked at only when it is one the bridge knows alive.
  auto c = contexts_.find(context);
  // Both the context and its window must still be recorded. The number is turned into a pointer
  // only after that.
  if (c != contexts_.end() && windows.count(c->second.window)) return asRef<JSContextRef>(context);
  tag(writer, Tag::Exception);
  tag(writer, Tag::String);
  writer.writeString(int32_t(sizeof kDestroyed - 1), kDestroyed);
  return nullptr;
}

// ---- requests -------------------------------------------------------------------------------------

int ScriptBridge::handleScriptRequest(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer) {
  // Returns 0 for request types outside the script range, with the reader untouched, so that the
  // caller can offer the request elsewhere. Anything in range counts as handled and returns 1,
  // even if the reply is an error.
  if (type < SCRIPT_GET_CONTEXT || type > SCRIPT_CALL_CONSTRUCTOR) return 0;
  traceRow(5, Direction::in, type, reader);
  // This request is how the peer first learns a context, so it is the one that does not start with
  // one. An unknown player or a player without a page gives two zeros.
  if (type == SCRIPT_GET_CONTEXT) {
    Runtime::Player* player = Runtime::Player::find(reader.readInt32());
    WebKit::EnginePage* page = player ? player->enginePage() : nullptr;
    writer.writeInt32(page ? int32_t(ref(DomCalls::pageScriptContext()(page))) : 0);
    writer.writeInt32(page ? int32_t(ref(DomCalls::pageWindowObject()(page))) : 0);
  } else if (JSContextRef context = readContext(reader, writer)) {
    // Finalization cannot unprotect weak references itself and leaves them in a list. A request
    // arrives with a usable context, which makes this a good moment to empty it.
    dropDeadWeakReferences(context);
    handleRequest(type, reader, writer, context);
  }
  if (protocolTraceOn()) Platform::log(3, "=> 5 0x%x reply <%u bytes>", unsigned(type), unsigned(writer.size()));
  return 1;
}

// The two requests handled first have their own layouts. The others start with the reference of
// the object they act on, followed by their own operands in the order in which the cases read
// them.
void ScriptBridge::handleRequest(uint16_t type, hb::DataListReader& reader, hb::DataListWriter& writer,
                                 JSContextRef context) {
  JSValueRef exception = nullptr;
  if (type == SCRIPT_SET_VALUE_AT_PATH) return setValueAtPath(reader, writer, context);
  if (type == SCRIPT_EVALUATE) {
    ScriptString script(readScriptString(reader));
    JSValueRef result =
        Engine::scriptEvaluate_slot()(context, script.get(), nullptr, emptyString, 0, &exception);
    // The exception is tested before the result, since a failed evaluation has no value to write.
    if (writeExceptionIfAny(writer, context, exception)) return;
    return writeScriptObject(writer, context, result);
  }
  JSObjectRef object = handedOut(context, uint32_t(reader.readInt32()), &exception);
  if (writeExceptionIfAny(writer, context, exception)) return;
  switch (type) {
    case SCRIPT_GET_PROTOTYPE:
      return writeObjectValue(writer, context, Engine::scriptObjectGetPrototype_slot()(context, object));
    case SCRIPT_GET_PROPERTY_NAMES: {
      JSPropertyNameArrayRef names = Engine::scriptObjectCopyPropertyNames_slot()(context, object);
      // The names in the array are borrowed from it and are not released one by one; releasing the
      // array afterwards covers them.
      const size_t n = names ? Engine::scriptPropertyNameArrayGetCount_slot()(names) : 0;
      writer.writeInt32(int32_t(n));
      for (size_t i = 0; i < n; ++i)
        writeScriptString(writer, Engine::scriptPropertyNameArrayGetNameAtIndex_slot()(names, i));
      if (names) Engine::scriptPropertyNameArrayRelease_slot()(names);
      return;
    }
    case SCRIPT_GET_PROPERTY: {
      ScriptString name(readScriptString(reader));
      JSValueRef v = Engine::scriptObjectGetProperty_slot()(context, object, name.get(), &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      return writeScriptObject(writer, context, v);
    }
    case SCRIPT_SET_PROPERTY: {
      ScriptString name(readScriptString(reader));
      JSValueRef v = readScriptObject(reader, context, &exception);
      // A value that could not be read is not stored. The read and the store share one exception
      // slot, so the single check below reports either failure.
      if (!exception) Engine::scriptObjectSetProperty_slot()(context, object, name.get(), v, 0, &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      // Success is a NoException tag and a byte of 1, which tells the peer that the value was
      // taken.
      tag(writer, Tag::NoException);
      return writer.writeInt8(1);
    }
    case SCRIPT_GET_LENGTH: {
      ScriptString length("length");
      JSValueRef v = Engine::scriptObjectGetProperty_slot()(context, object, length.get(), &exception);
      // The length is an ordinary property and may be anything, even a getter that throws. A
      // missing one is undefined, converts to not-a-number and is reported as 0.
      const double d = exception ? 0.0 : Engine::scriptValueToNumber_slot()(context, v, &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      tag(writer, Tag::NoException);
      return writer.writeInt32(truncated32(d));
    }
    case SCRIPT_GET_ELEMENT: {
      const int32_t index = reader.readInt32();
      JSValueRef v = Engine::scriptObjectGetPropertyAtIndex_slot()(context, object, unsigned(index), &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      return writeScriptObject(writer, context, v);
    }
    case SCRIPT_SET_ELEMENT: {
      const int32_t index = reader.readInt32();
      JSValueRef v = readScriptObject(reader, context, &exception);
      if (!exception) Engine::scriptObjectSetPropertyAtIndex_slot()(context, object, unsigned(index), v, &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      tag(writer, Tag::NoException);
      return writer.writeInt8(1);
    }
    case SCRIPT_CALL_FUNCTION:
    case SCRIPT_CALL_CONSTRUCTOR: {
      // Both requests carry a value for this ahead of the arguments. A constructor call has no use
      // for it, but it must be read to bring the reader to the argument count.
      JSValueRef first = readScriptObject(reader, context, &exception);
      JSObjectRef thisObject = nullptr;
      // Script null leaves the pointer null, for which the engine uses the global object as this.
      // Other values are converted to an object, and undefined makes that conversion throw.
      if (!exception && type == SCRIPT_CALL_FUNCTION && !Engine::scriptValueIsNull_slot()(context, first))
        thisObject = Engine::scriptValueToObject_slot()(context, first, &exception);
      if (writeExceptionIfAny(writer, context, exception)) return;
      int32_t count = 0;
      JSValueRef* arguments = readArguments(reader, context, &count, &exception);
      JSValueRef result = nullptr;
      if (!exception) {
        result = type == SCRIPT_CALL_FUNCTION
                     ? Engine::scriptObjectCallAsFunction_slot()(context, object, thisObject, size_t(count), arguments,
                                                                 &exception)
                     : Engine::scriptObjectCallAsConstructor_slot()(context, object, size_t(count), arguments,
                                                                    &exception);
      }
      // The arguments are released on success and failure alike, before any return, because the
      // array and its protections have no other owner.
      releaseArguments(context, arguments, count);
      if (writeExceptionIfAny(writer, context, exception)) return;
      return writeScriptObject(writer, context, result);
    }
    default: return;
  }
}

// Stores a value under a dotted path and makes missing objects on the way. For "a.b.c" it reads a
// from the root and b from a, then sets c on b.
void ScriptBridge::setValueAtPath(hb::DataListReader& reader, hb::DataListWriter& writer, JSContextRef context) {
  JSValueRef exception = nullptr;
  JSObjectRef root = handedOut(context, uint32_t(reader.readInt32()), &exception);
  if (!exception) root = Engine::scriptValueToObject_slot()(context, root, &exception);
  if (writeExceptionIfAny(writer, context, exception)) return;
  int32_t length = -1;
  char16_t* path = reader.readWideString(&length);
  if (!path) {
    Platform::log(1, "ScriptBridge: SCRIPT_SET_VALUE_AT_PATH without a path");
    return;
  }
  // The value is read before the walk begins. If that fails, the loop does not run and no
  // intermediate objects are left behind in the page.
  JSValueRef value = readScriptObject(reader, context, &exception);
  JSObjectRef current = root;
  int32_t start = 0;
  // The index runs up to and including the length, so the end of the text closes the last name as
  // a dot closes the others. For "a.bc" the names end at 1 and 4. An empty path sets the property
  // with the empty name on the root.
  for (int32_t i = 0; !exception && i <= length; ++i) {
    if (i < length && path[i] != u'.') continue;
    ScriptString name(Engine::scriptStringCreateWithCharacters_slot()(reinterpret_cast<const JSChar*>(path + start),
                                                                       size_t(i - start)));
    start = i + 1;
    if (i == length) {
      Engine::scriptObjectSetProperty_slot()(context, current, name.get(), value, 0, &exception);
      break;
    }
    JSValueRef next = Engine::scriptObjectGetProperty_slot()(context, current, name.get(), &exception);
    if (exception) break;
    // The break statements inside this switch leave just the switch. A failure ends the walk
    // through the exception test in the loop's condition.
    switch (int(Engine::scriptValueGetType_slot()(context, next))) {
      case kJSTypeUndefined: {
        // The new object is attached to its parent right away, and the walk goes on inside it.
        JSObjectRef made = Engine::scriptObjectMake_slot()(context, nullptr, nullptr);
        Engine::scriptObjectSetProperty_slot()(context, current, name.get(), made, 0, &exception);
        current = made;
        break;
      }
      case kJSTypeObject: current = Engine::scriptValueToObject_slot()(context, next, &exception); break;
      // Null, numbers, strings and other primitives cannot hold the next name and are not
      // replaced. Only undefined counts as missing.
      default: exception = stringValue(context, "Unable to find object in chain"); break;
    }
  }
  // The names were copied into engine strings, so the buffer is freed here, ahead of the error
  // return.
  delete[] path;
  if (writeExceptionIfAny(writer, context, exception)) return;
  tag(writer, Tag::NoException);
}

}  // namespace Aurel::Bridge
