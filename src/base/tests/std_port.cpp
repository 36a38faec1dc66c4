// The C-library port of the text engine's tests.
#include "std_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace VornBaseTest {
namespace {

std::atomic<int32_t> gOpen{0};
std::atomic<int32_t> gLive{0};
// Number of allocations left until the failing one: 0 is off, and 3 lets two allocations through
// and fails the third.
std::atomic<int32_t> gFailCountdown{0};
LogCapture* gCapture = nullptr;

// Each call takes one step off the countdown. compare_exchange_weak reloads n when another thread
// changed the value first, so only the caller that moves it from 1 to 0 leaves the loop with n ==
// 1 and fails. The countdown then rests at 0 and later allocations go through again.
bool ShouldFail() {
  int32_t n = gFailCountdown.load();
  while (n > 0 && !gFailCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

class TStdPort final : public VornBase::MHostPort {
 public:
  void* HeapAlloc(uint32_t bytes) override {
    if (ShouldFail()) return nullptr;
    // malloc(0) may return null, which here would look like a failed allocation, so an empty
    // request takes one byte.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p != nullptr) ++gLive;
    return p;
  }

  void HeapFree(void* block) override {
    if (block == nullptr) return;
    --gLive;
    std::free(block);
  }

  int32_t OpenForReading(const char* path) override {
    int fd;
    do {
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) ++gOpen;
    return fd;
  }

  void Close(int32_t descriptor) override {
    ::close(descriptor);
    --gOpen;
  }

  int32_t SeekSet(int32_t descriptor, int32_t offset) override {
    const off_t r = ::lseek(descriptor, off_t(offset), SEEK_SET);
    return r < 0 ? -1 : int32_t(r);
  }

  int32_t SeekEnd(int32_t descriptor) override {
    const off_t r = ::lseek(descriptor, 0, SEEK_END);
    // A larger offset does not fit the int32_t result, so it is reported as a failure instead of
    // being cut.
    if (r < 0 || r > 0x7fffffff) return -1;
    return int32_t(r);
  }

  int32_t Read(int32_t descriptor, void* buffer, int32_t count) override {
    int32_t total = 0;
    // Deliver what the file has, like the handset's read: loop over short
    // reads until the end of the file.
    while (total < count) {
      const ssize_t r = ::read(descriptor, static_cast<char*>(buffer) + total, size_t(count - total));
      if (r < 0) {
        if (errno == EINTR) continue;
        // Bytes that arrived before the error are still delivered; -1 means that nothing was read.
        return total > 0 ? total : -1;
      }
      if (r == 0) break;
      total += int32_t(r);
    }
    return total;
  }

  void LogV(uint32_t level, const char* format, va_list args) override {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    if (gCapture != nullptr) {
      gCapture->lines.push_back({level, line});
      return;
    }
    std::fputs(line, stderr);
  }
};

TStdPort gStdPort;

// Installed ahead of ordinary static constructors, so that anything a test
// program builds at load time already allocates through the port.
struct TInstaller {
  TInstaller() { VornBase::HostPort::Install(&gStdPort); }
};
__attribute__((init_priority(101))) TInstaller gInstaller;

}  // namespace

VornBase::MHostPort* StdPort() { return &gStdPort; }
int32_t OpenDescriptorCount() { return gOpen.load(); }
int32_t LiveBlockCount() { return gLive.load(); }
void FailAllocationAfter(int32_t n) { gFailCountdown.store(n); }

// Captures do not nest: the newest one receives the lines, and destroying one sends logging back
// to standard error.
LogCapture::LogCapture() { gCapture = this; }
LogCapture::~LogCapture() { gCapture = nullptr; }

}  // namespace VornBaseTest
