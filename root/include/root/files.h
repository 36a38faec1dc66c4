// File and directory services over the "/dev/fs0" driver.
// The root task hands these services to native programs through the service
// table.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ndk/dirent.h>
#include <ndk/poll.h>
#include <ndk/stat.h>
#include <ndk/time.h>

namespace root {

// Start-up: opens "/dev/fs0" into vfs_fd. 1 on success, 0 on failure (logged).
int init_file_system();

int open2(const char* path, int flags, va_list args);
int open(const char* path, int flags, ...);
int close(int fd);
int read(int fd, void* buf, size_t n);
int write(int fd, const void* buf, size_t n);
int mkdir(const char* path, unsigned mode);
int mkfifo(const char* path, unsigned mode);
int rmdir(const char* path);
int unlink(const char* path);
int lseek(int fd, int offset, int whence);
int _rename(const char* oldpath, const char* newpath);
int dup(int fd);
int dup2(int fd, int fd2);
int fsync(int fd);
int ftruncate(int fd, int length);
int fstat(int fd, ndk::stat* st);
int stat(const char* path, ndk::stat* st);
int lstat(const char* path, ndk::stat* st);
int readlink(const char* path, char* buf, size_t size);
int posix_fadvise(int fd, int offset, int len, int advice);
int poll(ndk::pollfd* fds, unsigned nfds, int timeout);
int getdents(int fd, ndk::dirent* buf, unsigned count);
int ioctl(int fd, int request, const void* in, size_t inlen, void* out, size_t* outlen);
int utimes(const char* path, const ndk::timeval times[2]);
int fcntl(int fd, int cmd, ndk::flock* lock);
int isatty(int fd);
int ismount(const char* path, ndk::timespec* ts);

ndk::DIR* opendir(const char* path);
ndk::dirent* readdir(ndk::DIR* dir);
void rewinddir(ndk::DIR* dir);
int closedir(ndk::DIR* dir);
char* getcwd(char* buf, size_t size);
int access(const char* path, int mode);
char* strdup(const char* s);

}  // namespace root
