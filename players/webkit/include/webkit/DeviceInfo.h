// The device information table that page script reads (navigator.device):
// key/value pairs of 16-bit text from the managed-code side (0x211).
#pragma once

#include <cstdint>

namespace Aurel::Runtime {

class DeviceInfo {
 public:
  // Stores `value` for `key`, replacing an earlier value.
  static void update(const char16_t* key, int32_t keyLength, const char16_t* value, int32_t valueLength);
};

}  // namespace Aurel::Runtime
