// A byte sink for the range encoder that appends to a vector.
#pragma once

#include "imagecodec/memory.h"
#include "imagewriters/writers.h"

namespace imagewriters {

class VectorSink : public imagecodec::Writer {
 public:
  int Write(const void* data, int length) override {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    return 1;
  }
  int WriteAt(const void* data, int length, int offset) override {
    if (bytes.size() < static_cast<size_t>(offset + length)) bytes.resize(static_cast<size_t>(offset + length));
    const auto* p = static_cast<const uint8_t*>(data);
    std::copy(p, p + length, bytes.begin() + offset);
    return 1;
  }
  Bytes bytes;
};

}  // namespace imagewriters
