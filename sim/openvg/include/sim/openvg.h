// The simulated OpenVG 1.1 kit: the renderer behind the root task's EGL
// layer and the OpenVG rows of the service table (slots 99-194).
// Test equipment, called by the root task's EGL layer and OpenVG rows.
//
// Two halves:
//   * the OpenVG 1.1 and VGU entry points, with the signatures of the
//     service table's rows (the types are those of ndk/thunk_types.h);
//   * the integration functions the EGL back end calls to make contexts and
//     surfaces and to bind them to the calling thread.
//
// Pixels: every surface holds premultiplied ARGB8888 words (alpha in bits
// 31-24, native byte order), rows top row first. OpenVG's own coordinates
// have their origin at the bottom-left corner, so VG row y is memory row
// height - 1 - y. Drawing goes through cairo straight into that memory.
//
// Threads: each thread has its own current context and surface
// (vgMakeCurrent). Objects (paths, paints, images, fonts, mask layers) are
// shared by all contexts of the kit, as in one share group. Calls made with
// no current context do nothing; vgGetError then answers
// VG_NO_CONTEXT_ERROR.
//
// Memory of the kit's own records (contexts, surfaces and the pixels of the
// surfaces it owns) comes from the allocator set with vgSetAllocatorZav
// (the EGL layer hands it kdMalloc/kdFree), the C library's until then.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ndk/thunk_types.h"
#include "sim/openvg_enums.h"

