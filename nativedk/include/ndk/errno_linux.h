// Translation of Linux error numbers into the handset's, for the simulated
// drivers (which run over Linux calls). Not for native programs.
#pragma once

#include <cerrno>

#include "ndk/errno.h"

namespace ndk {

// The handset's number for a Linux errno; EIO for one the handset lacks.
inline int from_linux_errno(int linux_code) {
  switch (linux_code) {
#define NDK_ERRNO_FROM_LINUX(name, value) \
  case name:                              \
    return NDK_##name;
    NDK_ERRNO_LIST(NDK_ERRNO_FROM_LINUX)
#undef NDK_ERRNO_FROM_LINUX
    default:
      return NDK_EIO;
  }
}

}  // namespace ndk
