// The stand-in's DOM Core members: Node, CharacterData, Attr, Element,
// Text, DocumentType, ProcessingInstruction, Document, DOMImplementation,
// NodeList and NamedNodeMap.
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>

#include <cstring>

#include "dom.h"

namespace sim::webengine::dom {
namespace {

const char* chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Resolves the call's target for the member functions below. When the target is of another kind it
// reports NOT_SUPPORTED_ERR and returns null, so a caller that gets null just returns and must not
// raise again.
Node* node(Call& c) {
  auto* n = dynamic_cast<Node*>(c.target);
  if (!n || !n->x) c.fail(NOT_SUPPORTED_ERR);
  return n;
}
Document* document(Call& c) {
  auto* d = dynamic_cast<Document*>(c.target);
  if (!d) c.fail(NOT_SUPPORTED_ERR);
  return d;
}
// Like node(), but the target must also be an element. Null means the error has been reported
// already, which lets callers hand the result straight to findAttribute or findAttributeNS, since
// both accept null.
xmlNodePtr element(Call& c) {
  Node* n = node(c);
  if (n && !isElement(n)) {
    c.fail(NOT_SUPPORTED_ERR);
    return nullptr;
  }
  return n ? n->x : nullptr;
}
// Gives null for a missing argument, for an object of another kind and for a node without a
// libxml2 node, and raises nothing. The caller picks the meaning: insertBefore turns a null child
// into NOT_FOUND_ERR, while a null reference node means appending.
Node* argNode(Call& c, size_t i) {
  auto* n = c.obj<Node>(i);
  return n && n->x ? n : nullptr;
}
bool isDocumentNode(const xmlNode* x) { return domNodeType(x) == 9; }

// Names made as the document keeps them: lower case in HTML documents.
std::string nameFor(const xmlNode* inside, const Text& name) {
  std::string n = name.toUtf8();
  // A document node is asked through the html flag of its Document object, because the create
  // functions pass the document itself as `inside`.
  if (inHtmlDocument(inside) || (inside && isDocumentNode(inside) && static_cast<Document*>(inside->_private)->html))
    for (char& ch : n)
      if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  return n;
}
// xmlValidateName returns 0 for a valid name, and its second argument 0 refuses surrounding
// blanks. A colon is allowed, so "svg:rect" passes here and splitQualified takes it apart later.
bool validName(const Text& name) { return !name.null && !name.text.empty() && xmlValidateName(BAD_CAST name.toUtf8().c_str(), 0) == 0; }

// A copy of a node: detached, in `doc`, with no objects of its own yet.
xmlNodePtr copyInto(xmlNodePtr x, xmlDocPtr doc, bool deep) {
  // Attributes need xmlCopyProp, as xmlDocCopyNode is used for the other nodes. Its last argument
  // is 1 for the whole subtree and 2 for the node with its attributes and namespaces but no
  // children, so a shallow clone still keeps its attributes.
  xmlNodePtr copy = x->type == XML_ATTRIBUTE_NODE
                        ? reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(x)))
                        : xmlDocCopyNode(x, doc, deep ? 1 : 2);
  if (!copy) return nullptr;
  // The attribute was copied without a target element, so its document is set here to the one that
  // is to own it.
  if (copy->type == XML_ATTRIBUTE_NODE) xmlSetTreeDoc(copy, doc);
  // _private links a libxml2 node to its Node object. The copy and whatever lies under it,
  // attributes included, must start without one, or two libxml2 nodes would claim the same object.
  struct Clear {
    static void run(xmlNodePtr n) {
      n->_private = nullptr;
      if (n->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = n->properties; a; a = a->next) run(reinterpret_cast<xmlNodePtr>(a));
      for (xmlNodePtr ch = n->children; ch; ch = ch->next) run(ch);
    }
  };
  Clear::run(copy);
  // The copy has no parent, so the document's list of detached roots is what gets it freed with
  // the document.
  noteDetached(copy);
  return copy;
}

// Climbs from `of` to its root, so a node counts as its own ancestor. insertionError relies on
// this to refuse a cycle, such as putting an element into itself or into one of its descendants.
bool isAncestorOrSelf(const xmlNode* a, const xmlNode* of) {
  for (const xmlNode* p = of; p; p = p->parent)
    if (p == a) return true;
  return false;
}

// The checks of inserting `child` under `parent`.
int32_t insertionError(const xmlNode* parent, const xmlNode* child) {
  // Returns 0 when the insertion is allowed, otherwise the exception code. It changes nothing, so
  // a refused insertion leaves both trees as they were. The numbers are DOM node types: 1 element,
  // 2 attribute, 3 text, 4 CDATA section, 9 document, 11 fragment.
  const uint16_t pt = domNodeType(parent), ct = domNodeType(child);
  // Children can go under an element, a document or a fragment.
  if (pt != 1 && pt != 9 && pt != 11) return HIERARCHY_REQUEST_ERR;
  if (ct == 2 || ct == 9 || ct == 0 || isAncestorOrSelf(child, parent)) return HIERARCHY_REQUEST_ERR;
  // A document node is itself the xmlDoc, so it is cast rather than asked for its owner.
  const xmlDoc* doc = isDocumentNode(parent) ? reinterpret_cast<const xmlDoc*>(parent) : parent->doc;
  if (child->doc != doc) return WRONG_DOCUMENT_ERR;
  // A document takes a single root element. Inserting the present root again is allowed, as that
  // merely moves it among its siblings, for example past a comment.
  if (pt == 9 && ct == 1) {
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root && root != child) return HIERARCHY_REQUEST_ERR;
  }
  if (pt == 9 && (ct == 3 || ct == 4)) return HIERARCHY_REQUEST_ERR;
  return 0;
}

// insertBefore's work; the result is the child.
void insertBefore(Call& c, Node* parent, Node* child, Node* before) {
  // The shared work of insertBefore, appendChild and replaceChild. The checks come before the
  // first link is changed, so replaceChild can test c.raised and know that a failed call moved
  // nothing.
  if (!child) return c.fail(NOT_FOUND_ERR);
  if (before && before->x->parent != parent->x) return c.fail(NOT_FOUND_ERR);
  if (const int32_t e = insertionError(parent->x, child->x)) return c.fail(e);
  // The result is set before the move, so the early return below also answers with the child.
  c.result(child);
  // A node placed before itself stays where it is. Going on would take it out of the tree and then
  // use it as the position to insert at.
  if (before == child) return;
  // A fragment's children move one at a time. linkChild takes the first child out of the fragment,
  // so the loop ends when the fragment is empty. As each goes before the same node, their order is
  // kept: a, b inserted before z gives a, b, z. The result is the emptied fragment.
  if (child->x->type == XML_DOCUMENT_FRAG_NODE) {
    while (xmlNodePtr first = child->x->children) linkChild(parent->x, first, before ? before->x : nullptr);
  } else {
    linkChild(parent->x, child->x, before ? before->x : nullptr);
  }
  changed(parent->doc);
}

// libxml2 may hold no content at all for an empty node; that reads as an empty string. The result
// is in 16-bit units, the units in which the CharacterData members count their offsets.
std::u16string data(const xmlNode* x) { return x->content ? fromUtf8(chars(x->content)) : std::u16string(); }
// Clears the content, then appends the new text with its length in UTF-8 bytes rather than 16-bit
// units: "é" is one unit but two bytes. The repaint is part of this function, so callers that
// change text through it need no changed() of their own.
void setData(xmlNodePtr x, const std::u16string& text) {
  xmlNodeSetContent(x, nullptr);
  xmlNodeAddContentLen(x, BAD_CAST toUtf8(text).c_str(), int(toUtf8(text).size()));
  changed(static_cast<Document*>(x->doc ? x->doc->_private : nullptr));
}
// Processing instructions are left out although their text is also kept in `content`; functions
// that accept them test XML_PI_NODE next to this.
bool isCharacterData(const xmlNode* x) {
  return x->type == XML_TEXT_NODE || x->type == XML_CDATA_SECTION_NODE || x->type == XML_COMMENT_NODE;
}
// A count as DOM takes it: unsigned, so a negative one is the rest.
size_t count(int32_t v) { return v < 0 ? size_t(-1) : size_t(v); }

