// The stand-in's HTML members: attributes reflected by the rows' names (one
// table of the names that differ and of the numbers' defaults), the
// collections, HTMLDocument, the form of a control, and the few members
// whose value is not an attribute.
#include <cstring>
#include <string>

#include "dom.h"

namespace sim::webengine::dom {
namespace {


// Members whose content attribute is not their name in lower case, and
// the defaults of numbers whose attribute is missing or no number.
struct Reflection {
  const char* member;
  const char* attribute;  // null: the name in lower case
  // Read by getNumber alone; the string and boolean members ignore it.
  int32_t fallback;
};
// Entries match on the member's name without its interface, so one entry serves all interfaces
// with such a member. Those with a null attribute are here just for their default.
constexpr Reflection kReflections[] = {
    {"className", "class", 0},
    {"htmlFor", "for", 0},
    {"httpEquiv", "http-equiv", 0},
    {"acceptCharset", "accept-charset", 0},
    {"defaultValue", "value", 0},
    {"defaultChecked", "checked", 0},
    {"defaultSelected", "selected", 0},
    {"ch", "char", 0},
    {"chOff", "charoff", 0},
    {"colSpan", nullptr, 1},
    {"rowSpan", nullptr, 1},
    {"span", nullptr, 1},
    {"start", nullptr, 1},
    {"maxLength", nullptr, 524288},
    {"cols", nullptr, 20},
    {"rows", nullptr, 2},
};

const Reflection* reflectionOf(const char* member) {
  for (const Reflection& r : kReflections)
    if (std::strcmp(r.member, member) == 0) return &r;
  return nullptr;
}

// Turns a member's name into its content attribute: "className" gives "class" from the table,
// "colSpan" has an entry without an attribute and becomes "colspan", and "tabIndex" has no entry
// and becomes "tabindex". Only ASCII letters are lowered.
std::string attributeName(const char* member) {
  if (const Reflection* r = reflectionOf(member); r && r->attribute) return r->attribute;
  std::string out(member);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  return out;
}

// The guard the element members begin with. On a target that is no element it raises the exception
// itself, so a caller that gets null just returns.
xmlNodePtr element(Call& c) {
  auto* n = dynamic_cast<Node*>(c.target);
  if (!isElement(n)) {
    c.fail(NOT_SUPPORTED_ERR);
    return nullptr;
  }
  return n->x;
}
// The cast is unchecked: call this only after element() has returned a node.
Document* docOf(Call& c) { return static_cast<Node*>(c.target)->doc; }

// No presence flag is asked for, so the getter itself does not tell a missing attribute from an
// empty one.
void getString(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(Text::of(attribute(e, attributeName(c.row->name).c_str())));
}
void setString(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  // Writes the text of the argument without looking at its null flag. As in the other setters,
  // changed() follows once the tree has been edited.
  setAttribute(e, attributeName(c.row->name).c_str(), c.str(0).text);
  changed(docOf(c));
}
// Presence alone decides, so disabled="false" reads as true. For a target that is no element the
// exception is already raised, and the false passed on here does not matter.
void getBoolean(Call& c) {
  bool present = false;
  if (xmlNodePtr e = element(c)) attribute(e, attributeName(c.row->name).c_str(), &present);
  c.result(present);
}
void setBoolean(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  const std::string name = attributeName(c.row->name);
  // False has to remove the attribute, since getBoolean would read any value left behind, even
  // "false", as true.
  if (c.flag(0)) setAttribute(e, name.c_str(), u"");
  else removeAttribute(e, name.c_str());
  changed(docOf(c));
}
void getNumber(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  bool present = false;
  const std::string v = toUtf8(attribute(e, attributeName(c.row->name).c_str(), &present));
  const Reflection* r = reflectionOf(c.row->name);
  // The fallback is settled first and replaced only by a usable number, so a missing, empty or
  // unreadable attribute all end the same way. A colspan of "abc" gives 1, and a member without an
  // entry gives 0.
  int32_t out = r ? r->fallback : 0;
  if (present && !v.empty()) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // Leading digits are enough: "12px" gives 12. An end pointer that has not moved means no
    // digits were read, and a value outside the 32-bit range is dropped in favour of the fallback.
    if (end != v.c_str() && n >= INT32_MIN && n <= INT32_MAX) out = int32_t(n);
  }
  c.result(out);
}
void setNumber(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  // The number is stored in decimal without a range check, so a negative value is written as it is
  // and read back by getNumber.
  setAttribute(e, attributeName(c.row->name).c_str(), fromUtf8(std::to_string(c.i32(0))));
  changed(docOf(c));
}

// ---- members that are not attributes -----------------------------------------------------------------

void text(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(textContent(e));
}
// Replaces all children, elements included, by at most one text node. The removal loop relies on
// unlinkChild moving e->children on. A null or empty string leaves the element childless. The
// string becomes plain text, so markup in it is not parsed.
void setText(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  while (e->children) unlinkChild(e->children);
  if (!c.str(0).null && !c.str(0).text.empty())
    linkChild(e, xmlNewDocText(e->doc, BAD_CAST c.str(0).toUtf8().c_str()), nullptr);
  changed(docOf(c));
}

// The search begins at the parent, so an element is never its own ancestor, and the nearest match
// wins. Names compare without regard to case.
xmlNodePtr ancestorNamed(xmlNodePtr x, const char* name) {
  for (xmlNodePtr p = x ? x->parent : nullptr; p; p = p->parent)
    if (p->type == XML_ELEMENT_NODE && xmlStrcasecmp(p->name, BAD_CAST name) == 0) return p;
  return nullptr;
}
void formOf(Call& c) {
  // Membership follows from nesting alone: the control belongs to the nearest form around it, and
  // no attribute is consulted.
  if (xmlNodePtr e = element(c)) c.result(wrap(ancestorNamed(e, "form")));
}
void click(Call& c) {
  if (element(c)) dispatchMouse(static_cast<Node*>(c.target), "click");
}
// For methods without an effect here, such as focus and submit. The target is still checked, so
// calling one on something other than an element raises the exception.
void nothing(Call& c) { element(c); }
void style(Call& c) {
  // A new object is made for each read, so two reads of the same element's style give different
  // objects.
  if (element(c)) c.result(new Fixture(code(Type::CSSStyleDeclaration), 0));
}
void sheet(Call& c) {
  // Variant 1 is the value domStyleSheetIsCSS tests for.
  if (element(c)) c.result(new Fixture(code(Type::CSSStyleSheet), 1));
}
void noDocument(Call& c) {
  // The cast chooses the object form of result, which a bare null pointer would not name clearly.
  // The caller gets an empty handle and no exception.
  if (element(c)) c.result(static_cast<Obj*>(nullptr));
}

bool named(const xmlNode* x, const char* name) {
  return x && x->type == XML_ELEMENT_NODE && xmlStrcasecmp(x->name, BAD_CAST name) == 0;
}

void optionIndex(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  xmlNodePtr select = ancestorNamed(e, "select");
  int32_t i = 0;
  if (select) {
    std::vector<xmlNodePtr> all;
    elementsUnder(select, &all);
    for (xmlNodePtr o : all) {
      // The test comes before the count, so the option does not count itself: the third option of
      // a select gives 2, even if an optgroup lies between.
      if (o == e) return c.result(i);
      if (named(o, "option")) ++i;
    }
  }
  // An option outside a select reports 0, the same as a first option.
  c.result(int32_t(0));
}
// Collects options at any depth, so those inside an optgroup are included. The indexes used by the
// select members are positions in this list.
std::vector<xmlNodePtr> optionsOf(xmlNodePtr select) {
  std::vector<xmlNodePtr> all, out;
  elementsUnder(select, &all);
  for (xmlNodePtr o : all)
    if (named(o, "option")) out.push_back(o);
  return out;
}
void selectedIndex(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  const std::vector<xmlNodePtr> options = optionsOf(e);
  for (size_t i = 0; i < options.size(); ++i)
    if (xmlHasProp(options[i], BAD_CAST "selected")) return c.result(int32_t(i));
  // With no option marked, the first one counts as selected. A select without options gives -1.
  c.result(options.empty() ? int32_t(-1) : int32_t(0));
}
void setSelectedIndex(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  const std::vector<xmlNodePtr> options = optionsOf(e);
  // Visits the whole list so that at most one option stays marked, for a multiple select as well.
  // An index that matches none, such as -1, clears them all.
  for (size_t i = 0; i < options.size(); ++i)
    if (int32_t(i) == c.i32(0)) setAttribute(options[i], "selected", u"");
    else removeAttribute(options[i], "selected");
  changed(docOf(c));
}
void selectLength(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(int32_t(optionsOf(e).size()));
}
void selectType(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(Text::of(xmlHasProp(e, BAD_CAST "multiple") ? u"select-multiple" : u"select-one"));
}
void selectRemove(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  const std::vector<xmlNodePtr> options = optionsOf(e);
  // An index out of range is ignored without an exception, and changed() is not called because
  // nothing was edited. The sign is tested first, as a negative number cast to size_t would become
  // huge.
  if (c.i32(0) >= 0 && size_t(c.i32(0)) < options.size()) {
    unlinkChild(options[size_t(c.i32(0))]);
    changed(docOf(c));
  }
}
// The index of an element among its parent's (or its table's) elements
// of one name.
int32_t indexAmong(xmlNodePtr e, xmlNodePtr root, const char* name) {
  // No root, such as a row outside a table, gives -1.
  if (!root) return -1;
  std::vector<xmlNodePtr> all;
  elementsUnder(root, &all);
  int32_t i = 0;
  for (xmlNodePtr x : all) {
    // Returning before the count makes the result the number of matching elements ahead of e. With
    // two earlier rows under the root, the answer is 2.
    if (x == e) return i;
    if (named(x, name)) ++i;
  }
  return -1;
}
void rowIndex(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(indexAmong(e, ancestorNamed(e, "table"), "tr"));
}
void sectionRowIndex(Call& c) {
  if (xmlNodePtr e = element(c)) c.result(indexAmong(e, e->parent, "tr"));
}
void cellIndex(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  int32_t i = 0;
  // Walks siblings instead of using indexAmong, so cells of a table nested in an earlier cell are
  // not counted. After a td and a th, the next cell gets 2.
  for (xmlNodePtr s = e->parent ? e->parent->children : nullptr; s; s = s->next) {
    if (s == e) return c.result(i);
    if (named(s, "td") || named(s, "th")) ++i;
  }
  c.result(int32_t(-1));
}
void inputType(Call& c) {
  xmlNodePtr e = element(c);
  if (!e) return;
  bool present = false;
  // The value is lowered for comparison by callers, so "CHECKBOX" reads as "checkbox". Missing and
  // empty both give "text", and an unknown type passes through unchanged.
  std::u16string t = attribute(e, "type", &present);
  for (char16_t& ch : t)
    if (ch >= u'A' && ch <= u'Z') ch = char16_t(ch + 32);
  c.result(Text::of(present && !t.empty() ? t : u"text"));
}

// ---- collections ------------------------------------------------------------------------------------

Collection* collection(Call& c) {
  auto* k = dynamic_cast<Collection*>(c.target);
  if (!k) c.fail(NOT_SUPPORTED_ERR);
  return k;
}
void collectionItem(Call& c) {
  Collection* k = collection(c);
  if (!k) return;
  // The list is built anew on every call, so an index refers to the tree as it is now. An edit
  // between two calls can move or drop items.
  const std::vector<xmlNodePtr> items = k->items();
  // An index below zero or past the end gives a null result, not an exception.
  c.result(c.i32(0) >= 0 && size_t(c.i32(0)) < items.size() ? wrap(items[size_t(c.i32(0))]) : nullptr);
}
void collectionNamedItem(Call& c) {
  Collection* k = collection(c);
  if (!k || c.str(0).null) return;
  const std::u16string& name = c.str(0).text;
  // Ids are tried over the whole list before names, so a later element whose id matches beats an
  // earlier one whose name does. With no match, or a null name, no result is set and the caller's
  // handle stays empty.
  for (xmlNodePtr e : k->items())
    if (attribute(e, "id") == name) return c.result(wrap(e));
  for (xmlNodePtr e : k->items())
    if (attribute(e, "name") == name) return c.result(wrap(e));
}
void collectionLength(Call& c) {
  if (Collection* k = collection(c)) c.result(int32_t(k->items().size()));
}

void formLength(Call& c) {
  if (auto* n = dynamic_cast<Node*>(c.target); isElement(n))
    c.result(int32_t(Collection(Collection::Kind::elements, n, code(Type::HTMLCollection)).items().size()));
  else
    c.fail(NOT_SUPPORTED_ERR);
}

template <Collection::Kind K, Type T = Type::HTMLCollection>
void gather(Call& c) {
  // Accepts any node and not just elements, because the document's own collections use it with the
  // document as their root.
  if (auto* n = dynamic_cast<Node*>(c.target)) c.result(new Collection(K, n, code(T)));
  else c.fail(NOT_SUPPORTED_ERR);
}

// ---- HTMLDocument -----------------------------------------------------------------------------------

Document* htmlDocument(Call& c) {
  auto* d = dynamic_cast<Document*>(c.target);
  // An XML document is a Document too, but its html flag is false, so these members refuse it.
  if (!d || !d->html) {
    c.fail(NOT_SUPPORTED_ERR);
    return nullptr;
  }
  return d;
}
xmlNodePtr firstNamed(Document* d, const char* name) {
  std::vector<xmlNodePtr> all;
  // libxml2 lays out a document with the same leading fields as a node, which is what lets the
  // walk start at the document itself.
  elementsUnder(reinterpret_cast<xmlNodePtr>(d->xd), &all);
  for (xmlNodePtr e : all)
    if (named(e, name)) return e;
  return nullptr;
}
xmlNodePtr bodyOf(Document* d) {
  xmlNodePtr b = firstNamed(d, "body");
  // A body anywhere in the document is preferred; the frameset is looked for only when there is
  // none.
  return b ? b : firstNamed(d, "frameset");
}
void docTitle(Call& c) {
  if (Document* d = htmlDocument(c)) {
    xmlNodePtr t = firstNamed(d, "title");
    // A document without a title gives an empty string, not a null one.
    c.result(t ? textContent(t) : Text::of(u""));
  }
}
void docSetTitle(Call& c) {
  Document* d = htmlDocument(c);
  if (!d) return;
  xmlNodePtr t = firstNamed(d, "title");
  if (!t) {
    xmlNodePtr head = firstNamed(d, "head");
    // Without a head there is no place for a new title, so the call ends without an exception or a
    // change.
    if (!head) return;
    t = xmlNewDocNode(d->xd, nullptr, BAD_CAST "title", nullptr);
    linkChild(head, t, nullptr);
  }
  while (t->children) unlinkChild(t->children);
  linkChild(t, xmlNewDocText(d->xd, BAD_CAST c.str(0).toUtf8().c_str()), nullptr);
  changed(d);
}
void docReferrer(Call& c) {
  if (htmlDocument(c)) c.result(Text::of(u""));
}
void docDomain(Call& c) {
  Document* d = htmlDocument(c);
  if (!d) return;
  std::u16string u = d->url;
  const size_t scheme = u.find(u"://");
  // An address without "://", such as about:blank, has no host and gives an empty string.
  if (scheme == std::u16string::npos) return c.result(Text::of(u""));
  u = u.substr(scheme + 3);
  // Cuts off the port, path, query and fragment: "host:8080/a" becomes "host". When none of these
  // marks occurs, find_first_of returns npos and the whole rest is kept.
  u = u.substr(0, u.find_first_of(u":/?#"));
  c.result(Text::of(u));
}
void docURL(Call& c) {
  if (Document* d = htmlDocument(c)) c.result(Text::of(d->url));
}
void docBody(Call& c) {
  if (Document* d = htmlDocument(c)) c.result(wrap(bodyOf(d)));
}
void docSetBody(Call& c) {
  Document* d = htmlDocument(c);
  if (!d) return;
  auto* b = c.obj<Node>(0);
  // Null is tested first because the other conditions read through the pointer. A node of another
  // document is refused, as it belongs to another libxml2 tree.
  if (!b || !(named(b->x, "body") || named(b->x, "frameset")) || b->doc != d) return c.fail(HIERARCHY_REQUEST_ERR);
  xmlNodePtr old = bodyOf(d);
  // With no body to replace, the root element becomes the parent. A document without even a root
  // has no place for a body and raises the error below.
  xmlNodePtr html = old ? old->parent : xmlDocGetRootElement(d->xd);
  if (!html) return c.fail(HIERARCHY_REQUEST_ERR);
  linkChild(html, b->x, old);
  if (old) unlinkChild(old);
  changed(d);
}
void docCookie(Call& c) {
  if (Document* d = htmlDocument(c)) c.result(Text::of(d->cookie));
}
void docSetCookie(Call& c) {
  Document* d = htmlDocument(c);
  if (!d || c.str(0).null) return;
  // One cookie per name, "name=value" up to the first ';'.
  std::u16string pair = c.str(0).text.substr(0, c.str(0).text.find(u';'));
  const std::u16string name = pair.substr(0, pair.find(u'='));
  std::u16string out;
  size_t at = 0;
  // Rebuilds the list without the old cookie of this name and then appends the new pair. With
  // "a=1; b=2" stored, setting "a=3; path=/" gives "b=2; a=3": the attribute is dropped and the
  // changed cookie moves to the end.
  while (at < d->cookie.size()) {
    size_t end = d->cookie.find(u"; ", at);
    if (end == std::u16string::npos) end = d->cookie.size();
    const std::u16string item = d->cookie.substr(at, end - at);
    if (item.substr(0, item.find(u'=')) != name) out += (out.empty() ? u"" : u"; ") + item;
    // Steps over the two characters of "; ". After the last item this lands past the end of the
    // string, which stops the loop.
    at = end + 2;
  }
  d->cookie = out + (out.empty() ? u"" : u"; ") + pair;
}
void docOpenClose(Call& c) { htmlDocument(c); }
void write(Call& c, bool line) {
  Document* d = htmlDocument(c);
  if (!d) return;
  xmlNodePtr b = bodyOf(d);
  if (!b) return;
  std::string t = c.str(0).toUtf8() + (line ? "\n" : "");
  // The text is appended to the body as one text node. Markup is not parsed, so a written tag
  // shows up as characters and creates no element.
  linkChild(b, xmlNewDocText(d->xd, BAD_CAST t.c_str()), nullptr);
  changed(d);
}
void docWrite(Call& c) { write(c, false); }
void docWriteln(Call& c) { write(c, true); }
void docGetElementsByName(Call& c) {
  Document* d = htmlDocument(c);
  if (!d) return;
  auto* l = new NodeList(NodeList::Kind::byName, d);
  l->a = c.str(0).toUtf8();
  c.result(l);
}

// Entries here take precedence over plain reflection. HTMLInputElement.type, for one, would
// otherwise return the raw attribute without the lower case and the "text" default. A name ending
// in '=' is the setter, and a member listed without one may still get a reflected setter.
const Named kHtml[] = {
    {"HTMLCollection.item", &collectionItem},
    {"HTMLCollection.namedItem", &collectionNamedItem},
    {"HTMLCollection.length", &collectionLength},
    {"HTMLOptionsCollection.item", &collectionItem},
    {"HTMLOptionsCollection.namedItem", &collectionNamedItem},
    {"HTMLOptionsCollection.length", &collectionLength},
    {"HTMLDocument.open", &docOpenClose},
    {"HTMLDocument.close", &docOpenClose},
    {"HTMLDocument.write", &docWrite},
    {"HTMLDocument.writeln", &docWriteln},
    {"HTMLDocument.getElementsByName", &docGetElementsByName},
    {"HTMLDocument.title=", &docSetTitle},
    {"HTMLDocument.title", &docTitle},
    {"HTMLDocument.referrer", &docReferrer},
    {"HTMLDocument.domain", &docDomain},
    {"HTMLDocument.URL", &docURL},
    {"HTMLDocument.body=", &docSetBody},
    {"HTMLDocument.body", &docBody},
    {"HTMLDocument.images", &gather<Collection::Kind::images>},
    {"HTMLDocument.applets", &gather<Collection::Kind::applets>},
    {"HTMLDocument.links", &gather<Collection::Kind::links>},
    {"HTMLDocument.forms", &gather<Collection::Kind::forms>},
    {"HTMLDocument.anchors", &gather<Collection::Kind::anchors>},
    {"HTMLDocument.cookie=", &docSetCookie},
    {"HTMLDocument.cookie", &docCookie},
    {"HTMLElement.style", &style},
    {"HTMLLinkElement.sheet", &sheet},
    {"HTMLStyleElement.sheet", &sheet},
    {"HTMLFormElement.elements", &gather<Collection::Kind::elements>},
    {"HTMLFormElement.length", &formLength},
    {"HTMLFormElement.submit", &nothing},
    {"HTMLFormElement.reset", &nothing},
    {"HTMLSelectElement.type", &selectType},
    {"HTMLSelectElement.selectedIndex=", &setSelectedIndex},
    {"HTMLSelectElement.selectedIndex", &selectedIndex},
    {"HTMLSelectElement.length", &selectLength},
    {"HTMLSelectElement.options", &gather<Collection::Kind::options, Type::HTMLOptionsCollection>},
    {"HTMLSelectElement.remove", &selectRemove},
    {"HTMLSelectElement.blur", &nothing},
    {"HTMLSelectElement.focus", &nothing},
    {"HTMLOptionElement.text", &text},
    {"HTMLOptionElement.index", &optionIndex},
    {"HTMLInputElement.type", &inputType},
    {"HTMLInputElement.blur", &nothing},
    {"HTMLInputElement.focus", &nothing},
    {"HTMLInputElement.select", &nothing},
    {"HTMLInputElement.click", &click},
    {"HTMLTextAreaElement.defaultValue=", &setText},
    {"HTMLTextAreaElement.defaultValue", &text},
    {"HTMLTextAreaElement.value=", &setText},
    {"HTMLTextAreaElement.value", &text},
    {"HTMLTextAreaElement.blur", &nothing},
    {"HTMLTextAreaElement.focus", &nothing},
    {"HTMLTextAreaElement.select", &nothing},
    {"HTMLAnchorElement.blur", &nothing},
    {"HTMLAnchorElement.focus", &nothing},
    {"HTMLTitleElement.text=", &setText},
    {"HTMLTitleElement.text", &text},
    {"HTMLScriptElement.text=", &setText},
    {"HTMLScriptElement.text", &text},
    {"HTMLMapElement.areas", &gather<Collection::Kind::areas>},
    {"HTMLTableElement.rows", &gather<Collection::Kind::rows>},
    {"HTMLTableElement.tBodies", &gather<Collection::Kind::tBodies>},
    {"HTMLTableSectionElement.rows", &gather<Collection::Kind::rows>},
    {"HTMLTableRowElement.cells", &gather<Collection::Kind::cells>},
    {"HTMLTableRowElement.rowIndex", &rowIndex},
    {"HTMLTableRowElement.sectionRowIndex", &sectionRowIndex},
    {"HTMLTableCellElement.cellIndex", &cellIndex},
    {"HTMLObjectElement.contentDocument", &noDocument},
    {"HTMLFrameElement.contentDocument", &noDocument},
    {"HTMLIFrameElement.contentDocument", &noDocument},
};

bool isHtmlElementInterface(uint16_t iface) { return Table::isA(iface, code(Type::HTMLElement)); }

}  // namespace

