// The root task's start-up, root loop and profiling.
#include "root/startup.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/message.h"
#include "ndk/program.h"
#include "ndk/tls.h"
#include "ndk/vfs.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/log.h"
#include "root/pthread.h"
#include "root/sem.h"
#include "root/sysquery.h"
#include "root/thunks.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

// The atomic members can be read from other threads through the accessors below. The plain ones
// rely on order instead: user_entry_addr is set before the program's thread is created, and the
// tick fields are used by the root loop.
struct State {
  std::atomic<uint32_t> sysctrlQueue{0};
  std::atomic<uint32_t> rootQueue{0};
  std::atomic<uint32_t> profiling_period{1000};
  std::atomic<uint32_t> process_id{0};
  std::atomic<uint32_t> own_id{0};
  uint32_t user_entry_addr = 0;
  ndk::program_entry_t user_entry = nullptr;
  uint32_t root_task_utcb = 0;
  uint32_t root_task_ticks = 0;
  uint32_t main_stack_size = 0;
};

State g;
// sndMesg: every control message goes out through this one record, under
// its lock, so that building and writing one never interleaves with
// another thread's.
std::mutex g_snd_mutex;
ndk::message_t g_sndMesg{};
// One table travels both ways in the profiling query: thread entries and the root task's entry go
// out, and the period entry is read back. utcb_ticks_ptr hands out the table itself, not a copy.
ndk::profiling_ticks_t g_ticks[ndk::PROFILING_ENTRIES];

int own_handle(unsigned slot) { return static_cast<int>(k::tls_get(slot)); }

// Uses the user control handle in the calling thread's slot, so that thread must have it open. The
// root thread gets it in initDrivers.
int user_query(uint32_t sub_code, void* buffer, uint32_t length) {
  return k::driver_call_buffer(own_handle(ndk::IDX_THREAD_USERCTRL_FD), ndk::USRCTRL_QUERY, sub_code, buffer, length);
}

// The caller must hold g_snd_mutex. Until start-up has stored the system control queue it is
// looked up by id on each send; if that finds nothing, the message is dropped without an error.
void write_sysctrl_locked() {
  uint32_t q = g.sysctrlQueue.load();
  if (!q) q = k::queue_find(ndk::QUEUE_ID_SYSCTRL);
  if (q) k::queue_write(q, &g_sndMesg, sizeof g_sndMesg, true);
}

// ---- profiling ---------------------------------------------------------

void SendMsgUpdateProfilingData() {
  log_print(2, "SendMsgUpdateProfilingData called");
  // Collecting is not done here but asked for with a message, so that it runs on the root thread,
  // which owns the tick counters being read.
  uint32_t q = g.rootQueue.load();
  if (!q) {
    log_print(1, "SendmsgUpdateProfilingData ... rootQueue is NULL");
    return;
  }
  ndk::message_t m{};
  m.Device = ndk::DEVICE_SYSPROF;
  m.Event = ndk::MSG_COLLECT_PROFILING_DATA;
  k::queue_write(q, &m, sizeof m, true);
}

// Runs for the life of the process. The period is loaded anew before each sleep, so a value stored
// by the root loop takes effect from the next sleep on, not during the current one.
void* UserCollectProfilingData(void*) {
  log_print(2, "UserCollectProfilingData called");
  for (;;) {
    log_printf(2, "UserCollectProfilingData profiling_period = %d", static_cast<int>(g.profiling_period.load()));
    SendMsgUpdateProfilingData();
    ndk_sleep_noncritical_ms(g.profiling_period.load());
  }
  return nullptr;
}

void update_userside_profilingticks() {
  for (unsigned i = 0; i < 32; ++i) {
    uint32_t l4 = 0, ticks = 0;
    // A slot for which no entry is reported keeps its earlier values in the table.
    if (thread_profile_entry(i, &l4, &ticks)) g_ticks[i] = ndk::profiling_ticks_t{l4, ticks};
  }
}

