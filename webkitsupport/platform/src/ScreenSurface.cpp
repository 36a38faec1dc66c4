// The screen surface over the root task's EGL.
#include "platform/ScreenSurface.h"

#include <cstring>
#include <new>

#include "nativedk/runtime.h"
#include "ndk/rootgraphics.h"
#include "platform/Log.h"
#include "platform/Memory.h"

namespace Aurel::Platform::Graphics {
namespace {

// EGL 1.2 values.
constexpr ndk::EGLint kNone = 0x3038;
constexpr ndk::EGLint kRedSize = 0x3024, kGreenSize = 0x3023, kBlueSize = 0x3022, kAlphaSize = 0x3021;
constexpr ndk::EGLint kAlphaMaskSize = 0x303E;
constexpr ndk::EGLint kSurfaceType = 0x3033, kPixmapBit = 0x0002;
constexpr ndk::EGLint kRenderableType = 0x3040, kOpenVGBit = 0x0002;
constexpr ndk::EGLint kVgColorspace = 0x3087, kVgColorspaceSRGB = 0x3089;
constexpr ndk::EGLint kVgAlphaFormat = 0x3088, kVgAlphaFormatPre = 0x308C;
constexpr ndk::EGLenum kOpenVGApi = 0x30A1;
constexpr uintptr_t kDefaultDisplay = 255;
// The pixmap's format word: 32 bits a pixel, premultiplied ARGB (9216).
constexpr uint32_t kPixmapType = ndk::BMT_32BPP_ARGB8888_PMA;

// A non-null display marks the set-up as begun, for create and destroy alike. The surface draws
// into the pixmap, so the pixmap has to outlive it.
ndk::EGLDisplay g_display = nullptr;
ndk::EGLSurface g_surface = nullptr;
ndk::BitMap* g_pixmap = nullptr;

// The pixels came from allocateShared and the record from allocate, so each goes back its own way,
// the pixels first because their address is read from the record.
void freePixmap() {
  if (!g_pixmap) return;
  releaseShared(g_pixmap->data);
  release(g_pixmap);
  g_pixmap = nullptr;
}

}  // namespace

ndk::EGLSurface createScreenSurface() {
  // Once a display is held, further calls return g_surface as it stands, null included, until
  // destroyScreenSurface resets the display.
  if (g_display) return g_surface;
  g_display = ndk::rt::eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(kDefaultDisplay));
  ndk::EGLint major = 0, minor = 0;
  if (!ndk::rt::eglInitialize(g_display, &major, &minor))
    log(0, "Aurel::Platform::Graphics: error 0x%x calling eglInitialize", unsigned(ndk::rt::eglGetError()));
  ndk::rt::eglBindAPI(kOpenVGApi);

  uint32_t id = 0;
  ndk::rt::LcdGetDisplayId(-1, &id);
  const ndk::LcdConfig* lcd = ndk::rt::LcdGetLcdConfigPtr(uint8_t(id));
  const uint16_t width = lcd ? lcd->width : 0, height = lcd ? lcd->height : 0;

  void* record = allocate(sizeof(ndk::BitMap));
  // Four bytes a pixel, multiplied as size_t: 320x240 gives 307200. Without an LCD configuration
  // both sides are 0, no pixels are allocated and the error branch below is taken.
  const size_t bytes = size_t(width) * 4u * height;
  void* pixels = bytes ? allocateShared(bytes) : nullptr;
  if (!record || !pixels) {
    log(0, "Aurel::Platform::Graphics: no memory for a %ux%u screen pixmap", unsigned(width), unsigned(height));
    if (pixels) releaseShared(pixels);
    release(record);
    return g_surface;
  }
  g_pixmap = new (record) ndk::BitMap{};
  g_pixmap->bType = kPixmapType;
  g_pixmap->wide = width;
  g_pixmap->high = height;
  g_pixmap->data = pixels;
  // The stride is in bytes: a width of 320 gives 1280.
  g_pixmap->stride = uint16_t(width * 4u);
  std::memset(pixels, 0xFF, bytes);  // opaque white

  // Name and value pairs closed by kNone; the config must be able to render OpenVG into a pixmap.
  const ndk::EGLint configAttributes[] = {kRedSize,       8,         kGreenSize,      8,          kBlueSize, 8,
                                          kAlphaSize,     8,         kAlphaMaskSize,  1,          kSurfaceType,
                                          kPixmapBit,     kRenderableType, kOpenVGBit, kNone};
  ndk::EGLConfig config = nullptr;
  ndk::EGLint count = 0;
  if (!ndk::rt::eglChooseConfig(g_display, configAttributes, &config, 1, &count) || count < 1)
    log(0, "Aurel::Platform::Graphics: error 0x%x calling eglChooseConfig", unsigned(ndk::rt::eglGetError()));
  // Premultiplied alpha, to agree with the pixmap's own format.
  const ndk::EGLint surfaceAttributes[] = {kVgColorspace, kVgColorspaceSRGB, kVgAlphaFormat, kVgAlphaFormatPre,
                                           kNone};
  g_surface = ndk::rt::eglCreatePixmapSurface(g_display, config, g_pixmap, surfaceAttributes);
  // The engine sees a refused surface as none (through screenSurface).
  if (!g_surface)
    log(0, "Aurel::Platform::Graphics: error 0x%x calling eglCreatePixmapSurface",
        unsigned(ndk::rt::eglGetError()));
  return g_surface;
}

// The surface goes before the pixmap it draws into, and the display last because destroying the
// surface needs it. Clearing g_display lets createScreenSurface run again.
void destroyScreenSurface() {
  if (!g_display) return;
  if (g_surface) {
    ndk::rt::eglDestroySurface(g_display, g_surface);
    g_surface = nullptr;
  }
  freePixmap();
  ndk::rt::eglTerminate(g_display);
  g_display = nullptr;
}

// Gives the address of the variable, so a caller that keeps it sees later creation and
// destruction.
ndk::EGLDisplay* screenDisplay() { return &g_display; }
ndk::EGLSurface* screenSurface() { return &g_surface; }
// Gives the current pointer instead: null before creation, and not to be kept across
// destroyScreenSurface, which frees the record.
const ndk::BitMap* screenPixmap() { return g_pixmap; }

int32_t fixedValueTwo() { return 2; }
int32_t fixedValueOne() { return 1; }

}  // namespace Aurel::Platform::Graphics
