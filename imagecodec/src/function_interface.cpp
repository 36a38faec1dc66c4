/*
 * Wraps the image classes in plain functions that return 1 for success and 0 for failure, and
 * turns the classes' non-zero result codes into messages on the host's error output. A caller
 * tests the signature, creates the image, asks for its information and then decodes. The
 * information step comes first because it yields the dimensions the output is sized by. The image
 * object carries the state between these calls, including the stream and its position.
 */
#include <new>

#include "imagecodec/container.h"
#include "imagecodec/format_constants.h"
#include "imagecodec/host.h"
#include "imagecodec/imagecodec.h"
#include "imagecodec/qga.h"
#include "imagecodec/qpa.h"

namespace imagecodec {

// ---- QGA ----
int IsQGAImage(ImageInputStream* stream) {
  // The position is restored even on a match, so the stream still stands before the signature
  // afterwards.
  return stream ? TestSignature(stream, ImageFormat::QGA, false) : 0;
}

// Gives null when the allocation fails; the other QGA functions accept that null and return 0. The
// caller owns the result and ends it with DeleteQGAImage.
ZavqgaImage* CreateQGAImage(MemoryInterface* memory, ImageInputStream* stream) {
  return new (std::nothrow) ZavqgaImage(memory, stream);
}

// width and height are written on success only, so they keep their former values when 0 is
// returned.
int QGADecodeImageInformation(ZavqgaImage* image, int* width, int* height) {
  if (!image) return 0;
  const int r = image->DecodeImageInformation();
  if (r != 0) {
    host::ErrorPrintf("qga->DecodeImageInformation %d\n", r);
    return 0;
  }
  *width = image->GetWidth();
  *height = image->GetHeight();
  host::ErrorPrintf("width: %d height: %d \n", *width, *height);
  return 1;
}

int QGADecodeToRGB(ZavqgaImage* image, uint8_t* buffer) {
  if (!image || !buffer) return 0;
  const int r = image->DecodeToRGB(buffer);
  if (r == 0) return 1;
  host::ErrorPrintf("qga->DecodeToRGB %d\n", r);
  return 0;
}

void DeleteQGAImage(ZavqgaImage* image) { delete image; }

// ---- QPA ----
int IsQPAImage(ImageInputStream* stream) {
  return stream ? TestSignature(stream, ImageFormat::QPA, false) : 0;
}

ZavqpaImage* CreateQPAImage(MemoryInterface* memory, ImageInputStream* stream) {
  return new (std::nothrow) ZavqpaImage(memory, stream, 0);
}

// Reports the size of the first frame rather than that of the whole image, since QPADecodeToRGBA
// fills exactly one frame.
int QPADecodeImageInformation(ZavqpaImage* image, int* width, int* height) {
  if (!image) return 0;
  int r = image->DecodeImageInformation();
  if (r != 0) {
    host::ErrorPrintf("qpa->DecodeImageInformation %d\n", r);
    return 0;
  }
  // Must follow the image information: it moves on to the frame whose size, palette and alpha are
  // used from here on.
  r = image->DecodeFrameInformation();
  if (r != 0) {
    host::ErrorPrintf("qpa->DecodeFrameInformation %d\n", r);
    return 0;
  }
  *width = image->GetFrameWidth();
  *height = image->GetFrameHeight();
  host::ErrorPrintf("width: %d height: %d \n", *width, *height);
  return 1;
}

// Needs a buffer of 4 * width * height bytes and a stream standing at the frame's data chunk. It
// serves as both output and scratch space, so its contents are undefined for the caller after a
// failed read.
int QPADecodeToRGBA(ZavqpaImage* image, uint8_t* buffer) {
  if (!image || !buffer) return 0;
  ImageInputStream* stream = image->stream();
  const int w = image->GetFrameWidth(), h = image->GetFrameHeight();
  const int a = image->GetFrameColorCount();
  const uint8_t* palette = image->FramePalette();
  const uint8_t* alpha = image->FrameAlpha();
  // Peeking first leaves the stream at the chunk's header when the type is wrong.
  if (PeekChunkType(stream) != fmt::kQpaFrameData) {
    host::ErrorPuts("zavqxa: bad format\n");
    return 0;
  }
  ImageChunkHeader ch;
  if (!ReadChunkHeader(stream, &ch)) {
    host::ErrorPuts("zavqxa: file too short\n");
    return 0;
  }
  const int payloadStart = stream->tell();
  host::ErrorPrintf("compressed Data Bytes Remaining = %d\n", static_cast<int>(ch.length));
  // The decoder refuses frames whose RGBA size does not fit an int.
  QpaIndexDecoder* decoder = QPAIndexDecoderCreate(image->memory(), stream, a, w, h);
  if (!decoder) {
    host::ErrorPrintf("context was NULL\n");
    return 0;
  }
  const int n = w * h;
  // The palette indexes go into the last quarter of the buffer, which saves a second allocation.
  // With n = 4 they occupy bytes 12 to 15.
  uint8_t* indexes = buffer + 3 * n;
  const int got = QPAIndexDecoderRead(decoder, indexes, n);
  QPAIndexDecoderDestroy(decoder);
  if (got != n) {
    host::ErrorPrintf("decode stream read error!!\n");
    return 0;
  }
  // Must run upwards and fetch the index before writing. Pixel i ends at byte 4 * i + 3, which
  // never passes its own index at 3 * n + i, so unread indexes survive. With n = 4, pixel 2 fills
  // bytes 8 to 11, and pixel 3 overwrites 12 to 15 after its index at 15 was taken.
  for (int i = 0; i < n; ++i) {
    const int g = indexes[i];  // below a, which is at most the palette's entry count
    uint8_t* out = buffer + 4 * i;
    out[0] = palette[3 * g];
    out[1] = palette[3 * g + 1];
    out[2] = palette[3 * g + 2];
    // A frame without an alpha table is fully opaque.
    out[3] = alpha ? alpha[g] : 255;
  }
  // The index decoder reads ahead; leave the stream at the end of the frame's
  // data so that the next frame's chunks are read from a chunk boundary.
  stream->seek(payloadStart);
  SkipChunkPayload(stream, ch.length);
  return 1;
}

void DeleteQPAImage(ZavqpaImage* image) { delete image; }

}  // namespace imagecodec

