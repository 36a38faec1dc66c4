// The web engine stand-in: the table of export slots that the host binds,
// filled from the shared slot lists (webkit/EngineSlots.h,
// webkit/ScriptSlots.h). Engine strings are real (16-bit text behind one
// word), the script slots are JavaScriptCore itself, pages and settings
// objects are small records, and every other slot records its call with
// its arguments, for tests to read through the second table
// (sim/webengine_hooks.h). Only the two tables are exported.
#include <dlfcn.h>
#include <link.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin.h"

namespace sim::webengine {

// ---- the call log and the answers ------------------------------------------------------

State& state() {
  // Allocated on first use and never deleted, so the state is ready for callers that run while
  // other globals are still being set up, and it outlives them at exit.
  static State* s = new State;
  return *s;
}

// The fallback comes back only when no value is stored for the slot. A stored 0 is a real answer
// and wins over a fallback of 1, which is how pageLoad is told not to load.
int64_t answer(unsigned slot, int64_t fallback) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  auto it = s.answers.find(slot);
  return it == s.answers.end() ? fallback : it->second;
}

// Tells a stored 0 apart from no answer, which answer() alone can't do when the fallback is 0 too.
// pageCreate and pageBusy depend on the difference.
bool hasAnswer(unsigned slot) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  return state().answers.count(slot) != 0;
}

// Returns a copy, so the caller can read it after the lock is released. No record gives an empty
// vector, so callers must check the size before they index.
std::vector<int32_t> recordAnswer(unsigned slot) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  auto it = state().records.find(slot);
  return it == state().records.end() ? std::vector<int32_t>() : it->second;
}

// %g keeps six significant digits: 1.25 is logged as 1.25, but 1234567 as 1.23457e+06. Expected
// log lines have to be written in that form.
Arg::Arg(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%g", v);
  text = b;
}
// The quotes keep an empty text ("") apart from a null pointer, which is logged as the bare word
// null.
Arg::Arg(const char* s) : text(s ? "\"" + std::string(s) + "\"" : "null") {}
Arg::Arg(const EnginePage* p) : text(p ? "page#" + std::to_string(p->number) : "null") {}
// The suffix separates the page's two settings objects: for page 3 the main one is logged as
// settings#3 and the group's as settings#3.2.
Arg::Arg(const EngineSettings* s) {
  if (!s)
    text = "null";
  else
    text = "settings#" + std::to_string(s->page) + (s->second ? ".2" : "");
}
// Units from 0x80 up become '?', which keeps the log plain ASCII. The test is made per unit, so a
// surrogate pair shows as two marks. A count of zero or less gives empty quotes.
Arg::Arg(const char16_t* chars, int32_t count) {
  if (!chars) {
    text = "null";
    return;
  }
  text = "\"";
  for (int32_t i = 0; i < count; ++i) text += chars[i] < 0x80 ? char(chars[i]) : '?';
  text += "\"";
}
// For null the length stays 0 and the counted constructor, which tests the pointer first, writes
// null.
Arg::Arg(const char16_t* zeroTerminated) {
  int32_t n = 0;
  if (zeroTerminated)
    while (zeroTerminated[n]) ++n;
  *this = Arg(zeroTerminated, n);
}
// A null string pointer and a string without a body are both logged as null; a body with no text
// is logged as empty quotes.
Arg::Arg(const EngineString* s) {
  StringBody* b = body(s);
  if (!b) {
    text = "null";
    return;
  }
  *this = Arg(b->text.data(), int32_t(b->text.size()));
}

// The lock is recursive, so a caller that already holds it can log too.
void note(const std::string& line) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  if (s.logging) s.log += line + "\n";
}

// Builds one line from the slot number and the arguments, split by spaces: slot 734 called for
// page 2 logs "734 page#2". The first test spares building a line that note() would drop.
void record(unsigned slot, std::initializer_list<Arg> args) {
  if (!state().logging) return;
  std::string line = std::to_string(slot);
  for (const Arg& a : args) line += " " + a.text;
  note(line);
}

