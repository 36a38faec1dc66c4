// QGA: progressive palette images, decoded in parts and passes.
// Called by the function interface (imagecodec/imagecodec.h) on the web
// engine's behalf.
#pragma once

#include <cstdint>

#include "imagecodec/container.h"

namespace imagecodec {

struct QgaDecodeStream;

class ZavqgaImage final : public ZavProgressiveImage {
 public:
  ZavqgaImage(MemoryInterface* memory, ImageInputStream* stream);

  int Slot1() override { return 0; }                       // slot 1
  virtual int GetPassCount() { return passCount_; }        // slot 10
  virtual int HasAuxiliaryChunk() { return auxPosition_ != 0; }  // slot 11
  virtual int WriteAuxiliaryChunk(Writer* writer);         // slot 12
  virtual int WriteHeaderChunks(Writer* writer);           // slot 13
  virtual int GetNextPartIndex();                          // slot 14

  int DecodeImageInformation();
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetColorCount() const { return colourCount_; }
  int GetCompression() const { return compression_; }
  int peekNextChunkType(int* type);
  // width x height x 3 bytes of R, G, B into the caller's buffer.
  int DecodeToRGB(uint8_t* buffer);

 private:
  uint16_t width_ = 0, height_ = 0, colourCount_ = 0;
  uint8_t compression_ = 0, passCount_ = 0;
  [[maybe_unused]] uint8_t firstPassLimit_ = 16;
  uint8_t storedScale_ = 1;
  uint8_t firstPart_ = 0, partCount_ = 0, partsHandedOut_ = 0;
  bool haveParts_ = false, haveHeader_ = false;
  int auxPosition_ = 0;
  uint32_t pixelBytesRemaining_ = 0;
};

QgaDecodeStream* QGACreateDecodeStream(MemoryInterface* memory, ImageInputStream* stream,
                                       int colourCount, int width, int height);
void QGADestroyDecodeStream(QgaDecodeStream* decoder);
// Decodes one pass up to `limit` known colours from `length` bytes of the
// stream (null: the decoder's own). 0 or -1.
int QGADecodeRows(QgaDecodeStream* decoder, int limit, int length, ImageInputStream* stream);
int QGAGetRowRGB(QgaDecodeStream* decoder, uint8_t* buffer, int count, int row);
int QGAGetAllRGB(QgaDecodeStream* decoder, uint8_t* buffer, int size);
int QGAGetRowIndexes(QgaDecodeStream* decoder, uint8_t* buffer, int count, int row);
int QGAGetAllIndexes(QgaDecodeStream* decoder, uint8_t* buffer, int size);
int QGAGetPalette(QgaDecodeStream* decoder, uint8_t* buffer, int size);
int QGAGetKnownColours(QgaDecodeStream* decoder);

}  // namespace imagecodec
