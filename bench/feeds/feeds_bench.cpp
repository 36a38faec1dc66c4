// News feeds beside libxml2, in one run:
//   Page/platform      the RSS 2.0 parser and the feed page (escaping, URL
//                      checks, the sanitiser over each item's markup) on a
//                      1 MB feed of 1000 items;
//   Parse/platform     the parser alone;
//   Parse/reference    libxml2's xmlReadMemory and xmlFreeDoc of the same
//                      bytes with the same options.
// After the run a table (bench/support) gives platform / reference time.
#include <libxml/parser.h>

#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/FeedPage.h"
#include "platform/FeedParser.h"
#include "ratio.h"

namespace {

using namespace Aurel::Platform;

// About 1 MB: a channel of 1000 items, each with a title, a link, an
// author, categories, a date, an enclosure and a description of escaped
// markup (paragraphs, emphasis, a link, an image), as feeds carry it.
const std::string& feed() {
  static const std::string text = [] {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Bench Radio</title>\n"
        "<link>http://bench.example/</link>\n<description>Every story &amp; song</description>\n"
        "<language>en-US</language>\n";
    char item[2048];
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(item, sizeof item,
                    "<item>\n<title>Story %d: the orchard &amp; the river</title>\n"
                    "<link>http://bench.example/stories/%d.html</link>\n"
                    "<dc:creator>Writer %d</dc:creator>\n<category>news</category><category>region %d</category>\n"
                    "<pubDate>Tue, 01 Jun 2010 09:%02d:00 GMT</pubDate>\n"
                    "<enclosure url=\"http://bench.example/audio/%d.mp3\" length=\"%d\" type=\"audio/mpeg\"/>\n"
                    "<description>&lt;p&gt;The &lt;b&gt;river&lt;/b&gt; rose by %d centimetres overnight, and the "
                    "orchard below the old mill stood in water until the morning. &lt;i&gt;Nobody was "
                    "hurt.&lt;/i&gt;&lt;/p&gt;&lt;p&gt;Read more at &lt;a "
                    "href=\"http://bench.example/stories/%d.html#more\"&gt;the story&lt;/a&gt; or look at "
                    "&lt;img src=\"http://bench.example/img/%d.jpg\" alt=\"the mill\" width=\"120\"&gt; the "
                    "pictures. The council meets on Thursday to talk about the banks of the river, the "
                    "bridges and the paths along them; everyone may come and speak.&lt;/p&gt;</description>\n"
                    "</item>\n",
                    i, i, i % 17, i % 9, i % 60, i, 1000 + i, i % 40, i, i);
      s += item;
    }
    s += "</channel>\n</rss>\n";
    return s;
  }();
  return text;
}

void Page_platform(benchmark::State& state) {
  const std::string& doc = feed();
  for (auto _ : state) {
    RSS20Parser parser;
    parser.parse(doc.data(), int32_t(doc.size()), "http://bench.example/rss", "UTF-8");
    ndk::rt::String page;
    renderFeedPage(page, FeedPageParts(), *parser.feed());
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void Parse_platform(benchmark::State& state) {
  const std::string& doc = feed();
  for (auto _ : state) {
    RSS20Parser parser;
    benchmark::DoNotOptimize(parser.parse(doc.data(), int32_t(doc.size()), "http://bench.example/rss", "UTF-8"));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void Parse_reference(benchmark::State& state) {
  const std::string& doc = feed();
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), "http://bench.example/rss", "UTF-8",
                                XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    benchmark::DoNotOptimize(d);
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

}  // namespace

BENCHMARK(Page_platform)->Name("Page/platform")->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_platform)->Name("Parse/platform")->Unit(benchmark::kMillisecond);
BENCHMARK(Parse_reference)->Name("Parse/reference")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::AddCustomContext("feed bytes", std::to_string(feed().size()));
  ndk_bench::Table table("feeds");
  table.row("1 MB RSS 2.0: parse and page", "Page/platform", "Parse/reference", 2.0)
      .row("1 MB RSS 2.0: parse", "Parse/platform", "Parse/reference", 1.3);
  return ndk_bench::runBenchmarks(&argc, argv, table);
}