// Finds or makes the namespace declaration for an attribute of `element`. Null is the answer for a
// null or empty URI and means no namespace.
xmlNsPtr findNamespace(xmlNodePtr element, const Text& uri, const Text& prefix) {
  if (uri.null || uri.text.empty()) return nullptr;
  const std::string href = uri.toUtf8();
  // A declaration in scope is reused if no prefix was asked for or if its prefix is the same. With
  // the URI bound to "a" and "b" asked for, a second declaration is added on the element itself.
  if (xmlNsPtr ns = xmlSearchNsByHref(element->doc, element, BAD_CAST href.c_str())) {
    if (prefix.null || (ns->prefix && prefix.toUtf8() == chars(ns->prefix))) return ns;
  }
  return xmlNewNs(element, BAD_CAST href.c_str(), prefix.null ? nullptr : BAD_CAST prefix.toUtf8().c_str());
}
// Splits at the first colon: "svg:rect" gives prefix "svg" and local name "rect". Without a colon
// `prefix` is left untouched, so callers pass in a null Text and take null afterwards to mean that
// there was no prefix.
void splitQualified(const Text& qname, Text* prefix, std::string* local) {
  const std::string q = qname.toUtf8();
  const size_t colon = q.find(':');
  if (colon == std::string::npos) {
    *local = q;
    return;
  }
  *prefix = Text::of(fromUtf8(q.substr(0, colon)));
  *local = q.substr(colon + 1);
}

// The name is folded as the element's document keeps names, so "ID" finds "id" in an HTML document
// and not in an XML one. A null element gives null.
xmlAttrPtr findAttribute(xmlNodePtr e, const Text& name) {
  return e ? xmlHasProp(e, BAD_CAST nameFor(e, name).c_str()) : nullptr;
}
xmlAttrPtr findAttributeNS(xmlNodePtr e, const Text& ns, const Text& local) {
  if (!e) return nullptr;
  // A null or empty namespace asks for an attribute that is in no namespace. The local name is
  // compared as given, without the folding findAttribute does.
  if (ns.null || ns.text.empty()) return xmlHasNsProp(e, BAD_CAST local.toUtf8().c_str(), nullptr);
  return xmlHasNsProp(e, BAD_CAST local.toUtf8().c_str(), BAD_CAST ns.toUtf8().c_str());
}

// Puts an attribute node on an element; returns the one it replaces.
Node* attach(Call& c, xmlNodePtr e, Node* attr, bool ns) {
  // Used by setAttributeNode, setNamedItem and their NS forms. Returns the attribute that was
  // replaced, null when there was none, and null after a failure, which c.raised tells apart.
  if (!attr || attr->x->type != XML_ATTRIBUTE_NODE) {
    c.fail(HIERARCHY_REQUEST_ERR);
    return nullptr;
  }
  if (attr->x->doc != e->doc) {
    c.fail(WRONG_DOCUMENT_ERR);
    return nullptr;
  }
  // An attribute in use on another element has to be removed there first; it is not moved
  // silently.
  if (attr->x->parent && attr->x->parent != e) {
    c.fail(INUSE_ATTRIBUTE_ERR);
    return nullptr;
  }
  // Setting an attribute that is already on this element changes nothing and returns that
  // attribute.
  if (attr->x->parent == e) return attr;
  auto* a = reinterpret_cast<xmlAttrPtr>(attr->x);
  // The NS form looks for the old attribute by namespace and local name, provided the new one has
  // a namespace; otherwise the name alone decides.
  xmlAttrPtr old = ns && a->ns ? xmlHasNsProp(e, a->name, a->ns->href) : xmlHasProp(e, a->name);
  Node* replaced = old ? wrap(reinterpret_cast<xmlNodePtr>(old)) : nullptr;
  // The old attribute leaves before the list is searched for its end. If it was the sole one,
  // `properties` is then null and the new one becomes the head.
  if (old) unlinkChild(reinterpret_cast<xmlNodePtr>(old));
  // Takes the attribute off the list of detached roots. Left there, it would be reachable both
  // from the list and from the element when the document's nodes are freed.
  noteLinked(attr->x);
  // The attribute is linked by hand at the end of the element's list, so the libxml2 node stays
  // the same one and its Node object and handles remain attached to it.
  a->parent = e;
  a->next = nullptr;
  a->prev = nullptr;
  if (!e->properties) {
    e->properties = a;
  } else {
    xmlAttrPtr last = e->properties;
    while (last->next) last = last->next;
    last->next = a;
    a->prev = last;
  }
  changed(static_cast<Document*>(e->doc->_private));
  return replaced;
}

// Answers where b lies as seen from a, in DOM's bit mask: 1 disconnected, 2 preceding, 4
// following, 8 contains, 16 contained by, 32 implementation specific. The same node gives 0.
uint16_t position(const xmlNode* a, const xmlNode* b) {
  if (a == b) return 0;
  std::vector<const xmlNode*> pa, pb;
  // Both paths are built root first, by inserting each ancestor at the front, so they can be
  // compared from the top down.
  for (const xmlNode* p = a; p; p = p->parent) pa.insert(pa.begin(), p);
  for (const xmlNode* p = b; p; p = p->parent) pb.insert(pb.begin(), p);
  // With different roots the addresses decide between 4 and 2, giving 37 or 35. Asking with the
  // nodes swapped gives the other value, so the order is consistent.
  if (pa[0] != pb[0]) return 1 | 32 | (a < b ? 4 : 2);  // disconnected, in an order of the engine's own
  size_t i = 0;
  while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
  // `i` is the first index at which the paths differ. If a's path ends there, a is an ancestor of
  // b and the answer is 20; in the opposite case below it is 10.
  if (i == pa.size()) return 16 | 4;  // b is inside a
  if (i == pb.size()) return 8 | 2;   // a is inside b
  // Here the paths part below a common parent. Walking forward from a's branch either meets b's
  // branch, so b follows, or runs out, so b precedes.
  for (const xmlNode* s = pa[i]; s; s = s->next)
    if (s == pb[i]) return 4;
  return 2;
}

bool equalNodes(const xmlNode* a, const xmlNode* b) {
  if (domNodeType(a) != domNodeType(b)) return false;
  // Null and empty strings count as different, so an absent namespace does not equal an empty one.
  auto same = [](const Text& x, const Text& y) { return x.null == y.null && x.text == y.text; };
  if (!same(nodeName(a), nodeName(b)) || !same(localName(a), localName(b)) || !same(namespaceURI(a), namespaceURI(b)))
    return false;
  if (isCharacterData(a) || a->type == XML_PI_NODE) {
    if (data(a) != data(b)) return false;
  }
  if (a->type == XML_ATTRIBUTE_NODE && textContent(a).text != textContent(b).text) return false;
  if (a->type == XML_ELEMENT_NODE) {
    size_t na = 0, nb = 0;
    for (xmlAttrPtr x = a->properties; x; x = x->next) ++na;
    for (xmlAttrPtr x = b->properties; x; x = x->next) ++nb;
    // With equal counts it is enough to find each attribute of a in b with the same text. The
    // order of the attributes does not matter.
    if (na != nb) return false;
    for (xmlAttrPtr x = a->properties; x; x = x->next) {
      xmlAttrPtr y = x->ns ? xmlHasNsProp(const_cast<xmlNode*>(b), x->name, x->ns->href)
                           : xmlHasProp(const_cast<xmlNode*>(b), x->name);
      if (!y || textContent(reinterpret_cast<xmlNodePtr>(x)).text != textContent(reinterpret_cast<xmlNodePtr>(y)).text)
        return false;
    }
  }
  // libxml2 keeps an attribute's value as child nodes. The values were compared as text above, so
  // these children are not walked; the same value may be split into nodes differently.
  const xmlNode* ca = a->type == XML_ATTRIBUTE_NODE ? nullptr : a->children;
  const xmlNode* cb = b->type == XML_ATTRIBUTE_NODE ? nullptr : b->children;
  // The children are compared pairwise in order, and both lists must end together: a, b against a,
  // b, c fails at the return below.
  for (; ca && cb; ca = ca->next, cb = cb->next)
    if (!equalNodes(ca, cb)) return false;
  return !ca && !cb;
}

