// The record of one network load as the web engine describes it: kind,
// URL, method, flags, target type, time-out, body and headers. The engine
// holds the record's address as its handle and builds the record through
// the operations below (host entries); the streams read it.
#pragma once

#include <cstdint>
#include <vector>

#include "nativedk/runtime.h"

namespace Aurel::Platform {

struct NetworkRequest {
  // A body element: raw bytes (kind 1) or a 16-bit text such as a file
  // path (kind 0).
  struct Element {
    uint8_t kind = 1;
    std::vector<uint8_t, ndk::rt::Allocator<uint8_t>> bytes;
    std::vector<char16_t, ndk::rt::Allocator<char16_t>> text;
    bool hasBytes = false;
    bool hasText = false;
  };
  struct Header {
    ndk::rt::String name;
    ndk::rt::String value;
  };

  uint8_t kind = 0;  // 0 with url and method, 1 without
  ndk::rt::String url;
  ndk::rt::String method;
  int32_t flags = 0;
  int32_t targetType = 0;  // 1 and 2 may be feed-filtered
  double timeout = 2147483647.0;
  std::vector<Element, ndk::rt::Allocator<Element>> body;
  std::vector<Header, ndk::rt::Allocator<Header>> headers;

  // The engine's operations (its handle is the record's address).
  static void create(NetworkRequest** handle);
  static void destroy(NetworkRequest* request);
  static void set(NetworkRequest* request, const char* url, const char* method, int32_t flags, int32_t targetType,
                  double timeout);
  // Kind 1: url and method emptied, flags 0, target type 1.
  static void setKindOne(NetworkRequest* request, double timeout);
  // A copy of the bytes as one more element; nothing for no data.
  static void appendData(NetworkRequest* request, const uint8_t* data, int32_t length);
  // The body emptied, then appendData.
  static void setData(NetworkRequest* request, const uint8_t* data, int32_t length);
  // A copy of the text as one more element; nothing for no text.
  static void appendFile(NetworkRequest* request, const char16_t* path, int32_t length);
  static void addHeader(NetworkRequest* request, const char* name, const char* value);
};

}  // namespace Aurel::Platform
