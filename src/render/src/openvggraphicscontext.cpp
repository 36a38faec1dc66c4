// The OpenVG graphics contexts over the root task's EGL and OpenVG.
#include "vornrender/openvggraphicscontext.h"

#include <cmath>
#include <cstring>

#include "openvgcalls.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/outlinetools.h"

namespace VornRender {

namespace rt = ndk::rt;
using namespace Vg;

namespace {

// The four path commands, then each byte value with its bits reversed
// (OpenVG's 1-bit images hold the leftmost pixel in the lowest bit).
struct TVgTables {
  // The order is fixed by the numbers the path creator hands to Append: 0 move, 1 line, 2 conic, 3
  // cubic.
  VGubyte commands[4];
  // Indexed by a whole byte, so a row of eight pixels is turned round with one lookup.
  uint8_t reversed[256];
};
// Evaluated at compile time, since the result initialises a constexpr constant; nothing is built
// at run time.
constexpr TVgTables MakeTables() {
  TVgTables t{{KMoveToAbs, KLineToAbs, KQuadToAbs, KCubicToAbs}, {}};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    // Bit b lands on bit 7 - b. For i = 0x06, bits 1 and 2 give 0x40 and 0x20, so the entry is
    // 0x60.
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t.reversed[i] = uint8_t(r);
  }
  return t;
}
constexpr TVgTables KTables = MakeTables();

// The pending VG error as a rendering error: out of memory 1, any other
// 0x52450015.
int32_t VgError() {
  // Reading the error also clears it in OpenVG, so the value has to be kept here and one call
  // answers for the VG calls since the last reading.
  const VGint e = VGint(rt::vgGetError());
  if (e == KNoError) return 0;
  return e == KOutOfMemoryError ? KErrNoMemory : KErrOpenVG;
}

// NaN and infinity fail the first test, zero and negative widths the second; callers use this to
// decide whether a stroke width may be set at all.
bool PositiveFinite(float v) { return std::isfinite(v) && v > 0; }

// Selects a matrix for a scope; synchronised, the matrix takes the glyph
// matrix's value for the scope, so that images and paths are placed like
// glyphs.
class TMatrixSaver {
 public:
  // Reading and loading a matrix act on whichever matrix the mode selects, so each step here
  // depends on the mode set just before it. Without synchronise the matrix itself is neither saved
  // nor changed, and a caller that translates it must translate it back.
  TMatrixSaver(VGint mode, bool synchronise) : synchronise_(synchronise) {
    savedMode_ = rt::vgGeti(KMatrixMode);
    changed_ = savedMode_ != mode;
    if (changed_) rt::vgSeti(KMatrixMode, mode);
    if (synchronise_) {
      // Taken while the requested mode is selected, so this is the matrix that the destructor has
      // to put back.
      rt::vgGetMatrix(saved_);
      VGfloat glyph[9];
      rt::vgSeti(KMatrixMode, KMatrixGlyphUserToSurface);
      rt::vgGetMatrix(glyph);
      // Back to the requested matrix, or the load below would write the glyph matrix onto itself.
      rt::vgSeti(KMatrixMode, mode);
      rt::vgLoadMatrix(glyph);
    }
  }
  // The matrix goes back first, while its mode is still selected; only then is the earlier mode
  // restored. The other way round the saved values would land in a different matrix.
  ~TMatrixSaver() {
    if (synchronise_) rt::vgLoadMatrix(saved_);
    if (changed_ || synchronise_) rt::vgSeti(KMatrixMode, savedMode_);
  }
  // A copy would restore the same state a second time when it ends.
  TMatrixSaver(const TMatrixSaver&) = delete;
  TMatrixSaver& operator=(const TMatrixSaver&) = delete;

 private:
  VGint savedMode_;
  bool changed_;
  // Filled only when synchronise_ is set, and read only then.
  VGfloat saved_[9];
  bool synchronise_;
};

// Holds the stroke parameters of a scope at a round pen of some width.
class TStrokeSaver {
 public:
  // When inactive, the stroke parameters stay as the context has them and the destructor leaves
  // them alone too. Caps and joins are made round together with the width.
  TStrokeSaver(bool active, float width) : active_(active) {
    if (!active_) return;
    width_ = rt::vgGetf(KStrokeLineWidth);
    cap_ = rt::vgGeti(KStrokeCapStyle);
    join_ = rt::vgGeti(KStrokeJoinStyle);
    rt::vgSetf(KStrokeLineWidth, width);
    rt::vgSeti(KStrokeCapStyle, KCapRound);
    rt::vgSeti(KStrokeJoinStyle, KJoinRound);
  }
  // Runs when the drawing method returns, on error paths as well, so a failed draw leaves the
  // stroke state as it was found.
  ~TStrokeSaver() {
    if (!active_) return;
    rt::vgSetf(KStrokeLineWidth, width_);
    rt::vgSeti(KStrokeCapStyle, cap_);
    rt::vgSeti(KStrokeJoinStyle, join_);
  }
  TStrokeSaver(const TStrokeSaver&) = delete;
  TStrokeSaver& operator=(const TStrokeSaver&) = delete;

