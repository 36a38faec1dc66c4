// EGL contexts and the current binding.
#include <thread>

#include "egl_fixture.h"

namespace egltest {
namespace {

// Exercises context creation, binding, sharing and deferred destruction, mostly with OpenVG
// contexts and small pbuffers from config 4. The tests check returned errors and also cast handles
// to the library's own records, to see that a refused call changed nothing. The bound API and the
// last error belong to each thread, so the threaded tests bind OpenVG and read the error inside
// the thread itself.
class Contexts : public Egl {
 protected:
  // OpenVG is bound first because eglCreateContext makes a context for the calling thread's
  // current API. The binding stays after the return, so a test that needs another API has to bind
  // it again.
  EGLContext vgContext(EGLContext share = EGL_NO_CONTEXT) {
    eglBindAPI(EGL_OPENVG_API);
    return eglCreateContext(dpy, cfg(4), share, nullptr);
  }
  EGLSurface vgPbuffer() {
    eglBindAPI(EGL_OPENVG_API);
    return pbuffer(4, 8, 8);
  }
};

// Under the bitmap API, config 2 is refused and config 1 gives a context whose vendorContext is
// null, meaning no kit context stands behind it.
TEST_F(Contexts, BitmapApiGivesLocalContextsOnly) {
  EXPECT_EQ(eglCreateContext(dpy, cfg(2), EGL_NO_CONTEXT, nullptr), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
  EGLContext c = eglCreateContext(dpy, cfg(1), EGL_NO_CONTEXT, nullptr);
  ASSERT_NE(c, EGL_NO_CONTEXT);
  EXPECT_EQ(static_cast<EGLRenderingContext*>(c)->vendorContext, nullptr);
  eglBindAPI(EGL_OPENGL_ES_API);
  EGLSurface a = pbuffer(1, 4, 4);
  ASSERT_NE(a, EGL_NO_SURFACE);
  // Back to the API c was created under, because binding and the current-context queries act on
  // the API bound at that moment.
  eglBindAPI(EGL_BITMAP_API_ZAV);
  // Local records: bound without the kit (draw and read must agree under the bitmap API).
  EXPECT_EQ(eglMakeCurrent(dpy, a, a, c), EGL_TRUE);
  EXPECT_EQ(eglGetCurrentContext(), c);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), a);
  EXPECT_EQ(eglGetCurrentSurface(EGL_READ), a);
  EXPECT_EQ(eglGetCurrentSurface(0x1234), EGL_NO_SURFACE);
  EXPECT_EQ(eglGetCurrentDisplay(), dpy);
  EXPECT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

  EGLint v = 0;
  // Releasing c did not destroy it, so its config can still be read. The client type query on the
  // same handle fails with EGL_BAD_CONTEXT.
  ASSERT_EQ(eglQueryContext(dpy, c, EGL_CONFIG_ID, &v), EGL_TRUE);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(eglQueryContext(dpy, c, EGL_CONTEXT_CLIENT_TYPE, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
}

TEST_F(Contexts, BindingMisuse) {
  EGLContext c = vgContext();
  ASSERT_NE(c, EGL_NO_CONTEXT);
  EGLSurface s1 = vgPbuffer(), s2 = vgPbuffer();
  // The API in force at creation makes this surface a local one. OpenVG is bound again straight
  // after, so that the loop binds c under its own API.
  eglBindAPI(EGL_BITMAP_API_ZAV);
  EGLSurface local = pbuffer(3, 4, 4);
  eglBindAPI(EGL_OPENVG_API);
  ASSERT_NE(local, EGL_NO_SURFACE);
  // The address of this int is a handle the library never issued, used below both as a surface and
  // as a context.
  int foreign = 0;
  struct Case {
    const char* name;
    EGLSurface draw, read;
    EGLContext ctx;
    EGLint error;
    // Expected log text; null skips the log check.
    const char* line;
  } cases[] = {
      {"kit context with a local surface", local, local, c, EGL_BAD_MATCH,
       "Can't mix surfaces and context from different EGL implementations"},
      {"different draw and read", s1, s2, c, EGL_BAD_MATCH, "Egl bad match"},
      {"context without surfaces", nullptr, nullptr, c, EGL_BAD_MATCH, "Switching to EGL_NO_SURFACE with valid context"},
      {"surfaces without context", s1, s1, nullptr, EGL_BAD_MATCH, "Switching to EGL_NO_CONTEXT with valid buffers"},
      {"unknown surface", &foreign, &foreign, c, EGL_BAD_SURFACE, nullptr},
      {"unknown context", s1, s1, &foreign, EGL_BAD_CONTEXT, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim::LogCapture log;
    EXPECT_EQ(eglMakeCurrent(dpy, k.draw, k.read, k.ctx), EGL_FALSE);
    EXPECT_EQ(eglGetError(), k.error);
    if (k.line) { EXPECT_TRUE(log.contains(k.line)); }
  }
  // Nothing was bound before the loop, so this shows that no refused call left a partial binding
  // behind.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglMakeCurrent(dpy, s1, s1, c), EGL_TRUE);
  EXPECT_EQ(eglMakeCurrent(dpy, s2, s2, c), EGL_TRUE);  // rebinding the context to another surface
  // Moving c from s1 to s2 has to clear the mark on s1, or s1 would still count as bound.
  EXPECT_FALSE(static_cast<EGLSurfaceDescriptor*>(s1)->boundToContext);
}

// Destroying a current context succeeds but only marks it: it stays current, refuses to be bound
// again, and is freed when the binding is released.
TEST_F(Contexts, DestroyingTheCurrentContextWaitsForTheNextBinding) {
  EGLContext c = vgContext();
  EGLSurface s = vgPbuffer();
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  EXPECT_EQ(eglDestroyContext(dpy, c), EGL_TRUE);
  EXPECT_EQ(eglGetCurrentContext(), c);
  EXPECT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_FALSE);  // marked
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
  EXPECT_EQ(eglDestroyContext(dpy, c), EGL_FALSE);  // already destroyed
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
  // Counted after the destroy call, so the drop checked below comes from the release and not from
  // the marking.
  size_t before = live_.size();
  {
    sim::LogCapture log;
    EXPECT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
    EXPECT_TRUE(log.contains("Deleting context"));
  }
  EXPECT_LT(live_.size(), before);  // front and back end records freed
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  EXPECT_EQ(eglDestroyContext(dpy, c), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);
  // The surface is free again.
  EGLContext d = vgContext();
  EXPECT_EQ(eglMakeCurrent(dpy, s, s, d), EGL_TRUE);
}

// Surfaces follow the same deferred rule as contexts: s stays the draw surface after its
// destruction, cannot be bound again, and goes when c moves to another surface.
TEST_F(Contexts, DestroyingABoundSurface) {
  EGLContext c = vgContext();
  EGLSurface s = vgPbuffer(), other = vgPbuffer();
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  EXPECT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  EXPECT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), s);
  EXPECT_EQ(eglMakeCurrent(dpy, other, other, c), EGL_TRUE);  // frees s
  EXPECT_EQ(eglDestroySurface(dpy, s), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE);
  EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), other);
}

