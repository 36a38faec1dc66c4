// OpenGL ES 1.1 forwarding: every entry point gets the thread's driver
// handle, logs its entry and makes one driver call with its operation.
//
// Buffers carry exactly what the call needs: arrays of parameters as many
// values as their pname has, pixels as the format, type and pack/unpack
// alignment give, index arrays by their index type, and the results of get
// calls only as many values as the pname has, so that neither the driver
// nor this layer reads or writes past the caller's memory. Scalar float
// arguments travel as their 32-bit patterns, as in the buffers.
#include "root/gles.h"

#include <bit>
#include <cstring>

#include "ndk/devices.h"
#include "ndk/opengl.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/kernel.h"

namespace root {

namespace k = sim::kernel;
using namespace ndk;

namespace {

// The value of tls_get that getOpenGLHandle takes as a failed read. It must stay distinct from 0,
// which means that the thread has no handle yet.
constexpr uint32_t kUnreadable = 0xFFFFFFFFu;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_ELEMENT_ARRAY_BUFFER = 0x8893;
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;

// What the forwarding must know of the thread's GL state to size buffers.
struct ThreadGl {
  // Starts at 4, the initial value OpenGL ES defines, so images are sized correctly before the
  // first glPixelStorei. Used for images sent to the driver: glTexImage2D and glTexSubImage2D.
  int unpackAlignment = 4;
  // The counterpart for images coming back, used by glReadPixels. The two must not be mixed, as a
  // program can set them separately.
  int packAlignment = 4;
  // The buffer name last bound as element array, 0 for none. It decides whether glDrawElements
  // sends an index array or an offset.
  GLuint elementArrayBuffer = 0;
  GLuint arrayBuffer = 0;
};
// Kept per thread, like the driver handle in its thread slot, so one thread's alignment or binding
// does not change how another thread's buffers are sized.
thread_local ThreadGl t_gl;

// The four strings of glGetString, fetched from the driver once each.
char vendorString[GLES_STRING_BYTES];
// These arrays belong to the process, not to a thread, and start zeroed. A zero first byte means
// "not fetched yet". glGetString hands out pointers into them, so their storage must remain in
// place.
char rendererString[GLES_STRING_BYTES];
char versionString[GLES_STRING_BYTES];
char extensionsString[GLES_STRING_BYTES];

// Copies the bit pattern and does not convert the number: 1.0f gives 0x3F800000, where a plain
// cast would give 1 and lose any fraction.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// One entry point's call: the handle (with the entry and no-handle lines),
// then the driver call (with the failure line).
class Forward {
 public:
  // A missing handle does not stop construction. The chain of calls that follows still runs, and
  // call() then returns false without reaching the driver. The name is kept as a pointer, so it
  // must outlive the object; the entry points pass literals.
  explicit Forward(const char* name) : name_(name) {
    handle_ = getOpenGLHandle();
    log_printf(2, "%s entry.", name_);
    if (handle_ == -1) log_printf(1, "%s - Error getting handle", name_);
  }
  bool ok() const { return handle_ != -1; }

  // Words fill the in slots in the order of the calls, so the order in a chain is the driver's
  // argument order. A fourth word would be dropped silently, which is why longer argument lists
  // travel in a buffer.
  Forward& word(uint32_t w) {
    if (nwords_ < 3) args_.in[nwords_++] = w;
    return *this;
  }
  // Names where the driver's first result word goes. The pointer is only stored here, so the
  // target must still exist when call() runs.
  Forward& result(uint32_t* out) {
    args_.out[0] = out;
    return *this;
  }
  // Pointer and length are kept consistent: null data with length 64, or real data with length 0,
  // both end up as null and 0. The data is not copied, so it must live until call(). The first
  // buffer added takes position 0, the second position 1, and a third is ignored.
  Forward& buffer(const void* data, size_t length) {
    if (nbufs_ < 2) {
      args_.buf[nbufs_].data = length ? const_cast<void*>(data) : nullptr;
      args_.buf[nbufs_].length = data ? uint32_t(length) : 0;
      if (!data) args_.buf[nbufs_].data = nullptr;
      ++nbufs_;
    }
    return *this;
  }
  // Makes the call; false when there is no handle or the call failed.
  bool call(uint32_t op) {
    // The one place where a missing handle takes effect. Most entry points return void and ignore
    // the result, so the log lines are their only report from this layer.
    if (!ok()) return false;
    if (k::driver_call(handle_, op, args_) != 0) {
      log_printf(1, "Error calling %s DAL", name_);
      return false;
    }
    return true;
  }

