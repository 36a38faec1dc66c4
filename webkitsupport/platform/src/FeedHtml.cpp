// Escaping, URL checks and the allow-list sanitiser of the feed page.
#include "FeedHtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>

namespace Aurel::Platform::FeedHtml {
namespace {

// What the sanitiser keeps: element names, whether an element has no end
// tag, and its attributes besides the common ones. Attributes listed in
// kUrlAttributes hold URLs and are checked as such.
struct KeptElement {
  const char* name;
  bool empty;
  const char* attributes;  // blank-separated
};
constexpr KeptElement kKept[] = {
    {"a", false, "href"},
    {"abbr", false, ""},
    {"acronym", false, ""},
    {"address", false, ""},
    {"b", false, ""},
    {"base", true, "href"},
    {"bdi", false, ""},
    {"bdo", false, ""},
    {"big", false, ""},
    {"blockquote", false, "cite"},
    {"br", true, ""},
    {"caption", false, ""},
    {"center", false, ""},
    {"cite", false, ""},
    {"code", false, ""},
    {"col", true, "span width"},
    {"colgroup", false, "span width"},
    {"dd", false, ""},
    {"del", false, "cite datetime"},
    {"dfn", false, ""},
    {"div", false, ""},
    {"dl", false, ""},
    {"dt", false, ""},
    {"em", false, ""},
    {"figcaption", false, ""},
    {"figure", false, ""},
    {"font", false, "color face size"},
    {"h1", false, ""},
    {"h2", false, ""},
    {"h3", false, ""},
    {"h4", false, ""},
    {"h5", false, ""},
    {"h6", false, ""},
    {"hr", true, ""},
    {"i", false, ""},
    {"img", true, "src alt width height border"},
    {"ins", false, "cite datetime"},
    {"kbd", false, ""},
    {"li", false, "value"},
    {"mark", false, ""},
    {"ol", false, "start type"},
    {"p", false, ""},
    {"pre", false, ""},
    {"q", false, "cite"},
    {"rp", false, ""},
    {"rt", false, ""},
    {"ruby", false, ""},
    {"s", false, ""},
    {"samp", false, ""},
    {"small", false, ""},
    {"span", false, ""},
    {"strike", false, ""},
    {"strong", false, ""},
    {"sub", false, ""},
    {"sup", false, ""},
    {"table", false, "border cellpadding cellspacing width summary"},
    {"tbody", false, ""},
    {"td", false, "colspan rowspan valign width"},
    {"tfoot", false, ""},
    {"th", false, "colspan rowspan valign width scope"},
    {"thead", false, ""},
    {"time", false, "datetime"},
    {"tr", false, "valign"},
    {"tt", false, ""},
    {"u", false, ""},
    {"ul", false, "type"},
    {"var", false, ""},
    {"wbr", true, ""},
};
constexpr const char* kCommonAttributes = "title dir lang align";
constexpr const char* kUrlAttributes = "href src cite";

// Elements that go with everything inside them: script and style, frames,
// plug-ins, forms and their controls, foreign content, and what belongs in
// a document's head. Any other element that is not kept gives up only its
// tags: its content is kept (and sanitised). That is also how the elements
// without content in HTML that libxml2 does not know as such go (embed,
// input, ...): it makes what follows them their children.
constexpr const char* kDroppedWithContent =
    "script style iframe frame frameset noframes object applet form button select option optgroup textarea "
    "label fieldset legend datalist output isindex svg math template noscript noembed canvas audio video map "
    "title xml";

bool inList(const char* list, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = list; *p;) {
    const char* end = std::strchr(p, ' ');
    const size_t len = end ? size_t(end - p) : std::strlen(p);
    if (len == n && std::memcmp(p, word, n) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

const KeptElement* keptElement(const char* name) {
  for (const KeptElement& e : kKept)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

// libxml2's HTML parser lowers the names it knows; any other is lowered
// here (only ASCII, never longer than a buffer of names the lists hold).
bool lowerName(const xmlChar* name, char* out, size_t size) {
  size_t i = 0;
  for (; name[i]; ++i) {
    if (i + 1 >= size) return false;
    const unsigned c = name[i];
    out[i] = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  out[i] = 0;
  return true;
}

void appendEscaped(ndk::rt::String& out, const char* text, size_t length, bool quotes) {
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = quotes ? "&quot;" : nullptr; break;
      case '\'': entity = quotes ? "&#39;" : nullptr; break;
      default: break;
    }
    if (!entity) continue;
    out.append(text + run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(text + run, length - run);
}

void appendNodeText(ndk::rt::String& out, const xmlChar* text) {
  if (text) appendText(out, reinterpret_cast<const char*>(text), std::strlen(reinterpret_cast<const char*>(text)));
}

// The joined text children of an attribute.
void attributeValue(const xmlAttr* a, ndk::rt::String& value) {
  value.clear();
  for (const xmlNode* t = a->children; t; t = t->next)
    if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
      value += reinterpret_cast<const char*>(t->content);
}

void openTag(ndk::rt::String& out, const KeptElement& kept, const xmlNode* element) {
  out += '<';
  out += kept.name;
  ndk::rt::String value;
  char name[16];
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    if (!a->name || !lowerName(a->name, name, sizeof name)) continue;
    if (!inList(kCommonAttributes, name) && !inList(kept.attributes, name)) continue;
    attributeValue(a, value);
    out += ' ';
    out += name;
    out += "=\"";
    if (inList(kUrlAttributes, name)) appendUrl(out, value);
    else appendAttribute(out, value);
    out += '"';
  }
  out += kept.empty ? " />" : ">";
}

enum class Treatment { kKeep, kUnwrap, kDrop };

Treatment treatmentOf(const xmlNode* node, const KeptElement** kept) {
  *kept = nullptr;
  if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) return Treatment::kKeep;
  if (node->type != XML_ELEMENT_NODE || !node->name) return Treatment::kDrop;
  char name[16];
  if (!lowerName(node->name, name, sizeof name)) return Treatment::kUnwrap;
  if (inList(kDroppedWithContent, name)) return Treatment::kDrop;
  *kept = keptElement(name);
  return *kept ? Treatment::kKeep : Treatment::kUnwrap;
}

// Writes the kept part of every node from `first` on (and its following
// siblings) in document order, without recursion: the parser's trees can
// be as deep as the markup.
void writeKept(ndk::rt::String& out, xmlNode* first) {
  if (!first) return;
  xmlNode* const top = first->parent;
  xmlNode* node = first;
  while (node) {
    const KeptElement* kept;
    const Treatment t = treatmentOf(node, &kept);
    bool descend = false;
    if (t == Treatment::kKeep && !kept) {
      appendNodeText(out, node->content);
    } else if (t == Treatment::kKeep) {
      openTag(out, *kept, node);
      descend = !kept->empty;
    } else if (t == Treatment::kUnwrap) {
      descend = true;
    }
    if (descend && node->children) {
      node = node->children;
      continue;
    }
    if (descend && kept) {
      out += "</";
      out += kept->name;
      out += '>';
    }
    // Up to the first ancestor with a following sibling, closing the kept
    // elements on the way.
    while (node && !node->next) {
      node = node->parent;
      if (node == top || !node) return;
      if (treatmentOf(node, &kept) == Treatment::kKeep && kept && !kept->empty) {
        out += "</";
        out += kept->name;
        out += '>';
      }
    }
    node = node->next;
  }
}

}  // namespace

void appendText(ndk::rt::String& out, const char* text, size_t length) { appendEscaped(out, text, length, false); }

void appendAttribute(ndk::rt::String& out, const char* text, size_t length) {
  appendEscaped(out, text, length, true);
}

bool isSafeUrl(const char* url, size_t length) {
  size_t i = 0;
  while (i < length && static_cast<unsigned char>(url[i]) <= 0x20) ++i;
  char scheme[8];
  size_t n = 0;
  bool tooLong = false;
  for (; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    const bool alpha = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    const bool schemeChar = alpha || (n > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    // Anything that cannot stand in a scheme makes the URL relative.
    if (!schemeChar) return true;
    if (n < sizeof scheme) scheme[n] = char(c | 0x20);
    else tooLong = true;
    ++n;
  }
  if (i == length || n == 0) return true;  // no scheme
  if (tooLong) return false;
  const auto is = [&](const char* s) { return std::strlen(s) == n && std::memcmp(scheme, s, n) == 0; };
  return is("http") || is("https") || is("mailto");
}

void appendUrl(ndk::rt::String& out, const ndk::rt::String& url) {
  if (isSafeUrl(url.data(), url.size())) appendAttribute(out, url);
}

Sanitizer::~Sanitizer() {
  if (context_) htmlFreeParserCtxt(context_);
}

void Sanitizer::append(ndk::rt::String& out, const ndk::rt::String& html) {
  if (html.find('<') == ndk::rt::String::npos) {
    out += html;
    return;
  }
  // The text goes into the body of a document of its own, so that it is
  // read as body content from its first byte on.
  input_.assign("<html><body>");
  input_ += html;
  if (input_.size() > size_t(INT_MAX) || (!context_ && !(context_ = htmlNewParserCtxt()))) {
    appendText(out, html);
    return;
  }
  htmlDocPtr doc = htmlCtxtReadMemory(context_, input_.data(), int(input_.size()), nullptr, "UTF-8",
                                      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (!doc) {
    appendText(out, html);
    return;
  }
  writeKept(out, doc->children);
  xmlFreeDoc(doc);
}

}  // namespace Aurel::Platform::FeedHtml
