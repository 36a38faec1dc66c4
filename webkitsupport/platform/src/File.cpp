// Deleting a tree of files.
#include "platform/File.h"

#include <cstring>

#include "nativedk/runtime.h"
#include "ndk/dirent.h"
#include "ndk/stat.h"
#include "platform/Log.h"

namespace Aurel::Platform {

int File::removeTree(const char* directory) {
  ndk::DIR* dir = ndk::rt::opendir(directory);
  if (!dir) {
    log(0, "Aurel::Platform::File: error %d calling opendir(%s)", ndk::rt::get_errno(), directory);
    return 0;
  }
  const size_t base = std::strlen(directory);
  while (ndk::dirent* entry = ndk::rt::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const size_t length = std::strlen(name);
    ndk::rt::String path;
    path.reserve(base + 1 + length);
    path.append(directory, base).append(1, '/').append(name, length);
    ndk::stat st{};
    if (ndk::rt::stat(path.c_str(), &st) != 0) {
      log(0, "Aurel::Platform::File: error %d calling stat(%s)", ndk::rt::get_errno(), path.c_str());
      continue;
    }
    const uint32_t type = st.st_mode & ndk::NDK_S_IFMT;
    if (type == ndk::NDK_S_IFREG) {
      ndk::rt::unlink(path.c_str());
    } else if (type == ndk::NDK_S_IFDIR) {
      removeTree(path.c_str());
    } else {
      log(0, "Aurel::Platform::File: error mode 0x%x for stat(%s)", unsigned(st.st_mode), path.c_str());
    }
  }
  return ndk::rt::closedir(dir);
}

}  // namespace Aurel::Platform
