// The handlers whose rows do more than call one target: the settings list,
// the Escape latch, clearing stored data on a tree of files, the answers of
// waitable results, the data bridge's stream events and the geolocation
// trackers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nativedk/runtime.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "platform/FilterStream.h"
#include "platform/GeoTrackerImpl.h"
#include "platform/NetworkStreamRegistry.h"
#include "platform/Settings.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "support/HostTest.h"
#include "webkit/ClientImpl.h"
#include "webkit/WaitableObject.h"
#include "webkit/WebStorage.h"

namespace host_test {
namespace {

using Aurel::Runtime::WaitableObject;
using Lines = std::vector<std::string>;

// Keeps the lines that don't begin with "801 ", in their order. rfind with position 0 can match
// only at the start, so a line that holds 801 further on, or begins with 1801, stays. The tests
// can then compare the rest of the engine log exactly.
std::vector<std::string> withoutAssigns(std::vector<std::string> lines) {
  std::vector<std::string> out;
  for (auto& l : lines)
    if (l.rfind("801 ", 0) != 0) out.push_back(l);
  return out;
}

// ---- settings ---------------------------------------------------------------------

// The setting keys as the protocol defines them: key, value type, the
// engine setter's slot (0: the platform's record; -1: accepted and
// ignored) and whether it acts on the group's second settings object.
struct Key {
  int key;
  int type;
  int slot;
  bool second;
};
// The order matters: the first test sends the rows in this order and expects the setter calls in
// the same order. Its serial is the row's position from 1, so with 39 rows key 103 gets 38 and key
// 200 gets 39. Key 33 is absent, and the next test uses it as the unknown key.
const Key kKeys[] = {
    {1, 1, 700, false},  {2, 1, 682, false},  {3, 2, 692, false},  {4, 2, 674, false},   {5, 2, 676, false},
    {6, 4, 677, false},  {7, 4, 675, false},  {8, 4, 690, false},  {9, 4, 688, false},   {10, 4, 678, false},
    {11, 1, 679, false}, {12, 1, 684, false}, {13, 1, 706, false}, {14, 1, 671, false},  {15, 1, 685, false},
    {16, 1, -1, false},  {17, 4, 698, false}, {18, 1, 689, false}, {19, 1, 707, false},  {20, 1, 663, false},
    {21, 4, 694, false}, {22, 1, 701, false}, {23, 2, 702, false}, {24, 2, 672, false},  {25, 1, 699, false},
    {26, 1, 693, true},  {27, 1, 696, false}, {28, 2, 668, false}, {29, 1, 705, false},  {30, 1, 673, false},
    {31, 1, 697, false}, {32, 1, 691, false}, {34, 1, 704, false}, {35, 2, 687, false},  {100, 2, 669, false},
    {101, 3, 666, false}, {102, 1, 667, false}, {103, 2, 0, false}, {200, 1, 0, false},
};

// A settings entry's words after "+" and the value as the stand-in logs it.
std::string entry(int key, int type, int serial, std::string* shown) {
  // An entry is the key, the type byte and a value whose width depends on the type. Key 3 with
  // type 2 and serial 3 gives "i32:3 u8:2 i32:1003" and shows 1003. Type 3 has one fixed value
  // whatever the serial, and the default branch stands for type 4, whose shown text has quotes
  // because the log quotes strings.
  const std::string k = "i32:" + std::to_string(key) + " u8:" + std::to_string(type) + " ";
  switch (type) {
    case 1: *shown = std::to_string(serial % 2); return k + "u8:" + *shown;
    case 2: *shown = std::to_string(1000 + serial); return k + "i32:" + *shown;
    case 3: *shown = "2.5"; return k + "f64:2.5";
    default: *shown = "\"v" + std::to_string(serial) + "\""; return k + "str8:" + *shown;
  }
}

class Settings : public HostTest {
 protected:
  // The expected lines name page#1 and settings#1, so the engine is reset before this test's first
  // page is made.
  void SetUp() override {
    HostTest::SetUp();
    engine().reset();
    player_ = newPlayer();
  }
  Aurel::Runtime::Player* player_ = nullptr;
};

TEST_F(Settings, EveryKeyReachesItsSetterWithItsValue) {
  std::string words = "playerId=$p +";
  // These three calls lead from the page to its settings and group before any setter runs. They
  // appear even when the list turns out to be empty, as a later test shows.
  Lines want = {"1296 page#1", "1278 settings#1", "670 \"group1\""};
  int serial = 0;
  for (const Key& k : kKeys) {
    std::string shown;
    words += " " + entry(k.key, k.type, ++serial, &shown);
    // Rows with slot 0 or -1 reach no engine setter, so they add no expected line. Key 1 gives
    // "700 settings#1 1", and key 26, the one row with the second object, gives "693 settings#1.2
    // 0" because 26 is even.
    if (k.slot > 0) want.push_back(std::to_string(k.slot) + (k.second ? " settings#1.2 " : " settings#1 ") + shown);
  }
  // A key of 0 ends the list. Without it the handler would have no end mark to stop at.
  words += " i32:0";
  sim::LogCapture log;
  // The exit line checked below is captured only with logging raised, so the level goes up just
  // for this message and back down afterwards.
  root::set_logging_level(2);
  message(0x206, words);
  root::set_logging_level(0);
  EXPECT_EQ(withoutAssigns(engineLog()), want);
  // Keys 103 and 200 have slot 0 and are checked in the platform's record instead: serial 38 of
  // type 2 gives 1000 + 38, and serial 39 of type 1 gives 39 % 2, which is 1.
  EXPECT_EQ(Aurel::Platform::settings().maxAllowances, 1000 + 38);
  EXPECT_EQ(Aurel::Platform::settings().feedFiltering, 39 % 2);
  EXPECT_TRUE(log.contains("exit playerCmdUpdateSettingsHandler"));
}

TEST_F(Settings, WrongTypesAndUnknownKeysAreLoggedAndSkippedAndATypeFiveStops) {
  sim::LogCapture log;
  root::set_logging_level(2);
  // A wrong type or an unknown key costs only its own entry, because the type byte still tells how
  // long the value is. Type 5 tells no length, so the reader cannot find the next key and key 3 is
  // never applied.
  message(0x206,
          "playerId=$p + i32:16 u8:1 u8:1"     // accepted, ignored
          " i32:16 u8:2 i32:5"                 // the wrong type
          " i32:33 u8:1 u8:1"                  // no such key
          " i32:1 u8:1 u8:1"                   // applied
          " i32:6 u8:4 str8:\"a\\x01b\""         // applied; its control byte escaped in the log
          " i32:2 u8:5 u8:1"                   // unknown type: the rest is not read
          " i32:3 u8:2 i32:7 i32:0");
  root::set_logging_level(0);
  // The last literal is split after \x01 because a hex escape takes as many hex digits as follow:
  // written in one piece, "\x01b" would be the single byte 0x1b. The engine gets the raw byte;
  // only the log shows it escaped.
  EXPECT_EQ(withoutAssigns(engineLog()),
            (Lines{"1296 page#1", "1278 settings#1", "670 \"group1\"", "700 settings#1 1", "677 settings#1 \"a\x01" "b\""}));
  // Key 16 is sent twice, and only the entry with type 2 is reported; the one with its proper type
  // passes silently.
  EXPECT_EQ(log.count("unexpected setting type for: 16"), 1u);
  EXPECT_TRUE(log.contains("Unrecognized Setting: 33"));
  EXPECT_TRUE(log.contains("Setting Key: 6 Type: 4 Value: a\\x01b"));
  EXPECT_TRUE(log.contains("FATAL ERROR: unrecognized Setting Type: 5 for Key: 2"));
  // The missing exit line shows that the handler left early instead of reaching the end of the
  // list.
  EXPECT_FALSE(log.contains("exit playerCmdUpdateSettingsHandler"));
}

TEST_F(Settings, AListThatStartsWithKeyZeroOrANoPlayerOrNoSettingsAppliesNothing) {
  // The end key comes first, so the well-formed entry for key 1 behind it is not read, though the
  // page, settings and group have been looked up by then.
  message(0x206, "playerId=$p + i32:0 i32:1 u8:1 u8:1");
  EXPECT_EQ(withoutAssigns(engineLog()), (Lines{"1296 page#1", "1278 settings#1", "670 \"group1\""}));
  // With no player for the id there is no page to ask, so the engine sees no call at all.
  message(0x206, "playerId=0 + i32:1 u8:1 u8:1 i32:0");
  EXPECT_TRUE(engineLog().empty());
  // This page is made without settings: the handler asks for them with 1296 and stops there, so
  // neither 1278 nor a setter follows.
  Aurel::Runtime::Player* bare = newPlayer(8, "news", false);
  vars_["p"] = sim::peer::Value::of(bare->playerId());
  message(0x206, "playerId=$p + i32:1 u8:1 u8:1 i32:0");
  EXPECT_EQ(engineLog(), (Lines{"1296 page#2"}));
}

// ---- the Escape latch -----------------------------------------------------------------

class Escape : public HostTest {
 protected:
  // Key events (type, handled); the number of 0x93f that went out.
  size_t keys(std::initializer_list<std::pair<int, int>> events, int character = 27) {
    // The engine's answer to 793 is whether it handled the key, so it has to be set before each
    // message. What went out is collected once after the loop, and the result is the total for the
    // whole sequence.
    for (auto [type, handled] : events) {
      engine().setAnswer(793, handled);
      message(0x405, "playerId=$p eventType=" + std::to_string(type) + " character=" + std::to_string(character) +
                         " flag=0");
    }
    size_t n = 0;
    for (const Sent& s : takeSent()) {
      EXPECT_EQ(s.fields(), "peerPageId=7");
      // The comparison adds 1 for a 0x93f and 0 for another code; the field check above applies to
      // both.
      n += s.code == 0x93f;
    }
    return n;
  }
};

TEST_F(Escape, TheLatchStartsSet) {
  // The threadsafe style runs the test anew in a fresh process, so key events of earlier tests
  // cannot have changed the latch. The child's exit code is the number of messages sent, and code
  // 0 therefore means that none went out.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A process of its own: the latch as the process starts.
  EXPECT_EXIT(
      {
        newPlayer();
        _exit(int(keys({{1, 0}})));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Escape, AnUnhandledEscapeOfTypeZeroArmsOneMessage) {
  newPlayer();
  // An unhandled Escape of type 1 leaves the latch set either way: if it was clear, this sends the
  // message and sets it; if it was set, nothing happens. The count is ignored for that reason.
  keys({{1, 0}});  // whatever the latch was, it is set now
  struct Sequence {
    // The arrays behind these lists live as long as kSequences, since the braces initialize the
    // members directly. Filling a Sequence by later assignment would leave the list pointing at a
    // dead array.
    std::initializer_list<std::pair<int, int>> events;
    int character;
    size_t messages;
  };
  // An unhandled type 0 clears the latch, and the next unhandled type 1 sends one message and sets
  // it again. In the third row this happens twice, hence 2; in the second row the repeated type 1
  // finds the latch set and adds nothing. The rows run without a reset between them, so each must
  // leave the latch set for the next one.
  const Sequence kSequences[] = {
      {{{0, 0}, {1, 0}}, 27, 1},
      {{{0, 0}, {1, 0}, {1, 0}}, 27, 1},
      {{{0, 0}, {1, 0}, {0, 0}, {1, 0}}, 27, 2},
      {{{0, 1}, {1, 0}}, 27, 0},  // a handled Escape of type 0 clears nothing
      {{{0, 0}, {1, 1}, {1, 0}}, 27, 1},  // a handled one of type 1 sends nothing, the latch stays clear
      {{{0, 0}, {2, 0}, {1, 0}}, 27, 1},  // other types do nothing
      {{{0, 0}, {1, 0}}, 28, 0},  // other keys do nothing
  };
  for (const Sequence& s : kSequences) EXPECT_EQ(keys(s.events, s.character), s.messages);
}

// ---- clearing stored data ----------------------------------------------------------------

class StoredData : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    root_ = std::string(Aurel::Runtime::webStorageRoot().c_str());
    std::string dir;
    // Makes the parents from the top down, one for each slash after the first. For "/x/y/" the
    // steps are "/", "/x" and "/x/y"; the last folder is made only because the root ends in a
    // slash. Results are ignored, so a folder that already exists does no harm.
    for (size_t at = 1; at != std::string::npos; at = root_.find('/', at + 1)) {
      dir = root_.substr(0, at);
      ndk::rt::mkdir(dir.c_str(), 0777);
    }
    // Parents stand before their children, since mkdir makes one level at a time. "a-20-b" is the
    // folder form of the name "a b", with the space written as its hex code.
    for (const char* sub : {"a-20-b", "a-20-b/localstorage", "a-20-b/localstorage/deep", "a-20-b/appcache",
                            "a-20-b/database", "other", "other/localstorage"})
      ndk::rt::mkdir((root_ + sub).c_str(), 0777);
    for (const char* file : kFiles) write((root_ + file).c_str());
  }
  void write(const char* path) {
    const int fd = ndk::rt::open(path, ndk::NDK_O_CREAT | ndk::NDK_O_RDWR, 0666);
    // A failed assertion returns from this helper only; SetUp goes on with the next file, and the
    // test is still marked as failed.
    ASSERT_GE(fd, 0) << path;
    ndk::rt::write(fd, "x", 1);
    ndk::rt::close(fd);
  }
  // True for folders as well as files, which the last loop of the clearing test depends on.
  bool exists(const char* path) const {
    ndk::stat st{};
    return ndk::rt::stat((root_ + path).c_str(), &st) == 0;
  }
  // The clearing test addresses these by index: 0 to 2 must go, 3 and 4 must stay. A new file
  // belongs at the end.
  static constexpr const char* kFiles[] = {
      "a-20-b/localstorage/one", "a-20-b/localstorage/deep/two", "a-20-b/appcache/three", "a-20-b/database/four",
      "other/localstorage/five",
  };
  std::string root_;
};

TEST_F(StoredData, LocalStorageAndApplicationCacheEmptyTheirFoldersOfTheNameOnly) {
  engine().reset();
  newPlayer(7);                   // page#1: its group holds the storage
  newPlayer(8, "news", false);    // page#2: no settings, skipped
  engine().setAnswer(1299, 1);
  // The flags 0x0c are two bits, 4 and 8, one for each kind of data in the test's name.
  message(0x302, "storageName=\"a b\" flags=0x0c");
  // The pages are walked first: page#1 is followed through to its group, page#2 ends after 1296.
  // Then 713 and 710 come once each with the folder form of the name, not once per page.
  EXPECT_EQ(engineLog(), (Lines{"1296 page#1", "1278 settings#1", "1299 \"group1\" \"a-20-b\"", "734 page#1",
                                "1296 page#2", "713 \"a-20-b\"", "710 \"a-20-b\""}));
  EXPECT_FALSE(exists(kFiles[0]));
  EXPECT_FALSE(exists(kFiles[1]));
  EXPECT_FALSE(exists(kFiles[2]));
  EXPECT_TRUE(exists(kFiles[3]));  // the database is another flag's
  EXPECT_TRUE(exists(kFiles[4]));  // another name
  // Clearing goes down into subfolders, as the missing "deep/two" shows, but removes files only;
  // even the emptied nested folder is still there.
  for (const char* dir : {"a-20-b/localstorage", "a-20-b/localstorage/deep", "a-20-b/appcache"})
    EXPECT_TRUE(exists(dir)) << dir;
}

TEST_F(StoredData, ThePathRequestsNameTheFoldersTheClearingEmpties) {
  EXPECT_EQ(request(0x1003, "name=\"a b\""), "path=\"" + root_ + "a-20-b/localstorage\"");
  EXPECT_EQ(request(0x1004, "name=\"a b\""), "path=\"" + root_ + "a-20-b/appcache\"");
  // A null name gives an empty folder name, so the root's closing slash and the one before
  // "database" both stay in the path.
  EXPECT_EQ(request(0x1005, "name=null"), "path=\"" + root_ + "/database\"");
}

// ---- answers of waitable results -----------------------------------------------------------

class Answers : public HostTest {};

TEST_F(Answers, EachAnswerStoresItsValueAndSignals) {
  {
    WaitableObject<std::u16string> w;
    // The text has four units with a zero as the third, and the stored string stops before that
    // zero.
    message(0x309, "waitableHandle=" + std::to_string(w.handle()) + " text=\"ab\\u0000c\"");
    EXPECT_TRUE(w.signalled());
    EXPECT_EQ(w.value(), u"ab");  // up to the terminating zero
  }
  {
    WaitableObject<int> w;
    message(0xa01, "waitableHandle=" + std::to_string(w.handle()) + " playerId=42");
    EXPECT_EQ(w.value(), 42);
  }
  {
    Aurel::Runtime::WaitableObjectBase w;
    message(0xa04, "waitableHandle=" + std::to_string(w.handle()));
    EXPECT_TRUE(w.signalled());
  }
  for (uint16_t code : {0xa06, 0xa0a}) {
    WaitableObject<bool> w;
    // The answer is a number, not a strict 0 or 1: 2 is stored as true.
    message(code, "waitableHandle=" + std::to_string(w.handle()) + " answer=2");
    EXPECT_TRUE(w.value());
  }
  {
    WaitableObject<Aurel::Platform::SharedArray<char16_t>> w;
    message(0xa08, "waitableHandle=" + std::to_string(w.handle()) + " present=1 text=\"xy\"");
    ASSERT_TRUE(w.value().hasHolder());
    EXPECT_EQ(std::u16string(w.value().data()), u"xy");
    WaitableObject<Aurel::Platform::SharedArray<char16_t>> none;
    // With present=0 the text that came along is not stored, yet the waitable is signalled, so a
    // waiter can tell "answered with nothing" by the missing holder.
    message(0xa08, "waitableHandle=" + std::to_string(none.handle()) + " present=0 text=\"xy\"");
    EXPECT_TRUE(none.signalled());
    EXPECT_FALSE(none.value().hasHolder());
  }
  {
    WaitableObject<Aurel::Platform::UnsharedArray<char>> w;
    message(0xa0c, "waitableHandle=" + std::to_string(w.handle()) + " cookie=\"a=1\"");
    EXPECT_STREQ(w.value().data(), "a=1");
    countAllocations(true);
    // A second answer to the same handle replaces the stored value.
    message(0xa0c, "waitableHandle=" + std::to_string(w.handle()) + " cookie=\"b=2\"");
    EXPECT_STREQ(w.value().data(), "b=2");
    countAllocations(false);
  }
  {
    WaitableObject<long long> w;
    // The value does not fit in 32 bits, so a narrower read anywhere on the way would change it.
    message(0x1002, "waitableHandle=" + std::to_string(w.handle()) + " value=-5000000000");
    EXPECT_EQ(w.value(), -5000000000ll);
  }
}

TEST_F(Answers, AChosenFileListBecomesEngineStringsAndANegativeCountNone) {
  // Engine strings are compared with this starting count, because other live strings may exist
  // already: two names make it strings + 2, and the end of the block must bring it back.
  const int strings = engine().liveStrings();
  {
    WaitableObject<Aurel::Bridge::AurelBridge::ChooseFilesResult> w;
    message(0xa0f, "waitableHandle=" + std::to_string(w.handle()) + " result=1 names=[\"a\", \"bc\"]");
    ASSERT_EQ(w.value().count, 2);
    EXPECT_EQ(w.value().result, 1);
    const Aurel::WebKit::EngineString* names = w.value().names.data();
    EXPECT_EQ(Aurel::WebKit::Engine::stringLength_slot()(&names[1]), 2);
    EXPECT_EQ(engine().liveStrings(), strings + 2);
  }
  EXPECT_EQ(engine().liveStrings(), strings);  // released with the waitable
  WaitableObject<Aurel::Bridge::AurelBridge::ChooseFilesResult> w;
  const msg::Row* row = msg::find(5, msg::Direction::in, 0xa0f);
  // A list of names cannot express a negative count, so the raw word after "+" takes the place of
  // the list. The count is stored as 0 without a holder, and the waitable is still signalled.
  std::vector<uint8_t> bytes = payload(*row, "waitableHandle=" + std::to_string(w.handle()) + " result=1 + i32:-3");
  messageBytes(0xa0f, bytes);
  EXPECT_TRUE(w.signalled());
  EXPECT_EQ(w.value().count, 0);
  EXPECT_FALSE(w.value().names.hasHolder());
}

TEST_F(Answers, AnAnswerForAGoneWaitableFreesWhatItCarried) {
  uint32_t gone;
  {
    WaitableObject<Aurel::Bridge::AurelBridge::ChooseFilesResult> w;
    // The handle outlives its waitable on purpose: the answers below name something that can no
    // longer be found.
    gone = w.handle();
  }
  const int strings = engine().liveStrings();
  countAllocations(true);
  message(0xa0f, "waitableHandle=" + std::to_string(gone) + " result=1 names=[\"a\", \"bc\"]");
  message(0xa0c, "waitableHandle=" + std::to_string(gone) + " cookie=\"c\"");
  message(0xa08, "waitableHandle=" + std::to_string(gone) + " present=1 text=\"t\"");
  // Nobody takes over these values, so the handlers must free them themselves. The engine strings
  // of the file list are checked separately below, by their own count.
  EXPECT_EQ(liveAllocations(), 0);
  countAllocations(false);
  EXPECT_EQ(engine().liveStrings(), strings);
}

TEST_F(Answers, AnAnswerOfAnotherValueTypeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        root::set_logging_level(2);
        WaitableObject<int> w;
        message(0xa06, "waitableHandle=" + std::to_string(w.handle()) + " answer=1");
      },
      ::testing::ExitedWithCode(255),
      "Failed to cast waitable object from [0-9a-f]+ to [0-9a-f]+\n.*"
      "Webkit Crashed @ players/webkit/src/WaitableObject, 40, checkCast");
}

