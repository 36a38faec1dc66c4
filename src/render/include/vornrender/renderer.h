// The renderer: the rendering library's convenience drawing API over the
// process-wide shared engine. A list of drawing targets, each a graphics
// context paired with its own font, one of which is current; every call
// draws, measures or changes state on the current pair. The renderer is
// registered process-wide (global-pointer id 0x1000006) while it lives.
#pragma once
#include <cstdint>

#include "vornbase/array.h"
#include "vornbase/data.h"
#include "vornbase/fontspec.h"
#include "vornbase/geometry.h"
#include "vornbase/strings.h"
#include "vornrender/fonthandle.h"
#include "vornrender/graphicscontext.h"
#include "vornrender/layout.h"

namespace VornRender {

class CRenderingEngine;

// Kinds of the renderer's contexts (CreateContext): a bitmap context, or
// an OpenVG context with an EGL context of its own.
enum : int32_t { KRendererBitmap = 0, KRendererOpenVG = 3 };

class CRenderer : public VornBase::Root {
 public:
  // A drawing target: the context (owned) and its font.
  struct TEntry : public VornBase::Root {
    explicit TEntry(CRenderingEngine* engine) : font(engine) {}
    ~TEntry() { delete context; }
    TEntry(const TEntry&) = delete;
    TEntry& operator=(const TEntry&) = delete;
    CGraphicsContext* context = nullptr;
    TFont font;
  };

  explicit CRenderer(CRenderingEngine* engine);
  ~CRenderer();
  CRenderer(const CRenderer&) = delete;
  CRenderer& operator=(const CRenderer&) = delete;
  // Over the shared engine, with one bitmap entry; registered under
  // 0x1000006. 1 out of memory, 0x5245000a without an engine, or the
  // entry's error.
  static CRenderer* New(int32_t* err);

  // A new entry of a kind: 4 for unknown kinds, the OpenVG context's
  // errors, 1 out of memory.
  TEntry* CreateContext(int32_t* err, int32_t kind);
  int32_t AddContext(int32_t kind);

  int32_t CurrentIndex() const { return current_; }
  int32_t ContextCount() const { return entries_.iCount; }
  // 13 (nothing changed) for an index that is not an entry.
  int32_t SetCurrentIndex(int32_t index);
  // Replaces the current entry by a new one of the kind (with a default
  // font), unless its context already is of that kind.
  int32_t SetContextKind(int32_t kind);
  CGraphicsContext* Context() const;
  TEntry* Current() const;

  // ---- text ----
  int32_t DrawText(int32_t* err, VornBase::MIter<int32_t>* text, const VornBase::TPoint& origin,
                   const TLayoutOptions* options, TLayoutMetrics* metrics);
  int32_t LayoutText(int32_t* err, const VornBase::TString& text, const VornBase::TPoint& origin,
                     const TLayoutOptions* options, TLayoutMetrics* metrics);
  int32_t LayoutString(int32_t* err, const char16_t* characters, int32_t length,
                       const VornBase::TPoint& origin, const TLayoutOptions* options,
                       TLayoutMetrics* metrics);
  COutline* CollectOutlines(int32_t* err, VornBase::MIter<int32_t>* text, const VornBase::TPoint& origin,
                            const TLayoutOptions* options, TLayoutMetrics* metrics);
  // Measures the text, then draws it with its ink box centred in the
  // rectangle.
  int32_t DrawCenteredText(const VornBase::TString& text, const VornBase::TRect& rect,
                           const TLayoutOptions* options, TLayoutMetrics* metrics);
  int32_t DrawTextInRect(VornBase::MIter<int32_t>* text, const VornBase::TRect& rect,
                         const TLayoutOptions* options, TLayoutMetrics* metrics);

  // ---- drawing ----
  int32_t DrawBitmap(const TBitmap& bitmap, const VornBase::TPoint& position);
  int32_t DrawOutline(const MPath& path, int32_t precision, int32_t fill, int32_t stroke);
  int32_t DrawPoint(int32_t x, int32_t y, int32_t precision);
  int32_t DrawLine(const VornBase::TPoint& from, const VornBase::TPoint& to, int32_t precision);
  int32_t FillRect(const VornBase::TRect& rect, int32_t useForeground);

  // ---- state of the current entry ----
  void SetFont(const TFont& font);
  void GetFont(TFont* font) const;
  void SetDecorations(uint32_t word);
  void SetForegroundColor(uint32_t colour);
  uint32_t ForegroundColor() const;
  void SetBackgroundColor(uint32_t colour);
  uint32_t BackgroundColor() const;
  void SetRenderMode(int32_t mode);
  void SetBlendMode(int32_t mode);
  int32_t BlendMode() const;
  void SetAlpha(int32_t alpha);
  int32_t Alpha() const;
  void SetClipRect(const VornBase::TRect& rect);
  VornBase::TRect ClipRect() const;
  int32_t FontOption() const;
  void SetScale(VornBase::TFixed scale);
  void SetTarget(TBitmap* bitmap);
  int32_t SetFontSpec(const VornBase::TFontSpec& spec);
  void GetFontMetrics(VornBase::TFontMetrics* metrics);

  // ---- the engine's fonts and format drivers ----
  int32_t AddRasterizerLibrary(const VornBase::TString& name, int32_t flags);
  int32_t RemoveRasterizer(CRasterizer* rasterizer);
  int32_t LoadFont(const VornBase::TDataDescriptor& source, CFontResource** id,
                   const VornBase::TString* family, int32_t explicitOnly);
  int32_t UnloadFont(CFontResource* resource);

  CRenderingEngine* Engine() const { return engine_; }

 private:
  CRenderingEngine* engine_;
  int32_t current_ = 0;
  VornBase::TArray entries_;  // TEntry pointers
  uint8_t owns_ = 1;
};

}  // namespace VornRender
