/*
 * Decodes palette images that sharpen in passes: all pixels start as colour 0, and each new colour
 * is split off from an existing one. The image class reads the leading chunks and stops at the
 * first pixel chunk, so that step must come before the RGB decode. Raw pixel chunks are copied row
 * by row, while range-coded ones are fed to a decode stream that keeps cells, palette and progress
 * between passes. The getter functions read rows, indexes or palette from that stream.
 */
#include "imagecodec/qga.h"

#include <cstring>
#include <new>

#include "imagecodec/format_constants.h"
#include "imagecodec/host.h"
#include "imagecodec/range_decoder.h"

namespace imagecodec {

// The decoder keeps one colour index per cell in a flat array: 128 head cells
// (head cell k holds colour k), the image row by row, then an end cell. A
// colour's cells are visited in array order, which is the order its chain of
// cells runs in; neighbours are taken in the same flat array.
struct QgaDecodeStream {
  uint8_t colours[128][3];
  uint16_t splitContexts[64][2];
  uint16_t firstRowContexts[2][2];
  uint16_t bitPair[2];
  // Here known counts the colours whose splits are complete. It moves forward only at the end of a
  // successful pass.
  uint16_t width, height, colourCount, known;
  uint8_t* cells;  // 128 + width * height + 1 colour indexes
  MemoryInterface* memory;
  ImageInputStream* stream;
  uint8_t input[1024];
  int error;
};

namespace {

// The head cells also keep neighbour lookups in range: the cell above and to the left of row 1,
// column 0 is index 127.
constexpr int kHeads = 128;

void ResetPair(uint16_t p[2]) { p[0] = p[1] = 1; }

// Feeds the range decoder from one chunk. Because remaining limits each read, a pass cannot
// consume bytes of the next chunk.
struct PassInput {
  QgaDecodeStream* d;
  ImageInputStream* stream;
  int remaining;  // chunk bytes not yet read
  RangeCoderState rc;
  bool dry;

