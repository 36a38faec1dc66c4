// The text engine's contact with the program it runs in: memory, file
// reading and the log, through one small interface that the program installs
// at start-up. The base library and the rendering library use nothing else
// of the process. In the host the installed port is the host's allocator, the
// root task's file services and its log; the libraries' own tests and
// benchmarks install a plain C-library port of their test folder. While no
// port is installed, allocation fails, no file opens and log lines are
// dropped.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace VornBase {

class MHostPort {
 public:
  // Memory: a block of at least `bytes` bytes (also for 0), or null.
  virtual void* HeapAlloc(uint32_t bytes) = 0;
  // Gives back a block of HeapAlloc; null is ignored.
  virtual void HeapFree(void* block) = 0;

  // Read-only files by zero-terminated UTF-8 path. Descriptors are >= 0,
  // -1 on failure.
  virtual int32_t OpenForReading(const char* path) = 0;
  virtual void Close(int32_t descriptor) = 0;
  // Positions the descriptor; answers the new offset or -1.
  virtual int32_t SeekSet(int32_t descriptor, int32_t offset) = 0;
  virtual int32_t SeekEnd(int32_t descriptor) = 0;
  // Reads up to count bytes, fewer only at the end of the file; answers the
  // number read or -1.
  virtual int32_t Read(int32_t descriptor, void* buffer, int32_t count) = 0;

  // One log line at a level (0: always written), format and arguments as
  // printf takes them. The host's log decides what is written.
  virtual void LogV(uint32_t level, const char* format, va_list args) = 0;

 protected:
  ~MHostPort() = default;
};

namespace HostPort {

// Installs the port; answers the previous one. Install before the first
// allocation: a block must go back to the port that handed it out.
MHostPort* Install(MHostPort* port);
// The installed port, or null.
MHostPort* Installed();

// The engine's calls, through the installed port.
void* HeapAlloc(uint32_t bytes);
void HeapFree(void* block);
int32_t OpenForReading(const char* path);
void Close(int32_t descriptor);
int32_t SeekSet(int32_t descriptor, int32_t offset);
int32_t SeekEnd(int32_t descriptor);
int32_t Read(int32_t descriptor, void* buffer, int32_t count);
void Log(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace HostPort
}  // namespace VornBase
