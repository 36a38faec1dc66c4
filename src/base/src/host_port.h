// The base library's only contact with the host: the process heap and the
// file calls. Everything here is backed by the C and POSIX libraries until
// the host's runtime bindings are available; switching means changing
// host_port.cpp alone.
#pragma once

#include <cstdint>

namespace VornBase::HostPort {

// Process heap (the host's allocator).
void* HeapAlloc(uint32_t bytes);
void HeapFree(void* p);

// Read-only files by zero-terminated UTF-8 path. Descriptors are >= 0,
// -1 on failure.
int32_t OpenForReading(const char* path);
void Close(int32_t descriptor);
// Positions the descriptor; answers the new offset or -1.
int32_t SeekSet(int32_t descriptor, int32_t offset);
int32_t SeekEnd(int32_t descriptor);
// Reads up to count bytes; answers the number read or -1.
int32_t Read(int32_t descriptor, void* buffer, int32_t count);

// Test support: the number of descriptors opened through this port and not
// yet closed.
int32_t OpenDescriptorCount();

}  // namespace VornBase::HostPort
