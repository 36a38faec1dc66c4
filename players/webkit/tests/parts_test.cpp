// The Player's neighbours: web storage locations, activation and
// hibernation on the manual clock, back-off groups through all four
// levels, pending stream reads, the holders, buffered responses and the
// debugger's deliveries, and the device objects in real script.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/BridgeTimer.h"
#include "platform/BufferedResponse.h"
#include "platform/Client.h"
#include "platform/FeedUtil.h"
#include "platform/SharedArray.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/timer.h"
#include "support/HostTest.h"
#include "webkit/Activation.h"
#include "webkit/BackoffTimer.h"
#include "webkit/DeviceInfo.h"
#include "webkit/Holders.h"
#include "webkit/JavaScriptDebugger.h"
#include "webkit/PendingStreamRead.h"
#include "webkit/WebStorage.h"

namespace host_test {
namespace {

using Aurel::Runtime::Player;
using Lines = std::vector<std::string>;
namespace timer = sim::drivers::timer;

// Runs the timers due after the manual clock moved `ms` on (a timer fires
// once its deadline lies strictly behind: one tick more).
void pass(uint32_t ms) {
  timer::advance(ms + 1);
  // Advancing the clock only makes timers due; this call is what runs them. A timer armed during
  // the run counts from the new time, so the extra tick does not shorten it: after pass(10000) the
  // clock is 10001 on, and a fresh 1000 ms timer still has exactly 1000 left.
  halvern::bridge::BridgeTimer::instance()->runExpired();
}

// ---- web storage --------------------------------------------------------------------------

class Storage : public HostTest {
 protected:
  // The mount state and the remembered root outlive a single test. Both are put back here, so that
  // the next test's first use of the root decides again, with no card present.
  void TearDown() override {
    sim::drivers::fs0_set_mounted("/media/mmc", false);
    Aurel::Runtime::resetWebStorageRoot();
    HostTest::TearDown();
  }
};

TEST_F(Storage, TheRootLiesOnTheCardWhenItIsMountedAtTheFirstUseAndStaysThere) {
  // The root is remembered from its first use, so any earlier choice has to be forgotten before
  // the card is mounted. The call to webStorageRoot() below is then the first use and settles the
  // medium.
  Aurel::Runtime::resetWebStorageRoot();
  sim::drivers::fs0_set_mounted("/media/mmc", true);
  const ndk::rt::String root = Aurel::Runtime::webStorageRoot();
  // The root ends in a slash, and localStoragePath() relies on that: it puts the folder name
  // directly behind the root and then adds "/localstorage".
  EXPECT_STREQ(root.c_str(), "/media/mmc/Halvern/system/appdata/zav/webstorage/");
  EXPECT_EQ(Aurel::Runtime::webStorageMedium(), 2);
  EXPECT_STREQ(Aurel::Runtime::localStoragePath(root, "news").c_str(),
               "/media/mmc/Halvern/system/appdata/zav/webstorage/news/localstorage");
  // Removing the card later changes nothing.
  sim::drivers::fs0_set_mounted("/media/mmc", false);
  EXPECT_STREQ(Aurel::Runtime::webStorageRoot().c_str(), root.c_str());
  // The medium's commands act for medium 2 only.
  Aurel::Runtime::storageMediumChanged(1, 0);
  // Neither call meets both conditions. The one above has command 0 but names medium 1; this one
  // names medium 2 but carries command 2. Only the pair (2, 0) further down reaches the engine.
  Aurel::Runtime::storageMediumChanged(2, 2);
  EXPECT_TRUE(engineLog().empty());
  Aurel::Runtime::storageMediumChanged(2, 0);
  // The order matters: 716 carries the token named after 724, so 724 has to come first.
  EXPECT_EQ(engineLog(), (Lines{"724", "716 token724"}));
}

TEST_F(Storage, WithoutTheCardTheRootLiesOnTheBuiltInMedium) {
  Aurel::Runtime::resetWebStorageRoot();
  EXPECT_STREQ(Aurel::Runtime::webStorageRoot().c_str(),
               "/media/usd/Halvern/system/appdata/zav/webstorage/");
  EXPECT_EQ(Aurel::Runtime::webStorageMedium(), 1);
  // The root lies on medium 1 here, so a command for medium 2 must leave the engine alone.
  Aurel::Runtime::storageMediumChanged(2, 1);
  EXPECT_TRUE(engineLog().empty());
}

// Letters, digits and the underscore stay; any other byte in these rows becomes a dash, two
// lowercase hex digits and a dash. The dot is 0x2e, so "a.b" gives "a-2e-b". The dash is escaped
// too, or a name that already looks escaped could collide with another. "\xe9" has to be treated
// as an unsigned byte to give "e9", and ".." can no longer mean the parent folder.
TEST_F(Storage, NamesAreEscapedToSafeFolderNames) {
  const struct {
    const char* name;
    const char* folder;
  } kNames[] = {{"AurelDebugger", "AurelDebugger"},
                {"a.b", "a-2e-b"},
                {"x y", "x-20-y"},
                {"a/b", "a-2f-b"},
                {"-", "-2d-"},
                {"\xe9", "-e9-"},
                {"", ""},
                {"a_B9", "a_B9"},
                {"..", "-2e--2e-"}};
  for (const auto& n : kNames)
    EXPECT_STREQ(Aurel::Runtime::escapeStorageName(n.name, int32_t(std::strlen(n.name))).c_str(),
                 n.folder)
        << n.name;
}

// ---- activation and hibernation --------------------------------------------------------------

struct Listener : Aurel::Platform::ActivationListener, Aurel::Platform::HibernationListener {
  // One list serves both interfaces, so a test can check the order of activation and hibernation
  // calls against each other.
  Lines calls;
  void deactivated() override { calls.push_back("deactivated"); }
  void activated() override { calls.push_back("activated"); }
  void hibernated() override { calls.push_back("hibernated"); }
  void wokeUp() override { calls.push_back("wokeUp"); }
};

class States : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    timer::use_manual_clock();
  }
  // Active and awake are states of the whole process, so they go back to 1 for the next test. This
  // happens while the manual clock is still in use, before the real one returns.
  void TearDown() override {
    Aurel::Platform::setActive(1);
    Aurel::Platform::setAwake(1);
    timer::use_real_clock();
    HostTest::TearDown();
  }
};

