// What the parts of the engine stand-in share: the call log, the answers
// tests set, engine strings, pages and the host's entries.
// Test equipment, not a browser.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Graphics.h"
#include "platform/IStream.h"
#include "sim/webengine_hooks.h"
#include "webkit/EngineRecords.h"
#include "webkit/EngineSlots.h"
#include "webkit/HostEntries.h"
#include "webkit/ScriptSlots.h"
#include "webkit/WebPageClient.h"

struct Aurel::WebKit::EngineSettings {
  int page;    // the page's number
  int second;  // 0 the page's own object, 1 its group's second object
};

struct Aurel::WebKit::EngineWork {
  Aurel::WebKit::EnginePage* page;
};

namespace sim::webengine {

using Aurel::WebKit::EnginePage;
using Aurel::WebKit::EngineSettings;
using Aurel::WebKit::EngineString;
using Aurel::WebKit::WebPageClient;

class Load;
class Program;

// Every export slot of the lists is a function here.
#define SIM_DECLARE_SLOT(slot, result, name, params) result name params;
AUREL_ENGINE_SLOTS(SIM_DECLARE_SLOT)
#undef SIM_DECLARE_SLOT

// ---- the call log and the answers ------------------------------------------------------

struct State {
  std::recursive_mutex lock;
  std::string log;
  std::map<unsigned, int64_t> answers;
  std::map<unsigned, std::vector<int32_t>> records;  // points and rectangles
  int pages = 0;
  int strings = 0;
  int nextPageSettings = 1;
  bool logging = true;
  std::string nextProgram;          // the program of pages whose documents bring none
  std::string newPageProgram;       // run by every page the host makes
  std::map<int, EnginePage*> live;  // pages by number
};
State& state();

int64_t answer(unsigned slot, int64_t fallback = 0);
bool hasAnswer(unsigned slot);
// A point or rectangle a test set for a slot (empty when none).
std::vector<int32_t> recordAnswer(unsigned slot);

// The text of one argument of a logged call.
struct Arg {
  std::string text;
  Arg(int32_t v) : text(std::to_string(v)) {}
  Arg(uint32_t v) : text(std::to_string(v)) {}
  Arg(uint8_t v) : text(std::to_string(unsigned(v))) {}
  Arg(int64_t v) : text(std::to_string(v)) {}
  Arg(uint64_t v) : text(std::to_string(v)) {}
  Arg(double v);
  Arg(const char* s);
  Arg(const std::string& s) : Arg(s.c_str()) {}
  Arg(const EnginePage* p);
  Arg(const EngineSettings* s);
  Arg(const EngineString* s);
  Arg(const char16_t* chars, int32_t count);
  Arg(const char16_t* zeroTerminated);
  Arg(const void* pointer) : text(pointer ? "ptr" : "null") {}
  static Arg raw(std::string t) {
    Arg a(int32_t(0));
    a.text = std::move(t);
    return a;
  }
};
void record(unsigned slot, std::initializer_list<Arg> args);
// A line of the log as it stands ("client ...", "program ...").
void note(const std::string& line);

// ---- engine strings ----------------------------------------------------------------------

struct StringBody {
  std::u16string text;
};
StringBody* body(const EngineString* s);
void makeString(EngineString* out, std::u16string text);
std::u16string fromUtf8(const std::string& s);
std::string toUtf8(const std::u16string& s);

// ---- the host's entries --------------------------------------------------------------------

// The table the host exports (bound by the initialisation entry or at the
// first need); null when the loading program offers none.
const Aurel::WebKit::HostEntryTable* host();
void bindHost();

// ---- pages -----------------------------------------------------------------------------------

}  // namespace sim::webengine

struct Aurel::WebKit::EnginePage {
  int number = 0;
  EngineSettings* settings = nullptr;  // null for a page made without settings
  EngineSettings groupSettings{0, 1};
  WebPageClient* client = nullptr;  // null for a bare page of the tests
  int32_t width = 0;
  int32_t height = 0;
  EngineWork work{nullptr};
  int activity = 0;            // open engineActivity brackets
  bool bracketOpen = false;    // the load's bracket, until its program has it
  bool stepping = false;       // a step of the page's work runs
  bool stopRequested = false;  // stopped during a step: done after it
  std::unique_ptr<sim::webengine::Load> load;
  std::unique_ptr<sim::webengine::Program> program;
  JSGlobalContextRef context = nullptr;  // the main frame's script context
  std::string url;
  std::string document;  // the loaded document's bytes
};

namespace sim::webengine {

EnginePage* newPage(int withSettings);
void deletePage(EnginePage* page);

// The client of a page (its slots are only called when there is one).
inline WebPageClient* clientOf(EnginePage* page) { return page ? page->client : nullptr; }

// Engine activity of a page: the brackets the page client hears as slots
// 75 and 76; the page is busy in between.
void beginActivity(EnginePage* page);
void endActivity(EnginePage* page);

// ---- loads and the page program --------------------------------------------------------------

// Starts loading `url` into the page (slot 791).
void startLoad(EnginePage* page, const std::string& url);
// Stops the page's load and program (slot 733, page destruction).
void stopLoad(EnginePage* page);
// Whether the page's program has a step that can run now (slot 1279), and
// the running of one step (slot 708).
bool programPending(EnginePage* page);
void programStep(EnginePage* page);
// Runs the lines of a program text now (tests).
void runProgramNow(EnginePage* page, const std::string& text);

// ---- script ----------------------------------------------------------------------------------

// The one context group of every page's frames.
JSContextGroupRef scriptGroup();
// A new frame context whose window (the global object) has a "navigator".
JSGlobalContextRef newFrameContext();
// The value of a script expression in the context, as text.
std::string evaluate(JSGlobalContextRef context, const std::string& expression);

}  // namespace sim::webengine
