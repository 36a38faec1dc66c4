// Condition variables of the root task.
//
// A waiting thread marks its thread-table entry with the condition's address
// and sleeps on its own wait event; a signal wakes the waiting entry with the
// lowest index. All waiter bookkeeping (the entries' cond_uid, the record's
// waiters count, resetting and triggering wait events) happens under the
// thread lock. A waiter registers and resets its event before it releases
// the mutex, so a signal sent after the release always finds it; a waiter
// whose time runs out takes itself off again, unless a wake-up reached it
// first, in which case it reports the wake-up.
#include <climits>

#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/pthread.h"
#include "sim/kernel.h"
#include "threads_internal.h"

namespace root {
namespace {

using threads::Guard;
using threads::user_thread;

uint32_t uid_of(const ndk::pthread_cond_t* cond) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cond));
}

bool cond_ok(const ndk::pthread_cond_t* cond) {
  return cond && cond->cookie == ndk::PTHREAD_COND_COOKIE;
}

// Takes one entry off the condition and wakes it. Call with the lock held.
void wake_entry(ndk::pthread_cond_t* cond, user_thread* t) {
  t->cond_uid = 0;
  cond->waiters.counter = cond->waiters.counter - 1;
  if (cond->waiters.counter < 0) cond->waiters.counter = 0;
  sim::kernel::event_trigger(t->cond_event);
}

// `_thread_wake`: the waiting entry with the lowest index. Lock held.
bool wake_one(ndk::pthread_cond_t* cond) {
  user_thread* table = threads::table();
  for (unsigned i = 0; i < threads::kMaxThreads; ++i) {
    if (table[i].id != 0 && table[i].cond_uid == uid_of(cond)) {
      wake_entry(cond, &table[i]);
      return true;
    }
  }
  return false;
}

// The wait's time-out in milliseconds, rounded up, from a duration; and the
// same duration in microseconds for the log, both without 32-bit overflow.
void timeout_of(const ndk::timespec& time, int32_t* ms, int* us) {
  const uint64_t ns =
      static_cast<uint64_t>(time.tv_sec) * 1000000000ull + static_cast<uint32_t>(time.tv_nsec);
  const uint64_t total_us = (ns + 999) / 1000;
  const uint64_t total_ms = (ns + 999999) / 1000000;
  *us = total_us > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(total_us);
  // kWaitForever is -1, so the longest finite wait is INT32_MAX ms.
  *ms = total_ms > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(total_ms);
}

int cond_timedwait(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m, const ndk::timespec* time) {
  if (!cond_ok(cond)) {
    log_print(0, "cond_timedwait: pthread_cond_t not initialized");
    return ndk::NDK_EINVAL;
  }
  if (time && (time->tv_nsec < 0 || time->tv_nsec >= 1000000000)) return ndk::NDK_EINVAL;

  // Register as a waiter with a reset event while still holding m.
  user_thread* self;
  {
    Guard g;
    self = threads::find(sim::kernel::tls_get(ndk::IDX_THREAD_SELF_ID));
    if (!self) {
      log_print(0, "_thread_block: Failed to look up thread");
      log_printf(0, "cond_timedwait: Error %d!", ndk::NDK_EINVAL);
      return ndk::NDK_EINVAL;
    }
    sim::kernel::event_reset(self->cond_event);
    self->cond_uid = uid_of(cond);
    cond->waiters.counter = cond->waiters.counter + 1;
  }

  int rc = root_pthread_mutex_unlock(m);
  if (rc != 0) {
    log_printf(0, "cond_timedwait: Failed to unlock mutex %d", rc);
    Guard g;
    if (self->cond_uid == uid_of(cond)) {
      self->cond_uid = 0;
      cond->waiters.counter = cond->waiters.counter > 0 ? cond->waiters.counter - 1 : 0;
    }
    return rc;
  }

  int32_t timeout_ms = sim::kernel::kWaitForever;
  if (time) {
    int us = 0;
    timeout_of(*time, &timeout_ms, &us);
    log_printf(0, "Waiting for %dus", us);
  } else {
    log_print(0, "Waiting for INFINITE time");
  }
  rc = sim::kernel::event_wait(self->cond_event, timeout_ms);

  bool timed_out = false;
  if (rc != 0) {
    Guard g;
    if (self->cond_uid == uid_of(cond)) {
      // Still registered: nobody woke this thread.
      self->cond_uid = 0;
      cond->waiters.counter = cond->waiters.counter > 0 ? cond->waiters.counter - 1 : 0;
      timed_out = true;
    }
  }

  int lock_rc = root_pthread_mutex_lock(m);
  if (timed_out) {
    if (rc == ndk::NDK_ETIMEDOUT) log_print(0, "cond_timedwait: Time out!");
    return rc;
  }
  return lock_rc;
}

}  // namespace

