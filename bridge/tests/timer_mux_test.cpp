// Bridge timers on the controllable clock, and steps of the multiplexer.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/BridgeTimer.h"
#include "bridge/IOMultiplexer.h"
#include "nativedk/runtime.h"
#include "ndk/vfs.h"
#include "root/files.h"
#include "root/log.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"
#include "sim/timer.h"

namespace hb = halvern::bridge;
namespace hc = halvern::corlay;
namespace clk = sim::drivers::timer;

namespace {

// Contexts of fired timers, in firing order. Both fixtures clear it in SetUp, so a test sees only
// its own timers.
std::vector<std::string> g_fired;

// The context must be a C string, because a std::string is built from it. A timer given a null
// context here must therefore never fire.
void record(hb::BridgeTimer*, void* ctx) { g_fired.push_back(static_cast<const char*>(ctx)); }

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    g_fired.clear();
  }
  // The manual clock outlives the fixture object, so it is put back here for whatever test runs
  // next.
  void TearDown() override { clk::use_real_clock(); }
  hb::BridgeTimer::Heap* heap() { return hb::BridgeTimer::instance(); }
};

TEST_F(Timers, FireInDeadlineOrderAcrossTheTickWrap) {
  clk::use_manual_clock(1000000000000ull, 0xFFFFFFF0u);
  hb::BridgeTimer late(record, (void*)"late"), early(record, (void*)"early"),
      same(record, (void*)"same");
  late.start(40);  // deadline 0x18, after the wrap
  early.start(5);  // 0xFFFFFFF5
  same.start(40);  // equal deadline, later handle
  EXPECT_TRUE(late.isActive());
  // The distance to a deadline is taken modulo 2^32: 0xFFFFFFF5 - 0xFFFFFFF0 is 5. Comparing raw
  // values would put 0x18 first and give 40.
  EXPECT_EQ(heap()->msUntilNext(), 5u);
  EXPECT_FALSE(heap()->isNextDue());
  clk::advance(5);
  // Due now, but only deadlines strictly before now fire.
  EXPECT_TRUE(heap()->isNextDue());
  heap()->runExpired();
  EXPECT_TRUE(g_fired.empty());
  clk::advance(1);
  heap()->runExpired();
  EXPECT_EQ(g_fired, std::vector<std::string>({"early"}));
  clk::advance(100);
  heap()->runExpired();
  EXPECT_EQ(g_fired, std::vector<std::string>({"early", "late", "same"}));
  EXPECT_FALSE(heap()->hasTimers());
  EXPECT_FALSE(late.isActive());
}

TEST_F(Timers, SelfDeletingTimersRestartingOrStoppingThemselvesAreDeletedOnce) {
  clk::use_manual_clock();
  static int calls;
  // The callbacks are lambdas without captures, so they can only count in a static. It keeps its
  // value if the test is repeated in one process, hence the reset.
  calls = 0;
  auto restart = [](hb::BridgeTimer* t, void*) {
    ++calls;
    t->start(10);
  };
  auto stopSelf = [](hb::BridgeTimer* t, void*) {
    ++calls;
    t->stop();
  };
  // Calling start(10) inside its own callback does not keep this timer alive: the heap must be
  // empty after the run. The pointer is not kept, as the timer is gone by then.
  hb::BridgeTimer::createSelfDeleted(restart, nullptr)->start(0);
  hb::BridgeTimer::createSelfDeleted(stopSelf, nullptr)->start(0);
  hb::BridgeTimer* stopped = hb::BridgeTimer::createSelfDeleted(record, (void*)"never");
  stopped->start(50);
  stopped->stop();  // deleted here, never fires
  clk::advance(200);
  heap()->runExpired();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(heap()->hasTimers());
  EXPECT_TRUE(g_fired.empty());
}

