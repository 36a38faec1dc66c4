// File status, record locks and the file-type bits of st_mode. Constants
// carry the NDK_ prefix: their plain names are Linux macros.
// The three times are read as st_atime, st_mtime and st_ctime: like Linux,
// these are macros naming the seconds of st_atim, st_mtim and st_ctim (the
// same macros as Linux's, so either header may come first).
// Shared by the root task's file services, the simulated file system and
// native programs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ndk {

struct stat_time {
  uint32_t tv_sec;  // seconds
};

struct stat {
  uint16_t st_mode;
  uint16_t pad_;
  uint32_t st_ino;
  uint32_t st_dev;
  int32_t st_size;
  stat_time st_atim;
  stat_time st_mtim;
  stat_time st_ctim;
};
#ifndef st_atime
#define st_atime st_atim.tv_sec
#endif
#ifndef st_mtime
#define st_mtime st_mtim.tv_sec
#endif
#ifndef st_ctime
#define st_ctime st_ctim.tv_sec
#endif
static_assert(sizeof(stat) == 28);
static_assert(offsetof(stat, st_ino) == 4 && offsetof(stat, st_dev) == 8);
static_assert(offsetof(stat, st_size) == 12 && offsetof(stat, st_atim) == 16);
static_assert(offsetof(stat, st_mtim) == 20 && offsetof(stat, st_ctim) == 24);

// File types in st_mode.
constexpr uint32_t NDK_S_IFMT = 0170000;
constexpr uint32_t NDK_S_IFREG = 0010000;
constexpr uint32_t NDK_S_IFDIR = 0020000;
constexpr uint32_t NDK_S_IFBLK = 0030000;
constexpr uint32_t NDK_S_IFCHR = 0040000;
constexpr uint32_t NDK_S_IFIFO = 0050000;
constexpr uint32_t NDK_S_IFLNK = 0060000;
constexpr uint32_t NDK_S_IFSOCK = 0070000;
constexpr uint32_t NDK_S_IFSEM = 0100000;

struct flock {
  int16_t l_type;
  int16_t l_whence;
  int32_t l_start;
  int32_t l_len;
  uint32_t l_pid;
};
static_assert(sizeof(flock) == 16);
static_assert(offsetof(flock, l_whence) == 2 && offsetof(flock, l_start) == 4);
static_assert(offsetof(flock, l_len) == 8 && offsetof(flock, l_pid) == 12);

// fcntl commands and lock types.
constexpr int NDK_F_GETLK = 1;
constexpr int NDK_F_SETLK = 2;
constexpr int NDK_F_SETLKW = 3;
constexpr int NDK_F_DUPFD = 4;
constexpr int NDK_F_GETFD = 5;
constexpr int NDK_F_SETFD = 6;
constexpr int NDK_F_GETFL = 7;
constexpr int NDK_F_SETFL = 8;
constexpr int NDK_F_RDLCK = 1;
constexpr int NDK_F_UNLCK = 2;
constexpr int NDK_F_WRLCK = 3;

// Seek origins.
constexpr int NDK_SEEK_SET = 0;
constexpr int NDK_SEEK_CUR = 1;
constexpr int NDK_SEEK_END = 2;

}  // namespace ndk
