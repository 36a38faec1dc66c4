// A standard-library allocator over the host's memory front end, for the
// platform's own containers.
#pragma once

#include <cstddef>
#include <new>

#include "platform/Memory.h"

namespace Aurel::Platform {

template <typename T>
struct HostAllocator {
  using value_type = T;
  HostAllocator() = default;
  template <typename U>
  HostAllocator(const HostAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = Aurel::Platform::allocate(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { Aurel::Platform::release(p); }
  template <typename U>
  bool operator==(const HostAllocator<U>&) const { return true; }
};

}  // namespace Aurel::Platform
