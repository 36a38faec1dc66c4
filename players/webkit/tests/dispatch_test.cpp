// Every accepted code of the page and data bridges reaches the engine page
// with its values (the oracle: the engine stand-in's call log), frees what
// it read, and answers as its row says, both for a Player that exists and
// for a player id that no Player has; unknown codes end the process with
// their line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "webkit/Activation.h"
#include "support/HostTest.h"
#include "webkit/BridgeMessages.h"

namespace host_test {
namespace {

// One accepted code: the payload, what the engine stand-in logs (the
// Player's page is page#1), what is sent (code and fields) and the reply;
// what is sent and replied when no Player has the id. A case may first
// attach a debugger to the Player.
struct Case {
  // Looked up as an incoming row of channel 5, whose form decides how fields is encoded and
  // whether a reply is due.
  uint16_t code;
  // The payload as text. $p stands for the player id, and items after a plus sign carry their own
  // type, as in i32:1. Whether $p occurs also tells run() if the engine may be reached when no
  // Player has the id.
  const char* fields;
  // The complete log in order, apart from the 801 lines that run() drops. An empty list therefore
  // asserts that the engine was not called.
  std::vector<std::string> engine;
  // Compared as a whole, so an empty list means that nothing may be sent.
  std::vector<std::string> sent;
  // Null counts as an empty reply and is used for messages, which have none. The "(created)" of
  // 0x200 is replaced in run() before the comparison.
  const char* reply;
  // Several codes answer even without a Player, but with page id 0: 0x209 sends peerPageId=0 here
  // where the Player's case has 7.
  std::vector<std::string> sentWithoutPlayer;
  // Requests still owe an answer when the Player is missing, such as handled=0 for 0x404.
  const char* replyWithoutPlayer;
  // Set on rows in the 0x7xx range whose engine calls are expected with a debugger attached; other
  // rows leave it out.
  bool debugger = false;
};

// A macro and not a constant, so that it joins with the neighbouring string literals. The expected
// paths also show how names become folders: the space in "a b" turns into -20-, giving a-20-b.
#define ROOT "/media/usd/Halvern/system/appdata/zav/webstorage/"

// Codes whose rows name no Player, or that have tests of their own (the
// waitable answers, pending reads, geolocation and the data bridge).
const Case kCases[] = {
    {0x200, "peerPageId=7 name=\"a b\" width=480 height=360",
     {"795 page#2 \"a-20-b\" 0,0,480,360", "1296 page#2", "695 settings#2 1",
      "680 settings#2 \"" ROOT "a-20-b/localstorage\"", "686 settings#2 1",
      "665 settings#2 \"" ROOT "a-20-b/database\"", "681 settings#2 1",
      "664 settings#2 \"" ROOT "a-20-b/appcache\"", "683 settings#2 5242880", "709 page#2"},
     {}, "(created)", {}, nullptr},
    {0x201, "playerId=$p", {"1286 page#1", "796 page#1"}, {}, nullptr, {}, nullptr},
    {0x202, "playerId=$p url=\"u\" text=null flag=1", {"791 page#1 \"u\" null 1"}, {}, nullptr, {}, nullptr},
    {0x203, "playerId=$p a=\"a\" b=\"b\" c=\"c\" value=5 data=hex:09 list=[\"x\", \"y\"]",
     {"735 page#1 \"a\" \"b\" \"c\" 5 1 9 [\"x\",\"y\"] 0"}, {}, nullptr, {}, nullptr},
    {0x204, "playerId=$p a=\"a\" b=\"b\" data=hex:08 list=[\"z\"]", {"735 page#1 \"a\" null \"b\" 0 1 8 [\"z\"] 1"},
     {}, nullptr, {}, nullptr},
    {0x205, "playerId=$p", {"733 page#1"}, {}, nullptr, {}, nullptr},
    {0x206, "playerId=$p + i32:1 u8:1 u8:1 i32:0", {"1296 page#1", "1278 settings#1", "670 \"group1\"", "700 settings#1 1"},
     {}, nullptr, {}, nullptr},
    {0x209, "playerId=$p", {"718", "719"}, {"0x20a peerPageId=7 version1=0 version2=0"}, nullptr,
     {"0x20a peerPageId=0 version1=0 version2=0"}, nullptr},
    {0x20d, "playerId=$p", {"728 page#1 1"}, {}, nullptr, {}, nullptr},
    {0x20e, "playerId=$p", {"728 page#1 0"}, {}, nullptr, {}, nullptr},
    {0x20f, "playerId=$p", {}, {}, nullptr, {}, nullptr},
    {0x210, "playerId=$p", {}, {}, nullptr, {}, nullptr},
    {0x211, "+ str16:\"model\" str16:\"X\" str16:\"vendor\" str16:null str16:null", {}, {}, nullptr, {}, nullptr},
    {0x302, "storageName=\"a b\" flags=0x13", {"712", "714", "711 \"a-20-b\""}, {}, nullptr, {}, nullptr},
    {0x304, "playerId=$p + str16:\"ab\" str16:\"c\" str16:null", {"745 page#1 \"ab\" 2", "745 page#1 \"c\" 1"}, {},
     nullptr, {}, nullptr},
    {0x307, "online=1", {"717 1"}, {}, nullptr, {}, nullptr},
    {0x30d, "medium=1 state=1", {"723", "720 token723", "715 token720"}, {}, nullptr, {}, nullptr},
    {0x400, "playerId=$p x=1 y=2 a=3 b=4", {"727 page#1 0 1,2 3,4"}, {}, nullptr, {}, nullptr},
    {0x401, "playerId=$p x=1 y=2 a=3 b=4", {"727 page#1 1 1,2 3,4"}, {}, nullptr, {}, nullptr},
    {0x402, "playerId=$p x=1 y=2 a=3 b=4", {"727 page#1 2 1,2 3,4"}, {}, nullptr, {}, nullptr},
    {0x403, "playerId=$p character=65 shift=1 alt=0", {"769 page#1 65 1 0"}, {}, nullptr, {}, nullptr},
    {0x404, "playerId=$p eventType=1 character=65 flag=0", {"793 page#1 1 65 0 0"}, {}, "handled=0", {},
     "handled=0"},
    {0x405, "playerId=$p eventType=0 character=66 flag=1", {"793 page#1 0 66 1 0"}, {}, nullptr, {}, nullptr},
    {0x406, "playerId=$p type1=1 x1=2 y1=3 positionX=4 positionY=5 type2=6 x2=7 y2=8 extra1=9 extra2=-1",
     {"729 page#1 2 [0:0:4,5:2,3 1:3:4,5:7,8]"}, {}, "handled=0", {}, "handled=0"},
    {0x407, "playerId=$p", {"729 page#1 3 []", "760 page#1"}, {}, nullptr, {}, nullptr},
    {0x408, "playerId=$p", {"727 page#1 3 0,0 0,0"}, {}, nullptr, {}, nullptr},
    {0x409, "playerId=$p locale=3", {"773 page#1 3"}, {}, nullptr, {}, nullptr},
    {0x40a, "playerId=$p", {"729 page#1 4 []", "790 page#1"}, {}, nullptr, {}, nullptr},
    {0x600, "playerId=$p", {"775 page#1 800 600", "747 page#1"}, {}, nullptr, {}, nullptr},
    {0x700, "playerId=$p", {"770 page#1"}, {}, nullptr, {}, nullptr},
    {0x701, "playerId=$p", {"778 page#1"}, {}, nullptr, {}, nullptr, true},
    {0x702, "playerId=$p value=4", {}, {}, nullptr, {}, nullptr, true},
    {0x703, "playerId=$p value=2", {"776 page#1 2"}, {}, nullptr, {}, nullptr, true},
    {0x704, "playerId=$p text=\"t\" value=3", {"740 page#1 \"t\" 1 3 0 0"}, {}, nullptr, {}, nullptr, true},
    {0x705, "playerId=$p text=\"u\" value=4", {"755 page#1 \"u\" 1 4"}, {}, nullptr, {}, nullptr, true},
    {0x706, "playerId=$p", {"751 page#1 0 null 0"}, {}, nullptr, {}, nullptr, true},
    {0x707, "playerId=$p", {"746 page#1"}, {}, nullptr, {}, nullptr, true},
    {0x708, "playerId=$p", {"788 page#1"}, {}, nullptr, {}, nullptr, true},
    {0x709, "playerId=$p", {"786 page#1"}, {}, nullptr, {}, nullptr, true},
    {0x70a, "playerId=$p", {"787 page#1"}, {}, nullptr, {}, nullptr, true},
    {0x70b, "playerId=$p", {}, {"0x70c peerPageId=7 resourceList=\"\""}, nullptr, {}, nullptr, true},
    {0x70d, "a=1 b=2", {}, {}, nullptr, {}, nullptr},
    {0x70f, "playerId=$p a=\"x\" b=\"y\"", {}, {}, nullptr, {}, nullptr},
    {0x710, "playerId=$p id=3 text=\"b\"", {}, {}, nullptr, {}, nullptr, true},
    {0x804, "callHandle=0x7fff0000", {}, {}, nullptr, {}, nullptr},
    {0x807, "name=\"grp\" value=0", {}, {}, nullptr, {}, nullptr},
    {0x808, "name=\"\" value=0", {}, {}, nullptr, {}, nullptr},
    {0x901, "playerId=$p x=1 y=2 width=3 height=4 flag=1", {"1293 page#1", "1294 page#1", "762 page#1 1,2", "774 page#1 3 4"},
     {"0x902 peerPageId=7 flag=1"}, nullptr, {}, nullptr},
    {0x908, "playerId=$p a=1 b=2 c=3 d=4", {"764 page#1 1 2 3 4"}, {}, nullptr, {}, nullptr},
    {0x90c, "playerId=$p a=1 b=2 c=3", {"756 page#1 1 2 3"}, {}, nullptr, {}, nullptr},
    {0x90d, "playerId=$p value=-1", {"749 page#1 -1"}, {"0x301 peerPageId=7"}, nullptr, {}, nullptr},
    {0x90e, "playerId=$p flag=1", {"792 page#1"}, {}, nullptr, {}, nullptr},
    {0x90f, "playerId=$p", {"1284 page#1"}, {"0x910 peerPageId=7 selectedText=\"\""}, nullptr, {}, nullptr},
    {0x911, "playerId=$p", {"765 page#1"}, {}, nullptr, {}, nullptr},
    {0x912, "playerId=$p x=1 y=2 factor=1.5 finished=1", {"725 page#1 1 2 1.5 1"}, {}, nullptr, {}, nullptr},
    {0x914, "playerId=$p x=1 y=2", {"794 page#1 1 2 0", "1290 page#1", "725 page#1 1 2 1 1"}, {}, nullptr, {}, nullptr},
    {0x917, "playerId=$p width=1 height=2 a=3 b=4 c=5 d=6 e=7 f=8", {"758 page#1 1,2 3,4 5,6,7,8"}, {}, "", {}, ""},
    {0x919, "playerId=$p value=2", {"777 page#1 2"}, {}, nullptr, {}, nullptr},
    {0x91a, "playerId=$p", {"768 page#1"}, {"0x91b peerPageId=7 readHandle=0 a=null b=null"}, nullptr,
     {"0x91b peerPageId=0 readHandle=0 a=null b=null"}, nullptr},
    {0x91c, "playerId=$p", {"752 page#1 -2"}, {}, nullptr, {}, nullptr},
    {0x91d, "playerId=$p value=5", {"752 page#1 5"}, {}, nullptr, {}, nullptr},
    {0x91e, "playerId=$p data=hex:", {"752 page#1 -1", "753 page#1 0 -1"}, {}, nullptr, {}, nullptr},
    {0x921, "playerId=$p text=\"hi\"", {"757 page#1 \"hi\""}, {}, nullptr, {}, nullptr},
    {0x922, "playerId=$p value=3", {}, {}, nullptr, {}, nullptr},
    {0x923, "playerId=$p x=1 y=2", {"742 page#1 1,2"}, {}, nullptr, {}, nullptr},
    {0x924, "playerId=$p x1=1 y1=2 x2=3 y2=4", {"739 page#1 1,2 3,4"}, {}, nullptr, {}, nullptr},
    {0x926, "playerId=$p + i32:1 i32:2 i32:3 i32:4 u8:3", {}, {"0x927 peerPageId=7 result=8"}, nullptr, {}, nullptr},
    {0x928, "playerId=$p selector=1 value=2", {"750 page#1 1 2"}, {}, "result=0", {}, "result=0"},
    {0x92a, "playerId=$p a=1 b=2", {"737 page#1 1", "737 page#1 2"},
     {"0x92b peerPageId=7 a=[1, 1, 1, 10] b=[2, 2, 1, 10]"}, nullptr, {}, nullptr},
    {0x92c, "playerId=$p", {"1280 page#1"}, {}, "numbers=[] texts=[]", {}, "numbers=[] texts=[]"},
    {0x92e, "playerId=$p width=1 height=2", {"785 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0x92f, "playerId=$p flag=1", {"789 page#1 1"}, {}, nullptr, {}, nullptr},
    {0x930, "playerId=$p x=1 y=2", {"794 page#1 1 2 1", "725 page#1 1 2 1.4 1"}, {}, nullptr, {}, nullptr},
    {0x931, "playerId=$p text=\"q\"", {"779 page#1 \"q\""}, {"0x932 peerPageId=7 found=0"}, nullptr,
     {"0x932 peerPageId=0 found=0"}, nullptr},
    {0x934, "playerId=$p width=1 height=2", {"781 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0x935, "playerId=$p width=1 height=2", {"775 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0x936, "playerId=$p value=3", {"771 page#1 3"}, {}, nullptr, {}, nullptr},
    {0x937, "playerId=$p", {"726 page#1 0"}, {}, nullptr, {}, nullptr},
    {0x938, "playerId=$p width=1 height=2", {"783 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0x939, "playerId=$p", {"761 page#1"}, {}, nullptr, {}, nullptr},
    {0x93a, "playerId=$p", {"726 page#1 1"}, {}, nullptr, {}, nullptr},
    {0x93c, "playerId=$p value=3", {"784 page#1 3"}, {}, nullptr, {}, nullptr},
    {0x93e, "playerId=$p text=\"u\"", {"743 page#1 \"u\""}, {}, nullptr, {}, nullptr},
    {0xb01, "playerId=$p", {"1291 page#1"}, {}, nullptr, {}, nullptr},
    {0xb03, "playerId=$p values=[5, 6]", {"1292 page#1 5", "1292 page#1 6"}, {}, nullptr, {}, nullptr},
    {0xc01, "trackerHandle=0x7fff0000 peerTrackerId=4", {}, {"0xc02 peerPageId=0 peerTrackerId=4"}, nullptr,
     {"0xc02 peerPageId=0 peerTrackerId=4"}, nullptr},
    {0xc03, "trackerHandle=0x7fff0000", {}, {}, nullptr, {}, nullptr},
    {0xc06, "trackerHandle=0x7fff0000 text=\"e\"", {}, {}, nullptr, {}, nullptr},
    {0xc07, "trackerHandle=0x7fff0000 a=1.5 b=2 c=3 d=4 e=5 f=6", {}, {}, nullptr, {}, nullptr},
    {0xc09, "trackerHandle=0x7fff0000 answer=1", {}, {}, nullptr, {}, nullptr},
    {0xd01, "texts=[\"a\", null, \"b\"]", {"703 \"a\"", "703 \"b\""}, {}, nullptr, {}, nullptr},
    {0xd04, "a=1 b=2 c=3", {}, {}, nullptr, {}, nullptr},
    {0xd07, "playerId=$p value=1", {"767 page#1 1"}, {}, nullptr, {}, nullptr},
    {0xd08, "playerId=$p", {"780 page#1"}, {}, nullptr, {}, nullptr},
    {0xd0d, "playerId=$p a=1 b=2", {"782 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0xd0e, "playerId=$p a=1 b=2", {"763 page#1 1 2"}, {}, nullptr, {}, nullptr},
    {0xd0f, "playerId=$p value=1 milliseconds=5000", {"772 page#1 1 5.000"}, {}, nullptr, {}, nullptr},
    {0xe00, "readHandle=5", {}, {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr,
     {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr},
    {0xe02, "readHandle=5 more=1", {}, {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr,
     {"0xe03 peerPageId=0 readHandle=5 failed=1"}, nullptr},
    {0xe04, "readHandle=5", {}, {}, nullptr, {}, nullptr},
    {0x1000, "playerId=$p totalQuota=100 defaultQuota=50", {}, {}, nullptr, {}, nullptr},
    {0x1003, "name=\"a b\"", {}, {}, "path=\"" ROOT "a-20-b/localstorage\"", {}, "path=\"" ROOT "a-20-b/localstorage\""},
    {0x1004, "name=\"a b\"", {}, {}, "path=\"" ROOT "a-20-b/appcache\"", {}, "path=\"" ROOT "a-20-b/appcache\""},
    {0x1005, "name=\"a b\"", {}, {}, "path=\"" ROOT "a-20-b/database\"", {}, "path=\"" ROOT "a-20-b/database\""},
};

// Rows the table leaves to tests of their own.
bool coveredElsewhere(uint16_t code) {
  // A code listed here is excused from the table. An incoming page row that is neither here nor in
  // kCases makes the coverage test fail, so a new row needs one or the other.
  switch (code) {
    case 0x102:  // fatal on the main thread
    case 0x309: case 0xa01: case 0xa04: case 0xa06: case 0xa08: case 0xa0a: case 0xa0c: case 0xa0f:
    case 0x1002:  // waitable answers
    case 0x802: case 0x805:  // the platform's notice byte
      return true;
    default: return false;
  }
}

// Drives the table of cases through the real handlers. run() builds a fresh Player, encodes the
// payload, delivers it as a request or a message, and then compares four things: memory still
// held, engine calls, messages sent and the reply. It tears the Players down at the end, because
// the next case counts on starting with none.
class Dispatch : public HostTest {
 protected:
  // Runs one case; with `player` false the player id names no Player.
  void run(const Case& c, bool player) {
    // The cases share this one function, so the trace is what names the failing code, in hex as
    // the table writes it.
    SCOPED_TRACE(::testing::Message() << "code 0x" << std::hex << c.code << (player ? "" : " without a Player"));
    // The reset has to come before newPlayer(), or the page would not get the number the expected
    // lines use.
    engine().reset();  // the Player's page is page#1
    engine().setAnswer(791, 0);  // loads are not started (their streams are tested end to end)
    Aurel::Runtime::Player* p = newPlayer();
    // A failed ASSERT leaves this function but not the loop that calls it, so the remaining cases
    // still run.
    ASSERT_NE(p, nullptr);
    if (c.debugger) {
      p->attachDebugger();
      // The result is dropped on purpose: what attaching the debugger logged must not count among
      // the lines of the case.
      engineLog();
    }
    // Only the id in the payload changes. The Player made above stays alive, so a handler that
    // fell back to an existing Player would show up as an unexpected engine line.
    if (!player) vars_["p"] = sim::peer::Value::of(0x7ffffff0);
    // The table must know the code. Without a row there is no layout to encode the payload by.
    const msg::Row* row = msg::find(5, msg::Direction::in, c.code);
    ASSERT_NE(row, nullptr);
    const std::vector<uint8_t> bytes = payload(*row, c.fields, vars_);
    // Measured before the delivery, since the Player may already hold engine strings. The case
    // must bring the number back to this level, not to zero.
    const int strings = engine().liveStrings();
    // Counting begins once the Player and the payload exist, so their own memory stays out of the
    // result.
    countAllocations(true);
    std::string reply;
    if (row->request) {
      // The reader and writer live in this inner block and are gone before the allocations are
      // checked, which leaves only what the handler failed to free.
      halvern::bridge::DataListReader reader;
      // The reader gets a heap copy, not the vector's storage. The extra byte gives even an empty
      // payload a real address.
      auto* copy = new uint8_t[bytes.size() + 1];
      std::memcpy(copy, bytes.data(), bytes.size());
      reader.setBuffer(copy, bytes.size());
      halvern::bridge::DataListWriter writer;
      page_->onRequestReceived(c.code, reader, writer);
      // The bytes the handler wrote are decoded by the row's reply layout and turned into text,
      // the same form the table uses.
      reply = sim::peer::show(sim::peer::decode(*row, true, writer.data(), writer.size()));
    } else {
      // Messages have no writer, so reply stays empty and is not compared.
      messageBytes(c.code, bytes);
    }
    // What the reader handed out is gone again.
    EXPECT_EQ(liveAllocations(), 0);
    // Counting stops before the vectors and strings of the comparisons below are built.
    countAllocations(false);
    // Engine strings are counted apart from the allocations, so a leaked one is caught even when
    // the handler freed its arrays.
    EXPECT_EQ(engine().liveStrings(), strings);

    std::vector<std::string> engineLines;
    // A line is skipped only if it starts with "801 "; the same digits later in a line do not
    // matter.
    for (const std::string& line : engineLog())
      if (line.rfind("801 ", 0) != 0) engineLines.push_back(line);
    // A payload without $p names no Player, so its engine calls are due in both runs. 0x307 must
    // log "717 1" either way, while 0x400 must log nothing once the id is unknown.
    const bool engineNeedsPlayer = c.fields && std::strstr(c.fields, "$p") != nullptr;
    // The condition groups as (player or not engineNeedsPlayer), which then chooses between the
    // listed lines and an empty log.
    EXPECT_EQ(engineLines, player || !engineNeedsPlayer ? c.engine : std::vector<std::string>());

    const std::vector<std::string> sent = sentLines();
    EXPECT_EQ(sent, player ? c.sent : c.sentWithoutPlayer);

    if (row->request) {
      // Null and the empty string are equal here, so a request such as 0x917 can state an empty
      // reply.
      std::string want = player ? (c.reply ? c.reply : "") : (c.replyWithoutPlayer ? c.replyWithoutPlayer : "");
      // The values in this reply are known only after the call, so the expected text is built from
      // the new Player itself.
      if (c.code == 0x200) {
        // The new Player's id, its canvas offset and the canvas semaphore.
        Aurel::Runtime::Player* made = nullptr;
        // Two Players exist at this point, the one made above and the one the request created. The
        // one that is not p is the new one.
        for (uint32_t h : Aurel::Runtime::Player::handles())
          if (Aurel::Runtime::Player* q = Aurel::Runtime::Player::find(int32_t(h)); q != p) made = q;
        ASSERT_NE(made, nullptr);
        want = "playerId=" + std::to_string(made->playerId()) + " canvasOffset=" +
               std::to_string(made->canvasHeaderOffset()) + " semaphoreName=\"" +
               Aurel::Runtime::Player::canvasSemaphoreName() + "\"";
      }
      EXPECT_EQ(reply, want);
    }
    // Also removes the Player that 0x200 made. One left over would confuse the search for the new
    // Player in a later case.
    destroyPlayers();
    // The activation state is the process's.
    Aurel::Platform::setActive(1);
    Aurel::Platform::setAwake(1);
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
    // Switched on after the buffer was made, so the string handed out by the reader is the single
    // allocation expected.
    countAllocations(true);
    // readString gives the caller an array to free with delete[]. If the counter missed such
    // arrays, the zero checks in run() would pass without proving anything.
    char* kept = reader.readString<char>(nullptr);
    EXPECT_EQ(liveAllocations(), 1);
    delete[] kept;
    EXPECT_EQ(liveAllocations(), 0);
    countAllocations(false);
  }
  for (const Case& c : kCases) run(c, true);
}

TEST_F(Dispatch, APlayerIdOfNoPlayerDoesNothingButFreeAndAnswerAsItsRowSays) {
  // 0x200 creates a Player and has no player id in its payload, so there is nothing to replace by
  // an unknown one.
  for (const Case& c : kCases)
    if (c.code != 0x200) run(c, false);
}

TEST_F(Dispatch, TheTableCoversEveryIncomingRowOfThePageBridge) {
  // The missing codes are gathered first, so one failure names them together.
  std::vector<uint16_t> missing;
  for (const msg::Row& r : msg::kRows) {
    // The DOM bridge's rows have tests of their own.
    if (r.channel != 5 || r.direction != msg::Direction::in || coveredElsewhere(r.code) || r.form == msg::Form::dom)
      continue;
    // Only the presence of a case is checked here; whether its values are right is left to run().
    if (std::none_of(std::begin(kCases), std::end(kCases), [&](const Case& c) { return c.code == r.code; }))
      missing.push_back(r.code);
  }
  // The codes are printed in decimal, so a missing 0x200 would read 512.
  EXPECT_TRUE(missing.empty()) << "codes without a case: " << ::testing::PrintToString(missing);
}

TEST_F(Dispatch, MemoryNoticeMessagesSetThePlatformsNoticeByte) {
  // The byte is driven to 0 and then to 1, so at least one of the two messages has to change it,
  // whatever it held before.
  message(0x805, "enable=0");
  EXPECT_EQ(Aurel::Platform::settings().lowMemoryNotices, 0);
  message(0x802, "enable=1");
  EXPECT_EQ(Aurel::Platform::settings().lowMemoryNotices, 1);
}

// ---- unknown codes -------------------------------------------------------------------

class UnknownCodes : public HostTest {};

TEST_F(UnknownCodes, EndTheProcessWithTheirLineAndTheHandlersSourceLine) {
  // This style runs the test binary again for each death instead of continuing in a plain fork,
  // which matters when the process may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Death {
    // 5 selects the page bridge and 7 the data bridge.
    int channel;
    // Chooses between the request and the message entry point. The kind matters as much as the
    // code: 0x404 is accepted as a request but unknown as a message, and 0x201 the other way
    // round.
    bool request;
    uint16_t code;
    // A regular expression searched for in the child's error output, so a partial match is enough.
    // Codes are printed in decimal there: 0x20c appears as 524 and 0x8002 as 32770.
    const char* line;
  };
  // Where a pattern goes on after the first line, it also pins the handler's name and the source
  // line number it reports. These numbers are literal text and have to match what the handler
  // prints.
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
    // The statement runs in the child, so this process keeps its bridges for the next row. The
    // reader has no buffer set: an unknown code has to end the process without needing a payload.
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
  // 0x102 is a known code, unlike the ones above, yet on the main thread it ends the process in
  // the same way. That is why coveredElsewhere() lists it and the table has no row for it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(message(0x102, "waitableHandle=1 result=0 key=null"), ::testing::ExitedWithCode(255),
              "players/webkit/src/AurelBridgeHandler, 124, utilAsyncGetEncryptionInfoReturnHandler");
}

}  // namespace
}  // namespace host_test
