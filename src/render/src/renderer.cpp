// The renderer: drawing targets paired with fonts over the shared engine.
#include "vornrender/renderer.h"

#include "vornbase/globals.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/errors.h"
#include "vornrender/openvggraphicscontext.h"
#include "vornrender/renderingengine.h"

namespace VornRender {

// Keeps a list of entries, each pairing a graphics context with a font, and sends text, drawing
// and state calls to the entry that current_ selects. New binds the renderer to the shared engine,
// adds a bitmap entry and registers the renderer process-wide; more entries can then be added,
// selected or replaced. Text calls hand the entry's font and context to the engine's layout
// functions, while drawing calls go straight to the context. With no valid entry, calls that can
// report an error give KErrIndex, setters do nothing and getters return zero or a default value.
CRenderer::CRenderer(CRenderingEngine* engine) : engine_(engine) {
  // The array stores plain pointers, so its Reset frees no entry; the destructor has to delete
  // them first.
  entries_.Init(sizeof(TEntry*), 0);
}

CRenderer::~CRenderer() {
  // owns_ decides whether the entries die with the renderer. The engine is not deleted here on
  // either path, because it is shared and ReleaseSharedEngine disposes of it.
  if (owns_)
    for (int32_t i = 0; i < entries_.iCount; ++i) delete entries_.Item<TEntry*>(i);
  entries_.Reset();
  // The process-wide registration must not outlive the renderer.
  if (VornBase::GetGlobalPtr(VornBase::KGlobalIdRenderer) == this)
    VornBase::SetGlobalPtr(VornBase::KGlobalIdRenderer, nullptr);
}

// Returns a renderer that already has its bitmap entry and its global registration, or null with a
// nonzero code in err. The caller owns the result.
CRenderer* CRenderer::New(int32_t* err) {
  *err = 0;
  CRenderingEngine* engine = SharedEngine();
  // SharedEngine reports no reason for a failure, so a null engine becomes the single code
  // KErrNoEngine.
  if (!engine) {
    *err = KErrNoEngine;
    return nullptr;
  }
  CRenderer* r = new CRenderer(engine);
  if (!r) {
    *err = KErrNoMemory;
    return nullptr;
  }
  *err = r->AddContext(KRendererBitmap);
  if (!*err) *err = VornBase::SetGlobalPtr(VornBase::KGlobalIdRenderer, r);
  if (*err) {
    // Covers a failed AddContext as well as a failed registration. The destructor clears the
    // global slot only if it holds this renderer, so another renderer's registration survives.
    delete r;
    return nullptr;
  }
  return r;
}

// Builds a context of the given kind and wraps it in a new entry, without touching entries_ or
// current_. That lets AddContext append the result and SetContextKind swap it in. Null means
// failure, with the reason in err.
CRenderer::TEntry* CRenderer::CreateContext(int32_t* err, int32_t kind) {
  *err = 0;
  CGraphicsContext* context = nullptr;
  if (kind == KRendererBitmap) {
    context = new CBitmapGraphicsContext(engine_);
    if (!context) *err = KErrNoMemory;
  } else if (kind == KRendererOpenVG) {
    context = CZavOpenVGGraphicsContext::New(err, engine_);
  } else {
    *err = KErrNotSupported;
  }
  if (!context) return nullptr;
  TEntry* entry = new TEntry(engine_);
  if (!entry) {
    // The context is not attached to an entry yet, so it must be deleted here or it would leak.
    delete context;
    *err = KErrNoMemory;
    return nullptr;
  }
  entry->font.SetDecorations(0);
  entry->context = context;
  return entry;
}

// Appending leaves current_ alone, so a caller who wants to draw with the new entry must still
// call SetCurrentIndex.
int32_t CRenderer::AddContext(int32_t kind) {
  int32_t err;
  TEntry* entry = CreateContext(&err, kind);
  if (!entry) return err;
  if (entries_.Append(&entry)) {
    delete entry;
    return KErrNoMemory;
  }
  return 0;
}

// An index outside 0 to iCount - 1 is refused and the earlier selection stays in force.
int32_t CRenderer::SetCurrentIndex(int32_t index) {
  if (index < 0 || index >= entries_.iCount) return VornBase::KErrIndex;
  current_ = index;
  return 0;
}

// The range is tested again at each use, so an empty list or an unusable current_ gives null
// instead of a read outside the array.
CRenderer::TEntry* CRenderer::Current() const {
  if (current_ < 0 || current_ >= entries_.iCount) return nullptr;
  return entries_.Item<TEntry*>(current_);
}

CGraphicsContext* CRenderer::Context() const {
  TEntry* e = Current();
  return e ? e->context : nullptr;
}

// Replaces the current entry at the same index. A real change starts with a fresh font and
// context: nothing set on the old entry, such as font, colours or target, is copied over.
int32_t CRenderer::SetContextKind(int32_t kind) {
  TEntry* old = Current();
  if (!old) return VornBase::KErrIndex;
  // The renderer's OpenVG kind makes contexts whose own kind is 4.
  const int32_t contextKind = kind == KRendererOpenVG ? KContextOpenVG : kind;
  if (old->context && old->context->Kind() == contextKind) return 0;
  int32_t err;
  // The replacement is made before the old entry is touched, so a failure leaves the renderer
  // drawing as before.
  TEntry* entry = CreateContext(&err, kind);
  if (!entry) return err;
  entries_.Item<TEntry*>(current_) = entry;
  delete old;
  return 0;
}

// ---- text ----

int32_t CRenderer::DrawText(int32_t* err, VornBase::MIter<int32_t>* text, const VornBase::TPoint& origin,
                            const TLayoutOptions* options, TLayoutMetrics* metrics) {
  TEntry* e = Current();
  if (!e) {
    *err = VornBase::KErrIndex;
    return 0;
  }
  return VornRender::DrawText(engine_, err, text, e->context, &e->font, origin.iX, origin.iY, options, metrics,
                              e->font.Decorations());
}

int32_t CRenderer::LayoutText(int32_t* err, const VornBase::TString& text, const VornBase::TPoint& origin,
                              const TLayoutOptions* options, TLayoutMetrics* metrics) {
  TEntry* e = Current();
  if (!e) {
    *err = VornBase::KErrIndex;
    return 0;
  }
  // The last argument is 0 here, where DrawCenteredText passes the font's decoration word to the
  // same function.
  return VornRender::LayoutText(engine_, err, e->context, &e->font, text, origin.iX, origin.iY, options,
                                metrics, 0);
}

int32_t CRenderer::LayoutString(int32_t* err, const char16_t* characters, int32_t length,
                                const VornBase::TPoint& origin, const TLayoutOptions* options,
                                TLayoutMetrics* metrics) {
  // A null pointer or a negative length becomes an empty text, so a length of -1 does not mean "up
  // to the terminator".
  const VornBase::TText text(characters, characters ? (length < 0 ? 0 : length) : 0);
  return LayoutText(err, text, origin, options, metrics);
}

COutline* CRenderer::CollectOutlines(int32_t* err, VornBase::MIter<int32_t>* text,
                                     const VornBase::TPoint& origin, const TLayoutOptions* options,
                                     TLayoutMetrics* metrics) {
  TEntry* e = Current();
  if (!e) {
    *err = VornBase::KErrIndex;
    return nullptr;
  }
  return CollectTextOutlines(engine_, err, text, &e->font, origin.iX, origin.iY, options, metrics);
}

int32_t CRenderer::DrawCenteredText(const VornBase::TString& text, const VornBase::TRect& r,
                                    const TLayoutOptions* options, TLayoutMetrics* metrics) {
  TEntry* e = Current();
  if (!e) return VornBase::KErrIndex;
  int32_t err = 0;
  // The text is laid out twice: first at the origin with a null context, just to learn its ink
  // bounds, then at the computed position with the real context. Both passes need the same options
  // and decorations, or the measured box would not match the drawn one.
  TLayoutMetrics measured;
  VornRender::LayoutText(engine_, &err, nullptr, &e->font, text, 0, 0, options, &measured,
                         e->font.Decorations());
  if (err) return err;
  // Centre the ink box in the rectangle.
  const VornBase::TRect& ink = measured.inkBounds;
  const int32_t x = int32_t(r.iLeft + (int64_t(r.iRight) + ink.iLeft - r.iLeft - ink.iRight) / 2);
  // The sum is taken in 64 bits so that extreme edges cannot overflow. With a rectangle from 0 to
  // 100 and ink from -20 to 0, half the spare height is 40; subtracting the ink top of -20 gives y
  // = 60, and the ink covers 40 to 60.
  const int32_t y = int32_t(r.iTop + (int64_t(r.iBottom) + ink.iTop - r.iTop - ink.iBottom) / 2 - ink.iTop);
  VornRender::LayoutText(engine_, &err, e->context, &e->font, text, x, y, options, metrics,
                         e->font.Decorations());
  return err;
}

int32_t CRenderer::DrawTextInRect(VornBase::MIter<int32_t>* text, const VornBase::TRect& r,
                                  const TLayoutOptions* options, TLayoutMetrics* metrics) {
  int32_t err = 0;
  // The state turns the character iterator into a text that can be laid out twice, which
  // DrawCenteredText needs. Its own Options() are passed on in place of the caller's, and it stays
  // alive until the drawing is done.
  TTextLayoutState state(engine_, &err, text, options);
  if (err) return err;
  return DrawCenteredText(state.Text(), r, state.Options(), metrics);
}

// ---- drawing ----

int32_t CRenderer::DrawBitmap(const TBitmap& bitmap, const VornBase::TPoint& p) {
  CGraphicsContext* c = Context();
  return c ? c->DrawBitmap(bitmap, p.iX, p.iY) : VornBase::KErrIndex;
}

int32_t CRenderer::DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke) {
  CGraphicsContext* c = Context();
  return c ? c->DrawOutline(path, precision, fill, stroke, nullptr) : VornBase::KErrIndex;
}

