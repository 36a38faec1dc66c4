// QLA: the image object the engine uses and the decode stream.
//
// The decode stream reads a file's chunks: the part numbers (a file may
// arrive in parts, each continuing the coded data of the one before), the
// header, the quantiser values and the data chunks. The first data chunk
// chooses the data-chunk decoder for the life of the stream (version 1 or
// 2, qla_chunk_decoders.cpp), and every data chunk goes to it as it
// arrives. Finishing asks the decoder for the planes of the tiles that meet
// the region at the chosen resolution and writes them as RGB rows (through
// the colour transform's tables; subsampled components are read at half the
// position) or hands them to the baseline JPEG writer.
#include "imagecodec/qla.h"

#include <cstring>
#include <new>

#include "imagecodec/format_constants.h"
#include "imagecodec/jpeg_writer.h"
#include "qla_decoder.h"

namespace imagecodec {

// Builds the saturation table behind the output's clamping: 256 zeros, then the ramp 0 to 255,
// then 256 entries of 255. QLADecodeToRGB indexes it from entry 384, so a signed sample v reads
// entry 384 + v: -128 gives 0, 0 gives 128 and 127 gives 255.
QLADecodeStream::QLADecodeStream(MemoryInterface* memory) : WaveletTransform(memory) {
  for (int i = 0; i < 768; ++i) clamp_[i] = static_cast<uint8_t>(i < 256 ? 0 : i < 512 ? i - 256 : 255);
}

// The decoder was built with placement new in memory from memory_, so it is destroyed by hand and
// its block given back. This has to happen while the stream's members are still alive, because the
// version 2 destructor reads memory_ and tileCount_ through its owner.
QLADecodeStream::~QLADecodeStream() {
  if (decoder_) {
    decoder_->~QLADataChunkDecoder();
    memory_->free(decoder_);
  }
}

// Makes the YCbCr factors in 16.16 fixed point (91881 is 1.402 times 65536). Red and blue are
// rounded and shifted here; the two green tables keep their fraction, and the half sits in cbG_
// alone so that their sum is rounded once. Both the tile set-up and QLADecodeToRGB ask for the
// tables, and the flag makes later calls free.
void QLADecodeStream::MakeColourTables() {
  if (colourTablesMade_) return;
  for (int c = -128; c < 128; ++c) {
    crR_[c + 128] = (91881 * c + 32768) >> 16;
    cbB_[c + 128] = (116130 * c + 32768) >> 16;
    crG_[c + 128] = -46802 * c;
    cbG_[c + 128] = 32768 - 22554 * c;
  }
  colourTablesMade_ = true;
}

namespace {

// Checks every field before storing the first one, so a refused header leaves the stream as it
// was. Reads b up to index 13.
int ParseHeader(QLADecodeStream* d, const uint8_t* b) {
  const int w = static_cast<int>(ReadBE16(b)), h = static_cast<int>(ReadBE16(b + 2));
  if (w < 8 || w > 4095 || h < 8 || h > 4095) return kImageTruncated;
  // Two tile exponents share the byte: each is 0 or 6 to 10. The lower bound of 6 matters later:
  // with at most four levels dropped, tile origins that are multiples of 64 still halve exactly.
  const int tx = b[4] >> 4, ty = b[4] & 15;
  auto badExp = [](int e) { return e != 0 && (e < 6 || e > 10); };
  if (badExp(tx) || badExp(ty)) return kImageTruncated;
  // Three fields share b[6]: 0xDC, binary 11 011 100, means 3 components, transform 3 and 4
  // levels.
  const int n = b[6] >> 6, levels = b[6] & 7;
  if (n < 1) return kImageTruncated;
  // Four levels give 3 * 4 + 1 = 13 bands, the number of quantisers a file can carry, and fill the
  // five-entry size tables in ReconstructTile.
  if (levels > 4) return kImageTruncated;
  // Mode 0 is accepted only by the version 1 decoder; 1 and 2 are version 2's plane-by-plane and
  // band-by-band orders.
  const int mode = (b[5] >> 5) & 3;
  if (mode >= 3 || (b[5] & 0x1E)) return kImageUnsupported;
  for (int c = 0; c < n; ++c)
    if ((b[8 + c] != 1 && b[8 + c] != 2) || (b[11 + c] != 1 && b[11 + c] != 2)) return kImageTruncated;
  d->width_ = w;
  d->height_ = h;
  d->tileExpX_ = tx;
  d->tileExpY_ = ty;
  d->overlap_ = (b[5] & 0x80) != 0;
  d->mode_ = mode;
  // A quantiser chunk may come before the header. Its mode 2 must survive, or the file's own
  // weights would be dropped for set 0 or 1.
  if (d->quantMode_ != 2) d->quantMode_ = b[5] & 1;
  d->components_ = n;
  d->transform_ = (b[6] >> 3) & 7;
  d->levels_ = levels;
  d->headerParameter_ = b[7];
  d->hmax_ = d->vmax_ = 1;
  for (int c = 0; c < n; ++c) {
    d->vs_[c] = b[8 + c];
    d->hs_[c] = b[11 + c];
    d->hmax_ = d->hs_[c] > d->hmax_ ? d->hs_[c] : d->hmax_;
    d->vmax_ = d->vs_[c] > d->vmax_ ? d->vs_[c] : d->vmax_;
  }
  d->headerSeen_ = true;
  return kImageOk;
}

// Keeps the parts in sequence: the high nibble is the first part held here and must equal the
// number already received, the low nibble is how many follow. 0x02 and then 0x21 takes the count
// from 0 to 2 to 3; 0x02 a second time is refused, since 0 is not 2.
int ChunkZero(QLADecodeStream* d, ImageInputStream* s, uint32_t length) {
  uint8_t b[2];
  if (length < 2 || !ReadExact(s, b, 2)) return kImageNoStream;
  if ((b[0] >> 4) != d->partsReceived_) return kImagePartOrder;
  d->partsReceived_ += b[0] & 15;
  d->partsSeen_ = true;
  return SkipChunkPayload(s, length - 2);
}

bool CheckSignature(ImageInputStream* s) {
  uint8_t sig[8];
  return ReadExact(s, sig, 8) && std::memcmp(sig, fmt::kSignatureQLA, 8) == 0;
}

// The first data chunk chooses the decoder; every data chunk goes to it.
int DataChunk(QLADecodeStream* d, ImageInputStream* s, int type, uint32_t length) {
  // Set by the decoder's Finish once all coded data is used up; later data has nothing to add to.
  if (d->finished_) return kImageNoStream;
  if (!d->decoder_) {
    if (type != fmt::kQlaDataV1 && type != fmt::kQlaDataV2) return kImageNoStream;
    const size_t size = type == fmt::kQlaDataV1 ? sizeof(QLAV1DataChunkDecoder) : sizeof(QLAV2DataChunkDecoder);
    // The decoder lives in the stream's own memory and is released by the stream's destructor.
    void* place = d->memory_->allocate(static_cast<uint32_t>(size));
    if (!place) return kImageStreamNoMemory;
    if (type == fmt::kQlaDataV1) d->decoder_ = ::new (place) QLAV1DataChunkDecoder(d);
    else d->decoder_ = ::new (place) QLAV2DataChunkDecoder(d);
  }
  return d->decoder_->DecodeMore(s, length);
}

int FinishDecode(QLADecodeStream* d, const QlaRegion* region, int resolution) {
  // Finishing needs the header and at least one data chunk, since only a data chunk creates the
  // decoder.
  if (!d->headerSeen_ || !d->decoder_) return kImageTruncated;
  return d->decoder_->Finish(region, resolution);
}

}  // namespace

QLADecodeStream* QLACreateDecodeStream(MemoryInterface* memory) {
  if (!memory) return nullptr;
  void* place = memory->allocate(sizeof(QLADecodeStream));
  if (!place) return nullptr;
  return ::new (place) QLADecodeStream(memory);
}

void QLADestroyDecodeStream(QLADecodeStream* d) {
  if (!d) return;
  // Copied out first, because the pointer is a member of the object about to be destroyed.
  MemoryInterface* m = d->memory_;
  d->~QLADecodeStream();
  m->free(d);
}

// Reads just far enough to learn the image's properties: it returns straight after the header, so
// quantisers and coded data behind it are neither read nor checked.
int QLAReadImageHeader(QLADecodeStream* d, ImageInputStream* s) {
  if (!d) return kImageNoStream;
  if (!CheckSignature(s)) return kImageNoStream;
  int lastPart = kImageNoStream;
  // Fewer than four bytes left ends the scan quietly instead of failing as a broken chunk.
  while (s->size() - s->tell() > 3) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(s, &h)) return kImageNoStream;
    if (h.type == fmt::kQlaParts) {
      lastPart = ChunkZero(d, s, h.length);
      if (lastPart != kImageOk) return lastPart;
    } else if (h.type == fmt::kQlaHeader) {
      uint8_t b[fmt::kQlaHeaderSize];
      if (!ReadExact(s, b, sizeof b)) return kImageTruncated;
      return ParseHeader(d, b);
    } else if (h.type == fmt::kQlaDataV1) {
      break;
    } else if (SkipChunkPayload(s, h.length) != kImageOk) {
      return kImageTruncated;
    }
  }
  return d->headerSeen_ ? lastPart : kImageTruncated;
}

