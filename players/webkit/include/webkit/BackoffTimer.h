// The back-off group of a page name: all Players of one name share it; the
// managed-code side switches a group between active, inactive, awake and
// asleep by name (messages 0x807 and 0x808).
#pragma once

#include <cstdint>

namespace Aurel::Runtime {

class BackoffTimer {
 public:
  // The group of `name`, made when missing.
  static BackoffTimer* registry(const char* name);
  void setAwake(uint8_t flag);
  void setActive(uint8_t flag);
};

}  // namespace Aurel::Runtime
