// End to end: the root executable boots the simulated handset with nerevo,
// which has the engine stand-in loaded by name and digest and runs its
// start-up up to the point where the message bridges take over.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "webkit/DomEngine.h"
#include "webkit/DomTable.h"
#include "webkit/EngineSlots.h"
#include "webkit/ScriptSlots.h"

namespace {

namespace fs = std::filesystem;

// Without a peer listening, aurel_main reports the page bridge's failed
// connection and the process ends.
constexpr const char* kReady = "Webkit Crashed @ players/webkit/src/Aurel, 251, aurel_main";

struct BootRun {
  int status = -1000;  // exit status, or -1000 when it did not end
  std::string output;
};

// Starts root with nerevo; when `until` appears in its output, asks it to
// end (SIGTERM, as the system side's exit event). Every wait is bounded.
BootRun boot(const std::vector<std::string>& env, const std::string& until = "") {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execl(NDK_ROOT_EXE, NDK_ROOT_EXE, NDK_NEREVO, "first", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  BootRun r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool asked = false;
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[4096];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.output.append(buf, size_t(n));
    }
    if (!asked && !until.empty() && r.output.find(until) != std::string::npos) {
      kill(pid, SIGTERM);
      asked = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out[0]);
  int st = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      return r;
    }
    usleep(100000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &st, 0);
  return r;
}

// A run folder of the test's own, removed when the test ends.
struct Folder {
  Folder() {
    char templ[] = "/tmp/ndk-nerevo-test-XXXXXX";
    if (const char* dir = mkdtemp(templ)) path = dir;
  }
  ~Folder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  operator std::string() const { return path; }
  std::string path;
};

// Index of `line` in the output after `from`, or npos.
size_t line_at(const std::string& output, const std::string& line, size_t from = 0) {
  return output.find(line + "\n", from);
}

TEST(NerevoBoot, LoadsTheEngineByDigestAndStartsUpToTheBridges) {
  Folder folder;
  BootRun r = boot({"NDK_SIM_ROOT=" + folder.path, std::string("NDK_SIM_LIBRARY_PATH=") + NDK_ENGINE_DIR});
  EXPECT_EQ(r.status, 255) << r.output;
  // The entry's environment pass, the start-up's, then the arguments, the
  // library request (accepted) and aurel_main.
  size_t a = line_at(r.output, "_getenv_init");
  size_t b = line_at(r.output, "_getenv_init", a + 1);
  size_t c = r.output.find("__ARM_get_argv ", b);
  size_t d = line_at(r.output, "LoadLibrary:" AUREL_ENGINE_LIBRARY_NAME, c);
  size_t e = line_at(r.output, "DLL request returned. Status:0", d);
  size_t m = r.output.find("Aurel initializing", e);  // aurel_main sets memory management up
  size_t f = line_at(r.output, kReady, m);
  for (size_t at : {a, b, c, d, e, m, f}) EXPECT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("NDK version mismatch"), std::string::npos);
}

TEST(NerevoBoot, TamperedEngineLibraryIsRefusedAndTheHostExits) {
  Folder folder;
  fs::path copy = fs::path(folder.path) / AUREL_ENGINE_LIBRARY_NAME;
  fs::copy_file(fs::path(NDK_ENGINE_DIR) / AUREL_ENGINE_LIBRARY_NAME, copy);
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(100);
    f.put('\x5a');  // one byte changed: the digest no longer matches
  }
  BootRun r = boot({"NDK_SIM_ROOT=" + folder.path, "NDK_SIM_LIBRARY_PATH=" + folder.path});
  // main returns -1; the runtime's exit path ends the process with it.
  EXPECT_EQ(r.status, 255) << r.output;
  EXPECT_NE(line_at(r.output, "DLL request returned. Status:34"), std::string::npos) << r.output;
  EXPECT_NE(line_at(r.output, "_sys_exit"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kReady), std::string::npos) << r.output;
}

TEST(NerevoBoot, RootOfAnotherVersionNeverStartsTheHost) {
  Folder folder;
  BootRun r = boot({"NDK_SIM_ROOT=" + folder.path, std::string("NDK_SIM_LIBRARY_PATH=") + NDK_ENGINE_DIR,
                "NDK_SIM_VERSION=2,1"});
  EXPECT_NE(line_at(r.output, "NDK version mismatch"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("_getenv_init"), std::string::npos) << r.output;
}

TEST(EngineStandIn, OffersEverySlotOfTheListAndNothingElse) {
  void* lib = dlopen(NDK_ENGINE_DIR "/" AUREL_ENGINE_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto* slots = static_cast<const void* const*>(dlsym(lib, AUREL_ENGINE_EXPORT_TABLE_SYMBOL));
  ASSERT_NE(slots, nullptr);
  std::vector<bool> listed(AUREL_ENGINE_EXPORT_SLOTS, false);
#define MARK(slot, result, name, params) listed[slot] = true;
  AUREL_ENGINE_SLOTS(MARK)
#undef MARK
#define MARK_SCRIPT(slot, result, name, params, function) listed[slot] = true;
  AUREL_SCRIPT_SLOTS(MARK_SCRIPT)
#undef MARK_SCRIPT
  // The DOM's exports: its own slots and those its table's rows name.
#define MARK_DOM(slot, result, name, params) listed[slot] = true;
  AUREL_DOM_ENGINE_SLOTS(MARK_DOM)
#undef MARK_DOM
  namespace Dom = Aurel::Bridge::Dom;
  for (const Dom::TypeRow& t : Dom::kTypes)
    for (uint16_t s : {t.make, t.release, t.object, t.fromScript, t.toScript})
      if (s) listed[s] = true;
  for (size_t i = 0; i < Dom::kMemberCount; ++i)
    if (Dom::kMembers[i].slot) listed[Dom::kMembers[i].slot] = true;
  for (unsigned n = 0; n < AUREL_ENGINE_EXPORT_SLOTS; ++n) EXPECT_EQ(slots[n] != nullptr, bool(listed[n])) << n;
  dlclose(lib);
}

}  // namespace
