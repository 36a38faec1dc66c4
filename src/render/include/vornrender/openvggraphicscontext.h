// The OpenVG graphics contexts: drawing through EGL and OpenVG 1.1 as the
// root task offers them. Glyph bitmaps become VG images, outlines VG paths,
// and glyphs that exist as native VG objects are drawn as paths or batched
// into vgDrawGlyphs, 48 at a time. Colours do not reach OpenVG: text paints
// with the fill and stroke paints the owner made current; the foreground and
// background colours only decide whether fill and stroke happen at all.
// Between BeginDraw and EndDraw the context's EGL context is current, the VG
// parameters text needs are set, and images and paths follow the glyph
// matrix; EndDraw puts everything back, including the EGL context that was
// current before.
#pragma once
#include <cstdint>

#include "ndk/bitmap.h"
#include "ndk/thunk_types.h"
#include "vornrender/graphicscontext.h"
#include "vornrender/path.h"

namespace VornRender {

// Native glyph types of the glyphs made as VG objects (CGlyph::NativeType).
enum : int32_t { KNativeVGPathGlyph = 0x46000001, KNativeVGImageGlyph = 0x46000002 };

class COpenVGGraphicsContext : public CGraphicsContext {
 public:
  static constexpr int32_t KBatchSize = 48;

  // Over the owner's EGL display, context and surface (not owned); a
  // bitmap record is copied when given. Starts with nothing dirty.
  COpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display, ndk::EGLContext context,
                         ndk::EGLSurface surface, const TBitmap* bitmap = nullptr);
  ~COpenVGGraphicsContext() override;
  static COpenVGGraphicsContext* New(int32_t* err, CRenderingEngine* engine, ndk::EGLDisplay display,
                                     ndk::EGLContext context, ndk::EGLSurface surface,
                                     const TBitmap* bitmap = nullptr);

  using CGraphicsContext::DrawOutline;
  int32_t Kind() const override { return KContextOpenVG; }
  int32_t DrawBitmap(const TBitmap& bitmap, int32_t x, int32_t y) override;
  int32_t Flush() override;
  // Precision above 16: 4, with no VG call made.
  int32_t DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke,
                      const VornBase::TPoint* offset) override;
  // 2 while begun. 0x52450015 (and not begun) when the context cannot be
  // made current.
  int32_t BeginDraw() override;
  // 2 when not begun.
  int32_t EndDraw() override;
  int32_t DrawDecoration(int32_t kind, const VornBase::TPoint& start,
                         const VornBase::TPoint& end) override;

  // Stores the display and clears context and surface.
  void SetDisplay(ndk::EGLDisplay display);
  void SetSurface(ndk::EGLSurface surface) { surface_ = surface; }
  // Stores the context and makes it current when it is not.
  void SetContext(ndk::EGLContext context);
  ndk::EGLDisplay Display() const { return display_; }
  ndk::EGLContext Context() const { return context_; }
  ndk::EGLSurface Surface() const { return surface_; }
  bool Began() const { return began_ != 0; }

  // Native VG glyphs. Each answers 0, 1 (VG out of memory) or 0x52450015;
  // synchronise: the image or path follows the glyph matrix.
  int32_t DrawImage(ndk::VGImage image, float x, float y, int32_t synchronise);
  int32_t DrawNativePath(ndk::VGPath path, float x, float y, int32_t fill, int32_t stroke,
                         float strokeWidth, int32_t synchronise);
  // Adds a glyph of a VG font to the batch; its position is expressed as an
  // adjustment to where the previous glyph's advance predicted it.
  int32_t AddGlyph(ndk::VGFont font, uint32_t index, float x, float y, int32_t fill, int32_t stroke,
                   float strokeWidth, float advance);
  void FlushGlyphs();
  int32_t BatchCount() const { return batch_.count; }

 protected:
  ndk::EGLDisplay display_;
  ndk::EGLContext context_;
  ndk::EGLSurface surface_;
  TBitmap bitmap_;  // zero unless given
  ndk::VGPath path_ = 0;
  uint8_t began_ = 0;

  struct TBatch {
    int32_t count = 0;
    ndk::VGFont font = 0;
    float origin[2] = {0, 0};
    float predicted[2] = {0, 0};
    uint32_t modes = 0;
    float strokeWidth = 0;
    uint32_t indices[KBatchSize];
    float adjustX[KBatchSize];
    float adjustY[KBatchSize];
  } batch_;

  struct TSaved {
    int32_t cap = 0, join = 0, imageMode = 0;
    float lineWidth = 0;
    float glyphOrigin[2] = {0, 0};
    ndk::EGLDisplay display = nullptr;
    ndk::EGLContext context = nullptr;
    ndk::EGLSurface read = nullptr;
    ndk::EGLSurface draw = nullptr;
    uint8_t restore = 0;
  } saved_;

  // Makes the context current when another is.
  void MakeCurrent();
};