 private:
  const char* name_;
  int handle_ = -1;
  k::CallArgs args_;
  // The next free position in args_.in and in args_.buf. They only grow, so an object serves one
  // entry point's call and is not reused for another.
  int nwords_ = 0, nbufs_ = 0;
};

// Pastes the entry point's name onto the prefix: GLOP(glClear) becomes ndk::GLOP_glClear. An entry
// point without such a constant therefore fails to compile.
#define GLOP(name) ndk::GLOP_##name

// The sign is tested before widening, because size_t(-1) * 4 would be an enormous length. Three
// names of 4 bytes give 12; a count of zero or less gives 0, which Forward sends as an empty
// buffer.
size_t count_bytes(GLsizei n, size_t each) { return n > 0 ? size_t(n) * each : 0; }

// Values of the get and set calls by pname (OpenGL ES 1.1).
int get_count(GLenum pname) {
  // The result counts values, not bytes. Callers multiply it by the size of their element type,
  // which is 4 for integers, floats and fixed-point numbers and 1 for booleans.
  switch (pname) {
    case 0x0B70:  // GL_DEPTH_RANGE
    case 0x0D3A:  // GL_MAX_VIEWPORT_DIMS
    case 0x846D:  // GL_ALIASED_POINT_SIZE_RANGE
    case 0x846E:  // GL_ALIASED_LINE_WIDTH_RANGE
    case 0x0B12:  // GL_SMOOTH_POINT_SIZE_RANGE
    case 0x0B22:  // GL_SMOOTH_LINE_WIDTH_RANGE
      return 2;
    case 0x0B02:  // GL_CURRENT_NORMAL
    case 0x8129:  // GL_POINT_DISTANCE_ATTENUATION
      return 3;
    case 0x0C22:  // GL_COLOR_CLEAR_VALUE
    case 0x0C23:  // GL_COLOR_WRITEMASK
    case 0x0B00:  // GL_CURRENT_COLOR
    case 0x0B03:  // GL_CURRENT_TEXTURE_COORDS
    case 0x0B66:  // GL_FOG_COLOR
    case 0x0B53:  // GL_LIGHT_MODEL_AMBIENT
    case 0x0C10:  // GL_SCISSOR_BOX
    case 0x0BA2:  // GL_VIEWPORT
      return 4;
    // A matrix is 4 x 4 values, so its get calls cover 64 bytes of the caller's memory.
    case 0x0BA6:  // GL_MODELVIEW_MATRIX
    case 0x0BA7:  // GL_PROJECTION_MATRIX
    case 0x0BA8:  // GL_TEXTURE_MATRIX
      return 16;
    // A pname missing from the cases above moves a single value. When one with several values is
    // added, it needs its own case, or the caller receives just the first.
    default:
      return 1;
  }
}

// Used for setting and getting alike. GL_POSITION gives 4 values and so 16 bytes,
// GL_SPOT_DIRECTION gives 3 and so 12, and scalars such as the attenuation factors fall to the
// default.
int light_count(GLenum pname) {
  switch (pname) {
    case 0x1200: case 0x1201: case 0x1202: case 0x1203: return 4;  // AMBIENT, DIFFUSE, SPECULAR, POSITION
    case 0x1204: return 3;                                          // SPOT_DIRECTION
    default: return 1;
  }
}

// The default runs the other way from light_count: here four values are the rule and one is the
// exception. GL_AMBIENT_AND_DIFFUSE, for example, is one colour applied to both and also has four.
int material_count(GLenum pname) {
  return pname == 0x1601 ? 1 : 4;  // GL_SHININESS has one value, the colours four
}

// In this and the next two functions a single pname carries a vector, and the remaining parameters
// are scalars, so one comparison settles the count.
int texenv_count(GLenum pname) { return pname == 0x2201 ? 4 : 1; }       // GL_TEXTURE_ENV_COLOR
int texparam_count(GLenum pname) { return pname == 0x8B9D ? 4 : 1; }     // GL_TEXTURE_CROP_RECT_OES
int lightmodel_count(GLenum pname) { return pname == 0x0B53 ? 4 : 1; }   // GL_LIGHT_MODEL_AMBIENT

// Bytes of a width x height image of format/type with rows aligned to
// `alignment` (the last row unpadded); 0 for sizes or formats that make none.
size_t image_bytes(GLsizei width, GLsizei height, GLenum format, GLenum type, int alignment) {
  // Has to come before the size formula: with a height of 0, size_t(height) - 1 would wrap round
  // to a huge row count.
  if (width <= 0 || height <= 0) return 0;
  size_t bpp = 0;
  // bpp stays 0 for a type or format not listed, and the function then returns 0. Forward turns
  // that into an empty buffer, so no guessed amount of the caller's memory is touched.
  switch (type) {
    case 0x1401:  // GL_UNSIGNED_BYTE
      switch (format) {
        case 0x1906: case 0x1909: bpp = 1; break;  // ALPHA, LUMINANCE
        case 0x190A: bpp = 2; break;               // LUMINANCE_ALPHA
        case 0x1907: bpp = 3; break;               // RGB
        case 0x1908: bpp = 4; break;               // RGBA
      }
      break;
    // The packed types hold a whole pixel in 16 bits, so the format does not matter for the size.
    case 0x8363: case 0x8033: case 0x8034: bpp = 2; break;  // 5_6_5, 4_4_4_4, 5_5_5_1
  }
  if (!bpp) return 0;
  // Guards the division below against an alignment of 0. The values kept in t_gl are 1, 2, 4 or 8,
  // so they pass unchanged.
  const size_t a = alignment > 0 ? size_t(alignment) : 1;
  const size_t row = size_t(width) * bpp;
  // Rounds the row up to a multiple of the alignment. Five RGB pixels make 15 bytes, and with
  // alignment 4 that is (15 + 3) / 4 * 4 = 16.
  const size_t stride = (row + a - 1) / a * a;
  // OpenGL does not touch the padding after the last row, and a caller may not have allocated it.
  // Three rows of that 15-byte example need 16 * 2 + 15 = 47 bytes, not 48.
  return stride * (size_t(height) - 1) + row;
}

// Six GL_UNSIGNED_SHORT indices take 12 bytes. An unknown type gives 0, so glDrawElements sends an
// empty index buffer, while the type word itself still reaches the driver.
size_t index_bytes(GLsizei count, GLenum type) {
  switch (type) {
    case 0x1401: return count_bytes(count, 1);  // GL_UNSIGNED_BYTE
    case 0x1403: return count_bytes(count, 2);  // GL_UNSIGNED_SHORT
    case 0x1405: return count_bytes(count, 4);  // GL_UNSIGNED_INT
    default: return 0;
  }
}

// The forms of the table.
void one_word(const char* name, uint32_t op, uint32_t a) { Forward(name).word(a).call(op); }
// Like the other forms here, this builds a temporary Forward that lives to the end of the
// statement, long enough for the driver call. The arguments become in[0] and in[1] in that order.
void two_words(const char* name, uint32_t op, uint32_t a, uint32_t b) { Forward(name).word(a).word(b).call(op); }
void three_words(const char* name, uint32_t op, uint32_t a, uint32_t b, uint32_t c) {
  Forward(name).word(a).word(b).word(c).call(op);
}
// The array is taken by reference so that its length is part of its type and sizeof w covers all
// of it: 16 bytes for four words, 32 for eight. As a plain pointer it would give the pointer's
// size instead.
template <size_t N>
void words_buffer(const char* name, uint32_t op, const uint32_t (&w)[N]) {
  Forward(name).buffer(w, sizeof w).call(op);
}
// Serves both directions: for set calls the driver reads data, for get calls it writes there,
// although the parameter is const. The byte count must therefore never exceed what the caller's
// array holds for that pname.
void word_buffer(const char* name, uint32_t op, uint32_t a, const void* data, size_t bytes) {
  Forward(name).word(a).buffer(data, bytes).call(op);
}
// Two leading words as a buffer, then the parameters.
void pair_params(const char* name, uint32_t op, uint32_t a, uint32_t b, const void* params, size_t bytes) {
  // The two words take the first buffer and the parameters the second. The order matters, since
  // the driver tells the buffers apart by position alone.
  const uint32_t w[2] = {a, b};
  Forward(name).buffer(w, sizeof w).buffer(params, bytes).call(op);
}
// A missing handle or a failed call answers 0, which is GL_FALSE, so callers cannot tell a failure
// from a real "no".
GLboolean is_query(const char* name, uint32_t op, uint32_t a) {
  uint32_t r = 0;
  Forward f(name);
  if (!f.word(a).result(&r).call(op)) return 0;
  // Only the low byte is the answer: a result word of 0x101 gives 1 and 0x100 gives 0.
  return GLboolean(r & 0xFF);
}

}  // namespace

// Opens the driver on a thread's first GL call and keeps the handle in the thread's slot, so later
// calls only read the slot. The slot owns the handle: callers borrow it and must not close it.
int getOpenGLHandle() {
  const uint32_t slot = k::tls_get(IDX_THREAD_OPENGL);
  if (slot == kUnreadable) {
    log_print(0, "USYSLIB_TlsGet(IDX_THREAD_OPENGL) failed for the OpenGL driver.");
    return -1;
  }
  // Zero marks an empty slot, so any other readable value is taken as the handle opened earlier by
  // this thread.
  if (slot != 0) return int(slot);
  const int h = k::driver_open(DEV_OPENGL, 0, 0);
  if (h == -1) {
    log_print(0, "Failed to open the OpenGL driver");
    return -1;
  }
  // If the slot cannot be written, the handle has to be closed again. Nothing would remember it,
  // and each later GL call on this thread would open one more.
  if (k::tls_set(IDX_THREAD_OPENGL, uint32_t(h)) != 0) {
    k::driver_close(h);
    log_print(0, "Failed to set OpenGL handle in TLS");
    return -1;
  }
  return h;
}

// ---- one word
void glActiveTexture(GLenum texture) { one_word("glActiveTexture", GLOP(glActiveTexture), texture); }
void glClear(GLbitfield mask) { one_word("glClear", GLOP(glClear), mask); }
// Fixed-point values are already 32-bit integers with 16 fraction bits, so the cast keeps them as
// they are: 1.0 is 0x10000. The float form has its own operation and sends 0x3F800000 for the same
// depth.
void glClearDepthx(GLclampx depth) { one_word("glClearDepthx", GLOP(glClearDepthx), uint32_t(depth)); }
// A signed argument keeps its two's complement pattern in the cast, so -1 travels as 0xFFFFFFFF.
void glClearStencil(GLint s) { one_word("glClearStencil", GLOP(glClearStencil), uint32_t(s)); }
void glClientActiveTexture(GLenum texture) { one_word("glClientActiveTexture", GLOP(glClientActiveTexture), texture); }
void glCullFace(GLenum mode) { one_word("glCullFace", GLOP(glCullFace), mode); }
void glDepthFunc(GLenum func) { one_word("glDepthFunc", GLOP(glDepthFunc), func); }
void glDepthMask(GLboolean flag) { one_word("glDepthMask", GLOP(glDepthMask), flag); }
void glDisable(GLenum cap) { one_word("glDisable", GLOP(glDisable), cap); }
void glDisableClientState(GLenum array) { one_word("glDisableClientState", GLOP(glDisableClientState), array); }
void glEnable(GLenum cap) { one_word("glEnable", GLOP(glEnable), cap); }
void glEnableClientState(GLenum array) { one_word("glEnableClientState", GLOP(glEnableClientState), array); }
void glFrontFace(GLenum mode) { one_word("glFrontFace", GLOP(glFrontFace), mode); }
void glLineWidthx(GLfixed width) { one_word("glLineWidthx", GLOP(glLineWidthx), uint32_t(width)); }
void glLogicOp(GLenum opcode) { one_word("glLogicOp", GLOP(glLogicOp), opcode); }
void glMatrixMode(GLenum mode) { one_word("glMatrixMode", GLOP(glMatrixMode), mode); }
void glPointSizex(GLfixed size) { one_word("glPointSizex", GLOP(glPointSizex), uint32_t(size)); }
void glShadeModel(GLenum mode) { one_word("glShadeModel", GLOP(glShadeModel), mode); }
void glStencilMask(GLuint mask) { one_word("glStencilMask", GLOP(glStencilMask), mask); }
// Floats must go through bits(): passed directly to the word parameter, 0.5f would be converted to
// 0.
void glClearDepthf(GLclampf depth) { one_word("glClearDepthf", GLOP(glClearDepthf), bits(depth)); }
void glLineWidth(GLfloat width) { one_word("glLineWidth", GLOP(glLineWidth), bits(width)); }
void glPointSize(GLfloat size) { one_word("glPointSize", GLOP(glPointSize), bits(size)); }
// This and the next four calls have no arguments, yet they use the one-word form with a 0 in the
// first slot.
void glFinish() { one_word("glFinish", GLOP(glFinish), 0); }
void glFlush() { one_word("glFlush", GLOP(glFlush), 0); }
void glLoadIdentity() { one_word("glLoadIdentity", GLOP(glLoadIdentity), 0); }
void glPopMatrix() { one_word("glPopMatrix", GLOP(glPopMatrix), 0); }
void glPushMatrix() { one_word("glPushMatrix", GLOP(glPushMatrix), 0); }

// ---- two words
void glAlphaFuncx(GLenum func, GLclampx ref) { two_words("glAlphaFuncx", GLOP(glAlphaFuncx), func, uint32_t(ref)); }
// Binding 0 to the element-array target makes glDrawElements send the caller's index array again.
// Other targets leave that choice unchanged.
void glBindBuffer(GLenum target, GLuint buffer) {
  // Remembered: with an element-array buffer bound, index "pointers" are offsets.
  if (target == GL_ELEMENT_ARRAY_BUFFER) t_gl.elementArrayBuffer = buffer;
  if (target == GL_ARRAY_BUFFER) t_gl.arrayBuffer = buffer;
  two_words("glBindBuffer", GLOP(glBindBuffer), target, buffer);
}
void glBindTexture(GLenum target, GLuint texture) { two_words("glBindTexture", GLOP(glBindTexture), target, texture); }
void glBlendFunc(GLenum sfactor, GLenum dfactor) { two_words("glBlendFunc", GLOP(glBlendFunc), sfactor, dfactor); }
void glDepthRangex(GLclampx zNear, GLclampx zFar) {
  two_words("glDepthRangex", GLOP(glDepthRangex), uint32_t(zNear), uint32_t(zFar));
}
void glFogx(GLenum pname, GLfixed param) { two_words("glFogx", GLOP(glFogx), pname, uint32_t(param)); }
void glHint(GLenum target, GLenum mode) { two_words("glHint", GLOP(glHint), target, mode); }
void glLightModelx(GLenum pname, GLfixed param) { two_words("glLightModelx", GLOP(glLightModelx), pname, uint32_t(param)); }
// The driver gets each setting as given. Alignments are also remembered here, because image_bytes
// needs them before the pixel calls can be sized.
void glPixelStorei(GLenum pname, GLint param) {
  // These are the alignments OpenGL accepts. Another value, such as 3, is an error that leaves the
  // GL state unchanged, so the remembered value must not change either; the driver still gets the
  // call and can report it.
  if (param == 1 || param == 2 || param == 4 || param == 8) {
    if (pname == GL_UNPACK_ALIGNMENT) t_gl.unpackAlignment = param;
    if (pname == GL_PACK_ALIGNMENT) t_gl.packAlignment = param;
  }
  two_words("glPixelStorei", GLOP(glPixelStorei), pname, uint32_t(param));
}
void glPointParameterx(GLenum pname, GLfixed param) {
  two_words("glPointParameterx", GLOP(glPointParameterx), pname, uint32_t(param));
}
void glPolygonOffsetx(GLfixed factor, GLfixed units) {
  two_words("glPolygonOffsetx", GLOP(glPolygonOffsetx), uint32_t(factor), uint32_t(units));
}
void glSampleCoveragex(GLclampx value, GLboolean invert) {
  // The two words differ in kind: the value is a 32-bit fixed-point pattern, and invert is a byte
  // widened to a word.
  two_words("glSampleCoveragex", GLOP(glSampleCoveragex), uint32_t(value), invert);
}
void glAlphaFunc(GLenum func, GLclampf ref) { two_words("glAlphaFunc", GLOP(glAlphaFunc), func, bits(ref)); }
void glDepthRangef(GLclampf zNear, GLclampf zFar) {
  two_words("glDepthRangef", GLOP(glDepthRangef), bits(zNear), bits(zFar));
}
void glFogf(GLenum pname, GLfloat param) { two_words("glFogf", GLOP(glFogf), pname, bits(param)); }
void glLightModelf(GLenum pname, GLfloat param) { two_words("glLightModelf", GLOP(glLightModelf), pname, bits(param)); }
void glPointParameterf(GLenum pname, GLfloat param) {
  two_words("glPointParameterf", GLOP(glPointParameterf), pname, bits(param));
}
void glPolygonOffset(GLfloat factor, GLfloat units) {
  two_words("glPolygonOffset", GLOP(glPolygonOffset), bits(factor), bits(units));
}
void glSampleCoverage(GLclampf value, GLboolean invert) {
  two_words("glSampleCoverage", GLOP(glSampleCoverage), bits(value), invert);
}

// ---- three words
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  // No vertex data goes with the call. The vertices come from the arrays described earlier by
  // glVertexPointer and its companions, so those must be set first.
  three_words("glDrawArrays", GLOP(glDrawArrays), mode, uint32_t(first), uint32_t(count));
}
// The single-value form carries its parameter in the third word and needs no count. Colours and
// positions go through glLightxv, which sizes an array by pname.
void glLightx(GLenum light, GLenum pname, GLfixed param) { three_words("glLightx", GLOP(glLightx), light, pname, uint32_t(param)); }
void glMaterialx(GLenum face, GLenum pname, GLfixed param) {
  three_words("glMaterialx", GLOP(glMaterialx), face, pname, uint32_t(param));
}
void glNormal3x(GLfixed nx, GLfixed ny, GLfixed nz) {
  three_words("glNormal3x", GLOP(glNormal3x), uint32_t(nx), uint32_t(ny), uint32_t(nz));
}
void glScalex(GLfixed x, GLfixed y, GLfixed z) { three_words("glScalex", GLOP(glScalex), uint32_t(x), uint32_t(y), uint32_t(z)); }
void glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  three_words("glStencilFunc", GLOP(glStencilFunc), func, uint32_t(ref), mask);
}
void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) { three_words("glStencilOp", GLOP(glStencilOp), fail, zfail, zpass); }
void glTexEnvi(GLenum target, GLenum pname, GLint param) {
  three_words("glTexEnvi", GLOP(glTexEnvi), target, pname, uint32_t(param));
}
void glTexEnvx(GLenum target, GLenum pname, GLfixed param) {
  three_words("glTexEnvx", GLOP(glTexEnvx), target, pname, uint32_t(param));
}
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
  three_words("glTexParameteri", GLOP(glTexParameteri), target, pname, uint32_t(param));
}
void glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  three_words("glTexParameterx", GLOP(glTexParameterx), target, pname, uint32_t(param));
}
void glTranslatex(GLfixed x, GLfixed y, GLfixed z) {
  three_words("glTranslatex", GLOP(glTranslatex), uint32_t(x), uint32_t(y), uint32_t(z));
}
// The pname stays an integer and only the parameter goes through bits(). Swapping the two
// treatments would compile without complaint and send wrong values.
void glLightf(GLenum light, GLenum pname, GLfloat param) { three_words("glLightf", GLOP(glLightf), light, pname, bits(param)); }
void glMaterialf(GLenum face, GLenum pname, GLfloat param) {
  three_words("glMaterialf", GLOP(glMaterialf), face, pname, bits(param));
}
void glTexEnvf(GLenum target, GLenum pname, GLfloat param) {
  three_words("glTexEnvf", GLOP(glTexEnvf), target, pname, bits(param));
}
void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  three_words("glTexParameterf", GLOP(glTexParameterf), target, pname, bits(param));
}
void glNormal3f(GLfloat nx, GLfloat ny, GLfloat nz) { three_words("glNormal3f", GLOP(glNormal3f), bits(nx), bits(ny), bits(nz)); }
void glScalef(GLfloat x, GLfloat y, GLfloat z) { three_words("glScalef", GLOP(glScalef), bits(x), bits(y), bits(z)); }
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  three_words("glTranslatef", GLOP(glTranslatef), bits(x), bits(y), bits(z));
}

