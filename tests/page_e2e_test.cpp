// End to end: the root executable boots nerevo with the engine stand-in,
// and the peer program drives a page over the page and data bridges: the
// demo's page (its load served by the peer, a question answered yes, its
// canvas saved as a PNG whose colours are checked here), and a page the
// peer disposes of while its question waits.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "sim/peer_pages.h"

namespace {

using e2e::Child;

uint16_t rgb565(int r, int g, int b) {
  return uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
}

class PageEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(e2e::ipcNamesWith(prefix_).empty()) << e2e::joined(e2e::ipcNamesWith(prefix_));
  }
  Child startPeer(std::vector<std::string> args) {
    return run_.startPeer(NDK_PEER_EXE, std::move(args));
  }
  Child startHost() { return run_.startHost(NDK_ROOT_EXE, NDK_NEREVO); }

  e2e::Run run_{"page-test", "page", NDK_ENGINE_DIR};
  e2e::Folder& folder_ = run_.folder;
  const std::string& prefix_ = run_.prefix;
};

TEST_F(PageEndToEnd, TheDemosPageIsLoadedPaintedAskedAndSavedAsAPng) {
  Child peer = startPeer({"--close-after-demo", "--timeout", "60"});
  Child host = startHost();
  // The peer closes both bridges after its scenario: the host ends by itself.
  const int hostStatus = host.finish(40000);
  const int peerStatus = peer.finish(20000);
  ASSERT_EQ(peerStatus, 0) << peer.output << "\n---\n" << host.output;
  EXPECT_EQ(hostStatus, 0) << host.output;
  EXPECT_EQ(host.output.find("Crashed"), std::string::npos) << host.output;
  for (const char* line :
       {"served http://demo.site/news.html (200", "served http://demo.site/logo.png (200",
        "-> 5 0xa06 jvmReturn0xa05Handler waitableHandle=",
        "<- 5 0x300 jvmMessage0x300 peerPageId=1 "
        "text=\"demo handset\"",
        "scenario: passed"})
    EXPECT_NE(peer.output.find(line), std::string::npos) << line << "\n" << peer.output;

  sim::peer::Canvas page;
  ASSERT_TRUE(sim::peer::readPng(folder_.path + "/page.png", &page));
  ASSERT_EQ(page.width, 480);
  ASSERT_EQ(page.height, 360);
  // The 4-bit disc of the badge: the fixed colour at 15/16 over white.
  const uint16_t badge =
      uint16_t((21 * 15 + 31) / 16 << 11 | (44 * 15 + 63) / 16 << 5 | (22 * 15 + 31) / 16);
  const struct {
    int x, y;
    uint16_t colour;
    const char* what;
  } kPoints[] = {
      {100, 20, rgb565(24, 64, 160), "the title bar"},
      {100, 120, rgb565(200, 40, 40), "the red box"},
      {300, 120, rgb565(40, 160, 72), "the green box"},
      {20, 220, rgb565(255, 0, 0), "the logo's first quarter"},
      {70, 220, rgb565(0, 255, 0), "its second"},
      {20, 270, rgb565(0, 0, 255), "its third"},
      {70, 270, rgb565(0, 0, 0), "its fourth"},
      {48, 248, 0xFFFF, "the logo's cross"},
      {432, 248, badge, "the badge"},
      {401, 217, 0xFFFF, "outside the badge's disc"},
      {200, 320, rgb565(250, 200, 0), "the bar of the yes"},
      {240, 208, 0xFFFF, "the white between"},
      {479, 359, 0xFFFF, "the corner"},
  };
  for (const auto& p : kPoints)
    EXPECT_EQ(page.pixels[size_t(p.y) * 480 + size_t(p.x)], p.colour)
        << p.what << " at " << p.x << "," << p.y;
}

TEST_F(PageEndToEnd, APageDisposedWhileItsQuestionWaitsGoesOnceTheQuestionHasReturned) {
  // A page that keeps a data object for the peer and asks a question.
  const std::string site = folder_.path + "/site";
  std::filesystem::create_directories(site);
  std::ofstream(site + "/ask.html") << "<html><head><script type=\"text/x-sim-program\">\n"
                                       "answer 768 100000\n"
                                       "question \"Leave?\"\n"
                                       "fill 0 0 10 10 0 0 0\n"
                                       "script 'after the question'\n"
                                       "</script></head><body></body></html>\n";
  const std::string scenario = folder_.path + "/dispose.scenario";
  std::ofstream(scenario)
      << "serve\n"
         "request playerCmdCreateHandler peerPageId=3 name=\"ask\" width=100 height=100\n"
         "reply playerId=?player\n"
         "send playerCmdLoadHandler playerId=$player url=\"http://s/ask.html\"\n"
         "expect jvmMessage0xa05 peerPageId=3 text=\"Leave?\" within 20000\n"
         // While the question waits: a read of the page's object, then the end.
         "send playerCmdPendingReadHandler playerId=$player\n"
         "expect jvmMessage0x91b peerPageId=3 readHandle=?read within 20000\n"
         "send playerCmdDisposeHandler playerId=$player\n"
         // The read ends (failed) when its Player is destroyed.
         "expect jvmMessage0xe03 peerPageId=3 readHandle=$read failed=1 within 20000\n"
         "send playerCmdGetVersionHandler playerId=$player\n"
         "expect jvmMessage0x20a peerPageId=0 within 20000\n"
         // The program stopped with its page: nothing after the question.
         "none jvmMessage0x300 within 100\n"
         "close\nchannel 7\nclose\n";
  Child peer = startPeer({"--scenario", scenario, "--site", site, "--trace", "--timeout", "60"});
  Child host = startHost();
  const int peerStatus = peer.finish(40000);
  const int hostStatus = host.finish(20000);
  EXPECT_EQ(peerStatus, 0) << peer.output << "\n---\n" << host.output;
  EXPECT_EQ(hostStatus, 0) << host.output;
  EXPECT_EQ(host.output.find("Crashed"), std::string::npos) << host.output;
  EXPECT_EQ(host.output.find("AddressSanitizer"), std::string::npos) << host.output;
}

}  // namespace
