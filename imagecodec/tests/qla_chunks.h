// The chunks of a QLA file the fixture writer made, for the QLA tests that
// take a file apart and put it together in other ways.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "imagewriters/writers.h"

namespace imagecodec {

// Type and payload of every chunk after the signature.
inline std::vector<std::pair<int, imagewriters::Bytes>> ChunksOf(const imagewriters::Bytes& file) {
  std::vector<std::pair<int, imagewriters::Bytes>> out;
  size_t at = 8;
  while (at + 4 <= file.size()) {
    const uint32_t len = (uint32_t{file[at + 1]} << 16) | (file[at + 2] << 8) | file[at + 3];
    out.emplace_back(file[at] & 0x3F, imagewriters::Bytes(file.begin() + static_cast<long>(at + 4),
                                                          file.begin() + static_cast<long>(at + 4 + len)));
    at += 4 + len;
  }
  return out;
}

}  // namespace imagecodec