// ---- a buffer of the arguments
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  // Four arguments are more than the three words Forward holds, so they go as an array. Opaque red
  // (1, 0, 0, 1) becomes 0x3F800000, 0, 0, 0x3F800000, which is 16 bytes.
  const uint32_t w[] = {bits(r), bits(g), bits(b), bits(a)};
  words_buffer("glClearColor", GLOP(glClearColor), w);
}
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  const uint32_t w[] = {bits(r), bits(g), bits(b), bits(a)};
  words_buffer("glColor4f", GLOP(glColor4f), w);
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  // The angle comes first, then the axis, as in the signature. The driver sees only a row of
  // words, so their order is the whole contract.
  const uint32_t w[] = {bits(angle), bits(x), bits(y), bits(z)};
  words_buffer("glRotatef", GLOP(glRotatef), w);
}
void glClearColorx(GLclampx r, GLclampx g, GLclampx b, GLclampx a) {
  // The explicit casts are required: a signed value in a braced list of unsigned words is a
  // narrowing conversion, which the compiler rejects.
  const uint32_t w[] = {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a)};
  words_buffer("glClearColorx", GLOP(glClearColorx), w);
}
void glColor4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  const uint32_t w[] = {uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a)};
  words_buffer("glColor4x", GLOP(glColor4x), w);
}
void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) {
  const uint32_t w[] = {uint32_t(angle), uint32_t(x), uint32_t(y), uint32_t(z)};
  words_buffer("glRotatex", GLOP(glRotatex), w);
}
void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  // Six words, 24 bytes. The near and far planes come last, after the left/right and bottom/top
  // pairs.
  const uint32_t w[] = {bits(l), bits(r), bits(b), bits(t), bits(n), bits(f)};
  words_buffer("glFrustumf", GLOP(glFrustumf), w);
}
void glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
  const uint32_t w[] = {bits(l), bits(r), bits(b), bits(t), bits(n), bits(f)};
  words_buffer("glOrthof", GLOP(glOrthof), w);
}
void glFrustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  const uint32_t w[] = {uint32_t(l), uint32_t(r), uint32_t(b), uint32_t(t), uint32_t(n), uint32_t(f)};
  words_buffer("glFrustumx", GLOP(glFrustumx), w);
}
void glOrthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
  const uint32_t w[] = {uint32_t(l), uint32_t(r), uint32_t(b), uint32_t(t), uint32_t(n), uint32_t(f)};
  words_buffer("glOrthox", GLOP(glOrthox), w);
}
void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border) {
  // Eight words, 32 bytes, and no pixel buffer: the image is copied from the framebuffer, so no
  // client memory and no alignment are involved.
  const uint32_t w[] = {target, uint32_t(level), internalformat, uint32_t(x), uint32_t(y),
                        uint32_t(width), uint32_t(height), uint32_t(border)};
  words_buffer("glCopyTexImage2D", GLOP(glCopyTexImage2D), w);
}
void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                         GLsizei width, GLsizei height) {
  const uint32_t w[] = {target, uint32_t(level), uint32_t(xoffset), uint32_t(yoffset), uint32_t(x), uint32_t(y),
                        uint32_t(width), uint32_t(height)};
  words_buffer("glCopyTexSubImage2D", GLOP(glCopyTexSubImage2D), w);
}
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  // The components stay single bytes, so the buffer is 4 bytes long with red first. Widening them
  // to words, as the float and fixed-point forms do, would change the layout the driver receives.
  const uint8_t v[4] = {r, g, b, a};
  Forward("glColor4ub").buffer(v, 4).call(GLOP(glColor4ub));
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  const uint8_t v[4] = {r, g, b, a};
  Forward("glColorMask").buffer(v, 4).call(GLOP(glColorMask));
}

