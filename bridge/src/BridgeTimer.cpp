// Bridge timers: a binary heap of registry handles ordered by deadline.
#include "bridge/BridgeTimer.h"

#include <algorithm>
#include <map>
#include <new>

#include "nativedk/runtime.h"
#include "util/HandleRegistry.h"
#include "util/Sync.h"

namespace halvern::bridge {
namespace {

constexpr const char* kSource = "bridge/src/BridgeTimer";
constexpr uint32_t kHalfRange = 0x80000000u;

// The timer registry (handles only: timers are never sent).
using TimerRegistry = corlay::HandleRegistry<BridgeTimer>;
TimerRegistry& registry() { return TimerRegistry::instance(); }

struct Constants {
  double msPerTick, ticksPerMs, longestMs;
};
const Constants& constants() {
  static const Constants c = [] {
    uint32_t r = ndk::rt::gettickspersecond();
    if (r == 0 || r == 0xFFFFFFFFu) r = 1000;  // no tick rate: assume milliseconds
    return Constants{1000.0 / r, r * 0.001, (0xFFFFFFFFu * 0.25) * (1000.0 / r)};
  }();
  return c;
}

bool reached(uint32_t deadline, uint32_t now) {
  return now == deadline || uint32_t(now - deadline) < kHalfRange;
}
// Whether a lies later than b (wrap-around).
bool later(uint32_t a, uint32_t b) { return a != b && uint32_t(a - b) < kHalfRange; }

// Heap comparator: "a comes after b" puts the earliest on top.
bool after(uint32_t ha, uint32_t hb) {
  BridgeTimer* a = registry().find(ha);
  BridgeTimer* b = registry().find(hb);
  if (!a || !b) return false;
  if (a->deadline() != b->deadline()) return later(a->deadline(), b->deadline());
  return later(ha, hb);
}

}  // namespace

double BridgeTimer::msPerTick() { return constants().msPerTick; }
double BridgeTimer::ticksPerMs() { return constants().ticksPerMs; }
double BridgeTimer::longestDelayMs() { return constants().longestMs; }

BridgeTimer::Heap* BridgeTimer::instance() {
  static Heap* heap = new (std::nothrow) Heap();
  if (!heap) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "instance");
  }
  return heap;
}

BridgeTimer::BridgeTimer(Callback callback, void* context)
    : callback_(callback), context_(context) {}

BridgeTimer::~BridgeTimer() { unschedule(); }

BridgeTimer* BridgeTimer::createSelfDeleted(Callback callback, void* context) {
  BridgeTimer* t = new (std::nothrow) BridgeTimer(callback, context);
  if (!t) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "createSelfDeleted");
  }
  t->selfDelete_ = true;
  return t;
}

void BridgeTimer::unschedule() {
  if (!handle_) return;
  auto& v = instance()->heap_;
  v.erase(std::remove(v.begin(), v.end(), handle_), v.end());
  std::make_heap(v.begin(), v.end(), after);
  registry().remove(handle_);
  handle_ = 0;
}

void BridgeTimer::start(uint32_t ms) {
  unschedule();
  double delay = ms;
  if (delay > longestDelayMs()) delay = longestDelayMs();
  deadline_ = ndk::rt::getticks() + uint32_t(delay * ticksPerMs());
  handle_ = registry().add(this);
  if (!handle_) return;  // every handle in use: the timer stays idle
  auto& v = instance()->heap_;
  v.push_back(handle_);
  std::push_heap(v.begin(), v.end(), after);
}

void BridgeTimer::stop() {
  unschedule();
  if (!selfDelete_) return;
  // Stopping itself from its own callback: the firing loop deletes it once.
  if (firing_) {
    deleteAfterFire_ = true;
    return;
  }
  delete this;
}

void BridgeTimer::shorten(uint32_t ms) {
  if (!handle_) return;
  uint32_t now = ndk::rt::getticks();
  if (reached(deadline_, now)) return;
  uint32_t remaining = uint32_t(double(deadline_ - now) * msPerTick());
  if (remaining == 0) return;
  start(remaining > ms ? remaining - ms : 0);
}

bool BridgeTimer::Heap::isNextDue() const {
  if (heap_.empty()) return false;
  BridgeTimer* t = registry().find(heap_.front());
  return t && reached(t->deadline_, ndk::rt::getticks());
}

uint32_t BridgeTimer::Heap::msUntilNext() const {
  if (heap_.empty()) return 0;
  BridgeTimer* t = registry().find(heap_.front());
  uint32_t now = ndk::rt::getticks();
  if (!t || reached(t->deadline_, now)) return 0;
  return uint32_t(double(t->deadline_ - now) * msPerTick());
}

void BridgeTimer::Heap::runExpired() {
  const uint32_t start = ndk::rt::getticks();
  uint32_t now = start;
  while (!heap_.empty()) {
    BridgeTimer* t = registry().find(heap_.front());
    if (!t) {  // cannot happen: handles leave the heap with their timers
      std::pop_heap(heap_.begin(), heap_.end(), after);
      heap_.pop_back();
      continue;
    }
    if (uint32_t(t->deadline_ - now) < kHalfRange) break;  // not strictly before now
    t->unschedule();
    // A timer that is not self-deleting may be deleted by its callback: it
    // is not touched afterwards.
    const bool selfDelete = t->selfDelete_;
    if (selfDelete) t->firing_ = true;
    t->callback_(t, t->context_);
    if (selfDelete) {
      t->firing_ = false;
      t->unschedule();
      delete t;
    }
    now = ndk::rt::getticks();
    if (uint32_t(now - start) >= 30) break;
  }
}

}  // namespace halvern::bridge
