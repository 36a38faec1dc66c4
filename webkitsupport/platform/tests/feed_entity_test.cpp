// Feeds that try to make the parser read files or the network through
// entities and document types, or to grow without bound: nothing is
// loaded, no connection is made, the secret never reaches the page, and
// an entity bomb gives no feed with a small peak of libxml2's memory.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/FeedPage.h"
#include "platform/FeedParser.h"

namespace {

using namespace Aurel::Platform;

constexpr const char* kSecret = "SECRET-7f3a9c-TOKEN";

// A file holding the secret, removed at the end of the test.
class SecretFile {
 public:
  SecretFile() {
    char tmpl[] = "/tmp/ndk-feed-secret-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    path_ = tmpl;
    EXPECT_EQ(::write(fd, kSecret, std::strlen(kSecret)), ssize_t(std::strlen(kSecret)));
    ::close(fd);
  }
  ~SecretFile() { ::unlink(path_.c_str()); }
  std::string url() const { return "file://" + path_; }

 private:
  std::string path_;
};

// A listener on a loopback port that counts the connections made to it and
// closes each at once (a parser that did connect gets an empty answer
// instead of waiting for one).
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    server_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        ::close(c);
        ++connections_;
      }
    });
  }
  ~LoopbackListener() {
    stop_ = true;
    server_.join();
    ::close(fd_);
  }
  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Connections made so far, those the kernel completed but nobody
  // accepted yet included.
  int connections() {
    stop_ = true;
    server_.join();
    int count = connections_;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
      ++count;
    }
    server_ = std::thread([] {});
    return count;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread server_;
};

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// Documents that name the secret file as FILE and the listener as NET.
const char* const kHostile[] = {
    // a general entity of the file
    "<!DOCTYPE rss [<!ENTITY x SYSTEM \"FILE\">]>"
    "<rss><channel><title>a&x;b</title><description>&x;</description><item><title>&x;</title></item>"
    "</channel></rss>",
    // an external parameter entity, read into the internal subset
    "<!DOCTYPE rss [<!ENTITY % p SYSTEM \"FILE\"> %p;]><rss><channel><title>t</title></channel></rss>",
    // the classic out-of-band pair: a parameter entity of the file and a
    // document type from the network that would send it away
    "<!DOCTYPE rss [<!ENTITY % file SYSTEM \"FILE\"><!ENTITY % dtd SYSTEM \"NET/evil.dtd\"> %dtd;]>"
    "<rss><channel><title>t</title></channel></rss>",
    // an external document type
    "<!DOCTYPE rss SYSTEM \"NET/rss.dtd\"><rss><channel><title>&secret;</title></channel></rss>",
    "<!DOCTYPE rss PUBLIC \"-//x//y\" \"NET/public.dtd\"><rss><channel><title>t</title></channel></rss>",
    // an entity of the network in an attribute of an enclosure
    "<!DOCTYPE rss [<!ENTITY n SYSTEM \"NET/n.ent\">]>"
    "<rss><channel><item><enclosure url=\"&n;\" type=\"audio/x\"/></item></channel></rss>",
    // XInclude is not processed
    "<rss xmlns:xi=\"http://www.w3.org/2001/XInclude\"><channel><title><xi:include href=\"FILE\" parse=\"text\"/>"
    "</title></channel></rss>",
    // Atom and RSS 1.0 the same way
    "<!DOCTYPE feed [<!ENTITY x SYSTEM \"FILE\">]><feed><title>&x;</title><entry><content "
    "type=\"html\">&x;</content></entry></feed>",
    "<!DOCTYPE RDF [<!ENTITY x SYSTEM \"NET/x\">]><RDF><channel><title>&x;</title></channel></RDF>",
};