TEST_F(States, HibernationCountsOnlyAfterItsGracePeriod) {
  // Listeners are never removed: this one lives for the program.
  static Listener* listener = new Listener;
  // A repeated run in the same process would register the listener a second time and record each
  // call twice. The flag prevents that, and the list is cleared below because it survives from run
  // to run.
  static bool added = false;
  if (!added) {
    Aurel::Platform::addActivationListener(listener);
    Aurel::Platform::addHibernationListener(listener);
    added = true;
  }
  listener->calls.clear();
  Aurel::Platform::setActive(1);  // already active: nobody hears
  Aurel::Platform::setAwake(0);
  // This puts the clock exactly 2000 ticks past setAwake(0), which is still too early. The later
  // pass(2001) moves it 2002 ticks, and hibernation then counts.
  pass(1999);
  EXPECT_EQ(Aurel::Platform::isFullyHibernating(), 0);
  Aurel::Platform::setAwake(1);  // within the grace period: nobody hears
  EXPECT_TRUE(listener->calls.empty());
  Aurel::Platform::setAwake(0);
  pass(2001);
  EXPECT_EQ(Aurel::Platform::isFullyHibernating(), 1);
  Aurel::Platform::setAwake(1);
  Aurel::Platform::setActive(0);
  // Repeating the current state must stay silent: the expected list below holds a single
  // "deactivated" for these two calls.
  Aurel::Platform::setActive(0);
  Aurel::Platform::setActive(1);
  EXPECT_EQ(listener->calls, (Lines{"hibernated", "wokeUp", "deactivated", "activated"}));
}

TEST_F(States, ClearingTheClientMakesTheDefaultOneCurrent) {
  // The client is shared by the whole process, so the current one is kept and set again at the
  // end; otherwise later tests would run on the default client.
  Aurel::Platform::Client* before = Aurel::Platform::client();
  Aurel::Platform::setClient(nullptr);
  EXPECT_NE(dynamic_cast<Aurel::Platform::DefaultClient*>(Aurel::Platform::client()), nullptr);
  Aurel::Platform::setClient(before);
}

// ---- back-off groups ---------------------------------------------------------------------------

class Backoff : public States {
 protected:
  Aurel::Runtime::BackoffTimer* group(const char* name) {
    return Aurel::Runtime::BackoffTimer::registry(name);
  }
  // Milliseconds until the group's timer fires.
  uint32_t left(Aurel::Runtime::BackoffTimer* g) { return g->timerDeadline() - timer::ticks(); }
};

