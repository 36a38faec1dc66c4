// The few host services the codecs use: the host allocator, the log output
// and the standard error stream. They are kept behind this small interface so
// that the library stands alone; tests can inject allocation failures and
// capture the text written.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace imagecodec::host {

void* Allocate(size_t size);
void* Reallocate(void* block, size_t size);
void Free(void* block);

// Log output at a level (level 2 lines are the codecs' step markers).
void LogPrintf(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The process's standard error stream.
void ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ErrorPuts(const char* text);

// --- test hooks ---
// Fails the n-th allocation from now on (1 = the next); 0 disables.
void FailAllocationAfter(int n);
// Number of live host allocations (for leak checks).
long LiveAllocations();
// While a capture lives, error-stream text and log lines are recorded instead
// of written.
class OutputCapture {
 public:
  OutputCapture();
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  std::string errors;
  std::string logs;
};

}  // namespace imagecodec::host
