// The OpenKODE subset over the platform library.
#include "kd/kd.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ndk/errno.h"
#include "root/log.h"
#include "sim/services_extra.h"

namespace root {
namespace {

namespace k = sim::kernel;

// Wraps the simulated kernel's heap, thread keys and mutexes, plus the log layer, behind the KD
// calls. Three things are process-wide and shared by every caller: the replaceable allocator
// pointers, the trace switch and the last error. Heap calls and mutex records use whichever
// functions are registered at that moment, so allocators belong in place before the first
// allocation; otherwise a block could reach a free function that does not match its origin. Kernel
// failures are translated from NDK numbers to KD numbers and stored through kdSetError, and the
// mutex calls other than create return them too.
void* platform_malloc(KDsize n) { return k::default_alloc(n); }
void* platform_realloc(void* p, KDsize n) { return k::default_realloc(p, n); }
void platform_free(void* p) { k::default_free(p); }

// One value for all threads, unlike errno: a failure in one thread is visible in another. Success
// never clears it, so it means something only after a call has reported failure.
std::atomic<KDint> g_kdError{0};
std::atomic<KDuint32> logVerbosityLevel{0};
// Plain pointers without a lock, so registration must not overlap with allocation on another
// thread.
KDMallocFn allocfn = platform_malloc;
KDReallocFn reallocfn = platform_realloc;
KDFreeFn freefn = platform_free;
KDMallocFn allocExfn = memalignWrap;
KDFreeFn freeExfn = platform_free;

bool verbose() { return logVerbosityLevel.load(std::memory_order_relaxed) != 0; }

void trace(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace(unsigned level, const char* format, ...) {
  // Verbosity acts only as an on/off switch here; the line's own level goes on to log_vprintf.
  if (!verbose()) return;
  va_list ap;
  va_start(ap, format);
  log_vprintf(level, format, ap);
  va_end(ap);
}

}  // namespace

void kdRegisterMallocZav(KDMallocFn fn) {
  if (fn)
    allocfn = fn;
  else
    trace(1, "kdRegisterMallocZav NULL funtion pointer not allowed");
}
void kdRegisterReallocZav(KDReallocFn fn) {
  if (fn)
    reallocfn = fn;
  else
    trace(1, "kdRegisterReallocZav NULL funtion pointer not allowed");
}
void kdRegisterFreeZav(KDFreeFn fn) {
  if (fn)
    freefn = fn;
  else
    trace(1, "kdRegisterFreeZav NULL funtion pointer not allowed");
}
void kdRegisterMallocExZav(KDMallocFn fn) {
  if (fn) allocExfn = fn;
}
void kdRegisterFreeExZav(KDFreeFn fn) {
  if (fn) freeExfn = fn;
}

void kdSetLogVerbosityZav(KDuint32 level) { logVerbosityLevel.store(level); }
KDuint32 kdGetLogVerbosityZav() { return logVerbosityLevel.load(); }

void* kdMalloc(KDsize size) {
  // A zero size never reaches the registered allocator, so null here is not a sign of exhausted
  // memory.
  if (size == 0) return nullptr;
  void* p = allocfn(size);
  trace(2, "Allocating memory at address 0x%x of size %d bytes", unsigned(uintptr_t(p)), int(size));
  return p;
}

void kdFree(void* p) {
  trace(2, "Freeing memory at address 0x%x", unsigned(uintptr_t(p)));
  freefn(p);
}

void* kdRealloc(void* p, KDsize size) {
  // Returns without touching p: the old block stays allocated and the caller still owns it.
  if (size == 0) return nullptr;
  return reallocfn(p, size);
}

// The platform's page-aligned allocation refuses every request, so the
// default extended allocator always gives null.
void* memalignWrap(KDsize /*size*/) { return nullptr; }

KDint kdMemcmp(const void* a, const void* b, KDsize n) { return memcmp(a, b, n); }
void* kdMemcpy(void* dst, const void* src, KDsize n) { return memcpy(dst, src, n); }
void* kdMemset(void* dst, KDint value, KDsize n) { return memset(dst, value, n); }

void kdLogMessage(const char* text) {
  if (verbose()) log_print(2, text);
}

KDint kdLogMessagefKHR(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  // Formatted even when silent, because the return value is the full untruncated length. A
  // 300-character result returns 300 while buf keeps 255 characters and the zero.
  KDint n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (verbose()) log_print(2, buf);
  return n;
}

KDint kdVsnprintfKHR(char* buffer, KDsize size, const char* format, va_list args) {
  return vsnprintf(buffer, size, format, args);
}

// Written whatever the trace verbosity is, unlike kdLogMessage.
void kdCatfailZav(const char* text) {
  // The text is written as it is: used as a format, a '%' in it would read
  // arguments that were never passed.
  log_print(1, text ? text : "");
  std::abort();
}

KDint kdGetError() { return g_kdError.load(); }
void kdSetError(KDint code) { g_kdError.store(code); }

// The result is the thread's id cast to a pointer, usable for comparison but not for
// dereferencing.
KDThread* kdThreadSelf() { return reinterpret_cast<KDThread*>(uintptr_t(k::thread_self())); }

// The id is ignored, so two calls with the same id give two separate keys; the caller must keep
// the key.
KDThreadStorageKeyKHR kdMapThreadStorageKHR(const void* /*id*/) {
  k::ThreadKey key = 0;
  int r = k::thread_key_create(&key);
  if (r != 0) {
    trace(2, "kdMapThreadStorageKHR failed! result code = %d", r);
    kdSetError(KD_ENOMEM);
    // Whatever the failed call left in key, the caller sees 0 as the failure value.
    key = 0;
  }
  trace(2, "kdMapThreadStorageKHR key %x", unsigned(key));
  return key;
}

KDint kdSetThreadStorageKHR(KDThreadStorageKeyKHR key, void* data) {
  // The value passes through 32 bits, so a pointer comes back intact only if its address fits in
  // them.
  if (k::thread_key_set(key, uint32_t(uintptr_t(data))) != 0) {
    kdSetError(KD_ENOMEM);
    return 1;
  }
  return 0;
}

void* kdGetThreadStorageKHR(KDThreadStorageKeyKHR key) {
  return reinterpret_cast<void*>(uintptr_t(k::thread_key_get(key)));
}

void kdUnMapThreadStorageKHR(KDThreadStorageKeyKHR key) {
  if (k::thread_key_delete(key) != 0) {
    kdSetError(KD_ENOENT);
    trace(1, "kdUnMapThreadStorageKHR failed key %x", unsigned(key));
  }
}

KDThreadMutex* kdThreadMutexCreate(const KDThreadMutexAttr* /*attr*/) {
  // Calls allocfn directly and writes the trace lines itself; the record must later go back
  // through freefn, as kdThreadMutexFree does.
  auto* m = static_cast<KDThreadMutex*>(allocfn(sizeof(KDThreadMutex)));
  trace(2, "Allocating memory at address 0x%x of size %d bytes", unsigned(uintptr_t(m)), int(sizeof(KDThreadMutex)));
  trace(2, "kdThreadMutexCreate");
  if (!m) {
    kdSetError(KD_ENOMEM);
    trace(1, "kdThreadMutexCreate failed");
    return nullptr;
  }
  // Must precede mutex_create, which fills in the handle that this clears.
  memset(m, 0, sizeof *m);
  m->mutexAttr = 1;  // recursive: the platform's mutexes always are
  if (k::mutex_create(&m->mutex) != 0) {
    kdSetError(KD_EINVAL);
    trace(1, "kdThreadMutexCreate pthread_mutex_init failed");
    trace(2, "Freeing memory at address 0x%x", unsigned(uintptr_t(m)));
    freefn(m);
    return nullptr;
  }
  return m;
}

KDint kdThreadMutexFree(KDThreadMutex* m) {
  trace(2, "kdThreadMutexFree");
  int r = m ? k::mutex_destroy(m->mutex) : ndk::NDK_EINVAL;
  // A held mutex is refused and its record kept, so the caller can unlock it and free it again.
  // NDK_EBUSY (18) becomes KD_EBUSY (8).
  if (r == ndk::NDK_EBUSY) {
    trace(1, "kdThreadMutexFree EBUSY error");
    kdSetError(KD_EBUSY);
    return KD_EBUSY;
  }
  if (r == ndk::NDK_EINVAL) {
    trace(1, "kdThreadMutexFree EINVAL error");
    kdSetError(KD_EINVAL);
    return KD_EINVAL;
  }
  trace(2, "Freeing memory at address 0x%x", unsigned(uintptr_t(m)));
  freefn(m);
  return 0;
}

KDint kdThreadMutexLock(KDThreadMutex* m) {
  trace(2, "kdThreadMutexLock");
  // A null mutex takes the same path as one the kernel rejects: NDK_EINVAL (34) is stored and
  // returned as KD_EINVAL (17).
  int r = m ? k::mutex_lock(m->mutex) : ndk::NDK_EINVAL;
  if (r == ndk::NDK_EINVAL) {
    trace(1, "kdThreadMutexLock EINVAL error");
    kdSetError(KD_EINVAL);
    return KD_EINVAL;
  }
  if (r == ndk::NDK_EAGAIN) {
    trace(1, "kdThreadMutexLock EAGAIN error");
    kdSetError(KD_EAGAIN);
    return KD_EAGAIN;
  }
  return 0;
}

KDint kdThreadMutexUnlock(KDThreadMutex* m) {
  trace(2, "kdThreadMutexUnlock");
  int r = m ? k::mutex_unlock(m->mutex) : ndk::NDK_EINVAL;
  if (r == ndk::NDK_EINVAL) {
    trace(1, "kdThreadMutexUnlock EINVAL error");
    kdSetError(KD_EINVAL);
    return KD_EINVAL;
  }
  // The kernel's answer when the calling thread is not the holder; 71 becomes 33.
  if (r == ndk::NDK_EPERM) {
    trace(1, "kdThreadMutexUnlock EPERM error");
    kdSetError(KD_EPERM);
    return KD_EPERM;
  }
  return 0;
}

}  // namespace root
