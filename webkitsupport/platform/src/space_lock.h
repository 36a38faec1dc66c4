// The lock of an allocation space: recursive like a root mutex, taken with
// one atomic compare-and-swap when free, because every allocation takes it.
// A thread that finds it taken spins briefly, then sleeps on a root
// semaphore, futex-style: the lock word says whether anyone may sleep, and
// a holder that releases a lock with sleepers wakes one of them, which then
// competes for the lock again (a running thread may take it first, so the
// threads do not queue behind one another's wake-ups). The semaphore is
// made at the first contention; when none can be made the waiters yield
// through the root task instead.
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
    uint32_t expected = kFree;
    if (!state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire,
                                        std::memory_order_relaxed))
      lockContended();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(kFree) == kSleepers && sleepers_.load() != 0) ndk::rt::sem_post(&sem_);
  }

 private:
  // Lock word.
  enum : uint32_t { kFree = 0, kLocked = 1, kSleepers = 2 };
  // Semaphore states.
  enum : uint32_t { kNone = 0, kMaking = 1, kReady = 2, kUnavailable = 3 };
  static constexpr unsigned kSpins = 64;

  // Any address unique to the calling thread.
  static uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

  bool tryTake() {
    uint32_t expected = kFree;
    return state_.load(std::memory_order_relaxed) == kFree &&
           state_.compare_exchange_weak(expected, kLocked, std::memory_order_acquire,
                                        std::memory_order_relaxed);
  }

  __attribute__((noinline)) void lockContended() {
    for (unsigned spins = 0; spins < kSpins; ++spins) {
      __builtin_ia32_pause();
      if (tryTake()) return;
    }
    if (!semaphore()) {
      // No semaphore: yield until the lock is free.
      while (!tryTake()) ndk::rt::sched_yield();
      return;
    }
    // Counted among the sleepers, mark the lock as one with sleepers: when
    // it was free meanwhile it is ours (marked, which only costs a spare
    // wake-up); otherwise sleep until its holder releases it, and compete
    // again. The holder reads the sleepers after clearing the word, the
    // sleeper marks the word after counting itself, so one of the two sees
    // the other: no wake-up is lost.
    for (;;) {
      sleepers_.fetch_add(1);
      if (state_.exchange(kSleepers) == kFree) {
        sleepers_.fetch_sub(1);
        return;
      }
      if (ndk::rt::sem_wait(&sem_) != 0) ndk::rt::sched_yield();  // a failed wait: yield
      sleepers_.fetch_sub(1);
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

  std::atomic<uint32_t> state_{kFree};
  std::atomic<uint32_t> sleepers_{0};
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
