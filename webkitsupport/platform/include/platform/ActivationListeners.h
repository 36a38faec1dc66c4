// The listeners of the process's activation and hibernation states, and
// how the platform reaches those states. The states themselves (the active
// and awake flags, the listener lists, the 2000 ms hibernation grace timer)
// are kept on the player's side, which the host's start-up connects here;
// the platform's shared timer listens to them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Aurel::Platform {

// Slot 0 `deactivated`, slot 1 `activated`.
class ActivationListener {
 public:
  virtual void deactivated() = 0;
  virtual void activated() = 0;

 protected:
  ~ActivationListener() = default;
};

// Slot 0 `hibernated` (hibernation has lasted the grace period), slot 1
// `wokeUp`.
class HibernationListener {
 public:
  virtual void hibernated() = 0;
  virtual void wokeUp() = 0;

 protected:
  ~HibernationListener() = default;
};

// Calls `hibernated` on each listener in order: the expiry of the
// hibernation grace timer.
void notifyHibernated(HibernationListener* const* listeners, size_t count);

// The activation and hibernation states as the platform reads them and
// registers with them.
struct ActivationState {
  uint8_t (*isActive)();
  uint8_t (*isFullyHibernating)();
  void (*addActivationListener)(ActivationListener* listener);
  void (*addHibernationListener)(HibernationListener* listener);
};
// Connects the states (the host's start-up, before the engine runs). Until
// then the platform sees an active, awake browser; listeners made earlier
// are registered now.
void setActivationState(const ActivationState& state);
// The connected states' answers (active and awake until connected).
uint8_t browserActive();
uint8_t browserFullyHibernating();

}  // namespace Aurel::Platform
