// Start-up and the root loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ndk/message.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/startup.h"
#include "root/thunks.h"
#include "sim/kernel.h"
#include "sim/drivers.h"
#include "sim/log_capture.h"
#include "sim/system.h"
#include "sim/usr.h"

namespace k = sim::kernel;

namespace {

// Supplies a non-zero entry address, because root_main stops early when the address is 0 and would
// not reach the steps under test.
void no_entry(void*) {}

// Versions must be equal, not merely overlap: a system range of 1 to 2 includes the root's version
// 1 and is still refused. A failed query shows as -1 for both values and ends start-up the same
// way.
TEST(StartUp, VersionMismatchEndsStartUpAfterFourLines) {
  struct Case {
    const char* env;  // NDK_SIM_VERSION, or null for a failing query
    const char* system_line;
  } cases[] = {{"2,1", "System -> Max:2  Min:1"}, {"0,0", "System -> Max:0  Min:0"}, {nullptr, "System -> Max:-1  Min:-1"}};
  for (const Case& c : cases) {
    sim::system::start();
    if (c.env) {
      setenv("NDK_SIM_VERSION", c.env, 1);
      sim::drivers::usr::reset();
    } else {
      sim::drivers::usr::reset();
      // The failure is set after the reset, so the query is answered normally in the other cases
      // and refused in this one.
      sim::drivers::usr::fail_query(ndk::QUERY_VERSION);
    }
    sim::system::prepare_root_thread(reinterpret_cast<uintptr_t>(&no_entry), 0);
    sim::LogCapture log;
    log.quiet();
    root::set_logging_level(2);
    // Start-up returns 0 even when it gives up, so the return value says nothing about the cause
    // and the log has to be examined.
    EXPECT_EQ(root::root_main(), 0);
    std::vector<std::string> lines = {"NDK version mismatch", "Root   -> Max:1  Min:1", c.system_line,
                                      "Exiting process..."};
    // A failed query adds its own line in front of the usual four.
    if (!c.env) lines.insert(lines.begin(), "Failed to get system version numbers!");
    EXPECT_TRUE(log.in_order(lines)) << (c.env ? c.env : "failed query");
    // These lines would come from later steps, so their absence shows that start-up stopped before
    // setting up thunks or creating threads.
    EXPECT_FALSE(log.contains("Thread 1: Initializing thunks"));
    EXPECT_FALSE(log.contains_prefix("Creating thread"));
    // The variable is removed before the final reset, so the forced version does not carry over
    // into later cases or tests.
    unsetenv("NDK_SIM_VERSION");
    sim::drivers::usr::reset();
    root::set_logging_level(0);
  }
}

// Takes away one driver at a time and expects first the line that names the failed open, then the
// general one.
TEST(StartUp, AMissingDriverEndsStartUp) {
  struct Case {
    const char* path;
    // Puts back the driver that the case removed, so each path is paired with its own registration
    // function.
    void (*reregister)();
    const char* line;
  } cases[] = {{ndk::DEV_TIMER, sim::drivers::register_timer, "Failed to open timer"},
               {ndk::DEV_SHMEM, sim::drivers::register_shmem, "Failed to open shared memory driver"}};
  for (const Case& c : cases) {
    sim::system::start();
    sim::system::prepare_root_thread(reinterpret_cast<uintptr_t>(&no_entry), 0);
    sim::LogCapture log;
    log.quiet();
    k::unregister_driver(c.path);
    EXPECT_EQ(root::root_main(), 0);
    // Registered again straight after the run, before the checks, because the driver table is
    // shared with the following cases and tests.
    c.reregister();
    EXPECT_TRUE(log.in_order({c.line, "Failed to initialize drivers"})) << c.path;
    EXPECT_FALSE(log.contains("NDK version mismatch"));
  }
  // No entry address: nothing is started.
  sim::system::prepare_root_thread(0, 0);
  // The entry address was set to 0 just above. All drivers are registered again, so the missing
  // entry is the one thing left to stop start-up.
  sim::LogCapture log;
  log.quiet();
  EXPECT_EQ(root::root_main(), 0);
  EXPECT_TRUE(log.contains("No program entry: nothing to start"));
}

// Hands messages straight to handle_root_message without running the loop. The return value is the
// loop's condition: true means carry on, false means exit.
class RootLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::system::start();
    // Clears the record of received messages, so the ping count starts from 0 in each test.
    sim::system::clear_received();
    log_.quiet();
    // Level 2 lets the trace lines through that several tests look for, and TearDown sets the
    // level back to 0.
    root::set_logging_level(2);
  }
  void TearDown() override { root::set_logging_level(0); }
  static ndk::message_t msg(uint32_t device, uint32_t event, uint32_t sub = 0) {
    // Starts from an all-zero record, so the fields a test does not name have a known value.
    ndk::message_t m{};
    m.Device = device;
    m.Event = event;
    m.SubMsg = sub;
    return m;
  }
  // Counts the answers that reached the system side, picking out pings sent by the root task from
  // other recorded traffic.
  static size_t pings() {
    size_t n = 0;
    for (const ndk::message_t& m : sim::system::received())
      if (m.Device == ndk::DEVICE_USER_ROOT && m.Event == ndk::MSG_PROCESS_PING) ++n;
    return n;
  }
  sim::LogCapture log_;
};