TEST_F(Backoff, AnInactiveGroupHoldsAndDropsItsObjectAtGrowingIntervals) {
  Player* p = newPlayer(7, "bo1");
  Aurel::Runtime::BackoffTimer* g = p->backoffGroup();
  // Going inactive makes the object at once, on the Player's page, and starts level 0. The single
  // 721 line is read here, which also empties the log.
  g->setActive(0);
  EXPECT_TRUE(g->holdsObject());
  EXPECT_EQ(engineLog(), Lines{"721 page#1"});
  const uint32_t kHold[] = {10000, 60000, 1800000, 64800000};
  // Levels 0 to 2 last 60 cycles each, a cycle being the hold time plus one second without the
  // object. Level 0 thus takes 60 times 11 seconds, or 11 minutes, and level 1 takes 60 times 61
  // seconds, or 61 minutes. Level 3 is left out of the loop because it has no end; it is checked
  // afterwards.
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    for (int cycle = 0; cycle < 60; ++cycle) {
      ASSERT_EQ(g->level(), level);
      ASSERT_TRUE(g->holdsObject());
      ASSERT_EQ(left(g), kHold[level]);
      pass(kHold[level]);  // dropped, and made again a second later
      ASSERT_FALSE(g->holdsObject());
      ASSERT_EQ(left(g), 1000u);
      // The object is made again in this pass. After the 60th cycle the same pass also raises the
      // level, which is why the level is checked at the top of the next cycle.
      pass(1000);
    }
  }
  EXPECT_EQ(g->level(), 3);
  EXPECT_EQ(left(g), 64800000u);  // 18 hours
  pass(64800000);
  pass(1000);
  EXPECT_EQ(g->level(), 3);  // the last level stays
  EXPECT_EQ(left(g), 64800000u);
  // Active again: the object goes and no timer runs.
  g->setActive(1);
  EXPECT_FALSE(g->holdsObject());
  EXPECT_FALSE(g->timerPending());
  // The log now holds every 721 and 722 of the cycles above. Only the last entry matters: the
  // object's final release on page#1.
  const Lines log = engineLog();
  EXPECT_EQ(log.back(), "722 page#1");
}

TEST_F(Backoff, GoingToSleepJumpsToTheLastLevel) {
  Player* p = newPlayer(7, "bo2");
  Aurel::Runtime::BackoffTimer* g = p->backoffGroup();
  // The group is still active, yet sleep alone is enough to make the object, and it skips the 180
  // cycles that lead to level 3 otherwise.
  g->setAwake(0);
  EXPECT_EQ(g->level(), 3);
  EXPECT_TRUE(g->holdsObject());
  EXPECT_EQ(left(g), 64800000u);
  g->setAwake(1);  // awake and active: released
  EXPECT_FALSE(g->holdsObject());
  EXPECT_FALSE(g->timerPending());
}

TEST_F(Backoff, EngineActivityPostponesTheDropUntilItEnds) {
  Player* p = newPlayer(7, "bo3");
  Aurel::Runtime::BackoffTimer* g = p->backoffGroup();
  g->setActive(0);
  p->engineActivityBegins();  // busy 1
  pass(10000);                // the drop is deferred
  // The hold time has run out, but the busy count keeps the object. The timer has fired and is not
  // armed again, so from here only the end of the activity can bring the drop; deferred()
  // remembers that it is owed.
  EXPECT_TRUE(g->holdsObject());
  EXPECT_TRUE(g->deferred());
  EXPECT_FALSE(g->timerPending());
  p->engineActivityEnds();  // the timer at 0 ms: the drop on the next pass
  EXPECT_TRUE(g->timerPending());
  pass(1);
  EXPECT_FALSE(g->holdsObject());
}

TEST_F(Backoff, ThePlayerTheObjectLivesOnReleasesItWhenItGoes) {
  Player* first = newPlayer(7, "bo4");
  Player* second = newPlayer(8, "bo4");
  // Both Players were created with the name "bo4" and so share one group, which makes its object
  // on the page of the first.
  Aurel::Runtime::BackoffTimer* g = first->backoffGroup();
  EXPECT_EQ(g->players().size(), 2u);
  g->setActive(0);
  EXPECT_EQ(engineLog(), Lines{"721 page#1"});
  first->dispose();
  // The object went before its page; the next one is made on the second
  // Player's page.
  EXPECT_EQ(engineLog(), (Lines{"1286 page#1", "722 page#1", "796 page#1"}));
  pass(10000);
  // The disposed Player must have left the group's list by now, or the object would be made on a
  // page that no longer exists.
  EXPECT_EQ(engineLog(), Lines{"721 page#2"});
  second->dispose();
  pass(10000);
  // No Player left: nothing is made and the timer stops.
  EXPECT_FALSE(g->holdsObject());
  EXPECT_FALSE(g->timerPending());
  // The group outlives its Players, so the pointer is still valid. It is left active again, and
  // with no Player there is no object to release.
  g->setActive(1);
}

// ---- pending stream reads ----------------------------------------------------------------------

class Reads : public HostTest {};

