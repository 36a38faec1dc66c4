// The EGL front end's surfaces: creation and destruction of window, pixmap
// and pbuffer surfaces, queries, attributes, copies, swaps and the
// lock-surface and dirty-region extensions.
#include <algorithm>
#include <cstring>

#include "egl_env.h"
#include "egl_internal.h"
#include "graphics/blit.h"

namespace root {

namespace {

// Keeps one front-end record for each EGL surface and steers calls either to the back end, through
// eglVendorTable, or to local code working on pixels in ordinary memory. The path is picked at
// creation from vendorConfigAvail; afterwards queries, attribute calls and copies take the
// back-end path when the record's vendorSurface is non-null. A creation validates display and
// configuration, builds and fills the record, and puts it on the live list last. Later calls turn
// a handle back into a record through that list, which is changed under rendSurfaceSem.
// Destruction marks a record and frees it at once only if no context has it bound.
EglLiveList<EGLSurfaceDescriptor> g_liveSurfaces;

// Local pbuffers are limited like the back end's: at most 2048 pixels a side.
constexpr EGLint kMaxLocalPbufferSize = 2048;

// Steps 2 to 5 of every creation: the display, the configuration and its
// surface type. Returns the configuration ID, or 0 after storing the error.
int checkCreation(const char* name, EGLDisplay dpy, EGLConfig config, EGLint surfaceBit,
                  const char* unsupported, EGLDisplayContext** display) {
  EGLDisplayContext* d = eglCheckDisplay(name, dpy, true);
  if (!d) return 0;
  // Configuration IDs start at 1, so 0 can mean failure here and callers index vendorConfigMap
  // with id - 1.
  int id = eglConfigId(config);
  if (!id) {
    eglLog(1, "%s : invalid config", name);
    eglSetError(EGL_BAD_CONFIG);
    return 0;
  }
  if (!eglConfigOnDisplay(id, d)) {
    eglLog(1, "%s : config is not for this display", name);
    eglSetError(EGL_BAD_CONFIG);
    return 0;
  }
  // A configuration may support several surface types, so it is enough that the wanted bit is
  // among those set.
  if (!(eglDescriptor(id).ourConfig.get(EGL_SURFACE_TYPE) & surfaceBit)) {
    eglLog(1, "%s", unsupported);
    eglSetError(EGL_BAD_MATCH);
    return 0;
  }
  *display = d;
  // The display is handed out only on success; on failure the caller's pointer keeps its old value
  // and must not be used.
  return id;
}

// Puts a raw record into its starting state. It must run before any other field is set and before
// the record joins the live list, because it wipes everything, the list link included. On failure
// it frees nothing; the caller still owns the record.
bool initializeSurface(EGLDisplay dpy, EGLSurfaceDescriptor* s, uint8_t surfaceType) {
  EGLDisplayContext* d = eglCheckDisplay("initializeSurface", dpy, false);
  if (!d) return false;
  eglLog(2, "Initializing surface 0x%x", unsigned(uintptr_t(s)));
  // Zeroing makes every field a caller leaves alone a defined 0 or null: unlocked, unbound, not
  // marked for deletion, no back-end surface and no pixels.
  memset(s, 0, sizeof *s);
  s->surfaceType = surfaceType;
  s->nativeWindow = nullptr;
  eglenv::Lcd lcd{};
  eglenv::env().lcdConfig(d->id, &lcd);
  // Until a caller sets something smaller, the dirty region covers the whole display, not just the
  // surface.
  s->dirtyRegion = {0, 0, lcd.width, lcd.height};
  eglLog(2, "Initializing dirty region to %d %d %d %d", 0, 0, int(lcd.width), int(lcd.height));
  return true;
}

// Returns uninitialised memory, or null without storing an error, so callers store EGL_BAD_ALLOC
// themselves. The record goes back through kdFree, not delete.
EGLSurfaceDescriptor* newSurfaceRecord() {
  return static_cast<EGLSurfaceDescriptor*>(kdMalloc(sizeof(EGLSurfaceDescriptor)));
}

// Registers a finished record (under rendSurfaceSem).
EGLSurfaceDescriptor* publish(EGLSurfaceDescriptor* s) {
  // eglSurfaceAdd takes no lock of its own, so the semaphore has to be held around it. Creations
  // that already hold it call eglSurfaceAdd directly instead of coming here.
  EglLock lock(rendSurfaceSem);
  eglSurfaceAdd(s);
  return s;
}

// Walks the attribute and value pairs up to EGL_NONE. Outputs are written only for attributes that
// are present, so the caller must preset the defaults; if an attribute is repeated, the last value
// wins.
void readColourAttributes(const EGLint* attrib_list, EGLint* colorspace, EGLint* alphaFormat) {
  if (!attrib_list) return;
  for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
    if (p[0] == EGL_VG_COLORSPACE) *colorspace = p[1];
    if (p[0] == EGL_VG_ALPHA_FORMAT) *alphaFormat = p[1];
  }
}

// Creates the front-end record around a back-end surface (step 7 of the
// creations); null after destroying the back-end surface again.
EGLSurfaceDescriptor* wrapVendor(EGLDisplayContext* d, EGLDisplay dpy, EGLSurface vendor, uint8_t type,
                                 int id, const char* allocFailure) {
  EGLSurfaceDescriptor* s = newSurfaceRecord();
  // Without a record there would be no handle through which the application could destroy the
  // back-end surface, so it is released here. The error is stored after that call, so
  // EGL_BAD_ALLOC is what remains.
  if (!s) {
    if (allocFailure) eglLog(1, "%s", allocFailure);
    eglVendorTable.eglDestroySurfaceVndr(d->vendorDisplay, vendor);
    eglSetError(EGL_BAD_ALLOC);
    return nullptr;
  }
  if (!initializeSurface(dpy, s, type)) {
    kdFree(s);
    eglVendorTable.eglDestroySurfaceVndr(d->vendorDisplay, vendor);
    return nullptr;
  }
  s->vendorSurface = vendor;
  s->ourConfigId = uint32_t(id);
  // The pixels belong to the back end, so deleting this record must not free a back buffer.
  s->ownsBackBuffer = 0;
  return s;
}

// Gives the pixel size in bytes, or 0 for a format it does not know. eglCopyBuffers relies on the
// 0 to skip its stride arithmetic and leave the refusal to its format switch.
uint32_t bytesPerPixelOfTarget(uint32_t type) {
  switch (type) {
    case BMT_16BPP_RGB565: return 2;
    case BMT_32BPP_XRGB8888:
    case BMT_32BPP_RGBX8888:
    case BMT_32BPP_ARGB8888:
    case BMT_32BPP_RGBA8888:
    case BMT_32BPP_ARGB8888_PMA:
    case BMT_32BPP_RGBA8888_PMA: return 4;
    default: return 0;
  }
}

}  // namespace

