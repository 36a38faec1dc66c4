// The OpenKODE 1.0 subset (with its thread-storage extension) on which the
// EGL layer and the OpenVG kit rely: replaceable allocators, memory helpers,
// logging, fatal failures, the last OpenKODE error, thread storage and
// recursive mutexes of the platform library.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "sim/kernel.h"

namespace root {

using KDint = int32_t;
using KDuint32 = uint32_t;
using KDsize = size_t;
using KDThreadStorageKeyKHR = uint32_t;

constexpr KDint KD_EAGAIN = 5;
constexpr KDint KD_EBUSY = 8;
constexpr KDint KD_EINVAL = 17;
constexpr KDint KD_ENOENT = 24;
constexpr KDint KD_ENOMEM = 25;
constexpr KDint KD_EPERM = 33;

// A recursive platform mutex and its attribute.
struct KDThreadMutex {
  sim::kernel::MutexHandle mutex;
  uint32_t mutex_reserved[5];  // room of the platform's 24-byte mutex record
  uint32_t mutexAttr;          // the platform's attribute: recursive
};
static_assert(sizeof(KDThreadMutex) == 28);
struct KDThreadMutexAttr;
struct KDThread;

using KDMallocFn = void* (*)(KDsize);
using KDReallocFn = void* (*)(void*, KDsize);
using KDFreeFn = void (*)(void*);

// Allocator registration: a null function keeps the current one.
void kdRegisterMallocZav(KDMallocFn fn);
void kdRegisterReallocZav(KDReallocFn fn);
void kdRegisterFreeZav(KDFreeFn fn);
void kdRegisterMallocExZav(KDMallocFn fn);
void kdRegisterFreeExZav(KDFreeFn fn);

// The trace threshold set by the graphics initialisation: while 0, trace
// lines and the registration refusals are not written.
void kdSetLogVerbosityZav(KDuint32 level);
KDuint32 kdGetLogVerbosityZav();

void* kdMalloc(KDsize size);
void kdFree(void* p);
void* kdRealloc(void* p, KDsize size);
void* memalignWrap(KDsize size);

KDint kdMemcmp(const void* a, const void* b, KDsize n);
void* kdMemcpy(void* dst, const void* src, KDsize n);
void* kdMemset(void* dst, KDint value, KDsize n);

void kdLogMessage(const char* text);
KDint kdLogMessagefKHR(const char* format, ...) __attribute__((format(printf, 1, 2)));
KDint kdVsnprintfKHR(char* buffer, KDsize size, const char* format, va_list args);
[[noreturn]] void kdCatfailZav(const char* text);

KDint kdGetError();
void kdSetError(KDint code);

KDThread* kdThreadSelf();

KDThreadStorageKeyKHR kdMapThreadStorageKHR(const void* id);
KDint kdSetThreadStorageKHR(KDThreadStorageKeyKHR key, void* data);
void* kdGetThreadStorageKHR(KDThreadStorageKeyKHR key);
void kdUnMapThreadStorageKHR(KDThreadStorageKeyKHR key);

KDThreadMutex* kdThreadMutexCreate(const KDThreadMutexAttr* attr);
KDint kdThreadMutexFree(KDThreadMutex* m);
KDint kdThreadMutexLock(KDThreadMutex* m);
KDint kdThreadMutexUnlock(KDThreadMutex* m);

}  // namespace root
