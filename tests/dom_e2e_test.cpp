// End to end: the root executable boots nerevo with the engine stand-in,
// and the peer program reads and changes the DOM of a page it loaded over
// the page bridge, by the DOM table's rows: the document, an element by
// its id, an attribute, a text, a new element put into the tree, and the
// exceptions the host reports for an unknown object and a hierarchy error.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    EXPECT_TRUE(e2e::ipcNamesWith(run_.prefix).empty()) << e2e::joined(e2e::ipcNamesWith(run_.prefix));
  }
  e2e::Run run_{"dom-test", "dom", NDK_ENGINE_DIR};
};

TEST_F(DomEndToEnd, ThePeerReadsAndChangesTheDocumentOfItsPage) {
  const std::string site = run_.folder.path + "/site";
  std::filesystem::create_directories(site);
  // The page paints once it is loaded: its dirty rectangle says so.
  std::ofstream(site + "/page.html")
      << "<html><head><script type=\"text/x-sim-program\">\ndirty 0 0 1 1\n</script></head>"
         "<body><p id=\"intro\" class=\"lead\">Hello</p><div id=\"box\"></div></body></html>\n";
  const std::string scenario = run_.folder.path + "/scenario";
  std::ofstream(scenario)
      << "serve " << site << "\n"
      << "request playerCmdCreateHandler peerPageId=1 name=\"t\" width=480 height=360\n"
         "reply playerId=?player\n"
         "send playerCmdOnDisplayHandler playerId=$player\n"
         "send playerCmdLoadHandler playerId=$player url=\"http://t.site/page.html\" text=null flag=0\n"
         "expect jvmMessage0x20c peerPageId=1 within 30000\n"
         "request DOM_GET_DOCUMENT playerId=$player\n"
         "reply document=?doc documentType=" << typeCode(Dom::Type::HTMLDocument) << "\n"
      << "dom Document.getElementById $doc \"intro\"\n"
         "reply exception=0 result=?p type=" << typeCode(Dom::Type::HTMLParagraphElement) << "\n"
      << "dom Element.setAttribute $p \"class\" \"changed\"\n"
         "reply exception=0\n"
         "dom HTMLElement.className $p\n"
         "reply exception=0 result=\"changed\"\n"
         "dom Node.textContent= $p \"Good evening\"\n"
         "reply exception=0\n"
         "dom Node.textContent $p\n"
         "reply result=\"Good evening\"\n"
         "dom Document.createElement $doc \"li\"\n"
         "reply exception=0 result=?li type=" << typeCode(Dom::Type::HTMLLIElement) << "\n"
      << "dom Document.getElementById $doc \"box\"\n"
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
         "reply exception=1 code=8\n";
  Child peer, host;
  const e2e::Run::Ended ended =
      run_.runScenario(NDK_PEER_EXE, scenario, {"--timeout", "60"}, NDK_ROOT_EXE, NDK_NEREVO, &peer, &host);
  ASSERT_TRUE(ended.scenario) << host.output << "\n---\n" << peer.output;
  EXPECT_NE(peer.output.find("scenario: passed"), std::string::npos) << peer.output << "\n---\n" << host.output;
  EXPECT_EQ(ended.peerStatus, 0) << peer.output;
  EXPECT_EQ(ended.hostStatus, 0) << host.output;
  EXPECT_EQ(host.output.find("Crashed"), std::string::npos) << host.output;
}

}  // namespace