// Takes a whole file from its signature on and returns what the last data chunk gave. Codes above
// 1 are errors and stop the scan. Version 2 only records where its tile segments lie in s and
// reads them when the image is finished, so s must stay alive and readable until then.
int QLAReadHeaders(QLADecodeStream* d, ImageInputStream* s) {
  if (!d) return kImageNoStream;
  d->stream_ = s;
  if (!CheckSignature(s)) return kImageNoStream;
  bool sawData = false;
  int last = kImageOk;
  while (s->size() - s->tell() > 3) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(s, &h)) return kImageNoStream;
    int r = kImageOk;
    switch (h.type) {
      case fmt::kQlaParts:
        r = ChunkZero(d, s, h.length);
        if (r != kImageOk) return r;
        break;
      case fmt::kQlaHeader: {
        // The decoder lays out its tiles from the header, so a second one is refused. A later part
        // read into the same object must therefore come without a header.
        if (d->headerSeen_) return kImageTruncated;
        uint8_t b[fmt::kQlaHeaderSize];
        if (h.length < sizeof b || !ReadExact(s, b, sizeof b)) return kImageTruncated;
        r = ParseHeader(d, b);
        if (r != kImageOk) return r;
        // A longer header is accepted, and the bytes beyond the known ones are passed over.
        if (SkipChunkPayload(s, h.length - sizeof b) != kImageOk) return kImageTruncated;
        break;
      }
      case fmt::kQlaQuantisers: {
        uint8_t b[52];
        // 52 bytes are 13 big-endian words, one per band at four levels.
        if (h.length != 52 || !ReadExact(s, b, 52)) return kImageTruncated;
        for (int k = 0; k < 13; ++k) {
          const uint32_t v = ReadBE32(b + 4 * k);
          if (v < fmt::kQlaQuantiserMin || v > fmt::kQlaQuantiserMax) return kImageTruncated;
          d->quantisers_[k] = static_cast<int32_t>(v);
          d->weights_[2][k] = static_cast<int32_t>(v);
        }
        // Set only after all 13 values have passed, so a refused chunk never switches the decoder
        // to a half-filled weight set.
        d->quantMode_ = 2;
        break;
      }
      case fmt::kQlaDataV1:
      case fmt::kQlaDataV2: {
        if (!d->partsSeen_ || !d->headerSeen_) return kImageTruncated;
        // Summed in 64 bits, so a huge length cannot wrap round and pass. Afterwards the length is
        // known to fit the stream's int positions.
        if (int64_t{s->tell()} + h.length > s->size()) return kImageTruncated;
        const int at = s->tell();
        r = DataChunk(d, s, h.type, h.length);
        if (r > 1) return r;
        // The decoder may stop short of the chunk's end (its data complete).
        s->seek(at);
        if (SkipChunkPayload(s, h.length) != kImageOk) return kImageTruncated;
        last = r;
        sawData = true;
        break;
      }
      default:
        if (SkipChunkPayload(s, h.length) != kImageOk) return kImageTruncated;
    }
  }
  return sawData ? last : kImageTruncated;
}

