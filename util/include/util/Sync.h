// Small synchronisation helpers over the root task's thread services, the
// main thread's identity, the bridge layer's crash routine and log level.
// Used by the bridges, the multiplexer and the player.
#pragma once

#include <cstdint>

#include "ndk/pthread.h"

namespace halvern::corlay {

// A root-task mutex (recursive, as every root mutex is).
class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();
  ndk::pthread_mutex_t* native() { return &mutex_; }

 private:
  ndk::pthread_mutex_t mutex_ = NDK_PTHREAD_MUTEX_INITIALIZER;
};

class ScopedLock {
 public:
  explicit ScopedLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
  ~ScopedLock() { mutex_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Mutex& mutex_;
};

// A mutex followed by a condition variable. Waits work only on threads the
// root task started.
class Condition {
 public:
  Condition();
  ~Condition();
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;
  Mutex& mutex() { return mutex_; }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  // Waits with the condition's own mutex, which the caller must hold.
  void wait();
  // The same, for at most `ms` milliseconds (a duration from now; a negative
  // one counts as 0). A waiter re-checks what it waits for after each wait,
  // so a lost wake-up costs at most one wait.
  void waitFor(int ms);
  // Wakes one waiter / every waiter.
  void signal();
  void broadcast();

 private:
  Mutex mutex_;
  ndk::pthread_cond_t cond_ = NDK_PTHREAD_COND_INITIALIZER;
};

// Owns an array and frees it (array delete) when it goes out of scope.
template <typename T>
class ScopedFree {
 public:
  explicit ScopedFree(T* array = nullptr) : array_(array) {}
  ~ScopedFree() { delete[] array_; }
  ScopedFree(const ScopedFree&) = delete;
  ScopedFree& operator=(const ScopedFree&) = delete;
  T* get() const { return array_; }
  T* release() {
    T* a = array_;
    array_ = nullptr;
    return a;
  }

 private:
  T* array_;
};

void setMainThread();
bool isMainThread();

// Logs "CORLAY Crashed @ <file>, <line>, <function>" at level 0 and ends
// the process through the runtime's abort (status 255).
[[noreturn]] void crash(const char* file, int line, const char* function);

void setLogLevel(unsigned level);
unsigned getLogLevel();

}  // namespace halvern::corlay
