// Thread, key, mutex, condition-variable and once records shared with native
// programs. Their layouts are part of the calling interface: a native program
// allocates them in its own memory and passes them to the root task.
//
// Names that glibc's <pthread.h> defines as macros (the initialisers and the
// key limits) carry an NDK_ prefix here, so that both headers can be seen
// from one translation unit. The initialisers are macros, as the records
// hold volatile words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ndk/types.h"

namespace ndk {

// pthread_t (ndk/types.h): process << 8 | 3 << 6 | thread index. It also
// names the thread's input queue and is stored in its thread-local slot 16.
// A thread-specific key number, 0-31.
using pthread_key_t = uint32_t;

constexpr unsigned NDK_PTHREAD_KEYS_MAX = 32;
constexpr unsigned NDK_PTHREAD_DESTRUCTOR_ITERATIONS = 4;

// ---- thread attributes ------------------------------------------------------

constexpr uint32_t PTHREAD_ATTR_COOKIE = 0x52545441;  // "ATTR"
constexpr int PTHREAD_CREATE_JOINABLE = 0;
constexpr int PTHREAD_CREATE_DETACHED = 1;
constexpr uint32_t PTHREAD_DEFAULT_STACK_SIZE = 0x10000;
constexpr uint32_t PTHREAD_MIN_STACK_SIZE = 4096;

struct pthread_attr_t {
  uint32_t cookie;
  int detachstate;
  void* stackaddr;
  uint32_t stacksize;
};
static_assert(sizeof(pthread_attr_t) == 16);
static_assert(offsetof(pthread_attr_t, stacksize) == 12);

// ---- mutexes ----------------------------------------------------------------

// cookie 0: never initialised; PTHREAD_MUTEX_COOKIE: initialised statically
// or destroyed (the platform mutex is created at the next lock); any other
// value: the handle of the platform mutex behind the record.
constexpr uint32_t PTHREAD_MUTEX_COOKIE = 0x5854554D;  // "MUTX"

struct pthread_mutex_t {
  atomic_t lock;     // stays 0
  atomic_t waiters;  // stays 0
  pthread_t owner;   // platform identity of the holder, 0 when free
  int count;         // depth of the holding
  uint32_t cookie;
};
static_assert(sizeof(pthread_mutex_t) == 20);
static_assert(offsetof(pthread_mutex_t, owner) == 8);
static_assert(offsetof(pthread_mutex_t, count) == 12);
static_assert(offsetof(pthread_mutex_t, cookie) == 16);

// ndk::pthread_mutex_t m = NDK_PTHREAD_MUTEX_INITIALIZER;
// clang-format off
#define NDK_PTHREAD_MUTEX_INITIALIZER {{0}, {0}, 0, 0, ::ndk::PTHREAD_MUTEX_COOKIE}
// clang-format on

// Never read: every mutex is recursive.
struct pthread_mutexattr_t {
  uint32_t cookie;
  uint32_t type;
};
static_assert(sizeof(pthread_mutexattr_t) == 8);

// ---- condition variables ----------------------------------------------------

constexpr uint32_t PTHREAD_COND_COOKIE = 0x444E4F43;      // "COND"
constexpr uint32_t PTHREAD_CONDATTR_COOKIE = 0x54544143;  // "CATT"

struct pthread_cond_t {
  atomic_t count;    // signals and broadcasts sent
  atomic_t waiters;  // threads waiting
  uint32_t cookie;
};
static_assert(sizeof(pthread_cond_t) == 12);
static_assert(offsetof(pthread_cond_t, cookie) == 8);

// clang-format off
#define NDK_PTHREAD_COND_INITIALIZER {{0}, {0}, ::ndk::PTHREAD_COND_COOKIE}
// clang-format on

struct pthread_condattr_t {
  uint32_t cookie;
  int pshared;  // 0 or 1; changes nothing
};
static_assert(sizeof(pthread_condattr_t) == 8);

// ---- once -------------------------------------------------------------------

constexpr int PTHREAD_ONCE_COOKIE = 0x712CC217;

struct pthread_once_t {
  int done;
  int cookie;
  pthread_mutex_t lock;
};
static_assert(sizeof(pthread_once_t) == 28);
static_assert(offsetof(pthread_once_t, lock) == 8);

// clang-format off
#define NDK_PTHREAD_ONCE_INIT {0, ::ndk::PTHREAD_ONCE_COOKIE, NDK_PTHREAD_MUTEX_INITIALIZER}
// clang-format on

}  // namespace ndk
