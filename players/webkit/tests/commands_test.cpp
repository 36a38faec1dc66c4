// The Player's commands: their log lines, touch sequences through the
// tracker and the mouse fallback, zoom, the viewport, the rotation guard,
// attributed texts and the lists the engine fills. The engine stand-in's
// log is the oracle of what reaches the page.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "root/log.h"
#include "sim/log_capture.h"
#include "support/HostTest.h"
#include "webkit/TouchTracker.h"

namespace host_test {
namespace {

using Aurel::Runtime::Player;
using Lines = std::vector<std::string>;

// Drives a Player's commands and compares what reaches the engine, what is sent to the peer and
// what is logged. setAnswer() fixes what a numbered engine call returns, and the test then runs a
// command and reads engineLog() and sentLines(). Both reads empty their record, so a check covers
// only what happened since the last read, and a bare engineLog() call discards setup noise. An
// engine line starts with the call's number, a sent line with the message's.
class Commands : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    engine().setAnswer(791, 0);  // loads stay unstarted
    player_ = newPlayer();
  }
  Player* player_ = nullptr;
};

TEST_F(Commands, EachLogsItsLineWithItsValues) {
  sim::LogCapture log;
  root::set_logging_level(2);
  player_->load("http://a/", nullptr, 0);
  // The control character is logged as the four visible characters \x01, and the third text, "z",
  // is left out of the line.
  player_->loadExtended("x", "y\x01", "z", 4, nullptr, 0, nullptr, 0, 0);
  player_->stopLoading();
  player_->onMouseMove(1, 2, 0, 0);
  player_->onNavigationMoveEvent(u'a', true, false);
  // A character outside ASCII is logged as a question mark.
  player_->onKeyboardEvent(1, u'\u00e9', false);
  // Writes two log lines, one for the factor and position and one for the gesture flag.
  player_->zoom(3, 4, 2.0, 1);
  player_->onScreenRotated(10, 20, 0, 0, 0, 0, 0, 0);
  player_->setResetVirtualViewportSizeOnCommitted(true);
  player_->find(u"w\u0007x");
  // A null point is logged as (0, 0).
  player_->selectAtPoint(nullptr);
  player_->debugCommand("c");
  // Lowered before the checks, so the raised level does not carry over into later tests.
  root::set_logging_level(0);
  for (const char* line :
       {"Aurel::Runtime::Player load http://a/ (null)",
        "Aurel::Runtime::Player loadExtended x y\\x01 4", "Aurel::Runtime::Player stopLoading",
        "Aurel::Runtime::Player onMouseMove 1,2",
        "Aurel::Runtime::Player onNavigationMoveEvent a shiftDown true altDown false",
        "Aurel::Runtime::Player onKeyboardEvent ?, type 1",
        "Aurel::Runtime::Player zoom 2.000000 from (3,4)",
        "Aurel::Runtime::Player zoom gestureFinished=1",
        "Aurel::Runtime::Player onScreenRotated 10,20",
        "Aurel::Runtime::Player setResetVirtualViewportSizeOnCommitted true",
        "Aurel::Runtime::Player find w\\x07x", "Aurel::Runtime::Player selectAtPoint (0, 0)",
        "Aurel::Runtime::Player debugCommand c"})
    EXPECT_TRUE(log.contains(line)) << line << "\n" << ::testing::PrintToString(log.texts());
}

// ---- touch ---------------------------------------------------------------------------------

struct Touch {
  // The second finger has only a type here, because its position is 9,9 in every step.
  int16_t type1, x1, y1, type2;
  int32_t engineTakes;  // what 729 answers
  int32_t mouseAnswer;  // what 759 answers
  int32_t result;
  std::vector<std::string> engine;
};

