// The stand-in's DOM objects and trees: objects and their references,
// nodes over libxml2's, documents and their freeing, the tree's own
// linking, names and texts, handles and DOM strings.
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "dom.h"

namespace sim::webengine::dom {
namespace {

// Raised and lowered by Obj's constructor and destructor alone, so it covers each kind of DOM
// object, the implementation singleton included.
int g_live = 0;
Aurel::WebKit::DomExceptionCallback g_exceptionCallback = nullptr;

const char* chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool isAttribute(const xmlNode* x) { return x->type == XML_ATTRIBUTE_NODE; }

// Deletes the objects of a subtree (their references are all gone).
void dropWrappers(xmlNodePtr x) {
  for (xmlNodePtr c = x->children; c; c = c->next) dropWrappers(c);
  // Attributes hang off properties, not children, and need their own pass. The type test comes
  // first because that field belongs to element nodes.
  if (x->type == XML_ELEMENT_NODE)
    for (xmlAttrPtr a = x->properties; a; a = a->next) dropWrappers(reinterpret_cast<xmlNodePtr>(a));
  // A document's object is left out: its own destructor calls this function and must not be
  // deleted from inside it.
  if (x->_private && x->type != XML_DOCUMENT_NODE && x->type != XML_HTML_DOCUMENT_NODE) {
    delete static_cast<Node*>(x->_private);
    x->_private = nullptr;
  }
}

void freeDetached(xmlNodePtr x) {
  // The wrappers go first, since ~Node still reads and clears the _private field of its libxml2
  // node.
  dropWrappers(x);
  if (isAttribute(x)) xmlFreeProp(reinterpret_cast<xmlAttrPtr>(x));
  else xmlFreeNode(x);
}

}  // namespace

void raise(int32_t code) {
  // Without a callback the code is dropped.
  if (g_exceptionCallback) g_exceptionCallback(code);
}

void domSetExceptionCallback(Aurel::WebKit::DomExceptionCallback callback) { g_exceptionCallback = callback; }

// ---- objects ------------------------------------------------------------------------------------------

Obj::Obj(uint16_t t) : type(t) { ++g_live; }
Obj::~Obj() { --g_live; }
int liveObjects() { return g_live; }

Target::~Target() {
  std::vector<Registration> gone;
  // Each registration owns a reference on its listener. The list is emptied before these are given
  // back, so code run by a deref finds no half-released entries.
  gone.swap(listeners);
  for (Registration& r : gone) r.listener->deref();
}

Node::Node(xmlNodePtr node, Document* document, uint16_t t) : Target(t), x(node), doc(document) {}
Node::~Node() {
  // The document's destructor sets x to null before it frees the tree, so this base destructor
  // does not touch freed memory.
  if (x && x->_private == this) x->_private = nullptr;
}
void Node::referenced() {
  // A referenced node keeps its whole document alive, and with it the tree that x points into. The
  // document is left out, or it would hold itself forever.
  if (doc && doc != this) doc->ref();
}
// This deref can end in ~Document, which deletes this very node, so nothing may use the object
// after it.
void Node::unreferenced() {
  // The node stays with its tree; its document may go now.
  if (doc && doc != this) doc->deref();
}

Document::Document(xmlDocPtr document, bool isHtml)
    : Node(reinterpret_cast<xmlNodePtr>(document), this, isHtml ? code(Type::HTMLDocument) : code(Type::Document)),
      xd(document),
      html(isHtml) {
  // The back pointer lets documentOf() find this object again instead of making a second one.
  document->_private = this;
}

Document::~Document() {
  // The order matters: detached trees are freed while xd still exists, then the wrappers of the
  // attached nodes go, and the libxml2 document last. The list is swapped out so that it stays
  // unchanged while it is walked.
  std::vector<xmlNodePtr> roots;
  roots.swap(detached);
  for (xmlNodePtr r : roots) freeDetached(r);
  for (xmlNodePtr c = xd->children; c; c = c->next) dropWrappers(c);
  xd->_private = nullptr;
  x = nullptr;
  xmlFreeDoc(xd);
}

// Unlike other nodes, which stay with their tree, the document is deleted here and takes its
// nodes' wrappers with it.
void Document::unreferenced() { delete this; }

Implementation* implementation() {
  static Implementation* one = [] {
    auto* i = new Implementation;
    // This extra reference is not given back, so the shared object outlives its users' references.
    i->ref();
    return i;
  }();
  return one;
}

// ---- nodes ---------------------------------------------------------------------------------------------

bool inHtmlDocument(const xmlNode* x) {
  // Looks at an existing Document only and creates none: before documentOf() has run for x->doc,
  // the answer is false.
  return x && x->doc && x->doc->_private && static_cast<Document*>(x->doc->_private)->html;
}

// Most libxml2 numbers equal the DOM's, but some do not: an HTML document is 13 there and 9 here,
// a DTD 14 and 10. Kinds without a DOM type give 0, which acceptNode() skips.
uint16_t domNodeType(const xmlNode* x) {
  switch (x->type) {
    case XML_ELEMENT_NODE: return 1;
    case XML_ATTRIBUTE_NODE: return 2;
    case XML_TEXT_NODE: return 3;
    case XML_CDATA_SECTION_NODE: return 4;
    case XML_ENTITY_REF_NODE: return 5;
    case XML_ENTITY_NODE:
    case XML_ENTITY_DECL: return 6;
    case XML_PI_NODE: return 7;
    case XML_COMMENT_NODE: return 8;
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE: return 9;
    case XML_DOCUMENT_TYPE_NODE:
    case XML_DTD_NODE: return 10;
    case XML_DOCUMENT_FRAG_NODE: return 11;
    case XML_NOTATION_NODE: return 12;
    default: return 0;
  }
}


uint16_t elementType(const xmlNode* x) {
  // A namespace decides alone; without one the kind of document does. An SVG element with its
  // namespace inside an HTML document is thus a plain Element.
  const bool html = x->ns ? xmlStrcmp(x->ns->href, BAD_CAST kXhtml) == 0 : inHtmlDocument(x);
  if (!html) return code(Type::Element);
  for (const Table::ElementName& e : Table::kHtmlElements)
    if (xmlStrcasecmp(x->name, BAD_CAST e.name) == 0) return code(e.type);
  // Unknown names in HTML, such as custom tags, still get the general HTML interface.
  return code(Type::HTMLElement);
}

namespace {
uint16_t typeOfNode(const xmlNode* x) {
  const uint16_t t = domNodeType(x);
  return t == 1 ? elementType(x) : code(Table::interfaceOfNodeType(t));
}
}  // namespace

Document* documentOf(xmlDocPtr d) {
  if (!d) return nullptr;
  if (d->_private) return static_cast<Document*>(d->_private);
  return new Document(d, d->type == XML_HTML_DOCUMENT_NODE);
}

// One Node per libxml2 node, found through _private, so wrappers can be compared by address, as
// the tree walker does with its root. The pointer returned carries no reference for the caller.
Node* wrap(xmlNodePtr x) {
  if (!x) return nullptr;
  if (x->_private) return static_cast<Node*>(x->_private);
  if (x->type == XML_DOCUMENT_NODE || x->type == XML_HTML_DOCUMENT_NODE)
    return documentOf(reinterpret_cast<xmlDocPtr>(x));
  // Must come before typeOfNode(): elements without a namespace are typed by inHtmlDocument(),
  // which needs the Document in place.
  Document* doc = documentOf(x->doc);
  auto* n = new Node(x, doc, typeOfNode(x));
  x->_private = n;
  return n;
}

bool isElement(const Node* n) { return n && n->x && n->x->type == XML_ELEMENT_NODE; }

Document* parseHtml(const std::string& text, const std::string& url) {
  htmlDocPtr d = htmlReadMemory(text.data(), int(text.size()), url.c_str(), "UTF-8",
                                HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  // If the parser gives nothing, an empty document stands in, so callers get a Document either
  // way.
  if (!d) d = htmlNewDocNoDtD(nullptr, nullptr);
  Document* doc = documentOf(d);
  doc->url = fromUtf8(url);
  return doc;
}

Document* parseXml(const std::string& text) {
  xmlDocPtr d = xmlReadMemory(text.data(), int(text.size()), "fixture.xml", nullptr,
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET | XML_PARSE_NODICT);
  // Without the recover option, text that is not well-formed yields no document; the replacement
  // has no root element.
  if (!d) d = xmlNewDoc(BAD_CAST "1.0");
  return documentOf(d);
}

// ---- linking ----------------------------------------------------------------------------------------

void noteDetached(xmlNodePtr root) {
  // The list owns trees that hang outside the document, and ~Document frees them. A root is
  // entered once, since a second entry would be freed twice.
  Document* doc = root->doc ? static_cast<Document*>(root->doc->_private) : nullptr;
  if (!doc && root->doc) doc = documentOf(root->doc);
  if (doc && std::find(doc->detached.begin(), doc->detached.end(), root) == doc->detached.end())
    doc->detached.push_back(root);
}

void noteLinked(xmlNodePtr root) {
  // A linked node is freed with its new tree, so it must leave the list of detached roots.
  Document* doc = root->doc ? static_cast<Document*>(root->doc->_private) : nullptr;
  if (!doc) return;
  auto it = std::find(doc->detached.begin(), doc->detached.end(), root);
  if (it != doc->detached.end()) doc->detached.erase(it);
}

void unlinkChild(xmlNodePtr child) {
  // No parent means a root already, with nothing to unlink. The node keeps its doc pointer, which
  // noteDetached() needs to find the owner.
  if (!child->parent) return;
  xmlUnlinkNode(child);
  noteDetached(child);
}

// Links by hand because xmlAddChild may merge a text node into its neighbour and free it, leaving
// its wrapper with a dead pointer. The node before must be a child of parent; null appends.
// Putting B before C in A, C sets B's neighbours to A and C, then A's next and C's prev to B.
void linkChild(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  if (child->parent) xmlUnlinkNode(child);
  // Has to run before child->doc changes, as the old document's list is the one that may name the
  // child.
  noteLinked(child);
  child->parent = parent;
  child->doc = parent->doc;
  if (before) {
    child->next = before;
    child->prev = before->prev;
    if (before->prev) before->prev->next = child;
    else parent->children = child;
    before->prev = child;
  } else {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) parent->last->next = child;
    else parent->children = child;
    parent->last = child;
  }
}

void changed(Document* doc) {
  // Documents without a page, such as freshly parsed ones not attached to any, have nothing to
  // mark.
  if (!doc || !doc->page) return;
  if (PageDom* p = pageDom(doc->page, false)) p->dirty = true;
}

// ---- names and texts -----------------------------------------------------------------------------------

namespace {
std::u16string upper(std::u16string s) {
  // Changes ASCII letters alone, so "é" stays as it is.
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return s;
}
Text qualified(const xmlNode* x) {
  std::string n = x->name ? chars(x->name) : "";
  if (x->ns && x->ns->prefix) n = std::string(chars(x->ns->prefix)) + ":" + n;
  return Text::of(fromUtf8(n));
}
}  // namespace

Text nodeName(const xmlNode* x) {
  switch (domNodeType(x)) {
    case 1: {
      Text t = qualified(x);
      // "div" from the HTML parser becomes "DIV"; an element with a namespace keeps its case even
      // there.
      if (!x->ns && inHtmlDocument(x)) t.text = upper(t.text);
      return t;
    }
    case 2: return qualified(x);
    case 3: return Text::of(u"#text");
    case 4: return Text::of(u"#cdata-section");
    case 8: return Text::of(u"#comment");
    case 9: return Text::of(u"#document");
    case 11: return Text::of(u"#document-fragment");
    default: return Text::utf8(x->name);
  }
}

Text localName(const xmlNode* x) {
  const uint16_t t = domNodeType(x);
  return t == 1 || t == 2 ? Text::utf8(x->name) : Text();
}

Text namespaceURI(const xmlNode* x) {
  const uint16_t t = domNodeType(x);
  if (t != 1 && t != 2) return Text();
  if (x->ns) return Text::utf8(x->ns->href);
  // Elements of an HTML document may carry no namespace of their own, and are reported as XHTML.
  // Attributes without one are not.
  if (t == 1 && inHtmlDocument(x)) return Text::of(fromUtf8(kXhtml));
  return Text();
}

Text textContent(const xmlNode* x) {
  switch (domNodeType(x)) {
    case 9:
    case 10:
    case 12: return Text();
    default: {
      // libxml2 returns a copy that the caller must free. A missing one becomes an empty text,
      // distinct from the types above that have no text content.
      xmlChar* s = xmlNodeGetContent(x);
      Text t = Text::of(s ? fromUtf8(chars(s)) : std::u16string());
      xmlFree(s);
      return t;
    }
  }
}

std::u16string attribute(const xmlNode* element, const char* name, bool* present) {
  xmlChar* v = element && element->type == XML_ELEMENT_NODE ? xmlGetProp(element, BAD_CAST name) : nullptr;
  // Tells a missing attribute from an empty one, as both return an empty string.
  if (present) *present = v != nullptr;
  std::u16string out = v ? fromUtf8(chars(v)) : std::u16string();
  xmlFree(v);
  return out;
}

void setAttribute(xmlNodePtr element, const char* name, const std::u16string& value) {
  // The temporary UTF-8 string lives to the end of this statement, and xmlSetProp copies it.
  // Marking the page dirty is left to the caller.
  xmlSetProp(element, BAD_CAST name, BAD_CAST toUtf8(value).c_str());
}

void removeAttribute(xmlNodePtr element, const char* name) {
  xmlAttrPtr a = xmlHasProp(element, BAD_CAST name);
  if (!a) return;
  // An attribute the peer may hold stays until its document goes.
  unlinkChild(reinterpret_cast<xmlNodePtr>(a));
}

// Appends in document order, parents before their children, without root itself. Existing entries
// in out stay, and a null root adds nothing.
void elementsUnder(xmlNodePtr root, std::vector<xmlNodePtr>* out) {
  for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) out->push_back(c);
    elementsUnder(c, out);
  }
}