TEST_F(RootLoop, PingIsAnsweredOnlyFromAcceptedDevices) {
  // Device 99 is not accepted, yet its message is logged and the loop carries on. The count of 3
  // further down shows that it got no answer.
  EXPECT_TRUE(root::startup::handle_root_message(msg(99, ndk::MSG_PROCESS_PING)));
  EXPECT_TRUE(log_.contains("Thread 1: rootQueue: Message received Device = 99, Event = 2"));
  for (uint32_t device : {ndk::QUEUE_ID_SYSCTRL, ndk::DEVICE_TIMER, ndk::DEVICE_SYSPROF})
    EXPECT_TRUE(root::startup::handle_root_message(msg(device, ndk::MSG_PROCESS_PING)));
  ASSERT_TRUE(sim::system::wait_received(ndk::DEVICE_USER_ROOT, ndk::MSG_PROCESS_PING, 2000));
  // wait_received returns at the first answer, and the others may arrive a little later. This
  // waits for them for up to 200 x 5 ms, about one second.
  for (int i = 0; i < 200 && pings() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A short extra wait gives a wrong fourth answer the chance to arrive before the exact count is
  // checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pings(), 3u);
  for (const ndk::message_t& m : sim::system::received())
    if (m.Event == ndk::MSG_PROCESS_PING) { EXPECT_EQ(m.SubMsg, 0u); }
}

// The new level travels in SubMsg. A line is written when its level is not above the current one,
// so at level 0 a line of level 1 is dropped and one of level 0 still appears.
TEST_F(RootLoop, LogControlSetsTheLevel) {
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::QUEUE_ID_SYSCTRL, ndk::MSG_LOG_CTRL, 0)));
  EXPECT_EQ(root::logging_level(), 0u);
  EXPECT_TRUE(log_.contains("Logging message received"));
  // Emptied so that the checks below see just the two lines printed next.
  log_.clear();
  root::log_print(1, "warning hidden");
  root::log_print(0, "always");
  EXPECT_FALSE(log_.contains("warning hidden"));
  EXPECT_TRUE(log_.contains("always"));
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::QUEUE_ID_SYSCTRL, ndk::MSG_LOG_CTRL, 2)));
  EXPECT_EQ(root::logging_level(), 2u);
  // From a device that is not accepted, nothing changes.
  EXPECT_TRUE(root::startup::handle_root_message(msg(7, ndk::MSG_LOG_CTRL, 0)));
  // Level 0 was requested by device 7, so an unchanged 2 shows that the sender is checked before
  // the level is set.
  EXPECT_EQ(root::logging_level(), 2u);
}