// Takes bare coded data: everything left in the stream is the payload, with no chunk header or
// part numbers. The header must have been read earlier.
int QLADecodeDataChunk(QLADecodeStream* d, ImageInputStream* s, int type) {
  if (!d) return kImageNoStream;
  if (!d->headerSeen_) return kImageTruncated;
  d->stream_ = s;
  const int left = s->size() - s->tell();
  return DataChunk(d, s, type, static_cast<uint32_t>(left < 0 ? 0 : left));
}

int QLADecodeV1Data(QLADecodeStream* d, ImageInputStream* s) {
  return QLADecodeDataChunk(d, s, fmt::kQlaDataV1);
}

int QLAGetLevelCount(QLADecodeStream* d) { return d ? d->levels_ : -1; }
int QLAGetHeaderParameter(QLADecodeStream* d) { return d ? d->headerParameter_ : -1; }

// Uses a temporary decode stream. Both sizes become -1 when no header was accepted, but stay
// untouched when the stream cannot be created.
int QLAGetImageSize(MemoryInterface* memory, ImageInputStream* stream, int* width, int* height) {
  QLADecodeStream* d = QLACreateDecodeStream(memory);
  if (!d) return kImageStreamNoMemory;
  const int r = QLAReadImageHeader(d, stream);
  *width = d->headerSeen_ ? d->width_ : -1;
  *height = d->headerSeen_ ? d->height_ : -1;
  QLADestroyDecodeStream(d);
  return r;
}

