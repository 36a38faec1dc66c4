// The page and data bridges against the peer program in another process,
// driven by scenarios: every accepted code over the wire, early answers
// before a nested wait, nested waits, the encryption-info query on the main
// thread and from another thread, main-thread calls, the out-of-memory
// report, a peer that closes mid-wait, coalesced moves and the trace.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/BridgeTimer.h"
#include "bridge/IOMultiplexer.h"
#include "nativedk/runtime.h"
#include "root/log.h"
#include "root/pthread.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/semaphore_driver.h"
#include "sim/timer.h"
#include "support/HostTest.h"
#include "util/Sync.h"
#include "webkit/Activation.h"
#include "webkit/ClientImpl.h"
#include "webkit/EncryptionInfo.h"
#include "webkit/WaitableObject.h"

// Each test writes a scenario, launches the peer on it and connects both bridges over a local
// socket; the test's own thread then acts as the host's main thread. Messages reach the engine
// while that thread runs the multiplexer loop or sits in a blocking call. Verdicts come from two
// sides: the peer's exit status, with its stderr kept to explain a failure, and the engine's log
// in this process. Engine programs have to be set before the peer starts, because its create
// request may be dispatched as soon as the loop runs. A scenario that ends in wait-closed needs
// the host to disconnect before its exit is awaited.
extern char** environ;

