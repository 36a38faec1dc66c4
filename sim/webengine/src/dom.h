// The stand-in's DOM: documents over libxml2's trees, the other objects the
// DOM interface hands out, their handles, and the implementations of the
// members of webkit/DomTable.h. Test equipment, not a browser: DOM Core,
// HTMLCollection, HTMLDocument, events and traversal are implemented, HTML
// members by reflecting attributes; other members raise NOT_SUPPORTED_ERR.
//
// Every object is reference counted: handles, listener registrations and
// script wrappers hold references. A node holds its document while it is
// referenced; a document's tree and its detached nodes are freed together,
// once nothing references the document.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/webengine_dom_hooks.h"
#include "standin.h"
#include "webkit/DomEngine.h"
#include "webkit/DomTable.h"

namespace sim::webengine::dom {

namespace Table = Aurel::Bridge::Dom;
using Aurel::WebKit::DomHandle;
using Aurel::WebKit::WebUserEventListener;
using Aurel::WebKit::WebUserNodeFilter;
using Table::Type;
constexpr uint16_t code(Type t) { return uint16_t(t); }

// DOM exception codes.
enum Error : int32_t {
  INDEX_SIZE_ERR = 1,
  HIERARCHY_REQUEST_ERR = 3,
  WRONG_DOCUMENT_ERR = 4,
  INVALID_CHARACTER_ERR = 5,
  NO_MODIFICATION_ALLOWED_ERR = 7,
  NOT_FOUND_ERR = 8,
  NOT_SUPPORTED_ERR = 9,
  INUSE_ATTRIBUTE_ERR = 10,
  INVALID_STATE_ERR = 11,
  SYNTAX_ERR = 12,
  NAMESPACE_ERR = 14,
};
// Reports a DOM exception through the callback the host registered.
void raise(int32_t code);

constexpr const char* kXhtml = "http://www.w3.org/1999/xhtml";

// A DOM string: null, or 16-bit text.
struct Text {
  bool null = true;
  std::u16string text;
  static Text of(std::u16string t) { return Text{false, std::move(t)}; }
  static Text utf8(const xmlChar* s) { return s ? of(fromUtf8(reinterpret_cast<const char*>(s))) : Text(); }
  std::string toUtf8() const { return sim::webengine::toUtf8(text); }
};

// ---- objects ------------------------------------------------------------------------------------

struct Obj {
  explicit Obj(uint16_t t);
  virtual ~Obj();
  Obj(const Obj&) = delete;
  Obj& operator=(const Obj&) = delete;
  void ref() {
    if (refs++ == 0) referenced();
  }
  void deref() {
    if (--refs == 0) unreferenced();
  }
  // At the first reference, and at the last (most objects then go).
  virtual void referenced() {}
  virtual void unreferenced() { delete this; }

