// System queries of the root task: arguments, environment, system name,
// interrupts, version.
#include <gtest/gtest.h>

#include <cstring>

#include "ndk/devices.h"
#include "ndk/tls.h"
#include "root/sysquery.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace k = sim::kernel;
namespace usr = sim::drivers::usr;

namespace {

// Runs the root task's query services against the simulated user-control driver. SetUp opens that
// driver and stores the handle in the test thread's user-control slot. The tests then load answers
// or failures through usr, call a service, and check the buffer, the driver state or the log.
// TearDown puts back the slot and resets the driver state, so no test sees another's answers.
class SysQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    usr::reset();
    saved_ = k::tls_get(ndk::IDX_THREAD_USERCTRL_FD);
    handle_ = k::driver_open(ndk::DEV_USERCTRL, 3, 0644);
    k::tls_set(ndk::IDX_THREAD_USERCTRL_FD, static_cast<uint32_t>(handle_));
    log_.quiet();
  }
  void TearDown() override {
    // The old slot value goes back before the handle is closed, so the slot does not name a closed
    // handle.
    k::tls_set(ndk::IDX_THREAD_USERCTRL_FD, saved_);
    k::driver_close(handle_);
    usr::reset();
  }
  uint32_t saved_ = 0;
  int handle_ = -1;
  sim::LogCapture log_;
};

TEST_F(SysQuery, ArgumentAndEnvironmentBlocks) {
  usr::set_args({"prog", "x"});
  usr::set_env({"HEAP_LIMIT=100", "TILE_NUMBER=8"});
  root::setup_args();
  root::setup_envs();
  const char* args = reinterpret_cast<const char*>(root::thread_get_args());
  const char* env = reinterpret_cast<const char*>(root::thread_get_env());
  ASSERT_NE(args, nullptr);
  ASSERT_NE(env, nullptr);
  // memcmp is used because a string compare would stop at the first zero. The 8 bytes are "prog"
  // and its zero (5), "x" and its zero (2), and the zero that ends the block (1).
  EXPECT_EQ(std::memcmp(args, "prog\0x\0\0", 8), 0);
  // 14 + 1 bytes, 13 + 1 bytes and the closing zero make 30.
  EXPECT_EQ(std::memcmp(env, "HEAP_LIMIT=100\0TILE_NUMBER=8\0\0", 30), 0);
  // A failing query leaves an empty block, not garbage.
  usr::fail_query(ndk::QUERY_ARGS);
  root::setup_args();
  // The block held "prog" before, so a zero first byte shows that the failing call cleared the old
  // content.
  EXPECT_EQ(reinterpret_cast<const char*>(root::thread_get_args())[0], '\0');
}

TEST_F(SysQuery, UnameLogsEntryAndExitAndFillsTheRecord) {
  ndk::utsname u{};
  EXPECT_EQ(root::uname(&u), 0);
  EXPECT_TRUE(log_.in_order({"uname: Entry", "uname: Exit: 0"}));
  EXPECT_STRNE(u.sysname, "");
  log_.clear();
  usr::fail_query(ndk::QUERY_UNAME);
  EXPECT_EQ(root::uname(&u), 0);  // the query's result is only logged
  EXPECT_TRUE(log_.contains("uname: Exit: -1"));
}

TEST_F(SysQuery, InterruptsAndVersion) {
  root::disable_interrupts();
  EXPECT_EQ(usr::interrupts_state(), 0u);
  root::enable_interrupts();
  EXPECT_EQ(usr::interrupts_state(), 1u);
  usr::fail_query(ndk::QUERY_INTERRUPTS_ON);
  root::enable_interrupts();
  EXPECT_TRUE(log_.contains("Failed to enable interrupts !"));
  int max = 0, min = 0;
  root::get_root_version(&max, &min);
  EXPECT_EQ(max, 1);
  EXPECT_EQ(min, 1);
}

}  // namespace
