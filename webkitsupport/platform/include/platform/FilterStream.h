// The base of every network stream of the platform: it wraps another
// stream (owned), forwards the engine's calls to it, is that stream's
// listener, and passes its events on to its own listener. Its own slots,
// in order: the five listener events, the destructor (two slots),
// setWrappedStream, wrappedStream, setRequest, open, cancel.
#pragma once

#include <cstdint>

#include "platform/IStream.h"
#include "platform/IStreamListener.h"

namespace Aurel::Platform {

class FilterStream : public IStreamListener, public IStream {
 public:
  FilterStream() = default;
  FilterStream(const FilterStream&) = delete;
  FilterStream& operator=(const FilterStream&) = delete;

  // Each event goes to this filter's listener; nothing without one.
  void notifyStatus(int32_t status, const char* message) override;
  void notifyEvent() override;
  void notifyHeader(const char* name, const char* value) override;
  void notifyData(const uint8_t* data, int32_t length) override;
  void notifyDone() override;

  ~FilterStream() override;
  // Detaches the current wrapped stream (its listener cleared, then it is
  // deleted), then makes this filter the new one's listener.
  virtual void setWrappedStream(IStream* stream);
  virtual IStream* wrappedStream() const { return wrapped_; }
  // Forwarded to the wrapped stream: nothing / -1 without one.
  void setRequest(NetworkRequest* request) override;
  int open() override;
  int cancel() override;

 private:
  void detach();
  IStream* wrapped_ = nullptr;
};

}  // namespace Aurel::Platform
