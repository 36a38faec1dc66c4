// The simulated handset kernel and platform library.
// Test equipment: the root task, the simulated drivers and system side run on
// it.
//
// Everything the root task needs of the microkernel: per-thread slots,
// threads with L4-like ids and control blocks, message queues of 28-byte
// records, events, recursive mutexes, global synchronisation objects,
// heaps with virtual-memory control, and the driver registry with its call
// convention. It runs inside one Linux process; every call is thread-safe.
//
// Results: functions returning `int` give 0 on success or one of the
// handset's error numbers (ndk/errno.h), unless a comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sim::kernel {

// ---------------------------------------------------------------------------
// Thread-local slots.
// Every thread has a block of slots, created on first use (so threads the
// root task did not start, such as a test's own thread, have one too).
// Slot indexes are those of ndk/tls.h; all slots start at 0.
constexpr unsigned kTlsSlotCount = 64;

uint32_t tls_get(unsigned index);                  // 0 for an index out of range
int tls_set(unsigned index, uint32_t value);       // 0, or EINVAL (34) out of range
uint32_t* tls_addr(unsigned index);                // address of the caller's slot, null out of range
void* tls_libspace();                              // 32 bytes into the caller's platform block (96 bytes of room)

// The handset's error number of the calling thread (slot 21). Drivers call
// set_last_error() wherever the caller reads its last error after a call.
void set_last_error(int code);
int last_error();

// ---------------------------------------------------------------------------
// The process record whose address the system side leaves in slot 1 of the
// root thread; the low 4 bits of `word1` are the process number.
struct ProcessRecord {
  uint32_t word0;
  uint32_t word1;
  uint32_t reserved[2];
};
static_assert(sizeof(ProcessRecord) == 16);

// Initialises the platform library's POSIX layer (nothing to do here; kept
// so that start-up reads as on the handset).
void posix_init();

// ---------------------------------------------------------------------------
// Threads.
// A platform thread handle is a non-zero 32-bit value. Each thread also has
// an L4 id (distinct from the root task's pthread_t) and a control block of
// kControlBlockWords words: word 0 is the L4 id, word 60 the thread's tick
// count (CPU milliseconds, refreshed by refresh_control_block_ticks()).
// A thread's record (and its place among the live threads) ends with the
// thread, whether this kernel started it or not; its control block stays
// readable memory and is reused by a later thread.
using ThreadHandle = uint32_t;
using ThreadEntry = void (*)(void* arg);
constexpr unsigned kControlBlockWords = 64;
constexpr unsigned kControlBlockTicksWord = 60;
// Stacks are rounded up to this: the handset's 64 KB is too little for the
// Linux libraries (and the sanitizers) that run on these threads here.
constexpr uint32_t kMinStackSize = 256 * 1024;

struct ThreadAttr {
  uint32_t cookie;       // set by thread_attr_init
  uint32_t identity;     // the root task's thread id (pthread_t) of the new thread
  uint32_t stack_size;
  uint32_t quantum;
  uint32_t priority;
};

int thread_attr_init(ThreadAttr* attr);
int thread_attr_set_identity(ThreadAttr* attr, uint32_t identity);
int thread_attr_set_stack_size(ThreadAttr* attr, uint32_t bytes);
int thread_attr_set_sched(ThreadAttr* attr, uint32_t quantum, uint32_t priority);
int thread_attr_release(ThreadAttr* attr);

// Starts a thread running entry(arg); *handle receives its handle (written
// before the new thread runs). 0, EINVAL (34) for a bad attribute, EAGAIN
// (15) when no thread can be made.
int thread_create(ThreadHandle* handle, const ThreadAttr* attr, ThreadEntry entry, void* arg);

ThreadHandle thread_self();          // handle of the caller (made on first use)
uint32_t thread_l4_id();             // L4 id of the caller
uint32_t* thread_control_block();    // control block of the caller; memory stays valid for the process
uint32_t thread_identity();          // identity given in the attribute, 0 for other threads
void refresh_control_block_ticks();  // updates word 60 of every live thread's block (never an ended thread's)

[[noreturn]] void thread_exit(uint32_t value);  // ends the calling thread
int thread_kill(ThreadHandle thread);           // recorded only (no asynchronous kill here); 0 or ESRCH (78)
int thread_suspend(ThreadHandle thread);        // recorded only; 0 or ESRCH
int thread_resume(ThreadHandle thread);         // recorded only; 0 or ESRCH

