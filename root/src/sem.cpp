// Semaphores over the "/dev/Semaphore" driver. The root task keeps only the
// table of named-semaphore handles; the semaphores live in the driver.
#include "root/sem.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/vfs.h"
#include "root/log.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

constexpr int kOpenCreate = ndk::NDK_O_CREAT;

struct SemHandleEntry {
  ndk::sem_t handle;  // first word: what every operation reads
  uint32_t used;
};
static_assert(sizeof(SemHandleEntry) == 8);

SemHandleEntry semHandleTable[ndk::NDK_SEMAPHORE_MAX_COUNT];
// Opens of each entry not yet closed: an entry stays in use, and keeps its
// handle, until its last holder closes it.
unsigned semOpenCount[ndk::NDK_SEMAPHORE_MAX_COUNT];
// Two threads opening named semaphores together must not take one entry.
std::mutex semTableLock;
int sem_fd = -1;

// Runs a semaphore operation on `handle`: the driver's status, or -1 when
// the call fails.
int handle_op(uint32_t op, const ndk::sem_t* sem) {
  if (!sem) {
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  k::CallArgs a;
  uint32_t status = 0;
  a.in[0] = sem->handle;
  a.out[0] = &status;
  if (k::driver_call(sem_fd, op, a) != 0) return -1;
  return int(status);
}

// The table has no entry for another semaphore.
ndk::sem_t* no_entry() {
  log_print(1, "sem_open - Run out of handle entries");
  setlasterr(ndk::NDK_EMFILE);
  return nullptr;
}

}  // namespace

int init_semaphores() {
  log_print(2, "Initializing semaphores");
  sem_fd = k::driver_open(ndk::DEV_SEMAPHORE, 0, 0);
  if (sem_fd == -1) {
    log_print(0, "Error initializing semapore DAL from root");
    return 0;
  }
  std::lock_guard<std::mutex> g(semTableLock);
  memset(semHandleTable, 0, sizeof semHandleTable);
  memset(semOpenCount, 0, sizeof semOpenCount);
  return 1;
}

