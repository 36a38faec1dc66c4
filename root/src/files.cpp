// File and directory services: one "/dev/fs0" driver call each, on the
// process-wide handle vfs_fd. The driver writes the handset's error number
// into the caller's last error; a failed call logs a line naming the service.
#include "root/files.h"

#include <cstring>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/vfs.h"
#include "root/log.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

// Set by init_file_system and shared by every service below. Until that has succeeded it is -1, so
// start-up must call it before any file service is used.
int vfs_fd = -1;

constexpr int kOpenDirFlags = ndk::NDK_O_DIRECTORY | ndk::NDK_O_RDONLY;  // 0x1001
constexpr int kOpenDirMode = 0x100;

// The length counts the terminating zero, so "/a" goes out as 3 bytes. A null path becomes a null
// buffer of length 0 and is left to the driver to judge. The last member stays null because no
// filled count is wanted, unlike in ioctl.
k::CallBuffer path_buf(const char* path) {
  return {const_cast<char*>(path), path ? uint32_t(strlen(path) + 1) : 0u, nullptr};
}

// Runs one driver call; the result word on success, else the service's log
// line and -1.
int vfs_call(const char* service, uint32_t op, k::CallArgs& a) {
  uint32_t result = 0;
  // Without an out word of its own a call gets the local one, so the return below can read through
  // out[0] either way. Build a fresh CallArgs for each call: afterwards out[0] still points at
  // this local.
  if (!a.out[0]) a.out[0] = &result;
  if (k::driver_call(vfs_fd, op, a) != 0) {
    // log_print saves and restores the last error around its own driver work, so the error number
    // left by the failed call is still there for the caller to read.
    log_printf(1, "root_file: %s failed", service);
    return -1;
  }
  return int(*a.out[0]);
}

int fd_call(const char* service, uint32_t op, int fd) {
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  return vfs_call(service, op, a);
}

int path_call(const char* service, uint32_t op, const char* path) {
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  return vfs_call(service, op, a);
}

// Shared by stat and lstat, which differ just in the operation code. Any result that is not
// negative becomes 0, so callers can test for exactly 0, as access does.
int stat_call(const char* service, uint32_t op, const char* path, ndk::stat* st) {
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  a.buf[1] = {st, st ? uint32_t(sizeof *st) : 0u, nullptr};
  return vfs_call(service, op, a) < 0 ? -1 : 0;
}

bool valid(const ndk::DIR* dir) { return dir && dir->magic == ndk::DIR_CHECK; }

}  // namespace

// Returns 1 for success and 0 for failure, the reverse of the 0 and -1 convention of most services
// here. The failure line has level 0, which passes at any logging level.
int init_file_system() {
  vfs_fd = k::driver_open(ndk::DEV_VFS, 0, 0);
  if (vfs_fd == -1) {
    log_print(0, "Error initializing VFS from root");
    return 0;
  }
  return 1;
}

int open2(const char* path, int flags, va_list args) {
  // Flags and mode travel together as one record in the second buffer, with the path in the first.
  // The result word is the new descriptor.
  ndk::vfs_open_args rec{flags, va_arg(args, int)};
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  a.buf[1] = {&rec, sizeof rec, nullptr};
  return vfs_call("open2", ndk::VFS_FOpen, a);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  int fd = open2(path, flags, ap);
  va_end(ap);
  return fd;
}

int close(int fd) { return fd_call("close", ndk::VFS_FClose, fd) < 0 ? -1 : 0; }

int read(int fd, void* buf, size_t n) {
  // The page loop below writes through buf, so a null buffer must be turned away here with
  // NDK_EFAULT. A null buffer with n of 0 touches nothing and still goes to the driver.
  if (!buf && n) {
    setlasterr(ndk::NDK_EFAULT);
    log_print(1, "root_file: read failed");
    return -1;
  }
  // Make every page of the buffer present before the driver fills it.
  auto* p = static_cast<unsigned char*>(buf);
  for (size_t off = 0; off < n; off += 4096) p[off] = 0;
  // Steps of 4096 can miss the last page when buf does not start on a page boundary. With buf 4000
  // bytes into a page and n = 5000, the loop touches offsets 4000 and 8096, while the last byte,
  // at 8999, lies in a third page. The zeros stay in the buffer if the read then fails.
  if (n) p[n - 1] = 0;
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.buf[0] = {buf, uint32_t(n), nullptr};
  return vfs_call("read", ndk::VFS_Read, a);
}

// No pages are touched first, since the buffer is input and may be read-only. Its address and
// length go to the driver unchecked.
int write(int fd, const void* buf, size_t n) {
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.buf[0] = {const_cast<void*>(buf), uint32_t(n), nullptr};
  return vfs_call("write", ndk::VFS_Write, a);
}

