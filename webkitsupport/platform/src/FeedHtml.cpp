// Escaping, URL checks and the allow-list sanitiser of the feed page.
#include "FeedHtml.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Aurel::Platform::FeedHtml {
namespace {

// What the sanitiser does with each element it knows, and the attributes
// an element keeps besides the common ones (title, dir, lang, align).
// Elements it drops go with everything inside them: script and style,
// frames, plug-ins, forms and their controls, foreign content, and what
// belongs in a document's head. Any other element gives up only its tags:
// its content is kept (and sanitised). That is also how the elements that
// have no content in HTML but that libxml2 does not know as such go (embed,
// input, param, ...): it makes what follows them their children.
enum class Treatment : uint8_t { kKeep, kDrop };
enum Attribute : uint32_t {
  kAlign = 1u << 0, kAlt = 1u << 1, kBorder = 1u << 2, kCellpadding = 1u << 3, kCellspacing = 1u << 4,
  kCite = 1u << 5, kColor = 1u << 6, kColspan = 1u << 7, kDatetime = 1u << 8, kDir = 1u << 9, kFace = 1u << 10,
  kHeight = 1u << 11, kHref = 1u << 12, kLang = 1u << 13, kRowspan = 1u << 14, kScope = 1u << 15,
  kSize = 1u << 16, kSpan = 1u << 17, kSrc = 1u << 18, kStart = 1u << 19, kSummary = 1u << 20,
  kTitle = 1u << 21, kType = 1u << 22, kValign = 1u << 23, kValue = 1u << 24, kWidth = 1u << 25,
};
constexpr uint32_t kCommonAttributes = kTitle | kDir | kLang | kAlign;
constexpr uint32_t kUrlAttributes = kHref | kSrc | kCite;

struct AttributeName {
  const char* name;
  uint32_t bit;
};
// Sorted by name.
constexpr AttributeName kAttributes[] = {
    {"align", kAlign},   {"alt", kAlt},           {"border", kBorder}, {"cellpadding", kCellpadding},
    {"cellspacing", kCellspacing}, {"cite", kCite}, {"color", kColor},  {"colspan", kColspan},
    {"datetime", kDatetime}, {"dir", kDir},       {"face", kFace},     {"height", kHeight},
    {"href", kHref},     {"lang", kLang},         {"rowspan", kRowspan}, {"scope", kScope},
    {"size", kSize},     {"span", kSpan},         {"src", kSrc},       {"start", kStart},
    {"summary", kSummary}, {"title", kTitle},     {"type", kType},     {"valign", kValign},
    {"value", kValue},   {"width", kWidth},
};

struct ElementRule {
  const char* name;
  Treatment treatment;
  bool empty;  // written as <name ... /> and never closed
  uint32_t attributes;
};
constexpr ElementRule keep(const char* name, uint32_t attributes = 0) {
  return {name, Treatment::kKeep, false, attributes};
}
constexpr ElementRule keepEmpty(const char* name, uint32_t attributes = 0) {
  return {name, Treatment::kKeep, true, attributes};
}
constexpr ElementRule drop(const char* name) { return {name, Treatment::kDrop, false, 0}; }
// Sorted by name.
constexpr ElementRule kElements[] = {
    keep("a", kHref), keep("abbr"), keep("acronym"), keep("address"), drop("applet"), drop("audio"),
    keep("b"), keepEmpty("base", kHref), keep("bdi"), keep("bdo"), keep("big"), keep("blockquote", kCite),
    keepEmpty("br"), drop("button"), drop("canvas"), keep("caption"), keep("center"), keep("cite"),
    keep("code"), keepEmpty("col", kSpan | kWidth), keep("colgroup", kSpan | kWidth), drop("datalist"),
    keep("dd"), keep("del", kCite | kDatetime), keep("dfn"), keep("div"), keep("dl"), keep("dt"), keep("em"),
    drop("fieldset"), keep("figcaption"), keep("figure"), keep("font", kColor | kFace | kSize), drop("form"),
    drop("frame"), drop("frameset"), keep("h1"), keep("h2"), keep("h3"), keep("h4"), keep("h5"), keep("h6"),
    keepEmpty("hr"), keep("i"), drop("iframe"), keepEmpty("img", kSrc | kAlt | kWidth | kHeight | kBorder),
    keep("ins", kCite | kDatetime), drop("isindex"), keep("kbd"), drop("label"), drop("legend"),
    keep("li", kValue), drop("map"), keep("mark"), drop("math"), drop("noembed"), drop("noframes"),
    drop("noscript"), drop("object"), keep("ol", kStart | kType), drop("optgroup"), drop("option"),
    drop("output"), keep("p"), keep("pre"), keep("q", kCite), keep("rp"), keep("rt"), keep("ruby"), keep("s"),
    keep("samp"), drop("script"), drop("select"), keep("small"), keep("span"), keep("strike"), keep("strong"),
    drop("style"), keep("sub"), keep("sup"), drop("svg"),
    keep("table", kBorder | kCellpadding | kCellspacing | kWidth | kSummary), keep("tbody"),
    keep("td", kColspan | kRowspan | kValign | kWidth), drop("template"), drop("textarea"), keep("tfoot"),
    keep("th", kColspan | kRowspan | kValign | kWidth | kScope), keep("thead"), keep("time", kDatetime),
    drop("title"), keep("tr", kValign), keep("tt"), keep("u"), keep("ul", kType), keep("var"),
    drop("video"), keepEmpty("wbr"), drop("xml"),
};

constexpr bool before(const char* a, const char* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}
template <typename T, size_t N>
constexpr bool sortedByName(const T (&table)[N]) {
  for (size_t i = 1; i < N; ++i)
    if (!before(table[i - 1].name, table[i].name)) return false;
  return true;
}
static_assert(sortedByName(kAttributes) && sortedByName(kElements), "the lookups search these tables by halves");

template <typename T, size_t N>
const T* lookup(const T (&table)[N], const xmlChar* name) {
  const char* n = reinterpret_cast<const char*>(name);
  size_t low = 0, high = N;
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const int c = std::strcmp(table[mid].name, n);
    if (c == 0) return &table[mid];
    if (c < 0) low = mid + 1;
    else high = mid;
  }
  return nullptr;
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

// ---- the writer behind libxml2's HTML parser -----------------------------------------

// What is open: the rule of each element, or null for an element that
// gives up only its tags. The parser closes every element it opened, also
// those it closes by itself, so the writer stays balanced.
struct Writer {
  ndk::rt::String* out = nullptr;
  std::vector<const ElementRule*, ndk::rt::Allocator<const ElementRule*>> open;
  size_t dropping = 0;  // open elements that go with their content
  ndk::rt::String value;
};

Writer& writerOf(void* context) { return *static_cast<Writer*>(static_cast<xmlParserCtxt*>(context)->_private); }

void startElement(void* context, const xmlChar* name, const xmlChar** attributes) {
  Writer& w = writerOf(context);
  const ElementRule* rule = name ? lookup(kElements, name) : nullptr;
  if (w.dropping || (rule && rule->treatment == Treatment::kDrop)) {
    ++w.dropping;
    w.open.push_back(rule ? rule : &kElements[0]);
    return;
  }
  w.open.push_back(rule);
  if (!rule) return;
  ndk::rt::String& out = *w.out;
  out += '<';
  out += rule->name;
  for (const xmlChar** a = attributes; a && a[0]; a += 2) {
    const AttributeName* attribute = lookup(kAttributes, a[0]);
    if (!attribute || !(attribute->bit & (kCommonAttributes | rule->attributes))) continue;
    w.value.assign(a[1] ? reinterpret_cast<const char*>(a[1]) : "");
    out += ' ';
    out += attribute->name;
    out += "=\"";
    if (attribute->bit & kUrlAttributes) appendUrl(out, w.value);
    else appendAttribute(out, w.value);
    out += '"';
  }
  out += rule->empty ? " />" : ">";
}

void endElement(void* context, const xmlChar*) {
  Writer& w = writerOf(context);
  if (w.open.empty()) return;
  const ElementRule* rule = w.open.back();
  w.open.pop_back();
  if (w.dropping) {
    --w.dropping;
    return;
  }
  if (rule && !rule->empty) {
    *w.out += "</";
    *w.out += rule->name;
    *w.out += '>';
  }
}

void characters(void* context, const xmlChar* text, int length) {
  Writer& w = writerOf(context);
  if (!w.dropping && length > 0) appendText(*w.out, reinterpret_cast<const char*>(text), size_t(length));
}

// ---- markup of the plainest form ---------------------------------------------------

// The elements markup of the plainest form may hold: p at the top only, the
// others (phrase elements, img and br) anywhere, a never inside an a. With
// these, the HTML parser implies, closes or moves nothing.
bool plainElement(const ElementRule* rule) {
  static constexpr const char* kPlain[] = {"a",    "b",     "br",     "code", "em",  "i",   "img",
                                           "p",    "small", "span",   "strong", "sub", "sup", "u"};
  if (!rule) return false;
  for (const char* name : kPlain)
    if (std::strcmp(rule->name, name) == 0) return true;
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// The length of the UTF-8 character at `p` (before `end`) that the HTML
// parser passes on unchanged, or 0: ASCII from space on and tab and line
// feed, and well-formed longer sequences other than U+FFFE and U+FFFF.
size_t plainCharacter(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  if (c < 0x80) return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' ? 1 : 0;
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || size_t(end - p) < n) return 0;
  uint32_t code = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
    return 0;
  return n;
}

// Reads a run of plain characters without "<" and "&" (and without `quote`
// when it is given); false at a character the parser might change.
bool plainRun(const char*& at, const char* end, char quote) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(at);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
  while (p < e && *p != '<' && *p != '&' && *p != static_cast<unsigned char>(quote)) {
    const size_t n = plainCharacter(p, e);
    if (n == 0) return false;
    p += n;
  }
  at = reinterpret_cast<const char*>(p);
  return true;
}