// The root task's entry is filled just before the query. The return value is whatever the period
// entry holds afterwards, even if the query failed, and handle_root_message ignores it when it is
// 0.
uint32_t send_userside_ticks_to_systemside() {
  g_ticks[ndk::PROFILING_ROOT_ENTRY] = ndk::profiling_ticks_t{g.root_task_utcb, g.root_task_ticks};
  if (user_query(ndk::QUERY_PROFILING, g_ticks, ndk::PROFILING_QUERY_LENGTH) != 0)
    log_print(1, "send_userside_ticks_to_systemside  DAL error!!!");
  return g_ticks[ndk::PROFILING_PERIOD_ENTRY].l4_ticks;
}

// ---- the two threads the root task starts ------------------------------

void* initUserThread(void*) {
  // Runs on the program's own thread. The entry receives the service table, so root_main prepares
  // that table before it starts this thread. When the entry returns, only this thread ends; the
  // root loop goes on.
  g.user_entry = reinterpret_cast<ndk::program_entry_t>(static_cast<uintptr_t>(g.user_entry_addr));
  g.user_entry(p_u2r_table);
  return nullptr;
}

// A thread of the root task with a stack of `stack` bytes: 0 or the error.
int create_thread(uint32_t stack, void* (*start)(void*)) {
  ndk::pthread_attr_t attr;
  root_pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, nullptr, stack);
  ndk::pthread_t id = 0;
  return root_pthread_thread_create(&id, &attr, start, nullptr);
}

int startUserThread2(uint32_t stack) {
  log_print(2, "startuserThread2 called");
  return create_thread(stack, UserCollectProfilingData);
}

int startUserThread(uint32_t stack) { return create_thread(stack, initUserThread); }

// ---- start-up ------------------------------------------------------------

int open_driver(const char* path, uint32_t flags, uint32_t mode, unsigned slot, const char* failure) {
  int h = k::driver_open(path, flags, mode);
  // On failure the slot is left alone; the handle is stored only after a successful open.
  if (h == -1) {
    log_print(0, failure);
    return 0;
  }
  k::tls_set(slot, static_cast<uint32_t>(h));
  return 1;
}

}  // namespace

// Opens the three drivers for the calling thread and returns 1, or 0 at the first failure.
// IDX_THREAD_SELF_ID must be set beforehand, because the timer is configured with it as its queue
// id.
int initDrivers() {
  // A handle this thread opened for its log lines before start-up is
  // replaced by the one start-up opens.
  if (int old = own_handle(ndk::IDX_THREAD_USERCTRL_FD); old > 0) {
    // The slot is emptied before the close, so nothing on this thread can pick up a handle that is
    // already closed.
    k::tls_set(ndk::IDX_THREAD_USERCTRL_FD, 0);
    k::driver_close(old);
  }
  if (!open_driver(ndk::DEV_USERCTRL, 3, 0644, ndk::IDX_THREAD_USERCTRL_FD, "Failed to open user control driver"))
    return 0;
  if (!open_driver(ndk::DEV_SHMEM, 3, 0644, ndk::IDX_THREAD_SHARED_MEM_FD, "Failed to open shared memory driver"))
    return 0;
  if (!open_driver(ndk::DEV_TIMER, 0, 0, ndk::IDX_THREAD_TIMER_FD, "Failed to open timer")) return 0;
  uint32_t self = k::tls_get(ndk::IDX_THREAD_SELF_ID);
  log_printf(2, "configuring timer with QID %d", static_cast<int>(self));
  if (k::driver_call_words(own_handle(ndk::IDX_THREAD_TIMER_FD), ndk::TIMER_CONFIGURE, self) != 0) {
    log_print(0, "Failed configure timer");
    return 0;
  }
  return 1;
}

// Sets only the three header words; Data and DataItem keep what the last send_open_queue_request
// wrote, so receivers should not read them for these events.
void send_ctrl_message(uint32_t device, uint32_t event, uint32_t sub_msg) {
  std::lock_guard<std::mutex> lock(g_snd_mutex);
  g_sndMesg.Device = device;
  g_sndMesg.Event = event;
  g_sndMesg.SubMsg = sub_msg;
  write_sysctrl_locked();
}

