// The EGL front end's contexts: creation, destruction, the current binding
// of each thread and the queries of it.
#include <cstring>

#include "egl_internal.h"

namespace root {

namespace {

// Keeps a record for each context in a live list and uses the record's address as its handle,
// looking it up in the list before it is read. A context may have a vendor context behind it,
// which is created before the record and destroyed ahead of it. Destroying a context that is still
// current just marks it; the thread's next eglMakeCurrent that passes its checks frees it. Binding
// keeps three things in step: the context's current flag and surfaces, each surface's
// boundToContext flag, and the thread's current record.
EglLiveList<EGLRenderingContext> g_liveContexts;

// Clears the surface's flag only; the context's pointer to it stays, so callers that keep the
// context reset that themselves. Null is accepted.
void unbind(EGLSurfaceDescriptor* s) {
  if (s) s->boundToContext = 0;
}

}  // namespace

bool eglContextLive(const void* ctx) { return g_liveContexts.contains(ctx); }
// Adding and removing do not take the lock here. eglCreateContext and eglDeleteContext hold
// rendContextSem around these calls, and a new caller needs to do the same.
void eglContextAdd(EGLRenderingContext* c) { g_liveContexts.add(c); }
void eglContextRemove(EGLRenderingContext* c) { g_liveContexts.remove(c); }

EGLRenderingContext* eglContextFromHandle(EGLContext ctx) {
  return g_liveContexts.fromHandle(ctx, rendContextSem);
}

// Teardown for eglResetForTestsZav: frees all records whether or not they are current or marked.
// It must run while no other thread uses EGL, as it takes no lock.
void eglDestroyAllContextsZav() {
  while (EGLRenderingContext* c = g_liveContexts.head) {
    // Contexts made for a config without a vendor counterpart have a null vendorContext and need
    // only their record freed.
    if (auto* v = static_cast<VGContextDescriptor*>(c->vendorContext)) {
      v->current = 0;
      v->currentSurface = nullptr;
      eglDestroyContextAmanith(nullptr, v);
    }
    // The next link is read before the record that holds it is freed.
    g_liveContexts.head = c->liveNext;
    kdFree(c);
  }
}

// Unlinks and frees the record alone. The vendor context and the surface flags must have been
// dealt with by the caller. It takes rendContextSem itself, which is why eglDestroyContext leaves
// its own locked block before calling.
void eglDeleteContext(EGLRenderingContext* c) {
  eglLog(2, "deleteContext: 0x%08x v0x%08x", unsigned(uintptr_t(c)), unsigned(uintptr_t(c->vendorContext)));
  EglLock lock(rendContextSem);
  eglContextRemove(c);
  kdFree(c);
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint* attrib_list) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglCreateContext", dpy, true);
  if (!d) return EGL_NO_CONTEXT;
  int id = eglConfigId(config);
  if (!id) {
    eglLog(1, "eglCreateContext : invalid config");
    eglSetError(EGL_BAD_CONFIG);
    return EGL_NO_CONTEXT;
  }
  if (!eglConfigOnDisplay(id, d)) {
    eglLog(1, "eglCreateContext : config is not for this display");
    eglSetError(EGL_BAD_CONFIG);
    return EGL_NO_CONTEXT;
  }
  const EGLLocalConfig& lc = d->vendorConfigMap[id - 1];
  EGLRenderingContext* c = nullptr;
  EGLContext vendor = nullptr;
  if (lc.vendorConfigAvail) {
    EGLRenderingContext* share = nullptr;
    // A shared context must be live, not marked for deletion and backed by a vendor context, since
    // it is the vendor's handle that is passed on.
    if (share_context) {
      share = eglContextFromHandle(share_context);
      if (!share || share->markForDelete) {
        eglSetError(EGL_BAD_CONTEXT);
        return EGL_NO_CONTEXT;
      }
      if (!share->vendorContext) {
        eglSetError(EGL_BAD_MATCH);
        return EGL_NO_CONTEXT;
      }
    }
    vendor = eglVendorTable.eglCreateContextVndr(d->vendorDisplay, lc.vendorConfig,
                                                  share ? share->vendorContext : nullptr, attrib_list);
    eglReadBack();
    // The vendor's error has just been read back, so it is what the caller sees for this failure.
    if (!vendor) {
      eglLog(2, "eglCreateContext: 0x%08x v0x%08x", 0u, 0u);
      return EGL_NO_CONTEXT;
    }
    eglLog(2, "Vndr eglCreateContext, 0x%08x", unsigned(uintptr_t(vendor)));
    c = static_cast<EGLRenderingContext*>(kdMalloc(sizeof(EGLRenderingContext)));
    if (!c) {
      eglLog(1, "eglCreateContext : falied to allocate");
      // The vendor context already exists at this point and would leak without this call. The
      // error is set afterwards so that it is the one that remains.
      eglVendorTable.eglDestroyContextVndr(d->vendorDisplay, vendor);
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_CONTEXT;
    }
    memset(c, 0, sizeof *c);
    EGLint renderable = 0;
    // eglGetConfigAttrib resets the error slot on entry, so the slot is saved and put back around
    // this internal query.
    EGLint saved = eglGetErrorSlot();
    eglGetConfigAttrib(dpy, config, EGL_RENDERABLE_TYPE, &renderable);
    eglSetError(saved);
    // Configs 7 and 8 are the ES2 ones and get pipeline 1; a context on config 5 or 6 gets 0.
    c->pipeline_id = renderable == EGL_OPENGL_ES2_BIT ? 1 : 0;
    eglLog(2, "Pipeline id is 0x%x", unsigned(c->pipeline_id));
  } else {
    eglLog(2, "Creating context for config %d", id);
    // Without a vendor context there is nothing to share with or configure, so both arguments are
    // merely logged and creation goes on.
    if (share_context) eglLog(1, "eglCreateContext: Ignoring share_context");
    if (attrib_list && attrib_list[0] != EGL_NONE) eglLog(1, "eglCreateContext: Ignoring attrib_list");
    c = static_cast<EGLRenderingContext*>(kdMalloc(sizeof(EGLRenderingContext)));
    if (!c) {
      eglLog(1, "eglCreateContext : failed to allocate");
      eglSetError(EGL_BAD_ALLOC);
      return EGL_NO_CONTEXT;
    }
    eglSetError(EGL_SUCCESS);
    memset(c, 0, sizeof *c);
  }
  {
    // The record is filled in before it joins the list, all under the lock, so a lookup under the
    // same lock cannot find a half-built context.
    EglLock lock(rendContextSem);
    c->displayContext = d;
    c->vendorContext = vendor;
    // The API is fixed at creation. eglMakeCurrent tests this stored value, not the API bound at
    // the time of that call.
    c->api = eglCurrentApi();
    c->rendCxtInitialized = 1;
    c->config = config;
    c->markForDelete = 0;
    c->current = 0;
    c->draw = c->read = nullptr;
    eglContextAdd(c);
  }
  eglLog(2, "eglCreateContext: 0x%08x v0x%08x", unsigned(uintptr_t(c)), unsigned(uintptr_t(vendor)));
  return c;
}

EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglDestroyContext", dpy, true);
  if (!d) return EGL_FALSE;
  EGLRenderingContext* c = eglContextFromHandle(ctx);
  if (!c || c->markForDelete) {  // unknown, or destroyed already and waiting for its release
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  if (c->vendorContext) {
    eglLog(2, "Vdr eglDestroyContext");
    EGLBoolean r = eglVendorTable.eglDestroyContextVndr(d->vendorDisplay, c->vendorContext);
    eglReadBack();
    // On a vendor failure the record stays live and unmarked, so the handle remains valid and the
    // vendor's error is kept.
    if (r != EGL_TRUE) {
      eglLog(1, "Vendor eglDestroyContext failed");
      eglLog(2, "Error 0x%04x", unsigned(eglGetErrorSlot()));
      return EGL_FALSE;
    }
  }
  eglSetError(EGL_SUCCESS);
  bool deleteNow;
  {
    // Marking and reading the current flag happen under one lock, so the decision to delete
    // matches the state in which the mark was set.
    EglLock lock(rendContextSem);
    c->markForDelete = 1;
    deleteNow = !c->current;
  }
  if (deleteNow) {
    eglLog(2, "eglDestroyContext: destroying 0x%08x", unsigned(uintptr_t(c)));
    unbind(c->draw);
    unbind(c->read);
    eglDeleteContext(c);
  }
  return EGL_TRUE;
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface drawHandle, EGLSurface readHandle, EGLContext ctxHandle) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglMakeCurrent", dpy, true);
  if (!d) return EGL_FALSE;

  // Handles are checked against the live records before anything is read.
  EGLSurfaceDescriptor* draw = eglSurfaceFromHandle(drawHandle);
  EGLSurfaceDescriptor* read = eglSurfaceFromHandle(readHandle);
  // A null handle is legitimate and means no surface; only a non-null handle without a live record
  // is an error.
  if ((drawHandle && !draw) || (readHandle && !read)) {
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  EGLRenderingContext* ctx = eglContextFromHandle(ctxHandle);
  if (ctxHandle && !ctx) {
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }

  if (ctx) {
    if (!ctx->rendCxtInitialized || ctx->markForDelete) {
      eglLog(1, "Uninitialized or marked for delete context");
      eglSetError(EGL_BAD_CONTEXT);
      return EGL_FALSE;
    }
    // A context is current to one thread at most.
    if (ctx->current && ctx->userTask != eglSelfTask()) {
      eglLog(1, "context is current to another thread");
      eglSetError(EGL_BAD_ACCESS);
      return EGL_FALSE;
    }
    // These two APIs draw and read through a single surface, while an ES context may use two
    // different ones.
    if ((ctx->api == EGL_OPENVG_API || ctx->api == EGL_BITMAP_API_ZAV) && draw != read) {
      eglLog(1, "Egl bad match");
      eglSetError(EGL_BAD_MATCH);
      return EGL_FALSE;
    }
    // The flag does not say which context holds the surface, so one that this context already
    // draws to is exempted by comparing pointers.
    if (draw && draw != ctx->draw && draw->boundToContext) {
      eglLog(1, "draw buffer is already bound to some other context");
      eglSetError(EGL_BAD_ACCESS);
      return EGL_FALSE;
    }
    if (read && read != ctx->read && read != draw && read->boundToContext) {
      eglLog(1, "read buffer is already bound to some other context");
      eglSetError(EGL_BAD_ACCESS);
      return EGL_FALSE;
    }
  }
  // Marked surfaces must be refused before the clean-up below, which may free them; otherwise the
  // new binding could point at released memory.
  if (read && read->markForDelete) {
    eglLog(1, "Read surface marked for delete");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }
  if (draw && draw->markForDelete) {
    eglLog(1, "Draw surface marked for delete");
    eglSetError(EGL_BAD_SURFACE);
    return EGL_FALSE;
  }

  // Clean-up of what the thread's current context left for deletion.
  EGLRenderingContext* cur = eglCurrentContextRecord();
  if (cur) {
    if (cur->draw && cur->draw->markForDelete) {
      eglLog(2, "Deleting draw surface draw: 0x%08x", unsigned(uintptr_t(cur->draw)));
      // When both roles share one surface, read is cleared first so that the surface is not
      // deleted twice.
      if (cur->read == cur->draw) cur->read = nullptr;
      eglDeleteSurface(cur->draw);
      cur->draw = nullptr;
    }
    if (cur->read && cur->read->markForDelete) {
      eglLog(2, "Deleting read surface: read: %0x%08x", 0u, unsigned(uintptr_t(cur->read)));
      eglDeleteSurface(cur->read);
      cur->read = nullptr;
    }
    // The requested ctx cannot be this record, because a marked ctx was turned away above. The
    // thread's slot is cleared too, so it does not keep a freed pointer.
    if (cur->markForDelete) {
      eglLog(2, "Deleting context");
      unbind(cur->draw);
      unbind(cur->read);
      eglDeleteContext(cur);
      cur = nullptr;
      eglSetCurrentContextRecord(nullptr);
    }
  }

  if (!ctx) {
    if (draw || read) {
      eglLog(1, "Switching to EGL_NO_CONTEXT with valid buffers");
      eglSetError(EGL_BAD_MATCH);
      return EGL_FALSE;
    }
    if (cur) {
      cur->current = 0;
      unbind(cur->draw);
      unbind(cur->read);
      cur->draw = cur->read = nullptr;
    }
    eglSetCurrentContextRecord(nullptr);
    // The bitmap API has no vendor binding to release.
    if (eglCurrentApi() == EGL_BITMAP_API_ZAV) return EGL_TRUE;
    EGLBoolean r = eglVendorTable.eglMakeCurrentVndr(dpy, nullptr, nullptr, nullptr);
    return r;
  }

  if (!draw || !read) {
    eglLog(1, "Switching to EGL_NO_SURFACE with valid context");
    eglSetError(EGL_BAD_MATCH);
    return EGL_FALSE;
  }
  // The vendor is asked first: if it refuses, the old binding in our records stays as it was,
  // apart from the clean-up already done.
  if (eglVendorTable.eglMakeCurrentVndr(dpy, draw, read, ctx) != EGL_TRUE) return EGL_FALSE;
  ctx->userTask = eglSelfTask();
  ctx->current = 1;
  if (ctx->draw != draw) unbind(ctx->draw);
  ctx->draw = draw;
  draw->boundToContext = 1;
  // The old read surface may be the new draw surface. Going from draw A, read B to draw B, read A,
  // A is unbound above, B is bound as draw and spared here, and A is bound again below.
  if (ctx->read != read && ctx->read != draw) unbind(ctx->read);
  ctx->read = read;
  read->boundToContext = 1;
  if (cur && cur != ctx) {
    eglLog(2, "Replacing old current context with new context");
    cur->current = 0;
    // Surfaces that the new context now uses keep their flag; the rest of the old context's
    // surfaces become free for others.
    if (cur->draw != draw && cur->draw != read) unbind(cur->draw);
    if (cur->read != draw && cur->read != read) unbind(cur->read);
    cur->draw = cur->read = nullptr;
  }
  eglSetCurrentContextRecord(ctx);
  return EGL_TRUE;
}

EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value) {
  eglSetError(EGL_SUCCESS);
  EGLDisplayContext* d = eglCheckDisplay("eglQueryContext", dpy, true);
  if (!d) return EGL_FALSE;
  EGLRenderingContext* c = eglContextFromHandle(ctx);
  if (!c) {
    eglSetError(EGL_BAD_CONTEXT);
    return EGL_FALSE;
  }
  if (!value) {
    eglSetError(EGL_BAD_PARAMETER);
    return EGL_FALSE;
  }
  // The config handle is the id itself, so this is answered without the vendor; other attributes
  // are forwarded.
  if (attribute == EGL_CONFIG_ID) {
    *value = EGLint(uintptr_t(c->config));
    return EGL_TRUE;
  }
  EGLBoolean r = eglVendorTable.eglQueryContextVndr(d->vendorDisplay, c->vendorContext, attribute, value);
  eglReadBack();
  return r;
}

EGLContext eglGetCurrentContext() {
  if (eglVerbose()) eglLog(2, "Returning current context");
  return eglCurrentContextRecord();
}

// Hands out the surface record's address as the handle. Without a current context the answer is
// EGL_NO_SURFACE and no error is set.
EGLSurface eglGetCurrentSurface(EGLint readdraw) {
  if (eglVerbose()) eglLog(2, "eglgetcurrentsurface");
  eglSetError(EGL_SUCCESS);
  EGLRenderingContext* c = eglCurrentContextRecord();
  if (!c) return EGL_NO_SURFACE;
  if (readdraw == EGL_DRAW) return c->draw;
  if (readdraw == EGL_READ) return c->read;
  return EGL_NO_SURFACE;
}

}  // namespace root
