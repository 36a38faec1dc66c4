// The settings record, the environment lookup and the debug-setting word.
#include "platform/Settings.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/devices.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "root_mutex.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kSource = "webkitsupport/platform/AurelPlatformMisc";
constexpr uint32_t MB = 1u << 20;

std::atomic<Settings*> g_settings{nullptr};
RootMutex g_settingsLock;

// An integer with an optional sign, decimal, hexadecimal after "0x" or octal
// after a leading 0, up to the first character that does not fit; the
// runtime's numbers are 32-bit.
int32_t parseInteger(const char* text) { return int32_t(std::strtol(text, nullptr, 0)); }

uint32_t heapSizeClass(const char* limit) {
  const uint32_t bytes = limit ? uint32_t(parseInteger(limit)) : 32 * MB;
  if (bytes <= 32 * MB) return 131072;
  if (bytes <= 64 * MB) return 262144;
  if (bytes <= 96 * MB) return 524288;
  return 1048576;
}

uint32_t readTileNumber(uint32_t fallback) {
  const char* v = ndk::rt::getenv("TILE_NUMBER");
  if (!v) return fallback;
  const unsigned long long n = std::strtoull(v, nullptr, 0);
  if (n == 0) return fallback;
  // A tile count has no sign, and one beyond 32 bits cannot size a heap.
  if (n > 0xFFFFFFFFull || *v == '-') {
    log(0, "TILE_NUMBER %s is out of range: using %u", v, fallback);
    return fallback;
  }
  return uint32_t(n);
}

}  // namespace

Settings& settings() {
  if (Settings* s = g_settings.load(std::memory_order_acquire)) return *s;
  RootLock g(g_settingsLock);
  if (Settings* s = g_settings.load(std::memory_order_acquire)) return *s;
  void* p = allocate(sizeof(Settings));
  if (!p) crash(kSource, 200, "settings");
  Settings* s = new (p) Settings();
  s->heapSizeClass = heapSizeClass(ndk::rt::getenv("HEAP_LIMIT"));
  s->tileNumber = readTileNumber(s->tileNumber);
  g_settings.store(s, std::memory_order_release);
  return *s;
}

Settings* existingSettings() { return g_settings.load(std::memory_order_acquire); }

const char* getEnvironment(const char* name) { return ndk::rt::getenv(name); }

uint32_t debugSetting() {
  ndk::utsname record{};
  if (ndk::rt::uname(&record) != 0) crash(kSource, 223, "debugSetting");
  return record.DebugSetting;
}

}  // namespace Aurel::Platform
