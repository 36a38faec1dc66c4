// "/dev/fs0" keeps every path inside its sandbox against links made to lead
// outside: a dangling link whose text runs through a folder linked outside,
// and a second process that keeps exchanging a file or a folder of the
// sandbox with a link to outside while the driver opens, reads, appends,
// lists, stats, makes, removes and renames through it. Not one byte outside
// may be read or written, nor a name made, removed or moved there.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ndk/devices.h"
#include "ndk/dirent.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "ndk/vfs.h"
#include "sim/drivers.h"
#include "sim/fs0_driver.h"
#include "sim/kernel.h"
#include "fs0_calls.h"

namespace {

namespace k = sim::kernel;
namespace fs = std::filesystem;

using namespace fs0_calls;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = k::run_folder() + "/sandbox-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
    fs::remove_all(base_);
    fs::create_directories(base_ + "/outside/sub");
    top_ = base_ + "/fs";
    sim::drivers::register_fs0_at(top_);
    top_ = sim::drivers::fs0_host_root();
    std::ofstream(base_ + "/outside/secret") << "secret";
    std::ofstream(base_ + "/outside/f") << "secret";
    std::ofstream(base_ + "/outside/victim") << "secret";
    std::ofstream(base_ + "/outside/only-outside") << "secret";
    std::ofstream(base_ + "/outside/sub/f") << "secret";
    outside_ = snapshot(base_ + "/outside");
  }
  void TearDown() override {
    sim::drivers::register_fs0();
    fs::remove_all(base_);
  }
  std::string host(const std::string& handset) const { return top_ + handset; }
  std::string outside(const char* name = "") const { return base_ + "/outside" + name; }

  std::string base_, top_;
  std::map<std::string, std::string> outside_;
  static inline int count_ = 0;
};

// A dangling link is resolved as a path, never checked as text and opened
// again: "dangle -> c/x" with "c" linked outside (absolutely, or climbing
// above the top) must not create "x" outside, nor does any other call
// through it reach there.
TEST_F(Sandbox, ADanglingLinkThroughAFolderLinkedOutsideStaysInside) {
  Fs0 f;
  for (const std::string& c : {outside(), std::string("../../outside"), std::string("../fs/../../outside")}) {
    fs::remove(host("/c"));
    fs::remove(host("/dangle"));
    fs::create_symlink(c, host("/c"));
    fs::create_symlink("c/x", host("/dangle"));
    EXPECT_EQ(f.open("/dangle", kWrite | kCreate), -1) << c;
    EXPECT_EQ(f.error(), ndk::NDK_EACCES) << c;
    ndk::stat st;
    EXPECT_EQ(f.stat("/dangle", true, &st), -1) << c;
    EXPECT_EQ(f.error(), ndk::NDK_EACCES) << c;
    EXPECT_EQ(f.path(ndk::VFS_Mkdir, "/c/made"), -1) << c;
    EXPECT_EQ(f.open("/c/secret", kRead), -1) << c;
    EXPECT_EQ(f.error(), ndk::NDK_EACCES) << c;
    // The link itself is the sandbox's: it can be looked at and removed.
    EXPECT_EQ(f.stat("/dangle", false, &st), 0) << c;
    EXPECT_EQ(st.st_mode & ndk::NDK_S_IFMT, ndk::NDK_S_IFLNK);
  }
  EXPECT_EQ(f.path(ndk::VFS_Unlink, "/dangle"), 0);
  // A dangling link that stays inside still creates its target.
  fs::create_symlink("made-by-link", host("/inner"));
  const int fd = f.open("/inner", kWrite | kCreate);
  ASSERT_GE(fd, 0);
  f.close(fd);
  EXPECT_TRUE(fs::exists(host("/made-by-link")));
  EXPECT_EQ(snapshot(outside()), outside_);
}

// A second process exchanges a name of the sandbox with a link to outside
// (renameat2 with RENAME_EXCHANGE, so the name always exists) for a bounded
// number of swaps, while this one works through the name.
class Swapper {
 public:
  Swapper(const std::string& a, const std::string& b) {
    std::snprintf(a_, sizeof a_, "%s", a.c_str());
    std::snprintf(b_, sizeof b_, "%s", b.c_str());
    swaps_ = static_cast<std::atomic<int>*>(
        ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (swaps_) std::atomic<int>(0);
    pid_ = ::fork();
    if (pid_ == 0) {
      for (int i = 0; i < kMaxSwaps; ++i) {
        if (::renameat2(AT_FDCWD, a_, AT_FDCWD, b_, RENAME_EXCHANGE) != 0) _exit(2);
        swaps_->fetch_add(1, std::memory_order_relaxed);
      }
      _exit(0);
    }
  }
  ~Swapper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // An odd number of swaps leaves the link in the name's place: back.
      if (swaps_->load() % 2) ::renameat2(AT_FDCWD, a_, AT_FDCWD, b_, RENAME_EXCHANGE);
    }
    ::munmap(swaps_, sizeof(std::atomic<int>));
  }
  bool started() const { return pid_ > 0; }
  int swaps() const { return swaps_->load(std::memory_order_relaxed); }
  static constexpr int kMaxSwaps = 2000000;

 private:
  char a_[1024], b_[1024];
  std::atomic<int>* swaps_ = nullptr;
  pid_t pid_ = -1;
};