xmlNodePtr elementById(xmlNodePtr root, const std::string& id) {
  std::vector<xmlNodePtr> all;
  elementsUnder(root, &all);
  // With duplicate ids the first in document order wins. The comparison is case-sensitive, and
  // root's own id is not looked at.
  for (xmlNodePtr e : all) {
    xmlChar* v = xmlGetProp(e, BAD_CAST "id");
    const bool match = v && id == chars(v);
    xmlFree(v);
    if (match) return e;
  }
  return nullptr;
}

// ---- handles -------------------------------------------------------------------------------------------

namespace {

// The handle classes: the object after the table pointer. Node-family
// handles release through export 260, the others through their base
// class's release export.
class HandleBase {
 public:
  explicit HandleBase(Obj* o) : object_(o) {
    if (object_) object_->ref();
  }
  // Does not release the reference: the derived destructors do that, each exactly once.
  virtual ~HandleBase() = default;
  Obj* object() const { return object_; }

 protected:
  Obj* object_;
};
}  // namespace

// Export 260 and the other release exports: the object's reference goes.
void releaseHandle(DomHandle* h) {
  // Reads the object but does not clear it, so it may run just once for each handle.
  auto* base = reinterpret_cast<HandleBase*>(h);
  if (Obj* o = base->object()) o->deref();
}

