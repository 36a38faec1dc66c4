// End to end: the root executable boots nerevo with the engine stand-in,
// and the peer program opens a page whose program (its document's script)
// works the platform: loads whose bodies, headers and requests are checked
// byte for byte against what the peer served and logged, a load cancelled
// mid-body, the shared timer stretched and released by the activation and
// hibernation messages, and painting with every buffer operation and the
// screen surface into the canvas the peer saves.
#include <signal.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "sim/peer_pages.h"

namespace {

using e2e::Child;
using Bytes = std::vector<uint8_t>;

class PlatformEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = folder_.path + "/site";
    std::filesystem::create_directories(site_);
  }
  void TearDown() override {
    EXPECT_TRUE(e2e::ipcNamesWith(prefix_).empty()) << e2e::joined(e2e::ipcNamesWith(prefix_));
  }

  void writeSite(const std::string& name, const std::string& bytes) {
    std::ofstream(site_ + "/" + name, std::ios::binary) << bytes;
  }
  // A page whose program is `program`.
  void writePage(const std::string& name, const std::string& program) {
    writeSite(name, "<html><head><script type=\"text/x-sim-program\">\n" + program +
                        "</script></head><body></body></html>\n");
  }

  // The peer on `lines` (after a page "t" of 480 x 360 with its settings
  // and display, loading `page` from the site), then the host; once the
  // scenario passed (or failed) the host is ended as the system side ends
  // it. Fails the test unless both ended well.
  // `beforeLoad` goes to the page once it is made and shown, before its
  // load (the page bridge keeps the order).
  void run(const std::string& before, const std::string& page, const std::string& after,
           const std::string& beforeLoad = "") {
    const std::string scenario = folder_.path + "/scenario";
    std::ofstream(scenario) << "serve " << site_ << "\n"
                            << "request-log requests.log\n"
                            << before
                            << "request playerCmdCreateHandler peerPageId=1 name=\"t\" width=480 height=360\n"
                               "reply playerId=?player\n"
                               "send playerCmdUpdateSettingsHandler playerId=$player + i32:1 u8:1 u8:1 i32:4 u8:2 "
                               "i32:16 i32:0\n"
                               "send playerCmdOnDisplayHandler playerId=$player\n"
                            << beforeLoad
                            << "send playerCmdLoadHandler playerId=$player url=\"http://t.site/"
                            << page << "\" text=null flag=0\n"
                            << after;
    peer_ = run_.startPeer(NDK_PEER_EXE, {"--scenario", scenario, "--timeout", "60"});
    host_ = run_.startHost(NDK_ROOT_EXE, NDK_NEREVO);
    const bool ended = peer_.waitFor("scenario: ", 50000);
    if (host_.pid > 0) kill(host_.pid, SIGTERM);
    const int hostStatus = host_.finish(20000);
    const int peerStatus = peer_.finish(20000);
    ASSERT_TRUE(ended) << host_.output << "\n---\n" << peer_.output;
    EXPECT_EQ(peerStatus, 0) << peer_.output << "\n---\n" << host_.output;
    EXPECT_EQ(hostStatus, 0) << host_.output;
    EXPECT_EQ(host_.output.find("Crashed"), std::string::npos) << host_.output;
  }

  bool hostSaid(const std::string& line) const { return host_.output.find(line) != std::string::npos; }
  size_t hostCount(const std::string& text) const {
    size_t n = 0;
    for (size_t at = host_.output.find(text); at != std::string::npos; at = host_.output.find(text, at + 1)) ++n;
    return n;
  }

  // The requests the peer logged: code and payload, in order.
  struct Request {
    unsigned code;
    Bytes payload;
  };
  std::vector<Request> requests() const {
    std::vector<Request> out;
    std::ifstream in(folder_.path + "/requests.log");
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string code, hex;
      words >> code >> hex;
      Request r{unsigned(std::stoul(code, nullptr, 16)), {}};
      for (size_t i = 0; i + 1 < hex.size(); i += 2) r.payload.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
      out.push_back(r);
    }
    return out;
  }

  // The codes of the requests whose payload names `name`, in order.
  std::vector<unsigned> codesOfRequestsFor(const std::string& name) const {
    std::vector<unsigned> codes;
    for (const Request& r : requests())
      if (std::string(r.payload.begin(), r.payload.end()).find(name) != std::string::npos) codes.push_back(r.code);
    return codes;
  }

  e2e::Run run_{"platform-test", "platform", NDK_ENGINE_DIR};
  e2e::Folder& folder_ = run_.folder;
  const std::string& prefix_ = run_.prefix;
  std::string site_;
  Child peer_, host_;
};

