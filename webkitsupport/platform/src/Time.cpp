// The clocks and the per-thread stack bases.
#include "platform/Time.h"

#include <map>

#include "nativedk/runtime.h"
#include "platform/Log.h"
#include "root_mutex.h"

namespace Aurel::Platform {
namespace {

constexpr const char* kSource = "webkitsupport/platform/AurelPlatformMisc";

// A quarter of the tick counter's range: re-basing this often keeps the
// unsigned difference of two readings unambiguous.
constexpr uint32_t kRebaseTicks = 0xFFFFFFFFu >> 2;

struct Clock {
  bool anchored = false;
  double baseSeconds = 0.0;
  uint32_t baseTicks = 0;
  double secondsPerTick = 0.0;
};
RootMutex g_clockLock;
Clock g_clock;

RootMutex g_stackLock;
using StackMap = std::map<ndk::pthread_t, uintptr_t>;
StackMap* g_stacks = nullptr;

StackMap& stacks() {
  if (!g_stacks) g_stacks = new StackMap();  // lives as long as the process
  if (!g_stacks) crash(kSource, 140, "stackBase");
  return *g_stacks;
}

}  // namespace

double currentWallTime() {
  ndk::Time_t ms = 0;
  if (ndk::rt::getutctime(&ms) != 0) return 0.0;
  return double(ms);
}

double currentTime() {
  double baseSeconds;
  uint32_t baseTicks;
  double secondsPerTick;
  {
    RootLock g(g_clockLock);
    if (!g_clock.anchored) {
      ndk::Time_t ms = 0;
      const bool wall = ndk::rt::getutctime(&ms) == 0;
      const uint32_t ticks = ndk::rt::getticks();
      const uint32_t rate = ndk::rt::gettickspersecond();
      // Without a wall reading or a tick rate there is no anchor: the next
      // call tries again.
      if (!wall || rate == 0) return wall ? double(ms) * 0.001 : 0.0;
      g_clock.anchored = true;
      g_clock.baseSeconds = double(ms) * 0.001;
      g_clock.baseTicks = ticks;
      g_clock.secondsPerTick = 1.0 / double(rate);
    }
    baseSeconds = g_clock.baseSeconds;
    baseTicks = g_clock.baseTicks;
    secondsPerTick = g_clock.secondsPerTick;
  }
  const uint32_t now = ndk::rt::getticks();
  const uint32_t elapsed = now - baseTicks;  // one wrap of the counter is absorbed
  const double result = baseSeconds + double(elapsed) * secondsPerTick;
  if (elapsed >= kRebaseTicks) {
    RootLock g(g_clockLock);
    // Another thread may have re-based meanwhile; its anchor stands.
    if (g_clock.baseTicks == baseTicks) {
      g_clock.baseTicks = now;
      g_clock.baseSeconds = result;
    }
  }
  return result;
}

void setStackBase(uintptr_t base) {
  RootLock g(g_stackLock);
  stacks()[ndk::rt::pthread_self()] = base;
}

uintptr_t stackBase() {
  RootLock g(g_stackLock);
  StackMap& map = stacks();
  const auto it = map.find(ndk::rt::pthread_self());
  if (it == map.end()) crash(kSource, 149, "stackBase");
  return it->second;
}

void clearStackBase() {
  RootLock g(g_stackLock);
  stacks().erase(ndk::rt::pthread_self());
}

}  // namespace Aurel::Platform
