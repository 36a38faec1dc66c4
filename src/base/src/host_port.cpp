// Host services of the base library over the C and POSIX libraries.
#include "host_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace VornBase::HostPort {

namespace {
int32_t gOpenCount = 0;
}

void* HeapAlloc(uint32_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

void HeapFree(void* p) { std::free(p); }

int32_t OpenForReading(const char* path) {
  if (path == nullptr || *path == 0) return -1;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) ++gOpenCount;
  return fd;
}

void Close(int32_t descriptor) {
  if (descriptor < 0) return;
  ::close(descriptor);
  --gOpenCount;
}

int32_t SeekSet(int32_t descriptor, int32_t offset) {
  if (offset < 0) return -1;
  const off_t r = ::lseek(descriptor, off_t(offset), SEEK_SET);
  return r < 0 ? -1 : int32_t(r);
}

int32_t SeekEnd(int32_t descriptor) {
  const off_t r = ::lseek(descriptor, 0, SEEK_END);
  if (r < 0 || r > 0x7fffffff) return -1;
  return int32_t(r);
}

int32_t Read(int32_t descriptor, void* buffer, int32_t count) {
  if (count < 0) return -1;
  int32_t total = 0;
  // Deliver what the file has, like the handset's read: loop over short
  // reads of the host until end of file.
  while (total < count) {
    const ssize_t r = ::read(descriptor, static_cast<char*>(buffer) + total, size_t(count - total));
    if (r < 0) {
      if (errno == EINTR) continue;
      return total > 0 ? total : -1;
    }
    if (r == 0) break;
    total += int32_t(r);
  }
  return total;
}

int32_t OpenDescriptorCount() { return gOpenCount; }

}  // namespace VornBase::HostPort
