// The text demo: a native program that the root task runs. On the host's
// memory it creates a text engine through the Text API, loads every font
// file of the handset's "/sys/font", and sets lines of Arabic, Thai and
// Devanagari, lines in the compact bitmap and Ovf4 faces and with a shadow
// and a blur, and one paragraph twice onto the display: through a bitmap
// graphics context into the upper half, and through an OpenVG graphics
// context over an EGL window surface into the lower half. The simulated
// handset saves the display as the run folder's display.png when the
// process ends. The program ends with status 0 when both halves show text
// and every styled line found the family it asks for.
//
//   NDK_SIM_ROOT=<run folder> root textdemo.so   (fonts in <run folder>/fs/sys/font)
#include <cstdint>
#include <cstring>

#include "graphics/native.h"
#include "nativedk/runtime.h"
#include "ndk/bitmap.h"
#include "ndk/dirent.h"
#include "ndk/graphicsinit.h"
#include "ndk/program.h"
#include "ndk/rootgraphics.h"
#include "platform/Memory.h"
#include "platform/TextEnginePort.h"
#include "vornrender/bitmap.h"
#include "vornrender/textapi.h"

namespace {

namespace rt = ndk::rt;

constexpr ndk::EGLint EGL_NONE = 0x3038, EGL_RED_SIZE = 0x3024, EGL_GREEN_SIZE = 0x3023,
                      EGL_BLUE_SIZE = 0x3022, EGL_ALPHA_SIZE = 0x3021, EGL_SURFACE_TYPE = 0x3033,
                      EGL_WINDOW_BIT = 4, EGL_RENDERABLE_TYPE = 0x3040, EGL_OPENVG_BIT = 2,
                      EGL_WIDTH = 0x3057, EGL_HEIGHT = 0x3056;
constexpr ndk::EGLenum EGL_OPENVG_API = 0x30A1;
constexpr ndk::VGint VG_CLEAR_COLOR = 0x1121, VG_PAINT_TYPE = 0x1A00, VG_PAINT_TYPE_COLOR = 0x1B00,
                     VG_MATRIX_MODE = 0x1100, VG_MATRIX_PATH = 0x1400, VG_MATRIX_IMAGE = 0x1401,
                     VG_MATRIX_GLYPH = 0x1404;
constexpr ndk::VGbitfield VG_FILL_PATH = 2, VG_STROKE_PATH = 1;

const char16_t KParagraph[] =
    u"A handset that shows the web needs text that reads well at every size. This paragraph "
    u"was laid out by the text engine: its words were measured with the font's own advances "
    u"and kerning, its lines were broken at the line-break opportunities of the text, and its "
    u"glyphs were drawn first into a bitmap in memory and then through OpenVG onto the screen.";

// Lines of complex scripts set above the paragraph, each in its own face:
// Arabic by the engine's Arabic shaper (right to left), Thai by Loma's
// OpenType shaper through HarfBuzz and by the engine's Thai shaper in the
// compact Thai face (a compact bitmap face without a shaper of its own),
// Devanagari by Lohit Devanagari's OpenType shaper.
struct TSample {
  const char16_t* family;
  const char16_t* text;
  int32_t direction;  // 1: right to left
};
const TSample KSamples[] = {
    {u"DejaVu Sans", u"\u0627\u0644\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", 1},
    {u"Loma", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E19\u0E49\u0E33\u0E1B\u0E35\u0E48", 0},
    {u"Compact Thai", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 \u0E0D\u0E38\u0E10\u0E39", 0},
    {u"Lohit Devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", 0},
};
constexpr int32_t KSampleCount = int32_t(sizeof KSamples / sizeof KSamples[0]);

constexpr int32_t KMargin = 8;
constexpr int32_t KLineHeight = 20;

// The end of each line: the last line-break opportunity whose text fits the
// width (a word longer than the width stands alone on its line).
int32_t BreakLines(TextAPI::Engine* engine, TextAPI::Font* font, int32_t width, int32_t* ends,
                   int32_t maxLines) {
  const int32_t length = TextAPI::stringLength(KParagraph);
  int32_t err = 0;
  TextAPI::BreakIterator* breaks = TextAPI::createBreakIterator(&err, 2, KParagraph, length);
  if (!breaks) return 0;
  TextAPI::DrawOptions options;
  std::memset(&options, 0, sizeof options);
  int32_t lines = 0, start = 0;
  while (start < length && lines < maxLines) {
    int32_t end = breaks->following(start);
    int32_t fitting = end;
    while (end != 0x7FFFFFFF && end <= length) {
      double w = 0;
      engine->measureText(end - start, &w, font, KParagraph + start, length - start, &options);
      if (w > width) break;
      fitting = end;
      if (end == length) break;
      end = breaks->following(end);
    }
    if (fitting == 0x7FFFFFFF || fitting <= start) fitting = length;
    ends[lines++] = fitting;
    start = fitting;
  }
  delete breaks;
  return lines;
}

int32_t LoadFonts(TextAPI::Engine* engine) {
  ndk::DIR* dir = rt::opendir("/sys/font");
  if (!dir) return 0;
  int32_t loaded = 0;
  while (ndk::dirent* entry = rt::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char16_t path[300];
    const char prefix[] = "/sys/font/";
    int32_t n = 0;
    for (const char* p = prefix; *p && n < 299; ++p) path[n++] = char16_t(uint8_t(*p));
    for (const char* p = entry->d_name; *p && n < 299; ++p) path[n++] = char16_t(uint8_t(*p));
    path[n] = 0;
    int32_t id = 0;
    const int32_t err = engine->loadFontFromFile(&id, path, nullptr, nullptr);
    rt::ndk_log_printf(0, "textdemo: /sys/font/%s %s (%d)", entry->d_name,
                       err ? "not loaded" : "loaded", int(err));
    if (!err) ++loaded;
  }
  rt::closedir(dir);
  return loaded;
}

// Glyph effects of a font: a shadow (a halo in its own colour around the
// letters) or a blur (a soft shadow below and to the right). Effect glyphs
// are colour bitmaps: they carry the text's colour (`ink`, RGBA) too.
constexpr int32_t KShadow = 1, KBlur = 2;
constexpr uint32_t KHaloColour = 0xF0B040FF, KBlurColour = 0x40404080;

TextAPI::Font* MakeFont(TextAPI::Engine* engine, int32_t flagMode,
                        const char16_t* family = u"DejaVu Sans", int32_t effect = 0,
                        uint32_t ink = 0) {
  engine->setFontFlagMode(flagMode);
  TextAPI::FontDescription d;
  std::memcpy(d.family, family, sizeof(char16_t) * (TextAPI::stringLength(family) + 1));
  d.size = 16;
  if (effect == KShadow) {
    d.shadow = 1;
    d.shadowColor1 = ink;
    d.shadowColor1Given = 1;
    d.shadowColor2 = KHaloColour;
    d.shadowColor2Given = 1;
  } else if (effect == KBlur) {
    d.blur = 1;
    d.blurRadius = 3;
    d.blurRadiusAbsolute = 1;
    d.blurColor1 = ink;
    d.blurColor1Given = 1;
    d.blurColor2 = KBlurColour;
    d.blurColor2Given = 1;
  }
  int32_t err = 0;
  TextAPI::Font* font = engine->createFont(&err, &d);
  if (!font) rt::ndk_log_printf(0, "textdemo: no font (%d)", int(err));
  return font;
}

// The sample lines from the top; answers where the paragraph starts.
int32_t DrawSamples(TextAPI::Engine* engine, TextAPI::GraphicsContext* context, int32_t flagMode,
                    int32_t top) {
  for (int32_t i = 0; i < KSampleCount; ++i) {
    const TSample& sample = KSamples[i];
    TextAPI::Font* font = MakeFont(engine, flagMode, sample.family);
    if (!font) continue;
    TextAPI::DrawOptions options;
    std::memset(&options, 0, sizeof options);
    options.direction = sample.direction;
    const int32_t err = engine->drawText(context, font, sample.text, TextAPI::stringLength(sample.text),
                                         KMargin, top + (i + 1) * KLineHeight, 0, &options, nullptr);
    if (err) rt::ndk_log_printf(0, "textdemo: sample %d: error %d", int(i), int(err));
    delete font;
  }
  return top + KSampleCount * KLineHeight;
}

// Lines of the other font formats and the glyph effects, under the samples:
// the compact bitmap face (grey strikes) beside the Ovf4 stroke face (its
// Hangul and Han through the Hangul hinter and grid fitting), then a drop
// shadow and a blur made by the engine's effects over DejaVu Sans. Each span
// is set where the one before it ended.
struct TSpan {
  const char16_t* family;
  const char16_t* text;
  int32_t effect;
};
const TSpan KStyled[][2] = {
    {{u"Strike Sans Grey", u"Strike Sans Grey ", 0},
     {u"Stroke Sans", u"\uAC00\uB098\uB2E4 \u6728\u6797", 0}},
    {{u"DejaVu Sans", u"A shadow ", KShadow}, {u"DejaVu Sans", u"and a blur", KBlur}},
};
constexpr int32_t KStyledCount = int32_t(sizeof KStyled / sizeof KStyled[0]);

// The styled lines from `top`; answers where the paragraph starts, and
// counts in *missing the spans whose family no loaded font has (the engine
// would set them in another face).
int32_t DrawStyled(TextAPI::Engine* engine, TextAPI::GraphicsContext* context, int32_t flagMode,
                   uint32_t ink, int32_t top, int32_t* missing) {
  for (int32_t i = 0; i < KStyledCount; ++i) {
    double x = KMargin;
    for (const TSpan& span : KStyled[i]) {
      TextAPI::Font* font = MakeFont(engine, flagMode, span.family, span.effect, ink);
      if (!font) {
        ++*missing;
        continue;
      }
      TextAPI::FontDescription resolved;
      font->getResolvedDescription(&resolved);
      const int32_t n = TextAPI::stringLength(span.family);
      if (std::memcmp(resolved.family, span.family, sizeof(char16_t) * (n + 1)) != 0) {
        char name[32];
        for (int32_t k = 0; k <= n && k < 31; ++k) name[k] = char(span.family[k]);
        name[31] = 0;
        rt::ndk_log_printf(0, "textdemo: no font of the family %s", name);
        ++*missing;
      }
      TextAPI::TextMetrics metrics;
      std::memset(&metrics, 0, sizeof metrics);
      const int32_t err =
          engine->drawText(context, font, span.text, TextAPI::stringLength(span.text), x,
                           top + (i + 1) * KLineHeight, 0, nullptr, &metrics);
      if (err) rt::ndk_log_printf(0, "textdemo: styled line %d: error %d", int(i), int(err));
      x += metrics.advance;
      delete font;
    }
  }
  return top + KStyledCount * KLineHeight;
}

void DrawParagraph(TextAPI::Engine* engine, TextAPI::GraphicsContext* context, TextAPI::Font* font,
                   const int32_t* ends, int32_t lines, int32_t top) {
  int32_t start = 0;
  for (int32_t i = 0; i < lines; ++i) {
    const int32_t err = engine->drawText(context, font, KParagraph + start, ends[i] - start,
                                         KMargin, top + (i + 1) * KLineHeight, 0, nullptr, nullptr);
    if (err) rt::ndk_log_printf(0, "textdemo: line %d: error %d", int(i), int(err));
    start = ends[i];
    while (KParagraph[start] == u' ') ++start;
  }
}

inline uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Counts the pixels of a display area that differ from its background.
int32_t Inked(const uint16_t* screen, int32_t stride, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              uint16_t background) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      if (screen[size_t(y) * stride + x] != background) ++n;
  return n;
}

int DemoMain(int, char**) {
  rt::ndk_log_printf(0, "textdemo: started");
  const ndk::LcdConfig* lcd = rt::LcdGetLcdConfigPtr(0);
  if (!lcd || lcd->depth != 16 || !lcd->frontBuffer) {
    rt::ndk_log_printf(0, "textdemo: no 16-bit display");
    return 1;
  }
  const int32_t w = lcd->width, h = lcd->height;
  uint16_t* screen = reinterpret_cast<uint16_t*>(uintptr_t(lcd->frontBuffer));
  const uint16_t paper = Rgb565(0xFF, 0xFF, 0xF0);
  for (int32_t i = 0; i < w * h; ++i) screen[i] = paper;

  int32_t err = 0;
  TextAPI::Engine* engine = TextAPI::createEngine(&err, 0, 0);
  if (!engine) {
    rt::ndk_log_printf(0, "textdemo: no text engine (%d)", int(err));
    return 1;
  }
  const int32_t fonts = LoadFonts(engine);
  rt::ndk_log_printf(0, "textdemo: %d font files loaded", int(fonts));
  int32_t status = fonts > 0 ? 0 : 1;

  // Spans of the styled lines whose family no loaded font has.
  int32_t missing = 0;

  // The upper half: a bitmap context, copied to the display.
  TextAPI::Font* bitmapFont = MakeFont(engine, 0);
  int32_t ends[32];
  const int32_t width = (w < 512 ? w : 512) - 2 * KMargin;
  const int32_t lines = bitmapFont ? BreakLines(engine, bitmapFont, width, ends, 32) : 0;
  rt::ndk_log_printf(0, "textdemo: %d lines of at most %d pixels", int(lines), int(width));
  TextAPI::GraphicsContext* bitmapContext = engine->createGraphicsContext(&err, 0, nullptr);
  if (bitmapContext && bitmapFont) {
    VornRender::TBitmap* b = bitmapContext->targetBitmap();
    b->Fill(0x00FFFFF0);
    bitmapContext->setForegroundColor(0x202060FF);
    const int32_t top = DrawSamples(engine, bitmapContext, 0, 0);
    DrawParagraph(engine, bitmapContext, bitmapFont, ends, lines,
                  DrawStyled(engine, bitmapContext, 0, 0x202060FF, top, &missing));
    for (int32_t y = 0; y < h / 2 && y < b->height; ++y) {
      const uint8_t* row = b->data + size_t(y) * b->stride;
      for (int32_t x = 0; x < w && x < b->width; ++x) {
        const uint8_t* p = row + 4 * x;  // transparency, red, green, blue
        screen[size_t(y) * w + x] = Rgb565(p[1], p[2], p[3]);
      }
    }
  }
  const int32_t upper = Inked(screen, w, 0, 0, w, h / 2, paper);
  rt::ndk_log_printf(0, "textdemo: bitmap context: %d pixels of text", int(upper));
  if (upper == 0) status = 1;

  // The lower half: an OpenVG context over a window surface.
  ndk::graphicsInit_t init{1, &Aurel::Platform::allocate, &Aurel::Platform::reallocate,
                           &Aurel::Platform::release, &Aurel::Platform::allocate,
                           &Aurel::Platform::release};
  rt::GraphicsInit(&init);
  ndk::EGLDisplay dpy = rt::eglGetDisplay(reinterpret_cast<ndk::EGLNativeDisplayType>(uintptr_t(0xFF)));
  ndk::EGLint major = 0, minor = 0;
  int32_t lower = 0;
  if (rt::eglInitialize(dpy, &major, &minor)) {
    rt::eglBindAPI(EGL_OPENVG_API);
    const ndk::EGLint want[] = {EGL_RED_SIZE,     8, EGL_GREEN_SIZE,      8,
                                EGL_BLUE_SIZE,    8, EGL_ALPHA_SIZE,      8,
                                EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENVG_BIT,
                                EGL_NONE};
    ndk::EGLConfig config = nullptr;
    ndk::EGLint found = 0;
    rt::eglChooseConfig(dpy, want, &config, 1, &found);
    root::NativeWindowType window = 0;
    root::NativeWindowAttrib attrib{0, {0, 0, 0}};
    if (found == 1 && root::NativeCreateWindow(&window, &attrib) == root::WIN_SUCCESS) {
      ndk::EGLSurface surface = rt::eglCreateWindowSurface(
          dpy, config, reinterpret_cast<ndk::EGLNativeWindowType>(window), nullptr);
      ndk::EGLContext context = rt::eglCreateContext(dpy, config, nullptr, nullptr);
      if (surface && context && rt::eglMakeCurrent(dpy, surface, surface, context)) {
        ndk::EGLint sw = 0, sh = 0;
        rt::eglQuerySurface(dpy, surface, EGL_WIDTH, &sw);
        rt::eglQuerySurface(dpy, surface, EGL_HEIGHT, &sh);
        // The text engine draws with y growing downward, as the web engine's
        // pages do: paths, images and glyphs take a flipped surface.
        const float flip[9] = {1, 0, 0, 0, -1, 0, 0, float(sh), 1};
        for (ndk::VGint mode : {VG_MATRIX_PATH, VG_MATRIX_IMAGE, VG_MATRIX_GLYPH}) {
          rt::vgSeti(VG_MATRIX_MODE, mode);
          rt::vgLoadMatrix(flip);
        }
        const float clear[4] = {0.94f, 0.97f, 1.0f, 1.0f};
        rt::vgSetfv(VG_CLEAR_COLOR, 4, clear);
        rt::vgClear(0, 0, sw, sh);
        // OpenVG text paints with the current fill paint.
        ndk::VGPaint ink = rt::vgCreatePaint();
        rt::vgSetParameteri(ink, VG_PAINT_TYPE, VG_PAINT_TYPE_COLOR);
        rt::vgSetColor(ink, 0x602020FFu);
        rt::vgSetPaint(ink, VG_FILL_PATH | VG_STROKE_PATH);
        engine->setEGLEnvironment(dpy, surface, surface, context);
        TextAPI::Font* vgFont = MakeFont(engine, 1);
        TextAPI::GraphicsContext* vgContext =
            engine->createGraphicsContextEx(&err, 1, dpy, context, surface);
        if (vgContext && vgFont) {
          vgContext->setForegroundColor(0x000000FF);
          const int32_t top = DrawSamples(engine, vgContext, 1, sh / 2);
          DrawParagraph(engine, vgContext, vgFont, ends, lines,
                        DrawStyled(engine, vgContext, 1, 0x602020FF, top, &missing));
          rt::vgFinish();
        }
        delete vgContext;
        delete vgFont;
        // The window's lower half goes to the display.
        const size_t bytes = size_t(sw) * size_t(sh) * 2;
        uint16_t* copy = static_cast<uint16_t*>(Aurel::Platform::allocate(bytes));
        ndk::BitMap target{};
        target.bType = lcd->frontBufferFormat;
        target.wide = uint16_t(sw);
        target.high = uint16_t(sh);
        target.stride = uint16_t(sw * 2);
        target.data = copy;
        if (copy && rt::eglCopyBuffers(dpy, surface, &target)) {
          for (int32_t y = h / 2; y < h && y < sh; ++y)
            for (int32_t x = 0; x < w && x < sw; ++x) screen[size_t(y) * w + x] = copy[size_t(y) * sw + x];
          lower = Inked(screen, w, 0, h / 2, w, h, screen[size_t(h - 1) * w]);
        }
        Aurel::Platform::release(copy);
        rt::vgDestroyPaint(ink);
        rt::eglMakeCurrent(dpy, nullptr, nullptr, nullptr);
      }
      if (context) rt::eglDestroyContext(dpy, context);
      if (surface) rt::eglDestroySurface(dpy, surface);
      root::NativeDestroyWindow(window);
    }
    rt::eglTerminate(dpy);
  }
  rt::ndk_log_printf(0, "textdemo: OpenVG context: %d pixels of text", int(lower));
  if (lower == 0) status = 1;
  if (missing == 0) {
    rt::ndk_log_printf(0, "textdemo: three formats and two effects: TrueType, compact bitmap, Ovf4, "
                          "a shadow and a blur");
  } else {
    rt::ndk_log_printf(0, "textdemo: %d styled spans without their font", int(missing));
    status = 1;
  }

  delete bitmapContext;
  delete bitmapFont;
  TextAPI::destroyEngine(engine);
  rt::ndk_log_printf(0, "textdemo: %s", status ? "failed" : "done; the display is saved as display.png");
  return status;
}

void InstallTextPort() { Aurel::Platform::Text::installHostPort(); }

constexpr ndk::rt::StartupStep KStartup[] = {&InstallTextPort};
constexpr ndk::rt::HostAllocator KHostHeap{&Aurel::Platform::allocate, &Aurel::Platform::reallocate,
                                           &Aurel::Platform::allocateZeroed,
                                           &Aurel::Platform::allocateAligned, &Aurel::Platform::release};
const ndk::rt::Program KProgram{&DemoMain, KStartup, 1, KHostHeap};

}  // namespace

extern "C" __attribute__((visibility("default"))) void ndk_program_entry(void* service_table) {
  ndk::rt::ndk_process_entry(service_table, KProgram);
}
