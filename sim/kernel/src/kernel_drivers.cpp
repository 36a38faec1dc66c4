// The driver registry, its call convention and the run folder.
#include <dirent.h>
#include <ftw.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ndk/errno.h"
#include "sim/kernel.h"
#include "kernel_internal.h"

namespace sim::kernel {
namespace {

struct OpenDriver {
  std::shared_ptr<Driver> driver;
  void* state = nullptr;
  bool open = false;
};

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<Driver>>& registry() {
  static auto* m = new std::map<std::string, std::shared_ptr<Driver>>;
  return *m;
}
std::vector<OpenDriver>& handles() {
  static auto* v = new std::vector<OpenDriver>;
  return *v;
}

}  // namespace

int Driver::open(const char*, uint32_t, uint32_t, void** state) {
  *state = nullptr;
  return 0;
}

void Driver::close(void*) {}

void register_driver(const std::string& path, std::shared_ptr<Driver> driver) {
  std::lock_guard<std::mutex> lock(g_mutex);
  registry()[path] = std::move(driver);
}

void unregister_driver(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  registry().erase(path);
}

bool driver_registered(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return registry().count(path) != 0;
}

int driver_open(const char* path, uint32_t flags, uint32_t mode) {
  if (!path) {
    set_last_error(ndk::NDK_EFAULT);
    return -1;
  }
  std::shared_ptr<Driver> driver;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = registry().find(path);
    if (it != registry().end()) driver = it->second;
  }
  if (!driver) {
    set_last_error(ndk::NDK_ENOENT);
    return -1;
  }
  void* state = nullptr;
  if (driver->open(path, flags, mode, &state) != 0) return -1;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto& hs = handles();
  for (size_t i = 0; i < hs.size(); ++i) {
    if (!hs[i].open) {
      hs[i] = OpenDriver{driver, state, true};
      return static_cast<int>(i + 1);
    }
  }
  hs.push_back(OpenDriver{driver, state, true});
  return static_cast<int>(hs.size());
}

int driver_call(int handle, uint32_t op, CallArgs& args) {
  OpenDriver od;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handle <= 0 || static_cast<size_t>(handle) > handles().size() || !handles()[handle - 1].open) {
      set_last_error(ndk::NDK_EBADF);
      return -1;
    }
    od = handles()[handle - 1];
  }
  return od.driver->call(od.state, op, args) == 0 ? 0 : -1;
}

int driver_close(int handle) {
  OpenDriver od;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (handle <= 0 || static_cast<size_t>(handle) > handles().size() || !handles()[handle - 1].open) {
      set_last_error(ndk::NDK_EBADF);
      return -1;
    }
    od = handles()[handle - 1];
    handles()[handle - 1] = OpenDriver{};
  }
  od.driver->close(od.state);
  return 0;
}

int driver_call_words(int handle, uint32_t op, uint32_t in0, uint32_t in1, uint32_t in2, uint32_t* out0) {
  CallArgs args;
  args.in[0] = in0;
  args.in[1] = in1;
  args.in[2] = in2;
  args.out[0] = out0;
  return driver_call(handle, op, args);
}

int driver_call_buffer(int handle, uint32_t op, uint32_t in0, void* data, uint32_t length, uint32_t* filled) {
  CallArgs args;
  args.in[0] = in0;
  args.buf[0] = CallBuffer{data, length, filled};
  return driver_call(handle, op, args);
}

namespace {

// A fresh run folder belongs to the process that made it and goes with it
// at its exit; a child made by fork() that exits leaves it alone. Never
// destroyed, so that the exit still finds it.
const std::string* g_temporary_run_folder = nullptr;
pid_t g_temporary_run_folder_owner = 0;

// Set in a process once it has forked: its children may have made run
// folders of their own and ended with a bare _exit() (death tests do), so
// its end sweeps the stale ones.
std::atomic<bool> g_forked{false};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);  // files, sockets and links themselves; folders once empty
  return 0;
}

void remove_tree(const std::string& path) { nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT); }

std::string temporary_directory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Removes the run folders of gone processes from the temporary directory
// (only folders of this user that follow the naming rule).
void sweep_stale_run_folders() {
  const std::string base = temporary_directory();
  DIR* d = opendir(base.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    if (!run_name_is_stale(e->d_name)) continue;
    const std::string path = base + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()) stale.push_back(path);
  }
  closedir(d);
  for (const std::string& path : stale) remove_tree(path);
}

void clean_up_at_exit() { internal::clean_up_run_folders(); }

// Registered before anything else of the kernel runs, so that every normal
// end of a process that uses it cleans up.
const bool g_clean_up_registered = [] {
  pthread_atfork(nullptr, [] { g_forked = true; }, [] { g_forked = false; });
  std::atexit(clean_up_at_exit);
  return true;
}();

}  // namespace

long run_name_owner(const char* name) {
  if (!name || std::strncmp(name, "ndk", 3) != 0) return 0;
  const char* p = name + 3;
  while (std::isalpha(static_cast<unsigned char>(*p)) || *p == '-') ++p;
  const char* digits = p;
  long pid = 0;
  constexpr long kMaxPid = 0x3fffffff;  // more than any process number
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    const int digit = *p - '0';
    if (pid > (kMaxPid - digit) / 10) return 0;
    pid = pid * 10 + digit;
    ++p;
  }
  if (p == digits || *digits == '0' || (*p != '.' && *p != '-')) return 0;
  return pid;
}

bool run_name_is_stale(const char* name) {
  const long pid = run_name_owner(name);
  if (pid <= 0 || pid == long(getpid())) return false;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void internal::remove_temporary_run_folder() {
  if (!g_temporary_run_folder || getpid() != g_temporary_run_folder_owner) return;
  remove_tree(*g_temporary_run_folder);
}

void internal::clean_up_run_folders() {
  remove_temporary_run_folder();
  if (g_forked) sweep_stale_run_folders();
}

const std::string& run_folder() {
  static const std::string folder = [] {
    std::string path;
    if (const char* env = std::getenv("NDK_SIM_ROOT"); env && *env) {
      path = env;
      std::string partial;
      for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
          if (!partial.empty()) mkdir(partial.c_str(), 0755);
        }
        if (i < path.size()) partial += path[i];
      }
    } else {
      sweep_stale_run_folders();
      std::string templ = temporary_directory() + "/ndk-sim-" + std::to_string(getpid()) + "-XXXXXX";
      std::vector<char> buf(templ.begin(), templ.end());
      buf.push_back('\0');
      if (mkdtemp(buf.data())) {
        path = buf.data();
        g_temporary_run_folder = new std::string(path);
        g_temporary_run_folder_owner = getpid();
      } else {
        path = "/tmp";
      }
    }
    return path;
  }();
  return folder;
}

}  // namespace sim::kernel
