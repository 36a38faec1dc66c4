// The bridge layer's services over the runtime stubs.
#include "bridge/host_services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "nativedk/runtime.h"
#include "ndk/stat.h"

namespace halvern::sys {

// Arguments and result pass straight through; after a failure the reason is read with lastError.
int open(const char* path, int flags, unsigned mode) { return ndk::rt::open(path, flags, mode); }
int close(int fd) { return ndk::rt::close(fd); }
int read(int fd, void* buffer, size_t n) { return ndk::rt::read(fd, buffer, n); }
int write(int fd, const void* buffer, size_t n) { return ndk::rt::write(fd, buffer, n); }
int poll(ndk::pollfd* fds, unsigned n, int timeout) { return ndk::rt::poll(fds, n, timeout); }
int mkdir(const char* path, unsigned mode) { return ndk::rt::mkdir(path, mode); }
int mkfifo(const char* path, unsigned mode) { return ndk::rt::mkfifo(path, mode); }
int unlink(const char* path) { return ndk::rt::unlink(path); }
// A path that cannot be examined also gives false. The mask strips the permission bits, leaving
// the file type to compare.
bool isFifo(const char* path) {
  ndk::stat st{};
  return ndk::rt::stat(path, &st) == 0 && (st.st_mode & ndk::NDK_S_IFMT) == ndk::NDK_S_IFIFO;
}
// Reads the current flags and adds one bit, so the others survive the F_SETFL call.
int setNonBlocking(int fd) {
  ndk::flock word{};
  int flags = ndk::rt::fcntl(fd, ndk::NDK_F_GETFL, &word);
  if (flags < 0) return -1;
  uint32_t want = uint32_t(flags) | uint32_t(ndk::NDK_O_NONBLOCK);
  static_assert(sizeof(ndk::flock) >= 4);
  // This fcntl takes its argument by pointer, so the flag word travels in the first 4 bytes of the
  // flock structure; the assertion above guards that size.
  __builtin_memcpy(&word, &want, 4);
  return ndk::rt::fcntl(fd, ndk::NDK_F_SETFL, &word) < 0 ? -1 : 0;
}
// Call it right after the failure, before another service call can replace the value.
int lastError() { return ndk::rt::get_errno(); }

int threadAttrInit(ndk::pthread_attr_t* attr) { return ndk::rt::pthread_attr_init(attr); }
int threadAttrSetStack(ndk::pthread_attr_t* attr, void* stack, size_t size) {
  return ndk::rt::pthread_attr_setstack(attr, stack, size);
}
int threadAttrDestroy(ndk::pthread_attr_t* attr) { return ndk::rt::pthread_attr_destroy(attr); }
int threadCreate(ndk::pthread_t* thread, const ndk::pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  return ndk::rt::pthread_create(thread, attr, start, arg);
}
// The thread's return value is dropped.
int threadJoin(ndk::pthread_t thread) { return ndk::rt::pthread_join(thread, nullptr); }
int condInit(ndk::pthread_cond_t* cond) { return ndk::rt::pthread_cond_init(cond, nullptr); }
int condDestroy(ndk::pthread_cond_t* cond) { return ndk::rt::pthread_cond_destroy(cond); }
int condSignal(ndk::pthread_cond_t* cond) { return ndk::rt::pthread_cond_signal(cond); }
int condBroadcast(ndk::pthread_cond_t* cond) { return ndk::rt::pthread_cond_broadcast(cond); }
// Takes a duration, not a deadline: no clock time is added. 2500 ms becomes 2 s and 500000000 ns,
// and a negative value becomes zero. The caller must hold the mutex.
int condWaitFor(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* mutex, int ms) {
  if (ms < 0) ms = 0;
  ndk::timespec span{};
  span.tv_sec = uint32_t(ms / 1000);
  span.tv_nsec = (ms % 1000) * 1000000;
  return ndk::rt::pthread_cond_timedwait(cond, mutex, &span);
}

int getpid() { return ndk::rt::getpid(); }
int schedYield() { return ndk::rt::sched_yield(); }
void sleepMicros(uint32_t us) { ndk::rt::usleep(us); }
// Intervals should be taken by unsigned 32-bit subtraction, which stays right across a wrap: 5 -
// 0xFFFFFFFB gives 10. Divide by ticksPerSecond for seconds.
uint32_t getticks() { return ndk::rt::getticks(); }
uint32_t ticksPerSecond() { return ndk::rt::gettickspersecond(); }

ndk::sem_t* semOpen(const char* name, int oflag, unsigned mode, unsigned value) {
  return ndk::rt::sem_open(name, oflag, mode, value);
}
int semTrywait(ndk::sem_t* sem) { return ndk::rt::sem_trywait(sem); }
int semPost(ndk::sem_t* sem) { return ndk::rt::sem_post(sem); }
int semClose(ndk::sem_t* sem) { return ndk::rt::sem_close(sem); }
int semUnlink(const char* name) { return ndk::rt::sem_unlink(name); }

int shmget(ndk::key_t key, size_t size, int flags) { return ndk::rt::shmget(key, size, flags); }
// Turns the -1 failure address into null, so callers need only a null test. The system picks the
// address.
void* shmat(int id) {
  void* p = ndk::rt::shmat(id, nullptr, 0);
  return p == reinterpret_cast<void*>(-1) ? nullptr : p;
}
int shmdt(const void* addr) { return ndk::rt::shmdt(addr); }
// Removal goes by segment id and is separate from shmdt, which takes the attached address.
int shmRemove(int id) {
  ndk::shmid_ds ds{};
  return ndk::rt::shmctl(id, ndk::NDK_IPC_RMID, &ds);
}
ndk::key_t ftok(const char* path, int proj) { return ndk::rt::ftok(path, proj); }

void vlog(unsigned level, const char* format, va_list args) { ndk::rt::log_vprintf(level, format, args); }
// Goes to the same runtime call as vlog, which is there for callers that already hold a va_list.
void log(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ndk::rt::log_vprintf(level, format, args);
  va_end(args);
}

}  // namespace halvern::sys