void send_open_queue_request(uint32_t queue_id) {
  std::lock_guard<std::mutex> lock(g_snd_mutex);
  // Besides the queue id, the request carries the caller's L4 id and the address of its last-error
  // word, so it has to be sent from the thread it concerns. The address is cut to 32 bits.
  g_sndMesg.Data[1] = k::thread_l4_id();
  g_sndMesg.Data[0] = 0;
  g_sndMesg.DataItem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(k::tls_addr(ndk::IDX_THREAD_LAST_ERROR)));
  g_sndMesg.Device = ndk::DEVICE_USER_ROOT;
  g_sndMesg.Event = ndk::MSG_REQ_OPEN_QUEUE;
  g_sndMesg.SubMsg = queue_id;
  write_sysctrl_locked();
}

void set_utcb() {
  // Opens a handle of its own instead of using the thread's slot, so it works on a thread whose
  // slot is still empty. The answer is discarded and a failure is only logged.
  int h = k::driver_open(ndk::DEV_USERCTRL, 3, 0644);
  uint32_t word = 0;
  if (h == -1 || k::driver_call_buffer(h, ndk::USRCTRL_QUERY, ndk::QUERY_UTCB, &word, 4) != 0)
    log_print(1, "set_utcb  DAL error!!!");
  if (h != -1) k::driver_close(h);  // nobody keeps this handle: close it rather than leak one per thread
}

int get_system_version(int* max, int* min) {
  int32_t v[2] = {-1, -1};
  int rc = user_query(ndk::QUERY_VERSION, v, sizeof v);
  if (rc != 0) {
    log_print(0, "Failed to get system version numbers!");
    // Both numbers are forced to -1, so a caller that ignores the result, as root_main does, sees
    // a version that does not match.
    v[0] = v[1] = -1;
  }
  *max = v[0];
  *min = v[1];
  return rc == 0 ? 0 : -1;
}

int get_stack_size(uint32_t* size) {
  if (user_query(ndk::QUERY_STACK_SIZE, size, 4) != 0) {
    log_print(0, "get_stack_size: Error retrieving size");
    return -1;
  }
  return 0;
}

uint32_t process_id() { return g.process_id.load(); }
uint32_t root_thread_id() { return g.own_id.load(); }
uint32_t root_queue() { return g.rootQueue.load(); }
uint32_t sysctrl_queue() { return g.sysctrlQueue.load(); }
uint32_t profiling_period() { return g.profiling_period.load(); }
ndk::profiling_ticks_t* utcb_ticks_ptr() { return g_ticks; }

// Needs the timer handle in the calling thread's slot. An empty slot reads 0, so 0 counts as not
// open, and the function then returns at once without sleeping.
void ndk_sleep_ms(uint32_t ms) {
  int h = own_handle(ndk::IDX_THREAD_TIMER_FD);
  if (h <= 0) {
    log_print(1, "Failed to open timer");
    return;
  }
  if (k::driver_call_words(h, ndk::TIMER_MILLI_SLEEP, ms) != 0) log_print(1, "Failed to sleep");
}

void ndk_sleep_noncritical_ms(uint32_t ms) {
  int h = own_handle(ndk::IDX_THREAD_TIMER_FD);
  if (h <= 0) {
    log_print(1, "Failed to open timer");
    return;
  }
  if (k::driver_call_words(h, ndk::TIMER_MILLI_SLEEP_NON_CRITICAL, ms) != 0) log_print(1, "Failed to sleep");
}

