// Deleting a tree of files: every file at every depth goes, every folder
// stays, and what cannot be examined or is of another kind is logged.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/File.h"
#include "root/log.h"
#include "sim/log_capture.h"
#include "text_sandbox.h"

namespace {

namespace fs = std::filesystem;
using Aurel::Platform::File;

TEST(File, RemoveTreeDeletesTheFilesAtEveryDepthAndKeepsTheFolders) {
  texttest::inChild([] {
    const std::string top = texttest::bootSandbox();
    for (const char* dir : {"/t", "/t/a", "/t/a/b", "/t/c"}) fs::create_directories(top + dir);
    for (const char* file : {"/t/one", "/t/a/two", "/t/a/b/three", "/t/c/four"}) texttest::writeHostFile(top + file, "x");
    // A FIFO is another kind: logged and left.
    ASSERT_EQ(::mkfifo((top + "/t/a/pipe").c_str(), 0600), 0);
    sim::LogCapture log;
    EXPECT_EQ(File::removeTree("/t"), 0);
    for (const char* file : {"/t/one", "/t/a/two", "/t/a/b/three", "/t/c/four"})
      EXPECT_FALSE(fs::exists(top + file)) << file;
    for (const char* dir : {"/t", "/t/a", "/t/a/b", "/t/c"}) EXPECT_TRUE(fs::is_directory(top + dir)) << dir;
    EXPECT_TRUE(fs::exists(top + "/t/a/pipe"));
    bool kind = false;
    for (const std::string& line : log.texts())
      kind = kind || (line.rfind("Aurel::Platform::File: error mode 0x", 0) == 0 &&
                      line.find(" for stat(/t/a/pipe)") != std::string::npos);
    EXPECT_TRUE(kind);
  });
}

TEST(File, RemoveTreeOfAFolderThatCannotBeOpenedDeletesNothing) {
  texttest::inChild([] {
    texttest::bootSandbox();
    sim::LogCapture log;
    EXPECT_EQ(File::removeTree("/no/such/folder"), 0);
    EXPECT_TRUE(log.contains("Aurel::Platform::File: error 51 calling opendir(/no/such/folder)"))
        << ::testing::PrintToString(log.texts());
  });
}

}  // namespace