int sem_init(ndk::sem_t* sem, int /*pshared*/, unsigned value) {
  if (!sem) {
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  k::CallArgs a;
  uint32_t status = 0;
  a.in[0] = value;
  a.out[0] = &sem->handle;
  a.out[1] = &status;
  if (k::driver_call(sem_fd, ndk::SEM_IntInit, a) != 0) return -1;
  return int(status);
}

int sem_destroy(ndk::sem_t* sem) { return handle_op(ndk::SEM_IntDestroy, sem); }
int sem_wait(ndk::sem_t* sem) { return handle_op(ndk::SEM_IntWait, sem); }
int sem_trywait(ndk::sem_t* sem) { return handle_op(ndk::SEM_IntTrywait, sem); }
int sem_post(ndk::sem_t* sem) { return handle_op(ndk::SEM_IntPost, sem); }

int sem_timedwait(ndk::sem_t* sem, const ndk::timespec* abstime) {
  if (!sem || !abstime || abstime->tv_nsec < 0 || abstime->tv_nsec > 999999999) {
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  // The deadline in milliseconds needs 64 bits: an absolute UTC time in
  // seconds times 1000 does not fit in 32. The driver reads it as an
  // absolute time on the UTC millisecond clock.
  uint64_t ms = uint64_t(abstime->tv_sec) * 1000u + uint64_t(abstime->tv_nsec) / 1000000u;
  uint32_t words[2] = {uint32_t(ms), uint32_t(ms >> 32)};
  k::CallArgs a;
  uint32_t status = 0;
  a.in[0] = sem->handle;
  a.buf[0] = {words, sizeof words, nullptr};
  a.out[0] = &status;
  if (k::driver_call(sem_fd, ndk::SEM_IntTimedwait, a) != 0) {
    log_print(1, "Timed wait DAL call failed");
    return -1;
  }
  return int(status);
}

ndk::sem_t* sem_open(const char* name, int oflag, ...) {
  if (!name) {
    setlasterr(ndk::NDK_EINVAL);
    return nullptr;
  }
  ndk::sem_open_args rec{oflag, 0, 0};
  if (oflag & kOpenCreate) {
    va_list ap;
    va_start(ap, oflag);
    rec.mode = va_arg(ap, unsigned);
    rec.value = va_arg(ap, unsigned);
    va_end(ap);
  }
  // The table is held from before the driver's open until the entry is
  // taken: with no entry free, the open must not create the semaphore (a
  // failed open leaves no name behind), so it only opens one that exists,
  // whose entry may be here already; an exclusive creation always needs a
  // new entry.
  std::lock_guard<std::mutex> g(semTableLock);
  bool full = true;
  for (unsigned i = 0; i < ndk::NDK_SEMAPHORE_MAX_COUNT && full; ++i) full = semHandleTable[i].used != 0;
  if (full) {
    if ((oflag & kOpenCreate) && (oflag & ndk::NDK_O_EXCL)) return no_entry();
    rec.semflg = oflag & ~(kOpenCreate | ndk::NDK_O_EXCL);
  }
  uint32_t handle = 0, refused = 0;
  k::CallArgs a;
  a.buf[0] = {const_cast<char*>(name), uint32_t(strlen(name) + 1), nullptr};
  a.buf[1] = {&rec, sizeof rec, nullptr};
  a.out[0] = &handle;
  a.out[1] = &refused;
  if (k::driver_call(sem_fd, ndk::SEM_IntOpen, a) != 0) {
    log_print(1, "Error calling sem_open DAL");
    setlasterr(ndk::NDK_ENOSPC);
    return nullptr;
  }
  if (int32_t(refused) == -1) {
    // A name that does not exist cannot be opened without an entry.
    if (full && getlasterr() == ndk::NDK_ENOENT && (oflag & kOpenCreate)) return no_entry();
    return nullptr;  // the driver set the last error
  }

  for (unsigned i = 0; i < ndk::NDK_SEMAPHORE_MAX_COUNT; ++i)
    if (semHandleTable[i].used && semHandleTable[i].handle.handle == handle) {
      ++semOpenCount[i];
      return &semHandleTable[i].handle;
    }
  for (unsigned i = 0; i < ndk::NDK_SEMAPHORE_MAX_COUNT; ++i)
    if (!semHandleTable[i].used) {
      semHandleTable[i].used = 1;
      semHandleTable[i].handle.handle = handle;
      semOpenCount[i] = 1;
      return &semHandleTable[i].handle;
    }
  // No entry for a semaphore that existed already: give the driver's open
  // back (the name stays, as it was before).
  k::CallArgs c;
  uint32_t status = 0;
  c.in[0] = handle;
  c.out[0] = &status;
  k::driver_call(sem_fd, ndk::SEM_IntClose, c);
  return no_entry();
}

int sem_close(ndk::sem_t* sem) {
  if (!sem) {
    log_print(1, "sem_close - Bad semid");
    setlasterr(ndk::NDK_ENOSPC);
    return -1;
  }
  const uint32_t handle = sem->handle;
  k::CallArgs a;
  uint32_t status = 0;
  a.in[0] = handle;
  a.out[0] = &status;
  if (k::driver_call(sem_fd, ndk::SEM_IntClose, a) != 0) {
    log_print(1, "Error calling sem_close DAL");
    setlasterr(ndk::NDK_ENOSPC);
    return -1;
  }
  if (status != 0) return int(status);
  std::lock_guard<std::mutex> g(semTableLock);
  bool last = false;
  for (unsigned i = 0; i < ndk::NDK_SEMAPHORE_MAX_COUNT; ++i)
    if (semHandleTable[i].used && semHandleTable[i].handle.handle == handle && semOpenCount[i] > 0)
      last = --semOpenCount[i] == 0 || last;
  if (last)
    for (unsigned i = 0; i < ndk::NDK_SEMAPHORE_MAX_COUNT; ++i)
      if (semHandleTable[i].handle.handle == handle) {
        semHandleTable[i].used = 0;  // the handle word stays
        semOpenCount[i] = 0;
      }
  return 0;
}

int sem_unlink(const char* name) {
  if (!name) {
    setlasterr(ndk::NDK_EINVAL);
    return -1;
  }
  uint32_t handle = 0, status = 0;
  k::CallArgs a;
  a.buf[0] = {const_cast<char*>(name), uint32_t(strlen(name) + 1), nullptr};
  a.out[0] = &handle;
  a.out[1] = &status;
  if (k::driver_call(sem_fd, ndk::SEM_IntUnlink, a) != 0) {
    log_print(1, "Error calling sem_unlink DAL");
    setlasterr(ndk::NDK_ENOSPC);
    return -1;
  }
  // The name is gone, but holders keep their semaphore until they close
  // it, so their table entries stay in use: freeing them here would let a
  // later sem_open overwrite the handle under a holder.
  return status != 0 ? int(status) : 0;
}

}  // namespace root