// An unknown event and an exit from a device that is not accepted both keep the loop going. Exit
// ends it when the sender is accepted.
TEST_F(RootLoop, OtherEventsAndExit) {
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::DEVICE_TIMER, ndk::MSG_PROCESS_TIMER)));
  EXPECT_TRUE(log_.contains("Thread 1: Received Timer message"));
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::QUEUE_ID_SYSCTRL, ndk::MSG_ROOTGRAPHICS_DEBUG_IOCTL, 5)));
  EXPECT_TRUE(log_.in_order({"RootGraphics control message received ID=5", "RootGraphics control stats message done"}));
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::QUEUE_ID_SYSCTRL, 99)));
  EXPECT_TRUE(root::startup::handle_root_message(msg(99, ndk::MSG_PROCESS_EXIT)));  // not accepted
  EXPECT_FALSE(root::startup::handle_root_message(msg(ndk::QUEUE_ID_SYSCTRL, ndk::MSG_PROCESS_EXIT)));
}

TEST_F(RootLoop, ProfilingPassTakesTheNextPeriodFromTheSystemSide) {
  sim::drivers::usr::reset();
  // The number of queries is compared with this starting value, so earlier queries do not matter.
  uint32_t before = sim::drivers::usr::profiling_queries();
  sim::drivers::usr::set_profiling_period(50);
  // One message causes one query, and the period that comes back becomes the period for the next
  // pass.
  EXPECT_TRUE(root::startup::handle_root_message(msg(ndk::DEVICE_SYSPROF, ndk::MSG_COLLECT_PROFILING_DATA)));
  EXPECT_EQ(root::profiling_period(), 50u);
  EXPECT_EQ(sim::drivers::usr::profiling_queries(), before + 1);
  // A period of 0 would flood the root queue: the previous one is kept.
  sim::drivers::usr::set_profiling_period(0);
  root::startup::handle_root_message(msg(ndk::DEVICE_SYSPROF, ndk::MSG_COLLECT_PROFILING_DATA));
  EXPECT_EQ(root::profiling_period(), 50u);
  // The period is kept outside the test on both sides, so both are reset to keep 50 from reaching
  // later tests.
  sim::drivers::usr::reset();
  root::startup::reset_for_tests();
}

// ---- a whole boot, in a child process ------------------------------------

sim::LogCapture* g_boot_log = nullptr;
// Problems found on the program's own thread collect here, and boot_and_check copies them after
// root_main has returned.
std::vector<std::string> g_entry_problems;

void check(bool ok, const std::string& what) {
  if (!ok) g_entry_problems.push_back(what);
}

