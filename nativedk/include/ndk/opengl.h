// The OpenGL ES graphics driver "/dev/OpenGL": one operation per OpenGL ES
// 1.1 entry point, numbered from 9 in the order of the list below (the
// service table's order: slot = operation + 186).
// Shared by the root task's OpenGL ES entry points and the simulated driver.
//
// Call forms (sim::kernel::CallArgs positions): words in in[0..2]; a result
// word through out[0]; argument buffers in buf[0] (and buf[1]); an out
// buffer (filled by the driver) in buf[1], or in buf[0] when the call has
// no argument buffer. glGetString (operation 97) passes the name in in[0]
// and a 64-byte buffer in buf[0], which the driver fills with a
// NUL-terminated string.
#pragma once

#include <cstdint>

// X(name) per entry point, in operation order.
#define NDK_GLES_LIST(X) \
  X(glAlphaFunc) X(glClearColor) X(glClearDepthf) X(glClipPlanef) \
  X(glColor4f) X(glDepthRangef) X(glFogf) X(glFogfv) \
  X(glFrustumf) X(glGetClipPlanef) X(glGetFloatv) X(glGetLightfv) \
  X(glGetMaterialfv) X(glGetTexEnvfv) X(glGetTexParameterfv) X(glLightModelf) \
  X(glLightModelfv) X(glLightf) X(glLightfv) X(glLineWidth) \
  X(glLoadMatrixf) X(glMaterialf) X(glMaterialfv) X(glMultMatrixf) \
  X(glMultiTexCoord4f) X(glNormal3f) X(glOrthof) X(glPointParameterf) \
  X(glPointParameterfv) X(glPointSize) X(glPolygonOffset) X(glRotatef) \
  X(glScalef) X(glTexEnvf) X(glTexEnvfv) X(glTexParameterf) \
  X(glTexParameterfv) X(glTranslatef) X(glActiveTexture) X(glAlphaFuncx) \
  X(glBindBuffer) X(glBindTexture) X(glBlendFunc) X(glBufferData) \
  X(glBufferSubData) X(glClear) X(glClearColorx) X(glClearDepthx) \
  X(glClearStencil) X(glClientActiveTexture) X(glClipPlanex) X(glColor4ub) \
  X(glColor4x) X(glColorMask) X(glColorPointer) X(glCompressedTexImage2D) \
  X(glCompressedTexSubImage2D) X(glCopyTexImage2D) X(glCopyTexSubImage2D) X(glCullFace) \
  X(glDeleteBuffers) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) \
  X(glDepthRangex) X(glDisable) X(glDisableClientState) X(glDrawArrays) \
  X(glDrawElements) X(glEnable) X(glEnableClientState) X(glFinish) \
  X(glFlush) X(glFogx) X(glFogxv) X(glFrontFace) \
  X(glFrustumx) X(glGetBooleanv) X(glGetBufferParameteriv) X(glGetClipPlanex) \
  X(glGenBuffers) X(glGenTextures) X(glGetError) X(glGetFixedv) \
  X(glGetIntegerv) X(glGetLightxv) X(glGetMaterialxv) X(glGetPointerv) \
  X(glGetString) X(glGetTexEnviv) X(glGetTexEnvxv) X(glGetTexParameteriv) \
  X(glGetTexParameterxv) X(glHint) X(glIsBuffer) X(glIsEnabled) \
  X(glIsTexture) X(glLightModelx) X(glLightModelxv) X(glLightx) \
  X(glLightxv) X(glLineWidthx) X(glLoadIdentity) X(glLoadMatrixx) \
  X(glLogicOp) X(glMaterialx) X(glMaterialxv) X(glMatrixMode) \
  X(glMultMatrixx) X(glMultiTexCoord4x) X(glNormal3x) X(glNormalPointer) \
  X(glOrthox) X(glPixelStorei) X(glPointParameterx) X(glPointParameterxv) \
  X(glPointSizex) X(glPolygonOffsetx) X(glPopMatrix) X(glPushMatrix) \
  X(glReadPixels) X(glRotatex) X(glSampleCoverage) X(glSampleCoveragex) \
  X(glScalex) X(glScissor) X(glShadeModel) X(glStencilFunc) \
  X(glStencilMask) X(glStencilOp) X(glTexCoordPointer) X(glTexEnvi) \
  X(glTexEnvx) X(glTexEnviv) X(glTexEnvxv) X(glTexImage2D) \
  X(glTexParameteri) X(glTexParameterx) X(glTexParameteriv) X(glTexParameterxv) \
  X(glTexSubImage2D) X(glTranslatex) X(glVertexPointer) X(glViewport)

namespace ndk {

enum GlesOp : uint32_t {
  GLES_FIRST_OP = 9,
#define NDK_GLES_OP(name) GLOP_##name,
  GLES_OP_BEFORE_FIRST = GLES_FIRST_OP - 1,
  NDK_GLES_LIST(NDK_GLES_OP)
#undef NDK_GLES_OP
  GLES_OP_END,
};
static_assert(GLOP_glAlphaFunc == 9);
static_assert(GLOP_glActiveTexture == 47);
static_assert(GLOP_glGetString == 97);
static_assert(GLOP_glViewport == 152);

constexpr uint32_t GLES_SLOT_OFFSET = 186;  // service-table slot = operation + 186
constexpr uint32_t GLES_STRING_BYTES = 64;

}  // namespace ndk