TEST_F(Answers, DisposingAPageAbandonsItsWaitablesAndAnAbandonedOneTakesNoAnswer) {
  Aurel::Runtime::Player* p = newPlayer();
  const uint32_t id = p->playerId();
  // One waitable belongs to the page's id and the other names no owner, so disposing the page may
  // abandon only the first.
  WaitableObject<bool> owned{id}, other;
  message(0x201, "playerId=$p");
  EXPECT_TRUE(owned.abandoned());
  EXPECT_FALSE(other.abandoned());
  // The answer comes for a waitable that still exists but is abandoned: neither its value nor its
  // signal may change. Without the abandoned state the wait below would have no signal to end it.
  message(0xa06, "waitableHandle=" + std::to_string(owned.handle()) + " answer=1");
  EXPECT_FALSE(owned.signalled());
  EXPECT_FALSE(owned.value());
  // The wait ends at once, as after a failed send.
  EXPECT_EQ(owned.wait(), 0);
  // An unknown player id still abandons what it owns.
  WaitableObject<bool> orphan{0x7ffffff1};
  message(0x201, "playerId=0x7ffffff1");
  EXPECT_TRUE(orphan.abandoned());
}

// ---- the data bridge ----------------------------------------------------------------------

class RecordingStream : public Aurel::Platform::FilterStream {
 public:
  // The stream is in the registry exactly as long as it lives: the constructor adds it and the
  // destructor removes it. Messages carry only the handle, so one for a destroyed stream finds
  // nothing instead of a dangling pointer.
  RecordingStream() { handle = Aurel::Platform::networkStreams().add(this); }
  ~RecordingStream() override { Aurel::Platform::networkStreams().remove(handle); }
  void notifyStatus(int32_t status, const char* message) override {
    // Null is recorded as a word, because building a std::string from a null pointer is undefined.
    events.push_back("status " + std::to_string(status) + " " + (message ? message : "null"));
  }
  void notifyEvent() override { events.push_back("event"); }
  void notifyHeader(const char* name, const char* value) override {
    events.push_back(std::string("header ") + (name ? name : "null") + " " + (value ? value : "null"));
  }
  void notifyData(const uint8_t* data, int32_t length) override {
    // Only the presence and length of the data are recorded. The recorder frees nothing, so the
    // zero allocation checks in the tests hold only if the bridge itself releases what it read.
    events.push_back(std::string("data ") + (data ? "bytes " : "null ") + std::to_string(length));
  }
  void notifyDone() override { events.push_back("done"); }
  uint32_t handle;
  Lines events;
};

