// QLA: wavelet images in tiles, coded bit plane by bit plane; decoded to RGB
// or rewritten as baseline JPEG.
// Called by the function interface (imagecodec/imagecodec.h) on the web
// engine's behalf.
#pragma once

#include <cstdint>

#include "imagecodec/container.h"

namespace imagecodec {

struct QLADecodeStream;

struct QlaRegion {
  int left, top, width, height;
};

class ZavqlaImage final : public ZavqfaImage {
 public:
  ZavqlaImage(MemoryInterface* memory, ImageInputStream* stream);

  virtual int Scale() { return 1 >> (resolution_ - 1); }                   // slot 0
  virtual int StreamSize() { return stream_->size(); }                     // slot 1
  virtual int ReadAvailable(void* buffer, int n);                          // slot 2

  int DecodeImageInformation();
  int GetWidth() const { return currentWidth_; }
  int GetHeight() const { return currentHeight_; }
  int GetDataVersion(int* version);
  int CountDataChunks(int* count);
  int GetNextPartIndex();
  int GetHeaderParameter() const { return headerParameter_; }
  int QueryZero() const { return 0; }
  int HasAuxiliaryChunk() const { return auxPosition_ >= 0; }
  int WriteAuxiliaryChunk(Writer* writer) { return WriteAuxiliaryChunkAt(stream_, auxPosition_, writer); }
  int WriteHeaderChunks(Writer* writer) { return WriteHeaderChunksFor(ImageFormat::QLA, stream_, writer); }
  int DecodeFrame(Writer* writer);

 private:
  uint16_t width_ = 0, height_ = 0;
  uint8_t components_ = 0, transform_ = 0, levels_ = 0, headerParameter_ = 0;
  uint8_t firstPart_ = 0, partCount_ = 0, partsHandedOut_ = 0;
  int auxPosition_ = -1;
  uint16_t currentWidth_ = 0, currentHeight_ = 0;
  uint8_t resolution_ = 1;
};

QLADecodeStream* QLACreateDecodeStream(MemoryInterface* memory);
void QLADestroyDecodeStream(QLADecodeStream* decoder);
int QLAGetImageSize(MemoryInterface* memory, ImageInputStream* stream, int* width, int* height);
int QLAReadImageHeader(QLADecodeStream* decoder, ImageInputStream* stream);
int QLAReadHeaders(QLADecodeStream* decoder, ImageInputStream* stream);
int QLADecodeDataChunk(QLADecodeStream* decoder, ImageInputStream* stream, int type);
int QLADecodeV1Data(QLADecodeStream* decoder, ImageInputStream* stream);
int QLADecodeToRGB(QLADecodeStream* decoder, Writer* writer, const QlaRegion* region, int resolution);
// Finishes the decode and writes the planes as a baseline JPEG: 0 or a code
// (4 no memory, 1 the writer refused bytes).
int QLATranscodeToJpeg(QLADecodeStream* decoder, Writer* writer);
int QLAGetLevelCount(QLADecodeStream* decoder);
int QLAGetHeaderParameter(QLADecodeStream* decoder);

}  // namespace imagecodec
