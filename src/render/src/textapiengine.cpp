// The Text API engine: creation over its own allocator, font loading, the
// family delegate, contexts, and drawing, measuring and hit testing.
#include <chrono>
#include <cmath>
#include <new>

#include "textapiimp.h"
#include "vornbase/fontspec.h"
#include "vornrender/errors.h"
#include "vornrender/fontregistry.h"
#include "vornrender/port.h"

namespace TextAPI {

namespace {

using VornRender::KErrNoMemory;
using VornRender::KErrNotFound;
using VornRender::KErrNotSupported;

// A double as a whole number, rounded half away from zero; NaN gives 0 and
// values out of range saturate.
int32_t RoundCoordinate(double v) { return VornBase::RoundDouble(v); }

// x + 0.5 truncated, NaN 0, saturating.
int32_t TruncateHalfUp(double v) { return VornBase::SaturateDouble(v + 0.5); }

// Unit 1 makes the value relative to the font size, and any other unit leaves it as it is. With a
// size of 16, 0.25 in unit 1 gives 4, and 0.25 in unit 0 stays 0.25.
double ScaleMatrixValue(double value, int32_t unit, const VornRender::TFontHandle* font) {
  if (unit == 1) value *= font->Spec().iSize;
  return value;
}

}  // namespace

// The length in 16.16 for a value in the unit, through the font's transform.
VornBase::TFixed scaleMatrixValue(double value, int32_t unit, const VornRender::TFontHandle* font) {
  VornBase::TFixed v = VornBase::DoubleToFixed(ScaleMatrixValue(value, unit, font));
  const VornBase::TTransform& t = font->Spec().iTransform;
  // Only the length of (iA, iB) scales the value. A pure rotation, where that length is 1, keeps
  // the spacing, while iA = 2 and iB = 0 turn 1.5 into 3.
  if (!t.IsIdentity()) {
    const VornBase::TFixed length = VornBase::FixVectorLength(t.iA, t.iB);
    v = VornBase::FixMul(v, length);
  }
  return v;
}

// Null counts as an empty string. The loop stops at 0x7FFFFFFF units, so the counter cannot
// overflow.
int32_t stringLength(const char16_t* text) {
  if (!text) return 0;
  int32_t n = 0;
  while (n < 0x7FFFFFFF && text[n]) ++n;
  return n;
}

// ---- creation ----

namespace {
// The counting heap came from the program's operator new, the fast heap
// from the allocator that was current before the engine.
void FreeHeaps(VornBase::THeap* counting, VornRender::TFastHeap* fast) {
  // At most one of the two pointers is set. The explicit destructor call and the global operator
  // delete pair with the nothrow new in createEngine. Callers restore the previous allocator
  // first, because the fast heap must go back to the allocator it came from.
  if (counting) {
    counting->THeap::~THeap();
    ::operator delete(counting);
  }
  delete fast;
}
}  // namespace

// The array holds bare pointers to strings that the engine owns, so whoever removes an entry must
// also delete its string.
EngineImp::EngineImp() { iRequestedFamilies.Init(sizeof(VornBase::CString*), 4); }

EngineImp::~EngineImp() {
  // The loaded fonts read through the file system: they go first (the
  // engine part would delete them after it), with everything cached for
  // them.
  if (iCaches) {
    iCaches->PurgeGlyphCaches();
    iCaches->iFontInstances.Clear();
  }
  VornRender::CFontRegistry::Delete(iRegistry);
  // Cleared so that the engine part, which is destroyed after this body, does not find the deleted
  // registry again.
  iRegistry = nullptr;
  delete iFileSystem;
  for (int32_t i = 0; i < iRequestedFamilies.iCount; ++i)
    delete iRequestedFamilies.Item<VornBase::CString*>(i);
  iRequestedFamilies.Reset();
}

// Installs a new allocator before the engine is built and leaves it installed on success. Each
// engine remembers the allocator that was current at its creation and destroyEngine puts that one
// back, so nested engines must be destroyed in reverse order of creation.
Engine* createEngine(int32_t* err, int32_t useCountingHeap, int32_t heapLimit) {
  *err = 0;
  VornBase::MAllocator* previous = VornBase::GetAllocator();
  VornBase::THeap* counting = nullptr;
  VornRender::TFastHeap* fast = nullptr;
  if (useCountingHeap) {
    counting = new (std::nothrow) VornBase::THeap(heapLimit);
    if (!counting) {
      *err = KErrNoMemory;
      return nullptr;
    }
    VornBase::SetAllocator(counting);
  } else {
    fast = new VornRender::TFastHeap;
    if (!fast) {
      *err = KErrNoMemory;
      return nullptr;
    }
    VornBase::SetAllocator(fast);
  }
  EngineImp* engine = new EngineImp;
  if (engine) *err = engine->Construct();
  // Undoing has a fixed order: the engine goes while its own allocator is still current, then the
  // previous allocator returns, then the heap is freed. Freeing the heap earlier would pull the
  // memory from under the engine's destructor.
  if (!engine || *err) {
    if (!engine) *err = KErrNoMemory;
    delete static_cast<VornRender::CRenderingEngine*>(engine);
    VornBase::SetAllocator(previous);
    FreeHeaps(counting, fast);
    return nullptr;
  }
  // The engine learns of its heaps only once construction has succeeded. Until then the local
  // variables are what the failure path frees.
  engine->iCountingHeap = counting;
  engine->iFastHeap = fast;
  engine->iPreviousAllocator = previous;
  return engine;
}

void destroyEngine(Engine* engine) {
  if (!engine) return;
  EngineImp* imp = static_cast<EngineImp*>(engine);
  // These pointers live inside the engine, so they are copied out before the delete. The heap
  // itself must outlast the engine's destructor and is freed last.
  VornBase::THeap* counting = imp->iCountingHeap;
  VornRender::TFastHeap* fast = imp->iFastHeap;
  VornBase::MAllocator* previous = imp->iPreviousAllocator;
  delete static_cast<VornRender::CRenderingEngine*>(imp);
  VornBase::SetAllocator(previous);
  FreeHeaps(counting, fast);
}

VornRender::CRenderingEngine* renderingEngine(Engine* engine) {
  return engine ? static_cast<EngineImp*>(engine) : nullptr;
}

// ---- fonts ----

int32_t EngineImp::Load(int32_t* id, VornBase::MData* data, const char16_t* family,
                        const LoadOptions* options) {
  const VornBase::TText name(family ? family : u"");
  // An empty family string is treated like a null one: LoadFont then receives no name to override
  // the font's own.
  const bool named = family && name.Length() > 0;
  uint32_t styleValue = 0, styleMask = 0;
  int32_t explicitOnly = 0, rendering = 0;
  if (options) {
    explicitOnly = options->explicitOnly;
    rendering = options->rendering;
    // The style number goes into bits 10 to 13, the bits covered by the mask 0x3C00, so 1 to 15
    // fit. Style 3 gives the value 0xC00. Style 0 leaves both value and mask at 0, which requests
    // no style override.
    if (options->styleNumber != 0) {
      styleValue = uint32_t(options->styleNumber) << 10;
      styleMask = 0x3C00;
    }
  }
  VornRender::CFontResource* resource = nullptr;
  const VornBase::TDataDescriptor source{4, data, 0, 0};
  const int32_t e = LoadFont(source, &resource, named ? &name : nullptr, explicitOnly, styleValue,
                             styleMask, rendering);
  *id = e ? 0 : int32_t(uintptr_t(resource));
  return e;
}

int32_t EngineImp::loadFontFromFile(int32_t* id, const char16_t* path, const char16_t* family,
                                    const LoadOptions* options) {
  if (id) *id = 0;
  if (!path || !id) return KErrNotFound;
  int32_t err = 0;
  // The file system is made on the first load from a file and reused by later ones. It stays until
  // the engine is destroyed, because loaded fonts keep reading through it.
  if (!iFileSystem) {
    iFileSystem = VornBase::CPoolFileSystem::Create(&err);
    if (!iFileSystem) return err ? err : KErrNoMemory;
  }
  VornBase::CFileData* data =
      VornBase::CFileData::CreateFromName(&err, VornBase::TText(path), 81920, false, iFileSystem);
  // A null result without an error code still has to be reported as a failure, so KErrNotFound
  // stands in.
  if (!data) return err ? err : KErrNotFound;
  return Load(id, data, family, options);
}

int32_t EngineImp::loadFontFromStream(int32_t* id, const StreamRecord* stream,
                                      const char16_t* family, const LoadOptions* options) {
  if (!id) return VornRender::KErrBadArgument;
  *id = 0;
  if (!stream) return VornRender::KErrBadArgument;
  StreamData* data = new StreamData(*stream);
  if (!data) return KErrNoMemory;
  return Load(id, data, family, options);
}

int32_t EngineImp::unloadFont(int32_t id) {
  VornRender::CFontResource* resource = HasLoadedFont(reinterpret_cast<const void*>(uintptr_t(uint32_t(id))));
  // Both refusals, for an unknown id and for busy caches, come before the list of requested
  // families is touched, so a refused call changes nothing.
  if (!resource) return KErrNotFound;
  if (Caches()->IsBusy()) return VornRender::KErrCachesBusy;
  // The families of the font may be requested again.
  for (int32_t i = 0; i < resource->Count(); ++i) {
    const VornBase::TString& family = resource->At(i)->iSpec.iName;
    // After a removal k stays where it is, since the next entry has moved into that slot. Names
    // are matched exactly as in requestFamily, so the entries dropped here are the ones that would
    // have suppressed a new request.
    for (int32_t k = 0; k < iRequestedFamilies.iCount;) {
      VornBase::CString* s = iRequestedFamilies.Item<VornBase::CString*>(k);
      if (s->Length() == family.Length() && s->Compare(family, true) == 0) {
        delete s;
        iRequestedFamilies.Remove(k, 1);
      } else {
        ++k;
      }
    }
  }
  return UnloadFont(resource);
}

Font* EngineImp::createFont(int32_t* err, const FontDescription* description) {
  *err = 0;
  // Without a description the font is built from a default TFontSpec and gets no decorations set.
  VornBase::TFontSpec spec;
  if (description) {
    FontDescription::toFontSpec(&spec, err, *description);
    if (*err) return nullptr;
  }
  // The mode is read at creation, so changing it later does not alter existing fonts. Bit 0x8000
  // lies outside the 0x7F00 effect bits that drawText tests.
  if (iFontFlagMode == 1) spec.iWords[0] |= 0x8000;
  FontImp* font = new FontImp(this, spec);
  if (!font) {
    *err = KErrNoMemory;
    return nullptr;
  }
  if (description) font->SetDecorations(description->decoration);
  return font;
}

int32_t EngineImp::purgeCaches() {
  // The result tells whether there was anything to purge: 1 after a purge, 0 when the caches held
  // nothing.
  if (HasCachedData() < 1) return 0;
  PurgeAll();
  return 1;
}

// The engine registers itself as the inner delegate, and requestFamily forwards from there to
// iDelegate. A null delegate unregisters both. The list of requested families is kept, so a new
// delegate is not asked again for families already on it.
void EngineImp::setFontLoaderDelegate(TextAPI::FontLoaderDelegate* delegate) {
  iDelegate = delegate;
  SetFontLoaderDelegate(delegate ? static_cast<VornRender::MFontLoaderDelegate*>(this) : nullptr);
}

int32_t EngineImp::addFamilySubstitution(const char16_t* line) {
  return AddSubstitution(VornBase::TText(line, stringLength(line)));
}

int32_t EngineImp::setFamilyScripts(const char16_t* family, uint32_t mask) {
  return SetFamilyScripts(VornBase::TText(family, stringLength(family)), mask);
}

// Asks the delegate for a family at most once. A name already on the list returns 0 at once, until
// unloadFont removes it.
int32_t EngineImp::requestFamily(VornRender::CRenderingEngine*, const VornBase::TFontSpec& spec) {
  if (!iDelegate) return 0;
  const VornBase::TString& name = spec.iName;
  for (int32_t i = 0; i < iRequestedFamilies.iCount; ++i) {
    const VornBase::CString* s = iRequestedFamilies.Item<VornBase::CString*>(i);
    if (s->Length() == name.Length() && s->Compare(name, true) == 0) return 0;
  }
  char16_t buffer[32];
  // The delegate sees at most 31 units plus the terminator, so a name of 40 units arrives cut to
  // its first 31. The list keeps the full name, so two long names with the same beginning remain
  // separate requests.
  const int32_t n = name.Length() < 31 ? name.Length() : 31;
  for (int32_t i = 0; i < n; ++i) buffer[i] = name.Data()[i];
  buffer[n] = 0;
  VornBase::CString* copy = new VornBase::CString;
  if (!copy || copy->Set(name.Data(), name.Length())) {
    delete copy;
    return KErrNoMemory;
  }
  // The name is recorded before the delegate is called. If the delegate's own work asks for the
  // same family again, the search above finds it and returns 0 instead of recursing.
  if (iRequestedFamilies.Append(&copy)) {
    delete copy;
    return KErrNoMemory;
  }
  return iDelegate->familyRequested(static_cast<FontLoader*>(this), buffer);
}

// ---- contexts ----

GraphicsContext* EngineImp::createGraphicsContext(int32_t* err, int32_t kind, void* display) {
  return createGraphicsContextEx(err, kind, display, nullptr, nullptr);
}

GraphicsContext* EngineImp::createGraphicsContextEx(int32_t* err, int32_t kind, void* display,
                                                    void* context, void* surface) {
  *err = 0;
  if (kind == 0) {
    // Kind 0 draws into a 32-bit bitmap of 512 by 512 and ignores display, context and surface.
    // The target is deleted here only if no context could be made to receive it.
    VornRender::TBitmap* target = VornRender::TBitmap::New(err, VornRender::KFormat32Bit, 512, 512);
    if (!target) return nullptr;
    BitmapGraphicsContextImp* c = new BitmapGraphicsContextImp(this, target);
    if (!c) {
      VornRender::TBitmap::DeleteRecord(target);
      *err = KErrNoMemory;
      return nullptr;
    }
    return c;
  }
  if (kind == 1) {
    OpenVGGraphicsContextImp* c = new OpenVGGraphicsContextImp(this, display, context, surface);
    if (!c) *err = KErrNoMemory;
    return c;
  }
  *err = KErrNotSupported;
  return nullptr;
}

// The public interface and CGraphicsContext are separate bases, so the cast has to go through the
// concrete class that type() names. A null context gives null without an error, which lets
// drawText lay out text with no target.
VornRender::CGraphicsContext* ContextOf(int32_t* err, GraphicsContext* context) {
  *err = 0;
  if (!context) return nullptr;
  switch (context->type()) {
    case 0:
      return static_cast<BitmapGraphicsContextImp*>(context);
    case 1:
      return static_cast<OpenVGGraphicsContextImp*>(context);
    default:
      *err = KErrNotSupported;
      return nullptr;
  }
}

// ---- text ----

void EngineImp::initDrawState(const DrawOptions* options, VornRender::TFontHandle* font,
                              VornRender::TLayoutOptions* layout, VornRender::TLayoutStyle* style) {
  *layout = VornRender::TLayoutOptions();
  *style = VornRender::TLayoutStyle();
  // Without options both records keep their defaults, and the layout is not pointed at the style.
  if (!options) return;
  // The layout refers to the caller's style record, so both must live until LayoutText has
  // returned.
  layout->style = style;
  if (options->letterSpacing != 0)
    layout->letterSpacing = scaleMatrixValue(options->letterSpacing, options->letterSpacingUnit, font);
  const int32_t mode = options->wordSpacingMode;
  // Modes 1 and 2 take a length that follows the unit and the font's transform. Mode 3 takes the
  // plain number in 16.16, so 1.5 becomes 0x18000 whatever the font size. Other modes leave word
  // spacing at its default.
  if (mode == 1 || mode == 2) {
    style->wordSpacingMode = mode;
    style->wordSpacing = scaleMatrixValue(options->wordSpacing, options->wordSpacingUnit, font);
  } else if (mode == 3) {
    style->wordSpacingMode = 3;
    style->wordSpacing = VornBase::DoubleToFixed(options->wordSpacing);
  }
  style->caseTransform =
      options->caseTransform >= 0 && options->caseTransform <= 4 ? options->caseTransform : 0;
  // A direction outside 0 to 3 becomes 3, just as an unknown case transform above becomes 0.
  layout->direction = options->direction >= 0 && options->direction <= 3 ? options->direction : 3;
}

int32_t EngineImp::drawText(GraphicsContext* context, Font* font, const char16_t* text,
                            int32_t length, double x, double y, double maxWidth,
                            const DrawOptions* options, TextMetrics* metrics) {
  if (!font) return VornRender::KErrBadArgument;
  int32_t err = 0;
  VornRender::CGraphicsContext* target = ContextOf(&err, context);
  if (err) return err;
  FontImp* f = static_cast<FontImp*>(font);
  // Effect colours of the font for the call.
  const uint32_t rendering = uint32_t(f->Spec().iWords[0]);
  const uint32_t effect = rendering & 0x7F00;
  uint32_t savedForeground = 0, savedBackground = 0;
  const bool swapColours = effect && target;
  // The context's colours are borrowed for this call only. No return may be added between here and
  // the restore at the end, or the font's colours would stay in the context.
  if (swapColours) {
    savedForeground = target->ForegroundColor();
    savedBackground = target->BackgroundColor();
    const uint32_t first = uint32_t(f->Spec().iWords[1]), second = uint32_t(f->Spec().iWords[2]);
    // Word 1 of the spec is the background and word 2 the foreground. Effect 0x300 sets both
    // unconditionally, while for other effects 0xFF000000 means that the context's own colour
    // stays.
    if (effect == 0x300) {
      target->SetBackgroundColor(first);
      target->SetForegroundColor(second);
    } else {
      if (first != 0xFF000000u) target->SetBackgroundColor(first);
      if (second != 0xFF000000u) target->SetForegroundColor(second);
    }
  }
  // Null text must set the length to 0 before the next test. A negative length asks for the
  // terminator to be searched.
  if (!text) length = 0;
  if (length < 0) length = stringLength(text);
  const VornBase::TText t(text, length);
  const int32_t ox = RoundCoordinate(x), oy = RoundCoordinate(y);
  int32_t e = 0;
  // The test is written as a negation so that a NaN width, like zero or a negative one, counts as
  // no limit.
  if (!options && !metrics && !(maxWidth > 0)) {
    VornRender::LayoutText(this, &e, target, f, t, ox, oy, nullptr, nullptr, f->Decorations());
  } else {
    VornRender::TLayoutOptions layout;
    VornRender::TLayoutStyle style;
    initDrawState(options, f, &layout, &style);
    if (maxWidth > 0) layout.maxWidth = VornBase::SaturateDouble(maxWidth);
    VornRender::TLayoutMetrics m;
    VornRender::LayoutText(this, &e, target, f, t, ox, oy, &layout, metrics ? &m : nullptr,
                           f->Decorations());
    if (metrics) {
      metrics->unitsLaidOut = m.unitsLaidOut;
      metrics->endX = m.absEndX;
      metrics->endY = m.absEndY;
      metrics->advance = m.advance;
      metrics->inkLeft = m.inkBounds.iLeft;
      metrics->inkTop = m.inkBounds.iTop;
      metrics->inkRight = m.inkBounds.iRight;
      metrics->inkBottom = m.inkBounds.iBottom;
      metrics->ascent = m.maxAscent;
      metrics->descent = m.maxDescent;
    }
  }
  if (swapColours) {
    target->SetForegroundColor(savedForeground);
    target->SetBackgroundColor(savedBackground);
  }
  return e;
}

// The length is both input and output: null text makes it 0 and a negative value becomes the
// counted length. offsetForPosition needs that final length to mirror its result. The layout runs
// from 0, 0 without a target, so nothing is drawn.
int32_t EngineImp::MeasureLayout(Font* font, const char16_t* text, int32_t* length,
                                 const DrawOptions& options, int32_t maxWidth, int32_t end,
                                 VornRender::TLayoutMetrics* metrics, int32_t* direction) {
  FontImp* f = static_cast<FontImp*>(font);
  if (!text) *length = 0;
  if (*length < 0) *length = stringLength(text);
  VornRender::TLayoutOptions layout;
  VornRender::TLayoutStyle style;
  initDrawState(&options, f, &layout, &style);
  layout.maxWidth = maxWidth;
  layout.end = end;
  *direction = layout.direction;
  int32_t e = 0;
  VornRender::LayoutText(this, &e, nullptr, f, VornBase::TText(text, *length), 0, 0, &layout,
                         metrics, f->Decorations());
  return e;
}

int32_t EngineImp::offsetForPosition(double x, int32_t* offset, int32_t selector, Font* font,
                                     const char16_t* text, int32_t length,
                                     const DrawOptions* options) {
  if (!options || !font || !offset) return VornRender::KErrBadArgument;
  if (options->direction == 3) return KErrNotSupported;
  VornRender::TLayoutMetrics m;
  int32_t direction = 0;
  const int32_t e =
      MeasureLayout(font, text, &length, *options, TruncateHalfUp(x), 0x7FFFFFFF, &m, &direction);
  if (e) return e;
  int32_t o;
  switch (selector) {
    case 0: o = m.unitsLaidOut; break;
    case 2: o = m.unitsConsumed; break;
    case 3: o = direction != 1 ? m.unitsLaidOut : m.unitsConsumed; break;
    case 4: o = direction == 1 ? m.unitsLaidOut : m.unitsConsumed; break;
    // Any other selector picks the nearer edge. With endX 40 and fullAdvanceX 50, x = 44 compares
    // 6 with 4 and takes unitsLaidOut, and x = 47 compares 3 with 7 and takes unitsConsumed. A tie
    // at 45 goes to unitsLaidOut.
    default: {
      const double full = m.fullAdvanceX, end = m.endX;
      o = (full - x) >= (x - end) ? m.unitsLaidOut : m.unitsConsumed;
      break;
    }
  }
  // For direction 1 the offset is counted from the other end of the text: 3 units out of 10 give
  // offset 7.
  if (direction == 1) o = length - o;
  *offset = o;
  return 0;
}

int32_t EngineImp::measureText(int32_t end, double* width, Font* font, const char16_t* text,
                               int32_t length, const DrawOptions* options) {
  if (!options || !font || !width) return VornRender::KErrBadArgument;
  if (options->direction == 3) return KErrNotSupported;
  VornRender::TLayoutMetrics m;
  int32_t direction = 0;
  // The width limit is the largest int32_t, so it is the end argument that bounds the measured
  // text.
  const int32_t e = MeasureLayout(font, text, &length, *options, 0x7FFFFFFF, end, &m, &direction);
  *width = m.endX;
  return e;
}

// Returns the old mode so that a caller can put it back afterwards. Only the value 1 has an effect
// in createFont.
int32_t EngineImp::setFontFlagMode(int32_t mode) {
  const int32_t previous = iFontFlagMode;
  iFontFlagMode = mode;
  return previous;
}

int32_t EngineImp::setEGLEnvironment(void* display, void* drawSurface, void* readSurface,
                                     void* context) {
  return SetEGLEnvironment(VornRender::TEGLRecord{display, drawSurface, readSurface, context});
}

int32_t EngineImp::setEGLContext(void* context) {
  return SetEGLEnvironment(VornRender::TEGLRecord{nullptr, nullptr, nullptr, context});
}

// ---- the diagnostic ----

void BenchmarkTextDrawing(Engine* engine) {
  if (!engine) return;
  FontDescription description;
  description.size = 16;
  int32_t err = 0;
  Font* font = engine->createFont(&err, &description);
  if (!font) {
    VornRender::HostPort::Log(0, "BenchmarkTextDrawing: could not create font - error %d", err);
    return;
  }
  int32_t contextError = 0;
  GraphicsContext* context = engine->createGraphicsContext(&contextError, 0, nullptr);
  const char16_t line[] = u"Quick brown fox jumps over the lazy dog 1,234,567,890 TIMES.";
  const auto start = std::chrono::steady_clock::now();
  // The first error ends the loop and is reported instead of a time. Null options, null metrics
  // and a zero width take drawText's short path, and the length of -1 makes each pass count the
  // text again, so that is part of the time.
  for (int i = 0; i < 100 && !err; ++i)
    err = engine->drawText(context, font, line, -1, 0, 20, 0, nullptr, nullptr);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (err)
    VornRender::HostPort::Log(0, "BenchmarkTextDrawing: error %d when drawing text", err);
  else
    VornRender::HostPort::Log(0, "BenchmarkTextDrawing: time = %g seconds", seconds);
  delete context;
  delete font;
}

}  // namespace TextAPI
