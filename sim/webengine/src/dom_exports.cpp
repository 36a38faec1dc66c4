// The stand-in's DOM exports: one function per member row's export (its C
// signature from the row, the call handed to the row's implementation),
// the interfaces' make, release and object exports, the DOM interface's
// fixed slots, and the pages' documents, windows and frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>

#include "dom.h"

namespace sim::webengine::dom {

void releaseHandle(DomHandle* h);  // dom_tree.cpp
void domSetExceptionCallback(Aurel::WebKit::DomExceptionCallback callback);

namespace {

using Table::Kind;
using Table::MemberRow;

// Both arrays run parallel to Table::kMembers, so a row's index there is its index here. A null
// entry in impls means the row has no implementation, and implementationOf turns it into
// notSupported.
struct Registry {
  Impl impls[Table::kMemberCount] = {};
  bool reflected[Table::kMemberCount] = {};
};
Registry& registry() {
  static Registry r;
  return r;
}

void notSupported(Call& c) { c.fail(NOT_SUPPORTED_ERR); }

// The static's initializer runs the registrations once, on first use. Code running inside it must
// go to registry() directly, because implementationOf and isReflected call back into this function
// while the static is still being initialized. The core's rows come before the HTML ones, since
// registerReflected leaves rows that are already taken alone.
void registerAll() {
  static const bool once = [] {
    registerCoreImpls();
    registerHtmlImpls();
    registerEventImpls();
    registerTraversalImpls();
    return true;
  }();
  (void)once;
}

// The rows that share a row's export, the one for the target's interface
// (the nearest one up its chain) serves the call.
size_t rowFor(size_t own, const Obj* target) {
  const uint16_t slot = Table::kMembers[own].slot;
  // Types are the outer loop so that the nearest interface wins. A row with this slot on the
  // target's own type is found before one on its parent. A null target skips the loop and gets the
  // export's own row.
  for (const Table::TypeRow* t = target ? Table::typeRow(target->type) : nullptr; t;
       t = t->parent ? Table::typeRow(t->parent) : nullptr)
    for (size_t i = 0; i < Table::kMemberCount; ++i)
      if (Table::kMembers[i].slot == slot && Table::kMembers[i].iface == t->code) return i;
  return own;
}

template <typename Tag>
constexpr Kind kindOf() {
  return Table::Describe<Tag>::value.kind;
}

// Stores one C argument in the field its kind is read from. Numbers and flags share the 32-bit
// word, so a signed -1 is held as 4294967295.
template <typename Tag>
void put(Call::Arg& a, typename Table::CArg<Tag>::type v) {
  constexpr Kind k = kindOf<Tag>();
  if constexpr (k == Kind::str) a.text = textOf(v);
  else if constexpr (k == Kind::object || k == Kind::listener || k == Kind::filter) a.object = objectOf(v);
  else a.word = uint32_t(v);
}

template <size_t I, typename Sig>
struct Export;
template <size_t I, typename R, typename... A>
struct Export<I, Table::MemberSig<R, A...>> {
  using S = Table::MemberSig<R, A...>;
  using Ret = typename Table::CResult<R>::Return;
  using Out = std::conditional_t<S::viaOut, typename Table::CResult<R>::Out, void*>;

