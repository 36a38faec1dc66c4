// The lock of an allocation space: recursive like a root mutex, taken with
// one atomic compare-and-swap when free, because every allocation takes it.
// A thread that finds it taken spins briefly, then sleeps on a root
// semaphore until the holder hands the lock over, so contended threads do
// not burn the processor. The semaphore is made at the first contention;
// when none can be made the waiters yield through the root task instead.
#pragma once

#include <atomic>
#include <cstdint>

#include "nativedk/runtime.h"
#include "ndk/semaphore.h"

namespace Aurel::Platform {

class SpaceLock {
 public:
  constexpr SpaceLock() = default;
  SpaceLock(const SpaceLock&) = delete;
  SpaceLock& operator=(const SpaceLock&) = delete;

  void lock() {
    const uintptr_t me = self();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    uint32_t expected = 0;
    if (!count_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      lockContended();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    // More than the holder counted: a thread sleeps on the semaphore and
    // takes the lock from here.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) ndk::rt::sem_post(&sem_);
  }

 private:
  // Semaphore states.
  enum : uint32_t { kNone = 0, kMaking = 1, kReady = 2, kUnavailable = 3 };
  static constexpr unsigned kSpins = 128;

  // Any address unique to the calling thread.
  static uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

  // count_ is the holder plus the threads asleep on (or about to sleep on)
  // the semaphore. A free lock is taken by a compare-and-swap from 0, so a
  // spinning thread never overtakes one that already sleeps.
  __attribute__((noinline)) void lockContended() {
    for (unsigned spins = 0; spins < kSpins; ++spins) {
      __builtin_ia32_pause();
      uint32_t expected = 0;
      if (count_.load(std::memory_order_relaxed) == 0 &&
          count_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
    }
    if (semaphore()) {
      if (count_.fetch_add(1, std::memory_order_acq_rel) == 0) return;  // freed meanwhile
      while (ndk::rt::sem_wait(&sem_) != 0) {
      }
      std::atomic_thread_fence(std::memory_order_acquire);
      return;
    }
    // No semaphore: yield until the lock is free.
    for (;;) {
      uint32_t expected = 0;
      if (count_.load(std::memory_order_relaxed) == 0 &&
          count_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
        return;
      ndk::rt::sched_yield();
    }
  }

  // True once the semaphore exists; the first contended thread makes it.
  bool semaphore() {
    uint32_t s = semState_.load(std::memory_order_acquire);
    if (s == kNone) {
      uint32_t expected = kNone;
      if (semState_.compare_exchange_strong(expected, kMaking, std::memory_order_acq_rel)) {
        const bool made = ndk::rt::sem_init(&sem_, 0, 0) == 0;
        semState_.store(made ? kReady : kUnavailable, std::memory_order_release);
        return made;
      }
      s = expected;
    }
    while (s == kMaking) {
      ndk::rt::sched_yield();
      s = semState_.load(std::memory_order_acquire);
    }
    return s == kReady;
  }

  std::atomic<uint32_t> count_{0};
  std::atomic<uintptr_t> owner_{0};
  uint32_t depth_ = 0;
  std::atomic<uint32_t> semState_{kNone};
  ndk::sem_t sem_{};
};

class SpaceGuard {
 public:
  explicit SpaceGuard(SpaceLock& l) : l_(l) { l_.lock(); }
  ~SpaceGuard() { l_.unlock(); }
  SpaceGuard(const SpaceGuard&) = delete;
  SpaceGuard& operator=(const SpaceGuard&) = delete;

 private:
  SpaceLock& l_;
};

}  // namespace Aurel::Platform
