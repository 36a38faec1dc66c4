// Where the engine keeps a page's databases, local storage and application
// cache: one storage root, then one folder per (escaped) page name.
#pragma once

#include <cstdint>

#include "nativedk/runtime.h"

namespace Aurel::Runtime {

// The storage root, fixed at the first call (empty when there is none).
ndk::rt::String webStorageRoot();
// 0 before the root was built, 1 or 2 for the medium it lies on.
int32_t webStorageMedium();
// The folder name of a page name: letters, digits and "_" stay, every
// other byte becomes "-xx-".
ndk::rt::String escapeStorageName(const char* name, int32_t length);
// root + name + "/database", "/localstorage" or "/appcache".
ndk::rt::String databasePath(const ndk::rt::String& root, const ndk::rt::String& name);
ndk::rt::String localStoragePath(const ndk::rt::String& root, const ndk::rt::String& name);
ndk::rt::String appCachePath(const ndk::rt::String& root, const ndk::rt::String& name);
// Command 0x30d: the medium under the root went away or came back.
void storageMediumChanged(int32_t medium, int32_t flag);

}  // namespace Aurel::Runtime
