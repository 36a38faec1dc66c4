// "/dev/Semaphore" over POSIX semaphores.
#include "sim/semaphore_driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "ndk/errno.h"
#include "ndk/errno_linux.h"
#include "ndk/semaphore.h"
#include "ndk/vfs.h"
#include "sim/kernel.h"
#include "sim/timer.h"

namespace sim::drivers {
namespace {

// Serves a handset semaphore device by turning its operations into calls on Linux POSIX
// semaphores, named or unnamed. call() picks the operation; a handle from init or open_named leads
// through the process-wide table in state() to the sem_t that the waits and posts work on. Named
// semaphores get a host name with a run prefix, so runs with different prefixes do not meet, and
// created names are recorded for removal when the process ends. The shared memory driver uses the
// same prefix and record.
constexpr uint32_t kOpenCreate = ndk::NDK_O_CREAT;
constexpr uint32_t kOpenExcl = ndk::NDK_O_EXCL;

// Real-time limit of a wait on the manual test clock, which only moves when
// a test advances it.
constexpr uint64_t kManualClockSafetyMs = 10000;

// An unnamed semaphore owns a heap sem_t that destroy() deletes; a named one comes from sem_open()
// and must go back through sem_close(), so named decides which way it is released.
struct Sem {
  ::sem_t* sem = nullptr;
  bool named = false;
  std::string name;  // handset name of a named semaphore
  // Opens not yet closed: two opens of one name leave 2 here, and the second close releases the
  // semaphore. An unnamed one stays at 1.
  unsigned opens = 0;
};

// lock guards all the other members. by_name holds just the named semaphores that can still be
// found by name, so an unlinked one remains in sems alone.
struct State {
  std::mutex lock;
  std::map<uint32_t, Sem> sems;
  std::map<std::string, uint32_t> by_name;
  // Starts at 1, which leaves 0 free to mean "no semaphore" in replies.
  uint32_t next_handle = 1;
};

State& state() {
  static State* s = new State;  // lives until exit, used by the exit handler
  return *s;
}

// Host names to remove at the end, kept apart because each kind needs its own unlink call. This
// lock is taken while a driver's state lock is held, so never take a state lock under it.
struct Names {
  std::mutex lock;
  std::set<std::string> sems, shms;
};
Names& names() {
  static Names* n = new Names;
  return *n;
}

pid_t g_creator = 0;  // the process whose end removes the names

// Every end of the process goes through the kernel's process exit (or a
// normal exit()), which runs this once.
void at_process_end_remove() {
  // A forked child that exits must not take the names from its parent.
  if (getpid() != g_creator) return;
  remove_ipc_names();
  // Children of this run that ended with a bare _exit() left theirs.
  remove_stale_ipc_names();
}

}  // namespace

// Names of earlier runs whose owner is gone (SIGKILL skips the removal at the
// end): any prefix that follows the kernel's rule for run names.
void remove_stale_ipc_names() {
  ::DIR* d = ::opendir("/dev/shm");
  if (!d) return;
  // Names are collected first and unlinked after closedir(), so the directory does not change
  // under the scan.
  std::vector<std::string> stale;
  while (struct ::dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    // glibc stores the semaphore "/x" as the file "sem.x", so the rule for run names is tried on
    // the part after "sem.".
    const bool is_sem = strncmp(n, "sem.", 4) == 0;
    const char* p = is_sem ? n + 4 : n;
    if (kernel::run_name_is_stale(p)) stale.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : stale) {
    if (n.compare(0, 4, "sem.") == 0)
      ::sem_unlink(("/" + n.substr(4)).c_str());
    else
      ::shm_unlink(("/" + n).c_str());
  }
}

namespace {

int fail(int code) {
  sim::kernel::set_last_error(code);
  return -1;
}

void put(uint32_t* word, uint32_t value) {
  if (word) *word = value;
}

::sem_t* find(uint32_t handle) {
  // The lock covers the lookup only. Callers may block on the result, and holding it meanwhile
  // would stop the post that should wake them.
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.sems.find(handle);
  return it == s.sems.end() ? nullptr : it->second.sem;
}

// A name from a buffer: it must end with its zero inside the buffer.
bool read_name(const kernel::CallBuffer& b, std::string* out) {
  if (!b.data || b.length == 0) return false;
  const char* p = static_cast<const char*>(b.data);
  // The search is bounded by length, so a buffer without a zero is refused rather than read past
  // its end.
  const void* z = memchr(p, 0, b.length);
  if (!z) return false;
  *out = std::string(p, static_cast<const char*>(z) - p);
  return !out->empty();
}

void add_ms(struct timespec* ts, uint64_t ms) {
  // The carry goes into the seconds: 1500 ms added to 700000000 ns gives 1200000000 ns, so tv_sec
  // grows by 2 and tv_nsec becomes 200000000.
  uint64_t ns = uint64_t(ts->tv_nsec) + (ms % 1000) * 1000000;
  ts->tv_sec += time_t(ms / 1000 + ns / 1000000000);
  ts->tv_nsec = long(ns % 1000000000);
}

// Waits until the absolute deadline on the handset's UTC clock (the timer
// driver's, which may be the manual test clock).
int wait_until(::sem_t* sem, uint64_t deadline_ms) {
  const bool manual = timer::manual();
  struct timespec safety;
  clock_gettime(CLOCK_REALTIME, &safety);
  add_ms(&safety, kManualClockSafetyMs);
  for (;;) {
    uint64_t now = timer::utc_ms();
    // A deadline already reached still takes a free semaphore, so a past deadline acts like
    // trywait with a different error.
    if (deadline_ms <= now) {
      if (::sem_trywait(sem) == 0) return 0;
      return fail(ndk::NDK_ETIMEDOUT);
    }
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (manual) {
      // Look at the test clock again every few milliseconds.
      if (ts.tv_sec > safety.tv_sec || (ts.tv_sec == safety.tv_sec && ts.tv_nsec >= safety.tv_nsec))
        return fail(ndk::NDK_ETIMEDOUT);
      add_ms(&ts, 2);
    } else {
      // The time left is measured on the handset clock but slept on the real one. One sleep lasts
      // at most a day (86400000 ms), and the loop works out the rest.
      uint64_t left = deadline_ms - now;
      add_ms(&ts, left > 86400000ull ? 86400000ull : left);
    }
    if (::sem_timedwait(sem, &ts) == 0) return 0;
    // ETIMEDOUT ends only this sleep, not the wait: the next round reads the handset clock again
    // and decides. EINTR starts over the same way.
    if (errno != EINTR && errno != ETIMEDOUT) return fail(ndk::from_linux_errno(errno));
  }
}

class SemaphoreDriver : public kernel::Driver {
 public:
  int open(const char*, uint32_t, uint32_t, void** state) override {
    *state = nullptr;
    return 0;
  }
  void close(void*) override {}

