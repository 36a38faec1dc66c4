// A standard-library allocator over the host's memory front end, for the
// platform's own containers (which use the front end whatever allocator the
// runtime has installed).
#pragma once

#include "nativedk/runtime.h"
#include "platform/Memory.h"

namespace Aurel::Platform {

template <typename T>
using HostAllocator = ndk::rt::Allocator<T, &Aurel::Platform::allocate, &Aurel::Platform::release>;

}  // namespace Aurel::Platform
