// QPA: multi-frame palette images with palette and alpha per frame.
// Called by the function interface (imagecodec/imagecodec.h) on the web
// engine's behalf.
#pragma once

#include <cstdint>

#include "imagecodec/container.h"

namespace imagecodec {

// QPA's own result codes, beside those of ImageResult.
enum QpaResult : int {
  kQpaFirstNotHeader = 11,
  kQpaHeaderLength = 12,
  kQpaSecondPalette = 13,
  kQpaUnexpectedBeforeFrame = 14,
  kQpaFrameHeaderLength = 15,
  kQpaFramePaletteWithDefault = 16,
  kQpaUnexpectedInFrame = 17,
  kQpaAlphaTooLong = 20,
  kQpaBadPalette = 29,
};

class ZavqpaImage final : public ZavqfaImage {
 public:
  ZavqpaImage(MemoryInterface* memory, ImageInputStream* stream, uint8_t flag);

  virtual int BoundedRead(void* buffer, int n);  // slot 0

  int DecodeImageInformation();
  int DecodeFrameInformation();
  int NextFrame();
  int SeekFrame(int n);

  int GetWidth() const;
  int GetHeight() const;
  int GetFrameCount() const;
  int GetLoopCount() const;
  int GetBackgroundColor() const;
  int GetTransparentColor() const;
  int GetFrameColorCount() const;
  int HasDefaultPalette() const;
  int HasAlpha() const { return hasAlpha_; }
  int GetHeaderFlag7() const { return imageHeader_[4 + 9] >> 7; }
  int GetFrameWidth() const;
  int GetFrameHeight() const;
  int GetFrameLeft() const;
  int GetFrameTop() const;
  int GetFrameDelay() const;
  int GetFrameDisposal() const { return frameHeader_[4 + 11] >> 5; }
  int QueryZeroA() const { return 0; }
  int QueryZeroB() const { return 0; }
  int frameIndex() const { return frameIndex_; }

  // The current frame's palette (R, G, B per entry) and alpha table, or null.
  const uint8_t* FramePalette() const { return framePalette_ + 4; }
  const uint8_t* FrameAlpha() const;

 private:
  int ReadPalette(uint8_t* chunk);
  int ReadAlpha(uint8_t* chunk, int maxEntries);
  int SkipChunk();

  [[maybe_unused]] uint8_t flag_;
  int firstFramePosition_ = 0;
  int chunkRemaining_ = 0;
  uint8_t hasAlpha_ = 0;
  int frameIndex_ = 0;
  uint8_t imageHeader_[4 + 10] = {};
  uint8_t globalPalette_[4 + 768] = {};
  uint8_t globalAlpha_[4 + 256] = {};
  uint8_t frameHeader_[4 + 12] = {};
  uint8_t framePalette_[4 + 768] = {};
  uint8_t frameAlpha_[4 + 256] = {};
};

struct QpaIndexDecoder;
QpaIndexDecoder* QPAIndexDecoderCreate(MemoryInterface* memory, ImageInputStream* stream,
                                       int colourCount, int width, int height);
int QPAIndexDecoderRead(QpaIndexDecoder* decoder, uint8_t* buffer, int n);
void QPAIndexDecoderDestroy(QpaIndexDecoder* decoder);

}  // namespace imagecodec
