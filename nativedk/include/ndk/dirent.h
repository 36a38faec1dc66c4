// Directory entries and the directory record programs hold.
// Shared by the root task's directory services, the simulated file system and
// native programs.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ndk {

constexpr unsigned DIRENT_NAME_MAX = 1025;  // with the terminating zero
constexpr unsigned DIR_MAX_PATH_NAME = 1024;

struct dirent {
  uint32_t d_ino;
  char d_name[DIRENT_NAME_MAX];
};
static_assert(sizeof(dirent) == 1032);
static_assert(offsetof(dirent, d_name) == 4);

constexpr uint32_t DIR_CHECK = 0xA0B0C0D0;

// One heap block of (path length + 1045) bytes; the path text follows the
// fixed part.
struct DIR {
  uint32_t magic;
  int fd;
  dirent entry;
  char* path;
  char text[1];
};
static_assert(offsetof(DIR, text) == 1044);

}  // namespace ndk
