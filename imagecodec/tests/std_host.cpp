// The C-library port of the image codecs' tests.
#include "std_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace imagecodec::testhost {
namespace {
// 0 means no failure is planned; n > 0 makes the n-th allocation or reallocation from now fail.
std::atomic<int> g_failCountdown{0};
std::atomic<long> g_live{0};
OutputCapture* g_capture = nullptr;

// Counts down once per call and is true only for the call that takes the count from 1 to 0. With
// 3, two calls pass, the third fails and later ones pass again. A failed exchange reloads n, so
// concurrent calls each take their own step.
bool ShouldFail() {
  int n = g_failCountdown.load();
  while (n > 0 && !g_failCountdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

class StdHostPort final : public HostPort {
 public:
  void* allocate(size_t size) override {
    if (ShouldFail()) return nullptr;
    // Asking for at least one byte keeps a null result meaning failure.
    void* p = std::malloc(size ? size : 1);
    if (p) ++g_live;
    return p;
  }
  void* reallocate(void* block, size_t size) override {
    // The old block stays valid and counted.
    if (ShouldFail()) return nullptr;
    return std::realloc(block, size ? size : 1);
  }
  void release(void* block) override {
    --g_live;
    std::free(block);
  }
  void logv(unsigned, const char* format, va_list args) override {
    // The codecs' log lines are step markers: only a capture records them.
    if (!g_capture) return;
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    g_capture->logs += line;
  }
  void writeError(const char* text) override {
    if (g_capture) {
      g_capture->errors += text;
      return;
    }
    std::fputs(text, stderr);
  }
};

StdHostPort g_port;

// Installed ahead of ordinary static constructors.
struct Installer {
  Installer() { host::Install(&g_port); }
};
__attribute__((init_priority(101))) Installer g_installer;
}  // namespace

HostPort* StdHost() { return &g_port; }
void FailAllocationAfter(int n) { g_failCountdown.store(n); }
long LiveAllocations() { return g_live.load(); }

// Only one capture can be active at a time, because its end clears the shared pointer.
OutputCapture::OutputCapture() { g_capture = this; }
OutputCapture::~OutputCapture() { g_capture = nullptr; }

}  // namespace imagecodec::testhost
