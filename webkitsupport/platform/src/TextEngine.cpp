// The process text engine and its set-up.
#include "platform/TextEngine.h"

#include <cstring>
#include <iterator>

#include "platform/FontFile.h"
#include "platform/FontLoaderDelegateImp.h"
#include "platform/Log.h"
#include "platform/Memory.h"
#include "platform/TextCodec.h"
#include "platform/TextEnginePort.h"

namespace Aurel::Platform::Text {
namespace {

// Builds one shared text engine on the first call to engine() and hands the same pointer back
// afterwards. That first call installs the host port, creates the engine, gives it a font loader
// delegate, feeds it the substitution table through addFamilySubstitution and registers the purge
// hook. The warm-up functions run later work early, while purgeCaches and existingEngine look at
// the shared pointer without creating anything.
constexpr const char* kSourceFile = "AurelPlatformText";

// Order matters: engine() adds the last line separately, after it has set the scripts of Tahoma,
// so a new line belongs before that one.
constexpr const char* kLines[kSubstitutionLines] = {
    "-webkit-last-resort,QXAlpha Sans",
    "Calibri,Arial{h=0.93},QXAlpha Sans{h=0.93}",
    "Consolas,QXAlpha Sans Mono{h=0.93},QXAlpha Sans{h=0.93}",
    "Candara,QXAlpha Sans{h=0.93}",
    "DejaVu Sans,QXAlpha Sans",
    "DejaVu Sans Mono,QXAlpha Sans Mono",
    "DejaVu Sans Condensed,QXAlpha Sans Condensed",
    "DejaVu Serif,QXAlpha Serif",
    "Droid Sans,QXGlobal Sans",
    "Droid Serif,QXGlobal Serif",
    "QXAlpha Sans,Tahoma{h=0.9}",
};
constexpr uint32_t kThaiScript = 0x40000;

TextAPI::Engine* g_engine = nullptr;
EngineFactory g_factory = nullptr;

uint32_t purgeHook() { return purgeCaches(); }

}  // namespace

// An index below 0 or past the table gives null, so a caller can walk up from 0 until null.
const char* substitutionLine(int32_t index) {
  return index >= 0 && index < kSubstitutionLines ? kLines[index] : nullptr;
}

// Takes effect only before the first engine() call, since the factory is read once, at creation.
void setEngineFactory(EngineFactory factory) { g_factory = factory; }

TextAPI::Engine* existingEngine() { return g_engine; }

TextAPI::Engine* engine() {
  if (g_engine != nullptr) return g_engine;
  installHostPort();  // before the engine's first allocation
  int32_t error = 0;
  TextAPI::Engine* e = (g_factory ? g_factory : TextAPI::createEngine)(&error, 0, 0);
  // A non-zero error is fatal even when a pointer came back, so callers of engine() need no null
  // check.
  if (e == nullptr || error != 0) crash(kSourceFile, 867, "engine");
  g_engine = e;
  e->setFontLoaderDelegate(new FontLoaderDelegateImp(false));
  for (int32_t i = 0; i + 1 < kSubstitutionLines; ++i) addFamilySubstitution(e, kLines[i]);
  e->setFamilyScripts(u"Tahoma", kThaiScript);
  addFamilySubstitution(e, kLines[kSubstitutionLines - 1]);
  // Memory pressure frees the engine's caches and the font pages.
  setPurgeCachesHook(purgeHook);
  return e;
}

void setAllFontsDelegate() {
  TextAPI::Engine* e = engine();
  if (FontLoaderDelegateImp* delegate = new FontLoaderDelegateImp(true)) {
    e->setFontLoaderDelegate(delegate);
  }
}

uint32_t purgeCaches() {
  // Reads the pointer directly, so a purge before first use does not create an engine just to
  // empty it.
  uint32_t freed = g_engine != nullptr ? uint32_t(g_engine->purgeCaches()) : 0;
  return freed + FontFileCache::purge();
}

int32_t addFamilySubstitution(TextAPI::Engine* engine, const char* line) {
  if (engine == nullptr || line == nullptr) return 2;
  const size_t n = std::strlen(line);
  char16_t* wide = static_cast<char16_t*>(Aurel::Platform::allocate((n + 1) * sizeof(char16_t)));
  if (wide == nullptr) return 1;
  // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended, and i <= n copies
  // the terminator too: a 24-character line fills 25 units.
  for (size_t i = 0; i <= n; ++i) wide[i] = char16_t(uint8_t(line[i]));
  int32_t error = engine->addFamilySubstitution(wide);
  Aurel::Platform::release(wide);
  return error;
}

void warmUpTextEngine() {
  TextAPI::Engine* e = engine();
  // Measuring a character in the last-resort family has the delegate load
  // the handset's base fonts now rather than for the first page.
  TextAPI::FontDescription description;
  const char16_t family[] = u"QXAlpha Sans";
  // std::size counts the terminator, so 13 units are copied for the 12-character name.
  for (size_t i = 0; i < std::size(family); ++i) description.family[i] = family[i];
  description.size = 16;
  int32_t error = 0;
  if (TextAPI::Font* font = e->createFont(&error, &description)) {
    TextAPI::DrawOptions options{};
    options.direction = 0;
    double width = 0;
    e->measureText(1, &width, font, u"a", 1, &options);
    delete font;
  }
  log(1, "Text engine ready: %d font files loaded", int(loadedFontFiles()));
}

void warmUpEncodings() {
  const int32_t count = Aurel::Platform::listEncodings(nullptr, 0);
  log(1, "Encodings: %d", int(count));
}

}  // namespace Aurel::Platform::Text
