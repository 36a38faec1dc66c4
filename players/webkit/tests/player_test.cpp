// The Player: creation and its canvas, the canvas semaphore and lock,
// destruction and disposal, the waiting slots with their fallbacks and the
// storage quota, the forwarding slots that do more than send.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/BridgeTimer.h"
#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/semaphore.h"
#include "platform/Graphics.h"
#include "platform/Heaps.h"
#include "platform/NetworkRequest.h"
#include "platform/SharedArray.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "support/HostTest.h"
#include "webkit/BackoffTimer.h"
#include "webkit/WaitableObject.h"

namespace host_test {
namespace {

using Aurel::Runtime::Player;
using Lines = std::vector<std::string>;

// The messages a Player sends, with a hand in what comes back: an answer
// can be dispatched while the question goes (as the peer's would arrive
// during the wait), or the send refused.
class PlayerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    page_->setTap(&tap, this);
  }
  static bool tap(void* self, uint16_t code, const halvern::bridge::DataListWriter& w) {
    auto* t = static_cast<PlayerTest*>(self);
    Sent s{code, std::vector<uint8_t>(w.data(), w.data() + w.size())};
    t->sent_.push_back(s);
    return t->onSend ? t->onSend(s) : true;
  }
  // The value of a field of a sent message.
  static int64_t field(const Sent& s, const char* name) {
    const msg::Row* row = msg::find(5, msg::Direction::out, s.code);
    const sim::peer::Fields f = sim::peer::decode(*row, false, s.payload.data(), s.payload.size());
    const sim::peer::Value* v = sim::peer::field(f, name);
    return v ? v->integer : -1;
  }
  // The answer message `answer` to a question with a waitable handle.
  void answerWith(uint16_t question, uint16_t answer, const std::string& fields) {
    onSend = [=, this](const Sent& s) {
      if (s.code == question)
        message(answer,
                "waitableHandle=" + std::to_string(field(s, "waitableHandle")) + " " + fields);
      return true;
    };
  }
  // Every send fails.
  void refuseSends() {
    onSend = [](const Sent&) { return false; };
  }

  std::function<bool(const Sent&)> onSend;
};

// ---- creation -----------------------------------------------------------------------------

TEST_F(PlayerTest, APageOf480By360HasAWhiteCanvasForEitherOrientation) {
  Player* p = newPlayer(7, "news");
  ASSERT_NE(p, nullptr);
  // stride(480) x 360 = 960 x 360 and 480 x stride(360) = 480 x 720: both 345,600.
  EXPECT_EQ(Player::canvasCapacity(480, 360), 345600u);
  EXPECT_EQ(p->canvas()->capacity(), 345600u);
  const Aurel::Runtime::CanvasHeader* h = p->canvasHeader();
  EXPECT_EQ(h->width, 480);
  EXPECT_EQ(h->stride, 960);
  EXPECT_EQ(h->height, 360);
  EXPECT_EQ(h->pixelOffset, p->canvasHeaderOffset() + 16);
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(h) + 16;
  size_t white = 0;
  for (size_t i = 0; i < 345600; ++i) white += pixels[i] == 0xFF;
  EXPECT_EQ(white, 345600u);
  // The header lies in the shared graphics segment the peer maps.
  const char* base = Aurel::Platform::SharedGraphicsMemoryAllocator::base();
  EXPECT_EQ(reinterpret_cast<const char*>(h), base + p->canvasHeaderOffset());
  EXPECT_EQ(p->totalQuota(), 52428800u);
  EXPECT_EQ(p->defaultQuota(), 5242880u);
  EXPECT_TRUE(p->sizeCommandsEnabled());
  // Its back-off group is its name's, with it as a member.
  EXPECT_EQ(p->backoffGroup(), Aurel::Runtime::BackoffTimer::registry("news"));
}

TEST_F(PlayerTest, TwoPlayersShareTheOneCanvasSemaphore) {
  Player* a = newPlayer(7);
  const std::string name = Player::canvasSemaphoreName();
  Player* b = newPlayer(8);
  EXPECT_EQ(std::string(Player::canvasSemaphoreName()), name);
  EXPECT_NE(a->canvasHeaderOffset(), b->canvasHeaderOffset());
  // "/sys/sem/canvas<process>-<number>", made once with O_CREAT | O_EXCL:
  // opening it again without creating finds the same semaphore.
  EXPECT_EQ(name.rfind("/sys/sem/canvas" + std::to_string(ndk::rt::getpid()) + "-", 0), 0u) << name;
  ndk::sem_t* again = ndk::rt::sem_open(name.c_str(), 0);
  ASSERT_NE(again, nullptr);
  ndk::rt::sem_close(again);
}