TEST_F(Timers, ShortenStartZeroAndRunBudget) {
  clk::use_manual_clock();
  hb::BridgeTimer a(record, (void*)"a");
  a.shorten(5);  // not scheduled: nothing
  EXPECT_FALSE(a.isActive());
  a.start(100);
  a.shorten(30);
  // shorten takes time off the remaining delay: 100 - 30 leaves 70. Taking 500 off those 70 stops
  // at 0 and does not wrap to a huge delay.
  EXPECT_EQ(heap()->msUntilNext(), 70u);
  a.shorten(500);
  EXPECT_EQ(heap()->msUntilNext(), 0u);
  a.stop();
  // A callback that takes 31 ticks ends the run: the next due timer waits.
  clk::set_auto_advance(true);
  auto slow = [](hb::BridgeTimer*, void*) {
    g_fired.push_back("slow");
    clk::advance(31);
  };
  // With the start at T, the deadlines are T and T+1 and the run begins at T+5, so both are
  // expired. The slow callback moves the clock to T+36, and b is left for the second run.
  hb::BridgeTimer s(slow, nullptr), b(record, (void*)"b");
  s.start(0);
  b.start(1);
  clk::advance(5);
  heap()->runExpired();
  EXPECT_EQ(g_fired, std::vector<std::string>({"slow"}));
  heap()->runExpired();
  EXPECT_EQ(g_fired, std::vector<std::string>({"slow", "b"}));
  // A delay beyond a quarter of the tick range is limited to it.
  hb::BridgeTimer far(record, nullptr);
  far.start(0xFFFFFFFFu);
  EXPECT_LE(heap()->msUntilNext(), uint32_t(hb::BridgeTimer::longestDelayMs()));
}

// An object with a pipe of its own and scripted answers.
struct FakeMuxed : hc::IOMuxed {
  int16_t mask = ndk::NDK_POLLIN;
  bool work = false;
  int handled = 0;
  int prepared = 0;
  // Without scripted work the three flags stay as the multiplexer set them, so its own defaults
  // decide about timers and idle work.
  int16_t prepareForPoll(bool& idle, bool& timers, bool& did) override {
    ++prepared;
    if (work) {
      did = true;
      idle = timers = false;
    }
    return mask;
  }
  // Draining the pipe is what ends readiness. With the byte left in, each later step would find
  // the descriptor ready again and a due timer would not get its turn.
  void handlePollEvents(int16_t revents) override {
    ++handled;
    char buf[8];
    ndk::rt::read(fd_, buf, sizeof buf);
  }
};

struct FakeClient : hc::IOMultiplexerClient {
  int iterations = 0, done = 0;
  bool pending = false;
  void onIteration() override { ++iterations; }
  bool hasPendingWork() override { return pending; }
  // Clearing the flag makes one request worth one call, so the next step finds no idle work.
  void doPendingWork() override {
    ++done;
    pending = false;
  }
};

class Muxer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    ASSERT_EQ(root::init_file_system(), 1);
    clk::use_manual_clock();
    g_fired.clear();
    path_ = "/mux_fifo_" + std::to_string(::getpid());
    root::unlink(path_.c_str());
    ASSERT_EQ(root::mkfifo(path_.c_str(), 0600), 0);
    // The read end has to be opened first: a non-blocking open for writing fails on a FIFO that
    // has no reader.
    obj.fd_ = root::open(path_.c_str(), ndk::NDK_O_RDONLY | ndk::NDK_O_NONBLOCK);
    writeFd_ = root::open(path_.c_str(), ndk::NDK_O_WRONLY | ndk::NDK_O_NONBLOCK);
    ASSERT_GE(obj.fd_, 0);
    ASSERT_GE(writeFd_, 0);
  }
  void TearDown() override {
    root::close(obj.fd_);
    root::close(writeFd_);
    root::unlink(path_.c_str());
    clk::use_real_clock();
  }
  // Members are destroyed in reverse order, so obj goes before mux. Tests that register obj
  // therefore call forget before they end.
  hc::IOMultiplexer mux;
  FakeMuxed obj;
  FakeClient client;
  int writeFd_ = -1;
  std::string path_;
};

