// Semaphore records and the "/dev/Semaphore" driver interface.
// Shared by the root task's semaphore services, the simulated driver and the
// host's bridges.
#pragma once
#include <cstdint>

namespace ndk {

// The first word holds the driver's semaphore handle.
struct sem_t {
  uint32_t handle;
};
static_assert(sizeof(sem_t) == 4);

constexpr unsigned NDK_SEMAPHORE_MAX_COUNT = 32;

// Operations of the semaphore driver.
enum DalSemaphoreOp : unsigned {
  SEM_IntInit = 9,
  SEM_IntDestroy = 10,
  SEM_IntWait = 11,
  SEM_IntTrywait = 12,
  SEM_IntTimedwait = 13,
  SEM_IntPost = 14,
  SEM_IntOpen = 15,
  SEM_IntClose = 16,
  SEM_IntUnlink = 17,
};

// Record passed with IntOpen.
struct sem_open_args {
  int32_t semflg;
  uint32_t mode;
  uint32_t value;
};
static_assert(sizeof(sem_open_args) == 12);

}  // namespace ndk
