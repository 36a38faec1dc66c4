// The feed page: the template byte for byte on benign feeds, the defaults
// and the item lines, and hostile feed texts that must not become script.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeedHtml.h"
#include "feed_fixtures.h"
#include "feed_page_check.h"
#include "platform/FeedPage.h"

namespace {

using namespace Aurel::Platform;
using Text = ndk::rt::String;
using Feed = FeedParser::Feed;
using Item = FeedParser::Item;

// The expected pages are built as kHead + title + kBody + body + kEnd and compared whole, so a
// change to the page template must be matched in these three strings.
const std::string kHead =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />"
    "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable= no\"><title>";
// Closes the title and opens the body. The script element holds just a newline when the parts are
// left at their defaults, which scriptProblems accepts since it ignores spaces and newlines there.
const std::string kBody = "</title><style></style></head><body><script type=\"text/javascript\">\n</script>";
const std::string kEnd = "</body></html>\n";

// The output string starts out non-empty, so each whole-page comparison also fails if
// renderFeedPage appends to what it is given instead of replacing it.
std::string render(const Feed& feed) {
  Text page("left over");
  renderFeedPage(page, FeedPageParts(), feed);
  return std::string(page.data(), page.size());
}

// Passing the feed to the Item constructor is the one step that attaches the item: nothing here
// pushes it into the feed, yet it turns up on the page. The tests do not delete it either.
Item* addItem(Feed& f, const char* title = "", const char* link = "") {
  Item* i = new Item(&f);
  i->title = title;
  i->link = link;
  return i;
}

void addEnclosure(Item* i, const char* url, const char* type) {
  FeedParser::Enclosure e;
  e.url = url;
  e.type = type;
  i->enclosures.push_back(e);
}

// The two places for a title fall back differently. With a link and no title, the title element
// shows the link, while the heading keeps "Untitled Feed" and wraps it in the link. With neither,
// both show the default.
TEST(FeedPage, TitlesAndHeadingFallBackToTheDefaultsAndTheLink) {
  Feed bare;
  EXPECT_EQ(render(bare), kHead + "Untitled Feed" + kBody + "<h2>Untitled Feed</h2>" + kEnd);
  Feed linked;
  linked.link = "http://valley.example/";
  EXPECT_EQ(render(linked), kHead + "http://valley.example/" + kBody +
                                "<h2><a href=\"http://valley.example/\">Untitled Feed</a></h2>" + kEnd);
  Feed described;
  described.title = "Valley";
  described.description = "News";
  EXPECT_EQ(render(described), kHead + "Valley" + kBody + "<h2>Valley</h2><p>News</p>" + kEnd);
}

TEST(FeedPage, ItemBlocks) {
  Feed f;
  f.title = "T";
  f.author = "Feed Author";
  addItem(f);  // no title, no link: an empty href, the default title
  Item* own = addItem(f, "Own", "http://h/own");
  own->author = "Ann";
  own->categories = {"x", "y"};
  own->published = "Mon";
  own->content = "Body";
  // No author of its own, so the feed's stands in. The categories then start with a capital
  // "Under", though a "By" goes before them, unlike the item above.
  Item* inherited = addItem(f, "Inherited");
  inherited->categories = {"z"};
  // Three enclosures, but the expected block has one link, for the first one added: first.mp3 is
  // labelled as audio from its type and shown by the part after its last slash.
  Item* media = addItem(f, "Media");
  addEnclosure(media, "http://h/a/first.mp3", "audio/mpeg");
  addEnclosure(media, "http://h/second.png", "image/png");
  addEnclosure(media, "http://h/third.mp4", "video/mp4");
  Item* bare = addItem(f, "Bare");
  addEnclosure(bare, "file.bin", "application/octet-stream");
  const std::string open = "<div id=\"\" class=\"article\">\n<a href=\"";
  EXPECT_EQ(render(f),
            kHead + "T" + kBody + "<h2>T</h2>" +
                // the feed's author stands in; nothing else
                open + "\"><b>Untitled Entry</b></a>\n<br />By <b>Feed Author</b> <br /><br /><br /><br /></div>\n" +
                open + "http://h/own\"><b>Own</b></a>\n<br />By <b>Ann</b> under <b>x</b>, <b>y</b><br />Mon<br />Body"
                       "<br /><br /></div>\n" +
                open + "\"><b>Inherited</b></a>\n<br />By <b>Feed Author</b> Under <b>z</b><br /><br /><br />"
                       "<br /></div>\n" +
                open + "\"><b>Media</b></a>\n<br />By <b>Feed Author</b> <br /><br /><br /><br />"
                       "<a href=\"http://h/a/first.mp3\">Embedded Audio Source: first.mp3</a><br /><br /><br /></div>\n" +
                open + "\"><b>Bare</b></a>\n<br />By <b>Feed Author</b> <br /><br /><br /><br />"
                       "<a href=\"file.bin\">Embedded Unknown Content Source: file.bin</a><br /><br /><br /></div>\n" +
                kEnd);
  // Without any author there is no author line, and "Under" is capital.
  Feed g;
  addItem(g, "C")->categories = {"only"};
  EXPECT_EQ(render(g), kHead + "Untitled Feed" + kBody + "<h2>Untitled Feed</h2>" + open +
                           "\"><b>C</b></a>\n<br />Under <b>only</b><br /><br /><br /><br /></div>\n" + kEnd);
}

// The parts go in unescaped, so text from a feed must not be put there. The expected fragment runs
// from the style element into the script element, which fixes their order as well.
TEST(FeedPage, TheStyleAndScriptPartsAreInsertedAsTheyAre) {
  Feed f;
  FeedPageParts parts;
  parts.styleSheet = "b{color:red}";
  parts.script = "var x = 1;";
  Text page;
  renderFeedPage(page, parts, f);
  EXPECT_NE(std::string(page.c_str()).find("<style>b{color:red}</style></head><body><script type=\"text/javascript\">"
                                           "\nvar x = 1;</script>"),
            std::string::npos);
}

// A benign feed comes out as the template with its texts as they were.
TEST(FeedPage, Rss20FixturePage) {
  const std::string doc = feedtest::fixture("rss20.xml");
  RSS20Parser parser;
  // ASSERT and not EXPECT: without a successful parse there is no feed, and the lines below
  // dereference feed().
  ASSERT_EQ(parser.parse(doc.data(), int32_t(doc.size()), "http://orchard.example/rss", "UTF-8"), 1);
  const std::string open = "<div id=\"\" class=\"article\">\n<a href=\"";
  // The fixture's first item has a second enclosure, a jpg, which does not reach the page. The
  // description keeps its b element, because descriptions and contents are sanitised as markup,
  // while titles, authors and dates are escaped as text.
  EXPECT_EQ(render(*parser.feed()),
            kHead + "Orchard Radio" + kBody +
                "<h2><a href=\"http://orchard.example/\">Orchard Radio</a></h2>"
                "<p>Songs and <b>stories</b> from the orchard</p>" +
                open + "http://orchard.example/blossom\"><b>Apple blossom</b></a>\n<br />"
                       "By <b>editor@orchard.example (Ada)</b> under <b>spring</b>, <b>trees</b><br />"
                       "Mon, 31 May 2010 10:00:00 GMT<br /><p>Pink and white.</p><br />"
                       "<br /><a href=\"http://orchard.example/blossom.ogg\">Embedded Audio Source: blossom.ogg</a>"
                       "<br /><br /><br /></div>\n" +
                open + "\"><b>Harvest</b></a>\n<br />By <b>harvest@orchard.example</b> <br /><br /><br />"
                       "<br /><a href=\"harvest-notes\">Embedded Unknown Content Source: harvest-notes</a>"
                       "<br /><br /><br /></div>\n" +
                open + "\"><b>Untitled Entry</b></a>\n<br />By <b>Only Creator</b> <br /><br />No title here<br />"
                       "<br /><a href=\"http://orchard.example/x.bin\">Embedded Unknown Content Source: x.bin</a>"
                       "<br /><br /><br /></div>\n" +
                kEnd);
  EXPECT_TRUE(feedtest::scriptProblems(render(*parser.feed())).empty());
}

// Each page is looked at twice: for an exact piece that shows what became of the text, and with
// scriptProblems for anything active elsewhere. Text fields must be escaped, links with refused
// schemes emptied, and markup fields stripped of active elements and attributes.
TEST(FeedPage, HostileFieldsStayText) {
  struct Case {
    const char* what;
    void (*fill)(Feed&);
    std::string expected;  // a piece of the page
  } cases[] = {
      {"script in the title", [](Feed& f) { f.title = "<script>alert(1)</script>"; },
       "<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>"},
      {"a title that closes the title element", [](Feed& f) { f.title = "</title><script>alert(1)</script>"; },
       "<h2>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</h2>"},
      {"'<' and '&' in a title", [](Feed& f) { f.title = "a < b & c"; }, "<title>a &lt; b &amp; c</title>"},
      {"a javascript link is emptied, its text escaped in the title",
       [](Feed& f) { f.link = "javascript:alert('x')"; },
       "<title>javascript:alert('x')</title>"},
      {"the heading's javascript link", [](Feed& f) { f.link = "javascript:alert(1)"; },
       "<h2><a href=\"\">Untitled Feed</a></h2>"},
      {"quotes in a link", [](Feed& f) { f.link = "http://x/\"><script>alert(1)</script>"; },
       "<a href=\"http://x/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">"},
      {"a disguised item link", [](Feed& f) { addItem(f, "t", " \x01 JaVa\tScRiPt:alert(1)"); },
       "<a href=\"\"><b>t</b>"},
      {"vbscript and data links", [](Feed& f) {
         // The expected piece covers the first of the two items; the data link is covered by the
         // checker, which goes through the attributes of the whole page.
         addItem(f, "v", "vbscript:msgbox(1)");
         addItem(f, "d", "data:text/html,<script>alert(1)</script>");
       },
       "<a href=\"\"><b>v</b></a>"},
      {"links a reader follows are kept", [](Feed& f) {
         addItem(f, "m", "mailto:a@b.example?subject=x&body=y");
         addItem(f, "r", "../up?x=1");
       },
       "<a href=\"mailto:a@b.example?subject=x&amp;body=y\"><b>m</b></a>"},
      {"markup in authors, categories and dates", [](Feed& f) {
         // A double quote stays as it is in text such as a category, while the case of quotes in a
         // link needs it turned into an entity, since there it would end the attribute.
         Item* i = addItem(f, "x");
         i->author = "<b onmouseover=alert(1)>me</b>";
         i->categories = {"\"><script>alert(1)</script>"};
         i->published = "<img src=x onerror=alert(1)>";
       },
       "By <b>&lt;b onmouseover=alert(1)&gt;me&lt;/b&gt;</b> under <b>\"&gt;&lt;script&gt;alert(1)&lt;/script&gt;</b>"
       "<br />&lt;img src=x onerror=alert(1)&gt;<br />"},
      {"an enclosure with a script URL", [](Feed& f) {
         // The link text is cut from the URL separately from the href. The href is emptied, but
         // the part after the last slash is still shown, so its angle brackets have to be escaped.
         addEnclosure(addItem(f, "e"), "javascript:alert(1)//x<b>.mp3", "audio/mpeg");
       },
       "<a href=\"\">Embedded Audio Source: x&lt;b&gt;.mp3</a>"},
      {"onerror in content", [](Feed& f) { addItem(f)->content = "<img src=x onerror=alert(1)>"; },
       "<br /><img src=\"x\" /><br />"},
      {"an iframe in content", [](Feed& f) { addItem(f)->content = "<iframe src=\"http://e\">in</iframe>after"; },
       "<br />after<br />"},
      {"a script link and handler in content",
       [](Feed& f) { addItem(f)->content = "<a href=\"javascript:alert(1)\" onclick=\"x\" title=\"t\">go</a>"; },
       "<br /><a href=\"\" title=\"t\">go</a><br />"},
      {"style, plug-ins and forms in a description", [](Feed& f) {
         // The style, object and form elements go together with their contents, so the o and f are
         // gone, but the paragraph with a style attribute loses just the attribute. The outer
         // paragraph in the expected text is the page's own.
         f.description = "<style>p{}</style><object data=x>o</object><embed src=x><form action=x><input "
                         "name=q>f</form><p style=\"background:url(javascript:x)\">kept</p>";
       },
       "<p><p>kept</p></p>"},
      {"the elements libxml2 does not close themselves", [](Feed& f) {
         // These elements have no contents, so dropping one must not swallow what follows it. A
         // letter stands after each, and abcdefg shows that none was lost.
         f.description = "a<embed src=x>b<input>c<param name=p>d<source src=s>e<link rel=x>f<meta "
                         "http-equiv=refresh content=\"0;url=javascript:x\">g";
       },
       "<p>abcdefg</p>"},
      {"a base in content", [](Feed& f) { addItem(f)->content = "<base href='javascript:alert(1)' /><p>x</p>"; },
       "<br /><base href=\"\" /><p>x</p><br />"},
      {"content that closes the page", [](Feed& f) {
         addItem(f)->content = "a</div></body></html><script>alert(1)</script><div onload=x>b";
       },
       "<br />a<div>b</div><br />"},
      {"a split script tag and a comment", [](Feed& f) {
         // The expected piece fixes only the tail, that z survives. Whatever the broken tag before
         // it turns into is left to the checker to judge.
         addItem(f)->content = "<scr<script>ipt>alert(1)</script><!--<script>alert(2)</script>-->z";
       },
       "z<br />"},
      {"svg and math", [](Feed& f) {
         addItem(f)->content = "<svg onload=alert(1)><script>alert(2)</script></svg><math><mi "
                               "xlink:href=\"javascript:alert(3)\">m</mi></math>ok";
       },
       "<br />ok<br />"},
      {"entities that spell markup stay text", [](Feed& f) { addItem(f)->content = "&lt;script&gt;alert(1)&lt;/script&gt;"; },
       "<br />&lt;script&gt;alert(1)&lt;/script&gt;<br />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Feed f;
    c.fill(f);
    const std::string page = render(f);
    EXPECT_NE(page.find(c.expected), std::string::npos) << page;
    EXPECT_EQ(feedtest::scriptProblems(page), std::vector<std::string>()) << page;
  }
}

// An input without a '<' comes back byte for byte here, even with a bare '&' or a numeric
// reference. One with a '<' may be rewritten: the non-breaking space entity becomes the bytes C2
// A0, and unquoted attributes gain quotes.
TEST(FeedPage, SanitiserKeepsTextMarkupListsTablesLinksAndImages) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain & simple, no markup", "plain & simple, no markup"},
      {"a &amp; b &#x41;", "a &amp; b &#x41;"},
      {"Hello <b>x</b> tail", "Hello <b>x</b> tail"},
      {"<p>One</p><p>Two <i>2</i> <em>e</em> <strong>s</strong></p>", "<p>One</p><p>Two <i>2</i> <em>e</em> <strong>s</strong></p>"},
      {"line<br>break<br/>again", "line<br />break<br />again"},
      {"<ul><li>1</li><li>2</li></ul><ol start=\"3\"><li>3</li></ol>",
       "<ul><li>1</li><li>2</li></ul><ol start=\"3\"><li>3</li></ol>"},
      {"<table border=1><tr><td colspan=2>c</td></tr></table>",
       "<table border=\"1\"><tr><td colspan=\"2\">c</td></tr></table>"},
      {"<a href=\"http://x/?a=1&amp;b=2\" target=_blank rel=x>l</a>", "<a href=\"http://x/?a=1&amp;b=2\">l</a>"},
      {"<img src=\"https://x/i.png\" alt=\"A &quot;q&quot;\" width=10>", "<img src=\"https://x/i.png\" alt=\"A &quot;q&quot;\" width=\"10\" />"},
      {"<blockquote cite=\"javascript:x\">q</blockquote>", "<blockquote cite=\"\">q</blockquote>"},
      {"<span class=c id=i>unknown attributes go</span>", "<span>unknown attributes go</span>"},
      {"<custom-tag>content stays</custom-tag><center>c</center>", "content stays<center>c</center>"},
      {"\xc3\xa9t\xc3\xa9 <b>\xe2\x80\x94</b> &nbsp;", "\xc3\xa9t\xc3\xa9 <b>\xe2\x80\x94</b> \xc2\xa0"},
      {"<p>unclosed <b>bold", "<p>unclosed <b>bold</b></p>"},
      {"x < y and y > z", "x &lt; y and y &gt; z"},
  };
  // One sanitiser serves the whole table, so state left over from one input, such as the unclosed
  // bold near the end, would show in the next result.
  FeedHtml::Sanitizer sanitizer;
  for (const Case& c : cases) {
    Text out("[");
    sanitizer.append(out, Text(c.in));
    EXPECT_EQ(std::string(out.c_str()), std::string("[") + c.out) << c.in;
  }
}

// Markup of the plainest form is written without the HTML parser: what is
// taken so must come out as the parser's events make it, and anything else
// is left to the parser with nothing written.
TEST(FeedPage, ThePlainFormWritesWhatTheParserWould) {
  // A false here means that the text is left to the parser, not that it is kept off the page.
  // Eight nested i elements are taken and nine are not. The javascript image source with an
  // onerror handler is taken, so the plain form has to filter URLs and attributes by itself.
  const struct {
    const char* in;
    bool plain;
  } cases[] = {
      {"<p>The <b>river</b> rose.</p><p>Read <a href=\"http://x/1.html#m\">more</a>.</p>", true},
      {"<p>A <img src=\"http://x/i.jpg\" alt=\"a > b\" width=\"120\"> and <br/> <img src='q'/></p>", false},
      {"<img src=\"javascript:alert(1)\" onerror=\"alert(2)\" title=\"t\"/><br>x", true},
      {"\xc3\xa9t\xc3\xa9 <i>\xe2\x80\x94 \xf0\x9f\x8d\x8e</i>\n\t", true},
      {"<span title=\"a\" title=\"b\">x</span>", false},   // a repeated attribute
      {"<b><p>x</p></b>", false},                          // p inside another element
      {"<a href=\"a\"><a href=\"b\">x</a></a>", false},    // a link in a link
      {"<p>unclosed", false},
      {"x</b>", false},
      {"<b>x</i></b>", false},
      {"a &amp; b <b>c</b>", false},
      {"<img src=x>", false},
      {"<B>x</B>", false},
      {"<div>x</div>", false},
      {"<script>x</script>", false},
      {"<!-- c --><b>x</b>", false},
      {"<b>x\ry</b>", false},
      {"<b>\xff</b>", false},
      {"<b>\xef\xbf\xbe</b>", false},
      {"<b>1 < 2</b>", false},
      {"<p/>", false},
      {"<i><i><i><i><i><i><i><i><i>deep</i></i></i></i></i></i></i></i></i>", false},
      {"<i><i><i><i><i><i><i><i>deep</i></i></i></i></i></i></i></i>", true},
      {"<a href=\"x\" 1a=\"y\">z</a>", false},
  };
  FeedHtml::Sanitizer sanitizer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Text plain("["), parsed("[");
    EXPECT_EQ(FeedHtml::Sanitizer::appendPlainForm(plain, Text(c.in)), c.plain);
    sanitizer.appendParsed(parsed, Text(c.in));
    if (c.plain) EXPECT_EQ(std::string(plain.c_str()), std::string(parsed.c_str()));
    else EXPECT_EQ(std::string(plain.c_str()), "[");
  }