int mkdir(const char* path, unsigned mode) {
  k::CallArgs a;
  a.in[0] = mode;
  a.buf[0] = path_buf(path);
  return vfs_call("mkdir", ndk::VFS_Mkdir, a) < 0 ? -1 : 0;
}

int mkfifo(const char* path, unsigned mode) {
  k::CallArgs a;
  a.in[0] = mode;
  a.buf[0] = path_buf(path);
  return vfs_call("mkfifo", ndk::VFS_Mkfifo, a) < 0 ? -1 : 0;
}

int rmdir(const char* path) { return path_call("rmdir", ndk::VFS_Rmdir, path) < 0 ? -1 : 0; }
int unlink(const char* path) { return path_call("unlink", ndk::VFS_Unlink, path) < 0 ? -1 : 0; }

// The three arguments go as one record in a buffer, and the driver's result word is returned as it
// is, not reduced to 0 or -1.
int lseek(int fd, int offset, int whence) {
  ndk::vfs_seek_args rec{fd, offset, whence};
  k::CallArgs a;
  a.buf[0] = {&rec, sizeof rec, nullptr};
  return vfs_call("lseek", ndk::VFS_Seek, a);
}

int _rename(const char* oldpath, const char* newpath) {
  k::CallArgs a;
  a.buf[0] = path_buf(oldpath);
  a.buf[1] = path_buf(newpath);
  return vfs_call("rename", ndk::VFS_Rename, a) < 0 ? -1 : 0;
}

int dup(int fd) { return fd_call("dup", ndk::VFS_Dup, fd); }

int dup2(int fd, int fd2) {
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.in[1] = uint32_t(fd2);
  return vfs_call("dup2", ndk::VFS_Dup2, a);
}

int fsync(int fd) { return fd_call("fsync", ndk::VFS_Sync, fd) < 0 ? -1 : 0; }

int ftruncate(int fd, int length) {
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.in[1] = uint32_t(length);
  return vfs_call("ftruncate", ndk::VFS_Ftrunc, a) < 0 ? -1 : 0;
}

int fstat(int fd, ndk::stat* st) {
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.buf[0] = {st, st ? uint32_t(sizeof *st) : 0u, nullptr};
  return vfs_call("fstat", ndk::VFS_FStat, a) < 0 ? -1 : 0;
}

int stat(const char* path, ndk::stat* st) { return stat_call("stat", ndk::VFS_Stat, path, st); }
int lstat(const char* path, ndk::stat* st) { return stat_call("lstat", ndk::VFS_LStat, path, st); }

// Returns the driver's result word. This layer adds no terminating zero to buf, so a caller that
// needs a C string must see to that itself.
int readlink(const char* path, char* buf, size_t size) {
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  a.buf[1] = {buf, uint32_t(size), nullptr};
  return vfs_call("readlink", ndk::VFS_ReadLink, a);
}

int posix_fadvise(int fd, int offset, int len, int advice) {
  ndk::vfs_fadvise_args rec{fd, offset, len, advice};
  k::CallArgs a;
  a.buf[0] = {&rec, sizeof rec, nullptr};
  return vfs_call("posix_fadvise", ndk::VFS_FAdvise, a) < 0 ? -1 : 0;
}

int poll(ndk::pollfd* fds, unsigned nfds, int timeout) {
  ndk::vfs_poll_args rec{int32_t(nfds), timeout};
  k::CallArgs a;
  a.buf[0] = {fds, uint32_t(nfds * sizeof(ndk::pollfd)), nullptr};
  a.buf[1] = {&rec, sizeof rec, nullptr};
  return vfs_call("poll", ndk::VFS_Poll, a);
}

int getdents(int fd, ndk::dirent* buf, unsigned count) {
  // The byte length must fit the 32-bit length field. A larger count would wrap to a small length,
  // so it is refused before the multiplication.
  if (count > 0xFFFFFFFFu / sizeof(ndk::dirent)) {
    setlasterr(ndk::NDK_EINVAL);
    log_print(1, "root_file: getdents failed");
    return -1;
  }
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.buf[0] = {buf, uint32_t(count * sizeof(ndk::dirent)), nullptr};
  return vfs_call("getdents", ndk::VFS_GetDEnts, a);
}

int ioctl(int fd, int request, const void* in, size_t inlen, void* out, size_t* outlen) {
  uint32_t filled = 0;
  k::CallArgs a;
  a.in[0] = uint32_t(fd);
  a.in[1] = uint32_t(request);
  a.buf[0] = {const_cast<void*>(in), uint32_t(inlen), nullptr};
  // The value in outlen is the room in out on entry; a null outlen declares no room at all. The
  // driver reports through filled how much it wrote.
  a.buf[1] = {out, outlen ? uint32_t(*outlen) : 0u, &filled};
  int r = vfs_call("ioctl", ndk::VFS_Ioctl, a);
  // Written back on failure too, when it is 0 unless the driver set it, so the caller's capacity
  // value is gone after any call.
  if (outlen) *outlen = filled;
  return r;
}

