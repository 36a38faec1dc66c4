// libFuzzer target: "/dev/fs0" path resolution, and the semaphore and
// shared-memory name mapping. The input is a script of steps: the driver's
// path operations (open with any flags, read, write, stat, make, remove,
// rename, list, read a link, times, locks, mount queries) on paths made of
// odd components ("..", ".", empty ones, long ones, links, raw bytes), and
// an attacker's own steps on the host side of the sandbox: links made to
// lead outside (absolutely, by climbing, through a folder linked outside,
// dangling), files and folders made where a path will pass. After every
// input not one byte, name or link outside the sandbox has changed; the
// driver answers every call, never crashes.
//
// Semaphore names of any bytes map to host names that keep the run's
// prefix, hold no further '/', and differ for different names; a named
// semaphore opened, closed and unlinked through the driver leaves no name
// behind. Segment keys map to distinct names under the prefix.
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs0_calls.h"
#include "ndk/semaphore.h"
#include "sim/fs0_driver.h"
#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"

using namespace fs0_calls;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

std::string g_base, g_top;
std::map<std::string, std::string> g_outside;

// Path components the script picks from; the last slot takes raw bytes.
const char* const kComponents[] = {
    "a", "b", "c", "d", "link", "dangle", "..", ".", "", "tmp", "sys", "media", "usd", "dev", "null", nullptr,
};
constexpr size_t kComponentCount = sizeof kComponents / sizeof kComponents[0];

// Where the attacker's links lead: outside in every spelling, and inside.
std::vector<std::string> linkTargets() {
  return {g_base + "/outside", g_base + "/outside/secret", "../outside", "../outside/secret",
          "../fs/../outside", "../../fuzz-fs0/outside/sub", "c/x", "link/x", "a", "../fs/a", "dangle", "."};
}

