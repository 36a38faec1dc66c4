// The installed port and the engine's calls through it.
#include "vornbase/port.h"

namespace VornBase::HostPort {

namespace {
// Installed once by the program's start-up, before the engine runs.
MHostPort* gPort = nullptr;
}  // namespace

MHostPort* Install(MHostPort* port) {
  // Only the pointer is stored and the old port is not deleted, so ownership stays with the
  // caller. Installing null makes the calls below take their fallbacks.
  MHostPort* previous = gPort;
  gPort = port;
  return previous;
}

MHostPort* Installed() { return gPort; }

void* HeapAlloc(uint32_t bytes) { return gPort ? gPort->HeapAlloc(bytes) : nullptr; }

void HeapFree(void* block) {
  // Without a port the block is left alone, since nothing else here could free it.
  if (block != nullptr && gPort != nullptr) gPort->HeapFree(block);
}

int32_t OpenForReading(const char* path) {
  if (path == nullptr || *path == 0 || gPort == nullptr) return -1;
  return gPort->OpenForReading(path);
}

void Close(int32_t descriptor) {
  // Negative descriptors are ignored, so the -1 from a failed open can be passed here.
  if (descriptor >= 0 && gPort != nullptr) gPort->Close(descriptor);
}

int32_t SeekSet(int32_t descriptor, int32_t offset) {
  if (offset < 0 || gPort == nullptr) return -1;
  return gPort->SeekSet(descriptor, offset);
}

int32_t SeekEnd(int32_t descriptor) { return gPort ? gPort->SeekEnd(descriptor) : -1; }

int32_t Read(int32_t descriptor, void* buffer, int32_t count) {
  // A negative count is refused before the port sees it.
  if (count < 0 || gPort == nullptr) return -1;
  return gPort->Read(descriptor, buffer, count);
}

void Log(uint32_t level, const char* format, ...) {
  if (gPort == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  gPort->LogV(level, format, args);
  // The list must be ended here, after LogV has used it.
  va_end(args);
}

}  // namespace VornBase::HostPort
