// Every accepted code of the page and data bridges reaches its target with
// its values, frees what it read, and answers as its row says, both for a
// Player that exists and for a player id that no Player has; unknown codes
// end the process with their line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "support/HostTest.h"
#include "webkit/BridgeMessages.h"

namespace host_test {
namespace {

// One accepted code: the payload, what the targets record (player lines
// start with "P." for the Player's id), what the engine logs, what is sent
// (code and fields), the reply; and what is sent when no Player has the id.
struct Case {
  uint16_t code;
  const char* fields;
  std::vector<std::string> recorded;
  std::vector<std::string> engine;
  std::vector<std::string> sent;
  const char* reply;
  std::vector<std::string> sentWithoutPlayer;
  const char* replyWithoutPlayer;
};

// Codes whose rows name no Player, or that have tests of their own (the
// waitable answers, pending reads, geolocation and the data bridge).
const Case kCases[] = {
    {0x200, "peerPageId=7 name=\"a b\" width=480 height=360", {"create 7 \"a-20-b\" 480 360"}, {}, {},
     "playerId=N canvasOffset=O semaphoreName=\"/sys/sem/canvas1-2\"", {}, nullptr},
    {0x201, "playerId=$p", {"P.dispose"}, {}, {}, nullptr, {}, nullptr},
    {0x202, "playerId=$p url=\"u\" text=null flag=1", {"P.load \"u\" null 1"}, {}, {}, nullptr, {}, nullptr},
    {0x203, "playerId=$p a=\"a\" b=\"b\" c=\"c\" value=5 data=hex:09 list=[\"x\", \"y\"]",
     {"P.loadExtended \"a\" \"b\" \"c\" 5 1 2 \"x\" \"y\" 9 0"}, {}, {}, nullptr, {}, nullptr},
    {0x204, "playerId=$p a=\"a\" b=\"b\" data=hex:08 list=[\"z\"]",
     {"P.loadExtended \"a\" null \"b\" 0 1 1 \"z\" 8 1"}, {}, {}, nullptr, {}, nullptr},
    {0x205, "playerId=$p", {"P.stopLoading"}, {}, {}, nullptr, {}, nullptr},
    {0x206, "playerId=$p + i32:1 u8:1 u8:1 i32:0", {}, {"1296 page#1", "1278 settings#1", "670 \"group1\"", "700 settings#1 1"},
     {}, nullptr, {}, nullptr},
    {0x209, "playerId=$p", {"P.engineVersion"}, {}, {"0x20a peerPageId=7 version1=0 version2=0"}, nullptr,
     {"0x20a peerPageId=0 version1=0 version2=0"}, nullptr},
    {0x20d, "playerId=$p", {"P.onDisplay"}, {}, {}, nullptr, {}, nullptr},
    {0x20e, "playerId=$p", {"P.onUndisplay"}, {}, {}, nullptr, {}, nullptr},
    {0x20f, "playerId=$p", {}, {}, {}, nullptr, {}, nullptr},
    {0x210, "playerId=$p", {}, {}, {}, nullptr, {}, nullptr},
    {0x211, "+ str16:\"model\" str16:\"X\" str16:\"vendor\" str16:null str16:null",
     {"deviceInfo \"model\" \"X\"", "deviceInfo \"vendor\" \"\""}, {}, {}, nullptr, {}, nullptr},
    {0x302, "storageName=\"a b\" flags=0x13", {}, {"712", "714", "711 \"a-20-b\""}, {}, nullptr, {}, nullptr},
    {0x304, "playerId=$p + str16:\"ab\" str16:\"c\" str16:null", {}, {"745 page#1 \"ab\" 2", "745 page#1 \"c\" 1"}, {},
     nullptr, {}, nullptr},
    {0x307, "online=1", {}, {"717 1"}, {}, nullptr, {}, nullptr},
    {0x30d, "medium=2 state=1", {"storageMediumChanged 2 1"}, {}, {}, nullptr, {}, nullptr},
    {0x400, "playerId=$p x=1 y=2 a=3 b=4", {"P.onMouseMove 1 2 3 4"}, {}, {}, nullptr, {}, nullptr},
    {0x401, "playerId=$p x=1 y=2 a=3 b=4", {"P.onMousePressed 1 2 3 4"}, {}, {}, nullptr, {}, nullptr},
    {0x402, "playerId=$p x=1 y=2 a=3 b=4", {"P.onMouseReleased 1 2 3 4"}, {}, {}, nullptr, {}, nullptr},
    {0x403, "playerId=$p character=65 shift=1 alt=0", {"P.onNavigationMoveEvent u+65 true false"}, {}, {},
     nullptr, {}, nullptr},
    {0x404, "playerId=$p eventType=1 character=65 flag=0", {"P.onKeyboardEvent 1 u+65 false"}, {}, {},
     "handled=0", {}, "handled=0"},
    {0x405, "playerId=$p eventType=0 character=66 flag=1", {"P.onKeyboardEvent 0 u+66 true"}, {}, {}, nullptr,
     {}, nullptr},
    {0x406, "playerId=$p type1=1 x1=2 y1=3 positionX=4 positionY=5 type2=6 x2=7 y2=8 extra1=9 extra2=-1",
     {"P.onTouchEvent 1 2 3 4 5 6 7 8 9 -1"}, {}, {}, "handled=0", {}, "handled=0"},
    {0x407, "playerId=$p", {"P.onTouchCancel"}, {}, {}, nullptr, {}, nullptr},
    {0x408, "playerId=$p", {"P.onMouseAborted"}, {}, {}, nullptr, {}, nullptr},
    {0x409, "playerId=$p locale=3", {"P.onInputLocaleChanged 3"}, {}, {}, nullptr, {}, nullptr},
    {0x40a, "playerId=$p", {"P.onTouchCancelAndClearFocusedNode"}, {}, {}, nullptr, {}, nullptr},
    {0x600, "playerId=$p", {"P.useFixedLayout"}, {}, {}, nullptr, {}, nullptr},
    {0x700, "playerId=$p", {"P.attachDebugger"}, {}, {}, nullptr, {}, nullptr},
    {0x701, "playerId=$p", {"P.detachDebugger"}, {}, {}, nullptr, {}, nullptr},
    {0x702, "playerId=$p value=4", {"P.setFilteringOff 4"}, {}, {}, nullptr, {}, nullptr},
    {0x703, "playerId=$p value=2", {"P.debuggerCommand0x703 2"}, {}, {}, nullptr, {}, nullptr},
    {0x704, "playerId=$p text=\"t\" value=3", {"P.debuggerCommand0x704 \"t\" 3"}, {}, {}, nullptr, {}, nullptr},
    {0x705, "playerId=$p text=\"u\" value=4", {"P.debuggerCommand0x705 \"u\" 4"}, {}, {}, nullptr, {}, nullptr},
    {0x706, "playerId=$p", {"P.debuggerCommand0x706"}, {}, {}, nullptr, {}, nullptr},
    {0x707, "playerId=$p", {"P.debuggerCommand0x707"}, {}, {}, nullptr, {}, nullptr},
    {0x708, "playerId=$p", {"P.debuggerCommand0x708"}, {}, {}, nullptr, {}, nullptr},
    {0x709, "playerId=$p", {"P.debuggerCommand0x709"}, {}, {}, nullptr, {}, nullptr},
    {0x70a, "playerId=$p", {"P.debuggerCommand0x70a"}, {}, {}, nullptr, {}, nullptr},
    {0x70b, "playerId=$p", {"P.sendResourceList"}, {}, {}, nullptr, {}, nullptr},
    {0x70d, "a=1 b=2", {}, {}, {}, nullptr, {}, nullptr},
    {0x70f, "playerId=$p a=\"x\" b=\"y\"", {}, {}, {}, nullptr, {}, nullptr},
    {0x710, "playerId=$p id=3 text=\"b\"", {"P.replaceResourceBody 3 \"b\""}, {}, {}, nullptr, {}, nullptr},
    {0x804, "callHandle=0x7fff0000", {}, {}, {}, nullptr, {}, nullptr},
    {0x807, "name=\"grp\" value=0", {"backoff \"grp\"", "backoff.setAwake 0"}, {}, {}, nullptr, {}, nullptr},
    {0x808, "name=\"\" value=0", {"setActive 0"}, {}, {}, nullptr, {}, nullptr},
    {0x901, "playerId=$p x=1 y=2 width=3 height=4 flag=1", {"P.onViewportChanged 1 2 3 4 1"}, {}, {}, nullptr, {},
     nullptr},
    {0x908, "playerId=$p a=1 b=2 c=3 d=4", {"P.command0x908 1 2 3 4"}, {}, {}, nullptr, {}, nullptr},
    {0x90c, "playerId=$p a=1 b=2 c=3", {"P.setInputCaretPosition 1 2 3"}, {}, {}, nullptr, {}, nullptr},
    {0x90d, "playerId=$p value=-1", {"P.command0x90d -1"}, {}, {"0x301 peerPageId=7"}, nullptr, {}, nullptr},
    {0x90e, "playerId=$p flag=1", {}, {"792 page#1"}, {}, nullptr, {}, nullptr},
    {0x90f, "playerId=$p", {"P.selectionCopyRequest"}, {}, {}, nullptr, {}, nullptr},
    {0x911, "playerId=$p", {"P.selectionCancelled"}, {}, {}, nullptr, {}, nullptr},
    {0x912, "playerId=$p x=1 y=2 factor=1.5 finished=1", {"P.zoom 1 2 1.5 1"}, {}, {}, nullptr, {}, nullptr},
    {0x914, "playerId=$p x=1 y=2", {"P.blockZoom 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x917, "playerId=$p width=1 height=2 a=3 b=4 c=5 d=6 e=7 f=8", {"P.onScreenRotated 1 2 3 4 5 6 7 8"}, {}, {},
     "", {}, ""},
    {0x919, "playerId=$p value=2", {"P.setScreenOrientation 2"}, {}, {}, nullptr, {}, nullptr},
    {0x91a, "playerId=$p", {"P.startPendingStreamRead"}, {}, {"0x91b peerPageId=7 readHandle=0 a=null b=null"},
     nullptr, {"0x91b peerPageId=0 readHandle=0 a=null b=null"}, nullptr},
    {0x91c, "playerId=$p", {"P.callPageExport752 -2"}, {}, {}, nullptr, {}, nullptr},
    {0x91d, "playerId=$p value=5", {"P.callPageExport752 5"}, {}, {}, nullptr, {}, nullptr},
    {0x91e, "playerId=$p data=hex:", {"P.callPageExport752 -1", "P.callPageExport753 0 -1"}, {}, {}, nullptr, {},
     nullptr},
    {0x921, "playerId=$p text=\"hi\"", {"P.callPageExport757 \"hi\""}, {}, {}, nullptr, {}, nullptr},
    {0x922, "playerId=$p value=3", {"P.onZoomToFitWidthChanged 3"}, {}, {}, nullptr, {}, nullptr},
    {0x923, "playerId=$p x=1 y=2", {"P.selectAtPoint 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x924, "playerId=$p x1=1 y1=2 x2=3 y2=4", {"P.command0x924 1 2 3 4"}, {}, {}, nullptr, {}, nullptr},
    {0x926, "playerId=$p + i32:1 i32:2 i32:3 i32:4 u8:3", {"P.applyAttributedText 1 2 3 4 3"}, {}, {}, nullptr, {},
     nullptr},
    {0x928, "playerId=$p selector=1 value=2", {"P.command0x928 1 2"}, {}, {}, "result=0", {}, "result=0"},
    {0x92a, "playerId=$p a=1 b=2", {"P.getCaretRenderLocation 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x92c, "playerId=$p", {"P.command0x92c"}, {}, {}, "numbers=[] texts=[]", {}, "numbers=[] texts=[]"},
    {0x92e, "playerId=$p width=1 height=2", {"P.setVirtualViewportSize 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x92f, "playerId=$p flag=1", {"P.setResetVirtualViewportSizeOnCommitted true"}, {}, {}, nullptr, {}, nullptr},
    {0x930, "playerId=$p x=1 y=2", {"P.clickZoom 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x931, "playerId=$p text=\"q\"", {"P.find \"q\""}, {}, {"0x932 peerPageId=7 found=0"}, nullptr,
     {"0x932 peerPageId=0 found=0"}, nullptr},
    {0x934, "playerId=$p width=1 height=2", {"P.setPlatformScreenSize 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x935, "playerId=$p width=1 height=2", {"P.setDefaultLayoutSize 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x936, "playerId=$p value=3", {}, {"771 page#1 3"}, {}, nullptr, {}, nullptr},
    {0x937, "playerId=$p", {"P.command0x937 0"}, {}, {}, nullptr, {}, nullptr},
    {0x938, "playerId=$p width=1 height=2", {"P.setApplicationViewSize 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0x939, "playerId=$p", {"P.command0x939"}, {}, {}, nullptr, {}, nullptr},
    {0x93a, "playerId=$p", {"P.command0x937 1"}, {}, {}, nullptr, {}, nullptr},
    {0x93c, "playerId=$p value=3", {"P.command0x93c 3"}, {}, {}, nullptr, {}, nullptr},
    {0x93e, "playerId=$p text=\"u\"", {"P.callPageExport743 \"u\""}, {}, {}, nullptr, {}, nullptr},
    {0xb01, "playerId=$p", {"P.collectEntries"}, {}, {}, nullptr, {}, nullptr},
    {0xb03, "playerId=$p values=[5, 6]", {}, {"1292 page#1 5", "1292 page#1 6"}, {}, nullptr, {}, nullptr},
    {0xc01, "trackerHandle=0x7fff0000 peerTrackerId=4", {}, {}, {"0xc02 peerPageId=0 peerTrackerId=4"}, nullptr,
     {"0xc02 peerPageId=0 peerTrackerId=4"}, nullptr},
    {0xc03, "trackerHandle=0x7fff0000", {}, {}, {}, nullptr, {}, nullptr},
    {0xc06, "trackerHandle=0x7fff0000 text=\"e\"", {}, {}, {}, nullptr, {}, nullptr},
    {0xc07, "trackerHandle=0x7fff0000 a=1.5 b=2 c=3 d=4 e=5 f=6", {}, {}, {}, nullptr, {}, nullptr},
    {0xc09, "trackerHandle=0x7fff0000 answer=1", {}, {}, {}, nullptr, {}, nullptr},
    {0xd01, "texts=[\"a\", null, \"b\"]", {}, {"703 \"a\"", "703 \"b\""}, {}, nullptr, {}, nullptr},
    {0xd04, "a=1 b=2 c=3", {}, {}, {}, nullptr, {}, nullptr},
    {0xd07, "playerId=$p value=1", {"P.command0xd07 1"}, {}, {}, nullptr, {}, nullptr},
    {0xd08, "playerId=$p", {"P.command0xd08"}, {}, {}, nullptr, {}, nullptr},
    {0xd0d, "playerId=$p a=1 b=2", {"P.command0xd0d 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0xd0e, "playerId=$p a=1 b=2", {"P.command0xd0e 1 2"}, {}, {}, nullptr, {}, nullptr},
    {0xd0f, "playerId=$p value=1 milliseconds=5000", {"P.command0xd0f 1 5000"}, {}, {}, nullptr, {}, nullptr},
    {0xe00, "readHandle=5", {}, {}, {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr,
     {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr},
    {0xe02, "readHandle=5 more=1", {}, {}, {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr,
     {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr},
    {0xe04, "readHandle=5", {}, {}, {}, nullptr, {}, nullptr},
    {0x1000, "playerId=$p totalQuota=100 defaultQuota=50", {"P.setStorageQuotas 100 50"}, {}, {}, nullptr, {},
     nullptr},
    {0x1003, "name=\"a b\"", {}, {}, {}, "path=\"a-20-b/localstorage\"", {}, "path=\"a-20-b/localstorage\""},
    {0x1004, "name=\"a b\"", {}, {}, {}, "path=\"a-20-b/appcache\"", {}, "path=\"a-20-b/appcache\""},
    {0x1005, "name=\"a b\"", {}, {}, {}, "path=\"a-20-b/database\"", {}, "path=\"a-20-b/database\""},
};

// Rows the table leaves to tests of their own.
bool coveredElsewhere(uint16_t code) {
  switch (code) {
    case 0x102:  // fatal on the main thread
    case 0x309: case 0xa01: case 0xa04: case 0xa06: case 0xa08: case 0xa0a: case 0xa0c: case 0xa0f:
    case 0x1002:  // waitable answers
    case 0x802: case 0x805:  // the platform's notice byte
      return true;
    default: return false;
  }
}

std::string withId(const std::string& line, uint32_t id) {
  std::string out = line;
  if (out.rfind("P.", 0) == 0) out = std::to_string(id) + out.substr(1);
  return out;
}

class Dispatch : public HostTest {
 protected:
  // Runs one case; with `player` false the player id names no Player.
  void run(const Case& c, bool player) {
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code << (player ? "" : " without a Player"));
    engine().reset();  // the Player's page is page#1
    Aurel::Runtime::Player* p = newPlayer();
    ASSERT_NE(p, nullptr);
    const uint32_t id = p->playerId();
    if (!player) vars_["p"] = sim::peer::Value::of(0x7ffffff0);
    const msg::Row* row = msg::find(5, msg::Direction::in, c.code);
    ASSERT_NE(row, nullptr);
    const std::vector<uint8_t> bytes = payload(*row, c.fields, vars_);
    const int strings = engine().liveStrings();
    countAllocations(true);
    std::string reply;
    if (row->request) {
      halvern::bridge::DataListReader reader;
      auto* copy = new uint8_t[bytes.size() + 1];
      std::memcpy(copy, bytes.data(), bytes.size());
      reader.setBuffer(copy, bytes.size());
      halvern::bridge::DataListWriter writer;
      page_->onRequestReceived(c.code, reader, writer);
      reply = sim::peer::show(sim::peer::decode(*row, true, writer.data(), writer.size()));
    } else {
      messageBytes(c.code, bytes);
    }
    // What the reader handed out is gone again.
    EXPECT_EQ(liveAllocations(), 0);
    countAllocations(false);
    EXPECT_EQ(engine().liveStrings(), strings);

    std::vector<std::string> recorded;
    if (player)
      for (const std::string& line : c.recorded) recorded.push_back(withId(line, id));
    else
      for (const std::string& line : c.recorded)
        if (line.rfind("P.", 0) != 0) recorded.push_back(line);
    EXPECT_EQ(recording::take(), recorded);
    std::vector<std::string> engineLines;
    for (const std::string& line : engineLog())
      if (line.rfind("801 ", 0) != 0) engineLines.push_back(line);
    const bool engineNeedsPlayer = c.fields && std::strstr(c.fields, "$p") != nullptr;
    EXPECT_EQ(engineLines, player || !engineNeedsPlayer ? c.engine : std::vector<std::string>());

    std::vector<std::string> sent;
    for (const Sent& s : takeSent()) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%x", unsigned(s.code));
      sent.push_back(std::string(code) + " " + s.fields());
    }
    EXPECT_EQ(sent, player ? c.sent : c.sentWithoutPlayer);

    if (row->request) {
      std::string want = player ? (c.reply ? c.reply : "") : (c.replyWithoutPlayer ? c.replyWithoutPlayer : "");
      if (c.code == 0x200) {
        // The new Player's id and its canvas offset.
        const uint32_t created = id + 1;
        want = "playerId=" + std::to_string(created) + " canvasOffset=" + std::to_string(16 * created) +
               " semaphoreName=\"/sys/sem/canvas1-2\"";
      }
      EXPECT_EQ(reply, want);
    }
    recording::reset();
  }
};

TEST_F(Dispatch, EveryAcceptedCodeReachesItsTargetWithItsValuesAndFreesWhatItRead) {
  {
    // The count sees an array the reader handed out and nobody freed.
    halvern::bridge::DataListReader reader;
    const std::vector<uint8_t> text = {1, 1, 0, 0, 0, 'x'};
    auto* copy = new uint8_t[text.size()];
    std::memcpy(copy, text.data(), text.size());
    reader.setBuffer(copy, text.size());
    countAllocations(true);
    char* kept = reader.readString<char>(nullptr);
    EXPECT_EQ(liveAllocations(), 1);
    delete[] kept;
    EXPECT_EQ(liveAllocations(), 0);
    countAllocations(false);
  }
  for (const Case& c : kCases) run(c, true);
}

TEST_F(Dispatch, APlayerIdOfNoPlayerDoesNothingButFreeAndAnswerAsItsRowSays) {
  for (const Case& c : kCases)
    if (c.code != 0x200) run(c, false);
}

TEST_F(Dispatch, TheTableCoversEveryIncomingRowOfThePageBridge) {
  std::vector<uint16_t> missing;
  for (const msg::Row& r : msg::kRows) {
    if (r.channel != 5 || r.direction != msg::Direction::in || coveredElsewhere(r.code)) continue;
    if (std::none_of(std::begin(kCases), std::end(kCases), [&](const Case& c) { return c.code == r.code; }))
      missing.push_back(r.code);
  }
  EXPECT_TRUE(missing.empty()) << "codes without a case: " << ::testing::PrintToString(missing);
}

TEST_F(Dispatch, MemoryNoticeMessagesSetThePlatformsNoticeByte) {
  message(0x805, "enable=0");
  EXPECT_EQ(Aurel::Platform::settings().lowMemoryNotices, 0);
  message(0x802, "enable=1");
  EXPECT_EQ(Aurel::Platform::settings().lowMemoryNotices, 1);
}

// ---- unknown codes -------------------------------------------------------------------

class UnknownCodes : public HostTest {};

TEST_F(UnknownCodes, EndTheProcessWithTheirLineAndTheHandlersSourceLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Death {
    int channel;
    bool request;
    uint16_t code;
    const char* line;
  };
  const Death kDeaths[] = {
      {5, false, 0x103, "an unknown message was received: 259\n.*players/webkit/src/AurelBridgeHandler, 1733, "
                        "defaultMessageHandler"},
      {5, false, 0x20c, "an unknown message was received: 524\n"},      // a code the host sends
      {5, false, 0x8002, "an unknown message was received: 32770\n"},   // a DOM code, as yet
      {5, false, 0x404, "an unknown message was received: 1028\n"},     // a request's code as a message
      {5, true, 0x201, "an unknown request was received: 513\n.*AurelBridgeHandler, 1740, defaultRequestHandler"},
      {5, true, 0x8000, "an unknown request was received: 32768\n"},
      {7, false, 0x105, "an unknown message was received: 261\n.*AurelDataBridgeHandler, 110, defaultMessageHandler"},
      {7, true, 0x100, "an unknown request was received: 256\n.*AurelDataBridgeHandler, 117, defaultRequestHandler"},
  };
  for (const Death& d : kDeaths) {
    SCOPED_TRACE(d.code);
    EXPECT_EXIT(
        {
          halvern::bridge::DataListReader reader;
          halvern::bridge::DataListWriter writer;
          if (d.channel == 5 && d.request) page_->onRequestReceived(d.code, reader, writer);
          else if (d.channel == 5) page_->onMessageReceived(d.code, reader);
          else if (d.request) data_->onRequestReceived(d.code, reader, writer);
          else data_->onMessageReceived(d.code, reader);
        },
        ::testing::ExitedWithCode(255), d.line);
  }
}

TEST_F(UnknownCodes, AnEncryptionAnswerOnTheMainThreadIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(message(0x102, "waitableHandle=1 result=0 key=null"), ::testing::ExitedWithCode(255),
              "players/webkit/src/AurelBridgeHandler, 124, utilAsyncGetEncryptionInfoReturnHandler");
}

}  // namespace
}  // namespace host_test
