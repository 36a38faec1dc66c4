// The feed filter stream between a stand-in connection stream and a
// recording engine listener: which responses it takes for feeds, the pages
// it makes of feeds in many character sets (checked against iconv), the
// headers it rewrites, what it delivers unchanged, and listeners that
// delete the chain while it replays.
#include <iconv.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FeedCharset.h"
#include "feed_fixtures.h"
#include "platform/FeedPage.h"
#include "platform/FeedParser.h"
#include "platform/NetworkRequest.h"
#include "platform/RSSFilterStream.h"
#include "text_sandbox.h"

namespace {

using namespace Aurel::Platform;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The filter's request and the reference parse in pageOf share this address, so a page that
// depends on it comes out the same on both sides of a comparison.
constexpr const char* kUrl = "http://feeds.example/news/feed.xml";

// The engine's side: every event as a line, the data joined.
class Recorder : public IStreamListener {
 public:
  // Like the other callbacks with a hook, this one records its line before running the hook, so an
  // event that deletes the chain still shows in the list. The recorder belongs to Chain, not to
  // the filter, and outlives such a deletion.
  void notifyStatus(int32_t status, const char* message) override {
    // A null message is spelled out, because appending a null pointer to a std::string is
    // undefined.
    events.push_back("status " + std::to_string(status) + " " + (message ? message : "(null)"));
    if (onStatus) onStatus();
  }
  void notifyEvent() override { events.push_back("event"); }
  void notifyHeader(const char* name, const char* value) override {
    events.push_back(std::string("header ") + name + ": " + value);
    if (onHeader) onHeader();
  }
  // Ordinary data leaves no line in events; only dataCalls and body show it. A null pointer does
  // leave a line with its length, so a null array passed on can be told from none at all. Every
  // call is counted, whatever it carries.
  void notifyData(const uint8_t* data, int32_t length) override {
    ++dataCalls;
    if (data && length > 0) body.append(reinterpret_cast<const char*>(data), size_t(length));
    if (!data) events.push_back("data null " + std::to_string(length));
    if (onData) onData();
  }
  void notifyDone() override {
    events.push_back("done");
    if (onDone) onDone();
  }
  Lines headers() const {
    Lines h;
    // The prefix test keeps header events only, and the seven characters of "header " are cut off:
    // "header Date: today" becomes "Date: today". Arrival order is kept, so tests can compare
    // positions as well as values.
    for (const std::string& e : events)
      if (e.rfind("header ", 0) == 0) h.push_back(e.substr(7));
    return h;
  }
  Lines events;
  std::string body;
  int dataCalls = 0;
  // The hooks are empty unless a test sets them, hence the check before each call. Each runs as
  // the last step of its callback.
  std::function<void()> onStatus, onHeader, onData, onDone;
};

// A feed filter round a connection stand-in whose events the test sends.
struct Chain {
  Chain() {
    inner = new FilterStream;
    filter = new RSSFilterStream(7);
    // The filter sits between the two ends: what a test sends to inner passes through the filter,
    // and what the filter lets out reaches engine. Both links are made before the first event is
    // sent.
    filter->setWrappedStream(inner);
    filter->setListener(&engine);
    NetworkRequest::create(&request);
    NetworkRequest::set(request, kUrl, "GET", 0, 1, 30.0);
    filter->setRequest(request);
  }
  // The body of a destructor runs before the members are destroyed, so engine still exists while
  // the filter goes. The request is destroyed after the filter that was given it. If deleteNow ran
  // earlier, filter is null and the delete does nothing.
  ~Chain() {
    delete filter;
    NetworkRequest::destroy(request);
  }
  // Deletes the chain from inside an event (the engine may).
  void deleteNow() {
    delete filter;
    // The null pointer is the sign that the chain is gone: headers, data and respond test it
    // before each further use of inner, which is treated as gone together with the filter.
    filter = nullptr;
  }
  // There is no check of filter here, so a caller must not send a status after deleteNow.
  void status(int32_t code = 200) { inner->notifyStatus(code, "OK"); }
  // The filter is tested again for each header, since the engine may have deleted it while
  // handling the one before.
  void headers(const Headers& h) {
    for (const auto& [name, value] : h)
      if (filter) inner->notifyHeader(name.c_str(), value.c_str());
  }
  // The body in three pieces (a zero byte may fall anywhere).
  void data(const std::string& body) {
    // Nine bytes go as 3, 3 and 3; ten go as 3, 3, 3 and 1. Below three bytes the division gives
    // 0, and the whole body goes in one piece, as otherwise the loop would never advance. An empty
    // body makes no call at all.
    const size_t third = body.size() / 3;
    for (size_t at = 0; at < body.size() && filter;) {
      const size_t n = std::min(body.size() - at, third ? third : body.size());
      inner->notifyData(reinterpret_cast<const uint8_t*>(body.data() + at), int32_t(n));
      at += n;
    }
  }
  // Sends a whole response in the order a connection would: status, headers, data, end. It stops
  // at the first step that finds the filter deleted.
  void respond(const Headers& h, const std::string& body, int32_t code = 200) {
    status(code);
    if (!filter) return;
    headers(h);
    data(body);
    if (filter) inner->notifyDone();
  }
  FilterStream* inner;
  RSSFilterStream* filter;
  Recorder engine;
  NetworkRequest* request = nullptr;
};

// The sandbox must be booted first, because installTables needs the directory that bootSandbox
// returns. Tests that build pages or convert text run inside this; those that only look at the
// choice made from headers, or at a large response passed on, do without it.
void withTables(const std::function<void()>& body) {
  texttest::inChild([&] {
    const std::string top = texttest::bootSandbox();
    texttest::installTables(top);
    body();
  });
}

// Gives the reference text for the character set tests without using FeedCharset, so that a
// mistake there cannot appear in both the expected and the actual page.
std::string iconvToUtf8(const std::string& in, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  EXPECT_NE(cd, iconv_t(-1)) << from;
  // Four output bytes per input byte leave room for characters that grow: the one byte 0x80 of
  // windows-1252 becomes three in UTF-8. A 100-byte input gets 416 bytes.
  std::string out(in.size() * 4 + 16, '\0');
  // iconv takes a non-const pointer to its input, which it advances but does not write through.
  char* src = const_cast<char*>(in.data());
  size_t left = in.size(), room = out.size();
  char* dst = out.data();
  EXPECT_NE(iconv(cd, &src, &left, &dst, &room), size_t(-1)) << from;
  iconv_close(cd);
  // iconv has lowered room by what it wrote, so the difference is the length of the result: 416
  // bytes with 300 left means 116 written.
  out.resize(out.size() - room);
  return out;
}

// The page the renderer makes of the UTF-8 text.
std::string pageOf(const std::string& utf8, int kind) {
  // The kind picks the parser just as the headers should have made the filter pick it. A value
  // that is neither Atom nor RSS 1.0 gets the RSS 2.0 parser.
  std::unique_ptr<FeedParser> p;
  if (kind == RSSFilterStream::kAtom) p = std::make_unique<AtomParser>();
  else if (kind == RSSFilterStream::kRss10) p = std::make_unique<RSS10Parser>();
  else p = std::make_unique<RSS20Parser>();
  // The text is named as UTF-8 because the caller has already converted it, even where its own
  // declaration still names the old encoding.
  EXPECT_EQ(p->parse(utf8.data(), int32_t(utf8.size()), kUrl, "UTF-8"), 1);
  // The marker text lets a caller notice that its reference failed, instead of comparing a
  // response with an empty page.
  if (!p->feed()) return "(no feed)";
  ndk::rt::String page;
  renderFeedPage(page, FeedPageParts(), *p->feed());
  return std::string(page.data(), page.size());
}

TEST(RSSFilterStream, WhatIsTakenForAFeed) {
  struct Case {
    const char* what;
    int32_t status;
    Headers headers;
    bool data;  // data arrives (and then the end)
    // In the rows, 1 stands for a response passed through, 2 for RSS 1.0, 3 for other RSS and 4
    // for Atom.
    int32_t state;
    // With 0 the headers are still being held: either a feed was recognised, or one of the two
    // deciding headers has not come yet. The redirect and the failed load show that such a status
    // lets headers through at once.
    size_t heldBeforeData;  // header lines the engine saw before the data
  } cases[] = {
      {"a redirect stays what it is", 301,
       {{"Content-Type", "application/rss+xml"}, {"x-zav-sniffed-mime-type", "application/rss+xml"}}, false, 1, 2},
      {"RSS with version 1.0", 200,
       {{"Content-Type", "application/rss+xml; version=1.0"}, {"x-zav-sniffed-mime-type", ""}}, false, 2, 0},
      {"RSS alone", 200, {{"Content-Type", "application/rss+xml"}, {"x-zav-sniffed-mime-type", ""}}, false, 3, 0},
      {"RSS with another version", 200,
       {{"Content-Type", "application/rss+xml;version=2.0"}, {"x-zav-sniffed-mime-type", ""}}, false, 3, 0},
      {"Atom in capitals with a charset", 200,
       {{"Content-Type", "APPLICATION/ATOM+XML ; charset=x"}, {"x-zav-sniffed-mime-type", ""}}, false, 4, 0},
      {"sniffed as HTML", 200,
       {{"x-zav-sniffed-mime-type", "text/html"}, {"Content-Type", "application/rss+xml"}}, false, 1, 2},
      {"sniffed as Atom whatever the Content-Type", 200,
       {{"Content-Type", "text/html"}, {"x-zav-sniffed-mime-type", "application/atom+xml"}}, false, 4, 0},
      {"sniffed as RSS, the version from the Content-Type", 200,
       {{"Content-Type", "text/xml; version=1.0"}, {"X-Sniffed-Mime-Type", "x"},
        {"x-zav-sniffed-mime-type", "Application/RSS+XML"}},
       false, 2, 0},
      {"data before both headers were seen decides", 200, {{"Content-Type", "application/rss+xml"}}, true, 3, 0},
      {"header names in any case", 200,
       {{"content-type", "application/atom+xml"}, {"X-ZAV-SNIFFED-MIME-TYPE", ""}}, false, 4, 0},
      {"HTML passes, its headers replayed in order at the data", 200,
       {{"Date", "today"}, {"Content-Type", "text/html"}}, true, 1, 0},
      {"a version without a feed type", 200,
       {{"Content-Type", "text/plain; version=1.0"}, {"x-zav-sniffed-mime-type", ""}}, false, 1, 2},
      {"a failed load", -1, {{"Content-Type", "application/rss+xml"}}, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain chain;
    chain.status(c.status);
    chain.headers(c.headers);
    // This is checked before any data is sent, because the first data forces a decision and would
    // release the headers of a response that is no feed.
    EXPECT_EQ(chain.engine.headers().size(), c.heldBeforeData);
    if (c.data) {
      // One byte is enough to force the decision. No end follows it, so a response taken for a
      // feed stays held and only its state is checked.
      chain.data("x");
      // Whatever was held reaches the engine in the order it came.
      if (c.state == 1) {
        // A response that passes must show its headers complete, unchanged and in their first
        // order, whether they went through at once or were held until the data.
        Lines want;
        for (const auto& [n, v] : c.headers) want.push_back(n + ": " + v);
        EXPECT_EQ(chain.engine.headers(), want);
        EXPECT_EQ(chain.engine.body, "x");
      }
    }
    EXPECT_EQ(chain.filter->state(), c.state);
    // The status is never held back: it is the first event in each row, even when the headers
    // after it wait.
    EXPECT_EQ(chain.engine.events.front(), "status " + std::to_string(c.status) + " OK");
  }
}

TEST(RSSFilterStream, FeedsInTheirCharacterSets) {
  struct Case {
    const char* fixture;
    // Only the iconv reference uses this name. The filter has to find the encoding from the
    // headers and the body.
    const char* iconvName;  // the fixture's encoding, for the reference
    Headers headers;
    // Serves twice: it picks the parser for the reference page, and it is the state the filter
    // must end in.
    int kind;
  } cases[] = {
      {"gbk-language.xml", "GBK", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"latin1-declared.xml", "ISO-8859-1", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"utf8-lowercase.xml", "UTF-8", {{"Content-Type", "application/rss+xml; charset=utf-8"}},
       RSSFilterStream::kRss20},
      {"utf8-lowercase.xml", "UTF-8", {{"Content-Type", "application/rss+xml; charset=\"UTF-8\"; x=y"}},
       RSSFilterStream::kRss20},
      {"cyrillic-1251.xml", "CP1251", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"thai-tis620.xml", "TIS-620", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"latin1-undeclared.xml", "ISO-8859-1", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"latin1-standalone.xml", "ISO-8859-1", {{"Content-Type", "application/atom+xml; charset=iso-8859-1"}},
       RSSFilterStream::kAtom},
      {"utf16-bom.xml", "UTF-16", {{"Content-Type", "application/rss+xml"}}, RSSFilterStream::kRss20},
      {"gbk-language.xml", "GBK", {{"Content-Type", "application/rss+xml; charset=gbk"}}, RSSFilterStream::kRss20},
      {"atom.xml", "UTF-8", {{"Content-Type", "application/atom+xml"}}, RSSFilterStream::kAtom},
      {"rss10.xml", "UTF-8", {{"Content-Type", "application/rss+xml; version=1.0"}}, RSSFilterStream::kRss10},
  };
  withTables([&] {
    for (const Case& c : cases) {
      // Some fixtures appear twice with different headers, so the trace needs the Content-Type as
      // well to tell the rows apart.
      SCOPED_TRACE(std::string(c.fixture) + " " + c.headers[0].second);
      const std::string body = feedtest::fixture(c.fixture);
      const std::string expected = pageOf(iconvToUtf8(body, c.iconvName), c.kind);
      // Stops here if the reference itself failed, since the comparisons below would then say
      // nothing about the filter.
      ASSERT_NE(expected, "(no feed)");
      Chain chain;
      Headers headers{{"Date", "Tue, 01 Jun 2010 09:00:00 GMT"}};
      headers.insert(headers.end(), c.headers.begin(), c.headers.end());
      // The length sent is that of the original feed. The page has another size, so the filter
      // must put its own number in the same place, between Content-Type and X-Cache.
      headers.push_back({"Content-Length", std::to_string(body.size())});
      headers.push_back({"X-Cache", "miss"});
      chain.respond(headers, body);
      EXPECT_EQ(chain.filter->state(), c.kind);
      EXPECT_EQ(chain.engine.body, expected);
      EXPECT_EQ(chain.engine.dataCalls, 1);
      // The connection sent no sniffed type, so the filter adds one at the end. The other lines
      // keep their places, and those unrelated to the content keep their values.
      EXPECT_EQ(chain.engine.headers(),
                (Lines{"Date: Tue, 01 Jun 2010 09:00:00 GMT", "Content-Type: text/html; charset=utf-8",
                       "Content-Length: " + std::to_string(expected.size()), "X-Cache: miss",
                       "x-zav-sniffed-mime-type: text/html"}));
      EXPECT_EQ(chain.engine.events.back(), "done");
    }
  });
}

// The peer may hand over a body it already decoded, keeping its
// Content-Encoding; a page goes without it. A body still compressed is no
// feed to the parser and reaches the engine byte for byte.
TEST(RSSFilterStream, ContentEncoding) {
  withTables([] {
    const std::string feed = feedtest::fixture("rss20.xml");
    Chain decoded;
    decoded.respond({{"Content-Type", "application/rss+xml"}, {"Content-Encoding", "gzip"},
                     {"x-zav-sniffed-mime-type", "application/rss+xml"}},
                    feed);
    const std::string page = pageOf(feed, RSSFilterStream::kRss20);
    EXPECT_EQ(decoded.engine.body, page);
    // Content-Encoding is gone and the sniffed type is replaced where it stood. This response had
    // no Content-Length, so here that is the line added at the end.
    EXPECT_EQ(decoded.engine.headers(),
              (Lines{"Content-Type: text/html; charset=utf-8", "x-zav-sniffed-mime-type: text/html",
                     "Content-Length: " + std::to_string(page.size())}));

    // The gzip form of a tiny feed (zero bytes inside).
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\xb3\x29\x2a\x2e\xb6\xb3\x49\xce\x48\xcc\xcb\x4b\xcd\xb1"
        "\xb3\x29\xc9\x2c\xc9\x49\xb5\xab\xca\x2c\x28\x48\x4d\xb1\xd1\x87\xf0\x6c\xf4\xe1\xd2\xfa\x20\xd5"
        "\x00\xb7\x59\x0f\x2c\x33\x00\x00\x00",
        57);
    Chain compressed;
    const Headers headers{{"Content-Type", "application/rss+xml"}, {"Content-Encoding", "gzip"},
                          {"Content-Length", "57"}, {"x-zav-sniffed-mime-type", "application/rss+xml"}};
    compressed.respond(headers, gz);
    EXPECT_EQ(compressed.engine.body, gz);
    // The 57 bytes were sent as three pieces of 19. They were held for the parser, and after its
    // refusal they go out joined, in a single call.
    EXPECT_EQ(compressed.engine.dataCalls, 1);
    EXPECT_EQ(compressed.engine.headers(), (Lines{"Content-Type: application/rss+xml", "Content-Encoding: gzip",
                                                  "Content-Length: 57",
                                                  "x-zav-sniffed-mime-type: application/rss+xml"}));
  });
}

TEST(RSSFilterStream, WhatCannotBeReadArrivesAsItCame) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"not well-formed", "<rss><channel><title>open"},
      {"a declaration never closed", "<?xml version=\"1.0\" <rss/>"},
      {"not the announced format", "<feed><title>atom, not rss</title></feed>"},
      {"an entity bomb", feedtest::fixture("bomb.xml")},
      {"bytes", std::string("\x00\x01\xfe\xff<rss>\x00", 9)},
      {"nothing", ""},
  };
  withTables([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Chain chain;
      // The 9 is deliberately unrelated to the length of most bodies: if it comes back unchanged,
      // the filter has not recomputed it for a response it could not turn into a page.
      const Headers headers{{"Content-Type", "application/rss+xml; charset=UTF-8"}, {"Content-Length", "9"},
                            {"Content-Encoding", "identity"}};
      chain.respond(headers, c.body);
      // The state records what the headers announced. It stays RSS even when the parser then
      // refuses the body.
      EXPECT_EQ(chain.filter->state(), RSSFilterStream::kRss20);
      EXPECT_EQ(chain.engine.body, c.body);
      EXPECT_EQ(chain.engine.dataCalls, c.body.empty() ? 0 : 1);
      EXPECT_EQ(chain.engine.headers(), (Lines{"Content-Type: application/rss+xml; charset=UTF-8",
                                               "Content-Length: 9", "Content-Encoding: identity"}));
      EXPECT_EQ(chain.engine.events.back(), "done");
    }
  });
}

