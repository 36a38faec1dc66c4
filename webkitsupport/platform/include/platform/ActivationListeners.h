// The listeners of the process's activation and hibernation states. The
// states themselves (the active and awake flags, the listener lists, the
// 2000 ms hibernation grace timer) are kept on the player's side, which the
// host's start-up connects to the platform; the shared timer listens.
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

}  // namespace Aurel::Platform
