// The simulated system side: the control queue's server, library loading
// and the start of the root task's process.
#include "sim/system.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "ndk/errno.h"
#include "ndk/program.h"
#include "ndk/tls.h"
#include "sim/drivers.h"
#include "sim/kernel.h"

namespace sim::system {
namespace {

namespace k = sim::kernel;

std::mutex g_mutex;
std::condition_variable g_cv;
// The latest messages received, for tests and diagnostics; the oldest are
// dropped so that a long run does not keep every message it ever got.
constexpr size_t kReceivedKept = 4096;
std::deque<ndk::message_t> g_received;
std::map<std::string, std::string> g_libraries;  // name -> file
std::map<std::string, void*> g_loaded;
std::string g_program_folder;
// The serving thread; stop() joins it, and so does the process's exit
// (before this file's objects are destroyed).
std::thread* g_server = nullptr;
bool g_stop_at_exit_registered = false;
std::atomic<bool> g_stop{false};
bool g_running = false;
k::QueueHandle g_queue = 0;
uint32_t g_process_id = 0;
k::ProcessRecord g_record{};

bool file_exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

std::string find_library(const std::string& name) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_libraries.find(name);
    if (it != g_libraries.end()) return it->second;
  }
  // Only plain names are looked up in the library folders: a name with a
  // path in it could reach any file of the machine.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  std::string folders;
  if (const char* env = std::getenv("NDK_SIM_LIBRARY_PATH"); env && *env) {
    folders = env;
  } else {
    std::lock_guard<std::mutex> lock(g_mutex);
    folders = g_program_folder;
  }
  size_t at = 0;
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string dir = folders.substr(at, end - at);
    if (!dir.empty() && file_exists(dir + "/" + name)) return dir + "/" + name;
    at = end + 1;
  }
  return {};
}

// Loads the library a request names; the status for the reply.
uint32_t serve_library_request(const ndk::message_t& m) {
  if (m.Data[0] == 0 || m.Data[1] < ndk::DLL_REQUEST_SIZE) return ndk::NDK_EINVAL;
  const auto* buffer = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(m.Data[0]));
  const char* name_field = reinterpret_cast<const char*>(buffer + ndk::DLL_REQUEST_NAME_OFFSET);
  size_t len = strnlen(name_field, ndk::DLL_REQUEST_NAME_SIZE);
  if (len == ndk::DLL_REQUEST_NAME_SIZE) return ndk::NDK_EINVAL;  // no terminating zero
  std::string name(name_field, len);
  std::string path = find_library(name);
  if (path.empty()) return ndk::NDK_ENOENT;
  uint8_t digest[64];
  if (!file_digest(path, digest)) return ndk::NDK_ENOENT;
  if (std::memcmp(digest, buffer + ndk::DLL_REQUEST_DIGEST_OFFSET, sizeof digest) != 0) return ndk::NDK_EINVAL;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return ndk::NDK_ENOEXEC;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_loaded[name] = handle;
  return 0;
}

void reply(uint32_t queue_id, uint32_t event, uint32_t status) {
  k::QueueHandle q = k::queue_find(queue_id);
  if (!q) return;
  ndk::message_t r{};
  r.Device = ndk::QUEUE_ID_SYSCTRL;
  r.Event = event;
  r.Data[0] = status;
  k::queue_write(q, &r, sizeof r, false);  // a full queue loses the reply: the requester times out
}

void serve(k::QueueHandle q) {
  while (!g_stop.load()) {
    ndk::message_t m;
    int n = k::queue_read(q, &m, sizeof m, 100);
    if (n == k::kQueueDeleted) return;
    if (n != static_cast<int>(sizeof m)) continue;
    if (m.Device == ndk::DEVICE_USER_ROOT && m.Event == ndk::MSG_DLL_REQUEST)
      reply(m.SubMsg, ndk::MSG_DLL_REQUEST, serve_library_request(m));
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      if (g_received.size() == kReceivedKept) g_received.pop_front();
      g_received.push_back(m);
    }
    g_cv.notify_all();
  }
}

void stop_at_exit() { stop(); }

}  // namespace

void start() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_running) return;
  // Registered after this file's objects were made, so it runs before they
  // are destroyed: the server never works on objects that are gone.
  if (!g_stop_at_exit_registered) g_stop_at_exit_registered = std::atexit(stop_at_exit) == 0;
  drivers::register_all();
  k::QueueHandle q = 0;
  if (k::queue_open(ndk::QUEUE_ID_SYSCTRL, k::kQueueCreate | k::kQueueRead | k::kQueueWrite | k::kQueueGlobal,
                    ndk::QUEUE_SIZE_SYSCTRL, &q) != 0)
    return;
  g_queue = q;
  g_stop = false;
  g_server = new std::thread(serve, q);
  g_running = true;
}

void stop() {
  std::thread* server = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_running) return;
    g_running = false;
    g_stop = true;
    server = g_server;
    g_server = nullptr;
  }
  // A library loaded on the serving thread may end the process from its
  // start-up code: that thread cannot wait for itself.
  if (server->get_id() == std::this_thread::get_id())
    server->detach();
  else
    server->join();
  delete server;
  k::queue_delete(g_queue);
  g_queue = 0;
}

bool load_program(const std::string& path, Program* program, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    if (error) *error = dlerror();
    return false;
  }
  void* entry = dlsym(handle, NDK_PROGRAM_ENTRY_SYMBOL);
  if (!entry) {
    if (error) *error = path + ": no " NDK_PROGRAM_ENTRY_SYMBOL;
    dlclose(handle);
    return false;
  }
  program->handle = handle;
  program->entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
  size_t slash = path.rfind('/');
  std::lock_guard<std::mutex> lock(g_mutex);
  g_program_folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return true;
}

void prepare_root_thread(uint32_t entry, uint32_t process_id) {
  g_process_id = process_id & 0xF;
  g_record = k::ProcessRecord{0, g_process_id, {0, 0}};
  k::tls_set(ndk::IDX_THREAD_ENTRY, entry);
  k::tls_set(ndk::IDX_THREAD_PROCESS_RECORD, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_record)));
}

void register_library(const std::string& name, const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_libraries[name] = path;
}

void clear_libraries() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_libraries.clear();
}

void* loaded_library(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_loaded.find(name);
  return it == g_loaded.end() ? nullptr : it->second;
}

bool send_to_root(uint32_t event, uint32_t sub_msg, uint32_t device) {
  k::QueueHandle q = k::queue_find(ndk::MAKE_TASK_TREAD_ID(g_process_id, 0));
  if (!q) return false;
  ndk::message_t m{};
  m.Device = device;
  m.Event = event;
  m.SubMsg = sub_msg;
  return k::queue_write(q, &m, sizeof m, false) == static_cast<int>(sizeof m);
}

std::vector<ndk::message_t> received() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::vector<ndk::message_t>(g_received.begin(), g_received.end());
}

void clear_received() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_received.clear();
}

bool wait_received(uint32_t device, uint32_t event, int timeout_ms) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const ndk::message_t& m : g_received)
      if (m.Device == device && m.Event == event) return true;
    return false;
  });
}

}  // namespace sim::system