class DataBridge : public HostTest {};

TEST_F(DataBridge, TheFiveCodesBecomeTheStreamsEvents) {
  newPlayer();
  RecordingStream stream;
  vars_["s"] = sim::peer::Value::of(stream.handle);
  countAllocations(true);
  message(0x100, "playerId=$p streamHandle=$s status=200 text=\"OK\"", 7);
  // Headers arrive as a flat list of names and values taken in pairs. Five strings make two pairs,
  // and the last one, a name without a value, is dropped.
  message(0x101, "playerId=$p streamHandle=$s headers=[\"a\", \"1\", \"b\", \"2\", \"odd\"]", 7);
  message(0x102, "playerId=$p streamHandle=$s data=hex:0102", 7);
  // Null data is still delivered, as a null pointer with length -1, which a listener can tell
  // apart from an empty block of length 0.
  message(0x102, "playerId=$p streamHandle=$s data=null", 7);
  message(0x104, "playerId=$p streamHandle=$s", 7);
  message(0x103, "playerId=$p streamHandle=$s", 7);
  EXPECT_EQ(liveAllocations(), 0);
  countAllocations(false);
  EXPECT_EQ(stream.events, (Lines{"status 200 OK", "header a 1", "header b 2", "data bytes 2", "data null -1",
                                  "event", "done"}));
}

