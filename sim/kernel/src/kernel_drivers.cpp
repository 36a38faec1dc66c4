// The driver registry, its call convention and the run folder.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);  // files, sockets and links themselves; folders once empty
  return 0;
}

void remove_at_exit() { internal::remove_temporary_run_folder(); }

}  // namespace

void internal::remove_temporary_run_folder() {
  if (!g_temporary_run_folder || getpid() != g_temporary_run_folder_owner) return;
  nftw(g_temporary_run_folder->c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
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
      const char* tmp = std::getenv("TMPDIR");
      std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/ndk-sim-XXXXXX";
      std::vector<char> buf(templ.begin(), templ.end());
      buf.push_back('\0');
      if (mkdtemp(buf.data())) {
        path = buf.data();
        g_temporary_run_folder = new std::string(path);
        g_temporary_run_folder_owner = getpid();
        std::atexit(remove_at_exit);
      } else {
        path = "/tmp";
      }
    }
    return path;
  }();
  return folder;
}

}  // namespace sim::kernel