  // Random markup of feed-like pieces, mostly nested as written, now and
  // then with a piece that is not: every text the plain form takes comes
  // out as the parser's.
  const char* texts[] = {"text ", " ", "\n", "\t", "a > b", "\"quoted\" 'single'", "\xc3\xa9", "\xe2\x80\x94"};
  // opens and closes are parallel: entry e of one is closed by entry e of the other, which is why
  // the closing a tag appears twice. Add to both, or the nesting breaks.
  const char* opens[] = {"<b>", "<i>", "<a href=\"http://x/?a=1\">", "<a href=\"javascript:x\" title=\"t\">",
                         "<span dir=\"rtl\" class=\"c\">", "<strong>", "<sub>", "<em lang=\"fi\" onclick=\"x\">",
                         "<code>", "<u>"};
  const char* closes[] = {"</b>", "</i>", "</a>", "</a>", "</span>", "</strong>", "</sub>", "</em>", "</code>", "</u>"};
  const char* voids[] = {"<img src=\"i.png\" alt=\"\">", "<img src=\"i.png\"/>", "<br>", "<br/>",
                         "<img src=\"x\" onerror=\"y\">", "<img\nsrc=\"data:x\" width=\"1\" >"};
  // Pieces that can unbalance the markup or fall outside the plain form, so that refusals are
  // mixed in with the texts it takes.
  const char* odd[] = {"</br>", "<div>", "</div>", "&amp;", "<", "<!-- -->", "<script>", "</p>", "<p>", "</b>"};
  uint32_t x = 12345;
  const auto next = [&](uint32_t n) {
    // The product wraps modulo 2 to the 32, which is well defined for unsigned values. The result
    // comes from the upper 16 bits because the low bits of such a generator repeat after short
    // periods.
    x = x * 1103515245u + 12345u;
    return (x >> 16) % n;
  };
  std::function<void(std::string&, int)> markup = [&](std::string& in, int depth) {
    const uint32_t count = 1 + next(4);
    for (uint32_t k = 0; k < count; ++k) {
      // Below depth 3 just 5 values are drawn, which leaves text and void elements and so ends the
      // recursion at depth 4. Of the 20 values, 0 to 3 add text, 4 a void element, 5 to 14 an
      // inline element, 15 to 17 a paragraph at depth 0 and nothing elsewhere, 18 nothing, and 19
      // an odd piece one time in four.
      const uint32_t r = next(depth > 3 ? 5 : 20);
      if (r < 4) {
        in += texts[next(sizeof texts / sizeof texts[0])];
      } else if (r == 4) {
        in += voids[next(sizeof voids / sizeof voids[0])];
      } else if (r < 15) {
        const uint32_t e = next(sizeof opens / sizeof opens[0]);
        in += opens[e];
        markup(in, depth + 1);
        in += closes[e];
      } else if (r < 18 && depth == 0) {
        in += "<p>";
        markup(in, depth + 1);
        in += "</p>";
      } else if (r == 19 && next(4) == 0) {
        in += odd[next(sizeof odd / sizeof odd[0])];
      }
    }
  };
  int taken = 0;
  for (int n = 0; n < 5000; ++n) {
    std::string in;
    markup(in, 0);
    Text plain, parsed;
    if (!FeedHtml::Sanitizer::appendPlainForm(plain, Text(in.c_str()))) {
      EXPECT_TRUE(plain.empty()) << in;
      continue;
    }
    ++taken;
    sanitizer.appendParsed(parsed, Text(in.c_str()));
    ASSERT_EQ(std::string(plain.c_str()), std::string(parsed.c_str())) << in;
  }
  EXPECT_GT(taken, 1000);  // the comparison saw the plain form at work
}

