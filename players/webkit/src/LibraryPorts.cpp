// The host's ports of the text engine and the image codecs: memory from the
// host's front end (with its out-of-memory retry), files and the log through
// the root task's services, standard error as the host's runtime has it.
#include "webkit/LibraryPorts.h"

#include "imagecodec/host.h"
#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/Memory.h"
#include "vornbase/port.h"

namespace Aurel::Runtime {

namespace {

class TextEnginePort final : public VornBase::MHostPort {
 public:
  void* HeapAlloc(uint32_t bytes) override { return Platform::allocate(bytes == 0 ? 1 : bytes); }
  void HeapFree(void* block) override { Platform::release(block); }

  int32_t OpenForReading(const char* path) override {
    const int fd = ndk::rt::open(path, ndk::NDK_O_RDONLY);
    return fd < 0 ? -1 : fd;
  }
  void Close(int32_t descriptor) override { ndk::rt::close(descriptor); }

  int32_t SeekSet(int32_t descriptor, int32_t offset) override {
    const int r = ndk::rt::lseek(descriptor, offset, ndk::NDK_SEEK_SET);
    return r < 0 ? -1 : r;
  }
  int32_t SeekEnd(int32_t descriptor) override {
    const int r = ndk::rt::lseek(descriptor, 0, ndk::NDK_SEEK_END);
    return r < 0 ? -1 : r;
  }

  int32_t Read(int32_t descriptor, void* buffer, int32_t count) override {
    // Short reads are looped over until the end of the file.
    int32_t total = 0;
    while (total < count) {
      const int r = ndk::rt::read(descriptor, static_cast<char*>(buffer) + total, size_t(count - total));
      if (r < 0) return total > 0 ? total : -1;
      if (r == 0) break;
      total += r;
    }
    return total;
  }

  void LogV(uint32_t level, const char* format, va_list args) override { ndk::rt::log_vprintf(level, format, args); }
};

class CodecPort final : public imagecodec::HostPort {
 public:
  void* allocate(size_t size) override { return Platform::allocate(size ? size : 1); }
  void* reallocate(void* block, size_t size) override { return Platform::reallocate(block, size ? size : 1); }
  void release(void* block) override { Platform::release(block); }
  void logv(unsigned level, const char* format, va_list args) override { ndk::rt::log_vprintf(level, format, args); }
  void writeError(const char* text) override { ndk::rt::fputs(text, ndk::rt::stderr_stream()); }
};

// Constant-initialised: nothing runs before the start-up list.
TextEnginePort gTextEnginePort;
CodecPort gCodecPort;

}  // namespace

void installLibraryPorts() {
  VornBase::HostPort::Install(&gTextEnginePort);
  imagecodec::host::Install(&gCodecPort);
}

}  // namespace Aurel::Runtime