// Writes markup of the plainest form as the parser's events would have
// made the writer write it: text without references, the elements of
// plainElement in lower case, each closed by its own end tag (img and br
// by none, or written "/>"), attributes once each with a double-quoted
// value. Anything else (comments, references, other elements, odd
// nesting, unclosed or stray tags) gives false with `out` as it was.
bool appendPlain(ndk::rt::String& out, const ndk::rt::String& html) {
  const size_t mark = out.size();
  const char* at = html.data();
  const char* const end = at + html.size();
  const ElementRule* open[8];
  size_t depth = 0;
  bool inLink = false;
  const auto fail = [&] {
    out.resize(mark);
    return false;
  };
  char name[16];
  // A name begins with a letter, as the parser wants.
  const auto readName = [&](const char*& p) {
    size_t n = 0;
    if (p >= end || *p < 'a' || *p > 'z') return false;
    while (p < end && isNameChar(*p)) {
      if (n + 1 >= sizeof name) return false;
      name[n++] = *p++;
    }
    name[n] = 0;
    return n > 0;
  };
  while (at < end) {
    const char* text = at;
    if (!plainRun(at, end, 0)) return fail();
    if (at > text) appendText(out, text, size_t(at - text));
    if (at == end) break;
    if (*at == '&') return fail();
    // A tag.
    const char* p = at + 1;
    if (p < end && *p == '/') {
      ++p;
      if (!readName(p) || p >= end || *p != '>' || depth == 0) return fail();
      const ElementRule* rule = lookup(kElements, reinterpret_cast<const xmlChar*>(name));
      if (rule != open[depth - 1]) return fail();
      --depth;
      if (rule->name[0] == 'a' && rule->name[1] == 0) inLink = false;
      out += "</";
      out += rule->name;
      out += '>';
      at = p + 1;
      continue;
    }
    if (!readName(p)) return fail();
    const ElementRule* rule = lookup(kElements, reinterpret_cast<const xmlChar*>(name));
    if (!plainElement(rule) || rule->treatment != Treatment::kKeep) return fail();
    const bool paragraph = rule->name[0] == 'p' && rule->name[1] == 0;
    const bool link = rule->name[0] == 'a' && rule->name[1] == 0;
    if ((paragraph && depth > 0) || (link && inLink) || (!rule->empty && depth == sizeof open / sizeof open[0]))
      return fail();
    out += '<';
    out += rule->name;
    uint32_t seen = 0;
    const char* names[8];
    size_t nameCount = 0;
    for (;;) {
      const char* blanks = p;
      while (p < end && isBlank(*p)) ++p;
      if (p >= end) return fail();
      if (*p == '>' || *p == '/') break;
      if (p == blanks || !readName(p) || p + 1 >= end || p[0] != '=' || p[1] != '"') return fail();
      // Each name once (the parser keeps the first of a repeated one).
      const char* nameAt = p - std::strlen(name);
      const size_t nameLength = std::strlen(name);
      for (size_t i = 0; i < nameCount; ++i)
        if (std::strncmp(names[i], nameAt, nameLength) == 0 && !isNameChar(names[i][nameLength])) return fail();
      if (nameCount == sizeof names / sizeof names[0]) return fail();
      names[nameCount++] = nameAt;
      const char* value = p + 2;
      p = value;
      if (!plainRun(p, end, '"') || p >= end || *p != '"') return fail();
      const AttributeName* attribute = lookup(kAttributes, reinterpret_cast<const xmlChar*>(name));
      ++p;
      if (!attribute || !(attribute->bit & (kCommonAttributes | rule->attributes)) || (seen & attribute->bit))
        continue;
      seen |= attribute->bit;
      out += ' ';
      out += attribute->name;
      out += "=\"";
      if (attribute->bit & kUrlAttributes) {
        if (isSafeUrl(value, size_t(p - 1 - value))) appendAttribute(out, value, size_t(p - 1 - value));
      } else {
        appendAttribute(out, value, size_t(p - 1 - value));
      }
      out += '"';
    }
    if (*p == '/') {
      if (!rule->empty || p + 1 >= end || p[1] != '>') return fail();
      ++p;
    }
    at = p + 1;
    out += rule->empty ? " />" : ">";
    if (rule->empty) continue;
    open[depth++] = rule;
    if (link) inLink = true;
  }
  if (depth != 0) return fail();
  return true;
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
    // Blanks and control bytes inside a scheme are passed over: a reader
    // that drops them must not find a scheme this check did not see.
    if (c <= 0x20) continue;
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
  if (appendPlain(out, html)) return;
  appendParsed(out, html);
}

