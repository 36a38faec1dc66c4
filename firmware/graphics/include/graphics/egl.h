// EGL 1.2 of the root task: one display, ten fixed configurations, window,
// pixmap and pbuffer surfaces, OpenVG contexts over the OpenVG kit, and the
// maker's extensions. The entry points keep the EGL names and signatures
// (service slots 370-401), inside namespace root; GraphicsInit is slot 402.
// The root task hands them to native programs through the service table; the
// host's OpenVG drawing runs on them.
#pragma once

#include <cstdint>

#include "ndk/graphicsinit.h"
#include "ndk/thunk_types.h"

namespace root {

using EGLBoolean = ndk::EGLBoolean;
using EGLClientBuffer = ndk::EGLClientBuffer;
using EGLConfig = ndk::EGLConfig;
using EGLContext = ndk::EGLContext;
using EGLDisplay = ndk::EGLDisplay;
using EGLenum = ndk::EGLenum;
using EGLint = ndk::EGLint;
using EGLNativeDisplayType = ndk::EGLNativeDisplayType;
using EGLNativePixmapType = ndk::EGLNativePixmapType;
using EGLNativeWindowType = ndk::EGLNativeWindowType;
using EGLSurface = ndk::EGLSurface;

// ---- constants (the values of the EGL 1.2 header and its extensions) ------
inline constexpr EGLBoolean EGL_FALSE = 0;
inline constexpr EGLBoolean EGL_TRUE = 1;
// This and EGL_UNKNOWN share the value -1 and differ only by place: here it is a value a caller
// passes to eglChooseConfig to lift a criterion, there it is an answer to a query, such as a
// resolution the system cannot tell.
inline constexpr EGLint EGL_DONT_CARE = -1;
inline constexpr EGLint EGL_UNKNOWN = -1;
// The value is 0xFF, not the zero that common EGL headers use, so ported code that passes a
// literal 0 to eglGetDisplay asks with a different id.
inline constexpr uint32_t EGL_DEFAULT_DISPLAY = 0xFF;
inline constexpr EGLDisplay EGL_NO_DISPLAY = nullptr;
inline constexpr EGLSurface EGL_NO_SURFACE = nullptr;
inline constexpr EGLContext EGL_NO_CONTEXT = nullptr;

// Success is 0x3000, not zero. Compare the result of eglGetError with this name; a plain test for
// non-zero would take success for an error.
inline constexpr EGLint EGL_SUCCESS = 0x3000;
inline constexpr EGLint EGL_NOT_INITIALIZED = 0x3001;
inline constexpr EGLint EGL_BAD_ACCESS = 0x3002;
inline constexpr EGLint EGL_BAD_ALLOC = 0x3003;
inline constexpr EGLint EGL_BAD_ATTRIBUTE = 0x3004;
inline constexpr EGLint EGL_BAD_CONFIG = 0x3005;
inline constexpr EGLint EGL_BAD_CONTEXT = 0x3006;
inline constexpr EGLint EGL_BAD_CURRENT_SURFACE = 0x3007;
inline constexpr EGLint EGL_BAD_DISPLAY = 0x3008;
inline constexpr EGLint EGL_BAD_MATCH = 0x3009;
inline constexpr EGLint EGL_BAD_NATIVE_PIXMAP = 0x300A;
inline constexpr EGLint EGL_BAD_NATIVE_WINDOW = 0x300B;
inline constexpr EGLint EGL_BAD_PARAMETER = 0x300C;
inline constexpr EGLint EGL_BAD_SURFACE = 0x300D;

inline constexpr EGLint EGL_BUFFER_SIZE = 0x3020;
inline constexpr EGLint EGL_ALPHA_SIZE = 0x3021;
inline constexpr EGLint EGL_BLUE_SIZE = 0x3022;
inline constexpr EGLint EGL_GREEN_SIZE = 0x3023;
inline constexpr EGLint EGL_RED_SIZE = 0x3024;
inline constexpr EGLint EGL_DEPTH_SIZE = 0x3025;
inline constexpr EGLint EGL_STENCIL_SIZE = 0x3026;
inline constexpr EGLint EGL_CONFIG_CAVEAT = 0x3027;
inline constexpr EGLint EGL_CONFIG_ID = 0x3028;
inline constexpr EGLint EGL_LEVEL = 0x3029;
inline constexpr EGLint EGL_MAX_PBUFFER_HEIGHT = 0x302A;
inline constexpr EGLint EGL_MAX_PBUFFER_PIXELS = 0x302B;
inline constexpr EGLint EGL_MAX_PBUFFER_WIDTH = 0x302C;
inline constexpr EGLint EGL_NATIVE_RENDERABLE = 0x302D;
inline constexpr EGLint EGL_NATIVE_VISUAL_ID = 0x302E;
inline constexpr EGLint EGL_NATIVE_VISUAL_TYPE = 0x302F;
inline constexpr EGLint EGL_PRESERVED_RESOURCES = 0x3030;
inline constexpr EGLint EGL_SAMPLES = 0x3031;
inline constexpr EGLint EGL_SAMPLE_BUFFERS = 0x3032;
inline constexpr EGLint EGL_SURFACE_TYPE = 0x3033;
inline constexpr EGLint EGL_TRANSPARENT_TYPE = 0x3034;
inline constexpr EGLint EGL_TRANSPARENT_BLUE_VALUE = 0x3035;
inline constexpr EGLint EGL_TRANSPARENT_GREEN_VALUE = 0x3036;
inline constexpr EGLint EGL_TRANSPARENT_RED_VALUE = 0x3037;
// Ends an attribute list and must stand where a name is expected: {EGL_RED_SIZE, 5, EGL_NONE} is
// one pair and the end mark. No entry point takes a list length, so a list without it is read past
// its end.
inline constexpr EGLint EGL_NONE = 0x3038;
inline constexpr EGLint EGL_BIND_TO_TEXTURE_RGB = 0x3039;
inline constexpr EGLint EGL_BIND_TO_TEXTURE_RGBA = 0x303A;
inline constexpr EGLint EGL_MIN_SWAP_INTERVAL = 0x303B;
inline constexpr EGLint EGL_MAX_SWAP_INTERVAL = 0x303C;
inline constexpr EGLint EGL_LUMINANCE_SIZE = 0x303D;
inline constexpr EGLint EGL_ALPHA_MASK_SIZE = 0x303E;
inline constexpr EGLint EGL_COLOR_BUFFER_TYPE = 0x303F;
inline constexpr EGLint EGL_RENDERABLE_TYPE = 0x3040;

// Bits of the EGL_SURFACE_TYPE mask, to be joined with OR: windows and pbuffers together are 0x04
// | 0x01 = 0x05.
inline constexpr EGLint EGL_PBUFFER_BIT = 0x01;
inline constexpr EGLint EGL_PIXMAP_BIT = 0x02;
inline constexpr EGLint EGL_WINDOW_BIT = 0x04;
inline constexpr EGLint EGL_LOCK_SURFACE_BIT_KHR = 0x80;
inline constexpr EGLint EGL_MULTISAMPLE_RESOLVE_BOX_BIT = 0x200;
inline constexpr EGLint EGL_SWAP_BEHAVIOR_PRESERVED_BIT = 0x400;
// Bits of the EGL_RENDERABLE_TYPE mask. Their numbers repeat those of the surface bits
// (EGL_OPENVG_BIT and EGL_PIXMAP_BIT are both 2), so a mask means something only together with its
// attribute, and the compiler will not notice a mix-up.
inline constexpr EGLint EGL_OPENGL_ES_BIT = 1;
inline constexpr EGLint EGL_OPENVG_BIT = 2;
inline constexpr EGLint EGL_OPENGL_ES2_BIT = 4;
inline constexpr EGLint EGL_RGB_BUFFER = 0x308E;
inline constexpr EGLint EGL_LUMINANCE_BUFFER = 0x308F;

inline constexpr EGLint EGL_VENDOR = 0x3053;
inline constexpr EGLint EGL_VERSION = 0x3054;
inline constexpr EGLint EGL_EXTENSIONS = 0x3055;
inline constexpr EGLint EGL_CLIENT_APIS = 0x308D;

inline constexpr EGLint EGL_HEIGHT = 0x3056;
inline constexpr EGLint EGL_WIDTH = 0x3057;
inline constexpr EGLint EGL_LARGEST_PBUFFER = 0x3058;
// EGL_DRAW and EGL_READ select which of the two current surfaces eglGetCurrentSurface returns.
inline constexpr EGLint EGL_DRAW = 0x3059;
inline constexpr EGLint EGL_READ = 0x305A;
inline constexpr EGLint EGL_NO_TEXTURE = 0x305C;
inline constexpr EGLint EGL_TEXTURE_FORMAT = 0x3080;
inline constexpr EGLint EGL_TEXTURE_TARGET = 0x3081;
inline constexpr EGLint EGL_MIPMAP_TEXTURE = 0x3082;
inline constexpr EGLint EGL_MIPMAP_LEVEL = 0x3083;
// Serves two purposes in EGL: a value of EGL_RENDER_BUFFER, and the buffer argument of
// eglBindTexImage and eglReleaseTexImage.
inline constexpr EGLint EGL_BACK_BUFFER = 0x3084;
inline constexpr EGLint EGL_SINGLE_BUFFER = 0x3085;
inline constexpr EGLint EGL_RENDER_BUFFER = 0x3086;
inline constexpr EGLint EGL_VG_COLORSPACE = 0x3087;
inline constexpr EGLint EGL_VG_ALPHA_FORMAT = 0x3088;
inline constexpr EGLint EGL_VG_COLORSPACE_sRGB = 0x3089;
inline constexpr EGLint EGL_VG_COLORSPACE_LINEAR = 0x308A;
inline constexpr EGLint EGL_VG_ALPHA_FORMAT_NONPRE = 0x308B;
inline constexpr EGLint EGL_VG_ALPHA_FORMAT_PRE = 0x308C;
inline constexpr EGLint EGL_HORIZONTAL_RESOLUTION = 0x3090;
inline constexpr EGLint EGL_VERTICAL_RESOLUTION = 0x3091;
inline constexpr EGLint EGL_PIXEL_ASPECT_RATIO = 0x3092;
inline constexpr EGLint EGL_SWAP_BEHAVIOR = 0x3093;
// With this behaviour the colour buffer survives eglSwapBuffers; with EGL_BUFFER_DESTROYED the
// next frame must be drawn in full, since nothing may be assumed about the old pixels.
inline constexpr EGLint EGL_BUFFER_PRESERVED = 0x3094;
inline constexpr EGLint EGL_BUFFER_DESTROYED = 0x3095;
inline constexpr EGLint EGL_OPENVG_IMAGE = 0x3096;
inline constexpr EGLint EGL_CONTEXT_CLIENT_TYPE = 0x3097;
inline constexpr EGLint EGL_MULTISAMPLE_RESOLVE = 0x3099;
inline constexpr EGLint EGL_MULTISAMPLE_RESOLVE_DEFAULT = 0x309A;

// These names go to eglBindAPI and are not the renderable bits above: OpenVG is 0x30A1 here but 2
// in an EGL_RENDERABLE_TYPE mask.
inline constexpr EGLenum EGL_OPENGL_ES_API = 0x30A0;
inline constexpr EGLenum EGL_OPENVG_API = 0x30A1;
// Later EGL versions give 0x30A2 to EGL_OPENGL_API, so a program built with newer headers that
// binds desktop OpenGL would name this API instead.
inline constexpr EGLenum EGL_BITMAP_API_ZAV = 0x30A2;  // the maker's bitmap API

// The bitmap attributes describe a locked surface and are read with eglQuerySurface between
// eglLockSurfaceKHR and eglUnlockSurfaceKHR; a pointer kept after the unlock must not be used.
inline constexpr EGLint EGL_BITMAP_POINTER_KHR = 0x30C6;
inline constexpr EGLint EGL_BITMAP_PITCH_KHR = 0x30C7;
inline constexpr EGLint EGL_BITMAP_ORIGIN_KHR = 0x30C8;
// Offsets count bits from the low end of a pixel. For RGB565 with red on top they are 11 for red,
// 5 for green and 0 for blue.
inline constexpr EGLint EGL_BITMAP_PIXEL_RED_OFFSET_KHR = 0x30C9;
inline constexpr EGLint EGL_BITMAP_PIXEL_GREEN_OFFSET_KHR = 0x30CA;
inline constexpr EGLint EGL_BITMAP_PIXEL_BLUE_OFFSET_KHR = 0x30CB;
inline constexpr EGLint EGL_BITMAP_PIXEL_ALPHA_OFFSET_KHR = 0x30CC;
inline constexpr EGLint EGL_UPPER_LEFT_KHR = 0x30CF;

// ---- graphics initialisation (slot 402) ---------------------------------
void GraphicsInit(const ndk::graphicsInit_t* initialize);

// ---- the EGL 1.2 entry points (slots 370-401) ---------------------------
EGLint eglGetError();
// The first step of the usual order: get the display, eglInitialize, choose a config, create
// surface and context, then eglMakeCurrent.
EGLDisplay eglGetDisplay(EGLNativeDisplayType display_id);
EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor);
EGLBoolean eglTerminate(EGLDisplay dpy);
const char* eglQueryString(EGLDisplay dpy, EGLint name);
// By the EGL rules a null configs array asks only for the total in num_config; otherwise at most
// config_size handles are stored and num_config tells how many.
EGLBoolean eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint config_size, EGLint* num_config);
// Colour sizes are minimums, and EGL sorts deeper colour first. A request for 5, 6 and 5 bits can
// therefore put an 8888 config ahead of a 565 one, so check the sizes with eglGetConfigAttrib
// before taking the first.
EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attrib_list, EGLConfig* configs,
                           EGLint config_size, EGLint* num_config);
EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value);
EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                  const EGLint* attrib_list);
EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attrib_list);
EGLSurface eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                  const EGLint* attrib_list);
// EGL puts off the real destruction of a surface that is current until it stops being current, so
// the handle is finished for the caller at once but its memory may not be.
EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface);
EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value);
// The bound API is state of the calling thread, and eglCreateContext and eglGetCurrentContext
// depend on it. EGL starts with OpenGL ES bound, so an OpenVG client binds EGL_OPENVG_API before
// creating its context.
EGLBoolean eglBindAPI(EGLenum api);
EGLenum eglQueryAPI();
EGLBoolean eglWaitClient();
EGLBoolean eglReleaseThread();  // not in the service table
// For an OpenVG image, buftype is EGL_OPENVG_IMAGE and buffer carries the VGImage handle; the
// pbuffer then draws into the image's own pixels.
EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer,
                                            EGLConfig config, const EGLint* attrib_list);
EGLBoolean eglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value);
EGLBoolean eglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer);
EGLBoolean eglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer);
EGLBoolean eglSwapInterval(EGLDisplay dpy, EGLint interval);
EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context,
                            const EGLint* attrib_list);
EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx);
// To release the current context, pass EGL_NO_CONTEXT together with EGL_NO_SURFACE for both
// surfaces; EGL treats a context without surfaces, or surfaces without a context, as a mismatch.
EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx);
EGLContext eglGetCurrentContext();
EGLSurface eglGetCurrentSurface(EGLint readdraw);
EGLDisplay eglGetCurrentDisplay();
EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value);
EGLBoolean eglWaitGL();
EGLBoolean eglWaitNative(EGLint engine);
EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface);
EGLBoolean eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target);

