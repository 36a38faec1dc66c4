// "/dev/shmem" over POSIX shared memory.
#include "sim/shmem_driver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <ndk/shm.h>

#include "ndk/errno.h"
#include "ndk/errno_linux.h"
#include "sim/kernel.h"
#include "sim/semaphore_driver.h"

namespace sim::drivers {
namespace {


// Serves System V style shared memory calls with POSIX shared memory objects. get turns a key into
// an identifier, opening or creating the host object; attach maps it and records the address,
// which detach uses to find the segment again. control reports a segment's data or marks it
// removed, and a removed segment stays until its last attachment is gone. The handlers share one
// table under one lock, and created host names go to the semaphore driver's record for removal at
// process end.
struct Segment {
  int32_t key = 0;
  std::string host;
  int fd = -1;
  uint32_t size = 0;
  uint32_t cpid = 0, lpid = 0;
  uint32_t atime = 0, dtime = 0, ctime = 0;
  // Counts attachments made through this table, not those of other processes.
  unsigned nattch = 0;
  bool removed = false;
};

// Each entry in attached stands for one count in its segment's nattch, and a segment is not erased
// while that count is above 0.
struct State {
  std::mutex lock;
  std::map<int, Segment> segments;          // by identifier
  std::map<uint32_t, int> attached;         // address -> identifier
  int next_id = 1;
};

State& state() {
  static State* s = new State;
  return *s;
}

uint32_t now_seconds() { return uint32_t(::time(nullptr)); }

int fail(int code) {
  sim::kernel::set_last_error(code);
  return -1;
}

// Call this last: it may erase the entry, after which the iterator is invalid. With two
// attachments, removal leaves nattch at 2 and the entry in place; the second detach brings it to 0
// and closes the descriptor.
void drop_if_unused(State& s, std::map<int, Segment>::iterator it) {
  if (it->second.removed && it->second.nattch == 0) {
    ::close(it->second.fd);
    s.segments.erase(it);
  }
}

class ShmemDriver : public kernel::Driver {
 public:
  int open(const char*, uint32_t, uint32_t, void** st) override {
    *st = nullptr;
    return 0;
  }
  void close(void*) override {}

  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    switch (op) {
      case ndk::SHMEM_GET: return get(a);
      case ndk::SHMEM_ATTACH: return attach(a);
      case ndk::SHMEM_DETACH: return detach(a);
      case ndk::SHMEM_CONTROL: return control(a);
      default: return fail(ndk::NDK_EINVAL);
    }
  }

 private:
  static int get(kernel::CallArgs& a) {
    if (!a.out[0]) return fail(ndk::NDK_EINVAL);
    const int32_t key = int32_t(a.in[0]);
    const uint32_t size = a.in[1];
    // The first output word works both ways: it brings the flags in and takes the identifier out,
    // so the flags are read before it is written.
    const uint32_t flags = *a.out[0];
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [id, seg] : s.segments) {
      // A removed segment no longer answers to its key, though its identifier works while it is
      // attached. The same key can then get a new segment.
      if (seg.key != key || seg.removed) continue;
      if ((flags & ndk::NDK_IPC_CREAT) && (flags & ndk::NDK_IPC_EXCL)) return fail(ndk::NDK_EEXIST);
      // Asking for less than the segment has, or for 0, is fine; asking for more fails because an
      // existing segment does not grow.
      if (size > seg.size) return fail(ndk::NDK_EINVAL);
      *a.out[0] = uint32_t(id);
      return 0;
    }
    std::string host = shmem_host_name(key);
    int oflag = (flags & ndk::NDK_IPC_RDONLY) ? O_RDONLY : O_RDWR;
    if (flags & ndk::NDK_IPC_CREAT) oflag |= O_CREAT;
    if (flags & ndk::NDK_IPC_EXCL) oflag |= O_EXCL;
    bool existed = true;
    // Tries without O_CREAT first, to learn whether the object existed; a plain create would not
    // tell, and only a new object may be given a size.
    int fd = ::shm_open(host.c_str(), oflag & ~O_CREAT, 0600);
    if (fd < 0 && errno == ENOENT && (oflag & O_CREAT)) {
      existed = false;
      // O_EXCL makes this fail if another process creates the object between the two opens, so
      // existed stays true to the facts.
      fd = ::shm_open(host.c_str(), oflag | O_EXCL, 0600);
    } else if (fd >= 0 && (oflag & O_EXCL)) {
      ::close(fd);
      return fail(ndk::NDK_EEXIST);
    }
    if (fd < 0) return fail(ndk::from_linux_errno(errno));
    struct ::stat st;
    if (::fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      return fail(ndk::from_linux_errno(e));
    }
    uint32_t seg_size = uint32_t(st.st_size);
    if (!existed) {
      // Recorded before the size is set; if that fails, the name is unlinked below and its record
      // is left for the cleanup at the end.
      detail::note_created_ipc_name(false, host);
      // A new segment needs a size, so 0 is refused here although it is accepted for an existing
      // one.
      if (size == 0 || ::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        ::shm_unlink(host.c_str());
        return fail(size == 0 ? ndk::NDK_EINVAL : ndk::NDK_ENOMEM);
      }
      seg_size = size;
    } else if (size > seg_size) {
      ::close(fd);
      return fail(ndk::NDK_EINVAL);
    }
    Segment seg;
    seg.key = key;
    seg.host = host;
    seg.fd = fd;
    seg.size = seg_size;
    seg.cpid = uint32_t(getpid());
    seg.ctime = now_seconds();
    int id = s.next_id++;
    s.segments[id] = seg;
    *a.out[0] = uint32_t(id);
    return 0;
  }