TEST_F(PlayerTest, TheDebuggerPageIs800By600WithItsSizesFixed) {
  engine().reset();
  Player* p = Player::create(7, "AurelDebugger", 100, 50);
  ASSERT_NE(p, nullptr);
  const Lines log = engineLog();
  EXPECT_EQ(log.front(), "795 page#1 \"AurelDebugger\" 0,0,800,600");
  const Lines tail(log.end() - 4, log.end());
  EXPECT_EQ(tail,
            (Lines{"709 page#1", "775 page#1 800 600", "789 page#1 0", "785 page#1 800 600"}));
  EXPECT_EQ(p->canvasHeader()->width, 800);
  EXPECT_EQ(p->canvasHeader()->height, 600);
  EXPECT_FALSE(p->sizeCommandsEnabled());
  p->setPlatformScreenSize(1, 2);
  p->setDefaultLayoutSize(1, 2);
  p->setApplicationViewSize(1, 2);
  EXPECT_TRUE(engineLog().empty());
  // Until the fixed layout ends.
  p->fixedLayoutEnded();
  p->setPlatformScreenSize(1, 2);
  EXPECT_EQ(engineLog(), Lines{"781 page#1 1 2"});
  EXPECT_EQ(sentLines(), Lines{"0x601 peerPageId=7"});
}

TEST_F(PlayerTest, SizesTheCanvasCannotHoldAndAnEnginePageRefusedMakeNoPlayer) {
  struct Case {
    int32_t width, height;
  };
  // Negative sizes; one whose canvas wraps 32 bits (65,536 x 65,536 gives
  // 8 GiB, which 32 bits would make 0) and one beyond the shared heap.
  const Case kRefused[] = {{-1, 10}, {10, -1}, {65536, 65536}, {0x7fffffff, 1}, {30000, 30000}};
  for (const Case& c : kRefused) {
    EXPECT_EQ(Player::create(7, "x", c.width, c.height), nullptr) << c.width << " x " << c.height;
    EXPECT_EQ(playerCount(), 0u);
  }
  EXPECT_GT(Player::canvasCapacity(65536, 65536), 0xFFFFFFFFull);
  // The engine gives no page: nothing stays, and the next Player is made.
  engine().setAnswer(795, 0);
  EXPECT_EQ(Player::create(7, "x", 10, 10), nullptr);
  EXPECT_EQ(playerCount(), 0u);
  engine().reset();
  EXPECT_NE(Player::create(7, "x", 0, 0), nullptr);  // an empty page has a canvas of nothing
}

// Whether the canvas semaphore is free now (taken back at once).
bool semaphoreFree() {
  ndk::sem_t* s = ndk::rt::sem_open(Player::canvasSemaphoreName(), 0);
  if (!s) return false;
  const bool free = ndk::rt::sem_trywait(s) == 0;
  if (free) ndk::rt::sem_post(s);
  ndk::rt::sem_close(s);
  return free;
}

TEST_F(PlayerTest, CanvasSlotsTheEngineCallsWhileItMakesThePageDoNothing) {
  // The page draws while it is being made: no canvas, no semaphore yet.
  engine().setNewPageProgram("lock\nfill 0 0 5 5 0 0 0\nclear\nunlock\nunlock");
  Player* p = newPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->canvasLockDepth(), 0);
  const auto* pixels = reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p->canvasHeader()) + 16);
  EXPECT_EQ(pixels[0], 0xFFFF);
  EXPECT_TRUE(semaphoreFree());
}

// The canvas semaphore's name is taken by every number tried.
ndk::_u2r_thunk_table g_takenNames;
int g_openAttempts = 0;
ndk::sem_t* nameTaken(const char*, int, ...) {
  std::fprintf(stderr, "attempt %d\n", ++g_openAttempts);
  ndk::rt::set_errno(ndk::NDK_EEXIST);
  return nullptr;
}

