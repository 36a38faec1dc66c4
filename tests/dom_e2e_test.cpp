// End to end: the root executable boots nerevo with the engine stand-in,
// and the peer program reads and changes the DOM of a page it loaded over
// the page bridge, by the DOM table's rows: the document, an element by
// its id, an attribute, a text, a new element put into the tree, and the
// exceptions the host reports for an unknown object and a hierarchy error.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "webkit/DomTable.h"

namespace {

using e2e::Child;
namespace Dom = Aurel::Bridge::Dom;

std::string typeCode(Dom::Type t) { return std::to_string(unsigned(t)); }

class DomEndToEnd : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(e2e::ipcNamesWith(run_.prefix).empty())
        << e2e::joined(e2e::ipcNamesWith(run_.prefix));
  }
  // The site's page of `body` (it paints once it is loaded: its dirty
  // rectangle says so), and the scenario's first lines: a Player ($player)
  // that loads it (and, when `painted`, the paint heard).
  std::string loadPage(const std::string& body, bool painted = true) {
    const std::string site = run_.folder.path + "/site";
    std::filesystem::create_directories(site);
    std::ofstream(site + "/page.html")
        << "<html><head><script type=\"text/x-sim-program\">\ndirty 0 0 1 1\n</script></head>"
        << body << "</html>\n";
    return "serve " + site + "\n" +
           "request playerCmdCreateHandler peerPageId=1 name=\"t\" width=480 height=360\n"
           "reply playerId=?player\n"
           "send playerCmdOnDisplayHandler playerId=$player\n"
           "send playerCmdLoadHandler playerId=$player url=\"http://t.site/page.html\" text=null "
           "flag=0\n" +
           (painted ? "expect jvmMessage0x20c peerPageId=1 within 30000\n" : "");
  }
  // Runs the scenario; it passes and both ends end well.
  void runScenario(const std::string& text) {
    const std::string scenario = run_.folder.path + "/scenario";
    std::ofstream(scenario) << text;
    Child peer, host;
    const e2e::Run::Ended ended = run_.runScenario(NDK_PEER_EXE, scenario, {"--timeout", "60"},
                                                   NDK_ROOT_EXE, NDK_NEREVO, &peer, &host);
    ASSERT_TRUE(ended.scenario) << host.output << "\n---\n" << peer.output;
    EXPECT_NE(peer.output.find("scenario: passed"), std::string::npos) << peer.output << "\n---\n"
                                                                       << host.output;
    EXPECT_EQ(ended.peerStatus, 0) << peer.output;
    EXPECT_EQ(ended.hostStatus, 0) << host.output;
    EXPECT_EQ(host.output.find("Crashed"), std::string::npos) << host.output;
  }
  e2e::Run run_{"dom-test", "dom", NDK_ENGINE_DIR};
};

TEST_F(DomEndToEnd, ThePeerReadsAndChangesTheDocumentOfItsPage) {
  runScenario(
      loadPage("<body><p id=\"intro\" class=\"lead\">Hello</p><div id=\"box\"></div></body>") +
      "request DOM_GET_DOCUMENT playerId=$player\n"
      "reply document=?doc documentType=" +
      typeCode(Dom::Type::HTMLDocument) + "\n" +
      "dom Document.getElementById $doc \"intro\"\n"
      "reply exception=0 result=?p type=" +
      typeCode(Dom::Type::HTMLParagraphElement) + "\n" +
      "dom Element.setAttribute $p \"class\" \"changed\"\n"
      "reply exception=0\n"
      "dom HTMLElement.className $p\n"
      "reply exception=0 result=\"changed\"\n"
      "dom Node.textContent= $p \"Good evening\"\n"
      "reply exception=0\n"
      "dom Node.textContent $p\n"
      "reply result=\"Good evening\"\n"
      "dom Document.createElement $doc \"li\"\n"
      "reply exception=0 result=?li type=" +
      typeCode(Dom::Type::HTMLLIElement) + "\n" +
      "dom Document.getElementById $doc \"box\"\n"
      "reply result=?box\n"
      "dom Node.appendChild $box $li\n"
      "reply exception=0 result=$li\n"
      "dom Node.parentNode $li\n"
      "reply result=$box\n"
      "dom Node.appendChild $li $doc\n"
      "reply exception=1 code=3\n"
      "dom Element.tagName 12345\n"
      "reply exception=1 code=8\n"
      "send DOM_RELEASE_OBJECTS identifiers=[$li]\n"
      "dom Element.tagName $li\n"
      "reply exception=1 code=8\n");
}

// A script bridge reply of tags then a text, in the scenario language's
// hex form: the text as the page bridge writes it (a marker of its width,
// the count, the units).
std::string taggedText(std::vector<uint8_t> b, const std::u16string& text, bool wide) {
  b.push_back(wide ? 2 : 1);
  const uint32_t n = uint32_t(text.size());
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
  for (char16_t u : text) {
    b.push_back(uint8_t(u & 0xff));
    if (wide) b.push_back(uint8_t(u >> 8));
  }
  std::string hex = "hex:";
  char two[3];
  for (uint8_t x : b) {
    std::snprintf(two, sizeof two, "%02x", unsigned(x));
    hex += two;
  }
  return hex;
}
// A string value (tag 3), and the exception (tag 15) of a context whose
// frame is gone.
std::string scriptString(const std::u16string& text) { return taggedText({3}, text, true); }
std::string destroyedReply() {
  return taggedText({15, 3}, u"This script engine has already been destroyed.", false);
}

// A page's frame reaches the DOM bridge when its document is made: the
// peer hears the waiting 0x8003 (answered by its standing empty reply, so
// the load goes on), the page's inline script runs after it, and a script
// request with the page's context runs in the page instead of finding the
// engine gone, until the Player ends.
TEST_F(DomEndToEnd, AScriptRequestRunsInThePageOnceItsFrameIsKnown) {
  runScenario(loadPage("<body><p id=\"intro\">Hello</p><script>var greeting = 'hi ' + typeof "
                       "document;</script></body>") +
              "request SCRIPT_GET_CONTEXT playerId=$player\n"
              "reply scriptContext=?context\n"
              "request SCRIPT_EVALUATE scriptContext=$context "
              "script=\"Object.prototype.toString.call(document)\"\n"
              "reply +rest=" +
              scriptString(u"[object HTMLDocument]") + "\n" +
              "request SCRIPT_EVALUATE scriptContext=$context script=\"greeting\"\n"
              "reply +rest=" +
              scriptString(u"hi object") +
              "\n"
              // The Player's end retires its frame: the peer hears of the window,
              // and the context is refused from then on.
              +
              "send playerCmdDisposeHandler playerId=$player\n"
              "expect domWindowCleared peerPageId=1 within 30000\n"
              "request SCRIPT_EVALUATE scriptContext=$context script=\"greeting\"\n"
              "reply +rest=" +
              destroyedReply() + "\n");
}

// A dispose of the Player while its frame's 0x8003 waits for the peer ends
// the wait; the Player goes once the engine has made the frame, and its
// end retires the frame.
TEST_F(DomEndToEnd, ADisposeDuringTheWaitingDocumentNoticeEndsTheWait) {
  runScenario(
      "on domDocumentCreated hold\n"
      "on domDocumentCreated answer playerCmdDisposeHandler playerId=$player\n" +
      loadPage("<body><p id=\"intro\">Hello</p><script>var greeting = 1;</script></body>", false) +
      "expect domWindowCleared peerPageId=1 within 30000\n"
      "request SCRIPT_GET_CONTEXT playerId=$player\n"
      "reply scriptContext=0 windowObject=0\n");
}

}  // namespace
