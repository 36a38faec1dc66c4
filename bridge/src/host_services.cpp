// The bridge layer's services over the root task.
#include "bridge/host_services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "ndk/stat.h"
#include "root/files.h"
#include "root/log.h"
#include "root/pthread.h"
#include "root/sem.h"
#include "root/shm.h"
#include "root/time.h"

namespace halvern::sys {

int open(const char* path, int flags, unsigned mode) { return root::open(path, flags, mode); }
int close(int fd) { return root::close(fd); }
int read(int fd, void* buffer, size_t n) { return root::read(fd, buffer, n); }
int write(int fd, const void* buffer, size_t n) { return root::write(fd, buffer, n); }
int poll(ndk::pollfd* fds, unsigned n, int timeout) { return root::poll(fds, n, timeout); }
int mkdir(const char* path, unsigned mode) { return root::mkdir(path, mode); }
int mkfifo(const char* path, unsigned mode) { return root::mkfifo(path, mode); }
int unlink(const char* path) { return root::unlink(path); }
bool isFifo(const char* path) {
  ndk::stat st{};
  return root::stat(path, &st) == 0 && (st.st_mode & ndk::NDK_S_IFMT) == ndk::NDK_S_IFIFO;
}
int setNonBlocking(int fd) {
  ndk::flock word{};
  int flags = root::fcntl(fd, ndk::NDK_F_GETFL, &word);
  if (flags < 0) return -1;
  uint32_t want = uint32_t(flags) | uint32_t(ndk::NDK_O_NONBLOCK);
  static_assert(sizeof(ndk::flock) >= 4);
  __builtin_memcpy(&word, &want, 4);
  return root::fcntl(fd, ndk::NDK_F_SETFL, &word) < 0 ? -1 : 0;
}
int lastError() { return root::getlasterr(); }

int getpid() { return root::getpid(); }
int schedYield() { return root::sched_yield(); }
void sleepMicros(uint32_t us) { root::usleep(us); }
uint32_t getticks() { return root::getticks(); }
uint32_t ticksPerSecond() { return root::gettickspersecond(); }

ndk::sem_t* semOpen(const char* name, int oflag, unsigned mode, unsigned value) {
  return root::sem_open(name, oflag, mode, value);
}
int semTrywait(ndk::sem_t* sem) { return root::sem_trywait(sem); }
int semPost(ndk::sem_t* sem) { return root::sem_post(sem); }
int semClose(ndk::sem_t* sem) { return root::sem_close(sem); }
int semUnlink(const char* name) { return root::sem_unlink(name); }

int shmget(ndk::key_t key, size_t size, int flags) { return root::shmget(key, size, flags); }
void* shmat(int id) {
  void* p = root::shmat(id, nullptr, 0);
  return p == reinterpret_cast<void*>(-1) ? nullptr : p;
}
int shmdt(const void* addr) { return root::shmdt(addr); }
int shmRemove(int id) {
  ndk::shmid_ds ds{};
  return root::shmctl(id, ndk::NDK_IPC_RMID, &ds);
}
ndk::key_t ftok(const char* path, int proj) { return root::ftok(path, proj); }

void vlog(unsigned level, const char* format, va_list args) { root::log_vprintf(level, format, args); }
void log(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  root::log_vprintf(level, format, args);
  va_end(args);
}

namespace {
std::atomic<unsigned> g_log_level{0};
}

void crash(const char* file, int line, const char* function) {
  log(0, "CORLAY Crashed @ %s, %d, %s\n", file, line, function);
  std::fflush(nullptr);
  std::_Exit(255);
}
void setLogLevel(unsigned level) {
  g_log_level = level;
  log(0, "Log level set to %d", int(level));
}
unsigned getLogLevel() { return g_log_level; }

}  // namespace halvern::sys
