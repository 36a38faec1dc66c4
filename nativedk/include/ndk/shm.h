// System V style shared-memory records and flags.
// Shared by the root task's shared-memory services, the simulated driver and
// the host's runtime.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ndk {

using key_t = int32_t;

// The values are not Linux's, where IPC_CREAT is 0x200 and IPC_RMID is 0, so the two sets of
// constants cannot be interchanged.
constexpr int NDK_IPC_CREAT = 0x1000;
constexpr int NDK_IPC_EXCL = 0x2000;
constexpr int NDK_IPC_RDONLY = 0x4000;
constexpr int NDK_IPC_STAT = 0x8000;
constexpr int NDK_IPC_RMID = 0x10000;
constexpr int NDK_IPC_INFO = 0x20000;
// Non-zero, unlike Linux's IPC_PRIVATE, so a key of 0 does not equal it.
constexpr int NDK_IPC_PRIVATE = 0x40000;
constexpr int NDK_SHM_DMA = 0x100;
// Same bit as NDK_IPC_RDONLY; the two must change together.
constexpr int NDK_SHM_RDONLY = 0x4000;

struct ipc_perm {
  uint16_t uid;
  uint16_t gid;
  uint16_t cuid;
  uint16_t cgid;
  uint16_t mode;
  // Rounds five 16-bit fields, 10 bytes, up to the asserted 12.
  uint16_t pad_;
};
static_assert(sizeof(ipc_perm) == 12);
static_assert(offsetof(ipc_perm, mode) == 8);

struct shmid_ds {
  ipc_perm shm_perm;
  uint32_t shm_segsz;
  uint32_t shm_lpid;
  uint32_t shm_cpid;
  uint16_t shm_nattch;
  // Names the two bytes at offset 26 that align shm_atime to 28.
  uint16_t pad_;
  uint32_t shm_atime;
  uint32_t shm_dtime;
  uint32_t shm_ctime;
};
// 12 + 3*4 + 2*2 + 3*4 = 40, with no hidden padding.
static_assert(sizeof(shmid_ds) == 40);
static_assert(offsetof(shmid_ds, shm_segsz) == 12 && offsetof(shmid_ds, shm_lpid) == 16);
static_assert(offsetof(shmid_ds, shm_cpid) == 20 && offsetof(shmid_ds, shm_nattch) == 24);
static_assert(offsetof(shmid_ds, shm_atime) == 28 && offsetof(shmid_ds, shm_dtime) == 32);
static_assert(offsetof(shmid_ds, shm_ctime) == 36);

// "/dev/shmem" operations.
enum ShmemOp : unsigned { SHMEM_GET = 9, SHMEM_ATTACH = 10, SHMEM_DETACH = 11, SHMEM_CONTROL = 12 };

}  // namespace ndk