TEST(RSSFilterStream, HostileFeedsBecomeHarmlessPages) {
  withTables([] {
    for (const char* fixture : {"hostile.xml", "entities.xml"}) {
      SCOPED_TRACE(fixture);
      Chain chain;
      chain.respond({{"Content-Type", "application/rss+xml"}}, feedtest::fixture(fixture));
      const std::string& page = chain.engine.body;
      // This check must come with the searches below: they look for text that should be absent,
      // and would also succeed on an empty body.
      EXPECT_EQ(page.rfind("<html>", 0), 0u);
      EXPECT_EQ(page.find("<script>"), std::string::npos);
      EXPECT_EQ(page.find("<iframe"), std::string::npos);
      EXPECT_EQ(page.find("onerror="), std::string::npos);
      EXPECT_EQ(page.find("href=\"javascript"), std::string::npos);
      // find compares bytes exactly, so this spelling, with its spaces and capitals, needs a
      // search of its own.
      EXPECT_EQ(page.find("href=\"  JaVaScRiPt"), std::string::npos);
      EXPECT_EQ(page.find("root:"), std::string::npos);  // /etc/passwd
    }
  });
}

TEST(RSSFilterStream, ALargeResponseIsPassedOnAfterAll) {
  Chain chain;
  chain.status();
  chain.headers({{"Content-Type", "application/rss+xml"}, {"x-zav-sniffed-mime-type", ""}});
  std::string chunk(64 << 10, 'a');
  size_t sent = 0;
  int calls = 0;
  for (int i = 0; i < 48; ++i) {  // 3 MB
    // Each chunk starts with its own letter, so that lost or reordered chunks can be noticed after
    // the replay.
    chunk[0] = char('A' + i % 26);
    chain.inner->notifyData(reinterpret_cast<const uint8_t*>(chunk.data()), int32_t(chunk.size()));
    sent += chunk.size();
    ++calls;
    // As long as the total is within the limit, the engine must not have seen any data. The 3 MB
    // sent in the end exceed the limit, which is what turns the state to pass-through.
    if (sent <= RSSFilterStream::kHoldLimit) {
      EXPECT_EQ(chain.engine.dataCalls, 0);
    }
  }
  chain.inner->notifyDone();
  EXPECT_EQ(chain.filter->state(), RSSFilterStream::kPassThrough);
  EXPECT_EQ(chain.engine.body.size(), sent);
  // The held chunks are replayed one by one, so the number of calls matches. This differs from a
  // body the parser refused, which arrives joined in one call.
  EXPECT_EQ(chain.engine.dataCalls, calls);
  // Shifting by 16 multiplies by the chunk size of 65536. Chunk 27 starts at byte 1769472 and must
  // hold "B", as 27 % 26 is 1.
  for (int i = 0; i < 48; ++i) EXPECT_EQ(chain.engine.body[size_t(i) << 16], char('A' + i % 26)) << i;
  EXPECT_EQ(chain.engine.events,
            (Lines{"status 200 OK", "header Content-Type: application/rss+xml", "header x-zav-sniffed-mime-type: ",
                   "done"}));
}