// The exchange runs as follows: 0x91a is answered by 0x91b with a read handle, 0xe00 starts the
// read, and each 0xe02 asks for one more chunk. Chunks leave as 0xe01 and the end as 0xe03. An
// object of 40000 bytes gives 16384, 16384 and 7232.
TEST_F(Reads, AnObjectIsSentInChunksOfAtMost16384BytesThenTheEnd) {
  newPlayer();
  struct Case {
    int64_t size;
    std::vector<int> chunks;
  };
  const Case kCases[] = {{40000, {16384, 16384, 7232}}, {0, {}}, {16384, {16384}}, {5, {5}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    // The engine's answer to 768 sets the object's size for this case.
    engine().setAnswer(768, c.size);
    message(0x91a, "playerId=$p");
    std::vector<Sent> sent = takeSent();
    ASSERT_EQ(sent.size(), 1u);
    const msg::Row* row = msg::find(5, msg::Direction::out, 0x91b);
    const sim::peer::Fields f =
        sim::peer::decode(*row, false, sent[0].payload.data(), sent[0].payload.size());
    const int64_t handle = sim::peer::field(f, "readHandle")->integer;
    ASSERT_NE(handle, 0);
    EXPECT_EQ(sim::peer::field(f, "a")->text8(), "application/octet-stream");
    const std::string h = std::to_string(handle);
    message(0xe00, "readHandle=" + h);
    // The first chunk comes with 0xe00, so the count starts at 1. No extra request is made for the
    // end: it follows the last chunk by itself, even when the object is empty or exactly 16384
    // bytes long.
    for (size_t i = 1; i < c.chunks.size(); ++i) message(0xe02, "readHandle=" + h + " more=1");
    std::vector<int> chunks;
    int ends = 0;
    for (const Sent& s : takeSent()) {
      const msg::Row* r = msg::find(5, msg::Direction::out, s.code);
      const sim::peer::Fields g = sim::peer::decode(*r, false, s.payload.data(), s.payload.size());
      if (s.code == 0xe01) {
        const sim::peer::Value* bytes = sim::peer::field(g, "chunk");
        chunks.push_back(int(bytes->bytes.size()));
        // The bytes are the object's, at their offset.
        uint32_t offset = 0;
        // The sum includes the chunk just added, so taking its length off again gives the offset
        // where it starts. For the third chunk of 40000 bytes that is 40000 - 7232 = 32768.
        for (int n : chunks) offset += uint32_t(n);
        offset -= uint32_t(bytes->bytes.size());
        EXPECT_EQ(bytes->bytes[0], uint8_t(offset * 7 + 3));
      } else if (s.code == 0xe03) {
        ++ends;
        EXPECT_EQ(sim::peer::field(g, "failed")->integer, 0);
      }
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(ends, 1);
    // A finished read must no longer be found under its handle.
    EXPECT_EQ(Aurel::Runtime::PendingStreamRead::find(int32_t(handle)), nullptr);
  }
}

TEST_F(Reads, AReadEndsAsFailedWithItsPlayer) {
  Player* p = newPlayer();
  engine().setAnswer(768, 100000);
  message(0x91a, "playerId=$p");
  // Drops the 0x91b answer, so that only what dispose() sends is left to check. The read was
  // announced but never started with 0xe00, and it still has to be ended towards the peer.
  takeSent();
  p->dispose();
  const Lines sent = sentLines();
  ASSERT_EQ(sent.size(), 1u);
  // A match at position 0 means the line starts with this text. The handle that follows is not
  // compared, because the answer that named it was thrown away above.
  EXPECT_EQ(sent[0].rfind("0xe03 peerPageId=7 readHandle=", 0), 0u) << sent[0];
  EXPECT_NE(sent[0].find("failed=1"), std::string::npos) << sent[0];
  const Lines log = engineLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "program data object destroyed"), log.end());
}

// ---- holders
// ---------------------------------------------------------------------------------------

TEST(Holders, WordPairsOrderByTheUnsignedFirstThenTheSignedSecond) {
  using Aurel::Runtime::lessByPair;
  // Read as signed, 0xFFFFFFFF would be -1 and sort before 1. The -1 in the second word has the
  // opposite need: read as unsigned, it would sort after 0.
  EXPECT_TRUE(lessByPair({1, 0}, {0xFFFFFFFFu, 0}));
  EXPECT_FALSE(lessByPair({0xFFFFFFFFu, 0}, {1, 0}));
  EXPECT_TRUE(lessByPair({5, -1}, {5, 0}));
  // Equal pairs are not less than each other, which a strict ordering for sorted containers
  // requires.
  EXPECT_FALSE(lessByPair({5, 0}, {5, 0}));
}

// The release functions carry no state of their own, so they count in globals. Each test that uses
// them has to zero the counters first.
int g_released = 0;
void countRelease(int* data) {
  ++g_released;
  delete[] data;
}
int g_holderReleases = 0;
// Data and record are released separately: this one frees the record only, while the data goes
// through countRelease.
void countHolder(Aurel::Platform::SharedArray<int>::Record* record) {
  ++g_holderReleases;
  delete record;
}