TEST_F(PlayerTest, ATakenSemaphoreNameIsRetriedWithOtherNumbersBeforeTheCrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_takenNames = *ndk::rt::service_table();
        g_takenNames.sem_open = &nameTaken;
        ndk::rt::bind_service_table(&g_takenNames);
        root::set_logging_level(0);
        g_openAttempts = 0;
        sim::LogCapture log;
        Player::create(7, "x", 10, 10);
        std::fprintf(stderr, "not reached\n");
      },
      ::testing::ExitedWithCode(255),
      "attempt 16\n(.*\n)*Webkit Crashed @ players/webkit/src/Player, 140, Player");
}

// ---- the canvas lock ---------------------------------------------------------------------

TEST_F(PlayerTest, NestedLocksTakeTheSemaphoreOnceAndRewriteTheHeaderFromThePageSize) {
  Player* p = newPlayer();
  engine().setAnswer(1293, 200);
  engine().setAnswer(1294, 100);
  EXPECT_TRUE(semaphoreFree());
  p->lockCanvas();
  EXPECT_FALSE(semaphoreFree());
  p->lockCanvas();  // nested: no second wait
  EXPECT_EQ(p->canvasLockDepth(), 2);
  EXPECT_EQ(engineLog(), (Lines{"1293 page#1", "1294 page#1"}));
  EXPECT_EQ(p->canvasHeader()->width, 200);
  EXPECT_EQ(p->canvasHeader()->stride, 400);
  EXPECT_EQ(p->canvasHeader()->height, 100);
  p->unlockCanvas();
  EXPECT_FALSE(semaphoreFree());
  p->unlockCanvas();
  EXPECT_TRUE(semaphoreFree());
  // A page the canvas cannot hold keeps the size before.
  engine().setAnswer(1293, 2000);
  engine().setAnswer(1294, 2000);
  p->lockCanvas();
  p->unlockCanvas();
  EXPECT_EQ(p->canvasHeader()->width, 200);
  EXPECT_EQ(p->canvasHeader()->height, 100);
}

TEST_F(PlayerTest, AThirdUnlockAfterTwoLocksEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Player* p = newPlayer();
  p->lockCanvas();
  p->lockCanvas();
  p->unlockCanvas();
  p->unlockCanvas();
  EXPECT_EXIT(p->unlockCanvas(), ::testing::ExitedWithCode(255),
              "Webkit Crashed @ players/webkit/src/Player, 961, unlockCanvas");
}

TEST_F(PlayerTest, CanvasSlotsDrawIntoTheCanvasAndKeepInsideIt) {
  Player* p = newPlayer();
  const Aurel::Platform::Graphics::Rect r{470, 350, 100, 100};  // runs off the corner
  p->fillCanvasRect(&r, 255, 0, 0);
  const auto* pixels =
      reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p->canvasHeader()) + 16);
  EXPECT_EQ(pixels[350 * 480 + 470], 0xF800);
  EXPECT_EQ(pixels[359 * 480 + 479], 0xF800);
  EXPECT_EQ(pixels[349 * 480 + 479], 0xFFFF);
  p->clearCanvas();
  EXPECT_EQ(pixels[359 * 480 + 479], 0xFFFF);
  // A copy from an engine buffer of its own pixels.
  uint16_t source[4] = {0x001F, 0x07E0, 0x07E0, 0x001F};
  Aurel::Platform::Graphics::Buffer* b =
      Aurel::Platform::Graphics::createWrapperBuffer(source, 8, 2, 2, 0);
  ASSERT_NE(b, nullptr);
  const Aurel::Platform::Graphics::Point to{10, 20};
  const Aurel::Platform::Graphics::Rect from{0, 0, 2, 2};
  p->copyToCanvas(&to, b, &from);
  EXPECT_EQ(pixels[20 * 480 + 10], 0x001F);
  EXPECT_EQ(pixels[21 * 480 + 10], 0x07E0);
  Aurel::Platform::Graphics::destroyBuffer(b);
  // A size whose rows do not fit its memory is no buffer.
  EXPECT_EQ(Aurel::Platform::Graphics::createWrapperBuffer(source, 8, 2, 3, 0), nullptr);
}

// ---- destruction and disposal -----------------------------------------------------------

TEST_F(PlayerTest, DisposeOfAnIdlePageDestroysThePlayerAtOnce) {
  Player* p = newPlayer();
  const int32_t id = p->playerId();
  p->dispose();
  EXPECT_EQ(Player::find(id), nullptr);
  EXPECT_EQ(engineLog(), (Lines{"1286 page#1", "796 page#1"}));
}

