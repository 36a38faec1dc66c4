// The Text API: the handle-based facade through which the web engine and
// the platform's font configuration use the text engine. Objects are
// reached through interfaces derived from Handle (an engine, fonts,
// graphics contexts, break iterators, collators); the entry points are
// plain functions. Errors are 32-bit codes (0 success); operations with a
// result take the error out-parameter first.
#pragma once
#include <cstdint>

#include "vornrender/textapi_records.h"

namespace VornRender {
struct TBitmap;
class CRenderingEngine;
}  // namespace VornRender

namespace TextAPI {

class Handle {
 public:
  virtual ~Handle() = default;
};

class Font : public Handle {
 public:
  virtual int32_t setDescription(const FontDescription* description) = 0;
  // Answers the font's decoration word.
  virtual uint32_t getDescription(FontDescription* description) = 0;
  virtual void getResolvedDescription(FontDescription* description) = 0;
  virtual int32_t setSize(double size) = 0;
  virtual int32_t equals(const Font* other) = 0;
  // The 12 metrics (pixels) as doubles.
  virtual void getMetrics(double* metrics) = 0;
};

class GraphicsContext : public Handle {
 public:
  virtual int32_t setEGLDisplay(void* display) { return 0; }
  virtual int32_t setEGLContext(void* context) { return 0; }
  virtual int32_t setEGLSurface(void* surface) { return 0; }
  // 0 bitmap, 1 OpenVG.
  virtual int32_t type() = 0;
  virtual VornRender::TBitmap* targetBitmap() { return nullptr; }
  // Colours: R, G, B, A from the top byte down (A 255 opaque).
  virtual void setForegroundColor(uint32_t colour) = 0;
  virtual void setBackgroundColor(uint32_t colour) = 0;
};

class BreakIterator : public Handle {
 public:
  virtual int32_t first() = 0;
  virtual int32_t last() = 0;
  virtual int32_t next() = 0;
  virtual int32_t previous() = 0;
  virtual int32_t current() = 0;
  virtual int32_t preceding(int32_t offset) = 0;
  virtual int32_t following(int32_t offset) = 0;
  virtual int32_t isBoundary(int32_t offset) = 0;
  virtual int32_t setPosition(int32_t offset) = 0;
  virtual void setText(const char16_t* text, int32_t length) = 0;
};

class Collator : public Handle {
 public:
  virtual int32_t compare(int32_t* result, const char16_t* text1, int32_t length1,
                          const char16_t* text2, int32_t length2) = 0;
  virtual int32_t find(int32_t* start, int32_t* startOffset, int32_t* end, int32_t* endOffset,
                       const char16_t* text, int32_t textLength, const char16_t* pattern,
                       int32_t patternLength) = 0;
};

// What the platform's delegate loads fonts through.
class FontLoader {
 public:
  virtual int32_t loadFontFromFile(int32_t* id, const char16_t* path, const char16_t* family,
                                   const LoadOptions* options) = 0;
  virtual int32_t loadFontFromStream(int32_t* id, const StreamRecord* stream,
                                     const char16_t* family, const LoadOptions* options) = 0;

 protected:
  ~FontLoader() = default;
};

// Implemented by the platform: a family was requested that is not loaded.
class FontLoaderDelegate {
 public:
  virtual int32_t familyRequested(FontLoader* loader, const char16_t* family) = 0;

 protected:
  ~FontLoaderDelegate() = default;
};

class Engine : public Handle {
 public:
  virtual int32_t loadFontFromFile(int32_t* id, const char16_t* path, const char16_t* family,
                                   const LoadOptions* options) = 0;
  virtual int32_t loadFontFromStream(int32_t* id, const StreamRecord* stream,
                                     const char16_t* family, const LoadOptions* options) = 0;
  virtual int32_t unloadFont(int32_t id) = 0;
  virtual Font* createFont(int32_t* err, const FontDescription* description) = 0;
  virtual int32_t purgeCaches() = 0;
  virtual void setFontLoaderDelegate(FontLoaderDelegate* delegate) = 0;
  virtual int32_t addFamilySubstitution(const char16_t* line) = 0;
  virtual int32_t setFamilyScripts(const char16_t* family, uint32_t mask) = 0;
  virtual GraphicsContext* createGraphicsContext(int32_t* err, int32_t kind, void* display) = 0;
  virtual GraphicsContext* createGraphicsContextEx(int32_t* err, int32_t kind, void* display,
                                                   void* context, void* surface) = 0;
  virtual int32_t drawText(GraphicsContext* context, Font* font, const char16_t* text,
                           int32_t length, double x, double y, double maxWidth,
                           const DrawOptions* options, TextMetrics* metrics) = 0;
  virtual int32_t offsetForPosition(double x, int32_t* offset, int32_t selector, Font* font,
                                    const char16_t* text, int32_t length,
                                    const DrawOptions* options) = 0;
  virtual int32_t measureText(int32_t end, double* width, Font* font, const char16_t* text,
                              int32_t length, const DrawOptions* options) = 0;
  virtual int32_t setFontFlagMode(int32_t mode) = 0;
  virtual int32_t setEGLEnvironment(void* display, void* drawSurface, void* readSurface,
                                    void* context) = 0;
  virtual int32_t setEGLContext(void* context) = 0;
};

// The engine: with useCountingHeap a counting heap of the limit becomes the
// engine allocator, otherwise the fast heap over the program's allocator;
// destroyEngine puts the previous allocator back.
Engine* createEngine(int32_t* err, int32_t useCountingHeap, int32_t heapLimit);
void destroyEngine(Engine* engine);
// The rendering engine behind an engine interface (none for none).
VornRender::CRenderingEngine* renderingEngine(Engine* engine);

// kind 0 grapheme clusters, 1 words, 2 lines, 3 sentences; a negative
// length: zero-terminated (none: empty).
BreakIterator* createBreakIterator(int32_t* err, int32_t kind, const char16_t* text,
                                   int32_t length);
// strength 1-5; language: a collation language number.
Collator* createCollator(int32_t* err, int32_t strength, int32_t language,
                         uint32_t attributeValue, uint32_t attributeMask);

// The units before the first zero (0 for none).
int32_t stringLength(const char16_t* text);
// R, G, B, A to the rendering library's 0xTTRRGGBB (TT = 255 - A), and back.
uint32_t convertColor(uint32_t rgba);
uint32_t convertColorBack(uint32_t colour);

// Draws a test line 100 times and logs the time.
void BenchmarkTextDrawing(Engine* engine);

namespace Unicode {
uint32_t direction(int32_t c);
int32_t decompositionType(int32_t c);
uint32_t category(int32_t c);
int32_t isSpace(int32_t c);
int32_t isLetter(int32_t c);
int32_t isPrintable(int32_t c);
int32_t isUpper(int32_t c);
int32_t isLower(int32_t c);
int32_t isPunctuation(int32_t c);
int32_t isDigit(int32_t c);
int32_t toLower(int32_t c);
int32_t toUpper(int32_t c);
int32_t toTitle(int32_t c);
int32_t foldCase(int32_t c);
int32_t mirror(int32_t c);
int32_t combiningClass(int32_t c);
}  // namespace Unicode

}  // namespace TextAPI