int pthread_condattr_init(ndk::pthread_condattr_t* attr) {
  if (!attr) return ndk::NDK_EINVAL;
  attr->cookie = ndk::PTHREAD_CONDATTR_COOKIE;
  attr->pshared = 0;
  return 0;
}

int pthread_condattr_destroy(ndk::pthread_condattr_t* attr) {
  if (!attr || attr->cookie != ndk::PTHREAD_CONDATTR_COOKIE) return ndk::NDK_EINVAL;
  attr->cookie = 0;
  return 0;
}

int pthread_condattr_getpshared(const ndk::pthread_condattr_t* attr, int* pshared) {
  if (!attr || !pshared || attr->cookie != ndk::PTHREAD_CONDATTR_COOKIE) return ndk::NDK_EINVAL;
  *pshared = attr->pshared;
  return 0;
}

int pthread_condattr_setpshared(ndk::pthread_condattr_t* attr, int pshared) {
  if (!attr || attr->cookie != ndk::PTHREAD_CONDATTR_COOKIE || (pshared != 0 && pshared != 1))
    return ndk::NDK_EINVAL;
  attr->pshared = pshared;
  return 0;
}

int pthread_cond_init(ndk::pthread_cond_t* cond, const ndk::pthread_condattr_t* attr) {
  if (!cond) return ndk::NDK_EINVAL;
  Guard g;
  if (cond->cookie == ndk::PTHREAD_COND_COOKIE) return ndk::NDK_EBUSY;
  if (attr && attr->cookie != ndk::PTHREAD_CONDATTR_COOKIE) return ndk::NDK_EINVAL;
  cond->count.counter = 0;
  cond->waiters.counter = 0;
  cond->cookie = ndk::PTHREAD_COND_COOKIE;
  return 0;
}

int pthread_cond_destroy(ndk::pthread_cond_t* cond) {
  Guard g;
  if (!cond_ok(cond)) return ndk::NDK_EINVAL;
  if (cond->waiters.counter != 0) return ndk::NDK_EBUSY;
  cond->cookie = 0;
  return 0;
}

int pthread_cond_signal(ndk::pthread_cond_t* cond) {
  Guard g;
  if (!cond_ok(cond)) return ndk::NDK_EINVAL;
  cond->count.counter = cond->count.counter + 1;
  if (cond->waiters.counter >= 1) wake_one(cond);
  return 0;
}

int pthread_cond_broadcast(ndk::pthread_cond_t* cond) {
  Guard g;
  if (!cond_ok(cond)) return ndk::NDK_EINVAL;
  cond->count.counter = cond->count.counter + 1;
  // One pass under the lock: every thread waiting now is woken; a woken
  // thread that waits again registers only after the lock is released.
  if (cond->waiters.counter >= 1) {
    while (wake_one(cond)) {}
  }
  return 0;
}

int pthread_cond_wait(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m) {
  return cond_timedwait(cond, m, nullptr);
}

int pthread_cond_timedwait(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m,
                           const ndk::timespec* time) {
  if (!time) return ndk::NDK_EINVAL;
  return cond_timedwait(cond, m, time);
}

}  // namespace root