// ---- QDA ----
#include "imagecodec/qda.h"

namespace imagecodec {

// Unlike the QGA and QPA tests, a match leaves the stream 8 bytes further on, so a second call
// would test the bytes after the signature.
int IsQDAImage(ImageInputStream* stream) {
  return stream ? TestSignature(stream, ImageFormat::QDA, true) : 0;
}

ZavqdaImage* CreateQDAImage(MemoryInterface* memory, ImageInputStream* stream) {
  return new (std::nothrow) ZavqdaImage(memory, stream);
}

int QDADecodeImageInformation(ZavqdaImage* image, int* width, int* height) {
  if (!image) return 0;
  const int r = image->DecodeImageInformation();
  if (r != 0) {
    host::ErrorPrintf("qda->DecodeImageInformation %d\n", r);
    return 0;
  }
  *width = image->width;
  *height = image->height;
  host::ErrorPrintf("width: %d height: %d \n", *width, *height);
  return 1;
}

int QDADecodeToRGB(ZavqdaImage* image, Writer* writer) {
  if (!image || !writer) return 0;
  const int r = image->DecodeToRGB(writer);
  if (r != 0) {
    host::ErrorPrintf("qda->DecodeToRGB %d\n", r);
    return 0;
  }
  // The engine hands a MemWriter; its size tells how much was produced.
  const int produced = static_cast<MemWriter*>(writer)->size;
  host::ErrorPrintf("DecodeToRGB returned  %d bytes of data\n", produced);
  // Success also requires enough output: a 100 x 50 image needs at least 15000 bytes. The product
  // is formed in 64 bits so that large dimensions do not overflow.
  return int64_t{produced} >= int64_t{image->width} * image->height * 3 ? 1 : 0;
}

// Deleting null does nothing, so the result of a failed create may be passed in.
void DeleteQDAImage(ZavqdaImage* image) { delete image; }

}  // namespace imagecodec

// ---- QLA ----
#include "imagecodec/qla.h"

namespace imagecodec {

// On a match the stream moves past the signature, as with IsQDAImage.
int IsQLAImage(ImageInputStream* stream) {
  return stream ? TestSignature(stream, ImageFormat::QLA, true) : 0;
}

ZavqlaImage* CreateQLAImage(MemoryInterface* memory, ImageInputStream* stream) {
  return new (std::nothrow) ZavqlaImage(memory, stream);
}

int QLADecodeImageInformation(ZavqlaImage* image, int* width, int* height) {
  if (!image) return 0;
  const int r = image->DecodeImageInformation();
  if (r != 0) {
    host::ErrorPuts("qda->DecodeImageInformation screwed up\n");
    host::ErrorPrintf("qda->DecodeImageInformation %d\n", r);
    return 0;
  }
  *width = image->GetWidth();
  *height = image->GetHeight();
  host::ErrorPrintf("width: %d height: %d \n", *width, *height);
  return 1;
}

int QLADecodeFrame(ZavqlaImage* image, Writer* writer) {
  if (!image || !writer) return 0;
  const int r = image->DecodeFrame(writer);
  if (r == 0) return 1;
  host::ErrorPrintf("qla->DecodeFrame %d\n", r);
  return 0;
}

}  // namespace imagecodec
