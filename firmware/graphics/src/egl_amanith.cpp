// The EGL back end over the OpenVG kit: initialisation, display, strings,
// API and the small functions of the vendor table.
#include <cstring>

#include "egl_internal.h"
#include "egl_kit.h"

namespace root {

// Holds the back end's shared state and answers the display-level EGL calls. eglInitAmanith maps
// the thread-storage key under which the context code keeps each thread's current record and
// prepares the kit, so it has to run before that key is used. eglInitializeAmanith then walks the
// configuration table, notes which entries can render OpenVG and fills the two extension pointers.
// Several other entry points only log the call, store EGL_SUCCESS and return a fixed result.
KDThreadStorageKeyKHR vgCurrentContextKey = 0;
EGLBoolean (*pfnEGLLockSurfaceKHR)(EGLDisplay, EGLSurface, const EGLint*) = nullptr;
EGLBoolean (*pfnEGLUnlockSurfaceKHR)(EGLDisplay, EGLSurface) = nullptr;

namespace {
// The address of this variable is the identity handed to kdMapThreadStorageKHR; the number stored
// in it is not used.
int g_vgKeyId = 0;
// Set once a key has been mapped, so that the first eglInitAmanith does not give back a key it
// never had.
bool g_vgKeyMapped = false;
// The two callbacks form a pair: a block the kit obtains through kitAlloc must return through
// kitFree, since both sit on the kd heap.
void* kitAlloc(size_t n) { return kdMalloc(n); }
void kitFree(void* p) { kdFree(p); }
}  // namespace

void eglInitAmanith() {
  kdLogMessage("eglInitAmanith");
  // Each initialisation starts with a fresh per-thread record for every
  // thread; the key of the previous one is given back first.
  if (g_vgKeyMapped) kdUnMapThreadStorageKHR(vgCurrentContextKey);
  vgCurrentContextKey = kdMapThreadStorageKHR(&g_vgKeyId);
  g_vgKeyMapped = true;
  kdSetThreadStorageKHR(vgCurrentContextKey, nullptr);
  // The allocator goes in before eglkit::init, so that memory the kit needs during its start can
  // already come from it.
  eglkit::setAllocator(kitAlloc, kitFree);
  eglkit::init();
}

EGLBoolean eglInitExtension() {
  eglLog(2, "Initializing EGL extensions");
  eglLog(2, "Initializing Amanith extensions");
  pfnEGLLockSurfaceKHR = eglLockSurfaceKHRAmanith;
  pfnEGLUnlockSurfaceKHR = eglUnlockSurfaceKHRAmanith;
  return EGL_TRUE;
}

EGLint eglGetErrorAmanith() {
  kdLogMessage("eglGetErrorAmanith");
  EGLint e = eglGetErrorSlot();
  if (e != EGL_SUCCESS) eglLog(1, "  error: 0x%04x", unsigned(e));
  return e;
}

EGLDisplay eglGetDisplayAmanith(EGLNativeDisplayType display_id) {
  kdLogMessage("eglGetDisplayAmanith");
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = &EglDpyContext[0];
  // Only display record 0 is offered. A different native id gives a null display while the error
  // stays EGL_SUCCESS, which is how EGL reports an unknown display.
  return d->id == uint32_t(uintptr_t(display_id)) ? d->handle : nullptr;
}

EGLBoolean eglInitializeAmanith(EGLDisplay dpy, EGLint*, EGLint*) {
  kdLogMessage("eglInitializeAmanith");
  EGLDisplayContext* d = eglCheckDisplay("eglInitializeAmanith", dpy, false);
  if (!d) return EGL_FALSE;
  for (int id = 1; id <= TOTAL_NUMBER_OF_CONFIGS; ++id) {
    // Ids count from 1 and map slots from 0, so id 1 fills slot 0.
    EGLLocalConfig& lc = d->vendorConfigMap[id - 1];
    lc.localConfig = &eglDescriptor(id);
    // The attribute is a bit mask: a configuration for both OpenGL ES and OpenVG has 1 | 2 = 3,
    // and 3 & 2 is non-zero, so it counts as available.
    if (eglDescriptor(id).ourConfig.get(EGL_RENDERABLE_TYPE) & EGL_OPENVG_BIT) {
      eglLog(2, "Found vendor config %d", id);
      lc.vendorConfigAvail = 1;
      lc.vendorConfig = const_cast<EGLConfigDescriptor*>(&eglDescriptor(id));
    } else {
      eglLog(2, "No matching vendor config %d", id);
      lc.vendorConfigAvail = 0;
      lc.vendorConfig = nullptr;
    }
  }
  eglInitExtension();
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglTerminateAmanith(EGLDisplay) {
  kdLogMessage("eglTerminateAmanith");
  // Ending the display restarts the back end: the key is replaced and the kit initialised again.
  eglInitAmanith();
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

const char* eglQueryStringAmanith(EGLDisplay dpy, EGLint name) {
  kdLogMessage("eglQueryStringAmanith");
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglQueryStringAmanith", dpy, false);
  if (!d) return nullptr;
  const char* text = nullptr;
  switch (name) {
    case EGL_VENDOR: text = "ZAV"; break;
    case EGL_VERSION: text = "1.2"; break;
    case EGL_EXTENSIONS: text = "eglLockSurfaceKHR eglUnlockSurfaceKHR"; break;
    case EGL_CLIENT_APIS: text = "OpenVG"; break;
    default:
      eglSetError(EGL_BAD_PARAMETER);
      return nullptr;
  }
  // The answer lives in the display record, so the next query on the same display overwrites it.
  // strncpy adds no terminator when the text fills its limit, hence the explicit zero in the last
  // byte.
  strncpy(d->strQueried, text, sizeof d->strQueried - 1);
  d->strQueried[sizeof d->strQueried - 1] = 0;
  return d->strQueried;
}

EGLBoolean eglGetConfigsAmanith(EGLDisplay, EGLConfig*, EGLint, EGLint*) {
  kdLogMessage("eglGetConfigsAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglChooseConfigAmanith(EGLDisplay, const EGLint*, EGLConfig*, EGLint, EGLint*) {
  kdLogMessage("eglChooseConfigAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglGetConfigAttribAmanith(EGLDisplay, EGLConfig config, EGLint attribute, EGLint* value) {
  kdLogMessage("eglGetConfigAttribAmanith");
  if (!config) {
    eglSetError(EGL_BAD_CONFIG);
    return EGL_FALSE;
  }
  // A configuration handle is the address of its descriptor, so the caller must pass one that came
  // from the table.
  const auto* desc = static_cast<const EGLConfigDescriptor*>(config);
  *value = desc->ourConfig.get(attribute);
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglBindAPIAmanith(EGLenum) {
  kdLogMessage("eglBindAPIAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLenum eglQueryAPIAmanith() {
  kdLogMessage("eglQueryAPIAmanith");
  eglSetError(EGL_SUCCESS);
  return eglCurrentApi();
}

EGLBoolean eglWaitClientAmanith() {
  kdLogMessage("eglWaitClientAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglReleaseThreadAmanith() {
  kdLogMessage("eglReleaseThreadAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglSwapIntervalAmanith(EGLDisplay, EGLint) {
  kdLogMessage("eglSwapIntervalAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLDisplay eglGetCurrentDisplayAmanith() {
  kdLogMessage("eglGetCurrentDisplayAmanith");
  // A thread has a current display only while a context record is bound to it; the error slot is
  // left alone.
  return kdGetThreadStorageKHR(vgCurrentContextKey) ? EglDpyContext[0].handle : nullptr;
}

EGLBoolean eglWaitGLAmanith() {
  kdLogMessage("eglWaitGLAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglWaitNativeAmanith(EGLint) {
  kdLogMessage("eglWaitNativeAmanith");
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglSwapBuffersAmanith(EGLDisplay, EGLSurface) {
  kdLogMessage("eglSwapBuffersAmanith() is not implemented.");
  return EGL_FALSE;
}

}  // namespace root