  uint16_t type;  // its interface
  int32_t refs = 0;
};
// Objects alive (tests).
int liveObjects();

// A reference for a scope or a member.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* p) : p_(p) {  // NOLINT: a reference from a pointer
    if (p_) p_->ref();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  Ref& operator=(const Ref& o) {
    Ref copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->deref();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct Document;
struct Listener;
struct Filter;

// What event targets keep: the listeners by type, each referenced.
struct Registration {
  std::u16string type;
  Listener* listener;
  bool capture;
};
struct Target : Obj {
  using Obj::Obj;
  ~Target() override;
  std::vector<Registration> listeners;
};

struct Node : Target {
  Node(xmlNodePtr node, Document* document, uint16_t type);
  ~Node() override;
  void referenced() override;
  void unreferenced() override;
  xmlNodePtr x;
  Document* doc;  // the owner document (itself for a document)
};

struct Window;

struct Document : Node {
  Document(xmlDocPtr document, bool html);
  ~Document() override;
  void referenced() override {}
  void unreferenced() override;
  xmlDocPtr xd;
  bool html;
  std::vector<xmlNodePtr> detached;  // roots of subtrees out of the tree
  Window* window = nullptr;          // the frame's window while it shows it
  EnginePage* page = nullptr;        // the page whose frame shows it
  std::u16string cookie;
  std::u16string url;
};

struct Window : Target {
  Window() : Target(code(Type::DOMWindow)) {}
  ~Window() override;
  Document* document = nullptr;  // referenced
  uint32_t frameId = 0;
};

// The engine's listener and filter objects over the host's proxies (a
// reference on the proxy while they live).
struct Listener : Obj {
  explicit Listener(WebUserEventListener* u) : Obj(code(Type::EventListener)), user(u) { user->ref(); }
  ~Listener() override { user->deref(); }
  WebUserEventListener* user;
};
struct Filter : Obj {
  explicit Filter(WebUserNodeFilter* u) : Obj(code(Type::NodeFilter)), user(u) { user->ref(); }
  ~Filter() override { user->deref(); }
  WebUserNodeFilter* user;
};

// Lists and maps, live over their root.
struct NodeList : Obj {
  enum class Kind { children, byTag, byTagNS, byName, fixed } kind;
  NodeList(Kind k, Node* r) : Obj(code(Type::NodeList)), kind(k), root(r) {}
  std::vector<xmlNodePtr> items() const;
  Kind kindOf() const { return kind; }
  Ref<Node> root;
  std::string a, b;               // tag name, or namespace and local name
  std::vector<Ref<Node>> fixed;   // a list that does not follow the tree
};
struct NamedNodeMap : Obj {
  explicit NamedNodeMap(Node* e) : Obj(code(Type::NamedNodeMap)), element(e) {}
  Ref<Node> element;  // null: an empty map
};
struct Collection : Obj {
  // What the collection gathers under its root.
  enum class Kind { images, applets, links, forms, anchors, elements, rows, tBodies, cells, areas, options, all };
  Collection(Kind k, Node* r, uint16_t t) : Obj(t), kind(k), root(r) {}
  std::vector<xmlNodePtr> items() const;
  Kind kind;
  Ref<Node> root;
};

struct Event : Obj {
  explicit Event(uint16_t t) : Obj(t) {}
  std::u16string name;
  bool initialized = false, bubbles = false, cancelable = false;
  bool stopped = false, canceled = false, dispatching = false;
  uint16_t phase = 0;
  uint64_t timeStamp = 0;
  Ref<Target> target, currentTarget;
  // UIEvent
  Ref<Window> view;
  int32_t detail = 0;
  // MouseEvent
  int32_t screenX = 0, screenY = 0, clientX = 0, clientY = 0;
  bool ctrlKey = false, shiftKey = false, altKey = false, metaKey = false;
  uint16_t button = 0;
  Ref<Target> relatedTarget;
  // MutationEvent
  Ref<Node> relatedNode;
  Text prevValue, newValue, attrName;
  uint16_t attrChange = 0;
};

struct Traversal : Obj {
  Traversal(uint16_t t, Node* r, uint32_t show, Filter* f, bool expand)
      : Obj(t), root(r), whatToShow(show), filter(f), expandEntityReferences(expand), reference(r), current(r) {}
  Ref<Node> root;
  uint32_t whatToShow;
  Ref<Filter> filter;
  bool expandEntityReferences;
  Ref<Node> reference;  // NodeIterator: its reference node
  bool beforeReference = true;
  bool detached = false;
  Ref<Node> current;  // TreeWalker: its current node
  bool active = false;
};

// An object of the kinds the stand-in does not implement (CSS, style
// sheets, ranges, event targets of no kind): a variant answers the
// questions that refine its type.
struct Fixture : Obj {
  Fixture(uint16_t t, int32_t v) : Obj(t), variant(v) {}
  int32_t variant;
};

struct Implementation : Obj {
  Implementation() : Obj(code(Type::DOMImplementation)) {}
  void unreferenced() override {}  // one for the process
};
Implementation* implementation();

// ---- nodes ------------------------------------------------------------------------------------------

// The object of a libxml2 node (made on first need); null for null.
Node* wrap(xmlNodePtr node);
// The document of a libxml2 document.
Document* documentOf(xmlDocPtr doc);
Document* parseHtml(const std::string& text, const std::string& url);
Document* parseXml(const std::string& text);

bool isElement(const Node* n);
uint16_t domNodeType(const xmlNode* x);
bool inHtmlDocument(const xmlNode* x);
// The interface of an element by its document and name.
uint16_t elementType(const xmlNode* x);

// Tree changes without libxml2's merging of text nodes: `child` leaves its
// place (becoming detached when it had one) and goes before `before` (null:
// at the end).
void linkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before);
void unlinkChild(xmlNodePtr child);
// Records a detached root / one that is linked again.
void noteDetached(xmlNodePtr root);
void noteLinked(xmlNodePtr root);

// The document changed: its page repaints.
void changed(Document* doc);

Text nodeName(const xmlNode* x);
Text localName(const xmlNode* x);
Text namespaceURI(const xmlNode* x);
Text textContent(const xmlNode* x);
std::u16string attribute(const xmlNode* element, const char* name, bool* present = nullptr);
void setAttribute(xmlNodePtr element, const char* name, const std::u16string& value);
void removeAttribute(xmlNodePtr element, const char* name);
// Elements under (not including) root in document order.
void elementsUnder(xmlNodePtr root, std::vector<xmlNodePtr>* out);
xmlNodePtr elementById(xmlNodePtr root, const std::string& id);

// ---- handles ---------------------------------------------------------------------------------------

// The object of a handle (null for none).
Obj* objectOf(const DomHandle* h);
template <typename T>
T* as(const DomHandle* h) {
  return dynamic_cast<T*>(objectOf(h));
}
// Builds a handle of `type`'s class on the object (a reference on it).
void makeHandle(DomHandle* storage, uint16_t type, Obj* object);
// Handles of the engine's own on the stack.
class StackHandle {
 public:
  StackHandle(uint16_t type, Obj* object) { makeHandle(&h_, type, object); }
  ~StackHandle() { Aurel::WebKit::destroyDomHandle(&h_); }
  StackHandle(const StackHandle&) = delete;
  StackHandle& operator=(const StackHandle&) = delete;
  const DomHandle* get() const { return &h_; }