// Region and resolution refer to the output: resolution 1 is full size and each further step
// halves it, rounding up. Returns 1 when the rows were written from data that is still incomplete,
// and a higher code on failure.
int QLADecodeToRGB(QLADecodeStream* d, Writer* writer, const QlaRegion* region, int resolution) {
  if (!d) return kImageNoStream;
  const int finished = FinishDecode(d, region, resolution);
  if (finished > 1) return finished;
  const int n = d->components_;
  // From here n is 1 or 3, which is what the pixel branches below handle.
  if (n == 2) return kImageStreamNoMemory;
  // Rows and columns of the region in the output size of the resolution.
  const int W = d->outWidth_, H = d->outHeight_;
  const QlaRegion all{0, 0, W, H};
  const QlaRegion& r = region ? *region : all;
  // The right and bottom edges come from the unclipped origin, so left -5 with width 10 gives
  // columns 0 to 4. The sums are 64-bit to keep large regions from overflowing.
  const int x0 = r.left < 0 ? 0 : r.left, y0 = r.top < 0 ? 0 : r.top;
  const int x1 = int64_t{r.left} + r.width < W ? r.left + r.width : W;
  const int y1 = int64_t{r.top} + r.height < H ? r.top + r.height : H;
  if (x1 <= x0 || y1 <= y0) return finished;
  auto* row = static_cast<uint8_t*>(d->memory_->allocate(static_cast<uint32_t>((x1 - x0) * 3)));
  if (!row) return kImageStreamNoMemory;
  // 384 is the ramp's start, 256, plus 128 to turn signed samples into unsigned ones. The 384
  // entries below and above zero cover the largest colour sums, about 355 either way.
  const uint8_t* clamp = d->clamp_ + 384;
  const bool ycc = n == 3 && d->transform_ == 3;
  if (ycc) d->MakeColourTables();
  int result = finished;
  for (int y = y0; y < y1 && result <= 1; ++y) {
    const int8_t* rows[3];
    for (int c = 0; c < n; ++c) {
      // Factors are 1 or 2, so a smaller one means vmax_ is 2: output row 5 reads plane row 2. A
      // row past the plane's end repeats its last one.
      const int sy = d->vs_[c] < d->vmax_ ? y / d->vmax_ : y;
      rows[c] = d->planes_[c] +
                (sy < d->outPlaneHeight_[c] ? sy : d->outPlaneHeight_[c] - 1) * d->outPlaneWidth_[c];
    }
    uint8_t* out = row;
    for (int x = x0; x < x1; ++x) {
      int s[3];
      for (int c = 0; c < n; ++c) {
        const int sx = d->hs_[c] < d->hmax_ ? x / 2 : x;
        s[c] = rows[c][sx < d->outPlaneWidth_[c] ? sx : d->outPlaneWidth_[c] - 1];
      }
      if (n == 1) {
        out[0] = out[1] = out[2] = clamp[s[0]];
      } else if (ycc) {
        // Samples are signed, hence the 128 added to each table index. For samples 0, 0, 100: red
        // is 140 and saturates to 255, green is -4647432 >> 16 = -71 and gives 57, blue is 0 and
        // gives 128.
        out[0] = clamp[s[0] + d->crR_[s[2] + 128]];
        out[1] = clamp[s[0] + ((d->cbG_[s[1] + 128] + d->crG_[s[2] + 128]) >> 16)];
        out[2] = clamp[s[0] + d->cbB_[s[1] + 128]];
      } else {
        out[0] = clamp[s[0]];
        out[1] = clamp[s[1]];
        out[2] = clamp[s[2]];
      }
      out += 3;
    }
    // Offsets are those of the whole output image, not of the region: with W 100, x0 10 and y 2
    // the row goes to (10 + 200) * 3 = 630.
    if (!writer->WriteAt(row, (x1 - x0) * 3, (x0 + y * W) * 3)) result = kImageStreamNoMemory;
  }
  d->memory_->free(row);
  return result;
}