namespace host_test {
namespace {

using Clock = std::chrono::steady_clock;
using Aurel::Runtime::WaitableObject;

class PeerHost : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ::signal(SIGPIPE, SIG_IGN);
    // The peer lives in another process and runs in real time, so the simulated timers must do so
    // too.
    sim::drivers::timer::use_real_clock();
    page_->setTap(nullptr, nullptr);
    // A tick that bounds every blocking step of the loop.
    tick_ = std::make_unique<halvern::bridge::BridgeTimer>(
        [](halvern::bridge::BridgeTimer* t, void*) { t->start(20); }, nullptr);
    // The callback starts the timer again whenever it fires, so this one start keeps it going for
    // the whole test. pumpUntil looks at its deadline between messages, and with nothing arriving
    // it would not get back to that check without the tick.
    tick_->start(20);
  }
  void TearDown() override {
    tick_.reset();
    if (pid_ > 0) {
      // waitPeer clears pid_ itself once it has collected the child. -1 means the peer still runs
      // after 5 s; it is then killed and collected, so that it neither outlives the test nor stays
      // behind as a zombie.
      if (waitPeer(5000) == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
      pid_ = 0;
    }
    HostTest::TearDown();
  }

  // Starts the peer on `scenario`, then connects and registers both bridges.
  void startPeer(const std::string& scenario, bool trace = false) {
    const std::string folder = sim::kernel::run_folder();
    // The serial number gives each start in a test its own scenario and log file.
    const std::string file = folder + "/scenario." + std::to_string(++serial_);
    peerLog_ = file + ".log";
    std::ofstream(file) << scenario;
    // A socket file left by an earlier peer is removed before the launch; otherwise the stat loop
    // below would find it at once and connect before the new peer listens.
    const std::string socket = folder + "/services/jvm.sock";
    ::unlink(socket.c_str());
    std::vector<std::string> args = {NDK_PEER_EXE, "--run-folder", folder, "--ipc-prefix", sim::drivers::ipc_prefix(),
                                     "--process", std::to_string(ndk::rt::getpid()), "--timeout", "50",
                                     "--scenario", file};
    if (trace) args.push_back("--trace");
    // argv points into the strings of args, so it is built after the last push_back, which could
    // move them. Both vectors have to live until posix_spawn returns, and the list must end in a
    // null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 of the peer goes to its own log file. That keeps its output out of this
    // process's stderr and lets peerLog() show it when a check fails.
    posix_spawn_file_actions_addopen(&actions, 2, peerLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawn(&pid_, NDK_PEER_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct stat st;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (::stat(socket.c_str(), &st) != 0) {
      ASSERT_LT(Clock::now(), end) << "the peer did not start listening";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The filter goes in before the connection exists, so no reply can arrive ahead of it. The
    // bridges are registered with the loop once both are connected.
    page_->installReplyFilter();
    ASSERT_TRUE(page_->connect());
    ASSERT_TRUE(data_->connect());
    muxer()->registerMuxed(page_.get());
    muxer()->registerMuxed(data_.get());
  }

  static halvern::corlay::IOMultiplexer* muxer() { return halvern::corlay::IOMultiplexer::instance(); }

  // The peer's exit status, -1 while it runs after `ms`.
  int waitPeer(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      // WNOHANG makes waitpid return 0 while the child runs, so the loop can keep to its own
      // deadline. A child ended by a signal has no exit status and is reported as 128, which
      // cannot pass for the 0 of a good run.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The condition is tested first, so one that already holds dispatches nothing. The deadline is
  // checked between messages: a handler that waits inside processNextMessage can overrun it.
  bool pumpUntil(const std::function<bool()>& cond, int ms = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
      if (Clock::now() > end) return false;
      muxer()->processNextMessage();
    }
    return true;
  }

  // Runs the main loop until the peer has ended and the host has dispatched
  // all it sent; the peer's status, or -1.
  int runPeerToEnd(int ms = 30000) {
    int status = -1;
    pumpUntil(
        [&] {
          // The exit is collected once; later passes find pid_ at 0 and look at the queues alone.
          // The queues count only after the exit, since a running peer could fill them again. If
          // the time runs out before the exit, status keeps its -1.
          if (pid_ > 0) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
            pid_ = 0;
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
          }
          return page_->queuedCount() == 0 && data_->queuedCount() == 0;
        },
        ms);
    return status;
  }

  std::string peerLog() const {
    std::ifstream in(peerLog_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The child still to be collected, or 0 for none. Whichever code collects it must set this to 0,
  // or TearDown would wait for a process that is gone.
  pid_t pid_ = 0;
  std::string peerLog_;
  int serial_ = 0;
  std::unique_ptr<halvern::bridge::BridgeTimer> tick_;
};

// The slash at the end belongs to it, as a name and then a folder follow. Name "n" gives
// .../webstorage/n/appcache; a request without a name gives the double slash seen in the replies
// below.
#define ROOT "/media/usd/Halvern/system/appdata/zav/webstorage/"

// The engine's log lines that match `pattern` (a substring).
std::vector<std::string> engineLines(const std::vector<std::string>& lines, const char* pattern) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find(pattern) != std::string::npos) out.push_back(l);
  return out;
}

// "?p" stores the id from the reply under p, and later lines use it as "$p". The 7 is the peer's
// own number for the page, which host messages carry back as peerPageId.
const char* kCreate =
    "request playerCmdCreateHandler peerPageId=7 name=\"p\" width=10 height=10\n"
    "reply playerId=?p\n";
// A scenario starts on channel 5, the page bridge, so the first close ends that one and the second
// ends the data bridge on channel 7. A scenario that has changed channels must return to 5 before
// this.
const char* kCloseBoth = "close\nchannel 7\nclose\n";

// ---- every accepted code ---------------------------------------------------------------

std::string everyCodeScenario() {
  // The scenario is built from the message table itself, so an incoming row added to the table is
  // sent here without a change to the test.
  std::string s = kCreate;
  struct Reply {
    uint16_t code;
    const char* reply;
  };
  // Expected replies by code. A request whose code is not listed is sent without a reply line, so
  // its answer is not compared.
  const Reply kReplies[] = {
      {0x404, "handled=0"},   {0x406, "handled=0"}, {0x917, ""},
      {0x928, "result=0"},    {0x92c, "numbers=[] texts=[]"},
      {0x1003, "path=\"" ROOT "/localstorage\""}, {0x1004, "path=\"" ROOT "/appcache\""},
      {0x1005, "path=\"" ROOT "/database\""},
  };
  int channel = 5;
  // 0x201 disposes of the Player, so it is left out here and the disposal is sent last: each "$p"
  // before it needs a living page. Creation has already been done by kCreate.
  for (const msg::Row& r : msg::kRows) {
    // The DOM bridge's rows have tests of their own.
    if (r.direction != msg::Direction::in || r.code == 0x200 || r.code == 0x201 || r.form == msg::Form::dom) continue;
    if (r.channel != channel) {
      channel = r.channel;
      s += "channel " + std::to_string(channel) + "\n";
    }
    // Fields end at a row of kind end. A message with a playerId field gets the id of the page
    // made above; its other fields are not given in the scenario.
    bool named = false;
    for (const msg::Field* f = r.fields; f->kind != msg::Kind::end; ++f) named = named || !std::strcmp(f->name, "playerId");
    s += std::string(r.request ? "request " : "send ") + r.name + (named ? " playerId=$p" : "") + "\n";
    if (!r.request) continue;
    for (const Reply& rp : kReplies)
      if (rp.code == r.code) s += std::string("reply ") + rp.reply + "\n";
  }
  // The table may have left the scenario on another channel, so channel 5 is chosen again for the
  // expectations, the disposal and the closing lines.
  s += "channel 5\n"
       "expect jvmMessage0x20a peerPageId=7 version1=0 version2=0\n"
       "expect jvmMessage0x91b peerPageId=7 readHandle=0 a=null b=null\n"
       "expect jvmMessage0x932 peerPageId=7 found=0\n"
       "expect jvmDestroyGeoTracker peerPageId=0 peerTrackerId=0\n"
       "expect jvmMessage0xe03 peerPageId=0 readHandle=0 failed=1\n"
       "send playerCmdDisposeHandler playerId=$p\n";
  return s + kCloseBoth;
}

TEST_F(PeerHost, ThePeerSendsEveryAcceptedCodeAndChecksTheReplies) {
  startPeer(everyCodeScenario());
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  const std::vector<std::string> lines = engineLog();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "795 page#1 \"p\" 0,0,10,10");
  EXPECT_FALSE(engineLines(lines, "770 page#1").empty());  // the debugger came
  EXPECT_EQ(lines.back(), "796 page#1");
  EXPECT_EQ(playerCount(), 0u);
  EXPECT_FALSE(page_->isConnected());
  EXPECT_FALSE(data_->isConnected());
  // The process's activation state, as the codes left it, is restored.
  EXPECT_EQ(Aurel::Platform::isAwake(), 0);
  Aurel::Platform::setAwake(1);
  Aurel::Platform::setActive(1);
}

// ---- early answers and nested waits ------------------------------------------------------

TEST_F(PeerHost, AKeyRequestWhoseTargetWaitsIsAnsweredOnceWithOneBeforeTheWait) {
  // The page asks a question when a key reaches it.
  engine().setNewPageProgram("on 793 question \"sure?\"");
  // The scenario wants handled=1 before the question goes out. A peer that blocks for the reply to
  // its key request could not answer a question sent first, and both sides would wait for each
  // other.
  startPeer(std::string(kCreate) +
            "request playerCmdKeyEventHandler playerId=$p eventType=1 character=65 flag=0\n"
            "reply handled=1\n"
            "expect jvmMessage0xa05 waitableHandle=?h text=\"sure?\"\n"
            "send jvmReturn0xa05Handler waitableHandle=$h answer=1\n"
            "expect jvmMessage0x20a\n"
            "no-reply within 200\n" +
            kCloseBoth);
  // The handler's own answer (0) would follow the wait: it must not come.
  pumpUntil([] {
    // engineLog() hands over the lines added since its last call, so lines read in this poll are
    // not there for a later check.
    for (const std::string& l : engineLog())
      if (l == "program question -> 1") return true;
    return false;
  });
  // Something to expect after the handler returned: its answer, if it were
  // sent, would come before this.
  Aurel::Bridge::pageBridge()->jvmMessage0x20a(7, 0, 0);
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
}

TEST_F(PeerHost, NestedWaitsBothCompleteWhenTheirAnswersComeInReverseOrder) {
  // The outer question is asked by a load, the inner one by a key event
  // dispatched inside the outer wait; the outer answer comes first.
  engine().setNewPageProgram("answer 791 0\non 791 question \"outer\"\non 793 askPeerYesNo0xa09");
  startPeer(std::string(kCreate) +
            "send playerCmdLoadHandler playerId=$p url=\"u\"\n"
            "expect jvmMessage0xa05 waitableHandle=?outer\n"
            "send playerCmdKeyEventMessageHandler playerId=$p eventType=0 character=65\n"
            "expect jvmMessage0xa09 waitableHandle=?inner\n"
            "send jvmReturn0xa05Handler waitableHandle=$outer answer=1\n"
            "send jvmReturn0xa09Handler waitableHandle=$inner answer=1\n" +
            kCloseBoth);
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  std::vector<std::string> answers;
  for (const std::string& l : engineLog())
    if (l.find(" -> ") != std::string::npos) answers.push_back(l);
  // The outer answer arrives while the inner wait is still on top of the stack, so it has to be
  // kept under its handle until that wait returns. The inner question therefore logs first,
  // although its answer came second.
  EXPECT_EQ(answers, (std::vector<std::string>{"client askPeerYesNo0xa09 -> 1", "program question -> 1"}));
}

TEST_F(PeerHost, AWaitEndsWithTheValueAsMadeWhenThePeerClosesMidWait) {
  engine().setNewPageProgram("answer 791 0\non 791 question \"q\"");
  startPeer(std::string(kCreate) +
            "send playerCmdLoadHandler playerId=$p url=\"u\"\n"
            "expect jvmMessage0xa05\n" +
            kCloseBoth);
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  std::vector<std::string> lines = engineLog();
  // The peer closes without answering, so the close itself must end the wait. The question then
  // gives 0, the value its waitable held before any answer.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "program question -> 0"), lines.end())
      << ::testing::PrintToString(lines);
}

// ---- the encryption-info query -----------------------------------------------------------

TEST_F(PeerHost, TheEncryptionQueryOnTheMainThreadBlocksForTheReplyItsReaderSends) {
  startPeer("on jvmUtilGetEncryptionInfo reply result=7 key=hex:0102ab\nwait-closed within 20000\n");
  uint8_t* key = nullptr;
  int32_t length = 0, value = 0;
  // This thread is inside the call and runs no loop, so the reply has to be taken in by the
  // bridge's reader; a reply that needed the loop would never arrive. The hex text 0102ab becomes
  // three bytes: 1, 2 and 0xab.
  ASSERT_EQ(Aurel::Runtime::GetEncryptionInfoFromAurelBridge("/db/a.sqlite", &key, &length, &value), 1);
  ASSERT_EQ(length, 3);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 3), (std::vector<uint8_t>{1, 2, 0xab}));
  EXPECT_EQ(value, 7);
  Aurel::Runtime::ReleaseEncryptionInfoFromAurelBridge(key);
  // No key in the answer: no key for the file.
  page_->disconnect();
  data_->disconnect();
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  // key still holds the pointer released above. It is cleared so that the last check can show that
  // a query without a connection leaves no key behind.
  key = nullptr;
  EXPECT_EQ(Aurel::Runtime::GetEncryptionInfoFromAurelBridge("/db/a.sqlite", &key, &length, &value), -1);
  EXPECT_EQ(key, nullptr);
}