namespace {
class WebDOMObject : public HandleBase {
 public:
  using HandleBase::HandleBase;
  // The one releasing destructor of this branch; the classes derived from it add none, so the
  // reference is dropped once.
  ~WebDOMObject() override { releaseHandle(reinterpret_cast<DomHandle*>(this)); }
};
class WebDOMEventTarget : public WebDOMObject {
 public:
  using WebDOMObject::WebDOMObject;
};
class WebDOMNode : public WebDOMEventTarget {
 public:
  using WebDOMEventTarget::WebDOMEventTarget;
};
class WebDOMDocument : public WebDOMNode {
 public:
  using WebDOMNode::WebDOMNode;
};
// The other classes, one per release export.
template <unsigned Release>
class ReleasedHandle final : public HandleBase {
 public:
  using HandleBase::HandleBase;
  ~ReleasedHandle() override { releaseHandle(reinterpret_cast<DomHandle*>(this)); }
};
// Handles are built in place inside a DomHandle, so the sizes must agree.
static_assert(sizeof(WebDOMDocument) == sizeof(DomHandle) && sizeof(ReleasedHandle<0>) == sizeof(DomHandle));

template <unsigned... R>
void makeReleased(DomHandle* storage, unsigned release, Obj* o) {
  // The fold stops at the first match and builds a single handle: for 290 the first two
  // comparisons fail, the third constructs, and the rest are not evaluated.
  bool made = ((release == R ? (new (storage) ReleasedHandle<R>(o), true) : false) || ...);
  if (!made) new (storage) ReleasedHandle<0>(o);
}
}  // namespace