TEST(Holders, ResettingASharedArrayReusesARecordHeldOnceAndLeavesASharedOne) {
  using Array = Aurel::Platform::SharedArray<int>;
  g_released = g_holderReleases = 0;
  Array a(new int[1], &countRelease, &countHolder);
  Array::Record* record = a.record();
  // The old data is released at once, but the record stays and takes the new data.
  a.reset(new int[1], &countRelease, &countHolder);  // held once: the same record
  EXPECT_EQ(a.record(), record);
  EXPECT_EQ(g_released, 1);
  Array b = a;  // shared now
  // The old record now has two holders, so resetting it in place would change b as well. Instead a
  // leaves it for a record of its own, and each array ends up as a sole holder.
  a.reset(new int[2], &countRelease, &countHolder);
  EXPECT_NE(a.record(), record);
  EXPECT_EQ(a.holders(), 1);
  EXPECT_EQ(b.holders(), 1);
  EXPECT_EQ(g_released, 1);  // b still holds the data
  b.release();
  EXPECT_EQ(g_released, 2);
  // Only the record that b let go has been freed so far, which also shows that the reset in place
  // above did not free one.
  EXPECT_EQ(g_holderReleases, 1);
  a.reset(nullptr, nullptr);  // no data: no record
  EXPECT_FALSE(a.hasHolder());
  EXPECT_EQ(g_released, 3);
}

// ---- buffered responses
// -----------------------------------------------------------------------------

TEST(BufferedResponses, ChunksKeepTheirLengthsAndAWholeBodyIsCutByTheFirstChunksLength) {
  Aurel::Platform::BufferedResponse r;
  const std::string a(100, 'a'), b(50, 'b');
  r.appendChunk(reinterpret_cast<const uint8_t*>(a.data()), 100);
  EXPECT_EQ(r.chunkSize(), 8192);
  r.appendChunk(reinterpret_cast<const uint8_t*>(b.data()), 50);
  // A single chunk leaves the size at 8192. It is the second chunk's arrival that fixes it, at the
  // length of the first: 100, not 50.
  EXPECT_EQ(r.chunkSize(), 100);
  const std::string whole(250, 'w');
  // The body replaces the two chunks kept so far and is cut into pieces of 100, with the remaining
  // 50 last.
  r.setBody(whole.data(), 250);
  std::vector<size_t> sizes;
  for (const ndk::rt::String& c : r.chunks()) sizes.push_back(c.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  // A binary body comes back whole, zero bytes included.
  Aurel::Platform::BufferedResponse binary;
  const uint8_t bytes[] = {0x89, 'P', 0, 0, 'N', 0};
  // The length is passed explicitly, so the zero bytes inside do not end the data early.
  binary.appendChunk(bytes, 6);
  binary.appendChunk(nullptr, -1);  // a null data event: nothing
  ASSERT_EQ(binary.chunks().size(), 1u);
  EXPECT_EQ(binary.chunks()[0].size(), 6u);
  EXPECT_EQ(binary.body().size(), 6u);
  EXPECT_TRUE(binary.hasContent());
}

TEST(BufferedResponses, CharsetAndMediaTypeFromTheFirstContentTypeWhateverItsCase) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> headers;
    const char* charset;
    const char* mediaType;
  };
  // The media type is the part before the semicolon, and the charset is everything behind
  // "charset=" to the end of the value, both trimmed. That is why "charset=x;y" gives "x;y". The
  // "charset=no" in the third row is ignored because its header is not a Content-Type.
  const Case kCases[] = {
      {{{"content-type", "text/html; charset= UTF-8 "}}, "UTF-8", "text/html"},
      {{{"Content-Type", "text/plain"}}, "", "text/plain"},
      {{{"X", "charset=no"}, {"CONTENT-TYPE", " a/b ;charset=x;y"}}, "x;y", "a/b"},
      // Only the first Content-Type is looked at.
      {{{"Content-Type", "text/html"}, {"Content-Type", "text/x; charset=late"}}, "", "text/html"},
      {{}, "", ""},
  };
  for (const Case& c : kCases) {
    Aurel::Platform::BufferedResponse r;
    for (auto& [n, v] : c.headers) r.addHeader(n, v);
    EXPECT_STREQ(r.charset().c_str(), c.charset);
    EXPECT_STREQ(r.mediaType().c_str(), c.mediaType);
  }
}

