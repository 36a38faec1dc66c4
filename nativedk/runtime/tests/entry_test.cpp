// Process entry: version check, start-up order, environment and argument
// tables, atomics. Runs over a small table of its own; the paths that end
// the process run in death tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"

namespace {

// The runtime's tables keep pointers into these strings, so they must outlive every lookup. After
// assigning a new block, a test has to fill the table again.
std::string g_env_block, g_args_block;
int g_root_max = 1, g_root_min = 1;
thread_local int t_errno = 0;

// Log lines go to standard error because that is the output a death test matches.
void fake_log_vprintf(unsigned level, const char* format, va_list args) {
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}
void fake_log_print(unsigned, const char* text) { std::fprintf(stderr, "%s\n", text); }
// An empty string stands for no block at all and gives null. A block without strings would still
// hold its closing NUL.
char** fake_env() {
  return g_env_block.empty() ? nullptr : reinterpret_cast<char**>(g_env_block.data());
}
char** fake_args() {
  return g_args_block.empty() ? nullptr : reinterpret_cast<char**>(g_args_block.data());
}
void fake_version(int* max, int* min) {
  *max = g_root_max;
  *min = g_root_min;
}
void fake_exit(int status) {
  std::fflush(stderr);
  ::_exit(status);
}
// The service hands out addresses as 32-bit numbers and errno_location turns them back into
// pointers, so this variable's address has to fit in 32 bits.
uint32_t fake_tls(uint32_t) { return uint32_t(reinterpret_cast<uintptr_t>(&t_errno)); }
void* fake_libspace() { return nullptr; }
// Calling every descriptor a terminal makes _initio keep descriptors 0 and 1, so start-up does not
// need an open service.
int fake_isatty(int) { return 1; }
int fake_dup(int fd) { return fd + 10; }
int fake_close(int) { return 0; }
int fake_write(int, const void*, size_t n) { return int(n); }

ndk::_u2r_thunk_table g_table;

// A block of NUL-terminated strings ended by an empty one.
std::string block(std::initializer_list<std::string> strings) {
  // For {"A"} the result is 'A', NUL, NUL: each string brings its own terminator and the last NUL
  // is the empty string that ends the block.
  std::string b;
  for (const auto& s : strings) b += s + '\0';
  b += '\0';
  return b;
}

class Entry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Services not set below stay null, so a test that reaches another one must supply it first,
    // as the allocator test does with open2.
    std::memset(static_cast<void*>(&g_table), 0, sizeof g_table);
    g_table.log_vprintf = fake_log_vprintf;
    g_table.log_print = fake_log_print;
    g_table.thread_get_env = fake_env;
    g_table.thread_get_args = fake_args;
    g_table.get_root_version = fake_version;
    g_table._exit = fake_exit;
    g_table.USYSLIB_TlsGetAddr = fake_tls;
    g_table.user_perthread_libspace = fake_libspace;
    g_table.isatty = fake_isatty;
    g_table.dup = fake_dup;
    g_table.close = fake_close;
    g_table.write = fake_write;
    saved_ = ndk::rt::service_table();
    ndk::rt::bind_service_table(&g_table);
    g_env_block = block({"HOME=/"});
    g_args_block = block({"nerevo", "one"});
    g_root_max = g_root_min = 1;
  }
  void TearDown() override {
    // Resetting drops the tables' pointers into the test's blocks and clears the stream slots
    // without calling any service.
    ndk::rt::reset_runtime_state();
    ndk::rt::bind_service_table(saved_);
  }
  const ndk::_u2r_thunk_table* saved_ = nullptr;
};

int g_startup_steps = 0;
void startup_step() { ++g_startup_steps; }
// Prints what the program sees, so that one line shows the arguments, the environment and that the
// start-up steps ran before main. The result 3 is distinct enough to recognise as the exit code.
int print_main(int argc, char** argv) {
  const char* home = ndk::rt::getenv("HOME");
  std::fprintf(stderr, "main argc=%d steps=%d", argc, g_startup_steps);
  for (int i = 0; i < argc; ++i) std::fprintf(stderr, " [%s]", argv[i]);
  std::fprintf(stderr, " home=%s\n", home);
  return 3;
}
const ndk::rt::StartupStep kSteps[] = {startup_step, startup_step};

