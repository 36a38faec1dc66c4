// The host's operator new and delete: every C++ allocation of the host's
// own code goes to its heap through the runtime's malloc family, so an out
// of memory anywhere in the host takes the memory front end's retry path.
//
// Linked into the host's shared object only, with operators.map: that keeps
// them local to it. Code outside (libstdc++'s out-of-line parts, the engine
// library, the other libraries of the process) keeps glibc's, and blocks
// never cross between the two. A failed allocation gives null instead of
// throwing; the build compiles with -fcheck-new, so a new-expression checks
// before it constructs.
#include <cstddef>
#include <new>

#include "nativedk/runtime.h"

namespace {

void* take(std::size_t size) { return ndk::rt::malloc(size ? size : 1); }
void* take_aligned(std::size_t size, std::align_val_t alignment) {
  return ndk::rt::memalign(static_cast<std::size_t>(alignment), size ? size : 1);
}

}  // namespace

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return take_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return take_aligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return take_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return take_aligned(size, alignment);
}

void operator delete(void* block) noexcept { ndk::rt::free(block); }
void operator delete[](void* block) noexcept { ndk::rt::free(block); }
void operator delete(void* block, std::size_t) noexcept { ndk::rt::free(block); }
void operator delete[](void* block, std::size_t) noexcept { ndk::rt::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ndk::rt::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ndk::rt::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { ndk::rt::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ndk::rt::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { ndk::rt::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  ndk::rt::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ndk::rt::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  ndk::rt::free(block);
}