TEST(RSSFilterStream, EventsWithoutDataAndAfterTheEnd) {
  withTables([] {
    Chain held;
    held.status();
    held.headers({{"Content-Type", "application/rss+xml"}});
    held.inner->notifyData(nullptr, -1);  // the bridge's null array
    held.inner->notifyEvent();
    held.data(feedtest::fixture("rss20.xml"));
    held.inner->notifyDone();
    EXPECT_EQ(held.engine.dataCalls, 1);
    // The event comes straight after the status because it is not held, while the header sent
    // before it still waits for the page.
    EXPECT_EQ(held.engine.events[1], "event");
    // A second end is passed on, the page is not made again.
    held.inner->notifyDone();
    EXPECT_EQ(held.engine.dataCalls, 1);
    EXPECT_EQ(held.engine.events.back(), "done");

    Chain passing;
    passing.status();
    passing.headers({{"Content-Type", "text/plain"}, {"x-zav-sniffed-mime-type", ""}});
    // Once a response passes through, the null array is handed on with its length of -1. While a
    // feed was held, the same call left no trace at the engine.
    passing.inner->notifyData(nullptr, -1);
    EXPECT_EQ(passing.engine.events.back(), "data null -1");
  });
}

// The engine deletes the chain inside an event the filter passes on: the
// filter touches nothing of itself afterwards (AddressSanitizer watches).
TEST(RSSFilterStream, AListenerMayDeleteTheChainWhileItReplays) {
  struct Case {
    const char* what;
    // Says which event deletes the chain; headers are counted from 1 as the engine receives them,
    // not as the connection sent them.
    const char* at;  // "header N", "data", "status"
    Headers headers;
    bool large;
    Lines events;
  } cases[] = {
      {"in the first replayed header of a page", "header 1", {{"Content-Type", "application/rss+xml"}, {"A", "1"}},
       false, {"status 200 OK", "header Content-Type: text/html; charset=utf-8"}},
      {"in the page's data", "data", {{"Content-Type", "application/rss+xml"}}, false,
       {"status 200 OK", "header Content-Type: text/html; charset=utf-8", "header x-zav-sniffed-mime-type: text/html",
        "header Content-Length: N"}},
      {"in a header replayed when no feed is chosen", "header 1",
       {{"Content-Type", "text/html"}, {"x-zav-sniffed-mime-type", "text/html"}, {"B", "2"}}, false,
       {"status 200 OK", "header Content-Type: text/html"}},
      {"in the data of a large response", "data", {{"Content-Type", "application/rss+xml"}}, true,
       {"status 200 OK", "header Content-Type: application/rss+xml"}},
  };
  withTables([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      Chain chain;
      int headers = 0;
      const std::string at = c.at;
      chain.engine.onHeader = [&] {
        if (at == "header " + std::to_string(++headers)) chain.deleteNow();
      };
      chain.engine.onData = [&] {
        if (at == "data") chain.deleteNow();
      };
      chain.status();
      chain.headers(c.headers);
      if (c.large) {
        const std::string chunk(1 << 20, 'x');
        // Three pieces of 1 MB exceed the hold limit, so the replay, and with it the deletion,
        // happens inside one of these calls. The loop must then stop, as inner may no longer be
        // used.
        for (int i = 0; i < 3 && chain.filter; ++i)
          chain.inner->notifyData(reinterpret_cast<const uint8_t*>(chunk.data()), int32_t(chunk.size()));
      } else if (chain.filter) {
        chain.data(feedtest::fixture("rss20.xml"));
        if (chain.filter) chain.inner->notifyDone();
      }
      // Proves that the hook really ran; otherwise a row whose event never came could pass
      // unnoticed.
      EXPECT_EQ(chain.filter, nullptr);
      Lines events = chain.engine.events;
      // The page length depends on the fixture and the renderer, so the number is masked and only
      // the presence and place of the line are compared.
      for (std::string& e : events)
        if (e.rfind("header Content-Length: ", 0) == 0) e = "header Content-Length: N";
      // Each expected list ends with the last line recorded before or in the deleting event. In
      // the first row the header "A: 1" is missing, because nothing may be replayed after the
      // deletion.
      EXPECT_EQ(events, c.events);
    }
  });
}