// Always works at full size and passes each plane on with its own sampling factors, so subsampled
// components are not enlarged. An image whose data is still incomplete is written too, and the
// result is then the writer's alone.
int QLATranscodeToJpeg(QLADecodeStream* d, Writer* writer) {
  if (!d) return kImageNoStream;
  const int finished = FinishDecode(d, nullptr, 1);
  if (finished > 1) return finished;
  const int n = d->components_;
  if (n == 2) return kImageStreamNoMemory;
  // Zeroed because the release loop at the end visits all three entries, including those a failed
  // allocation or a grey image never filled.
  int16_t* samples[3] = {};
  JpegPlane planes[3];
  int result = kImageOk;
  for (int c = 0; c < n && result == kImageOk; ++c) {
    // At resolution 1 nothing is dropped, so these sizes match the layout Reconstruct gave the
    // planes.
    const int pw = d->planeWidth_[c], ph = d->planeHeight_[c];
    samples[c] = static_cast<int16_t*>(d->memory_->allocate(static_cast<uint32_t>(pw * ph * 2)));
    if (!samples[c]) {
      result = kImageStreamNoMemory;
      break;
    }
    for (int i = 0; i < pw * ph; ++i) samples[c][i] = d->planes_[c][i];
    planes[c] = {samples[c], pw, ph, pw, d->hs_[c], d->vs_[c]};
  }
  if (result == kImageOk) result = WritePlanesAsJpeg(d->memory_, writer, d->width_, d->height_, n, d->transform_, planes);
  for (int c = 0; c < 3; ++c) d->memory_->free(samples[c]);
  return result;
}

// ---------------------------------------------------------------------------

ZavqlaImage::ZavqlaImage(MemoryInterface* memory, ImageInputStream* stream)
    : ZavqfaImage(memory, stream) {
  // Steps over the eight signature bytes, so that the chunk walks below start at a chunk header.
  stream_->seek(8);
}

int ZavqlaImage::ReadAvailable(void* buffer, int n) {
  const int left = stream_->size() - stream_->tell();
  return stream_->read(buffer, n < left ? n : left);
}

// Hands out consecutive part numbers: first part 2 with count 3 gives 2, 3, 4 and then -1. The
// range is set by DecodeImageInformation, which has to run first.
int ZavqlaImage::GetNextPartIndex() {
  if (partsHandedOut_ < partCount_) return firstPart_ + partsHandedOut_++;
  return -1;
}

