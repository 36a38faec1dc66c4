// The EGL back end's view of the OpenVG kit: the integration calls it makes,
// in one place (egl_kit.cpp forwards them to the kit).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/thunk_types.h"

namespace root::eglkit {

using VGContext = void*;
using VGSurface = void*;

struct ImageInfo {
  VGContext context;
  bool isImage, inUse;
  int32_t width, height;
  bool linear, premultiplied;
};

void setAllocator(void* (*alloc)(size_t), void (*release)(void*));
bool init();
VGContext createContext();
bool destroyContext(VGContext context);
VGSurface createSurface(int32_t width, int32_t height, int32_t colourSpace, bool alphaMask);
VGSurface createPixmapSurface(void* pixels, int32_t width, int32_t height, int32_t stride,
                              int32_t colourSpace, bool alphaMask);
VGSurface createSurfaceFromClient(ndk::VGImage image, int32_t width, int32_t height,
                                  int32_t colourSpace, bool alphaMask);
bool destroySurface(VGSurface surface);
void makeCurrent(VGContext context, VGSurface surface);
void* getSurface(VGSurface surface);
bool imageInfo(ndk::VGImage image, ImageInfo* info);
bool imageInUse(VGContext context, ndk::VGImage image);
bool imageLock(VGContext context, ndk::VGImage image, VGSurface surface);
bool imageUnlock(VGContext context, ndk::VGImage image, VGSurface surface);

}  // namespace root::eglkit
