// The debug filter stream.
#include "platform/DebugFilterStream.h"

#include "platform/NetworkRequest.h"

namespace Aurel::Platform {

// Reports status, header, data and done events to the debugger before FilterStream handles them.
// setRequest has to run first: it obtains the stream id used in the later calls and asks whether
// the debugger takes the request over. If it does, open and cancel go to the debugger instead of
// the base class.
DebugFilterStream::DebugFilterStream(int32_t playerId, HttpStreamDebugger* debugger)
    : playerId_(playerId), debugger_(debugger) {}

DebugFilterStream::~DebugFilterStream() {
  // Null replaces the listener attached in setRequest or open; a zero id means there is no stream
  // to detach.
  if (streamId_) debugger_->attachListener(playerId_, streamId_, nullptr);
}

void DebugFilterStream::notifyStatus(int32_t status, const char* message) {
  debugger_->statusEvent(playerId_, streamId_, status, message);
  FilterStream::notifyStatus(status, message);
}

void DebugFilterStream::notifyHeader(const char* name, const char* value) {
  debugger_->headerEvent(playerId_, streamId_, name, value);
  FilterStream::notifyHeader(name, value);
}

void DebugFilterStream::notifyData(const uint8_t* data, int32_t length) {
  debugger_->dataEvent(playerId_, streamId_, data, length);
  FilterStream::notifyData(data, length);
}

void DebugFilterStream::notifyDone() {
  debugger_->doneEvent(playerId_, streamId_);
  FilterStream::notifyDone();
}

void DebugFilterStream::setRequest(NetworkRequest* request) {
  // The id is needed before intercept can be asked; a null request is announced with an empty URL.
  streamId_ = debugger_->streamStarted(request ? request->url.c_str() : "");
  if (debugger_->intercept(playerId_, streamId_)) {
    intercepted_ = true;
    debugger_->attachListener(playerId_, streamId_, listener());
    // The base class never receives an intercepted request, so open and cancel must not reach it
    // either.
    return;
  }
  FilterStream::setRequest(request);
}

int DebugFilterStream::open() {
  if (!intercepted_) return FilterStream::open();
  // The engine sets its listener after the request: the debugger serves
  // the listener the stream has when it is opened.
  debugger_->attachListener(playerId_, streamId_, listener());
  return debugger_->openIntercepted(playerId_, streamId_) ? 0 : -1;
}

int DebugFilterStream::cancel() {
  if (!intercepted_) return FilterStream::cancel();
  return debugger_->cancelIntercepted(playerId_, streamId_) ? 0 : -1;
}

}  // namespace Aurel::Platform