int32_t CRenderer::DrawPoint(int32_t x, int32_t y, int32_t precision) {
  CGraphicsContext* c = Context();
  return c ? c->DrawPoint(x, y, precision) : VornBase::KErrIndex;
}

int32_t CRenderer::DrawLine(const VornBase::TPoint& from, const VornBase::TPoint& to, int32_t precision) {
  CGraphicsContext* c = Context();
  return c ? c->DrawLine(from, to, precision) : VornBase::KErrIndex;
}

int32_t CRenderer::FillRect(const VornBase::TRect& rect, int32_t useForeground) {
  CGraphicsContext* c = Context();
  return c ? c->FillRect(rect, useForeground) : VornBase::KErrIndex;
}

// ---- state ----

void CRenderer::SetFont(const TFont& font) {
  if (TEntry* e = Current()) e->font = font;
}
void CRenderer::GetFont(TFont* font) const {
  // Without a current entry the caller's font is left as it was, so it should hold a usable value
  // beforehand.
  if (TEntry* e = Current()) *font = e->font;
}
void CRenderer::SetDecorations(uint32_t word) {
  if (TEntry* e = Current()) e->font.SetDecorations(word);
}
void CRenderer::SetForegroundColor(uint32_t colour) {
  if (CGraphicsContext* c = Context()) c->SetForegroundColor(colour);
}
uint32_t CRenderer::ForegroundColor() const {
  CGraphicsContext* c = Context();
  // A result of 0 can be a real colour or the lack of an entry; the caller cannot tell the two
  // apart.
  return c ? c->State().foregroundColor : 0;
}
void CRenderer::SetBackgroundColor(uint32_t colour) {
  if (CGraphicsContext* c = Context()) c->SetBackgroundColor(colour);
}
uint32_t CRenderer::BackgroundColor() const {
  CGraphicsContext* c = Context();
  return c ? c->State().backgroundColor : 0;
}
void CRenderer::SetRenderMode(int32_t mode) {
  if (CGraphicsContext* c = Context()) c->SetRenderMode(mode);
}
void CRenderer::SetBlendMode(int32_t mode) {
  if (CGraphicsContext* c = Context()) c->SetBlendMode(mode);
}
int32_t CRenderer::BlendMode() const {
  CGraphicsContext* c = Context();
  return c ? c->State().blendMode : 0;
}
void CRenderer::SetAlpha(int32_t alpha) {
  if (CGraphicsContext* c = Context()) c->SetAlpha(alpha);
}
int32_t CRenderer::Alpha() const {
  CGraphicsContext* c = Context();
  return c ? c->State().alpha : 0;
}
void CRenderer::SetClipRect(const VornBase::TRect& rect) {
  if (CGraphicsContext* c = Context()) c->SetClipRect(rect);
}
VornBase::TRect CRenderer::ClipRect() const {
  CGraphicsContext* c = Context();
  return c ? c->State().clipRect : VornBase::TRect();
}
int32_t CRenderer::FontOption() const {
  TEntry* e = Current();
  return e ? e->font.Option() : 0;
}
void CRenderer::SetScale(VornBase::TFixed scale) {
  // One factor serves both axes, so this call cannot stretch the drawing.
  if (CGraphicsContext* c = Context()) c->SetScale(scale, scale);
}
void CRenderer::SetTarget(TBitmap* bitmap) {
  if (CGraphicsContext* c = Context()) c->SetTarget(bitmap);
}
int32_t CRenderer::SetFontSpec(const VornBase::TFontSpec& spec) {
  TEntry* e = Current();
  return e ? e->font.SetSpec(spec) : VornBase::KErrIndex;
}
void CRenderer::GetFontMetrics(VornBase::TFontMetrics* metrics) {
  if (TEntry* e = Current()) e->font.GetMetrics(metrics);
}

// ---- engine ----

int32_t CRenderer::AddRasterizerLibrary(const VornBase::TString& name, int32_t flags) {
  return engine_->AddRasterizerLibrary(name, flags);
}
int32_t CRenderer::RemoveRasterizer(CRasterizer* rasterizer) { return engine_->RemoveRasterizer(rasterizer); }
int32_t CRenderer::LoadFont(const VornBase::TDataDescriptor& source, CFontResource** id,
                            const VornBase::TString* family, int32_t explicitOnly) {
  // The three zeros are the style value, the style mask and the rendering argument of the engine's
  // LoadFont.
  return engine_->LoadFont(source, id, family, explicitOnly, 0, 0, 0);
}
int32_t CRenderer::UnloadFont(CFontResource* resource) { return engine_->UnloadFont(resource); }

}  // namespace VornRender
