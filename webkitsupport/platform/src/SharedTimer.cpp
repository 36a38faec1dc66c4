// The shared timer and its background stretching, and the connection to the
// activation and hibernation states.
#include "TimerImpl.h"

#include <new>

#include "saturate.h"

namespace Aurel::Platform {
namespace {


// Per idle level: the minimum delay and how long the level lasts (the last
// one does not step further).
struct IdleLevel {
  // A shorter request is stretched to this while the browser is inactive; 0 stretches nothing.
  uint32_t minimumMs;
  uint32_t stepMs;
};
// At least 10 s between fires for the first 15 minutes, 60 s for the next 30, then no minimum
// unless disableHibernationTimers sets one.
IdleLevel g_levels[3] = {{10000, 900000}, {60000, 1800000}, {0, 1800000}};
constexpr uint32_t kLastLevel = 2;
// At 0 no request is below it, so hibernation adds no delay.
uint32_t g_hibernationMinimumMs = 0;

uint8_t alwaysActive() { return 1; }
uint8_t neverHibernating() { return 0; }
ActivationState g_state{alwaysActive, neverHibernating, nullptr, nullptr};

// Static storage filled by placement new: the timer is never destroyed, not even at exit.
alignas(TimerImpl) unsigned char g_storage[sizeof(TimerImpl)];
TimerImpl* g_instance = nullptr;
bool g_registered = false;

// Tried from both instance and setActivationState, since either may come first; it acts once, when
// both hooks are present.
void registerWithStates(TimerImpl* timer) {
  if (g_registered || !g_state.addActivationListener || !g_state.addHibernationListener) return;
  g_registered = true;
  g_state.addHibernationListener(timer);
  g_state.addActivationListener(timer);
}

}  // namespace

void notifyHibernated(HibernationListener* const* listeners, size_t count) {
  for (size_t i = 0; i < count; ++i) listeners[i]->hibernated();
}

void setActivationState(const ActivationState& state) {
  // The defaults replace null queries, so g_state's two queries can be called without a test.
  g_state.isActive = state.isActive ? state.isActive : alwaysActive;
  g_state.isFullyHibernating = state.isFullyHibernating ? state.isFullyHibernating : neverHibernating;
  g_state.addActivationListener = state.addActivationListener;
  g_state.addHibernationListener = state.addHibernationListener;
  if (g_instance) registerWithStates(g_instance);
}

uint8_t browserActive() { return g_state.isActive(); }
uint8_t browserFullyHibernating() { return g_state.isFullyHibernating(); }

TimerImpl::TimerImpl() : shared_(sharedTimerFired, this), idle_(idleTimerFired, this) {}

TimerImpl& TimerImpl::instance() {
  if (!g_instance) {
    g_instance = new (g_storage) TimerImpl();
    registerWithStates(g_instance);
  }
  return *g_instance;
}

// addedDelay_ records how far the request was stretched, so that activated and wokeUp can take it
// off again. 2 s asked at idle level 0 starts 10000 ms with addedDelay_ 8000.
void TimerImpl::setFireTime(double seconds, SharedTimerFunction fire) {
  fire_ = fire;
  // Negative and NaN requests are 0 ms; beyond 32 bits of ms, the most.
  uint32_t ms = saturatingU32((seconds > 0.0 ? seconds : 0.0) * 1000.0);
  if (browserFullyHibernating() && ms < g_hibernationMinimumMs) {
    addedDelay_ = g_hibernationMinimumMs - ms;
    ms = g_hibernationMinimumMs;
  } else if (browserActive()) {
    addedDelay_ = 0;
  } else {
    const uint32_t minimum = g_levels[idleLevel_].minimumMs;
    if (minimum > ms) {
      addedDelay_ = minimum - ms;
      ms = minimum;
    } else {
      addedDelay_ = 0;
    }
  }
  shared_.start(ms);
}

void TimerImpl::stop() {
  // A fire that still arrives finds no function and returns before asking the client.
  fire_ = nullptr;
  shared_.stop();
}

void TimerImpl::sharedTimerFired(halvern::bridge::BridgeTimer*, void* context) {
  TimerImpl* self = static_cast<TimerImpl*>(context);
  if (!self->fire_) return;
  if (self->client_ && self->client_->fireTimers() == 0) {
    self->shared_.start(0);  // held back: asked again on the next pass
    return;
  }
  self->fire_();
}

void TimerImpl::deactivated() {
  idleLevel_ = 0;
  idle_.start(g_levels[0].stepMs);
}

void TimerImpl::idleTimerFired(halvern::bridge::BridgeTimer*, void* context) {
  TimerImpl* self = static_cast<TimerImpl*>(context);
  // The last level holds, with no further step timer, until deactivated starts again from 0.
  if (self->idleLevel_ >= kLastLevel) return;
  ++self->idleLevel_;
  self->idle_.start(g_levels[self->idleLevel_].stepMs);
}

void TimerImpl::activated() {
  // Both states must allow it: here hibernation must be over, in wokeUp the browser must be
  // active.
  if (!browserFullyHibernating() && shared_.isActive() && addedDelay_ != 0) shared_.shorten(addedDelay_);
  if (idle_.isActive()) idle_.stop();
}

void TimerImpl::wokeUp() {
  if (browserActive() && shared_.isActive() && addedDelay_ != 0) shared_.shorten(addedDelay_);
}

void TimerImpl::hibernated() {}

void setSharedTimerFireTime(double seconds, SharedTimerFunction fire) { TimerImpl::instance().setFireTime(seconds, fire); }
void stopSharedTimer() { TimerImpl::instance().stop(); }
void setTimerClient(TimerClient* client) { TimerImpl::instance().setClient(client); }

void disableHibernationTimers() {
  // The largest 32-bit delay, about 49.7 days, so shorter requests are in effect put off.
  g_hibernationMinimumMs = 0xFFFFFFFFu;
  g_levels[kLastLevel].minimumMs = 0xFFFFFFFFu;
}

}  // namespace Aurel::Platform
