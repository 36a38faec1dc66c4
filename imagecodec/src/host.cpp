#include "imagecodec/host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace imagecodec::host {
namespace {
std::atomic<int> g_failCountdown{0};
std::atomic<long> g_live{0};
OutputCapture* g_capture = nullptr;

bool ShouldFail() {
  int n = g_failCountdown.load();
  if (n <= 0) return false;
  g_failCountdown.store(n - 1);
  return n == 1;
}
}  // namespace

void* Allocate(size_t size) {
  if (ShouldFail()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++g_live;
  return p;
}

void* Reallocate(void* block, size_t size) {
  if (!block) return Allocate(size);
  if (ShouldFail()) return nullptr;
  return std::realloc(block, size ? size : 1);
}

void Free(void* block) {
  if (!block) return;
  --g_live;
  std::free(block);
}

void FailAllocationAfter(int n) { g_failCountdown.store(n); }
long LiveAllocations() { return g_live.load(); }

OutputCapture::OutputCapture() { g_capture = this; }
OutputCapture::~OutputCapture() { g_capture = nullptr; }

void LogPrintf(unsigned level, const char* format, ...) {
  // The codecs' log lines are debug markers: only a capture records them.
  if (!g_capture) return;
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_capture->logs += line;
}

void ErrorPrintf(const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  ErrorPuts(text);
}

void ErrorPuts(const char* text) {
  if (g_capture) {
    g_capture->errors += text;
    return;
  }
  std::fputs(text, stderr);
}

}  // namespace imagecodec::host
