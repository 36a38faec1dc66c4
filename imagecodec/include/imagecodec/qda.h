// QDA: DCT images with adaptive binary coding of the coefficients, decoded to
// RGB or rewritten as baseline JPEG.
// Called by the function interface (imagecodec/imagecodec.h) on the web
// engine's behalf.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "imagecodec/container.h"

namespace imagecodec {

// Lets exhausted input leave the decoder from any depth.
struct QDADecodeControl {
  std::jmp_buf* jumpBuffer;
  void (*longJump)(std::jmp_buf&, int);
  int (*setJump)(std::jmp_buf&);  // kept for the record's layout; the decoder sets its jump itself
  void (*hook)(void* context, int value);
};
// A control record over the C library's jumps and the no-op hook.
void QDAInitDecodeControl(QDADecodeControl* control, std::jmp_buf* buffer);
void QDAYieldHook(void* context, int value);

struct QdaRegion {
  int left, top, width, height;
};

// Decoder results.
enum QdaDecoderResult : int { kQdaFailed = 1, kQdaDone = 2 };

int QDADecode(MemoryInterface* memory, ImageInputStream* stream, Writer* writer,
              const QdaRegion* region, QDADecodeControl* control);
int QDAGetImageInformation(MemoryInterface* memory, ImageInputStream* stream, int* width,
                           int* height, QDADecodeControl* control);
int QDATranscodeToJpeg(MemoryInterface* memory, ImageInputStream* stream, Writer* jpeg,
                       QDADecodeControl* control);

struct ZavqdaImage : ImageAllocation {
  ZavqdaImage(MemoryInterface* m, ImageInputStream* s) : memory(m), stream(s) {}
  int DecodeImageInformation();
  int DecodeToRGB(Writer* writer);

  MemoryInterface* memory;
  ImageInputStream* stream;
  int width = 0;
  int height = 0;
};

}  // namespace imagecodec
