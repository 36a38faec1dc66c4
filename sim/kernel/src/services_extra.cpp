// Platform thread-specific keys over the host's.
#include "sim/services_extra.h"

#include <pthread.h>

#include "ndk/errno.h"
#include "ndk/errno_linux.h"

namespace sim::kernel {

// Maps platform keys to host pthread keys, numbered one higher so that 0 can mean no key: host key
// 0 is handed out as 1, and the other calls subtract one again.
int thread_key_create(ThreadKey* key) {
  if (!key) return ndk::NDK_EINVAL;
  pthread_key_t k;
  int e = pthread_key_create(&k, nullptr);
  if (e != 0) return ndk::from_linux_errno(e);
  *key = ThreadKey(k) + 1;
  return 0;
}

int thread_key_delete(ThreadKey key) {
  if (key == 0) return ndk::NDK_EINVAL;
  int e = pthread_key_delete(pthread_key_t(key - 1));
  return e ? ndk::from_linux_errno(e) : 0;
}

int thread_key_set(ThreadKey key, uint32_t value) {
  if (key == 0) return ndk::NDK_EINVAL;
  int e = pthread_setspecific(pthread_key_t(key - 1), reinterpret_cast<void*>(uintptr_t(value)));
  return e ? ndk::from_linux_errno(e) : 0;
}

// A result of 0 can also mean that this thread has not set a value.
uint32_t thread_key_get(ThreadKey key) {
  if (key == 0) return 0;
  return uint32_t(reinterpret_cast<uintptr_t>(pthread_getspecific(pthread_key_t(key - 1))));
}

}  // namespace sim::kernel