// The touch is offered to the engine as 729 first. If the engine declines a lone finger's press or
// move, the same position goes on as mouse call 759, and that call's answer becomes the result. A
// release the engine declines gives 0 and no mouse call.
TEST_F(Commands, TouchSequencesBecomeTouchEventsAndSingleFingersMiceTheEngineDeclines) {
  struct Sequence {
    const char* name;
    std::vector<Touch> steps;
  };
  // In "729 page#1 0 [0:2:1,2:5,6]" the 0 after the page is the event, and each point gives its
  // id, its state, the fixed pair 1,2 and its position. A finger of type 0 shows as state 2, type
  // 2 as state 1, type 1 as state 0 and type 6 as state 3. Type 4 for the second finger adds no
  // point. When the first finger moves while the second is pressed, the event is 1 and the states
  // are 1 and 2.
  const Sequence kSequences[] = {
      {"one finger, declined: mice for the press and the move only",
       {{0, 5, 6, 4, 0, 7, 7, {"729 page#1 0 [0:2:1,2:5,6]", "759 page#1 0 1,2 5,6 5 6"}},
        {2, 7, 8, 4, 0, 7, 7, {"729 page#1 1 [0:1:1,2:7,8]", "759 page#1 2 1,2 7,8 7 8"}},
        {1, 7, 8, 4, 0, 7, 0, {"729 page#1 2 [0:0:1,2:7,8]"}}}},
      {"one finger, taken: no mice",
       {{0, 5, 6, 4, 1, 7, 1, {"729 page#1 0 [0:2:1,2:5,6]"}},
        {1, 5, 6, 4, 1, 7, 1, {"729 page#1 2 [0:0:1,2:5,6]"}}}},
      {"a second finger stops the fallback until the sequence ends",
       {{0, 1, 1, 4, 0, 3, 3, {"729 page#1 0 [0:2:1,2:1,1]", "759 page#1 0 1,2 1,1 1 1"}},
        {2, 2, 2, 0, 0, 3, 0, {"729 page#1 1 [0:1:1,2:2,2 1:2:1,2:9,9]"}},
        {2, 3, 3, 2, 0, 3, 0, {"729 page#1 1 [0:1:1,2:3,3 1:1:1,2:9,9]"}},
        {1, 3, 3, 1, 0, 3, 0, {"729 page#1 2 [0:0:1,2:3,3 1:0:1,2:9,9]"}},
        // A new sequence: one finger again.
        {0, 4, 4, 4, 0, 3, 3, {"729 page#1 0 [0:2:1,2:4,4]", "759 page#1 0 1,2 4,4 4 4"}},
        {1, 4, 4, 4, 0, 3, 0, {"729 page#1 2 [0:0:1,2:4,4]"}}}},
      {"type 5 (not a point) is the mouse's type 1",
       {{5, 1, 1, 4, 0, 2, 2, {"759 page#1 1 1,2 1,1 1 1"}}}},
      {"a cancelled point ends the sequence",
       {{6, 1, 1, 4, 1, 0, 1, {"729 page#1 2 [0:3:1,2:1,1]"}}}},
      {"both touches of type 3: nothing", {{3, 1, 1, 3, 1, 1, 0, {}}}},
  };
  for (const Sequence& s : kSequences) {
    SCOPED_TRACE(s.name);
    player_->onTouchCancel();  // each sequence starts afresh
    // The cancel makes engine calls of its own, which must not count towards the first step.
    engineLog();
    for (const Touch& t : s.steps) {
      engine().setAnswer(729, t.engineTakes);
      // Set even in steps that expect no mouse call. In the first sequence's release the answer is
      // 7 but the result must be 0, so a stray 759 would show up.
      engine().setAnswer(759, t.mouseAnswer);
      EXPECT_EQ(player_->onTouchEvent(t.type1, t.x1, t.y1, 1, 2, t.type2, 9, 9, 0, 0), t.result);
      EXPECT_EQ(engineLog(), t.engine);
    }
  }
}