// ---- engine strings ----------------------------------------------------------------------

StringBody* body(const EngineString* s) { return s ? static_cast<StringBody*>(s->impl) : nullptr; }

// Stores a new body without looking at what was in the word before, so `out` may be uninitialised
// memory but must not hold a string still in use. Each body made here is counted until
// stringDestroy frees it.
void makeString(EngineString* out, std::u16string text) {
  out->impl = new StringBody{std::move(text)};
  std::lock_guard<std::recursive_mutex> g(state().lock);
  ++state().strings;
}

// The lead byte chooses the length of the sequence, and each branch also checks that enough bytes
// are left, so a text cut off in mid-sequence is not read past its end. E2 82 AC takes the
// three-byte branch and gives 0x20AC.
std::u16string fromUtf8(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 7u) << 18) | ((uint8_t(s[i + 1]) & 63u) << 12) | ((uint8_t(s[i + 2]) & 63u) << 6) |
           (uint8_t(s[i + 3]) & 63u);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 15u) << 12) | ((uint8_t(s[i + 1]) & 63u) << 6) | (uint8_t(s[i + 2]) & 63u);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      cp = ((c & 31u) << 6) | (uint8_t(s[i + 1]) & 63u);
      n = 2;
    }
    // Values past 16 bits need two units. For 0x1F600 the rest after the subtraction is 0xF600;
    // its upper ten bits are 0x3D and its lower ten 0x200, so the pair is D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return out;
}

std::string toUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A high half followed by a low half is joined into one value, and the ++i inside the
    // expression consumes the second unit, so the loop doesn't visit it again. D83D DE00 gives
    // 0x1F600 and four bytes. A half with no partner is encoded by itself in the three-byte
    // branch.
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 63));
      out += char(0x80 | (cp & 63));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 63));
      out += char(0x80 | ((cp >> 6) & 63));
      out += char(0x80 | (cp & 63));
    }
  }
  return out;
}

// Each byte becomes one unit of the same value. The cast through uint8_t matters where char is
// signed: without it 0xE9 would widen to 0xFFE9 instead of 0x00E9. Null makes an empty string.
void stringFromLatin1(EngineString* out, const char* chars) {
  std::u16string t;
  if (chars)
    for (const char* p = chars; *p; ++p) t += char16_t(uint8_t(*p));
  makeString(out, std::move(t));
}
// Null characters or a count of zero or less still make a body, an empty one, so the result needs
// stringDestroy like any other string.
void stringFromUtf16(EngineString* out, const char16_t* chars, int32_t count) {
  makeString(out, chars && count > 0 ? std::u16string(chars, size_t(count)) : std::u16string());
}
// The text is copied into a body of its own, so the two strings can be changed and destroyed in
// any order.
void stringCopy(EngineString* out, const EngineString* from) {
  StringBody* b = body(from);
  makeString(out, b ? b->text : std::u16string());
}
// Clearing the word makes a second call on the same string return at the first test, so the body
// is freed once and the live count falls once.
void stringDestroy(EngineString* string) {
  if (!string || !string->impl) return;
  delete body(string);
  string->impl = nullptr;
  std::lock_guard<std::recursive_mutex> g(state().lock);
  --state().strings;
}
void stringAssign(EngineString* target, const EngineString* from) {
  StringBody* b = body(from);
  // Logged before the assignment, so the line shows the target's old text beside the new one. A
  // target without a body is left as it is, and no body is made for it.
  record(801, {Arg(target), Arg(from)});
  if (body(target)) body(target)->text = b ? b->text : std::u16string();
}
// The pointer goes into the string's own body and ends with a zero unit. It is good until the
// string is assigned to or destroyed.
const char16_t* stringCharacters(const EngineString* string) {
  StringBody* b = body(string);
  return b ? b->text.c_str() : nullptr;
}
// Counts 16-bit units, not characters, so a surrogate pair counts as 2.
int32_t stringLength(const EngineString* string) {
  StringBody* b = body(string);
  return b ? int32_t(b->text.size()) : 0;
}

