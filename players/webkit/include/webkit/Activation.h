// Process-wide state the platform layer consults: whether the application
// is active (in the foreground), whether it is awake or hibernating (with a
// grace period of 2000 ms before hibernation counts), and the current
// platform client (platform/Client.h: client(), setClient()). The
// managed-code side changes the first two with messages 0x807 and 0x808
// when they name no back-off group; the platform's timers listen.
// Main thread only; listeners are called synchronously, in registration
// order, and cannot be removed.
#pragma once

#include <cstdint>

#include "platform/ActivationListeners.h"
#include "platform/Client.h"

namespace Aurel::Platform {

constexpr uint32_t kHibernationGraceMs = 2000;

void setActive(uint8_t flag);
uint8_t isActive();
void addActivationListener(ActivationListener* listener);

void setAwake(uint8_t flag);
uint8_t isAwake();
// Asleep and the grace period over.
uint8_t isFullyHibernating();
void addHibernationListener(HibernationListener* listener);
// The grace timer's expiry: every listener's hibernated().
void notifyHibernated();
// The states as the platform's shared timer reads them.
void connectActivationState();

}  // namespace Aurel::Platform
