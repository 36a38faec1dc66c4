// The bridge layer's crash routine and log level, over a small table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "nativedk/runtime.h"
#include "util/Sync.h"

namespace {

std::string g_lines;

// Keeps each message in g_lines as level, colon, text and bar, cut to 159 characters. The copy on
// stderr is what the death test matches, since a child process's g_lines never reaches the parent.
void fake_log_vprintf(unsigned level, const char* format, va_list args) {
  char line[160];
  std::vsnprintf(line, sizeof line, format, args);
  g_lines += std::to_string(level) + ":" + line + "|";
  std::fprintf(stderr, "%s", line);
}
void fake_exit(int status) {
  std::fflush(stderr);
  ::_exit(status);
}

// Each thread has its own copy, so its address serves as an id that differs between live threads.
thread_local int t_self_marker;
ndk::pthread_t fake_self() { return ndk::pthread_t(reinterpret_cast<uintptr_t>(&t_self_marker)); }
int fake_equal(ndk::pthread_t a, ndk::pthread_t b) { return a == b; }

class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    // Entries not set below stay null, so a test reaches only these four fakes.
    std::memset(static_cast<void*>(&table_), 0, sizeof table_);
    table_.log_vprintf = fake_log_vprintf;
    table_._exit = fake_exit;
    table_.pthread_self = fake_self;
    table_.pthread_equal = fake_equal;
    // Saved before the fake is bound, so TearDown can put it back before table_ goes away with the
    // fixture.
    saved_ = ndk::rt::service_table();
    ndk::rt::bind_service_table(&table_);
    g_lines.clear();
  }
  void TearDown() override { ndk::rt::bind_service_table(saved_); }
  ndk::_u2r_thunk_table table_;
  const ndk::_u2r_thunk_table* saved_ = nullptr;
};

using SyncDeathTest = Sync;

TEST_F(SyncDeathTest, CrashLogsItsPlaceAndEndsTheProcessWith255) {
  // This style runs the test binary afresh for the child, so SetUp binds the fakes there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(halvern::corlay::crash("bridge/src/Bridge", 123, "post"),
              ::testing::ExitedWithCode(255),
              "CORLAY Crashed @ bridge/src/Bridge, 123, post\n__rt_raise not supported");
}

TEST_F(Sync, LogLevelIsStoredAndAnnounced) {
  EXPECT_EQ(halvern::corlay::getLogLevel(), 0u);
  halvern::corlay::setLogLevel(3);
  EXPECT_EQ(halvern::corlay::getLogLevel(), 3u);
  EXPECT_EQ(g_lines, "0:Log level set to 3|");
  // The level outlives the fixture, and this test expects to start from 0.
  halvern::corlay::setLogLevel(0);
}

TEST_F(Sync, MainThreadIsTheOneRecorded) {
  halvern::corlay::setMainThread();
  EXPECT_TRUE(halvern::corlay::isMainThread());
  // Starts true so that only an answer from the other thread can make the check pass; join comes
  // before the read.
  bool other = true;
  std::thread([&] { other = halvern::corlay::isMainThread(); }).join();
  EXPECT_FALSE(other);
}

}  // namespace