  // The path shared by viaOut and scalar: find the row for the target's real type, convert the
  // arguments, then run the implementation. The row is also left in c.row, because the reflecting
  // HTML getters and setters take their attribute from its name.
  static void call(Call& c, const DomHandle* target, typename Table::CArg<A>::type... a) {
    registerAll();
    c.target = objectOf(target);
    const size_t row = rowFor(I, c.target);
    c.row = &Table::kMembers[row];
    // The comma fold below runs left to right, so i++ gives the first argument index 0, the second
    // index 1, and so on. An export without arguments leaves i unused, hence the cast to void.
    size_t i = 0;
    (put<A>(c.args[i++], a), ...);
    (void)i;
    // A null target still resolves to a valid row above, but no implementation runs for it.
    // Implementations can therefore count on a target object, though not on its class.
    if (!c.target) return c.fail(NOT_SUPPORTED_ERR);
    implementationOf(row)(c);
  }
  static void viaOut(Out out, const DomHandle* target, typename Table::CArg<A>::type... a) {
    Call c{};
    if constexpr (S::viaOut) {
    // Nothing is written for a null result or a raised exception.
    if constexpr (kindOf<R>() == Kind::str) {
      // The result is emptied before the call, so every early return below leaves the caller a
      // null string or an empty handle instead of uninitialized storage.
      if (out) out->impl = nullptr;
    } else {
      if (out) out->words[0] = out->words[1] = nullptr;
    }
    Ref<Obj> keep;
    call(c, target, a...);
    // Taken before the test for an exception or a null out, so that an object made by the
    // implementation is released on those paths too.
    keep = c.object;  // a new object lives until its handle holds it
    if (c.raised || !out) return;
    // The handle gets the object's own type and not the type declared by the row, so a member
    // declared to return a base interface hands out the derived one.
    if constexpr (kindOf<R>() == Kind::str) makeDomString(out, c.text);
    else if (c.object) makeHandle(out, c.object->type, c.object);
    }
  }
  static Ret scalar(const DomHandle* target, typename Table::CArg<A>::type... a) {
    Call c{};
    call(c, target, a...);
    // After an exception the C result is a zero value, whatever the implementation had put in
    // c.scalar. A void member compiles to the call alone.
    if constexpr (!std::is_void_v<Ret>) return c.raised ? Ret() : Ret(c.scalar);
  }
  // Assigning to S::Fn before the cast makes the compiler check the wrapper's signature against
  // the row's. Casting the wrapper directly would let a mismatch through.
  static const void* address() {
    if constexpr (S::viaOut) {
      typename S::Fn f = &viaOut;
      return reinterpret_cast<const void*>(f);
    } else {
      typename S::Fn f = &scalar;
      return reinterpret_cast<const void*>(f);
    }
  }
};

template <typename... S, size_t... I>
void fillMembers(const void** slots, Table::Tags::SigList<S...>, std::index_sequence<I...>) {
  // An array rather than a fold: compilers limit a fold's nesting.
  const void* const exports[] = {Export<I, S>::address()...};
  // Rows with slot 0 get no export. When several rows share a slot the last one's export stays in
  // it, which works because rowFor picks the row again from the target at call time.
  for (size_t i = 0; i < sizeof...(I); ++i)
    if (Table::kMembers[i].slot) slots[Table::kMembers[i].slot] = exports[i];
}

// ---- the interfaces' exports --------------------------------------------------------------------

template <uint16_t Code>
void makeExport(DomHandle* storage, void* object) {
  // The code is a template argument because the exported function receives just storage and
  // object. The void pointer must have come from an Obj pointer, as objectExport hands out;
  // casting from a pointer to a derived class could give a wrong address.
  makeHandle(storage, Code, static_cast<Obj*>(object));
}
void releaseExport(DomHandle* h) { releaseHandle(h); }
void* objectExport(const DomHandle* h) { return objectOf(h); }

template <size_t... I>
void fillTypes(const void** slots, std::index_sequence<I...>) {
  const Table::MakeFn makes[] = {&makeExport<Table::kTypes[I].code>...};
  // Making needs one function per type, to carry the type's code. Release and object work on
  // whatever the handle holds, so the loop below gives the same two functions to all types.
  for (size_t i = 0; i < sizeof...(I); ++i) slots[Table::kTypes[i].make] = reinterpret_cast<const void*>(makes[i]);
  for (const Table::TypeRow& t : Table::kTypes) {
    slots[t.release] = reinterpret_cast<const void*>(static_cast<Table::ReleaseFn>(&releaseExport));
    slots[t.object] = reinterpret_cast<const void*>(static_cast<Table::ObjectFn>(&objectExport));
  }
}

// ---- pages ---------------------------------------------------------------------------------------------

// Kept for the process (never destroyed at exit, while pages may live).
std::map<EnginePage*, PageDom*>& pages() {
  static auto* m = new std::map<EnginePage*, PageDom*>;
  return *m;
}
// Holds the last id given out, not the next one. It is raised before use, so the first frame gets
// 1.
uint32_t g_nextFrame = 0;

Document* documentFor(EnginePage* page) {
  Document* d = parseHtml(page->document, page->url);
  d->page = page;
  return d;
}

}  // namespace

// The result can be called without a null check: an index past the table and a row without an
// implementation both yield notSupported.
Impl implementationOf(size_t row) {
  registerAll();
  if (row >= Table::kMemberCount) return &notSupported;
  Impl f = registry().impls[row];
  return f ? f : &notSupported;
}

bool isReflected(size_t row) {
  registerAll();
  return row < Table::kMemberCount && registry().reflected[row];
}

void registerImpls(const Named* list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char name[96];
    std::snprintf(name, sizeof name, "%s", list[i].name);
    const size_t n = std::strlen(name);
    // A trailing '=' marks a setter and is cut off before the lookup. "HTMLDocument.title=" looks
    // up "HTMLDocument.title" with setter true, while the plain name finds the getter. Names must
    // fit in 95 characters.
    const bool setter = n > 0 && name[n - 1] == '=';
    if (setter) name[n - 1] = 0;
    const MemberRow* r = Table::memberByName(name, setter);
    if (!r) {
      // An unknown name is reported and skipped, so a misspelt entry leaves its member answering
      // NOT_SUPPORTED_ERR while the rest of the list still registers.
      std::fprintf(stderr, "sim_webengine: no DOM member %s\n", list[i].name);
      continue;
    }
    // The subtraction turns the row's address into its index, so memberByName has to return a
    // pointer into kMembers itself. An entry registered later replaces an earlier one for the same
    // row.
    registry().impls[r - Table::kMembers] = list[i].impl;
  }
}