  // Two levels of result: a return of -1 means the call itself was refused, while the outcome of a
  // semaphore operation travels in an output word with a return of 0.
  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    switch (op) {
      case ndk::SEM_IntInit: return init(a);
      case ndk::SEM_IntDestroy: return destroy(a);
      case ndk::SEM_IntWait: return status(a, wait(a.in[0]));
      case ndk::SEM_IntTrywait: return status(a, trywait(a.in[0]));
      case ndk::SEM_IntTimedwait: return timedwait(a);
      case ndk::SEM_IntPost: return status(a, post(a.in[0]));
      case ndk::SEM_IntOpen: return open_named(a);
      case ndk::SEM_IntClose: return status(a, close_named(a.in[0]));
      case ndk::SEM_IntUnlink: return unlink(a);
      default: return fail(ndk::NDK_EINVAL);
    }
  }

 private:
  // A failed operation shows up as 0xFFFFFFFF in the first output word; fail() has already stored
  // its cause as the last error.
  static int status(kernel::CallArgs& a, int st) {
    put(a.out[0], uint32_t(st));
    return 0;
  }

  static int init(kernel::CallArgs& a) {
    auto* sem = new ::sem_t;
    if (::sem_init(sem, 0, a.in[0]) != 0) {
      // errno is saved before delete and put() run, since later calls may change it.
      int e = errno;
      delete sem;
      put(a.out[1], uint32_t(-1));
      return fail(ndk::from_linux_errno(e));
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    uint32_t h = s.next_handle++;
    s.sems[h] = Sem{sem, false, {}, 1};
    put(a.out[0], h);
    put(a.out[1], 0);
    return 0;
  }

  static int destroy(kernel::CallArgs& a) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.sems.find(a.in[0]);
    // A named semaphore is refused here because its sem_t did not come from new; close_named()
    // refuses unnamed ones in turn.
    if (it == s.sems.end() || it->second.named) {
      sim::kernel::set_last_error(ndk::NDK_EINVAL);
      return status(a, -1);
    }
    ::sem_destroy(it->second.sem);
    delete it->second.sem;
    s.sems.erase(it);
    return status(a, 0);
  }