// Each document through the parser that reads it; the page (when there is
// a feed) never holds the secret.
void parseEverything(const SecretFile& secret, const LoopbackListener& net) {
  for (const char* h : kHostile) {
    const std::string doc = replaceAll(replaceAll(h, "FILE", secret.url()), "NET", net.url(""));
    SCOPED_TRACE(doc);
    AtomParser atom;
    RSS10Parser rss10;
    RSS20Parser rss20;
    for (FeedParser* p : {static_cast<FeedParser*>(&atom), static_cast<FeedParser*>(&rss10),
                          static_cast<FeedParser*>(&rss20)}) {
      if (p->parse(doc.data(), int32_t(doc.size()), "http://feeds.example/f.xml", "UTF-8") != 1) continue;
      ndk::rt::String page;
      renderFeedPage(page, FeedPageParts(), *p->feed());
      EXPECT_EQ(std::string(page.c_str()).find(kSecret), std::string::npos);
      EXPECT_EQ(std::string(page.c_str()).find("127.0.0.1"), std::string::npos);
    }
  }
}

TEST(FeedEntities, NothingIsLoadedThroughTheDefaultLoader) {
  SecretFile secret;
  LoopbackListener net;
  parseEverything(secret, net);
  EXPECT_EQ(net.connections(), 0);
}

int g_loads = 0;
xmlParserInputPtr countingLoader(const char* url, const char*, xmlParserCtxtPtr) {
  ++g_loads;
  ADD_FAILURE() << "libxml2 asked to load " << (url ? url : "(null)");
  return nullptr;
}

TEST(FeedEntities, TheEntityLoaderIsNeverAsked) {
  SecretFile secret;
  LoopbackListener net;
  const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(countingLoader);
  g_loads = 0;
  parseEverything(secret, net);
  xmlSetExternalEntityLoader(previous);
  EXPECT_EQ(g_loads, 0);
  EXPECT_EQ(net.connections(), 0);
}

// libxml2's memory, counted (blocks from before the count are freed
// through the same C library functions).
long g_current = 0, g_peak = 0;
void countedFree(void* p) {
  if (p) g_current -= long(malloc_usable_size(p));
  std::free(p);
}
void* countedMalloc(size_t n) {
  void* p = std::malloc(n);
  if (p) g_current += long(malloc_usable_size(p));
  if (g_current > g_peak) g_peak = g_current;
  return p;
}
void* countedRealloc(void* old, size_t n) {
  const long before = old ? long(malloc_usable_size(old)) : 0;
  void* p = std::realloc(old, n);
  if (p) g_current += long(malloc_usable_size(p)) - before;
  if (g_current > g_peak) g_peak = g_current;
  return p;
}
char* countedStrdup(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(countedMalloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

TEST(FeedEntities, AnEntityBombGivesNoFeedAndStaysSmall) {
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&l" + std::to_string(i - 1) + ";";
    bomb += "\">";
  }
  bomb += "]><rss><channel><title>&l9;</title><item><title>&l9;</title></item></channel></rss>";
  // The quadratic form: one large entity referenced many times.
  std::string quadratic = "<!DOCTYPE feed [<!ENTITY a \"" + std::string(50000, 'a') + "\">]><feed><title>";
  for (int i = 0; i < 50000; ++i) quadratic += "&a;";
  quadratic += "</title></feed>";

  xmlFreeFunc f;
  xmlMallocFunc m;
  xmlReallocFunc r;
  xmlStrdupFunc s;
  xmlMemGet(&f, &m, &r, &s);
  xmlMemSetup(countedFree, countedMalloc, countedRealloc, countedStrdup);
  g_peak = g_current = 0;
  RSS20Parser rss;
  const int bombed = rss.parse(bomb.data(), int32_t(bomb.size()), "u", "UTF-8");
  const long bombPeak = g_peak;
  g_peak = g_current = 0;
  AtomParser atom;
  atom.parse(quadratic.data(), int32_t(quadratic.size()), "u", "UTF-8");
  const long quadraticPeak = g_peak;
  xmlMemSetup(f, m, r, s);

  EXPECT_EQ(bombed, 0);
  EXPECT_EQ(rss.feed(), nullptr);
  EXPECT_LT(bombPeak, 4L << 20);
  // Whatever libxml2 makes of it, the title is never the expansion.
  if (atom.feed()) {
    EXPECT_LT(atom.feed()->title.size(), 1000u);
  }
  EXPECT_LT(quadraticPeak, 16L << 20);
}

}  // namespace