using EntryDeathTest = Entry;

TEST_F(EntryDeathTest, VersionMismatchLogsBothRangesAndExitsWithMinusOne) {
  // This style runs the test program afresh for each death test, so the child starts with its
  // globals at their initial values.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One value above and one below the expected maximum of 1: the check asks for equality, so a
  // newer root is refused as well as an older one.
  for (int max : {2, 0}) {
    g_root_max = max;
    g_root_min = 1;
    ndk::rt::Program program{print_main, kSteps, 2};
    // A single _getenv_init line, and no _initio line after it, shows that the process ends before
    // start-up begins. The exit status -1 arrives as 255.
    std::string lines = "_getenv_init\nNDK version mismatch\nRoot -> Max:" + std::to_string(max) +
                        "  Min:1\nUser -> Max:1  Min:1\nExiting process...\n$";
    EXPECT_EXIT(ndk::rt::ndk_process_entry(&g_table, program), ::testing::ExitedWithCode(255),
                lines);
  }
}

TEST_F(EntryDeathTest, MatchingVersionRunsStartUpThenMainAndExitsWithItsResult) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_root_min = 7;  // the minimum is not compared
  ndk::rt::Program program{print_main, kSteps, 2};
  // The environment is read twice, before the version check and again after the state is cleared.
  // The block's address is logged as an int, so it may be negative. The loose part near the end
  // takes in the trace lines written while the streams close.
  EXPECT_EXIT(ndk::rt::ndk_process_entry(&g_table, program), ::testing::ExitedWithCode(3),
              "^_getenv_init\n_getenv_init\nZav _initio\n_initio done\n__ARM_get_argv "
              "[0-9-]+\ngetenv HOME\n"
              "main argc=2 steps=2 \\[nerevo\\] \\[one\\] home=/\n"
              "Zav _terminateio\n(.*\n)*_sys_exit\n$");
}

// What the host allocator handed out and took back (it forwards to glibc).
struct AllocatorCounts {
  int allocate, reallocate, zeroed, aligned, release;
} g_counts;
void* count_allocate(size_t n) {
  ++g_counts.allocate;
  return std::malloc(n);
}
void* count_reallocate(void* p, size_t n) {
  ++g_counts.reallocate;
  return std::realloc(p, n);
}
void* count_zeroed(size_t count, size_t n) {
  ++g_counts.zeroed;
  return std::calloc(count, n);
}
void* count_aligned(size_t alignment, size_t n) {
  ++g_counts.aligned;
  // aligned_alloc is given a multiple of the alignment: 8 bytes at 64 are rounded up to 64.
  return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}
void count_release(void* p) {
  ++g_counts.release;
  std::free(p);
}
int allocating_main(int, char**) {
  // Installed before the start-up steps ran and before main.
  if (g_counts.allocate + g_counts.release != 0 || !ndk::rt::host_allocator_installed()) return 1;
  void* a = ndk::rt::realloc(ndk::rt::malloc(10), 20);
  void* b = ndk::rt::calloc(2, 8);
  void* c = ndk::rt::memalign(64, 8);
  {
    ndk::rt::String text("longer than the string's own small buffer");
    text += " and longer still";
  }
  ndk::rt::FILE* f = ndk::rt::fopen("/tmp/x", "w");  // its buffer is the host's too
  if (f) ndk::rt::fclose(f);
  // The counts are printed before the three blocks below are freed, so the expected releases are
  // only those of the string and the stream.
  std::fprintf(stderr, "aligned=%d allocate=%d reallocate=%d zeroed=%d aligned=%d release=%d\n",
               int(reinterpret_cast<uintptr_t>(c) % 64 == 0), g_counts.allocate,
               g_counts.reallocate, g_counts.zeroed, g_counts.aligned, g_counts.release);
  ndk::rt::free(a);
  ndk::rt::free(b);
  ndk::rt::free(c);
  return 0;
}
// Any descriptor that is not negative will do, as this stream is closed without a byte written.
int fake_open2(const char*, int, va_list) { return 5; }

