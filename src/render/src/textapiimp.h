// The objects behind the Text API's interfaces.
#pragma once
#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/data.h"
#include "vornbase/strings.h"
#include "vornrender/bitmapgraphicscontext.h"
#include "vornrender/fastheap.h"
#include "vornrender/fonthandle.h"
#include "vornrender/layout.h"
#include "vornrender/openvggraphicscontext.h"
#include "vornrender/renderingengine.h"
#include "vornrender/textapi.h"

namespace TextAPI {

// Declares the classes that join the Text API's abstract interfaces to the rendering library,
// mostly by inheriting from both sides. The engine is at once the rendering engine, the public
// engine, the font loader and its own font loader delegate, so a family request from the library
// arrives at the same object that holds the application's delegate. Fonts and contexts are built
// on an engine pointer and take their behaviour from their library base, adding conversions of
// descriptions and colours. Stream data instead wraps the caller's callbacks as a library data
// source.
class EngineImp : public VornRender::CRenderingEngine,
                  public Engine,
                  public FontLoader,
                  public VornRender::MFontLoaderDelegate {
 public:
  EngineImp();
  ~EngineImp() override;

  // Engine.
  int32_t loadFontFromFile(int32_t* id, const char16_t* path, const char16_t* family,
                           const LoadOptions* options) override;
  int32_t loadFontFromStream(int32_t* id, const StreamRecord* stream, const char16_t* family,
                             const LoadOptions* options) override;
  int32_t unloadFont(int32_t id) override;
  Font* createFont(int32_t* err, const FontDescription* description) override;
  int32_t purgeCaches() override;
  void setFontLoaderDelegate(TextAPI::FontLoaderDelegate* delegate) override;
  int32_t addFamilySubstitution(const char16_t* line) override;
  int32_t setFamilyScripts(const char16_t* family, uint32_t mask) override;
  GraphicsContext* createGraphicsContext(int32_t* err, int32_t kind, void* display) override;
  GraphicsContext* createGraphicsContextEx(int32_t* err, int32_t kind, void* display,
                                           void* context, void* surface) override;
  int32_t drawText(GraphicsContext* context, Font* font, const char16_t* text, int32_t length,
                   double x, double y, double maxWidth, const DrawOptions* options,
                   TextMetrics* metrics) override;
  int32_t offsetForPosition(double x, int32_t* offset, int32_t selector, Font* font,
                            const char16_t* text, int32_t length,
                            const DrawOptions* options) override;
  int32_t measureText(int32_t end, double* width, Font* font, const char16_t* text,
                      int32_t length, const DrawOptions* options) override;
  int32_t setFontFlagMode(int32_t mode) override;
  int32_t setEGLEnvironment(void* display, void* drawSurface, void* readSurface,
                            void* context) override;
  int32_t setEGLContext(void* context) override;

  // MFontLoaderDelegate: asks the platform for a family once.
  int32_t requestFamily(VornRender::CRenderingEngine* engine,
                        const VornBase::TFontSpec& spec) override;

  // The layout options (and their style) for draw options.
  void initDrawState(const DrawOptions* options, VornRender::TFontHandle* font,
                     VornRender::TLayoutOptions* layout, VornRender::TLayoutStyle* style);

  // The null initialisers give these pointers a defined value before the constructor's body runs,
  // in whatever order it sets them up.
  VornBase::THeap* iCountingHeap = nullptr;
  VornRender::TFastHeap* iFastHeap = nullptr;
  VornBase::MAllocator* iPreviousAllocator = nullptr;
  int32_t iFontFlagMode = 1;
  TextAPI::FontLoaderDelegate* iDelegate = nullptr;
  VornBase::TArray iRequestedFamilies;  // of VornBase::CString*, owned
  VornBase::CPoolFileSystem* iFileSystem = nullptr;

 private:
  // Takes the font as a data object, so the loading step need not know whether the bytes come from
  // a file or from stream callbacks.
  int32_t Load(int32_t* id, VornBase::MData* data, const char16_t* family,
               const LoadOptions* options);
  // Lays the text out without a context for the draw options, a width
  // limit and a window end.
  int32_t MeasureLayout(Font* font, const char16_t* text, int32_t* length,
                        const DrawOptions& options, int32_t maxWidth, int32_t end,
                        VornRender::TLayoutMetrics* metrics, int32_t* direction);
};

// Has no fields of its own: the spec in the TFont base is the only state, and descriptions are
// converted from and to it on each call. A description read back therefore shows what the spec
// could hold, such as a rounded size, and not the exact input.
class FontImp : public Font, public VornRender::TFont {
 public:
  // Takes a finished spec and cannot report an error, so a FontDescription has to be converted,
  // and its error checked, before construction.
  FontImp(VornRender::CRenderingEngine* engine, const VornBase::TFontSpec& spec)
      : TFont(engine, spec) {}
  int32_t setDescription(const FontDescription* description) override;
  uint32_t getDescription(FontDescription* description) override;
  void getResolvedDescription(FontDescription* description) override;
  int32_t setSize(double size) override;
  int32_t equals(const Font* other) override;
  void getMetrics(double* metrics) override;
};

// Adds ownership of the bitmap to the library context: the destructor deletes the record, so the
// creator must not delete it as well.
class BitmapGraphicsContextImp : public VornRender::CBitmapGraphicsContext, public GraphicsContext {
 public:
  // Owns the target bitmap (record and pixels).
  BitmapGraphicsContextImp(VornRender::CRenderingEngine* engine, VornRender::TBitmap* target)
      : CBitmapGraphicsContext(engine, target) {}
  ~BitmapGraphicsContextImp() override;
  // The type number tells the two kinds of context apart, 0 here and 1 for OpenVG; a further kind
  // needs its own number and a case in ContextOf.
  int32_t type() override { return 0; }
  // The record still belongs to the context, so the pointer must not be used once the context is
  // destroyed.
  VornRender::TBitmap* targetBitmap() override { return Target(); }
  void setForegroundColor(uint32_t colour) override;
  void setBackgroundColor(uint32_t colour) override;
};

// The display, context and surface are plain handles passed to the base. This class declares no
// destructor, so it does not itself release them, and each setter passes on one handle without
// touching the other two.
class OpenVGGraphicsContextImp : public VornRender::COpenVGGraphicsContext, public GraphicsContext {
 public:
  OpenVGGraphicsContextImp(VornRender::CRenderingEngine* engine, void* display, void* context,
                           void* surface)
      : COpenVGGraphicsContext(engine, display, context, surface) {}
  int32_t setEGLDisplay(void* display) override;
  int32_t setEGLContext(void* context) override;
  int32_t setEGLSurface(void* surface) override;
  int32_t type() override { return 1; }
  void setForegroundColor(uint32_t colour) override;
  void setBackgroundColor(uint32_t colour) override;
};

// A draw-option length (unit 1: times the font size) in 16.16, scaled by
// the font transform's image of the unit x vector.
VornBase::TFixed scaleMatrixValue(double value, int32_t unit, const VornRender::TFontHandle* font);

// The rendering-library context behind a Text API context, by its type
// (none for none; *err 4 for a type that is neither bitmap nor OpenVG).
VornRender::CGraphicsContext* ContextOf(int32_t* err, GraphicsContext* context);

// A font read through the caller's stream callbacks.
class StreamData : public VornBase::CData {
 public:
  // Copies the record, so the caller's structure may go away after construction, but whatever the
  // callbacks work on must last until the destructor has called close.
  explicit StreamData(const StreamRecord& record) : iRecord(record) {}
  ~StreamData() override;
  int32_t Size() const override;
  TMemoryBlock* GetBlock(int32_t* err, int32_t offset) override;
  // Must stay 1 as long as GetBlock returns null, because Read is then the only way to the bytes.
  int32_t PrefersRead() const override { return 1; }
  int32_t Read(int32_t offset, int32_t count, void* buffer) override;
  // Mutable because Size is const while the callbacks take a pointer to a record they may change.
  mutable StreamRecord iRecord;
};

}  // namespace TextAPI
