/*
 * Serves the codec's memory requests through the host functions and supplies a growable output
 * buffer and an input stream over bytes already in memory. The free functions pass on to the
 * manager's methods, which may keep a block in place when it shrinks. The stream shares one
 * position between seeking, mapping and reading, and total marks how far a caller may read at the
 * moment.
 */
#include "imagecodec/memory.h"

#include <climits>
#include <cstring>

#include "imagecodec/host.h"

namespace imagecodec {

void* MemoryManager::allocate(uint32_t size) { return host::Allocate(size); }

void* MemoryManager::reallocate(void* block, uint32_t oldSize, uint32_t newSize) {
  // With keep_ set, going from 100 to 60 bytes returns the same block; growth and null blocks go
  // on to the host.
  if (keep_ && block && newSize <= oldSize) return block;
  return host::Reallocate(block, newSize);
}

void MemoryManager::free(void* block) { host::Free(block); }

MemoryManager* GetMemoryManager(int keep) {
  // Function-local statics: built on first use, destroyed at exit; they hold
  // only their flag, so nothing allocates during static initialisation.
  static MemoryManager keeping(1);
  static MemoryManager plain(0);
  return keep ? &keeping : &plain;
}

void InitStaticMemoryManagers() {
  GetMemoryManager(1);
  GetMemoryManager(0);
}

void* MemoryInterfaceAllocate(MemoryInterface* memory, uint32_t size) {
  return memory->allocate(size);
}
void* MemoryInterfaceReallocate(MemoryInterface* memory, void* block, uint32_t oldSize,
                                uint32_t newSize) {
  return memory->reallocate(block, oldSize, newSize);
}
void MemoryInterfaceFree(MemoryInterface* memory, void* block) { memory->free(block); }

MemWriter::~MemWriter() {
  if (block) host::Free(block);
  block = nullptr;
}

int MemWriter::WriteAt(const void* data, int length, int offset) {
  if (length == 0) return 1;
  if (length < 0 || offset < 0 || !data) return 0;
  if (offset > INT_MAX - length) return 0;  // end would not fit an int
  const int end = offset + length;
  if (!block) {
    // Without an initial capacity the first block is exactly as long as this write needs.
    const int first = initialCapacity > 0 ? initialCapacity : end;
    block = static_cast<uint8_t*>(host::Allocate(static_cast<size_t>(first)));
    if (!block) return 0;
    capacity = first;
  }
  // An overwrite inside the written part leaves size alone: with size 10, three bytes at offset 4
  // end at 7.
  if (size >= end) {
    std::memcpy(block + offset, data, static_cast<size_t>(length));
  } else if (end < capacity) {
    std::memcpy(block + offset, data, static_cast<size_t>(length));
    size = end;
  } else {
    auto* grown = static_cast<uint8_t*>(host::Reallocate(block, static_cast<size_t>(end)));
    // On failure block and size still describe the old contents, because block is replaced only
    // after this test.
    if (!grown) return 0;
    block = grown;
    std::memcpy(block + offset, data, static_cast<size_t>(length));
    size = capacity = end;
  }
  return 1;
}

int ImageInputStream::skip(int n) {
  if (n <= 0) return 0;
  int left = total - position;
  if (left < 0) left = 0;
  int step = n < left ? n : left;
  seek(position + step);
  return step;
}

BufferImageStream::BufferImageStream(const uint8_t* data, int length, int piece)
    : data_(data), length_(length), piece_(piece) {
  position = 0;
  total = length;
}

void BufferImageStream::seek(int pos) {
  if (pos < 0) pos = 0;
  if (pos > total) pos = total;
  position = pos;
}

// Mapping does not move position, so the caller must seek past what it used.
void BufferImageStream::map(const uint8_t** data, int* length) {
  int n = total - position;
  if (n < 0) n = 0;
  if (piece_ > 0 && n > piece_) n = piece_;
  *data = data_ + position;
  *length = n;
}

int BufferImageStream::read(void* buffer, int count) {
  int n = total - position;
  if (n <= 0 || count <= 0) return 0;
  if (n > count) n = count;
  // A read can be shorter than asked: with piece_ 4, a request for 10 returns 4.
  if (piece_ > 0 && n > piece_) n = piece_;
  std::memcpy(buffer, data_ + position, static_cast<size_t>(n));
  position += n;
  return n;
}

void BufferImageStream::setArrived(int arrived) {
  if (arrived < 0) arrived = 0;
  if (arrived > length_) arrived = length_;
  total = arrived;
  if (position > total) position = total;
}

}  // namespace imagecodec