TEST(BufferedResponses, HeaderChangesAndResetsForgetTheCachedValues) {
  Aurel::Platform::BufferedResponse r;
  r.addHeader("Content-Type", "text/html; charset=a");
  // Reading the charset here fills the cached value. Without this read, the checks after
  // setHeader() could not show that a change discards it.
  EXPECT_STREQ(r.charset().c_str(), "a");
  r.setHeader("content-TYPE", "text/xml; charset=b");
  EXPECT_STREQ(r.charset().c_str(), "b");
  EXPECT_STREQ(r.mediaType().c_str(), "text/xml");
  r.removeHeader("CONTENT-type");
  EXPECT_STREQ(r.charset().c_str(), "");
  r.addHeader("Content-Type", "x/y; charset=c");
  // addHeader() appends even when the name is already there, so two Content-Type headers exist
  // now; the removal below must leave the second.
  r.addHeader("Content-Type", "x/z");
  r.removeHeader("content-type");  // the first one only
  ASSERT_EQ(r.headers().size(), 1u);
  EXPECT_STREQ(r.headers()[0].value.c_str(), "x/z");
  r.reset();
  EXPECT_TRUE(r.headers().empty());
  EXPECT_STREQ(r.mediaType().c_str(), "");
  ndk::rt::String s(" \t a b \r\n");
  EXPECT_STREQ(Aurel::Platform::FeedUtil::trim(s).c_str(), "a b");
}

// ---- the debugger's resources and deliveries
// ----------------------------------------------------------

class Recorder : public Aurel::Platform::IStreamListener {
 public:
  void notifyStatus(int32_t status, const char* message) override {
    // A null message is written as "null", since building a string from a null pointer is
    // undefined.
    calls.push_back("status " + std::to_string(status) + " " + (message ? message : "null"));
  }
  void notifyEvent() override { calls.push_back("event"); }
  void notifyHeader(const char* name, const char* value) override {
    calls.push_back(std::string("header ") + name + "=" + value);
  }
  void notifyData(const uint8_t* data, int32_t length) override {
    // Built from pointer and length, so that zero bytes in the data are kept in the record.
    calls.push_back("data " + std::string(reinterpret_cast<const char*>(data), size_t(length)));
  }
  void notifyDone() override { calls.push_back("done"); }
  Lines calls;
};

class Debugger : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    player_ = newPlayer();
    player_->attachDebugger();
    // Reading the log empties it, so the tests see only what they cause themselves. The debugger
    // pointer is valid from attachDebugger() until detachDebugger().
    engineLog();
    debugger_ = player_->debugger();
  }
  Player* player_ = nullptr;
  Aurel::Runtime::PlayerJavaScriptDebugger* debugger_ = nullptr;
};

TEST_F(Debugger, AKeptResponseIsDeliveredInOrderWhenTheEngineAsks) {
  const int32_t id = player_->playerId();
  const int32_t stream = debugger_->streamStarted("http://a/x.png");
  EXPECT_EQ(stream, 1);
  EXPECT_EQ(debugger_->streamStarted("http://a/x.png"), 1);  // the same URL, the same id
  EXPECT_EQ(debugger_->streamStarted("http://a/y"), 2);
  EXPECT_EQ(debugger_->intercept(id, stream), 0);  // nothing kept yet
  debugger_->statusEvent(id, stream, 200, "OK");
  debugger_->headerEvent(id, stream, "A", "1");
  debugger_->headerEvent(id, stream, "B", "2");
  const uint8_t one[] = {'x', 0, 'y'}, two[] = {'z'};
  debugger_->dataEvent(id, stream, one, 3);
  debugger_->dataEvent(id, stream, two, 1);
  debugger_->doneEvent(id, stream);
  // Six events on stream 1 lead to one message to the peer, and stream 2, which had no events,
  // leads to none.
  EXPECT_EQ(sentLines(), Lines{"0x711 peerPageId=7 id=1 url=\"http://a/x.png\""});
  // Events of another page are not this debugger's.
  debugger_->statusEvent(id + 1, stream, 500, "no");
  EXPECT_EQ(debugger_->intercept(id + 1, stream), 0);

  EXPECT_EQ(debugger_->intercept(id, stream), 1);
  Recorder listener;
  EXPECT_EQ(debugger_->openIntercepted(id, stream), 0);  // no listener yet
  debugger_->attachListener(id, stream, &listener);
  EXPECT_EQ(debugger_->openIntercepted(id, stream), 1);
  EXPECT_TRUE(listener.calls.empty());  // delivered only when the engine asks
  Aurel::Runtime::deliverAll();
  // The recorded data line holds a zero byte, so its length is given: five characters of "data "
  // and three bytes make 8. A plain literal would stop after the x.
  EXPECT_EQ(listener.calls, (Lines{"status 200 OK", "header A=1", "header B=2",
                                   std::string("data x\0y", 8), "data z", "done"}));
  Aurel::Runtime::deliverAll();  // the queue was taken
  EXPECT_EQ(listener.calls.size(), 6u);
}

