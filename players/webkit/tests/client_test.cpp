// The platform client's operations that need no answer from the peer: what
// they send, and what they do without a Player.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Client.h"
#include "platform/Memory.h"
#include "support/HostTest.h"
#include "util/Sync.h"
#include "webkit/ClientImpl.h"

namespace host_test {
namespace {

using Aurel::Runtime::clientImpl;

// Checks what the platform client sends to the peer and what it answers when an id has no Player.
// The tests call clientImpl() directly and compare its return values and the lines recorded as
// sent. The fixture installs the client before each test, because one test replaces it on the way.
class Client : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Aurel::Runtime::installClientImpl();
  }
  void TearDown() override {
    // The log level is not part of the fixture, so a level set by a test would otherwise outlast
    // it.
    halvern::corlay::setLogLevel(0);
    HostTest::TearDown();
  }
  // Reading also empties the record, so each expectation covers just what was sent since the
  // previous read.
  std::vector<std::string> sent() { return sentLines(); }
};

TEST_F(Client, EventsGoToThePeerUpToTheBridgeLogLevel) {
  struct Case {
    unsigned bridgeLevel;
    uint32_t eventLevel;
    bool sent;
  };
  // An event passes when its level is not above the bridge's: at bridge level 3, event level 3
  // goes out and 4 is held back.
  const Case kCases[] = {
      {3, 3, true}, {3, 4, false}, {0, 0, true}, {0, 1, false},
      {5, 0xFFFFFFFFu, false},  // compared unsigned: not a level below 5
  };
  for (const Case& c : kCases) {
    halvern::corlay::setLogLevel(c.bridgeLevel);
    clientImpl()->logEvent(c.eventLevel, "ev");
    // Read in both branches, so a line from one case cannot turn up in the next.
    std::vector<std::string> s = sent();
    if (c.sent)
      EXPECT_EQ(s, std::vector<std::string>{"0x806 page=0 level=" + std::to_string(int32_t(c.eventLevel)) +
                                            " text=\"ev\""});
    else
      EXPECT_TRUE(s.empty()) << c.bridgeLevel << " " << c.eventLevel;
  }
}

TEST_F(Client, WithoutAPlayerCookiesAndDebuggersAreNoneAndTrackersNamePageZero) {
  Aurel::Platform::UnsharedArray<char> text;
  EXPECT_EQ(clientImpl()->getCookieString(0x7ffffff3, "http://a/", &text), 0);
  clientImpl()->setCookieString(0x7ffffff3, "http://a/", "c=1");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(clientImpl()->isDebugFilteringNeeded(0x7ffffff3), 0);
  EXPECT_EQ(clientImpl()->getHttpStreamDebugger(0x7ffffff3), nullptr);
  // Unlike the cookie write above, tracker calls still go out without a Player, with page 0, and
  // answer 1.
  EXPECT_EQ(clientImpl()->createGeoTracker(0x7ffffff3, 4, 1, 10, 20), 1);
  EXPECT_EQ(clientImpl()->destroyGeoTracker(0x7ffffff3, 9), 1);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "0xc00 peerPageId=0 trackerHandle=4 accuracy=1 timeout=10 maximumAge=20",
                        "0xc02 peerPageId=0 peerTrackerId=9"}));
  // The calls take the Player's own id, while the sent lines carry the peer's page id, here 7.
  Aurel::Runtime::Player* p = newPlayer(7);
  clientImpl()->setCookieString(int32_t(p->playerId()), "http://a/", "c=1");
  clientImpl()->suspendGeoTracker(int32_t(p->playerId()), 9);
  EXPECT_EQ(sent(), (std::vector<std::string>{"0xa0d peerPageId=7 url=\"http://a/\" cookie=\"c=1\"",
                                              "0xc04 peerPageId=7 peerTrackerId=9"}));
}

TEST_F(Client, TheMemoryFrontEndsLowMemoryReportReachesTheCurrentClient) {
  clientImpl()->reportLowMemory();
  EXPECT_EQ(sent(), std::vector<std::string>{"0x801 page=0"});
  // The front end's own notice goes through the hooks the client set.
  Aurel::Platform::checkLowMemory();
  // The two calls together must add exactly one 0x801 line.
  Aurel::Platform::shrinkMemoryUsage();
  EXPECT_EQ(sent(), std::vector<std::string>{"0x801 page=0"});
  EXPECT_EQ(Aurel::Platform::client(), clientImpl());
  Aurel::Platform::setClient(nullptr);
  EXPECT_NE(Aurel::Platform::client(), clientImpl());  // the default one again
  // Puts the runtime's client back before the fixture is torn down.
  Aurel::Runtime::installClientImpl();
}

TEST_F(Client, TheOutOfMemoryIdentifierIsTheRuntimesFirstRandomNumber) {
  // The runtime's numbers start from the same seed in every run.
  EXPECT_EQ(clientImpl()->oomIdentifier(), 16838u);
  char name[64];
  // The two numbers go into the name in decimal, in argument order, separated by dots.
  Aurel::Runtime::ClientImpl::semaphoreName(name, sizeof name, 3, 16838);
  EXPECT_STREQ(name, "/sys/sem/OOM.3.16838");
}

}  // namespace
}  // namespace host_test