// ---- the host's entries --------------------------------------------------------------------

namespace {
// Set by bindHost when it finds the table, and kept from then on.
const Aurel::WebKit::HostEntryTable* g_host = nullptr;

// Called by dl_iterate_phdr for each loaded object; returning 0 keeps the walk going. It only
// copies the name, so that bindHost opens the objects after the walk and not from inside the
// loader's iteration.
int listObject(struct dl_phdr_info* info, size_t, void* names) {
  static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name ? info->dlpi_name : "");
  return 0;
}
}  // namespace

// The table is looked for in every object loaded (the host is the program
// itself in tests, a shared object of its own when the system side runs it).
void bindHost() {
  // Once found, the table is not searched for again. After a failed search g_host is still null,
  // so the next call searches anew and can find an object loaded in the meantime.
  if (g_host) return;
  std::vector<std::string> names;
  dl_iterate_phdr(&listObject, &names);
  for (const std::string& name : names) {
    // An empty name stands for the main program, which dlopen opens through a null path.
    // RTLD_NOLOAD yields a handle only for what is loaded already, so the search itself brings
    // nothing in.
    void* object = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!object) continue;
    auto* table =
        static_cast<const Aurel::WebKit::HostEntryTable*>(dlsym(object, AUREL_HOST_ENTRIES_SYMBOL));
    // Gives back just the reference the dlopen above took. The object was loaded before, so it
    // stays, and the table's address with it.
    dlclose(object);
    if (table) {
      g_host = table;
      return;
    }
  }
}

// Binds on demand, for calls that come before a successful slot 0. The result is null while no
// loaded object exports the table, so callers have to test it.
const Aurel::WebKit::HostEntryTable* host() {
  bindHost();
  return g_host;
}

// Slot 0: the library's own start; the host calls it once after loading.
// It binds the host's entries.
void __init_dll__AurelWebKit() { bindHost(); }

// ---- settings -------------------------------------------------------------------

EngineSettings* pageSettings(EnginePage* page) {
  // The result is null for a page made without settings, which tests choose through
  // setPageSettings.
  record(1296, {Arg(page)});
  return page ? page->settings : nullptr;
}
void settingsGroup(EngineString* out, EngineSettings* settings) {
  record(1278, {Arg(settings)});
  // The group is named after the page; its second object is the page's.
  const std::string number = settings ? std::to_string(settings->page) : "";
  // The name for page 12 is "group12". The digits are ASCII, so copying them one by one into
  // 16-bit units keeps them right. Null settings give an empty string.
  makeString(out,
             settings ? u"group" + std::u16string(number.begin(), number.end()) : std::u16string());
}
EngineSettings* groupSettings(const EngineString* group) {
  record(670, {Arg(group)});
  StringBody* b = body(group);
  // Undoes settingsGroup: five letters are skipped and the rest is read as the page number, so
  // "group12" gives 12. Anything shorter than six units has no digit. Text that isn't a number
  // reads as 0, which finds nothing because page numbers start at 1.
  if (!b || b->text.size() < 6) return nullptr;
  const int page = std::atoi(std::string(b->text.begin() + 5, b->text.end()).c_str());
  std::lock_guard<std::recursive_mutex> g(state().lock);
  auto it = state().live.find(page);
  // The object is a member of the page record, so the pointer is good until deletePage.
  return it == state().live.end() ? nullptr : &it->second->groupSettings;
}
int32_t groupHoldsStorage(const EngineString* group, const char* chars, int32_t length) {
  // The host's characters come with a length and need not end in zero, so they are copied into a
  // temporary string that lives until the call has been logged.
  record(1299,
         {Arg(group),
          Arg(std::string(chars ? chars : "", chars && length > 0 ? size_t(length) : 0).c_str())});
  return int32_t(answer(1299));
}
int32_t settingsEmailMode(EngineSettings* settings) {
  record(1277, {Arg(settings)});
  return int32_t(answer(1277));
}