TEST_F(Debugger, ACancelledDeliveryEndsItsListenerAndAnUnqueuedOneNobody) {
  const int32_t id = player_->playerId();
  const int32_t stream = debugger_->streamStarted("u");
  debugger_->dataEvent(id, stream, reinterpret_cast<const uint8_t*>("b"), 1);
  Recorder listener;
  // A cancel succeeds only for a response that was opened. It answers 0 without a listener and
  // again with a listener attached but nothing opened; after openIntercepted() it answers 1 and
  // the listener gets "done" inside the call.
  EXPECT_EQ(debugger_->cancelIntercepted(id, stream), 0);
  debugger_->attachListener(id, stream, &listener);
  EXPECT_EQ(debugger_->cancelIntercepted(id, stream), 0);
  EXPECT_TRUE(listener.calls.empty());
  EXPECT_EQ(debugger_->openIntercepted(id, stream), 1);
  EXPECT_EQ(debugger_->cancelIntercepted(id, stream), 1);
  EXPECT_EQ(listener.calls, Lines{"done"});
  // The cancelled response must have left the queue: a later delivery adds neither its data nor a
  // second "done".
  Aurel::Runtime::deliverAll();
  EXPECT_EQ(listener.calls, Lines{"done"});
}

TEST_F(Debugger, ADeliveryThatEndsTheDebuggerSkipsItsOtherQueuedResponses) {
  const int32_t id = player_->playerId();
  struct Ending : Recorder {
    Player* player;
    void notifyDone() override {
      Recorder::notifyDone();
      // This runs inside deliverAll() while the response for b is still queued, so the delivery
      // loop must not rely on the debugger still being there after a listener call.
      player->detachDebugger();  // the manager goes mid-delivery
    }
  } ending;
  ending.player = player_;
  Recorder other;
  const int32_t a = debugger_->streamStarted("a"), b = debugger_->streamStarted("b");
  debugger_->dataEvent(id, a, reinterpret_cast<const uint8_t*>("1"), 1);
  debugger_->dataEvent(id, b, reinterpret_cast<const uint8_t*>("2"), 1);
  debugger_->attachListener(id, a, &ending);
  debugger_->attachListener(id, b, &other);
  debugger_->openIntercepted(id, a);
  debugger_->openIntercepted(id, b);
  Aurel::Runtime::deliverAll();
  // No status event was given for this stream, so the status is delivered as 0 with a null
  // message. From here on debugger_ must not be used; the last check asks the Player instead.
  EXPECT_EQ(ending.calls, (Lines{"status 0 null", "data 1", "done"}));
  EXPECT_TRUE(other.calls.empty());
  EXPECT_EQ(player_->debugger(), nullptr);
}

TEST_F(Debugger, TheListAndABodyReplacedByThePeer) {
  const int32_t id = player_->playerId();
  debugger_->streamStarted("http://a/");
  debugger_->streamStarted("http://b/");
  // This content is there to be replaced: the body sent for id 1 below must be the peer's text and
  // not "old".
  debugger_->dataEvent(id, 1, reinterpret_cast<const uint8_t*>("old"), 3);
  player_->sendResourceList();
  message(0x710, "playerId=$p id=1 text=\"new body\"");
  player_->sendResourceBody(1);
  player_->sendResourceBody(2);   // no content: a null text
  player_->sendResourceBody(99);  // unknown
  // Each URL in the list is followed by a line feed, the last one included. A stream without
  // content and an unknown id are both answered with a null body, so the peer gets a reply either
  // way.
  EXPECT_EQ(sentLines(),
            (Lines{"0x70c peerPageId=7 resourceList=\"http://a/\\x0ahttp://b/\\x0a\"",
                   "0x70e peerPageId=7 id=1 body=\"new body\"", "0x70e peerPageId=7 id=2 body=null",
                   "0x70e peerPageId=7 id=99 body=null"}));
}

