// Semaphores served by the "/dev/Semaphore" driver.
// The root task hands these services to native programs through the service
// table.
#pragma once
#include <ndk/semaphore.h>
#include <ndk/time.h>

namespace root {

// Start-up: opens the semaphore driver and clears the named-semaphore table.
// 1 on success, 0 when the driver cannot be opened.
int init_semaphores();

int sem_init(ndk::sem_t* sem, int pshared, unsigned value);
int sem_destroy(ndk::sem_t* sem);
int sem_wait(ndk::sem_t* sem);
int sem_trywait(ndk::sem_t* sem);
int sem_timedwait(ndk::sem_t* sem, const ndk::timespec* abstime);
int sem_post(ndk::sem_t* sem);
// sem_open(name, oflag, mode, value): mode and value are read when given.
ndk::sem_t* sem_open(const char* name, int oflag, ...);
int sem_close(ndk::sem_t* sem);
int sem_unlink(const char* name);

}  // namespace root
