// The graphics rows of the service table: OpenGL ES forwarding (root/gles.h),
// the LCD and display-processor members (graphics/lcd.h) and the OpenVG
// kit's entry points, which the table routes straight into the kit.
//
// The kit is a separate component (sim/openvg); where it is not configured
// its rows name null and the table stores its logged stubs there.
#pragma once

#include <cstddef>

#include "root/gles.h"

#if __has_include("graphics/lcd.h")
#include "graphics/lcd.h"
#endif

// The OpenVG and VGU members, in slot order (slots 99-194).
#define ROOT_OPENVG_LIST(X) \
  X(vgGetError) X(vgFlush) X(vgFinish) X(vgSetf) \
  X(vgSeti) X(vgSetfv) X(vgSetiv) X(vgGetf) \
  X(vgGeti) X(vgGetVectorSize) X(vgGetfv) X(vgGetiv) \
  X(vgSetParameterf) X(vgSetParameteri) X(vgSetParameterfv) X(vgSetParameteriv) \
  X(vgGetParameterf) X(vgGetParameteri) X(vgGetParameterVectorSize) X(vgGetParameterfv) \
  X(vgGetParameteriv) X(vgLoadIdentity) X(vgLoadMatrix) X(vgGetMatrix) \
  X(vgMultMatrix) X(vgTranslate) X(vgScale) X(vgShear) \
  X(vgRotate) X(vgMask) X(vgClear) X(vgRenderToMask) \
  X(vgCreateMaskLayer) X(vgDestroyMaskLayer) X(vgFillMaskLayer) X(vgCopyMask) \
  X(vgCreatePath) X(vgClearPath) X(vgDestroyPath) X(vgRemovePathCapabilities) \
  X(vgGetPathCapabilities) X(vgAppendPath) X(vgAppendPathData) X(vgModifyPathCoords) \
  X(vgTransformPath) X(vgInterpolatePath) X(vgPathLength) X(vgPointAlongPath) \
  X(vgPathBounds) X(vgPathTransformedBounds) X(vgDrawPath) X(vgCreatePaint) \
  X(vgDestroyPaint) X(vgSetPaint) X(vgGetPaint) X(vgSetColor) \
  X(vgGetColor) X(vgPaintPattern) X(vgCreateImage) X(vgDestroyImage) \
  X(vgClearImage) X(vgImageSubData) X(vgGetImageSubData) X(vgChildImage) \
  X(vgGetParent) X(vgCopyImage) X(vgDrawImage) X(vgSetPixels) \
  X(vgWritePixels) X(vgGetPixels) X(vgReadPixels) X(vgCopyPixels) \
  X(vgCreateFont) X(vgDestroyFont) X(vgSetGlyphToPath) X(vgSetGlyphToImage) \
  X(vgClearGlyph) X(vgDrawGlyph) X(vgDrawGlyphs) X(vgColorMatrix) \
  X(vgConvolve) X(vgSeparableConvolve) X(vgGaussianBlur) X(vgLookup) \
  X(vgLookupSingle) X(vgHardwareQuery) X(vgGetString) X(vguEllipse) \
  X(vguArc) X(vguLine) X(vguPolygon) X(vguRect) \
  X(vguRoundRect) X(vguComputeWarpQuadToSquare) X(vguComputeWarpSquareToQuad) X(vguComputeWarpQuadToQuad)

#if __has_include("sim/openvg.h")
#include "sim/openvg.h"
namespace root {
#define ROOT_OPENVG_USE(name) using sim::openvg::name;
ROOT_OPENVG_LIST(ROOT_OPENVG_USE)
#undef ROOT_OPENVG_USE
}  // namespace root
#else
namespace root {
#define ROOT_OPENVG_ABSENT(name) inline constexpr std::nullptr_t name = nullptr;
ROOT_OPENVG_LIST(ROOT_OPENVG_ABSENT)
#undef ROOT_OPENVG_ABSENT
}  // namespace root
#endif