// Gathers the image's properties without decoding, and leaves the stream at the first data chunk's
// header, where the version and count queries can take over.
int ZavqlaImage::DecodeImageInformation() {
  bool sawParts = false;
  for (;;) {
    const int at = stream_->tell();
    ImageChunkHeader h;
    // Running out of chunks is acceptable only if the part chunk announced zero parts. This path
    // returns before the resolution and current size are set.
    if (!ReadChunkHeader(stream_, &h)) return sawParts && partCount_ == 0 ? kImageOk : kImageTruncated;
    if (h.type == fmt::kQlaParts) {
      uint8_t b[2];
      if (h.length < 2 || !ReadExact(stream_, b, 2)) return kImageTruncated;
      firstPart_ = b[0] >> 4;
      partCount_ = b[0] & 15;
      sawParts = true;
      if (SkipChunkPayload(stream_, h.length - 2) != kImageOk) return kImageTruncated;
    } else if (h.type == fmt::kQlaHeader) {
      uint8_t b[fmt::kQlaHeaderSize];
      if (!ReadExact(stream_, b, sizeof b)) return kImageTruncated;
      width_ = static_cast<uint16_t>(ReadBE16(b));
      height_ = static_cast<uint16_t>(ReadBE16(b + 2));
      components_ = b[6] >> 6;
      transform_ = (b[6] >> 3) & 7;
      levels_ = b[6] & 7;
      headerParameter_ = b[7];
    } else if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) {
      if (!sawParts) return kImageUnsupported;
      stream_->seek(at);
      break;
    } else if (h.copy) {
      return kImageUnsupported;
    } else {
      // Remembers where the skipped chunk's header starts; with several, the last one stays.
      auxPosition_ = at;
      if (SkipChunkPayload(stream_, h.length) != kImageOk)
        return sawParts && partCount_ == 0 ? kImageOk : kImageTruncated;
    }
  }
  int r = 1, w = width_, hh = height_;
  while (r < levels_ + 1 && (w + 1) / 2 >= width_) {
    ++r;
    w = (w + 1) / 2;
    hh = (hh + 1) / 2;
  }
  // DecodeFrame passes this to QLADecodeToRGB, where 1 means full size.
  resolution_ = static_cast<uint8_t>(r);
  currentWidth_ = static_cast<uint16_t>(w);
  currentHeight_ = static_cast<uint16_t>(hh);
  return kImageOk;
}

// Walks on from the current position and stops just after the first data chunk's header, so the
// stream has moved when it returns. The version stays 0 if no data chunk turns up.
int ZavqlaImage::GetDataVersion(int* version) {
  *version = 0;
  for (;;) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return kImageOk;
    if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) {
      *version = h.type == fmt::kQlaDataV1 ? 1 : 2;
      return kImageOk;
    }
    if (stream_->skip(static_cast<int>(h.length)) != static_cast<int>(h.length)) return kImageTruncated;
  }
}

// Walks to the end of the stream, so it must be repositioned before another query. A payload cut
// short is an error, but the count then already includes that chunk.
int ZavqlaImage::CountDataChunks(int* count) {
  *count = 0;
  for (;;) {
    ImageChunkHeader h;
    if (!ReadChunkHeader(stream_, &h)) return kImageOk;
    if (h.type == fmt::kQlaDataV1 || h.type == fmt::kQlaDataV2) ++*count;
    if (stream_->skip(static_cast<int>(h.length)) != static_cast<int>(h.length)) return kImageTruncated;
  }
}

int ZavqlaImage::DecodeFrame(Writer* writer) {
  QLADecodeStream* d = QLACreateDecodeStream(memory_);
  if (!d) return kImageNoMemory;
  // QLAReadHeaders checks the signature itself, so it needs the stream from its very start,
  // wherever earlier queries left it.
  stream_->seek(0);
  int r = QLAReadHeaders(d, stream_);
  int result;
  // Tested before the general error branch, which would otherwise report a lack of memory as an
  // unsupported image.
  if (r == kImageStreamNoMemory) {
    result = kImageNoMemory;
  } else if (r > 1) {
    result = kImageUnsupported;
  } else {
    r = QLADecodeToRGB(d, writer, nullptr, resolution_);
    // A result of 1, an image from incomplete data, counts as success here.
    result = r == kImageStreamNoMemory ? kImageNoMemory : r <= 1 ? kImageOk : kImageUnsupported;
  }
  QLADestroyDecodeStream(d);
  return result;
}

}  // namespace imagecodec
