// The process's one text engine, created on first use and set up for the
// handset's fonts: the font loader delegate, the family substitutions that
// map the web's common font names onto the handset's families, and Thai for
// Tahoma. The web engine and the platform's text functions use it for all
// text work. Main thread only.
#pragma once

#include <cstdint>

#include "vornrender/textapi.h"

namespace Aurel::Platform::Text {

// The engine, created and configured at the first call. An engine that
// cannot be created is a broken invariant (the crash routine).
TextAPI::Engine* engine();
// The engine when it exists, else null (never creates it).
TextAPI::Engine* existingEngine();

// Gives the engine a new delegate that also loads the table's own files when
// it reads "/sys/font"; the previous delegate is not freed.
void setAllFontsDelegate();
// Bytes freed under memory pressure: the engine's cache purge (when the
// engine exists) plus the font page cache's.
uint32_t purgeCaches();
// Widens the 8-bit line to UTF-16 and hands it to the engine.
int32_t addFamilySubstitution(TextAPI::Engine* engine, const char* line);

// The substitution lines the engine is given, in order; the last comes
// after the Thai assignment.
constexpr int32_t kSubstitutionLines = 11;
const char* substitutionLine(int32_t index);

// What creates the engine: TextAPI::createEngine unless replaced (a test's
// recording engine). Set before the first engine().
using EngineFactory = TextAPI::Engine* (*)(int32_t* error, int32_t useCountingHeap, int32_t heapLimit);
void setEngineFactory(EngineFactory factory);

// The two steps of the deferred warm-up: the engine (with the handset's base
// fonts loaded through a measurement in the last-resort family), and the
// encoding map (listEncodings with no output); each logs what it built.
void warmUpTextEngine();
void warmUpEncodings();

}  // namespace Aurel::Platform::Text