void registerReflected(size_t row, Impl impl) {
  // Members with an implementation of their own keep it.
  if (row >= Table::kMemberCount || registry().impls[row]) return;
  registry().impls[row] = impl;
  registry().reflected[row] = true;
}

Window::~Window() {
  // Gives back the reference newFrameDom took for the window. Code that detaches the document
  // earlier must null the pointer and call deref itself, or the count drops twice.
  if (document) document->deref();
}

namespace {
PageDom* recordOf(EnginePage* page) {
  // A reference to the map's own slot, so the record made for a new page is stored by the
  // assignment below.
  PageDom*& p = pages()[page];
  if (!p) p = new PageDom;
  return p;
}
}  // namespace

// A record without a document counts as no document. With make false this is a pure lookup; with
// make true it builds the document and window but tells the client nothing, which is
// frameCreated's part.
PageDom* pageDom(EnginePage* page, bool make) {
  if (!page) return nullptr;
  auto it = pages().find(page);
  if (it != pages().end() && it->second->document) return it->second;
  if (!make) return nullptr;
  // A page asked for its document before any frame shows its first one.
  newFrameDom(page);
  return recordOf(page);
}

void newFrameDom(EnginePage* page) {
  PageDom* p = recordOf(page);
  if (p->window && p->window->document) {
    Document* old = p->window->document;
    // The old document is detached while it is still alive, because script or client handles may
    // keep it after this. Clearing its page also makes pageElementRequest refuse its elements from
    // now on.
    p->window->document = nullptr;
    old->window = nullptr;
    old->page = nullptr;
    old->deref();
  }
  Ref<Document> doc(documentFor(page));
  Ref<Window> window(new Window);
  // This extra reference belongs to the window, whose document pointer is a plain one. The local
  // Ref ends with this function.
  doc->ref();
  window->document = doc.get();
  if (++g_nextFrame == 0) ++g_nextFrame;  // frame ids are never 0
  window->frameId = g_nextFrame;
  doc->window = window.get();
  // Replacing these two members drops the record's hold on the previous document and window, which
  // is why the old pair was taken apart first.
  p->document = doc;
  p->window = window;
  p->frameId = window->frameId;
  // The context is copied from the page, so page->context must be set before this function runs.
  // Without one the frame has a document and window but nothing is exposed to script.
  p->context = page->context;
  p->dirty = false;
  if (p->context) exposeWindow(p);
}

