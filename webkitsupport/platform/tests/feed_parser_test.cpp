// Feed parsers: every field of the three fixture feeds, the formats' rules
// (links, bases, persons, categories, contents, creators, roots), and the
// string helpers they stand on.
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "feed_fixtures.h"
#include "platform/FeedParser.h"
#include "platform/FeedUtil.h"

namespace {

using namespace Aurel::Platform;
using Text = ndk::rt::String;

// One line per field, items and their lists indented.
std::string dump(const FeedParser::Feed& f) {
  std::string s;
  // An empty field adds no line. The expected dumps are therefore complete: a field that is
  // missing from one must be empty in the feed, not merely unchecked.
  auto line = [&](const char* indent, const char* name, const Text& value) {
    if (!value.empty()) s += std::string(indent) + name + ": " + value.c_str() + "\n";
  };
  line("", "title", f.title);
  line("", "link", f.link);
  line("", "description", f.description);
  line("", "updated", f.updated);
  line("", "author", f.author);
  line("", "published", f.published);
  line("", "id", f.id);
  line("", "language", f.language);
  line("", "ttl", f.ttl);
  for (const FeedParser::Item* i : f.items) {
    s += "item\n";
    // Each item must point back to the feed that lists it. ASSERT would not compile here, as it
    // needs a function returning void.
    EXPECT_EQ(i->feed, &f);
    line("  ", "title", i->title);
    line("  ", "link", i->link);
    line("  ", "content", i->content);
    line("  ", "updated", i->updated);
    line("  ", "author", i->author);
    line("  ", "published", i->published);
    line("  ", "id", i->id);
    line("  ", "comments", i->comments);
    for (const Text& c : i->categories) line("  ", "category", c);
    // Enclosures are written even when a part is empty, as in the ferry.png line of the Atom dump,
    // whose length is blank between the bars.
    for (const FeedParser::Enclosure& e : i->enclosures)
      s += std::string("  enclosure: ") + e.url.c_str() + " | " + e.type.c_str() + " | " + e.length.c_str() +
           " | kind " + std::to_string(e.kind()) + "\n";
  }
  return s;
}

// Parses with a new P and returns the dump, or "(no feed)". result may be null; otherwise it
// receives what parse returned. The dump is made while the parser is still alive, so the caller
// gets a string of its own and never holds the feed.
template <typename P>
std::string parseToDump(const std::string& doc, const char* url = "http://news.example/feeds/atom.xml",
                        int* result = nullptr) {
  P parser;
  const int r = parser.parse(doc.data(), int32_t(doc.size()), url, "UTF-8");
  if (result) *result = r;
  // A return of 1 and a non-null feed must go together; this is checked for each document that
  // passes through here, failures included.
  EXPECT_EQ(r == 1, parser.feed() != nullptr);
  return parser.feed() ? dump(*parser.feed()) : "(no feed)";
}

// Links print as the parser leaves them, so /a/b.html and /timetable.pdf are still without a host.
// The second space in the desk author line comes from an absent name: an author is written as
// name, space, then the email in parentheses.
TEST(FeedParser, AtomFixture) {
  EXPECT_EQ(parseToDump<AtomParser>(feedtest::fixture("atom.xml")),
            "title: Harbour Notes\n"
            "link: http://news.example/\n"
            "updated: 2010-06-01T18:30:02Z\n"
            "author: Ines Harbour (ines@news.example)\n"
            "id: urn:uuid:60a76c80-d399-11d9-b93c-0003939e0af6\n"
            "item\n"
            "  title: Tides in June\n"
            "  link: http://news.example/2010/06/tides.html\n"
            "  content: <base href='http://news.example/2010/' />"
            "<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>High water at <b>6:12</b>.</p><img src=\"chart.png\"/>"
            "</div>\n"
            "  updated: 2010-06-01T18:30:02Z\n"
            "  author:  (desk@news.example)\n"
            "  published: 2010-06-01T08:00:00Z\n"
            "  id: urn:uuid:1225c695-cfb8-4ebb-aaaa-80da344efa6a\n"
            "  category: The Sea\n"
            "  category: weather\n"
            "  enclosure: http://news.example/2010/media/tides.mp3 | audio/mpeg | 1337 | kind 2\n"
            "item\n"
            "  title: Ferry timetable\n"
            "  link: /a/b.html\n"
            "  content: <p>New <i>summer</i> times.</p>\n"
            "  id: tag:news.example,2010:ferry\n"
            "  enclosure: http://news.example/ferry.png | image/png |  | kind 1\n"
            "  enclosure: /timetable.pdf | application/pdf |  | kind 4\n"
            "item\n"
            "  title: Old pier\n"
            "  link: https://news.example/pier\n"
            "  content: <a href=\"archive/pier.txt\">archive/pier.txt</a>\n"
            "item\n"
            "  content: Plain words  stay out\n");
}

// The '&' in the first content shows that the parser hands over decoded text; escaping it for HTML
// is left to the page.
TEST(FeedParser, Rss10Fixture) {
  EXPECT_EQ(parseToDump<RSS10Parser>(feedtest::fixture("rss10.xml")),
            "title: Valley Weekly\n"
            "link: http://valley.example/\n"
            "description: News from the valley\n"
            "item\n"
            "  title: Bridge reopens\n"
            "  link: http://valley.example/1\n"
            "  content: The old bridge is open & busy again.\n"
            "item\n"
            "  title: Market day\n"
            "  link: http://valley.example/2\n");
}

// Markup passes through the parser, as the b element in the description shows; it is sanitised
// when the page is rendered. Both enclosures of the first item are listed, though the page shows
// one. feed_page_test.cpp renders the same fixture, so a change to it touches both tests.
TEST(FeedParser, Rss20Fixture) {
  EXPECT_EQ(parseToDump<RSS20Parser>(feedtest::fixture("rss20.xml")),
            "title: Orchard Radio\n"
            "link: http://orchard.example/\n"
            "description: Songs and <b>stories</b> from the orchard\n"
            "published: Tue, 01 Jun 2010 09:00:00 GMT\n"
            "language: en-us\n"
            "ttl: 60\n"
            "item\n"
            "  title: Apple blossom\n"
            "  link: http://orchard.example/blossom\n"
            "  content: <p>Pink and white.</p>\n"
            "  author: editor@orchard.example (Ada)\n"
            "  published: Mon, 31 May 2010 10:00:00 GMT\n"
            "  comments: http://orchard.example/blossom#c\n"
            "  category: spring\n"
            "  category: trees\n"
            "  enclosure: http://orchard.example/blossom.ogg | audio/ogg | 4096 | kind 2\n"
            "  enclosure: http://orchard.example/blossom.jpg | image/jpeg | 2048 | kind 1\n"
            "item\n"
            "  title: Harvest\n"
            "  author: harvest@orchard.example\n"
            "  enclosure: harvest-notes | text/plain | 10 | kind 5\n"
            "item\n"
            "  content: No title here\n"
            "  author: Only Creator\n"
            "  enclosure: http://orchard.example/x.bin | noslash |  | kind 5\n");
}

// Each parser on documents that are not its feed, or not a feed at all.
TEST(FeedParser, DocumentsWithoutAFeedGiveNone) {
  // A document of the wrong format must give no feed at all, not an empty one. The root names
  // differ in strictness: an RDF root in lower case is refused, while FormatRules has an Atom root
  // in capitals accepted.
  struct Case {
    const char* what;
    int parser;  // 0 Atom, 1 RSS 1.0, 2 RSS 2.0
    // A std::string and not a char pointer, so that a document can hold NUL bytes. The last case
    // gives its length, 3 bytes and the 5 of the tag, because the literal would otherwise end at
    // its first byte.
    std::string doc;
  } cases[] = {
      {"RDF root in lower case", 1, "<rdf:rdf xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel/></rdf:rdf>"},
      {"rss whose first child is not a channel", 2, "<rss><!-- c --><item><title>x</title></item><channel/></rss>"},
      {"rss without children", 2, "<rss/>"},
      {"Atom parser on RSS", 0, feedtest::fixture("rss20.xml")},
      {"RSS 2.0 parser on Atom", 2, feedtest::fixture("atom.xml")},
      {"RSS 1.0 parser on RSS 2.0", 1, feedtest::fixture("rss20.xml")},
      {"not well-formed", 0, "<feed><title>open"},
      {"mismatched tags", 2, "<rss><channel><title>x</channel></rss>"},
      {"no document", 1, ""},
      {"bytes", 2, std::string("\0\x01\xff<rss>", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int r = -1;
    std::string d = c.parser == 0   ? parseToDump<AtomParser>(c.doc, "u", &r)
                    : c.parser == 1 ? parseToDump<RSS10Parser>(c.doc, "u", &r)
                                    : parseToDump<RSS20Parser>(c.doc, "u", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(d, "(no feed)");
  }
  RSS20Parser none;
  // A null document with a positive length, and a negative length, are both answered with 0, so
  // the arguments have to be checked before the bytes are read.
  EXPECT_EQ(none.parse(nullptr, 10, "u", "UTF-8"), 0);
  EXPECT_EQ(none.parse("<rss/>", -1, "u", "UTF-8"), 0);
}

// The rules of each format that the fixtures do not show, one small
// document each.
TEST(FeedParser, FormatRules) {
  // Each expected dump is complete, so a case also shows what must be ignored: in the first, the
  // label beats the term, and the unknown attribute term2 adds nothing. Outside xhtml, text is
  // taken from an element's direct children, so x with a nested z gives x alone.
  struct Case {
    const char* what;
    // Numbered as in the test above: 0 Atom, 1 RSS 1.0, 2 RSS 2.0.
    int parser;
    std::string doc;
    std::string dump;
  } cases[] = {
      {"a label before a term still wins", 0,
       "<feed><entry><category label='L' term='T'/><category scheme='s' term='A' term2='B'/></entry></feed>",
       "item\n  category: L\n  category: A\n"},
      {"only an email", 0, "<feed><author><email> e@x </email></author></feed>", "author:  (e@x)\n"},
      {"only a name", 0, "<feed><author><name>N</name><email></email></author></feed>", "author: N\n"},
      {"the feed's last alternate link wins; other kinds do not count", 0,
       "<feed><link href='a'/><link rel='alternate' href='b'/><link rel='via' href='c'/></feed>", "link: b\n"},
      {"feed links are not resolved", 0, "<feed><link href='rel/x'/></feed>", "link: rel/x\n"},
      {"a relative enclosure with a base, other kinds dropped", 0,
       "<feed><entry xml:base='http://b'><link rel='enclosure' href='m.ogg' type='audio/ogg' length='9'/>"
       "<link rel='self' href='s'/><link rel='other' href='o'/></entry></feed>",
       "item\n  enclosure: http://b/m.ogg | audio/ogg | 9 | kind 2\n"},
      {"names compare lowered", 0,
       "<FEED><Title>T</Title><ENTRY><TITLE>E</TITLE><Link REL='alternate' HREF='http://h'/></ENTRY></FEED>",
       "title: T\nitem\n  title: E\n  link: http://h\n"},
      {"content types: html, text/*, +xml and unknown give the text", 0,
       "<feed><entry><content type='text/html'> &lt;b&gt; </content></entry>"
       "<entry><content type='application/atom+xml'>x<y>z</y></content></entry>"
       "<entry><content>plain</content></entry></feed>",
       "item\n  content: <b>\nitem\n  content: x\nitem\n  content: plain\n"},
      {"xhtml whose first child is not an element", 0,
       "<feed><entry><content type='xhtml'>text<div>x</div></content></entry></feed>", "item\n"},
      {"xhtml without a base", 0, "<feed><entry><content type='xhtml'><div>x<br/></div></content></entry></feed>",
       "item\n  content: <div>x<br/></div>\n"},
      {"a src with quotes is escaped in the link", 0,
       "<feed><entry><content src='http://x/a\"b&amp;c'/></entry></feed>",
       "item\n  content: <a href=\"http://x/a&quot;b&amp;c\">http://x/a\"b&amp;c</a>\n"},
      {"feed content is its plain text", 0, "<feed><content type='xhtml'><div>x</div>y</content></feed>",
       "description: y\n"},
      {"CDATA and text joined around a nested element", 2,
       "<rss><channel><title> <![CDATA[a <b>]]> <x>no</x> c </title></channel></rss>", "title: a <b> c\n"},  // the blank pieces are blank nodes
      {"creator after author is ignored, before it replaced", 2,
       "<rss><channel><item><author>A</author><creator>C</creator></item>"
       "<item><creator>C</creator><author>A</author></item></channel></rss>",
       "item\n  author: A\nitem\n  author: A\n"},
      {"channel fields of RSS 1.0 items stay out of the feed", 1,
       "<RDF><channel><title>T</title><item><title>not an item</title></item></channel>"
       "<item><description>D</description></item></RDF>",
       "title: T\nitem\n  content: D\n"},
      {"RDF after a processing instruction and a comment", 1, "<?pi x?><!-- c --><RDF><channel><link>L</link></channel></RDF>",
       "link: L\n"},
      {"bytes over 0x7F in names and texts", 2,
       "<rss><channel><t\xc3\x89tle>no</t\xc3\x89tle><title>\xc3\x89t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8d\x8e</title>"
       "</channel></rss>",
       "title: \xc3\x89t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8d\x8e\n"},
      {"entity references of the internal subset give no text", 2,
       "<!DOCTYPE rss [<!ENTITY e 'expanded'>]><rss><channel><title>a&e;b</title></channel></rss>",
       "title: ab\n"},
  };
  // The document URL is just "u", with no scheme or folder, so the addresses in these dumps come
  // from the documents themselves.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string d = c.parser == 0   ? parseToDump<AtomParser>(c.doc, "u")
                    : c.parser == 1 ? parseToDump<RSS10Parser>(c.doc, "u")
                                    : parseToDump<RSS20Parser>(c.doc, "u");
    EXPECT_EQ(d, c.dump);
  }
}

// The base element before xhtml content: a relative entry base joins the
// feed's folder, a base with a scheme stands alone, each ends in one "/".
TEST(FeedParser, XhtmlContentBases) {
  // The document URL is parseToDump's default, whose folder ends in /feeds. The base archive
  // becomes that folder, a slash, archive and a closing slash; sub/ already has its slash and gets
  // no second one.
  const struct {
    const char* base;
    const char* href;
  } cases[] = {{"archive", "http://news.example/feeds/archive/"},
               {"http://cdn.example/2010", "http://cdn.example/2010/"},
               {"https://cdn.example/a/", "https://cdn.example/a/"},
               {"sub/", "http://news.example/feeds/sub/"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(parseToDump<AtomParser>(std::string("<feed><entry xml:base='") + c.base +
                                      "'><content type='xhtml'><p>x</p></content></entry></feed>"),
              std::string("item\n  content: <base href='") + c.href + "' /><p>x</p>\n");
  }
}

TEST(FeedParser, EnclosureAndLinkKinds) {
  // The kind comes from the text before the first slash, compared with case: image 1, audio 2,
  // video 3, application 4, the rest 5. The slash is required, so image alone gives 5 while image/
  // gives 1, and video/x/y gives 3.
  struct Case {
    const char* type;
    int32_t kind;
  } enclosures[] = {{"image/png", 1}, {"audio/ogg", 2},  {"video/mp4", 3},  {"application/pdf", 4},
                    {"text/plain", 5}, {"noslash", 5},   {"/png", 5},       {"", 5},
                    {"Image/png", 5},  {"image", 5},     {"image/", 1},     {"video/x/y", 3}};
  for (const Case& c : enclosures) {
    FeedParser::Enclosure e;
    // type has to be set before the first call of kind, whose answer is then kept. This is also
    // why each case needs an Enclosure of its own.
    e.type = c.type;
    EXPECT_EQ(e.kind(), c.kind) << c.type;
    e.type = "image/png";  // kept once computed
    EXPECT_EQ(e.kind(), c.kind) << c.type;
  }
  // An empty rel counts as alternate. The comparison minds case, so Alternate falls to 6 with the
  // unknown ones, although the parser lowers element and attribute names.
  struct LinkCase {
    const char* rel;
    int32_t kind;
  } links[] = {{"", 1},         {"alternate", 1}, {"related", 2}, {"self", 3},
               {"enclosure", 4}, {"via", 5},       {"license", 6}, {"Alternate", 6}};
  for (const LinkCase& c : links) {
    AtomParser::Link l;
    l.rel = c.rel;
    EXPECT_EQ(l.kind(), c.kind) << c.rel;
  }
}

TEST(FeedUtil, Helpers) {
  Text s("  \t\vMiXeD \xc3\x89\xff\n\r ");
  // toLower changes s itself, as the next line shows: trim is given s and returns lower case
  // letters. Bytes above 0x7F stay as they are, so the two bytes of the accented capital are not
  // lowered.
  EXPECT_EQ(FeedUtil::toLower(s), "  \t\vmixed \xc3\x89\xff\n\r ");
  EXPECT_EQ(FeedUtil::trim(s), "mixed \xc3\x89\xff");
  Text nbsp("\xc2\xa0x\xa0");
  EXPECT_EQ(FeedUtil::trim(nbsp), "\xc2\xa0x\xa0");  // only ASCII white space
  Text left(" a "), right(" a ");
  EXPECT_EQ(FeedUtil::trimLeft(left), "a ");
  EXPECT_EQ(FeedUtil::trimRight(right), " a");
  Text blank(" \t ");
  EXPECT_EQ(FeedUtil::trim(blank), "");

  // The same rules on UTF-16. The leading U+00A0 is not ASCII white space, so trimming stops there
  // and the space and tab behind it stay; at the end the space goes and U+2003 stays.
  FeedUtil::WideString w(u"\u00a0 \tAB\u00c9\u0100x\u2003 ");
  EXPECT_EQ(FeedUtil::toLowerWide(w), u"\u00a0 \tab\u00c9\u0100x\u2003 ");
  EXPECT_EQ(FeedUtil::trimWide(w), u"\u00a0 \tab\u00c9\u0100x\u2003");

  EXPECT_TRUE(FeedUtil::startsWith(Text("text/html"), "text/"));
  EXPECT_FALSE(FeedUtil::startsWith(Text("tex"), "text/"));
  EXPECT_TRUE(FeedUtil::startsWith(Text("x"), ""));
  EXPECT_TRUE(FeedUtil::endsWith(Text("a+xml"), "+xml"));
  EXPECT_FALSE(FeedUtil::endsWith(Text("xml"), "+xml"));

  // Relative is meant more loosely than in the URL standard: a mailto URL and an empty one give 1,
  // while a path with a leading slash gives 0. Of the URLs with a colon, those with a slash right
  // after it give 0.
  struct Url {
    const char* url;
    int relative;
  } urls[] = {{"a/b.html", 1}, {"/a", 0}, {"http://x", 0}, {"mailto:a@b", 1}, {"x:/y", 0}, {"", 1}, {"?q", 1}};
  for (const Url& u : urls) EXPECT_EQ(FeedUtil::isRelativeUrl(Text(u.url)), u.relative) << u.url;

  // Both helpers split at the last slash. Without one, both return the whole text; a URL that ends
  // in a slash has an empty file name.
  EXPECT_EQ(FeedParser::fileNameOf(Text("http://h/d/f.mp3")), "f.mp3");
  EXPECT_EQ(FeedParser::fileNameOf(Text("plain")), "plain");
  EXPECT_EQ(FeedParser::fileNameOf(Text("http://h/d/")), "");
  EXPECT_EQ(FeedParser::directoryOf(Text("http://h/d/f.mp3")), "http://h/d");
  EXPECT_EQ(FeedParser::directoryOf(Text("plain")), "plain");
}

}  // namespace