// Atomic because the main thread polls done while the asking thread still writes.
struct Asker {
  std::atomic<int> good{0};
  std::atomic<int> done{0};
};

void* askThousandTimes(void* context) {
  auto* a = static_cast<Asker*>(context);
  for (int i = 0; i < 1000; ++i) {
    uint8_t* key = nullptr;
    int32_t length = 0, value = 0;
    // The result and the length are tested before the bytes are read, so a failed query does not
    // dereference a null key.
    if (Aurel::Runtime::GetEncryptionInfoFromAurelBridge("/db/b.sqlite", &key, &length, &value) == 1 && length == 2 &&
        key[0] == 0x0a && key[1] == 0x0b && value == 5)
      ++a->good;
    Aurel::Runtime::ReleaseEncryptionInfoFromAurelBridge(key);
  }
  // Set after the last count, so whoever sees 1 also sees the final value of good.
  a->done = 1;
  return nullptr;
}

TEST_F(PeerHost, TheEncryptionQueryFromAnotherThreadIsAnsweredThroughTheWorker) {
  // Off the main thread the question is a plain message, not a request with a reply. The answer
  // comes as a message of its own and finds its waiter by the handle copied from the question.
  startPeer(
      "on jvmUtilAsyncGetEncryptionInfo answer utilAsyncGetEncryptionInfoReturnHandler waitableHandle=$waitableHandle "
      "result=5 key=hex:0a0b\n"
      "wait-closed within 40000\n");
  Asker asker;
  ndk::pthread_t thread = 0;
  ASSERT_EQ(root::root_pthread_thread_create(&thread, nullptr, askThousandTimes, &asker), 0);
  // The main thread keeps its loop running meanwhile; nothing of it is
  // needed for the answers.
  EXPECT_TRUE(pumpUntil([&] { return asker.done.load() == 1; }, 60000));
  // The check above is an EXPECT, so even after a timeout the thread is joined before asker, which
  // lives on this stack, goes away.
  root::pthread_join(thread, nullptr);
  EXPECT_EQ(asker.good.load(), 1000);
  page_->disconnect();
  data_->disconnect();
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
}