namespace {
// The document's inline scripts (no type, or a script type), in order.
void runInlineScripts(PageDom* p) {
  // The elements are gathered before the first script runs, so script elements added by a running
  // script are not picked up in this pass.
  std::vector<xmlNodePtr> all;
  elementsUnder(reinterpret_cast<xmlNodePtr>(p->document->xd), &all);
  for (xmlNodePtr e : all) {
    if (xmlStrcasecmp(e->name, BAD_CAST "script") != 0) continue;
    bool typed = false;
    const std::string type = toUtf8(attribute(e, "type", &typed));
    // A missing or empty type counts as script. "text/javascript" and "application/ecmascript"
    // run, and "text/template" is skipped.
    if (typed && !type.empty() && type.find("javascript") == std::string::npos && type.find("ecmascript") == std::string::npos)
      continue;
    const std::string result = evaluate(p->context, toUtf8(textContent(e).text));
    // An exception is noted and the loop goes on, so one failing script does not stop those after
    // it.
    if (result.rfind("exception: ", 0) == 0) note("script " + result);
  }
}
}  // namespace

void frameCreated(EnginePage* page) {
  newFrameDom(page);
  PageDom* p = pageDom(page, false);
  if (!p) return;
  if (WebPageClient* c = clientOf(page)) {
    note("client documentCreatedWaiting " + std::to_string(p->frameId) + " 1");
    // A handle for the duration of the callback. A client that wants the document for longer has
    // to take a handle of its own.
    StackHandle document(p->document->type, p->document.get());
    JSObjectRef window = page->context ? JSContextGetGlobalObject(page->context) : nullptr;
    c->documentCreatedWaiting(int32_t(p->frameId), 1, const_cast<DomHandle*>(document.get()), page->context, window);
  }
  // The page's scripts run once the client has heard of the frame (and
  // the peer of its document).
  if (p->context && p->document) runInlineScripts(p);
}

void frameGoing(EnginePage* page) {
  PageDom* p = pageDom(page, false);
  WebPageClient* c = clientOf(page);
  // Nothing is sent for a page that has no client or whose document was never made, so the client
  // gets no notice about such a frame.
  if (!c || !p || !p->frameId) return;
  note("client notifyFrame " + std::to_string(p->frameId));
  c->notifyFrame(int32_t(p->frameId));
}

uint32_t frameIdOf(EnginePage* page) {
  PageDom* p = pageDom(page, false);
  return p ? p->frameId : 0;
}

void dropPageDom(EnginePage* page) {
  auto it = pages().find(page);
  if (it == pages().end()) return;
  PageDom* p = it->second;
  // The entry leaves the map before the teardown, so a lookup made while objects are being
  // destroyed finds no record instead of a half-dismantled one.
  pages().erase(it);
  if (p->window && p->window->document) {
    Document* doc = p->window->document;
    p->window->document = nullptr;
    doc->window = nullptr;
    doc->page = nullptr;
    doc->deref();
  }
  delete p;
}

// ---- the fixed slots ---------------------------------------------------------------------------------

void domWrapNodeFilter(DomHandle* out, WebUserNodeFilter* filter) {
  // The Ref owns the new wrapper until the handle holds it. A null filter gives an empty handle,
  // not a wrapper around nothing.
  Ref<Obj> f(filter ? new Filter(filter) : nullptr);
  out->words[0] = out->words[1] = nullptr;
  if (f) makeHandle(out, code(Type::NodeFilter), f.get());
}
void domWrapEventListener(DomHandle* out, WebUserEventListener* listener) {
  Ref<Obj> l(listener ? new Listener(listener) : nullptr);
  out->words[0] = out->words[1] = nullptr;
  if (l) makeHandle(out, code(Type::EventListener), l.get());
}

