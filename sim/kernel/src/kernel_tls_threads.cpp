// Thread-local slots, threads and process exit of the simulated kernel.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "ndk/errno.h"
#include "ndk/tls.h"
#include "sim/kernel.h"
#include "kernel_internal.h"

namespace sim::kernel {
namespace {

// The platform block of a thread: a header, the runtime library's per-thread
// space (32 bytes into the block) and the slots.
struct PlatformBlock {
  uint32_t header[8];
  uint8_t libspace[96];
  uint32_t slots[kTlsSlotCount];
};
static_assert(offsetof(PlatformBlock, libspace) == 32);

thread_local PlatformBlock t_block{};

struct ThreadInfo {
  ThreadHandle handle = 0;
  uint32_t l4_id = 0;
  uint32_t identity = 0;
  uint32_t* control_block = nullptr;
  pthread_t native{};
  bool running = false;  // `native` is valid: the thread is in the registry and has not ended
  bool suspended = false;
  ThreadEntry entry = nullptr;
  void* arg = nullptr;
};

// Everything below is guarded by g_threads_mutex. The registry holds only
// threads that have not ended, so nothing asks the system about a thread
// that is gone.
std::mutex g_threads_mutex;
std::map<ThreadHandle, ThreadInfo*>& threads() {
  static auto* m = new std::map<ThreadHandle, ThreadInfo*>;
  return *m;
}
// Control blocks of ended threads, for later threads to reuse. A block is
// never given back to the heap: a thread that read another thread's block
// pointer may still read it after that thread has ended.
std::vector<uint32_t*>& spare_blocks() {
  static auto* v = new std::vector<uint32_t*>;
  return *v;
}
std::atomic<uint32_t> g_next_handle{1};
std::atomic<uint32_t> g_next_l4{1};
thread_local ThreadInfo* t_self = nullptr;

ThreadInfo* new_info() {
  auto* info = new ThreadInfo;
  info->handle = g_next_handle++;
  // L4-like ids: a thread number above a version field, never 0.
  info->l4_id = (g_next_l4++ << 14) | 1;
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    if (!spare_blocks().empty()) {
      info->control_block = spare_blocks().back();
      spare_blocks().pop_back();
    }
  }
  if (!info->control_block) info->control_block = new uint32_t[kControlBlockWords];
  std::memset(info->control_block, 0, kControlBlockWords * sizeof(uint32_t));
  info->control_block[0] = info->l4_id;
  return info;
}

// Takes a thread out of the registry (idempotent).
void mark_dead(ThreadInfo* info) {
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  info->running = false;
  threads().erase(info->handle);
}

// Frees the record of a thread that has left the registry; its control
// block goes to the spares.
void free_info(ThreadInfo* info) {
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    spare_blocks().push_back(info->control_block);
  }
  delete info;
}

// What a thread still sees of itself once its record is gone (a destructor
// of thread storage that runs after the record's may still ask): the same
// handle and ids, a control block of its own, and no place in the registry.
// Plain thread storage, valid until the thread has gone.
thread_local ThreadInfo t_ended_self{};
thread_local uint32_t t_ended_block[kControlBlockWords];

// Ends the record of the calling thread when the thread ends, whether the
// kernel started it or not (a std::thread, a test's own thread, the main
// thread at exit): it leaves the registry and is freed.
struct ThreadRecordGuard {
  ThreadInfo* info = nullptr;
  ~ThreadRecordGuard() {
    if (!info) return;
    mark_dead(info);
    t_ended_self = *info;
    std::memcpy(t_ended_block, info->control_block, sizeof t_ended_block);
    t_ended_self.control_block = t_ended_block;
    t_self = &t_ended_self;
    free_info(info);
    info = nullptr;
  }
};
thread_local ThreadRecordGuard t_record;

ThreadInfo* self_info() {
  if (!t_self) {
    ThreadInfo* info = new_info();
    {
      std::lock_guard<std::mutex> lock(g_threads_mutex);
      info->native = pthread_self();
      info->running = true;
      threads()[info->handle] = info;
    }
    t_self = info;
    t_record.info = info;
  }
  return t_self;
}

void* trampoline(void* p) {
  auto* info = static_cast<ThreadInfo*>(p);
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    // From here on the tick refresh may ask about this thread.
    info->native = pthread_self();
    info->running = true;
  }
  t_self = info;
  t_record.info = info;
  info->entry(info->arg);
  mark_dead(info);
  return nullptr;  // t_record frees the record
}

constexpr uint32_t kAttrCookie = 0x54485241;  // "ARHT"

std::atomic<ProcessExitHook> g_exit_hook{nullptr};

}  // namespace

uint32_t tls_get(unsigned index) { return index < kTlsSlotCount ? t_block.slots[index] : 0; }

int tls_set(unsigned index, uint32_t value) {
  if (index >= kTlsSlotCount) return ndk::NDK_EINVAL;
  t_block.slots[index] = value;
  return 0;
}

uint32_t* tls_addr(unsigned index) { return index < kTlsSlotCount ? &t_block.slots[index] : nullptr; }

void* tls_libspace() { return t_block.libspace; }

