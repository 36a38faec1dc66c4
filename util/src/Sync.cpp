/*
 * Wraps the runtime's pthread calls as a mutex and a condition that waits on its own mutex, and
 * keeps the recorded main thread and log level. Callers hold that mutex and recheck their
 * predicate after a wait, which returns nothing. setMainThread must run before isMainThread means
 * anything.
 */
#include "util/Sync.h"

#include "nativedk/runtime.h"
#include "ndk/time.h"

namespace halvern::corlay {

namespace {
ndk::pthread_t g_main_thread = 0;
unsigned g_log_level = 0;
}  // namespace

Mutex::Mutex() { ndk::rt::pthread_mutex_init(&mutex_, nullptr); }
Mutex::~Mutex() { ndk::rt::pthread_mutex_destroy(&mutex_); }
void Mutex::lock() { ndk::rt::pthread_mutex_lock(&mutex_); }
void Mutex::unlock() { ndk::rt::pthread_mutex_unlock(&mutex_); }

Condition::Condition() { ndk::rt::pthread_cond_init(&cond_, nullptr); }
Condition::~Condition() { ndk::rt::pthread_cond_destroy(&cond_); }
void Condition::wait() { ndk::rt::pthread_cond_wait(&cond_, mutex_.native()); }
void Condition::waitFor(int ms) {
  // Unclamped, -1000 would become 4294967295 seconds in the unsigned cast below.
  if (ms < 0) ms = 0;
  ndk::timespec span{};
  // The span is relative, with no clock reading added: 1500 ms gives 1 s and 500000000 ns.
  span.tv_sec = uint32_t(ms / 1000);
  span.tv_nsec = (ms % 1000) * 1000000;
  ndk::rt::pthread_cond_timedwait(&cond_, mutex_.native(), &span);
}
void Condition::signal() { ndk::rt::pthread_cond_signal(&cond_); }
void Condition::broadcast() { ndk::rt::pthread_cond_broadcast(&cond_); }

void setMainThread() { g_main_thread = ndk::rt::pthread_self(); }
bool isMainThread() { return ndk::rt::pthread_equal(ndk::rt::pthread_self(), g_main_thread) != 0; }

void crash(const char* file, int line, const char* function) {
  ndk::rt::ndk_log_printf(0, "CORLAY Crashed @ %s, %d, %s\n", file ? file : "", line,
                          function ? function : "");
  ndk::rt::abort();
}

void setLogLevel(unsigned level) {
  g_log_level = level;
  ndk::rt::ndk_log_printf(0, "Log level set to %d", int(level));
}
unsigned getLogLevel() { return g_log_level; }

}  // namespace halvern::corlay