 private:
  bool active_;
  float width_ = 0;
  VGint cap_ = 0, join_ = 0;
};

// Inverts the first byte (the transparency) of every 32-bit pixel.
void InvertTransparency(uint8_t* data, int32_t width, int32_t height, int32_t stride) {
  // Rows are found through the stride and four bytes are stepped per pixel, so padding at the end
  // of a row is left untouched. A transparency of 0 (opaque) becomes an alpha of 255.
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = data + size_t(y) * size_t(stride);
    for (int32_t x = 0; x < width; ++x, p += 4) *p = uint8_t(~*p);
  }
}

}  // namespace

// ---- path creator ----

int32_t COpenVGPathCreator::Append(int32_t command, const VornBase::TPoint* p, int32_t count) {
  // Six floats hold the three points of a cubic, the longest command. The count must fit the
  // command, because OpenVG takes as many coordinates as the command implies. With a scale of 1/64
  // the point (128, 96) is appended as (2.0, 1.5).
  VGfloat coords[6];
  for (int32_t i = 0; i < count; ++i) {
    coords[2 * i] = VGfloat(p[i].iX) * scaleX_;
    coords[2 * i + 1] = VGfloat(p[i].iY) * scaleY_;
  }
  // Appending reports nothing itself; a failure stays pending in OpenVG and is picked up by
  // VgError after the path is drawn.
  rt::vgAppendPathData(path_, 1, &KTables.commands[command], coords);
  return 0;
}

int32_t COpenVGPathCreator::MoveTo(const VornBase::TPoint& p) { return Append(0, &p, 1); }
int32_t COpenVGPathCreator::LineTo(const VornBase::TPoint& p) { return Append(1, &p, 1); }
// The control point goes before the end point, the order in which OpenVG reads a quadratic
// segment.
int32_t COpenVGPathCreator::ConicTo(const VornBase::TPoint& c, const VornBase::TPoint& e) {
  const VornBase::TPoint p[2] = {c, e};
  return Append(2, p, 2);
}
int32_t COpenVGPathCreator::CubicTo(const VornBase::TPoint& c1, const VornBase::TPoint& c2,
                                    const VornBase::TPoint& e) {
  const VornBase::TPoint p[3] = {c1, c2, e};
  return Append(3, p, 3);
}

// ---- images ----

