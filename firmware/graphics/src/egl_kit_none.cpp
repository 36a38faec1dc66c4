// Builds without the OpenVG kit: every kit request is refused, so back-end
// contexts and surfaces fail with EGL_BAD_ALLOC while the local ones work.
#include "egl_kit.h"

namespace root::eglkit {

void setAllocator(void* (*)(size_t), void (*)(void*)) {}
bool init() { return false; }
VGContext createContext() { return nullptr; }
bool destroyContext(VGContext) { return true; }
VGSurface createSurface(int32_t, int32_t, int32_t, bool) { return nullptr; }
VGSurface createPixmapSurface(void*, int32_t, int32_t, int32_t, int32_t, bool) { return nullptr; }
VGSurface createSurfaceFromClient(ndk::VGImage, int32_t, int32_t, int32_t, bool) { return nullptr; }
bool destroySurface(VGSurface) { return true; }
void makeCurrent(VGContext, VGSurface) {}
void* getSurface(VGSurface) { return nullptr; }
bool imageInfo(ndk::VGImage, ImageInfo* info) {
  *info = ImageInfo{};
  return false;
}
bool imageInUse(VGContext, ndk::VGImage) { return false; }
bool imageLock(VGContext, ndk::VGImage, VGSurface) { return false; }
bool imageUnlock(VGContext, ndk::VGImage, VGSurface) { return false; }

}  // namespace root::eglkit
