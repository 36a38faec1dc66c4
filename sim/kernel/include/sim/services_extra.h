// Thread-specific keys of the platform library (used by the OpenKODE
// subset's thread storage). Results are 0 or a handset error number.
// Test equipment, used by the OpenKODE subset.
#pragma once

#include <cstdint>

namespace sim::kernel {

using ThreadKey = uint32_t;  // never 0

int thread_key_create(ThreadKey* key);              // EAGAIN (15) when none is left
int thread_key_delete(ThreadKey key);               // EINVAL (34) for an unknown key
int thread_key_set(ThreadKey key, uint32_t value);  // the calling thread's value
uint32_t thread_key_get(ThreadKey key);             // 0 when unset or unknown

}  // namespace sim::kernel
