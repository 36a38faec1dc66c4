// The host's runtime library over the root task's service table.
// It serves all of the host's own code: the player, the platform layer, the
// bridges, the multiplexer and the libraries' host ports.
//
// Every operating-system service of the host comes from the table that the
// root task hands to the process entry. The stubs below carry the table's
// member names, inside namespace ndk::rt (never as global POSIX symbols, which
// would replace glibc's for every library in the process): each one loads
// the bound table, takes the slot of the same name and calls it with its
// arguments unchanged. The stubs are generated from the one list of slots,
// root/thunks/ndk_thunk_defs.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "ndk_thunk.h"

namespace ndk::rt {

// The table the entry stored (null before). Tests bind a table of their own.
const ndk::_u2r_thunk_table* service_table();
void bind_service_table(const ndk::_u2r_thunk_table* table);

namespace detail {
// Written once by the entry; kept in initialised storage.
extern const ndk::_u2r_thunk_table* g_table;

template <unsigned Slot, typename F>
struct Forward;  // a variadic slot needs a hand-written forwarder
template <unsigned Slot, typename R, typename... A>
struct Forward<Slot, R (*)(A...)> {
  using F = R (*)(A...);
  static R call(A... args) {
    F f = reinterpret_cast<const F*>(g_table)[Slot];
    return f(args...);
  }
  static constexpr F value = &call;
};

ndk::sem_t* sem_open_forward(const char* name, int oflag, ...);
template <>
struct Forward<90, ndk::sem_open_func> {
  static constexpr ndk::sem_open_func value = &sem_open_forward;
};
}  // namespace detail

// One stub per slot: ndk::rt::getticks(), ndk::rt::open2(...), ...
#define NDK_RT_STUB(slot, result, member, params, impl) \
  inline constexpr ndk::member##_func member = detail::Forward<slot, ndk::member##_func>::value;
NDK_THUNK_DEFS(NDK_RT_STUB)
#undef NDK_RT_STUB

// shmat fails with the all-ones address; callers treat a null result as a
// failure too.
inline bool shmat_failed(const void* address) {
  return address == nullptr || address == reinterpret_cast<const void*>(~uintptr_t(0));
}

// The one library function over the stubs: hands its variable arguments,
// unread, to open2, which takes the mode as their first word.
int open(const char* path, int flags, ...);

// Small conveniences over the stubs, for the host's own code.
// Whether `path` exists and is a FIFO.
bool is_fifo(const char* path);
// Sets O_NONBLOCK on an open descriptor: 0, or -1 with errno set.
int set_nonblocking(int fd);
// Removes the shared-memory segment `id` (shmctl IPC_RMID): 0 or -1.
int shm_remove(int id);

// ---- the host allocator ----------------------------------------------------

// Where the host's memory comes from: the malloc family below, the host's
// operator new and delete (linked into the host's shared object only, see
// nativedk_runtime_operators) and the runtime's stream buffers all use it.
// The host's program installs its memory front end (with its out-of-memory
// retry) through Program::allocator before anything allocates; without one
// (the components' own tests) the functions are glibc's. A block goes back
// to the allocator that handed it out: install before the first allocation.
struct HostAllocator {
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* block, size_t size);
  void* (*allocate_zeroed)(size_t count, size_t size);
  void* (*allocate_aligned)(size_t alignment, size_t size);
  void (*release)(void* block);
};
void set_host_allocator(const HostAllocator& allocator);
// True once a host allocator is installed.
bool host_allocator_installed();

// The host's malloc family (null on failure; never glibc's once a host
// allocator is installed).
void* malloc(size_t size);
void* realloc(void* block, size_t size);
void* calloc(size_t count, size_t size);
void* memalign(size_t alignment, size_t size);
void free(void* block);

// A standard-library allocator over a pair of allocation functions, by
// default the malloc family above. Host types that would otherwise allocate
// inside libstdc++ (whose explicitly instantiated std::string, streams and
// locales use glibc's operator new) use it: ndk::rt::String is a
// std::string whose code and memory are the host's. Blocks are aligned as
// the host's heap aligns them (8 bytes).
template <typename T, void* (*Take)(size_t) = &malloc, void (*Give)(void*) = &free>
struct Allocator {
  static_assert(alignof(T) <= 8, "the host's heap aligns blocks to 8 bytes");
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = Allocator<U, Take, Give>;
  };
  Allocator() = default;
  template <typename U>
  Allocator(const Allocator<U, Take, Give>&) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = Take(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { Give(p); }
  template <typename U>
  bool operator==(const Allocator<U, Take, Give>&) const {
    return true;
  }
};
using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

// ---- process entry and start-up --------------------------------------------

// A step of the program's explicit start-up list, run in order after the
// environment and the standard streams are ready (in place of C++ static
// constructors, which would run before the table is bound).
using StartupStep = void (*)();

struct Program {
  int (*main)(int argc, char** argv) = nullptr;
  const StartupStep* startup = nullptr;
  size_t startup_count = 0;
  // Installed right after the table is bound (none: glibc's).
  HostAllocator allocator{};
};

constexpr int kProgramVersionMax = 1;
constexpr int kProgramVersionMin = 1;

// The program's entry: stores the table, checks the root version, runs the
// start-up and main, then exits with main's result. Never returns.
[[noreturn]] void ndk_process_entry(const void* table, const Program& program);

// Environment and argument tables (32 entries each, a null entry after the
// last one).
constexpr unsigned kTableEntries = 32;
void _getenv_init();
const char* getenv(const char* name);
struct ArgvResult {
  int argc;
  char** argv;
  int reserved0;
  int reserved1;
};
ArgvResult __ARM_get_argv();

[[noreturn]] void _sys_exit(int code);
[[noreturn]] void __rt_raise(int signal, int detail);
// Ends the process with status 255 (a raised SIGABRT).
[[noreturn]] void abort();
// Ends the process with `status` (the root service; never returns).
[[noreturn]] void exit_process(int status);

// The runtime's per-thread data area (the root's).
void* __user_perthread_libspace();

// ---- errno, log, atomics ---------------------------------------------------

// Address of the calling thread's error number: its thread-local slot 21,
// the root's last error.
int* errno_location();
inline int get_errno() { return *errno_location(); }
inline void set_errno(int value) { *errno_location() = value; }

// The host's logger: level, format and arguments go unchanged to the root
// service log_vprintf.
void ndk_log_printf(unsigned level, const char* format, ...) __attribute__((format(printf, 2, 3)));

int32_t* atomic_increment(int32_t* counter);
int32_t* atomic_decrement(int32_t* counter);
int32_t atomic_increment_fetch(int32_t* counter);
int32_t atomic_decrement_fetch(int32_t* counter);

// Clears the runtime's process-wide state (tables, streams): the start-up's
// clearing of zero-initialised storage, also used by tests.
void reset_runtime_state();

}  // namespace ndk::rt