// ---- a buffer: an array argument
void glLoadMatrixf(const GLfloat* m) { Forward("glLoadMatrixf").buffer(m, 64).call(GLOP(glLoadMatrixf)); }
// 64 bytes are the 16 values of a 4 x 4 matrix at 4 bytes each, the same for fixed-point and float
// matrices. A null matrix goes out as an empty buffer.
void glLoadMatrixx(const GLfixed* m) { Forward("glLoadMatrixx").buffer(m, 64).call(GLOP(glLoadMatrixx)); }
// The count itself is not sent. The buffer's length carries it, so 3 names are 12 bytes.
void glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  Forward("glDeleteBuffers").buffer(buffers, count_bytes(n, 4)).call(GLOP(glDeleteBuffers));
}
void glDeleteTextures(GLsizei n, const GLuint* textures) {
  Forward("glDeleteTextures").buffer(textures, count_bytes(n, 4)).call(GLOP(glDeleteTextures));
}
// The matrix is the caller's input: passed as such, never as an out buffer.
void glMultMatrixf(const GLfloat* m) { Forward("glMultMatrixf").buffer(m, 64).call(GLOP(glMultMatrixf)); }
void glMultMatrixx(const GLfixed* m) { Forward("glMultMatrixx").buffer(m, 64).call(GLOP(glMultMatrixx)); }