  static int wait(uint32_t handle) {
    ::sem_t* sem = find(handle);
    if (!sem) return fail(ndk::NDK_EINVAL);
    // A signal can interrupt the wait without a post, so EINTR waits again instead of reporting an
    // error.
    while (::sem_wait(sem) != 0) {
      if (errno != EINTR) return fail(ndk::from_linux_errno(errno));
    }
    return 0;
  }

  static int trywait(uint32_t handle) {
    ::sem_t* sem = find(handle);
    if (!sem) return fail(ndk::NDK_EINVAL);
    if (::sem_trywait(sem) == 0) return 0;
    return fail(errno == EAGAIN ? ndk::NDK_EAGAIN : ndk::from_linux_errno(errno));
  }

  static int timedwait(kernel::CallArgs& a) {
    if (!a.buf[0].data || a.buf[0].length < 8) return fail(ndk::NDK_EINVAL);
    uint64_t deadline;
    memcpy(&deadline, a.buf[0].data, 8);
    ::sem_t* sem = find(a.in[0]);
    if (!sem) return status(a, fail(ndk::NDK_EINVAL));
    return status(a, wait_until(sem, deadline));
  }

  static int post(uint32_t handle) {
    ::sem_t* sem = find(handle);
    if (!sem) return fail(ndk::NDK_EINVAL);
    if (::sem_post(sem) != 0) return fail(ndk::from_linux_errno(errno));
    return 0;
  }

  static int open_named(kernel::CallArgs& a) {
    std::string name;
    // The second buffer carries three 32-bit words, 12 bytes in all: flags, mode and initial
    // value.
    if (!read_name(a.buf[0], &name) || !a.buf[1].data || a.buf[1].length < 12) return fail(ndk::NDK_EINVAL);
    uint32_t rec[3];
    memcpy(rec, a.buf[1].data, 12);
    const uint32_t flags = rec[0], mode = rec[1], value = rec[2];
    // A refusal gives handle 0 and status -1 but returns 0, as the call itself was carried out.
    auto refuse = [&](int code) {
      put(a.out[0], 0);
      put(a.out[1], uint32_t(-1));
      sim::kernel::set_last_error(code);
      return 0;
    };
    std::string host = semaphore_host_name(name.c_str());
    // Leaves room in the 255-byte file name limit: 250 characters less the slash plus "sem." make
    // 253.
    if (host.size() > 250) return refuse(ndk::NDK_ENAMETOOLONG);

    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.by_name.find(name);
    // A name already open in this process gives back the same handle and counts one more open;
    // mode and value play no part then.
    if (it != s.by_name.end()) {
      if ((flags & kOpenCreate) && (flags & kOpenExcl)) return refuse(ndk::NDK_EEXIST);
      s.sems[it->second].opens++;
      put(a.out[0], it->second);
      put(a.out[1], 0);
      return 0;
    }
    int oflag = 0;
    if (flags & kOpenCreate) oflag |= O_CREAT;
    if (flags & kOpenExcl) oflag |= O_EXCL;
    // Mode 0 (which programs pass) would lock out the peer process of the
    // same user: owner read and write are always granted.
    ::sem_t* sem = ::sem_open(host.c_str(), oflag, mode_t((mode & 0777) | 0600), value);
    if (sem == SEM_FAILED) return refuse(ndk::from_linux_errno(errno));
    // sem_open() does not tell whether it made the semaphore or found it, so the create flag alone
    // decides whether the name is recorded.
    if (flags & kOpenCreate) detail::note_created_ipc_name(true, host);
    uint32_t h = s.next_handle++;
    s.sems[h] = Sem{sem, true, name, 1};
    s.by_name[name] = h;
    put(a.out[0], h);
    put(a.out[1], 0);
    return 0;
  }

