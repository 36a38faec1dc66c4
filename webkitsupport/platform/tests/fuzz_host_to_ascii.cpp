// libFuzzer target: hostToASCII over random UTF-16 units and capacities.
// The answer never exceeds the capacity, nothing is written past it, and a
// smaller capacity gives a prefix of the full answer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/HostToASCII.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t capacity = data[0] | ((data[1] & 1) << 8);
  std::vector<char16_t> host((size - 2) / 2);
  if (!host.empty()) std::memcpy(host.data(), data + 2, host.size() * 2);
  constexpr int kGuard = 16;
  std::vector<char> full(1024 + kGuard, '\x5A');
  const int32_t all = Aurel::Platform::hostToASCII(host.data(), int32_t(host.size()), full.data(), 1024);
  std::vector<char> part(size_t(capacity) + kGuard, '\x5A');
  const int32_t n = Aurel::Platform::hostToASCII(host.data(), int32_t(host.size()), part.data(), capacity);
  if (all < 0 || all > 1024 || n < 0 || n > capacity) std::abort();
  for (int k = 0; k < kGuard; ++k) {
    if (part[size_t(capacity + k)] != '\x5A' || full[size_t(1024 + k)] != '\x5A') std::abort();
  }
  if (n != (all < capacity ? all : capacity) || std::memcmp(part.data(), full.data(), size_t(n)) != 0) {
    std::abort();
  }
  return 0;
}
