// Standard I/O over the root task's file services on the simulated
// "/dev/fs0". The table is the root task's, with the file calls counted
// (and, for some cases, made to write short or fail).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <cctype>
#include <string>
#include <vector>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/errno.h"
#include "root/files.h"
#include "root/log.h"
#include "root/thunks.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"

namespace {

namespace rt = ndk::rt;

// Runs the stream layer against a copy of the root's service table in which open2, read, write and
// lseek note each call in one shared record before or while passing it on. The fixture mounts a
// new temporary folder, binds the copy and clears the record last, so counts begin with the test
// body. Tests then compare three views: what the stream calls return, which root calls they
// caused, and what bytes reached the host file. Two fields of the record work the other way and
// steer the write entry.
struct Calls {
  std::vector<int> open_flags;
  std::vector<size_t> writes;
  int reads = 0, seeks = 0;
  size_t write_limit = 0;  // 0: no limit
  bool fail_writes = false;
} g_calls;

ndk::_u2r_thunk_table g_table;

// Flags are noted before the root is asked, so an open that fails there still leaves an entry; an
// empty list means the call never got this far.
int counting_open2(const char* path, int flags, va_list args) {
  g_calls.open_flags.push_back(flags);
  return root::open2(path, flags, args);
}
// The root's last error is set along with the -1 because the tests expect that code back from
// ferror and get_errno. A failed write is not added to the record.
int counting_write(int fd, const void* buf, size_t n) {
  if (g_calls.fail_writes) {
    root::setlasterr(ndk::NDK_EIO);
    return -1;
  }
  // The cap comes before the recording, so `writes` holds the sizes passed on: with a limit of
  // 700, a request for 4096 is noted as 700.
  if (g_calls.write_limit && n > g_calls.write_limit) n = g_calls.write_limit;
  g_calls.writes.push_back(n);
  return root::write(fd, buf, n);
}
int counting_read(int fd, void* buf, size_t n) {
  ++g_calls.reads;
  return root::read(fd, buf, n);
}
int counting_lseek(int fd, int offset, int whence) {
  ++g_calls.seeks;
  return root::lseek(fd, offset, whence);
}
// Refuses every conversion, so the calendar test's expected fields are plain UTC whatever zone the
// host is set to.
int no_local_time(const uint64_t*, uint64_t*, int*) { return -1; }

class Stdio : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::drivers::register_all();
    // mkdtemp overwrites the six X's in place, hence a writable string.
    std::string tmpl = sim::kernel::run_folder() + "/stdiotest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    sim::drivers::register_fs0_at(tmpl + "/fs");
    ASSERT_EQ(root::init_file_system(), 1);
    host_ = sim::drivers::fs0_host_root();
    root::init_thunks();
    // A copy, so the counting entries never alter the root's own table.
    g_table = *root::p_u2r_table;
    g_table.open2 = counting_open2;
    g_table.write = counting_write;
    g_table.read = counting_read;
    g_table.lseek = counting_lseek;
    g_table.getlocaltime = no_local_time;
    saved_ = rt::service_table();
    rt::bind_service_table(&g_table);
    rt::reset_runtime_state();
    g_calls = Calls{};
  }
  // Closes streams that a failed assertion left open. This must come before the old table is bound
  // again, so that their buffered bytes go out through the table they were opened with.
  void TearDown() override {
    for (unsigned i = 0; i < rt::kStreamSlots; ++i) {
      if (rt::stream_slot(i)->state) rt::fclose(rt::stream_slot(i));
    }
    rt::bind_service_table(saved_);
  }
  // Reads the host's file directly, without the code under test. A missing file gives an empty
  // string.
  std::string contents(const char* path) {
    std::ifstream f(host_ + path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::string host_;
  const ndk::_u2r_thunk_table* saved_ = nullptr;
};

// The low two bits carry the direction, 1 for reading and 2 for writing, so "+" turns 1 into 3 and
// 0xA02 into 0xA03, while "b" changes nothing in either position. The "w" row has to stay ahead of
// the "r" rows, since it creates the file they open.
TEST_F(Stdio, ModesGiveTheRootsOpenFlags) {
  struct Case {
    const char* mode;
    int flags;  // -1: refused with EINVAL
  } cases[] = {{"w", 0xA02}, {"a", 0x302}, {"r", 1},      {"rb", 1},
               {"r+b", 3},   {"rb+", 3},   {"w+", 0xA03}, {"x", -1}};
  for (const auto& c : cases) {
    g_calls.open_flags.clear();
    rt::FILE* s = rt::fopen("/modes", c.mode);
    if (c.flags < 0) {
      EXPECT_EQ(s, nullptr) << c.mode;
      EXPECT_EQ(rt::get_errno(), ndk::NDK_EINVAL);
      EXPECT_TRUE(g_calls.open_flags.empty());
      EXPECT_EQ(rt::stream_slot(0)->state, 0u);  // the slot is free again
      continue;
    }
    ASSERT_NE(s, nullptr) << c.mode;
    EXPECT_EQ(g_calls.open_flags, std::vector<int>{c.flags}) << c.mode;
    EXPECT_EQ(rt::fclose(s), 0);
  }
}

TEST_F(Stdio, LargeWriteIsSplitAndReadsBackWhole) {
  std::string data(10000, 0);
  // 4096 is not a multiple of 26, so a lost, repeated or swapped block shifts the letters and the
  // comparison fails.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  rt::FILE* s = rt::fopen("/big", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rt::fwrite(data.data(), 1, data.size(), s), data.size());
  // 4096 through the buffer, 4096 straight from the caller, 1808 waiting.
  EXPECT_EQ(g_calls.writes, (std::vector<size_t>{4096, 4096}));
  // The position includes the bytes still in the buffer: 8192 written plus 1808 waiting.
  EXPECT_EQ(rt::ftell(s), 10000u);
  EXPECT_EQ(rt::fclose(s), 0);
  EXPECT_EQ(g_calls.writes.back(), 1808u);
  EXPECT_EQ(contents("/big"), data);

  s = rt::fopen("/big", "r");
  ASSERT_NE(s, nullptr);
  std::string back(10000, 0);
  EXPECT_EQ(rt::fread(back.data(), 100, 101, s), 100u);  // whole items only
  EXPECT_EQ(back, data);
  EXPECT_EQ(rt::fclose(s), 0);
}

// The waiting bytes must be written at their old position before the seek takes effect. "XY" then
// replaces bytes 10 and 11, and the last eight stay.
TEST_F(Stdio, SeekWhileWritingPlacesLaterBytes) {
  rt::FILE* s = rt::fopen("/seek", "w");
  ASSERT_NE(s, nullptr);
  for (int i = 0; i < 20; ++i) rt::fputc('a', s);
  EXPECT_EQ(rt::fseek(s, 10, 0), 0);
  EXPECT_EQ(rt::fputs("XY", s), 0);
  EXPECT_EQ(rt::fclose(s), 0);
  EXPECT_EQ(contents("/seek"), "aaaaaaaaaaXYaaaaaaaa");
}

TEST_F(Stdio, SeekInsideAReadOnlyBufferMakesNoRootCall) {
  {
    // The inner block closes the file, so its bytes are on disk before fopen.
    std::ofstream f(host_ + "/text", std::ios::binary);
    f << "0123456789abcdef";
  }
  rt::FILE* s = rt::fopen("/text", "r");
  ASSERT_NE(s, nullptr);
  char buf[16] = {};
  EXPECT_EQ(rt::fread(buf, 1, 10, s), 0u + 10);
  // The first fill took in all 16 bytes, so offset 2 is still in memory and neither count may
  // move.
  int reads = g_calls.reads, seeks = g_calls.seeks;
  EXPECT_EQ(rt::fseek(s, 2, 0), 0);
  EXPECT_EQ(rt::fread(buf, 1, 3, s), 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(g_calls.reads, reads);
  EXPECT_EQ(g_calls.seeks, seeks);
  rt::fclose(s);

  // Open for both directions the same seek refills.
  s = rt::fopen("/text", "r+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rt::fread(buf, 1, 4, s), 4u);
  reads = g_calls.reads;
  EXPECT_EQ(rt::fseek(s, 2, 0), 0);
  EXPECT_GT(g_calls.reads, reads);
  EXPECT_EQ(rt::fread(buf, 1, 2, s), 2u);
  EXPECT_EQ(std::string(buf, 2), "23");
  rt::fclose(s);
}

// A short count is no error: the rest is offered again, so a full 4096-byte buffer leaves as five
// writes of 700 and one of 596.
TEST_F(Stdio, ShortWritesAreRetriedUntilEverythingIsWritten) {
  g_calls.write_limit = 700;
  std::string data(9000, 'q');
  rt::FILE* s = rt::fopen("/short", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rt::fwrite(data.data(), 1, data.size(), s), data.size());
  EXPECT_EQ(rt::ferror(s), 0);
  EXPECT_EQ(rt::fclose(s), 0);
  EXPECT_EQ(contents("/short"), data);
}

// fputs only fills the buffer and so succeeds even while writes fail; the error shows when fseek
// or fclose has to write back.
TEST_F(Stdio, FailedWriteBackFailsTheSeekAndTheClose) {
  rt::FILE* s = rt::fopen("/fail", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rt::fputs("lost", s), 0);
  g_calls.fail_writes = true;
  EXPECT_EQ(rt::fseek(s, 0, 0), -1);
  EXPECT_EQ(rt::ferror(s), ndk::NDK_EIO);
  EXPECT_EQ(rt::fputs("more", s), 0);
  EXPECT_EQ(rt::fclose(s), -1);
  EXPECT_EQ(rt::get_errno(), ndk::NDK_EIO);
}

TEST_F(Stdio, TransfersAgainstTheOpenDirectionAreRefused) {
  rt::FILE* s = rt::fopen("/dir", "w");
  ASSERT_NE(s, nullptr);
  char c;
  EXPECT_EQ(rt::fread(&c, 1, 1, s), 0u);
  EXPECT_EQ(rt::ferror(s), ndk::NDK_EBADF);
  rt::fclose(s);
  EXPECT_EQ(rt::fputc('x', nullptr), -1);
  EXPECT_EQ(rt::fclose(nullptr), -1);
}

TEST_F(Stdio, TracesGoThroughOneRoutine) {
  root::set_logging_level(2);
  sim::LogCapture log;
  rt::FILE* s = rt::fopen("/trace", "w");
  ASSERT_NE(s, nullptr);
  // Taken after fopen, whose own trace line would otherwise be counted.
  size_t before = log.lines().size();
  EXPECT_EQ(rt::fputs("", s), 0);
  EXPECT_EQ(log.lines().size(), before);  // an empty text writes no line
  rt::fputc('A', s);
  rt::fclose(s);
  root::set_logging_level(0);
  EXPECT_TRUE(log.contains("fopen(/trace,w)"));
  char line[64];
  // The trace shows the stream as the low 32 bits of its address, so the expected text is cut the
  // same way.
  std::snprintf(line, sizeof line, "fputc(65,%x)", unsigned(reinterpret_cast<uintptr_t>(s)));
  EXPECT_TRUE(log.contains(line));
}

TEST_F(Stdio, StandardStreams) {
  // Descriptors 0 to 2 open, as the root task leaves them.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rt::open("/dev/null", 3, 0), i);
  rt::_initio();
  rt::FILE* out = rt::stdout_stream();
  rt::FILE* err = rt::stderr_stream();
  EXPECT_EQ(rt::stdin_stream()->buffer_size, 512u);
  EXPECT_EQ(out->buffer_size, 512u);
  EXPECT_EQ(err->buffer_size, 25u);
  EXPECT_GE(err->fd, 0);
  EXPECT_NE(err->fd, out->fd);
  EXPECT_EQ(rt::stdin_stream()->fd, 0);
  EXPECT_EQ(out->fd, 1);
  EXPECT_EQ(err->fd, 3);  // a duplicate of stdout's, never descriptor 2
  rt::_terminateio();
  for (unsigned i = 0; i < rt::kStreamSlots; ++i) EXPECT_EQ(rt::stream_slot(i)->state, 0u);
}

TEST_F(Stdio, SmallLibraryFunctions) {
  char buf[4];
  // "/" and its NUL need two bytes, so a size of 1 is refused.
  EXPECT_EQ(rt::getcwd(buf, 1), nullptr);
  EXPECT_EQ(rt::get_errno(), ndk::NDK_EINVAL);
  EXPECT_EQ(rt::getcwd(nullptr, 4), nullptr);
  EXPECT_EQ(rt::get_errno(), ndk::NDK_EFAULT);
  EXPECT_STREQ(rt::getcwd(buf, 2), "/");

  static char big[65537];
  g_calls.open_flags.clear();
  // One byte over the limit of 65536 is refused before any source is opened.
  EXPECT_EQ(rt::read_entropy(big, sizeof big), -1);
  EXPECT_TRUE(g_calls.open_flags.empty());
  EXPECT_EQ(rt::read_entropy(big, 65536), 0);

  const char* name = rt::tmpnam(nullptr);
  ASSERT_NE(name, nullptr);
  // "/tmp/" and 18 characters of letters (but "n"), digits, "." and "_".
  const std::string text = name;
  bool shaped = text.size() == 23 && text.compare(0, 5, "/tmp/") == 0;
  for (size_t i = 5; shaped && i < text.size(); ++i) {
    const char c = text[i];
    // The cast matters because isalnum is undefined for negative char values.
    shaped = c != 'n' && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_');
  }
  EXPECT_TRUE(shaped) << name;
}

TEST_F(Stdio, LocalTimeCalendar) {
  // Years count from 1900 and months from 0. Day 789 is 365 + 365 + 59, hence 29 February 1972,
  // and (4 + 789) % 7 gives weekday 2. 3723 seconds are 1:02:03. In 2100 day 59 is already 1
  // March, and that time exceeds a signed 32-bit value.
  struct Case {
    uint32_t seconds;
    int year, mon, mday, hour, min, sec, wday, yday;
  } cases[] = {
      {0, 70, 0, 1, 0, 0, 0, 4, 0},
      {789u * 86400u, 72, 1, 29, 0, 0, 0, 2, 59},
      {951782400u + 3723u, 100, 1, 29, 1, 2, 3, 2, 59},  // 2000 is a leap year
      {4107542400u, 200, 2, 1, 0, 0, 0, 1, 59},          // 2100 is not
  };
  for (const auto& c : cases) {
    ndk::tm t{};
    EXPECT_EQ(rt::localtime_r(&c.seconds, &t), &t);
    EXPECT_EQ(t.tm_year, c.year) << c.seconds;
    EXPECT_EQ(t.tm_mon, c.mon) << c.seconds;
    EXPECT_EQ(t.tm_mday, c.mday) << c.seconds;
    EXPECT_EQ(t.tm_hour, c.hour);
    EXPECT_EQ(t.tm_min, c.min);
    EXPECT_EQ(t.tm_sec, c.sec);
    EXPECT_EQ(t.tm_wday, c.wday) << c.seconds;
    EXPECT_EQ(t.tm_yday, c.yday) << c.seconds;
    EXPECT_EQ(t.tm_isdst, 0);
  }
}

}  // namespace
