// The EGL back end's contexts over the OpenVG kit: creation, destruction,
// binding to the calling thread and queries.
#include <cstring>

#include "egl_internal.h"
#include "egl_kit.h"

namespace root {

namespace {

// Creates and frees OpenVG context records and binds one, together with a surface, to the calling
// thread. The thread's storage slot points to its current record, and that record points to its
// surface; the `current` flags on both make a destroy call wait until the next
// eglMakeCurrentAmanithInt on that thread. Records created with a share context use one kit
// context and one VGKitContextRef, where refs counts the records and bindings the records now
// bound. eglMakeCurrentAmanith unwraps the outer EGL objects and leaves the binding to
// eglMakeCurrentAmanithInt.
VGContextDescriptor* currentRecord() {
  return static_cast<VGContextDescriptor*>(kdGetThreadStorageKHR(vgCurrentContextKey));
}
void setCurrentRecord(VGContextDescriptor* c) { kdSetThreadStorageKHR(vgCurrentContextKey, c); }

// Frees a record and its share of the kit context; false (record kept) when
// the kit refuses to destroy the last user's context.
bool releaseRecord(VGContextDescriptor* c) {
  VGKitContextRef* ref = c->kitRef;
  // A count of 1 means this is the last user. With two records sharing, the first release takes
  // the other branch and lowers refs from 2 to 1; the second destroys the kit context and frees
  // the counter.
  if (c->vgContext && ref && ref->refs <= 1) {
    if (!eglkit::destroyContext(c->vgContext)) {
      eglLog(1, "Amanith Context 0x%08x was not destroyed", unsigned(uintptr_t(c)));
      return false;
    }
    kdFree(ref);
  } else if (ref) {
    --ref->refs;  // other records of the share group keep the kit context
  }
  kdFree(c);
  return true;
}

// The record no longer holds its share group's kit context on this thread.
void unbindKit(VGContextDescriptor* c) {
  // The guard keeps the count from dropping below zero for a record that is not bound.
  if (c->kitRef && c->kitRef->bindings > 0) --c->kitRef->bindings;
}

// Releases the thread's current record from its surface (step 3 of the
// worker, without the kit call).
void releaseCurrent(VGContextDescriptor* cur) {
  unbindKit(cur);
  if (VGSurfaceDescriptor* s = cur->currentSurface) {
    // The flag is set only after a successful imageLock, so each unlock answers one lock. Clearing
    // it keeps eglDestroySurfaceAmanith from unlocking the image again.
    if (s->clientBuffer && s->isClientBufferLocked) {
      eglkit::imageUnlock(s->clientBufferContext, s->clientBuffer, s->vgSurface);
      s->isClientBufferLocked = 0;
    }
    // With the flag down, a later destroy call frees the surface instead of only marking it.
    s->current = 0;
    cur->currentSurface = nullptr;
  }
  cur->current = 0;
  setCurrentRecord(nullptr);
}

}  // namespace

void eglReleaseVendorThreadZav() {
  // Unlike the all-null case of eglMakeCurrentAmanithInt, this drops the binding whatever API is
  // current, and the kit is unbound even if the thread had no record.
  if (VGContextDescriptor* cur = currentRecord()) releaseCurrent(cur);
  eglkit::makeCurrent(nullptr, nullptr);
}

// Returns the back end's own record, which eglMakeCurrentAmanith expects to find in the
// vendorContext of an outer EGLRenderingContext. The checks come before the allocation, so their
// failures have nothing to free.
EGLContext eglCreateContextAmanith(EGLDisplay, EGLConfig config, EGLContext share_context, const EGLint*) {
  kdLogMessage("eglCreateContextAmanith");
  if (!config) {
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  if (eglCurrentApi() != EGL_OPENVG_API) {
    eglSetError(EGL_BAD_MATCH);
    return nullptr;
  }
  const auto* desc = static_cast<const EGLConfigDescriptor*>(config);
  if (!(desc->ourConfig.get(EGL_RENDERABLE_TYPE) & EGL_OPENVG_BIT)) {
    eglSetError(EGL_BAD_CONFIG);
    return nullptr;
  }
  auto* c = static_cast<VGContextDescriptor*>(kdMalloc(sizeof(VGContextDescriptor)));
  if (!c) {
    eglSetError(EGL_BAD_ALLOC);
    return nullptr;
  }
  // Zero is the starting state that later code relies on: not current, not marked for deletion, no
  // surface, no counter.
  memset(c, 0, sizeof *c);
  // The id is kept in eight bits, so configuration ids must not exceed 255.
  c->configID = uint8_t(desc->ourConfig.get(EGL_CONFIG_ID));
  if (auto* share = static_cast<VGContextDescriptor*>(share_context)) {
    c->vgContext = share->vgContext;
    c->kitRef = share->kitRef;
    // The extra reference keeps the kit context alive until the last sharing record goes, even if
    // the record that created it is destroyed first.
    if (c->kitRef) ++c->kitRef->refs;
    c->shared = 1;
    eglLog(2, "Shared with context 0x%x 0x%x", unsigned(uintptr_t(share)), unsigned(uintptr_t(share->vgContext)));
  } else {
    c->vgContext = eglkit::createContext();
    eglLog(2, "Created a new vg context 0x%x", unsigned(uintptr_t(c->vgContext)));
    if (c->vgContext) {
      // The counter has its own allocation, because any one record of the group may be freed
      // before the others.
      c->kitRef = static_cast<VGKitContextRef*>(kdMalloc(sizeof(VGKitContextRef)));
      if (c->kitRef) {
        c->kitRef->vgContext = c->vgContext;
        c->kitRef->refs = 1;
        c->kitRef->bindings = 0;
        c->kitRef->ownerTask = 0;
      } else {
        // Without a counter the kit context cannot be tracked, so it is given back; the null
        // vgContext then leads to the common failure path below.
        eglkit::destroyContext(c->vgContext);
        c->vgContext = nullptr;
      }
    }
  }
  if (!c->vgContext) {
    eglLog(1, "vgCreateContext : failed to allocate");
    eglkit::destroyContext(nullptr);
    // Returns the reference taken from the share context. A counter of the record's own cannot
    // exist here, as it is only made for a live kit context.
    if (c->kitRef && c->shared) --c->kitRef->refs;
    kdFree(c);
    eglSetError(EGL_BAD_ALLOC);
    return nullptr;
  }
  eglSetError(EGL_SUCCESS);
  return c;
}

EGLBoolean eglDestroyContextAmanith(EGLDisplay, EGLContext ctx) {
  eglLog(2, "eglDestroyContextAmanith: 0x%08x", unsigned(uintptr_t(ctx)));
  kdLogMessage("eglDestroyContextAmanith");
  auto* c = static_cast<VGContextDescriptor*>(ctx);
  if (!c) {
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  // A bound context is only marked, and the caller already sees success; the thread that holds it
  // completes the removal at its next eglMakeCurrentAmanithInt.
  if (c->current) {
    c->markForDelete = 1;
    eglSetError(EGL_SUCCESS);
    return EGL_TRUE;
  }
  if (!releaseRecord(c)) {
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglMakeCurrentAmanith(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
  kdLogMessage("eglMakeCurrentAmanith");
  eglSetError(EGL_SUCCESS);
  if (!eglCheckDisplay("eglMakeCurrentAmanith", dpy, false)) return EGL_FALSE;
  // The release request must be caught here, because the code below reads through all three
  // handles.
  if (!draw && !read && !ctx) return eglMakeCurrentAmanithInt(dpy, nullptr, nullptr, nullptr);
  if (!draw || !read || !ctx) kdCatfailZav("Broken promise in eglMakeCurrentAmanith");
  auto* d = static_cast<EGLSurfaceDescriptor*>(draw);
  auto* r = static_cast<EGLSurfaceDescriptor*>(read);
  auto* c = static_cast<EGLRenderingContext*>(ctx);
  // The vendor pointers tell which implementation owns each object: all three set go to the
  // worker, none set is a success with nothing to bind here, and a mix ends in EGL_BAD_MATCH.
  bool allVendor = d->vendorSurface && r->vendorSurface && c->vendorContext;
  bool allLocal = !d->vendorSurface && !r->vendorSurface && !c->vendorContext;
  if (allVendor)
    return eglMakeCurrentAmanithInt(dpy, static_cast<VGSurfaceDescriptor*>(d->vendorSurface),
                                    static_cast<VGSurfaceDescriptor*>(r->vendorSurface),
                                    static_cast<VGContextDescriptor*>(c->vendorContext));
  if (allLocal) return EGL_TRUE;
  eglLog(1, "Can't mix surfaces and context from different EGL implementations");
  eglLog(2, "draw 0x%08x, read 0x%08x, ctx 0x%08x", unsigned(uintptr_t(d->vendorSurface)),
         unsigned(uintptr_t(r->vendorSurface)), unsigned(uintptr_t(c->vendorContext)));
  eglSetError(EGL_BAD_MATCH);
  return EGL_FALSE;
}

// Works in a fixed order: finish deferred deletions, check the request, release the old record,
// bind the new one. A check that fails before the release leaves a remaining old binding in place;
// the two checks after it leave the thread without a current record.
EGLBoolean eglMakeCurrentAmanithInt(EGLDisplay dpy, VGSurfaceDescriptor* draw, VGSurfaceDescriptor* read,
                                    VGContextDescriptor* ctx) {
  kdLogMessage("eglMakeCurrentAmanithInt");
  VGContextDescriptor* cur = currentRecord();
  if (cur && cur->currentSurface && cur->currentSurface->markForDelete) {
    VGSurfaceDescriptor* s = cur->currentSurface;
    // The flag has to drop first, or eglDestroySurfaceAmanith would only mark the surface again
    // and report success.
    s->current = 0;
    eglLog(2, "eglMakeCurrentAmanithInt: destroy surface 0x%08x", unsigned(uintptr_t(s)));
    if (!eglDestroySurfaceAmanith(dpy, s)) {
      eglLog(1, "Failed destroying the surface marked for delete");
      eglSetError(EGL_BAD_SURFACE);
      return EGL_FALSE;
    }
    kdLogMessage("Destroyed current surface");
    // The surface is freed by now, and releaseCurrent would otherwise follow this pointer.
    cur->currentSurface = nullptr;
  }
  if (cur && cur->markForDelete) {
    // As with the surface, a raised flag would turn the destroy call into another mark. The
    // binding count is lowered now because the record is about to be freed.
    cur->current = 0;
    unbindKit(cur);
    eglLog(2, "eglMakeCurrentAmanithInt: destroy context 0x%08x", unsigned(uintptr_t(cur)));
    if (cur->currentSurface) {
      cur->currentSurface->current = 0;
      cur->currentSurface = nullptr;
    }
    if (!eglDestroyContextAmanith(dpy, cur)) {
      eglLog(1, "Failed destroying the context marked for delete");
      eglSetError(EGL_BAD_CONTEXT);
      return EGL_FALSE;
    }
    kdLogMessage("Destroyed current context");
    // Neither the slot nor cur may keep the freed address; a null cur also skips the release
    // further down.
    setCurrentRecord(nullptr);
    cur = nullptr;
  }
  // The kit is given one surface for both drawing and reading, so the two must be the same.
  if (draw != read) {
    eglLog(1, "Invalid draw and read surfaces");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (!draw && !read && !ctx) {
    // With another API current, the request succeeds but the OpenVG binding stays as it is.
    if (eglCurrentApi() == EGL_OPENVG_API && cur) {
      releaseCurrent(cur);
      eglkit::makeCurrent(nullptr, nullptr);
    }
    eglSetError(EGL_SUCCESS);
    return EGL_TRUE;
  }
  // Since draw equals read here, testing draw covers both; a surface without a context, or the
  // reverse, ends here.
  if (!draw || !ctx) {
    eglLog(1, "Draw and read are not compatible with ctx");
    eglSetError(EGL_BAD_MATCH);
    return EGL_FALSE;
  }
  // A surface that already holds its image's lock is not tested, so binding it again is not
  // refused because of its own lock.
  if (draw->clientBuffer && !draw->isClientBufferLocked &&
      eglkit::imageInUse(draw->clientBufferContext, draw->clientBuffer)) {
    eglLog(1, "Resource is in use");
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  // Records sharing one kit context are current on one thread at most: the
  // kit context cannot be driven by two threads at once.
  if (ctx->kitRef && ctx->kitRef->bindings > 0 && ctx->kitRef->ownerTask != eglSelfTask()) {
    eglLog(1, "context is current to another thread");
    eglSetError(EGL_BAD_ACCESS);
    return EGL_FALSE;
  }
  // Releasing first keeps the counts right when the same record is bound again: bindings falls
  // from 1 to 0 here and returns to 1 below.
  if (cur) releaseCurrent(cur);
  if (!ctx->vgContext) {
    eglLog(1, "Invalid EGL Context");
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  if (!draw->vgSurface) {
    eglLog(1, "Invalid EGL Surface");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (draw->clientBuffer && eglkit::imageLock(draw->clientBufferContext, draw->clientBuffer, draw->vgSurface))
    draw->isClientBufferLocked = 1;
  eglkit::makeCurrent(ctx->vgContext, draw->vgSurface);
  if (ctx->kitRef) {
    ++ctx->kitRef->bindings;
    // The owner only matters while bindings is above zero, so releasing does not need to reset it.
    ctx->kitRef->ownerTask = eglSelfTask();
  }
  setCurrentRecord(ctx);
  ctx->current = 1;
  ctx->currentSurface = draw;
  draw->current = 1;
  eglSetError(EGL_SUCCESS);
  return EGL_TRUE;
}

EGLBoolean eglQueryContextAmanith(EGLDisplay, EGLContext ctx, EGLint attribute, EGLint* value) {
  kdLogMessage("eglQueryContextAmanith");
  auto* c = static_cast<VGContextDescriptor*>(ctx);
  if (!c) {
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  eglSetError(EGL_SUCCESS);
  switch (attribute) {
    case EGL_CONFIG_ID: *value = c->configID; return EGL_TRUE;
    case EGL_RENDER_BUFFER:
      // The buffer belongs to the surface, not the context, so an unbound context answers
      // EGL_NONE.
      if (!c->current)
        *value = EGL_NONE;
      else if (c->currentSurface)
        *value = c->currentSurface->rBuffer;
      return EGL_TRUE;
    case EGL_CONTEXT_CLIENT_TYPE: *value = EGLint(EGL_OPENVG_API); return EGL_TRUE;
    default:
      eglSetError(EGL_BAD_ATTRIBUTE);
      return EGL_FALSE;
  }
}

EGLContext eglGetCurrentContextAmanith() {
  kdLogMessage("eglGetCurrentContextAmanith");
  // EGL keeps a current context per API, so a thread that has switched away from OpenVG gets null
  // even if its slot still holds a record.
  return eglCurrentApi() == EGL_OPENVG_API ? currentRecord() : nullptr;
}

// The draw-or-read selector is ignored, because binding requires both to be one surface.
EGLSurface eglGetCurrentSurfaceAmanith(EGLint) {
  kdLogMessage("eglGetCurrentSurfaceAmanith");
  VGContextDescriptor* c = eglCurrentApi() == EGL_OPENVG_API ? currentRecord() : nullptr;
  return c ? c->currentSurface : nullptr;
}

}  // namespace root
