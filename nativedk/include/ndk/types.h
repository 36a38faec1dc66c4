// Basic scalar types of the handset's interfaces.
// Used by the other handset interface headers.
#pragma once

#include <cstdint>

namespace ndk {

using pthread_t = uint32_t;       // thread id: (index | process << 8) & 0xFFFF | 0xC0
using Time_t = uint64_t;          // milliseconds since 1970-01-01 UTC
using TimeInterval_t = uint32_t;  // milliseconds or ticks

struct atomic_t {
  volatile int counter;
};
static_assert(sizeof(atomic_t) == 4);

}  // namespace ndk
