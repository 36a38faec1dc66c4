// The pages' script: a context per frame in one context group, its window
// (the global object) with a "navigator" object, as the host's device
// objects expect.
#include "standin.h"

namespace sim::webengine {
namespace {

std::string text(JSStringRef s) {
  if (!s) return "";
  std::u16string u(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s)),
                   JSStringGetLength(s));
  return toUtf8(u);
}

}  // namespace

JSContextGroupRef scriptGroup() {
  static JSContextGroupRef group = JSContextGroupCreate();
  return group;
}

JSGlobalContextRef newFrameContext() {
  JSGlobalContextRef context = JSGlobalContextCreateInGroup(scriptGroup(), nullptr);
  JSObjectRef window = JSContextGetGlobalObject(context);
  JSStringRef name = JSStringCreateWithUTF8CString("navigator");
  JSObjectSetProperty(context, window, name, JSObjectMake(context, nullptr, nullptr),
                      kJSPropertyAttributeNone, nullptr);
  JSStringRelease(name);
  return context;
}

std::string evaluate(JSGlobalContextRef context, const std::string& expression) {
  JSStringRef script = JSStringCreateWithUTF8CString(expression.c_str());
  JSValueRef exception = nullptr;
  JSValueRef value = JSEvaluateScript(context, script, nullptr, nullptr, 1, &exception);
  JSStringRelease(script);
  JSStringRef s = JSValueToStringCopy(context, exception ? exception : value, nullptr);
  std::string out = (exception ? "exception: " : "") + text(s);
  if (s) JSStringRelease(s);
  return out;
}

}  // namespace sim::webengine