// The program's entry: exercises the root loop through the system side,
// then asks the process to exit and waits to be ended.
void boot_entry(void* table) {
  // The entry's argument must be the table the root side publishes, since the program reaches the
  // root services through it.
  check(table == root::p_u2r_table, "entry received the service table");
  root::log_print(0, "entry: running");
  // A ping from a device the root task does not accept gets no answer; the
  // one that follows does.
  sim::system::send_to_root(ndk::MSG_PROCESS_PING, 0, 99);
  // Sent after the ping from device 99. Had that one been answered too, boot_and_check would count
  // two replies instead of the single one it requires.
  sim::system::send_to_root(ndk::MSG_PROCESS_PING);
  check(sim::system::wait_received(ndk::DEVICE_USER_ROOT, ndk::MSG_PROCESS_PING, 5000), "ping answered");
  sim::system::send_to_root(ndk::MSG_LOG_CTRL, 0);
  // Waiting for the log line first shows that the message was handled. The level may change a
  // moment later, so the loop below polls it for up to about a second before the hidden line is
  // tried.
  check(g_boot_log->wait_for("Logging message received", 5000), "log control handled");
  // The root loop logs the line, then sets the level.
  for (int i = 0; i < 1000 && root::logging_level() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  root::log_print(2, "entry: trace hidden at level 0");
  root::log_print(0, "entry: asking to exit");
  sim::system::send_to_root(ndk::MSG_PROCESS_EXIT);
  // The entry must not return by itself, or the process might end for another reason than the exit
  // event. The time limit keeps a failed exit from hanging the test.
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

// Runs one complete start-up, then judges it from the log, the messages the system side received
// and the entry's own findings. It ends the process itself, with code 0 when no problem was found.
[[noreturn]] void boot_and_check() {
  sim::LogCapture log;
  // Set before root_main, because the entry uses it from another thread while root_main is still
  // running.
  g_boot_log = &log;
  log.quiet();
  root::set_logging_level(2);
  sim::system::start();
  sim::system::prepare_root_thread(reinterpret_cast<uintptr_t>(&boot_entry), 0);
  // Thread-local slots belong to a thread, so the address is taken here, on the thread that
  // becomes the root thread. It is cut to 32 bits to compare with DataItem in the open-queue
  // request.
  uint32_t root_last_error_slot = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k::tls_addr(21)));
  int rc = root::root_main();
  // Copied once root_main has returned, so the findings of the entry up to the exit event are
  // included.
  std::vector<std::string> problems = g_entry_problems;
  if (rc != 0) problems.push_back("root_main returned " + std::to_string(rc));
  // The root thread's own steps, in order.
  if (!log.in_order({"configuring timer with QID 192", "Null file descriptors: 0, 1, 2", "Thread 1: Initializing thunks",
                     "Thread 1: rootQueue opened ", "Thread 1: sysctrlQueue opened ", "startuserThread2 called",
                     "Creating thread with index: 1", "Creating thread with index: 2", "Starting Root loop"}))
    problems.push_back("root thread steps out of order");
  // The program's main thread: its queue, the notice, then the entry.
  if (!log.in_order({"Making thread with task id: c2", "Sending ctrl message with process_id 0", "entry: running",
                     "entry: asking to exit"}))
    problems.push_back("main thread steps out of order");
  if (!log.contains("UserCollectProfilingData called")) problems.push_back("no profiling thread");
  if (log.contains("entry: trace hidden at level 0")) problems.push_back("level-2 line written at level 0");
  // What the system side saw: the open-queue requests, then one notice.
  std::vector<ndk::message_t> got = sim::system::received();
  // Collects the queue ids in order of arrival. The id 0xC0 is the 192 of the timer line, and 0xC2
  // is the task id in the line about the main thread.
  std::vector<uint32_t> opens;
  int notices = 0, pings = 0;
  bool notice_after_opens = false;
  for (const ndk::message_t& m : got) {
    // Messages from other devices are not part of the root task's start-up and are skipped.
    if (m.Device != ndk::DEVICE_USER_ROOT) continue;
    if (m.Event == ndk::MSG_REQ_OPEN_QUEUE) {
      opens.push_back(m.SubMsg);
      if (m.SubMsg == 0xC0 && m.DataItem != root_last_error_slot) problems.push_back("root DataItem is not slot 21");
    }
    if (m.Event == ndk::MSG_SEND_PROCESS_START) {
      ++notices;
      // True only if exactly three open requests came before the notice, so a notice sent too
      // early is caught even when all three queues are opened in the end.
      notice_after_opens = opens.size() == 3;
      if (m.SubMsg != 0) problems.push_back("notice names another process");
    }
    if (m.Event == ndk::MSG_PROCESS_PING) ++pings;
  }
  // Compares content and order together, so a missing, repeated or swapped request fails.
  if (opens != std::vector<uint32_t>{0xC0, 0xC1, 0xC2}) problems.push_back("open-queue requests");
  if (notices != 1 || !notice_after_opens) problems.push_back("process-start notice");
  if (pings != 1) problems.push_back("ping replies: " + std::to_string(pings));
  // Death tests match their pattern against standard error, so the problems and the final "BOOT
  // OK" both go there.
  for (const std::string& p : problems) std::fprintf(stderr, "boot problem: %s\n", p.c_str());
  if (problems.empty()) std::fprintf(stderr, "BOOT OK\n");
  std::fflush(stderr);
  ::_exit(problems.empty() ? 0 : 1);
}

TEST(StartUpDeathTest, BootsServesTheLoopAndExitsOnTheExitEvent) {
  // In this style the test program is started anew for the child, so the boot runs in a process
  // without the threads and state of earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Needs both exit code 0 and the text "BOOT OK", so a process that happens to end with 0 before
  // the checks does not pass.
  EXPECT_EXIT(boot_and_check(), ::testing::ExitedWithCode(0), "BOOT OK");
}

}  // namespace