Obj* objectOf(const DomHandle* h) {
  // A zero first word means no handle was built here, as a built one has its table pointer there.
  // A built handle may still hold a null object.
  if (!h || !h->words[0]) return nullptr;
  return reinterpret_cast<const HandleBase*>(h)->object();
}

void makeHandle(DomHandle* storage, uint16_t type, Obj* object) {
  const Table::TypeRow* t = Table::typeRow(type);
  // The class follows the type passed in, not the object's own. A type without a row is handled
  // like a node.
  if (!t || t->release == 260) {
    if (type == code(Type::Document) || type == code(Type::HTMLDocument)) new (storage) WebDOMDocument(object);
    else if (type == code(Type::EventTarget) || type == code(Type::DOMWindow)) new (storage) WebDOMEventTarget(object);
    else new (storage) WebDOMNode(object);
    return;
  }
  // A release number missing from this list falls back to ReleasedHandle<0>, so a new one in the
  // type table needs an entry here.
  makeReleased<497, 218, 290, 255, 156, 594, 184, 221, 118, 159, 240, 308, 129, 327, 339, 232, 295, 236, 250, 149>(
      storage, t->release, object);
}

// ---- DOM strings -------------------------------------------------------------------------------------

void makeDomString(EngineString* out, const Text& text) {
  if (!out) return;
  // Null and empty strings stay distinct: null has no body, while an empty text goes through
  // makeString(). textOf() below keeps the same distinction on the way back.
  if (text.null) {
    out->impl = nullptr;
    return;
  }
  makeString(out, text.text);
}

Text textOf(const EngineString* s) {
  StringBody* b = body(s);
  return b ? Text::of(b->text) : Text();
}

}  // namespace sim::webengine::dom
