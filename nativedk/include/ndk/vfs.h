// The "/dev/fs0" driver interface: operations and argument records.
// Used by the root task's file services, the simulated driver and the host
// code that passes open flags.
#pragma once
#include <cstdint>

namespace ndk {

// Open flags passed through to the driver (the NDK_ prefix: the plain names
// are Linux macros). Access mode 0 reads, like O_RDONLY.
constexpr int NDK_O_RDONLY = 1;
constexpr int NDK_O_WRONLY = 2;
constexpr int NDK_O_RDWR = 3;
constexpr int NDK_O_ACCMODE = 07;
constexpr int NDK_O_NONBLOCK = 0x80;
constexpr int NDK_O_APPEND = 0x100;
constexpr int NDK_O_CREAT = 0x200;
constexpr int NDK_O_EXCL = 0x400;
constexpr int NDK_O_TRUNC = 0x800;
constexpr int NDK_O_DIRECTORY = 0x1000;
constexpr int NDK_O_EXLOCK = 0x2000;
constexpr int NDK_O_DIRECT = 0x4000;
constexpr int NDK_O_FSYNC = 0x8000;
constexpr int NDK_O_NOFOLLOW = 0x10000;

enum DalVFSOp : unsigned {
  VFS_FOpen = 9,
  VFS_FClose = 10,
  VFS_Read = 11,
  VFS_Write = 12,
  VFS_Mkdir = 13,
  VFS_Rmdir = 14,
  VFS_Mkfifo = 15,
  VFS_Seek = 16,
  VFS_Rename = 17,
  VFS_Unlink = 18,
  VFS_Dup = 19,
  VFS_Dup2 = 20,
  VFS_Sync = 21,
  VFS_FStat = 22,
  VFS_Stat = 23,
  VFS_LStat = 24,
  VFS_ReadLink = 25,
  VFS_Ftrunc = 26,
  VFS_FAdvise = 27,
  VFS_Poll = 28,
  VFS_GetDEnts = 29,
  VFS_Ioctl = 30,
  VFS_UTimes = 31,
  VFS_Fcntl = 32,
  VFS_Isatty = 33,
  VFS_Ismount = 34,
};

// clang-format off
struct vfs_open_args { int32_t flags; int32_t mode; };
struct vfs_seek_args { int32_t fd; int32_t offset; int32_t whence; };
struct vfs_fadvise_args { int32_t fd; int32_t offset; int32_t len; int32_t advice; };
struct vfs_poll_args { int32_t nfds; int32_t timeout; };
struct vfs_fcntl_args { int32_t fd; int32_t cmd; };
struct vfs_ioctl_args { int32_t fd; int32_t request; };
// clang-format on
static_assert(sizeof(vfs_open_args) == 8 && sizeof(vfs_seek_args) == 12);
static_assert(sizeof(vfs_fadvise_args) == 16 && sizeof(vfs_poll_args) == 8);
static_assert(sizeof(vfs_fcntl_args) == 8 && sizeof(vfs_ioctl_args) == 8);

}  // namespace ndk
