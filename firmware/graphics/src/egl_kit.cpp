// The integration calls of the EGL back end, forwarded to the OpenVG kit.
#include "egl_kit.h"

#include "sim/openvg.h"

namespace root::eglkit {

namespace vg = sim::openvg;

// Neither function takes a context argument, so an allocator that needs state must keep it where
// both can reach it.
void setAllocator(void* (*alloc)(size_t), void (*release)(void*)) { vg::vgSetAllocatorZav(alloc, release); }
// Only VG_TRUE counts as success here and in the two destroy calls, while the image calls below
// take anything but VG_FALSE as yes.
bool init() { return vg::vgInitAmanith() == vg::VG_TRUE; }
VGContext createContext() { return vg::vgCreateContext(); }
bool destroyContext(VGContext context) { return vg::vgDestroyContext(context) == vg::VG_TRUE; }
VGSurface createSurface(int32_t width, int32_t height, int32_t colourSpace, bool alphaMask) {
  return vg::vgCreateSurface(width, height, colourSpace, alphaMask ? vg::VG_TRUE : vg::VG_FALSE);
}
VGSurface createPixmapSurface(void* pixels, int32_t width, int32_t height, int32_t stride,
                              int32_t colourSpace, bool alphaMask) {
  return vg::vgCreatePixmapSurfaceWithStride(pixels, width, height, stride, colourSpace,
                                             alphaMask ? vg::VG_TRUE : vg::VG_FALSE);
}
VGSurface createSurfaceFromClient(ndk::VGImage image, int32_t width, int32_t height,
                                  int32_t colourSpace, bool alphaMask) {
  return vg::vgCreateSurfaceFromClient(image, width, height, colourSpace,
                                       alphaMask ? vg::VG_TRUE : vg::VG_FALSE);
}
bool destroySurface(VGSurface surface) { return vg::vgDestroySurface(surface) == vg::VG_TRUE; }
void makeCurrent(VGContext context, VGSurface surface) { vg::vgMakeCurrent(context, surface); }
void* getSurface(VGSurface surface) { return vg::vgGetSurface(surface, nullptr); }
// Fills every field of `info`, which must not be null, even when the answer is false, so a caller
// that ignores the result still reads defined values.
bool imageInfo(ndk::VGImage image, ImageInfo* info) {
  vg::VGContext ctx = nullptr;
  // Starting from false and zero means that outputs the kit leaves alone read as "not an image"
  // with no size, not as stack garbage.
  ndk::VGboolean isImage = vg::VG_FALSE, inUse = vg::VG_FALSE, linear = vg::VG_FALSE, pre = vg::VG_FALSE;
  ndk::VGint w = 0, h = 0, r = 0, g = 0, b = 0, a = 0, l = 0;
  // The last five outputs are taken only because the call has them; ImageInfo has no place for
  // them.
  vg::vgPrivImageInfoGet(&ctx, image, &isImage, &inUse, &w, &h, &linear, &pre, &r, &g, &b, &a, &l);
  info->context = ctx;
  info->isImage = isImage != vg::VG_FALSE;
  info->inUse = inUse != vg::VG_FALSE;
  info->width = w;
  info->height = h;
  info->linear = linear != vg::VG_FALSE;
  info->premultiplied = pre != vg::VG_FALSE;
  return info->isImage;
}
// A plain query with no lock taken; imageLock reports its own success, so its result must be
// checked as well.
bool imageInUse(VGContext context, ndk::VGImage image) {
  return vg::vgPrivImageInUseByOpenVG(context, image) != vg::VG_FALSE;
}
bool imageLock(VGContext context, ndk::VGImage image, VGSurface surface) {
  return vg::vgPrivImageLock(context, image, surface) != vg::VG_FALSE;
}
bool imageUnlock(VGContext context, ndk::VGImage image, VGSurface surface) {
  return vg::vgPrivImageUnlock(context, image, surface) != vg::VG_FALSE;
}

}  // namespace root::eglkit
