// The EGL front end's display, per-thread state and initialisation, the
// small entry points that need no surface or context, GraphicsInit and the
// vendor table.
#include <cstring>

#include "egl_env.h"
#include "egl_internal.h"
#include "root/log.h"

namespace root {

// Holds the single display record, the two record locks and the per-thread slots for error, API
// and current context, and forwards most work to a table of vendor functions. GraphicsInit comes
// first and creates the locks, slots and display handle; eglGetDisplay then hands out that handle
// and fetches the vendor's display, and eglInitialize allocates the config map and marks the
// display ready. Many entry points follow one pattern: check the display, call the vendor, copy
// its error into the thread's slot. Two pixel converters at the end stand apart from this.
EGLDisplayContext EglDpyContext[1];
// Gates all access to the thread-storage keys. Before it is set, errors go to a shared variable
// and the API and current context read as empty.
BOOL EglZavInitialized = 0;
KDThreadMutex* rendSurfaceSem = nullptr;
KDThreadMutex* rendContextSem = nullptr;
KDThreadStorageKeyKHR eglLastErrorKey = 0, eglCurrentApiKey = 0, eglCurrentContextKey = 0;
// Filled by EglSetupFunctions and emptied again by eglResetForTestsZav, which is why several
// callers test a pointer before using it.
EglVendorTable eglVendorTable;

namespace {

// Error slot of callers that reach EGL before GraphicsInit made the keys.
EGLint g_errorBeforeInit = EGL_SUCCESS;
int g_displayId = 0;  // distinguishes the thread-storage keys (no meaning)

}  // namespace

void eglLog(unsigned level, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_vprintf(level, format, ap);
  va_end(ap);
}

bool eglVerbose() { return kdGetLogVerbosityZav() != 0; }

// Once initialized, the error belongs to the calling thread. It is stored as an integer in the
// pointer-sized slot and nothing is allocated for it.
void eglSetError(EGLint error) {
  if (!EglZavInitialized) {
    g_errorBeforeInit = error;
    return;
  }
  kdSetThreadStorageKHR(eglLastErrorKey, reinterpret_cast<void*>(intptr_t(error)));
}

EGLint eglGetErrorSlot() {
  if (!EglZavInitialized) return g_errorBeforeInit;
  // A thread that never stored an error has had no failure.
  EGLint e = EGLint(intptr_t(kdGetThreadStorageKHR(eglLastErrorKey)));
  return e ? e : EGL_SUCCESS;
}

// Returns 0 before initialization. eglInitZav stores its default just for the thread that runs it,
// so another thread has no such default until it calls eglBindAPI or eglReleaseThread.
EGLenum eglCurrentApi() {
  if (!EglZavInitialized) return 0;
  return EGLenum(uintptr_t(kdGetThreadStorageKHR(eglCurrentApiKey)));
}

void eglSetCurrentApi(EGLenum api) {
  if (EglZavInitialized) kdSetThreadStorageKHR(eglCurrentApiKey, reinterpret_cast<void*>(uintptr_t(api)));
}

EGLRenderingContext* eglCurrentContextRecord() {
  if (!EglZavInitialized) return nullptr;
  return static_cast<EGLRenderingContext*>(kdGetThreadStorageKHR(eglCurrentContextKey));
}

void eglSetCurrentContextRecord(EGLRenderingContext* ctx) {
  if (EglZavInitialized) kdSetThreadStorageKHR(eglCurrentContextKey, ctx);
}

// Overwrites the slot even when the vendor reports success. Code that wants to report an error of
// its own therefore has to set it after this call.
void eglReadBack() {
  if (eglVendorTable.eglGetErrorVndr) eglSetError(eglVendorTable.eglGetErrorVndr());
}

EGLDisplayContext* eglLookupDisplay(EGLDisplay dpy) {
  uintptr_t h = uintptr_t(dpy);
  if ((h & 0xFF) != 0) return nullptr;  // index 0 is the only display
  EGLDisplayContext* d = &EglDpyContext[0];
  // The null test matters when no primary display was found: the stored handle is then null, and a
  // null dpy would otherwise compare equal to it.
  if (h == 0 || dpy != d->handle) return nullptr;
  return d;
}

// Common gate of the entry points: returns the record, or null with the error already set.
// eglInitialize and eglTerminate pass false for needInitialized because they must work on a
// display that is not ready. name and sep serve the log text alone.
EGLDisplayContext* eglCheckDisplay(const char* name, EGLDisplay dpy, bool needInitialized, const char* sep) {
  EGLDisplayContext* d = eglLookupDisplay(dpy);
  if (!d) {
    eglLog(1, "%s%s: bad display", name, sep);
    eglSetError(EGL_BAD_DISPLAY);
    return nullptr;
  }
  if (needInitialized && !d->eglInitialized) {
    eglLog(1, "%s%s: display not initialized", name, sep);
    eglSetError(EGL_NOT_INITIALIZED);
    return nullptr;
  }
  return d;
}

// ---- initialisation ---------------------------------------------------------

void eglInitZav() {
  eglLog(2, "eglInitZav");
  // A repeated call refills the vendor table and leaves locks, keys and display state alone, so
  // live contexts survive it.
  if (EglZavInitialized) {
    EglSetupFunctions();
    return;
  }
  rendSurfaceSem = kdThreadMutexCreate(nullptr);
  rendContextSem = kdThreadMutexCreate(nullptr);
  eglLastErrorKey = kdMapThreadStorageKHR(&g_displayId);
  eglCurrentApiKey = kdMapThreadStorageKHR(&g_displayId);
  eglCurrentContextKey = kdMapThreadStorageKHR(&g_displayId);
  kdSetThreadStorageKHR(eglCurrentApiKey, reinterpret_cast<void*>(uintptr_t(EGL_BITMAP_API_ZAV)));
  kdSetThreadStorageKHR(eglCurrentContextKey, nullptr);

  // Handles are ids, so a descriptor out of place would make a handle describe the wrong config.
  // The table is checked once here, before a handle can be given out.
  for (int i = 1; i <= TOTAL_NUMBER_OF_CONFIGS; ++i) {
    if (eglDescriptor(i).ourConfig.get(EGL_CONFIG_ID) != i) {
      eglLog(1, "Please check the EGL Config ID for Config %d", i);
      kdCatfailZav("Inconsistent EGL Config IDs");
    }
  }

  eglLog(1, "ZAV_LCD_NUM_DISPLAYS > 0");
  EGLDisplayContext* d = &EglDpyContext[0];
  uint8_t id = 0;
  // The callback is optional, and a missing one is treated like a failed lookup.
  if (eglenv::env().primaryDisplayId && eglenv::env().primaryDisplayId(&id)) {
    // The display id goes in bits 8 to 15 and the low byte stays 0 as the index that
    // eglLookupDisplay checks. Id 1 gives 0x36360100.
    d->handle = reinterpret_cast<EGLDisplay>(uintptr_t(0x36360000u | (uint32_t(id) << 8)));
    d->id = id;
  } else {
    eglLog(1, "Primary display not found");
    // With a null handle neither eglGetDisplay nor eglLookupDisplay will accept the display, so
    // later calls fail with an error instead of using a half-set record.
    d->handle = nullptr;
    d->id = 255;
  }
  d->eglInitialized = 0;
  d->vendorDisplay = nullptr;
  d->vendorConfigMap = nullptr;
  d->strQueried[0] = 0;

  if (eglenv::env().clearWindowTable) eglenv::env().clearWindowTable();

  EglZavInitialized = 1;  // the keys exist from here on
  eglInitAmanith();
  eglLog(2, "initializing the 3d pipeline");
  EglSetupFunctions();
}

void GraphicsInit(const ndk::graphicsInit_t* initialize) {
  eglLog(2, "Initializing graphics");
  // The allocation hooks are registered before eglInitZav so that memory obtained from there on is
  // taken and released through the same functions. A null argument leaves the log level and hooks
  // as they are.
  if (initialize) {
    kdSetLogVerbosityZav(KDuint32(initialize->logLevel));
    eglLog(2, "Log verbosity level %d ", int(initialize->logLevel));
    kdRegisterMallocZav(initialize->allocfn);
    kdRegisterReallocZav(initialize->reallocfn);
    kdRegisterFreeZav(initialize->freefn);
    kdRegisterMallocExZav(initialize->allocExfn);
    kdRegisterFreeExZav(initialize->freeExfn);
  }
  eglInitZav();
}

EglVendorTable* EglSetupFunctions() {
// Expands once for each function in the list. For eglInitialize it assigns eglInitializeAmanith to
// eglInitializeVndr, so adding a name to the list requires a matching back-end function.
#define EGL_VENDOR_FILL(name, result, params) eglVendorTable.name##Vndr = name##Amanith;
  EGL_VENDOR_FUNCTIONS(EGL_VENDOR_FILL)
#undef EGL_VENDOR_FILL
  return &eglVendorTable;
}

// Undoes eglInitZav and what was built on it. The records go first, while keys and locks still
// exist; the flag is cleared once the keys are unmapped, so later error calls fall back to the
// shared variable.
void eglResetForTestsZav() {
  if (EglZavInitialized) {
    // Release this thread's binding in the kit, then free every record.
    eglReleaseVendorThreadZav();
    eglDestroyAllContextsZav();
    eglDestroyAllSurfacesZav();
    kdUnMapThreadStorageKHR(eglLastErrorKey);
    kdUnMapThreadStorageKHR(eglCurrentApiKey);
    kdUnMapThreadStorageKHR(eglCurrentContextKey);
    if (rendSurfaceSem) kdThreadMutexFree(rendSurfaceSem);
    if (rendContextSem) kdThreadMutexFree(rendContextSem);
  }
  // Frees the map if eglTerminate was not called; the record is overwritten next, and the pointer
  // would be lost.
  if (EglDpyContext[0].vendorConfigMap) kdFree(EglDpyContext[0].vendorConfigMap);
  EglDpyContext[0] = EGLDisplayContext{};
  EglZavInitialized = 0;
  rendSurfaceSem = rendContextSem = nullptr;
  eglLastErrorKey = eglCurrentApiKey = eglCurrentContextKey = 0;  // the back end's key is given back at its next initialisation
  pfnEGLLockSurfaceKHR = nullptr;
  pfnEGLUnlockSurfaceKHR = nullptr;
  eglVendorTable = EglVendorTable{};
  g_errorBeforeInit = EGL_SUCCESS;
}

// ---- entry points -------------------------------------------------------------

EGLint eglGetError() {
  // Reading clears the slot, so a second call returns EGL_SUCCESS unless something failed in
  // between.
  EGLint e = eglGetErrorSlot();
  eglSetError(EGL_SUCCESS);
  return e;
}

EGLDisplay eglGetDisplay(EGLNativeDisplayType display_id) {
  eglSetError(EGL_SUCCESS);
  eglLog(2, "EGL Configs: %s", eglConfigName);
  uint32_t id = uint32_t(uintptr_t(display_id));
  // The default id is replaced by the primary display's id when the callback can supply it;
  // otherwise it stays as passed and has to match the record as it is.
  if (id == EGL_DEFAULT_DISPLAY) {
    uint8_t primary = 255;
    if (eglenv::env().primaryDisplayId && eglenv::env().primaryDisplayId(&primary)) id = primary;
  }
  EGLDisplayContext* d = &EglDpyContext[0];
  if (EglZavInitialized && d->id == id && d->handle) {
    eglLog(2, "Found 0x%08x for display_id %d", unsigned(uintptr_t(d->handle)), int(id));
    // The vendor display is fetched on first use and kept. eglTerminate clears it, so the next
    // eglGetDisplay fetches it anew.
    if (!d->vendorDisplay) {
      eglLog(2, "Vndr eglGetDisplay");
      d->vendorDisplay = eglVendorTable.eglGetDisplayVndr(reinterpret_cast<EGLNativeDisplayType>(uintptr_t(id)));
      eglReadBack();
      if (!d->vendorDisplay) return EGL_NO_DISPLAY;
    }
    return d->handle;
  }
  eglLog(1, "No display found for display_id %d", int(id));
  return EGL_NO_DISPLAY;
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglInitialize", dpy, false);
  if (!d) return EGL_FALSE;
  if (major) *major = 1;
  if (minor) *minor = 2;
  // Initializing again is harmless: the version is reported and the existing map is kept rather
  // than allocated a second time.
  if (d->eglInitialized) return EGL_TRUE;
  d->vendorConfigMap = static_cast<EGLLocalConfig*>(kdMalloc(sizeof(EGLLocalConfig) * TOTAL_NUMBER_OF_CONFIGS));
  if (!d->vendorConfigMap) {
    eglSetError(EGL_BAD_ALLOC);
    return EGL_FALSE;
  }
  // A zeroed entry has vendorConfigAvail unset, which means that the config has no vendor
  // counterpart and is answered from our own table.
  memset(d->vendorConfigMap, 0, sizeof(EGLLocalConfig) * TOTAL_NUMBER_OF_CONFIGS);
  eglLog(2, "Vndr eglInitialize");
  EGLBoolean r = eglVendorTable.eglInitializeVndr(dpy, major, minor);
  if (r == EGL_TRUE) {
    d->eglInitialized = 1;
  } else {
    // After a failed start the map is released and its pointer cleared, so that another attempt
    // does not leak it.
    kdFree(d->vendorConfigMap);
    d->vendorConfigMap = nullptr;
  }
  return r;
}

EGLBoolean eglTerminate(EGLDisplay dpy) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglTerminate", dpy, false);
  if (!d) return EGL_FALSE;
  // Terminating a display that is not initialized counts as success and does not reach the vendor.
  if (!d->eglInitialized) return EGL_TRUE;
  eglLog(2, "Vndr eglTerminate");
  EGLBoolean r = eglVendorTable.eglTerminateVndr(d->vendorDisplay);
  eglReadBack();
  // State is dropped only if the vendor agreed; otherwise the display stays usable. The handle
  // itself is kept, and contexts are not destroyed here.
  if (r == EGL_TRUE) {
    d->eglInitialized = 0;
    d->vendorDisplay = nullptr;
    kdFree(d->vendorConfigMap);
    d->vendorConfigMap = nullptr;
  }
  return r;
}

