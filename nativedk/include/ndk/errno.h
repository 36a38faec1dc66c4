// The handset's error numbers. They are not Linux's: EDOM 1, ERANGE 2, and
// the POSIX names in alphabetical order from 11. Every value the system
// stores in a thread's last error (slot 21) comes from this list.
// Used by the root task, the simulated drivers and kernel, and the host's
// runtime.
#pragma once

// X(name, handset value). `name` is also the Linux macro of the same name,
// which from_linux_errno() uses to translate at the simulator's boundary.
#define NDK_ERRNO_LIST(X) \
  X(EDOM, 1)              \
  X(ERANGE, 2)            \
  X(EACCES, 11)           \
  X(EADDRINUSE, 12)       \
  X(EAFNOSUPPORT, 14)     \
  X(EAGAIN, 15)           \
  X(EALREADY, 16)         \
  X(EBADF, 17)            \
  X(EBUSY, 18)            \
  X(ECANCELED, 19)        \
  X(ECHILD, 20)           \
  X(ECONNREFUSED, 22)     \
  X(EDEADLK, 24)          \
  X(EEXIST, 27)           \
  X(EFAULT, 28)           \
  X(EFBIG, 29)            \
  X(EINPROGRESS, 32)      \
  X(EINTR, 33)            \
  X(EINVAL, 34)           \
  X(EIO, 35)              \
  X(EISCONN, 36)          \
  X(EISDIR, 37)           \
  X(EMFILE, 39)           \
  X(EMLINK, 40)           \
  X(EMSGSIZE, 41)         \
  X(ENAMETOOLONG, 43)     \
  X(ENETUNREACH, 46)      \
  X(ENFILE, 47)           \
  X(ENODEV, 50)           \
  X(ENOENT, 51)           \
  X(ENOEXEC, 52)          \
  X(ENOLCK, 53)           \
  X(ENOMEM, 55)           \
  X(ENOSPC, 58)           \
  X(ENOSYS, 61)           \
  X(ENOTDIR, 63)          \
  X(ENOTEMPTY, 64)        \
  X(ENOTSOCK, 65)         \
  X(ENOTSUP, 66)          \
  X(ENOTTY, 67)           \
  X(ENXIO, 68)            \
  X(EPERM, 71)            \
  X(EPIPE, 72)            \
  X(EROFS, 76)            \
  X(ESPIPE, 77)           \
  X(ESRCH, 78)            \
  X(ETIMEDOUT, 81)        \
  X(EXDEV, 83)

namespace ndk {

#define NDK_ERRNO_CONST(name, value) constexpr int NDK_##name = value;
NDK_ERRNO_LIST(NDK_ERRNO_CONST)
#undef NDK_ERRNO_CONST

// A thread's message queue is full (no POSIX name).
constexpr int NDK_EQUEUEFULL = 84;

// Name of a handset error number ("EINVAL"), or null for an unknown one.
constexpr const char* errno_name(int code) {
  switch (code) {
#define NDK_ERRNO_NAME(name, value) \
  case value:                       \
    return #name;
    NDK_ERRNO_LIST(NDK_ERRNO_NAME)
#undef NDK_ERRNO_NAME
    case NDK_EQUEUEFULL:
      return "EQUEUEFULL";
    default:
      return nullptr;
  }
}

}  // namespace ndk
