// The lock of an allocation space: recursive like a root mutex, but taken
// with one atomic exchange when free, because every allocation takes it.
// Waiting threads spin briefly, then yield through the root task.
#pragma once

#include <atomic>
#include <cstdint>

#include "nativedk/runtime.h"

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
    for (unsigned spins = 0; locked_.exchange(true, std::memory_order_acquire); ++spins) {
      while (locked_.load(std::memory_order_relaxed)) {
        if (++spins < 256) {
          __builtin_ia32_pause();
        } else {
          ndk::rt::sched_yield();
          spins = 0;
        }
      }
    }
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }

  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(0, std::memory_order_relaxed);
    locked_.store(false, std::memory_order_release);
  }

 private:
  // Any address unique to the calling thread.
  static uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

  std::atomic<bool> locked_{false};
  std::atomic<uintptr_t> owner_{0};
  uint32_t depth_ = 0;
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