void normalizeUnder(xmlNodePtr x) {
  for (xmlNodePtr c = x->children; c;) {
    // The successor is saved first, since c may be unlinked in this pass.
    xmlNodePtr next = c->next;
    // Text nodes that follow are folded into the first one of the run: "a", "", "b" becomes one
    // node "ab". CDATA sections are not merged and end a run. The merged nodes are unlinked rather
    // than freed, because handles may still refer to them.
    if (c->type == XML_TEXT_NODE) {
      while (next && next->type == XML_TEXT_NODE) {
        xmlNodePtr merged = next;
        next = next->next;
        xmlNodeAddContent(c, merged->content);
        unlinkChild(merged);
      }
      // Tested after merging, so an empty text node followed by "b" survives as "b", and only a
      // run that is empty as a whole disappears.
      if (!c->content || !*c->content) unlinkChild(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      normalizeUnder(c);
    }
    c = next;
  }
}

// Namespaces are looked up from an element, so an attribute starts at its owner and a document at
// its root element. Other nodes, text for example, get null. A null or empty prefix asks for the
// default namespace.
Text lookupNamespace(xmlNodePtr x, const Text& prefix) {
  xmlNodePtr e = x->type == XML_ATTRIBUTE_NODE ? x->parent : x;
  if (e && isDocumentNode(e)) e = xmlDocGetRootElement(e->doc);
  if (!e || e->type != XML_ELEMENT_NODE) return Text();
  if (xmlNsPtr ns = xmlSearchNs(e->doc, e, prefix.null || prefix.text.empty() ? nullptr : BAD_CAST prefix.toUtf8().c_str()))
    return Text::utf8(ns->href);
  // Elements of an HTML document can be without a libxml2 namespace. With no default declared in
  // scope, XHTML is reported for them.
  if ((prefix.null || prefix.text.empty()) && !e->ns && inHtmlDocument(e)) return Text::of(fromUtf8(kXhtml));
  return Text();
}

// ---- Node -------------------------------------------------------------------------------------------

void nodeInsertBefore(Call& c) {
  // A second argument that is null or not a node makes argNode return null, which appends the
  // child at the end.
  if (Node* n = node(c)) insertBefore(c, n, argNode(c, 0), argNode(c, 1));
}
void nodeAppendChild(Call& c) {
  if (Node* n = node(c)) insertBefore(c, n, argNode(c, 0), nullptr);
}
void nodeReplaceChild(Call& c) {
  Node* n = node(c);
  Node* fresh = argNode(c, 0);
  Node* old = argNode(c, 1);
  if (!n) return;
  // `old` has to be a child of this very node; a deeper descendant is refused as well.
  if (!old || old->x->parent != n->x) return c.fail(NOT_FOUND_ERR);
  if (!fresh) return c.fail(NOT_FOUND_ERR);
  if (fresh == old) return c.result(old);
  // Keeps the old child's object alive while the tree changes around it.
  Ref<Node> keep(old);
  // The new child goes in front of the old one, which marks the place, and then the old one
  // leaves. If the checks fail nothing has moved and the old child stays.
  insertBefore(c, n, fresh, old);
  if (c.raised) return;
  unlinkChild(old->x);
  // Overwrites the result insertBefore has set, which is the new child; replaceChild answers with
  // the one that was replaced.
  c.result(old);
}
void nodeRemoveChild(Call& c) {
  Node* n = node(c);
  Node* old = argNode(c, 0);
  if (!n) return;
  if (!old || old->x->parent != n->x) return c.fail(NOT_FOUND_ERR);
  unlinkChild(old->x);
  changed(n->doc);
  c.result(old);
}
void nodeHasChildNodes(Call& c) {
  // libxml2 stores an attribute's value as child nodes. They are hidden here, and likewise in
  // firstChild and lastChild.
  if (Node* n = node(c)) c.result(n->x->type != XML_ATTRIBUTE_NODE && n->x->children != nullptr);
}
void nodeCloneNode(Call& c) {
  Node* n = node(c);
  if (!n) return;
  if (isDocumentNode(n->x)) return c.fail(NOT_SUPPORTED_ERR);
  // The flag asks for a deep copy. The clone belongs to the same document and has no parent until
  // it is inserted.
  if (xmlNodePtr copy = copyInto(n->x, n->x->doc, c.flag(0))) c.result(wrap(copy));
}
void nodeNormalize(Call& c) {
  if (Node* n = node(c)) {
    normalizeUnder(n->x);
    changed(n->doc);
  }
}
// Serves both Node.isSupported and DOMImplementation.hasFeature. The feature is compared without
// regard to ASCII case. A null or empty version matches; otherwise it must be one of the three
// listed, so "HTML" with "2.0" is true and with "4.0" false.
bool supported(const Text& feature, const Text& version) {
  static const char* const kFeatures[] = {"core", "xml", "html", "events", "uievents", "mouseevents",
                                          "mutationevents", "htmlevents", "traversal"};
  std::string f = feature.toUtf8();
  for (char& ch : f)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  const std::string v = version.toUtf8();
  if (!version.null && !v.empty() && v != "1.0" && v != "2.0" && v != "3.0") return false;
  for (const char* k : kFeatures)
    if (f == k) return true;
  return false;
}
void nodeIsSupported(Call& c) { c.result(supported(c.str(0), c.str(1))); }
void nodeHasAttributes(Call& c) {
  if (Node* n = node(c)) c.result(n->x->type == XML_ELEMENT_NODE && n->x->properties != nullptr);
}
void nodeCompareDocumentPosition(Call& c) {
  Node* n = node(c);
  Node* other = argNode(c, 0);
  if (!n) return;
  if (!other) return c.fail(NOT_SUPPORTED_ERR);
  c.result(uint64_t(position(n->x, other->x)));
}
// Comparing objects is enough, because a libxml2 node has one Node object, found again through
// _private.
void nodeIsSameNode(Call& c) { c.result(c.target == c.args[0].object); }
void nodeLookupPrefix(Call& c) {
  Node* n = node(c);
  if (!n || c.str(0).null) return c.result(Text());
  // A node that is not an element asks its parent. A namespace found without a prefix, that is a
  // default one, gives null.
  xmlNodePtr e = n->x->type == XML_ELEMENT_NODE ? n->x : n->x->parent;
  xmlNsPtr ns = e && e->type == XML_ELEMENT_NODE ? xmlSearchNsByHref(e->doc, e, BAD_CAST c.str(0).toUtf8().c_str()) : nullptr;
  c.result(ns && ns->prefix ? Text::utf8(ns->prefix) : Text());
}
void nodeIsDefaultNamespace(Call& c) {
  if (Node* n = node(c)) {
    const Text d = lookupNamespace(n->x, Text());
    c.result(!d.null && d.text == c.str(0).text);
  }
}
void nodeLookupNamespaceURI(Call& c) {
  if (Node* n = node(c)) c.result(lookupNamespace(n->x, c.str(0)));
}
void nodeIsEqualNode(Call& c) {
  Node* n = node(c);
  Node* other = argNode(c, 0);
  if (n) c.result(other && equalNodes(n->x, other->x));
}
void nodeNodeName(Call& c) {
  if (Node* n = node(c)) c.result(nodeName(n->x));
}
void nodeSetNodeValue(Call& c) {
  Node* n = node(c);
  if (!n) return;
  // Nodes of other types have a null value, and setting it is ignored without an error. A null
  // argument acts as empty text.
  if (isCharacterData(n->x) || n->x->type == XML_PI_NODE) setData(n->x, c.str(0).text);
  else if (n->x->type == XML_ATTRIBUTE_NODE) xmlNodeSetContent(n->x, BAD_CAST c.str(0).toUtf8().c_str());
}
void nodeNodeValue(Call& c) {
  Node* n = node(c);
  if (!n) return;
  // Elements, documents and the like answer null, not an empty string.
  if (isCharacterData(n->x) || n->x->type == XML_PI_NODE) c.result(Text::of(data(n->x)));
  else if (n->x->type == XML_ATTRIBUTE_NODE) c.result(textContent(n->x));
  else c.result(Text());
}
void nodeNodeType(Call& c) {
  if (Node* n = node(c)) c.result(uint64_t(domNodeType(n->x)));
}
void nodeParentNode(Call& c) {
  // In libxml2 an attribute's parent is its element, whereas in DOM it has no parent;
  // Attr.ownerElement gives the element instead.
  if (Node* n = node(c)) c.result(n->x->type == XML_ATTRIBUTE_NODE ? nullptr : wrap(n->x->parent));
}
void nodeChildNodes(Call& c) {
  // The new list has no reference yet. The result handle takes the first, and the list deletes
  // itself when the last one goes. It holds the node as its root and reads the children anew at
  // each call.
  if (Node* n = node(c)) c.result(new NodeList(NodeList::Kind::children, n));
}
void nodeFirstChild(Call& c) {
  if (Node* n = node(c)) c.result(n->x->type == XML_ATTRIBUTE_NODE ? nullptr : wrap(n->x->children));
}
void nodeLastChild(Call& c) {
  if (Node* n = node(c)) c.result(n->x->type == XML_ATTRIBUTE_NODE ? nullptr : wrap(n->x->last));
}
void nodePreviousSibling(Call& c) {
  // For an attribute libxml2's prev and next are the neighbouring attributes, which DOM does not
  // treat as siblings.
  if (Node* n = node(c)) c.result(n->x->type == XML_ATTRIBUTE_NODE ? nullptr : wrap(n->x->prev));
}
void nodeNextSibling(Call& c) {
  if (Node* n = node(c)) c.result(n->x->type == XML_ATTRIBUTE_NODE ? nullptr : wrap(n->x->next));
}
void nodeAttributes(Call& c) {
  if (Node* n = node(c)) c.result(isElement(n) ? static_cast<Obj*>(new NamedNodeMap(n)) : nullptr);
}
void nodeOwnerDocument(Call& c) {
  if (Node* n = node(c)) c.result(isDocumentNode(n->x) ? nullptr : n->doc);
}
void nodeNamespaceURI(Call& c) {
  if (Node* n = node(c)) c.result(namespaceURI(n->x));
}
void nodePrefix(Call& c) {
  Node* n = node(c);
  if (!n) return;
  const uint16_t t = domNodeType(n->x);
  // The type is tested first because `ns` has this meaning in element and attribute nodes; in a
  // document or doctype the same memory holds other fields.
  c.result((t == 1 || t == 2) && n->x->ns && n->x->ns->prefix ? Text::utf8(n->x->ns->prefix) : Text());
}
void nodeLocalName(Call& c) {
  if (Node* n = node(c)) c.result(localName(n->x));
}
void nodeBaseURI(Call& c) {
  Node* n = node(c);
  if (!n) return;
  // xmlNodeGetBase returns a string the caller owns. It is copied into the result and then freed;
  // with no base the result is null.
  xmlChar* base = xmlNodeGetBase(n->x->doc, n->x);
  c.result(Text::utf8(base));
  xmlFree(base);
}
void nodeSetTextContent(Call& c) {
  Node* n = node(c);
  if (!n) return;
  const uint16_t t = domNodeType(n->x);
  // Setting text on a document (9), doctype (10) or notation (12) has no effect and raises
  // nothing.
  if (t == 9 || t == 10 || t == 12) return;
  if (isCharacterData(n->x) || n->x->type == XML_PI_NODE) return setData(n->x, c.str(0).text);
  if (t == 2) {
    xmlNodeSetContent(n->x, BAD_CAST c.str(0).toUtf8().c_str());
    return changed(n->doc);
  }
  while (xmlNodePtr child = n->x->children) unlinkChild(child);
  // Null or empty text leaves the node with no children instead of one empty text node. The former
  // children were unlinked, not freed, so handles on them keep working.
  if (!c.str(0).null && !c.str(0).text.empty()) {
    xmlNodePtr text = xmlNewDocText(n->x->doc, BAD_CAST c.str(0).toUtf8().c_str());
    linkChild(n->x, text, nullptr);
  }
  changed(n->doc);
}
void nodeTextContent(Call& c) {
  if (Node* n = node(c)) c.result(textContent(n->x));
}

// ---- lists and maps -----------------------------------------------------------------------------------

void nodeListItem(Call& c) {
  auto* l = dynamic_cast<NodeList*>(c.target);
  if (!l) return c.fail(NOT_SUPPORTED_ERR);
  // The list is live, so it is gathered again at each call; stepping through a long list by index
  // repeats the walk for each item.
  const std::vector<xmlNodePtr> items = l->items();
  const int32_t i = c.i32(0);
  // The sign is tested before the conversion to size_t. An index out of range gives null, not an
  // exception.
  c.result(i >= 0 && size_t(i) < items.size() ? wrap(items[size_t(i)]) : nullptr);
}
void nodeListLength(Call& c) {
  if (auto* l = dynamic_cast<NodeList*>(c.target)) c.result(int32_t(l->items().size()));
}

// Null has two meanings: the target was no map, and the error is reported, or the map is an empty
// one without an element. c.raised tells them apart.
xmlNodePtr mapElement(Call& c) {
  auto* m = dynamic_cast<NamedNodeMap*>(c.target);
  if (!m) c.fail(NOT_SUPPORTED_ERR);
  return m && m->element ? m->element->x : nullptr;
}
Node* attrNode(xmlAttrPtr a) { return a ? wrap(reinterpret_cast<xmlNodePtr>(a)) : nullptr; }
void mapGetNamedItem(Call& c) { c.result(attrNode(findAttribute(mapElement(c), c.str(0)))); }
void mapSetNamedItem(Call& c) {
  xmlNodePtr e = mapElement(c);
  // An empty map, such as a doctype's entities, cannot take an attribute. If mapElement has
  // already raised, nothing more is reported.
  if (!e) return c.raised ? void() : c.fail(NO_MODIFICATION_ALLOWED_ERR);
  // One function serves setNamedItem and setNamedItemNS; a last letter 'S' in the row's name
  // selects the search by namespace.
  c.result(attach(c, e, argNode(c, 0), c.row->name[std::strlen(c.row->name) - 1] == 'S'));
}
// Removes an attribute already looked up and returns it, detached but alive. Null means not found.
// If mapElement failed before, Call::fail keeps that first error and does not report this one.
void mapRemove(Call& c, xmlAttrPtr a) {
  if (!a) return c.fail(NOT_FOUND_ERR);
  Node* n = attrNode(a);
  unlinkChild(n->x);
  c.result(n);
}
void mapRemoveNamedItem(Call& c) { mapRemove(c, findAttribute(mapElement(c), c.str(0))); }
void mapItem(Call& c) {
  xmlNodePtr e = mapElement(c);
  int32_t i = c.i32(0);
  // Walks i steps from the head, so index 2 takes two. A negative index, an empty map or an index
  // past the end gives null.
  xmlAttrPtr a = e && i >= 0 ? e->properties : nullptr;
  while (a && i-- > 0) a = a->next;
  c.result(attrNode(a));
}
void mapGetNamedItemNS(Call& c) { c.result(attrNode(findAttributeNS(mapElement(c), c.str(0), c.str(1)))); }
void mapRemoveNamedItemNS(Call& c) { mapRemove(c, findAttributeNS(mapElement(c), c.str(0), c.str(1))); }
void mapLength(Call& c) {
  xmlNodePtr e = mapElement(c);
  int32_t n = 0;
  for (xmlAttrPtr a = e ? e->properties : nullptr; a; a = a->next) ++n;
  c.result(n);
}

// ---- CharacterData, Attr, Text ---------------------------------------------------------------------

xmlNodePtr characterData(Call& c) {
  Node* n = node(c);
  if (n && !isCharacterData(n->x)) {
    c.fail(NOT_SUPPORTED_ERR);
    return nullptr;
  }
  return n ? n->x : nullptr;
}
void cdSubstringData(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  const std::u16string d = data(x);
  // The offset counts 16-bit units and may equal the length, which gives empty text. A negative
  // count turns into the largest size_t and so means the rest: "hello" with offset 1 gives "ell"
  // for count 3 and "ello" for -1.
  if (c.i32(0) < 0 || size_t(c.i32(0)) > d.size()) return c.fail(INDEX_SIZE_ERR);
  c.result(Text::of(d.substr(size_t(c.i32(0)), count(c.i32(1)))));
}
void cdAppendData(Call& c) {
  if (xmlNodePtr x = characterData(c)) setData(x, data(x) + c.str(0).text);
}
void cdInsertData(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  std::u16string d = data(x);
  // An offset equal to the length is accepted and appends the text.
  if (c.i32(0) < 0 || size_t(c.i32(0)) > d.size()) return c.fail(INDEX_SIZE_ERR);
  setData(x, d.insert(size_t(c.i32(0)), c.str(1).text));
}
void cdDeleteData(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  std::u16string d = data(x);
  if (c.i32(0) < 0 || size_t(c.i32(0)) > d.size()) return c.fail(INDEX_SIZE_ERR);
  setData(x, d.erase(size_t(c.i32(0)), count(c.i32(1))));
}
void cdReplaceData(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  std::u16string d = data(x);
  if (c.i32(0) < 0 || size_t(c.i32(0)) > d.size()) return c.fail(INDEX_SIZE_ERR);
  // The count is cut to what remains after the offset, so it may run past the end. "hello" with
  // offset 1, count 3 and "ipp" becomes "hippo".
  setData(x, d.replace(size_t(c.i32(0)), std::min(count(c.i32(1)), d.size() - size_t(c.i32(0))), c.str(2).text));
}
void cdSetData(Call& c) {
  if (xmlNodePtr x = characterData(c)) setData(x, c.str(0).text);
}
void cdData(Call& c) {
  if (xmlNodePtr x = characterData(c)) c.result(Text::of(data(x)));
}
void cdLength(Call& c) {
  // Counts 16-bit units, so a character outside the Basic Multilingual Plane counts as two.
  if (xmlNodePtr x = characterData(c)) c.result(int32_t(data(x).size()));
}

void attrName(Call& c) { nodeNodeName(c); }
void attrSpecified(Call& c) { c.result(true); }
void attrSetValue(Call& c) {
  if (Node* n = node(c)) {
    xmlNodeSetContent(n->x, BAD_CAST c.str(0).toUtf8().c_str());
    changed(n->doc);
  }
}
void attrValue(Call& c) {
  if (Node* n = node(c)) c.result(textContent(n->x));
}
void attrOwnerElement(Call& c) {
  // The parent of the libxml2 attribute is its element; a detached attribute gives null.
  if (Node* n = node(c)) c.result(wrap(n->x->parent));
}
void attrIsId(Call& c) {
  // Decided by the name alone, without regard to case; a type declared in a DTD is not consulted.
  if (Node* n = node(c)) c.result(xmlStrcasecmp(n->x->name, BAD_CAST "id") == 0);
}

void textSplitText(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  const std::u16string d = data(x);
  if (c.i32(0) < 0 || size_t(c.i32(0)) > d.size()) return c.fail(INDEX_SIZE_ERR);
  // The tail is a new node with the text from the offset on. "hello" split at 2 leaves "he" in
  // this node and returns "llo"; splitting at the length returns an empty node.
  xmlNodePtr tail = xmlNewDocText(x->doc, BAD_CAST toUtf8(d.substr(size_t(c.i32(0)))).c_str());
  // The tail goes directly after this node. If this node has no parent, the tail becomes a
  // detached root of its own, so that the document still frees it.
  if (x->parent) linkChild(x->parent, tail, x->next);
  else noteDetached(tail);
  setData(x, d.substr(0, size_t(c.i32(0))));
  c.result(wrap(tail));
}
void textWholeText(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  // Goes back to the first of the adjacent text nodes, then joins forward. An element, comment or
  // CDATA section ends the run.
  xmlNodePtr first = x;
  while (first->prev && first->prev->type == XML_TEXT_NODE) first = first->prev;
  std::u16string all;
  for (xmlNodePtr t = first; t && t->type == XML_TEXT_NODE; t = t->next) all += data(t);
  c.result(Text::of(all));
}
void textReplaceWholeText(Call& c) {
  xmlNodePtr x = characterData(c);
  if (!x) return;
  while (x->prev && x->prev->type == XML_TEXT_NODE) unlinkChild(x->prev);
  while (x->next && x->next->type == XML_TEXT_NODE) unlinkChild(x->next);
  // The text nodes on both sides are gone by now. Empty text removes this node too and answers
  // null; otherwise this node carries the whole replacement and is returned.
  if (c.str(0).null || c.str(0).text.empty()) {
    unlinkChild(x);
    return c.result(static_cast<Obj*>(nullptr));
  }
  setData(x, c.str(0).text);
  c.result(wrap(x));
}

// ---- Element -----------------------------------------------------------------------------------------

void elGetAttribute(Call& c) {
  xmlNodePtr e = element(c);
  xmlAttrPtr a = findAttribute(e, c.str(0));
  // A missing attribute gives null and an empty one gives empty text, so callers can tell the two
  // apart.
  c.result(a ? textContent(reinterpret_cast<xmlNodePtr>(a)) : Text());
}
void elSetAttribute(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  // The name is checked before it is folded to lower case. xmlSetProp then replaces the value of
  // an existing attribute or adds a new one.
  if (!validName(c.str(0))) return c.fail(INVALID_CHARACTER_ERR);
  xmlSetProp(e, BAD_CAST nameFor(e, c.str(0)).c_str(), BAD_CAST c.str(1).toUtf8().c_str());
  changed(static_cast<Document*>(e->doc->_private));
}
void elRemoveAttribute(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  // Removing an attribute that is not there is no error. One that is there is detached, not freed,
  // so an Attr handle on it stays usable.
  if (xmlAttrPtr a = findAttribute(e, c.str(0))) unlinkChild(reinterpret_cast<xmlNodePtr>(a));
  changed(static_cast<Document*>(e->doc->_private));
}
void elGetAttributeNode(Call& c) { c.result(attrNode(findAttribute(element(c), c.str(0)))); }
void elSetAttributeNode(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(attach(c, e, argNode(c, 0), c.row->name[std::strlen(c.row->name) - 1] == 'S'));
}
void elRemoveAttributeNode(Call& c) {
  xmlNodePtr e = element(c);
  Node* a = argNode(c, 0);
  if (!e) return;
  // The argument must be an attribute of this very element; one that merely has the same name is
  // not accepted.
  if (!a || a->x->parent != e || a->x->type != XML_ATTRIBUTE_NODE) return c.fail(NOT_FOUND_ERR);
  unlinkChild(a->x);
  c.result(a);
}
void elGetElementsByTagName(Call& c) {
  // Uses node(), not element(), because the Document member of the same name is registered to this
  // function as well.
  Node* n = node(c);
  if (!n) return;
  auto* l = new NodeList(NodeList::Kind::byTag, n);
  // The name is stored as given; NodeList::items() decides for each element whether case matters.
  l->a = c.str(0).toUtf8();
  c.result(l);
}
void elGetAttributeNS(Call& c) {
  xmlAttrPtr a = findAttributeNS(element(c), c.str(0), c.str(1));
  c.result(a ? textContent(reinterpret_cast<xmlNodePtr>(a)) : Text());
}
void elSetAttributeNS(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  if (!validName(c.str(1))) return c.fail(INVALID_CHARACTER_ERR);
  Text prefix;
  std::string local;
  splitQualified(c.str(1), &prefix, &local);
  // A prefix needs a namespace: "x:a" with a null or empty URI fails, while "a" is stored without
  // a namespace.
  if (!prefix.null && (c.str(0).null || c.str(0).text.empty())) return c.fail(NAMESPACE_ERR);
  xmlNsPtr ns = findNamespace(e, c.str(0), prefix);
  xmlSetNsProp(e, ns, BAD_CAST local.c_str(), BAD_CAST c.str(2).toUtf8().c_str());
  changed(static_cast<Document*>(e->doc->_private));
}
void elRemoveAttributeNS(Call& c) {
  if (xmlAttrPtr a = findAttributeNS(element(c), c.str(0), c.str(1))) unlinkChild(reinterpret_cast<xmlNodePtr>(a));
}
void elGetAttributeNodeNS(Call& c) { c.result(attrNode(findAttributeNS(element(c), c.str(0), c.str(1)))); }
void elGetElementsByTagNameNS(Call& c) {
  Node* n = node(c);
  if (!n) return;
  auto* l = new NodeList(NodeList::Kind::byTagNS, n);
  // A null namespace is stored as "*", which matches elements of any namespace. An empty string is
  // kept and matches elements without one.
  l->a = c.str(0).null ? "*" : c.str(0).toUtf8();
  l->b = c.str(1).toUtf8();
  c.result(l);
}
void elHasAttribute(Call& c) { c.result(findAttribute(element(c), c.str(0)) != nullptr); }
void elHasAttributeNS(Call& c) { c.result(findAttributeNS(element(c), c.str(0), c.str(1)) != nullptr); }
void elTagName(Call& c) { nodeNodeName(c); }
// Returns the first element at or after x, or at or before it when going backwards, skipping text
// and comments. The start counts too, so the sibling members pass the neighbour and not the
// element itself.
xmlNodePtr elementFrom(xmlNodePtr x, bool forward) {
  for (; x; x = forward ? x->next : x->prev)
    if (x->type == XML_ELEMENT_NODE) return x;
  return nullptr;
}
void elFirstElementChild(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(wrap(elementFrom(e->children, true)));
}
void elLastElementChild(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(wrap(elementFrom(e->last, false)));
}
void elPreviousElementSibling(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(wrap(elementFrom(e->prev, false)));
}
void elNextElementSibling(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(wrap(elementFrom(e->next, true)));
}
void elChildElementCount(Call& c) {
  xmlNodePtr e = element(c);
  int32_t n = 0;
  for (xmlNodePtr x = e ? e->children : nullptr; x; x = x->next) n += x->type == XML_ELEMENT_NODE;
  c.result(n);
}

// ---- DocumentType, ProcessingInstruction ---------------------------------------------------------

void dtName(Call& c) {
  if (Node* n = node(c)) c.result(Text::utf8(n->x->name));
}
// Entities and notations are both reported as a map without an element: its length is 0 and its
// items are null.
void dtEmptyMap(Call& c) { c.result(new NamedNodeMap(nullptr)); }
void dtPublicId(Call& c) {
  // The cast is made only for a DTD node, as ExternalID and SystemID lie outside the fields that
  // libxml2's node structures share.
  if (Node* n = node(c)) c.result(n->x->type == XML_DTD_NODE ? Text::utf8(reinterpret_cast<xmlDtdPtr>(n->x)->ExternalID) : Text());
}
void dtSystemId(Call& c) {
  if (Node* n = node(c)) c.result(n->x->type == XML_DTD_NODE ? Text::utf8(reinterpret_cast<xmlDtdPtr>(n->x)->SystemID) : Text());
}
void nullText(Call& c) { c.result(Text()); }
void nullObject(Call& c) { c.result(static_cast<Obj*>(nullptr)); }
void piTarget(Call& c) {
  // libxml2 keeps a processing instruction's target in the node's name and its data in the
  // content.
  if (Node* n = node(c)) c.result(Text::utf8(n->x->name));
}
void piSetData(Call& c) {
  if (Node* n = node(c)) setData(n->x, c.str(0).text);
}
void piData(Call& c) {
  if (Node* n = node(c)) c.result(Text::of(data(n->x)));
}

// ---- Document --------------------------------------------------------------------------------------

Node* made(xmlNodePtr x) {
  if (!x) return nullptr;
  noteDetached(x);
  return wrap(x);
}
void docCreateElement(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (!validName(c.str(0))) return c.fail(INVALID_CHARACTER_ERR);
  // createElement("DIV") makes "div" in an HTML document and "DIV" in an XML one.
  c.result(made(xmlNewDocNode(d->xd, nullptr, BAD_CAST nameFor(d->x, c.str(0)).c_str(), nullptr)));
}
void docCreateDocumentFragment(Call& c) {
  if (Document* d = document(c)) c.result(made(xmlNewDocFragment(d->xd)));
}
void docCreateTextNode(Call& c) {
  if (Document* d = document(c)) c.result(made(xmlNewDocText(d->xd, BAD_CAST c.str(0).toUtf8().c_str())));
}
void docCreateComment(Call& c) {
  if (Document* d = document(c)) c.result(made(xmlNewDocComment(d->xd, BAD_CAST c.str(0).toUtf8().c_str())));
}
void docCreateCDATASection(Call& c) {
  Document* d = document(c);
  if (!d) return;
  // CDATA sections, like entity references below, are refused in HTML documents.
  if (d->html) return c.fail(NOT_SUPPORTED_ERR);
  const std::string t = c.str(0).toUtf8();
  c.result(made(xmlNewCDataBlock(d->xd, BAD_CAST t.c_str(), int(t.size()))));
}
void docCreateProcessingInstruction(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (!validName(c.str(0))) return c.fail(INVALID_CHARACTER_ERR);
  c.result(made(xmlNewDocPI(d->xd, BAD_CAST c.str(0).toUtf8().c_str(), BAD_CAST c.str(1).toUtf8().c_str())));
}
void docCreateAttribute(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (!validName(c.str(0))) return c.fail(INVALID_CHARACTER_ERR);
  c.result(made(reinterpret_cast<xmlNodePtr>(xmlNewDocProp(d->xd, BAD_CAST nameFor(d->x, c.str(0)).c_str(), nullptr))));
}
void docCreateEntityReference(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (d->html) return c.fail(NOT_SUPPORTED_ERR);
  if (!validName(c.str(0))) return c.fail(INVALID_CHARACTER_ERR);
  c.result(made(xmlNewReference(d->xd, BAD_CAST c.str(0).toUtf8().c_str())));
}
void docImportNode(Call& c) {
  Document* d = document(c);
  Node* n = argNode(c, 0);
  if (!d) return;
  if (!n || isDocumentNode(n->x) || domNodeType(n->x) == 10) return c.fail(NOT_SUPPORTED_ERR);
  // The original stays in its own document and a copy is made for this one, unlike adoptNode,
  // which moves the node itself.
  c.result(wrap(copyInto(n->x, d->xd, c.flag(1))));
}
void docCreateElementNS(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (!validName(c.str(1))) return c.fail(INVALID_CHARACTER_ERR);
  Text prefix;
  std::string local;
  splitQualified(c.str(1), &prefix, &local);
  const bool noNamespace = c.str(0).null || c.str(0).text.empty();
  if (!prefix.null && noNamespace) return c.fail(NAMESPACE_ERR);
  xmlNodePtr e = xmlNewDocNode(d->xd, nullptr, BAD_CAST local.c_str(), nullptr);
  // The element is new and has no ancestors whose declarations could be reused, so the namespace
  // is declared on the element itself and then assigned to it.
  if (!noNamespace) xmlSetNs(e, xmlNewNs(e, BAD_CAST c.str(0).toUtf8().c_str(), prefix.null ? nullptr : BAD_CAST prefix.toUtf8().c_str()));
  c.result(made(e));
}
void docCreateAttributeNS(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (!validName(c.str(1))) return c.fail(INVALID_CHARACTER_ERR);
  Text prefix;
  std::string local;
  splitQualified(c.str(1), &prefix, &local);
  if (!prefix.null && (c.str(0).null || c.str(0).text.empty())) return c.fail(NAMESPACE_ERR);
  xmlAttrPtr a = xmlNewDocProp(d->xd, BAD_CAST local.c_str(), nullptr);
  c.result(made(reinterpret_cast<xmlNodePtr>(a)));
}
void docGetElementById(Call& c) {
  if (Document* d = document(c)) c.result(wrap(elementById(d->x, c.str(0).toUtf8())));
}
void docAdoptNode(Call& c) {
  Document* d = document(c);
  Node* n = argNode(c, 0);
  if (!d) return;
  if (!n || isDocumentNode(n->x) || domNodeType(n->x) == 10) return c.fail(NOT_SUPPORTED_ERR);
  if (n->x->doc == d->xd) return c.result(n);
  // The node and its subtree move with their objects and references.
  Ref<Document> old(n->doc);
  // The node leaves its old parent and the old document's list of detached roots while it still
  // belongs to that document. noteDetached below enters it in the new document's list.
  unlinkChild(n->x);
  noteLinked(n->x);
  xmlSetTreeDoc(n->x, d->xd);
  // Walks the subtree, attributes included, and moves the Node objects that exist. Nodes without
  // an object need nothing more, since xmlSetTreeDoc has already changed their document.
  struct Move {
    static void run(xmlNodePtr x, Document* from, Document* to) {
      if (x->_private) {
        auto* o = static_cast<Node*>(x->_private);
        // A Node holds one reference on its document while it is itself referenced, so that
        // reference moves along. An object with no references holds none, and moving one for it
        // would upset both counts.
        if (o->refs > 0) {
          to->ref();
          // This can give up the last reference held by the nodes; `old` keeps the former document
          // alive until the walk is done.
          from->deref();
        }
        o->doc = to;
      }
      if (x->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr a = x->properties; a; a = a->next) run(reinterpret_cast<xmlNodePtr>(a), from, to);
      for (xmlNodePtr ch = x->children; ch; ch = ch->next) run(ch, from, to);
    }
  };
  Move::run(n->x, old.get(), d);
  noteDetached(n->x);
  c.result(n);
}
void docDoctype(Call& c) {
  // The doctype is the document's internal subset in libxml2; without one the result is null.
  if (Document* d = document(c)) c.result(wrap(reinterpret_cast<xmlNodePtr>(d->xd->intSubset)));
}
void docImplementation(Call& c) { c.result(implementation()); }
void docDocumentElement(Call& c) {
  if (Document* d = document(c)) c.result(wrap(xmlDocGetRootElement(d->xd)));
}
void docInputEncoding(Call& c) {
  // A document that records no encoding reports UTF-8, while xmlEncoding below answers null in
  // that case.
  if (Document* d = document(c)) c.result(Text::utf8(d->xd->encoding ? d->xd->encoding : BAD_CAST "UTF-8"));
}
void docXmlEncoding(Call& c) {
  if (Document* d = document(c)) c.result(d->html ? Text() : Text::utf8(d->xd->encoding));
}
void docSetXmlStandalone(Call& c) {
  if (Document* d = document(c)) d->xd->standalone = c.flag(0) ? 1 : 0;
}
void docXmlStandalone(Call& c) {
  // Compared with 1 rather than with 0, because libxml2 uses negative values when nothing was
  // declared.
  if (Document* d = document(c)) c.result(d->xd->standalone == 1);
}
void docSetXmlVersion(Call& c) {
  Document* d = document(c);
  if (!d) return;
  if (d->html) return c.fail(NOT_SUPPORTED_ERR);
  const std::string v = c.str(0).toUtf8();
  if (v != "1.0" && v != "1.1") return c.fail(NOT_SUPPORTED_ERR);
  // The document owns its version string and libxml2 frees it with the document, so the old one is
  // freed and the new one must be a copy from libxml2's allocator.
  xmlFree(const_cast<xmlChar*>(d->xd->version));
  d->xd->version = xmlStrdup(BAD_CAST v.c_str());
}
void docXmlVersion(Call& c) {
  if (Document* d = document(c)) c.result(d->html ? Text() : Text::utf8(d->xd->version));
}
void docSetDocumentURI(Call& c) {
  if (Document* d = document(c)) d->url = c.str(0).text;
}
void docDocumentURI(Call& c) {
  if (Document* d = document(c)) c.result(Text::of(d->url));
}
void docStyleSheets(Call& c) { c.result(new Fixture(code(Type::StyleSheetList), 0)); }
void docCreateRange(Call& c) { c.result(new Fixture(code(Type::Range), 0)); }
void docDefaultView(Call& c) {
  // Null while no frame shows the document.
  if (Document* d = document(c)) c.result(d->window);
}

// ---- DOMImplementation --------------------------------------------------------------------------

void implHasFeature(Call& c) { c.result(supported(c.str(0), c.str(1))); }
void implCreateDocument(Call& c) {
  // A doctype argument is not supported. This and the name check come before xmlNewDoc, so a
  // failure leaves no document behind to free.
  if (c.args[2].object) return c.fail(NOT_SUPPORTED_ERR);
  Text prefix;
  std::string local;
  if (!c.str(1).null && !c.str(1).text.empty()) {
    if (!validName(c.str(1))) return c.fail(INVALID_CHARACTER_ERR);
    splitQualified(c.str(1), &prefix, &local);
  }
  xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
  // An empty or null qualified name gives a document without a root element.
  if (!local.empty()) {
    xmlNodePtr root = xmlNewDocNode(d, nullptr, BAD_CAST local.c_str(), nullptr);
    if (!c.str(0).null && !c.str(0).text.empty())
      xmlSetNs(root, xmlNewNs(root, BAD_CAST c.str(0).toUtf8().c_str(), prefix.null ? nullptr : BAD_CAST prefix.toUtf8().c_str()));
    xmlDocSetRootElement(d, root);
  }
  c.result(documentOf(d));
}

// Binds the functions above to table rows by "Interface.member", with "=" marking a setter.
// Several rows may share a function: the NS forms of setNamedItem and setAttributeNode, and
// Document's tag searches, which use those of Element. The text must match the row's interface and
// member.
const Named kCore[] = {
    {"Node.insertBefore", &nodeInsertBefore},
    {"Node.replaceChild", &nodeReplaceChild},
    {"Node.removeChild", &nodeRemoveChild},
    {"Node.appendChild", &nodeAppendChild},
    {"Node.hasChildNodes", &nodeHasChildNodes},
    {"Node.cloneNode", &nodeCloneNode},
    {"Node.normalize", &nodeNormalize},
    {"Node.isSupported", &nodeIsSupported},
    {"Node.hasAttributes", &nodeHasAttributes},
    {"Node.compareDocumentPosition", &nodeCompareDocumentPosition},
    {"Node.isSameNode", &nodeIsSameNode},
    {"Node.lookupPrefix", &nodeLookupPrefix},
    {"Node.isDefaultNamespace", &nodeIsDefaultNamespace},
    {"Node.lookupNamespaceURI", &nodeLookupNamespaceURI},
    {"Node.isEqualNode", &nodeIsEqualNode},
    {"Node.nodeName", &nodeNodeName},
    {"Node.nodeValue=", &nodeSetNodeValue},
    {"Node.nodeValue", &nodeNodeValue},
    {"Node.nodeType", &nodeNodeType},
    {"Node.parentNode", &nodeParentNode},
    {"Node.childNodes", &nodeChildNodes},
    {"Node.firstChild", &nodeFirstChild},
    {"Node.lastChild", &nodeLastChild},
    {"Node.previousSibling", &nodePreviousSibling},
    {"Node.nextSibling", &nodeNextSibling},
    {"Node.attributes", &nodeAttributes},
    {"Node.ownerDocument", &nodeOwnerDocument},
    {"Node.namespaceURI", &nodeNamespaceURI},
    {"Node.prefix", &nodePrefix},
    {"Node.localName", &nodeLocalName},
    {"Node.baseURI", &nodeBaseURI},
    {"Node.textContent=", &nodeSetTextContent},
    {"Node.textContent", &nodeTextContent},
    {"NodeList.item", &nodeListItem},
    {"NodeList.length", &nodeListLength},
    {"NamedNodeMap.getNamedItem", &mapGetNamedItem},
    {"NamedNodeMap.setNamedItem", &mapSetNamedItem},
    {"NamedNodeMap.removeNamedItem", &mapRemoveNamedItem},
    {"NamedNodeMap.item", &mapItem},
    {"NamedNodeMap.getNamedItemNS", &mapGetNamedItemNS},
    {"NamedNodeMap.setNamedItemNS", &mapSetNamedItem},
    {"NamedNodeMap.removeNamedItemNS", &mapRemoveNamedItemNS},
    {"NamedNodeMap.length", &mapLength},
    {"CharacterData.substringData", &cdSubstringData},
    {"CharacterData.appendData", &cdAppendData},
    {"CharacterData.insertData", &cdInsertData},
    {"CharacterData.deleteData", &cdDeleteData},
    {"CharacterData.replaceData", &cdReplaceData},
    {"CharacterData.data=", &cdSetData},
    {"CharacterData.data", &cdData},
    {"CharacterData.length", &cdLength},
    {"Attr.name", &attrName},
    {"Attr.specified", &attrSpecified},
    {"Attr.value=", &attrSetValue},
    {"Attr.value", &attrValue},
    {"Attr.ownerElement", &attrOwnerElement},
    {"Attr.isId", &attrIsId},
    {"Element.getAttribute", &elGetAttribute},
    {"Element.setAttribute", &elSetAttribute},
    {"Element.removeAttribute", &elRemoveAttribute},
    {"Element.getAttributeNode", &elGetAttributeNode},
    {"Element.setAttributeNode", &elSetAttributeNode},
    {"Element.removeAttributeNode", &elRemoveAttributeNode},
    {"Element.getElementsByTagName", &elGetElementsByTagName},
    {"Element.getAttributeNS", &elGetAttributeNS},
    {"Element.setAttributeNS", &elSetAttributeNS},
    {"Element.removeAttributeNS", &elRemoveAttributeNS},
    {"Element.getAttributeNodeNS", &elGetAttributeNodeNS},
    {"Element.setAttributeNodeNS", &elSetAttributeNode},
    {"Element.getElementsByTagNameNS", &elGetElementsByTagNameNS},
    {"Element.hasAttribute", &elHasAttribute},
    {"Element.hasAttributeNS", &elHasAttributeNS},
    {"Element.tagName", &elTagName},
    {"Element.firstElementChild", &elFirstElementChild},
    {"Element.lastElementChild", &elLastElementChild},
    {"Element.previousElementSibling", &elPreviousElementSibling},
    {"Element.nextElementSibling", &elNextElementSibling},
    {"Element.childElementCount", &elChildElementCount},
    {"Text.splitText", &textSplitText},
    {"Text.replaceWholeText", &textReplaceWholeText},
    {"Text.wholeText", &textWholeText},
    {"DocumentType.name", &dtName},
    {"DocumentType.entities", &dtEmptyMap},
    {"DocumentType.notations", &dtEmptyMap},
    {"DocumentType.publicId", &dtPublicId},
    {"DocumentType.systemId", &dtSystemId},
    {"DocumentType.internalSubset", &nullText},
    {"Notation.publicId", &nullText},
    {"Notation.systemId", &nullText},
    {"Entity.publicId", &nullText},
    {"Entity.systemId", &nullText},
    {"Entity.notationName", &nullText},
    {"ProcessingInstruction.target", &piTarget},
    {"ProcessingInstruction.data=", &piSetData},
    {"ProcessingInstruction.data", &piData},
    {"ProcessingInstruction.sheet", &nullObject},
    {"Document.createElement", &docCreateElement},
    {"Document.createDocumentFragment", &docCreateDocumentFragment},
    {"Document.createTextNode", &docCreateTextNode},
    {"Document.createComment", &docCreateComment},
    {"Document.createCDATASection", &docCreateCDATASection},
    {"Document.createProcessingInstruction", &docCreateProcessingInstruction},
    {"Document.createAttribute", &docCreateAttribute},
    {"Document.createEntityReference", &docCreateEntityReference},
    {"Document.getElementsByTagName", &elGetElementsByTagName},
    {"Document.importNode", &docImportNode},
    {"Document.createElementNS", &docCreateElementNS},
    {"Document.createAttributeNS", &docCreateAttributeNS},
    {"Document.getElementsByTagNameNS", &elGetElementsByTagNameNS},
    {"Document.getElementById", &docGetElementById},
    {"Document.adoptNode", &docAdoptNode},
    {"Document.doctype", &docDoctype},
    {"Document.implementation", &docImplementation},
    {"Document.documentElement", &docDocumentElement},
    {"Document.inputEncoding", &docInputEncoding},
    {"Document.xmlEncoding", &docXmlEncoding},
    {"Document.xmlStandalone=", &docSetXmlStandalone},
    {"Document.xmlStandalone", &docXmlStandalone},
    {"Document.xmlVersion=", &docSetXmlVersion},
    {"Document.xmlVersion", &docXmlVersion},
    {"Document.documentURI=", &docSetDocumentURI},
    {"Document.documentURI", &docDocumentURI},
    {"Document.getOverrideStyle", &nullObject},
    {"Document.styleSheets", &docStyleSheets},
    {"Document.createRange", &docCreateRange},
    {"Document.defaultView", &docDefaultView},
    {"DOMImplementation.hasFeature", &implHasFeature},
    {"DOMImplementation.createDocument", &implCreateDocument},
};

}  // namespace