void set_last_error(int code) { t_block.slots[ndk::IDX_THREAD_LAST_ERROR] = static_cast<uint32_t>(code); }

int last_error() { return static_cast<int>(t_block.slots[ndk::IDX_THREAD_LAST_ERROR]); }

void posix_init() {}

int thread_attr_init(ThreadAttr* attr) {
  if (!attr) return ndk::NDK_EINVAL;
  *attr = ThreadAttr{kAttrCookie, 0, kMinStackSize, 10, 100};
  return 0;
}

int thread_attr_set_identity(ThreadAttr* attr, uint32_t identity) {
  if (!attr || attr->cookie != kAttrCookie) return ndk::NDK_EINVAL;
  attr->identity = identity;
  return 0;
}

int thread_attr_set_stack_size(ThreadAttr* attr, uint32_t bytes) {
  if (!attr || attr->cookie != kAttrCookie) return ndk::NDK_EINVAL;
  attr->stack_size = bytes;
  return 0;
}

int thread_attr_set_sched(ThreadAttr* attr, uint32_t quantum, uint32_t priority) {
  if (!attr || attr->cookie != kAttrCookie) return ndk::NDK_EINVAL;
  attr->quantum = quantum;
  attr->priority = priority;
  return 0;
}

int thread_attr_release(ThreadAttr* attr) {
  if (!attr || attr->cookie != kAttrCookie) return ndk::NDK_EINVAL;
  attr->cookie = 0;
  return 0;
}

int thread_create(ThreadHandle* handle, const ThreadAttr* attr, ThreadEntry entry, void* arg) {
  if (!handle || !entry || (attr && attr->cookie != kAttrCookie)) return ndk::NDK_EINVAL;
  ThreadInfo* info = new_info();
  info->identity = attr ? attr->identity : 0;
  info->entry = entry;
  info->arg = arg;
  uint32_t stack = attr ? attr->stack_size : kMinStackSize;
  if (stack < kMinStackSize) stack = kMinStackSize;
  stack = (stack + 4095u) & ~4095u;

  pthread_attr_t pattr;
  pthread_attr_init(&pattr);
  pthread_attr_setstacksize(&pattr, stack);
  pthread_attr_setdetachstate(&pattr, PTHREAD_CREATE_DETACHED);
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    threads()[info->handle] = info;
  }
  *handle = info->handle;
  pthread_t native;
  int rc = pthread_create(&native, &pattr, trampoline, info);
  pthread_attr_destroy(&pattr);
  if (rc != 0) {
    mark_dead(info);
    free_info(info);
    *handle = 0;
    return ndk::NDK_EAGAIN;
  }
  return 0;
}

ThreadHandle thread_self() { return self_info()->handle; }
uint32_t thread_l4_id() { return self_info()->l4_id; }
uint32_t* thread_control_block() { return self_info()->control_block; }
uint32_t thread_identity() { return self_info()->identity; }

void refresh_control_block_ticks() {
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  for (auto& [handle, info] : threads()) {
    if (!info->running) continue;  // not started yet
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(info->native, &clock) == 0 && clock_gettime(clock, &ts) == 0)
      info->control_block[kControlBlockTicksWord] =
          static_cast<uint32_t>(ts.tv_sec * 1000u + ts.tv_nsec / 1000000);
  }
}

void thread_exit(uint32_t value) {
  mark_dead(self_info());
  pthread_exit(reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

namespace {
int with_thread(ThreadHandle thread, void (*f)(ThreadInfo*)) {
  std::lock_guard<std::mutex> lock(g_threads_mutex);
  auto it = threads().find(thread);
  if (it == threads().end()) return ndk::NDK_ESRCH;
  f(it->second);
  return 0;
}
}  // namespace

int thread_kill(ThreadHandle thread) {
  return with_thread(thread, [](ThreadInfo*) {});
}
int thread_suspend(ThreadHandle thread) {
  return with_thread(thread, [](ThreadInfo* i) { i->suspended = true; });
}
int thread_resume(ThreadHandle thread) {
  return with_thread(thread, [](ThreadInfo* i) { i->suspended = false; });
}

ProcessExitHook set_process_exit_hook(ProcessExitHook hook) { return g_exit_hook.exchange(hook); }

void process_exit(int status) {
  if (ProcessExitHook hook = g_exit_hook.load()) {
    hook(status);
    thread_exit(static_cast<uint32_t>(status));
  }
  run_process_end_actions();
  internal::clean_up_run_folders();
  ::_exit(status);
}

namespace {
std::mutex g_end_mutex;
std::vector<void (*)()>& end_actions() {
  static auto* actions = new std::vector<void (*)()>;  // lives until the process ends
  return *actions;
}
}  // namespace

void at_process_end(void (*action)()) {
  std::lock_guard<std::mutex> lock(g_end_mutex);
  static bool registered = (std::atexit(run_process_end_actions), true);
  (void)registered;
  end_actions().push_back(action);
}

void run_process_end_actions() {
  std::vector<void (*)()> actions;
  {
    std::lock_guard<std::mutex> lock(g_end_mutex);
    actions.swap(end_actions());
  }
  for (auto action : actions) action();
}

}  // namespace sim::kernel