TEST(FeedPage, UrlSchemes) {
  // http, https and mailto are accepted, and other schemes are refused even if they run no script,
  // as ftp shows. Case, ASCII spaces and control characters do not count, so a tab inside http is
  // accepted and one inside javascript refused. A scheme cannot start with a digit, so 1abc:x
  // passes as relative, as does javascript after the bytes C2 A0.
  struct Case {
    const char* url;
    bool safe;
  } cases[] = {
      {"http://x", true},        {"HTTPS://x", true},     {"mailto:a@b", true},       {"relative/path", true},
      {"/root", true},           {"//host/x", true},      {"?q=1", true},             {"#frag", true},
      {"", true},                {"a b:c", false},      {"J a VaScRiPt:x", false},         {"1abc:x", true},           {"javascript:x", false},
      {" javascript:x", false},  {"\x01javascript:x", false}, {"java\nscript:x", false}, {"jav\tascript:x", false},
      {"JAVASCRIPT:x", false},   {"vbscript:x", false},   {"data:text/html,x", false}, {"file:///etc", false},
      {"ftp://x", false},        {"ht\ttp://x", true},     {"longlongscheme:x", false}, {"\xc2\xa0javascript:x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedHtml::isSafeUrl(c.url, std::strlen(c.url)), c.safe) << c.url;
}

// Markup nested far deeper than any page needs comes back whole, its
// elements closed, without a stack that grows with it.
TEST(FeedPage, DeepMarkup) {
  for (int depth : {200, 20000}) {
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<i>" + std::to_string(i);
    deep += "<script>alert(1)</script>x";
    FeedHtml::Sanitizer sanitizer;
    Text out;
    sanitizer.append(out, Text(deep.c_str()));
    const std::string page(out.c_str());
    EXPECT_NE(page.find("<i>199"), std::string::npos) << depth;
    EXPECT_NE(page.find("x</i></i>"), std::string::npos) << depth;
    // Nothing but closing tags may follow the last x, four bytes for each open element: 800 bytes
    // at depth 200 and 80000 at depth 20000. The input closes none of them, so they are the
    // sanitiser's own.
    EXPECT_EQ(page.size() - page.rfind('x') - 1, size_t(depth) * 4);
    EXPECT_EQ(feedtest::scriptProblems(page), std::vector<std::string>());
  }
}

}  // namespace
