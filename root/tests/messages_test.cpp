// Messages and library loading of the root task.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "ndk/pthread.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/messages.h"
#include "root/pthread.h"
#include "root/thunks.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/system.h"

namespace k = sim::kernel;

namespace {

// The test thread acts as a thread of the root task with its own queue.
class RootMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::system::start();
    log_.quiet();
    ASSERT_EQ(k::queue_open(kId, ndk::QUEUE_FLAGS_OWN, 4096, &q_), 0);
    k::tls_set(ndk::IDX_THREAD_SELF_ID, kId);
    k::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, q_);
  }
  void TearDown() override {
    k::queue_delete(q_);
    k::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, 0);
    k::tls_set(ndk::IDX_THREAD_SELF_ID, 0);
  }
  static constexpr uint32_t kId = 0x3D4;  // not a thread of process 0
  k::QueueHandle q_ = 0;
  sim::LogCapture log_;
};

TEST_F(RootMessages, PeekLeavesTheQueueAndGetTakes) {
  EXPECT_EQ(root::peek_mesg(), 0);
  ndk::message_t m{};
  m.Device = 4;
  m.Event = 3;
  k::queue_write(q_, &m, 28, false);
  EXPECT_EQ(root::peek_mesg(), 1);
  EXPECT_EQ(root::peek_mesg(), 1);
  ndk::message_t got{};
  EXPECT_EQ(root::get_mesg(&got), 0u);
  EXPECT_EQ(got.Event, 3u);
  EXPECT_EQ(root::get_mesg_sys(&got), static_cast<ndk::pthread_t>(-1));
  k::QueueHandle dead = 0;
  k::queue_open(0x3D5, ndk::QUEUE_FLAGS_OWN, 4096, &dead);
  k::queue_delete(dead);
  k::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, dead);
  EXPECT_EQ(root::peek_mesg(), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);
  EXPECT_EQ(root::get_mesg(&got), static_cast<ndk::pthread_t>(-1));
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EINVAL);
}

TEST_F(RootMessages, PostToAnUnknownThreadOrAFullQueueFails) {
  ndk::message_t m{};
  root::init_thread_table();
  EXPECT_EQ(root::post_mesg(ndk::MAKE_TASK_TREAD_ID(0, 9), &m), -1);
  EXPECT_EQ(root::getlasterr(), ndk::NDK_ESRCH);
  // A thread of the root task that waits on an event while we fill its queue.
  static k::EventRecord release;
  k::event_create(&release, 1);
  ndk::pthread_t id = 0;
  ASSERT_EQ(root::root_pthread_thread_create(&id, nullptr,
                                             [](void*) -> void* {
                                               k::event_wait(&release, 10000);
                                               return nullptr;
                                             },
                                             nullptr),
            0);
  // Wait until the thread has opened its queue.
  for (int i = 0; i < 500 && k::queue_find(id) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_NE(k::queue_find(id), 0u);
  int posted = 0;
  while (root::post_mesg(id, &m) == 0 && posted < 1000) ++posted;
  EXPECT_EQ(posted, 146);  // floor(4096 / 28)
  EXPECT_EQ(root::getlasterr(), ndk::NDK_EQUEUEFULL);
  k::event_trigger(&release);
  // The thread has left the table before the next test reuses it: a thread
  // still ending would free the entry a later test claims for its own.
  bool gone = false;
  for (int i = 0; i < 5000 && !gone; ++i) {
    gone = k::queue_find(id) == 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(gone) << "the thread did not end";
}

TEST_F(RootMessages, LoadLibraryWaitsForItsOwnReply) {
  uint8_t digest[64];
  ASSERT_TRUE(sim::system::file_digest(NDK_TESTPROG_PATH, digest));
  sim::system::register_library("root-good.so", NDK_TESTPROG_PATH);
  sim::system::register_library("root-bad.so", NDK_TESTPROG_PATH);
  // A timer message that is already waiting is not the reply, and is kept.
  ndk::message_t timer{};
  timer.Device = ndk::DEVICE_TIMER;
  timer.Event = ndk::MSG_PROCESS_TIMER;
  timer.Data[0] = 0;
  k::queue_write(q_, &timer, 28, false);
  EXPECT_EQ(root::loadlibrary("root-good.so", digest), 0);
  EXPECT_TRUE(log_.in_order({"LoadLibrary:root-good.so", "File:root-good.so  Len:12", "Posting request for DLL 980",
                             "Waiting for DLL request to return", "DLL request returned. Status:0"}));
  ndk::message_t kept{};
  ASSERT_EQ(k::queue_read(q_, &kept, 28, 0), 28);
  EXPECT_EQ(kept.Device, ndk::DEVICE_TIMER);

  uint8_t wrong[64];
  std::memcpy(wrong, digest, 64);
  wrong[63] ^= 0x80;
  EXPECT_EQ(root::loadlibrary("root-bad.so", wrong), ndk::NDK_EINVAL);
  EXPECT_EQ(sim::system::loaded_library("root-bad.so"), nullptr);
  EXPECT_EQ(root::loadlibrary("root-missing.so", digest), ndk::NDK_ENOENT);
}

TEST_F(RootMessages, LoadLibraryRefusesNamesOf128Characters) {
  uint8_t digest[64] = {};
  sim::system::clear_received();
  std::string name(128, 'n');
  log_.clear();
  EXPECT_EQ(root::loadlibrary(name.c_str(), digest), ndk::NDK_ENOENT);
  EXPECT_FALSE(log_.contains_prefix("Posting request"));
  // 127 characters still make a request (the system side does not know it).
  name.pop_back();
  EXPECT_EQ(root::loadlibrary(name.c_str(), digest), ndk::NDK_ENOENT);
  EXPECT_TRUE(log_.contains_prefix("Posting request"));
}

}  // namespace