// ---- the platform client's questions ---------------------------------------------------

TEST_F(PeerHost, ACookieQuestionWaitsForTheAnswerAndHandsTheTextOver) {
  Aurel::Runtime::installClientImpl();
  // The rules before the page: the question may come at once.
  startPeer(
      "on jvmGetCookieString answer jvmReturnCookieStringHandler waitableHandle=$waitableHandle cookie=\"k=v\"\n" +
      std::string(kCreate) + "wait-closed within 20000\n");
  ASSERT_TRUE(pumpUntil([] { return Aurel::Runtime::Player::Registry::instance().size() == 1; }));
  Aurel::Runtime::Player* p = nullptr;
  // The registry holds exactly one Player at this point, so the last one visited is the page the
  // scenario made.
  Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t, Aurel::Runtime::Player* q) { p = q; });
  Aurel::Platform::UnsharedArray<char> text;
  EXPECT_EQ(Aurel::Runtime::clientImpl()->getCookieString(int32_t(p->playerId()), "http://x/", &text), 1);
  EXPECT_STREQ(text.data(), "k=v");
  page_->disconnect();
  data_->disconnect();
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
}

TEST_F(PeerHost, ARequestOwnedByAPageIsAnsweredWithItsValue) {
  startPeer("on jvmRequest0xd09 reply value=2500\n" + std::string(kCreate) + "wait-closed within 20000\n");
  ASSERT_TRUE(pumpUntil([] { return Aurel::Runtime::Player::Registry::instance().size() == 1; }));
  Aurel::Runtime::Player* p = nullptr;
  Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t, Aurel::Runtime::Player* q) { p = q; });
  const uint32_t id = p->playerId();
  int64_t value = 0;
  // The id makes the Player the owner of the request, so disposing of that Player ends the wait,
  // as the next test shows.
  EXPECT_TRUE(page_->jvmRequest0xd09(7, 1, id, &value));
  EXPECT_EQ(value, 2500);
  page_->disconnect();
  data_->disconnect();
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
}