TEST_F(Contexts, ASurfaceBoundToOneContextIsRefusedToAnother) {
  EGLContext a = vgContext(), b = vgContext();
  EGLSurface s = vgPbuffer();
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, a), EGL_TRUE);
  EGLint error = 0, afterRelease = 0;
  std::thread t([&] {
    eglBindAPI(EGL_OPENVG_API);
    eglMakeCurrent(dpy, s, s, b);
    error = eglGetError();
  });
  // Joining first makes error safe to read here and guarantees that the attempt ran while this
  // thread still held s.
  t.join();
  EXPECT_EQ(error, EGL_BAD_ACCESS);
  ASSERT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
  std::thread u([&] {
    eglBindAPI(EGL_OPENVG_API);
    // afterRelease starts at 0, which is not EGL_SUCCESS, so the final check cannot pass unless
    // this line ran and the binding succeeded.
    afterRelease = eglMakeCurrent(dpy, s, s, b) == EGL_TRUE ? EGL_SUCCESS : eglGetError();
    // Released before the thread ends, so b and s are not left current on a finished thread.
    eglMakeCurrent(dpy, nullptr, nullptr, nullptr);
  });
  u.join();
  EXPECT_EQ(afterRelease, EGL_SUCCESS);
}

TEST_F(Contexts, AContextIsCurrentOnOneThreadAtMost) {
  EGLContext c = vgContext();
  EGLSurface s = vgPbuffer(), t2 = vgPbuffer();
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  EGLint error = 0;
  std::thread t([&] {
    eglBindAPI(EGL_OPENVG_API);
    // t2 is bound nowhere, so the refusal can only come from c being current on the main thread.
    eglMakeCurrent(dpy, t2, t2, c);
    error = eglGetError();
  });
  t.join();
  EXPECT_EQ(error, EGL_BAD_ACCESS);
  // The refused call must not have touched the record of c, which still draws to s.
  EXPECT_EQ(static_cast<EGLRenderingContext*>(c)->draw, s);
  EXPECT_EQ(eglMakeCurrent(dpy, t2, t2, c), EGL_TRUE);  // its own thread may rebind it
}