// Ends the whole process with `status`. When a hook is installed (tests),
// the hook is called instead and, when it returns, only the calling thread
// ends (the main thread of the Linux process keeps running).
[[noreturn]] void process_exit(int status);
using ProcessExitHook = void (*)(int status);
ProcessExitHook set_process_exit_hook(ProcessExitHook hook);  // returns the previous hook

// Work that must happen when the process ends (saving the display, say):
// each action runs once, from process_exit() (without a hook) or from a
// normal exit(), whichever comes first.
void at_process_end(void (*action)());
void run_process_end_actions();

// ---------------------------------------------------------------------------
// Events (auto-reset is not used: an event stays set until reset).
// An event lives in a 24-byte record that the caller owns, as on the
// handset; the kernel keeps its own object behind the record's first word.
struct EventRecord {
  uint32_t words[6];
};
static_assert(sizeof(EventRecord) == 24);
constexpr int32_t kWaitForever = -1;

int event_create(EventRecord* event, uint32_t identifier);
int event_destroy(EventRecord* event);
int event_reset(EventRecord* event);
int event_trigger(EventRecord* event);
// Waits until the event is set: 0, or ETIMEDOUT (81) after timeout_ms
// (kWaitForever waits without limit).
int event_wait(EventRecord* event, int32_t timeout_ms);

// ---------------------------------------------------------------------------
// Recursive mutexes, by a 32-bit handle (always a multiple of 4, never 0).
using MutexHandle = uint32_t;
int mutex_create(MutexHandle* mutex);
int mutex_destroy(MutexHandle mutex);
int mutex_lock(MutexHandle mutex);
int mutex_trylock(MutexHandle mutex);  // 0, or EBUSY (18) when another thread holds it
int mutex_unlock(MutexHandle mutex);   // 0, or EPERM (71) when the caller does not hold it
ThreadHandle mutex_owner(MutexHandle mutex);  // 0 when free

// Global synchronisation objects: a recursive mutex found by identifier;
// every open of one identifier gives the same mutex (kSyncGlobal is
// accepted and implied: there is one process here).
constexpr uint32_t kSyncGlobal = 0x8000;
int sync_open(uint32_t identifier, uint32_t flags, MutexHandle* mutex);

// ---------------------------------------------------------------------------
// Message queues of 28-byte records, by 16-bit identifier.
// Capacity: floor(bytes / 28) records.
using QueueHandle = uint32_t;  // never 0
constexpr uint32_t kQueueRead = 0x001;
constexpr uint32_t kQueueCreate = 0x010;
constexpr uint32_t kQueueWrite = 0x100;
constexpr uint32_t kQueueGlobal = 0x8000;
constexpr uint32_t kMessageBytes = 28;

// Opens the queue `id`: with kQueueCreate it is made when missing (an
// existing queue is opened as it is); without, ESRCH (78) when missing.
// EINVAL when bytes hold no record.
int queue_open(uint32_t id, uint32_t flags, uint32_t bytes, QueueHandle* queue);
QueueHandle queue_find(uint32_t id);  // a handle with read and write rights; 0 when there is none
int queue_delete(QueueHandle queue);  // wakes every waiter; later calls report kQueueDeleted
uint32_t queue_capacity(QueueHandle queue);
uint32_t queue_count(QueueHandle queue);

// Results of the queue transfer calls (besides a byte count >= 0).
constexpr int kQueueFailed = -1;   // bad handle, wrong length or no access right
constexpr int kQueueDeleted = -2;  // the queue was deleted

// Writes one record (length must be 28). wait: block while the queue is
// full; otherwise a full queue gives 0 (nothing written). Result: 28, 0,
// kQueueFailed or kQueueDeleted.
int queue_write(QueueHandle queue, const void* data, uint32_t length, bool wait);
// Reads one record into data (length at least 28), waiting up to
// timeout_ms (kWaitForever: no limit). Result: 28, 0 on time-out,
// kQueueFailed or kQueueDeleted.
int queue_read(QueueHandle queue, void* data, uint32_t length, int32_t timeout_ms);
// Without taking or waiting: 1 when a record is waiting, 0 when none,
// kQueueFailed or kQueueDeleted.
int queue_peek(QueueHandle queue);

// ---------------------------------------------------------------------------
// Heaps and virtual memory.
// The default heap is the process allocator. A created heap is one reserved
// address range (PROT_NONE) of `limit` bytes whose first `initial_commit`
// bytes are committed read-write; heap_alloc serves blocks from it,
// committing pages as it grows.
void* default_alloc(size_t bytes);
void* default_realloc(void* block, size_t bytes);
void default_free(void* block);