const char* eglQueryString(EGLDisplay dpy, EGLint name) {
  EGLDisplayContext* d = eglCheckDisplay("eglQueryString", dpy, true);
  if (!d) return nullptr;
  eglLog(2, "eglQueryString");
  if (name == EGL_VERSION) {
    // Four bytes include the terminating zero. The returned pointer refers to the display record,
    // so the caller must not free it.
    memcpy(d->strQueried, "1.2", 4);
    return d->strQueried;
  }
  return eglVendorTable.eglQueryStringVndr(d->vendorDisplay, name);
}

EGLBoolean eglBindAPI(EGLenum api) {
  if (api != EGL_OPENGL_ES_API && api != EGL_OPENVG_API && api != EGL_BITMAP_API_ZAV) {
    eglLog(1, "Setting EGL current API to unsupported 0x%04x", unsigned(api));
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  if (eglVerbose()) eglLog(2, "Setting EGL current API to 0x%04x", unsigned(api));
  // Stored before the vendor is asked, and it stays stored if the vendor then reports failure.
  eglSetCurrentApi(api);
  // The bitmap API is handled on this side, so the vendor's own binding is left unchanged.
  if (api == EGL_BITMAP_API_ZAV) return EGL_TRUE;
  if (!eglVendorTable.eglBindAPIVndr) return EGL_TRUE;
  EGLBoolean r = eglVendorTable.eglBindAPIVndr(api);
  eglReadBack();
  return r;
}

EGLenum eglQueryAPI() { return eglCurrentApi(); }

EGLDisplay eglGetCurrentDisplay() {
  eglLog(2, "Returning current display");
  EGLRenderingContext* c = eglCurrentContextRecord();
  return c ? EglDpyContext[0].handle : EGL_NO_DISPLAY;
}

EGLBoolean eglReleaseThread() {
  eglSetError(EGL_SUCCESS);
  eglSetCurrentApi(EGL_BITMAP_API_ZAV);
  // Only the thread's binding is dropped: the context keeps its own state
  // (a context left current this way can only be marked by
  // eglDestroyContext, as the records are shared with the other threads).
  eglSetCurrentContextRecord(nullptr);
  eglLog(2, "Vndr eglReleaseThread");
  if (!eglVendorTable.eglReleaseThreadVndr) return EGL_TRUE;
  EGLBoolean r = eglVendorTable.eglReleaseThreadVndr();
  eglReadBack();
  return r;
}

EGLBoolean eglWaitClient() {
  eglLog(2, "Vndr eglWaitClient");
  // Without a vendor function there is nothing to wait for, which counts as success.
  if (!eglVendorTable.eglWaitClientVndr) return EGL_TRUE;
  EGLBoolean r = eglVendorTable.eglWaitClientVndr();
  eglReadBack();
  return r;
}

EGLBoolean eglWaitGL() {
  eglLog(2, "Vndr eglWaitGL");
  if (!eglVendorTable.eglWaitGLVndr) return EGL_TRUE;
  EGLBoolean r = eglVendorTable.eglWaitGLVndr();
  eglReadBack();
  return r;
}

EGLBoolean eglWaitNative(EGLint) { return EGL_TRUE; }

// The interval is ignored; the call does no more than validate the display.
EGLBoolean eglSwapInterval(EGLDisplay dpy, EGLint) {
  eglSetError(EGL_SUCCESS);
  if (!eglCheckDisplay("eglSwapInterval", dpy, true)) return EGL_FALSE;
  return EGL_TRUE;
}

EGLBoolean eglResizeWindowSurfaceZav(EGLDisplay, EGLSurface, void*) {
  eglLog(1, "not defined ZAV_WINDOW_MANAGER, can not call eglResizeWindowSurfaceZAV");
  eglSetError(EGL_BAD_MATCH);
  return EGL_FALSE;
}

EGLBoolean eglGetCurrentDisplayIdZav(uint8_t* displayId) {
  if (!displayId) return EGL_TRUE;  // nowhere to write the answer
  EGLRenderingContext* c = eglCurrentContextRecord();
  // A context created on a display knows its id; a thread without a current context gets the
  // primary display's id. If that cannot be found, the output is left unwritten and the result is
  // still EGL_TRUE.
  if (c && c->displayContext) {
    *displayId = c->displayContext->id;
  } else {
    uint8_t id = 0;
    if (eglenv::env().primaryDisplayId && eglenv::env().primaryDisplayId(&id)) *displayId = id;
  }
  return EGL_TRUE;
}

void convertRGB565toRGBA8888(const uint8_t* in, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    // The input is read as little-endian, and the output bytes run alpha, blue, green, red. Bytes
    // 00 F8 form 0xF800, pure red, and become FF 00 00 F8. The low bits are filled with zeros, so
    // full red is 0xF8, not 0xFF. The buffers need 2 and 4 bytes per pixel.
    uint16_t p = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    out[4 * i + 0] = 0xFF;
    out[4 * i + 1] = uint8_t((p & 0x1F) << 3);
    out[4 * i + 2] = uint8_t(((p >> 5) & 0x3F) << 2);
    out[4 * i + 3] = uint8_t(((p >> 11) & 0x1F) << 3);
  }
}

// Inverse of the conversion above: alpha is dropped and the low bits are cut off, so a 565 pixel
// survives the round trip unchanged. Red 255, green 128, blue 8 give 0xF800 | 0x0400 | 0x0001 =
// 0xFC01, stored as 01 FC. A count of 0 or less writes nothing.
void convertRGBA8888toRGB565(const uint8_t* in, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t b = in[4 * i + 1], g = in[4 * i + 2], r = in[4 * i + 3];
    uint16_t p = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    out[2 * i] = uint8_t(p & 0xFF);
    out[2 * i + 1] = uint8_t(p >> 8);
  }
}

}  // namespace root