VGImage MakeVGImage(int32_t* err, CRenderingEngine* engine, const TBitmap& b) {
  *err = 0;
  // A bitmap without pixels, data or a positive stride is answered as an error here, while
  // DrawBitmap lets an empty one pass as success before it calls.
  const int32_t w = b.width, h = b.height;
  if (w <= 0 || h <= 0 || !b.data || b.stride <= 0) {
    *err = KErrOpenVG;
    return 0;
  }
  const uint8_t* data = b.data;
  int32_t stride = b.stride;
  VGint format;
  uint8_t* copy = nullptr;
  TBitmap* temporary = nullptr;
  // These two layouts need their bytes changed, which is done in a private copy so that the
  // caller's pixels stay as they are.
  if (b.format == KFormat1Bit || b.format == KFormat32Bit) {
    // Formed in 64 bits, since a stride of 65536 and a height of 65536 would give 0 in 32 bits and
    // pass the limit test.
    const uint64_t bytes = uint64_t(uint32_t(stride)) * uint32_t(h);
    if (bytes > VornBase::KMaxAllocBytes || (copy = static_cast<uint8_t*>(VornBase::Alloc(uint32_t(bytes)))) == nullptr) {
      *err = KErrNoMemory;
      return 0;
    }
    if (b.format == KFormat1Bit) {
      // Whole rows are converted, padding included, so the copy keeps the stride of the source.
      for (uint32_t i = 0; i < uint32_t(bytes); ++i) copy[i] = KTables.reversed[b.data[i]];
      format = KA1;
    } else {
      std::memcpy(copy, b.data, size_t(bytes));
      // The bitmap stores transparency where the OpenVG format wants alpha; the two are
      // complements of each other.
      InvertTransparency(copy, w, h, stride);
      format = KsBGRA8888;
    }
    data = copy;
  } else if (b.format == KFormat8Bit) {
    // One byte of coverage per pixel is already what OpenVG expects, so the caller's data is
    // uploaded without a copy.
    format = KA8;
  } else {
    // Any other layout is drawn in opaque black into a 32-bit bitmap.
    temporary = TBitmap::New(err, KFormat32Bit, w, h);
    if (!temporary) return 0;
    CBitmapGraphicsContext drawer(engine, temporary);
    drawer.DrawBitmap(b, 0, 0);
    // The drawing above leaves transparency in the first byte like any 32-bit bitmap here, so it
    // has to be turned into alpha after the drawing and before the upload.
    InvertTransparency(temporary->data, w, h, temporary->stride);
    data = temporary->data;
    stride = temporary->stride;
    format = KsBGRA8888;
  }
  VGImage image = rt::vgCreateImage(format, w, h, KImageQualityBetter);
  // OpenVG takes the pixels over during this call, which is why the copy and the temporary bitmap
  // can be released below.
  if (image) rt::vgImageSubData(image, data, stride, format, 0, 0, w, h);
  // An image whose upload failed is destroyed as well, so the caller gets either a filled image or
  // 0 with an error.
  if (rt::vgGetError() != KNoError || !image) {
    if (image) rt::vgDestroyImage(image);
    image = 0;
    *err = KErrOpenVG;
  }
  // At most one of the two buffers was made: the byte copy for 1-bit and 32-bit bitmaps, the
  // temporary for the layouts drawn first.
  VornBase::Free(copy);
  TBitmap::DeleteRecord(temporary);
  return image;
}

// ---- the context over an owner's EGL objects ----

COpenVGGraphicsContext::COpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display,
                                               ndk::EGLContext context, ndk::EGLSurface surface,
                                               const TBitmap* bitmap)
    : CGraphicsContext(engine), display_(display), context_(context), surface_(surface) {
  // The record is copied, so the caller's record need not outlive the constructor.
  if (bitmap) bitmap_ = *bitmap;
  batch_.count = 0;
  // Nothing counts as changed yet, so a first Flush keeps the EGL context given here unless a
  // target is set in between.
  dirty_ = 0;
}

// Only the path is this class's own; display, context and surface belong to whoever passed them
// in. Derived destructors that destroy the path themselves zero path_, so it does not go twice.
COpenVGGraphicsContext::~COpenVGGraphicsContext() {
  if (path_) rt::vgDestroyPath(path_);
}

COpenVGGraphicsContext* COpenVGGraphicsContext::New(int32_t* err, CRenderingEngine* engine,
                                                    ndk::EGLDisplay display, ndk::EGLContext context,
                                                    ndk::EGLSurface surface, const TBitmap* bitmap) {
  COpenVGGraphicsContext* c = new COpenVGGraphicsContext(engine, display, context, surface, bitmap);
  *err = c ? 0 : KErrNoMemory;
  return c;
}

// Contexts and surfaces belong to one display, so the old ones are dropped with it. SetContext has
// to follow before drawing.
void COpenVGGraphicsContext::SetDisplay(ndk::EGLDisplay display) {
  display_ = display;
  context_ = nullptr;
  surface_ = nullptr;
}

// The new context is bound at once, not at the next Flush.
void COpenVGGraphicsContext::SetContext(ndk::EGLContext context) {
  context_ = context;
  MakeCurrent();
}

void COpenVGGraphicsContext::MakeCurrent() {
  // Only the context is compared, not the surface. Whoever replaces surface_ under the same
  // context must call eglMakeCurrent directly, as the pixmap context does in its Flush.
  if (rt::eglGetCurrentContext() != context_) rt::eglMakeCurrent(display_, surface_, surface_, context_);
}

int32_t COpenVGGraphicsContext::Flush() {
  // A target given to this kind of context names its EGL context.
  if ((dirty_ & KDirtyTarget) && state_.target) context_ = reinterpret_cast<ndk::EGLContext>(state_.target);
  // Comes after the target has been looked at, because that can replace context_.
  MakeCurrent();
  // The remaining bits call for no work in this class and are cleared along with the target bit.
  dirty_ = 0;
  return 0;
}