// ---- live records -------------------------------------------------------------

bool eglSurfaceLive(const void* surface) { return g_liveSurfaces.contains(surface); }
// Adding and removing do no locking; apart from a full teardown, callers hold rendSurfaceSem
// around them.
void eglSurfaceAdd(EGLSurfaceDescriptor* s) { g_liveSurfaces.add(s); }
void eglSurfaceRemove(EGLSurfaceDescriptor* s) { g_liveSurfaces.remove(s); }

// Callers here use this without holding rendSurfaceSem, which is passed along to the lookup, and
// treat a null result as an unknown surface.
EGLSurfaceDescriptor* eglSurfaceFromHandle(EGLSurface surface) {
  return g_liveSurfaces.fromHandle(surface, rendSurfaceSem);
}

// Empties the live list from the head, ignoring whether a record is bound to a context or already
// marked for deletion. It takes no lock, and no surface handle is valid afterwards.
void eglDestroyAllSurfacesZav() {
  while (EGLSurfaceDescriptor* s = g_liveSurfaces.head) {
    if (auto* v = static_cast<VGSurfaceDescriptor*>(s->vendorSurface)) {
      // The back end keeps a surface that is still current when it is destroyed. Clearing the flag
      // first makes the next call release it now, as no later binding will come to do so.
      v->current = 0;
      eglDestroySurfaceAmanith(nullptr, v);
    }
    if (s->nativeWindow) eglenv::env().setWindowBound(s->nativeWindow, false);
    // The head has to move on before the record is freed, because the link to the next one is
    // stored inside it.
    g_liveSurfaces.head = s->liveNext;
    if (s->ownsBackBuffer && s->backBuffer.data) kdFree(s->backBuffer.data);
    kdFree(s);
  }
}

