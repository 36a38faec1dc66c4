// The "/dev/fs0" driver's calls as a test makes them, and a snapshot of a
// host folder: for the sandbox tests and the path fuzz target.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ndk/devices.h"
#include "ndk/dirent.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "sim/kernel.h"

namespace fs0_calls {

namespace k = sim::kernel;
namespace fs = std::filesystem;

// Wraps the storage driver's raw calls in ordinary file functions and reads host folders directly,
// so a test can compare what the driver did with what is on disk. Each Fs0 method fills a CallArgs
// with buffers and words, and all of them end in one private call that records the error number. A
// test reads that number with error() before making another call on the same object.
constexpr int kRead = ndk::NDK_O_RDONLY, kWrite = ndk::NDK_O_WRONLY;
constexpr int kAppend = ndk::NDK_O_APPEND, kCreate = ndk::NDK_O_CREAT, kDir = ndk::NDK_O_DIRECTORY;

// The driver's calls, with the handset's error number in *error on failure.
class Fs0 {
 public:
  Fs0() : h_(k::driver_open(ndk::DEV_VFS, 0, 0)) {}
  ~Fs0() { k::driver_close(h_); }
  int open(const char* path, int flags, int mode = 0644) {
    // The record and fd live on this stack frame; the arguments hold only their addresses, used
    // until the call returns.
    ndk::vfs_open_args rec{flags, mode};
    k::CallArgs a;
    uint32_t fd = 0;
    a.buf[0] = path_buf(path);
    a.buf[1] = {&rec, sizeof rec, nullptr};
    a.out[0] = &fd;
    return call(ndk::VFS_FOpen, a) == 0 ? int(fd) : -1;
  }
  int read(int fd, void* buf, uint32_t n) { return io(ndk::VFS_Read, fd, buf, n); }
  int write(int fd, const void* buf, uint32_t n) { return io(ndk::VFS_Write, fd, const_cast<void*>(buf), n); }
  void close(int fd) {
    k::CallArgs a;
    a.in[0] = uint32_t(fd);
    // The result is dropped, but error() now tells about the close, not the call before it.
    call(ndk::VFS_FClose, a);
  }
  int stat(const char* path, bool follow, ndk::stat* st) {
    k::CallArgs a;
    a.buf[0] = path_buf(path);
    a.buf[1] = {st, sizeof *st, nullptr};
    return call(follow ? ndk::VFS_Stat : ndk::VFS_LStat, a);
  }
  int path(uint32_t op, const char* p, uint32_t mode = 0755) {
    k::CallArgs a;
    a.in[0] = mode;
    a.buf[0] = path_buf(p);
    return call(op, a);
  }
  int rename(const char* from, const char* to) {
    k::CallArgs a;
    a.buf[0] = path_buf(from);
    a.buf[1] = path_buf(to);
    return call(ndk::VFS_Rename, a);
  }
  // The names a folder lists, or -1.
  int list(const char* path, std::vector<std::string>* names) {
    // The names are added to the caller's vector, which is not emptied first.
    const int fd = open(path, kRead | kDir);
    if (fd < 0) return -1;
    std::vector<ndk::dirent> room(16);
    for (;;) {
      k::CallArgs a;
      uint32_t n = 0;
      a.in[0] = uint32_t(fd);
      a.buf[0] = {room.data(), uint32_t(room.size() * sizeof(ndk::dirent)), nullptr};
      a.out[0] = &n;
      // Each call returns up to 16 entries and the next continues from there; zero entries marks
      // the end.
      if (call(ndk::VFS_GetDEnts, a) != 0 || n == 0) break;
      for (uint32_t i = 0; i < n; ++i) names->push_back(room[i].d_name);
    }
    close(fd);
    return 0;
  }
  int error() const { return error_; }
  // Any other call, as it stands.
  int raw(uint32_t op, k::CallArgs& a) { return call(op, a); }

 private:
  // The length counts the terminating zero, so "/tmp" is passed as 5 bytes.
  static k::CallBuffer path_buf(const char* p) { return {const_cast<char*>(p), uint32_t(std::strlen(p) + 1), nullptr}; }
  int io(uint32_t op, int fd, void* buf, uint32_t n) {
    k::CallArgs a;
    uint32_t done = 0;
    a.in[0] = uint32_t(fd);
    a.buf[0] = {buf, n, nullptr};
    a.out[0] = &done;
    return call(op, a) == 0 ? int(done) : -1;
  }
  int call(uint32_t op, k::CallArgs& a) {
    // Cleared first, so that error() cannot show a number left by an earlier call.
    k::set_last_error(0);
    const int r = k::driver_call(h_, op, a);
    error_ = k::last_error();
    return r;
  }
  int h_;
  int error_ = 0;
};

inline std::string readHost(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything under a host folder: relative name to content ("<dir>" for
// folders, "-> target" for links).
inline std::map<std::string, std::string> snapshot(const std::string& top) {
  std::map<std::string, std::string> all;
  // Links to folders are not entered, so only what lies under top itself is listed. A missing top
  // throws.
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    // Names keep their leading slash: with top "/a/b", the file "/a/b/sub/f" becomes "/sub/f".
    // Give top without a slash at its end.
    const std::string rel = e.path().string().substr(top.size());
    // Must be tested first, because is_directory() follows links and would take a link to a folder
    // for the folder.
    if (e.is_symlink())
      all[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      all[rel] = "<dir>";
    else
      all[rel] = readHost(e.path().string());
  }
  return all;
}

}  // namespace fs0_calls