// A context with an EGL context of its own, drawing into a 32-bit colour
// bitmap (format 63) set with SetTarget, through a pixmap surface. The
// pixmap is described as premultiplied ARGB words (type 9216) with the
// bitmap's own stride, so the pixels that OpenVG draws are in that layout,
// not in the bitmap record's big-endian one. Targets of other formats are
// not drawn into.
class CZavOpenVGGraphicsContext : public COpenVGGraphicsContext {
 public:
  // 0x52450014 when no configuration fits, 0x52450015 when the EGL
  // context cannot be made, 1 out of memory.
  static CZavOpenVGGraphicsContext* New(int32_t* err, CRenderingEngine* engine);
  ~CZavOpenVGGraphicsContext() override;
  int32_t Flush() override;
  TBitmap* Target() override;

 private:
  CZavOpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display, ndk::EGLContext context,
                            ndk::EGLConfig config);
  void ReleaseSurface();
  ndk::EGLConfig config_;
  ndk::BitMap pixmap_{};
};

// A context over a bitmap of its own (formats 0 and 47 through a pixmap
// surface; formats 7 and 63 answer 4 and other formats 4 too).
class CBitmapOpenVGGraphicsContext : public COpenVGGraphicsContext {
 public:
  static CBitmapOpenVGGraphicsContext* New(int32_t* err, CRenderingEngine* engine, int32_t format,
                                           int32_t width, int32_t height);
  ~CBitmapOpenVGGraphicsContext() override;
  TBitmap* Target() override { return owned_; }

 private:
  CBitmapOpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display, ndk::EGLContext context,
                               ndk::EGLSurface surface, TBitmap* bitmap);
  TBitmap* owned_;
  ndk::BitMap pixmap_{};
};

// The segments of a path appended to a VG path (float coordinates scaled).
class COpenVGPathCreator : public VornBase::Root, public MDecompose {
 public:
  COpenVGPathCreator(ndk::VGPath path, float scaleX, float scaleY)
      : path_(path), scaleX_(scaleX), scaleY_(scaleY) {}
  int32_t MoveTo(const VornBase::TPoint& p) override;
  int32_t LineTo(const VornBase::TPoint& p) override;
  int32_t ConicTo(const VornBase::TPoint& control, const VornBase::TPoint& end) override;
  int32_t CubicTo(const VornBase::TPoint& control1, const VornBase::TPoint& control2,
                  const VornBase::TPoint& end) override;

 private:
  int32_t Append(int32_t command, const VornBase::TPoint* points, int32_t count);
  ndk::VGPath path_;
  float scaleX_, scaleY_;
};

// A VG image of a glyph bitmap (1-bit and 8-bit coverage as alpha images,
// everything else as 32-bit colour); 0x52450015 and no image on a VG error.
ndk::VGImage MakeVGImage(int32_t* err, CRenderingEngine* engine, const TBitmap& bitmap);

}  // namespace VornRender
