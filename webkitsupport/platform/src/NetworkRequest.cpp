// The network request record.
#include "platform/NetworkRequest.h"

#include <new>

namespace Aurel::Platform {

// Builds a request record through static functions that take the record as a pointer and do
// nothing when it is null. The caller owns what create hands out and ends it with destroy; a
// failed allocation leaves null in the handle. The setters replace the scalar fields, while body
// elements and headers pile up in call order.
void NetworkRequest::create(NetworkRequest** handle) {
  if (handle) *handle = new (std::nothrow) NetworkRequest;
}

void NetworkRequest::destroy(NetworkRequest* request) { delete request; }

void NetworkRequest::set(NetworkRequest* r, const char* url, const char* method, int32_t flags, int32_t targetType,
                         double timeout) {
  if (!r) return;
  // Body and headers are left alone, so a record that is used again keeps the ones it had.
  r->kind = 0;
  r->url = url ? url : "";
  r->method = method ? method : "";
  r->flags = flags;
  r->targetType = targetType;
  r->timeout = timeout;
}

void NetworkRequest::setKindOne(NetworkRequest* r, double timeout) {
  if (!r) return;
  r->kind = 1;
  r->url.clear();
  r->method.clear();
  r->flags = 0;
  r->targetType = 1;
  r->timeout = timeout;
}

void NetworkRequest::appendData(NetworkRequest* r, const uint8_t* data, int32_t length) {
  if (!r || !data || length <= 0) return;
  Element e;
  e.kind = 1;
  e.bytes.assign(data, data + length);
  e.hasBytes = true;
  r->body.push_back(std::move(e));
}

void NetworkRequest::setData(NetworkRequest* r, const uint8_t* data, int32_t length) {
  if (!r) return;
  // The old body goes even when the new data is null or empty, so such a call serves to clear it.
  r->body.clear();
  appendData(r, data, length);
}

void NetworkRequest::appendFile(NetworkRequest* r, const char16_t* path, int32_t length) {
  if (!r || !path || length <= 0) return;
  Element e;
  e.kind = 0;
  // The path is copied as text, and kind 0 with hasText tells the element apart from the byte
  // elements of appendData.
  e.text.assign(path, path + length);
  e.hasText = true;
  r->body.push_back(std::move(e));
}

void NetworkRequest::addHeader(NetworkRequest* r, const char* name, const char* value) {
  if (!r) return;
  r->headers.push_back({name ? name : "", value ? value : ""});
}

}  // namespace Aurel::Platform