// ---- out buffer
void glGenBuffers(GLsizei n, GLuint* buffers) {
  Forward("glGenBuffers").buffer(buffers, count_bytes(n, 4)).call(GLOP(glGenBuffers));
}
// The call looks like the delete calls, but here the driver writes the new names into the caller's
// array, which must have room for n of them.
void glGenTextures(GLsizei n, GLuint* textures) {
  Forward("glGenTextures").buffer(textures, count_bytes(n, 4)).call(GLOP(glGenTextures));
}

// ---- a word and a buffer
void glClipPlanef(GLenum plane, const GLfloat* equation) {
  // A plane equation is four values of 4 bytes. The plane goes in the word, the equation in the
  // buffer.
  word_buffer("glClipPlanef", GLOP(glClipPlanef), plane, equation, 16);
}
void glClipPlanex(GLenum plane, const GLfixed* equation) {
  word_buffer("glClipPlanex", GLOP(glClipPlanex), plane, equation, 16);
}
// A plane equation has four values.
void glGetClipPlanef(GLenum pname, GLfloat* eqn) { word_buffer("glGetClipPlanef", GLOP(glGetClipPlanef), pname, eqn, 16); }
void glGetClipPlanex(GLenum pname, GLfixed* eqn) { word_buffer("glGetClipPlanex", GLOP(glGetClipPlanex), pname, eqn, 16); }