namespace {
bool eventOf(const DomHandle* h, Type t) {
  // The class check and the interface check must both hold. A null handle, or an object that is
  // not an event, answers false.
  Obj* o = objectOf(h);
  return o && dynamic_cast<Event*>(o) && Table::isA(o->type, code(t));
}
}  // namespace
uint8_t domEventIsMouse(const DomHandle* e) { return eventOf(e, Type::MouseEvent); }
uint8_t domEventIsMutation(const DomHandle* e) { return eventOf(e, Type::MutationEvent); }
uint8_t domEventIsUI(const DomHandle* e) { return eventOf(e, Type::UIEvent); }
uint8_t domDocumentIsHTML(const DomHandle* d) {
  auto* doc = as<Document>(d);
  return doc && doc->html;
}
uint8_t domStyleSheetIsCSS(const DomHandle* s) {
  Obj* o = objectOf(s);
  // The second test accepts a fixture of another type code when its variant is 1, the value
  // dom_html.cpp gives to the sheets it makes. Its style fixtures carry 0 and fail.
  return o && (o->type == code(Type::CSSStyleSheet) || (dynamic_cast<Fixture*>(o) && static_cast<Fixture*>(o)->variant == 1));
}
void domTargetAsWindow(DomHandle* out, const DomHandle* target) {
  out->words[0] = out->words[1] = nullptr;
  if (auto* w = dynamic_cast<Window*>(objectOf(target))) makeHandle(out, code(Type::DOMWindow), w);
}
void domTargetAsNode(DomHandle* out, const DomHandle* target) {
  out->words[0] = out->words[1] = nullptr;
  if (auto* n = dynamic_cast<Node*>(objectOf(target))) makeHandle(out, n->type, n);
}

void domStringDestroy(EngineString* s) { stringDestroy(s); }
void domStringMake(EngineString* out, const char16_t* chars, int32_t count) {
  // Null characters make a null string, while a non-null pointer with a count of zero or less
  // makes an empty one. domStringEquals8 and domStringCharacters tell the two apart.
  if (!chars) {
    out->impl = nullptr;
    return;
  }
  makeString(out, std::u16string(chars, size_t(count > 0 ? count : 0)));
}
void domStringCopy(EngineString* out, const EngineString* from) {
  if (!from || !from->impl) {
    out->impl = nullptr;
    return;
  }
  makeString(out, body(from)->text);
}
const char16_t* domStringCharacters(const EngineString* s) {
  StringBody* b = body(s);
  // The pointer leads into the string's own body, so it must not be used after that body is gone
  // or its text changed.
  return b ? b->text.c_str() : nullptr;
}
uint8_t domStringEquals8(const EngineString* s, const char* text) {
  StringBody* b = body(s);
  // Null equals only null: a null string compared with "" is false, and so is an empty string
  // compared with a null pointer.
  if (!b || !text) return !b && !text;
  return b->text == fromUtf8(text);
}
int32_t domStringLength(const EngineString* s) {
  StringBody* b = body(s);
  // Counts UTF-16 units, so a character outside the basic plane counts as 2. Null and empty
  // strings both give 0.
  return b ? int32_t(b->text.size()) : 0;
}

void pageDocument(DomHandle* out, EnginePage* page) {
  out->words[0] = out->words[1] = nullptr;
  if (PageDom* p = pageDom(page, true); p && p->document) makeHandle(out, p->document->type, p->document.get());
}
JSObjectRef pageWindowObject(EnginePage* page) {
  return page && page->context ? JSContextGetGlobalObject(page->context) : nullptr;
}
JSGlobalContextRef pageScriptContext(EnginePage* page) { return page ? page->context : nullptr; }

namespace {
// The box of a node: a row of 20 pixels per element in document order.
bool boxOf(EnginePage* page, Node* n, int32_t* four) {
  PageDom* p = pageDom(page, false);
  // The node must be an element of the page's current document. Elements of a replaced document
  // have no box, and neither do detached ones, which the search below fails to find.
  if (!p || !p->document || !n || !n->x || n->doc != p->document.get() || !isElement(n)) return false;
  std::vector<xmlNodePtr> all;
  elementsUnder(reinterpret_cast<xmlNodePtr>(p->document->xd), &all);
  auto it = std::find(all.begin(), all.end(), n->x);
  if (it == all.end()) return false;
  four[0] = 0;
  // The third element has index 2 and so gets left 0, top 40, the page's width and height 20.
  four[1] = int32_t(it - all.begin()) * 20;
  four[2] = page->width;
  four[3] = 20;
  return true;
}
}  // namespace

