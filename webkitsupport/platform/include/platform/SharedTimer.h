// The web engine's one shared timer. While the browser is in the background
// the requested delay is stretched: to the hibernation minimum while the
// process is fully hibernating, and while it is inactive to a minimum that
// grows with how long it has been inactive (10 s for its first 15 minutes,
// 60 s for the next 30, then none). Activation and waking shorten a
// stretched wait again. Main thread only.
//
// After disableHibernationTimers a wait asked for while fully hibernating,
// or while inactive at the last idle level, is put off for the longest delay
// a bridge timer can run (a quarter of the tick counter's range: 12.4 days
// at 1000 ticks a second), which holds it back until activation or waking
// shortens it.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

class ActivationListener;
class HibernationListener;

// Asked before the shared timer fires: non-zero lets it fire, 0 retries it
// on the next pass of the main loop.
class TimerClient {
 public:
  virtual int fireTimers() = 0;

 protected:
  ~TimerClient() = default;
};

using SharedTimerFunction = void (*)();

void setSharedTimerFireTime(double seconds, SharedTimerFunction fire);
void stopSharedTimer();
void setTimerClient(TimerClient* client);
void disableHibernationTimers();

// The activation and hibernation states as the shared timer reads them and
// registers with them (the listener interfaces: platform/ActivationListeners.h).
struct ActivationState {
  uint8_t (*isActive)();
  uint8_t (*isFullyHibernating)();
  void (*addActivationListener)(ActivationListener* listener);
  void (*addHibernationListener)(HibernationListener* listener);
};
// Connects the states (the host's start-up, before the engine runs). Until
// then the timer sees an active, awake browser; a timer made earlier is
// registered now.
void setActivationState(const ActivationState& state);

}  // namespace Aurel::Platform
