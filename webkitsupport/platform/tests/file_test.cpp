// The engine's file operations in a sandbox file system: their results,
// their log lines (with the last error of the failing call), tree removal
// that never follows or deletes links, and temporary files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/stat.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "text_sandbox.h"

namespace {

namespace fs = std::filesystem;
using Aurel::Platform::File;

// The sandbox booted, with the log's lines of every level written.
std::string boot() {
  // The returned host folder is put before a path for host calls, while File and the root get the
  // path without it: top + "/file" on the host is "/file" to the engine.
  const std::string top = texttest::bootSandbox();
  root::set_logging_level(3);
  return top;
}

// The next descriptor the root hands out: a leaked one shows as a change.
int nextDescriptor() {
  // Creating, closing and unlinking the probe leaves nothing behind, so two calls give the same
  // number unless a descriptor was kept open between them.
  const int fd = ndk::rt::open("/probe", 3 | 0x200, 0600);
  ndk::rt::close(fd);
  ndk::rt::unlink("/probe");
  return fd;
}

TEST(File, RemoveTreeDeletesTheFilesAtEveryDepthAndKeepsFoldersAndLinks) {
  texttest::inChild([] {
    const std::string top = boot();
    for (const char* dir : {"/t", "/t/a", "/t/a/b", "/t/c", "/keep"}) fs::create_directories(top + dir);
    for (const char* file : {"/t/one", "/t/a/two", "/t/a/b/three", "/t/c/four", "/keep/target"})
      texttest::writeHostFile(top + file, "x");
    // A FIFO is another kind: logged and left. Links, to a file or a folder
    // outside the tree, are left and never followed.
    ASSERT_EQ(::mkfifo((top + "/t/a/pipe").c_str(), 0600), 0);
    // Both links point at host paths under /keep, outside the tree, so a removal that followed
    // either one would delete /keep/target, which is checked below.
    fs::create_symlink(top + "/keep/target", top + "/t/a/b/file-link");
    fs::create_directory_symlink(top + "/keep", top + "/t/c/folder-link");
    sim::LogCapture log;
    log.quiet();
    // Zero does not mean the tree is gone: the folders, the pipe and both links are still there
    // after it.
    EXPECT_EQ(File::removeTree("/t"), 0);  // closedir's result
    for (const char* file : {"/t/one", "/t/a/two", "/t/a/b/three", "/t/c/four"})
      EXPECT_FALSE(fs::exists(top + file)) << file;
    for (const char* dir : {"/t", "/t/a", "/t/a/b", "/t/c"}) EXPECT_TRUE(fs::is_directory(top + dir)) << dir;
    EXPECT_TRUE(fs::exists(top + "/t/a/pipe"));
    EXPECT_TRUE(fs::is_symlink(top + "/t/a/b/file-link"));
    EXPECT_TRUE(fs::is_symlink(top + "/t/c/folder-link"));
    EXPECT_TRUE(fs::exists(top + "/keep/target"));
    // The low part of the mode, 0x180, is the octal 0600 given to mkfifo above; the digit before
    // it is the kind.
    EXPECT_TRUE(log.contains("Aurel::Platform::File: error mode 0x5180 for stat(/t/a/pipe)"))
        << ::testing::PrintToString(log.texts());
    // Only the leading digit of a link's mode is matched, so its permission bits may differ from
    // host to host.
    EXPECT_TRUE(log.contains_prefix("Aurel::Platform::File: error mode 0x6"));
  });
}

TEST(File, RemoveTreeOfAFolderThatCannotBeOpenedDeletesNothing) {
  texttest::inChild([] {
    boot();
    sim::LogCapture log;
    log.quiet();
    // The result is 0 here just as after a removal that worked, so the log line is what tells the
    // two apart.
    EXPECT_EQ(File::removeTree("/no/such/folder"), 0);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: error 51 calling opendir(/no/such/folder)"))
        << ::testing::PrintToString(log.texts());
  });
}

TEST(File, ExistsOpensReadOnlyAndLeaksNoDescriptor) {
  texttest::inChild([] {
    const std::string top = boot();
    texttest::writeHostFile(top + "/file", "abc");
    fs::create_directories(top + "/folder");
    sim::LogCapture log;
    log.quiet();
    // Taken after the set-up and compared at the end, so it covers the successful, the failing and
    // the folder case together.
    const int before = nextDescriptor();
    EXPECT_EQ(File::exists("/file"), 1);
    EXPECT_EQ(File::exists("/missing"), 0);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: error 51 calling open(/missing)"))
        << ::testing::PrintToString(log.texts());
    // A folder answers as the root's read-only open of it does.
    const int folder = ndk::rt::open("/folder", 1);
    // Closed before exists runs, so that this test's own descriptor does not count as a leak in
    // the last check.
    if (folder >= 0) ndk::rt::close(folder);
    EXPECT_EQ(File::exists("/folder"), folder >= 0 ? 1 : 0);
    EXPECT_EQ(nextDescriptor(), before);
  });
}

TEST(File, SizeAndModificationTime) {
  texttest::inChild([] {
    const std::string top = boot();
    texttest::writeHostFile(top + "/file", "12345");
    ::utimensat(AT_FDCWD, (top + "/file").c_str(),
                std::array<timespec, 2>{timespec{1000, 0}, timespec{1234567, 0}}.data(), 0);
    sim::LogCapture log;
    log.quiet();
    int64_t size = -7;
    uint32_t time = 0;
    EXPECT_EQ(File::size("/file", &size), 1);
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: file(/file): size = 5"));
    EXPECT_EQ(File::modificationTime("/file", &time), 1);
    // The array given to utimensat holds the access time first, 1000, then the modification time,
    // 1234567, so an answer taken from the wrong one would show.
    EXPECT_EQ(time, 1234567u);
    // Both outputs get values that differ from the earlier answers, so a write on the failing path
    // would be seen.
    size = -7;
    time = 9;
    EXPECT_EQ(File::size("/missing", &size), 0);
    EXPECT_EQ(File::modificationTime("/missing", &time), 0);
    EXPECT_EQ(size, -7);  // untouched
    EXPECT_EQ(time, 9u);
    // One line comes from size and one from modificationTime: both report the same failing stat
    // call.
    EXPECT_EQ(log.count("Aurel::Platform::File: error 51 calling stat(/missing)"), 2u);
    // The root's size is signed 32-bit: a file over 2 GB reads negative.
    memtest::table().stat = [](const char*, ndk::stat* st) {
      *st = ndk::stat{};
      // The replacement ignores the path, so /big need not exist; clearing the record first leaves
      // no field undefined.
      st->st_mode = uint16_t(ndk::NDK_S_IFREG);
      st->st_size = int32_t(0x80000005u);
      return 0;
    };
    EXPECT_EQ(File::size("/big", &size), 1);
    // 0x80000005 as a signed 32-bit number is -2147483643, and widening to 64 bits keeps the sign
    // instead of giving 2147483653.
    EXPECT_EQ(size, int64_t(int32_t(0x80000005u)));
  });
}

TEST(File, RemoveAndRemoveEmptyDirectory) {
  texttest::inChild([] {
    const std::string top = boot();
    texttest::writeHostFile(top + "/file", "x");
    fs::create_directories(top + "/empty");
    fs::create_directories(top + "/full/x");
    sim::LogCapture log;
    log.quiet();
    EXPECT_EQ(File::remove("/file"), 1);
    EXPECT_FALSE(fs::exists(top + "/file"));
    // The first call has already deleted the file, so the same path now fails with the
    // missing-file error.
    EXPECT_EQ(File::remove("/file"), 0);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: error 51 calling unlink(/file)"));
    EXPECT_EQ(File::removeEmptyDirectory("/empty"), 1);
    EXPECT_EQ(File::removeEmptyDirectory("/full"), 0);
    EXPECT_TRUE(fs::exists(top + "/full/x"));
    // The unlink line above already satisfies the prefix, so the last line is checked for rmdir as
    // well. The prefix check comes first, which also keeps back() from being called on an empty
    // list.
    EXPECT_TRUE(log.contains_prefix("Aurel::Platform::File: error ") &&
                log.texts().back().find("calling rmdir(/full)") != std::string::npos)
        << ::testing::PrintToString(log.texts());
  });
}

TEST(File, MakeDirectoryCountsAFolderThatIsThereAsMade) {
  texttest::inChild([] {
    const std::string top = boot();
    sim::LogCapture log;
    log.quiet();
    EXPECT_EQ(File::makeDirectory("/made"), 1);
    EXPECT_TRUE(fs::is_directory(top + "/made"));
    // The underlying call fails, yet the answer is 1 and, as the exact list below shows, no line
    // of the engine's is logged.
    EXPECT_EQ(File::makeDirectory("/made"), 1);  // last error 27
    EXPECT_EQ(File::makeDirectory("/no/parent"), 0);
    // Only lines that begin with "Aurel::" are kept, so lines from other parts of the system
    // cannot upset the exact comparison.
    std::vector<std::string> ours;
    for (const std::string& line : log.texts())
      if (line.rfind("Aurel::", 0) == 0) ours.push_back(line);
    EXPECT_EQ(ours, std::vector<std::string>{"Aurel::Platform::File: error 51 calling mkdir(/no/parent)"});
    // A driver that answers 34 for it counts as made too.
    memtest::table().mkdir = [](const char*, unsigned) {
      // makeDirectory chooses between made and failed by the last error, so the replacement must
      // set it before returning -1.
      ndk::rt::set_errno(ndk::NDK_EINVAL);
      return -1;
    };
    EXPECT_EQ(File::makeDirectory("/other"), 1);
  });
}

TEST(File, WriteAnswersOneOnlyForTheWholeLength) {
  texttest::inChild([] {
    const std::string top = boot();
    sim::LogCapture log;
    log.quiet();
    const int fd = ndk::rt::open("/out", 3 | 0x200, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(File::write(fd, "hello", 5), 1);
    // Writing nothing is a whole write: the 0 bytes written equal the length asked for.
    EXPECT_EQ(File::write(fd, "", 0), 1);
    File::close(fd);
    EXPECT_EQ(texttest::readHostFile(top + "/out"), "hello");
    const int readOnly = ndk::rt::open("/out", 1);
    EXPECT_EQ(File::write(readOnly, "x", 1), 0);
    EXPECT_TRUE(log.contains_prefix("Aurel::Platform::File: error ")) << ::testing::PrintToString(log.texts());
    // A failing write's -1 would equal this length if the two were simply compared, but the answer
    // must still be 0.
    EXPECT_EQ(File::write(readOnly, "x", -1), 0);
    File::close(readOnly);
    // Asked for 3 bytes it reports 2, which is no error of the call itself but still less than the
    // whole length.
    memtest::table().write = [](int, const void*, size_t n) { return int(n) - 1; };  // short
    // Cleared so that the count below covers the short write alone.
    log.clear();
    // Descriptor 9 is never opened here; the replacement ignores it, and it matters only as the
    // number in the log line.
    EXPECT_EQ(File::write(9, "abc", 3), 0);
    EXPECT_EQ(log.texts().size(), 1u);
    EXPECT_NE(log.texts()[0].find("calling write(9)"), std::string::npos);
  });
}

TEST(File, ListDirectoryIsNotSupported) {
  texttest::inChild([] {
    boot();
    sim::LogCapture log;
    log.quiet();
    int untouched = 5;
    EXPECT_EQ(File::listDirectory("/x", &untouched), 0);
    // The output argument keeps its value, so a caller cannot take it for a count of entries.
    EXPECT_EQ(untouched, 5);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: listDirectory(/x) not supported"));
  });
}

TEST(File, OpenTemporaryCreatesAFreshFileInTmp) {
  texttest::inChild([] {
    const std::string top = boot();
    sim::LogCapture log;
    log.quiet();
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile.
    for (const char* prefix : {static_cast<const char*>(nullptr), "", "cache-"}) {
      SCOPED_TRACE(prefix ? prefix : "null");
      int fd = -9;
      char* path = File::openTemporary(prefix, &fd);
      ASSERT_NE(path, nullptr);
      const std::string expectedStart = std::string("/tmp/") + (prefix ? prefix : "");
      EXPECT_EQ(std::string(path).rfind(expectedStart, 0), 0u) << path;
      // The generated part is 18 characters whatever the prefix: 5 + 18 = 23 for null or empty, 11
      // + 18 = 29 for "cache-".
      EXPECT_EQ(std::strlen(path), expectedStart.size() + 18) << path;
      ASSERT_GE(fd, 0);
      EXPECT_EQ(File::write(fd, "data", 4), 1);
      File::close(fd);
      struct ::stat st {};
      // Looking the file up through the host path shows that it was really created inside the
      // sandbox's /tmp.
      ASSERT_EQ(::stat((top + path).c_str(), &st), 0) << path;
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(texttest::readHostFile(top + path), "data");
      EXPECT_TRUE(log.contains(std::string("Aurel::Platform::File: created temp file: ") + path));
      // The path belongs to the caller and goes back through the platform's release, after its
      // last use above.
      Aurel::Platform::release(path);
    }
  });
}

// open2 as the root has it, kept while the test's replacement refuses the
// entropy device.
ndk::open2_func g_open2 = nullptr;

TEST(File, OpenTemporaryWithoutAFreshNameLeavesTheDescriptorAlone) {
  texttest::inChild([] {
    boot();
    // Saved before the entry is replaced. A lambda that serves as a plain function pointer cannot
    // capture, so the saved entry has to live outside the test.
    g_open2 = memtest::table().open2;
    memtest::table().open2 = [](const char* path, int flags, va_list args) {
      if (std::strcmp(path, "/dev/entropy") == 0) {
        ndk::rt::set_errno(ndk::NDK_EIO);
        return -1;
      }
      // Every other path still reaches the root's own open2, with the argument list passed on
      // unread.
      return g_open2(path, flags, args);
    };
    sim::LogCapture log;
    log.quiet();
    int fd = -9;
    char* path = File::openTemporary("p", &fd);
    ASSERT_NE(path, nullptr);
    // The path is still returned, but it holds just the folder and the prefix, without the 18
    // generated characters.
    EXPECT_STREQ(path, "/tmp/p");
    // No open was attempted, so the descriptor keeps its starting value, unlike a failed open,
    // which stores -1.
    EXPECT_EQ(fd, -9);
    EXPECT_TRUE(log.contains_prefix("Aurel::Platform::File: error ")) << ::testing::PrintToString(log.texts());
    EXPECT_NE(log.texts().back().find("calling tmpnam(0)"), std::string::npos);
    Aurel::Platform::release(path);
  });
}

TEST(File, OpenTemporaryInAMissingFolderReportsTheOpen) {
  texttest::inChild([] {
    const std::string top = boot();
    // Removed only after the boot, so a name can still be generated and it is the open that fails.
    fs::remove_all(top + "/tmp");
    sim::LogCapture log;
    log.quiet();
    int fd = 0;
    char* path = File::openTemporary(nullptr, &fd);
    ASSERT_NE(path, nullptr);
    // The failed open's result is stored over the starting 0, and the path it tried is still
    // returned for the caller to release.
    EXPECT_EQ(fd, -1);
    EXPECT_TRUE(log.contains(std::string("Aurel::Platform::File: error 51 calling open(") + path + ")"))
        << ::testing::PrintToString(log.texts());
    Aurel::Platform::release(path);
  });
}

}  // namespace
