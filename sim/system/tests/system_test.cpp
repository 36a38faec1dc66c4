// The system side: digests, library requests, control events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ndk/errno.h"
#include "ndk/message.h"
#include "sim/kernel.h"
#include "sim/system.h"

namespace k = sim::kernel;

namespace {

std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

TEST(SystemDigest, IsSha512) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f"},
      {"",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a"
       "538327af927da3e"},
      // Two blocks: the length field lands in the second.
      {std::string(112, 'a'),
       "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a4"
       "07c8830604b70ca"},
  };
  for (const Case& c : cases) {
    uint8_t d[64];
    sim::system::digest_bytes(c.input.data(), c.input.size(), d);
    EXPECT_EQ(hex(d, 64), c.digest) << c.input.size();
  }
}

// A library request as the root task sends it, answered on our own queue.
class LibraryRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::system::start();
    ASSERT_EQ(k::queue_open(kId, ndk::QUEUE_FLAGS_OWN, 4096, &q_), 0);
  }
  void TearDown() override {
    k::queue_delete(q_);
    sim::system::clear_libraries();
  }
  uint32_t request(const std::string& name, const uint8_t digest[64]) {
    uint8_t buffer[ndk::DLL_REQUEST_SIZE] = {};
    std::memcpy(buffer + ndk::DLL_REQUEST_DIGEST_OFFSET, digest, 64);
    std::strncpy(reinterpret_cast<char*>(buffer + ndk::DLL_REQUEST_NAME_OFFSET), name.c_str(), 127);
    ndk::message_t m{};
    m.Device = ndk::DEVICE_USER_ROOT;
    m.Event = ndk::MSG_DLL_REQUEST;
    m.SubMsg = kId;
    m.Data[0] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer));
    m.Data[1] = ndk::DLL_REQUEST_SIZE;
    k::QueueHandle sys = k::queue_find(ndk::QUEUE_ID_SYSCTRL);
    EXPECT_EQ(k::queue_write(sys, &m, 28, true), 28);
    ndk::message_t r{};
    EXPECT_EQ(k::queue_read(q_, &r, 28, 5000), 28);
    EXPECT_EQ(r.Device, ndk::QUEUE_ID_SYSCTRL);
    EXPECT_EQ(r.Event, ndk::MSG_DLL_REQUEST);
    return r.Data[0];
  }
  static constexpr uint32_t kId = 0x2C7;
  k::QueueHandle q_ = 0;
};

TEST_F(LibraryRequest, GoodDigestLoadsBadDigestIsRefused) {
  uint8_t digest[64];
  ASSERT_TRUE(sim::system::file_digest(NDK_TEST_LIBRARY, digest));
  sim::system::register_library("sys-good.so", NDK_TEST_LIBRARY);
  sim::system::register_library("sys-bad.so", NDK_TEST_LIBRARY);
  EXPECT_EQ(request("sys-good.so", digest), 0u);
  EXPECT_NE(sim::system::loaded_library("sys-good.so"), nullptr);
  digest[10] ^= 1;
  EXPECT_EQ(request("sys-bad.so", digest), static_cast<uint32_t>(ndk::NDK_EINVAL));
  EXPECT_EQ(sim::system::loaded_library("sys-bad.so"), nullptr);
  EXPECT_EQ(request("no-such-library.so", digest), static_cast<uint32_t>(ndk::NDK_ENOENT));
  // Names with a path are never looked up in the library folders.
  EXPECT_EQ(request("../etc/passwd", digest), static_cast<uint32_t>(ndk::NDK_ENOENT));
}

TEST(SystemControl, EventsReachTheRootQueue) {
  sim::system::start();
  sim::system::prepare_root_thread(0, 3);
  struct Restore {
    ~Restore() { sim::system::prepare_root_thread(0, 0); }
  } restore;
  k::QueueHandle root = 0;
  ASSERT_EQ(k::queue_open(ndk::MAKE_TASK_TREAD_ID(3, 0), ndk::QUEUE_FLAGS_OWN, 512, &root), 0);
  EXPECT_TRUE(sim::system::send_to_root(ndk::MSG_LOG_CTRL, 2));
  ndk::message_t m{};
  ASSERT_EQ(k::queue_read(root, &m, 28, 1000), 28);
  EXPECT_EQ(m.Device, ndk::QUEUE_ID_SYSCTRL);
  EXPECT_EQ(m.Event, ndk::MSG_LOG_CTRL);
  EXPECT_EQ(m.SubMsg, 2u);
  k::queue_delete(root);
  EXPECT_FALSE(sim::system::send_to_root(ndk::MSG_PROCESS_EXIT));
}

TEST(SystemControl, KeepsOnlyTheLatestReceivedMessages) {
  sim::system::start();
  sim::system::clear_received();
  k::QueueHandle sys = k::queue_find(ndk::QUEUE_ID_SYSCTRL);
  ASSERT_NE(sys, 0u);
  constexpr uint32_t kSent = 5000;
  for (uint32_t i = 1; i <= kSent; ++i) {
    ndk::message_t m{};
    m.Device = 0x7A;
    m.Event = i == kSent ? 2u : 1u;
    m.SubMsg = i;
    ASSERT_EQ(k::queue_write(sys, &m, 28, true), 28);
  }
  ASSERT_TRUE(sim::system::wait_received(0x7A, 2, 10000));
  std::vector<ndk::message_t> got = sim::system::received();
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got.front().SubMsg, kSent - 4095);
  EXPECT_EQ(got.back().SubMsg, kSent);
  sim::system::clear_received();
}

TEST(SystemLifetime, ExitStopsTheServerFirst) {
  // The process ends while the system side is serving: the server has
  // stopped (its queue is gone) before anything registered earlier for the
  // exit runs, so it never works on objects the exit has destroyed. The
  // child is a fresh run of this program, where the exit's order is not
  // set by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sim::system::stop();
        std::atexit([] { std::_Exit(k::queue_find(ndk::QUEUE_ID_SYSCTRL) == 0 ? 0 : 3); });
        sim::system::start();
        ASSERT_NE(k::queue_find(ndk::QUEUE_ID_SYSCTRL), 0u);
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  // Stopping and starting again serve as before.
  sim::system::stop();
  EXPECT_EQ(k::queue_find(ndk::QUEUE_ID_SYSCTRL), 0u);
  sim::system::start();
  EXPECT_NE(k::queue_find(ndk::QUEUE_ID_SYSCTRL), 0u);
}

}  // namespace