TEST_F(PeerHost, ADisposeWhileAPagesRequestWaitsEndsTheWait) {
  // The peer knows the page (it stops it) before the request goes.
  startPeer(
      "on jvmRequest0xd09 hold\n"
      "on jvmRequest0xd09 answer playerCmdDisposeHandler playerId=$p\n" +
      std::string(kCreate) + "send playerCmdStopLoadingHandler playerId=$p\nwait-closed within 20000\n");
  ASSERT_TRUE(pumpUntil([] {
    for (const std::string& l : engineLog())
      if (l.rfind("733 ", 0) == 0) return true;
    return false;
  }));
  Aurel::Runtime::Player* p = nullptr;
  Aurel::Runtime::Player::Registry::instance().forEach([&](uint32_t, Aurel::Runtime::Player* q) { p = q; });
  int64_t value = 99;
  EXPECT_FALSE(page_->jvmRequest0xd09(7, 1, p->playerId(), &value));
  EXPECT_EQ(value, 99);  // left as it was
  // The Player is already gone when the request returns, with no further pass of the loop, so p
  // must not be used from here on.
  EXPECT_EQ(Aurel::Runtime::Player::Registry::instance().size(), 0u);
  page_->disconnect();
  data_->disconnect();
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
}

// ---- main-thread calls -------------------------------------------------------------------

