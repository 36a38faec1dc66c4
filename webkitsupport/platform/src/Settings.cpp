#include "platform/Settings.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/Log.h"
#include "platform/Memory.h"
#include "root_mutex.h"
#include "nativedk/runtime.h"

namespace Aurel::Platform {
namespace {

std::atomic<Settings*> g_settings{nullptr};
RootMutex g_settingsLock;

uint32_t readTileNumber(uint32_t fallback) {
  const char* v = ndk::rt::getenv("TILE_NUMBER");
  if (!v) return fallback;
  const unsigned long long n = std::strtoull(v, nullptr, 0);
  if (n == 0) return fallback;
  if (n > 0xFFFFFFFFull || *v == '-') {
    log(0, "TILE_NUMBER %s is out of range: using %u", v, fallback);
    return fallback;
  }
  return uint32_t(n);
}

RootMutex g_timeLock;
bool g_timeBased = false;
double g_timeBase = 0.0;
uint32_t g_tickBase = 0;

}  // namespace

Settings& settings() {
  if (Settings* s = g_settings.load(std::memory_order_acquire)) return *s;
  RootLock g(g_settingsLock);
  if (Settings* s = g_settings.load(std::memory_order_acquire)) return *s;
  void* p = allocate(sizeof(Settings));
  if (!p) crash("webkitsupport/platform/AurelPlatformSettings", __LINE__, "settings");
  Settings* s = new (p) Settings();
  s->tileNumber = readTileNumber(s->tileNumber);
  g_settings.store(s, std::memory_order_release);
  return *s;
}

Settings* existingSettings() { return g_settings.load(std::memory_order_acquire); }

double currentTime() {
  RootLock g(g_timeLock);
  const uint32_t now = ndk::rt::getticks();
  if (!g_timeBased) {
    uint64_t utc = 0;
    ndk::rt::getutctime(&utc);
    g_timeBase = double(utc) * 0.001;
    g_tickBase = now;
    g_timeBased = true;
  }
  const uint32_t elapsed = now - g_tickBase;
  const uint32_t perSecond = ndk::rt::gettickspersecond();
  const double result = g_timeBase + double(elapsed) * (1.0 / double(perSecond ? perSecond : 1000));
  if (elapsed >= 0x3FFFFFFFu) {
    g_timeBase = result;
    g_tickBase = now;
  }
  return result;
}

}  // namespace Aurel::Platform
