// The device information that page script reads below "navigator": an
// object "device" (model, vendor) with the children "network", "mouse",
// "keyboard" and "screen", every property read-only and answering the
// value of its name in one process-wide table of 16-bit key/value pairs
// that the managed-code side fills (message 0x211). A name without an
// entry reads "unknown".
#pragma once

#include <cstdint>
#include <string>

#include "webkit/ScriptSlots.h"

namespace Aurel::Runtime {

class DeviceInfo {
 public:
  // Stores `value` for `key`, replacing an earlier value.
  static void update(const char16_t* key, int32_t keyLength, const char16_t* value,
                     int32_t valueLength);
  // The value of a key, or "unknown".
  static std::u16string lookup(const char16_t* characters, int32_t length);
  // Builds navigator.device and its children in a script context; false
  // (logged) when the window has no navigator object.
  static bool createScriptObjects(JSContextRef context, JSObjectRef window, JSValueRef* exception);
  // The getter of every static value of the five classes.
  static JSValueRef getPropertyCallback(JSContextRef context, JSObjectRef object,
                                        JSStringRef propertyName, JSValueRef* exception);
  // One child object of `parent` under `name`, of the class `definition`.
  static JSObjectRef createChildObject(JSContextRef context, const char* name, JSObjectRef parent,
                                       const JSClassDefinition* definition,
                                       JSPropertyAttributes attributes);
};

}  // namespace Aurel::Runtime