// Unlinks and frees the record together with a back buffer it owns. It does not touch the back-end
// surface or the window binding, which eglDestroySurface deals with beforehand. The pointer is
// dead on return.
void eglDeleteSurface(EGLSurfaceDescriptor* s) {
  eglLog(2, "deleteSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), unsigned(uintptr_t(s->vendorSurface)));
  EglLock lock(rendSurfaceSem);
  // The record leaves the list before its memory goes, so a lookup under the semaphore cannot meet
  // a freed entry.
  eglSurfaceRemove(s);
  // A pixmap surface points at the application's pixels with ownsBackBuffer at 0, so those are
  // left alone.
  if (s->ownsBackBuffer && s->backBuffer.data) kdFree(s->backBuffer.data);
  kdFree(s);
}

// ---- creation -------------------------------------------------------------------

EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                  const EGLint* attrib_list) {
  static const char* kName = "eglCreateWindowSurface";
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = nullptr;
  int id = checkCreation(kName, dpy, config, EGL_WINDOW_BIT,
                         "eglCreateWindowSurface : config does not support rendering to windows", &d);
  if (!id) return EGL_NO_SURFACE;
  eglenv::Lcd lcd{};
  eglenv::env().lcdConfig(d->id, &lcd);
  // The window check is an optional hook. Where it is absent, window stays null and every window
  // is refused with EGL_BAD_NATIVE_WINDOW.
  void* window = eglenv::env().checkSetLevelWindow ? eglenv::env().checkSetLevelWindow(win, d->id) : nullptr;
  if (!window) {
    eglLog(1, "eglCreateWindowSurface : bad native window");
    eglSetError(EGL_BAD_NATIVE_WINDOW);
    return EGL_NO_SURFACE;
  }
  EGLint colorspace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE;
  // The back end sees only the colour-space and alpha-format pairs.
  EGLint filtered[5];
  int n = 0;
  if (attrib_list) {
    for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
      if (p[0] == EGL_VG_COLORSPACE || p[0] == EGL_VG_ALPHA_FORMAT) {
        (p[0] == EGL_VG_COLORSPACE ? colorspace : alphaFormat) = p[1];
        // Two pairs fill slots 0 to 3, and the limit keeps slot 4 free for the closing EGL_NONE.
        // With an empty or null list n stays 0 and the back end gets a list holding only the
        // terminator.
        if (n < 4) {
          filtered[n++] = p[0];
          filtered[n++] = p[1];
        }
      }
    }
  }
  filtered[n] = EGL_NONE;
  const EGLConfigContext& c = eglDescriptor(id).ourConfig;
  uint32_t bitDepth = uint32_t(c.get(EGL_BUFFER_SIZE));
  eglLog(2, "Config BD: %d", int(bitDepth));
  eglLog(2, "EGL_COLOR_BUFFER_TYPE is 0x%x", unsigned(c.get(EGL_COLOR_BUFFER_TYPE)));
  int32_t winWidth = 0, winHeight = 0;
  // A window surface takes its size from the window; width and height in the attribute list are
  // not looked at.
  eglenv::env().windowSize(window, &winWidth, &winHeight);

  // The back end serves this configuration, so the front-end record is only a wrapper: no local
  // back buffer is allocated and the back end gets its own form of the configuration.
  if (d->vendorConfigMap[id - 1].vendorConfigAvail) {
    eglLog(2, "dpyContext->vendorConfigMap[config_id-1].vendorConfigAvail == TRUE");
    EGLSurface vendor = eglVendorTable.eglCreateWindowSurfaceVndr(d->vendorDisplay,
                                                                  d->vendorConfigMap[id - 1].vendorConfig, win, filtered);
    // eglReadBack follows the back-end call before the result is examined. The failure path below
    // stores no error of its own.
    eglReadBack();
    if (!vendor) {
      eglLog(2, "vndr eglCreateWindowSurface failed 0x%04x", unsigned(eglGetErrorSlot()));
      eglLog(2, "eglCreateWindowSurface: 0x%08x v0x%08x", 0u, 0u);
      return EGL_NO_SURFACE;
    }
    eglLog(2, "vndr eglCreateWindowSurface success 0x%04x", unsigned(eglGetErrorSlot()));
    EGLSurfaceDescriptor* s = wrapVendor(d, dpy, vendor, EGL_WINDOW_BIT, id, "Couldn't allocate wrapper");
    if (!s) return EGL_NO_SURFACE;
    {
      // The remaining fields are filled and the record is listed under one hold of the semaphore,
      // so nobody who takes it can find a half-filled record.
      EglLock lock(rendSurfaceSem);
      s->alphaFormat = alphaFormat;
      s->nativeWindow = window;
      // Marks the window as in use by a surface; eglDestroySurface and eglDestroyAllSurfacesZav
      // undo this through nativeWindow.
      eglenv::env().setWindowBound(window, true);
      s->width = winWidth;
      s->height = winHeight;
      s->bitDepth = bitDepth;
      eglSurfaceAdd(s);
    }
    eglLog(2, "eglCreateWindowSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), unsigned(uintptr_t(vendor)));
    return s;
  }

  eglLog(2, "Creating window surface - non vendor");
  EGLSurfaceDescriptor* s = newSurfaceRecord();
  if (!s) {
    eglSetError(EGL_BAD_ALLOC);
    return EGL_NO_SURFACE;
  }
  {
    // The semaphore is held while the local record is built. Each early return below lets go of it
    // as the lock leaves scope, and must free the record first because it is not listed yet.
    EglLock lock(rendSurfaceSem);
    if (!initializeSurface(dpy, s, EGL_WINDOW_BIT)) {
      kdFree(s);
      return EGL_NO_SURFACE;
    }
    s->colorspace = colorspace;
    s->alphaFormat = alphaFormat;
    s->renderBuffer = EGL_BACK_BUFFER;
    s->horizontal_resolution = EGLint(lcd.widthInMicrons * 1000);
    s->vertical_resolution = EGLint(lcd.heightInMicrons * 1000);
    s->bitDepth = bitDepth;
    s->nativeWindow = window;
    s->width = winWidth;
    s->height = winHeight;
    eglLog(2, "Using Auxillary buffer");
    // From here the record owns its pixels, and eglDeleteSurface will free them along with it.
    s->ownsBackBuffer = 1;
    s->backBuffer.bType = bitDepth == 32 ? BMT_32BPP_ARGB8888 : BMT_16BPP_RGB565;
    s->backBuffer.wide = uint16_t(winWidth);
    s->backBuffer.high = uint16_t(winHeight);
    // Rounds each row up to a multiple of 8 bytes. A width of 101 at 32 bits needs 404 bytes; 404
    // + 7 = 411, and clearing the low three bits gives 408.
    uint32_t stride = (uint32_t(winWidth) * (bitDepth / 8) + 7u) & ~7u;
    // The bitmap keeps its stride and height in 16 bits, so larger values must be refused before
    // they are cut short. At 32 bits a width of 16382 gives a stride of 65528 and passes, while
    // 16383 rounds up to 65536 and fails. Empty windows are refused here too.
    if (winWidth <= 0 || winHeight <= 0 || stride > 0xFFFF || winHeight > 0xFFFF) {
      kdFree(s);
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_SURFACE;
    }
    s->backBuffer.stride = uint16_t(stride);
    // Cannot overflow 32 bits after the check above: the largest case is 65528 * 65535 =
    // 4294377480.
    uint32_t size = uint32_t(s->backBuffer.stride) * uint32_t(s->backBuffer.high);
    eglLog(2, "bufferSize = %d", int(size));
    s->backBuffer.data = kdMalloc(size);
    if (!s->backBuffer.data) {
      // Freeing the record is enough at this point, since the window is not yet marked as bound
      // and the list does not know the surface.
      kdFree(s);
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_SURFACE;
    }
    // A new surface starts with every pixel zero rather than with whatever the heap held.
    memset(s->backBuffer.data, 0, size);
    bool nativeRenderable = c.get(EGL_NATIVE_RENDERABLE) == 1;
    eglLog(2, "Current config context is %s", nativeRenderable ? "native renderable" : "not native renderable");
    s->nativeRenderable = nativeRenderable;
    s->vendorSurface = nullptr;
    s->ourConfigId = uint32_t(id);
    // Binding the window and listing the surface come after the last step that can fail, so no
    // failure path has to undo them.
    eglenv::env().setWindowBound(window, true);
    eglSurfaceAdd(s);
  }
  eglSetError(EGL_SUCCESS);
  eglLog(2, "eglCreateWindowSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), 0u);
  return s;
}

EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = nullptr;
  int id = checkCreation("eglCreatePbufferSurface", dpy, config, EGL_PBUFFER_BIT,
                         "eglCreatePbufferSurface : config does not support rendering PBuffers", &d);
  if (!id) return EGL_NO_SURFACE;
  const EGLConfigContext& c = eglDescriptor(id).ourConfig;
  uint32_t bitDepth = uint32_t(c.get(EGL_BUFFER_SIZE));

  // With the bitmap API current, a pbuffer is made locally even if the back end supports the
  // configuration, so its pixels sit in ordinary memory.
  if (d->vendorConfigMap[id - 1].vendorConfigAvail && eglCurrentApi() != EGL_BITMAP_API_ZAV) {
    eglSetError(EGL_BAD_CONFIG);
    eglLog(2, "Vndr eglCreatePbufferSurface");
    EGLSurface vendor =
        eglVendorTable.eglCreatePbufferSurfaceVndr(d->vendorDisplay, d->vendorConfigMap[id - 1].vendorConfig, attrib_list);
    eglReadBack();
    if (!vendor) {
      eglLog(2, "eglCreatePbufferSurface: 0x%08x v0x%08x", 0u, 0u);
      return EGL_NO_SURFACE;
    }
    // The null message means that a failed allocation is reported only through EGL_BAD_ALLOC,
    // without a log line.
    EGLSurfaceDescriptor* s = wrapVendor(d, dpy, vendor, EGL_PBUFFER_BIT, id, nullptr);
    if (!s) return EGL_NO_SURFACE;
    // The fields can be filled without the semaphore because nobody else can reach the record
    // until publish lists it.
    s->bitDepth = bitDepth;
    if (attrib_list) {
      for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
        if (p[0] == EGL_VG_ALPHA_FORMAT) {
          s->alphaFormat = p[1];
          eglLog(2, "alphaFormat=0x%x", unsigned(p[1]));
        }
      }
    }
    // The size is the back end's (which caps what was asked).
    auto* v = static_cast<VGSurfaceDescriptor*>(vendor);
    s->width = v->width;
    s->height = v->height;
    // Must come after the last field is written, as the surface can be looked up from this moment
    // on.
    publish(s);
    eglLog(2, "eglCreatePbufferSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), unsigned(uintptr_t(vendor)));
    return s;
  }

  EGLint colorspace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE, width = 0, height = 0;
  if (attrib_list) {
    for (const EGLint* p = attrib_list; p[0] != EGL_NONE; p += 2) {
      if (p[0] == EGL_VG_COLORSPACE) colorspace = p[1];
      if (p[0] == EGL_VG_ALPHA_FORMAT) alphaFormat = p[1];
      if (p[0] == EGL_WIDTH) width = p[1];
      if (p[0] == EGL_HEIGHT) height = p[1];
    }
  }
  // Only negative sizes are parameter errors; zero is accepted and replaced below.
  if (width < 0 || height < 0) {
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_NO_SURFACE;
  }
  eglenv::Lcd lcd{};
  eglenv::env().lcdConfig(d->id, &lcd);
  // Each side that is zero or missing falls back to the display's size on its own. Asking for a
  // width of 64 alone on an 800 by 600 display gives 64 by 600.
  if (width == 0) width = lcd.width;
  if (height == 0) height = lcd.height;
  // Tested after the defaults are filled in, so a display larger than the limit is caught as well.
  // The 16-bit size and stride fields below depend on this bound.
  if (width > kMaxLocalPbufferSize || height > kMaxLocalPbufferSize) {
    eglSetError(EGL_BAD_ALLOC);
    return EGL_NO_SURFACE;
  }
  // Under the bitmap API only 32-bit pbuffers get past this point; 16-bit ones are a mismatch.
  if (eglCurrentApi() == EGL_BITMAP_API_ZAV && bitDepth == 16) {
    eglLog(1, "Using front buffer directly is not supported in user mode");
    eglSetError(EGL_BAD_MATCH);
    return EGL_NO_SURFACE;
  }
  if (bitDepth != 16 && bitDepth != 32) {  // no back-buffer format for 12 bits
    eglSetError(EGL_BAD_MATCH);
    return EGL_NO_SURFACE;
  }
  EGLSurfaceDescriptor* s = newSurfaceRecord();
  if (!s) {
    eglSetError(EGL_BAD_ALLOC);
    return EGL_NO_SURFACE;
  }
  {
    EglLock lock(rendSurfaceSem);
    if (!initializeSurface(dpy, s, EGL_PBUFFER_BIT)) {
      kdFree(s);
      return EGL_NO_SURFACE;
    }
    s->colorspace = colorspace;
    s->alphaFormat = alphaFormat;
    s->renderBuffer = EGL_BACK_BUFFER;
    s->width = width;
    s->height = height;
    s->bitDepth = bitDepth;
    s->vendorSurface = nullptr;
    // Always set for a local pbuffer, whatever the configuration says, so eglLockSurfaceKHR can
    // lock it without the back end and eglQuerySurface can then give out the pixel address.
    s->nativeRenderable = 1;
    s->ourConfigId = uint32_t(id);
    eglLog(2, "Use an Auxillary buffer");
    s->ownsBackBuffer = 1;
    s->backBuffer.bType = bitDepth == 32 ? BMT_32BPP_ARGB8888 : BMT_16BPP_RGB565;
    s->backBuffer.wide = uint16_t(width);
    s->backBuffer.high = uint16_t(height);
    s->backBuffer.stride = uint16_t(uint32_t(width) * (bitDepth / 8));  // at most 8192: fits
    // Rows are packed with no padding, unlike a window's: 101 pixels at 16 bits take 202 bytes.
    // The largest buffer is 8192 * 2048 = 16777216 bytes.
    uint32_t size = uint32_t(s->backBuffer.stride) * uint32_t(height);
    s->backBuffer.data = kdMalloc(size);
    if (!s->backBuffer.data) {
      kdFree(s);
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_SURFACE;
    }
    memset(s->backBuffer.data, 0, size);
    eglSurfaceAdd(s);
  }
  eglSetError(EGL_SUCCESS);
  eglLog(2, "eglCreatePbufferSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), 0u);
  return s;
}

EGLSurface eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                  const EGLint* attrib_list) {
  EGLDisplayContext* d = nullptr;
  int id = checkCreation("eglCreatePixmapSurface", dpy, config, EGL_PIXMAP_BIT,
                         "eglCreatePixmapSurface : config does not support rendering to pixmaps", &d);
  if (!id) return EGL_NO_SURFACE;
  // The native pixmap handle is a pointer to an EglBitMap that describes the application's own
  // pixels.
  auto* bm = static_cast<EglBitMap*>(pixmap);
  if (!bm) {
    eglLog(1, "eglCreatePixmapSurface : invalid pixmap - 0x%08x", 0u);
    eglSetError(EGL_BAD_NATIVE_PIXMAP);
    return EGL_NO_SURFACE;
  }
  // Besides rejecting empty bitmaps, this keeps a zero width out of the division below.
  if (bm->stride == 0 || bm->wide == 0 || bm->high == 0 || !bm->data) {
    eglLog(1, "eglCreatePixmapSurface : invalid pixmap - stride %d wide %d high %d data 0x%08x", int(bm->stride),
           int(bm->wide), int(bm->high), unsigned(uintptr_t(bm->data)));
    eglSetError(EGL_BAD_NATIVE_PIXMAP);
    return EGL_NO_SURFACE;
  }
  const EGLConfigContext& c = eglDescriptor(id).ourConfig;
  uint32_t bitDepth = uint32_t(c.get(EGL_BUFFER_SIZE));
  // Whole bytes per pixel, as implied by the row length, must equal the configuration's. The
  // division rounds down, so modest row padding passes: 100 pixels in 416 bytes still give 4 for a
  // 32-bit configuration, whereas 500 bytes give 5 and are refused.
  if (uint32_t(bm->stride) / bm->wide != bitDepth / 8) {
    eglLog(1, "eglCreatePixmapSurface : pixmap does not match the config");
    eglSetError(EGL_BAD_NATIVE_PIXMAP);
    return EGL_NO_SURFACE;
  }
  EGLint colorspace = EGL_VG_COLORSPACE_sRGB, alphaFormat = EGL_VG_ALPHA_FORMAT_NONPRE;
  readColourAttributes(attrib_list, &colorspace, &alphaFormat);

  EGLSurfaceDescriptor* s = nullptr;
  EGLSurface vendor = nullptr;
  if (d->vendorConfigMap[id - 1].vendorConfigAvail) {
    // The attribute list goes to the back end unfiltered here, unlike for windows.
    vendor = eglVendorTable.eglCreatePixmapSurfaceVndr(d->vendorDisplay, d->vendorConfigMap[id - 1].vendorConfig,
                                                       pixmap, attrib_list);
    eglReadBack();
    if (!vendor) {
      eglLog(2, "eglCreatePixmapSurface: 0x%08x v0x%08x", 0u, 0u);
      return EGL_NO_SURFACE;
    }
    s = wrapVendor(d, dpy, vendor, EGL_PIXMAP_BIT, id, nullptr);
    if (!s) return EGL_NO_SURFACE;
  } else {
    s = newSurfaceRecord();
    if (!s) {
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_SURFACE;
    }
  }
  {
    EglLock lock(rendSurfaceSem);
    // wrapVendor has already initialised a back-end record, so only a local one needs it here.
    if (!vendor && !initializeSurface(dpy, s, EGL_PIXMAP_BIT)) {
      kdFree(s);
      return EGL_NO_SURFACE;
    }
    s->bitDepth = bitDepth;
    s->ownsBackBuffer = 0;
    // Copies the description, not the pixels. The application must keep the pixel memory alive for
    // as long as the surface is used, and changes it later makes to its own EglBitMap are not seen
    // here.
    s->backBuffer = *bm;
    s->colorspace = colorspace;
    s->alphaFormat = alphaFormat;
    // The pixmap's own memory is the surface's buffer, so there is no separate back buffer to
    // report.
    s->renderBuffer = EGL_SINGLE_BUFFER;
    s->height = bm->high;
    s->width = bm->wide;
    s->ourConfigId = uint32_t(id);
    s->vendorSurface = vendor;
    eglSurfaceAdd(s);
  }
  // For a back-end surface the error state stays as eglReadBack left it.
  if (!vendor) eglSetError(EGL_SUCCESS);
  eglLog(2, "eglCreatePixmapSurface: 0x%08x v0x%08x", unsigned(uintptr_t(s)), unsigned(uintptr_t(vendor)));
  return s;
}

EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer,
                                            EGLConfig config, const EGLint* attrib_list) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = nullptr;
  int id = checkCreation("eglCreatePbufferFromClientBuffer", dpy, config, EGL_PBUFFER_BIT,
                         "eglCreatePbufferFromClientBuffer : config does not support rendering PBuffers", &d);
  if (!id) return EGL_NO_SURFACE;
  // There is no local version of this creation, so a configuration the back end does not serve is
  // a mismatch.
  if (!d->vendorConfigMap[id - 1].vendorConfigAvail) {
    eglSetError(EGL_BAD_MATCH);
    return EGL_NO_SURFACE;
  }
  eglSetError(EGL_BAD_CONFIG);
  eglLog(2, "Vndr eglCreatePbufferFromClientBuffer");
  EGLSurface vendor = eglVendorTable.eglCreatePbufferFromClientBufferVndr(
      d->vendorDisplay, buftype, buffer, d->vendorConfigMap[id - 1].vendorConfig, attrib_list);
  eglReadBack();
  if (!vendor) return EGL_NO_SURFACE;
  EGLSurfaceDescriptor* s = wrapVendor(d, dpy, vendor, EGL_PBUFFER_BIT, id, nullptr);
  if (!s) return EGL_NO_SURFACE;
  auto* v = static_cast<VGSurfaceDescriptor*>(vendor);
  // The size comes from the surface the back end made, since the client buffer determines it and
  // the attribute list is not read here.
  s->width = v->width;
  s->height = v->height;
  s->bitDepth = uint32_t(eglDescriptor(id).ourConfig.get(EGL_BUFFER_SIZE));
  return publish(s);
}

EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglDestroySurface", dpy, true);
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s || s->markForDelete) {  // unknown, or already destroyed and waiting for its unbinding
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // The back end goes first: if it refuses, the function returns with the record unmarked and
  // still listed, so the application can try again.
  if (s->vendorSurface) {
    eglLog(2, "Vdr eglDestroySurface");
    // This has to be read before the destroy call, which may free the very record it is read from.
    bool keptByVendor = static_cast<VGSurfaceDescriptor*>(s->vendorSurface)->current;
    EGLBoolean r = eglVendorTable.eglDestroySurfaceVndr(d->vendorDisplay, s->vendorSurface);
    eglReadBack();
    if (r != EGL_TRUE) {
      eglLog(1, "Vendor eglDestroySurface failed");
      eglLog(2, "Error 0x%04x", unsigned(eglGetErrorSlot()));
      return EGL_FALSE;
    }
    // The back end freed its record unless the surface is current there (it
    // then goes at the back end's next binding): forget a freed one.
    if (!keptByVendor) s->vendorSurface = nullptr;
  }
  eglSetError(EGL_SUCCESS);
  bool deleteNow;
  {
    EglLock lock(rendSurfaceSem);
    // While a context still has the surface bound, the record stays on the live list. The mark
    // makes a second destroy fail with EGL_BAD_SURFACE in the meantime.
    s->markForDelete = 1;
    // The window is given up right away, even if the record itself has to wait for its unbinding.
    if (s->nativeWindow) eglenv::env().setWindowBound(s->nativeWindow, false);
    // The decision is taken under the semaphore but acted on after its release, because
    // eglDeleteSurface takes the same semaphore itself.
    deleteNow = !s->boundToContext;
  }
  if (deleteNow) {
    eglLog(2, "eglDestroySurface: destroying 0x%08x", unsigned(uintptr_t(s)));
    eglDeleteSurface(s);
  }
  return EGL_TRUE;
}