// Pairs with EndDraw and does not nest: a second call before EndDraw is refused and changes
// nothing. What was current before is remembered, so that another user of EGL on this thread gets
// its context back.
int32_t COpenVGGraphicsContext::BeginDraw() {
  if (began_) return KErrBadArgument;
  const ndk::EGLContext current = rt::eglGetCurrentContext();
  saved_.context = current;
  // Stays 0 when this context is already current or none is; EndDraw then leaves the binding as it
  // is.
  saved_.restore = 0;
  if (current != context_) {
    if (current) {
      saved_.restore = 1;
      saved_.read = rt::eglGetCurrentSurface(KEglRead);
      saved_.draw = rt::eglGetCurrentSurface(KEglDraw);
      saved_.display = rt::eglGetCurrentDisplay();
    }
    // Drawing would go to whatever else is current: refuse instead.
    if (!rt::eglMakeCurrent(display_, surface_, surface_, context_)) {
      // began_ is still 0 here, so after this failure EndDraw refuses too and there is nothing to
      // undo.
      saved_.restore = 0;
      return KErrOpenVG;
    }
  }
  // Set only once the context is current, because the values read below belong to the current
  // context.
  began_ = 1;
  saved_.cap = rt::vgGeti(KStrokeCapStyle);
  saved_.join = rt::vgGeti(KStrokeJoinStyle);
  saved_.imageMode = rt::vgGeti(KImageMode);
  saved_.lineWidth = rt::vgGetf(KStrokeLineWidth);
  // Drawing glyphs moves the glyph origin, and FlushGlyphs sets it for each batch, so the owner's
  // value must be kept.
  rt::vgGetfv(KGlyphOrigin, 2, saved_.glyphOrigin);
  rt::vgSeti(KStrokeCapStyle, KCapRound);
  rt::vgSeti(KStrokeJoinStyle, KJoinRound);
  rt::vgSeti(KImageMode, KDrawImageStencil);
  // Each drawing session starts with an empty batch; glyphs added but not flushed before it are
  // dropped.
  batch_.count = 0;
  return 0;
}

int32_t COpenVGGraphicsContext::EndDraw() {
  if (!began_) return KErrBadArgument;
  began_ = 0;
  // Must come before the restoring below: the last batch is drawn with the round pen, and in this
  // context.
  FlushGlyphs();
  rt::vgSeti(KStrokeCapStyle, saved_.cap);
  rt::vgSeti(KStrokeJoinStyle, saved_.join);
  rt::vgSeti(KImageMode, saved_.imageMode);
  rt::vgSetf(KStrokeLineWidth, saved_.lineWidth);
  rt::vgSetfv(KGlyphOrigin, 2, saved_.glyphOrigin);
  if (saved_.restore) {
    // Last, because the VG values above have to go back into this context and not into the one
    // being restored.
    rt::eglMakeCurrent(saved_.display, saved_.draw, saved_.read, saved_.context);
    saved_.restore = 0;
  }
  return 0;
}

int32_t COpenVGGraphicsContext::DrawBitmap(const TBitmap& bitmap, int32_t x, int32_t y) {
  // An empty bitmap has nothing to show and counts as drawn; MakeVGImage would answer it with an
  // error.
  if (bitmap.width <= 0 || bitmap.height <= 0) return 0;
  int32_t err;
  const VGImage image = MakeVGImage(&err, engine_, bitmap);
  if (!image) return err;
  // Between BeginDraw and EndDraw the image is placed by the glyph matrix, outside of them by the
  // image matrix as it stands.
  err = DrawImage(image, float(x), float(y), began_);
  rt::vgDestroyImage(image);
  return err;
}

int32_t COpenVGGraphicsContext::DrawImage(ndk::VGImage image, float x, float y, int32_t synchronise) {
  TMatrixSaver matrix(KMatrixImageUserToSurface, synchronise != 0);
  Flush();
  const VGint savedMode = rt::vgGeti(KImageMode);
  const VGint format = rt::vgGetParameteri(image, KImageFormat);
  // These three formats carry coverage without colour.
  const bool alpha = format == KA8 || format == KA1 || format == KA4;
  // Alpha images paint with the current fill paint.
  rt::vgSeti(KImageMode, alpha ? KDrawImageStencil : KDrawImageNormal);
  // The position is multiplied into the selected matrix, so x and y are in the user units of that
  // matrix and are scaled or rotated with it.
  rt::vgTranslate(x, y);
  rt::vgDrawImage(image);
  // Undone by hand, because the matrix saver restores the matrix only when synchronised.
  rt::vgTranslate(-x, -y);
  // Read before the image mode is restored, so the result covers the drawing and not the clean-up.
  const int32_t err = VgError();
  rt::vgSeti(KImageMode, savedMode);
  return err;
}

