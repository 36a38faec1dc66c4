// Native OpenVG glyphs of FreeType faces: paths and images made while the
// engine's EGL context is current, registered in the VG font of their font
// instance, drawn into OpenVG contexts (batched once registered), and the
// sub-pixel form of grey coverage.
#include <cstring>

#include "nativedk/runtime.h"
#include "vornfreetype/freetype.h"
#include "vornrender/effectregistry.h"
#include "vornrender/errors.h"
#include "vornrender/openvggraphicscontext.h"
#include "vornrender/outlinetools.h"

namespace VornRender {

namespace rt = ndk::rt;

namespace {

// Turns glyph outlines and bitmaps into OpenVG paths and images, which a glyph holds by handle
// until NativeGlyphInfo registers them in the VG font of its font instance. From then on the glyph
// keeps the font handle in place of its own object, and Draw queues it by character code through
// AddGlyph instead of drawing the path or image directly. Handles are created, registered and
// destroyed under a TEGLContextSwitch, so the engine's context is current for those calls, while
// Draw goes to the target it is given without switching. CoverageToSubpixel stands apart and works
// on memory bitmaps alone.
constexpr ndk::VGint KPathFormatStandard = 0;
constexpr ndk::VGPathDatatype KPathDatatypeF = ndk::VGPathDatatype(3);
constexpr ndk::VGbitfield KPathCapabilityAppendTo = 1 << 1;
constexpr ndk::EGLint KEglDraw = 0x3059;
constexpr ndk::EGLint KEglRead = 0x305A;

// The rendering word of the font instance a glyph was made for (the
// typeface's current one when the glyph has no instance).
uint32_t InstanceRendering(const CGlyph& glyph) {
  // The second key word is the address of the instance in 32 bits, and zero selects the fallback
  // below. The cast through uint32_t widens it without sign extension.
  if (const auto* instance = reinterpret_cast<const TFontInstance*>(uintptr_t(uint32_t(glyph.iKey[1]))))
    return uint32_t(instance->iSpec.iWords[0]);
  return glyph.iTypeface ? glyph.iTypeface->iCurrent.words[0] : 0;
}

CRenderingEngine* EngineOf(const CGlyph& glyph) {
  return glyph.iTypeface ? static_cast<CFreeTypeTypeface*>(glyph.iTypeface)->iEngine : nullptr;
}

COpenVGGraphicsContext* VGContext(MGlyphTarget* target, int32_t* err) {
  auto* context = dynamic_cast<CGraphicsContext*>(target);
  const int32_t kind = context ? context->Kind() : -1;
  // A null target, or one that is no graphics context, gets kind -1 and ends as KErrNotSupported.
  auto* vg = (kind == 3 || kind == KContextOpenVG) ? dynamic_cast<COpenVGGraphicsContext*>(context) : nullptr;
  *err = vg ? 0 : KErrNotSupported;
  return vg;
}

// The advance is 16.16 fixed point, so 0x98000 becomes 9.5 pixels.
float Advance(const CGlyph& glyph) { return float(glyph.iMetrics.advance) / 65536.0f; }

}  // namespace

// ---- the EGL context ----

TEGLContextSwitch::TEGLContextSwitch(const CRenderingEngine* engine) {
  // With no engine, no engine context, or that context already current, nothing is switched and
  // nothing needs restoring, so nested switches cost one query.
  const TEGLRecord* e = engine ? engine->EGLRecord() : nullptr;
  if (!e || !e->context) return;
  const ndk::EGLContext current = rt::eglGetCurrentContext();
  if (current == static_cast<ndk::EGLContext>(e->context)) return;
  // Both surfaces are saved with the context, because eglMakeCurrent binds all of them together.
  // If nothing was current, restore_ is not set here and the engine's context stays current
  // afterwards.
  if (current) {
    display_ = rt::eglGetCurrentDisplay();
    draw_ = rt::eglGetCurrentSurface(KEglDraw);
    read_ = rt::eglGetCurrentSurface(KEglRead);
    context_ = current;
    restore_ = true;
  }
  rt::eglMakeCurrent(static_cast<ndk::EGLDisplay>(e->display), static_cast<ndk::EGLSurface>(e->drawSurface),
                     static_cast<ndk::EGLSurface>(e->readSurface), static_cast<ndk::EGLContext>(e->context));
}

TEGLContextSwitch::~TEGLContextSwitch() {
  if (restore_) rt::eglMakeCurrent(display_, draw_, read_, context_);
}

// ---- paths and images ----

ndk::VGPath NewGlyphPath(int32_t* err, const COutline& outline) {
  *err = 0;
  // Appending is the one capability requested: the path is filled once below and not read back or
  // modified later.
  const ndk::VGPath path =
      rt::vgCreatePath(KPathFormatStandard, KPathDatatypeF, 1.0f, 0.0f, 0, 0, KPathCapabilityAppendTo);
  if (!path) {
    // Reading the error also clears it, so that a later vgGetError does not report this failure as
    // its own.
    rt::vgGetError();
    *err = KErrOpenVG;
    return 0;
  }
  // Outline coordinates are 26.6 fixed point; the scale of 1/64 makes 640 units 10 pixels.
  COpenVGPathCreator creator(path, 1.0f / 64, 1.0f / 64);
  const int32_t e = DecomposePath(outline, creator, 1, nullptr);
  // An error from the decomposition takes precedence over KErrOpenVG, and in both cases the partly
  // filled path is destroyed.
  if (e || rt::vgGetError() != 0) {
    rt::vgDestroyPath(path);
    *err = e ? e : KErrOpenVG;
    return 0;
  }
  return path;
}

TBitmap* CoverageToSubpixel(int32_t* err, const uint8_t* coverage, int32_t width, int32_t height,
                            int32_t pitch) {
  // Three blank samples go on each side, and the sum is rounded up to whole pixels of three
  // samples: a width of 10 gives 16, rounded to 18.
  const int32_t samples = (width + 6 + 2) / 3 * 3;
  TBitmap* b = NewBitmap(err, KFormat1Bit, samples, height);
  if (!b) return nullptr;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (coverage[size_t(y) * size_t(pitch) + size_t(x)] >= 128) {
        // The shift by 3 skips the left margin, and the leftmost sample is the top bit of its
        // byte: x = 7 gives s = 10, bit 0x20 of byte 1. Only set bits are written, so this counts
        // on NewBitmap returning cleared data.
        const int32_t s = x + 3;
        b->data[size_t(y) * size_t(b->stride) + size_t(s >> 3)] |= uint8_t(0x80u >> (s & 7));
      }
  b->ToSubpixel();
  return b;
}

// ---- instance data and registration ----

CFreeTypeInstanceData::~CFreeTypeInstanceData() {
  if (!iFont) return;
  // The font belongs to the engine's context, which must be current while it is destroyed.
  // Registered glyphs hold a plain copy of this handle, not a share in it.
  TEGLContextSwitch current(iEngine);
  rt::vgDestroyFont(iFont);
}

// Returns the instance data to keep using. Other glyph kinds and a null glyph get data back
// unchanged; the first native glyph, arriving with null data, has the font created. On failure the
// glyph keeps its own path or image and can still be drawn directly.
CFontInstanceData* CFreeTypeTypeface::NativeGlyphInfo(int32_t* err, CFontInstanceData* data, CGlyph* glyph) {
  *err = 0;
  const int32_t type = glyph ? glyph->NativeType() : 0;
  if (type != KNativeVGPathGlyph && type != KNativeVGImageGlyph) return data;
  TEGLContextSwitch current(iEngine);
  auto* shared = static_cast<CFreeTypeInstanceData*>(data);
  if (!shared) {
    const ndk::VGFont font = rt::vgCreateFont(0);
    if (!font || rt::vgGetError() != 0) {
      if (font) rt::vgDestroyFont(font);
      *err = KErrOpenVG;
      return nullptr;
    }
    shared = new CFreeTypeInstanceData(iEngine, font);
    if (!shared) {
      rt::vgDestroyFont(font);
      *err = KErrNoMemory;
      return nullptr;
    }
  }
  // Draw and the destructors look the glyph up by this same key word, so it must not change after
  // registration.
  const ndk::VGuint code = ndk::VGuint(glyph->iKey[0]);
  const ndk::VGfloat escapement[2] = {Advance(*glyph), 0};
  if (type == KNativeVGPathGlyph) {
    auto* g = static_cast<COpenVGPathGlyph*>(glyph);
    if (g->iPath) {
      const ndk::VGfloat origin[2] = {0, 0};
      const ndk::VGboolean hinted = (iLoadFlags & FT_LOAD_NO_HINTING) ? 0 : 1;
      rt::vgSetGlyphToPath(shared->iFont, code, g->iPath, hinted, origin, escapement);
      if (rt::vgGetError() != 0) {
        *err = KErrOpenVG;
      } else {
        // The font keeps its own reference to the path, so the handle can go. A set iFont with a
        // zero iPath is what marks a glyph as registered.
        rt::vgDestroyPath(g->iPath);
        g->iPath = 0;
        g->iFont = shared->iFont;
      }
    }
  } else {
    auto* g = static_cast<COpenVGImageGlyph*>(glyph);
    if (g->iImage) {
      const ndk::VGfloat origin[2] = {ndk::VGfloat(g->iMetrics.xOffset), ndk::VGfloat(-g->iMetrics.yOffset)};
      rt::vgSetGlyphToImage(shared->iFont, code, g->iImage, origin, escapement);
      if (rt::vgGetError() != 0) {
        *err = KErrOpenVG;
      } else {
        rt::vgDestroyImage(g->iImage);
        g->iImage = 0;
        g->iFont = shared->iFont;
      }
    }
  }
  // Only a font made in this call is dropped. Data passed in survives a failure and is returned
  // with the error set, since other glyphs may be registered in it.
  if (*err && shared != data) {
    delete shared;
    return nullptr;
  }
  return shared;
}

// ---- the glyphs ----

COpenVGPathGlyph* COpenVGPathGlyph::New(int32_t* err, CFreeTypeTypeface* t, uint32_t index,
                                        const COutline& outline) {
  TEGLContextSwitch current(t->iEngine);
  const ndk::VGPath path = NewGlyphPath(err, outline);
  if (!path) return nullptr;
  // Outlined drawing strokes with a 32nd of the pixel size.
  COpenVGPathGlyph* g = new COpenVGPathGlyph(t, index, path, float(t->iVerticalPixelSize) / 65536.0f / 32.0f);
  if (!g) {
    rt::vgDestroyPath(path);
    *err = KErrNoMemory;
  }
  return g;
}

// Takes over the bitmap: it is deleted if the glyph cannot be allocated, and otherwise once its
// pixels are in the VG image.
COpenVGImageGlyph* COpenVGImageGlyph::New(int32_t* err, CFreeTypeTypeface* t, TBitmap* bitmap, uint32_t index,
                                          int32_t code, const TGlyphMetrics& metrics, uint32_t* applied) {
  *err = 0;
  COpenVGImageGlyph* g = new COpenVGImageGlyph(t, bitmap, index);
  if (!g) {
    DeleteBitmap(bitmap);
    *err = KErrNoMemory;
    return nullptr;
  }
  g->iMetrics = metrics;
  g->iKey[0] = code;
  CRenderingEngine* engine = t->iEngine;
  const uint32_t rendering = t->iCurrent.words[0];
  // Effects work on pixels in memory, so they run before the image is made. Bits already applied
  // are left out: rendering 0x1A00 with 0x0200 applied leaves 0x1800.
  if (engine && engine->EffectRegistry() && g->iBitmap && (rendering & ~*applied)) {
    uint32_t done = 0;
    *err = engine->EffectRegistry()->Apply(engine, t->iVerticalPixelSize, g, rendering & ~*applied, &done);
    if (*err) {
      delete g;
      return nullptr;
    }
    *applied |= done;
  }
  if (g->iBitmap) {
    TEGLContextSwitch current(engine);
    g->iImage = MakeVGImage(err, engine, *g->iBitmap);
    if (!g->iImage) {
      delete g;
      return nullptr;
    }
    DeleteBitmap(g->iBitmap);
    g->iBitmap = nullptr;
  }
  return g;
}

COpenVGPathGlyph::~COpenVGPathGlyph() {
  if (!iFont && !iPath) return;
  TEGLContextSwitch current(EngineOf(*this));
  // The font outlives the glyph, so its entry is cleared to release the path held there and free
  // the code.
  if (iFont) rt::vgClearGlyph(iFont, ndk::VGuint(iKey[0]));
  if (iPath) rt::vgDestroyPath(iPath);
}

int32_t COpenVGPathGlyph::Draw(MGlyphTarget* target, int32_t x, int32_t y) {
  if (!iPath && !iFont) return 0;
  int32_t err;
  COpenVGGraphicsContext* vg = VGContext(target, &err);
  if (!vg) return err;
  // Within these bits 0x100 strokes only, 0x300 strokes and fills, and other values fill only.
  const uint32_t effect = InstanceRendering(*this) & 0x7F00;
  const int32_t stroke = effect == 0x100 || effect == 0x300;
  const int32_t fill = effect != 0x100;
  const float width = stroke ? iStrokeWidth : 0.0f;
  if (iFont) return vg->AddGlyph(iFont, ndk::VGuint(iKey[0]), float(x), float(y), fill, stroke, width, Advance(*this));
  return vg->DrawNativePath(iPath, float(x), float(y), fill, stroke, width, 1);
}

int32_t COpenVGPathGlyph::ScaledKerningTo(const CGlyph* next) { return FreeTypeKerning(iTypeface, iIndex, next); }

COpenVGImageGlyph::~COpenVGImageGlyph() {
  if (!iFont && !iImage) return;
  TEGLContextSwitch current(EngineOf(*this));
  if (iFont) rt::vgClearGlyph(iFont, ndk::VGuint(iKey[0]));
  if (iImage) rt::vgDestroyImage(iImage);
}

int32_t COpenVGImageGlyph::Draw(MGlyphTarget* target, int32_t x, int32_t y) {
  // A glyph created without a bitmap has neither handle, and drawing it succeeds without output.
  if (!iImage && !iFont) return 0;
  int32_t err;
  COpenVGGraphicsContext* vg = VGContext(target, &err);
  if (!vg) return err;
  // Fill is fixed and there is no stroke, because effects went into the pixels before the image
  // was made.
  if (iFont) return vg->AddGlyph(iFont, ndk::VGuint(iKey[0]), float(x), float(y), 1, 0, 0.0f, Advance(*this));
  return vg->DrawImage(iImage, float(x + iMetrics.xOffset), float(y + iMetrics.yOffset), 1);
}

int32_t COpenVGImageGlyph::ScaledKerningTo(const CGlyph* next) { return FreeTypeKerning(iTypeface, iIndex, next); }

}  // namespace VornRender
