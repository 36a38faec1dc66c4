// The text engine's port over the host allocator and the root services.
#include "platform/TextEnginePort.h"

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/Memory.h"

namespace Aurel::Platform::Text {
namespace {

// Gives the text engine its memory, file access and logging by forwarding to the host allocator
// and the ndk::rt calls. Negative results from opening, seeking or a first read are folded into
// -1. One static instance serves the process, and installHostPort puts it in place only when no
// other port is there.
class HostTextPort final : public VornBase::MHostPort {
 public:
  // A zero-byte request becomes one byte, so the allocator is never asked for an empty block.
  void* HeapAlloc(uint32_t bytes) override { return Aurel::Platform::allocate(bytes ? bytes : 1); }
  void HeapFree(void* block) override { Aurel::Platform::release(block); }
  int32_t OpenForReading(const char* path) override {
    int fd = ndk::rt::open(path, ndk::NDK_O_RDONLY);
    return fd < 0 ? -1 : fd;
  }
  void Close(int32_t descriptor) override { ndk::rt::close(descriptor); }
  int32_t SeekSet(int32_t descriptor, int32_t offset) override {
    int r = ndk::rt::lseek(descriptor, offset, ndk::NDK_SEEK_SET);
    return r < 0 ? -1 : r;
  }
  int32_t SeekEnd(int32_t descriptor) override {
    int r = ndk::rt::lseek(descriptor, 0, ndk::NDK_SEEK_END);
    return r < 0 ? -1 : r;
  }
  int32_t Read(int32_t descriptor, void* buffer, int32_t count) override {
    // Fewer bytes only at the end of the file.
    int32_t total = 0;
    while (total < count) {
      int n = ndk::rt::read(descriptor, static_cast<uint8_t*>(buffer) + total, size_t(count - total));
      // Bytes already read win over an error: failing after 60 of 100 returns 60, and -1 means
      // nothing was read.
      if (n < 0) return total > 0 ? total : -1;
      if (n == 0) break;
      total += n;
    }
    return total;
  }
  void LogV(uint32_t level, const char* format, va_list args) override {
    ndk::rt::log_vprintf(level, format, args);
  }
};

HostTextPort g_port;

}  // namespace

VornBase::MHostPort* hostPort() { return &g_port; }

VornBase::MHostPort* installHostPort() {
  if (VornBase::HostPort::Installed() == nullptr) VornBase::HostPort::Install(&g_port);
  return VornBase::HostPort::Installed();
}

}  // namespace Aurel::Platform::Text
