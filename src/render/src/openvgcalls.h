// The EGL 1.2 and OpenVG 1.1 entry points the OpenVG graphics contexts use,
// as the root task offers them through its service table (the ndk::rt
// stubs), with the constants of those standards that the contexts need.
#pragma once
#include <cstdint>

#include "nativedk/runtime.h"
#include "ndk/bitmap.h"
#include "ndk/thunk_types.h"

namespace VornRender::Vg {

using ndk::EGLBoolean;
using ndk::EGLConfig;
using ndk::EGLContext;
using ndk::EGLDisplay;
using ndk::EGLint;
using ndk::EGLSurface;
using ndk::VGbitfield;
using ndk::VGfloat;
using ndk::VGFont;
using ndk::VGImage;
using ndk::VGint;
using ndk::VGPath;
using ndk::VGubyte;
using ndk::VGuint;

// EGL.
inline constexpr EGLint KEglNone = 0x3038;
inline constexpr EGLint KEglRedSize = 0x3024;
inline constexpr EGLint KEglGreenSize = 0x3023;
inline constexpr EGLint KEglBlueSize = 0x3022;
inline constexpr EGLint KEglAlphaSize = 0x3021;
inline constexpr EGLint KEglSurfaceType = 0x3033;
inline constexpr EGLint KEglPixmapBit = 0x0002;
inline constexpr EGLint KEglDraw = 0x3059;
inline constexpr EGLint KEglRead = 0x305A;
inline constexpr uint32_t KEglOpenVGApi = 0x30A1;
inline constexpr uintptr_t KEglDefaultDisplay = 255;
inline constexpr EGLint KEglVgColorspace = 0x3087;
inline constexpr EGLint KEglVgAlphaFormat = 0x3088;
inline constexpr EGLint KEglVgColorspaceSRGB = 0x3089;
inline constexpr EGLint KEglVgAlphaFormatPre = 0x308C;

// OpenVG parameters and values.
inline constexpr VGint KMatrixMode = 0x1100;
inline constexpr VGint KImageMode = 0x1105;
inline constexpr VGint KStrokeLineWidth = 0x1110;
inline constexpr VGint KStrokeCapStyle = 0x1111;
inline constexpr VGint KStrokeJoinStyle = 0x1112;
inline constexpr VGint KGlyphOrigin = 0x1122;
inline constexpr VGint KMatrixPathUserToSurface = 0x1400;
inline constexpr VGint KMatrixImageUserToSurface = 0x1401;
inline constexpr VGint KMatrixGlyphUserToSurface = 0x1404;
inline constexpr VGint KCapRound = 0x1701;
inline constexpr VGint KJoinRound = 0x1801;
inline constexpr VGint KDrawImageNormal = 0x1F00;
inline constexpr VGint KDrawImageStencil = 0x1F02;
inline constexpr VGint KImageFormat = 0x1E00;
inline constexpr VGbitfield KStrokePath = 1 << 0;
inline constexpr VGbitfield KFillPath = 1 << 1;
inline constexpr VGint KPathFormatStandard = 0;
inline constexpr VGint KPathDatatypeF = 3;
inline constexpr VGbitfield KPathCapabilityAppendTo = 1 << 1;
inline constexpr VGint KImageQualityBetter = 1 << 2;
inline constexpr VGint KA8 = 11;
inline constexpr VGint KA1 = 13;
inline constexpr VGint KA4 = 14;
inline constexpr VGint KsBGRA8888 = 1 | (1 << 7);
inline constexpr VGint KNoError = 0;
inline constexpr VGint KOutOfMemoryError = 0x1002;
inline constexpr VGubyte KMoveToAbs = 2;
inline constexpr VGubyte KLineToAbs = 4;
inline constexpr VGubyte KQuadToAbs = 10;
inline constexpr VGubyte KCubicToAbs = 12;

// The native pixmap type of 32-bit colour bitmaps (premultiplied ARGB
// words), and of 1-bit and RGB565 ones.
inline constexpr uint32_t KPixmapArgb8888Pre = ndk::BMT_32BPP_ARGB8888_PMA;
inline constexpr uint32_t KPixmap1Bit = ndk::BMT_1BPP_GREY;
inline constexpr uint32_t KPixmapRgb565 = ndk::BMT_16BPP_RGB565;

}  // namespace VornRender::Vg
