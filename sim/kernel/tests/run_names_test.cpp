// Names of a run and the sweep of what gone runs left: one rule for the
// temporary run folders and the drivers' IPC names.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "leftovers.h"
#include "sim/kernel.h"

namespace k = sim::kernel;
using leftovers::entries;
using leftovers::goneProcess;
using leftovers::joined;

namespace {

TEST(RunNames, OwnerFollowsOneRuleForEveryPrefix) {
  struct Case {
    const char* name;
    long owner;
  } cases[] = {
      {"ndk1234.shm.0000002a", 1234},
      {"ndkdemo77.%2Fsys%2Fsem%2FFifo.5.0.I2O", 77},
      {"ndktest5.", 5},
      {"ndk-sim-4242-Xq3z9a", 4242},
      {"ndk-bridge-test-31-abcdef", 31},
      {"ndk9.5.", 9},            // a prefix another test appended to
      {"ndk1234", 0},            // no end to the number
      {"ndk-boot-test-123456", 0},  // a random suffix of digits is not an owner
      {"ndk12a.", 0},
      {"ndk0.", 0},
      {"ndk012.", 0},
      {"ndk.", 0},
      {"ndk-.", 0},
      {"e2e1234.", 0},           // not the project's prefix
      {"ndke2e1234.", 0},        // a digit inside the word
      {"xndk1234.", 0},
      {"ndk99999999999999999999.", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(k::run_name_owner(c.name), c.owner) << c.name;
  EXPECT_EQ(k::run_name_owner(nullptr), 0);
}

TEST(RunNames, OnlyNamesOfGoneOwnersAreStale) {
  const std::string gone = "ndk" + std::to_string(goneProcess()) + ".";
  const std::string mine = "ndk" + std::to_string(getpid()) + ".";
  const std::string parent = "ndk" + std::to_string(getppid()) + ".";
  EXPECT_TRUE(k::run_name_is_stale(gone.c_str()));
  EXPECT_FALSE(k::run_name_is_stale(mine.c_str()));
  EXPECT_FALSE(k::run_name_is_stale(parent.c_str()));
  EXPECT_FALSE(k::run_name_is_stale("ndk1.x"));  // init never ends
  EXPECT_FALSE(k::run_name_is_stale("other"));
}

// The death-test children below are fresh runs of this program (threadsafe
// style): each takes the temporary directory the parent chose.
class RunFolderSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* root = std::getenv("NDK_SIM_ROOT"); root && *root) GTEST_SKIP() << "run folder given";
    if (const char* chosen = std::getenv("NDK_RUN_NAMES_TEST_TMPDIR")) {
      tmp_ = chosen;
    } else {
      char templ[] = "/tmp/ndk-run-names-test-XXXXXX";
      ASSERT_NE(mkdtemp(templ), nullptr);
      tmp_ = templ;
      setenv("NDK_RUN_NAMES_TEST_TMPDIR", templ, 1);
    }
    const char* old = std::getenv("TMPDIR");
    had_tmpdir_ = old != nullptr;
    if (old) saved_tmpdir_ = old;
    setenv("TMPDIR", tmp_.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  void TearDown() override {
    if (tmp_.empty()) return;
    unsetenv("NDK_RUN_NAMES_TEST_TMPDIR");
    if (had_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    EXPECT_EQ(std::system(("rm -rf " + tmp_).c_str()), 0);
  }
  // A folder of a gone run, with a file in a folder inside.
  std::string make_stale_folder() {
    const std::string stale = tmp_ + "/ndk-sim-" + std::to_string(goneProcess()) + "-AbC123";
    mkdir(stale.c_str(), 0700);
    mkdir((stale + "/fs").c_str(), 0700);
    if (std::FILE* f = std::fopen((stale + "/fs/file").c_str(), "w")) std::fclose(f);
    return stale;
  }

  std::string tmp_, saved_tmpdir_;
  bool had_tmpdir_ = false;
};

// Children that make their own run folders and end with a bare _exit()
// (as death tests do), then the process that forked them ends.
[[noreturn]] void children_leave_folders_then(bool through_the_kernel) {
  for (int i = 0; i < 3; ++i) {
    pid_t child = fork();
    if (child == 0) {
      const std::string folder = k::run_folder();
      if (folder.find("/ndk-sim-" + std::to_string(getpid()) + "-") == std::string::npos) _exit(2);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::_Exit(3);
  }
  // Each new folder swept the one before it: the last one is left.
  if (std::getenv("TMPDIR") && entries(std::getenv("TMPDIR")).size() != 1) std::_Exit(4);
  if (through_the_kernel) {
    k::set_process_exit_hook(nullptr);
    k::process_exit(0);
  }
  std::exit(0);
}

TEST_F(RunFolderSweep, FoldersThatChildrenLeftGoWhenTheParentEnds) {
  EXPECT_EXIT(children_leave_folders_then(false), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(entries(tmp_).empty()) << "after exit(): " << joined(entries(tmp_));
  EXPECT_EXIT(children_leave_folders_then(true), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(entries(tmp_).empty()) << "after process_exit(): " << joined(entries(tmp_));
}

[[noreturn]] void make_a_fresh_folder_then_end(const std::string& stale, const std::string& kept) {
  struct stat st;
  k::run_folder();
  if (stat(stale.c_str(), &st) == 0) std::_Exit(2);  // swept when the new one was made
  if (stat(kept.c_str(), &st) != 0) std::_Exit(3);
  k::set_process_exit_hook(nullptr);
  k::process_exit(0);
}

TEST_F(RunFolderSweep, ANewRunSweepsFoldersOfGoneRunsAndKeepsTheRest) {
  // (The child runs this too: it makes a stale folder of its own and finds
  // the others there.)
  const std::string stale = make_stale_folder();
  // A live owner's folder (init never ends), and folders that do not follow
  // the rule.
  const std::vector<std::string> kept = {"ndk-sim-1-live00", "ndk-sim-keep", "ndk-boot-test-123456", "other-1-x"};
  for (const auto& n : kept) ASSERT_TRUE(mkdir((tmp_ + "/" + n).c_str(), 0700) == 0 || errno == EEXIST) << n;
  EXPECT_EXIT(make_a_fresh_folder_then_end(stale, tmp_ + "/" + kept[0]), ::testing::ExitedWithCode(0), "");
  std::vector<std::string> left = entries(tmp_);
  std::sort(left.begin(), left.end());
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want) << joined(left);
}

}  // namespace