int32_t pageNodeRect(EnginePage* page, const DomHandle* node, int32_t* four) {
  record(730, {Arg(page)});
  // On failure the result is 0 and the caller's four numbers are left untouched. The call is
  // recorded either way.
  return four && boxOf(page, as<Node>(node), four) ? 1 : 0;
}
void pageNodeAtPoint(DomHandle* out, EnginePage* page, int32_t x, int32_t y) {
  record(731, {Arg(page), Arg(x), Arg(y)});
  out->words[0] = out->words[1] = nullptr;
  PageDom* p = pageDom(page, false);
  if (!p || !p->document || x < 0 || y < 0) return;
  std::vector<xmlNodePtr> all;
  elementsUnder(reinterpret_cast<xmlNodePtr>(p->document->xd), &all);
  // The inverse of boxOf: y 45 gives index 2, the third element. Rows span the page, so x matters
  // only when negative, and a y below the last row leaves the handle empty.
  const size_t i = size_t(y / 20);
  if (i < all.size()) {
    Node* n = wrap(all[i]);
    makeHandle(out, n->type, n);
  }
}
int32_t pageElementRequest(EnginePage* page, const DomHandle* element) {
  Node* n = as<Node>(element);
  record(736, {Arg(page), Arg::raw(n ? toUtf8(nodeName(n->x).text) : "null")});
  // The click goes only to an element of this page's present document. The record is made first,
  // so it precedes whatever the click's listeners record.
  if (n && isElement(n) && n->doc && n->doc->page == page) {
    dispatchMouse(n, "click");
    return 1;
  }
  return 0;
}
int32_t pageFieldInputRequest(EnginePage* page, const DomHandle* element, uint8_t flag) {
  Node* n = as<Node>(element);
  record(738, {Arg(page), Arg::raw(n ? toUtf8(nodeName(n->x).text) : "null"), Arg(flag)});
  // Records the request and changes nothing in the document. The answer says whether the handle
  // held an element, without comparing its page.
  return n && isElement(n) ? 1 : 0;
}
int32_t pageElementFlagRequest(EnginePage* page, const DomHandle* element, uint8_t flag) {
  Node* n = as<Node>(element);
  record(748, {Arg(page), Arg::raw(n ? toUtf8(nodeName(n->x).text) : "null"), Arg(flag)});
  return n && isElement(n) ? 1 : 0;
}

// The array must reach the highest slot number used by the tables. The passes write in this order,
// so where two name the same slot the later one stays.
void fillDomSlots(const void** slots) {
  fillMembers(slots, Table::Tags::MemberSigs{}, std::make_index_sequence<Table::kMemberCount>{});
  fillTypes(slots, std::make_index_sequence<Table::kTypeCount>{});
  fillScriptSlots(slots);
#define SIM_FILL_DOM_SLOT(slot, result, name, params) \
  {                                                   \
    result(*f) params = &name;                        \
    slots[slot] = reinterpret_cast<const void*>(f);   \
  }
  AUREL_DOM_ENGINE_SLOTS(SIM_FILL_DOM_SLOT)
#undef SIM_FILL_DOM_SLOT
}

namespace {
// Tests only: a page shows a document of theirs as a new main frame.
void showDocument(EnginePage* page, const char* html, const char* url) {
  if (!page) return;
  page->document = html ? html : "";
  page->url = url ? url : "";
  if (page->context) JSGlobalContextRelease(page->context);
  // The new context has to be in place before frameCreated, which copies it into the page's
  // record, exposes the window in it and runs the scripts there.
  page->context = newFrameContext();
  frameCreated(page);
}
// Tests only: a script's value in the page's main frame, as text (written
// into `out`, its length returned).
size_t evaluateIn(EnginePage* page, const char* script, char* out, size_t size) {
  if (!page || !page->context || !script) return 0;
  const std::string value = evaluate(page->context, script);
  if (out && size) std::snprintf(out, size, "%s", value.c_str());
  // The full length is returned even when the text was cut. A value of 10 characters in a buffer
  // of 8 writes 7 and a terminator and returns 10, so a caller can detect truncation or ask for
  // the size with a null out.
  return value.size();
}
}  // namespace

}  // namespace sim::webengine::dom

// The DOM's test hooks (read by name from the loaded library).
extern "C" __attribute__((visibility("default"))) const sim::webengine::dom::DomTestHooks AurelWebKitDomTestHooks = {
    &sim::webengine::dom::showDocument, &sim::webengine::dom::liveObjects, &sim::webengine::dom::evaluateIn};