// ---- the maker's extensions and the lock-surface extension --------------
struct NativeWinRectZav {  // x, y, width, height (the native window rectangle)
  // All four fields are unsigned 16-bit, so a position left of or above the origin cannot be
  // expressed. The last two are sizes, not edges: columns 10 to 19 are x = 10, width = 10.
  uint16_t x, y, width, height;
};
// Pairs with eglUnlockSurfaceKHR. Under the extension's rules a surface that is current cannot be
// locked, and a locked one cannot be made current.
EGLBoolean eglLockSurfaceKHR(EGLDisplay display, EGLSurface surface, const EGLint* attrib_list);
EGLBoolean eglUnlockSurfaceKHR(EGLDisplay display, EGLSurface surface);
EGLBoolean eglSetDirtyRegionZav(EGLDisplay dpy, EGLSurface surface, const NativeWinRectZav* dirtyRegion);
EGLBoolean eglResizeWindowSurfaceZav(EGLDisplay dpy, EGLSurface surface, void* buffer);
EGLBoolean eglGetCurrentDisplayIdZav(uint8_t* displayId);

// Byte-wise pixel conversions of the EGL layer.
void convertRGB565toRGBA8888(const uint8_t* in, uint8_t* out, int count);
// Four bytes become two: ten pixels read 40 bytes and write 20. RGB565 has no room for alpha and
// keeps fewer colour bits, so a trip there and back does not restore the input.
void convertRGBA8888toRGB565(const uint8_t* in, uint8_t* out, int count);

}  // namespace root
