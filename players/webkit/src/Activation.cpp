// Activation and hibernation state.
#include "webkit/Activation.h"

#include <vector>

#include "bridge/BridgeTimer.h"
#include "platform/SharedTimer.h"

namespace Aurel::Platform {
namespace {

// Holds two process-wide flags, active and awake, and tells registered listeners when one really
// changes; repeating the current state does nothing. Falling asleep only starts a grace timer, and
// the hibernation listeners hear of it when that runs out. Waking earlier stops the timer
// silently, waking later calls wokeUp. connectActivationState hands the queries and registration
// functions to setActivationState.
struct Activation {
  std::vector<ActivationListener*> listeners;
  uint8_t active = 1;
};
Activation& activation() {
  static Activation* a = new Activation;
  return *a;
}

void graceOver(halvern::bridge::BridgeTimer*, void*) { notifyHibernated(); }

struct Hibernation {
  std::vector<HibernationListener*> listeners;
  halvern::bridge::BridgeTimer grace{&graceOver, nullptr};
  uint8_t awake = 1;
};
Hibernation& hibernation() {
  static Hibernation* h = new Hibernation;
  return *h;
}

// Each listener registered when the call began, in order (a listener may
// register another meanwhile).
template <typename L, typename F>
void tell(const std::vector<L*>& listeners, F&& f) {
  const size_t n = listeners.size();
  // Indexing survives a push_back that reallocates the vector during a call; iterators would not.
  // The second test covers a list that has shrunk.
  for (size_t i = 0; i < n && i < listeners.size(); ++i) f(listeners[i]);
}

}  // namespace

void setActive(uint8_t flag) {
  Activation& a = activation();
  if ((flag != 0) == (a.active != 0)) return;
  a.active = flag ? 1 : 0;
  tell(a.listeners, [&](ActivationListener* l) {
    if (flag)
      l->activated();
    else
      l->deactivated();
  });
}

uint8_t isActive() { return activation().active; }
void addActivationListener(ActivationListener* listener) {
  activation().listeners.push_back(listener);
}

void setAwake(uint8_t flag) {
  Hibernation& h = hibernation();
  if ((flag != 0) == (h.awake != 0)) return;
  h.awake = flag ? 1 : 0;
  if (!flag) {
    h.grace.start(kHibernationGraceMs);
    return;
  }
  // Back within the grace period: nobody heard of the hibernation.
  if (h.grace.isActive()) {
    h.grace.stop();
    return;
  }
  tell(h.listeners, [](HibernationListener* l) { l->wokeUp(); });
}

uint8_t isAwake() { return hibernation().awake; }
uint8_t isFullyHibernating() {
  // Asleep with the timer still running does not count yet: the listeners have not been told.
  return !hibernation().awake && !hibernation().grace.isActive() ? 1 : 0;
}
void addHibernationListener(HibernationListener* listener) {
  hibernation().listeners.push_back(listener);
}

void notifyHibernated() {
  // A copy, because a listener that registers another could move the array behind the pointer
  // passed on.
  const std::vector<HibernationListener*> listeners = hibernation().listeners;
  notifyHibernated(listeners.data(), listeners.size());
}

void connectActivationState() {
  setActivationState(
      {&isActive, &isFullyHibernating, &addActivationListener, &addHibernationListener});
}

}  // namespace Aurel::Platform
