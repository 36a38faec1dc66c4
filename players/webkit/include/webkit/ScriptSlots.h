// The engine's script interface: JavaScriptCore's C API, offered by the
// web engine library at export slots 1 to 47 (slot 8, the class name of an
// object, has no counterpart in the API: webkit/DomEngine.h lists it). Same form as
// the other export slots (webkit/EngineSlots.h), with the API's function
// that the slot is:
//
//   X(slot, result, name, (parameters), function)
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>

// clang-format off
#define AUREL_SCRIPT_SLOTS(X) \
  X(1, JSClassRef, scriptClassCreate, (const JSClassDefinition* definition), JSClassCreate) \
  X(2, void, scriptClassRelease, (JSClassRef jsClass), JSClassRelease) \
  X(3, JSObjectRef, scriptContextGetGlobalObject, (JSContextRef context), JSContextGetGlobalObject) \
  X(4, JSValueRef, scriptEvaluate, (JSContextRef context, JSStringRef script, JSObjectRef thisObject, JSStringRef sourceURL, int startingLineNumber, JSValueRef* exception), JSEvaluateScript) \
  X(5, JSObjectRef, scriptObjectCallAsConstructor, (JSContextRef context, JSObjectRef object, size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception), JSObjectCallAsConstructor) \
  X(6, JSValueRef, scriptObjectCallAsFunction, (JSContextRef context, JSObjectRef object, JSObjectRef thisObject, size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception), JSObjectCallAsFunction) \
  X(7, JSPropertyNameArrayRef, scriptObjectCopyPropertyNames, (JSContextRef context, JSObjectRef object), JSObjectCopyPropertyNames) \
  X(9, void*, scriptObjectGetPrivate, (JSObjectRef object), JSObjectGetPrivate) \
  X(10, JSValueRef, scriptObjectGetProperty, (JSContextRef context, JSObjectRef object, JSStringRef propertyName, JSValueRef* exception), JSObjectGetProperty) \
  X(11, JSValueRef, scriptObjectGetPropertyAtIndex, (JSContextRef context, JSObjectRef object, unsigned propertyIndex, JSValueRef* exception), JSObjectGetPropertyAtIndex) \
  X(12, JSValueRef, scriptObjectGetPrototype, (JSContextRef context, JSObjectRef object), JSObjectGetPrototype) \
  X(13, bool, scriptObjectIsConstructor, (JSContextRef context, JSObjectRef object), JSObjectIsConstructor) \
  X(14, bool, scriptObjectIsFunction, (JSContextRef context, JSObjectRef object), JSObjectIsFunction) \
  X(15, JSObjectRef, scriptObjectMake, (JSContextRef context, JSClassRef jsClass, void* data), JSObjectMake) \
  X(16, JSObjectRef, scriptObjectMakeArray, (JSContextRef context, size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception), JSObjectMakeArray) \
  X(17, JSObjectRef, scriptObjectMakeDate, (JSContextRef context, size_t argumentCount, const JSValueRef* arguments, JSValueRef* exception), JSObjectMakeDate) \
  X(18, void, scriptObjectSetProperty, (JSContextRef context, JSObjectRef object, JSStringRef propertyName, JSValueRef value, JSPropertyAttributes attributes, JSValueRef* exception), JSObjectSetProperty) \
  X(19, void, scriptObjectSetPropertyAtIndex, (JSContextRef context, JSObjectRef object, unsigned propertyIndex, JSValueRef value, JSValueRef* exception), JSObjectSetPropertyAtIndex) \
  X(20, void, scriptPropertyNameAccumulatorAddName, (JSPropertyNameAccumulatorRef accumulator, JSStringRef propertyName), JSPropertyNameAccumulatorAddName) \
  X(21, size_t, scriptPropertyNameArrayGetCount, (JSPropertyNameArrayRef array), JSPropertyNameArrayGetCount) \
  X(22, JSStringRef, scriptPropertyNameArrayGetNameAtIndex, (JSPropertyNameArrayRef array, size_t index), JSPropertyNameArrayGetNameAtIndex) \
  X(23, void, scriptPropertyNameArrayRelease, (JSPropertyNameArrayRef array), JSPropertyNameArrayRelease) \
  X(24, JSStringRef, scriptStringCreateWithCharacters, (const JSChar* chars, size_t numChars), JSStringCreateWithCharacters) \
  X(25, JSStringRef, scriptStringCreateWithUTF8CString, (const char* string), JSStringCreateWithUTF8CString) \
  X(26, const JSChar*, scriptStringGetCharactersPtr, (JSStringRef string), JSStringGetCharactersPtr) \
  X(27, size_t, scriptStringGetLength, (JSStringRef string), JSStringGetLength) \
  X(28, bool, scriptStringIsEqual, (JSStringRef a, JSStringRef b), JSStringIsEqual) \
  X(29, bool, scriptStringIsEqualToUTF8CString, (JSStringRef a, const char* b), JSStringIsEqualToUTF8CString) \
  X(30, void, scriptStringRelease, (JSStringRef string), JSStringRelease) \
  X(31, JSStringRef, scriptStringRetain, (JSStringRef string), JSStringRetain) \
  X(32, JSType, scriptValueGetType, (JSContextRef context, JSValueRef value), JSValueGetType) \
  X(33, bool, scriptValueIsNull, (JSContextRef context, JSValueRef value), JSValueIsNull) \
  X(34, bool, scriptValueIsObject, (JSContextRef context, JSValueRef value), JSValueIsObject) \
  X(35, bool, scriptValueIsObjectOfClass, (JSContextRef context, JSValueRef value, JSClassRef jsClass), JSValueIsObjectOfClass) \
  X(36, bool, scriptValueIsUndefined, (JSContextRef context, JSValueRef value), JSValueIsUndefined) \
  X(37, JSValueRef, scriptValueMakeBoolean, (JSContextRef context, bool boolean), JSValueMakeBoolean) \
  X(38, JSValueRef, scriptValueMakeNull, (JSContextRef context), JSValueMakeNull) \
  X(39, JSValueRef, scriptValueMakeNumber, (JSContextRef context, double number), JSValueMakeNumber) \
  X(40, JSValueRef, scriptValueMakeString, (JSContextRef context, JSStringRef string), JSValueMakeString) \
  X(41, JSValueRef, scriptValueMakeUndefined, (JSContextRef context), JSValueMakeUndefined) \
  X(42, void, scriptValueProtect, (JSContextRef context, JSValueRef value), JSValueProtect) \
  X(43, bool, scriptValueToBoolean, (JSContextRef context, JSValueRef value), JSValueToBoolean) \
  X(44, double, scriptValueToNumber, (JSContextRef context, JSValueRef value, JSValueRef* exception), JSValueToNumber) \
  X(45, JSObjectRef, scriptValueToObject, (JSContextRef context, JSValueRef value, JSValueRef* exception), JSValueToObject) \
  X(46, JSStringRef, scriptValueToStringCopy, (JSContextRef context, JSValueRef value, JSValueRef* exception), JSValueToStringCopy) \
  X(47, void, scriptValueUnprotect, (JSContextRef context, JSValueRef value), JSValueUnprotect)
// clang-format on