// Makes one logging function for each row of the setter list. The body uses the names `settings`
// and `value` and returns nothing, so a row's parameters must have those names and its result must
// be void.
#define SIM_SETTER(slot, result, name, params) \
  result name params { record(slot, {Arg(settings), Arg(value)}); }
AUREL_ENGINE_SETTER_SLOTS(SIM_SETTER)
#undef SIM_SETTER

// ---- web storage ------------------------------------------------------------------

void storage695(EngineSettings* settings, uint8_t value) {
  // Like the other storage setters below, this keeps the value nowhere but in the log.
  record(695, {Arg(settings), Arg(value)});
}
void storage680(EngineSettings* settings, const EngineString* value) {
  record(680, {Arg(settings), Arg(value)});
}
void storage686(EngineSettings* settings, uint8_t value) {
  record(686, {Arg(settings), Arg(value)});
}
void storage665(EngineSettings* settings, const EngineString* value) {
  record(665, {Arg(settings), Arg(value)});
}
void storage681(EngineSettings* settings, uint8_t value) {
  record(681, {Arg(settings), Arg(value)});
}
void storage664(EngineSettings* settings, const EngineString* value) {
  record(664, {Arg(settings), Arg(value)});
}
void storage683(EngineSettings* settings, uint64_t value) {
  record(683, {Arg(settings), Arg(value)});
}
namespace {
// The tokens the medium exports hand on: 723 -> 720 -> 715, 724 -> 716.
int g_token[3];
}  // namespace
void* slot723() {
  // The tokens are mere addresses; the integers behind them are not read. The calls that take a
  // token compare it with the expected address, so the log shows whether the host handed on the
  // right one.
  record(723, {});
  return &g_token[0];
}
void* slot720(void* value) {
  record(720, {Arg::raw(value == &g_token[0] ? "token723" : "other")});
  return &g_token[1];
}
void slot715(void* value) { record(715, {Arg::raw(value == &g_token[1] ? "token720" : "other")}); }
void* slot724() {
  record(724, {});
  return &g_token[2];
}
void slot716(void* value) { record(716, {Arg::raw(value == &g_token[2] ? "token724" : "other")}); }

// ---- stored data, online state, page calls of the handlers --------------------------

void slot703(const char* text) { record(703, {Arg(text)}); }
void clearApplicationCache(const EngineString* name) { record(710, {Arg(name)}); }
void slot711(const EngineString* name) { record(711, {Arg(name)}); }
void slot712() { record(712, {}); }
void clearLocalStorage(const EngineString* name) { record(713, {Arg(name)}); }
void slot714() { record(714, {}); }
void setOnline(uint8_t online) { record(717, {Arg(online)}); }
void clearPageLocalStorage(EnginePage* page) { record(734, {Arg(page)}); }
void slot745(EnginePage* page, const char16_t* chars, int32_t count) {
  // The count is logged beside the text because a count of zero and a negative one both show as
  // empty quotes.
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
  std::lock_guard<std::recursive_mutex> g(s.lock);
  // Meant for two calls: one with a null buffer to learn the size, one to fetch. The log is
  // emptied only when it was copied whole, so a buffer that is too small loses nothing. No ending
  // zero is written; the returned size is the length.
  const size_t need = s.log.size();
  if (buffer && size >= need) {
    std::memcpy(buffer, s.log.data(), need);
    s.log.clear();
  }
  return need;
}
void setAnswer(unsigned slot, int64_t value) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // Replaces an earlier answer for the slot and stays in force for every later call until reset.
  state().answers[slot] = value;
}
void setRecord(unsigned slot, const int32_t* values, int count) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // A count of zero or less stores an empty record, which readers treat like no record since they
  // test the size.
  state().records[slot] = std::vector<int32_t>(values, values + (count > 0 ? count : 0));
}
void setPageSettings(int withSettings) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // pageCreate reads this without using it up, so it holds for all later pages until it is
  // changed. newPage takes its own flag instead.
  state().nextPageSettings = withSettings;
}
void setProgram(const char* text) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  state().nextProgram = text ? text : "";
}
void setLogging(int on) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // Affects the log alone: answers, records and page programs go on working while it is off.
  state().logging = on != 0;
}
void setNewPageProgram(const char* text) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // Run by pageCreate in each page it makes from now on; null or empty text means no program is
  // run there.
  state().newPageProgram = text ? text : "";
}
void runProgram(EnginePage* page, const char* text) { runProgramNow(page, text ? text : ""); }
// Gives null once the page is deleted. The pointer doesn't keep the page alive.
EnginePage* pageOf(int number) {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  auto it = state().live.find(number);
  return it == state().live.end() ? nullptr : it->second;
}
// Bodies made minus bodies destroyed. Comparing the number before and after a piece of work shows
// strings that were not destroyed.
int liveStrings() {
  std::lock_guard<std::recursive_mutex> g(state().lock);
  return state().strings;
}
void reset() {
  // Live pages and the string count are left alone. Numbering starts again at 1, so delete the old
  // pages first: a new page takes over the live entry of an older one with the same number.
  State& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.log.clear();
  s.answers.clear();
  s.records.clear();
  s.nextPageSettings = 1;
  s.nextProgram.clear();
  s.newPageProgram.clear();
  s.logging = true;
  s.pages = 0;
}

}  // namespace

}  // namespace sim::webengine

