// Whether the application is active (in the foreground) and awake, as the
// managed-code side reports it (messages 0x807 and 0x808 without a group
// name).
#pragma once

#include <cstdint>

namespace Aurel::Platform {

void setActive(uint8_t flag);
uint8_t isActive();
void setAwake(uint8_t flag);
uint8_t isAwake();

}  // namespace Aurel::Platform