TEST_F(EntryDeathTest, TheProgramsAllocatorServesTheMallocFamilyStringsAndStreams) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_table.open2 = fake_open2;
  ndk::rt::Program program{
      allocating_main,
      kSteps,
      2,
      {count_allocate, count_reallocate, count_zeroed, count_aligned, count_release}};
  // malloc, the string's two blocks (it grew once) and the stream's buffer
  // are allocated; the string's two and the buffer are back by the print.
  EXPECT_EXIT(ndk::rt::ndk_process_entry(&g_table, program), ::testing::ExitedWithCode(0),
              "aligned=1 allocate=4 reallocate=1 zeroed=1 aligned=1 release=3\n");
}

TEST_F(EntryDeathTest, RaisedSignalEndsTheProcessWith255) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // abort is called without the process entry; the table bound in SetUp is enough for its log line
  // and exit.
  EXPECT_EXIT(ndk::rt::abort(), ::testing::ExitedWithCode(255), "__rt_raise not supported");
}

// The cases cover a longer name that begins with the one sought, both before the match and alone,
// a variable set to nothing, which gives an empty string rather than null, and a missing block.
TEST_F(Entry, GetenvMatchesWholeNamesOnly) {
  struct Case {
    std::string env;
    const char* expected;
  } cases[] = {
      {block({"HEAP_LIMIT_X=1", "HEAP_LIMIT=2"}), "2"},
      {block({"HEAP_LIMITS=4"}), nullptr},
      {block({"HEAP_LIMIT="}), ""},
      {std::string(), nullptr},  // no block at all
  };
  for (const auto& c : cases) {
    g_env_block = c.env;
    ndk::rt::_getenv_init();
    const char* value = ndk::rt::getenv("HEAP_LIMIT");
    if (!c.expected) {
      EXPECT_EQ(value, nullptr);
    } else {
      ASSERT_NE(value, nullptr);
      EXPECT_STREQ(value, c.expected);
    }
  }
}

// The list has 35 strings and a table keeps 31, so V30 is the last one found and entry 31 stays
// null as the end mark.
TEST_F(Entry, LongBlocksAreCutBeforeTheTableEnds) {
  std::initializer_list<std::string> many = {
      "V0=0",  "V1=1",  "V2=2",  "V3=3",  "V4=4",  "V5=5",  "V6=6",  "V7=7",  "V8=8",
      "V9=9",  "V10=a", "V11=b", "V12=c", "V13=d", "V14=e", "V15=f", "V16=g", "V17=h",
      "V18=i", "V19=j", "V20=k", "V21=l", "V22=m", "V23=n", "V24=o", "V25=p", "V26=q",
      "V27=r", "V28=s", "V29=t", "V30=u", "V31=v", "V32=w", "V33=x", "V34=y"};
  g_env_block = block(many);
  g_args_block = block(many);
  ndk::rt::_getenv_init();
  EXPECT_STREQ(ndk::rt::getenv("V30"), "u");
  EXPECT_EQ(ndk::rt::getenv("V31"), nullptr);
  ndk::rt::ArgvResult args = ndk::rt::__ARM_get_argv();
  EXPECT_EQ(args.argc, 31);
  EXPECT_EQ(args.argv[31], nullptr);
}

TEST_F(Entry, ErrnoIsTheThreadsLastErrorSlot) {
  ndk::rt::set_errno(34);
  EXPECT_EQ(t_errno, 34);
  // The new thread starts with its own zero, so the 34 set above must not show there.
  std::thread([] { EXPECT_EQ(ndk::rt::get_errno(), 0); }).join();
}

TEST(Atomics, ConcurrentUpdatesAreNeverLost) {
  int32_t counter = 1;
  EXPECT_EQ(ndk::rt::atomic_decrement_fetch(&counter), 0);
  // This form returns the counter's address, whereas the _fetch forms return the new value. The
  // counter is back at 1 before the threads start.
  EXPECT_EQ(ndk::rt::atomic_increment(&counter), &counter);
  std::thread a([&] {
    for (int i = 0; i < 200000; ++i) ndk::rt::atomic_increment_fetch(&counter);
  });
  std::thread b([&] {
    for (int i = 0; i < 200000; ++i) ndk::rt::atomic_decrement(&counter);
  });
  a.join();
  b.join();
  // Both threads make 200000 changes in opposite directions, so the sum must return to 1; a lost
  // update on one side would shift it.
  EXPECT_EQ(counter, 1);
}

}  // namespace
