// A recursive root mutex in static storage: constant-initialised (no static
// constructor calls the root task), its platform mutex made at first lock.
#pragma once

#include "nativedk/runtime.h"
#include "ndk/pthread.h"

namespace Aurel::Platform {

class RootMutex {
 public:
  constexpr RootMutex() = default;
  RootMutex(const RootMutex&) = delete;
  RootMutex& operator=(const RootMutex&) = delete;
  void lock() { ndk::rt::pthread_mutex_lock(&m_); }
  void unlock() { ndk::rt::pthread_mutex_unlock(&m_); }

 private:
  ndk::pthread_mutex_t m_ = NDK_PTHREAD_MUTEX_INITIALIZER;
};

class RootLock {
 public:
  explicit RootLock(RootMutex& m) : m_(m) { m_.lock(); }
  ~RootLock() { m_.unlock(); }
  RootLock(const RootLock&) = delete;
  RootLock& operator=(const RootLock&) = delete;

 private:
  RootMutex& m_;
};

}  // namespace Aurel::Platform
