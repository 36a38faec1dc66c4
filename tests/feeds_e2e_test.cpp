// End to end: the root executable boots nerevo with the engine stand-in,
// and the peer program opens a page whose program (its document's script)
// asks for the device's position and loads feeds. The peer plays the
// managed-code side of geolocation (it answers a tracker's start with its
// id and the permission question with a yes, and sends positions and an
// error as scripted), and serves feeds that, with feed filtering on, reach
// the page as the HTML pages made of them.
#include <signal.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using e2e::Child;

class FeedsEndToEnd : public ::testing::Test {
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
  // A feed of the peer's fixtures into the site, with the type the peer's
  // network side sniffed for it.
  void writeFeed(const std::string& fixture, const std::string& name, const std::string& sniffed) {
    writeSite(name, readFile(std::string(NDK_FEEDS_DIR) + "/" + fixture));
    writeSite(name + ".headers", "x-zav-sniffed-mime-type: " + sniffed + "\n");
  }
  void writePage(const std::string& name, const std::string& program) {
    writeSite(name, "<html><head><script type=\"text/x-sim-program\">\n" + program +
                        "</script></head><body></body></html>\n");
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The peer on `before`, a page "t" of 480 x 360 whose settings end with
  // `settings` (typed values, each key's type and value), the load of
  // `page` from the site, then `after`; then the host. Once the scenario
  // passed (or failed) the host is ended as the system side ends it.
  void run(const std::string& before, const std::string& settings, const std::string& page,
           const std::string& after) {
    const std::string scenario = folder_.path + "/scenario";
    std::ofstream(scenario) << "serve " << site_ << "\n"
                            << before
                            << "request playerCmdCreateHandler peerPageId=1 name=\"t\" width=480 height=360\n"
                               "reply playerId=?player\n"
                               "send playerCmdUpdateSettingsHandler playerId=$player + i32:1 u8:1 u8:1 "
                            << settings
                            << " i32:0\n"
                               "send playerCmdOnDisplayHandler playerId=$player\n"
                               "send playerCmdLoadHandler playerId=$player url=\"http://t.site/"
                            << page << "\" text=null flag=0\n"
                            << after;
    const auto ended = run_.runScenario(NDK_PEER_EXE, scenario, {"--timeout", "60", "--trace"}, NDK_ROOT_EXE,
                                        NDK_NEREVO, &peer_, &host_);
    ASSERT_TRUE(ended.scenario) << host_.output << "\n---\n" << peer_.output;
    EXPECT_EQ(ended.peerStatus, 0) << peer_.output << "\n---\n" << host_.output;
    EXPECT_EQ(ended.hostStatus, 0) << host_.output;
    EXPECT_EQ(host_.output.find("Crashed"), std::string::npos) << host_.output;
  }

  bool hostSaid(const std::string& line) const { return host_.output.find(line) != std::string::npos; }
  // The rest of the host's line that starts with `start`.
  std::string hostLineAfter(const std::string& start) const {
    const size_t at = host_.output.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    return host_.output.substr(from, host_.output.find('\n', from) - from);
  }
  // The body a load saved in the handset's temporary folder.
  std::string savedBody(const std::string& name) const {
    const std::string rest = hostLineAfter("program load " + name + " saved ");
    const size_t to = rest.find(" to ");
    if (to == std::string::npos) return "";
    return readFile(folder_.path + "/fs" + rest.substr(to + 4));
  }

  e2e::Run run_{"feeds-test", "feeds", NDK_ENGINE_DIR};
  e2e::Folder& folder_ = run_.folder;
  const std::string& prefix_ = run_.prefix;
  std::string site_;
  Child peer_, host_;
};

// The peer's side of a tracker: its start answered with the peer's id 7
// and the permission question with a yes; positions, an error and the
// pause and resume in between, and the end when the page stops. A second
// tracker the peer stops itself ends without a word to it.
TEST_F(FeedsEndToEnd, APositionRequestGoesThroughTheManagedSideAndBack) {
  writePage("where.html",
            "position 2 5000 100\n"
            "position-ask \"Share your position?\"\n"
            "position-wait 2\n"
            "position-suspend\n"
            "position-resume\n"
            "position-wait 3\n"
            "position-stop\n"
            // A second tracker, which the peer stops itself.
            "position 1 1000 0\n"
            "position-wait 1\n"
            "position-stop\n"
            "dirty 0 0 1 1\n");
  run("log-level 2\n"
      "on jvmCreateGeoTracker answer geoCmdTrackerCreatedHandler trackerHandle=$trackerHandle peerTrackerId=7\n"
      "on jvmMessage0xc08 answer geoCmdPermissionHandler trackerHandle=$trackerHandle answer=1\n",
      "", "where.html",
      "expect jvmCreateGeoTracker peerPageId=1 trackerHandle=?t accuracy=2 timeout=5000 maximumAge=100 within 20000\n"
      "expect jvmMessage0xc08 peerPageId=1 trackerHandle=$t text=\"Share your position?\" within 20000\n"
      "send geoCmdLocationHandler trackerHandle=$t a=51.5 b=-0.125 c=12 d=3.5 e=90 f=1.25\n"
      "send geoCmdErrorHandler trackerHandle=$t text=\"weak signal\"\n"
      "send geoCmdLocationHandler trackerHandle=$t a=51.75 b=-0.25 c=8 d=0 e=0 f=0\n"
      "expect jvmSuspendGeoTracker peerPageId=1 peerTrackerId=7 within 20000\n"
      "expect jvmResumeGeoTracker peerPageId=1 peerTrackerId=7 within 20000\n"
      "send geoCmdLocationHandler trackerHandle=$t a=52 b=1 c=5 d=0 e=0 f=0\n"
      "expect jvmDestroyGeoTracker peerPageId=1 peerTrackerId=7 within 20000\n"
      // The tracker's report lines reach the peer as well.
      "expect jvmLogEvent level=2 text=\"GeoTracker accuracy: 2, timeout: 5000, maxAge: 100\" within 20000\n"
      "expect jvmCreateGeoTracker peerPageId=1 trackerHandle=?u accuracy=1 timeout=1000 maximumAge=0 within 20000\n"
      "send geoCmdTrackerStoppedHandler trackerHandle=$u\n"
      "send geoCmdLocationHandler trackerHandle=$u a=7 b=7 c=7 d=7 e=7 f=7\n"
      "expect jvmMessage0x20c peerPageId=1 within 20000\n"
      // The peer stopped that one: its end is not told.
      "none jvmDestroyGeoTracker within 500\n"
      // A start the peer answers for a tracker that is gone: it is told to
      // drop its own.
      "send geoCmdTrackerCreatedHandler trackerHandle=$t peerTrackerId=8\n"
      "expect jvmDestroyGeoTracker peerTrackerId=8 within 20000\n"
      "send geoCmdLocationHandler trackerHandle=$t a=9 b=9 c=9 d=9 e=9 f=9\n");

  EXPECT_TRUE(hostSaid("program position tracker")) << host_.output;
  EXPECT_TRUE(hostSaid("program position permission 1")) << host_.output;
  EXPECT_TRUE(hostSaid("program position 51.5 -0.125 12 3.5 90 1.25")) << host_.output;
  EXPECT_TRUE(hostSaid("program position error weak signal")) << host_.output;
  EXPECT_TRUE(hostSaid("program position 51.75 -0.25 8 0 0 0")) << host_.output;
  EXPECT_TRUE(hostSaid("program position 52 1 5 0 0 0")) << host_.output;
  EXPECT_FALSE(hostSaid("program position 9 ")) << host_.output;
  EXPECT_TRUE(hostSaid("program position stopped")) << host_.output;
  // The tracker's report lines, as the peer heard them: the three
  // positions it lived to see were counted.
  EXPECT_EQ(e2e::occurrences(peer_.output, " first location update\""), 2u) << peer_.output;
  EXPECT_EQ(e2e::occurrences(peer_.output, " deleted: 3 updates\""), 1u) << peer_.output;
  EXPECT_EQ(e2e::occurrences(peer_.output, " deleted: 1 updates\""), 1u) << peer_.output;
  EXPECT_TRUE(hostSaid("program position 7 7 7 7 7 7")) << host_.output;
}

// With feed filtering on (setting 200) a load of a feed reaches the page
// as the feed's page, its headers rewritten; with it off, or for a load
// that is no feed, the bytes arrive as the peer served them.
TEST_F(FeedsEndToEnd, FeedsReachThePageAsPagesWhileFeedFilteringIsOn) {
  writeFeed("rss20.xml", "rss.xml", "application/rss+xml");
  writeFeed("atom.xml", "atom.xml", "application/atom+xml");
  writeFeed("hostile.xml", "hostile.xml", "application/rss+xml");
  writeFeed("rss20.xml", "plain.xml", "text/xml");
  writeFeed("bomb.xml", "bomb.xml", "application/rss+xml");
  writePage("feeds.html",
            "load rss.xml target 1 save\nload-wait rss.xml\n"
            "load atom.xml target 2 save\nload-wait atom.xml\n"
            "load hostile.xml target 1 save\nload-wait hostile.xml\n"
            "load plain.xml target 1 save\nload-wait plain.xml\n"
            "load bomb.xml target 1 save\nload-wait bomb.xml\n"
            // Target 0 is never a feed.
            "load other target 0 save\nload-wait other\n"
            "dirty 0 0 1 1\n");
  writeFeed("rss20.xml", "other", "application/rss+xml");
  run("", "i32:200 u8:1 u8:1", "feeds.html", "expect jvmMessage0x20c peerPageId=1 within 40000\n");

  for (const std::string name : {"rss.xml", "atom.xml", "hostile.xml"}) {
    SCOPED_TRACE(name);
    const std::string page = savedBody(name);
    ASSERT_FALSE(page.empty()) << host_.output;
    EXPECT_EQ(page.rfind("<html>", 0), 0u) << page;
    EXPECT_TRUE(hostSaid("program load " + name + " header Content-Type: text/html; charset=utf-8")) << host_.output;
    EXPECT_TRUE(hostSaid("program load " + name + " header Content-Length: " + std::to_string(page.size())))
        << host_.output;
    EXPECT_TRUE(hostSaid("program load " + name + " header x-zav-sniffed-mime-type: text/html")) << host_.output;
    EXPECT_TRUE(hostSaid("program load " + name + " done " + std::to_string(page.size()) + " ")) << host_.output;
    // The template's one empty script element, nothing of the feed's.
    EXPECT_EQ(page.find("<script"), page.find("<script type=\"text/javascript\">\n</script>")) << page;
    EXPECT_EQ(page.find("<script", page.find("<script") + 1), std::string::npos) << page;
    EXPECT_EQ(page.find("javascript:"), std::string::npos) << page;
  }
  EXPECT_NE(savedBody("rss.xml").find("<title>Orchard Radio</title>"), std::string::npos) << savedBody("rss.xml");
  EXPECT_NE(savedBody("rss.xml").find("Apple blossom"), std::string::npos);
  // No feed by its sniffed type, an unreadable feed, and target 0: as served.
  const std::string rss = readFile(site_ + "/rss.xml");
  EXPECT_EQ(savedBody("plain.xml"), rss);
  EXPECT_EQ(savedBody("other"), rss);
  EXPECT_EQ(savedBody("bomb.xml"), readFile(site_ + "/bomb.xml"));
  EXPECT_TRUE(hostSaid("program load plain.xml header Content-Type: application/octet-stream")) << host_.output;
  EXPECT_TRUE(hostSaid("program load bomb.xml header Content-Type: application/octet-stream")) << host_.output;
}

// Feeds in their character sets (made by iconv from the UTF-8 sources
// beside them) through the real chain: each page's title is the source's.
// (The peer's Content-Type of a feed file names no charset, so a feed
// that names none itself is read as Latin-1 here.)
TEST_F(FeedsEndToEnd, FeedsInTheirCharacterSetsBecomeUtf8Pages) {
  // The host reads the character sets from the code-page tables in "/sys/".
  const std::string sys = folder_.path + "/fs/sys";
  std::filesystem::create_directories(sys);
  for (const auto& entry : std::filesystem::directory_iterator(NDK_TEXT_TABLE_DIR))
    if (entry.path().extension() == ".enc")
      std::filesystem::copy_file(entry.path(), sys + "/" + entry.path().filename().string());
  const char* fixtures[] = {"gbk-language.xml", "latin1-declared.xml",   "cyrillic-1251.xml",
                            "thai-tis620.xml",  "latin1-undeclared.xml", "utf16-bom.xml"};
  std::string program;
  for (const char* f : fixtures) {
    writeFeed(f, f, "application/rss+xml");
    program += std::string("load ") + f + " target 1 save\nload-wait " + f + "\n";
  }
  writePage("charsets.html", program + "dirty 0 0 1 1\n");
  run("", "i32:200 u8:1 u8:1", "charsets.html", "expect jvmMessage0x20c peerPageId=1 within 40000\n");
  for (const char* f : fixtures) {
    SCOPED_TRACE(f);
    const std::string source = readFile(std::string(NDK_FEEDS_DIR) + "/utf8/" + f);
    const size_t open = source.find("<title>"), close = source.find("</title>");
    ASSERT_NE(close, std::string::npos);
    const std::string title = source.substr(open, close + 8 - open);
    const std::string page = savedBody(f);
    EXPECT_NE(page.find("<head><meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\" />"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(title), std::string::npos) << title << "\n" << page;
    EXPECT_TRUE(hostSaid(std::string("program load ") + f + " header Content-Length: " + std::to_string(page.size())))
        << host_.output;
  }
}

TEST_F(FeedsEndToEnd, WithFeedFilteringOffAFeedArrivesAsServed) {
  writeFeed("rss20.xml", "rss.xml", "application/rss+xml");
  writePage("feeds.html", "load rss.xml target 1 save\nload-wait rss.xml\ndirty 0 0 1 1\n");
  run("", "i32:200 u8:1 u8:0", "feeds.html", "expect jvmMessage0x20c peerPageId=1 within 40000\n");
  EXPECT_EQ(savedBody("rss.xml"), readFile(site_ + "/rss.xml")) << host_.output;
  EXPECT_FALSE(hostSaid("program load rss.xml header Content-Type: text/html")) << host_.output;
}

}  // namespace