TEST_F(Contexts, SharedContextsKeepTheKitContextUntilTheLastGoes) {
  // Both destruction orders run, since neither the original nor the sharing context may own the
  // kit context alone.
  for (bool originalFirst : {true, false}) {
    SCOPED_TRACE(originalFirst);
    EGLContext a = vgContext();
    ASSERT_NE(a, EGL_NO_CONTEXT);
    EGLContext b = vgContext(a);
    ASSERT_NE(b, EGL_NO_CONTEXT);
    auto* va = static_cast<VGContextDescriptor*>(static_cast<EGLRenderingContext*>(a)->vendorContext);
    auto* vb = static_cast<VGContextDescriptor*>(static_cast<EGLRenderingContext*>(b)->vendorContext);
    EXPECT_EQ(va->vgContext, vb->vgContext);
    // One reference for a and one for b. Destroying the first leaves one, which keeps the kit
    // context alive for the second.
    EXPECT_EQ(va->kitRef->refs, 2);
    EGLContext first = originalFirst ? a : b, second = originalFirst ? b : a;
    ASSERT_EQ(eglDestroyContext(dpy, first), EGL_TRUE);
    // The survivor still draws with the kit context.
    EGLSurface s = vgPbuffer();
    ASSERT_EQ(eglMakeCurrent(dpy, s, s, second), EGL_TRUE);
    ASSERT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
    // The context was released just before, so this destruction takes effect at once instead of
    // waiting for another binding.
    ASSERT_EQ(eglDestroyContext(dpy, second), EGL_TRUE);
    ASSERT_EQ(eglDestroySurface(dpy, s), EGL_TRUE);
  }
  // A share context must be a kit context.
  eglBindAPI(EGL_BITMAP_API_ZAV);
  EGLContext local = eglCreateContext(dpy, cfg(1), EGL_NO_CONTEXT, nullptr);
  EXPECT_EQ(vgContext(local), EGL_NO_CONTEXT);
  EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
}

// The two contexts and the two surfaces are all distinct, so EGL_BAD_ACCESS in the thread can only
// come from the kit context that a and b share.
TEST_F(Contexts, ContextsSharingAKitContextAreCurrentOnOneThread) {
  EGLContext a = vgContext();
  EGLContext b = vgContext(a);
  EGLSurface s = vgPbuffer(), t2 = vgPbuffer();
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, a), EGL_TRUE);
  EGLint error = 0;
  std::thread t([&] {
    eglBindAPI(EGL_OPENVG_API);
    // If the binding were to succeed, it is released before the thread ends, and the error check
    // after the join reports the failure.
    if (eglMakeCurrent(dpy, t2, t2, b) == EGL_TRUE) eglMakeCurrent(dpy, nullptr, nullptr, nullptr);
    error = eglGetError();
  });
  t.join();
  EXPECT_EQ(error, EGL_BAD_ACCESS);
  EXPECT_EQ(eglMakeCurrent(dpy, t2, t2, b), EGL_TRUE);  // the same thread may switch within the group
  ASSERT_EQ(eglMakeCurrent(dpy, nullptr, nullptr, nullptr), EGL_TRUE);
  std::thread u([&] {
    eglBindAPI(EGL_OPENVG_API);
    error = eglMakeCurrent(dpy, t2, t2, b) == EGL_TRUE ? EGL_SUCCESS : eglGetError();
    eglMakeCurrent(dpy, nullptr, nullptr, nullptr);
  });
  u.join();
  EXPECT_EQ(error, EGL_SUCCESS);
}

// EGL_RENDER_BUFFER depends on the binding: EGL_NONE while c has no surface, EGL_SINGLE_BUFFER
// once the pbuffer is current.
TEST_F(Contexts, QueryContext) {
  EGLContext c = vgContext();
  EGLSurface s = vgPbuffer();
  EGLint v = 0;
  ASSERT_EQ(eglQueryContext(dpy, c, EGL_CONTEXT_CLIENT_TYPE, &v), EGL_TRUE);
  EXPECT_EQ(v, EGLint(EGL_OPENVG_API));
  ASSERT_EQ(eglQueryContext(dpy, c, EGL_RENDER_BUFFER, &v), EGL_TRUE);
  EXPECT_EQ(v, EGL_NONE);
  ASSERT_EQ(eglMakeCurrent(dpy, s, s, c), EGL_TRUE);
  ASSERT_EQ(eglQueryContext(dpy, c, EGL_RENDER_BUFFER, &v), EGL_TRUE);
  EXPECT_EQ(v, EGL_SINGLE_BUFFER);
  ASSERT_EQ(eglQueryContext(dpy, c, EGL_CONFIG_ID, &v), EGL_TRUE);
  EXPECT_EQ(v, 4);
  // The width belongs to surfaces, so a valid context still gives EGL_BAD_ATTRIBUTE, while a null
  // context gives EGL_BAD_CONTEXT even with a valid attribute.
  EXPECT_EQ(eglQueryContext(dpy, c, EGL_WIDTH, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);
  EXPECT_EQ(eglQueryContext(dpy, nullptr, EGL_CONFIG_ID, &v), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_CONTEXT);

  // Locking a surface that is current fails in the back end and leaves it unlocked.
  EXPECT_EQ(eglLockSurfaceKHR(dpy, s, nullptr), EGL_FALSE);
  EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS);
  EXPECT_FALSE(static_cast<EGLSurfaceDescriptor*>(s)->surfaceLocked);
}

}  // namespace
}  // namespace egltest
