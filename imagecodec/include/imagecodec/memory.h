// Memory interface, byte writers and the input stream of the image codecs.
// The web engine implements the input stream and passes the memory interface;
// the decoders and writers use all three.
//
// The codec library never allocates, reads or writes on its own terms: every
// object and buffer comes from a caller-given MemoryInterface, every input
// byte from an ImageInputStream and every output byte goes to a Writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imagecodec {

class MemoryInterface {
 public:
  virtual ~MemoryInterface() = default;                           // slots 0, 1
  virtual void* allocate(uint32_t size) = 0;                      // slot 2
  virtual void* reallocate(void* block, uint32_t oldSize,
                           uint32_t newSize) = 0;                 // slot 3
  virtual void free(void* block) = 0;                             // slot 4
};

// An allocator over the host allocator; the flag keeps a block in place when
// it is asked to shrink.
class MemoryManager : public MemoryInterface {
 public:
  explicit MemoryManager(uint8_t keepWhenShrinking) : keep_(keepWhenShrinking) {}
  ~MemoryManager() override {}
  void* allocate(uint32_t size) override;
  void* reallocate(void* block, uint32_t oldSize, uint32_t newSize) override;
  void free(void* block) override;
  uint8_t keepWhenShrinking() const { return keep_; }

 private:
  uint8_t keep_;
};

// The static instance with the flag set (keep != 0) or clear (keep == 0).
MemoryManager* GetMemoryManager(int keep);
// Builds both static instances (they are otherwise built on first use and
// destroyed at exit).
void InitStaticMemoryManagers();

// Plain-function forwarders for callers that cannot call virtual operations.
void* MemoryInterfaceAllocate(MemoryInterface* memory, uint32_t size);
void* MemoryInterfaceReallocate(MemoryInterface* memory, void* block,
                                uint32_t oldSize, uint32_t newSize);
void MemoryInterfaceFree(MemoryInterface* memory, void* block);

class Writer {
 public:
  virtual ~Writer() = default;                                   // slots 0, 1
  virtual int Write(const void* data, int length) = 0;           // slot 2
  virtual int WriteAt(const void* data, int length, int offset) = 0;  // slot 3
};

// Collects output in one growing block from the host allocator.
class MemWriter : public Writer {
 public:
  MemWriter() = default;
  ~MemWriter() override;
  MemWriter(const MemWriter&) = delete;
  MemWriter& operator=(const MemWriter&) = delete;

  int Write(const void* data, int length) override { return WriteAt(data, length, size); }
  int WriteAt(const void* data, int length, int offset) override;

  uint8_t* block = nullptr;
  int size = 0;             // end of the furthest write so far
  int initialCapacity = 0;  // size of the first block when non-zero
  int capacity = 0;         // bytes allocated at block
};

// The input stream the web engine implements. The library reads the two data
// members `position` and `total` directly; implementations keep them current.
class ImageInputStream {
 public:
  virtual ~ImageInputStream() = default;                          // slots 0, 1
  virtual int size() = 0;                                         // slot 2
  virtual int tell() = 0;                                         // slot 3
  virtual void seek(int position) = 0;                            // slot 4
  virtual void map(const uint8_t** data, int* length) = 0;        // slot 5
  virtual int read(void* buffer, int count) = 0;                  // slot 6

  // Advances by min(n, total - position); returns that count.
  int skip(int n);

  int reserved = 0;  // not used by the library
  int position = 0;
  int total = 0;
};

static_assert(sizeof(void*) == 4, "the codec records are laid out for 32-bit pointers");
static_assert(sizeof(MemWriter) == 20, "MemWriter: vtable pointer and four 32-bit fields");

// A stream over a caller's memory buffer. `arrived` bytes of it are visible
// (a loading stream grows it); map and read hand out at most `piece` bytes at
// a time when piece > 0, so that callers meet the data in small pieces.
class BufferImageStream : public ImageInputStream {
 public:
  BufferImageStream(const uint8_t* data, int length, int piece = 0);
  int size() override { return total; }
  int tell() override { return position; }
  void seek(int pos) override;
  void map(const uint8_t** data, int* length) override;
  int read(void* buffer, int count) override;
  // Makes `arrived` bytes visible (clamped to the buffer length).
  void setArrived(int arrived);

 private:
  const uint8_t* data_;
  int length_;
  int piece_;
};

}  // namespace imagecodec
