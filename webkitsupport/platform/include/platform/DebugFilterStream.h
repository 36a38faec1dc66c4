// A filter stream that reports its stream to the page's network debugger:
// every request's start, status, headers, data and completion. When the
// debugger asks to intercept a stream, the debugger serves it from the
// response it kept (the listener is handed to the debugger, and open and
// cancel go to it) and nothing reaches the network.
#pragma once

#include <cstdint>

#include "platform/FilterStream.h"
#include "platform/HttpStreamDebugger.h"

namespace Aurel::Platform {

class DebugFilterStream : public FilterStream {
 public:
  DebugFilterStream(int32_t playerId, HttpStreamDebugger* debugger);
  ~DebugFilterStream() override;

  void notifyStatus(int32_t status, const char* message) override;
  void notifyHeader(const char* name, const char* value) override;
  void notifyData(const uint8_t* data, int32_t length) override;
  void notifyDone() override;

  void setRequest(NetworkRequest* request) override;
  int open() override;
  int cancel() override;

  int32_t streamId() const { return streamId_; }
  bool intercepted() const { return intercepted_; }

 private:
  int32_t playerId_;
  HttpStreamDebugger* debugger_;
  int32_t streamId_ = 0;
  bool intercepted_ = false;
};

}  // namespace Aurel::Platform