TEST_F(Muxer, WithoutObjectsRunsTimersOrIdleWorkOrReturnsAtOnce) {
  sim::LogCapture log;
  root::set_logging_level(2);
  mux.setClient(&client);
  hb::BridgeTimer t(record, (void*)"t");
  t.start(0);
  clk::advance(1);
  client.pending = true;
  // One step does one kind of work. The due timer goes first, and the pending idle work waits for
  // the second step.
  mux.processNextMessage();
  EXPECT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(client.done, 0);
  mux.processNextMessage();
  EXPECT_EQ(client.done, 1);
  mux.processNextMessage();
  EXPECT_TRUE(log.contains("No fds interested in read or write events..."));
  root::set_logging_level(0);
}

TEST_F(Muxer, ReadyDescriptorIsHandledAndPreparedWorkSkipsPolling) {
  mux.setClient(&client);
  mux.registerMuxed(&obj);
  EXPECT_EQ(obj.muxer_, &mux);
  ASSERT_EQ(root::write(writeFd_, "x", 1), 1);
  mux.processNextMessage();
  EXPECT_EQ(obj.handled, 1);
  EXPECT_EQ(client.iterations, 1);
  // Work done in prepareForPoll: no poll, no timers, no idle work, even
  // with a ready descriptor and a due timer.
  obj.work = true;
  client.pending = true;
  hb::BridgeTimer t(record, (void*)"t");
  t.start(0);
  clk::advance(1);
  ASSERT_EQ(root::write(writeFd_, "x", 1), 1);
  mux.processNextMessage();
  EXPECT_EQ(obj.handled, 1);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(client.done, 0);
  // The byte written above was not read by the skipped step, so the descriptor is still ready now.
  obj.work = false;
  mux.processNextMessage();  // the descriptor is ready: it wins over the timer
  EXPECT_EQ(obj.handled, 2);
  mux.processNextMessage();
  EXPECT_EQ(g_fired.size(), 1u);
  mux.forget(&obj);
}

TEST_F(Muxer, BlockingStepWakesForTheNextTimer) {
  mux.registerMuxed(&obj);
  clk::set_auto_advance(true);
  hb::BridgeTimer t(record, (void*)"t");
  t.start(30);
  // Nothing ready: the step blocks in poll until the timer's time; the
  // manual clock does not move by itself, so move it from another thread.
  std::thread mover([] {
    // This is real time, to let the other thread reach poll first. The loop below copes with
    // either order, and the 100 ticks added afterwards pass the deadline at 30.
    usleep(50000);
    clk::advance(100);
  });
  while (g_fired.empty()) mux.processNextMessage();
  mover.join();
  EXPECT_EQ(g_fired.size(), 1u);
  mux.forget(&obj);
}

void registerTwice() {
  hc::IOMultiplexer m;
  FakeMuxed a, b;
  // Two different objects share one descriptor number, and that clash is the error. Nothing is
  // polled, so the descriptor need not be open.
  a.fd_ = b.fd_ = 5;
  m.registerMuxed(&a);
  m.registerMuxed(&b);
}
void registerFive() {
  hc::IOMultiplexer m;
  FakeMuxed objs[5];
  for (int i = 0; i < 5; ++i) {
    // Each object has its own number, so the failure comes from the count of objects and not from
    // a duplicate.
    objs[i].fd_ = i;
    m.registerMuxed(&objs[i]);
  }
}

TEST(MuxerDeath, RegistrationErrorsAreFatal) {
  // In this style the child starts the program afresh and runs this test from its top, so it
  // registers the drivers itself. It does not inherit a fork of a process with several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sim::drivers::register_all();
  EXPECT_DEATH(registerTwice(), "");
  EXPECT_DEATH(registerFive(), "");
}

}  // namespace
