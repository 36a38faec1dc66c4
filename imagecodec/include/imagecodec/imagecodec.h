// Function interface of the image codecs, as the web engine calls it. Every
// function answers 1 for success and 0 for failure and writes diagnostics to
// the standard error stream.
#pragma once

#include <cstdint>

#include "imagecodec/memory.h"

namespace imagecodec {

class ZavqgaImage;
class ZavqlaImage;
class ZavqpaImage;
struct ZavqdaImage;

int IsQGAImage(ImageInputStream* stream);
ZavqgaImage* CreateQGAImage(MemoryInterface* memory, ImageInputStream* stream);
int QGADecodeImageInformation(ZavqgaImage* image, int* width, int* height);
int QGADecodeToRGB(ZavqgaImage* image, uint8_t* buffer);
void DeleteQGAImage(ZavqgaImage* image);

int IsQPAImage(ImageInputStream* stream);
ZavqpaImage* CreateQPAImage(MemoryInterface* memory, ImageInputStream* stream);
int QPADecodeImageInformation(ZavqpaImage* image, int* width, int* height);
// Decodes the current frame into frame width x frame height x 4 bytes (RGBA).
int QPADecodeToRGBA(ZavqpaImage* image, uint8_t* buffer);
void DeleteQPAImage(ZavqpaImage* image);

int IsQLAImage(ImageInputStream* stream);
ZavqlaImage* CreateQLAImage(MemoryInterface* memory, ImageInputStream* stream);
int QLADecodeImageInformation(ZavqlaImage* image, int* width, int* height);
int QLADecodeFrame(ZavqlaImage* image, Writer* writer);
// (There is no delete function for QLA images.)

int IsQDAImage(ImageInputStream* stream);
ZavqdaImage* CreateQDAImage(MemoryInterface* memory, ImageInputStream* stream);
int QDADecodeImageInformation(ZavqdaImage* image, int* width, int* height);
int QDADecodeToRGB(ZavqdaImage* image, Writer* writer);
void DeleteQDAImage(ZavqdaImage* image);

}  // namespace imagecodec
