// The image container shared by the four formats: an 8-byte signature, then
// chunks of a 4-byte header and a payload.
// Used by the four format decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "imagecodec/memory.h"

namespace imagecodec {

// Result codes of the image objects and decode streams.
enum ImageResult : int {
  kImageOk = 0,
  kImageNoMemory = 1,     // or the Writer refused bytes
  kImageTruncated = 2,    // or a field out of range (QLA, QDA)
  kImagePartOrder = 3,
  kImageStreamNoMemory = 4,  // or a frame / seek index out of range
  kImageNoStream = 5,     // or a signature mismatch, or no more frames
  kImageUnsupported = 6,
};

enum class ImageFormat { QLA, QGA, QDA, QPA };

const uint8_t* ImageSignature(ImageFormat format);

struct ImageChunkHeader {
  bool copy;
  uint8_t type;
  uint32_t length;
};

inline ImageChunkHeader ParseChunkHeader(const uint8_t b[4]) {
  const uint32_t w = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return {(w & 0x80000000u) != 0, static_cast<uint8_t>((w >> 24) & 0x3F), w & 0xFFFFFFu};
}

inline uint32_t ReadBE16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
inline uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Signature tests. QLA and QDA leave the stream after the signature on a
// match; QGA and QPA always seek back. Each returns 1 on a match.
int TestSignature(ImageInputStream* stream, ImageFormat format, bool keepOnMatch);

// Reads exactly n bytes; false when fewer came.
bool ReadExact(ImageInputStream* stream, void* buffer, int n);
// Reads a chunk header; false when fewer than 4 bytes came.
bool ReadChunkHeader(ImageInputStream* stream, ImageChunkHeader* header);
// Skips a chunk's payload after its header: kImageTruncated when the stream
// does not hold it (checked before seeking).
int SkipChunkPayload(ImageInputStream* stream, uint32_t length);
// Peeks the next chunk type without moving; -1 when fewer than 4 bytes.
int PeekChunkType(ImageInputStream* stream);

// Image objects are plain allocations from the host allocator: creation
// answers null on exhaustion, deletion runs no destructor work.
struct ImageAllocation {
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
};

class ZavqfaImage : public ImageAllocation {
 public:
  ZavqfaImage(MemoryInterface* memory, ImageInputStream* stream) : memory_(memory), stream_(stream) {}
  MemoryInterface* memory() const { return memory_; }
  ImageInputStream* stream() const { return stream_; }

 protected:
  MemoryInterface* memory_;
  ImageInputStream* stream_;
};

// Single-frame defaults of the progressive images.
class ZavProgressiveImage : public ZavqfaImage {
 public:
  using ZavqfaImage::ZavqfaImage;
  virtual int ConstantOne() { return 1; }                       // slot 0
  virtual int Slot1() = 0;                                      // slot 1
  virtual int ConstantZero() { return 0; }                      // slot 2
  virtual int ForwardToSlot1() { return Slot1(); }              // slot 3
  virtual int ForwardToSlot2() { return ConstantZero(); }       // slot 4
  virtual int ConstantMinusOne() { return -1; }                 // slot 5
  virtual int ConstantZeroB() { return 0; }                     // slot 6
  virtual int SetFrameFlag(unsigned value) {                    // slot 7
    if (value > 1) return 4;
    frameFlag_ = value;
    return 0;
  }
  virtual int FrameFlagStatus() { return frameFlag_ ? 5 : 0; }  // slot 8
  virtual int RaiseFrameFlag() {                                // slot 9
    if (frameFlag_ == 0) frameFlag_ = 1;
    return 0;
  }

 protected:
  ~ZavProgressiveImage() = default;
  unsigned frameFlag_ = 0;
};

// Copies the header chunks of a QGA or QLA file to a writer (see the
// implementation for the rules); the stream is read from its position.
int WriteHeaderChunksFor(ImageFormat format, ImageInputStream* stream, Writer* writer);
// Copies the auxiliary chunk whose header lies at `position` (< 0: none).
int WriteAuxiliaryChunkAt(ImageInputStream* stream, int position, Writer* writer);

}  // namespace imagecodec