namespace startup {

void clear_profiling_block() { std::memset(g_ticks, 0, sizeof g_ticks); }

// Returns false only for an exit event, which ends the root loop. Messages from a device other
// than the three accepted here are skipped, as are unknown events, and the loop goes on.
bool handle_root_message(const ndk::message_t& m) {
  log_printf(2, "Thread 1: rootQueue: Message received Device = %d, Event = %d", static_cast<int>(m.Device),
             static_cast<int>(m.Event));
  if (m.Device != ndk::QUEUE_ID_SYSCTRL && m.Device != ndk::DEVICE_TIMER && m.Device != ndk::DEVICE_SYSPROF)
    return true;
  switch (m.Event) {
    case ndk::MSG_PROCESS_PING:
      // The answer to a ping is a ping sent back on the system control queue.
      send_ctrl_message(ndk::DEVICE_USER_ROOT, ndk::MSG_PROCESS_PING, 0);
      break;
    case ndk::MSG_PROCESS_TIMER:
      log_print(2, "Thread 1: Received Timer message");
      break;
    case ndk::MSG_PROCESS_EXIT:
      return false;
    case ndk::MSG_LOG_CTRL:
      log_print(0, "Logging message received");
      set_logging_level(m.SubMsg);
      break;
    case ndk::MSG_ROOTGRAPHICS_DEBUG_IOCTL:
      log_printf(2, "RootGraphics control message received ID=%d", static_cast<int>(m.SubMsg));
      // root_vgWrap_debug_control: nothing to control in this build.
      log_print(2, "RootGraphics control stats message done");
      break;
    case ndk::MSG_COLLECT_PROFILING_DATA: {
      // The refresh must come first, as the tick word read next is taken from the control block it
      // updates. The table is then filled and sent, and the reply supplies the next period.
      k::refresh_control_block_ticks();
      g.root_task_ticks = k::thread_control_block()[k::kControlBlockTicksWord];
      update_userside_profilingticks();
      uint32_t period = send_userside_ticks_to_systemside();
      // A period of 0 would make the profiling thread flood the root
      // queue: keep the previous one.
      if (period != 0) g.profiling_period = period;
      break;
    }
    default:
      break;
  }
  return true;
}

void reset_for_tests() {
  g.sysctrlQueue = 0;
  g.rootQueue = 0;
  g.profiling_period = 1000;
  set_logging_level(0);
}

}  // namespace startup