namespace {
// The number of compressed formats, for GL_COMPRESSED_TEXTURE_FORMATS.
int compressed_format_count() {
  // Asks the driver for 0x86A2, GL_NUM_COMPRESSED_TEXTURE_FORMATS. It is a full driver call with
  // its own entry line in the log, made before the query that needs the number.
  GLint n = 0;
  Forward f("glGetIntegerv");
  // With 0 as the answer to a failure, the following query sends an empty buffer and leaves the
  // caller's array alone.
  if (!f.word(0x86A2).buffer(&n, 4).call(GLOP(glGetIntegerv))) return 0;
  // The number becomes a buffer size, so it is held between 0 and 64 whatever the driver says: -3
  // gives 0 and 80 gives 64.
  return n < 0 ? 0 : n > 64 ? 64 : n;
}
// 0x86A3, the list of compressed formats, is the one pname whose count is found at run time. The
// others come from the fixed table, with no extra driver call.
int get_values(GLenum pname) { return pname == 0x86A3 ? compressed_format_count() : get_count(pname); }
}  // namespace

void glGetBooleanv(GLenum pname, GLboolean* params) {
  // Booleans take one byte each, so the count is already the size. GL_COLOR_WRITEMASK needs 4
  // bytes here and 16 in glGetIntegerv.
  word_buffer("glGetBooleanv", GLOP(glGetBooleanv), pname, params, size_t(get_values(pname)));
}
// A scalar pname lets the driver write 4 bytes, GL_VIEWPORT 16 and a matrix 64. Callers may pass
// an array of exactly that size.
void glGetFloatv(GLenum pname, GLfloat* params) {
  word_buffer("glGetFloatv", GLOP(glGetFloatv), pname, params, size_t(get_values(pname)) * 4);
}
void glGetFixedv(GLenum pname, GLfixed* params) {
  word_buffer("glGetFixedv", GLOP(glGetFixedv), pname, params, size_t(get_values(pname)) * 4);
}
void glGetIntegerv(GLenum pname, GLint* params) {
  word_buffer("glGetIntegerv", GLOP(glGetIntegerv), pname, params, size_t(get_values(pname)) * 4);
}
void glLightModelfv(GLenum pname, const GLfloat* params) {
  word_buffer("glLightModelfv", GLOP(glLightModelfv), pname, params, size_t(lightmodel_count(pname)) * 4);
}
void glLightModelxv(GLenum pname, const GLfixed* params) {
  word_buffer("glLightModelxv", GLOP(glLightModelxv), pname, params, size_t(lightmodel_count(pname)) * 4);
}
void glMultiTexCoord4f(GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q) {
  // The target keeps its own word and the four coordinates share a 16-byte buffer, as five words
  // would not fit in Forward.
  const uint32_t w[] = {bits(s), bits(t), bits(r), bits(q)};
  word_buffer("glMultiTexCoord4f", GLOP(glMultiTexCoord4f), target, w, sizeof w);
}
void glMultiTexCoord4x(GLenum target, GLfixed s, GLfixed t, GLfixed r, GLfixed q) {
  const uint32_t w[] = {uint32_t(s), uint32_t(t), uint32_t(r), uint32_t(q)};
  word_buffer("glMultiTexCoord4x", GLOP(glMultiTexCoord4x), target, w, sizeof w);
}

namespace {
// Bytes of a fog parameter array; 0 for an unknown pname. GL_FOG_MODE has
// one value.
size_t fog_bytes(GLenum pname) {
  // Unlike the count functions above, this gives bytes, so its callers must not multiply by 4.
  // Zero is the mark for an unknown pname.
  switch (pname) {
    case 0x0B62: case 0x0B63: case 0x0B64: case 0x0B65: return 4;  // DENSITY, START, END, MODE
    case 0x0B66: return 16;                                        // COLOR
    default: return 0;
  }
}
// Also in bytes: the distance attenuation has three coefficients, hence 12. glPointParameterxv and
// glPointParameterfv share it, because both element types are 4 bytes wide.
size_t point_parameter_bytes(GLenum pname) {
  switch (pname) {
    case 0x8126: case 0x8127: case 0x8128: return 4;  // SIZE_MIN, SIZE_MAX, FADE_THRESHOLD_SIZE
    case 0x8129: return 12;                           // DISTANCE_ATTENUATION
    default: return 0;
  }
}
}  // namespace

void glFogfv(GLenum pname, const GLfloat* params) {
  const size_t n = fog_bytes(pname);
  // Checked before any Forward exists, so an unknown pname makes neither an entry line nor a
  // driver call, and params is not read.
  if (!n) {
    log_printf(1, "glFogfv - unknown pname %d", int(pname));
    return;
  }
  word_buffer("glFogfv", GLOP(glFogfv), pname, params, n);
}
void glFogxv(GLenum pname, const GLfixed* params) {
  const size_t n = fog_bytes(pname);
  if (!n) {
    // The pname is printed in decimal, so 0x0B67 appears as 2919 in the log.
    log_printf(1, "glFogxv - unknown pname %d", int(pname));
    return;
  }
  word_buffer("glFogxv", GLOP(glFogxv), pname, params, n);
}
void glPointParameterxv(GLenum pname, const GLfixed* params) {
  const size_t n = point_parameter_bytes(pname);
  // Returns before the driver call, as in the fog calls. The float form differs: it sends such a
  // call on with a fixed size.
  if (!n) {
    log_printf(1, "glPointParameterxv - unknown pname %d", int(pname));
    return;
  }
  word_buffer("glPointParameterxv", GLOP(glPointParameterxv), pname, params, n);
}
void glPointParameterfv(GLenum pname, const GLfloat* params) {
  // Sized by pname like the fixed-point form; an unknown pname sends 12.
  const size_t n = point_parameter_bytes(pname);
  word_buffer("glPointParameterfv", GLOP(glPointParameterfv), pname, params, n ? n : 12);
}