TEST_F(PlayerTest, DisposeOfABusyPageWaitsForTheEndOfTheEnginesActivity) {
  Player* p = newPlayer();
  const int32_t id = p->playerId();
  engine().setAnswer(1286, 1);
  p->dispose();
  EXPECT_EQ(Player::find(id), p);
  EXPECT_TRUE(p->disposePending());
  EXPECT_EQ(engineLog(), (Lines{"1286 page#1", "733 page#1"}));  // the load is stopped
  // Activity begins again: the timer is stopped; the Player stays.
  p->engineActivityBegins();
  halvern::bridge::BridgeTimer::instance()->runExpired();
  EXPECT_EQ(Player::find(id), p);
  // It ends: the next timer pass destroys the Player.
  p->engineActivityEnds();
  EXPECT_EQ(Player::find(id), p);
  for (int pass = 0; pass < 20000 && Player::find(id); ++pass)
    halvern::bridge::BridgeTimer::instance()->runExpired();
  EXPECT_EQ(Player::find(id), nullptr);
  EXPECT_EQ(engineLog(), Lines{"796 page#1"});
}

TEST_F(PlayerTest, APlayerDisposedWhileItsSlotWaitsGoesOnlyAfterTheSlotHasReturned) {
  Player* p = newPlayer();
  const int32_t id = p->playerId();
  // The peer disposes of the page while the question is out.
  onSend = [&](const Sent& s) {
    if (s.code == 0xa05) message(0x201, "playerId=" + std::to_string(id));
    return true;
  };
  EXPECT_EQ(p->askPeerYesNo0xa05(u"sure?", 5, "u"), 0);  // abandoned: the fallback
  EXPECT_EQ(Player::find(id), p);                        // the slot could still use its Player
  EXPECT_TRUE(p->disposePending());
  for (int pass = 0; pass < 20000 && Player::find(id); ++pass)
    halvern::bridge::BridgeTimer::instance()->runExpired();
  EXPECT_EQ(Player::find(id), nullptr);
}

// ---- the waiting slots -----------------------------------------------------------------

TEST_F(PlayerTest, QuestionsCarryTheirHandleAndTextsCutTo10240Units) {
  Player* p = newPlayer();
  const std::u16string longText(10300, u'a');
  answerWith(0xa05, 0xa06, "answer=1");
  EXPECT_EQ(p->askPeerYesNo0xa05(longText.data(), int32_t(longText.size()), "t"), 1);
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 1u);
  const msg::Row* row = msg::find(5, msg::Direction::out, 0xa05);
  const sim::peer::Fields f =
      sim::peer::decode(*row, false, sent[0].payload.data(), sent[0].payload.size());
  EXPECT_EQ(sim::peer::field(f, "text")->text.size(), 10240u);
  EXPECT_EQ(sim::peer::field(f, "text8")->text8(), "t");
  // Text answers: both texts cut, the answer assigned to the engine string.
  answerWith(0xa07, 0xa08, "present=1 text=\"ok\"");
  Aurel::WebKit::EngineString answer{nullptr};
  Aurel::WebKit::Engine::stringFromLatin1_slot()(&answer, "");
  EXPECT_EQ(p->askPeerText0xa07(longText.data(), 10300, longText.data(), 10241, "x", &answer), 1);
  EXPECT_EQ(Aurel::WebKit::Engine::stringLength_slot()(&answer), 2);
  sent = takeSent();
  row = msg::find(5, msg::Direction::out, 0xa07);
  const sim::peer::Fields g =
      sim::peer::decode(*row, false, sent[0].payload.data(), sent[0].payload.size());
  EXPECT_EQ(sim::peer::field(g, "a")->text.size(), 10240u);
  EXPECT_EQ(sim::peer::field(g, "b")->text.size(), 10240u);
  // No text in the answer: 0, the string left as it was.
  answerWith(0xa07, 0xa08, "present=0 text=null");
  EXPECT_EQ(p->askPeerText0xa07(u"a", 1, u"b", 1, "x", &answer), 0);
  EXPECT_EQ(Aurel::WebKit::Engine::stringLength_slot()(&answer), 2);
  Aurel::WebKit::Engine::stringDestroy_slot()(&answer);
}