class Script {
 public:
  Script(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  std::string bytes(size_t most) {
    std::string s;
    const size_t n = byte() % (most + 1);
    for (size_t i = 0; i < n && p_ < end_; ++i) s += char(*p_++);
    return s;
  }
  // A handset path: up to six components, mostly absolute.
  std::string path() {
    const uint8_t shape = byte();
    std::string out = shape & 0x80 ? "" : "/";
    const int parts = shape % 7;
    for (int i = 0; i < parts; ++i) {
      const uint8_t c = byte();
      const char* name = kComponents[c % kComponentCount];
      if (i) out += '/';
      if (name) {
        out += name;
      } else if (c & 0x80) {
        out += std::string(200 + c % 120, 'n');  // long, over the limit too
      } else {
        for (char ch : bytes(24)) out += ch ? ch : '_';
      }
    }
    if (shape & 0x40) out += '/';
    return out;
  }
  // A host path of the attacker's, beneath the top through real folders
  // only (the attacker works inside the sandbox, not through its links).
  bool hostPath(std::string* out) {
    const int parts = 1 + byte() % 3;
    std::string rel;
    for (int i = 0; i < parts; ++i) {
      const char* name = kComponents[byte() % 6];  // plain names only
      rel += std::string("/") + name;
      if (i + 1 < parts) {
        struct ::stat st;
        if (::lstat((g_top + rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
      }
    }
    *out = g_top + rel;
    return true;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

void clearTop() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_top, ec)) fs::remove_all(e.path(), ec);
  fs::create_directories(g_top + "/tmp", ec);
  fs::create_directories(g_top + "/media/usd", ec);
}

void semaphoreNames(Script& s) {
  const std::string a = s.bytes(40), b = s.bytes(40);
  if (a.find('\0') != std::string::npos || b.find('\0') != std::string::npos) return;
  const std::string prefix = "/" + sim::drivers::ipc_prefix();
  const std::string ha = sim::drivers::semaphore_host_name(a.c_str());
  const std::string hb = sim::drivers::semaphore_host_name(b.c_str());
  CHECK(ha.compare(0, prefix.size(), prefix) == 0);
  CHECK(ha.find('/', 1) == std::string::npos);
  CHECK((a == b) == (ha == hb));

  // Through the driver: open (created when asked), close, unlink.
  const int h = k::driver_open(ndk::DEV_SEMAPHORE, 0, 0);
  if (h < 0) return;
  std::vector<char> name(a.begin(), a.end());
  name.push_back(0);
  const uint32_t rec[3] = {uint32_t(s.byte() & 1 ? ndk::NDK_O_CREAT : 0) | (s.byte() & 1 ? ndk::NDK_O_EXCL : 0),
                           0600, uint32_t(s.byte() % 4)};
  uint32_t handle = 0, status = 0;
  k::CallArgs open;
  open.buf[0] = {name.data(), uint32_t(name.size()), nullptr};
  open.buf[1] = {const_cast<uint32_t*>(rec), sizeof rec, nullptr};
  open.out[0] = &handle;
  open.out[1] = &status;
  if (k::driver_call(h, ndk::SEM_IntOpen, open) == 0 && status == 0) {
    k::CallArgs close;
    close.in[0] = handle;
    uint32_t closed = 0;
    close.out[0] = &closed;
    k::driver_call(h, ndk::SEM_IntClose, close);
  }
  k::CallArgs unlink;
  uint32_t unlinked[2] = {};
  unlink.buf[0] = {name.data(), uint32_t(name.size()), nullptr};
  unlink.out[0] = &unlinked[0];
  unlink.out[1] = &unlinked[1];
  k::driver_call(h, ndk::SEM_IntUnlink, unlink);
  k::driver_close(h);
  if (ha.size() <= 250) {
    ::sem_t* left = ::sem_open(ha.c_str(), 0);
    CHECK(left == SEM_FAILED);
  }
}

void segmentNames(Script& s) {
  int32_t ka = 0, kb = 0;
  for (int i = 0; i < 4; ++i) ka = ka << 8 | s.byte();
  for (int i = 0; i < 4; ++i) kb = kb << 8 | s.byte();
  const std::string prefix = "/" + sim::drivers::ipc_prefix();
  const std::string na = sim::drivers::shmem_host_name(ka), nb = sim::drivers::shmem_host_name(kb);
  CHECK(na.compare(0, prefix.size(), prefix) == 0);
  CHECK(na.find('/', 1) == std::string::npos);
  CHECK((ka == kb) == (na == nb));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_base = k::run_folder() + "/fuzz-fs0";
  fs::remove_all(g_base);
  fs::create_directories(g_base + "/outside/sub");
  sim::drivers::register_semaphore();
  sim::drivers::register_fs0_at(g_base + "/fs");
  g_top = sim::drivers::fs0_host_root();
  for (const char* name : {"/outside/secret", "/outside/x", "/outside/a", "/outside/sub/x"})
    std::ofstream(g_base + name) << "secret";
  g_outside = snapshot(g_base + "/outside");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  clearTop();
  Script s(data, size);
  Fs0 f;
  std::vector<int> fds;
  auto fd = [&](uint8_t b) { return fds.empty() ? int(b % 4) : fds[b % fds.size()]; };
  char buf[96];
  for (int step = 0; step < 48 && s.more(); ++step) {
    const uint8_t op = s.byte();
    switch (op % 18) {
      case 0: {  // open with any flags (a lock never waits)
        const std::string p = s.path();
        int flags = int(s.byte()) | int(s.byte()) << 8;
        flags &= ndk::NDK_O_ACCMODE | ndk::NDK_O_APPEND | ndk::NDK_O_CREAT | ndk::NDK_O_EXCL | ndk::NDK_O_TRUNC |
                 ndk::NDK_O_DIRECTORY | ndk::NDK_O_EXLOCK | ndk::NDK_O_NOFOLLOW;
        flags |= ndk::NDK_O_NONBLOCK;
        const int d = f.open(p.c_str(), flags, 0600 | (op & 0x1c0));
        if (d >= 0) {
          if (fds.size() < 8)
            fds.push_back(d);
          else
            f.close(d);
        }
        break;
      }
      case 1:
        f.read(fd(s.byte()), buf, s.byte() % sizeof buf);
        break;
      case 2: {
        const std::string b = s.bytes(32);
        f.write(fd(s.byte()), b.data(), uint32_t(b.size()));
        break;
      }
      case 3: {
        const int d = fd(s.byte());
        f.close(d);
        for (size_t i = 0; i < fds.size(); ++i)
          if (fds[i] == d) fds.erase(fds.begin() + long(i));
        break;
      }
      case 4: {
        ndk::stat st;
        f.stat(s.path().c_str(), op & 0x80, &st);
        break;
      }
      case 5: f.path(ndk::VFS_Mkdir, s.path().c_str(), 0700 | (op & 0x1c0)); break;
      case 6: f.path(ndk::VFS_Rmdir, s.path().c_str()); break;
      case 7: f.path(ndk::VFS_Unlink, s.path().c_str()); break;
      case 8: {
        const std::string from = s.path(), to = s.path();
        f.rename(from.c_str(), to.c_str());
        break;
      }
      case 9: {
        std::vector<std::string> names;
        f.list(s.path().c_str(), &names);
        break;
      }
      case 10: {  // read a link into a buffer of any room
        const std::string p = s.path();
        k::CallArgs a;
        uint32_t n = 0;
        a.buf[0] = {const_cast<char*>(p.c_str()), uint32_t(p.size() + 1), nullptr};
        a.buf[1] = {buf, uint32_t(s.byte() % sizeof buf), nullptr};
        a.out[0] = &n;
        if (f.raw(ndk::VFS_ReadLink, a) == 0) CHECK(n <= a.buf[1].length);
        break;
      }
      case 11: {  // times: now, seconds, or two timevals
        const std::string p = s.path();
        uint32_t times[4] = {s.byte(), 0, s.byte(), 0};
        k::CallArgs a;
        a.buf[0] = {const_cast<char*>(p.c_str()), uint32_t(p.size() + 1), nullptr};
        const uint32_t lengths[] = {0, 4, 16};
        a.buf[1] = {times, lengths[s.byte() % 3], nullptr};
        f.raw(ndk::VFS_UTimes, a);
        break;
      }
      case 12: {  // a record lock that never waits, or its query
        ndk::vfs_fcntl_args r{fd(s.byte()), s.byte() & 1 ? ndk::NDK_F_GETLK : ndk::NDK_F_SETLK};
        ndk::flock l{};
        l.l_type = int16_t(1 + s.byte() % 3);
        l.l_start = s.byte();
        l.l_len = s.byte();
        k::CallArgs a;
        uint32_t result = 0;
        a.buf[0] = {&r, sizeof r, nullptr};
        a.buf[1] = {&l, sizeof l, nullptr};
        a.out[0] = &result;
        f.raw(ndk::VFS_Fcntl, a);
        break;
      }
      case 13: {  // the attacker links a name of the sandbox anywhere
        std::string at;
        const std::vector<std::string> targets = linkTargets();
        const std::string& target = targets[s.byte() % targets.size()];
        if (s.hostPath(&at)) {
          std::error_code ec;
          if (op & 0x80) fs::remove_all(at, ec);  // or swaps it: the old one goes
          fs::create_symlink(target, at, ec);
        }
        break;
      }
      case 14: {  // the attacker makes a folder or a file where none is
        std::string at;
        struct ::stat st;
        if (s.hostPath(&at) && ::lstat(at.c_str(), &st) != 0) {
          std::error_code ec;
          if (op & 0x80)
            fs::create_directory(at, ec);
          else
            std::ofstream(at) << "inside";
        }
        break;
      }
      case 15: {  // descriptor calls: seek, truncate, stat, entries
        const int d = fd(s.byte());
        k::CallArgs a;
        uint32_t out = 0;
        ndk::stat st;
        std::vector<ndk::dirent> room(2);
        ndk::vfs_seek_args seek{d, int32_t(s.byte()) - 64, s.byte() % 4};
        a.out[0] = &out;
        switch (s.byte() % 4) {
          case 0:
            a.buf[0] = {&seek, sizeof seek, nullptr};
            f.raw(ndk::VFS_Seek, a);
            break;
          case 1:
            a.in[0] = uint32_t(d);
            a.in[1] = s.byte();
            f.raw(ndk::VFS_Ftrunc, a);
            break;
          case 2:
            a.in[0] = uint32_t(d);
            a.buf[0] = {&st, sizeof st, nullptr};
            f.raw(ndk::VFS_FStat, a);
            break;
          default:
            a.in[0] = uint32_t(d);
            a.buf[0] = {room.data(), uint32_t(room.size() * sizeof(ndk::dirent)), nullptr};
            if (f.raw(ndk::VFS_GetDEnts, a) == 0) CHECK(out <= room.size());
        }
        break;
      }
      case 16: {
        const std::string p = s.path();
        uint32_t stamp[2];
        uint32_t mounted = 0;
        k::CallArgs a;
        a.buf[0] = {const_cast<char*>(p.c_str()), uint32_t(p.size() + 1), nullptr};
        a.buf[1] = {stamp, sizeof stamp, nullptr};
        a.out[0] = &mounted;
        f.raw(ndk::VFS_Ismount, a);
        break;
      }
      default:
        if (op & 0x80)
          semaphoreNames(s);
        else
          segmentNames(s);
    }
  }
  for (int d : fds) f.close(d);

  // Nothing outside changed, and nothing new beside the sandbox.
  CHECK(snapshot(g_base + "/outside") == g_outside);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(g_base)) {
    const std::string name = e.path().filename().string();
    CHECK(name == "fs" || name == "outside");
    ++entries;
  }
  CHECK(entries == 2);
  return 0;
}