// ---- the set and get calls with two leading words
#define PAIR(name, a, b, counter) \
  pair_params(#name, GLOP(name), a, b, params, size_t(counter(pname)) * 4)
// PAIR uses the names pname and params from the surrounding function, so these parameters cannot
// be renamed. For GL_SPOT_DIRECTION the counter gives 3 and the second buffer is 12 bytes long.
void glLightfv(GLenum light, GLenum pname, const GLfloat* params) { PAIR(glLightfv, light, pname, light_count); }
void glLightxv(GLenum light, GLenum pname, const GLfixed* params) { PAIR(glLightxv, light, pname, light_count); }
// The get forms use the same counts as the set forms, but the driver writes into params. A count
// that is too high here would overwrite memory behind the caller's array.
void glGetLightfv(GLenum light, GLenum pname, GLfloat* params) { PAIR(glGetLightfv, light, pname, light_count); }
void glGetLightxv(GLenum light, GLenum pname, GLfixed* params) { PAIR(glGetLightxv, light, pname, light_count); }
// GL_SHININESS sends 4 bytes, a colour such as GL_DIFFUSE 16.
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) { PAIR(glMaterialfv, face, pname, material_count); }
void glMaterialxv(GLenum face, GLenum pname, const GLfixed* params) { PAIR(glMaterialxv, face, pname, material_count); }
void glGetMaterialfv(GLenum face, GLenum pname, GLfloat* params) { PAIR(glGetMaterialfv, face, pname, material_count); }
void glGetMaterialxv(GLenum face, GLenum pname, GLfixed* params) { PAIR(glGetMaterialxv, face, pname, material_count); }
// GL_TEXTURE_ENV_COLOR sends 16 bytes, and a scalar such as the environment mode sends 4. The
// float, integer and fixed-point forms share the count because their elements are equally wide.
void glTexEnvfv(GLenum target, GLenum pname, const GLfloat* params) { PAIR(glTexEnvfv, target, pname, texenv_count); }
void glTexEnviv(GLenum target, GLenum pname, const GLint* params) { PAIR(glTexEnviv, target, pname, texenv_count); }
void glTexEnvxv(GLenum target, GLenum pname, const GLfixed* params) { PAIR(glTexEnvxv, target, pname, texenv_count); }
void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  // The crop rectangle has four values and makes 16 bytes; filters and wrap modes are single
  // values of 4 bytes.
  PAIR(glTexParameterfv, target, pname, texparam_count);
}
void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  PAIR(glTexParameteriv, target, pname, texparam_count);
}
void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  PAIR(glTexParameterxv, target, pname, texparam_count);
}
void glGetTexEnvfv(GLenum env, GLenum pname, GLfloat* params) { PAIR(glGetTexEnvfv, env, pname, texenv_count); }
void glGetTexEnviv(GLenum env, GLenum pname, GLint* params) { PAIR(glGetTexEnviv, env, pname, texenv_count); }
void glGetTexEnvxv(GLenum env, GLenum pname, GLfixed* params) { PAIR(glGetTexEnvxv, env, pname, texenv_count); }
void glGetTexParameterfv(GLenum target, GLenum pname, GLfloat* params) {
  PAIR(glGetTexParameterfv, target, pname, texparam_count);
}
void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
  PAIR(glGetTexParameteriv, target, pname, texparam_count);
}
void glGetTexParameterxv(GLenum target, GLenum pname, GLfixed* params) {
  PAIR(glGetTexParameterxv, target, pname, texparam_count);
}
void glGetBufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  // Buffer parameters are single values, so the size is fixed at 4 bytes and no counter is needed.
  pair_params("glGetBufferParameteriv", GLOP(glGetBufferParameteriv), target, pname, params, 4);
}
#undef PAIR

// Client arrays: the pointer travels as its 4-byte value.
void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  const uint32_t w[] = {uint32_t(size), type, uint32_t(stride)};
  // The pointer value is put in a local so that buffer() can take its address. Handing the pointer
  // itself to buffer() would send the array's contents instead. OpenGL reads client arrays when
  // drawing, so the caller's array must remain valid until then.
  const uint32_t p = uint32_t(reinterpret_cast<uintptr_t>(pointer));
  Forward("glColorPointer").buffer(w, sizeof w).buffer(&p, 4).call(GLOP(glColorPointer));
}
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  const uint32_t w[] = {uint32_t(size), type, uint32_t(stride)};
  const uint32_t p = uint32_t(reinterpret_cast<uintptr_t>(pointer));
  Forward("glTexCoordPointer").buffer(w, sizeof w).buffer(&p, 4).call(GLOP(glTexCoordPointer));
}
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  // There is no size word, since a normal always has three components, so the first buffer is 8
  // bytes here and 12 in the other pointer calls.
  const uint32_t w[] = {type, uint32_t(stride)};
  const uint32_t p = uint32_t(reinterpret_cast<uintptr_t>(pointer));
  Forward("glNormalPointer").buffer(w, sizeof w).buffer(&p, 4).call(GLOP(glNormalPointer));
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  const uint32_t w[] = {uint32_t(size), type, uint32_t(stride)};
  const uint32_t p = uint32_t(reinterpret_cast<uintptr_t>(pointer));
  Forward("glVertexPointer").buffer(w, sizeof w).buffer(&p, 4).call(GLOP(glVertexPointer));
}
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels) {
  // The six words describe the request, and the second buffer is where the driver writes. Its size
  // follows the pack alignment: 5 x 2 pixels of RGB bytes with alignment 4 are 16 + 15 = 31 bytes.
  const uint32_t w[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height), format, type};
  Forward("glReadPixels")
      .buffer(w, sizeof w)
      .buffer(pixels, image_bytes(width, height, format, type, t_gl.packAlignment))
      .call(GLOP(glReadPixels));
}