// Start-up runs in a fixed order, since later steps use what earlier ones stored. Most failures
// are logged and end with 0, the same value as a normal exit; only a failed stack-size query gives
// -1.
int root_main() {
  // 1. Entry, process number, POSIX layer, own id.
  g.user_entry_addr = k::tls_get(ndk::IDX_THREAD_ENTRY);
  if (g.user_entry_addr == 0) {
    // The program's main thread would call address 0.
    log_print(0, "No program entry: nothing to start");
    return 0;
  }
  auto* record = reinterpret_cast<const k::ProcessRecord*>(
      static_cast<uintptr_t>(k::tls_get(ndk::IDX_THREAD_PROCESS_RECORD)));
  // The low four bits give a process number from 0 to 15, or 0 without a record.
  g.process_id = record ? (record->word1 & 0xF) : 0;
  k::posix_init();
  // The process number goes above the low byte: process 2 gives 0xC0 | 0x200 = 0x2C0. The same
  // value later serves as the id of the root queue.
  g.own_id = (0xC0 | (g.process_id << 8)) & 0xFFFF;
  // Must precede initDrivers, which reads this slot to configure the timer.
  k::tls_set(ndk::IDX_THREAD_SELF_ID, g.own_id);

  // 2. Drivers.
  if (!initDrivers()) {
    log_print(0, "Failed to initialize drivers");
    return 0;
  }

  // 3. Version.
  int max = 0, min = 0;
  get_system_version(&max, &min);
  // Only the maximum version has to match exactly; the minimum is just logged.
  if (max != ndk::NDK_MAX_VERSION) {
    log_print(0, "NDK version mismatch");
    log_printf(0, "Root   -> Max:%d  Min:%d", ndk::NDK_MAX_VERSION, ndk::NDK_MIN_VERSION);
    log_printf(0, "System -> Max:%d  Min:%d", max, min);
    log_print(0, "Exiting process...");
    return 0;
  }

  // 4. Semaphores, file system.
  if (!init_semaphores()) {
    log_print(0, "Failed to initialize semaphores");
    return 0;
  }
  if (!init_file_system()) {
    log_print(0, "Failed to initialize drivers");
    return 0;
  }

  // 5. Descriptors 0-2 on "/dev/null".
  int fd0 = open("/dev/null", ndk::NDK_O_RDWR);
  int fd1 = open("/dev/null", ndk::NDK_O_RDWR);
  int fd2 = open("/dev/null", ndk::NDK_O_RDWR);
  // The numbers are logged but not checked. Opening all three before the program starts means its
  // own files do not take these descriptors.
  log_printf(2, "Null file descriptors: %d, %d, %d", fd0, fd1, fd2);

  // 6. Local heap.
  if (!user_heap_create()) {
    log_print(0, "Failed to allocate local heap");
    return 0;
  }

  // 7. Service table.
  log_print(2, "Thread 1: Initializing thunks");
  init_all_thunks();

  // 8. Root queue.
  k::QueueHandle q = 0;
  if (k::queue_open(g.own_id, ndk::QUEUE_FLAGS_OWN, ndk::QUEUE_SIZE_ROOT, &q) != 0) {
    // Serving a queue that does not exist would spin for ever.
    log_print(0, "Thread 1: rootQueue failed to open");
    return 0;
  }
  // Stored before the profiling thread starts, which skips its request while this is 0.
  g.rootQueue = q;
  log_print(0, "Thread 1: rootQueue opened ");
  // With this slot set, get_mesg and peek_mesg on this thread use the root queue.
  k::tls_set(ndk::IDX_THREAD_INPUT_MSGQ, q);

  // 9. System control queue.
  k::QueueHandle sq = 0;
  if (k::queue_open(ndk::QUEUE_ID_SYSCTRL, ndk::QUEUE_FLAGS_SYSCTRL, ndk::QUEUE_SIZE_SYSCTRL, &sq) != 0) {
    log_print(0, "Thread 1: sysctrlQueue failed to open");
    return 0;
  }
  g.sysctrlQueue = sq;
  log_print(0, "Thread 1: sysctrlQueue opened ");

  // 10. Open-queue request for the root queue.
  send_open_queue_request(g.own_id);

  // 11. Arguments, environment, stack size.
  setup_args();
  setup_envs();
  uint32_t stack = 0;
  if (get_stack_size(&stack) != 0) return -1;
  g.main_stack_size = stack;

  // 12. Profiling thread, 20 ms, the program's main thread.
  startUserThread2(0x10000);
  // The profiling thread's result is not tested, so start-up continues without profiling if it
  // could not be created. The pause lets that thread run before the program does.
  ndk_sleep_ms(20);
  if (int rc = startUserThread(stack); rc != 0) {
    // Serving the root queue with no program would run for nothing.
    log_printf(0, "Failed to start the program's main thread: %d", rc);
    return 0;
  }

  // 13. Root loop.
  log_print(0, "Starting Root loop");
  set_utcb();
  // Set before the first message is handled, so the first profiling report already carries the
  // root task's id. Requests posted earlier simply wait in the queue.
  g.root_task_utcb = k::thread_l4_id();

  for (;;) {
    ndk::message_t m;
    int n = k::queue_read(q, &m, sizeof m, k::kWaitForever);
    if (n == k::kQueueDeleted) {
      log_print(0, "Thread 1: rootQueue deleted: leaving the root loop");
      return 0;
    }
    // A failed or short read leaves no complete message to act on, so it is logged and skipped;
    // only a deleted queue or an exit event ends the loop.
    if (n != static_cast<int>(sizeof m)) {
      log_print(0, "Thread 1: rootQueue: Message NOT received");
      continue;
    }
    if (!startup::handle_root_message(m)) return 0;
  }
}

}  // namespace root
