// The three feed parsers over libxml2's tree.
#include "platform/FeedParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <new>

#include "FeedHtml.h"
#include "platform/FeedUtil.h"

namespace Aurel::Platform {
namespace {

using Text = FeedParser::Text;

// The document's options: no blank text nodes, no network. Entities are
// neither loaded nor substituted: a reference stays a reference node,
// which contributes no text.
constexpr int kReadOptions = XML_PARSE_NOBLANKS | XML_PARSE_NONET;
// 256 (no blanks) + 2048 (no network) = 2304; the build stops if the combined value ever changes.
static_assert(kReadOptions == 2304);

// Lets unique_ptr free the tree on each return path of readDocument. The records must therefore
// hold copies of the texts, never pointers into the tree.
struct DocumentFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

const char* chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool isElement(const xmlNode* n) { return n && n->type == XML_ELEMENT_NODE; }

// A node's or attribute's local name, lowered (libxml2's names are shared
// by the document's dictionary: never lowered in place).
Text lowerName(const xmlChar* name) {
  // A null name becomes the empty text, which matches none of the names compared here. The return
  // type is a value, so the result is copied out before `s` goes away.
  Text s(name ? chars(name) : "");
  return FeedUtil::toLower(s);
}

// Only the node's side is lowered, so `name` must be given in lower case. libxml2 keeps a declared
// namespace prefix apart from the name, so "dc:creator" is matched as "creator".
bool named(const xmlNode* n, const char* name) { return lowerName(n->name) == name; }

// The first element named `name` (lowered) among `first` and its
// following siblings.
xmlNode* findElement(xmlNode* first, const char* name) {
  // Walks siblings only and never descends; a null `first` gives null.
  for (xmlNode* n = first; n; n = n->next)
    if (isElement(n) && named(n, name)) return n;
  return nullptr;
}

// Direct text and CDATA children, joined in order, trimmed; nested
// elements, comments and entity references give nothing.
Text textOf(const xmlNode* parent) {
  // For "a<b>x</b>c" the result is "ac": the pieces around a nested element are joined without a
  // separator.
  Text s;
  for (const xmlNode* c = parent->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) s += chars(c->content);
  return FeedUtil::trim(s);
}

Text textOf(const xmlAttr* a) {
  Text s;
  for (const xmlNode* c = a->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) s += chars(c->content);
  return FeedUtil::trim(s);
}

// The text of the attribute named `name` (lowered), and whether there is one.
bool attributeText(const xmlNode* element, const char* name, Text* value) {
  // The first match ends the search. Without a match `*value` is left alone, so a default set by
  // the caller survives; an attribute that is present but empty overwrites it with the empty text
  // and still returns true.
  for (const xmlAttr* a = element->properties; a; a = a->next)
    if (lowerName(a->name) == name) {
      *value = textOf(a);
      return true;
    }
  return false;
}

// "name (email)": the name, then the email in parentheses when there is one.
Text personText(const xmlNode* person) {
  // Only child elements count, so text written directly in the person element is ignored. A
  // repeated child replaces the earlier one. Name "Ann" with email "x" gives "Ann (x)".
  Text name, email;
  for (const xmlNode* c = person->children; c; c = c->next) {
    if (!isElement(c)) continue;
    const Text n = lowerName(c->name);
    if (n == "name") name = textOf(c);
    else if (n == "email") email = textOf(c);
  }
  if (!email.empty()) {
    name += " (";
    name += email;
    name += ')';
  }
  return name;
}

// The term, unless a label comes (which ends the search).
Text categoryText(const xmlNode* category) {
  Text text;
  // Attributes come in document order: a label replaces a term read before it, and the break keeps
  // a later term from replacing the label.
  for (const xmlAttr* a = category->properties; a; a = a->next) {
    const Text n = lowerName(a->name);
    if (n == "term") {
      text = textOf(a);
    } else if (n == "label") {
      text = textOf(a);
      break;
    }
  }
  return text;
}

// Attributes that are absent leave their field empty, which matters for `rel`: Link::kind() reads
// an empty one as alternate. Unknown attributes are skipped.
AtomParser::Link readLink(const xmlNode* element) {
  AtomParser::Link link;
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    const Text n = lowerName(a->name);
    Text* field = n == "rel"        ? &link.rel
                  : n == "href"     ? &link.href
                  : n == "hreflang" ? &link.hreflang
                  : n == "type"     ? &link.type
                  : n == "title"    ? &link.title
                  : n == "length"   ? &link.length
                                    : nullptr;
    if (field) *field = textOf(a);
  }
  return link;
}

// A relative reference of an entry joins its base: base + "/" + href (also
// when the entry has no base).
Text resolved(const Text& base, const Text& href) {
  if (!FeedUtil::isRelativeUrl(href)) return href;
  Text s(base);
  s += '/';
  s += href;
  return s;
}

// The serialisation of a node (no indentation, no formatting).
Text dumpNode(xmlNode* node) {
  Text s;
  xmlBufferPtr buffer = xmlBufferCreate();
  if (!buffer) return s;
  // xmlNodeDump returns a negative number on failure, which leaves `s` empty. The bytes are copied
  // before the buffer that owns them is freed.
  if (xmlNodeDump(buffer, node->doc, node, 0, 0) >= 0 && xmlBufferContent(buffer))
    s.assign(chars(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return s;
}

// An Atom content element, by its type and src attributes.
Text contentText(xmlNode* content, const Text& base, const Text& documentUrl) {
  // "default" stands for a missing type attribute and falls through to the plain text case at the
  // end.
  Text type("default"), src;
  attributeText(content, "type", &type);
  // A src attribute takes precedence over the type and the element's own body: the result is a
  // link whose target and visible text are both the resolved address. Escaping matters here
  // because the result is markup: a quote in src would otherwise end the href value.
  if (attributeText(content, "src", &src)) {
    src = resolved(base, src);
    Text s("<a href=\"");
    FeedHtml::appendAttribute(s, src);
    s += "\">";
    FeedHtml::appendText(s, src);
    s += "</a>";
    return s;
  }
  if (type == "xhtml") {
    Text s;
    // Only the first child is serialised, so it has to be the wrapping element; siblings after it
    // are not written. XML_PARSE_NOBLANKS normally removes the indentation before it, which would
    // otherwise be the first child and leave the content empty.
    if (!isElement(content->children)) return s;
    if (!base.empty()) {
      // A base with a scheme is a whole URL: joined to the document's
      // folder it would name a path below the feed's own site.
      Text href;
      if (base.find(":/") == Text::npos) {
        href = FeedParser::directoryOf(documentUrl);
        href += '/';
      }
      href += base;
      // The closing slash makes the base a folder: a browser drops what follows the last slash of
      // a base before it joins a relative reference. back() is valid because base is not empty
      // here.
      if (href.back() != '/') href += '/';
      s += "<base href='";
      FeedHtml::appendAttribute(s, href);
      s += "' />";
    }
    s += dumpNode(content->children);
    return s;
  }
  // text, text/..., html, and every other type: the element's text.
  return textOf(content);
}

}  // namespace

// ---- records -------------------------------------------------------------------------

int32_t FeedParser::Enclosure::kind() const {
  // Worked out on the first call and kept in kind_, with kUnknown meaning not yet computed. Set
  // `type` before the first call, since later changes go unnoticed. "audio/mpeg" is cut at the
  // slash to "audio" and gives kAudio; a type without a slash gives kOther.
  if (kind_ == kUnknown) {
    const size_t slash = type.find('/');
    const Text major = slash == Text::npos ? Text() : type.substr(0, slash);
    kind_ = major == "image"         ? kImage
            : major == "audio"       ? kAudio
            : major == "video"       ? kVideo
            : major == "application" ? kApplication
                                     : kOther;
  }
  return kind_;
}

int32_t AtomParser::Link::kind() const {
  // Cached like the enclosure's kind, but from `rel` alone, so readEntry may rewrite href before
  // asking. A link without rel counts as alternate, as Atom defines it.
  if (kind_ == kUnknown)
    kind_ = rel.empty() || rel == "alternate" ? kAlternate
            : rel == "related"                ? kRelated
            : rel == "self"                   ? kSelf
            : rel == "enclosure"              ? kEnclosure
            : rel == "via"                    ? kVia
                                              : kOther;
  return kind_;
}

// The feed owns its items; deleting one elsewhere would free it twice.
FeedParser::Feed::~Feed() {
  for (Item* item : items) delete item;
}

// Construction also registers the item with its feed, so the readers only need `new` and must not
// push it again. The owner must not be null, and items keep the order of their creation.
FeedParser::Item::Item(Feed* owner) : feed(owner) { owner->items.push_back(this); }

FeedParser::~FeedParser() { delete feed_; }

FeedParser::Text FeedParser::fileNameOf(const Text& url) {
  const size_t slash = url.rfind('/');
  return slash == Text::npos ? url : url.substr(slash + 1);
}

FeedParser::Text FeedParser::directoryOf(const Text& url) {
  const size_t slash = url.rfind('/');
  return slash == Text::npos ? url : url.substr(0, slash);
}

// Frees the feed of an earlier parse, so pointers to it or its items end here. The readers call
// this only after the expected root is found; a document refused before that leaves the earlier
// feed in place. Null means out of memory.
FeedParser::Feed* FeedParser::makeFeed() {
  delete feed_;
  feed_ = new (std::nothrow) Feed;
  return feed_;
}

// The common path of all formats: parse the bytes into a tree, find the root element, and hand it
// to the format's reader, whose 1 or 0 becomes the result. Bad arguments, a failed parse and a
// document without a root give 0.
int FeedParser::readDocument(const char* data, int32_t length, const char* url, const char* encoding,
                             Reader reader) {
  if (!data || length < 0) return 0;
  std::unique_ptr<xmlDoc, DocumentFree> doc(xmlReadMemory(data, int(length), url, encoding, kReadOptions));
  if (!doc) return 0;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) return 0;
  // The tree lives until this returns, so the reader may walk it freely but must not keep nodes.
  return reader(this, root);
}

// ---- Atom ----------------------------------------------------------------------------

int AtomParser::parse(const char* data, int32_t length, const char* url, const char* encoding) {
  // Kept before reading starts because readEntry passes it to contentText, which needs the
  // document's folder for a relative base. A null URL is stored as empty.
  url_ = url ? url : "";
  return readDocument(data, length, url, encoding, &AtomParser::read);
}

int AtomParser::read(FeedParser* parser, xmlNode* first) {
  // The cast holds because parse hands this function over together with its own object.
  auto* self = static_cast<AtomParser*>(parser);
  xmlNode* root = findElement(first, "feed");
  if (!root) return 0;
  Feed* feed = self->makeFeed();
  if (!feed) return 0;
  // Elements may come in any order. A repeated single field keeps its last value, while entries
  // accumulate.
  for (xmlNode* c = root->children; c; c = c->next) {
    if (!isElement(c)) continue;
    const Text n = lowerName(c->name);
    if (n == "entry") self->readEntry(c);
    else if (n == "title") feed->title = textOf(c);
    else if (n == "id") feed->id = textOf(c);
    else if (n == "updated") feed->updated = textOf(c);
    else if (n == "published") feed->published = textOf(c);
    else if (n == "content") feed->description = textOf(c);
    else if (n == "author") feed->author = personText(c);
    else if (n == "link") {
      const Link link = readLink(c);
      // Links of another kind, such as self, are passed over; among several alternates the last
      // one stays.
      if (link.kind() == Link::kAlternate) feed->link = link.href;
    }
  }
  return 1;
}

void AtomParser::readEntry(xmlNode* entry) {
  Text base;
  // Matched by local name, so xml:base is found. Links and content of this entry are both resolved
  // against it, hence it is read before the children.
  attributeText(entry, "base", &base);
  // The constructor has already put the item into the feed when this returns; if memory runs out,
  // this entry alone is skipped.
  Item* item = new (std::nothrow) Item(feed_);
  if (!item) return;
  for (xmlNode* c = entry->children; c; c = c->next) {
    if (!isElement(c)) continue;
    const Text n = lowerName(c->name);
    if (n == "title") item->title = textOf(c);
    else if (n == "id") item->id = textOf(c);
    else if (n == "updated") item->updated = textOf(c);
    else if (n == "published") item->published = textOf(c);
    else if (n == "author") item->author = personText(c);
    else if (n == "content") item->content = contentText(c, base, url_);
    else if (n == "category") item->categories.push_back(categoryText(c));
    else if (n == "link") {
      Link link = readLink(c);
      // Resolved before the branches, so the item's link and an enclosure's URL both get the
      // joined form.
      link.href = resolved(base, link.href);
      if (link.kind() == Link::kAlternate) {
        item->link = link.href;
      } else if (link.kind() == Link::kEnclosure) {
        Enclosure e;
        e.url = link.href;
        e.type = link.type;
        e.length = link.length;
        // Enclosures are collected, whereas an alternate link overwrites the one before it.
        item->enclosures.push_back(e);
      }
    }
  }
}

// ---- RSS 1.0 -------------------------------------------------------------------------

int RSS10Parser::parse(const char* data, int32_t length, const char* url, const char* encoding) {
  return readDocument(data, length, url, encoding, &RSS10Parser::read);
}

int RSS10Parser::read(FeedParser* parser, xmlNode* first) {
  // The root's name is compared as it stands.
  xmlNode* root = first;
  while (root && !(isElement(root) && root->name && std::strcmp(chars(root->name), "RDF") == 0)) root = root->next;
  if (!root) return 0;
  Feed* feed = static_cast<RSS10Parser*>(parser)->makeFeed();
  if (!feed) return 0;
  // In RSS 1.0 the items are siblings of the channel rather than its children, so one loop handles
  // both.
  for (xmlNode* c = root->children; c; c = c->next) {
    if (!isElement(c)) continue;
    const Text n = lowerName(c->name);
    if (n == "channel") {
      for (xmlNode* f = c->children; f; f = f->next) {
        if (!isElement(f)) continue;
        const Text m = lowerName(f->name);
        if (m == "link") feed->link = textOf(f);
        else if (m == "title") feed->title = textOf(f);
        else if (m == "description") feed->description = textOf(f);
      }
    } else if (n == "item") {
      Item* item = new (std::nothrow) Item(feed);
      // An item that could not be allocated is dropped and the rest are still read.
      if (!item) continue;
      for (xmlNode* f = c->children; f; f = f->next) {
        if (!isElement(f)) continue;
        const Text m = lowerName(f->name);
        if (m == "link") item->link = textOf(f);
        else if (m == "title") item->title = textOf(f);
        else if (m == "description") item->content = textOf(f);
      }
    }
  }
  return 1;
}

// ---- RSS 2.0 -------------------------------------------------------------------------

int RSS20Parser::parse(const char* data, int32_t length, const char* url, const char* encoding) {
  return readDocument(data, length, url, encoding, &RSS20Parser::read);
}

int RSS20Parser::read(FeedParser* parser, xmlNode* first) {
  xmlNode* root = findElement(first, "rss");
  if (!root) return 0;
  xmlNode* channel = root->children;
  while (channel && !isElement(channel)) channel = channel->next;
  // The channel must be the first element inside rss; comments and text before it are skipped, but
  // another element there makes the document fail. This comes before makeFeed, so nothing has been
  // replaced yet.
  if (!channel || !named(channel, "channel")) return 0;
  Feed* feed = static_cast<RSS20Parser*>(parser)->makeFeed();
  if (!feed) return 0;
  for (xmlNode* c = channel->children; c; c = c->next) {
    if (!isElement(c)) continue;
    // Names are lowered first, which is why "pubDate" is compared as "pubdate" below.
    const Text n = lowerName(c->name);
    if (n == "link") feed->link = textOf(c);
    else if (n == "language") feed->language = textOf(c);
    else if (n == "title") feed->title = textOf(c);
    else if (n == "description") feed->description = textOf(c);
    else if (n == "pubdate") feed->published = textOf(c);
    else if (n == "ttl") feed->ttl = textOf(c);
    else if (n == "item") {
      Item* item = new (std::nothrow) Item(feed);
      if (!item) continue;
      for (xmlNode* f = c->children; f; f = f->next) {
        if (!isElement(f)) continue;
        const Text m = lowerName(f->name);
        if (m == "link") item->link = textOf(f);
        else if (m == "title") item->title = textOf(f);
        else if (m == "description") item->content = textOf(f);
        else if (m == "author") item->author = textOf(f);
        else if (m == "comments") item->comments = textOf(f);
        else if (m == "pubdate") item->published = textOf(f);
        else if (m == "creator") {
          // The creator only fills a gap, while an author element assigns unconditionally, so a
          // non-empty author wins whichever comes first.
          if (item->author.empty()) item->author = textOf(f);
        } else if (m == "category") {
          item->categories.push_back(textOf(f));
        } else if (m == "enclosure") {
          Enclosure e;
          // A missing attribute leaves its field empty, and the enclosure is added all the same.
          attributeText(f, "url", &e.url);
          attributeText(f, "type", &e.type);
          attributeText(f, "length", &e.length);
          item->enclosures.push_back(e);
        }
      }
    }
  }
  // Success means that the structure was recognised; a channel without items also gives 1.
  return 1;
}

}  // namespace Aurel::Platform