int32_t COpenVGGraphicsContext::DrawOutline(const MPath& path, int32_t precision, int32_t fill,
                                            int32_t stroke, const VornBase::TPoint* offset) {
  if (!fill && !stroke) return 0;
  // Precision is the number of fraction bits in the path's coordinates, and 0 to 16 is taken.
  if (precision > 16) return KErrNotSupported;
  if (precision < 0) return KErrBadArgument;
  Flush();
  // The pen width is 16.16 fixed point: 0x18000 is a pen of 1.5. A fill without stroke leaves the
  // stroke parameters alone.
  TStrokeSaver strokeState(stroke != 0, float(penWidth_) / 65536.0f);
  // The path of the previous call is kept until the next one or the destructor, so one path at a
  // time is alive per context.
  if (path_) rt::vgDestroyPath(path_);
  // Appending is the only capability asked for, as the path is built once, drawn and later thrown
  // away.
  path_ = rt::vgCreatePath(KPathFormatStandard, KPathDatatypeF, 1.0f, 0.0f, 0, 0, KPathCapabilityAppendTo);
  if (!path_) {
    // Left unread, this error would be reported by the next VgError for a drawing that succeeded.
    rt::vgGetError();  // the failure is answered here
    return KErrOpenVG;
  }
  // For precision 6 the scale is 1/64, so a coordinate of 96 becomes 1.5.
  const float scale = 1.0f / float(1 << precision);
  COpenVGPathCreator creator(path_, scale, scale);
  int32_t err = DecomposePath(path, creator, fill, offset);
  if (!err) {
    VGbitfield modes = 0;
    // The top byte of a colour is its transparency; at 0xFF the fill or stroke would leave no mark
    // and is skipped. Filling goes by the foreground colour, stroking by the background colour.
    if (fill && (state_.foregroundColor >> 24) != 0xFF) modes |= KFillPath;
    if (stroke && (state_.backgroundColor >> 24) != 0xFF) modes |= KStrokePath;
    if (modes) rt::vgDrawPath(path_, modes);
    // Asked even when nothing was drawn, so that an error from building the path is still reported
    // and does not linger.
    err = VgError();
  }
  return err;
}

int32_t COpenVGGraphicsContext::DrawNativePath(ndk::VGPath path, float x, float y, int32_t fill,
                                               int32_t stroke, float strokeWidth, int32_t synchronise) {
  if (!fill && !stroke) return 0;
  Flush();
  TMatrixSaver matrix(KMatrixPathUserToSurface, synchronise != 0);
  // A stroke width that is zero, negative or not finite is not set; the stroke then uses the
  // width, caps and joins already in the context.
  TStrokeSaver strokeState(stroke && PositiveFinite(strokeWidth), strokeWidth);
  rt::vgTranslate(x, y);
  // The caller's path stays the caller's: it is drawn but neither kept nor destroyed.
  rt::vgDrawPath(path, (fill ? KFillPath : 0) | (stroke ? KStrokePath : 0));
  rt::vgTranslate(-x, -y);
  return VgError();
}

