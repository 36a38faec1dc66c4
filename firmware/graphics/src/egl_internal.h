// Records and helpers shared by the EGL front end (egl_display, egl_config,
// egl_surface, egl_context) and its back end over the OpenVG kit
// (egl_amanith*). Not a public interface.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "graphics/egl.h"
#include "kd/kd.h"
#include "ndk/bitmap.h"

namespace root {

using BOOL = int32_t;

// ---- the bitmap record (layout shared with native programs) -------------
using EglBitMap = ndk::BitMap;

inline constexpr uint32_t BMT_16BPP_RGB565 = 197;
inline constexpr uint32_t BMT_32BPP_XRGB8888 = 5120;
inline constexpr uint32_t BMT_32BPP_RGBX8888 = 6144;
inline constexpr uint32_t BMT_32BPP_ARGB8888 = 7168;
inline constexpr uint32_t BMT_32BPP_RGBA8888 = 8192;
inline constexpr uint32_t BMT_32BPP_ARGB8888_PMA = 9216;
inline constexpr uint32_t BMT_32BPP_RGBA8888_PMA = 10240;

// ---- configurations -------------------------------------------------------
inline constexpr int EGL_NUM_OF_CONFIG_ATTRIBUTES = 33;
inline constexpr int TOTAL_NUMBER_OF_CONFIGS = 10;
constexpr int CONFIG_ELEMENT(EGLint attribute) { return attribute - EGL_BUFFER_SIZE; }

struct EGLConfigContext {
  EGLint values[EGL_NUM_OF_CONFIG_ATTRIBUTES];
  EGLint get(EGLint attribute) const { return values[CONFIG_ELEMENT(attribute)]; }
};
struct EGLConfigDescriptor {
  uint32_t displayMask;
  EGLConfigContext ourConfig;
};
extern const EGLConfigDescriptor eglConfigDescriptors[TOTAL_NUMBER_OF_CONFIGS];
extern const char eglConfigName[];

struct EGLLocalConfig {
  const EGLConfigDescriptor* localConfig;
  BOOL vendorConfigAvail;
  EGLConfig vendorConfig;
};

// ---- the display ----------------------------------------------------------
struct EGLDisplayContext {
  EGLDisplay handle;
  uint8_t id;
  BOOL eglInitialized;
  EGLDisplay vendorDisplay;
  EGLLocalConfig* vendorConfigMap;
  char strQueried[50];
};
extern EGLDisplayContext EglDpyContext[1];

// The display lookup: the record for a handle, or null.
EGLDisplayContext* eglLookupDisplay(EGLDisplay dpy);
// The configuration ID of a handle, or 0 outside 1 to 10.
int eglConfigId(EGLConfig config);
inline EGLConfig eglConfigHandle(int id) { return reinterpret_cast<EGLConfig>(uintptr_t(id)); }
inline const EGLConfigDescriptor& eglDescriptor(int id) { return eglConfigDescriptors[id - 1]; }
inline bool eglConfigOnDisplay(int id, const EGLDisplayContext* d) {
  return d->id < 32 && (eglDescriptor(id).displayMask >> d->id) & 1u;
}

// ---- surfaces ---------------------------------------------------------------
struct EGLSurfaceDescriptor {
  EGLint renderBuffer;
  EGLint colorspace;
  EGLint alphaFormat;
  EGLint height, width;
  EGLint horizontal_resolution, vertical_resolution;
  const EGLConfigContext* configContext;
  uint8_t boundToContext;
  BOOL markForDelete;
  uint8_t surfaceType;
  BOOL ownsBackBuffer;
  uint32_t bitDepth;
  EglBitMap backBuffer;
  NativeWinRectZav dirtyRegion;
  EGLSurface vendorSurface;
  void* nativeWindow;
  uint32_t ourConfigId;
  BOOL surfaceLocked;
  BOOL nativeRenderable;
  struct {
    int32_t format, width, height, stride;
    void* data;
  } nativePixmap;
  EGLSurfaceDescriptor* liveNext;  // the list of live records (handle checks)
};

struct VGSurfaceDescriptor {
  BOOL current;
  BOOL markForDelete;
  BOOL locked;
  EGLint configID;
  EGLint surfaceType;
  EGLint alphaFormat, colorSpace;
  EGLint height, width;
  EGLint hRes, vRes;
  EGLint rBuffer;
  void* vgSurface;
  ndk::VGImage clientBuffer;
  void* clientBufferContext;
  BOOL isClientBufferLocked;
  ndk::VGboolean alphaMask;
};

// What both surface records answer alike to eglQuerySurface: the record's
// fields under one set of names.
struct EGLSurfaceQueryFields {
  EGLint configId;
  EGLint surfaceType;
  EGLint width, height;
  EGLint renderBuffer, colorspace, alphaFormat;
  EGLint horizontalResolution, verticalResolution;
};
// Stores the value of one of the attributes both records answer alike
// (attributes that do not apply to the surface's type leave *value as it
// is); false for any other attribute.
bool eglQuerySurfaceCommon(const EGLSurfaceQueryFields& s, EGLint attribute, EGLint* value);

// ---- contexts ---------------------------------------------------------------
struct EGLRenderingContext {
  EGLenum api;
  BOOL rendCxtInitialized;
  EGLConfig config;
  EGLSurfaceDescriptor* draw;
  EGLSurfaceDescriptor* read;
  BOOL current;
  uint8_t markForDelete;
  uint32_t userTask;
  EGLContext vendorContext;
  EGLDisplayContext* displayContext;
  uint32_t pipeline_id;
  EGLRenderingContext* liveNext;
};

// The kit context behind one or more back-end records (a share group):
// destroyed with the last record that uses it.
struct VGKitContextRef {
  void* vgContext;
  int32_t refs;
  int32_t bindings;    // records of the group current now (all on one thread)
  uint32_t ownerTask;  // that thread
};

struct VGContextDescriptor {
  BOOL current;
  BOOL markForDelete;
  uint8_t configID;
  BOOL shared;
  VGSurfaceDescriptor* currentSurface;
  void* vgContext;
  VGKitContextRef* kitRef;
};

// ---- the vendor table -------------------------------------------------------
// The 33 EGL 1.2 functions in header order: (name, result, parameters).
#define EGL_VENDOR_FUNCTIONS(X)                                                                    \
  X(eglGetError, EGLint, ())                                                                       \
  X(eglGetDisplay, EGLDisplay, (EGLNativeDisplayType display_id))                                  \
  X(eglInitialize, EGLBoolean, (EGLDisplay dpy, EGLint * major, EGLint * minor))                   \
  X(eglTerminate, EGLBoolean, (EGLDisplay dpy))                                                    \
  X(eglQueryString, const char*, (EGLDisplay dpy, EGLint name))                                    \
  X(eglGetConfigs, EGLBoolean,                                                                     \
    (EGLDisplay dpy, EGLConfig * configs, EGLint config_size, EGLint * num_config))                \
  X(eglChooseConfig, EGLBoolean,                                                                   \
    (EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs, EGLint config_size,            \
     EGLint* num_config))                                                                          \
  X(eglGetConfigAttrib, EGLBoolean,                                                                \
    (EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint * value))                          \
  X(eglCreateWindowSurface, EGLSurface,                                                            \
    (EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint* attrib_list))        \
  X(eglCreatePbufferSurface, EGLSurface,                                                           \
    (EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list))                                 \
  X(eglCreatePixmapSurface, EGLSurface,                                                            \
    (EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint* attrib_list))     \
  X(eglDestroySurface, EGLBoolean, (EGLDisplay dpy, EGLSurface surface))                           \
  X(eglQuerySurface, EGLBoolean,                                                                   \
    (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint * value))                        \
  X(eglBindAPI, EGLBoolean, (EGLenum api))                                                         \
  X(eglQueryAPI, EGLenum, ())                                                                      \
  X(eglWaitClient, EGLBoolean, ())                                                                 \
  X(eglReleaseThread, EGLBoolean, ())                                                              \
  X(eglCreatePbufferFromClientBuffer, EGLSurface,                                                  \
    (EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer, EGLConfig config,                    \
     const EGLint* attrib_list))                                                                   \
  X(eglSurfaceAttrib, EGLBoolean,                                                                  \
    (EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value))                          \
  X(eglBindTexImage, EGLBoolean, (EGLDisplay dpy, EGLSurface surface, EGLint buffer))              \
  X(eglReleaseTexImage, EGLBoolean, (EGLDisplay dpy, EGLSurface surface, EGLint buffer))           \
  X(eglSwapInterval, EGLBoolean, (EGLDisplay dpy, EGLint interval))                                \
  X(eglCreateContext, EGLContext,                                                                  \
    (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint* attrib_list))       \
  X(eglDestroyContext, EGLBoolean, (EGLDisplay dpy, EGLContext ctx))                               \
  X(eglMakeCurrent, EGLBoolean,                                                                    \
    (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx))                            \
  X(eglGetCurrentContext, EGLContext, ())                                                          \
  X(eglGetCurrentSurface, EGLSurface, (EGLint readdraw))                                           \
  X(eglGetCurrentDisplay, EGLDisplay, ())                                                          \
  X(eglQueryContext, EGLBoolean,                                                                   \
    (EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint * value))                            \
  X(eglWaitGL, EGLBoolean, ())                                                                     \
  X(eglWaitNative, EGLBoolean, (EGLint engine))                                                    \
  X(eglSwapBuffers, EGLBoolean, (EGLDisplay dpy, EGLSurface surface))                              \
  X(eglCopyBuffers, EGLBoolean, (EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target))

struct EglVendorTable {
#define EGL_VENDOR_SLOT(name, result, params) result(*name##Vndr) params;
  EGL_VENDOR_FUNCTIONS(EGL_VENDOR_SLOT)
#undef EGL_VENDOR_SLOT
};
static_assert(sizeof(EglVendorTable) == 33 * 4);

// The back end's functions.
#define EGL_VENDOR_DECLARE(name, result, params) result name##Amanith params;
EGL_VENDOR_FUNCTIONS(EGL_VENDOR_DECLARE)
#undef EGL_VENDOR_DECLARE

extern EglVendorTable eglVendorTable;
EglVendorTable* EglSetupFunctions();

// ---- process-wide and per-thread state --------------------------------------
extern BOOL EglZavInitialized;
extern KDThreadMutex* rendSurfaceSem;
extern KDThreadMutex* rendContextSem;
extern KDThreadStorageKeyKHR eglLastErrorKey, eglCurrentApiKey, eglCurrentContextKey;
extern KDThreadStorageKeyKHR vgCurrentContextKey;
extern EGLBoolean (*pfnEGLLockSurfaceKHR)(EGLDisplay, EGLSurface, const EGLint*);
extern EGLBoolean (*pfnEGLUnlockSurfaceKHR)(EGLDisplay, EGLSurface);

void eglInitZav();
void eglInitAmanith();
EGLBoolean eglInitExtension();
EGLBoolean eglLockSurfaceKHRAmanith(EGLDisplay display, EGLSurface surface, const EGLint* attrib_list);
EGLBoolean eglUnlockSurfaceKHRAmanith(EGLDisplay display, EGLSurface surface);
EGLBoolean eglMakeCurrentAmanithInt(EGLDisplay dpy, VGSurfaceDescriptor* draw, VGSurfaceDescriptor* read,
                                    VGContextDescriptor* ctx);
EGLBoolean eglCopyBuffersAmanithInt(EGLDisplay dpy, VGSurfaceDescriptor* vgSurface, EglBitMap* target);

void eglSetError(EGLint error);
EGLint eglGetErrorSlot();
EGLenum eglCurrentApi();
void eglSetCurrentApi(EGLenum api);
EGLRenderingContext* eglCurrentContextRecord();
void eglSetCurrentContextRecord(EGLRenderingContext* ctx);
// The error read-back after a back-end call.
void eglReadBack();
bool eglVerbose();

// Display check of an entry point: the record, or null after logging
// "<name> : bad display" / "<name> : display not initialized" (with `sep`
// between the name and the colon) and storing the error.
EGLDisplayContext* eglCheckDisplay(const char* name, EGLDisplay dpy, bool needInitialized,
                                   const char* sep = " ");

void eglLog(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Holds a mutex for a scope; a null mutex (before initialisation) locks nothing.
class EglLock {
 public:
  explicit EglLock(KDThreadMutex* m) : m_(m) {
    if (m_) kdThreadMutexLock(m_);
  }
  ~EglLock() {
    if (m_) kdThreadMutexUnlock(m_);
  }
  EglLock(const EglLock&) = delete;
  EglLock& operator=(const EglLock&) = delete;

 private:
  KDThreadMutex* m_;
};

// The calling thread as stored in the records (`userTask`, `ownerTask`).
inline uint32_t eglSelfTask() { return uint32_t(uintptr_t(kdThreadSelf())); }

// The live records of one kind, chained through their `liveNext` field, so
// that a handle is checked before it is used; callers hold the list's lock.
template <class Record>
struct EglLiveList {
  Record* head = nullptr;

  bool contains(const void* record) const {
    for (Record* r = head; r; r = r->liveNext)
      if (r == record) return true;
    return false;
  }
  void add(Record* r) {
    r->liveNext = head;
    head = r;
  }
  void remove(Record* r) {
    for (Record** p = &head; *p; p = &(*p)->liveNext) {
      if (*p == r) {
        *p = r->liveNext;
        return;
      }
    }
  }
  // The record a handle names while it is live, or null; takes `lock`.
  Record* fromHandle(void* handle, KDThreadMutex* lock) const {
    if (!handle) return nullptr;
    EglLock held(lock);
    return contains(handle) ? static_cast<Record*>(handle) : nullptr;
  }
};

// Live-record registries (handle validation); callers hold the matching lock.
bool eglSurfaceLive(const void* surface);
void eglSurfaceAdd(EGLSurfaceDescriptor* s);
void eglSurfaceRemove(EGLSurfaceDescriptor* s);
bool eglContextLive(const void* ctx);
void eglContextAdd(EGLRenderingContext* c);
void eglContextRemove(EGLRenderingContext* c);
// A surface or context handle checked against the live records, or null.
EGLSurfaceDescriptor* eglSurfaceFromHandle(EGLSurface surface);
EGLRenderingContext* eglContextFromHandle(EGLContext ctx);
// Frees a front-end surface record (its owned pixels too) after the trace.
void eglDeleteSurface(EGLSurfaceDescriptor* s);
void eglDeleteContext(EGLRenderingContext* c);

// For tests: free every live record (contexts and surfaces, front and back
// end) regardless of bindings.
void eglDestroyAllContextsZav();
void eglReleaseVendorThreadZav();  // unbinds the calling thread in the back end and the kit
void eglDestroyAllSurfacesZav();

// For tests: forget everything (records are not freed) so that a fresh
// GraphicsInit starts from scratch.
void eglResetForTestsZav();

}  // namespace root