namespace sim::webengine::dom {
void fillDomSlots(const void** slots);
}

namespace {

// The slot number is the index, so the layout must stay a plain array of pointers.
struct ExportTable {
  const void* slots[AUREL_ENGINE_EXPORT_SLOTS];
};

// Every row of the lists must have its function here (the build fails
// otherwise), each stored in its own slot; the script slots are the API's
// own functions.
ExportTable make_table() {
  // Starts with every slot null, so a slot that nothing below fills reads as null.
  ExportTable t{};
#define AUREL_FILL_SLOT(slot, result, name, params)                 \
  static_assert((slot) >= 0 && (slot) < AUREL_ENGINE_EXPORT_SLOTS); \
  {                                                                 \
    result(*f) params = &sim::webengine::name;                      \
    t.slots[slot] = reinterpret_cast<const void*>(f);               \
  }
  // Each function goes through a pointer of the row's exact type before the cast. This makes the
  // compiler compare the signatures, which the cast alone would not do.
  AUREL_ENGINE_SLOTS(AUREL_FILL_SLOT)
#undef AUREL_FILL_SLOT
#define AUREL_FILL_SCRIPT_SLOT(slot, result, name, params, function) \
  {                                                                  \
    result(*f) params = &function;                                   \
    t.slots[slot] = reinterpret_cast<const void*>(f);                \
  }
  AUREL_SCRIPT_SLOTS(AUREL_FILL_SCRIPT_SLOT)
#undef AUREL_FILL_SCRIPT_SLOT
  sim::webengine::dom::fillDomSlots(t.slots);  // the DOM's exports (dom_exports.cpp)
  return t;
}

}  // namespace

// make_table runs as part of loading the library, so the table is filled by the time the host can
// look it up. The C linkage keeps the name plain for that lookup.
extern "C" __attribute__((visibility("default"))) const ExportTable AurelWebKitExports =
    make_table();

// The entries are matched to the fields of TestHooks by position. Several have the same type, such
// as setProgram and setNewPageProgram, so the compiler would not notice if two of them were
// swapped.
extern "C" __attribute__((visibility("default")))
const sim::webengine::TestHooks AurelWebKitTestHooks = {
    &sim::webengine::takeLog,          &sim::webengine::setAnswer,
    &sim::webengine::newPage,          &sim::webengine::deletePage,
    &sim::webengine::liveStrings,      &sim::webengine::reset,
    &sim::webengine::setRecord,        &sim::webengine::setPageSettings,
    &sim::webengine::setProgram,       &sim::webengine::runProgram,
    &sim::webengine::pageOf,           &sim::webengine::setLogging,
    &sim::webengine::setNewPageProgram};
