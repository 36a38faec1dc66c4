// A stream the web engine drives: it is given its request, opened and
// possibly cancelled, and reports to its listener.
#pragma once

#include <cstdint>

#include "platform/IStreamListener.h"

namespace Aurel::Platform {

struct NetworkRequest;

class IStream {
 public:
  virtual ~IStream() = default;
  virtual void setRequest(NetworkRequest* request) = 0;
  // 0 started (sent), -1 failed.
  virtual int open() = 0;
  virtual int cancel() = 0;
  // The same for every stream class.
  virtual void setListener(IStreamListener* listener) { listener_ = listener; }
  virtual IStreamListener* listener() const { return listener_; }

 private:
  IStreamListener* listener_ = nullptr;
};

}  // namespace Aurel::Platform
