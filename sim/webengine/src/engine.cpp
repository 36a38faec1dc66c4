// The web engine stand-in: the table of export slots that the host binds,
// filled from the shared slot list (webkit/EngineSlots.h). Engine strings
// are real (16-bit text behind one word); pages and settings objects are
// bare records; every other slot records its call with its arguments, for
// tests to read through the second table (sim/webengine_hooks.h). Only the
// two tables are exported.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sim/webengine_hooks.h"
#include "webkit/EngineSlots.h"

struct Aurel::WebKit::EngineSettings {
  int page;    // the page's number
  int second;  // 0 the page's own object, 1 its group's second object
};

struct Aurel::WebKit::EnginePage {
  int number;
  EngineSettings* settings;  // null for a page made without settings
  EngineSettings groupSettings;
};

namespace sim::webengine {

using Aurel::WebKit::EnginePage;
using Aurel::WebKit::EngineSettings;
using Aurel::WebKit::EngineString;

namespace {

struct State {
  std::mutex lock;
  std::string log;
  std::map<unsigned, int64_t> answers;
  int pages = 0;
  int strings = 0;
  std::map<int, EnginePage*> live;  // pages by number
};
State& state() {
  static State* s = new State;
  return *s;
}

int64_t answer(unsigned slot, int64_t fallback = 0) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.answers.find(slot);
  return it == s.answers.end() ? fallback : it->second;
}

// The text of one argument.
struct Arg {
  std::string text;
  Arg(int32_t v) : text(std::to_string(v)) {}
  Arg(uint8_t v) : text(std::to_string(unsigned(v))) {}
  Arg(int64_t v) : text(std::to_string(v)) {}
  Arg(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%g", v);
    text = b;
  }
  Arg(const char* s) : text(s ? "\"" + std::string(s) + "\"" : "null") {}
  Arg(const EnginePage* p) : text(p ? "page#" + std::to_string(p->number) : "null") {}
  Arg(const EngineSettings* s) {
    if (!s) text = "null";
    else text = "settings#" + std::to_string(s->page) + (s->second ? ".2" : "");
  }
  Arg(const EngineString* s);
  Arg(const char16_t* chars, int32_t count) {
    if (!chars) {
      text = "null";
      return;
    }
    text = "\"";
    for (int32_t i = 0; i < count; ++i) text += chars[i] < 0x80 ? char(chars[i]) : '?';
    text += "\"";
  }
};

void record(unsigned slot, std::initializer_list<Arg> args) {
  std::string line = std::to_string(slot);
  for (const Arg& a : args) line += " " + a.text;
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.log += line + "\n";
}

// An engine string's body.
struct StringBody {
  std::u16string text;
};
StringBody* body(const EngineString* s) { return s ? static_cast<StringBody*>(s->impl) : nullptr; }
void made(EngineString* out, std::u16string text) {
  out->impl = new StringBody{std::move(text)};
  std::lock_guard<std::mutex> g(state().lock);
  ++state().strings;
}

Arg::Arg(const EngineString* s) {
  StringBody* b = body(s);
  if (!b) {
    text = "null";
    return;
  }
  *this = Arg(b->text.data(), int32_t(b->text.size()));
}

}  // namespace

// Slot 0: the library's own start; the host calls it once after loading.
void __init_dll__AurelWebKit() {}

// ---- engine strings -------------------------------------------------------------

void stringFromLatin1(EngineString* out, const char* chars) {
  std::u16string t;
  if (chars)
    for (const char* p = chars; *p; ++p) t += char16_t(uint8_t(*p));
  made(out, std::move(t));
}
void stringFromUtf16(EngineString* out, const char16_t* chars, int32_t count) {
  made(out, chars && count > 0 ? std::u16string(chars, size_t(count)) : std::u16string());
}
void stringCopy(EngineString* out, const EngineString* from) {
  StringBody* b = body(from);
  made(out, b ? b->text : std::u16string());
}
void stringDestroy(EngineString* string) {
  if (!string || !string->impl) return;
  delete body(string);
  string->impl = nullptr;
  std::lock_guard<std::mutex> g(state().lock);
  --state().strings;
}
void stringAssign(EngineString* target, const EngineString* from) {
  StringBody* b = body(from);
  record(801, {Arg(target), Arg(from)});
  if (body(target)) body(target)->text = b ? b->text : std::u16string();
}
const char16_t* stringCharacters(const EngineString* string) {
  StringBody* b = body(string);
  return b ? b->text.c_str() : nullptr;
}
int32_t stringLength(const EngineString* string) {
  StringBody* b = body(string);
  return b ? int32_t(b->text.size()) : 0;
}

// ---- settings -------------------------------------------------------------------

