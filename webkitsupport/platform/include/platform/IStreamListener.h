// The receiver of a network stream's status, headers, data and completion
// (the engine implements it). The strings and data it is handed belong to
// the caller and are valid only during the call.
#pragma once

#include <cstdint>

namespace Aurel::Platform {

class IStreamListener {
 public:
  // Slots 0 to 4, in this order; no destructor among them.
  virtual void notifyStatus(int32_t status, const char* message) = 0;
  virtual void notifyEvent() = 0;
  virtual void notifyHeader(const char* name, const char* value) = 0;
  virtual void notifyData(const uint8_t* data, int32_t length) = 0;
  virtual void notifyDone() = 0;

 protected:
  ~IStreamListener() = default;
};

}  // namespace Aurel::Platform