int utimes(const char* path, const ndk::timeval times[2]) {
  // Both records go to the driver; none means "now".
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  a.buf[1] = {const_cast<ndk::timeval*>(times), times ? uint32_t(2 * sizeof(ndk::timeval)) : 0u, nullptr};
  return vfs_call("utimes", ndk::VFS_UTimes, a);
}

int fcntl(int fd, int cmd, ndk::flock* lock) {
  ndk::vfs_fcntl_args rec{fd, cmd};
  k::CallArgs a;
  a.buf[0] = {&rec, sizeof rec, nullptr};
  a.buf[1] = {lock, lock ? uint32_t(sizeof *lock) : 0u, nullptr};
  return vfs_call("fcntl", ndk::VFS_Fcntl, a);
}

int isatty(int fd) { return fd_call("isatty", ndk::VFS_Isatty, fd); }

int ismount(const char* path, ndk::timespec* ts) {
  k::CallArgs a;
  a.buf[0] = path_buf(path);
  a.buf[1] = {ts, ts ? uint32_t(sizeof *ts) : 0u, nullptr};
  return vfs_call("ismount", ndk::VFS_Ismount, a);
}

ndk::DIR* opendir(const char* path) {
  if (!path) return nullptr;
  const size_t len = strlen(path);
  if (len >= ndk::DIR_MAX_PATH_NAME) return nullptr;
  // Room for the 1044 bytes cleared below plus the path and its zero: for "/tmp", 4 + 1045 = 1049
  // bytes, of which 5 hold the text.
  auto* dir = static_cast<ndk::DIR*>(k::default_alloc(len + 1045));
  if (!dir) return nullptr;
  memset(dir, 0, 1044);
  // The record keeps its own copy of the path because rewinddir opens the directory again by name.
  dir->path = dir->text;
  memcpy(dir->text, path, len + 1);
  dir->fd = open(path, kOpenDirFlags, kOpenDirMode);
  if (dir->fd < 0) {
    k::default_free(dir);
    return nullptr;
  }
  // Set last, once the descriptor is open, so that valid() accepts only records that were
  // completely set up.
  dir->magic = ndk::DIR_CHECK;
  return dir;
}

ndk::dirent* readdir(ndk::DIR* dir) {
  if (!valid(dir)) return nullptr;
  // One record is asked for at a time into the entry inside dir, so the next readdir overwrites
  // what the previous one returned. The end of the directory and a failed call both give null.
  if (getdents(dir->fd, &dir->entry, 1) != 1) return nullptr;
  dir->entry.d_name[ndk::DIRENT_NAME_MAX - 1] = 0;
  return &dir->entry;
}

void rewinddir(ndk::DIR* dir) {
  if (!valid(dir)) return;
  // The descriptor is -1 when an earlier rewind could not reopen the path; there is then nothing
  // to close and the open is simply tried again.
  if (dir->fd >= 0) {
    close(dir->fd);
    dir->fd = -1;
  }
  dir->fd = open(dir->path, kOpenDirFlags, kOpenDirMode);
}

int closedir(ndk::DIR* dir) {
  // A null or unrecognised record counts as success, and nothing is closed or freed.
  if (!valid(dir)) return 0;
  // Take the descriptor before the record is freed.
  const int fd = dir->fd;
  dir->magic = 0;
  k::default_free(dir);
  return close(fd);
}

// The answer is always "/", without a driver call. It needs two bytes, which is why a size below 2
// is refused.
char* getcwd(char* buf, size_t size) {
  if (!buf) {
    setlasterr(ndk::NDK_EFAULT);
    return nullptr;
  }
  if (size < 2) {
    setlasterr(ndk::NDK_EINVAL);
    return nullptr;
  }
  buf[0] = '/';
  buf[1] = 0;
  return buf;
}

int access(const char* path, int mode) {
  if (mode & ~0x39) {
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  ndk::stat st;
  if (stat(path, &st) != 0) return -1;
  // Mode 1 is met by a successful stat alone. The other accepted modes need at least one of the
  // bits 0x38 in st_mode, whichever of them the mode names.
  if (mode == 1) return 0;
  return (st.st_mode & 0x38) ? 0 : -1;
}

// The copy comes from default_alloc and belongs to the caller, who releases it with default_free.
// Null input and a failed allocation both give null.
char* strdup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  auto* p = static_cast<char*>(k::default_alloc(n));
  if (p) memcpy(p, s, n);
  return p;
}

}  // namespace root