TEST_F(Debugger, EventsAndFilteringOfThePagesStreams) {
  EXPECT_EQ(player_->isDebugFilteringNeeded(), 0);  // filtering off starts at 1
  // The value says whether filtering is off, so 0 turns the answer of isDebugFilteringNeeded() to
  // 1.
  message(0x702, "playerId=$p value=0");
  EXPECT_EQ(player_->isDebugFilteringNeeded(), 1);
  EXPECT_EQ(player_->httpStreamDebugger(), debugger_);
  // After data was seen, 0x713 first calls 751 with the first text.
  debugger_->dataEvent(player_->playerId(), debugger_->streamStarted("u"),
                       reinterpret_cast<const uint8_t*>("d"), 1);
  player_->debuggerEvent0x713(u"ab", 2, u"c", 1);
  // The second call is sent to the peer like the first, but the engine's 751 must not be repeated;
  // the log below has it once.
  player_->debuggerEvent0x713(u"ab", 2, u"c", 1);
  // With 0 behind each text, x and y still arrive whole.
  player_->debuggerEvent0x714(u"x", 0, u"y", 0, 5);
  player_->debuggerEvent0x715(u"z", 0);
  player_->debuggerEvent0x716();
  EXPECT_EQ(engineLog(), Lines{"751 page#1 0 \"ab\" 2"});
  EXPECT_EQ(sentLines(),
            (Lines{"0x713 peerPageId=7 a=\"ab\" b=\"c\"", "0x713 peerPageId=7 a=\"ab\" b=\"c\"",
                   "0x714 peerPageId=7 a=\"x\" b=\"y\" value=5", "0x715 peerPageId=7 text=\"z\"",
                   "0x716 peerPageId=7"}));
  player_->reportResource0x712(4, "r");
  EXPECT_EQ(sentLines(), Lines{"0x712 peerPageId=7 value=4 text=\"r\""});
}

// ---- device objects
// ------------------------------------------------------------------------------------

class Devices : public HostTest {
 protected:
  // The value of a script expression in the page's frame (sent as 0x300).
  std::string script(Player* p, const std::string& expression) {
    // The script runs on page 1 whichever Player is passed in. The last message sent is taken as
    // the result, and when none was sent the text "(nothing)" makes the failed comparison
    // readable.
    engine().runProgram(engine().page(1), ("script " + expression).c_str());
    std::vector<Sent> sent = takeSent();
    if (sent.empty()) return "(nothing)";
    const msg::Row* row = msg::find(5, msg::Direction::out, 0x300);
    const sim::peer::Fields f =
        sim::peer::decode(*row, false, sent.back().payload.data(), sent.back().payload.size());
    (void)p;
    return sim::peer::field(f, "text")->text8();
  }
};

TEST_F(Devices, NavigatorDeviceReadsTheTableAndStaysAsItIs) {
  // script() works on page 1, so the engine is reset before the Player is made.
  engine().reset();
  Player* p = newPlayer();
  engine().runProgram(engine().page(1), "frame");  // slot 10 makes the objects
  // A name without an entry reads "unknown"; mouse and keyboard share "present".
  EXPECT_EQ(script(p, "navigator.device.vendor"), "unknown");
  // The strings alternate between name and value, and a null ends them. The second message changes
  // "model" only; "present" keeps its "yes", as the check further down shows.
  message(0x211, "+ str16:\"model\" str16:\"X\" str16:\"present\" str16:\"yes\" str16:null");
  message(0x211, "+ str16:\"model\" str16:\"Y\" str16:null");
  EXPECT_EQ(script(p, "navigator.device.model"), "Y");
  EXPECT_EQ(script(p, "navigator.device.mouse.present + navigator.device.keyboard.present"),
            "yesyes");
  EXPECT_EQ(script(p, "navigator.device.screen.dpi"), "unknown");
  // Read-only, not deletable; "device" is not enumerated, its children are.
  EXPECT_EQ(script(p, "navigator.device.screen.width = 5; navigator.device.screen.width"),
            "unknown");
  // Outside strict mode, deleting a property that cannot be deleted yields false; in strict mode
  // it would throw, and there would be no value to compare.
  EXPECT_EQ(script(p, "delete navigator.device"), "false");
  EXPECT_EQ(script(p, "Object.keys(navigator).indexOf('device')"), "-1");
  // The filter keeps the children that are objects and leaves out plain values such as vendor. The
  // joined text also fixes the order in which they are enumerated.
  EXPECT_EQ(script(p,
                   "Object.keys(navigator.device).filter(k => typeof navigator.device[k] == "
                   "'object').join()"),
            "network,mouse,keyboard,screen");
  EXPECT_EQ(script(p, "typeof navigator.device.network.CurrentCarrier"), "string");
}

TEST(DeviceTable, LookupAnswersTheLatestValueOrUnknown) {
  Aurel::Runtime::DeviceInfo::update(u"k", 1, u"1", 1);
  // The value grows from one character to two, so the stored length has to be replaced along with
  // the text. Lengths are passed separately for names and values alike.
  Aurel::Runtime::DeviceInfo::update(u"k", 1, u"22", 2);
  EXPECT_EQ(Aurel::Runtime::DeviceInfo::lookup(u"k", 1), u"22");
  EXPECT_EQ(Aurel::Runtime::DeviceInfo::lookup(u"none", 4), u"unknown");
}

}  // namespace
}  // namespace host_test