// Gathers glyphs into runs for one vgDrawGlyphs call. The advance must be the one the font holds
// for the glyph, since OpenVG moves by that value itself and only the difference is stored.
// Nothing is drawn until the batch changes, fills up or is flushed.
int32_t COpenVGGraphicsContext::AddGlyph(ndk::VGFont font, uint32_t index, float x, float y,
                                         int32_t fill, int32_t stroke, float strokeWidth,
                                         float advance) {
  if (!fill && !stroke) return 0;
  const uint32_t modes = (fill ? KFillPath : 0) | (stroke ? KStrokePath : 0);
  // A fill counts as width 0, which keeps FlushGlyphs from touching the line width.
  const float width = stroke ? strokeWidth : 0.0f;
  // A batch has one font, one set of paint modes and one stroke width, so a change in any of them
  // draws what is pending first.
  if (batch_.count > 0 && (batch_.modes != modes || batch_.font != font || (stroke && batch_.strokeWidth != width)))
    FlushGlyphs();
  if (batch_.count == 0) {
    batch_.font = font;
    batch_.origin[0] = batch_.predicted[0] = x;
    batch_.origin[1] = batch_.predicted[1] = y;
    batch_.modes = modes;
    batch_.strokeWidth = width;
  } else {
    // The previous glyph moves by how far this one is from where its
    // advance put it.
    batch_.adjustX[batch_.count - 1] = x - batch_.predicted[0];
    // A glyph at x = 10 with advance 8 predicts 18; if the next one comes at 19.5, the earlier
    // glyph gets an adjustment of 1.5.
    batch_.adjustY[batch_.count - 1] = y - batch_.predicted[1];
  }
  const int32_t i = batch_.count++;
  batch_.indices[i] = index;
  // Stays 0 unless another glyph joins the batch, as the last glyph has no follower to be placed.
  batch_.adjustX[i] = 0;
  batch_.adjustY[i] = 0;
  // The advance is horizontal only, so the next glyph is expected on the same y.
  batch_.predicted[0] = x + advance;
  batch_.predicted[1] = y;
  // A full batch goes at once, so the next glyph starts a new batch with its own origin and the
  // arrays are not overrun.
  if (batch_.count == KBatchSize) FlushGlyphs();
  return 0;
}

// Also called with nothing pending, by EndDraw for example, and then does nothing.
void COpenVGGraphicsContext::FlushGlyphs() {
  if (batch_.count <= 0) return;
  // vgDrawGlyphs starts at this origin and leaves it behind the last glyph, so it is set anew for
  // each batch.
  rt::vgSetfv(KGlyphOrigin, 2, batch_.origin);
  // The width stays set after the batch; EndDraw brings the earlier one back.
  if (PositiveFinite(batch_.strokeWidth)) rt::vgSetf(KStrokeLineWidth, batch_.strokeWidth);
  rt::vgDrawGlyphs(batch_.font, batch_.count, batch_.indices, batch_.adjustX, batch_.adjustY, batch_.modes,
                   0);
  batch_.count = 0;
}

int32_t COpenVGGraphicsContext::DrawDecoration(int32_t kind, const VornBase::TPoint& start,
                                               const VornBase::TPoint& end) {
  // For the length of the call the path matrix equals the glyph matrix, so paths drawn by the base
  // class line up with the text.
  TMatrixSaver matrix(KMatrixPathUserToSurface, true);
  return CGraphicsContext::DrawDecoration(kind, start, end);
}

// ---- a context with its own EGL context over a 32-bit bitmap ----

namespace {

// Chooses one configuration of the given channel sizes that draws into
// pixmaps; none: null.
ndk::EGLConfig ChooseConfig(ndk::EGLDisplay display, EGLint red, EGLint green, EGLint blue, EGLint alpha) {
  // EGL reads the sizes as minimums and returns the best match first, which is why one
  // configuration is enough.
  const EGLint attributes[] = {KEglRedSize,   red,   KEglGreenSize,   green,         KEglBlueSize, blue,
                               KEglAlphaSize, alpha, KEglSurfaceType, KEglPixmapBit, KEglNone};
  ndk::EGLConfig config = nullptr;
  EGLint count = 0;
  // The call can succeed with no match at all, so the count is tested as well.
  if (!rt::eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return nullptr;
  return config;
}

// The handset's default display, bound to OpenVG and initialised (taking a
// display that its owner initialised already is harmless).
ndk::EGLDisplay DefaultDisplay() {
  // Must come before contexts are created or queried, because EGL makes and reports the current
  // context for the API bound on the thread.
  rt::eglBindAPI(KEglOpenVGApi);
  ndk::EGLDisplay display = rt::eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(KEglDefaultDisplay));
  if (display) rt::eglInitialize(display, nullptr, nullptr);
  return display;
}

}  // namespace

// There is no surface at first; the configuration is kept because Flush needs it each time it
// makes a pixmap surface for a new target.
CZavOpenVGGraphicsContext::CZavOpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display,
                                                     ndk::EGLContext context, ndk::EGLConfig config)
    : COpenVGGraphicsContext(engine, display, context, nullptr, nullptr), config_(config) {}

