// Folder names and paths of web storage.
#include "webkit/WebStorage.h"

namespace Aurel::Runtime {

ndk::rt::String escapeStorageName(const char* name, int32_t length) {
  static const char kHex[] = "0123456789abcdef";
  ndk::rt::String out;
  for (int32_t i = 0; name && i < length; ++i) {
    const uint8_t c = uint8_t(name[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      out += char(c);
    } else {
      out += '-';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += '-';
    }
  }
  return out;
}

ndk::rt::String databasePath(const ndk::rt::String& root, const ndk::rt::String& name) {
  return root + name + "/database";
}
ndk::rt::String localStoragePath(const ndk::rt::String& root, const ndk::rt::String& name) {
  return root + name + "/localstorage";
}
ndk::rt::String appCachePath(const ndk::rt::String& root, const ndk::rt::String& name) {
  return root + name + "/appcache";
}

}  // namespace Aurel::Runtime