 private:
  DomHandle h_{{nullptr, nullptr}};
};

// DOM strings.
void makeDomString(EngineString* out, const Text& text);
Text textOf(const EngineString* s);

// ---- members ----------------------------------------------------------------------------------------

// One call of a member export, as its implementation sees it.
struct Call {
  const Table::MemberRow* row;
  Obj* target;
  struct Arg {
    Obj* object = nullptr;
    Text text;
    uint32_t word = 0;  // scalars; floats as bits
  } args[Table::kMaxArguments];
  // The result.
  Text text;
  Obj* object = nullptr;  // not referenced: the result handle takes one
  uint64_t scalar = 0;
  bool raised = false;

  void fail(int32_t error) {
    if (!raised) raise(error);
    raised = true;
  }
  int32_t i32(size_t i) const { return int32_t(args[i].word); }
  bool flag(size_t i) const { return args[i].word != 0; }
  const Text& str(size_t i) const { return args[i].text; }
  template <typename T>
  T* obj(size_t i) const {
    return dynamic_cast<T*>(args[i].object);
  }
  void result(const Text& t) { text = t; }
  void result(Obj* o) { object = o; }
  void result(uint64_t v) { scalar = v; }
  void result(bool v) { scalar = v ? 1 : 0; }
  void result(int32_t v) { scalar = uint32_t(v); }
};
using Impl = void (*)(Call& call);

// The implementation of a row (NOT_SUPPORTED_ERR for the members the
// stand-in leaves out).
Impl implementationOf(size_t row);
// Whether a row is an HTML attribute reflected as content attribute.
bool isReflected(size_t row);
// Implementations by "Interface.member" ("=" after it for a setter); each
// part registers its own.
struct Named {
  const char* name;
  Impl impl;
};
void registerImpls(const Named* impls, size_t count);
void registerCoreImpls();
void registerHtmlImpls();
void registerEventImpls();
void registerTraversalImpls();

// ---- events -----------------------------------------------------------------------------------------

Target* asTarget(Obj* o);
// Dispatches over the propagation path taken at the start; false when
// the default action was prevented.
bool dispatch(Event* event, Target* target);
// A mouse event of `name` dispatched at an element (a page's click).
bool dispatchMouse(Node* element, const char* name);
uint64_t nowMs();

// ---- traversal -----------------------------------------------------------------------------------------

// The answer for a node (1 accept, 2 reject, 3 skip), after whatToShow
// and the filter; another answer of a filter counts as skip.
int16_t acceptNode(Traversal* t, Node* node);

// ---- pages -----------------------------------------------------------------------------------------

struct PageDom {
  Ref<Document> document;
  Ref<Window> window;
  JSGlobalContextRef context = nullptr;
  uint32_t frameId = 0;
  bool dirty = false;
};
PageDom* pageDom(EnginePage* page, bool make);
// A new main frame of the page: its document parsed from the page's bytes,
// a window and a frame id (never 0) for the page's current script context.
void newFrameDom(EnginePage* page);
uint32_t frameIdOf(EnginePage* page);
// A new main frame, told to the page client (slot 10) with a handle of its
// document; the page's end retires it (slot 12).
void frameCreated(EnginePage* page);
void frameGoing(EnginePage* page);
// The page goes: its document and window are let go.
void dropPageDom(EnginePage* page);

// ---- script ----------------------------------------------------------------------------------------

// The window's "document" in its context.
void exposeWindow(PageDom* page);
// The script value of an object in a context (its wrapper, made once), and
// the object of a wrapper of ours (null for any other value).
JSValueRef scriptValue(JSContextRef context, Obj* object);
Obj* scriptObject(JSContextRef context, JSValueRef value);

// ---- the export table ---------------------------------------------------------------------------

// Registers a reflected member's implementation for a row.
void registerReflected(size_t row, Impl impl);
// Stores every DOM export at its slot.
void fillDomSlots(const void** slots);
void fillScriptSlots(const void** slots);

using sim::webengine::DomTestHooks;

#define SIM_DECLARE_DOM_SLOT(slot, result, name, params) result name params;
AUREL_DOM_ENGINE_SLOTS(SIM_DECLARE_DOM_SLOT)
#undef SIM_DECLARE_DOM_SLOT

}  // namespace sim::webengine::dom