// ---- queries and attributes -------------------------------------------------------

bool eglQuerySurfaceCommon(const EGLSurfaceQueryFields& s, EGLint attribute, EGLint* value) {
  // Answers from a plain set of fields rather than from the record. A false result means the
  // attribute is not one of these and *value was not touched.
  const bool pbuffer = s.surfaceType == EGL_PBUFFER_BIT, window = s.surfaceType == EGL_WINDOW_BIT;
  switch (attribute) {
    case EGL_CONFIG_ID: *value = s.configId; return true;
    case EGL_HEIGHT: *value = s.height; return true;
    case EGL_WIDTH: *value = s.width; return true;
    case EGL_LARGEST_PBUFFER:
    case EGL_MIPMAP_TEXTURE:
    case EGL_MIPMAP_LEVEL:
      // For windows and pixmaps the query still succeeds but leaves *value as it was; the texture
      // attributes below follow the same rule.
      if (pbuffer) *value = 0;
      return true;
    case EGL_TEXTURE_FORMAT:
    case EGL_TEXTURE_TARGET:
      if (pbuffer) *value = EGL_NO_TEXTURE;
      return true;
    case EGL_RENDER_BUFFER: *value = s.renderBuffer; return true;
    case EGL_VG_COLORSPACE: *value = s.colorspace; return true;
    case EGL_VG_ALPHA_FORMAT: *value = s.alphaFormat; return true;
    // Local creation records a resolution only for windows, so other surface types answer
    // EGL_UNKNOWN instead of a misleading 0.
    case EGL_HORIZONTAL_RESOLUTION: *value = window ? s.horizontalResolution : EGL_UNKNOWN; return true;
    case EGL_VERTICAL_RESOLUTION: *value = window ? s.verticalResolution : EGL_UNKNOWN; return true;
    // The inner test avoids dividing by a vertical resolution of zero.
    case EGL_PIXEL_ASPECT_RATIO:
      *value = window ? (s.verticalResolution ? s.horizontalResolution / s.verticalResolution : 0) : EGL_UNKNOWN;
      return true;
    // A fixed answer: eglSurfaceAttrib checks a requested swap behaviour but stores nothing that
    // could be read back.
    case EGL_SWAP_BEHAVIOR: *value = EGL_BUFFER_PRESERVED; return true;
    default: return false;
  }
}

EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglQuerySurface", dpy, true);
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  // An unknown surface is reported ahead of a null result pointer when both apply.
  if (!s || !value) {
    eglSetError(s ? EGL_BAD_PARAMETER : EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (s->vendorSurface) {
    eglLog(2, "vendor eglQuerySurface");
    // The application knows the configuration by the front end's ID, so this is answered from the
    // record and not passed to the back end.
    if (attribute == EGL_CONFIG_ID) {
      *value = EGLint(s->ourConfigId);
      return EGL_TRUE;
    }
    EGLBoolean r = eglVendorTable.eglQuerySurfaceVndr(d->vendorDisplay, s->vendorSurface, attribute, value);
    eglReadBack();
    return r;
  }
  eglLog(2, "ZAV eglQuerySurface");
  const EGLSurfaceQueryFields fields{.configId = EGLint(s->ourConfigId),
                                     .surfaceType = s->surfaceType,
                                     .width = s->width,
                                     .height = s->height,
                                     .renderBuffer = s->renderBuffer,
                                     .colorspace = s->colorspace,
                                     .alphaFormat = s->alphaFormat,
                                     .horizontalResolution = s->horizontal_resolution,
                                     .verticalResolution = s->vertical_resolution};
  // A false result is not final, because the lock-surface attributes are unknown to the common
  // query and are handled further down.
  if (!eglQuerySurfaceCommon(fields, attribute, value) && attribute == EGL_MULTISAMPLE_RESOLVE)
    *value = EGL_MULTISAMPLE_RESOLVE_DEFAULT;
  eglLog(2, "Surface locked = %d, native renderable = %d", int(s->surfaceLocked), int(s->nativeRenderable));
  // Pixel address, pitch and layout are given out only between a lock and its unlock, and only for
  // surfaces whose pixels can be reached directly. Otherwise *value stays as it was.
  if (s->surfaceLocked && s->nativeRenderable) {
    bool deep = s->bitDepth == 32, shallow = s->bitDepth == 16;
    switch (attribute) {
      case EGL_BITMAP_POINTER_KHR:
        eglLog(2, "Returning pointer to 0x%x", unsigned(uintptr_t(s->backBuffer.data)));
        *value = EGLint(uintptr_t(s->backBuffer.data));
        break;
      // The pitch is in bytes and includes any row padding, so callers must step rows by it and
      // not by the width.
      case EGL_BITMAP_PITCH_KHR: *value = s->backBuffer.stride; break;
      case EGL_BITMAP_ORIGIN_KHR: *value = EGL_UPPER_LEFT_KHR; break;
      case EGL_BITMAP_PIXEL_RED_OFFSET_KHR:
        // The offsets are bit positions within a pixel of the back-buffer formats chosen at
        // creation. ARGB8888 has alpha at 24, red at 16, green at 8 and blue at 0; RGB565 has red
        // at 11, green at 5 and blue at 0, with no alpha bits, so alpha reports 0.
        if (deep || shallow) *value = deep ? 16 : 11;
        break;
      case EGL_BITMAP_PIXEL_GREEN_OFFSET_KHR:
        if (deep || shallow) *value = deep ? 8 : 5;
        break;
      case EGL_BITMAP_PIXEL_BLUE_OFFSET_KHR:
        if (deep || shallow) *value = 0;
        break;
      case EGL_BITMAP_PIXEL_ALPHA_OFFSET_KHR:
        if (deep || shallow) *value = deep ? 24 : 0;
        break;
      default: break;
    }
  }
  return EGL_TRUE;
}

EGLBoolean eglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglSurfaceAttrib", dpy, true);
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (s->vendorSurface) {
    eglLog(2, "vendor eglSurfaceAttrib");
    EGLBoolean r = eglVendorTable.eglSurfaceAttribVndr(d->vendorDisplay, s->vendorSurface, attribute, value);
    eglReadBack();
    return r;
  }
  eglLog(2, "ZAV eglSurfaceAttrib");
  // For a local surface the call only checks whether the configuration permits the setting;
  // nothing is written to the record.
  const EGLConfigContext& c = eglDescriptor(int(s->ourConfigId)).ourConfig;
  EGLint error = EGL_SUCCESS;
  switch (attribute) {
    case EGL_MIPMAP_LEVEL:
      if (!(c.get(EGL_RENDERABLE_TYPE) & EGL_OPENGL_ES_BIT)) error = EGL_BAD_PARAMETER;
      break;
    case EGL_SWAP_BEHAVIOR:
      if (value == EGL_BUFFER_PRESERVED) {
        // Keeping the buffer across swaps needs a capability bit in the configuration, while
        // asking for EGL_BUFFER_DESTROYED needs none.
        if (!(c.get(EGL_SURFACE_TYPE) & EGL_SWAP_BEHAVIOR_PRESERVED_BIT)) error = EGL_BAD_MATCH;
      } else if (value != EGL_BUFFER_DESTROYED) {
        error = EGL_BAD_ATTRIBUTE;
      }
      break;
    case EGL_MULTISAMPLE_RESOLVE:
      if (!(c.get(EGL_SURFACE_TYPE) & EGL_MULTISAMPLE_RESOLVE_BOX_BIT)) error = EGL_BAD_MATCH;
      break;
    default: break;
  }
  if (error != EGL_SUCCESS) {
    eglSetError(error);
    return EGL_FALSE;
  }
  return EGL_TRUE;
}