CZavOpenVGGraphicsContext* CZavOpenVGGraphicsContext::New(int32_t* err, CRenderingEngine* engine) {
  *err = 0;
  const ndk::EGLDisplay display = DefaultDisplay();
  const ndk::EGLConfig config = ChooseConfig(display, 8, 8, 8, 8);
  if (!config) {
    *err = KErrNoEGLConfig;
    return nullptr;
  }
  const ndk::EGLContext context = rt::eglCreateContext(display, config, nullptr, nullptr);
  if (!context) {
    *err = KErrOpenVG;
    return nullptr;
  }
  CZavOpenVGGraphicsContext* c = new CZavOpenVGGraphicsContext(engine, display, context, config);
  if (!c) {
    // Until the object exists nothing else would destroy the context.
    rt::eglDestroyContext(display, context);
    *err = KErrNoMemory;
  }
  return c;
}

// Detaches the context from the target's pixels. Afterwards no context is current, so callers that
// go on drawing must bind again, as Flush does through MakeCurrent.
void CZavOpenVGGraphicsContext::ReleaseSurface() {
  if (!surface_) return;
  rt::eglMakeCurrent(display_, surface_, surface_, context_);
  // Waits until pending drawing has reached the pixels, since they belong to someone else who may
  // read or free them next.
  rt::vgFinish();
  // EGL puts off destroying a surface that is still current, so it is unbound first.
  rt::eglMakeCurrent(display_, nullptr, nullptr, nullptr);
  rt::eglDestroySurface(display_, surface_);
  surface_ = nullptr;
}

CZavOpenVGGraphicsContext::~CZavOpenVGGraphicsContext() {
  // The last path goes while this context is current.
  if (path_) {
    MakeCurrent();
    rt::vgDestroyPath(path_);
    // Zeroed so that the base destructor, which runs after the context is gone, does not destroy
    // the path again.
    path_ = 0;
  }
  ReleaseSurface();
  // A current context would only be marked for deletion. It goes last because ReleaseSurface still
  // needs it.
  if (rt::eglGetCurrentContext() == context_) rt::eglMakeCurrent(display_, nullptr, nullptr, nullptr);
  if (context_) rt::eglDestroyContext(display_, context_);
}

int32_t CZavOpenVGGraphicsContext::Flush() {
  if (dirty_ & KDirtyTarget) {
    const TBitmap* t = state_.target;
    if (!t || t->format != KFormat32Bit || !t->data) {
      // Nothing to draw into (only 32-bit colour bitmaps are taken).
      if (bitmap_.data) {
        // The surface goes while bitmap_ still describes the pixels it draws into.
        ReleaseSurface();
        bitmap_ = TBitmap();
      }
    } else if (t->data != bitmap_.data || t->width != bitmap_.width || t->height != bitmap_.height ||
               t->stride != bitmap_.stride) {
      // Reached when the data pointer, size or stride differs; an identical target keeps its
      // surface and clip.
      ReleaseSurface();
      // Noted even if no surface can be made below, so the same target is not tried again at each
      // Flush.
      bitmap_ = *t;
      // The pixmap's fields are 16 bits; its stride must hold four bytes per
      // pixel of its width, so the width is only rounded up to even when
      // the stride leaves room.
      if (t->width > 0 && t->height > 0 && t->width < 0xFFFF && t->height <= 0xFFFF && t->stride <= 0xFFFF &&
          int64_t(t->stride) >= int64_t(t->width) * 4) {
        int32_t wide = t->width;
        // Width 5 with stride 24 becomes 6, as 6 * 4 fits; with stride 20 it stays 5. The width
        // was tested to be below 0xFFFF, so the rounded value still fits 16 bits.
        if ((wide & 1) && int64_t(t->stride) >= int64_t(wide + 1) * 4) ++wide;
        pixmap_ = ndk::BitMap{};
        pixmap_.bType = KPixmapArgb8888Pre;
        pixmap_.wide = uint16_t(wide);
        pixmap_.high = uint16_t(t->height);
        pixmap_.data = t->data;
        pixmap_.stride = uint16_t(t->stride);
        // Premultiplied sRGB, as the pixmap type says (and as the screen
        // surface's pixmap is made).
        const EGLint attributes[] = {KEglVgColorspace, KEglVgColorspaceSRGB, KEglVgAlphaFormat,
                                     KEglVgAlphaFormatPre, KEglNone};
        surface_ = rt::eglCreatePixmapSurface(display_, config_, &pixmap_, attributes);
        // Bound explicitly, because MakeCurrent would do nothing if this context were already
        // current without the new surface.
        if (surface_) rt::eglMakeCurrent(display_, surface_, surface_, context_);
      }
      // A new target starts with a clip of its true size, so the column added by rounding the
      // width stays outside.
      SetClipRect(VornBase::TRect(0, 0, t->width, t->height));
    }
  }
  MakeCurrent();
  dirty_ = 0;
  return 0;
}

