/*
 * Builds a file in memory as a signature followed by chunks in the order they are added. Each
 * chunk is one big-endian header word and its payload, and the helper that derives the length from
 * the payload hands over to the one that takes it as given.
 */
#include <cstring>

#include "imagecodec/format_constants.h"
#include "imagewriters/writers.h"

namespace imagewriters {

void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void PutBE32(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 24));
  b.push_back(static_cast<uint8_t>(v >> 16));
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

ContainerWriter::ContainerWriter(const char letters[3]) {
  // The bytes around the three letters are those of the PNG signature, so a transfer that rewrites
  // line ends changes them visibly.
  out_ = {0x89, static_cast<uint8_t>(letters[0]), static_cast<uint8_t>(letters[1]),
          static_cast<uint8_t>(letters[2]), 0x0D, 0x0A, 0x1A, 0x0A};
}

void ContainerWriter::Chunk(int type, const Bytes& payload, bool copyFlag) {
  ChunkWithLength(type, static_cast<uint32_t>(payload.size()), payload, copyFlag);
}

void ContainerWriter::ChunkWithLength(int type, uint32_t length, const Bytes& payload,
                                      bool copyFlag) {
  // Header word: bit 31 copy flag, bits 24-29 type, bits 0-23 length.
  uint32_t word = (static_cast<uint32_t>(type) & imagecodec::fmt::kChunkTypeMask) << 24;
  // Length bits above 23 are dropped here, since they would otherwise overwrite the type and the
  // copy flag.
  word |= length & imagecodec::fmt::kChunkLengthMask;
  if (copyFlag) word |= imagecodec::fmt::kChunkCopyFlag;
  PutBE32(out_, word);
  out_.insert(out_.end(), payload.begin(), payload.end());
}

}  // namespace imagewriters
