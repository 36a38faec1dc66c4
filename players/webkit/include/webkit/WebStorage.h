// Where the engine keeps a page's databases, local storage and application
// cache: one storage root, on the removable card when it is mounted at the
// first use, else on the built-in medium, then one folder per (escaped)
// page name with three subfolders.
#pragma once

#include <cstdint>

#include "nativedk/runtime.h"

namespace Aurel::Runtime {

class Player;

// The storage root, fixed at the first call.
ndk::rt::String webStorageRoot();
// 0 before the root was built, 1 when it lies on "/media/usd", 2 on
// "/media/mmc".
int32_t webStorageMedium();
// The folder name of a page name: letters, digits and "_" stay, every
// other byte becomes "-xx-".
ndk::rt::String escapeStorageName(const char* name, int32_t length);
// root + name + "/database", "/localstorage" or "/appcache".
ndk::rt::String databasePath(const ndk::rt::String& root, const ndk::rt::String& name);
ndk::rt::String localStoragePath(const ndk::rt::String& root, const ndk::rt::String& name);
ndk::rt::String appCachePath(const ndk::rt::String& root, const ndk::rt::String& name);
// Tells the Player's engine page its locations and quota (nothing without
// a root or a settings object).
void configurePageStorage(Player* player, const char* name);
// Command 0x30d: the medium under the root went away (flag 0) or came back
// (flag 1).
void storageMediumChanged(int32_t medium, int32_t flag);

constexpr uint64_t kStorageQuota = 5242880;

// Tests: forgets the root, so that the next call builds it again.
void resetWebStorageRoot();

}  // namespace Aurel::Runtime
