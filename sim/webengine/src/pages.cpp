// The stand-in's pages: their life, work object, geometry, the command
// and input slots, the debugger's slots and the page's objects. Each slot
// logs its call; a slot with a result gives the page program's rule for
// it, else the answer a test set, else its default.
#include <cstring>

#include "program.h"
#include "standin.h"

namespace sim::webengine {

using Aurel::WebKit::EngineEntry;
using Aurel::WebKit::EngineEntryList;
using Aurel::WebKit::EngineNumberedList;
using Aurel::WebKit::EngineNumberedText;
using Aurel::WebKit::EnginePoint;
using Aurel::WebKit::EngineRect;
using Aurel::WebKit::EngineWork;

namespace {

// A slot's answer for a page: its program's rule, a test's answer, or the
// default.
int64_t pageAnswer(EnginePage* page, unsigned slot, int64_t fallback = 0) {
  // Filled by rule() only when it returns true, so it is not read otherwise. A null page, or one
  // with no program, goes straight to the test's answer.
  int64_t rule;
  if (page && page->program && page->program->rule(slot, &rule)) return rule;
  return answer(slot, fallback);
}

// Each page owns up to two settings objects: the group's, a member that is there every time, and
// the main one, which exists only when the flag is set.
EnginePage* makePage(int withSettings) {
  auto* p = new EnginePage;
  std::lock_guard<std::recursive_mutex> g(state().lock);
  // Raised before use, so the first page is number 1 and 0 is free to mean no page.
  p->number = ++state().pages;
  p->groupSettings = {p->number, 1};
  p->settings = withSettings ? new EngineSettings{p->number, 0} : nullptr;
  // The host gets only the address of the work object, so the work functions need this way back to
  // the page.
  p->work.page = p;
  state().live[p->number] = p;
  return p;
}

// The program's line for a call of `slot`, when it has one.
void hook(EnginePage* page, unsigned slot) {
  // Callers do this after logging the call and before looking up the result, so the program's line
  // runs between the two.
  if (page && page->program) page->program->hook(slot);
}

// A point at x 3, y -4 is logged as 3,-4, and a missing one as null.
Arg pointArg(const EnginePoint* p) {
  return Arg::raw(p ? std::to_string(p->x) + "," + std::to_string(p->y) : "null");
}

}  // namespace

// ---- life -----------------------------------------------------------------------------

EnginePage* newPage(int withSettings) { return makePage(withSettings); }

namespace dom {
void frameGoing(EnginePage* page);   // dom_exports.cpp
void dropPageDom(EnginePage* page);  // dom_exports.cpp
}  // namespace dom

void deletePage(EnginePage* page) {
  if (!page) return;
  // The order matters. The load and the page's DOM are dropped while the record is still whole;
  // then the page leaves the live table, so a lookup by number can't return it; its memory is
  // freed last.
  stopLoad(page);
  dom::dropPageDom(page);
  {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    state().live.erase(page->number);
  }
  // Gives up the page's own reference. JavaScriptCore frees the context when the last reference is
  // gone, so a context retained elsewhere outlives the page.
  if (page->context) JSGlobalContextRelease(page->context);
  delete page->settings;
  delete page;
}

EnginePage* pageCreate(EnginePage** cell, WebPageClient* client, const EngineString* name,
                       const EngineRect* rect) {
  // A test can have the engine make no page.
  if (hasAnswer(795) && answer(795) == 0) {
    // Only a stored answer of 0 refuses the page. The cell isn't written in this case, so the host
    // must go by the null result.
    record(795, {Arg(name), Arg::raw("refused")});
    return nullptr;
  }
  int settings;
  {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    // Copied out under the lock because makePage takes the lock by itself.
    settings = state().nextPageSettings;
  }
  // The client, the size and the cell are all set before the program runs, so anything the program
  // sets off finds a complete page, also through the host's cell.
  EnginePage* page = makePage(settings);
  page->client = client;
  page->width = rect ? rect->width : 0;
  page->height = rect ? rect->height : 0;
  if (cell) *cell = page;
  std::string rules;
  {
    std::lock_guard<std::recursive_mutex> g(state().lock);
    rules = state().newPageProgram;
  }
  // The text was copied, so the program runs without the state's lock held.
  if (!rules.empty()) runProgramNow(page, rules);
  // Logged last, because the line names the new page. Whatever the program logged while it ran
  // therefore stands before this line.
  record(795, {Arg(page), Arg(name),
               Arg::raw(rect ? std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                                   std::to_string(rect->width) + "," + std::to_string(rect->height)
                             : "null")});
  return page;
}

void pageDestroy(EnginePage** cell) {
  EnginePage* page = cell ? *cell : nullptr;
  // The cell is cleared before the teardown, so the page can't be reached through it meanwhile.
  // The frame is retired while the client is still set; after that the client is taken away, which
  // keeps the load stopped by deletePage from calling it.
  record(796, {Arg(page)});
  if (cell) *cell = nullptr;
  if (page) dom::frameGoing(page);   // its frame is retired (slot 12)
  if (page) page->client = nullptr;  // the client is going: nothing calls it now
  deletePage(page);
}

int32_t pageBusy(EnginePage* page) {
  // A test's answer beats the activity count, and hasAnswer lets an answer of 0 report a busy page
  // as idle. The page program's rule isn't asked here.
  record(1286, {Arg(page)});
  if (hasAnswer(1286)) return int32_t(answer(1286));
  return page && page->activity > 0 ? 1 : 0;
}

// Activities nest, and the client is told of each one, not just the first. The count goes up
// before the client is called, so a client that asks pageBusy from inside the call gets 1.
void beginActivity(EnginePage* page) {
  if (!page) return;
  ++page->activity;
  if (WebPageClient* c = clientOf(page)) {
    note("client engineActivityBegins");
    c->engineActivityBegins();
  }
}

void endActivity(EnginePage* page) {
  // An end without a begin is ignored, so the count doesn't go below zero and the client gets no
  // end it had no begin for.
  if (!page || page->activity == 0) return;
  --page->activity;
  if (WebPageClient* c = clientOf(page)) {
    note("client engineActivityEnds");
    c->engineActivityEnds();
  }
}

// The work object is polled by the host's main loop: it logs only its start.
EngineWork* pageWork(EnginePage* page) { return page ? &page->work : nullptr; }
// Answers 1 while the page's program has something left to do, and 0 for null work.
int32_t workPending(EngineWork* work) { return work && programPending(work->page) ? 1 : 0; }
// Each run of the page's work first delivers what the host's debugger
// queued (the engine's part of deliverAll), then one step of the program.
void workRun(EngineWork* work) {
  // Without a bound host table this part is skipped and the run is just the program step.
  if (host()) host()->deliverAll();
  if (work) programStep(work->page);
}
// Nothing runs here; the steps happen in workRun.
void workStart(EngineWork* work) { record(709, {Arg(work ? work->page : nullptr)}); }
// This slot and 744 give their result without a log line.
int32_t slot1297(EnginePage* page) { return int32_t(pageAnswer(page, 1297)); }
int32_t slot744(EnginePage* page) { return int32_t(pageAnswer(page, 744)); }

// ---- geometry ---------------------------------------------------------------------------

void pagePosition(EnginePage* page, EnginePoint* out) {
  record(1288, {Arg(page)});
  // The numbers come from setRecord. Both coordinates are needed; a shorter record counts as none
  // and gives the origin.
  const std::vector<int32_t> r = recordAnswer(1288);
  if (out) *out = r.size() >= 2 ? EnginePoint{r[0], r[1]} : EnginePoint{0, 0};
}
void pageRectangle(EngineRect* out, EnginePage* page) {
  record(741, {Arg(page)});
  // A record of four numbers replaces the whole rectangle. Otherwise it starts at 0,0 and has the
  // size the page was created with.
  const std::vector<int32_t> r = recordAnswer(741);
  if (!out) return;
  if (r.size() >= 4)
    *out = EngineRect{r[0], r[1], r[2], r[3]};
  else
    *out = EngineRect{0, 0, page ? page->width : 0, page ? page->height : 0};
}
void caretRectangle(EngineRect* out, EnginePage* page, int32_t value) {
  record(737, {Arg(page), Arg(value)});
  // The argument shifts the rectangle, so a test can see that it arrived: with 5 and a record of
  // 10,20,1,12 the result is 15,20,1,12. With no record it is 5,5,1,10.
  const std::vector<int32_t> r = recordAnswer(737);
  if (!out) return;
  if (r.size() >= 4)
    *out = EngineRect{r[0] + value, r[1], r[2], r[3]};
  else
    *out = EngineRect{value, value, 1, 10};
}
// Falls back on the width given to pageCreate; the size setters further down are only logged and
// don't change it.
int32_t pageWidth(EnginePage* page) {
  record(1293, {Arg(page)});
  return int32_t(pageAnswer(page, 1293, page ? page->width : 0));
}
int32_t pageHeight(EnginePage* page) {
  record(1294, {Arg(page)});
  return int32_t(pageAnswer(page, 1294, page ? page->height : 0));
}
// The scale in thousandths.
double pageScale(EnginePage* page) {
  // Answers are whole numbers, so fractions are carried as thousandths: 1500 gives 1.5, and the
  // default of 1000 gives 1.0.
  record(1290, {Arg(page)});
  return double(pageAnswer(page, 1290, 1000)) / 1000.0;
}
// The result keeps the low eight bits of the answer, so an answer of 256 comes back as 0. The same
// holds for slots 1281 and 1289.
uint8_t slot1282(EnginePage* page) {
  record(1282, {Arg(page)});
  return uint8_t(pageAnswer(page, 1282));
}
uint8_t slot1281(EnginePage* page) {
  record(1281, {Arg(page)});
  return uint8_t(pageAnswer(page, 1281));
}
uint8_t slot1289(EnginePage* page) {
  record(1289, {Arg(page)});
  return uint8_t(pageAnswer(page, 1289));
}

// ---- loading, display and input ------------------------------------------------------------

void pageLoad(EnginePage* page, const char* url, const char* text, int32_t value) {
  // After the log line and the program's hook, a load starts only if the page has a client and
  // there is an address. The default answer of 1 lets it start; a rule or a test's answer of 0
  // holds it back, while the call is still logged.
  record(791, {Arg(page), Arg(url), Arg(text), Arg(value)});
  hook(page, 791);
  if (page && page->client && url && pageAnswer(page, 791, 1) != 0) startLoad(page, url);
}
void pageLoadExtended(EnginePage* page, const char* a, const char* b, const char* c, int32_t value,
                      const uint8_t* data, int32_t dataCount, const char* const* list,
                      int32_t listCount, int32_t backForward) {
  // This call is only logged: unlike pageLoad it starts no load and runs no hook. The list becomes
  // quoted items with commas between them, or [] when it is null, and the data is shown by its
  // count and first byte, with -1 for none.
  std::string items;
  for (int32_t i = 0; list && i < listCount; ++i) items += (i ? "," : "") + Arg(list[i]).text;
  record(735, {Arg(page), Arg(a), Arg(b), Arg(c), Arg(value), Arg(dataCount),
               Arg(data && dataCount > 0 ? int32_t(data[0]) : -1), Arg::raw("[" + items + "]"),
               Arg(backForward)});
}
void pageStopLoading(EnginePage* page) {
  // The program's hook runs before the load is stopped, so it still finds the load as it was.
  record(733, {Arg(page)});
  hook(page, 733);
  stopLoad(page);
}
// No page is passed, so no program rule can apply; the result is the test's answer or 0. Slot 719
// works alike.
int32_t engineVersion1() {
  record(718, {});
  return int32_t(answer(718));
}
int32_t engineVersion2() {
  record(719, {});
  return int32_t(answer(719));
}
void pageDisplay(EnginePage* page, int32_t shown) { record(728, {Arg(page), Arg(shown)}); }
void pageMouse(EnginePage* page, int32_t type, const EnginePoint* point, const EnginePoint* other) {
  record(727, {Arg(page), Arg(type), pointArg(point), pointArg(other)});
  hook(page, 727);
}
void pageNavigate(EnginePage* page, int32_t character, uint8_t shift, uint8_t alt) {
  record(769, {Arg(page), Arg(character), Arg(shift), Arg(alt)});
  hook(page, 769);
}
int32_t pageKey(EnginePage* page, int32_t type, int32_t character, int32_t value, int32_t zero) {
  // Logged first, then the program's hook, then the result: the program's rule, the test's answer
  // or 0.
  record(793, {Arg(page), Arg(type), Arg(character), Arg(value), Arg(zero)});
  hook(page, 793);
  return int32_t(pageAnswer(page, 793));
}
int32_t pageTouch(EnginePage* page, const Aurel::WebKit::TouchEvent* event) {
  // The points run from begin up to, but not including, end. Each is written as
  // id:state:pair:position, so id 1 in state 2 with the pair 3,4 at 5,6 gives 1:2:3,4:5,6.
  std::string points;
  for (const Aurel::WebKit::TouchPoint* p = event ? event->begin : nullptr; p && p != event->end;
       ++p)
    points += " " + std::to_string(p->id) + ":" + std::to_string(p->state) + ":" +
              std::to_string(p->pairX) + "," + std::to_string(p->pairY) + ":" +
              std::to_string(p->x) + "," + std::to_string(p->y);
  // Each point was added with a space before it, and the first space is cut here. An empty text
  // must be cut at 0, since substr(1) on it would throw.
  record(729, {Arg(page), Arg(event ? event->type : -1),
               Arg::raw("[" + points.substr(points.empty() ? 0 : 1) + "]")});
  hook(page, 729);
  return int32_t(pageAnswer(page, 729));
}
int32_t pageTouchMouse(EnginePage* page, const Aurel::WebKit::MouseEvent* event, int32_t x,
                       int32_t y) {
  // A missing event is logged with type -1 and null for both positions. Unlike pageTouch, this
  // runs no program hook.
  record(759, {Arg(page), Arg(event ? event->type : -1),
               Arg::raw(event ? std::to_string(event->pairX) + "," + std::to_string(event->pairY)
                              : "null"),
               Arg::raw(event ? std::to_string(event->x) + "," + std::to_string(event->y) : "null"),
               Arg(x), Arg(y)});
  return int32_t(pageAnswer(page, 759));
}
void pageTouchCancelled(EnginePage* page) { record(760, {Arg(page)}); }
void pageTouchCancelledClearFocus(EnginePage* page) { record(790, {Arg(page)}); }
void pageInputLocale(EnginePage* page, int32_t locale) { record(773, {Arg(page), Arg(locale)}); }

// ---- sizes, view, zoom, caret, selection -------------------------------------------------------

void pageDefaultLayoutSize(EnginePage* page, int32_t width, int32_t height) {
  // The size and viewport calls from here on are only logged; the page's stored width and height
  // keep the values from its creation.
  record(775, {Arg(page), Arg(width), Arg(height)});
}
void pageFixedLayout(EnginePage* page) { record(747, {Arg(page)}); }
void pageViewportPosition(EnginePage* page, const EnginePoint* position) {
  record(762, {Arg(page), pointArg(position)});
}
void pageViewportSize(EnginePage* page, int32_t width, int32_t height) {
  record(774, {Arg(page), Arg(width), Arg(height)});
}
void pageVirtualViewportSize(EnginePage* page, int32_t width, int32_t height) {
  record(785, {Arg(page), Arg(width), Arg(height)});
}
void pageResetVirtualViewportOnCommit(EnginePage* page, uint8_t flag) {
  record(789, {Arg(page), Arg(flag)});
}
void pagePlatformScreenSize(EnginePage* page, int32_t width, int32_t height) {
  record(781, {Arg(page), Arg(width), Arg(height)});
}
void pageApplicationViewSize(EnginePage* page, int32_t width, int32_t height) {
  record(783, {Arg(page), Arg(width), Arg(height)});
}
void slot764(EnginePage* page, int32_t a, int32_t b, int32_t c, int32_t d) {
  record(764, {Arg(page), Arg(a), Arg(b), Arg(c), Arg(d)});
}
void pageCaretPosition(EnginePage* page, int32_t a, int32_t b, int32_t c) {
  record(756, {Arg(page), Arg(a), Arg(b), Arg(c)});
}
int32_t slot749(EnginePage* page, int32_t value) {
  record(749, {Arg(page), Arg(value)});
  return int32_t(pageAnswer(page, 749));
}
void pageSelection(EnginePage* page, EngineString* out) {
  record(1284, {Arg(page)});
  // Only the presence of an answer counts: even a stored 0 gives "selected". Either way a string
  // is made in `out`, and the caller has to destroy it.
  if (out) makeString(out, hasAnswer(1284) ? u"selected" : u"");
}
void pageSelectionCancelled(EnginePage* page) { record(765, {Arg(page)}); }
int32_t pageZoom(EnginePage* page, int32_t x, int32_t y, double factor, uint8_t finished) {
  // The hook gives the program its turn at a zoom; pageZoomBelowZero below is logged and answered
  // in the same way but runs no hook.
  record(725, {Arg(page), Arg(x), Arg(y), Arg(factor), Arg(finished)});
  hook(page, 725);
  return int32_t(pageAnswer(page, 725));
}
int32_t pageZoomBelowZero(EnginePage* page, int32_t x, int32_t y, double factor, uint8_t finished) {
  record(766, {Arg(page), Arg(x), Arg(y), Arg(factor), Arg(finished)});
  return int32_t(pageAnswer(page, 766));
}
int32_t pageBlockZoom(EnginePage* page, int32_t x, int32_t y, int32_t click) {
  record(794, {Arg(page), Arg(x), Arg(y), Arg(click)});
  hook(page, 794);
  return int32_t(pageAnswer(page, 794));
}
void pageRotated(EnginePage* page, const EnginePoint* size, const int32_t* two,
                 const int32_t* four) {
  // When they aren't null, `two` must point to at least two numbers and `four` to at least four,
  // as all of them are read for the log.
  record(758, {Arg(page), pointArg(size),
               Arg::raw(two ? std::to_string(two[0]) + "," + std::to_string(two[1]) : "null"),
               Arg::raw(four ? std::to_string(four[0]) + "," + std::to_string(four[1]) + "," +
                                   std::to_string(four[2]) + "," + std::to_string(four[3])
                             : "null")});
}
void pageOrientation(EnginePage* page, int32_t value) { record(777, {Arg(page), Arg(value)}); }
void pageSelectAtPoint(EnginePage* page, const EnginePoint* point) {
  record(742, {Arg(page), pointArg(point)});
}
void slot739(EnginePage* page, const EnginePoint* first, const EnginePoint* second) {
  record(739, {Arg(page), pointArg(first), pointArg(second)});
}
int32_t pageAttributedText(EnginePage* page, const EngineRect* rect,
                           const Aurel::WebKit::AttributedText* text) {
  // Each run is written as start+length:attributes with spaces between runs, so a run of 3 from 0
  // with attributes 16 gives 0+3:16. With no text the list is empty and the length is logged as
  // -1.
  std::string runs;
  for (int32_t i = 0; text && text->runs && i < text->runCount; ++i)
    runs += (i ? " " : "") + std::to_string(text->runs[i].start) + "+" +
            std::to_string(text->runs[i].length) + ":" + std::to_string(text->runs[i].attributes);
  record(732,
         {Arg(page),
          Arg::raw(rect ? std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
                              std::to_string(rect->width) + "," + std::to_string(rect->height)
                        : "null"),
          text ? Arg(text->text, text->length) : Arg("(none)"), Arg(text ? text->length : -1),
          Arg::raw("[" + runs + "]"), Arg(text ? text->trailing : 0), Arg(text ? text->four : 0)});
  return int32_t(pageAnswer(page, 732));
}
int32_t slot750(EnginePage* page, int32_t selector, int32_t value) {
  record(750, {Arg(page), Arg(selector), Arg(value)});
  hook(page, 750);
  return int32_t(pageAnswer(page, 750));
}

namespace {
// Each text goes through stringDestroy before the array is freed, which keeps the live string
// count right. With entries set to null a second call does nothing.
void releaseNumbered(EngineNumberedList* list) {
  for (int32_t i = 0; list->entries && i < list->count; ++i) stringDestroy(&list->entries[i].text);
  delete[] list->entries;
  list->entries = nullptr;
}
// For a list that had nothing allocated, so there is nothing to free.
void releaseEntries(EngineEntryList* list) { list->entries = nullptr; }
}  // namespace

void slot1280(EngineNumberedList* out, EnginePage* page) {
  record(1280, {Arg(page)});
  if (!out) return;
  // The answer is the number of entries to make up, and zero or less makes none. An answer of 2
  // gives number 10 with "t0" and number 20 with "t1".
  const int32_t n = int32_t(pageAnswer(page, 1280));
  out->count = n > 0 ? n : 0;
  out->entries = n > 0 ? new EngineNumberedText[size_t(n)] : nullptr;
  for (int32_t i = 0; i < out->count; ++i) {
    out->entries[i].number = 10 * (i + 1);
    makeString(&out->entries[i].text, fromUtf8("t" + std::to_string(i)));
  }
  // Set for an empty list too, so the caller can release the result without testing it first.
  out->release = &releaseNumbered;
}
int32_t pageFind(EnginePage* page, const char16_t* text) {
  // This overload of Arg reads up to the ending zero, so the text must be zero-terminated or null.
  record(779, {Arg(page), Arg(text)});
  hook(page, 779);
  return int32_t(pageAnswer(page, 779));
}
void slot726(EnginePage* page, int32_t value) { record(726, {Arg(page), Arg(value)}); }
void slot761(EnginePage* page) { record(761, {Arg(page)}); }
void slot784(EnginePage* page, int32_t value) { record(784, {Arg(page), Arg(value)}); }

// The entries' strings live as long as the list.
namespace {
void releaseStoredEntries(EngineEntryList* list) {
  auto* entries = list->entries;
  if (!entries) return;
  // Reads the word directly before the first entry, where pageEntries put the count. The list
  // handed to the host has no count of its own here, so this is how the release knows how many
  // strings to destroy.
  size_t n = size_t(reinterpret_cast<int32_t*>(entries)[-1]);
  for (size_t i = 0; i < n; ++i) {
    stringDestroy(&entries[i].first);
    stringDestroy(&entries[i].second);
    stringDestroy(&entries[i].third);
  }
  // Steps back over the four leading words to the address that new[] returned, with the element
  // type it was allocated with; delete[] needs both.
  delete[](reinterpret_cast<int32_t*>(entries) - 4);
  list->entries = nullptr;
}
}  // namespace

void pageEntries(EnginePage* page, EngineEntryList* list, int32_t* count) {
  record(1291, {Arg(page)});
  if (!list) return;
  // The default of -1 means no list: null entries and a count of 0. An answer of 0 also reports a
  // count of 0, but its entries pointer isn't null, so the two cases stay distinct.
  const int32_t n = int32_t(pageAnswer(page, 1291, -1));
  if (count) *count = n > 0 ? n : 0;
  // Set before the early return, so a list without entries can be released as well. The last line
  // replaces it once a block has been allocated.
  list->release = &releaseEntries;
  if (n < 0) {
    list->entries = nullptr;
    return;
  }
  // The count sits before the entries (four words keep them aligned).
  auto* block = new int32_t[4 + size_t(n) * (sizeof(EngineEntry) / 4)];
  // This is the word that releaseStoredEntries finds at index -1 from the first entry, so the
  // offset here and the one there must change together.
  block[3] = n;
  auto* entries = reinterpret_cast<EngineEntry*>(block + 4);
  for (int32_t i = 0; i < n; ++i) {
    // The block is raw memory, which suits makeString as it writes the word without reading it.
    // The first entry gets a0, b0, c0 and the value 1, the second a1, b1, c1 and 2.
    makeString(&entries[i].first, fromUtf8("a" + std::to_string(i)));
    makeString(&entries[i].second, fromUtf8("b" + std::to_string(i)));
    makeString(&entries[i].third, fromUtf8("c" + std::to_string(i)));
    entries[i].value = i + 1;
  }
  list->entries = entries;
  list->release = &releaseStoredEntries;
}
void slot767(EnginePage* page, int32_t value) { record(767, {Arg(page), Arg(value)}); }
void slot780(EnginePage* page) { record(780, {Arg(page)}); }
void slot782(EnginePage* page, int32_t a, int32_t b) { record(782, {Arg(page), Arg(a), Arg(b)}); }
void slot763(EnginePage* page, int32_t a, int32_t b) { record(763, {Arg(page), Arg(a), Arg(b)}); }
void slot772(EnginePage* page, int32_t value, double seconds) {
  char s[40];
  // Written with three fixed decimals, so 0.5 is logged as 0.500, where the usual form for a
  // double would give 0.5.
  std::snprintf(s, sizeof s, "%.3f", seconds);
  record(772, {Arg(page), Arg(value), Arg::raw(s)});
}
void slot752(EnginePage* page, int32_t value) { record(752, {Arg(page), Arg(value)}); }
void slot753(EnginePage* page, int32_t count, const uint8_t* bytes) {
  // The bytes are shown by their count and the first one; -1 means there were none to read, which
  // no byte value can be.
  record(753, {Arg(page), Arg(count), Arg(bytes && count > 0 ? int32_t(bytes[0]) : -1)});
}
void slot757(EnginePage* page, const EngineString* text) { record(757, {Arg(page), Arg(text)}); }
void slot743(EnginePage* page, const EngineString* text) { record(743, {Arg(page), Arg(text)}); }

// ---- the script debugger ------------------------------------------------------------------------

void debuggerAttach(EnginePage* page) { record(770, {Arg(page)}); }
void debuggerDetach(EnginePage* page) { record(778, {Arg(page)}); }
int32_t slot776(EnginePage* page, uint8_t value) {
  // Logged, then answered by the page program's rule, the test's answer or 0, with no hook run.
  record(776, {Arg(page), Arg(value)});
  return int32_t(pageAnswer(page, 776));
}
void slot740(EnginePage* page, const char16_t* text, int32_t length, int32_t value, int32_t zero1,
             int32_t zero2) {
  // The length stands beside the text, as text that is null or has a length below zero doesn't
  // show it.
  record(740, {Arg(page), Arg(text, length), Arg(length), Arg(value), Arg(zero1), Arg(zero2)});
}
void slot755(EnginePage* page, const char16_t* text, int32_t length, int32_t value) {
  record(755, {Arg(page), Arg(text, length), Arg(length), Arg(value)});
}
int32_t slot751(EnginePage* page, int32_t zero, const char16_t* text, int32_t length) {
  record(751, {Arg(page), Arg(zero), Arg(text, length), Arg(length)});
  return int32_t(pageAnswer(page, 751));
}
int32_t slot746(EnginePage* page) {
  // Slots 746, 788, 786 and 787 share one shape: the call is logged and the result is the
  // program's rule, the test's answer or 0.
  record(746, {Arg(page)});
  return int32_t(pageAnswer(page, 746));
}
int32_t slot788(EnginePage* page) {
  record(788, {Arg(page)});
  return int32_t(pageAnswer(page, 788));
}
int32_t slot786(EnginePage* page) {
  record(786, {Arg(page)});
  return int32_t(pageAnswer(page, 786));
}
int32_t slot787(EnginePage* page) {
  record(787, {Arg(page)});
  return int32_t(pageAnswer(page, 787));
}

// ---- the page's objects
// ---------------------------------------------------------------------------

void slot721(void** cell, EnginePage* page) {
  // The cell receives a small heap object holding the page's number, or 0 for no page. It is a
  // copy, so it can still be read after the page is deleted. The cell owns it until slot722 frees
  // it.
  record(721, {Arg(page)});
  if (cell) *cell = new int(page ? page->number : 0);
}
void slot722(void** cell) {
  // The number is logged before the object is deleted. Clearing the cell makes a second call log
  // null and free nothing.
  record(722,
         {Arg::raw(cell && *cell ? "page#" + std::to_string(*static_cast<int*>(*cell)) : "null")});
  if (cell) {
    delete static_cast<int*>(*cell);
    *cell = nullptr;
  }
}

namespace {
// A data object of `size` pattern bytes, handed out in reads of at most
// 20,000 bytes.
class DataSource final : public Aurel::WebKit::EngineDataSource {
 public:
  // Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on, with byte 37 wrapping from 262 to
  // 6. All 256 values come up before the pattern repeats, so data read from a slightly wrong
  // offset doesn't match.
  DataSource(uint32_t size, int page) : bytes_(size), name_("data:page#" + std::to_string(page)) {
    for (uint32_t i = 0; i < size; ++i) bytes_[i] = uint8_t(i * 7 + 3);
  }
  // Logged so that a test can see when the host lets go of the object.
  ~DataSource() override { note("program data object destroyed"); }
  const char* firstText() override { return "application/octet-stream"; }
  // Points into the object's own name, so it is good only while the object lives.
  const char* secondText() override { return name_.c_str(); }
  uint32_t read(const uint8_t** data, uint32_t offset) override {
    // An offset at or past the end gives null and 0, which ends a reader's loop. An object of
    // 50000 bytes is read as 20000, 20000 and 10000 bytes, then 0. The data isn't copied: the
    // pointer goes into the object and lasts as long as it does.
    if (offset >= bytes_.size()) {
      *data = nullptr;
      return 0;
    }
    *data = bytes_.data() + offset;
    const uint32_t left = uint32_t(bytes_.size()) - offset;
    return left < 20000 ? left : 20000;
  }
  uint32_t size() override { return uint32_t(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  std::string name_;
};
}  // namespace

Aurel::WebKit::EngineDataSource* pageDataSource(EnginePage* page, const char** first,
                                                const char** second) {
  record(768, {Arg(page)});
  // The answer is the size in bytes. A negative one, the default, means the page has no data
  // object; 0 gives an object whose first read returns 0.
  const int64_t size = pageAnswer(page, 768, -1);
  if (size < 0) {
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    return nullptr;
  }
  // The caller owns the object and has to delete it. The second text is part of the object, so it
  // must not be used after that.
  auto* source = new DataSource(uint32_t(size), page ? page->number : 0);
  if (first) *first = source->firstText();
  if (second) *second = source->secondText();
  return source;
}

}  // namespace sim::webengine