using HeapHandle = uint32_t;  // never 0
int heap_create(uint32_t initial_commit, uint32_t limit, HeapHandle* heap);  // ENOMEM (55) when not possible
int heap_destroy(HeapHandle heap);
uint32_t heap_base(HeapHandle heap);
uint32_t heap_limit(HeapHandle heap);
void* heap_alloc(HeapHandle heap, uint32_t bytes);  // 8-byte aligned; null when the limit is reached
void heap_free(HeapHandle heap, void* block);       // null is ignored
uint32_t heap_block_size(HeapHandle heap, const void* block);

// Memory-control flags (the handset's values).
constexpr uint32_t kVmNoAccess = 0x000;
constexpr uint32_t kVmDecommit = 0x010;
constexpr uint32_t kVmCommitReadOnly = 0x100;
constexpr uint32_t kVmCommitReadWrite = 0x200;
constexpr uint32_t kVmCommitCode = 0x400;
constexpr uint32_t kVmCommitFullAccess = 0x700;
constexpr uint32_t kVmHeapUse = 0x10000;
// Changes the protection or commitment of whole pages [start, start+length)
// (mprotect/madvise). 0, EINVAL for unaligned ranges, ENOMEM on failure.
int vm_ctrl(uint32_t start, uint32_t length, uint32_t flags);
// Reserves an address range with no access (mmap PROT_NONE, MAP_NORESERVE).
void* vm_reserve(uint32_t length);
int vm_release(void* start, uint32_t length);

// ---------------------------------------------------------------------------
// Drivers.
// A driver is registered by path. Opening gives a process-wide handle (a
// small positive number) or -1. A call names an operation (0-8 common, a
// driver's own from 9) and carries, by operation, up to three input words,
// up to three output words (by address) and up to two buffers by address
// and length, each optionally with the address of a word receiving the
// length filled. Buffers given as input may be filled by the driver.
struct CallBuffer {
  void* data = nullptr;
  uint32_t length = 0;
  uint32_t* filled = nullptr;  // optional: receives the bytes filled
};

struct CallArgs {
  uint32_t in[3] = {0, 0, 0};
  uint32_t* out[3] = {nullptr, nullptr, nullptr};
  CallBuffer buf[2];
};

class Driver {
 public:
  virtual ~Driver() = default;
  // Opens one handle on this driver. `state` receives the handle's own
  // data (passed to call() and close()). 0, or -1 (set_last_error first).
  virtual int open(const char* path, uint32_t flags, uint32_t mode, void** state);
  // Runs an operation. 0 when the driver ran it, -1 when the call failed.
  virtual int call(void* state, uint32_t op, CallArgs& args) = 0;
  virtual void close(void* state);
};

// Registers `driver` under `path`, replacing any driver of that path
// (handles already open keep the driver they were opened on).
void register_driver(const std::string& path, std::shared_ptr<Driver> driver);
void unregister_driver(const std::string& path);
bool driver_registered(const std::string& path);

int driver_open(const char* path, uint32_t flags, uint32_t mode);  // handle or -1 (ENOENT 51 for no driver)
int driver_call(int handle, uint32_t op, CallArgs& args);           // 0 or -1 (EBADF 17 for a bad handle)
int driver_close(int handle);                                       // 0 or -1
// Convenience forms of driver_call.
int driver_call_words(int handle, uint32_t op, uint32_t in0 = 0, uint32_t in1 = 0, uint32_t in2 = 0,
                      uint32_t* out0 = nullptr);
int driver_call_buffer(int handle, uint32_t op, uint32_t in0, void* data, uint32_t length,
                       uint32_t* filled = nullptr);

// ---------------------------------------------------------------------------
// The run folder: everything the simulation keeps on disk. NDK_SIM_ROOT when
// set (created if missing), else a fresh folder "ndk-sim-<pid>-XXXXXX" in the
// temporary directory (TMPDIR, else /tmp), made at the first call and removed
// with its contents when the process that made it returns from main, calls
// exit() or process_exit(). Same value for the whole process.
//
// A process that ends without that (SIGKILL, or a forked child's bare
// _exit()) leaves its folder behind: such stale folders are swept when the
// next fresh folder is made, and when a process that forked children ends.
const std::string& run_folder();

// Names of a run (its temporary run folder, the IPC names of the simulated
// drivers) follow one rule: "ndk", then letters or '-', then the number of
// the process that owns the run, then '.' or '-' ("ndk1234.", "ndkdemo1234.",
// "ndk-sim-1234-Xq3z9a"). run_name_owner() gives that number, or 0 when the
// name does not follow the rule; a name is stale when its owner is gone, and
// any run may then remove what it names.
long run_name_owner(const char* name);
bool run_name_is_stale(const char* name);

}  // namespace sim::kernel