  static int attach(kernel::CallArgs& a) {
    if (!a.out[0]) return fail(ndk::NDK_EINVAL);
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.segments.find(int(a.in[0]));
    if (it == s.segments.end()) return fail(ndk::NDK_EINVAL);
    int prot = (a.in[1] & ndk::NDK_SHM_RDONLY) ? PROT_READ : PROT_READ | PROT_WRITE;
    // The whole segment is mapped at an address the system picks, so attaching twice gives two
    // addresses, each needing its own detach.
    void* p = ::mmap(nullptr, it->second.size, prot, MAP_SHARED, it->second.fd, 0);
    if (p == MAP_FAILED) return fail(ndk::from_linux_errno(errno));
    it->second.nattch++;
    it->second.atime = now_seconds();
    it->second.lpid = uint32_t(getpid());
    s.attached[uint32_t(reinterpret_cast<uintptr_t>(p))] = it->first;
    *a.out[0] = uint32_t(reinterpret_cast<uintptr_t>(p));
    return 0;
  }

  static int detach(kernel::CallArgs& a) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto at = s.attached.find(a.in[0]);
    if (at == s.attached.end()) return fail(ndk::NDK_EINVAL);
    // The segment must still exist, since this attachment keeps nattch above 0; its size is needed
    // for the unmapping.
    auto it = s.segments.find(at->second);
    ::munmap(reinterpret_cast<void*>(uintptr_t(at->first)), it->second.size);
    s.attached.erase(at);
    it->second.nattch--;
    it->second.dtime = now_seconds();
    it->second.lpid = uint32_t(getpid());
    drop_if_unused(s, it);
    return 0;
  }

  static int control(kernel::CallArgs& a) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.segments.find(int(a.in[0]));
    if (it == s.segments.end()) return fail(ndk::NDK_EINVAL);
    const uint32_t cmd = a.in[1];
    auto* ds = static_cast<ndk::shmid_ds*>(a.buf[0].data);
    if (cmd == uint32_t(ndk::NDK_IPC_STAT) || cmd == uint32_t(ndk::NDK_IPC_INFO)) {
      if (!ds || a.buf[0].length < sizeof(ndk::shmid_ds)) return fail(ndk::NDK_EFAULT);
      // Filled in a zeroed local copy, so fields not set here read as 0, and then copied out in
      // one piece.
      ndk::shmid_ds d{};
      d.shm_perm.uid = d.shm_perm.cuid = uint16_t(getuid());
      d.shm_perm.gid = d.shm_perm.cgid = uint16_t(getgid());
      d.shm_perm.mode = 0600;
      d.shm_segsz = it->second.size;
      d.shm_lpid = it->second.lpid;
      d.shm_cpid = it->second.cpid;
      d.shm_nattch = uint16_t(it->second.nattch);
      d.shm_atime = it->second.atime;
      d.shm_dtime = it->second.dtime;
      d.shm_ctime = it->second.ctime;
      memcpy(ds, &d, sizeof d);
      return 0;
    }
    if (cmd == uint32_t(ndk::NDK_IPC_RMID)) {
      // The host name is unlinked only the first time. A repeated removal could otherwise take the
      // name from a newer segment with the same key.
      if (!it->second.removed) ::shm_unlink(it->second.host.c_str());
      it->second.removed = true;
      drop_if_unused(s, it);
      return 0;
    }
    return fail(ndk::NDK_EINVAL);
  }
};

}  // namespace

// The key is written as eight hex digits of its unsigned value, so negative keys work too: -1
// gives "ffffffff" and 26 gives "0000001a". The "shm." part follows the shared run prefix.
std::string shmem_host_name(int32_t key) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", uint32_t(key));
  return "/" + ipc_prefix() + "shm." + buf;
}

void register_shmem() {
  kernel::register_driver("/dev/shmem", std::make_shared<ShmemDriver>());
}

}  // namespace sim::drivers