// Shared body of binding and releasing a texture image, with the flag choosing the back-end
// function. Both operations exist only in the back end, whose result is returned unchanged.
static EGLBoolean texImage(const char* name, const char* trace, EGLDisplay dpy, EGLSurface surface, EGLint buffer,
                           bool bind) {
  eglSetError(EGL_BAD_SURFACE);
  EGLDisplayContext* d = eglCheckDisplay(name, dpy, true);
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  eglLog(2, "%s", trace);
  EGLBoolean r = bind ? eglVendorTable.eglBindTexImageVndr(d->vendorDisplay, s->vendorSurface, buffer)
                      : eglVendorTable.eglReleaseTexImageVndr(d->vendorDisplay, s->vendorSurface, buffer);
  eglReadBack();
  return r;
}

EGLBoolean eglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
  return texImage("eglBindTexImage", "Vndr eglBindTexImage", dpy, surface, buffer, true);
}

EGLBoolean eglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
  return texImage("eglReleaseTexImage", "Vndr eglReleaseTexImage", dpy, surface, buffer, false);
}

// ---- copies and swaps -------------------------------------------------------------

EGLBoolean eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglCopyBuffers", dpy, true, "");
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglLog(1, "eglCopyBuffers: surface 0x%08x", unsigned(uintptr_t(surface)));
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  auto* t = static_cast<EglBitMap*>(target);
  if (!t) {
    eglLog(1, "eglCopyBuffers: target 0x%08x", 0u);
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  // A target's rows must hold its width (a shorter stride would make the copy
  // run past the end of its pixels).
  uint32_t tbpp = bytesPerPixelOfTarget(t->bType);
  // Each row must hold the full width and be a whole number of pixels, since the copy routines
  // count the pitch in pixels. An RGB565 target 100 wide needs at least 200 bytes, and 201 is
  // refused. Unknown formats skip the test and are rejected by the switch below.
  bool badStride = tbpp && (t->stride < uint32_t(t->wide) * tbpp || t->stride % tbpp != 0);
  if (!t->data || t->wide == 0 || t->high == 0 || t->stride == 0 || badStride) {
    eglLog(1, "eglCopyBuffers: target 0x%08x", unsigned(uintptr_t(t)));
    eglLog(1, "                wide 0x%04x high 0x%04x stride 0x%04x data 0x%08x", unsigned(t->wide),
           unsigned(t->high), unsigned(t->stride), unsigned(uintptr_t(t->data)));
    eglSetError(EGL_BAD_NATIVE_PIXMAP);
    return EGL_FALSE;
  }
  if (s->vendorSurface) {
    EGLBoolean r = eglVendorTable.eglCopyBuffersVndr(dpy, s, target);
    eglReadBack();
    return r;
  }
  if (!s->backBuffer.data) {
    eglLog(1, "eglCopyBuffers: buffer 0x%08x", unsigned(uintptr_t(s)));
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // Copies the area common to both, from the first pixel of each and without scaling. An 800 by
  // 600 surface into a 320 by 240 target gives its first 320 columns and 240 rows; target pixels
  // outside the common area are not written.
  uint32_t w = std::min<uint32_t>(t->wide, uint32_t(s->width));
  uint32_t h = std::min<uint32_t>(t->high, uint32_t(s->height));
  // Must come before the pitch division, where a depth under 8 bits would make the divisor zero.
  // It also limits the source to the two layouts the switch can convert.
  if (s->bitDepth != 16 && s->bitDepth != 32) {
    eglLog(1, "Unknown bit depth %d", int(s->bitDepth));
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  uint32_t spp = s->bitDepth / 8;
  // Turns bytes into pixels while keeping row padding: a stride of 408 at 4 bytes is 102 pixels,
  // even if only 101 are visible.
  uint32_t srcPitch = s->backBuffer.stride / spp;
  uint32_t dstPitch = tbpp ? t->stride / tbpp : 0;
  bool deep = s->bitDepth == 32;
  // The source is treated as RGB565 or 8888 by the surface's depth, and the target's type selects
  // a plain copy or a conversion.
  switch (t->bType) {
    case BMT_16BPP_RGB565:
      if (deep)
        RasterARGB8888ToRGB565Copy(static_cast<const uint32_t*>(s->backBuffer.data), srcPitch, 0,
                                   static_cast<uint16_t*>(t->data), dstPitch, 0, w, h);
      else
        RasterCopyC16(static_cast<const uint16_t*>(s->backBuffer.data), srcPitch, 0, static_cast<uint16_t*>(t->data),
                      dstPitch, 0, w, h);
      break;
    case BMT_32BPP_XRGB8888:
    case BMT_32BPP_ARGB8888:
    case BMT_32BPP_ARGB8888_PMA:
      // With equal pixel size the words are copied as they are, so alpha is neither premultiplied
      // nor forced opaque for the XRGB and PMA variants.
      if (deep)
        RasterCopyC32(static_cast<const uint32_t*>(s->backBuffer.data), srcPitch, 0, static_cast<uint32_t*>(t->data),
                      dstPitch, 0, w, h);
      else
        RasterRGB565A8PreToARGB8888Copy(static_cast<const uint16_t*>(s->backBuffer.data), srcPitch, nullptr, 0,
                                        static_cast<uint32_t*>(t->data), dstPitch, w, h);
      break;
    case BMT_32BPP_RGBX8888:
    case BMT_32BPP_RGBA8888:
    case BMT_32BPP_RGBA8888_PMA:
      // Only 16-bit sources can be written in RGBA order. A 32-bit source falls through to the
      // unsupported case and gets EGL_BAD_MATCH.
      if (!deep) {
        RasterRGB565A8PreToRGBA8888Copy(static_cast<const uint16_t*>(s->backBuffer.data), srcPitch, nullptr, 0,
                                        static_cast<uint32_t*>(t->data), dstPitch, w, h);
        break;
      }
      [[fallthrough]];
    default:
      eglLog(1, "Unsupported target bitmap type for eglCopyBuffers: %x", unsigned(t->bType));
      eglSetError(EGL_BAD_MATCH);
      return EGL_FALSE;
  }
  return EGL_TRUE;
}

EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
  if (!surface) {
    eglLog(1, "eglSwapBuffers: no surface");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (!eglCheckDisplay("eglSwapBuffers", dpy, false)) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  // Nothing is presented and every path returns EGL_FALSE; the lookup only decides whether this
  // line is logged.
  if (s && s->surfaceType == EGL_WINDOW_BIT) eglLog(1, "eglSwapBuffers is not supported in usermode.");
  return EGL_FALSE;
}

// ---- lock-surface and dirty-region extensions ---------------------------------------

EGLBoolean eglLockSurfaceKHR(EGLDisplay display, EGLSurface surface, const EGLint* attrib_list) {
  EGLDisplayContext* d = eglCheckDisplay("eglLockSurfaceKHR", display, true);
  if (!d) return EGL_FALSE;
  eglLog(2, "Lock EGL surface KHR 0x%x", unsigned(uintptr_t(surface)));
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // Locks do not nest: a second lock fails with EGL_BAD_ACCESS and leaves the first in force.
  if (s->surfaceLocked) {
    eglLog(1, "Surface already locked");
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  // For directly reachable pixels the flag alone is the lock. The back end is not called, the
  // attribute list is not read, and eglQuerySurface starts answering the pixel queries.
  if (s->nativeRenderable) {
    s->surfaceLocked = 1;
    eglSetError(EGL_SUCCESS);
    return EGL_TRUE;
  }
  // The back end's lock function is optional. Without it the surface stays unlocked and the call
  // fails.
  if (!pfnEGLLockSurfaceKHR) {
    eglLog(2, "Can't lock surface: no vendor function!");
    return EGL_FALSE;
  }
  eglLog(2, "Calling vendor eglLockSurfaceKHR");
  EGLBoolean r = pfnEGLLockSurfaceKHR(d->vendorDisplay, s->vendorSurface, attrib_list);
  // The flag follows the back end's result, so a failed lock leaves nothing to unlock.
  if (r == EGL_TRUE)
    s->surfaceLocked = 1;
  else
    eglLog(2, "eglLockSurfaceKHR: egl lock failed");
  return r;
}

EGLBoolean eglUnlockSurfaceKHR(EGLDisplay display, EGLSurface surface) {
  EGLDisplayContext* d = eglCheckDisplay("eglUnlockSurfaceKHR", display, true);
  if (!d) return EGL_FALSE;
  eglLog(2, "Unlocking EGL surface KHR");
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (!s->surfaceLocked) {
    eglLog(2, "Surface not locked : cannot unlock");
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  s->surfaceLocked = 0;
  eglSetError(EGL_SUCCESS);
  // Mirrors the lock path: a natively renderable surface was never locked in the back end, so only
  // the others are passed on.
  if (!s->nativeRenderable && pfnEGLUnlockSurfaceKHR) {
    eglLog(2, "Calling vendor eglUnlockSurfaceKHR");
    return pfnEGLUnlockSurfaceKHR(d->vendorDisplay, s->vendorSurface);
  }
  return EGL_TRUE;
}

EGLBoolean eglSetDirtyRegionZav(EGLDisplay dpy, EGLSurface surface, const NativeWinRectZav* dirtyRegion) {
  EGLDisplayContext* d = eglCheckDisplay("eglSetDirtyRegionZav", dpy, true);
  if (!d) return EGL_FALSE;
  EGLSurfaceDescriptor* s = eglSurfaceFromHandle(surface);
  if (!s) {
    eglLog(1, "Current EGL Surface is NULL");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  // Only pixmap surfaces take a new region, and the rectangle is stored as given, without clipping
  // to the surface. For other types, or a null rectangle, the call succeeds and the present region
  // stays.
  if (s->surfaceType == EGL_PIXMAP_BIT && dirtyRegion) {
    eglLog(2, "Setting dirty region to %d %d %d %d", int(dirtyRegion->x), int(dirtyRegion->y),
           int(dirtyRegion->width), int(dirtyRegion->height));
    s->dirtyRegion = *dirtyRegion;
  }
  return EGL_TRUE;
}

}  // namespace root