  // Resumes the decoder after it reported exhausted input; false when the
  // chunk (or the stream) has nothing more.
  bool Refill() {
    for (;;) {
      if (remaining <= 0) return false;
      const int want = remaining < 1024 ? remaining : 1024;
      const int got = stream->read(d->input, want);
      if (got <= 0) return false;
      remaining -= got;
      // A short read may still not be enough to continue, so the loop fetches more until the
      // decoder accepts it or the chunk ends.
      if (RangeDecoderStart(d->input, static_cast<uint32_t>(got), 0, &rc) != fmt::kRangeNeedInput)
        return true;
    }
  }
  // Decodes one decision; sets `dry` when the input ran out.
  uint32_t Bit(uint16_t* pair, bool adapt) {
    uint32_t r = adapt ? RangeDecodeBitAdaptive(pair, &rc) : RangeDecodeBit(pair, &rc);
    // One return value carries both the decision in bit 0 and the request for input, so the
    // request is handled before the decision is handed back.
    if ((r & fmt::kRangeNeedInput) && !Refill()) dry = true;
    return r & 1;
  }
};

}  // namespace

QgaDecodeStream* QGACreateDecodeStream(MemoryInterface* memory, ImageInputStream* stream,
                                       int colourCount, int width, int height) {
  if (!memory || colourCount > 128 || colourCount < 1 || width < 1 || height < 1) return nullptr;
  // Computed in 64 bits so that large dimensions cannot wrap. A 320 x 200 image needs 64000 + 129
  // = 64129 cells, and the next test keeps all cell indexes within an int.
  const uint64_t cellCount = uint64_t(width) * uint64_t(height) + kHeads + 1;
  if (cellCount > 0x7FFFFFFFu) return nullptr;
  auto* d = static_cast<QgaDecodeStream*>(memory->allocate(sizeof(QgaDecodeStream)));
  if (!d) return nullptr;
  std::memset(d, 0, sizeof *d);
  d->memory = memory;
  d->stream = stream;
  d->width = static_cast<uint16_t>(width);
  d->height = static_cast<uint16_t>(height);
  d->colourCount = static_cast<uint16_t>(colourCount);
  // Colour 0 exists from the start because it fills the whole image, so the first split creates
  // colour 1.
  d->known = 1;
  d->cells = static_cast<uint8_t*>(memory->allocate(static_cast<uint32_t>(cellCount)));
  // The half-built stream is released here, since the caller receives only null.
  if (!d->cells) {
    memory->free(d);
    return nullptr;
  }
  for (int k = 0; k < kHeads; ++k) d->cells[k] = static_cast<uint8_t>(k);
  std::memset(d->cells + kHeads, 0, static_cast<size_t>(cellCount - kHeads - 1));
  d->cells[cellCount - 1] = 128;
  for (auto& p : d->splitContexts) ResetPair(p);
  for (auto& p : d->firstRowContexts) ResetPair(p);
  ResetPair(d->bitPair);
  return d;
}

void QGADestroyDecodeStream(QgaDecodeStream* d) {
  if (!d) return;
  // The interface pointer is copied out first because it lives in the block that is freed last.
  MemoryInterface* memory = d->memory;
  memory->free(d->cells);
  memory->free(d);
}

// Squared distance is enough for comparing. The colours (1, 2, 3) and (1, 0, 6) are 0 + 4 + 9 = 13
// apart.
static int Distance(const uint8_t a[3], const uint8_t b[3]) {
  int s = 0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

// Splits colour e: every cell of colour e decides whether it takes colour i.
static void Split(QgaDecodeStream* d, PassInput& in, int e, int i) {
  uint8_t cls[129] = {};
  // Class 1 marks colours nearer to the new colour than to the parent. With parent (0, 0, 0) and
  // new colour (10, 0, 0), the colour (8, 0, 0) compares 4 with 64 and gets class 1. Ties go to
  // class 0.
  for (int j = 0; j <= i; ++j)
    cls[j] = Distance(d->colours[j], d->colours[i]) < Distance(d->colours[j], d->colours[e]) ? 1 : 0;
  // Each split learns its own statistics, while the range decoder runs on through the whole chunk.
  for (auto& p : d->splitContexts) ResetPair(p);
  for (auto& p : d->firstRowContexts) ResetPair(p);

  const int w = d->width, h = d->height;
  uint8_t* cells = d->cells;
  auto C = [&](int flat) { return int{cls[cells[flat]]}; };
  for (int y = 0; y < h && !in.dry; ++y) {
    const bool lastRow = y == h - 1;
    for (int x = 0; x < w; ++x) {
      const int at = kHeads + y * w + x;
      // Only the parent's cells have a coded decision; reading one for another cell would lose
      // step with the data.
      if (cells[at] != e) continue;
      uint16_t* pair;
      if (y == 0) {
        // The first row has no cells above it, so the left neighbour alone chooses the context,
        // and column 0 uses context 0.
        pair = d->firstRowContexts[x == 0 ? 0 : C(at - 1)];
      } else {
        const int A = C(at - w), AR = C(at - w + 1);
        int L = C(at - 1), AL = C(at - w - 1), LL = C(at - 2);
        int B = 0;
        if (lastRow && i < 8) {
          // There is no row below the last one, so the class above stands in for it.
          B = A;
        } else {
          const bool border = x == 0 || (x == 1 && i < 16) || (lastRow && i < 8);
          // At the left border the flat array would supply cells from the end of an earlier row,
          // so the class above replaces them. Column 1 is included only when the cell two to the
          // left is used.
          if (border) L = AL = LL = A;
          if (i < 8) B = C(at + w);
        }
        // Each neighbour class is one bit: left, above and above-right set give 1 + 2 + 8 = 11.
        // Early colours add more neighbours, so the index reaches 63 for i below 8, 31 below 16
        // and 15 after that.
        int ctx = L + 2 * A + 4 * AL + 8 * AR;
        if (i < 16) ctx += 16 * LL;
        if (i < 8) ctx += 32 * B;
        pair = d->splitContexts[ctx];
      }
      const uint32_t bit = in.Bit(pair, true);
      if (in.dry) return;
      // Cells change during the scan, so later cells see the new colour in their left and upper
      // neighbours.
      if (bit) cells[at] = static_cast<uint8_t>(i);
    }
  }
}

// Adds colours from known up to limit using one chunk. It returns -1 for bad arguments or an
// invalid parent, but 0 also when input runs out; known then stays unchanged, which is how a
// caller can tell.
int QGADecodeRows(QgaDecodeStream* d, int limit, int length, ImageInputStream* stream) {
  if (!d) return -1;
  if (!stream) stream = d->stream;
  if (!stream || d->known >= limit || limit > d->colourCount || length <= 0) return -1;
  PassInput in{d, stream, length, {}, false};
  const int first = stream->read(d->input, length < 1024 ? length : 1024);
  if (first <= 0) return -1;
  in.remaining -= first;
  if (RangeDecoderStart(d->input, static_cast<uint32_t>(first), fmt::kRangeStartFlag, &in.rc) ==
          fmt::kRangeNeedInput &&
      !in.Refill())
    return 0;
  // This pair is used without adaptation, so parent numbers and colour bits are read at even odds.
  ResetPair(d->bitPair);
  for (int i = d->known; i < limit; ++i) {
    int e = 0;
    for (int b = 0; b < 8; ++b) e = e * 2 + static_cast<int>(in.Bit(d->bitPair, false));
    if (in.dry) return 0;
    // The palette has 128 entries, so a larger parent number would index past it.
    if (e >= 128) return -1;
    uint8_t* parent = d->colours[e];
    uint8_t* fresh = d->colours[i];
    for (int round = 0; round < 8; ++round) {
      for (int c = 0; c < 3; ++c) {
        // Parent and new colour arrive interleaved, highest bit first. Eight doublings push the
        // parent's old bits out of the byte, so both colours are completely replaced.
        parent[c] = static_cast<uint8_t>(parent[c] * 2 + in.Bit(d->bitPair, false));
        fresh[c] = static_cast<uint8_t>(fresh[c] * 2 + in.Bit(d->bitPair, false));
      }
    }
    if (in.dry) return 0;
    Split(d, in, e, i);
    if (in.dry) return 0;
  }
  d->known = static_cast<uint16_t>(limit);
  return 0;
}

int QGAGetKnownColours(QgaDecodeStream* d) { return d ? d->known : -1; }

int QGAGetRowRGB(QgaDecodeStream* d, uint8_t* buffer, int count, int row) {
  if (!d || !buffer || count < 1 || count > d->width || row < 0 || row >= d->height) return -1;
  const uint8_t* cells = d->cells + kHeads + row * d->width;
  // The mask keeps the palette index below 128 whatever the cell holds.
  for (int x = 0; x < count; ++x) std::memcpy(buffer + 3 * x, d->colours[cells[x] & 0x7F], 3);
  return count;
}

int QGAGetAllRGB(QgaDecodeStream* d, uint8_t* buffer, int size) {
  if (!d || !buffer) return -1;
  const int n = d->width * d->height;
  // The size is in bytes and compared in 64 bits, while the return value counts pixels.
  if (int64_t{size} < int64_t{n} * 3) return -1;
  for (int y = 0; y < d->height; ++y) QGAGetRowRGB(d, buffer + 3 * y * d->width, d->width, y);
  return n;
}

int QGAGetRowIndexes(QgaDecodeStream* d, uint8_t* buffer, int count, int row) {
  if (!d || !buffer || count < 1 || count > d->width || row < 0 || row >= d->height) return -1;
  std::memcpy(buffer, d->cells + kHeads + row * d->width, static_cast<size_t>(count));
  return count;
}

int QGAGetAllIndexes(QgaDecodeStream* d, uint8_t* buffer, int size) {
  if (!d || !buffer) return -1;
  const int n = d->width * d->height;
  if (size < n) return -1;
  std::memcpy(buffer, d->cells + kHeads, static_cast<size_t>(n));
  return n;
}

int QGAGetPalette(QgaDecodeStream* d, uint8_t* buffer, int size) {
  if (!d || !buffer) return -1;
  // The full palette is copied, including entries that later passes have yet to fill.
  if (size < d->colourCount * 3) return -1;
  std::memcpy(buffer, d->colours, static_cast<size_t>(d->colourCount) * 3);
  return d->colourCount;
}

// ---------------------------------------------------------------------------

ZavqgaImage::ZavqgaImage(MemoryInterface* memory, ImageInputStream* stream)
    : ZavProgressiveImage(memory, stream) {
  stream_->seek(8);
}

int ZavqgaImage::GetNextPartIndex() {
  // Each call hands out one part: first part 2 with count 3 gives 2, 3, 4 and then -1.
  if (partsHandedOut_ < partCount_) return firstPart_ + partsHandedOut_++;
  return -1;
}

int ZavqgaImage::WriteAuxiliaryChunk(Writer* writer) {
  // Zero can stand for no such chunk because reading starts at byte 8.
  if (auxPosition_ == 0) return kImageOk;
  return WriteAuxiliaryChunkAt(stream_, auxPosition_, writer);
}

int ZavqgaImage::WriteHeaderChunks(Writer* writer) {
  return WriteHeaderChunksFor(ImageFormat::QGA, stream_, writer);
}

int ZavqgaImage::peekNextChunkType(int* type) {
  *type = PeekChunkType(stream_);
  return *type < 0 ? kImageTruncated : kImageOk;
}

// Collects parts, header and auxiliary position in whatever order their chunks come, and succeeds
// only on reaching a pixel chunk with both parts and header seen.
int ZavqgaImage::DecodeImageInformation() {
  for (;;) {
    const int at = stream_->tell();
    uint8_t raw[4];
    if (!ReadExact(stream_, raw, 4)) return kImageTruncated;
    const ImageChunkHeader h = ParseChunkHeader(raw);
    switch (h.type) {
      case fmt::kQgaParts: {
        uint8_t b;
        if (h.length < 1 || !ReadExact(stream_, &b, 1)) return kImageTruncated;
        const int hi = b >> 4, lo = b & 15;
        // The high half is the first part and the low half the count, so 0x13 means first part 1
        // of 3 parts.
        if (hi > 7 || lo > 7 || hi > lo || lo == 0) return kImageUnsupported;
        firstPart_ = static_cast<uint8_t>(hi);
        partCount_ = static_cast<uint8_t>(lo);
        haveParts_ = true;
        if (SkipChunkPayload(stream_, h.length - 1) != kImageOk) return kImageTruncated;
        break;
      }
      case fmt::kQgaAux:
        auxPosition_ = at;
        if (SkipChunkPayload(stream_, h.length) != kImageOk) return kImageTruncated;
        break;
      case fmt::kQgaHeader: {
        uint8_t p[fmt::kQgaHeaderSize];
        if (!ReadExact(stream_, p, sizeof p)) return kImageTruncated;
        const uint32_t w = ReadBE16(p), hgt = ReadBE16(p + 2), colours = ReadBE16(p + 4);
        if (w <= 1 || hgt <= 1 || colours < 2 || colours > 128 || p[6] > 1 || p[8] < 1 || p[8] > 7)
          return kImageUnsupported;
        width_ = static_cast<uint16_t>(w);
        height_ = static_cast<uint16_t>(hgt);
        colourCount_ = static_cast<uint16_t>(colours);
        compression_ = p[6];
        // The top two bits are an exponent: 0x80 holds 2 there and gives scale 4.
        storedScale_ = static_cast<uint8_t>(1u << (p[7] >> 6));
        passCount_ = p[8];
        haveHeader_ = true;
        break;
      }
      case fmt::kQgaSkipped:
        if (SkipChunkPayload(stream_, h.length) != kImageOk) return kImageTruncated;
        break;
      case fmt::kQgaPixels:
        // Moves back to the chunk's start so that DecodeToRGB can read its header again.
        stream_->seek(at);
        if (!haveParts_ || !haveHeader_) return kImageUnsupported;
        return kImageOk;
      default:
        return kImageUnsupported;
    }
  }
}

// Expects the stream at the first pixel chunk and a buffer of width x height x 3 bytes. Failures
// set result rather than returning, so the shared cleanup at the end releases both allocations.
int ZavqgaImage::DecodeToRGB(uint8_t* buffer) {
  host::LogPrintf(2, "Hello DecodeTORGB\n");
  if (!buffer) {
    host::LogPrintf(2, "buffer is NULL\n");
    return kImageUnsupported;
  }
  if (!haveHeader_) return kImageUnsupported;
  const int w = width_, h = height_;
  const int rowBytes = w * 3;
  auto* rowData = static_cast<uint8_t*>(memory_->allocate(static_cast<uint32_t>(rowBytes)));
  if (!rowData) {
    host::LogPrintf(2, "Cannot allocate rowData\n");
    return kImageNoMemory;
  }
  std::memset(rowData, 0, static_cast<size_t>(rowBytes));
  QgaDecodeStream* d = nullptr;
  int result = kImageOk;
  int type = -1;
  if (peekNextChunkType(&type) != kImageOk || type != fmt::kQgaPixels) {
    host::LogPrintf(2, "Die in peekNextChunkType()\n");
    result = kImageUnsupported;
  } else if (compression_ == 0) {
    host::LogPrintf(2, "Case of QGA_COMP_Identity\n");
    ImageChunkHeader ch;
    ReadChunkHeader(stream_, &ch);
    pixelBytesRemaining_ = ch.length;
    for (int y = 0; y < h && result == kImageOk; ++y) {
      // Checking the chunk's remaining length first prevents a row from running into the following
      // chunk.
      if (pixelBytesRemaining_ < static_cast<uint32_t>(rowBytes) ||
          !ReadExact(stream_, rowData, rowBytes)) {
        host::LogPrintf(2, "write rowData failed\n");
        result = kImageUnsupported;
        break;
      }
      pixelBytesRemaining_ -= static_cast<uint32_t>(rowBytes);
      std::memcpy(buffer + size_t(y) * rowBytes, rowData, static_cast<size_t>(rowBytes));
    }
  } else if (compression_ == 1) {
    host::LogPrintf(2, "Case of QGA_COMP_RangeCoder\n");
    d = QGACreateDecodeStream(memory_, stream_, colourCount_, w, h);
    if (!d) result = kImageUnsupported;
    for (int p = 0; d && p < passCount_ && result == kImageOk; ++p) {
      ImageChunkHeader ch;
      if (!ReadChunkHeader(stream_, &ch)) {
        result = kImageTruncated;
        break;
      }
      // Another chunk type ends the passes early without an error, and the image is written with
      // the colours decoded so far.
      if (ch.type != fmt::kQgaPixels) break;
      const int payloadStart = stream_->tell();
      // Passes reach 16, 32, 64 and 128 colours, and the last takes whatever the palette holds:
      // 100 colours in four passes stop at 16, 32, 64 and 100.
      const int limit = p == passCount_ - 1 ? colourCount_ : ((16 << p) & 0xFF);
      if (QGADecodeRows(d, limit, static_cast<int>(ch.length), stream_) != 0) {
        result = kImageUnsupported;
        break;
      }
      // The range decoder reads in blocks and may stop before the payload's end, so the next chunk
      // is found from the length instead.
      stream_->seek(payloadStart);
      if (SkipChunkPayload(stream_, ch.length) != kImageOk) {
        result = kImageTruncated;
        break;
      }
      if (stream_->tell() >= stream_->size()) break;
    }
    for (int y = 0; d && result == kImageOk && y < h; ++y) {
      if (QGAGetRowRGB(d, rowData, w, y) != w) {
        host::LogPrintf(2, "write rowData failed\n");
        result = kImageUnsupported;
        break;
      }
      for (int x = 0; x < w; ++x) host::LogPrintf(2, "rowData[%d][%d] : %d", y, x, rowData[3 * x]);
      std::memcpy(buffer + size_t(y) * rowBytes, rowData, static_cast<size_t>(rowBytes));
    }
  } else {
    host::LogPrintf(2, "Case of Defalut\n");
    result = kImageUnsupported;
  }
  if (d) QGADestroyDecodeStream(d);
  memory_->free(rowData);
  if (result == kImageOk) host::LogPrintf(2, "At Done\n");
  return result;
}

}  // namespace imagecodec
