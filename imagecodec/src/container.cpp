/*
 * Handles the chunk level of the image formats: signature tests, exact reads, skipping and peeking
 * at chunks, and object allocation through the host port. It also copies the chunks ahead of the
 * pixel data, or a single chunk's payload, from a stream to a Writer. The functions keep no state
 * of their own; they hand over to one another through the stream's position, so where a call
 * leaves the stream matters to the next one.
 */
#include "imagecodec/container.h"

#include <cstring>

#include "imagecodec/format_constants.h"
#include "imagecodec/host.h"

namespace imagecodec {

const uint8_t* ImageSignature(ImageFormat format) {
  switch (format) {
    case ImageFormat::QLA: return fmt::kSignatureQLA;
    case ImageFormat::QGA: return fmt::kSignatureQGA;
    case ImageFormat::QDA: return fmt::kSignatureQDA;
    case ImageFormat::QPA: return fmt::kSignatureQPA;
  }
  return fmt::kSignatureQLA;
}

// A stream with fewer than 8 bytes left counts as no match. The position is put back except on a
// match with keepOnMatch set, which leaves the stream just past the signature.
int TestSignature(ImageInputStream* stream, ImageFormat format, bool keepOnMatch) {
  const int start = stream->tell();
  uint8_t sig[8];
  const bool match = ReadExact(stream, sig, 8) && std::memcmp(sig, ImageSignature(format), 8) == 0;
  if (!match || !keepOnMatch) stream->seek(start);
  return match ? 1 : 0;
}

// Loops because one read may deliver fewer bytes than asked for. On failure the bytes already read
// stay consumed, so a caller that wants to try again must restore the position itself, as
// TestSignature and PeekChunkType do.
bool ReadExact(ImageInputStream* stream, void* buffer, int n) {
  auto* out = static_cast<uint8_t*>(buffer);
  int got = 0;
  while (got < n) {
    const int r = stream->read(out + got, n - got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

bool ReadChunkHeader(ImageInputStream* stream, ImageChunkHeader* header) {
  uint8_t b[4];
  if (!ReadExact(stream, b, 4)) return false;
  *header = ParseChunkHeader(b);
  return true;
}

int SkipChunkPayload(ImageInputStream* stream, uint32_t length) {
  // Summed in 64 bits so that the addition cannot overflow an int. A payload that ends exactly at
  // the stream's size passes; a longer one is refused with the position unchanged.
  const int64_t end = int64_t{stream->tell()} + length;
  if (int64_t{stream->size()} < end) return kImageTruncated;
  stream->seek(static_cast<int>(end));
  return kImageOk;
}

int PeekChunkType(ImageInputStream* stream) {
  const int at = stream->tell();
  ImageChunkHeader h;
  const bool ok = ReadChunkHeader(stream, &h);
  stream->seek(at);
  return ok ? h.type : -1;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* ImageAllocation::operator new(size_t size, const std::nothrow_t&) noexcept {
  return host::Allocate(size);
}
void ImageAllocation::operator delete(void* block) noexcept { host::Free(block); }

static void PutHeader(uint8_t out[4], bool copy, uint32_t type, uint32_t length) {
  // Big-endian word: copy flag in bit 31, type from bit 24, length in the low 24 bits. Copy set,
  // type 2 and length 2 give 82 00 00 02. A type above 127 would run into the copy flag.
  const uint32_t w = (copy ? 0x80000000u : 0) | (type << 24) | (length & 0xFFFFFFu);
  out[0] = static_cast<uint8_t>(w >> 24);
  out[1] = static_cast<uint8_t>(w >> 16);
  out[2] = static_cast<uint8_t>(w >> 8);
  out[3] = static_cast<uint8_t>(w);
}

// Runs until the first pixel data chunk. If the stream ends before one, the result is
// kImageTruncated and the writer keeps what was copied so far.
int WriteHeaderChunksFor(ImageFormat format, ImageInputStream* stream, Writer* writer) {
  const bool qla = format == ImageFormat::QLA;
  const int headerSize = qla ? fmt::kQlaHeaderSize : fmt::kQgaHeaderSize;
  if (!writer->Write(ImageSignature(format), 8)) return kImageNoMemory;
  for (;;) {
    uint8_t raw[4];
    if (!ReadExact(stream, raw, 4)) return kImageTruncated;
    const ImageChunkHeader h = ParseChunkHeader(raw);
    if (qla && h.type == fmt::kQlaParts) {
      uint8_t parts[2];
      if (!ReadExact(stream, parts, 2)) return kImageTruncated;
      parts[0] &= 0xF0;
      // The payload read is exactly 2 bytes: the copy says so in its length.
      uint8_t out[4];
      PutHeader(out, h.copy, h.type, 2);
      if (!writer->Write(out, 4) || !writer->Write(parts, 2)) return kImageNoMemory;
      continue;
    }
    if (h.type == (qla ? fmt::kQlaHeader : fmt::kQgaHeader)) {
      uint8_t payload[16];
      if (!ReadExact(stream, payload, headerSize)) return kImageTruncated;
      // The copied chunk carries exactly the bytes copied, so that its length
      // field agrees with its payload.
      uint8_t out[4];
      PutHeader(out, h.copy, h.type, static_cast<uint32_t>(headerSize));
      if (!writer->Write(out, 4) || !writer->Write(payload, headerSize)) return kImageNoMemory;
      continue;
    }
    const bool data = qla ? (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2)
                          : h.type == fmt::kQgaPixels;
    if (data) {
      // Steps back over the 4 header bytes so that the caller reads the data chunk from its start.
      stream->seek(stream->tell() - 4);
      return kImageOk;
    }
    // Other chunks go through unchanged when their copy flag is set and are dropped otherwise.
    if (h.copy) {
      if (!writer->Write(raw, 4)) return kImageNoMemory;
      uint8_t piece[256];
      uint32_t left = h.length;
      while (left) {
        const int n = left < sizeof piece ? static_cast<int>(left) : static_cast<int>(sizeof piece);
        if (!ReadExact(stream, piece, n)) return kImageTruncated;
        if (!writer->Write(piece, n)) return kImageNoMemory;
        left -= static_cast<uint32_t>(n);
      }
      continue;
    }
    if (SkipChunkPayload(stream, h.length) != kImageOk) return kImageTruncated;
  }
}

// A negative position means there is no such chunk and counts as success. Only the payload is
// written, not its header, and the stream stays behind the payload instead of returning to where
// it was.
int WriteAuxiliaryChunkAt(ImageInputStream* stream, int position, Writer* writer) {
  if (position < 0) return kImageOk;
  stream->seek(position);
  ImageChunkHeader h;
  if (!ReadChunkHeader(stream, &h)) return kImageTruncated;
  uint8_t piece[16];
  uint32_t left = h.length;
  while (left) {
    const int n = left < sizeof piece ? static_cast<int>(left) : static_cast<int>(sizeof piece);
    if (!ReadExact(stream, piece, n)) return kImageTruncated;
    if (!writer->Write(piece, n)) return kImageNoMemory;
    left -= static_cast<uint32_t>(n);
  }
  return kImageOk;
}

}  // namespace imagecodec
