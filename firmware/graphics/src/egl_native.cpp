// Native windows and the native display layer.
#include <algorithm>

#include "blit_internal.h"
#include "graphics/lcd.h"
#include "graphics/native.h"
#include "kd/kd.h"

namespace root {

using blit::log;

namespace {

// The functions below compare the display with 0 and not with this count, so a second display
// needs those checks changed too.
constexpr unsigned kDisplays = 1;
constexpr EGLBoolean EGL_TRUE_ = 1;
constexpr EGLBoolean EGL_FALSE_ = 0;

// A null entry is a free slot. Records come from kdMalloc in NativeCreateWindow and go back
// through kdFree in NativeDestroyWindow.
NativeWindow* globalNativeWindows[kDisplays][NATIVE_WIN_MAX_WINDOWS];
// Goes into the top byte of each new handle, so that a handle kept after its window is gone does
// not match the next window in the same slot.
uint8_t globalNativeWindowCounter = 0;

bool tracing() { return kdGetLogVerbosityZav() != 0; }

// A macro, so that the compiler checks each trace's format against its
// arguments as it does for log().
#define NATIVE_TRACE(...)              \
  do {                                 \
    if (tracing()) log(2, __VA_ARGS__); \
  } while (0)

unsigned handle_of(NativeWindowType h) { return unsigned(h); }

// Every depth other than 16, zero included, is reported as ARGB8888.
int32_t format_of_depth(uint16_t depth) {
  return depth == 16 ? NATIVE_PIXFMT_RGB565 : NATIVE_PIXFMT_ARGB8888;
}

}  // namespace

// Splits the handle into display and slot to find the record, then compares the whole handle so
// that the counter byte must match too. If window 0x01000000 is destroyed and the next one takes
// slot 0 as 0x02000000, the old handle still finds that slot but yields null.
NativeWindow* NativeTranslateHandleInt(NativeWindowType h) {
  NATIVE_TRACE("NativeTranslateHandleInt");
  const uint32_t v = uint32_t(h);
  const uint32_t display = (v & NATIVE_WIN_DISPLAY_MASK) >> 16;
  const uint32_t slot = v & NATIVE_WIN_WINDOW_MASK;
  // Must come before the table is indexed, since the handle is any number the caller passes in.
  if (display != 0 || slot >= NATIVE_WIN_MAX_WINDOWS) return nullptr;
  NativeWindow* w = globalNativeWindows[display][slot];
  if (!w || w->handle != v) return nullptr;
  return w;
}

// Only forgets the pointers: the records stay as they are and the counter runs on, so handles
// given out earlier no longer resolve.
void NativeClearWindowTableInt() {
  for (auto& row : globalNativeWindows)
    for (auto& e : row) e = nullptr;
}

// All checks come before the handle is stored, so a failed call leaves *nativeWin as it was and
// takes no slot. A null attribute record means display 0.
uint32_t NativeCreateWindow(NativeWindowType* nativeWin, const NativeWindowAttrib* nativeAttrib) {
  NATIVE_TRACE("NativeCreateWindow");
  if (!nativeWin) {
    // Nowhere to store the handle: nothing is made.
    log(1, "Invalid window handle parameter");
    return WIN_BAD_PARAMETER;
  }
  const uint8_t display = nativeAttrib ? nativeAttrib->display : 0;
  if (display != 0) {
    log(1, "Invalid display: %d", display);
    return WIN_BAD_DISPLAY;
  }
  // The lowest free slot wins, so the slot of a destroyed window is soon used again; the counter
  // in the handle tells the two apart.
  unsigned slot = 0;
  while (slot < NATIVE_WIN_MAX_WINDOWS && globalNativeWindows[display][slot]) ++slot;
  if (slot == NATIVE_WIN_MAX_WINDOWS) {
    log(1, "No window handles: display %d", display);
    return WIN_NO_FREE_HANDLES;
  }
  auto* w = static_cast<NativeWindow*>(kdMalloc(sizeof(NativeWindow)));
  if (!w) {
    log(1, "Not enough memory for window");
    return WIN_NO_MEM;
  }
  *w = NativeWindow{};
  w->display = display;
  w->windowId = uint8_t(slot);
  NATIVE_TRACE("Window: display %d window %d", display, int(slot));
  const ndk::LcdConfig* lcd = LcdGetLcdConfigPtr(display);
  // A new window covers the whole LCD and clips to all of it. Of the attributes only the display
  // is used.
  w->windowSize = {0, 0, lcd->width, lcd->height};
  w->clipRect = w->windowSize;
  NATIVE_TRACE("Window: x: %d y: %d width: %d height: %d", 0, 0, int(lcd->width), int(lcd->height));
  w->level = 0;
  w->boundToEGLSurface = 0;
  globalNativeWindowCounter = uint8_t(globalNativeWindowCounter + 1);
  // Zero is skipped when the byte wraps (255, then 1); otherwise display 0 with slot 0 would give
  // the handle 0, which NativeGetDisplayWindow stores for "no window".
  if (globalNativeWindowCounter == 0) globalNativeWindowCounter = 1;
  // Counter in bits 24 to 31, display from bit 16, slot at the bottom: counter 5, display 0 and
  // slot 0 make 0x05000000.
  w->handle = uint32_t(globalNativeWindowCounter) << 24 | uint32_t(display) << 16 | slot;
  *nativeWin = w->handle;
  globalNativeWindows[display][slot] = w;
  w->initialized = 1;
  return WIN_SUCCESS;
}

// Refused while the window is flagged as used by an EGL surface, because the surface side works
// with the record itself and would be left with freed memory. The flag has to be cleared first.
uint32_t NativeDestroyWindow(NativeWindowType h) {
  NATIVE_TRACE("NativeDestroyWindow");
  NativeWindow* w = NativeTranslateHandleInt(h);
  if (!w) {
    log(1, "Invalid window handle 0x%08x", handle_of(h));
    return WIN_BAD_HANDLE;
  }
  if (w->boundToEGLSurface) {
    log(1, "Window 0x%08x in use by EGL", unsigned(reinterpret_cast<uintptr_t>(w)));
    return WIN_IN_USE;
  }
  w->initialized = 0;
  // The slot is emptied before the memory is freed, so that no later lookup reads the freed
  // record.
  globalNativeWindows[w->display][w->windowId] = nullptr;
  kdFree(w);
  return WIN_SUCCESS;
}

uint32_t NativeClipRectWindow(NativeWindowType h, const NativeWinRect_t* rect) {
  NATIVE_TRACE("NativeSetClipRect");
  NativeWindow* w = NativeTranslateHandleInt(h);
  if (!w) {
    log(1, "Invalid window handle 0x%08x", handle_of(h));
    return WIN_BAD_HANDLE;
  }
  if (!rect) {
    log(1, "Invalid clipRect parameter");
    return WIN_BAD_PARAMETER;
  }
  if (!w->initialized) {
    log(1, "Invalid window: 0x%08x", handle_of(h));
    return WIN_NOT_INITIALIZED;
  }
  const uint32_t W = w->windowSize.width, H = w->windowSize.height;
  // The origin is limited first, so that W - x and H - y below cannot drop under zero.
  const uint32_t x = std::min<uint32_t>(rect->x, W), y = std::min<uint32_t>(rect->y, H);
  // In a window 480 wide, x 400 with width 200 ends at 600 and is cut to 80; x 500 becomes 480 and
  // leaves width 0.
  const uint32_t width = uint32_t(rect->width) + x > W ? W - x : rect->width;
  const uint32_t height = uint32_t(rect->height) + y > H ? H - y : rect->height;
  w->clipRect = {uint16_t(x), uint16_t(y), uint16_t(width), uint16_t(height)};
  NATIVE_TRACE("ClipRect x: %d y: %d width: %d height: %d", int(x), int(y), int(width), int(height));
  return WIN_SUCCESS;
}

uint32_t NativeQueryWindow(DWORD attribute, DWORD* value) {
  if (!value) {
    log(1, "Invalid value parameter: 0x%08x", 0u);
    return WIN_BAD_PARAMETER;
  }
  // One attribute is known; a null `value` is reported before a wrong attribute.
  if (attribute != WIN_MAX_LEVELS_PER_DISPLAY) {
    log(1, "Invalid attribute: 0x%04x", unsigned(attribute));
    return WIN_BAD_ATTRIBUTE;
  }
  *value = NATIVE_WIN_LEVELS_PER_DISPLAY;
  return WIN_SUCCESS;
}

uint32_t NativeGetDisplayWindow(NativeWindowType* nativeWin) {
  log(1, "This function has been deprecated - use NativeCreateWindow instead");
  // Success is returned although no window is made, so callers must look at the handle, not at the
  // result.
  if (nativeWin) *nativeWin = 0;
  return WIN_SUCCESS;
}

// The gate before an EGL surface takes a window: live, on the given display, not yet bound, level
// 0. It does not set the bound flag, so the caller has to do that once its surface exists.
uint32_t NativeCheckSetLevelWindowInt(NativeWindowType h, NativeWindowAttrib* attrib, DWORD level) {
  NATIVE_TRACE("NativeCheckWindowInt");
  NativeWindow* w = NativeTranslateHandleInt(h);
  // The later messages name the record's address, cut to 32 bits, where the first one names the
  // handle.
  const unsigned rec = unsigned(reinterpret_cast<uintptr_t>(w));
  if (!w) {
    log(1, "Invalid window handle: 0x%08x", handle_of(h));
    return WIN_BAD_HANDLE;
  }
  if (!w->initialized) {
    log(1, "Invalid window: 0x%08x", rec);
    return WIN_NOT_INITIALIZED;
  }
  const uint8_t display = attrib ? attrib->display : 0;
  if (display != w->display) {
    log(1, "Display %d is invalid for window 0x%08x", display, rec);
    return WIN_BAD_PARAMETER;
  }
  if (w->boundToEGLSurface) {
    log(1, "Window 0x%08x is already used by EGL", rec);
    return WIN_BAD_PARAMETER;
  }
  if (level != 0) {
    log(1, "Level %d is invalid for window 0x%08x", int(level), rec);
    return WIN_BAD_PARAMETER;
  }
  w->level = 0;
  return WIN_SUCCESS;
}

// ---- the native display layer

EGLBoolean nativeInitialize(_NATIVE_INIT_INFO*) {
  log(2, "Native initialize");
  return EGL_TRUE_;
}

EGLBoolean nativeFinalize() {
  log(2, "Native finalize");
  return EGL_TRUE_;
}

EGLBoolean nativeFinish() {
  log(2, "Native finish");
  return EGL_TRUE_;
}

EGLBoolean nativeGetDisplayInfo(EGLint display_id, _NATIVE_DISPLAY_INFO* info) {
  log(2, "Native get display info");
  if (!info) return EGL_FALSE_;
  // Only the low byte selects the LCD, while the caller's full number is stored in the result. The
  // record is copied so that all fields come from one reading.
  const ndk::LcdConfig lcd = *LcdGetLcdConfigPtr(uint8_t(display_id & 0xFF));
  info->display_id = display_id;
  info->format = format_of_depth(lcd.depth);
  info->width = lcd.width;
  info->height = lcd.height;
  info->horzResolution = EGLint(lcd.widthInMicrons * 1000u);
  info->vertResolution = EGLint(lcd.heightInMicrons * 1000u);
  // Whole-number division: 95000 by 54000 microns gives 1. A height of zero gives 0 instead of a
  // division by zero.
  info->pixelAspectRatio = info->vertResolution ? info->horzResolution / info->vertResolution : 0;
  return EGL_TRUE_;
}

// Describes the full LCD of the window's display, not the window's own size or clip rectangle.
EGLBoolean nativeGetWinSurfaceInfo(NativeWindowType h, _NATIVE_WIN_SURFACE_INFO* info) {
  NativeWindow* w = NativeTranslateHandleInt(h);
  if (!w) {
    log(1, "Invalid window handle 0x%08x", handle_of(h));
    return EGL_FALSE_;
  }
  if (!info) return EGL_FALSE_;
  const ndk::LcdConfig lcd = *LcdGetLcdConfigPtr(w->display);
  info->bBackBuffer = 0;
  info->format = format_of_depth(lcd.depth);
  info->height = lcd.height;
  info->width = lcd.width;
  info->xStride = info->format == NATIVE_PIXFMT_RGB565 ? 2 : 4;
  // A 16-bit LCD 480 wide has 2 bytes a pixel and so a row step of -960.
  info->yStride = -(info->width * info->xStride);  // rows run bottom-up
  info->pPrivate = nullptr;
  log(2, "Native get surface info");
  log(2, "Returning %d %d %d %d", info->height, info->width, info->xStride, info->yStride);
  log(2, "Format =  %d , stride = %d ", info->format, info->xStride);
  return EGL_TRUE_;
}

EGLBoolean nativeReleaseWinSurfaceInfo(NativeWindowType, _NATIVE_WIN_SURFACE_INFO*) {
  log(2, "Native release surface info");
  return EGL_TRUE_;
}

EGLBoolean nativeGetClipRects(NativeWindowType h, _NATIVE_WIN_SURFACE_INFO*, _NATIVE_RECT* pRects,
                              EGLint maxRectCount, EGLint* pRectCount) {
  // Without an array this is a question for the count alone, answered before the handle is looked
  // at, so even a dead handle gets 1.
  if (!pRects) {
    if (pRectCount) *pRectCount = 1;
    return EGL_TRUE_;
  }
  NativeWindow* w = NativeTranslateHandleInt(h);
  if (!w) {
    log(1, "Invalid window handle 0x%08x", handle_of(h));
    return EGL_FALSE_;
  }
  // The one rectangle goes only into an array that has room for it.
  if (maxRectCount >= 1) {
    const NativeWinRect_t& c = w->clipRect;
    // Turns origin and size into edges: x 10 with width 100 becomes left 10 and right 110, the
    // right edge lying just outside.
    pRects[0] = {c.x, c.y, EGLint(c.x + c.width), EGLint(c.y + c.height)};
    NATIVE_TRACE("ClipRect left: %d bottom: %d right: %d top: %d", pRects[0].left, pRects[0].top, pRects[0].right,
          pRects[0].bottom);
  }
  // The count is 1 even if the array had no room, which tells the caller how much space to bring.
  if (pRectCount) *pRectCount = 1;
  return EGL_TRUE_;
}

// Fails for live windows as well, so callers get no pixel pointer for a window here; only pixmaps
// can be locked.
EGLBoolean nativeLockWinSurface(NativeWindowType h, _NATIVE_WIN_SURFACE_INFO*, _NATIVE_LOCK_DATA*) {
  NativeWindow* w = NativeTranslateHandleInt(h);
  if (!w) {
    log(1, "Invalid window handle 0x%08x", handle_of(h));
    return EGL_FALSE_;
  }
  log(2, "Native lock win surface id = %d", w->display);
  log(1, "nativeLockWinSurface not supported in user mode");
  return EGL_FALSE_;
}

EGLBoolean nativeUnlockWinSurface(NativeWindowType, _NATIVE_WIN_SURFACE_INFO*) {
  log(2, "Native unlock win surface");
  return EGL_TRUE_;
}

EGLBoolean nativeGetPixmapInfo(void* nativePixmap, _NATIVE_PIXMAP_INFO* info) {
  auto* p = static_cast<NativePixmap_t*>(nativePixmap);
  // A pixmap without pixels is refused like a null one, here and in nativeLockPixmap.
  if (!p || !p->data || !info) return EGL_FALSE_;
  info->format = p->format;
  info->width = p->width;
  info->height = p->height;
  info->stride = p->stride;
  info->pPrivate = nullptr;
  return EGL_TRUE_;
}

// Nothing to give back, as the info holds plain copies and a null pPrivate.
EGLBoolean nativeReleasePixmapInfo(void*, _NATIVE_PIXMAP_INFO*) { return EGL_TRUE_; }

EGLBoolean nativeLockPixmap(void* nativePixmap, _NATIVE_PIXMAP_INFO*, _NATIVE_LOCK_DATA* lock) {
  auto* p = static_cast<NativePixmap_t*>(nativePixmap);
  if (!p || !p->data || !lock) return EGL_FALSE_;
  // Hands out the pixmap's own memory and not a copy, so writes land at once and
  // nativeUnlockPixmap has nothing to store back.
  lock->pData = p->data;
  lock->bSurfaceNotChanged = 1;
  return EGL_TRUE_;
}

EGLBoolean nativeUnlockPixmap(void*, _NATIVE_PIXMAP_INFO*) { return EGL_TRUE_; }

}  // namespace root