TEST_F(PlayerTest, EveryWaitingSlotHasItsFallbackWhenTheQuestionCannotGo) {
  Player* p = newPlayer();
  refuseSends();
  EXPECT_EQ(p->askPeerYesNo0xa05(u"q", 1, "u"), 0);
  EXPECT_EQ(p->askPeerYesNo0xa09(), 1);
  Aurel::WebKit::EngineString s{nullptr};
  EXPECT_EQ(p->askPeerText0xa07(u"a", 1, u"b", 1, "c", &s), 0);
  EXPECT_EQ(p->requestNewPage(1, 2, 3, 4, 5), nullptr);
  Aurel::WebKit::EngineString text{reinterpret_cast<void*>(1)};
  p->queryPeerText0x308(5, "a", "b", &text);
  EXPECT_EQ(text.impl, nullptr);  // the null engine string
  Aurel::Platform::SharedArray<Aurel::WebKit::EngineString> names;
  int32_t count = 9;
  EXPECT_EQ(p->chooseFiles(0, nullptr, nullptr, 0, &names, &count), 0);
  EXPECT_EQ(count, 9);
  // 0xd09 is a request: with no connected bridge it fails, 0.0.
  EXPECT_EQ(p->queryPeer0xd09(3, 0, 0), 0.0);
  p->askPeer0xa03(u"q", 1, "u");  // returns
  EXPECT_EQ(p->waitsInProgress(), 0);
}

TEST_F(PlayerTest, TheTextQueryAsksOnlyBelow1000) {
  Player* p = newPlayer();
  Aurel::WebKit::EngineString text{nullptr};
  p->queryPeerText0x308(1000, "a", "b", &text);
  EXPECT_EQ(text.impl, nullptr);
  EXPECT_TRUE(takeSent().empty());
  answerWith(0x308, 0x309, "text=\"abc\"");
  p->queryPeerText0x308(999, "a", "b", &text);
  ASSERT_NE(text.impl, nullptr);
  EXPECT_EQ(Aurel::WebKit::Engine::stringLength_slot()(&text), 3);
  Aurel::WebKit::Engine::stringDestroy_slot()(&text);
  EXPECT_EQ(takeSent().size(), 1u);
}

TEST_F(PlayerTest, ANewPageIsThePageOfThePlayerTheAnswerNames) {
  Player* p = newPlayer(7);
  Player* other = newPlayer(8);
  answerWith(0xa00, 0xa01, "playerId=" + std::to_string(other->playerId()));
  EXPECT_EQ(p->requestNewPage(1, 2, 3, 4, 5), other->enginePage());
  answerWith(0xa00, 0xa01, "playerId=0x7ffffff9");
  EXPECT_EQ(p->requestNewPage(1, 2, 3, 4, 5), nullptr);
}

TEST_F(PlayerTest, ChosenFilesReplaceTheCallersNamesAndCountThem) {
  Player* p = newPlayer();
  answerWith(0xa0e, 0xa0f, "result=1 names=[\"a\", \"bc\"]");
  Aurel::Platform::SharedArray<Aurel::WebKit::EngineString> names;
  int32_t count = 0;
  EXPECT_EQ(p->chooseFiles(1, nullptr, nullptr, 0, &names, &count), 1);
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(names.hasHolder());
  EXPECT_EQ(Aurel::WebKit::Engine::stringLength_slot()(&names.data()[1]), 2);
  EXPECT_EQ(names.holders(), 1);  // the waitable's reference went with it
}