std::atomic<int> g_calls{0};
void countCall() { ++g_calls; }
void* scheduleFromThread(void*) {
  Aurel::Runtime::scheduleCallOnMainThread(&countCall);
  return nullptr;
}

TEST_F(PeerHost, AMainThreadCallFromAnotherThreadRunsOnceOnTheMainThread) {
  g_calls = 0;
  // The peer returns the same handle twice. The first return runs the call and uses the handle up;
  // the second must find nothing to run, so the count stays at 1.
  startPeer(
      "expect jvmScheduleCallOnMainThread callHandle=?c\n"
      "send jvmReturnMainThreadCallHandler callHandle=$c\n"
      "send jvmReturnMainThreadCallHandler callHandle=$c\n" +
      std::string(kCloseBoth));
  ndk::pthread_t thread = 0;
  ASSERT_EQ(root::root_pthread_thread_create(&thread, nullptr, scheduleFromThread, nullptr), 0);
  // The join comes before the loop runs, so scheduling must not wait for the call to be made; if
  // it did, the two threads would block each other here.
  root::pthread_join(thread, nullptr);
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  EXPECT_EQ(g_calls.load(), 1);
}

// ---- coalesced moves and the trace -------------------------------------------------------

TEST_F(PeerHost, OfTwoQueuedMovesOnlyTheLaterOneReachesThePage) {
  // Move 1,1 is directly followed by another move and gives way to 2,2. The press stands between
  // 2,2 and 4,4, so these two must not merge, or the page would get the press without the move
  // that led up to it.
  startPeer(std::string(kCreate) +
            "send playerCmdMouseMoveHandler playerId=$p x=1 y=1\n"
            "send playerCmdMouseMoveHandler playerId=$p x=2 y=2\n"
            "send playerCmdMousePressedHandler playerId=$p x=3 y=3\n"
            "send playerCmdMouseMoveHandler playerId=$p x=4 y=4\n" +
            kCloseBoth);
  // The loop is needed to dispatch the create request. After that this thread only sleeps, so the
  // four messages pile up in the queue instead of being dispatched one by one.
  ASSERT_TRUE(pumpUntil([] { return Aurel::Runtime::Player::Registry::instance().size() == 1; }));
  // All four queued before the loop dispatches them.
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (page_->queuedCount() < 4 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  const std::vector<std::string> lines = engineLog();
  // Four messages were queued and three arrive: the number after the page is 0 for a move and 1
  // for the press.
  EXPECT_EQ(engineLines(lines, "727 "),
            (std::vector<std::string>{"727 page#1 0 2,2 0,0", "727 page#1 1 3,3 0,0", "727 page#1 0 4,4 0,0"}))
      << ::testing::PrintToString(lines);
}

TEST_F(PeerHost, TheTraceShowsEachDatagramByNameAndFieldsOnBothSides) {
  sim::LogCapture log;
  root::set_logging_level(3);
  startPeer("log-level 3\nsend browserCmdSetOnlineStatusHandler online=1\n"
            "request RequestAppCachePathHandler name=\"n\"\n" +
                std::string(kCloseBoth),
            true);
  EXPECT_EQ(runPeerToEnd(), 0) << peerLog();
  // The log levels belong to the process, so both are put back to 0 for the tests that follow.
  root::set_logging_level(0);
  halvern::corlay::setLogLevel(0);
  // Single arrows mark messages and double ones replies, pointing left for received and right for
  // sent. An exchange thus shows once on each side with its arrow turned round.
  EXPECT_TRUE(log.contains("<- 5 0x307 browserCmdSetOnlineStatusHandler online=1")) << ::testing::PrintToString(log.texts());
  // The host's line is cut to the log's width.
  EXPECT_TRUE(log.contains_prefix("=> 5 0x1004 RequestAppCachePathHandler reply path=\"/media/usd/Halvern/syste"));
  const std::string peer = peerLog();
  EXPECT_NE(peer.find("-> 5 0x307 browserCmdSetOnlineStatusHandler online=1"), std::string::npos) << peer;
  EXPECT_NE(peer.find("<= 5 0x1004 RequestAppCachePathHandler reply path=\"" ROOT "n/appcache\""), std::string::npos)
      << peer;
}

// ---- the out-of-memory report --------------------------------------------------------------

class OutOfMemory : public PeerHost {};

TEST_F(OutOfMemory, ConfirmedInTimeTheProcessEndsWithoutTheLostLine) {
  // In this style the child runs the test binary anew up to the EXPECT_EXIT instead of going on
  // from a fork of a process with threads. The peer is started inside the statement, so it belongs
  // to that child and pid_ here stays 0.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Aurel::Runtime::installClientImpl();
        startPeer("on jvmReportOutOfMemory post-oom\nwait-closed within 30000\n");
        sim::drivers::timer::use_manual_clock();
        Aurel::Runtime::clientImpl()->reportOutOfMemory();
      },
      ::testing::ExitedWithCode(255),
      // Only the simulation's thread chatter may come between the two.
      "OOM: Reporting to JVM\n((Making|Creating|Entering)[^\n]*\n)*OOM: Exiting\n");
}

