// Process entry, start-up and exit path, environment and argument tables,
// errno, the logger and the atomic counters.
#include <cstdlib>
#include <cstring>

#include "nativedk/runtime.h"
#include "nativedk/stdio.h"
#include "ndk/tls.h"

namespace ndk::rt {

namespace detail {
const ndk::_u2r_thunk_table* g_table __attribute__((section(".data"))) = nullptr;

ndk::sem_t* sem_open_forward(const char* name, int oflag, ...) {
  // The root's sem_open reads a mode and an initial value after the flags
  // when they ask it to create; pass both words along as they came.
  va_list args;
  va_start(args, oflag);
  unsigned mode = va_arg(args, unsigned);
  unsigned value = va_arg(args, unsigned);
  va_end(args);
  return g_table->sem_open(name, oflag, mode, value);
}
}  // namespace detail

const ndk::_u2r_thunk_table* service_table() { return detail::g_table; }
void bind_service_table(const ndk::_u2r_thunk_table* table) { detail::g_table = table; }

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open2(path, flags, args);
  va_end(args);
  return fd;
}

namespace {

const char* g_env_table[kTableEntries];
char* g_argv_table[kTableEntries];

// Fills `table` from a block of NUL-terminated strings ended by an empty
// one. At most 31 entries are filled, so a null entry always ends the
// table; a longer block is cut (and logged).
template <typename T>
int fill_table(T* table, const char* block, const char* what) {
  for (unsigned i = 0; i < kTableEntries; ++i) table[i] = nullptr;
  if (!block) return 0;
  unsigned n = 0;
  while (*block) {
    if (n == kTableEntries - 1) {
      ndk_log_printf(0, "%s: more than %u strings, the rest is ignored", what, kTableEntries - 1);
      break;
    }
    table[n++] = const_cast<T>(block);
    block += std::strlen(block) + 1;
  }
  return int(n);
}

// glibc's, until the program installs its own.
void* glibc_memalign(size_t alignment, size_t size) {
  void* p = nullptr;
  return ::posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0
             ? p
             : nullptr;
}
constexpr HostAllocator kGlibc{&std::malloc, &std::realloc, &std::calloc, &glibc_memalign,
                               &std::free};
HostAllocator g_allocator = kGlibc;
bool g_installed = false;

}  // namespace

void _getenv_init() {
  const char* block = reinterpret_cast<const char*>(thread_get_env());
  ndk_log_printf(0, "_getenv_init");
  fill_table(g_env_table, block, "_getenv_init");
}

const char* getenv(const char* name) {
  size_t n = std::strlen(name);
  ndk_log_printf(0, "getenv %s", name);
  for (unsigned i = 0; i < kTableEntries && g_env_table[i]; ++i) {
    const char* entry = g_env_table[i];
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return entry + n + 1;
  }
  return nullptr;
}

ArgvResult __ARM_get_argv() {
  const char* block = reinterpret_cast<const char*>(thread_get_args());
  ndk_log_printf(0, "__ARM_get_argv %d", int(reinterpret_cast<uintptr_t>(block)));
  int count = fill_table(g_argv_table, block, "__ARM_get_argv");
  return ArgvResult{count, g_argv_table, 0, 0};
}

void exit_process(int status) {
  _exit(status);
  __builtin_trap();  // the service does not return
}

void _sys_exit(int code) {
  ndk_log_printf(0, "_sys_exit");
  exit_process(code);
}

void __rt_raise(int signal, int detail) {
  // The values go along with the line, which has no place for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  ndk_log_printf(0, "__rt_raise not supported", signal, detail);
#pragma GCC diagnostic pop
  exit_process(255);
}

void abort() { __rt_raise(6, 0); }

void* __user_perthread_libspace() { return user_perthread_libspace(); }

void reset_runtime_state() {
  for (unsigned i = 0; i < kTableEntries; ++i) {
    g_env_table[i] = nullptr;
    g_argv_table[i] = nullptr;
  }
  detail::reset_streams();
}

void ndk_process_entry(const void* table, const Program& program) {
  detail::g_table = static_cast<const ndk::_u2r_thunk_table*>(table);
  if (program.allocator.allocate) set_host_allocator(program.allocator);
  _getenv_init();
  int maximum = 0, minimum = 0;
  get_root_version(&maximum, &minimum);
  if (maximum != kProgramVersionMax) {
    ndk_log_printf(0, "NDK version mismatch");
    ndk_log_printf(0, "Root -> Max:%d  Min:%d", maximum, minimum);
    ndk_log_printf(0, "User -> Max:%d  Min:%d", kProgramVersionMax, kProgramVersionMin);
    ndk_log_printf(0, "Exiting process...");
    exit_process(-1);
  }

  // Start-up: cleared state, the runtime's per-thread area, environment,
  // standard streams and arguments, then the program's start-up list.
  reset_runtime_state();
  (void)__user_perthread_libspace();
  _getenv_init();
  _initio();
  ArgvResult args = __ARM_get_argv();
  for (size_t i = 0; i < program.startup_count; ++i) program.startup[i]();
  int result = program.main ? program.main(args.argc, args.argv) : -1;
  _terminateio();
  _sys_exit(result);
}

int* errno_location() {
  return reinterpret_cast<int*>(
      static_cast<uintptr_t>(USYSLIB_TlsGetAddr(ndk::IDX_THREAD_LAST_ERROR)));
}

void ndk_log_printf(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_vprintf(level, format, args);
  va_end(args);
}

int32_t* atomic_increment(int32_t* counter) {
  __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
  return counter;
}
int32_t* atomic_decrement(int32_t* counter) {
  __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
  return counter;
}
int32_t atomic_increment_fetch(int32_t* counter) {
  return __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
}
int32_t atomic_decrement_fetch(int32_t* counter) {
  return __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
}

void set_host_allocator(const HostAllocator& allocator) {
  g_allocator = allocator;
  g_installed = true;
}
bool host_allocator_installed() { return g_installed; }

void* malloc(size_t size) { return g_allocator.allocate(size); }
void* realloc(void* block, size_t size) { return g_allocator.reallocate(block, size); }
void* calloc(size_t count, size_t size) { return g_allocator.allocate_zeroed(count, size); }
void* memalign(size_t alignment, size_t size) {
  return g_allocator.allocate_aligned(alignment, size);
}
void free(void* block) { g_allocator.release(block); }

}  // namespace ndk::rt
