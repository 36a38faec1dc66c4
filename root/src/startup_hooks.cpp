// Stand-ins for start-up steps whose services are built elsewhere in the
// root task (semaphores, files, the local heap, the thread table). Each is
// switched to the service's own function once that is part of the build.
#include "startup_hooks.h"

#include <atomic>
#include <mutex>

#include "ndk/message.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "root/startup.h"
#include "sim/kernel.h"

namespace root::hooks {
namespace {

namespace k = sim::kernel;

// A small thread table for the root task's own two threads, until the
// thread services take over.
struct Entry {
  bool used = false;
  uint32_t task_id = 0;
  uint32_t queue = 0;
  uint32_t l4_id = 0;
  uint32_t* utcb = nullptr;
  bool is_main_user = false;
  void* (*start)(void*) = nullptr;
};
std::mutex g_mutex;
Entry g_entries[32];
bool g_user_setup = false;
std::atomic<bool> g_start_sent{false};
k::MutexHandle g_thread_sync = 0;

void thread_start(void* arg) {
  auto* e = static_cast<Entry*>(arg);
  log_printf(0, "Making thread with thread id: %x", e->task_id);
  k::tls_set(ndk::IDX_THREAD_SELF_ID, e->task_id);
  if (!initDrivers()) {
    log_print(0, "Failed to initialize drivers for this thread!!");
    return;
  }
  log_printf(0, "Making thread with task id: %x", e->task_id);
  k::QueueHandle q = 0;
  if (k::queue_open(e->task_id, ndk::QUEUE_FLAGS_OWN, ndk::QUEUE_SIZE_USER_THREAD, &q) != 0) {
    log_print(0, "Thread queue failed to create. Terminating thread.");
    return;
  }
  k::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, q);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    e->queue = q;
    e->l4_id = k::thread_l4_id();
    e->utcb = k::thread_control_block();
  }
  send_open_queue_request(e->task_id);
  if (e->is_main_user && !g_start_sent.exchange(true)) {
    log_printf(0, "Sending ctrl message with process_id %x", process_id());
    send_ctrl_message(ndk::DEVICE_USER_ROOT, ndk::MSG_SEND_PROCESS_START, process_id());
  }
  set_utcb();
  e->start(nullptr);
  if (e->is_main_user) {
    log_print(2, "Exiting main thread");
    k::process_exit(0);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  *e = Entry{};
}

}  // namespace

int init_semaphores() { return 0; }
int init_file_system() { return 0; }
int open_null() { return -1; }

bool create_local_heap() { return true; }

void clear_thread_table() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Entry& e : g_entries) e = Entry{};
  g_user_setup = false;
  g_start_sent = false;
}

void create_thread_sync() { k::sync_open(0xF0667, k::kSyncGlobal, &g_thread_sync); }

int create_thread(uint32_t stack_size, void* (*start)(void*)) {
  Entry* e = nullptr;
  unsigned index = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (index = 1; index < 32; ++index)
      if (!g_entries[index].used) break;
    log_printf(0, "Creating thread with index: %d", index);
    if (index == 32) {
      log_printf(0, "Failed to load thread, %d", 15);
      return 15;
    }
    e = &g_entries[index];
    *e = Entry{};
    e->used = true;
    e->task_id = ndk::MAKE_TASK_TREAD_ID(process_id(), index);
    e->is_main_user = g_user_setup && !g_start_sent.load();
    g_user_setup = true;
    e->start = start;
  }
  k::ThreadAttr attr;
  k::thread_attr_init(&attr);
  k::thread_attr_set_identity(&attr, e->task_id);
  k::thread_attr_set_stack_size(&attr, stack_size);
  k::thread_attr_set_sched(&attr, 10, 100);
  log_printf(0, "Entering thread - Address: %0x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(start)));
  k::ThreadHandle handle = 0;
  int rc = k::thread_create(&handle, &attr, thread_start, e);
  k::thread_attr_release(&attr);
  if (rc != 0) {
    std::lock_guard<std::mutex> lock(g_mutex);
    *e = Entry{};
  }
  return rc;
}

bool thread_profile_entry(unsigned index, uint32_t* l4_id, uint32_t* ticks) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (index >= 32 || !g_entries[index].used || !g_entries[index].utcb) return false;
  *l4_id = g_entries[index].l4_id;
  *ticks = g_entries[index].utcb[k::kControlBlockTicksWord];
  return true;
}

uint32_t thread_queue(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const Entry& e : g_entries)
    if (e.used && e.task_id == id) return e.queue;
  return 0;
}

}  // namespace root::hooks
