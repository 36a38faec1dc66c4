// The device information table and its script objects below "navigator".
#include "webkit/DeviceInfo.h"

#include <map>

#include "nativedk/runtime.h"
#include "ndk/pthread.h"
#include "platform/Log.h"
#include "webkit/Engine.h"
#include "webkit/Holders.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;

// The mutex is set up in the constructor, so no caller can reach the table before its lock is
// ready.
struct DeviceTable {
  ndk::pthread_mutex_t mutex;
  std::map<std::u16string, std::u16string> values;
  DeviceTable() { ndk::rt::pthread_mutex_init(&mutex, nullptr); }
};
// Built on first use and never deleted, so a read or update late in the program's exit still finds
// a live map and mutex.
DeviceTable& table() {
  static DeviceTable* t = new DeviceTable;
  return *t;
}

// Holds the table's mutex to the end of the scope, early returns included. Code that touches the
// values takes one of these first.
class TableLock {
 public:
  TableLock() { ndk::rt::pthread_mutex_lock(&table().mutex); }
  ~TableLock() { ndk::rt::pthread_mutex_unlock(&table().mutex); }
};

// Every static value is read-only and not deletable, read by the one getter.
constexpr JSPropertyAttributes kValue =
    kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;
// The null setter goes with the read-only attribute. All names share one getter, which tells them
// apart by the property name alone.
#define AUREL_DEVICE_VALUE(name) \
  { name, &DeviceInfo::getPropertyCallback, nullptr, kValue }
// The empty last entry has a null name, which is how the engine finds the end of the list. A new
// property goes before it.
const JSStaticValue kDeviceValues[] = {
    AUREL_DEVICE_VALUE("model"), AUREL_DEVICE_VALUE("vendor"), {}};
const JSStaticValue kNetworkValues[] = {
    AUREL_DEVICE_VALUE("CurrentCarrier"), AUREL_DEVICE_VALUE("HomeCarrier"), {}};
const JSStaticValue kMouseValues[] = {
    AUREL_DEVICE_VALUE("present"), AUREL_DEVICE_VALUE("buttons"), {}};
const JSStaticValue kKeyboardValues[] = {AUREL_DEVICE_VALUE("present"), {}};
const JSStaticValue kScreenValues[] = {AUREL_DEVICE_VALUE("touch"),
                                       AUREL_DEVICE_VALUE("multitouch"),
                                       AUREL_DEVICE_VALUE("width"),
                                       AUREL_DEVICE_VALUE("height"),
                                       AUREL_DEVICE_VALUE("physicalWidth"),
                                       AUREL_DEVICE_VALUE("physicalHeight"),
                                       AUREL_DEVICE_VALUE("dpi"),
                                       AUREL_DEVICE_VALUE("depth"),
                                       {}};
#undef AUREL_DEVICE_VALUE

// Only the pointers are stored, so the name and the list must outlive the definition. The callers
// pass literals and the constant arrays above.
JSClassDefinition definition(const char* className, const JSStaticValue* values) {
  JSClassDefinition d{};  // every field empty (the API's empty definition is all zeros)
  d.version = 0;
  d.className = className;
  d.staticValues = values;
  return d;
}

}  // namespace

// Adds a value or replaces the one under the same key. Script objects hold no copy, so the next
// read of the property sees the new text.
void DeviceInfo::update(const char16_t* key, int32_t keyLength, const char16_t* value,
                        int32_t valueLength) {
  // Null is tested for the length too: a null key with length 5 becomes an empty string instead of
  // reading 5 units from an empty literal. Both copies are made before the lock is taken, which
  // keeps the locked part short.
  std::u16string k(key ? key : u"", key && keyLength > 0 ? size_t(keyLength) : 0);
  std::u16string v(value ? value : u"", value && valueLength > 0 ? size_t(valueLength) : 0);
  TableLock lock;
  table().values[std::move(k)] = std::move(v);
}

// Returns a copy made while the lock is still held; a reference into the map could change under
// the caller at the next update.
std::u16string DeviceInfo::lookup(const char16_t* characters, int32_t length) {
  const std::u16string key(characters ? characters : u"",
                           characters && length > 0 ? size_t(length) : 0);
  TableLock lock;
  auto it = table().values.find(key);
  // Only a missing key gives "unknown". A key stored with an empty value gives the empty string.
  return it == table().values.end() ? std::u16string(u"unknown") : it->second;
}