// ---- live lists ----------------------------------------------------------------------------------------

std::vector<xmlNodePtr> NodeList::items() const {
  std::vector<xmlNodePtr> out;
  // A fixed list returns its stored nodes and ignores later changes of the tree; the other kinds
  // are computed from the root at each call.
  if (kind == Kind::fixed) {
    for (const Ref<Node>& n : fixed) out.push_back(n->x);
    return out;
  }
  // A list without a root is empty.
  if (!root || !root->x) return out;
  if (kind == Kind::children) {
    if (root->x->type != XML_ATTRIBUTE_NODE)
      for (xmlNodePtr c = root->x->children; c; c = c->next) out.push_back(c);
    return out;
  }
  std::vector<xmlNodePtr> all;
  elementsUnder(root->x, &all);
  // The root may be the HTML document node itself, so its type is tested as well.
  const bool html = inHtmlDocument(root->x) || (root->x->type == XML_HTML_DOCUMENT_NODE);
  for (xmlNodePtr e : all) {
    bool match = false;
    if (kind == Kind::byTag) {
      // In an HTML document an element without a namespace matches whatever the case, so "DIV"
      // finds "div". Otherwise the qualified name must be equal, prefix included: "svg:rect" is
      // not found by "rect".
      match = a == "*" || (html && !e->ns ? xmlStrcasecmp(e->name, BAD_CAST a.c_str()) == 0
                                           : nodeName(e).toUtf8() == a);
    } else if (kind == Kind::byTagNS) {
      const Text ns = namespaceURI(e);
      // "*" stands for any namespace or any local name. An element without a namespace matches an
      // empty `a`.
      match = (a == "*" || (ns.null ? a.empty() : ns.toUtf8() == a)) && (b == "*" || b == chars(e->name));
    } else if (kind == Kind::byName) {
      match = toUtf8(attribute(e, "name")) == a;
    }
    if (match) out.push_back(e);
  }
  return out;
}

void registerCoreImpls() { registerImpls(kCore, sizeof kCore / sizeof kCore[0]); }

}  // namespace sim::webengine::dom
