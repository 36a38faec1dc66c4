// "/dev/fs0": the handset's file system, kept in the folder "fs" of the run
// folder (the sandbox). Handset paths are absolute from the sandbox's top;
// no path may leave it: a ".." above the top and a symbolic link that leads
// outside (any absolute target, or one that climbs above the top) are
// refused with EACCES (11), names too long with ENAMETOOLONG (43). Every
// operation resolves its path by descriptor beneath the top, so a link that
// another process puts in a path's way meanwhile cannot lead outside
// either. Special nodes: "/dev/null" and
// "/dev/entropy" (random bytes), and the services "/services/<name>" (such
// as "/services/jvm", the managed-code side's channel): opening one connects
// to the SOCK_SEQPACKET socket fs0_service_socket_path(name) of the run
// folder, where the peer process listens (ECONNREFUSED 22 when nobody
// does); read, write and poll then work on the connection. Mount points "/media/usd" (mounted) and
// "/media/mmc" (not mounted) answer Ismount; tests mount and unmount them.
// The sandbox starts with "/sys", "/sys/fifo", "/sys/sem", "/sys/font",
// "/tmp", "/media/mmc", "/media/usd" and "/media/usd/tmp" (the database
// layer's temporary folder).
// Test equipment: the root task's file services run over it; tests reach the
// sandbox through it.
//
// Open flags: O_EXLOCK takes an exclusive lock on the opened file (EAGAIN 15
// at once with O_NONBLOCK when another open holds it); O_DIRECT is ignored.
// Descriptors are the driver's own, numbered from 0. Operations
// (ndk/vfs.h), by CallArgs position; records are the handset's formats:
//   9  FOpen     buf[0] path, buf[1] {flags, mode}      out[0] descriptor
//   10 FClose    in[0] fd
//   11 Read      in[0] fd, buf[0] buffer                out[0] bytes read
//   12 Write     in[0] fd, buf[0] bytes                 out[0] bytes written
//   13 Mkdir, 15 Mkfifo  in[0] mode, buf[0] path
//   14 Rmdir, 18 Unlink  buf[0] path
//   16 Seek      buf[0] {fd, offset, whence}            out[0] new offset
//   17 Rename    buf[0] old path, buf[1] new path
//   19 Dup       in[0] fd                               out[0] new fd
//   20 Dup2      in[0] fd, in[1] fd2                    out[0] fd2
//   21 Sync      in[0] fd;   26 Ftrunc in[0] fd, in[1] length
//   22 FStat     in[0] fd, buf[0] 28-byte stat
//   23 Stat, 24 LStat  buf[0] path, buf[1] 28-byte stat
//   25 ReadLink  buf[0] path, buf[1] buffer             out[0] bytes
//   27 FAdvise   buf[0] {fd, offset, len, advice}
//   28 Poll      buf[0] pollfd array (revents filled), buf[1] {nfds, timeout ms}
//                                                       out[0] ready count
//   29 GetDEnts  in[0] fd, buf[0] room for n x 1032-byte dirent  out[0] entries
//   30 Ioctl     in[0] fd, in[1] request, buf[0] input, buf[1] output (filled)
//                                                       out[0] result
//   31 UTimes    buf[0] path, buf[1] times: 0 bytes (now), 4 (seconds for
//                both) or 16 (two timeval)
//   32 Fcntl     buf[0] {fd, cmd}, buf[1] 16-byte flock  out[0] result
//   33 Isatty    in[0] fd                               out[0] 1, or 0 (last error 67)
//   34 Ismount   buf[0] path, buf[1] 8-byte timespec (mount time) or none
//                                                       out[0] 1 mounted, 0 not
// Each call gives 0, or -1 with the handset's error number in the caller's
// last error.
#pragma once
#include <string>

namespace sim::drivers {

void register_fs0();
// Registers a fresh driver whose sandbox is `host_top` (made if missing):
// for tests that want a file system of their own.
void register_fs0_at(const std::string& host_top);

// Host path of the listening socket of the service "/services/<name>":
// <run folder>/services/<name>.sock (the folder is the listener's to make).
std::string fs0_service_socket_path(const char* name);
// Host path of the sandbox's top (of the driver registered last).
std::string fs0_host_root();
// Mounts or unmounts "/media/mmc" or "/media/usd"; false for another path.
// A mount (also of a mounted medium: a remount) gives the medium a new
// mount time stamp, the real clock's seconds and nanoseconds.
bool fs0_set_mounted(const char* media, bool mounted);

// Test switches of the driver registered last.
// The medium is remounted right after it answers its next Ismount (after
// `skip` more of them), so the Ismount after that one sees a new stamp;
// false when it is not mounted.
bool fs0_remount_after_next_ismount(const char* media, int skip = 0);
// The n-th Write, Sync or Ftrunc call from now fails with EIO (35) and
// does nothing; 0 clears the switch. Calls are counted from here on.
enum class Fs0Op { write = 0, fsync = 1, ftruncate = 2 };
void fs0_fail_nth(Fs0Op op, int n);
// The calls of `op` counted since the last fs0_fail_nth for it (or since
// the driver was registered).
int fs0_op_count(Fs0Op op);

}  // namespace sim::drivers