namespace sim::openvg {

using ndk::VGbitfield;
using ndk::VGboolean;
using ndk::VGbyte;
using ndk::VGErrorCode;
using ndk::VGfloat;
using ndk::VGFont;
using ndk::VGHandle;
using ndk::VGHardwareQueryResult;
using ndk::VGHardwareQueryType;
using ndk::VGImage;
using ndk::VGImageChannel;
using ndk::VGImageFormat;
using ndk::VGint;
using ndk::VGMaskLayer;
using ndk::VGMaskOperation;
using ndk::VGPaint;
using ndk::VGPaintMode;
using ndk::VGParamType;
using ndk::VGPath;
using ndk::VGPathDatatype;
using ndk::VGshort;
using ndk::VGStringID;
using ndk::VGTilingMode;
using ndk::VGubyte;
using ndk::VGuint;
using ndk::VGUArcType;
using ndk::VGUErrorCode;

// Opaque kit records, handed to the EGL back end by address.
using VGContext = void*;
using VGSurface = void*;

constexpr VGboolean VG_FALSE = 0;
constexpr VGboolean VG_TRUE = 1;
constexpr VGHandle VG_INVALID_HANDLE = 0;

// Error codes (vgGetError).
constexpr VGErrorCode VG_NO_ERROR = 0;
constexpr VGErrorCode VG_BAD_HANDLE_ERROR = 0x1000;
constexpr VGErrorCode VG_ILLEGAL_ARGUMENT_ERROR = 0x1001;
constexpr VGErrorCode VG_OUT_OF_MEMORY_ERROR = 0x1002;
constexpr VGErrorCode VG_PATH_CAPABILITY_ERROR = 0x1003;
constexpr VGErrorCode VG_UNSUPPORTED_IMAGE_FORMAT_ERROR = 0x1004;
constexpr VGErrorCode VG_UNSUPPORTED_PATH_FORMAT_ERROR = 0x1005;
constexpr VGErrorCode VG_IMAGE_IN_USE_ERROR = 0x1006;
constexpr VGErrorCode VG_NO_CONTEXT_ERROR = 0x1007;

// The EGL colour-space values the EGL layer passes as `colourSpace`.
constexpr VGint EGL_VG_COLORSPACE_sRGB = 0x3089;
constexpr VGint EGL_VG_COLORSPACE_LINEAR = 0x308A;

// ---------------------------------------------------------------------------
// Integration functions (the EGL back end's side of the kit).

// Sets the allocator of the kit's records and owned pixels; null arguments
// restore the C library's. Blocks allocated before stay with the allocator
// that made them (the kit remembers which one freed what).
void vgSetAllocatorZav(void* (*alloc)(size_t), void (*release)(void*));

// Makes the kit ready. May run any number of times (EGL runs it again after
// eglTerminate): contexts, surfaces and objects made before stay valid.
VGboolean vgInitAmanith();

// A new context, or null when out of memory.
VGContext vgCreateContext();
// Destroys a context (null accepted: VG_TRUE). A context still current on
// some thread is released from it first. VG_FALSE for an unknown record.
VGboolean vgDestroyContext(VGContext context);

// A surface owning width x height pixels (cleared to transparent black),
// or null when out of memory or for a negative size. 0 x 0 is a valid empty
// surface. `alphaMask` asks for a mask plane (accepted; masking itself is
// not supported by this kit).
VGSurface vgCreateSurface(VGint width, VGint height, VGint colourSpace, VGboolean alphaMask);
// A surface drawing straight into the caller's premultiplied ARGB8888
// pixels, rows width x 4 bytes apart, top row first. The kit never frees
// them.
VGSurface vgCreatePixmapSurface(void* pixels, VGint width, VGint height, VGint colourSpace,
                                VGboolean alphaMask);
// The same with rows `stride` bytes apart (stride >= width x 4, a multiple
// of 4); null for a stride that cannot hold a row.
VGSurface vgCreatePixmapSurfaceWithStride(void* pixels, VGint width, VGint height, VGint stride,
                                          VGint colourSpace, VGboolean alphaMask);
// A surface drawing into an OpenVG image of the kit (width and height must
// be the image's); null for a bad image.
VGSurface vgCreateSurfaceFromClient(VGImage image, VGint width, VGint height, VGint colourSpace,
                                    VGboolean alphaMask);
// Destroys a surface (null accepted: VG_TRUE); a surface current on some
// thread is released from it first. VG_FALSE for an unknown record.
VGboolean vgDestroySurface(VGSurface surface);

// Binds `context` and `surface` to the calling thread (both null: releases
// the thread). VG_FALSE (nothing changed) for an unknown record or only one
// of the two null.
VGboolean vgMakeCurrent(VGContext context, VGSurface surface);
// The calling thread's current context, or null.
VGContext vgGetCurrentContextZav();

// The address of a surface's pixels (top row first), or null for an
// unknown or empty surface. *format (when not null) receives the pixel
// format, VG_sARGB_8888_PRE.
void* vgGetSurface(VGSurface surface, VGint* format);
// Size and row distance in bytes of a surface; VG_FALSE for an unknown one.
VGboolean vgGetSurfaceInfoZav(VGSurface surface, VGint* width, VGint* height, VGint* stride);

// What the EGL back end needs to know of an OpenVG image made into a
// client-buffer pbuffer. *isOpenVGImage is VG_FALSE for a bad handle (the
// other outputs are then left alone); otherwise every non-null output is
// filled. Returns *isOpenVGImage.
VGboolean vgPrivImageInfoGet(VGContext* context, VGImage image, VGboolean* isOpenVGImage,
                             VGboolean* isInUse, VGint* width, VGint* height,
                             VGboolean* colorSpaceLinear, VGboolean* alphaFormatPre, VGint* red,
                             VGint* green, VGint* blue, VGint* alpha, VGint* luminance);
// True while the image (or an image sharing its pixels) is a render target,
// a paint pattern or a glyph.
VGboolean vgPrivImageInUseByOpenVG(VGContext context, VGImage image);
// Reserves the image for `surface` (VG_FALSE when it is already locked or
// bad); while locked, OpenVG calls on it fail with VG_IMAGE_IN_USE_ERROR.
VGboolean vgPrivImageLock(VGContext context, VGImage image, VGSurface surface);
VGboolean vgPrivImageUnlock(VGContext context, VGImage image, VGSurface surface);

// ---------------------------------------------------------------------------
// OpenVG 1.1 and VGU entry points (service-table slots 99-194, in order).
VGErrorCode vgGetError();
void vgFlush();
void vgFinish();
void vgSetf(VGParamType type, VGfloat value);
void vgSeti(VGParamType type, VGint value);
void vgSetfv(VGParamType type, VGint count, const VGfloat* values);
void vgSetiv(VGParamType type, VGint count, const VGint* values);
VGfloat vgGetf(VGParamType type);
VGint vgGeti(VGParamType type);
VGint vgGetVectorSize(VGParamType type);
void vgGetfv(VGParamType type, VGint count, VGfloat* values);
void vgGetiv(VGParamType type, VGint count, VGint* values);
void vgSetParameterf(VGHandle object, VGint paramType, VGfloat value);
void vgSetParameteri(VGHandle object, VGint paramType, VGint value);
void vgSetParameterfv(VGHandle object, VGint paramType, VGint count, const VGfloat* values);
void vgSetParameteriv(VGHandle object, VGint paramType, VGint count, const VGint* values);
VGfloat vgGetParameterf(VGHandle object, VGint paramType);
VGint vgGetParameteri(VGHandle object, VGint paramType);
VGint vgGetParameterVectorSize(VGHandle object, VGint paramType);
void vgGetParameterfv(VGHandle object, VGint paramType, VGint count, VGfloat* values);
void vgGetParameteriv(VGHandle object, VGint paramType, VGint count, VGint* values);
void vgLoadIdentity();
void vgLoadMatrix(const VGfloat* m);
void vgGetMatrix(VGfloat* m);
void vgMultMatrix(const VGfloat* m);
void vgTranslate(VGfloat tx, VGfloat ty);
void vgScale(VGfloat sx, VGfloat sy);
void vgShear(VGfloat shx, VGfloat shy);
void vgRotate(VGfloat angle);
void vgMask(VGHandle mask, VGMaskOperation operation, VGint x, VGint y, VGint width, VGint height);
void vgClear(VGint x, VGint y, VGint width, VGint height);
void vgRenderToMask(VGPath path, VGbitfield paintModes, VGMaskOperation operation);
VGMaskLayer vgCreateMaskLayer(VGint width, VGint height);
void vgDestroyMaskLayer(VGMaskLayer maskLayer);
void vgFillMaskLayer(VGMaskLayer maskLayer, VGint x, VGint y, VGint width, VGint height,
                     VGfloat value);
void vgCopyMask(VGMaskLayer maskLayer, VGint dx, VGint dy, VGint sx, VGint sy, VGint width,
                VGint height);
VGPath vgCreatePath(VGint pathFormat, VGPathDatatype datatype, VGfloat scale, VGfloat bias,
                    VGint segmentCapacityHint, VGint coordCapacityHint, VGbitfield capabilities);
void vgClearPath(VGPath path, VGbitfield capabilities);
void vgDestroyPath(VGPath path);
void vgRemovePathCapabilities(VGPath path, VGbitfield capabilities);
VGbitfield vgGetPathCapabilities(VGPath path);
void vgAppendPath(VGPath dstPath, VGPath srcPath);
void vgAppendPathData(VGPath dstPath, VGint numSegments, const VGubyte* pathSegments,
                      const void* pathData);
void vgModifyPathCoords(VGPath dstPath, VGint startIndex, VGint numSegments, const void* pathData);
void vgTransformPath(VGPath dstPath, VGPath srcPath);
VGboolean vgInterpolatePath(VGPath dstPath, VGPath startPath, VGPath endPath, VGfloat amount);
VGfloat vgPathLength(VGPath path, VGint startSegment, VGint numSegments);
void vgPointAlongPath(VGPath path, VGint startSegment, VGint numSegments, VGfloat distance,
                      VGfloat* x, VGfloat* y, VGfloat* tangentX, VGfloat* tangentY);
void vgPathBounds(VGPath path, VGfloat* minX, VGfloat* minY, VGfloat* width, VGfloat* height);
void vgPathTransformedBounds(VGPath path, VGfloat* minX, VGfloat* minY, VGfloat* width,
                             VGfloat* height);
void vgDrawPath(VGPath path, VGbitfield paintModes);
VGPaint vgCreatePaint();
void vgDestroyPaint(VGPaint paint);
void vgSetPaint(VGPaint paint, VGbitfield paintModes);
VGPaint vgGetPaint(VGPaintMode paintMode);
void vgSetColor(VGPaint paint, VGuint rgba);
VGuint vgGetColor(VGPaint paint);
void vgPaintPattern(VGPaint paint, VGImage pattern);
VGImage vgCreateImage(VGImageFormat format, VGint width, VGint height, VGbitfield allowedQuality);
void vgDestroyImage(VGImage image);
void vgClearImage(VGImage image, VGint x, VGint y, VGint width, VGint height);
void vgImageSubData(VGImage image, const void* data, VGint dataStride, VGImageFormat dataFormat,
                    VGint x, VGint y, VGint width, VGint height);
void vgGetImageSubData(VGImage image, void* data, VGint dataStride, VGImageFormat dataFormat,
                       VGint x, VGint y, VGint width, VGint height);
VGImage vgChildImage(VGImage parent, VGint x, VGint y, VGint width, VGint height);
VGImage vgGetParent(VGImage image);
void vgCopyImage(VGImage dst, VGint dx, VGint dy, VGImage src, VGint sx, VGint sy, VGint width,
                 VGint height, VGboolean dither);
void vgDrawImage(VGImage image);
void vgSetPixels(VGint dx, VGint dy, VGImage src, VGint sx, VGint sy, VGint width, VGint height);
void vgWritePixels(const void* data, VGint dataStride, VGImageFormat dataFormat, VGint dx, VGint dy,
                   VGint width, VGint height);
void vgGetPixels(VGImage dst, VGint dx, VGint dy, VGint sx, VGint sy, VGint width, VGint height);
void vgReadPixels(void* data, VGint dataStride, VGImageFormat dataFormat, VGint sx, VGint sy,
                  VGint width, VGint height);
void vgCopyPixels(VGint dx, VGint dy, VGint sx, VGint sy, VGint width, VGint height);
VGFont vgCreateFont(VGint glyphCapacityHint);
void vgDestroyFont(VGFont font);
void vgSetGlyphToPath(VGFont font, VGuint glyphIndex, VGPath path, VGboolean isHinted,
                      const VGfloat* glyphOrigin, const VGfloat* escapement);
void vgSetGlyphToImage(VGFont font, VGuint glyphIndex, VGImage image, const VGfloat* glyphOrigin,
                       const VGfloat* escapement);
void vgClearGlyph(VGFont font, VGuint glyphIndex);
void vgDrawGlyph(VGFont font, VGuint glyphIndex, VGbitfield paintModes, VGboolean allowAutoHinting);
void vgDrawGlyphs(VGFont font, VGint glyphCount, const VGuint* glyphIndices,
                  const VGfloat* adjustmentsX, const VGfloat* adjustmentsY, VGbitfield paintModes,
                  VGboolean allowAutoHinting);
void vgColorMatrix(VGImage dst, VGImage src, const VGfloat* matrix);
void vgConvolve(VGImage dst, VGImage src, VGint kernelWidth, VGint kernelHeight, VGint shiftX,
                VGint shiftY, const VGshort* kernel, VGfloat scale, VGfloat bias,
                VGTilingMode tilingMode);
void vgSeparableConvolve(VGImage dst, VGImage src, VGint kernelWidth, VGint kernelHeight,
                         VGint shiftX, VGint shiftY, const VGshort* kernelX,
                         const VGshort* kernelY, VGfloat scale, VGfloat bias,
                         VGTilingMode tilingMode);
void vgGaussianBlur(VGImage dst, VGImage src, VGfloat stdDeviationX, VGfloat stdDeviationY,
                    VGTilingMode tilingMode);
void vgLookup(VGImage dst, VGImage src, const VGubyte* redLUT, const VGubyte* greenLUT,
              const VGubyte* blueLUT, const VGubyte* alphaLUT, VGboolean outputLinear,
              VGboolean outputPremultiplied);
void vgLookupSingle(VGImage dst, VGImage src, const VGuint* lookupTable,
                    VGImageChannel sourceChannel, VGboolean outputLinear,
                    VGboolean outputPremultiplied);
VGHardwareQueryResult vgHardwareQuery(VGHardwareQueryType key, VGint setting);
const VGubyte* vgGetString(VGStringID name);
VGUErrorCode vguEllipse(VGPath path, VGfloat cx, VGfloat cy, VGfloat width, VGfloat height);
VGUErrorCode vguArc(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height,
                    VGfloat startAngle, VGfloat angleExtent, VGUArcType arcType);
VGUErrorCode vguLine(VGPath path, VGfloat x0, VGfloat y0, VGfloat x1, VGfloat y1);
VGUErrorCode vguPolygon(VGPath path, const VGfloat* points, VGint count, VGboolean closed);
VGUErrorCode vguRect(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height);
VGUErrorCode vguRoundRect(VGPath path, VGfloat x, VGfloat y, VGfloat width, VGfloat height,
                          VGfloat arcWidth, VGfloat arcHeight);
VGUErrorCode vguComputeWarpQuadToSquare(VGfloat sx0, VGfloat sy0, VGfloat sx1, VGfloat sy1,
                                        VGfloat sx2, VGfloat sy2, VGfloat sx3, VGfloat sy3,
                                        VGfloat* matrix);
VGUErrorCode vguComputeWarpSquareToQuad(VGfloat dx0, VGfloat dy0, VGfloat dx1, VGfloat dy1,
                                        VGfloat dx2, VGfloat dy2, VGfloat dx3, VGfloat dy3,
                                        VGfloat* matrix);
VGUErrorCode vguComputeWarpQuadToQuad(VGfloat dx0, VGfloat dy0, VGfloat dx1, VGfloat dy1,
                                      VGfloat dx2, VGfloat dy2, VGfloat dx3, VGfloat dy3,
                                      VGfloat sx0, VGfloat sy0, VGfloat sx1, VGfloat sy1,
                                      VGfloat sx2, VGfloat sy2, VGfloat sx3, VGfloat sy3,
                                      VGfloat* matrix);

}  // namespace sim::openvg
