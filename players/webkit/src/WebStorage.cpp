// Web storage: the root, folder names, paths, a page's locations and the
// storage medium's changes.
#include "webkit/WebStorage.h"

#include "webkit/Engine.h"
#include "webkit/EngineString.h"
#include "webkit/Player.h"

namespace Aurel::Runtime {
namespace {

namespace Engine = WebKit::Engine;

// Chooses the folder that holds pages' databases, local storage and application cache, and gives
// those paths to the engine. webStorageRoot() picks the medium once and caches the path with the
// medium's number. resetWebStorageRoot() empties that cache, so the next request for the root
// probes again. The cached number also decides which medium changes reach the engine.
constexpr const char* kCard = "/media/mmc";
constexpr const char* kBuiltIn = "/media/usd";
constexpr const char* kSuffix = "/Halvern/system/appdata/zav/webstorage/";

// Built at the first use and kept for the life of the process.
ndk::rt::String* g_root = nullptr;
// 0 until a root is chosen, then 1 for built-in storage or 2 for the card.
int32_t g_medium = 0;

}  // namespace

ndk::rt::String webStorageRoot() {
  if (!g_root) g_root = new ndk::rt::String;
  // An empty string means no choice yet, the state resetWebStorageRoot() restores.
  if (g_root->empty()) {
    const char* base = kBuiltIn;
    g_medium = 1;
    // Only an answer of exactly 1 selects the card; any other answer falls back to built-in
    // storage.
    if (ndk::rt::ismount(kCard, nullptr) == 1) {
      base = kCard;
      g_medium = 2;
    }
    *g_root = ndk::rt::String(base) + kSuffix;
  }
  return *g_root;
}

int32_t webStorageMedium() { return g_medium; }

void resetWebStorageRoot() {
  if (g_root) g_root->clear();
  g_medium = 0;
}

// Turns a name into a single folder name: "a.b" becomes "a-2e-b". The hyphen is escaped too, as
// "-2d-", so different names cannot end up alike.
ndk::rt::String escapeStorageName(const char* name, int32_t length) {
  static const char kHex[] = "0123456789abcdef";
  ndk::rt::String out;
  for (int32_t i = 0; name && i < length; ++i) {
    // Unsigned, so a byte above 127 gives a kHex index from 8 to 15, not a negative one.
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
  // The root already ends in a slash, so the name follows it directly.
  return root + name + "/database";
}
ndk::rt::String localStoragePath(const ndk::rt::String& root, const ndk::rt::String& name) {
  return root + name + "/localstorage";
}
ndk::rt::String appCachePath(const ndk::rt::String& root, const ndk::rt::String& name) {
  return root + name + "/appcache";
}

void configurePageStorage(Player* player, const char* name) {
  const ndk::rt::String root = webStorageRoot();
  if (root.empty() || !player || !player->enginePage()) return;
  WebKit::EngineSettings* settings = Engine::pageSettings_slot()(player->enginePage());
  if (!settings) return;
  const ndk::rt::String page(name ? name : "");
  const ndk::rt::String app = appCachePath(root, page), local = localStoragePath(root, page),
                        db = databasePath(root, page);
  Engine::storage695_slot()(settings, 1);
  {
    WebKit::ScopedEngineString s(local.c_str());
    Engine::storage680_slot()(settings, s.get());
  }
  Engine::storage686_slot()(settings, 1);
  {
    WebKit::ScopedEngineString s(db.c_str());
    Engine::storage665_slot()(settings, s.get());
  }
  Engine::storage681_slot()(settings, 1);
  {
    WebKit::ScopedEngineString s(app.c_str());
    Engine::storage664_slot()(settings, s.get());
  }
  Engine::storage683_slot()(settings, kStorageQuota);
}

void storageMediumChanged(int32_t medium, int32_t flag) {
  // Changes to a medium other than the chosen one are ignored, as are flags other than 0 and 1.
  if (medium != g_medium) return;
  if (flag == 1)
    Engine::slot715_slot()(Engine::slot720_slot()(Engine::slot723_slot()()));
  else if (flag == 0)
    Engine::slot716_slot()(Engine::slot724_slot()());
}

}  // namespace Aurel::Runtime
