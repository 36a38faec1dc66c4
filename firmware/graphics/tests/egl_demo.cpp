// A native program that draws on the display through EGL and OpenVG: it
// hands the graphics layer its allocator, creates a window surface and an
// OpenVG context, draws a filled and stroked path and a glyph, swaps, copies
// the window to the LCD's front buffer, writes that display as a PNG file,
// "/tmp/egl_demo.png" of the handset's file system (the run folder's
// fs/tmp/egl_demo.png), and returns.
//
//   NDK_SIM_ROOT=<run folder> root libegl_demo.so
//
// Everything goes through the service table, except the native window: the
// window functions are not in the table (on the handset a window manager
// hands them out), so the program takes NativeCreateWindow from the root
// task it runs in.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/native.h"
#include "ndk/bitmap.h"
#include "ndk/graphicsinit.h"
#include "ndk/program.h"
#include "ndk/rootgraphics.h"
#include "ndk_thunk.h"

namespace {

const ndk::_u2r_thunk_table* T = nullptr;

void say(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  T->log_print(0, line);
}

// EGL and OpenVG values the program uses.
constexpr ndk::EGLint EGL_NONE = 0x3038, EGL_RED_SIZE = 0x3024, EGL_GREEN_SIZE = 0x3023, EGL_BLUE_SIZE = 0x3022,
                      EGL_ALPHA_SIZE = 0x3021, EGL_SURFACE_TYPE = 0x3033, EGL_WINDOW_BIT = 4,
                      EGL_RENDERABLE_TYPE = 0x3040, EGL_OPENVG_BIT = 2, EGL_WIDTH = 0x3057, EGL_HEIGHT = 0x3056;
constexpr ndk::EGLenum EGL_OPENVG_API = 0x30A1;
constexpr ndk::VGint VG_CLEAR_COLOR = 0x1121, VG_STROKE_LINE_WIDTH = 0x1110, VG_GLYPH_ORIGIN = 0x1122,
                     VG_MATRIX_MODE = 0x1100, VG_MATRIX_PATH = 0x1400, VG_MATRIX_GLYPH = 0x1404,
                     VG_PAINT_TYPE = 0x1A00, VG_PAINT_TYPE_COLOR = 0x1B00;
constexpr ndk::VGbitfield VG_STROKE_PATH = 1, VG_FILL_PATH = 2, VG_PATH_CAPABILITY_ALL = (1u << 12) - 1;
constexpr ndk::VGubyte CLOSE = 0, MOVE = 2, LINE = 4, QUAD = 10, CUBIC = 12;  // absolute forms

ndk::VGPath path(int n, const ndk::VGubyte* segments, const float* coords) {
  ndk::VGPath p = T->vgCreatePath(0, 3 /* float */, 1.0f, 0.0f, 0, 0, VG_PATH_CAPABILITY_ALL);
  T->vgAppendPathData(p, n, segments, coords);
  return p;
}

ndk::VGPaint paint(ndk::VGuint rgba, ndk::VGbitfield modes) {
  ndk::VGPaint p = T->vgCreatePaint();
  T->vgSetParameteri(p, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
  T->vgSetColor(p, rgba);
  T->vgSetPaint(p, modes);
  return p;
}

void draw(int w, int h) {
  const float sky[4] = {0.85f, 0.9f, 1.0f, 1.0f};
  T->vgSetfv(VG_CLEAR_COLOR, 4, sky);
  T->vgClear(0, 0, w, h);
  T->vgSeti(VG_MATRIX_MODE, VG_MATRIX_PATH);
  T->vgLoadIdentity();

  // A filled and stroked shape of lines, a quadratic and a cubic curve.
  const ndk::VGubyte seg[] = {MOVE, LINE, QUAD, CUBIC, CLOSE};
  const float xy[] = {40, 60, 200, 60, 240, 160, 200, 240, 150, 300, 60, 220, 40, 140};
  ndk::VGPath shape = path(5, seg, xy);
  ndk::VGPaint fill = paint(0xE04020FFu, VG_FILL_PATH);
  ndk::VGPaint stroke = paint(0x202080FFu, VG_STROKE_PATH);
  T->vgSetf(VG_STROKE_LINE_WIDTH, 6.0f);
  T->vgDrawPath(shape, VG_FILL_PATH | VG_STROKE_PATH);

  // A glyph: an arrow-shaped outline in a VG font, drawn at the glyph origin.
  const ndk::VGubyte gseg[] = {MOVE, LINE, LINE, LINE, LINE, LINE, LINE, CLOSE};
  const float gxy[] = {0, 10, 20, 10, 20, 0, 40, 20, 20, 40, 20, 30, 0, 30};
  ndk::VGPath arrow = path(8, gseg, gxy);
  ndk::VGFont font = T->vgCreateFont(1);
  const float origin[2] = {0, 0}, escapement[2] = {44, 0};
  T->vgSetGlyphToPath(font, 65, arrow, 0, origin, escapement);
  const float at[2] = {100, 280};
  T->vgSetfv(VG_GLYPH_ORIGIN, 2, at);
  T->vgSeti(VG_MATRIX_MODE, VG_MATRIX_GLYPH);
  T->vgLoadIdentity();
  T->vgSetPaint(paint(0x108010FFu, VG_FILL_PATH), VG_FILL_PATH);
  T->vgDrawGlyph(font, 65, VG_FILL_PATH, 0);
  T->vgFinish();
  say("egl_demo: drew a path and a glyph, vgGetError 0x%x", unsigned(T->vgGetError()));
  (void)fill;
  (void)stroke;
}

// ---- a PNG of the display (stored, uncompressed deflate blocks) ----------

uint32_t crc32(const uint8_t* p, size_t n, uint32_t c = 0xFFFFFFFFu) {
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c;
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

int openFile(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = T->open2(path, flags, args);
  va_end(args);
  return fd;
}

void chunk(int fd, const char* type, const uint8_t* data, uint32_t n) {
  uint8_t head[8];
  put32(head, n);
  std::memcpy(head + 4, type, 4);
  uint32_t c = crc32(head + 4, 4);
  c = crc32(data, n, c) ^ 0xFFFFFFFFu;
  uint8_t tail[4];
  put32(tail, c);
  T->write(fd, head, 8);
  if (n) T->write(fd, data, n);
  T->write(fd, tail, 4);
}

// Writes a width x height RGB565 image as an 8-bit RGB PNG file.
bool writePng(const char* path, const uint16_t* pixels, int width, int height) {
  const size_t rowBytes = size_t(width) * 3 + 1, raw = rowBytes * size_t(height);
  const size_t blocks = (raw + 65534) / 65535;
  size_t n = 2 + raw + blocks * 5 + 4;
  auto* z = static_cast<uint8_t*>(std::malloc(n));
  auto* img = static_cast<uint8_t*>(std::malloc(raw));
  if (!z || !img) {
    std::free(z);
    std::free(img);
    return false;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* row = img + size_t(y) * rowBytes;
    row[0] = 0;  // no filter
    for (int x = 0; x < width; ++x) {
      uint16_t p = pixels[size_t(y) * width + x];
      uint8_t r = uint8_t((p >> 11) & 31), g = uint8_t((p >> 5) & 63), b = uint8_t(p & 31);
      row[1 + 3 * x] = uint8_t(r << 3 | r >> 2);
      row[2 + 3 * x] = uint8_t(g << 2 | g >> 4);
      row[3 + 3 * x] = uint8_t(b << 3 | b >> 2);
    }
  }
  size_t o = 0;
  z[o++] = 0x78;
  z[o++] = 0x01;
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < raw; ++i) {
    a = (a + img[i]) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t done = 0; done < raw;) {
    size_t len = raw - done < 65535 ? raw - done : 65535;
    z[o++] = done + len == raw ? 1 : 0;
    z[o++] = uint8_t(len);
    z[o++] = uint8_t(len >> 8);
    z[o++] = uint8_t(~len);
    z[o++] = uint8_t(~len >> 8);
    std::memcpy(z + o, img + done, len);
    o += len;
    done += len;
  }
  put32(z + o, b << 16 | a);
  o += 4;
  int fd = openFile(path, 0x2 | 0x200 | 0x800, 0644);  // write, create, truncate
  bool ok = fd >= 0;
  if (ok) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    T->write(fd, signature, 8);
    uint8_t ihdr[13];
    put32(ihdr, uint32_t(width));
    put32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;   // bits per channel
    ihdr[9] = 2;   // RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    chunk(fd, "IHDR", ihdr, 13);
    chunk(fd, "IDAT", z, uint32_t(o));
    chunk(fd, "IEND", nullptr, 0);
    T->close(fd);
  }
  std::free(z);
  std::free(img);
  return ok;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ndk_program_entry(void* service_table) {
  T = static_cast<const ndk::_u2r_thunk_table*>(service_table);
  ndk::graphicsInit_t init{1, std::malloc, std::realloc, std::free, std::malloc, std::free};
  T->GraphicsInit(&init);

  ndk::EGLDisplay dpy = T->eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(uintptr_t(0xFF)));
  ndk::EGLint major = 0, minor = 0;
  if (!T->eglInitialize(dpy, &major, &minor)) {
    say("egl_demo: no display (error 0x%x)", unsigned(T->eglGetError()));
    return;
  }
  say("egl_demo: EGL %d.%d by %s", major, minor, T->eglQueryString(dpy, 0x3053));
  T->eglBindAPI(EGL_OPENVG_API);
  const ndk::EGLint want[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                              EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT, EGL_NONE};
  ndk::EGLConfig config = nullptr;
  ndk::EGLint found = 0;
  T->eglChooseConfig(dpy, want, &config, 1, &found);

  root::NativeWindowType window = 0;
  root::NativeWindowAttrib attrib{0, {0, 0, 0}};
  if (found != 1 || root::NativeCreateWindow(&window, &attrib) != root::WIN_SUCCESS) {
    say("egl_demo: no configuration or window");
    return;
  }
  ndk::EGLSurface surface =
      T->eglCreateWindowSurface(dpy, config, reinterpret_cast<ndk::EGLNativeWindowType>(window), nullptr);
  ndk::EGLContext context = T->eglCreateContext(dpy, config, nullptr, nullptr);
  if (!surface || !context || !T->eglMakeCurrent(dpy, surface, surface, context)) {
    say("egl_demo: no surface or context (error 0x%x)", unsigned(T->eglGetError()));
    return;
  }
  ndk::EGLint w = 0, h = 0;
  T->eglQuerySurface(dpy, surface, EGL_WIDTH, &w);
  T->eglQuerySurface(dpy, surface, EGL_HEIGHT, &h);
  say("egl_demo: config %d, window surface %d x %d", int(uintptr_t(config)), int(w), int(h));
  draw(int(w), int(h));

  // The swap: eglSwapBuffers does not drive the screen in user mode, so the
  // window's pixels are copied into the LCD's front buffer.
  if (!T->eglSwapBuffers(dpy, surface)) say("egl_demo: eglSwapBuffers declined; copying to the front buffer");
  const ndk::LcdConfig lcd = *T->LcdGetLcdConfigPtr(0);
  ndk::BitMap screen{};
  screen.bType = lcd.frontBufferFormat;
  screen.wide = lcd.width;
  screen.high = lcd.height;
  screen.stride = uint16_t(lcd.width * lcd.depth / 8);
  screen.data = reinterpret_cast<void*>(uintptr_t(lcd.frontBuffer));
  bool shown = screen.data && T->eglCopyBuffers(dpy, surface, &screen);
  say("egl_demo: display %s (%d x %d)", shown ? "updated" : "not updated", int(lcd.width), int(lcd.height));
  if (shown && lcd.depth == 16 &&
      writePng("/tmp/egl_demo.png", static_cast<const uint16_t*>(screen.data), lcd.width, lcd.height))
    say("egl_demo: the display is in /tmp/egl_demo.png of the handset's file system");

  T->eglMakeCurrent(dpy, nullptr, nullptr, nullptr);
  T->eglDestroyContext(dpy, context);
  T->eglDestroySurface(dpy, surface);
  T->eglTerminate(dpy);
  root::NativeDestroyWindow(window);
  say("egl_demo: done");
}