// ---- two buffers
void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  const uint32_t w[] = {target, usage};
  Forward("glBufferData").buffer(w, sizeof w).buffer(data, count_bytes(size, 1)).call(GLOP(glBufferData));
}
void glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
  // The offset needs a word of its own, while the size is told by the length of the second buffer.
  const uint32_t w[] = {target, uint32_t(offset)};
  Forward("glBufferSubData").buffer(w, sizeof w).buffer(data, count_bytes(size, 1)).call(GLOP(glBufferSubData));
}
void glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                            GLint border, GLsizei imageSize, const void* data) {
  // The caller's imageSize gives the data length, because image_bytes knows only uncompressed
  // layouts. It is not among the words; the driver sees it as the second buffer's length.
  const uint32_t w[] = {target, uint32_t(level), internalformat, uint32_t(width), uint32_t(height), uint32_t(border)};
  Forward("glCompressedTexImage2D")
      .buffer(w, sizeof w)
      .buffer(data, count_bytes(imageSize, 1))
      .call(GLOP(glCompressedTexImage2D));
}
void glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                               GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  const uint32_t w[] = {target, uint32_t(level), uint32_t(xoffset), uint32_t(yoffset),
                        uint32_t(width), uint32_t(height), format};
  Forward("glCompressedTexSubImage2D")
      .buffer(w, sizeof w)
      .buffer(data, count_bytes(imageSize, 1))
      .call(GLOP(glCompressedTexSubImage2D));
}
void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  // The dimensions travel here separately from the pixels. OpenGL allows null pixels to reserve a
  // texture without filling it; the second buffer is then empty, and the driver still learns the
  // size from these words.
  const uint32_t w[] = {target, uint32_t(level), uint32_t(internalformat), uint32_t(width),
                        uint32_t(height), uint32_t(border), format, type};
  Forward("glTexImage2D")
      .buffer(w, sizeof w)
      .buffer(pixels, image_bytes(width, height, format, type, t_gl.unpackAlignment))
      .call(GLOP(glTexImage2D));
}
void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                     GLenum format, GLenum type, const void* pixels) {
  const uint32_t w[] = {target, uint32_t(level), uint32_t(xoffset), uint32_t(yoffset),
                        uint32_t(width), uint32_t(height), format, type};
  // The pixel size is worked out from the part being replaced, not from the whole texture, with
  // the same unpack alignment as glTexImage2D.
  Forward("glTexSubImage2D")
      .buffer(w, sizeof w)
      .buffer(pixels, image_bytes(width, height, format, type, t_gl.unpackAlignment))
      .call(GLOP(glTexSubImage2D));
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const uint32_t w[] = {mode, uint32_t(count), type};
  Forward f("glDrawElements");
  f.buffer(w, sizeof w);
  // The same argument has two meanings, and the binding remembered by glBindBuffer decides.
  // Treating an offset as an address would make the driver read from a tiny, invalid pointer.
  if (t_gl.elementArrayBuffer) {
    // Indices in a buffer object: `indices` is an offset into it.
    const uint32_t offset = uint32_t(reinterpret_cast<uintptr_t>(indices));
    // The call is made inside this block because offset ends with it and Forward holds only its
    // address. An offset of 12 goes out as four bytes holding the number 12.
    f.buffer(&offset, 4).call(GLOP(glDrawElements));
  } else {
    f.buffer(indices, index_bytes(count, type)).call(GLOP(glDrawElements));
  }
}
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  // Position and size go as two buffers of 8 bytes each, not as one of 16. glViewport uses the
  // same layout.
  const uint32_t a[] = {uint32_t(x), uint32_t(y)}, b[] = {uint32_t(width), uint32_t(height)};
  Forward("glScissor").buffer(a, 8).buffer(b, 8).call(GLOP(glScissor));
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  const uint32_t a[] = {uint32_t(x), uint32_t(y)}, b[] = {uint32_t(width), uint32_t(height)};
  Forward("glViewport").buffer(a, 8).buffer(b, 8).call(GLOP(glViewport));
}

// ---- a word and a result word
GLenum glGetError() {
  uint32_t r = 0;
  Forward f("glGetError");
  // A failure of the forwarding itself is reported as an error code, so that a missing handle is
  // not mistaken for 0, which means no error.
  if (!f.word(0).result(&r).call(GLOP(glGetError))) return GL_INVALID_OPERATION;
  return r;
}
GLboolean glIsBuffer(GLuint buffer) { return is_query("glIsBuffer", GLOP(glIsBuffer), buffer); }
GLboolean glIsEnabled(GLenum cap) { return is_query("glIsEnabled", GLOP(glIsEnabled), cap); }
GLboolean glIsTexture(GLuint texture) { return is_query("glIsTexture", GLOP(glIsTexture), texture); }
void glGetPointerv(GLenum pname, void** params) {
  // The driver's result word lands directly in the caller's pointer variable. It is the reverse of
  // the pointer calls, which send a pointer as its 4-byte value.
  Forward("glGetPointerv").word(pname).result(reinterpret_cast<uint32_t*>(params)).call(GLOP(glGetPointerv));
}

// ---- glGetString: the name goes with the buffer, so the driver knows which
// string to give.
const GLubyte* glGetString(GLenum name) {
  // Stays null for a name that is not one of the four, which the test further down turns into a
  // null result.
  char* buffer = nullptr;
  switch (name) {
    case 0x1F00: buffer = vendorString; break;
    case 0x1F01: buffer = rendererString; break;
    case 0x1F02: buffer = versionString; break;
    case 0x1F03: buffer = extensionsString; break;
  }
  // Once a string is there, it is returned without a handle or a driver call, and each caller gets
  // the same pointer.
  if (buffer && buffer[0] != 0) return reinterpret_cast<const GLubyte*>(buffer);
  const int h = getOpenGLHandle();
  // An unknown name and a missing handle share this exit and its log line, so the line alone does
  // not show which of the two happened.
  if (!buffer || h == -1) {
    log_print(1, "glGetString - Error getting handle");
    return nullptr;
  }
  // The driver fills a local copy first. If the call fails, the shared array is untouched, its
  // first byte still says "not fetched", and the next glGetString tries again.
  char fetched[GLES_STRING_BYTES] = {};
  k::CallArgs a;
  a.in[0] = name;
  a.buf[0].data = fetched;
  a.buf[0].length = GLES_STRING_BYTES;
  // The driver is called directly and not through Forward, so glGetString writes no entry line to
  // the log.
  if (k::driver_call(h, GLOP(glGetString), a) != 0) {
    log_print(1, "Error calling glGetString DAL");
    return nullptr;
  }
  fetched[GLES_STRING_BYTES - 1] = 0;  // whatever the driver left there
  // Copied after the terminator is in place, so the shared array holds a terminated string even if
  // the driver filled its buffer to the last byte.
  memcpy(buffer, fetched, GLES_STRING_BYTES);
  return reinterpret_cast<const GLubyte*>(buffer);
}

}  // namespace root
