// End to end: the root executable boots the simulated handset with the test
// program, as the README's first command does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_support.h"

namespace {

// Status keeps -1 when the pipe cannot be opened or the shell does not exit normally, so it
// differs from every real exit code.
struct RunResult {
  int status = -1;
  std::string output;
};

// Runs the root executable through the shell and waits for its end. env must be shell assignments,
// which reach the program through timeout; args are pasted in unescaped, so callers quote their
// own paths. A hang ends after 60 seconds with timeout's status 124.
RunResult run(const std::string& env, const std::string& args) {
  std::string cmd = env + " timeout 60 '" NDK_ROOT_EXE "' " + args + " 2>&1";
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The output is read to its end first, as a child blocked on a full pipe would never exit and
  // pclose would wait for it.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}


TEST(RootBoot, RunsTheProgramAndLogsToTheRunFolder) {
  e2e::Folder run_folder("boot-test");
  const std::string& folder = run_folder.path;
  RunResult r = run("NDK_SIM_ROOT='" + folder + "'", "'" NDK_TESTPROG "' first second");
  EXPECT_EQ(r.status, 0) << r.output;
  // Each text is searched with a newline appended, so it must end its line.
  for (const char* line : {"Thread 1: rootQueue opened ", "Starting Root loop", "testprog: root version 1.1",
                           "testprog: argument 1: first", "testprog: argument 2: second",
                           "testprog: done, leaving the entry"})
    EXPECT_NE(r.output.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.output;
  std::ifstream log(folder + "/ndk.log");
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_NE(content.str().find("testprog: started"), std::string::npos);
}

TEST(RootBoot, VersionMismatchEndsTheProcessBeforeTheProgram) {
  e2e::Folder folder("boot-test");
  RunResult r = run("NDK_SIM_ROOT='" + folder.path + "' NDK_SIM_VERSION=2,1", "'" NDK_TESTPROG "'");
  // The mismatch also exits with 0, so only the output tells it from a normal run.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("NDK version mismatch\nRoot   -> Max:1  Min:1\nSystem -> Max:2  Min:1\nExiting process...\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("testprog:"), std::string::npos);
}

TEST(RootBoot, RefusesAProgramThatCannotBeLoaded) {
  e2e::Folder folder("boot-test");
  RunResult r = run("NDK_SIM_ROOT='" + folder.path + "'", "/nonexistent/program.so");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("root: cannot start /nonexistent/program.so"), std::string::npos) << r.output;
  EXPECT_EQ(run("", "").status, 2);
}

}  // namespace

namespace {

TEST(RootBoot, TermSignalEndsTheRootLoop) {
  e2e::Folder run_folder("boot-test");
  const std::string& folder = run_folder.path;
  // Polls the log up to 200 times, 0.05 s apart (about 10 s), so that TERM arrives once the
  // program is waiting. The final wait makes root's exit status the script's own.
  std::string script = "NDK_SIM_ROOT='" + folder + "' '" NDK_ROOT_EXE "' '" NDK_TESTPROG "' --wait 2>&1 & pid=$!; "
                       "for i in $(seq 200); do grep -q 'waiting for the process' '" + folder +
                       "/ndk.log' 2>/dev/null && break; sleep 0.05; done; kill -TERM $pid; wait $pid";
  std::string script_path = folder + "/term.sh";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before bash reads it.
  std::ofstream(script_path) << script << "\n";
  FILE* p = popen(("timeout 60 bash '" + script_path + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  // Death by the signal itself would give 143 (128 + 15) here; 0 means root handled TERM and
  // exited.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
  EXPECT_NE(out.find("testprog: waiting for the process to end"), std::string::npos) << out;
  EXPECT_EQ(out.find("testprog: done"), std::string::npos) << out;
}

}  // namespace