TEST_F(DataBridge, AMessageForAGoneStreamOrPlayerIsDropped) {
  newPlayer();
  uint32_t gone;
  {
    RecordingStream s;
    gone = s.handle;
  }
  RecordingStream stream;
  vars_["gone"] = sim::peer::Value::of(gone);
  vars_["s"] = sim::peer::Value::of(stream.handle);
  countAllocations(true);
  message(0x103, "playerId=$p streamHandle=$gone", 7);
  // This stream is alive and its handle is right, but the player id is unknown, and that alone is
  // enough to drop the message. The header list and the data must still be freed.
  message(0x101, "playerId=0x7ffffff2 streamHandle=$s headers=[\"a\", \"1\"]", 7);
  message(0x102, "playerId=0x7ffffff2 streamHandle=$s data=hex:01", 7);
  EXPECT_EQ(liveAllocations(), 0);
  countAllocations(false);
  EXPECT_TRUE(stream.events.empty());
}

// The listener ends the stream at its first header.
class EndingStream : public RecordingStream {
 public:
  // The destructor takes the handle out of the registry, so the bridge has to look the stream up
  // again before the next header and may not keep its pointer across the call.
  void notifyHeader(const char*, const char*) override { delete this; }
};

TEST_F(DataBridge, AStreamEndedByItsListenerGetsNoFurtherHeaders) {
  newPlayer();
  // It has to come from new, since it deletes itself. The handle is copied out first because the
  // pointer is dangling once the message returns.
  auto* ending = new EndingStream;
  const uint32_t handle = ending->handle;
  vars_["s"] = sim::peer::Value::of(handle);
  message(0x101, "playerId=$p streamHandle=$s headers=[\"a\", \"1\", \"b\", \"2\"]", 7);
  EXPECT_EQ(Aurel::Platform::networkStreams().find(handle), nullptr);
}

