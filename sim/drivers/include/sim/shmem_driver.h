// "/dev/shmem": System V style segments over POSIX shared memory. A
// segment is named by its key with the run's prefix (shmem_host_name), so
// another Linux process can ::shm_open and mmap the same segment.
// Test equipment: the root task's shared-memory services and the simulated
// peer run over it.
//
// Operations, words by CallArgs position:
//   9  get      in[0] key, in[1] size, out[0] the flags word (IPC_* bits
//               read from it), overwritten with the segment identifier
//   10 attach   in[0] identifier, in[1] flags (SHM_RDONLY, SHM_DMA),
//               out[0] the attached address
//   11 detach   in[0] address
//   12 control  in[0] identifier, in[1] command (IPC_STAT, IPC_RMID,
//               IPC_INFO), buf[0] the 40-byte shmid_ds (IPC_STAT fills it)
// Each call gives 0, or -1 with the handset's error number in the caller's
// last error (51 no such segment, 27 exists, 34 bad argument, 55 no memory).
// IPC_PRIVATE does not make a segment anonymous: it is named by its key like
// any other, so the peer process can attach what the host created.
#pragma once
#include <cstdint>
#include <string>

namespace sim::drivers {

void register_shmem();

// The POSIX name of the segment of `key`.
std::string shmem_host_name(int32_t key);

}  // namespace sim::drivers
