// Native windows, pixmaps and the native display layer the EGL layer draws
// through. Windows live in a table of 64 per display (one display here);
// a handle is counter << 24 | display << 16 | slot, so the handle of a
// destroyed window differs from that of a later window in the same slot.
// Used by the EGL layer's window and pixmap surfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/bitmap.h"

namespace root {

using BOOL = int;
using DWORD = uint32_t;
using NativeWindowType = uintptr_t;

// Window status codes.
constexpr uint32_t WIN_SUCCESS = 0x5000;
constexpr uint32_t WIN_NO_MEM = 0x5001;
constexpr uint32_t WIN_NO_FREE_HANDLES = 0x5002;
constexpr uint32_t WIN_NOT_INITIALIZED = 0x5003;
constexpr uint32_t WIN_IN_USE = 0x5004;
constexpr uint32_t WIN_BAD_HANDLE = 0x5005;
constexpr uint32_t WIN_BAD_PARAMETER = 0x5006;
constexpr uint32_t WIN_BAD_DISPLAY = 0x5007;
constexpr uint32_t WIN_BAD_ATTRIBUTE = 0x5008;
constexpr uint32_t WIN_MAX_LEVELS_PER_DISPLAY = 0x5050;

constexpr unsigned NATIVE_WIN_MAX_WINDOWS = 64;
constexpr unsigned NATIVE_WIN_LEVELS_PER_DISPLAY = 1;
constexpr uint32_t NATIVE_WIN_COUNTER_MASK = 0xFF000000u;
constexpr uint32_t NATIVE_WIN_DISPLAY_MASK = 0x00FF0000u;
constexpr uint32_t NATIVE_WIN_WINDOW_MASK = 0x000000FFu;

enum NativePixelFormat : int32_t {
  NATIVE_PIXFMT_ARGB8888 = 0,
  NATIVE_PIXFMT_RGBA8888 = 1,
  NATIVE_PIXFMT_ARGB1555 = 2,
  NATIVE_PIXFMT_RGBA5551 = 3,
  NATIVE_PIXFMT_RGB565 = 4,
  NATIVE_PIXFMT_RGB888 = 6,
};

struct NativePixmap_t {
  int32_t format;  // NativePixelFormat
  int32_t width;
  int32_t height;
  int32_t stride;
  void* data;
};

struct NativeWinRect_t {
  uint16_t x, y, width, height;
};

struct NativeWindowAttrib {
  uint8_t display;
  uint8_t padding[3];
};

struct NativeWindow {
  BOOL initialized;
  BOOL boundToEGLSurface;  // set by EGL while a window surface uses the window
  uint32_t handle;
  uint8_t display;
  NativeWinRect_t windowSize;
  NativeWinRect_t clipRect;
  uint8_t level;
  uint8_t windowId;  // the slot in the table
};
static_assert(sizeof(NativeWindow) == 32);
static_assert(offsetof(NativeWindow, windowSize) == 14);
static_assert(offsetof(NativeWindow, clipRect) == 22);
static_assert(offsetof(NativeWindow, level) == 30);
static_assert(offsetof(NativeWindow, windowId) == 31);

// Window functions (window status codes).
uint32_t NativeCreateWindow(NativeWindowType* nativeWin, const NativeWindowAttrib* nativeAttrib);
uint32_t NativeDestroyWindow(NativeWindowType nativeWin);
uint32_t NativeClipRectWindow(NativeWindowType nativeWin, const NativeWinRect_t* clipRect);
uint32_t NativeQueryWindow(DWORD attribute, DWORD* value);
uint32_t NativeGetDisplayWindow(NativeWindowType* nativeWin);  // withdrawn: stores 0
uint32_t NativeCheckSetLevelWindowInt(NativeWindowType nativeWin, NativeWindowAttrib* nativeAttrib,
                                      DWORD nativeLevel);
NativeWindow* NativeTranslateHandleInt(NativeWindowType nativeWin);
// Empties the table without freeing the records (EGL's initialisation).
void NativeClearWindowTableInt();

// The native display layer (EGL_TRUE 1 or EGL_FALSE 0).
using EGLint = int32_t;
using EGLBoolean = uint32_t;

struct _NATIVE_INIT_INFO {
  void* pfnCbWindowChange;
  void* pfnCbPowerChange;
};
struct _NATIVE_DISPLAY_INFO {
  EGLint display_id, format, width, height, horzResolution, vertResolution, pixelAspectRatio;
};
struct _NATIVE_WIN_SURFACE_INFO {
  EGLint format, width, height, xStride, yStride;
  EGLBoolean bBackBuffer;
  void* pPrivate;
};
struct _NATIVE_PIXMAP_INFO {
  EGLint format, width, height, stride;
  void* pPrivate;
};
struct _NATIVE_RECT {
  EGLint left, top, right, bottom;
};
struct _NATIVE_LOCK_DATA {
  void* pData;
  EGLBoolean bSurfaceNotChanged;
};

EGLBoolean nativeInitialize(_NATIVE_INIT_INFO* pInitInfo);
EGLBoolean nativeFinalize();
EGLBoolean nativeFinish();
EGLBoolean nativeGetDisplayInfo(EGLint display_id, _NATIVE_DISPLAY_INFO* pDisplayInfo);
EGLBoolean nativeGetWinSurfaceInfo(NativeWindowType nativeWin, _NATIVE_WIN_SURFACE_INFO* pWinSurfaceInfo);
EGLBoolean nativeReleaseWinSurfaceInfo(NativeWindowType nativeWin, _NATIVE_WIN_SURFACE_INFO* pWinSurfaceInfo);
EGLBoolean nativeGetClipRects(NativeWindowType nativeWin, _NATIVE_WIN_SURFACE_INFO* pWinSurfaceInfo,
                              _NATIVE_RECT* pRects, EGLint maxRectCount, EGLint* pRectCount);
EGLBoolean nativeLockWinSurface(NativeWindowType nativeWin, _NATIVE_WIN_SURFACE_INFO* pWinSurfaceInfo,
                                _NATIVE_LOCK_DATA* pLockData);
EGLBoolean nativeUnlockWinSurface(NativeWindowType nativeWin, _NATIVE_WIN_SURFACE_INFO* pWinSurfaceInfo);
EGLBoolean nativeGetPixmapInfo(void* nativePixmap, _NATIVE_PIXMAP_INFO* pPixmapInfo);
EGLBoolean nativeReleasePixmapInfo(void* nativePixmap, _NATIVE_PIXMAP_INFO* pPixmapInfo);
EGLBoolean nativeLockPixmap(void* nativePixmap, _NATIVE_PIXMAP_INFO* pPixmapInfo, _NATIVE_LOCK_DATA* pLockData);
EGLBoolean nativeUnlockPixmap(void* nativePixmap, _NATIVE_PIXMAP_INFO* pPixmapInfo);

}  // namespace root