TEST_F(OutOfMemory, UnconfirmedTheWaitEndsAtTheDeadlineAndTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Aurel::Runtime::installClientImpl();
        startPeer("expect jvmReportOutOfMemory oomIdentifier=?id\nwait-closed within 30000\n");
        sim::drivers::timer::use_manual_clock();
        sim::drivers::timer::set_auto_advance(false);
        // The clock moves 15 s within a few real milliseconds.
        std::thread([] {
          // The steps add up to 200 x 200 = 40,000 on the manual clock, which stands still without
          // them because auto-advance is off. The thread is detached because reportOutOfMemory
          // ends the process and nobody could join it.
          for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sim::drivers::timer::advance(200);
          }
        }).detach();
        Aurel::Runtime::clientImpl()->reportOutOfMemory();
      },
      ::testing::ExitedWithCode(255),
      "OOM: Reporting to JVM\n(.*\n)*OOM: Failed to get confirmation from JVM. The message may have been lost!\n"
      "(.*\n)*OOM: Exiting\n");
}

// Counts the yields of a process whose semaphore could not be opened.
ndk::_u2r_thunk_table g_noSemaphores;
// Null is how sem_open reports failure, so the client is left without its semaphore.
ndk::sem_t* refuseSemaphore(const char*, int, ...) { return nullptr; }
// Prints a line in place of yielding, so the expected output can count the calls.
int announceYield() {
  std::fprintf(stderr, "yield\n");
  return 0;
}
// Returning true reports the message as sent, so this test needs no peer; false would stand for a
// refused send.
bool announceSent(void*, uint16_t code, const halvern::bridge::DataListWriter& w) {
  std::fprintf(stderr, "sent 0x%x of %u bytes\n", unsigned(code), unsigned(w.size()));
  return true;
}

TEST_F(OutOfMemory, WithoutItsSemaphoreTheReportStillGoesOutAndTheProcessEndsAfterTenYields) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The table is copied first, so that just two services differ, and it is bound before the client
  // is made, whose semaphore is then refused. All this happens in the child that exits, and later
  // tests keep their own services. The pattern allows exactly ten yields between the sent message
  // and the exit line.
  EXPECT_EXIT(
      {
        g_noSemaphores = *ndk::rt::service_table();
        g_noSemaphores.sem_open = &refuseSemaphore;
        g_noSemaphores.sched_yield = &announceYield;
        ndk::rt::bind_service_table(&g_noSemaphores);
        page_->setTap(&announceSent, nullptr);
        Aurel::Runtime::ClientImpl client;
        EXPECT_FALSE(client.semaphoreOpen());
        client.reportOutOfMemory();
      },
      ::testing::ExitedWithCode(255),
      "OOM semaphore failed to create: /sys/sem/OOM\\.[0-9]+\\.[0-9]+\n(.*\n)*OOM: Reporting to JVM\n"
      "sent 0x800 of 8 bytes\n(yield\n){10}OOM: Exiting\n");
}

}  // namespace
}  // namespace host_test
