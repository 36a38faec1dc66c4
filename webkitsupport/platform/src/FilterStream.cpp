// The filter stream's forwarding.
#include "platform/FilterStream.h"

namespace Aurel::Platform {

// Sits between a wrapped stream and this filter's own listener. Events from the wrapped stream
// arrive in the notify methods and go on unchanged, or are dropped when there is no listener,
// while requests, open and cancel go down to the wrapped stream. The filter owns that stream and
// deletes it when it is replaced or when the filter ends.
void FilterStream::notifyStatus(int32_t status, const char* message) {
  if (IStreamListener* l = listener()) l->notifyStatus(status, message);
}
void FilterStream::notifyEvent() {
  if (IStreamListener* l = listener()) l->notifyEvent();
}
void FilterStream::notifyHeader(const char* name, const char* value) {
  if (IStreamListener* l = listener()) l->notifyHeader(name, value);
}
void FilterStream::notifyData(const uint8_t* data, int32_t length) {
  if (IStreamListener* l = listener()) l->notifyData(data, length);
}
void FilterStream::notifyDone() {
  if (IStreamListener* l = listener()) l->notifyDone();
}

FilterStream::~FilterStream() { detach(); }

void FilterStream::detach() {
  IStream* old = wrapped_;
  wrapped_ = nullptr;
  if (!old) return;
  // A late event of the old stream cannot reach this filter.
  old->setListener(nullptr);
  delete old;
}

// Takes ownership of the stream; null only detaches. It must not be the stream already wrapped,
// because detach deletes that one first.
void FilterStream::setWrappedStream(IStream* stream) {
  detach();
  wrapped_ = stream;
  if (wrapped_) wrapped_->setListener(this);
}

void FilterStream::setRequest(NetworkRequest* request) {
  if (wrapped_) wrapped_->setRequest(request);
}
int FilterStream::open() { return wrapped_ ? wrapped_->open() : -1; }
int FilterStream::cancel() { return wrapped_ ? wrapped_->cancel() : -1; }

}  // namespace Aurel::Platform