EngineSettings* pageSettings(EnginePage* page) {
  record(1296, {Arg(page)});
  return page ? page->settings : nullptr;
}
void settingsGroup(EngineString* out, EngineSettings* settings) {
  record(1278, {Arg(settings)});
  // The group is named after the page; its second object is the page's.
  const std::string number = settings ? std::to_string(settings->page) : "";
  made(out, settings ? u"group" + std::u16string(number.begin(), number.end()) : std::u16string());
}
EngineSettings* groupSettings(const EngineString* group) {
  record(670, {Arg(group)});
  StringBody* b = body(group);
  if (!b || b->text.size() < 6) return nullptr;
  const int page = std::atoi(std::string(b->text.begin() + 5, b->text.end()).c_str());
  std::lock_guard<std::mutex> g(state().lock);
  auto it = state().live.find(page);
  return it == state().live.end() ? nullptr : &it->second->groupSettings;
}
int32_t groupHoldsStorage(const EngineString* group, const char* chars, int32_t length) {
  record(1299, {Arg(group), Arg(std::string(chars ? chars : "", chars && length > 0 ? size_t(length) : 0).c_str())});
  return int32_t(answer(1299));
}

#define SIM_SETTER(slot, result, name, params) \
  result name params { record(slot, {Arg(settings), Arg(value)}); }
AUREL_ENGINE_SETTER_SLOTS(SIM_SETTER)
#undef SIM_SETTER

// ---- stored data, online state, page calls --------------------------------------

void slot703(const char* text) { record(703, {Arg(text)}); }
void clearApplicationCache(const EngineString* name) { record(710, {Arg(name)}); }
void slot711(const EngineString* name) { record(711, {Arg(name)}); }
void slot712() { record(712, {}); }
void clearLocalStorage(const EngineString* name) { record(713, {Arg(name)}); }
void slot714() { record(714, {}); }
void setOnline(uint8_t online) { record(717, {Arg(online)}); }
void clearPageLocalStorage(EnginePage* page) { record(734, {Arg(page)}); }
void slot745(EnginePage* page, const char16_t* chars, int32_t count) {
  record(745, {Arg(page), Arg(chars, count), Arg(count)});
}
void slot754(EnginePage* page) { record(754, {Arg(page)}); }
void slot771(EnginePage* page, int32_t value) { record(771, {Arg(page), Arg(value)}); }
void slot792(EnginePage* page) { record(792, {Arg(page)}); }
void slot1292(EnginePage* page, int32_t value) { record(1292, {Arg(page), Arg(value)}); }

// ---- test hooks -----------------------------------------------------------------

namespace {

size_t takeLog(char* buffer, size_t size) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const size_t need = s.log.size();
  if (buffer && size >= need) {
    std::memcpy(buffer, s.log.data(), need);
    s.log.clear();
  }
  return need;
}
void setAnswer(unsigned slot, int64_t value) {
  std::lock_guard<std::mutex> g(state().lock);
  state().answers[slot] = value;
}
EnginePage* newPage(int withSettings) {
  auto* p = new EnginePage{};
  std::lock_guard<std::mutex> g(state().lock);
  p->number = ++state().pages;
  p->groupSettings = {p->number, 1};
  p->settings = withSettings ? new EngineSettings{p->number, 0} : nullptr;
  state().live[p->number] = p;
  return p;
}
void deletePage(EnginePage* page) {
  if (!page) return;
  {
    std::lock_guard<std::mutex> g(state().lock);
    state().live.erase(page->number);
  }
  delete page->settings;
  delete page;
}
int liveStrings() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().strings;
}
void reset() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.log.clear();
  s.answers.clear();
  s.pages = 0;
}

}  // namespace

}  // namespace sim::webengine

namespace {

struct ExportTable {
  const void* slots[AUREL_ENGINE_EXPORT_SLOTS];
};

// Every row of the list must have its function here (the build fails
// otherwise), each stored in its own slot.
ExportTable make_table() {
  ExportTable t{};
#define AUREL_FILL_SLOT(slot, result, name, params)                      \
  static_assert((slot) >= 0 && (slot) < AUREL_ENGINE_EXPORT_SLOTS);      \
  {                                                                      \
    result(*f) params = &sim::webengine::name;                           \
    t.slots[slot] = reinterpret_cast<const void*>(f);                    \
  }
  AUREL_ENGINE_SLOTS(AUREL_FILL_SLOT)
#undef AUREL_FILL_SLOT
  return t;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const ExportTable AurelWebKitExports = make_table();

extern "C" __attribute__((visibility("default"))) const sim::webengine::TestHooks AurelWebKitTestHooks = {
    &sim::webengine::takeLog, &sim::webengine::setAnswer, &sim::webengine::newPage,
    &sim::webengine::deletePage, &sim::webengine::liveStrings, &sim::webengine::reset};
