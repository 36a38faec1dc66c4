// The shared timer's one instance: the engine's fire function, the timer
// client, the shared and idle-step bridge timers, the idle level and the
// delay added beyond the engine's request. A hibernation listener first,
// then an activation listener.
#pragma once

#include <cstdint>

#include "bridge/BridgeTimer.h"
#include "platform/ActivationListeners.h"
#include "platform/SharedTimer.h"

namespace Aurel::Platform {

// The connected states' answers (active and awake until connected).
uint8_t browserActive();
uint8_t browserFullyHibernating();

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