// ---- the collections' members ---------------------------------------------------------------------

std::vector<xmlNodePtr> Collection::items() const {
  std::vector<xmlNodePtr> all, out;
  if (!root || !root->x) return out;
  // Bodies and cells are looked for among direct children only, so those of a nested table stay
  // out. The other kinds, rows included, take matching descendants at any depth.
  const bool direct = kind == Kind::tBodies || kind == Kind::cells;
  if (direct) {
    for (xmlNodePtr c = root->x->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) all.push_back(c);
  } else {
    elementsUnder(root->x, &all);
  }
  for (xmlNodePtr e : all) {
    bool in = false;
    switch (kind) {
      case Kind::images: in = named(e, "img"); break;
      case Kind::applets: in = named(e, "applet") || named(e, "object"); break;
      // An anchor or area without an href is no link, and a few lines down an anchor counts among
      // the anchors only if it has a name.
      case Kind::links: in = (named(e, "a") || named(e, "area")) && xmlHasProp(e, BAD_CAST "href"); break;
      case Kind::forms: in = named(e, "form"); break;
      case Kind::anchors: in = named(e, "a") && xmlHasProp(e, BAD_CAST "name"); break;
      case Kind::elements:
        in = named(e, "input") || named(e, "select") || named(e, "textarea") || named(e, "button") ||
             named(e, "fieldset") || named(e, "object");
        break;
      case Kind::rows: in = named(e, "tr"); break;
      case Kind::tBodies: in = named(e, "tbody"); break;
      case Kind::cells: in = named(e, "td") || named(e, "th"); break;
      case Kind::areas: in = named(e, "area"); break;
      case Kind::options: in = named(e, "option"); break;
      case Kind::all: in = true; break;
    }
    if (in) out.push_back(e);
  }
  return out;
}

