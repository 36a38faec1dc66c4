// The operating-system services the bridge layer uses, in one place.
//
// Every call goes through the host's runtime stubs over the root task's
// service table (ndk::rt); nothing else in the bridge or the multiplexer
// names them directly.
// Error numbers are the handset's (ndk/errno.h); lastError() is the
// calling thread's last error, the host's errno.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "ndk/errno.h"
#include "ndk/poll.h"
#include "ndk/pthread.h"
#include "ndk/semaphore.h"
#include "ndk/shm.h"
#include "ndk/time.h"
#include "ndk/vfs.h"
#include "util/Sync.h"

namespace halvern::sys {

int open(const char* path, int flags, unsigned mode = 0);
int close(int fd);
int read(int fd, void* buffer, size_t n);
int write(int fd, const void* buffer, size_t n);
int poll(ndk::pollfd* fds, unsigned n, int timeout);
int mkdir(const char* path, unsigned mode);
int mkfifo(const char* path, unsigned mode);
int unlink(const char* path);
// Whether PATH exists and is a FIFO.
bool isFifo(const char* path);
// Sets O_NONBLOCK on an open descriptor; 0 or -1.
int setNonBlocking(int fd);
int lastError();

// Threads and condition variables of the root task. These return the
// service's error code (0 on success), not the last error. A condition
// wait and a join work only on threads the root task started.
int threadAttrInit(ndk::pthread_attr_t* attr);
int threadAttrSetStack(ndk::pthread_attr_t* attr, void* stack, size_t size);
int threadAttrDestroy(ndk::pthread_attr_t* attr);
int threadCreate(ndk::pthread_t* thread, const ndk::pthread_attr_t* attr, void* (*start)(void*), void* arg);
int threadJoin(ndk::pthread_t thread);
int condInit(ndk::pthread_cond_t* cond);
int condDestroy(ndk::pthread_cond_t* cond);
int condSignal(ndk::pthread_cond_t* cond);
int condBroadcast(ndk::pthread_cond_t* cond);
// Waits at most ms (a duration from now) with the mutex held by the caller.
int condWaitFor(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* mutex, int ms);

int getpid();
int schedYield();
void sleepMicros(uint32_t us);
uint32_t getticks();
uint32_t ticksPerSecond();

ndk::sem_t* semOpen(const char* name, int oflag, unsigned mode, unsigned value);
int semTrywait(ndk::sem_t* sem);
int semPost(ndk::sem_t* sem);
int semClose(ndk::sem_t* sem);
int semUnlink(const char* name);

int shmget(ndk::key_t key, size_t size, int flags);
void* shmat(int id);  // null on failure (either failure value of the service)
int shmdt(const void* addr);
int shmRemove(int id);
ndk::key_t ftok(const char* path, int proj);

void log(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void vlog(unsigned level, const char* format, va_list args);

}  // namespace halvern::sys

// The bridge layer's fatal report and log level (util/Sync.h).
namespace halvern::sys {
[[noreturn]] inline void crash(const char* file, int line, const char* function) {
  corlay::crash(file, line, function);
}
inline void setLogLevel(unsigned level) { corlay::setLogLevel(level); }
inline unsigned getLogLevel() { return corlay::getLogLevel(); }
}  // namespace halvern::sys