// ---- geolocation trackers -------------------------------------------------------------------

class Listener : public Aurel::Platform::GeoTrackerListener {
 public:
  void position(double a, double b, double c, double d, double e, double f) override {
    // The buffer holds the longest line: %g prints at most 13 characters, as in -1.23457e+308, so
    // six numbers with their spaces and the word before them need 92, plus the closing zero. %g
    // also drops trailing zeros, which is why 2 is expected as "2".
    char line[96];
    std::snprintf(line, sizeof line, "position %g %g %g %g %g %g", a, b, c, d, e, f);
    events.push_back(line);
  }
  void error(const char* message) override { events.push_back(std::string("error ") + message); }
  void permission(uint8_t answer) override { events.push_back("permission " + std::to_string(answer)); }
  Lines events;
};

class Trackers : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    Aurel::Runtime::installClientImpl();
  }
};

TEST_F(Trackers, ThePeersNewsReachesTheTrackerFoundByItsHandle) {
  Aurel::Runtime::Player* p = newPlayer();
  Listener listener;
  auto* tracker = static_cast<Aurel::Platform::GeoTrackerImpl*>(
      Aurel::Platform::GeoTracker::create(&listener, int32_t(p->playerId()), 1, 100, 200));
  ASSERT_NE(tracker, nullptr);
  vars_["t"] = sim::peer::Value::of(tracker->handle());
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0xc00);
  // Creation tells the peer the tracker's handle, which its later messages use to address the
  // tracker. The page is named by the peer's id 7, not by the player id passed to create.
  EXPECT_EQ(sent[0].fields(), "peerPageId=7 trackerHandle=" + std::to_string(tracker->handle()) +
                                  " accuracy=1 timeout=100 maximumAge=200");
  message(0xc01, "trackerHandle=$t peerTrackerId=9");
  message(0xc07, "trackerHandle=$t a=1.5 b=2 c=3 d=4 e=5 f=6");
  message(0xc06, "trackerHandle=$t text=\"lost\"");
  message(0xc09, "trackerHandle=$t answer=1");  // no question pending: ignored
  // An answer counts only while a question is pending. The same message is sent before and after
  // this line, and the events hold one permission.
  tracker->setPermissionPending(1);
  message(0xc09, "trackerHandle=$t answer=1");
  EXPECT_EQ(listener.events, (Lines{"position 1.5 2 3 4 5 6", "error lost", "permission 1"}));
  // The peer's stop clears its id to 0, which leaves destroy nothing to tell the peer about.
  message(0xc03, "trackerHandle=$t");
  EXPECT_EQ(tracker->peerId(), 0);
  tracker->destroy();  // the peer stopped it: no destroy message
  EXPECT_TRUE(takeSent().empty());
}