void registerHtmlImpls() {
  // Must come before the loop: registerReflected skips rows that already have an implementation,
  // and that is how the special members keep theirs.
  registerImpls(kHtml, sizeof kHtml / sizeof kHtml[0]);
  // Every other attribute of an HTML element of a string, boolean or
  // number is its content attribute; form controls find their form.
  for (size_t i = 0; i < Table::kMemberCount; ++i) {
    const Table::MemberRow& m = Table::kMembers[i];
    if (!isHtmlElementInterface(m.iface) || m.kind == Table::MemberKind::gap || m.kind == Table::MemberKind::op)
      continue;
    // A getter is judged by what it returns and a setter by its first argument. Operations were
    // skipped above, since reading their first argument as an attribute's value would be wrong.
    const Table::Kind k = m.kind == Table::MemberKind::get ? m.result.kind : m.args[0].kind;
    const bool get = m.kind == Table::MemberKind::get;
    Impl f = nullptr;
    if (k == Table::Kind::str) f = get ? &getString : &setString;
    else if (k == Table::Kind::boolean) f = get ? &getBoolean : &setBoolean;
    else if (k == Table::Kind::i32) f = get ? &getNumber : &setNumber;
    else if (get && m.result.kind == Table::Kind::object && m.result.type == code(Type::HTMLFormElement) &&
             std::strcmp(m.name, "form") == 0)
      f = &formOf;
    // Kinds without a match leave f null. Their rows stay empty and answer NOT_SUPPORTED_ERR when
    // called, unless another registration fills them.
    if (f) registerReflected(i, f);
  }
}

}  // namespace sim::webengine::dom
