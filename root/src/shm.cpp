// Shared-memory segments over the "/dev/shmem" driver, and ftok.
#include "root/shm.h"

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

// The calling thread's "/dev/shmem" handle (slot 20), opened for threads
// the root task did not start.
int shmem_handle() {
  // An empty slot reads 0, so 0 means "not opened yet". The handle is kept per thread, and the
  // driver is opened at most once on a thread as long as that succeeds.
  uint32_t h = k::tls_get(ndk::IDX_THREAD_SHARED_MEM_FD);
  if (h != 0) return int(h);
  int fd = k::driver_open(ndk::DEV_SHMEM, 3, 0644);
  if (fd < 0) return -1;
  k::tls_set(ndk::IDX_THREAD_SHARED_MEM_FD, uint32_t(fd));
  return fd;
}

}  // namespace

int shmget(ndk::key_t key, size_t size, int flags) {
  // One word serves both directions: it holds the flags when the call starts and is read as the
  // segment id afterwards.
  uint32_t word = uint32_t(flags);
  k::CallArgs a;
  a.in[0] = uint32_t(key);
  a.in[1] = uint32_t(size);
  a.out[0] = &word;
  if (k::driver_call(shmem_handle(), ndk::SHMEM_GET, a) != 0) return -1;
  return int(word);
}

void* shmat(int id, const void* /*addr*/, int flags) {
  uint32_t address = 0;
  k::CallArgs a;
  a.in[0] = uint32_t(id);
  a.in[1] = uint32_t(flags);
  a.out[0] = &address;
  // Failure is the pointer value -1, not null, so callers must compare with that.
  if (k::driver_call(shmem_handle(), ndk::SHMEM_ATTACH, a) != 0) return reinterpret_cast<void*>(-1);
  return reinterpret_cast<void*>(uintptr_t(address));
}

int shmdt(const void* addr) {
  k::CallArgs a;
  a.in[0] = uint32_t(reinterpret_cast<uintptr_t>(addr));
  return k::driver_call(shmem_handle(), ndk::SHMEM_DETACH, a) != 0 ? -1 : 0;
}

int shmctl(int id, int cmd, ndk::shmid_ds* buf) {
  k::CallArgs a;
  a.in[0] = uint32_t(id);
  a.in[1] = uint32_t(cmd);
  // A null record is passed with length 0, for commands that need none.
  a.buf[0] = {buf, buf ? uint32_t(sizeof(ndk::shmid_ds)) : 0u, nullptr};
  return k::driver_call(shmem_handle(), ndk::SHMEM_CONTROL, a) != 0 ? -1 : 0;
}

// Hashes the path text without touching the file, wrapping at 32 bits. "ab" with 1 gives 97 * 12 +
// 98 + 1 = 1263; "aa" with 2 gives 1263 too, so keys are not unique. A null path yields proj_id
// alone.
ndk::key_t ftok(const char* path, int proj_id) {
  uint32_t h = 0;
  if (path)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) h = h * 12u + *p;
  return ndk::key_t(h + uint32_t(proj_id));
}

}  // namespace root