TEST_F(PlayerTest, TheStorageQuotaByItsCases) {
  Player* p = newPlayer();
  struct Case {
    uint64_t first, second, third;
    const char* answer;  // the peer's answer to 0x1001 (null: it is not asked)
    uint64_t result;
    uint64_t requested;  // what 0x1001 asks for
  };
  const uint64_t MiB = 1048576;
  const Case kCases[] = {
      {0, 0, 1, nullptr, 5 * MiB, 0},                     // the default quota
      {0, 3 * MiB, 3 * MiB, nullptr, 6 * MiB, 0},         // second + third at least the default
      {48 * MiB, 1 * MiB, 1 * MiB, nullptr, 2 * MiB, 0},  // the default would exceed the total
      {10 * MiB, 40 * MiB, 1 * MiB, "value=77", 77, 100 * MiB},
      // No answer: the total quota less the first size plus the second...
      {10 * MiB, 40 * MiB, 1 * MiB, "value=0", 80 * MiB, 100 * MiB},
      // ...which never falls below 0.
      {200 * MiB, 0, 0, "value=0", 0, 200 * MiB},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.first);
    if (c.answer)
      answerWith(0x1001, 0x1002, c.answer);
    else
      onSend = nullptr;
    EXPECT_EQ(p->chooseStorageQuota(u"db", 0, 0, c.first, c.second, c.third), c.result);
    std::vector<Sent> sent = takeSent();
    EXPECT_EQ(sent.size(), c.answer ? 1u : 0u);
    if (!sent.empty()) {
      EXPECT_EQ(uint64_t(field(sent[0], "c")), c.requested);
    }
  }
  // Quotas set by 0x1000 take part.
  message(0x1000, "playerId=$p totalQuota=1000 defaultQuota=100");
  onSend = nullptr;
  EXPECT_EQ(p->chooseStorageQuota(u"db", 0, 0, 0, 0, 1), 100u);
}

// ---- forwarding slots that do more than send ------------------------------------------------

TEST_F(PlayerTest, TheDirtyRectangleMovesByThePagesPositionAndAnEmptyOneIsNotSent) {
  Player* p = newPlayer();
  const int32_t position[2] = {30, 40};
  engine().setRecord(1288, position, 2);
  p->forward0x20c(1, 2, 0, 5);
  p->forward0x20c(1, 2, 5, 0);
  EXPECT_TRUE(takeSent().empty());
  p->forward0x20c(1, 2, 3, 4);
  EXPECT_EQ(sentLines(), Lines{"0x20c peerPageId=7 rect=[31, 42, 3, 4] positionX=30 positionY=40"});
}

TEST_F(PlayerTest, SlotsThatReadThePageRectangleSendItToo) {
  Player* p = newPlayer();
  p->forward0x905(1, 2, 3, 4, 5, 6);
  p->forward0x933(0, 0, 0);
  p->forward0x933(1, 0, 0);
  EXPECT_EQ(sentLines(),
            (Lines{"0x905 peerPageId=7 a=1 b=2 c=3 d=4 e=5 f=6",
                   "0x93b peerPageId=7 rect=[0, 0, 480, 360]", "0x933 peerPageId=7 flag=0",
                   "0x93b peerPageId=7 rect=[0, 0, 480, 360]", "0x933 peerPageId=7 flag=1"}));
}

TEST_F(PlayerTest, TimesTravelAsDoublesOfSeconds) {
  Player* p = newPlayer();
  // An epoch time in milliseconds that a float could not hold to the minute.
  p->command0xd0f(1, 1767225600123ll);
  EXPECT_EQ(engineLog(), Lines{"772 page#1 1 1767225600.123"});
  p->forward0xd0a(2, 1767225600123.0);
  p->forward0xd0bFloat(3, 12.9);
  p->forward0xd0bFloat(3, 1e300);  // out of range: the largest value
  EXPECT_EQ(sentLines(),
            (Lines{"0xd0a peerPageId=7 a=2 b=1767225600123", "0xd0b peerPageId=7 a=3 b=12",
                   "0xd0b peerPageId=7 a=3 b=2147483647"}));
}

TEST_F(PlayerTest, ANetworkRequestOfThePageGoesAs0x305Or0x306ByItsBody) {
  Player* p = newPlayer();
  Aurel::Platform::NetworkRequest* r = nullptr;
  Aurel::Platform::NetworkRequest::create(&r);
  Aurel::Platform::NetworkRequest::set(r, "http://a/", "GET", 1, 2, 5.0);
  p->startNetworkRequest(r, u"ab", 2, 1);
  const uint8_t bytes[] = {9};
  Aurel::Platform::NetworkRequest::appendData(r, bytes, 1);
  Aurel::Platform::NetworkRequest::appendFile(r, u"/f", 2);
  p->startNetworkRequest(r, nullptr, 0, 0);
  Aurel::Platform::NetworkRequest::destroy(r);
  std::vector<Sent> sent = takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, 0x305);
  EXPECT_EQ(sent[1].code, 0x306);
  EXPECT_EQ(sent[0].fields().substr(0, 32), "peerPageId=7 flag=1 text=\"ab\" re");
}

}  // namespace
}  // namespace host_test