TEST(FeedCharset, DetectionAndDeclarations) {
  struct Detect {
    std::string body;
    // The charset value as a response header would give it. The rows show the precedence: a byte
    // order mark beats it, and it beats the XML declaration, which in turn comes before the
    // language element.
    const char* header;
    const char* name;  // null: none
  } detects[] = {
      {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><rss/>", "", "KOI8-R"},
      {"<?xml version='1.0' encoding = 'x-sjis' ?>", "", "x-sjis"},
      {"<?xml version=\"1.0\" encoding=\"\"?><language>en</language>", "", "ISO-8859-1"},
      {"<?xml version=\"1.0\" encoding=\"gbk?>\"", "", nullptr},  // the name runs past "?>"
      {"<?xml version=\"1.0\" encoding \"x\"?>", "", nullptr},
      {"<?xml version=\"1.0\"?><rss encoding=\"x\"/>", "", nullptr},
      {"<rss><language> zh-cn </language></rss>", "", "GBK"},
      {"<rss><language>en-US</language></rss>", "", "ISO-8859-1"},
      {"<rss><language>en-us</language></rss>", "", nullptr},
      {"<rss><language>fr</language></rss>", "", nullptr},
      {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", " 'utf-8' ; q=1", "utf-8"},
      {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", "gbk", "UTF-8"},
      {"\xff\xfe<\0?\0", "gbk", "UTF-16LE"},
      {"\xfe\xff\0<", "", "UTF-16BE"},
  };
  for (const Detect& d : detects) {
    ndk::rt::String name;
    // The language rows depend on letter case: "en-US" gives ISO-8859-1, but "en-us" gives
    // nothing.
    const bool found = FeedCharset::detect(d.body.data(), d.body.size(), ndk::rt::String(d.header), &name);
    EXPECT_EQ(found, d.name != nullptr) << d.body;
    if (d.name) {
      EXPECT_EQ(std::string(name.c_str()), d.name) << d.body;
    }
  }
  withTables([] {
    struct Convert {
      std::string body;
      // Null or an unknown name is not refused: in both rows the byte 0x80 comes out as the euro
      // sign, as it does for windows-1252.
      const char* charset;
      const char* out;  // null: refused
      // Needed where strlen would stop too early. The declaration takes 38 bytes and "<a>", the
      // zero byte and "</a>" take 8, which makes 46; strlen would give 41.
      size_t outLength = 0;  // when it holds a zero byte
    } converts[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>", "ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xc3\xa9</a>"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><a/>", nullptr,
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>"},
        {"<?xml version='1.0'?><a/>", "ISO-8859-1", "<?xml version='1.0' encoding=\"UTF-8\"?><a/>"},
        {"<a>\x80</a>", "windows-1252", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe2\x82\xac</a>"},
        {"<a>\x80</a>", nullptr, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe2\x82\xac</a>"},
        {"<a>\x80</a>", "no-such-charset", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xe2\x82\xac</a>"},
        {" <?xml version=\"1.0\"?><a/>", "ISO-8859-1", " <?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {"<?xml version=\"1.0\" <a/>", "ISO-8859-1", nullptr},
        // UTF-8 that stops at a bad byte: the rest as ASCII with "?".
        {"<a>\xc3\xa9\xff\xc3\xa9z</a>", "UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xc3\xa9???z</a>"},
        {std::string("\xff\xfe<\0a\0/\0>\0", 10), "UTF-16LE", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        {std::string("\xfe\xff\0<\0a\0/\0>", 10), "UTF-16BE", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
        // A decoded zero byte stays one (the parser refuses it).
        {std::string("<a>\0</a>", 8), "ISO-8859-1", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\0</a>", 46},
    };
    for (const Convert& c : converts) {
      ndk::rt::String out;
      // The output must declare UTF-8 whatever the input said: an existing encoding is replaced, a
      // missing one is inserted after the version, and a text without a declaration gets a whole
      // one in front. A declaration that never closes makes the call return false.
      const bool ok = FeedCharset::toUtf8(c.body.data(), c.body.size(), c.charset, &out);
      EXPECT_EQ(ok, c.out != nullptr) << c.body;
      if (c.out) {
        EXPECT_EQ(std::string(out.data(), out.size()), std::string(c.out, c.outLength ? c.outLength : std::strlen(c.out)))
            << c.body;
      }
    }
  });
}

}  // namespace
