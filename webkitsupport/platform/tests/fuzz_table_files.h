// For the fuzz targets of the text platform: the build's code-page table
// files served from memory as "/sys/<file>" in place of the root task's file
// services (and a silent log), bound as the runtime's service table.
#pragma once

#include <dirent.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "nativedk/runtime.h"

namespace fuzztables {

// "/sys/<file>" of the build's table folder, and open descriptors into them.
inline std::map<std::string, std::string> g_files;
struct Open {
  const std::string* bytes;
  size_t at;
};
inline std::vector<Open> g_open;

inline int fakeOpen(const char* path, int, va_list) {
  auto f = g_files.find(path);
  if (f == g_files.end()) return -1;
  g_open.push_back({&f->second, 0});
  return int(g_open.size() - 1);
}
inline int fakeClose(int fd) {
  if (fd < 0 || size_t(fd) >= g_open.size()) return -1;
  g_open[size_t(fd)].bytes = nullptr;
  return 0;
}
inline int fakeLseek(int fd, int offset, int whence) {
  if (fd < 0 || size_t(fd) >= g_open.size() || g_open[size_t(fd)].bytes == nullptr) return -1;
  Open& o = g_open[size_t(fd)];
  size_t base = whence == 2 ? o.bytes->size() : whence == 1 ? o.at : 0;
  o.at = base + size_t(offset);
  return int(o.at);
}
inline int fakeRead(int fd, void* buffer, size_t n) {
  if (fd < 0 || size_t(fd) >= g_open.size() || g_open[size_t(fd)].bytes == nullptr) return -1;
  Open& o = g_open[size_t(fd)];
  size_t left = o.at < o.bytes->size() ? o.bytes->size() - o.at : 0;
  if (n > left) n = left;
  std::memcpy(buffer, o.bytes->data() + o.at, n);
  o.at += n;
  return int(n);
}
inline void fakeLog(unsigned, const char*, va_list) {}

inline ndk::_u2r_thunk_table g_table;

// Reads the table files and binds the table.
inline void serve() {
  if (DIR* dir = opendir(NDK_TEXT_TABLE_DIR)) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".enc") != 0) continue;
      std::ifstream in(std::string(NDK_TEXT_TABLE_DIR) + "/" + name, std::ios::binary);
      g_files["/sys/" + name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    closedir(dir);
  }
  g_table.open2 = fakeOpen;
  g_table.close = fakeClose;
  g_table.lseek = fakeLseek;
  g_table.read = fakeRead;
  g_table.log_vprintf = fakeLog;
  ndk::rt::bind_service_table(&g_table);
}

}  // namespace fuzztables