TEST_F(Trackers, ASuspensionBeforeThePeersIdIsSentWhenItArrives) {
  Aurel::Runtime::Player* p = newPlayer();
  Listener listener;
  Aurel::Platform::GeoTracker* tracker =
      Aurel::Platform::GeoTracker::create(&listener, int32_t(p->playerId()), 0, 1, 2);
  auto* impl = static_cast<Aurel::Platform::GeoTrackerImpl*>(tracker);
  // Takes away the creation message, so that the next check sees only what suspend sends.
  takeSent();
  tracker->suspend();
  EXPECT_TRUE(takeSent().empty());
  vars_["t"] = sim::peer::Value::of(impl->handle());
  // The suspend message must carry the peer's tracker id, so it waits until that id is known:
  // 0xc04 goes out with id 5 as soon as 0xc01 delivers it.
  message(0xc01, "trackerHandle=$t peerTrackerId=5");
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0xc04);
  EXPECT_EQ(sent[0].fields(), "peerPageId=7 peerTrackerId=5");
  // While suspended, positions are counted and kept from the listener.
  message(0xc07, "trackerHandle=$t a=1 b=2 c=3 d=4 e=5 f=6");
  EXPECT_EQ(impl->updates(), 1u);
  EXPECT_TRUE(listener.events.empty());
  // Here the peer's id is still set, so destroying the tracker does send 0xc02, unlike in the test
  // above where the peer had stopped it first.
  tracker->destroy();
  sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, 0xc02);
}

}  // namespace
}  // namespace host_test
