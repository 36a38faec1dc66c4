// Handle registries: objects that travel as 32-bit handles, not addresses.
// One registry per element type, created on first use, never destroyed.
// Handles are issued in rising order from 1, skipping those in use and
// wrapping after 0xFFFFFFFF, so a freed handle is not issued again until
// the counter has come round; 0 is never a handle.
// Used by the host's registries of players, waitable results, main-thread
// calls and bridge timers.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>

#include "util/Sync.h"

namespace halvern::corlay {

template <typename T, bool Safe = false>
class HandleRegistry {
 public:
  static HandleRegistry& instance() {
    static HandleRegistry* registry = new HandleRegistry();  // thread-safe first use
    return *registry;
  }

  // The new handle, or 0 when no handle is free (nothing added).
  uint32_t add(T* object) {
    uint32_t c = last_ >= max_handle_ ? 1 : last_ + 1;
    const uint32_t start = c;
    auto it = map_.lower_bound(c);
    for (;;) {
      if (it == map_.end() || it->first != c) break;
      c = c == max_handle_ ? 1 : c + 1;
      if (c == 1) {
        it = map_.begin();
      } else {
        ++it;
      }
      if (c == start) return 0;
    }
    map_.emplace(c, object);
    last_ = c;
    return c;
  }
  T* find(uint32_t handle) const {
    auto it = map_.find(handle);
    return it == map_.end() ? nullptr : it->second;
  }
  void remove(uint32_t handle) { map_.erase(handle); }

  // The safe form: the same with the registry's mutex held.
  uint32_t addLocked(T* object) requires Safe {
    ScopedLock lock(mutex_);
    return add(object);
  }
  T* findLocked(uint32_t handle) requires Safe {
    ScopedLock lock(mutex_);
    return find(handle);
  }
  void removeLocked(uint32_t handle) requires Safe {
    ScopedLock lock(mutex_);
    remove(handle);
  }
  Mutex& mutex() requires Safe { return mutex_; }

  // Walk in ascending handle order.
  template <typename F>
  void forEach(F&& f) const {
    for (const auto& [handle, object] : map_) f(handle, object);
  }
  size_t size() const { return map_.size(); }

  // For tests: a registry of its own, with a chosen last handle and
  // largest handle.
  explicit HandleRegistry(uint32_t last = 0, uint32_t max_handle = 0xFFFFFFFFu)
      : last_(last), max_handle_(max_handle) {}

 private:
  std::map<uint32_t, T*> map_;
  uint32_t last_;
  const uint32_t max_handle_;
  struct NoMutex {};
  [[no_unique_address]] std::conditional_t<Safe, Mutex, NoMutex> mutex_;
};

}  // namespace halvern::corlay

namespace halvern {

// Holds the object's handle in the registry of T; the destructor removes it.
template <typename T>
class HandleTrackedObject {
 public:
  uint32_t handle() const { return handle_; }

 protected:
  HandleTrackedObject() = default;
  ~HandleTrackedObject() {
    if (handle_) corlay::HandleRegistry<T>::instance().remove(handle_);
  }
  uint32_t handle_ = 0;
};

// The same for a safe registry: removal with the registry's mutex held.
template <typename T>
class SafeHandleTrackedObject {
 public:
  uint32_t handle() const { return handle_; }

 protected:
  SafeHandleTrackedObject() = default;
  ~SafeHandleTrackedObject() {
    if (handle_) corlay::HandleRegistry<T, true>::instance().removeLocked(handle_);
  }
  uint32_t handle_ = 0;
};

}  // namespace halvern