TEST_F(Commands, ACancelEndsTheSequenceAndTellsThePage) {
  // Both fingers are pressed at once and get ids 0 and 1, hence a highest id of 1 and two pressed
  // ids.
  player_->onTouchEvent(0, 1, 1, 0, 0, 0, 2, 2, 0, 0);
  EXPECT_EQ(player_->touchTracker()->highestTouchId(), 1);
  EXPECT_EQ(player_->touchTracker()->pressedIds().size(), 2u);
  engineLog();
  player_->onTouchCancel();
  EXPECT_EQ(player_->touchTracker()->highestTouchId(), -1);
  EXPECT_TRUE(player_->touchTracker()->pressedIds().empty());
  // The sequence is already empty here, yet the page is still told. This variant sends event 4 and
  // call 790, where the plain cancel sends event 3 and call 760.
  player_->onTouchCancelAndClearFocusedNode();
  EXPECT_EQ(engineLog(), (Lines{"729 page#1 3 []", "760 page#1", "729 page#1 4 []", "790 page#1"}));
}

// ---- zoom ------------------------------------------------------------------------------------

TEST_F(Commands, ZoomByItsFactorAndGesture) {
  struct Case {
    const char* what;
    std::function<int32_t(Player*)> run;
    std::vector<std::string> engine;
    std::vector<std::string> sent;
  };
  // The engine gives the scale in thousandths, so 2500 is sent to the peer as 2.5.
  engine().setAnswer(1290, 2500);  // the scale: 2.5
  engine().setAnswer(1282, 1);
  // Zooming back divides 1 by the scale: 1 / 2.5 gives the factor 0.4. The last number of 725 is
  // the finished flag, and both block and click zoom pass 1, so neither sends the 0x913 state. The
  // last number of 794 tells the two apart: 0 for block zoom, 1 for click zoom.
  const Case kCases[] = {
      {"below zero: only 766",
       [](Player* p) { return p->zoom(1, 2, -1.0, 0); },
       {"766 page#1 1 2 -1 0"},
       {}},
      {"unfinished: 725, then the state as 0x913",
       [](Player* p) { return p->zoom(1, 2, 2.0, 0); },
       {"725 page#1 1 2 2 0", "1282 page#1", "1281 page#1", "1289 page#1", "1290 page#1"},
       {"0x913 peerPageId=7 a=1 b=0 c=0 scale=2.5"}},
      {"finished: 725 alone",
       [](Player* p) { return p->zoom(1, 2, 2.0, 1); },
       {"725 page#1 1 2 2 1"},
       {}},
      {"block zoom back by the scale",
       [](Player* p) { return p->blockZoom(3, 4); },
       {"794 page#1 3 4 0", "1290 page#1", "725 page#1 3 4 0.4 1"},
       {}},
      {"click zoom by 1.4",
       [](Player* p) { return p->clickZoom(3, 4); },
       {"794 page#1 3 4 1", "725 page#1 3 4 1.4 1"},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    c.run(player_);
    EXPECT_EQ(engineLog(), c.engine);
    EXPECT_EQ(sentLines(), c.sent);
  }
  // The engine zoomed by itself: its answer, nothing else.
  engine().setAnswer(794, 5);
  // A non-zero answer from 794 is returned as it is, and no 725 follows.
  EXPECT_EQ(player_->clickZoom(3, 4), 5);
  EXPECT_EQ(engineLog(), Lines{"794 page#1 3 4 1"});
  // A page without a scale is not zoomed back.
  engine().setAnswer(794, 0);
  engine().setAnswer(1290, 0);
  // With a scale of 0 there is no factor to divide out, so the call stops after reading it and
  // returns 0.
  EXPECT_EQ(player_->blockZoom(3, 4), 0);
  EXPECT_EQ(engineLog(), (Lines{"794 page#1 3 4 0", "1290 page#1"}));
}

// ---- the viewport and rotation ---------------------------------------------------------------

TEST_F(Commands, AViewportLargerThanThePageIsClippedAndLogged) {
  sim::LogCapture log;
  engine().setAnswer(1277, 1);
  // The size is clipped to the page's 480 by 360: width 900 becomes 480 and height -3 becomes 0,
  // as 774 shows. The position 5,6 passes unchanged, and the log keeps the values as they were
  // given.
  player_->onViewportChanged(5, 6, 900, -3, 1);
  EXPECT_EQ(engineLog(), (Lines{"1293 page#1", "1294 page#1", "1296 page#1", "1277 settings#1",
                                "762 page#1 5,6", "774 page#1 480 0"}));
  EXPECT_EQ(sentLines(), Lines{"0x902 peerPageId=7 flag=1"});
  EXPECT_TRUE(log.contains("Aurel::Runtime::Player::onViewportChanged(5,6,900,-3)"));
  EXPECT_TRUE(log.contains("Aurel::Runtime::Player::onViewportChanged() webpage size (480,360)"));
  EXPECT_TRUE(log.contains("Aurel::Runtime::Player::onViewportChanged() isEmailMode = 1"));
  // With the size commands off (after 0x600) only the answer goes.
  player_->useFixedLayout();
  // Only the engine's record is emptied here, so the sent-line check below also shows that
  // useFixedLayout() sent nothing.
  engineLog();
  player_->onViewportChanged(1, 1, 10, 10, 0);
  EXPECT_EQ(engineLog(), (Lines{"1293 page#1", "1294 page#1"}));
  EXPECT_EQ(sentLines(), Lines{"0x902 peerPageId=7 flag=0"});
}

TEST_F(Commands, ARotationTheCanvasCannotHoldEndsTheProcess) {
  // In this style the child process starts the test binary again and runs this test up to the
  // failing statement, instead of continuing from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The canvas holds 345,600 bytes: 720 x 480 fits exactly (stride 1440).
  player_->onScreenRotated(720, 240, 1, 2, 3, 4, 5, 6);
  // At two bytes a pixel, 360 x 480 x 2 is 345,600 bytes, exactly the limit. The 481 rows tried
  // below need 346,320.
  player_->onScreenRotated(360, 480, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(engineLog(),
            (Lines{"758 page#1 720,240 1,2 3,4,5,6", "758 page#1 360,480 1,2 3,4,5,6"}));
  struct Case {
    int32_t width, height;
  };
  // Each side is tried negative on its own. 65536 x 65536 is 2 to the power 32, which would wrap
  // to 0 in 32 bits and seem to fit.
  const Case kFatal[] = {
      {-1, 10},        {10, -1}, {360, 481},  // one row too many
      {65536, 65536},                         // the product in 64 bits, not wrapped
      {0x7fffffff, 2},
  };
  for (const Case& c : kFatal) {
    SCOPED_TRACE(c.width);
    // The crash happens in a child process, so player_ stays usable for the next case. Both the
    // exit code and the message must match.
    EXPECT_EXIT(player_->onScreenRotated(c.width, c.height, 0, 0, 0, 0, 0, 0),
                ::testing::ExitedWithCode(255),
                "Webkit Crashed @ players/webkit/src/Player, 383, onScreenRotated");
  }
}

// ---- texts and lists --------------------------------------------------------------------------

// An attributed-text record after the player id, as the peer writes it.
std::string attributed(const std::string& form) {
  // These four numbers come back as 1,2,3,4 in the engine's 732 line.
  return "playerId=$p + i32:1 i32:2 i32:3 i32:4 " + form;
}

TEST_F(Commands, AttributedTextsOfBothFormsReachThePageAndBadFormsAnswerEight) {
  // A result of 3 therefore means that the engine was asked, while 8 comes from refusing the
  // record.
  engine().setAnswer(732, 3);
  struct Case {
    const char* form;
    std::vector<std::string> engine;
    const char* result;
  };
  // Form 1 holds a run count, then start, length and a 64-bit value for each run, then the text
  // and a last number: start 0, length 2 and value 9 show as [0+2:9]. Form 2 has a presence byte
  // first and spells its text as a count and 16-bit units, so 120 and 121 give "xy". A null text
  // arrives with length 0.
  const Case kCases[] = {
      {"u8:1 i32:1 i32:0 i32:2 i64:9 str16:\"ab\" i32:7",
       {"732 page#1 1,2,3,4 \"ab\" 2 [0+2:9] 7 4"},
       "3"},
      {"u8:1 i32:0 str16:null i32:5", {"732 page#1 1,2,3,4 null 0 [] 5 4"}, "3"},
      {"u8:2 u8:1 i32:1 i32:1 i32:1 i64:-2 i32:2 i16:120 i16:121 i32:6",
       {"732 page#1 1,2,3,4 \"xy\" 2 [1+1:-2] 6 4"},
       "3"},
      {"u8:2 u8:0", {}, "8"},  // no attributed string
      {"u8:3", {}, "8"},       // no such form
      // A run count the payload cannot hold: refused before it is read.
      {"u8:1 i32:2147483647 i32:0", {}, "8"},
      {"u8:1 i32:-1 i32:0", {}, "8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.form);
    // Allocations are counted around the message alone. None may be left afterwards, even when a
    // record is refused partway through.
    countAllocations(true);
    message(0x926, attributed(c.form));
    EXPECT_EQ(liveAllocations(), 0);
    countAllocations(false);
    EXPECT_EQ(engineLog(), c.engine);
    EXPECT_EQ(sentLines(), Lines{std::string("0x927 peerPageId=7 result=") + c.result});
  }
}

TEST_F(Commands, TheEnginesListsBecomeArraysAndAreReleased) {
  // Taken as a baseline, because the engine may already hold strings; after both lists the count
  // must be back at this value.
  const int strings = engine().liveStrings();
  // The answer is the number of entries, so each array in the message has two.
  engine().setAnswer(1291, 2);
  message(0xb01, "playerId=$p");
  EXPECT_EQ(sentLines(),
            Lines{"0xb02 peerPageId=7 a=[\"a0\", \"a1\"] b=[\"b0\", \"b1\"] c=[\"c0\", \"c1\"] "
                  "values=[1, 2]"});
  engine().setAnswer(1280, 2);
  // This message is answered in the request's own reply, while 0xb01 is answered by a separate
  // 0xb02 message.
  EXPECT_EQ(request(0x92c, "playerId=$p"), "numbers=[10, 20] texts=[\"t0\", \"t1\"]");
  EXPECT_EQ(engine().liveStrings(), strings);
  // 0x928: selectors 0 to 3 reach the engine; a non-zero answer sends the
  // page rectangle too.
  engine().setAnswer(750, 1);
  EXPECT_EQ(request(0x928, "playerId=$p selector=3 value=9"), "result=1");
  // Selectors outside the range answer 0 without an engine call, so the log below holds one 750
  // for the three requests.
  EXPECT_EQ(request(0x928, "playerId=$p selector=4 value=9"), "result=0");
  EXPECT_EQ(request(0x928, "playerId=$p selector=-1 value=9"), "result=0");
  EXPECT_EQ(engineLog(), (Lines{"1291 page#1", "1280 page#1", "750 page#1 3 9", "741 page#1"}));
  EXPECT_EQ(sentLines(), Lines{"0x93b peerPageId=7 rect=[0, 0, 480, 360]"});
}

TEST_F(Commands, TheSelectionGoesAsItsText) {
  engine().setAnswer(1284, 1);
  // The selection arrives as an engine string that must be released once its text has been sent.
  const int strings = engine().liveStrings();
  player_->selectionCopyRequest();
  EXPECT_EQ(sentLines(), Lines{"0x910 peerPageId=7 selectedText=\"selected\""});
  EXPECT_EQ(engine().liveStrings(), strings);
}

}  // namespace
}  // namespace host_test