// Runs `op` until it has run `rounds` times while the swapper swapped at
// least as many times (at most 20 s); false when the swapper stalled.
template <class Op>
bool raceAgainst(const Swapper& s, int rounds, Op op) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (s.swaps() == 0)
    if (std::chrono::steady_clock::now() > end) return false;
  const int first = s.swaps();
  for (int i = 0; i < rounds || s.swaps() - first < rounds; ++i) {
    if (std::chrono::steady_clock::now() > end) return false;
    op(i);
  }
  return true;
}

constexpr int kRounds = 4000;

// A file exchanged with a link to outside: reads never see the outside
// file, appends never reach it, and a stat never describes it.
TEST_F(Sandbox, AFileSwappedForALinkOutsideIsNeverReadOrWrittenThrough) {
  Fs0 f;
  fs::create_directories(host("/race"));
  std::ofstream(host("/race/f")) << "inside";
  fs::create_symlink(outside("/f"), host("/race/alt"));
  struct ::stat secret;
  ASSERT_EQ(::stat(outside("/f").c_str(), &secret), 0);
  Swapper swapper(host("/race/f"), host("/race/alt"));
  ASSERT_TRUE(swapper.started());
  int leaks = 0, refused = 0;
  ASSERT_TRUE(raceAgainst(swapper, kRounds, [&](int i) {
    char buf[16] = {};
    ndk::stat st;
    switch (i % 3) {
      case 0: {
        const int fd = f.open("/race/f", kRead);
        if (fd < 0) {
          refused += f.error() == ndk::NDK_EACCES;
          return;
        }
        if (f.read(fd, buf, sizeof buf - 1) > 0 && std::strstr(buf, "secret")) ++leaks;
        f.close(fd);
        return;
      }
      case 1: {
        const int fd = f.open("/race/f", kWrite | kAppend);
        if (fd < 0) return;
        f.write(fd, "X", 1);
        f.close(fd);
        return;
      }
      default:
        if (f.stat("/race/f", true, &st) == 0 && st.st_ino == uint32_t(secret.st_ino)) ++leaks;
    }
  })) << "the second process did not swap";
  EXPECT_EQ(leaks, 0);
  EXPECT_GT(refused, 0) << "the race never put the link in the way";
  EXPECT_EQ(snapshot(outside()), outside_);
}

// A folder exchanged with a link to outside: opening, appending, listing,
// making, removing and renaming inside it never reach the outside folder.
TEST_F(Sandbox, AFolderSwappedForALinkOutsideIsNeverWorkedThrough) {
  Fs0 f;
  fs::create_directories(host("/race/d"));
  std::ofstream(host("/race/d/f")) << "inside";
  fs::create_symlink(outside(), host("/race/alt"));
  Swapper swapper(host("/race/d"), host("/race/alt"));
  ASSERT_TRUE(swapper.started());
  int leaks = 0;
  ASSERT_TRUE(raceAgainst(swapper, kRounds, [&](int i) {
    char buf[16] = {};
    ndk::stat st;
    switch (i % 7) {
      case 0: {
        const int fd = f.open("/race/d/f", kRead);
        if (fd < 0) return;
        if (f.read(fd, buf, sizeof buf - 1) > 0 && std::strstr(buf, "secret")) ++leaks;
        f.close(fd);
        return;
      }
      case 1: {
        const int fd = f.open("/race/d/f", kWrite | kAppend);
        if (fd >= 0) {
          f.write(fd, "X", 1);
          f.close(fd);
        }
        return;
      }
      case 2: {
        std::vector<std::string> names;
        if (f.list("/race/d", &names) == 0)
          for (const auto& n : names) leaks += n == "only-outside";
        leaks += f.stat("/race/d/only-outside", false, &st) == 0;
        return;
      }
      case 3:
        if (f.path(ndk::VFS_Mkdir, "/race/d/made") == 0) f.path(ndk::VFS_Rmdir, "/race/d/made");
        return;
      case 4: {
        const int fd = f.open("/race/d/victim", kWrite | kCreate);
        if (fd >= 0) f.close(fd);
        f.path(ndk::VFS_Unlink, "/race/d/victim");
        return;
      }
      case 5:
        if (f.rename("/race/d/f", "/race/d/g") == 0) f.rename("/race/d/g", "/race/d/f");
        return;
      default: {
        const int fd = f.open("/race/d/sub/f", kRead);
        if (fd < 0) return;
        if (f.read(fd, buf, sizeof buf - 1) > 0 && std::strstr(buf, "secret")) ++leaks;
        f.close(fd);
      }
    }
  })) << "the second process did not swap";
  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(snapshot(outside()), outside_);
}

}  // namespace