// Runs at each script read of a listed property: reading navigator.device.screen.width looks up
// the key "width". The result is a script string even for numbers, so a stored 1280 reads as
// "1280".
JSValueRef DeviceInfo::getPropertyCallback(JSContextRef context, JSObjectRef,
                                           JSStringRef propertyName, JSValueRef*) {
  // The characters belong to the property name and need not end in a zero, so the length is
  // fetched separately and passed along.
  const auto* chars =
      reinterpret_cast<const char16_t*>(Engine::scriptStringGetCharactersPtr_slot()(propertyName));
  const size_t length = Engine::scriptStringGetLength_slot()(propertyName);
  const std::u16string value = lookup(chars, int32_t(length));
  ScriptStringHolder s(Engine::scriptStringCreateWithCharacters_slot()(
      reinterpret_cast<const JSChar*>(value.data()), value.size()));
  return Engine::scriptValueMakeString_slot()(context, s.get());
}

// Makes one instance of a class built from the definition and hangs it on the parent under the
// name. The new object is returned so that it can be the parent of further ones.
JSObjectRef DeviceInfo::createChildObject(JSContextRef context, const char* name,
                                          JSObjectRef parent, const JSClassDefinition* definition,
                                          JSPropertyAttributes attributes) {
  ScriptStringHolder propertyName(Engine::scriptStringCreateWithUTF8CString_slot()(name));
  JSClassRef jsClass = Engine::scriptClassCreate_slot()(definition);
  JSObjectRef made = Engine::scriptObjectMake_slot()(context, jsClass, nullptr);
  JSObjectRef object = Engine::scriptValueToObject_slot()(context, made, nullptr);
  // The instance keeps its class alive, so the reference from the creation can go here.
  Engine::scriptClassRelease_slot()(jsClass);
  JSValueRef exception = nullptr;
  Engine::scriptObjectSetProperty_slot()(context, parent, propertyName.get(), object, attributes,
                                         &exception);
  return object;
}

// Needs a window that already has its navigator. The result is false only when that is missing,
// and then nothing has been added.
bool DeviceInfo::createScriptObjects(JSContextRef context, JSObjectRef window,
                                     JSValueRef* exception) {
  ScriptStringHolder navigatorName(Engine::scriptStringCreateWithUTF8CString_slot()("navigator"));
  JSValueRef value =
      Engine::scriptObjectGetProperty_slot()(context, window, navigatorName.get(), exception);
  // A missing property reads as undefined, not as a null pointer, so it is this conversion that
  // fails and leaves navigator null.
  JSObjectRef navigator =
      value ? Engine::scriptValueToObject_slot()(context, value, exception) : nullptr;
  // A window without a navigator object gets no device objects.
  if (!navigator || (exception && *exception)) {
    Platform::log(0, "Aurel::Runtime::DeviceInfo: the window has no navigator object");
    return false;
  }
  // Built at the first call and reused by later ones; the classes and objects are made anew for
  // each window.
  static const JSClassDefinition kDevice = definition("Device", kDeviceValues);
  static const JSClassDefinition kNetwork = definition("DeviceNetwork", kNetworkValues);
  static const JSClassDefinition kMouse = definition("DeviceMouse", kMouseValues);
  static const JSClassDefinition kKeyboard = definition("DeviceKeyboard", kKeyboardValues);
  static const JSClassDefinition kScreen = definition("DeviceScreen", kScreenValues);
  // Hidden from enumeration: a for-in loop over navigator does not list "device", while its four
  // children, set with kValue, do show up in one over device.
  constexpr JSPropertyAttributes kHidden =
      kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontEnum | kJSPropertyAttributeDontDelete;
  // Comes first because the four others are set as properties of it.
  JSObjectRef device = createChildObject(context, "device", navigator, &kDevice, kHidden);
  createChildObject(context, "network", device, &kNetwork, kValue);
  createChildObject(context, "mouse", device, &kMouse, kValue);
  createChildObject(context, "keyboard", device, &kKeyboard, kValue);
  createChildObject(context, "screen", device, &kScreen, kValue);
  return true;
}

}  // namespace Aurel::Runtime
