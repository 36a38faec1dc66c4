/*
 * Parses a chunked, palette-based image with one or more frames and decodes its pixels to palette
 * indices. ZavqpaImage keeps header, palette and alpha chunks as byte arrays, each still led by
 * its chunk word, and the getters read from them on demand. DecodeImageInformation has to run
 * first, because frame decoding and seeking use the header and first frame position it stores;
 * DecodeFrameInformation then stops in front of the frame's data. QpaIndexDecoder separately pulls
 * range-coded bytes from a stream and keeps its place between reads, so a frame can be fetched in
 * pieces.
 */
#include "imagecodec/qpa.h"

#include <climits>
#include <cstring>

#include "imagecodec/format_constants.h"
#include "imagecodec/range_decoder.h"

namespace imagecodec {

namespace {
uint32_t ChunkWord(const uint8_t* c) { return ReadBE32(c); }
// A chunk word has the type in its top byte and the payload length in the low 24 bits: 0x05000300
// would be type 5 with 768 bytes.
uint32_t ChunkLength(const uint8_t* c) { return ReadBE32(c) & 0xFFFFFFu; }
}  // namespace

ZavqpaImage::ZavqpaImage(MemoryInterface* memory, ImageInputStream* stream, uint8_t flag)
    : ZavqfaImage(memory, stream), flag_(flag) {}

// Stops at the end of the current chunk so that a caller cannot run into the next one; an
// exhausted chunk and a failed read both give -1.
int ZavqpaImage::BoundedRead(void* buffer, int n) {
  const int want = n < chunkRemaining_ ? n : chunkRemaining_;
  const int got = want > 0 ? stream_->read(buffer, want) : 0;
  if (got <= 0) return -1;
  chunkRemaining_ -= got;
  return got;
}

int ZavqpaImage::SkipChunk() {
  ImageChunkHeader h;
  if (!ReadChunkHeader(stream_, &h)) return kImageTruncated;
  return SkipChunkPayload(stream_, h.length);
}

int ZavqpaImage::ReadPalette(uint8_t* chunk) {
  if (!ReadExact(stream_, chunk, 4)) return kImageTruncated;
  const uint32_t len = ChunkLength(chunk);
  if (len > 768 || len % 3 != 0) return kQpaBadPalette;
  if (!ReadExact(stream_, chunk + 4, static_cast<int>(len))) return kImageTruncated;
  return kImageOk;
}

int ZavqpaImage::ReadAlpha(uint8_t* chunk, int maxEntries) {
  if (!ReadExact(stream_, chunk, 4)) return kImageTruncated;
  const uint32_t len = ChunkLength(chunk);
  // The limit comes from the palette, so while the palette's length is 0 any alpha entry is
  // refused.
  if (len > static_cast<uint32_t>(maxEntries)) return kQpaAlphaTooLong;
  if (!ReadExact(stream_, chunk + 4, static_cast<int>(len))) return kImageTruncated;
  // Entries the chunk leaves out become 255, but the length word keeps the coded count.
  for (int i = static_cast<int>(len); i < maxEntries; ++i) chunk[4 + i] = 255;
  return kImageOk;
}

int ZavqpaImage::DecodeImageInformation() {
  if (PeekChunkType(stream_) != fmt::kQpaHeader) return kQpaFirstNotHeader;
  if (!ReadExact(stream_, imageHeader_, sizeof imageHeader_)) return kImageTruncated;
  if (ChunkLength(imageHeader_) != fmt::kQpaHeaderSize) return kQpaHeaderLength;
  const uint8_t flags = imageHeader_[4 + 9];
  if (flags & 0x40) {
    // Builds a grey ramp (entry i is i, i, i) under a made-up chunk word. That word is not zero,
    // so a palette chunk that follows is rejected as a second one.
    const uint32_t w = (uint32_t{fmt::kQpaPalette} << 24) | 768;
    globalPalette_[0] = static_cast<uint8_t>(w >> 24);
    globalPalette_[1] = static_cast<uint8_t>(w >> 16);
    globalPalette_[2] = static_cast<uint8_t>(w >> 8);
    globalPalette_[3] = static_cast<uint8_t>(w);
    for (int i = 0; i < 256; ++i) std::memset(globalPalette_ + 4 + 3 * i, i, 3);
  }
  for (;;) {
    const int type = PeekChunkType(stream_);
    int r = kImageOk;
    switch (type) {
      case fmt::kQpaFrameHeader:
        // The frame header has only been peeked at, so SeekFrame can return here and find it
        // whole.
        firstFramePosition_ = stream_->tell();
        return kImageOk;
      case fmt::kQpaPalette:
        if (ChunkWord(globalPalette_) != 0) return kQpaSecondPalette;
        r = ReadPalette(globalPalette_);
        break;
      case fmt::kQpaAlpha:
        r = ReadAlpha(globalAlpha_, static_cast<int>(ChunkLength(globalPalette_) / 3));
        break;
      case -1:
        return kImageTruncated;
      default:
        return kQpaUnexpectedBeforeFrame;
    }
    if (r != kImageOk) return r;
  }
}

int ZavqpaImage::DecodeFrameInformation() {
  if (frameIndex_ >= GetFrameCount()) return kImageNoStream;
  for (;;) {
    const int type = PeekChunkType(stream_);
    if (type == -1) return kImageTruncated;
    if (type == fmt::kQpaFrameHeader) break;
    const int r = SkipChunk();
    if (r != kImageOk) return r;
  }
  if (!ReadExact(stream_, frameHeader_, sizeof frameHeader_)) return kImageTruncated;
  if (ChunkLength(frameHeader_) != fmt::kQpaFrameHeaderSize) return kQpaFrameHeaderLength;
  // Starting each frame from the global tables keeps one frame's own palette or alpha from leaking
  // into the next.
  std::memcpy(framePalette_, globalPalette_, sizeof framePalette_);
  std::memcpy(frameAlpha_, globalAlpha_, sizeof frameAlpha_);
  for (;;) {
    const int type = PeekChunkType(stream_);
    int r = kImageOk;
    switch (type) {
      case fmt::kQpaPalette:
        if (imageHeader_[4 + 9] & 0x40) return kQpaFramePaletteWithDefault;
        r = ReadPalette(framePalette_);
        break;
      case fmt::kQpaAlpha:
        // Measured against the palette in force now, so a frame's palette must precede an alpha
        // chunk that depends on its size.
        r = ReadAlpha(frameAlpha_, static_cast<int>(ChunkLength(framePalette_) / 3));
        break;
      case fmt::kQpaFrameData:
        // Only frame 0 settles hasAlpha_; the data chunk itself stays unread.
        if (frameIndex_ == 0) hasAlpha_ = ChunkLength(frameAlpha_) != 0 ? 1 : 0;
        return kImageOk;
      case -1:
        return kImageTruncated;
      default:
        return kQpaUnexpectedInFrame;
    }
    if (r != kImageOk) return r;
  }
}

int ZavqpaImage::NextFrame() {
  // The index may reach the frame count, a state past the last frame in which
  // DecodeFrameInformation returns kImageNoStream.
  if (frameIndex_ == GetFrameCount()) return kImageNoStream;
  ++frameIndex_;
  return kImageOk;
}

// Walks from frame 0's header, skipping one chunk and then peeking at the next, so it ends in
// front of frame n's header. The frame getters still describe the old frame until
// DecodeFrameInformation runs.
int ZavqpaImage::SeekFrame(int n) {
  if (n < 0 || n >= GetFrameCount()) return kImageStreamNoMemory;
  stream_->seek(firstFramePosition_);
  frameIndex_ = 0;
  while (frameIndex_ < n) {
    const int r = SkipChunk();
    if (r != kImageOk) return r;
    const int type = PeekChunkType(stream_);
    if (type == -1) return kImageTruncated;
    if (type == fmt::kQpaFrameHeader) ++frameIndex_;
  }
  return kImageOk;
}

int ZavqpaImage::GetWidth() const { return static_cast<int>(ReadBE16(imageHeader_ + 4)); }
int ZavqpaImage::GetHeight() const { return static_cast<int>(ReadBE16(imageHeader_ + 6)); }
int ZavqpaImage::GetFrameCount() const { return static_cast<int>(ReadBE16(imageHeader_ + 8)); }
int ZavqpaImage::GetLoopCount() const {
  const int loop = static_cast<int>(ReadBE16(imageHeader_ + 10));
  return loop == 0 && GetFrameCount() == 1 ? 1 : loop;
}
int ZavqpaImage::GetBackgroundColor() const {
  const uint32_t index = imageHeader_[4 + 8];
  if (index >= ChunkLength(globalPalette_) / 3) return 0xFFFFFF;
  const uint8_t* c = globalPalette_ + 4 + 3 * index;
  return (c[0] << 16) | (c[1] << 8) | c[2];
}
int ZavqpaImage::GetTransparentColor() const {
  const int alphaLen = static_cast<int>(ChunkLength(frameAlpha_));
  const int entries = static_cast<int>(ChunkLength(framePalette_) / 3);
  // Runs downwards, so the highest index with alpha 0 wins. An inherited alpha table can be longer
  // than the frame's palette: with 5 alpha entries and 4 colours the search starts at index 3.
  for (int i = (alphaLen < entries ? alphaLen : entries) - 1; i >= 0; --i) {
    if (frameAlpha_[4 + i] == 0) {
      const uint8_t* c = framePalette_ + 4 + 3 * i;
      return (c[0] << 16) | (c[1] << 8) | c[2];
    }
  }
  return -1;
}
int ZavqpaImage::GetFrameColorCount() const { return static_cast<int>(ChunkLength(framePalette_) / 3); }
int ZavqpaImage::HasDefaultPalette() const {
  const uint8_t flags = imageHeader_[4 + 9];
  return (flags & 0x40) && (flags & 0x30) == 0 ? 1 : 0;
}
int ZavqpaImage::GetFrameWidth() const { return static_cast<int>(ReadBE16(frameHeader_ + 4)); }
int ZavqpaImage::GetFrameHeight() const { return static_cast<int>(ReadBE16(frameHeader_ + 6)); }
int ZavqpaImage::GetFrameLeft() const { return static_cast<int>(ReadBE16(frameHeader_ + 8)); }
int ZavqpaImage::GetFrameTop() const { return static_cast<int>(ReadBE16(frameHeader_ + 10)); }
int ZavqpaImage::GetFrameDelay() const { return static_cast<int>(ReadBE16(frameHeader_ + 12)); }
const uint8_t* ZavqpaImage::FrameAlpha() const {
  return ChunkWord(frameAlpha_) != 0 ? frameAlpha_ + 4 : nullptr;
}

// ---------------------------------------------------------------------------

struct QpaIndexDecoder {
  // Made on first use, at class of above + 16 * class of left. Entry 0 is the total, entry 1 the
  // escape count, entry i + 2 the count of index i.
  uint16_t* contexts[256];
  // One table for each left, above and above-right triple; entry 0 is the total, entry i + 1 the
  // count of index i. Null selects the class contexts instead.
  uint16_t* small;
  uint8_t classes[128];
  int a, classTableSize, smallTableSize;
  int bits;
  int height, width, row, column, left;
  // Entries before the current column belong to this row, the others still to the row above.
  uint8_t* rowBuffer;
  RangeCoderState rc;
  MemoryInterface* memory;
  ImageInputStream* stream;
  uint8_t input[256];
  bool broken;
};

namespace {

bool Feed(QpaIndexDecoder* d, uint32_t flags) {
  for (;;) {
    const int got = d->stream->read(d->input, sizeof d->input);
    if (got <= 0) return false;
    if (RangeDecoderStart(d->input, static_cast<uint32_t>(got), flags, &d->rc) !=
        fmt::kRangeNeedInput)
      return true;
    // Only the first bytes may carry the start flag; later ones continue the same stream.
    flags = 0;
  }
}

// Keeps a table's total below kQpaRescaleTotal by halving its counts.
void MaybeRescale(uint16_t* table, int entries) {
  // Tested by equality, so a check must follow each increment or the total could step past the
  // limit unnoticed.
  if (table[0] != fmt::kQpaRescaleTotal) return;
  uint32_t s = 0, t = 0;
  // Halves running sums from the last entry, which carries rounding along. Counts 4, 0, 6 in that
  // order become 2, 1, 2 and the total drops from 10 to 5; even an unseen entry ends up with at
  // least 1.
  for (int k = entries; k >= 1; --k) {
    s += table[k];
    if (s / 2 > t) {
      table[k] = static_cast<uint16_t>(s / 2 - t);
      t = s / 2;
    } else {
      table[k] = 1;
      t += 1;
    }
  }
  table[0] = static_cast<uint16_t>(t);
}

}  // namespace

void QPAIndexDecoderDestroy(QpaIndexDecoder* d) {
  if (!d) return;
  MemoryInterface* m = d->memory;
  // Also serves a half-built decoder, whose unset pointers are null from the clearing in
  // QPAIndexDecoderCreate.
  for (uint16_t* t : d->contexts) m->free(t);
  m->free(d->small);
  m->free(d->rowBuffer);
  m->free(d);
}

QpaIndexDecoder* QPAIndexDecoderCreate(MemoryInterface* memory, ImageInputStream* stream, int a,
                                       int width, int height) {
  if (!memory || !stream) return nullptr;
  int bits = 0;
  switch (a) {
    case 4: bits = 2; break;
    case 8: bits = 3; break;
    case 16: bits = 4; break;
    case 32: bits = 5; break;
    case 64: bits = 6; break;
    case 128: bits = 7; break;
    default: return nullptr;
  }
  // A frame's RGBA buffer is width x height x 4 bytes: it must fit an int.
  if (width < 1 || height < 1 || int64_t{width} * height > INT_MAX / 4) return nullptr;
  auto* d = static_cast<QpaIndexDecoder*>(memory->allocate(sizeof(QpaIndexDecoder)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->memory = memory;
  d->stream = stream;
  d->a = a;
  d->classTableSize = a + 2;
  d->smallTableSize = a + 1;
  d->bits = bits;
  d->width = width;
  d->height = height;
  d->rowBuffer = static_cast<uint8_t*>(memory->allocate(static_cast<uint32_t>(width)));
  if (!d->rowBuffer) {
    QPAIndexDecoderDestroy(d);
    return nullptr;
  }
  std::memset(d->rowBuffer, 0, static_cast<size_t>(width));
  if (a > 8 || width == 1) {
    uint8_t packed[64];
    if (!ReadExact(stream, packed, a / 2)) {
      QPAIndexDecoderDestroy(d);
      return nullptr;
    }
    // Two 4-bit classes per byte, even index first: 0x3A gives index 0 class 3 and index 1 class
    // 10. Classes stay below 16, which keeps the context number within 256.
    for (int i = 0; i < a / 2; ++i) {
      d->classes[2 * i] = packed[i] >> 4;
      d->classes[2 * i + 1] = packed[i] & 15;
    }
  } else {
    // For a = 8 this is 512 tables of 9 entries, 9216 bytes.
    const int tables = a * a * a;
    d->small = static_cast<uint16_t*>(
        memory->allocate(static_cast<uint32_t>(tables * (a + 1) * sizeof(uint16_t))));
    if (!d->small) {
      QPAIndexDecoderDestroy(d);
      return nullptr;
    }
    for (int t = 0; t < tables; ++t) {
      uint16_t* table = d->small + t * (a + 1);
      table[0] = static_cast<uint16_t>(a);
      for (int k = 1; k <= a; ++k) table[k] = 1;
    }
  }
  // Must come after the class bytes are read, since the coded data follows them in the stream.
  if (!Feed(d, fmt::kRangeStartFlag)) {
    QPAIndexDecoderDestroy(d);
    return nullptr;
  }
  return d;
}

// Returns the number of indices written, which is below n once the rows run out and then 0. A call
// may end in mid-row; the next one resumes at the saved column.
int QPAIndexDecoderRead(QpaIndexDecoder* d, uint8_t* buffer, int n) {
  if (!d || d->broken || !buffer || n < 0) return -1;
  int written = 0;
  const int a = d->a;
  while (written < n && d->row < d->height) {
    const int col = d->column;
    // A row's first pixel has no left neighbour and takes the index above it; the very first pixel
    // uses 0.
    if (col == 0 && d->row > 0) d->left = d->rowBuffer[0];
    int above = d->left, aboveRight = d->left;
    if (d->row > 0) {
      above = d->rowBuffer[col];
      // The last column has nothing above to its right, so the index above stands in.
      aboveRight = d->rowBuffer[col + 1 < d->width ? col + 1 : col];
    }
    int index;
    uint32_t r;
    if (d->small) {
      // With a = 4, left 1, above 2 and above-right 3 select table 16 + 8 + 3 = 27, at offset 27 *
      // 5 = 135.
      uint16_t* table = d->small + (d->left * a * a + above * a + aboveRight) * (a + 1);
      r = RangeDecodeSymbolAdaptive(table, &d->rc);
      if ((r & fmt::kRangeNeedInput) && !Feed(d, 0)) return -1;
      index = static_cast<int>(r & 0xFF) - 1;
      MaybeRescale(table, a);
    } else {
      // A reference, so a new table is stored in the decoder and freed with it.
      uint16_t*& table = d->contexts[d->classes[above] + 16 * d->classes[d->left]];
      if (!table) {
        table = static_cast<uint16_t*>(
            d->memory->allocate(static_cast<uint32_t>((a + 2) * sizeof(uint16_t))));
        if (!table) {
          d->broken = true;
          return -1;
        }
        std::memset(table, 0, static_cast<size_t>(a + 2) * sizeof(uint16_t));
        // Only the escape has a count at first, so a context's first index arrives as raw bits.
        table[0] = 1;
        table[1] = 1;
      }
      r = RangeDecodeSymbolAdaptive(table, &d->rc);
      if ((r & fmt::kRangeNeedInput) && !Feed(d, 0)) return -1;
      const int k = static_cast<int>(r & 0xFF);
      MaybeRescale(table, a + 1);
      if (k >= 2) {
        index = k - 2;
      } else {
        index = 0;
        for (int b = 0; b < d->bits; ++b) {
          // Each raw bit splits the range in two, the lower half meaning 1, lowest bit first: 1,
          // 0, 1, 0 gives index 5.
          const uint32_t half = d->rc.range / 2;
          if (d->rc.low < half) {
            index |= 1 << b;
            d->rc.range = half;
          } else {
            d->rc.low -= half;
            d->rc.range -= half;
          }
          if (RangeDecoderNormalize(&d->rc) == fmt::kRangeNeedInput && !Feed(d, 0)) return -1;
        }
        // Counts the escaped index so that this context can code it directly next time.
        table[0] = static_cast<uint16_t>(table[0] + 1);
        table[index + 2] = static_cast<uint16_t>(table[index + 2] + 1);
        MaybeRescale(table, a + 1);
      }
    }
    buffer[written++] = static_cast<uint8_t>(index);
    d->left = index;
    d->rowBuffer[col] = static_cast<uint8_t>(index);
    if (++d->column == d->width) {
      d->column = 0;
      ++d->row;
    }
  }
  return written;
}

}  // namespace imagecodec
