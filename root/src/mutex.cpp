// Mutexes and once of the root task.
//
// A mutex record lives in the program's memory; its cookie is 0 before
// initialisation, "MUTX" when set up statically or destroyed, and otherwise
// the handle of the recursive platform mutex behind it. A "MUTX" record gets
// its platform mutex at the first lock: the handle is installed with a
// compare-and-swap, so two threads arriving together share one mutex.
#include <atomic>

#include "ndk/errno.h"
#include "root/log.h"
#include "root/pthread.h"
#include "sim/kernel.h"

namespace root {
namespace {

constexpr uint32_t kCookieNone = 0;

std::atomic_ref<uint32_t> cookie_of(ndk::pthread_mutex_t* m) {
  return std::atomic_ref<uint32_t>(m->cookie);
}
std::atomic_ref<uint32_t> owner_of(ndk::pthread_mutex_t* m) {
  return std::atomic_ref<uint32_t>(m->owner);
}

// The platform mutex of a record whose cookie is "MUTX" or a handle; creates
// it for "MUTX". 0 and the handle in *handle, or the platform's code.
int platform_mutex(ndk::pthread_mutex_t* m, const char* who, bool log_creation, uint32_t* handle) {
  uint32_t cookie = cookie_of(m).load(std::memory_order_acquire);
  if (cookie != ndk::PTHREAD_MUTEX_COOKIE) {
    *handle = cookie;
    return 0;
  }
  if (log_creation)
    log_printf(0, "%s: calling pthread_mutex_init (%0x)", who,
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)));
  sim::kernel::MutexHandle created = 0;
  int rc = sim::kernel::mutex_create(&created);
  if (rc != 0) {
    log_printf(0, "%s: Failed to create QC mutex: err=%d", who, rc);
    return rc;
  }
  uint32_t expected = ndk::PTHREAD_MUTEX_COOKIE;
  if (cookie_of(m).compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    *handle = created;
  } else {
    // Another thread installed its mutex first: use that one.
    sim::kernel::mutex_destroy(created);
    *handle = expected;
  }
  return 0;
}

unsigned addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int root_pthread_mutex_init(ndk::pthread_mutex_t* m, const ndk::pthread_mutexattr_t*) {
  log_printf(0, "root_pthread_mutex_init (%0x) [note: 'attr' ignored - all mutexes are Recursive]",
             addr(m));
  if (!m) return ndk::NDK_EINVAL;
  m->owner = 0;
  m->count = 0;
  sim::kernel::MutexHandle handle = 0;
  int rc = sim::kernel::mutex_create(&handle);
  if (rc != 0) return rc;
  cookie_of(m).store(handle, std::memory_order_release);
  return 0;
}

int root_pthread_mutex_lock(ndk::pthread_mutex_t* m) {
  if (!m) {
    log_print(0, "root_pthread_mutex_lock: Mutex can not be NULL");
    return ndk::NDK_EINVAL;
  }
  if (cookie_of(m).load(std::memory_order_acquire) == kCookieNone) {
    log_printf(0, "root_pthread_mutex_lock: Mutex (%0x) is not initialized", addr(m));
    return ndk::NDK_EINVAL;
  }
  uint32_t handle = 0;
  int rc = platform_mutex(m, "root_pthread_mutex_lock", true, &handle);
  if (rc != 0) return rc;
  rc = sim::kernel::mutex_lock(handle);
  if (rc != 0) {
    log_printf(0, "root_pthread_mutex_lock: Failed to lock QC mutex: err=%d", rc);
    return rc;
  }
  owner_of(m).store(sim::kernel::thread_self(), std::memory_order_relaxed);
  m->count += 1;
  return 0;
}

int root_pthread_mutex_unlock(ndk::pthread_mutex_t* m) {
  if (!m) {
    log_print(0, "root_pthread_mutex_unlock: Mutex can not be NULL");
    return ndk::NDK_EINVAL;
  }
  if (cookie_of(m).load(std::memory_order_acquire) == kCookieNone) {
    log_printf(0, "root_pthread_mutex_unlock: Mutex (%0x) is not initialized", addr(m));
    return ndk::NDK_EINVAL;
  }
  const uint32_t self = sim::kernel::thread_self();
  const uint32_t owner = owner_of(m).load(std::memory_order_relaxed);
  if (owner != self) {
    log_printf(0, "root_pthread_mutex_unlock: Mutex (%0x) is not owned by this thread (o=%x,t=%x)",
               addr(m), owner, self);
    return ndk::NDK_EPERM;
  }
  uint32_t handle = 0;
  int rc = platform_mutex(m, "root_pthread_mutex_unlock", false, &handle);
  if (rc != 0) return rc;
  m->count -= 1;
  if (m->count <= 0) {
    m->count = 0;
    owner_of(m).store(0, std::memory_order_relaxed);
  }
  rc = sim::kernel::mutex_unlock(handle);
  if (rc != 0) {
    log_printf(0, "root_pthread_mutex_unlock: Failed to unlock QC mutex: err=%d", rc);
    return rc;
  }
  return 0;
}

int root_pthread_mutex_destroy(ndk::pthread_mutex_t* m) {
  if (!m) {
    log_print(0, "root_pthread_mutex_destroy - attempt to destroy NULL mutex");
    return ndk::NDK_EINVAL;
  }
  uint32_t cookie = cookie_of(m).load(std::memory_order_acquire);
  int rc;
  if (cookie == ndk::PTHREAD_MUTEX_COOKIE) {
    rc = 0;  // no platform mutex made yet
  } else if (cookie == kCookieNone) {
    rc = ndk::NDK_EINVAL;
  } else {
    rc = sim::kernel::mutex_destroy(cookie);
  }
  log_printf(0, "root_pthread_mutex_destroy (%0x)", addr(m));
  // A mutex still held by another thread keeps its platform mutex.
  if (rc == ndk::NDK_EBUSY) return rc;
  m->owner = 0;
  m->count = 0;
  cookie_of(m).store(ndk::PTHREAD_MUTEX_COOKIE, std::memory_order_release);
  return rc;
}

int pthread_mutex_trylock(ndk::pthread_mutex_t*) { return ndk::NDK_ENOTSUP; }
int pthread_mutex_timedlock(ndk::pthread_mutex_t*, const ndk::timespec*) {
  return ndk::NDK_ENOTSUP;
}
int root_pthread_mutexattr_init(ndk::pthread_mutexattr_t*) { return ndk::NDK_ENOTSUP; }
int root_pthread_mutexattr_destroy(ndk::pthread_mutexattr_t*) { return ndk::NDK_ENOTSUP; }
int pthread_mutexattr_gettype(const ndk::pthread_mutexattr_t*, int*) { return ndk::NDK_ENOTSUP; }
int pthread_mutexattr_settype(ndk::pthread_mutexattr_t*, int) { return ndk::NDK_ENOTSUP; }

int pthread_once(ndk::pthread_once_t* once, once_fn fn) {
  if (!once || !fn || once->cookie != ndk::PTHREAD_ONCE_COOKIE) return ndk::NDK_EINVAL;
  // The record's mutex is created safely on first use, so threads arriving
  // together serialise on it and fn runs exactly once.
  if (root_pthread_mutex_lock(&once->lock) != 0) return ndk::NDK_EINVAL;
  std::atomic_ref<int> done(once->done);
  if (done.load(std::memory_order_relaxed) == 0) {
    fn();
    done.store(1, std::memory_order_release);
  }
  root_pthread_mutex_unlock(&once->lock);
  return 0;
}

}  // namespace root
