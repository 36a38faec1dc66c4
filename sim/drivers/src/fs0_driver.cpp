// "/dev/fs0": the handset's file system inside the run folder's sandbox.
#include "sim/fs0_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ndk/dirent.h"
#include "ndk/errno.h"
#include "ndk/errno_linux.h"
#include "ndk/poll.h"
#include "ndk/stat.h"
#include "ndk/time.h"
#include "ndk/vfs.h"
#include "sim/kernel.h"

namespace sim::drivers {
namespace {

// A write to a peer that has gone (a closed service socket, a FIFO without
// reader) gives EPIPE, as on the handset, instead of killing the process
// with SIGPIPE.
ssize_t write_no_sigpipe(int fd, const void* data, size_t length) {
  // A socket is written with MSG_NOSIGNAL, which suppresses the signal for this one call. ENOTSOCK
  // means the descriptor is a regular file, a FIFO or a device, and those take the write path
  // below; other errors go straight back to the caller.
  ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
  if (n >= 0 || errno != ENOTSOCK) return n;
  // write() has no flag to suppress SIGPIPE. The kernel raises it on the writing thread, so
  // blocking it in this thread alone leaves it pending, where it can be taken off before the old
  // mask returns.
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  n = ::write(fd, data, length);
  int saved = errno;
  // The pending signal has to be consumed before the mask is restored, or it would be delivered at
  // that moment. If the caller had SIGPIPE blocked already, a pending one may be its own and is
  // left alone. The zero timeout makes sigtimedwait return at once when nothing is pending.
  if (n < 0 && saved == EPIPE && !sigismember(&old_set, SIGPIPE)) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &now) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // The mask and signal calls may change errno, and rw() decides by it whether to retry or which
  // error to report.
  errno = saved;
  return n;
}


// The handset's open flags.
constexpr uint32_t kAccMode = ndk::NDK_O_ACCMODE, kRdOnly = ndk::NDK_O_RDONLY, kWrOnly = ndk::NDK_O_WRONLY,
                   kRdWr = ndk::NDK_O_RDWR;
constexpr uint32_t kNonBlock = ndk::NDK_O_NONBLOCK, kAppend = ndk::NDK_O_APPEND, kCreat = ndk::NDK_O_CREAT,
                   kExcl = ndk::NDK_O_EXCL, kTrunc = ndk::NDK_O_TRUNC, kDirectory = ndk::NDK_O_DIRECTORY,
                   kFsync = ndk::NDK_O_FSYNC, kNoFollow = ndk::NDK_O_NOFOLLOW;
// Counts the terminating zero: resolve() refuses a size of 1024 or more, so the longest path
// accepted has 1023 bytes.
constexpr size_t kMaxPath = 1024;

// Sets the caller's last error and gives -1, so that an operation can end with "return
// fail(code)".
int fail(int code) {
  kernel::set_last_error(code);
  return -1;
}
// Translates the errno of the host call just made. Nothing that may change errno may run in
// between, which is why the callers save it around ::close.
int fail_errno() { return fail(ndk::from_linux_errno(errno)); }
// Result words are optional: a null pointer means that the caller did not ask for this one.
void put(uint32_t* w, uint32_t v) {
  if (w) *w = v;
}

// The path with its symbolic links resolved, or an empty string when realpath fails, for instance
// because the path does not exist.
std::string real(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// Lexical normalisation of a host path (no symbolic links looked at).
std::string lexical(const std::string& p) {
  // Splits at each slash, drops empty and "." components and lets ".." remove the component before
  // it: "/media//usd/../mmc/." gives "/media/mmc". A ".." at the top is dropped here, whereas
  // resolve() refuses it. The result starts with a slash and has none at its end, apart from "/"
  // itself.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

// Translates the file type by name, since the host's type bits need not equal the handset's. The
// twelve permission, set-id and sticky bits are carried over as they are, and an unknown type
// becomes 0.
uint16_t to_ndk_mode(mode_t m) {
  uint32_t type;
  switch (m & S_IFMT) {
    case S_IFREG: type = ndk::NDK_S_IFREG; break;
    case S_IFDIR: type = ndk::NDK_S_IFDIR; break;
    case S_IFBLK: type = ndk::NDK_S_IFBLK; break;
    case S_IFCHR: type = ndk::NDK_S_IFCHR; break;
    case S_IFIFO: type = ndk::NDK_S_IFIFO; break;
    case S_IFLNK: type = ndk::NDK_S_IFLNK; break;
    case S_IFSOCK: type = ndk::NDK_S_IFSOCK; break;
    default: type = 0;
  }
  return uint16_t(type | (m & 07777));
}

// Converts a host stat into the handset's record. The buffer is checked first, and a size that the
// signed 32-bit st_size cannot hold gives EFBIG, so no truncated size is reported.
int fill_stat(const struct ::stat& s, const kernel::CallBuffer& b) {
  if (!b.data || b.length < sizeof(ndk::stat)) return fail(ndk::NDK_EFAULT);
  if (s.st_size > INT32_MAX) return fail(ndk::NDK_EFBIG);
  // Built in a zeroed local, so fields not set below read as 0, and copied bytewise because the
  // caller's buffer need not be aligned for the record.
  ndk::stat o{};
  o.st_mode = to_ndk_mode(s.st_mode);
  o.st_ino = uint32_t(s.st_ino);
  o.st_dev = uint32_t(s.st_dev);
  o.st_size = int32_t(s.st_size);
  o.st_atim.tv_sec = uint32_t(s.st_atim.tv_sec);
  o.st_mtim.tv_sec = uint32_t(s.st_mtim.tv_sec);
  o.st_ctim.tv_sec = uint32_t(s.st_ctim.tv_sec);
  memcpy(b.data, &o, sizeof o);
  return 0;
}

// Takes a path out of a caller's buffer. The terminating zero must lie within the stated length,
// otherwise the result is false and the operations answer EFAULT. Bytes after the first zero are
// ignored.
bool read_path(const kernel::CallBuffer& b, std::string* out) {
  if (!b.data || b.length == 0) return false;
  const char* p = static_cast<const char*>(b.data);
  const void* z = memchr(p, 0, b.length);
  if (!z) return false;
  *out = std::string(p, static_cast<const char*>(z) - p);
  return true;
}

// A medium's mount time stamp: the real clock at the mount, in seconds and
// nanoseconds, so that a remount within the same second is still seen.
ndk::timespec mount_stamp() {
  struct ::timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ndk::timespec{uint32_t(now.tv_sec), int32_t(now.tv_nsec)};
}

// Both parts must agree: two mounts within one second differ in their nanoseconds alone.
bool same_stamp(const ndk::timespec& a, const ndk::timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// One open handset descriptor and the host resources it owns. It is shared by reference count: an
// operation that holds a FileRef keeps the host descriptor open even if another thread closes the
// handset descriptor meanwhile, so the host cannot reuse the number under a running read or poll.
struct File {
  int fd = -1;
  ::DIR* dir = nullptr;
  bool is_dir = false;
  bool is_socket = false;  // a service connection
  // The stream has a descriptor of its own, duplicated in getdents(), so closing both does not
  // close one descriptor twice.
  ~File() {
    if (dir) ::closedir(dir);
    if (fd >= 0) ::close(fd);
  }
};
using FileRef = std::shared_ptr<File>;

// The driver behind "/dev/fs0". call() dispatches each operation: those on paths go through
// resolve() and open_beneath(), those on descriptors fetch a FileRef from the table with get().
// lock_ is held for the table lookup but not for the host call that follows, so a blocking read,
// poll or file lock does not stop other threads from using the table.
class Fs0 : public kernel::Driver {
 public:
  // The folder is made before realpath is asked, which needs it to exist. mkdir makes one level,
  // so the parent of `top` must be there already. Its result is not looked at, since a folder left
  // by an earlier run is normal.
  explicit Fs0(const std::string& top) {
    ::mkdir(top.c_str(), 0755);
    root_ = real(top);
    if (root_.empty()) root_ = top;
    // Every path is resolved beneath this descriptor of the top.
    root_fd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Parents come before their children, because each mkdir makes a single level.
    for (const char* d : {"/sys", "/sys/fifo", "/sys/sem", "/sys/font", "/tmp", "/media", "/media/mmc",
                          "/media/usd", "/media/usd/tmp"})
      ::mkdir((root_ + d).c_str(), 0755);
    // A medium counts as mounted while it has an entry in mounted_. "/media/mmc" gets none here
    // and so starts unmounted.
    mounted_["/media/usd"] = mount_stamp();
  }

  ~Fs0() override {
    if (root_fd_ >= 0) ::close(root_fd_);
  }

  const std::string& root() const { return root_; }

  // The name is compared exactly, so it must come in normalised form; fs0_set_mounted passes it
  // through lexical() first.
  bool set_mounted(const std::string& media, bool on) {
    if (media != "/media/mmc" && media != "/media/usd") return false;
    std::lock_guard<std::mutex> g(lock_);
    if (on)
      remount_locked(media);
    else
      mounted_.erase(media);
    return true;
  }

  // Arms the switch that ismount() works off. There is room for one pending remount, so a second
  // request replaces the first. A negative skip counts as 0, which means the very next Ismount.
  bool remount_after_next_ismount(const std::string& media, int skip) {
    std::lock_guard<std::mutex> g(lock_);
    if (!mounted_.count(media)) return false;
    remount_pending_ = media;
    remount_skip_ = skip > 0 ? skip : 0;
    return true;
  }

  // The n-th call of `op` from now fails (0: none); the calls are counted
  // from here on.
  void fail_nth(Fs0Op op, int n) {
    // The count is cleared before the new target is set. Otherwise an old count of 2 and a new
    // target of 3 would make the next call fail instead of the third. With n = 3, two calls pass
    // and the third fails.
    Fault& f = faults_[int(op)];
    f.count.store(0);
    f.fail_at.store(n > 0 ? n : 0);
  }
  int op_count(Fs0Op op) const { return faults_[int(op)].count.load(); }

  // Handles carry no state of their own. The descriptor table belongs to the driver, so all
  // handles opened on it see the same descriptors, and closing a handle leaves them open.
  int open(const char*, uint32_t, uint32_t, void** st) override {
    *st = nullptr;
    return 0;
  }
  void close(void*) override {}

  // Runs one operation. Each branch gives 0, or -1 after setting the caller's last error; results
  // go through put() into the optional out words.
  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    switch (op) {
      case ndk::VFS_FOpen: return fopen(a);
      case ndk::VFS_FClose: return fclose(int(a.in[0]));
      case ndk::VFS_Read: return rw(a, false);
      case ndk::VFS_Write: return rw(a, true);
      // The mode is cut to its permission, set-id and sticky bits, and the process's umask is
      // applied by the host on top of that, here and for Mkfifo.
      case ndk::VFS_Mkdir: return name_op(a.buf[0], [&](int dir, const char* leaf) {
          return ::mkdirat(dir, leaf, mode_t(a.in[0] & 07777)); });
      case ndk::VFS_Mkfifo: return name_op(a.buf[0], [&](int dir, const char* leaf) {
          return ::mkfifoat(dir, leaf, mode_t(a.in[0] & 07777)); });
      // AT_REMOVEDIR makes unlinkat behave as rmdir. Unlink below passes 0 and so does not remove
      // folders.
      case ndk::VFS_Rmdir: return name_op(a.buf[0], [](int dir, const char* leaf) {
          return ::unlinkat(dir, leaf, AT_REMOVEDIR); });
      case ndk::VFS_Unlink: return name_op(a.buf[0], [](int dir, const char* leaf) {
          return ::unlinkat(dir, leaf, 0); });
      case ndk::VFS_Seek: return seek(a);
      case ndk::VFS_Rename: return rename(a);
      case ndk::VFS_Dup: return dup(a, int(a.in[0]), -1);
      case ndk::VFS_Dup2: return dup(a, int(a.in[0]), int(a.in[1]));
      // The call is counted before its descriptor is looked up, so a Sync or Ftrunc of an unknown
      // descriptor counts for the failure switch too. A Write counts once its descriptor has been
      // found.
      case ndk::VFS_Sync:
        if (injected(Fs0Op::fsync)) return fail(ndk::NDK_EIO);
        return with_fd(int(a.in[0]), [](File& f) { return ::fsync(f.fd); });
      case ndk::VFS_Ftrunc:
        if (injected(Fs0Op::ftruncate)) return fail(ndk::NDK_EIO);
        // The word is read as a signed 32-bit length, so 0xFFFFFFFF reaches the host as -1 and is
        // refused there, instead of extending the file to 4 GB.
        return with_fd(int(a.in[0]), [&](File& f) { return ::ftruncate(f.fd, off_t(int32_t(a.in[1]))); });
      case ndk::VFS_FStat: {
        FileRef f = get(int(a.in[0]));
        if (!f) return fail(ndk::NDK_EBADF);
        struct ::stat s;
        if (::fstat(f->fd, &s) != 0) return fail_errno();
        return fill_stat(s, a.buf[0]);
      }
      case ndk::VFS_Stat:
      case ndk::VFS_LStat: {
        struct ::stat s;
        // Stat follows a link in the final component, LStat describes the link itself. `s` is
        // filled by the lambda and is read further down once node_op has returned 0.
        int r = node_op(a.buf[0], op == ndk::VFS_Stat, false, [&](int fd) { return ::fstat(fd, &s); });
        return r != 0 ? r : fill_stat(s, a.buf[1]);
      }
      case ndk::VFS_ReadLink: {
        ssize_t n = -1;
        if (!a.buf[1].data) return fail(ndk::NDK_EFAULT);
        int r = node_op(a.buf[0], false, false, [&](int fd) {
          // The descriptor stands for the link itself, because node_op opened it without
          // following, and the empty name makes readlinkat read that link. The target gets no
          // terminating zero and is cut at the buffer's length.
          n = ::readlinkat(fd, "", static_cast<char*>(a.buf[1].data), a.buf[1].length);
          return n < 0 ? -1 : 0; });
        if (r != 0) return r;
        put(a.out[0], uint32_t(n));
        return 0;
      }
      case ndk::VFS_FAdvise: {
        ndk::vfs_fadvise_args r;
        if (!a.buf[0].data || a.buf[0].length < sizeof r) return fail(ndk::NDK_EFAULT);
        memcpy(&r, a.buf[0].data, sizeof r);
        if (r.advice < 0 || r.advice > 5) return fail(ndk::NDK_EINVAL);
        return with_fd(r.fd, [&](File& f) {
          // posix_fadvise returns its error number and leaves errno alone, so it is copied into
          // errno, where with_fd() looks for it. ESPIPE counts as success: advice on a pipe has no
          // effect and does no harm.
          int e = ::posix_fadvise(f.fd, r.offset, r.len, r.advice);
          errno = e;
          return e == 0 || e == ESPIPE ? 0 : -1; });
      }
      case ndk::VFS_Poll: return poll(a);
      case ndk::VFS_GetDEnts: return getdents(a);
      // No ioctl request is supported. A known descriptor answers ENOTTY with no output bytes
      // filled, an unknown one EBADF.
      case ndk::VFS_Ioctl: {
        if (!get(int(a.in[0]))) return fail(ndk::NDK_EBADF);
        if (a.buf[1].filled) *a.buf[1].filled = 0;
        return fail(ndk::NDK_ENOTTY);
      }
      case ndk::VFS_UTimes: return utimes(a);
      case ndk::VFS_Fcntl: return fcntl(a);
      // "Not a terminal" is an answer and not a failed call: the result is 0 with the out word 0,
      // and the last error is set beside it.
      case ndk::VFS_Isatty: {
        FileRef f = get(int(a.in[0]));
        if (!f) return fail(ndk::NDK_EBADF);
        int t = ::isatty(f->fd);
        put(a.out[0], t == 1 ? 1 : 0);
        if (t != 1) kernel::set_last_error(ndk::NDK_ENOTTY);
        return 0;
      }
      case ndk::VFS_Ismount: return ismount(a);
      default: return fail(ndk::NDK_ENOSYS);
    }
  }

 private:
  // Where a handset path lies: a special node (the host path of one of the
  // host's own devices), or a path beneath the sandbox's top, given with
  // the folder that holds its final component and that component.
  struct Where {
    std::string special;  // "/dev/null" or "/dev/urandom"; else empty
    std::string rel;      // below the top; "." for the top itself
    std::string parent;   // the holding folder, below the top ("." at the top)
    std::string leaf;     // the final component; empty for the top
  };

  // Maps a handset path into the sandbox. modify: the call changes the
  // name itself (create, remove, rename, times), which the special nodes
  // and the top refuse: they are the host's own devices and the sandbox.
  // ".." is taken by name and may not climb above the top; the rest is
  // resolved by the kernel beneath the top's descriptor (open_beneath), so
  // that no link, whatever it holds or becomes meanwhile, leads outside.
  // 0, or -1 with the last error set.
  int resolve(const std::string& path, Where* w, bool modify) {
    // `w` must be freshly constructed: an ordinary path leaves `special` untouched, and the
    // callers tell a special node from a sandbox path by whether it is empty.
    if (path.empty()) return fail(ndk::NDK_ENOENT);
    if (path.size() >= kMaxPath) return fail(ndk::NDK_ENAMETOOLONG);
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string c = path.substr(i, j - i);
      if (c == "..") {
        // In "/tmp/../../x" the first ".." removes "tmp" and the second finds nothing left, so the
        // path is refused here before any host call is made.
        if (parts.empty()) return fail(ndk::NDK_EACCES);
        parts.pop_back();
      } else if (!c.empty() && c != ".") {
        parts.push_back(c);
      }
      i = j + 1;
    }
    std::string hs;
    for (auto& c : parts) hs += "/" + c;
    // Compared after normalisation, so "/dev/./null" is the special node as well. Neither name is
    // looked up in the sandbox, and "/dev/entropy" is served by the host's random device.
    if (hs == "/dev/null" || hs == "/dev/entropy") {
      if (modify) return fail(ndk::NDK_EACCES);
      w->special = hs == "/dev/null" ? "/dev/null" : "/dev/urandom";
      return 0;
    }
    // The top has no final component. Since changes to it are refused, name_op() and rename() can
    // count on a non-empty leaf.
    if (parts.empty()) {
      if (modify) return fail(ndk::NDK_EACCES);  // the top itself stays
      w->rel = w->parent = ".";
      return 0;
    }
    // "/sys/sem/a" gives rel "sys/sem/a", parent "sys/sem" and leaf "a"; "/tmp" gives parent "."
    // and leaf "tmp". The leading slash has to go because RESOLVE_BENEATH refuses absolute paths.
    w->rel = hs.substr(1);
    w->leaf = parts.back();
    const size_t cut = w->rel.rfind('/');
    w->parent = cut == std::string::npos ? "." : w->rel.substr(0, cut);
    return 0;
  }

  // openat2 beneath the top: every component, every link met on the way
  // (the final one too when `follow`) and every ".." in a link must stay
  // beneath it, or the open fails with EXDEV (a refusal, EACCES to the
  // handset). The descriptor, or -1 with errno set.
  int open_beneath(const std::string& rel, int flags, mode_t mode, bool follow) {
    // Zeroed first, since openat2 is strict about what it is given and rejects flags or mode bits
    // that it does not know.
    struct ::open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    // Unlike open, openat2 fails with EINVAL when a mode is given without O_CREAT, so the mode is
    // dropped in that case.
    how.mode = (flags & O_CREAT) ? (mode & 07777) : 0;
    // The second flag also refuses the special links found in /proc, which jump straight to an
    // object instead of being walked by name.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // At most 17 attempts are made (tries 0 to 16). After that EAGAIN or EINTR goes to the caller
    // like any other error.
    for (int tries = 0;; ++tries) {
      const long fd = ::syscall(SYS_openat2, root_fd_, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return int(fd);
      // EAGAIN: a rename elsewhere raced the walk, which the kernel cannot
      // prove safe; the walk is tried again.
      if ((errno != EAGAIN && errno != EINTR) || tries >= 16) return -1;
    }
  }

  // Reads errno, so it must directly follow the failed open, or errno must have been saved and
  // restored in between.
  static int fail_resolution() { return fail(errno == EXDEV ? ndk::NDK_EACCES : ndk::from_linux_errno(errno)); }

  // An operation on the node a path names (fn on an O_PATH descriptor of
  // it: the link itself unless `follow`).
  template <class F>
  int node_op(const kernel::CallBuffer& b, bool follow, bool modify, F fn) {
    // fn gives 0, or nonzero with errno set. Failures before fn runs are reported here too, so a
    // nonzero result means that the last error is already set.
    std::string path;
    Where w;
    if (!read_path(b, &path)) return fail(ndk::NDK_EFAULT);
    if (resolve(path, &w, modify) != 0) return -1;
    const int fd = w.special.empty() ? open_beneath(w.rel, O_PATH, 0, follow)
                                     : ::open(w.special.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return fail_resolution();
    const int r = fn(fd);
    // ::close may overwrite the errno that fn left for fail_errno().
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return r != 0 ? fail_errno() : 0;
  }

  // An operation on a name in its folder (fn with a descriptor of the
  // folder and the final component, which is never followed).
  template <class F>
  int name_op(const kernel::CallBuffer& b, F fn) {
    // fn gives 0, or nonzero with errno set. The path is resolved with modify true, which keeps
    // the special nodes and the top out of reach of every name operation.
    std::string path;
    Where w;
    if (!read_path(b, &path)) return fail(ndk::NDK_EFAULT);
    if (resolve(path, &w, true) != 0) return -1;
    // Links in the folder part are followed as long as they stay beneath the top. Working from the
    // folder's descriptor ties the operation to the folder just checked, even if its path is
    // renamed or replaced meanwhile.
    const int dir = open_beneath(w.parent, O_PATH | O_DIRECTORY, 0, true);
    if (dir < 0) return fail_resolution();
    const int r = fn(dir, w.leaf.c_str());
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return r != 0 ? fail_errno() : 0;
  }

  // Copies the reference under the lock, so the File outlives a concurrent fclose. Null stands for
  // a negative number, one past the table and a closed slot alike.
  FileRef get(int fd) {
    std::lock_guard<std::mutex> g(lock_);
    if (fd < 0 || size_t(fd) >= files_.size()) return nullptr;
    return files_[fd];
  }

  template <class F>
  int with_fd(int fd, F fn) {
    // Runs fn on an open descriptor without holding lock_. A nonzero result from fn is reported
    // from errno.
    FileRef f = get(fd);
    if (!f) return fail(ndk::NDK_EBADF);
    if (fn(*f) != 0) return fail_errno();
    return 0;
  }

  // Puts a file into the table and gives its number. With at >= 0 that slot is taken, and a file
  // already in it is released, as dup2 requires. Otherwise the lowest free number is used, as
  // POSIX programs expect of open and dup.
  int install(FileRef f, int at = -1) {
    std::lock_guard<std::mutex> g(lock_);
    if (at >= 0) {
      if (size_t(at) >= files_.size()) files_.resize(at + 1);
      files_[at] = std::move(f);
      return at;
    }
    for (size_t i = 0; i < files_.size(); ++i)
      if (!files_[i]) {
        files_[i] = std::move(f);
        return int(i);
      }
    // With 1024 descriptors in use the result is -1, and the file, owned by the parameter, closes
    // as the call ends. dup() keeps explicit numbers below the same bound.
    if (files_.size() >= 1024) return -1;
    files_.push_back(std::move(f));
    return int(files_.size() - 1);
  }

  int fopen(kernel::CallArgs& a) {
    std::string path;
    if (!read_path(a.buf[0], &path) || !a.buf[1].data || a.buf[1].length < 8) return fail(ndk::NDK_EFAULT);
    ndk::vfs_open_args r;
    memcpy(&r, a.buf[1].data, sizeof r);
    const uint32_t fl = uint32_t(r.flags);
    // Normalised before the comparison, so "/tmp/../services/jvm" is a service as well. The prefix
    // has ten characters, hence substr(10) gives "jvm". "/services" alone does not match and is
    // looked up in the sandbox.
    const std::string norm = lexical(path);
    if (norm.compare(0, 10, "/services/") == 0) return open_service(a, norm.substr(10), fl);
    Where w;
    if (resolve(path, &w, false) != 0) return -1;
    // The flags are translated one by one, since the handset's bit values need not be the host's.
    // Flags without a line here have no effect on the host open.
    int o = 0;
    switch (fl & kAccMode) {
      case kWrOnly: o = O_WRONLY; break;
      case kRdWr: o = O_RDWR; break;
      case kRdOnly:
      default: o = O_RDONLY; break;  // access mode 0 reads
    }
    if (fl & kNonBlock) o |= O_NONBLOCK;
    if (fl & kAppend) o |= O_APPEND;
    if (fl & kCreat) o |= O_CREAT;
    if (fl & kExcl) o |= O_EXCL;
    if (fl & kTrunc) o |= O_TRUNC;
    if (fl & kDirectory) o |= O_DIRECTORY;
    if (fl & kFsync) o |= O_SYNC;
    if (fl & kNoFollow) o |= O_NOFOLLOW;
    // Keeps the host descriptor from leaking into a program that this process executes.
    o |= O_CLOEXEC;
    int fd = w.special.empty() ? open_beneath(w.rel, o, mode_t(r.mode & 07777), !(fl & kNoFollow))
                               : ::open(w.special.c_str(), o, mode_t(r.mode & 07777));
    if (fd < 0) return fail_resolution();
    // The File takes the descriptor over before the checks below, so each early return from here
    // on closes it.
    auto f = std::make_shared<File>();
    f->fd = fd;
    // O_EXLOCK: an exclusive lock on the open file, taken with the open
    // (waiting for it unless O_NONBLOCK).
    if (fl & ndk::NDK_O_EXLOCK) {
      int lr;
      do {
        // The lock belongs to the open file description. Descriptors made by Dup share it, and it
        // is released when the last of them closes.
        lr = ::flock(fd, LOCK_EX | ((fl & kNonBlock) ? LOCK_NB : 0));
      } while (lr != 0 && errno == EINTR);
      if (lr != 0) return fail(errno == EWOULDBLOCK ? ndk::NDK_EAGAIN : ndk::from_linux_errno(errno));
    }
    struct ::stat s;
    f->is_dir = ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode);
    if (f->is_dir && (o & O_ACCMODE) != O_RDONLY) return fail(ndk::NDK_EISDIR);
    // Installed after all checks, so a failed open does not use up a descriptor number.
    int n = install(std::move(f));
    if (n < 0) return fail(ndk::NDK_EMFILE);
    put(a.out[0], uint32_t(n));
    return 0;
  }

  // "/services/<name>": a connection to the service's SOCK_SEQPACKET socket
  // in the run folder (the peer process listens there).
  int open_service(kernel::CallArgs& a, const std::string& name, uint32_t fl) {
    // A service name is a single component: "/services/a/b" gives ENOENT instead of reaching into
    // a subfolder.
    if (name.empty() || name.find('/') != std::string::npos) return fail(ndk::NDK_ENOENT);
    const std::string where = fs0_service_socket_path(name.c_str());
    struct ::sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path is a small fixed array that must also hold the terminating zero, so a run folder
    // with a long path can fail here.
    if (where.size() >= sizeof addr.sun_path) return fail(ndk::NDK_ENAMETOOLONG);
    memcpy(addr.sun_path, where.c_str(), where.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail_errno();
    if (::connect(fd, reinterpret_cast<struct ::sockaddr*>(&addr), sizeof addr) != 0) {
      int e = errno;
      ::close(fd);
      // A missing socket file means that the peer has not started listening. It gives the same
      // error as a socket file without a listener, so callers have one case to handle.
      return fail(e == ENOENT ? ndk::NDK_ECONNREFUSED : ndk::from_linux_errno(e));
    }
    // Set after connecting, so O_NONBLOCK affects the later reads and writes, but not the connect
    // itself.
    if (fl & kNonBlock) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto f = std::make_shared<File>();
    f->fd = fd;
    f->is_socket = true;
    int n = install(std::move(f));
    if (n < 0) return fail(ndk::NDK_EMFILE);
    put(a.out[0], uint32_t(n));
    return 0;
  }

  int fclose(int fd) {
    // Declared outside the locked block so that a last reference is dropped, and the host
    // descriptor closed, after lock_ has been released.
    FileRef f;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (fd < 0 || size_t(fd) >= files_.size() || !files_[fd]) return fail(ndk::NDK_EBADF);
      f = std::move(files_[fd]);
    }
    return 0;  // the host descriptor closes with the last reference
  }

  int rw(kernel::CallArgs& a, bool writing) {
    FileRef f = get(int(a.in[0]));
    if (!f) return fail(ndk::NDK_EBADF);
    if (writing && injected(Fs0Op::write)) return fail(ndk::NDK_EIO);
    // A null buffer is accepted with length 0, so an empty transfer is passed on to the host.
    if (!a.buf[0].data && a.buf[0].length) return fail(ndk::NDK_EFAULT);
    if (f->is_dir) return fail(ndk::NDK_EISDIR);
    ssize_t n;
    // A signal that interrupts the transfer before any byte has moved is not shown to the caller.
    // A short count is passed on as it is.
    do {
      n = writing ? write_no_sigpipe(f->fd, a.buf[0].data, a.buf[0].length)
                  : ::read(f->fd, a.buf[0].data, a.buf[0].length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      // On a service connection a reset (the peer closed with our data
      // unread) or a lost connection is a broken pipe, as on the handset,
      // whose error numbers have no reset.
      if (f->is_socket && (errno == ECONNRESET || errno == ENOTCONN || errno == ECONNABORTED))
        return fail(ndk::NDK_EPIPE);
      return fail_errno();
    }
    put(a.out[0], uint32_t(n));
    return 0;
  }

  int seek(kernel::CallArgs& a) {
    ndk::vfs_seek_args r;
    if (!a.buf[0].data || a.buf[0].length < sizeof r) return fail(ndk::NDK_EFAULT);
    memcpy(&r, a.buf[0].data, sizeof r);
    FileRef f = get(r.fd);
    if (!f) return fail(ndk::NDK_EBADF);
    if (r.whence < 0 || r.whence > 2) return fail(ndk::NDK_EINVAL);
    off_t pos = ::lseek(f->fd, off_t(r.offset), r.whence);  // SEEK_SET/CUR/END are 0/1/2 on both
    if (pos < 0) return fail_errno();
    // The handset's offsets are signed 32-bit, so a position from 2 GB upwards cannot be reported.
    if (pos > INT32_MAX) return fail(ndk::NDK_EFBIG);
    put(a.out[0], uint32_t(pos));
    return 0;
  }

  int rename(kernel::CallArgs& a) {
    std::string from, to;
    Where wf, wt;
    if (!read_path(a.buf[0], &from) || !read_path(a.buf[1], &to)) return fail(ndk::NDK_EFAULT);
    // Both paths are checked before anything is opened, so a refused target leaves the source
    // untouched.
    if (resolve(from, &wf, true) != 0 || resolve(to, &wt, true) != 0) return -1;
    const int df = open_beneath(wf.parent, O_PATH | O_DIRECTORY, 0, true);
    if (df < 0) return fail_resolution();
    const int dt = open_beneath(wt.parent, O_PATH | O_DIRECTORY, 0, true);
    if (dt < 0) {
      // The first folder's descriptor must be closed on this path too, and errno has to survive
      // that for fail_resolution().
      const int saved = errno;
      ::close(df);
      errno = saved;
      return fail_resolution();
    }
    // Acts on the two names themselves: a symbolic link is renamed, not its target. As rename
    // does, it replaces an existing target.
    const int r = ::renameat(df, wf.leaf.c_str(), dt, wt.leaf.c_str());
    const int saved = errno;
    ::close(df);
    ::close(dt);
    errno = saved;
    return r != 0 ? fail_errno() : 0;
  }

  int dup(kernel::CallArgs& a, int fd, int fd2) {
    FileRef f = get(fd);
    if (!f) return fail(ndk::NDK_EBADF);
    // install() grows the table up to the number asked for, so the bound has to be checked here.
    if (fd2 >= 1024) return fail(ndk::NDK_EBADF);
    // As with dup2, duplicating a descriptor onto itself succeeds and leaves it open. Going on
    // would replace the file with its own copy.
    if (fd2 == fd) {
      put(a.out[0], uint32_t(fd));
      return 0;
    }
    // The copy shares the host's open file description, and with it the file position, the status
    // flags and an O_EXLOCK lock. The directory stream is not carried over; the copy makes its own
    // when first listed.
    int h = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
    if (h < 0) return fail_errno();
    auto nf = std::make_shared<File>();
    nf->fd = h;
    nf->is_dir = f->is_dir;
    nf->is_socket = f->is_socket;
    int n = install(std::move(nf), fd2 < 0 ? -1 : fd2);
    if (n < 0) return fail(ndk::NDK_EMFILE);
    put(a.out[0], uint32_t(n));
    return 0;
  }

  int poll(kernel::CallArgs& a) {
    ndk::vfs_poll_args r;
    if (!a.buf[1].data || a.buf[1].length < sizeof r) return fail(ndk::NDK_EFAULT);
    memcpy(&r, a.buf[1].data, sizeof r);
    if (r.nfds < 0 || r.nfds > 1024) return fail(ndk::NDK_EINVAL);
    // The length is checked against the count before anything is copied. With nfds 0 the array may
    // be missing, and the call is then a plain wait for the timeout.
    if (r.nfds > 0 && (!a.buf[0].data || a.buf[0].length < uint32_t(r.nfds) * sizeof(ndk::pollfd)))
      return fail(ndk::NDK_EFAULT);
    std::vector<ndk::pollfd> in(r.nfds);
    if (r.nfds) memcpy(in.data(), a.buf[0].data, r.nfds * sizeof(ndk::pollfd));
    std::vector<struct ::pollfd> host(r.nfds);
    std::vector<FileRef> keep(r.nfds);  // held while polling
    int invalid = 0;
    for (int i = 0; i < r.nfds; ++i) {
      // A peer that has shut its side of a connection (and will send
      // nothing more) is a hang-up to the handset.
      host[i].events = short((in[i].events & (POLLIN | POLLPRI | POLLOUT)) | POLLRDHUP);
      host[i].revents = 0;
      // The host's poll skips entries with descriptor -1 and reports nothing for them. Negative
      // and unknown descriptors therefore keep their place, and index i means the same entry in
      // all three arrays.
      host[i].fd = -1;
      if (in[i].fd < 0) continue;
      keep[i] = get(in[i].fd);
      if (!keep[i]) {
        ++invalid;
        continue;
      }
      host[i].fd = keep[i]->fd;
    }
    int n;
    // Descriptors unknown to the driver answer POLLNVAL at once.
    int timeout = invalid ? 0 : r.timeout;
    do {
      n = ::poll(host.data(), nfds_t(r.nfds), timeout);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail_errno();
    // Counted anew instead of using the host's n, which knows nothing of the entries answered with
    // POLLNVAL here.
    int ready = 0;
    for (int i = 0; i < r.nfds; ++i) {
      int16_t rev = 0;
      if (in[i].fd >= 0 && !keep[i]) rev = ndk::NDK_POLLNVAL;
      else rev = int16_t((host[i].revents & (POLLIN | POLLPRI | POLLOUT | POLLERR | POLLHUP | POLLNVAL)) |
                         ((host[i].revents & POLLRDHUP) ? POLLHUP : 0));
      in[i].revents = rev;
      if (rev) ++ready;
    }
    if (r.nfds) memcpy(a.buf[0].data, in.data(), r.nfds * sizeof(ndk::pollfd));
    put(a.out[0], uint32_t(ready));
    return 0;
  }

  int getdents(kernel::CallArgs& a) {
    FileRef f = get(int(a.in[0]));
    if (!f) return fail(ndk::NDK_EBADF);
    if (!f->is_dir) return fail(ndk::NDK_ENOTDIR);
    if (!a.buf[0].data) return fail(ndk::NDK_EFAULT);
    const uint32_t room = a.buf[0].length / sizeof(ndk::dirent);
    // Guards the making of the stream and its position, which threads listing the same descriptor
    // share. It is separate from lock_, so reading a long folder does not hold up the descriptor
    // table.
    std::lock_guard<std::mutex> g(dir_lock_);
    if (!f->dir) {
      // fdopendir takes over the descriptor it is given and closedir closes it, so the stream gets
      // a duplicate while f->fd stays with the File.
      int d = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
      if (d < 0 || !(f->dir = ::fdopendir(d))) {
        if (d >= 0) ::close(d);
        return fail_errno();
      }
    }
    uint32_t n = 0;
    auto* out = static_cast<ndk::dirent*>(a.buf[0].data);
    // The stream stays in the File, so the next call goes on where this one stopped. A folder with
    // three files has five entries with "." and "..": with room for two, the calls give 2, 2, 1
    // and then 0.
    while (n < room) {
      // readdir returns null both at the end and on an error. Just errno tells them apart, so it
      // has to be cleared before each call.
      errno = 0;
      struct ::dirent* e = ::readdir(f->dir);
      if (!e) {
        if (errno) return fail_errno();
        break;
      }
      ndk::dirent d{};
      d.d_ino = uint32_t(e->d_ino);
      // Copies at most one byte less than the field holds. The record was zeroed, so the name
      // stays terminated even when it is cut.
      strncpy(d.d_name, e->d_name, sizeof d.d_name - 1);
      memcpy(&out[n++], &d, sizeof d);
    }
    put(a.out[0], n);
    return 0;
  }

  int utimes(kernel::CallArgs& a) {
    struct ::timespec tv[2];
    // Stays null unless a time is given, and utimensat takes null as "set both to now".
    const struct ::timespec* tp = nullptr;
    const kernel::CallBuffer& t = a.buf[1];
    if (t.data && t.length >= 16) {
      ndk::timeval in[2];
      memcpy(in, t.data, sizeof in);
      for (int i = 0; i < 2; ++i) {
        if (in[i].tv_usec < 0 || in[i].tv_usec > 999999) return fail(ndk::NDK_EINVAL);
        tv[i].tv_sec = time_t(in[i].tv_sec);
        // Microseconds to nanoseconds: 999999 becomes 999999000, still below one second as
        // utimensat requires.
        tv[i].tv_nsec = long(in[i].tv_usec) * 1000;
      }
      tp = tv;
    } else if (t.data && t.length >= 4) {
      uint32_t s;
      memcpy(&s, t.data, 4);
      tv[0].tv_sec = tv[1].tv_sec = time_t(s);
      tv[0].tv_nsec = tv[1].tv_nsec = 0;
      tp = tv;
    }
    // The empty name with AT_EMPTY_PATH applies the times to the node that node_op has opened, so
    // the path is not walked a second time outside open_beneath().
    int r = node_op(a.buf[0], true, true, [&](int fd) { return ::utimensat(fd, "", tp, AT_EMPTY_PATH); });
    if (r == 0) put(a.out[0], 0);
    return r;
  }

  int fcntl(kernel::CallArgs& a) {
    ndk::vfs_fcntl_args r;
    if (!a.buf[0].data || a.buf[0].length < sizeof r) return fail(ndk::NDK_EFAULT);
    memcpy(&r, a.buf[0].data, sizeof r);
    FileRef f = get(r.fd);
    if (!f) return fail(ndk::NDK_EBADF);
    // Null when the record is missing or too short. That matters to the lock commands alone, so it
    // is checked there.
    auto* lk = a.buf[1].length >= sizeof(ndk::flock) ? static_cast<ndk::flock*>(a.buf[1].data) : nullptr;
    switch (r.cmd) {
      case ndk::NDK_F_GETLK:
      case ndk::NDK_F_SETLK:
      // These become host record locks, which belong to the process. They settle conflicts with
      // other Linux processes, not between two descriptors of this one.
      case ndk::NDK_F_SETLKW: {
        if (!lk) return fail(ndk::NDK_EFAULT);
        ndk::flock in;
        memcpy(&in, lk, sizeof in);
        struct ::flock h {};
        switch (in.l_type) {
          case ndk::NDK_F_RDLCK: h.l_type = F_RDLCK; break;
          case ndk::NDK_F_WRLCK: h.l_type = F_WRLCK; break;
          case ndk::NDK_F_UNLCK: h.l_type = F_UNLCK; break;
          default: return fail(ndk::NDK_EINVAL);
        }
        h.l_whence = in.l_whence;
        h.l_start = in.l_start;
        h.l_len = in.l_len;
        int cmd = r.cmd == ndk::NDK_F_GETLK ? F_GETLK : r.cmd == ndk::NDK_F_SETLK ? F_SETLK : F_SETLKW;
        int res;
        do {
          res = ::fcntl(f->fd, cmd, &h);
        } while (res < 0 && errno == EINTR);
        // POSIX lets a host report a lock held elsewhere as EACCES or EAGAIN; the caller sees
        // EAGAIN for both.
        if (res < 0) return fail(errno == EACCES ? ndk::NDK_EAGAIN : ndk::from_linux_errno(errno));
        // Writes the conflicting lock back into the caller's record, or the unlock type when the
        // lock could be had. The two set commands leave the record unchanged.
        if (cmd == F_GETLK) {
          in.l_type = int16_t(h.l_type == F_RDLCK ? ndk::NDK_F_RDLCK : h.l_type == F_WRLCK ? ndk::NDK_F_WRLCK : ndk::NDK_F_UNLCK);
          in.l_whence = int16_t(h.l_whence);
          in.l_start = int32_t(h.l_start);
          in.l_len = int32_t(h.l_len);
          in.l_pid = uint32_t(h.l_pid);
          memcpy(lk, &in, sizeof in);
        }
        put(a.out[0], 0);
        return 0;
      }
      case ndk::NDK_F_DUPFD: return dup(a, r.fd, -1);
      // The close-on-exec flag is not kept: setting it is accepted without effect and reading it
      // gives 0.
      case ndk::NDK_F_GETFD:
      case ndk::NDK_F_SETFD:
        put(a.out[0], 0);
        return 0;
      case ndk::NDK_F_GETFL: {
        int fl = ::fcntl(f->fd, F_GETFL);
        if (fl < 0) return fail_errno();
        // Rebuilt from the host's flags. Besides the access mode, non-blocking and append are
        // reported, the same two that F_SETFL can change.
        uint32_t o = (fl & O_ACCMODE) == O_WRONLY ? kWrOnly : (fl & O_ACCMODE) == O_RDWR ? kRdWr : kRdOnly;
        if (fl & O_NONBLOCK) o |= kNonBlock;
        if (fl & O_APPEND) o |= kAppend;
        put(a.out[0], o);
        return 0;
      }
      case ndk::NDK_F_SETFL: {
        // The new flags come in the record's first word.
        if (!a.buf[1].data || a.buf[1].length < 4) return fail(ndk::NDK_EFAULT);
        uint32_t want;
        memcpy(&want, a.buf[1].data, 4);
        int fl = ::fcntl(f->fd, F_GETFL);
        if (fl < 0) return fail_errno();
        // The two changeable flags are cleared and set again from the request, while the other
        // host flags keep their values.
        fl &= ~(O_NONBLOCK | O_APPEND);
        if (want & kNonBlock) fl |= O_NONBLOCK;
        if (want & kAppend) fl |= O_APPEND;
        if (::fcntl(f->fd, F_SETFL, fl) < 0) return fail_errno();
        put(a.out[0], 0);
        return 0;
      }
      default: return fail(ndk::NDK_EINVAL);
    }
  }

  int ismount(kernel::CallArgs& a) {
    std::string path;
    if (!read_path(a.buf[0], &path)) return fail(ndk::NDK_EFAULT);
    // Looked up by name in mounted_ without touching the sandbox, so a path that does not exist
    // simply answers 0.
    std::string p = lexical(path);
    ndk::timespec when{0, 0};
    bool on;
    {
      std::lock_guard<std::mutex> g(lock_);
      auto it = mounted_.find(p);
      on = it != mounted_.end();
      // Copied before the switch below may replace it, so this answer still carries the old stamp
      // and the next one shows the new.
      if (on) when = it->second;
      // The switch: the medium is remounted between this answer and the next.
      if (on && remount_pending_ == p && remount_skip_-- == 0) {
        remount_pending_.clear();
        remount_locked(p);
      }
    }
    if (on && a.buf[1].data && a.buf[1].length >= sizeof(ndk::timespec)) memcpy(a.buf[1].data, &when, sizeof when);
    put(a.out[0], on ? 1 : 0);
    return 0;
  }

  // A new stamp, different from the one before even on a coarse clock.
  void remount_locked(const std::string& media) {
    // The caller holds lock_, except in no other case than a call from a method that has taken it.
    // If the clock gives the old stamp again, one nanosecond is added, and 999999999 wraps to 0;
    // what counts is that the stamp differs, not that it is later.
    ndk::timespec stamp = mount_stamp();
    auto it = mounted_.find(media);
    if (it != mounted_.end() && same_stamp(it->second, stamp)) stamp.tv_nsec = (stamp.tv_nsec + 1) % 1000000000;
    mounted_[media] = stamp;
  }

  // Counts a call of `op`; true when it is the one to fail.
  bool injected(Fs0Op op) {
    Fault& f = faults_[int(op)];
    // fetch_add gives the old count, so the first call is number 1. Concurrent calls get different
    // numbers, hence one of them at most matches the target. The switch then clears itself, and
    // the calls after it go through.
    const int n = f.count.fetch_add(1) + 1;
    const int at = f.fail_at.load();
    if (at == 0 || n != at) return false;
    f.fail_at.store(0);
    return true;
  }

  // The counter and target of one operation. Calls are numbered from 1, which leaves 0 free to
  // mean that no failure is set. Both are atomic because calls are counted without lock_.
  struct Fault {
    std::atomic<int> count{0};
    std::atomic<int> fail_at{0};
  };

  std::string root_;
  // Stays -1 if the top could not be opened; path lookups beneath it then fail.
  int root_fd_ = -1;
  // Guards files_, mounted_ and the two remount fields.
  std::mutex lock_;
  std::mutex dir_lock_;
  // The index is the handset's descriptor number, and a null entry is a free number.
  std::vector<FileRef> files_;
  std::map<std::string, ndk::timespec> mounted_;
  // The medium that waits for its remount, or empty when none does.
  std::string remount_pending_;
  int remount_skip_ = 0;
  // Indexed by the value of Fs0Op, so a new enumerator there needs a larger array here.
  Fault faults_[3];
};

std::mutex g_current_lock;
// A weak reference, so the test functions do not keep a replaced driver and its open files alive.
// current() gives null once the driver is gone or before one was registered.
std::weak_ptr<Fs0> g_current;

std::shared_ptr<Fs0> current() {
  std::lock_guard<std::mutex> g(g_current_lock);
  return g_current.lock();
}

}  // namespace

void register_fs0() { register_fs0_at(kernel::run_folder() + "/fs"); }

void register_fs0_at(const std::string& host_top) {
  // Each registration builds a new driver with an empty descriptor table and fresh mount and
  // failure state. What already lies in the host folder stays.
  auto d = std::make_shared<Fs0>(host_top);
  {
    std::lock_guard<std::mutex> g(g_current_lock);
    g_current = d;
  }
  kernel::register_driver("/dev/fs0", d);
}

std::string fs0_service_socket_path(const char* name) {
  // A null name is treated as an empty one. The path is put together without checking the name,
  // which open_service() does before it calls this.
  return kernel::run_folder() + "/services/" + (name ? name : "") + ".sock";
}

std::string fs0_host_root() {
  auto d = current();
  return d ? d->root() : std::string();
}

bool fs0_set_mounted(const char* media, bool mounted) {
  auto d = current();
  // Normalised first, so "/media/usd/" is accepted too. The result is also false without a
  // registered driver or with a null name.
  return d && media && d->set_mounted(lexical(media), mounted);
}

bool fs0_remount_after_next_ismount(const char* media, int skip) {
  auto d = current();
  return d && media && d->remount_after_next_ismount(lexical(media), skip);
}

void fs0_fail_nth(Fs0Op op, int n) {
  // Without a live driver the request is dropped.
  if (auto d = current()) d->fail_nth(op, n);
}

int fs0_op_count(Fs0Op op) {
  auto d = current();
  return d ? d->op_count(op) : 0;
}

}  // namespace sim::drivers
