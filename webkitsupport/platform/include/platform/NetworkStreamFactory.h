// The factory through which the web engine gets a stream for every load:
// one virtual operation, which builds the stream chain of a page's request
// and returns its outermost stream with the request already set.
#pragma once

#include <cstdint>

#include "platform/IStream.h"

namespace Aurel::Platform {

struct NetworkRequest;

class NetworkStreamFactory {
 public:
  virtual IStream* createStream(NetworkRequest* request, int32_t playerId) = 0;

 protected:
  ~NetworkStreamFactory() = default;
};

}  // namespace Aurel::Platform