TBitmap* CZavOpenVGGraphicsContext::Target() {
  // The target may have been replaced since the last drawing; Flush brings bitmap_ up to date
  // before it is handed out.
  Flush();
  return bitmap_.data ? &bitmap_ : nullptr;
}

// ---- a context over a bitmap of its own ----

CBitmapOpenVGGraphicsContext::CBitmapOpenVGGraphicsContext(CRenderingEngine* engine, ndk::EGLDisplay display,
                                                           ndk::EGLContext context, ndk::EGLSurface surface,
                                                           TBitmap* bitmap)
    : COpenVGGraphicsContext(engine, display, context, surface, bitmap), owned_(bitmap) {}

CBitmapOpenVGGraphicsContext* CBitmapOpenVGGraphicsContext::New(int32_t* err, CRenderingEngine* engine,
                                                                int32_t format, int32_t width, int32_t height) {
  *err = 0;
  // The channel sizes follow the bitmap's layout: coverage formats ask for alpha alone, 565 for
  // colour alone.
  EGLint r, g, b, a;
  switch (format) {
    case KFormat1Bit: r = g = b = 0, a = 1; break;
    case KFormat8Bit: r = g = b = 0, a = 8; break;
    case KFormatRGB565: r = 5, g = 6, b = 5, a = 0; break;
    case KFormat32Bit: r = g = b = a = 8; break;
    default:
      *err = KErrNotSupported;
      return nullptr;
  }
  const ndk::EGLDisplay display = DefaultDisplay();
  const ndk::EGLConfig config = ChooseConfig(display, r, g, b, a);
  const ndk::EGLContext context = config ? rt::eglCreateContext(display, config, nullptr, nullptr) : nullptr;
  if (!context) {
    *err = KErrNoEGLConfig;
    return nullptr;
  }
  TBitmap* bitmap = TBitmap::New(err, format, width, height);
  if (!bitmap) {
    rt::eglDestroyContext(display, context);
    return nullptr;
  }
  // Only these two layouts have a pixmap type below; for the others what was made so far is
  // undone.
  if (format != KFormat1Bit && format != KFormatRGB565) {
    TBitmap::DeleteRecord(bitmap);
    rt::eglDestroyContext(display, context);
    *err = KErrNotSupported;
    return nullptr;
  }
  ndk::EGLSurface surface = nullptr;
  // The pixmap's fields hold 16 bits. A larger bitmap leaves the surface null and takes the same
  // way out as a failed creation.
  if (width <= 0xFFFF && height <= 0xFFFF && bitmap->stride <= 0xFFFF) {
    ndk::BitMap pixmap{};
    pixmap.bType = format == KFormat1Bit ? KPixmap1Bit : KPixmapRgb565;
    pixmap.wide = uint16_t(width);
    pixmap.high = uint16_t(height);
    pixmap.data = bitmap->data;
    pixmap.stride = uint16_t(bitmap->stride);
    surface = rt::eglCreatePixmapSurface(display, config, &pixmap, nullptr);
  }
  if (!surface) {
    TBitmap::DeleteRecord(bitmap);
    rt::eglDestroyContext(display, context);
    *err = KErrNoEGLConfig;
    return nullptr;
  }
  // From here on the object owns context, surface and bitmap, and its destructor releases them.
  CBitmapOpenVGGraphicsContext* c = new CBitmapOpenVGGraphicsContext(engine, display, context, surface, bitmap);
  if (!c) {
    // The surface goes before the bitmap, because it refers to the bitmap's pixels.
    rt::eglDestroySurface(display, surface);
    TBitmap::DeleteRecord(bitmap);
    rt::eglDestroyContext(display, context);
    *err = KErrNoMemory;
  }
  return c;
}

CBitmapOpenVGGraphicsContext::~CBitmapOpenVGGraphicsContext() {
  // The path is destroyed with its context current, and zeroed to keep the base destructor from
  // repeating it.
  if (path_) {
    MakeCurrent();
    rt::vgDestroyPath(path_);
    path_ = 0;
  }
  if (rt::eglGetCurrentContext() == context_) rt::eglMakeCurrent(display_, nullptr, nullptr, nullptr);
  if (surface_) rt::eglDestroySurface(display_, surface_);
  if (context_) rt::eglDestroyContext(display_, context_);
  // Last of all, when neither surface nor context can touch the pixels any more.
  TBitmap::DeleteRecord(owned_);
}

}  // namespace VornRender
