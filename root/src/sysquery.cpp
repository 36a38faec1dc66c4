// Arguments, environment, version, system name, interrupts and atomics.
#include "root/sysquery.h"

#include <atomic>
#include <cstring>

#include "ndk/devices.h"
#include "ndk/tls.h"
#include "root/log.h"
#include "sim/kernel.h"

namespace root {
namespace {

namespace k = sim::kernel;

// Each pointer owns one block of MAX_ARGV_SIZE bytes made by setup_block. It is null before its
// first setup and after a failed allocation.
char* g_argv = nullptr;
char* g_env = nullptr;

// The request goes out on the calling thread's own user-control handle, so that thread's slot must
// be filled before any function here that queries.
int user_query(uint32_t sub_code, void* buffer, uint32_t length) {
  return k::driver_call_buffer(static_cast<int>(k::tls_get(ndk::IDX_THREAD_USERCTRL_FD)), ndk::USRCTRL_QUERY,
                               sub_code, buffer, length);
}

char* setup_block(uint32_t sub_code) {
  auto* block = static_cast<char*>(k::default_alloc(ndk::MAX_ARGV_SIZE));
  if (!block) return nullptr;
  // The query's result is not checked below, so a failed query that writes nothing leaves zeroes,
  // which read as an empty list.
  std::memset(block, 0, ndk::MAX_ARGV_SIZE);
  user_query(sub_code, block, ndk::MAX_ARGV_SIZE);
  block[ndk::MAX_ARGV_SIZE - 1] = block[ndk::MAX_ARGV_SIZE - 2] = '\0';  // always ends with an empty string
  return block;
}

// Adds `delta` as one indivisible read-modify-write, then reads again.
int atomic_add(ndk::atomic_t* a, int delta) {
  auto* word = const_cast<int*>(&a->counter);
  __atomic_fetch_add(word, delta, __ATOMIC_SEQ_CST);
  // The second read can include another thread's change: two threads adding 1 to a counter at 0
  // may both return 2.
  return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}

}  // namespace

void setup_args() {
  // The new block is stored before the old one is freed, so g_argv never points at freed memory.
  // Pointers handed out earlier by thread_get_args do go stale.
  char* old = g_argv;
  g_argv = setup_block(ndk::QUERY_ARGS);
  k::default_free(old);
}

void setup_envs() {
  char* old = g_env;
  g_env = setup_block(ndk::QUERY_ENV);
  k::default_free(old);
}

// The result is the address of the character block itself, cast; the block holds text, not a table
// of pointers.
char** thread_get_args() { return reinterpret_cast<char**>(g_argv); }
char** thread_get_env() { return reinterpret_cast<char**>(g_env); }

void get_root_version(int* max, int* min) {
  if (max) *max = ndk::NDK_MAX_VERSION;
  if (min) *min = ndk::NDK_MIN_VERSION;
}

int uname(ndk::utsname* record) {
  log_print(0, "uname: Entry");
  int rc = user_query(ndk::QUERY_UNAME, record, record ? sizeof *record : 0);
  log_printf(0, "uname: Exit: %d", rc);
  return 0;
}

void enable_interrupts() {
  if (user_query(ndk::QUERY_INTERRUPTS_ON, nullptr, 0) != 0) log_print(0, "Failed to enable interrupts !");
}

void disable_interrupts() {
  if (user_query(ndk::QUERY_INTERRUPTS_OFF, nullptr, 0) != 0) log_print(0, "Failed to disable interrupts!");
}

int atomic_incr(ndk::atomic_t* a) { return atomic_add(a, 1); }
int atomic_decr(ndk::atomic_t* a) { return atomic_add(a, -1); }

}  // namespace root
