// The image codecs' contact with the program they run in: the host
// allocator, the log and the standard error stream, through one small
// interface that the program installs at start-up. In the host the installed
// port is the host's allocator, the root task's log and the host's standard
// error; the library's tests, benchmarks and fuzz targets install a plain
// C-library port of its test folder. While no port is installed, allocation
// fails and text is dropped.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace imagecodec {

class HostPort {
 public:
  // A block of at least size bytes (also for 0), or null.
  virtual void* allocate(size_t size) = 0;
  // The block resized (moved if need be), or null with the block unchanged.
  virtual void* reallocate(void* block, size_t size) = 0;
  // Gives back a block of allocate or reallocate (never null).
  virtual void release(void* block) = 0;
  // One log line at a level, format and arguments as printf takes them.
  virtual void logv(unsigned level, const char* format, va_list args) = 0;
  // Writes finished text to the process's standard error stream.
  virtual void writeError(const char* text) = 0;

 protected:
  ~HostPort() = default;
};

namespace host {

// Installs the port; answers the previous one. Install before the first
// allocation: a block must go back to the port that handed it out.
HostPort* Install(HostPort* port);
// The installed port, or null.
HostPort* Installed();

// The codecs' calls, through the installed port.
void* Allocate(size_t size);
void* Reallocate(void* block, size_t size);
void Free(void* block);
// Log output at a level (level 2 lines are the codecs' step markers).
void LogPrintf(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The process's standard error stream.
void ErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ErrorPuts(const char* text);

}  // namespace host
}  // namespace imagecodec
