// Shared-memory segments served by the "/dev/shmem" driver, and ftok.
// The root task hands these services to native programs through the service
// table.
#pragma once
#include <cstddef>
#include <ndk/shm.h>

namespace root {

int shmget(ndk::key_t key, size_t size, int flags);
// The attached address, or the all-ones address ((void*)-1) on failure.
void* shmat(int id, const void* addr, int flags);
int shmdt(const void* addr);
int shmctl(int id, int cmd, ndk::shmid_ds* buf);
ndk::key_t ftok(const char* path, int proj_id);

}  // namespace root