// Bytes of a body: a pattern that shows a lost, doubled or moved chunk.
std::string body(size_t n) {
  std::string b(n, '\0');
  uint32_t x = 0x12345678u;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = char(x >> 16);
  }
  return b;
}

std::string crcOf(const std::string& bytes) {
  const uLong crc = ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
  char b[16];
  std::snprintf(b, sizeof b, "%08lx", crc);
  return b;
}

// The data-list encoding, by hand.
struct Wire {
  Bytes b;
  Wire& i32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  Wire& f64(double v) {
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    b.insert(b.end(), raw, raw + 8);
    return *this;
  }
  Wire& str8(const std::string& s) {
    b.push_back(1);
    i32(int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Wire& null() {
    b.push_back(0);
    return *this;
  }
  Wire& bytes(const std::string& s) {
    i32(int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Wire& str16(const std::string& ascii) {
    b.push_back(2);
    i32(int32_t(ascii.size()));
    for (char c : ascii) {
      b.push_back(uint8_t(c));
      b.push_back(0);
    }
    return *this;
  }
};

TEST_F(PlatformEndToEnd, LoadsArriveWholeAndTheirRequestsGoOutByteForByte) {
  const std::map<std::string, std::string> files = {
      {"empty.bin", ""}, {"one.bin", body(1)}, {"k16.bin", body(16384)}, {"m3.bin", body(3u << 20)}};
  for (const auto& [name, bytes] : files) writeSite(name, bytes);
  // Five texts in the headers: the odd last one is dropped.
  writeSite("odd.txt", "odd");
  writeSite("odd.txt.headers", "X-One: 1\nLonely\n");
  writePage("streams.html",
            "load empty.bin\nload-wait empty.bin\nload one.bin\nload-wait one.bin\n"
            "load k16.bin\nload-wait k16.bin\nload m3.bin\nload-wait m3.bin\n"
            "load odd.txt\nload-wait odd.txt\nload missing.bin\nload-wait missing.bin\n"
            "load get2 header Accept */* header X-Test \"a b\"\nload-wait get2\n"
            "load post1 method POST data \"block\"\nload-wait post1\n"
            "load post2 method POST data \"block\" file \"/up.txt\"\nload-wait post2\n"
            "load post3 method PUT file \"/up.txt\"\nload-wait post3\n"
            "load kind1 kind-one\nload-wait kind1\n"
            "load post4 method POST data \"\"\nload-wait post4\n"
            "dirty 0 0 1 1\n");
  // Each response has a 0x104 after its headers.
  run("serve-event on\n", "streams.html", "expect jvmMessage0x20c peerPageId=1 within 40000\n");

  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hostSaid("program load " + name + " status 200 OK")) << host_.output;
    EXPECT_TRUE(hostSaid("program load " + name + " header Content-Type: application/octet-stream"));
    EXPECT_TRUE(hostSaid("program load " + name + " event"));
    EXPECT_TRUE(hostSaid("program load " + name + " done " + std::to_string(bytes.size()) + " crc32 " + crcOf(bytes)))
        << host_.output;
  }
  EXPECT_TRUE(hostSaid("program load odd.txt header Content-Type: text/plain"));
  EXPECT_TRUE(hostSaid("program load odd.txt header X-One: 1"));
  EXPECT_EQ(hostCount("program load odd.txt header"), 2u) << host_.output;
  EXPECT_TRUE(hostSaid("program load missing.bin status 404 Not Found"));
  EXPECT_TRUE(hostSaid("program load missing.bin done 0 crc32 00000000"));

  // The requests as they left the host, after the peer page id and the
  // stream handle.
  const std::string base = "http://t.site/";
  const std::map<std::string, std::pair<unsigned, Bytes>> golden = {
      {base + "get2",
       {0xf00, Wire{}.str8(base + "get2").str8("GET").i32(0).i32(0).f64(30.0).str8("Accept").str8("*/*")
                   .str8("X-Test").str8("a b").null().i32(-1).b}},
      {base + "post1", {0xf00, Wire{}.str8(base + "post1").str8("POST").i32(0).i32(0).f64(30.0).null().bytes("block").b}},
      {base + "post2",
       {0xf01, Wire{}.str8(base + "post2").str8("POST").i32(0).i32(0).f64(30.0).null().i32(1).bytes("block").i32(2)
                   .str16("/up.txt").i32(0).b}},
      {base + "post3",
       {0xf01, Wire{}.str8(base + "post3").str8("PUT").i32(0).i32(0).f64(30.0).null().i32(2).str16("/up.txt").i32(0).b}},
      {base + "post4", {0xf00, Wire{}.str8(base + "post4").str8("POST").i32(0).i32(0).f64(30.0).null().i32(-1).b}},
  };
  std::map<std::string, int> seen;
  bool kindOne = false;
  for (const Request& r : requests()) {
    ASSERT_GE(r.payload.size(), 13u);
    int32_t peerPage;
    std::memcpy(&peerPage, r.payload.data(), 4);
    EXPECT_EQ(peerPage, 1);
    if (r.payload[8] == 0) {  // kind 1: no url, no method
      kindOne = true;
      EXPECT_EQ(Bytes(r.payload.begin() + 8, r.payload.end()), Wire{}.null().null().i32(0).i32(1).f64(30.0).null().i32(-1).b);
      continue;
    }
    int32_t length;
    std::memcpy(&length, r.payload.data() + 9, 4);
    const std::string url(r.payload.begin() + 13, r.payload.begin() + 13 + length);
    auto g = golden.find(url);
    if (g == golden.end()) continue;
    ++seen[url];
    EXPECT_EQ(r.code, g->second.first) << url;
    EXPECT_EQ(Bytes(r.payload.begin() + 8, r.payload.end()), g->second.second) << url;
  }
  EXPECT_TRUE(kindOne);
  for (const auto& [url, g] : golden) EXPECT_EQ(seen[url], 1) << url;
}

TEST_F(PlatformEndToEnd, ACancelledLoadStopsItsDeliveryAndHearsNoMore) {
  writeSite("slow.bin", body(64 * 1024));
  writePage("cancel.html",
            "load slow.bin\ntimer 0.2 load-cancel slow.bin\nload-wait slow.bin\ndirty 0 0 1 1\n");
  run("serve-chunk 1024\nserve-pause 20\n", "cancel.html", "expect jvmMessage0x20c peerPageId=1 within 30000\n");
  EXPECT_TRUE(hostSaid("program load slow.bin status 200 OK")) << host_.output;
  EXPECT_TRUE(hostSaid("program load slow.bin cancelled after ")) << host_.output;
  EXPECT_FALSE(hostSaid("program load slow.bin done")) << host_.output;
  EXPECT_NE(peer_.output.find("delivery of stream "), std::string::npos) << peer_.output;
  EXPECT_NE(peer_.output.find("stopped after"), std::string::npos) << peer_.output;
  // The cancel names the page and the stream of the load.
  std::vector<Request> sent = requests();
  ASSERT_EQ(sent.size(), 3u);  // the page, the body, the cancel
  EXPECT_EQ(sent[2].code, 0xf02u);
  ASSERT_GE(sent[2].payload.size(), 8u);
  EXPECT_EQ(Bytes(sent[2].payload.begin(), sent[2].payload.begin() + 8),
            Bytes(sent[1].payload.begin(), sent[1].payload.begin() + 8));
}

TEST_F(PlatformEndToEnd, EventsForACancelledStreamAnotherPlayerOrAnUnknownHandleAreDropped) {
  // The peer answers a cancel with every event for the cancelled stream's
  // handle, for it under a player that does not exist, and for a handle
  // never issued, while another load is being delivered: none reaches a
  // listener (the cancelled stream is gone), the other body arrives whole.
  const std::string slow = body(48 * 1024);
  writeSite("gone.bin", body(8 * 1024));
  writeSite("slow.bin", slow);
  writePage("late.html", "load gone.bin\nload-cancel gone.bin\nload slow.bin\nload-wait slow.bin\ndirty 0 0 1 1\n");
  std::string late = "expect jvmMessage0xf02 peerPageId=1 streamHandle=?gone within 30000\nchannel 7\n";
  for (const std::string who : {"playerId=$player streamHandle=$gone", "playerId=4242 streamHandle=$gone",
                                "playerId=$player streamHandle=2147483647"})
    late += "send streamStatusHandler " + who + " status=500 text=\"stale\"\n" +
            "send streamHeadersHandler " + who + " headers=[\"X-Late\", \"1\", \"odd\"]\n" +
            "send streamDataHandler " + who + " data=hex:0102030405\n" +
            "send streamEventHandler " + who + "\n" + "send streamDoneHandler " + who + "\n";
  late += "channel 5\nexpect jvmMessage0x20c peerPageId=1 within 30000\n";
  run("serve-chunk 1024\nserve-pause 20\n", "late.html", late);
  EXPECT_EQ(hostCount("program load slow.bin done " + std::to_string(slow.size()) + " crc32 " + crcOf(slow)), 1u)
      << host_.output;
  EXPECT_EQ(hostCount("program load slow.bin done"), 1u) << host_.output;
  const size_t cancelled = host_.output.find("program load gone.bin cancelled after ");
  ASSERT_NE(cancelled, std::string::npos) << host_.output;
  EXPECT_EQ(host_.output.find("program load gone.bin", cancelled + 1), std::string::npos) << host_.output;
  EXPECT_FALSE(hostSaid("status 500")) << host_.output;
  EXPECT_FALSE(hostSaid("X-Late")) << host_.output;
}

TEST_F(PlatformEndToEnd, AnAttachedDebuggerWatchesALoadAndServesTheSameUrlAgainItself) {
  // The first load goes over the network with the debugger watching; the
  // second of the same url is the debugger's: nothing goes on the wire and
  // the engine hears the same status, headers and body.
  const std::string bytes = body(40 * 1024);
  writeSite("twice.bin", bytes);
  writeSite("twice.bin.headers", "X-One: 1\n");
  writePage("debug.html",
            "load twice.bin\nload-wait twice.bin\nload twice.bin\ndeliver\nload-wait twice.bin\ndirty 0 0 1 1\n");
  run("serve-chunk 4096\n", "debug.html",
      "expect jvmMessage0x711 peerPageId=1 within 30000\nexpect jvmMessage0x20c peerPageId=1 within 30000\n",
      "send debuggerCmdAttachHandler playerId=$player\nsend debuggerCmdFilteringOffHandler playerId=$player value=0\n");
  const std::string done = "program load twice.bin done " + std::to_string(bytes.size()) + " crc32 " + crcOf(bytes);
  EXPECT_EQ(hostCount(done), 2u) << host_.output;
  EXPECT_EQ(hostCount("program load twice.bin status 200 OK"), 2u) << host_.output;
  EXPECT_EQ(hostCount("program load twice.bin header X-One: 1"), 2u) << host_.output;
  EXPECT_EQ(hostCount("program load twice.bin -> 0"), 2u) << host_.output;
  EXPECT_EQ(codesOfRequestsFor("twice.bin"), std::vector<unsigned>{0xf00u});
}

TEST_F(PlatformEndToEnd, WithFeedFilteringAndTheDebuggerBothFiltersServeTheSameFeedTwice) {
  // The whole chain: feed filter, debug filter, connection. The second
  // load is the debugger's and passes the feed filter again.
  writeSite("news.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Pier News</title>"
            "<link>http://t.site/</link><description>d</description><item><title>Low tide</title>"
            "<description>At noon.</description></item></channel></rss>\n");
  writeSite("news.xml.headers", "x-zav-sniffed-mime-type: application/rss+xml\n");
  writePage("feed.html",
            "load news.xml target 1\nload-wait news.xml\nload news.xml target 1\ndeliver\nload-wait news.xml\n"
            "dirty 0 0 1 1\n");
  run("", "feed.html", "expect jvmMessage0x20c peerPageId=1 within 30000\n",
      "send playerCmdUpdateSettingsHandler playerId=$player + i32:200 u8:1 u8:1 i32:0\n"
      "send debuggerCmdAttachHandler playerId=$player\nsend debuggerCmdFilteringOffHandler playerId=$player value=0\n");
  EXPECT_EQ(hostCount("program load news.xml header Content-Type: text/html; charset=utf-8"), 2u) << host_.output;
  const std::string done = "program load news.xml done ";
  ASSERT_EQ(hostCount(done), 2u) << host_.output;
  const size_t first = host_.output.find(done), second = host_.output.find(done, first + 1);
  auto lineAt = [&](size_t at) { return host_.output.substr(at, host_.output.find('\n', at) - at); };
  EXPECT_EQ(lineAt(first), lineAt(second));
  EXPECT_EQ(codesOfRequestsFor("news.xml"), std::vector<unsigned>{0xf00u});
}

TEST_F(PlatformEndToEnd, TheWarmUpBuildsTheTextEngineAndTheEncodingMapOnceAfterTheLoopStarts) {
  // The host's text sandbox (the code-page tables and the fonts) in the
  // run folder, and the host's log at level 1, where the warm-up reports.
  const std::string install = std::string("bash ") + NDK_TEXT_SANDBOX + " " + folder_.path + "/fs " + NDK_BUILD_DIR;
  ASSERT_EQ(std::system(install.c_str()), 0) << install;
  ::setenv("NDK_SIM_LOG_LEVEL", "1", 1);
  struct LevelBack {
    ~LevelBack() { ::unsetenv("NDK_SIM_LOG_LEVEL"); }
  } levelBack;
  // The shared timer's 50 ms fall after the warm-up's 10 ms.
  writePage("warm.html", "timer 0.05 dirty 0 0 1 1\n");
  run("", "warm.html", "expect jvmMessage0x20c peerPageId=1 within 30000\n");
  EXPECT_EQ(hostCount("Text engine ready: "), 1u) << host_.output;
  EXPECT_FALSE(hostSaid("Text engine ready: 0 font files loaded")) << host_.output;
  EXPECT_EQ(hostCount("Encodings: 44"), 1u) << host_.output;
  EXPECT_EQ(hostCount("Encodings: "), 1u) << host_.output;
}

TEST_F(PlatformEndToEnd, TheSharedTimerIsStretchedWhileInactiveAndReleasedByWaking) {
  // Asked for 1 s while inactive: held to the 10 s of the first idle level.
  // Activation while fully hibernating does not shorten it; waking does.
  writePage("timer.html", "timer 1 dirty 0 0 2 2\ndirty 0 0 1 1\n");
  run("send browserCmdSetActiveHandler name=\"\" value=0\n", "timer.html",
      "expect jvmMessage0x20c peerPageId=1 within 20000\n"
      "none jvmMessage0x20c within 2000\n"
      "send browserCmdSetAwakeHandler name=\"\" value=0\n"
      "none jvmMessage0x20c within 2300\n"
      "send browserCmdSetActiveHandler name=\"\" value=1\n"
      "none jvmMessage0x20c within 800\n"
      "send browserCmdSetAwakeHandler name=\"\" value=1\n"
      "expect jvmMessage0x20c peerPageId=1 within 3000\n");
  EXPECT_EQ(hostCount("program timer fired"), 1u) << host_.output;
}

TEST_F(PlatformEndToEnd, APagePaintsWithEveryBufferOperationAndTheScreenSurface) {
  writePage("paint.html",
            // The screen surface: red, with a blue quarter, drawn by OpenVG.
            "screen\n"
            "screen-fill 0 0 100 100 255 0 0 255\n"
            "screen-fill 50 50 50 50 0 0 255 255\n"
            // Its 100 x 100 corner into a buffer, then the buffer worked on.
            "buffer b 100 100 0\nbuffer-clear b\nbuffer-screen b 0 0 0 0 100 100\n"
            "buffer c 20 20 1\nbuffer-fill c 0 0 20 20 0 255 0\n"
            "buffer-copy b 10 10 c 0 0 20 20\n"
            "buffer-stretch b 60 10 30 30 c 0 0 10 10\n"
            "buffer m 16 16 2\nbuffer-disc m\nbuffer-blend b 10 60 m 0 0 16 16\n"
            "buffer a 100 100 2\nbuffer-screen a 0 0 0 0 100 100\n"
            "buffer-pixel b 5 5\nbuffer-pixel b 75 75\nbuffer-pixel b 15 15\nbuffer-pixel b 70 20\n"
            "buffer-pixel b 18 68\nbuffer-pixel a 5 5\n"
            // Into the canvas, on a shared-timer firing.
            "timer 0.01 lock ; clear ; buffer-show b 0 0 ; unlock ; dirty 0 0 480 360\n"
            "screen-end\n");
  run("canvas-png paint.png\n", "paint.html", "expect jvmMessage0x20c peerPageId=1 within 30000\n");
  const uint16_t badge =
      uint16_t((21 * 15 + 31 * 1) / 16 << 11 | (44 * 15 + 0) / 16 << 5 | (22 * 15 + 0) / 16);
  for (const std::string line : {"program screen ready", "program buffer b made", "program pixel b 5 5 0xf800",
                                 "program pixel b 75 75 0x001f", "program pixel b 15 15 0x07e0",
                                 "program pixel b 70 20 0x07e0", "program pixel a 5 5 0x000f"})
    EXPECT_TRUE(hostSaid(line)) << line << "\n" << host_.output;
  char expected[64];
  std::snprintf(expected, sizeof expected, "program pixel b 18 68 0x%04x", unsigned(badge));
  EXPECT_TRUE(hostSaid(expected)) << expected << "\n" << host_.output;

  sim::peer::Canvas canvas;
  ASSERT_TRUE(sim::peer::readPng(folder_.path + "/paint.png", &canvas)) << peer_.output;
  ASSERT_EQ(canvas.width, 480);
  auto at = [&](int x, int y) { return canvas.pixels[size_t(y) * size_t(canvas.width) + size_t(x)]; };
  EXPECT_EQ(at(5, 5), 0xF800);
  EXPECT_EQ(at(75, 75), 0x001F);
  EXPECT_EQ(at(15, 15), 0x07E0);
  EXPECT_EQ(at(18, 68), badge);
  EXPECT_EQ(at(200, 200), 0xFFFF);  // the canvas outside the buffer: cleared
}

}  // namespace
