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

#include "bridge/BridgeTimer.h"
#include "platform/ActivationListeners.h"

namespace Aurel::Platform {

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

class TimerImpl final : public HibernationListener, public ActivationListener {
 public:
  // Made on first use (never freed) and registered with both states.
  static TimerImpl& instance();

  void setFireTime(double seconds, SharedTimerFunction fire);
  void stop();
  void setClient(TimerClient* client) { client_ = client; }

  void hibernated() override;
  void wokeUp() override;
  void deactivated() override;
  void activated() override;

  // For tests and the host's status lines.
  uint32_t idleLevel() const { return idleLevel_; }
  uint32_t addedDelay() const { return addedDelay_; }
  const halvern::bridge::BridgeTimer& sharedTimer() const { return shared_; }
  const halvern::bridge::BridgeTimer& idleTimer() const { return idle_; }

 private:
  TimerImpl();
  static void sharedTimerFired(halvern::bridge::BridgeTimer* timer, void* context);
  static void idleTimerFired(halvern::bridge::BridgeTimer* timer, void* context);

  SharedTimerFunction fire_ = nullptr;
  TimerClient* client_ = nullptr;
  halvern::bridge::BridgeTimer shared_;
  halvern::bridge::BridgeTimer idle_;
  uint32_t idleLevel_ = 0;
  uint32_t addedDelay_ = 0;  // ms beyond what the engine asked for
};

}  // namespace Aurel::Platform