bool Sanitizer::appendPlainForm(ndk::rt::String& out, const ndk::rt::String& html) { return appendPlain(out, html); }

void Sanitizer::appendParsed(ndk::rt::String& out, const ndk::rt::String& html) {
  if (!context_) {
    context_ = htmlNewParserCtxt();
    if (context_ && context_->sax) {
      // Events only: no tree is built.
      xmlSAXHandler& sax = *context_->sax;
      sax.startDocument = nullptr;
      sax.endDocument = nullptr;
      sax.internalSubset = nullptr;
      sax.externalSubset = nullptr;
      sax.comment = nullptr;
      sax.processingInstruction = nullptr;
      sax.reference = nullptr;
      sax.startElement = startElement;
      sax.endElement = endElement;
      sax.characters = characters;
      sax.ignorableWhitespace = characters;
      sax.cdataBlock = characters;
    }
  }
  // The text goes into the body of a document of its own, so that it is
  // read as body content from its first byte on.
  input_.assign("<html><body>");
  input_ += html;
  if (!context_ || !context_->sax || input_.size() > size_t(INT_MAX)) {
    appendText(out, html);
    return;
  }
  Writer writer;
  writer.out = &out;
  context_->_private = &writer;
  htmlDocPtr doc = htmlCtxtReadMemory(context_, input_.data(), int(input_.size()), nullptr, "UTF-8",
                                      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc) xmlFreeDoc(doc);
  // A parse that stopped early (markup nested too deep) leaves elements
  // open: they are closed here.
  while (!writer.open.empty()) endElement(context_, nullptr);
  context_->_private = nullptr;
}

}  // namespace Aurel::Platform::FeedHtml
