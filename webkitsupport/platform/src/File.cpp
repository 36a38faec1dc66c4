// The engine's file operations over the root's file services. The last
// error is read right after the failing call, before anything can change it.
#include "platform/File.h"

#include <cstring>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/dirent.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/Log.h"
#include "platform/Memory.h"

namespace Aurel::Platform {
namespace {

void logFailure(const char* call, const char* path) {
  const int error = ndk::rt::get_errno();
  log(0, "Aurel::Platform::File: error %d calling %s(%s)", error, call, path);
}

// stat, logging a failure.
bool statOrLog(const char* path, ndk::stat* st) {
  if (ndk::rt::stat(path, st) == 0) return true;
  logFailure("stat", path);
  return false;
}

// Appends `n` bytes to the zero-terminated text at `out` of `used` bytes.
size_t append(char* out, size_t used, const char* text, size_t n) {
  std::memcpy(out + used, text, n);
  out[used + n] = 0;
  return used + n;
}

}  // namespace

int File::exists(const char* path) {
  const int fd = ndk::rt::open(path, ndk::NDK_O_RDONLY);
  if (fd < 0) {
    logFailure("open", path);
    return 0;
  }
  ndk::rt::close(fd);
  return 1;
}

int File::size(const char* path, int64_t* size) {
  ndk::stat st{};
  if (!statOrLog(path, &st)) return 0;
  *size = int64_t(st.st_size);
  log(2, "Aurel::Platform::File: file(%s): size = %llu", path, static_cast<unsigned long long>(*size));
  return 1;
}

int File::modificationTime(const char* path, uint32_t* time) {
  ndk::stat st{};
  if (!statOrLog(path, &st)) return 0;
  *time = st.st_mtime;
  return 1;
}

int File::remove(const char* path) {
  if (ndk::rt::unlink(path) == 0) return 1;
  logFailure("unlink", path);
  return 0;
}

int File::removeEmptyDirectory(const char* path) {
  if (ndk::rt::rmdir(path) == 0) return 1;
  logFailure("rmdir", path);
  return 0;
}

int File::removeTree(const char* directory) {
  ndk::DIR* dir = ndk::rt::opendir(directory);
  if (!dir) {
    logFailure("opendir", directory);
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
    // The entry itself, not what a link points to: a link is another kind,
    // left where it is.
    ndk::stat st{};
    if (ndk::rt::lstat(path.c_str(), &st) != 0) {
      logFailure("stat", path.c_str());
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

int File::makeDirectory(const char* path) {
  if (ndk::rt::mkdir(path, 0777) == 0) return 1;
  const int error = ndk::rt::get_errno();
  if (error == ndk::NDK_EEXIST || error == ndk::NDK_EINVAL) return 1;
  log(0, "Aurel::Platform::File: error %d calling mkdir(%s)", error, path);
  return 0;
}

char* File::openTemporary(const char* prefix, int* descriptor) {
  static constexpr char kFolder[] = "/tmp/";
  constexpr size_t kFolderLength = sizeof kFolder - 1;
  constexpr size_t kNameLength = 18;
  const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
  char* path = static_cast<char*>(allocate(kFolderLength + prefixLength + kNameLength + 1));
  if (!path) return nullptr;
  size_t used = append(path, 0, kFolder, kFolderLength);
  used = append(path, used, prefix ? prefix : "", prefixLength);
  // tmpnam's name is "/tmp/" and the random characters; the characters go
  // after the prefix, in the one folder that exists for them.
  const char* name = ndk::rt::tmpnam(nullptr);
  if (!name) {
    log(0, "Aurel::Platform::File: error %d calling tmpnam(0)", ndk::rt::get_errno());
    return path;
  }
  const char* random = name + kFolderLength;
  used = append(path, used, random, strnlen(random, kNameLength));
  const int fd = ndk::rt::open(path, ndk::NDK_O_RDWR | ndk::NDK_O_CREAT | ndk::NDK_O_EXCL, 0600);
  *descriptor = fd;
  // Descriptor 0 is a descriptor like any other.
  if (fd < 0) {
    logFailure("open", path);
  } else {
    log(2, "Aurel::Platform::File: created temp file: %s", path);
  }
  return path;
}

void File::close(int descriptor) { ndk::rt::close(descriptor); }

int File::write(int descriptor, const void* data, int32_t length) {
  // A negative length is no length the service can be given.
  if (length >= 0 && ndk::rt::write(descriptor, data, size_t(length)) == length) return 1;
  const int error = length < 0 ? ndk::NDK_EINVAL : ndk::rt::get_errno();
  log(0, "Aurel::Platform::File: error %d calling write(%d)", error, descriptor);
  return 0;
}

int File::listDirectory(const char* path, void*) {
  log(0, "Aurel::Platform::File: listDirectory(%s) not supported", path);
  return 0;
}

}  // namespace Aurel::Platform
