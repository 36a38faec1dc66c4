// A page's network debugger, as the debug filter stream reports to it: the
// events of the page's streams, the start of each stream, and the streams
// it serves itself from what it kept (intercepted streams). Implemented on
// the player's side; each operation names the calling page by its player
// id. Nine slots, in this order, and no destructor among them.
#pragma once

#include <cstdint>

#include "platform/IStreamListener.h"

namespace Aurel::Platform {

class HttpStreamDebugger {
 public:
  virtual int32_t statusEvent(int32_t playerId, int32_t streamId, int32_t status, const char* message) = 0;
  virtual int32_t headerEvent(int32_t playerId, int32_t streamId, const char* name, const char* value) = 0;
  virtual int32_t dataEvent(int32_t playerId, int32_t streamId, const uint8_t* data, int32_t length) = 0;
  virtual int32_t doneEvent(int32_t playerId, int32_t streamId) = 0;
  // The debugger's id of a stream starting for `url`.
  virtual int32_t streamStarted(const char* url) = 0;
  // Non-zero when the debugger serves the stream itself.
  virtual int32_t intercept(int32_t playerId, int32_t streamId) = 0;
  // The listener of an intercepted stream (null detaches).
  virtual int32_t attachListener(int32_t playerId, int32_t streamId, IStreamListener* listener) = 0;
  // Non-zero on success.
  virtual int32_t openIntercepted(int32_t playerId, int32_t streamId) = 0;
  virtual int32_t cancelIntercepted(int32_t playerId, int32_t streamId) = 0;

 protected:
  ~HttpStreamDebugger() = default;
};

}  // namespace Aurel::Platform