  static int close_named(uint32_t handle) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.sems.find(handle);
    if (it == s.sems.end() || !it->second.named) return fail(ndk::NDK_EINVAL);
    if (--it->second.opens == 0) {
      ::sem_close(it->second.sem);
      // After an unlink the name is the marker set there, so this erase leaves the entry of a
      // newer semaphore with the real name in place.
      s.by_name.erase(it->second.name);
      s.sems.erase(it);
    }
    return 0;
  }

  static int unlink(kernel::CallArgs& a) {
    std::string name;
    if (!read_name(a.buf[0], &name)) return fail(ndk::NDK_EINVAL);
    // Stays 0 when this process does not have the name open; the host name is still unlinked
    // below, as another process may have made it.
    uint32_t handle = 0;
    {
      State& s = state();
      std::lock_guard<std::mutex> g(s.lock);
      auto it = s.by_name.find(name);
      if (it != s.by_name.end()) {
        handle = it->second;
        // Later opens of the name make a new semaphore; this one lives on
        // for its holders until they close it.
        s.sems[handle].name = "\x01unlinked";
        s.by_name.erase(it);
      }
    }
    put(a.out[0], handle);
    std::string host = semaphore_host_name(name.c_str());
    if (::sem_unlink(host.c_str()) != 0) {
      put(a.out[1], uint32_t(fail(ndk::from_linux_errno(errno))));
      return 0;
    }
    put(a.out[1], 0);
    return 0;
  }
};

}  // namespace

// Worked out once and then fixed. A child forked after the first use keeps the parent's prefix and
// so reaches the same names; unrelated processes can share names by setting the same environment
// value.
const std::string& ipc_prefix() {
  static const std::string prefix = [] {
    const char* env = getenv("NDK_SIM_IPC_PREFIX");
    if (env && *env) return std::string(env);
    return "ndk" + std::to_string(getpid()) + ".";
  }();
  return prefix;
}

// Escapes '/' because a host name may hold only the leading one, and '%' so that two names cannot
// become the same. With the prefix "ndk12.", "/a%" becomes "/ndk12.%2Fa%25".
std::string semaphore_host_name(const char* name) {
  std::string out = "/" + ipc_prefix();
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '%') {
      static const char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[(unsigned char)*p >> 4];
      out += hex[*p & 15];
    } else {
      out += *p;
    }
  }
  return out;
}

// Clearing the sets makes a second call harmless to names that someone else has created since.
void remove_ipc_names() {
  Names& n = names();
  std::lock_guard<std::mutex> g(n.lock);
  for (const auto& s : n.sems) ::sem_unlink(s.c_str());
  for (const auto& s : n.shms) ::shm_unlink(s.c_str());
  n.sems.clear();
  n.shms.clear();
}

void detail::note_created_ipc_name(bool is_semaphore, const std::string& host_name) {
  static std::once_flag once;
  // Runs at the first created name of either kind, so a process that creates none installs no exit
  // handler. g_creator is set before the handler that compares against it is registered.
  std::call_once(once, [] {
    g_creator = getpid();
    remove_stale_ipc_names();
    kernel::at_process_end(at_process_end_remove);
  });
  Names& n = names();
  std::lock_guard<std::mutex> g(n.lock);
  (is_semaphore ? n.sems : n.shms).insert(host_name);
}

void register_semaphore() {
  kernel::register_driver("/dev/Semaphore", std::make_shared<SemaphoreDriver>());
}

}  // namespace sim::drivers
