// Threads, thread-specific keys, mutexes, condition variables and once, as the
// root task serves them to native programs. Thread, key, mutex, condition and
// attribute services return an error code (the handset's numbers) rather than
// setting the last error.
// Used through the service table by native programs, whose threads and locks
// these are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ndk/pthread.h>
#include <ndk/time.h>

namespace root {

using thread_start_fn = void* (*)(void*);
using key_destructor = void (*)(void*);
using once_fn = void (*)();

// ---- threads ------------------------------------------------------------------

int root_pthread_thread_create(ndk::pthread_t* thread, const ndk::pthread_attr_t* attr, thread_start_fn start,
                               void* arg);
[[noreturn]] void root_pthread_exit(void* value);
[[noreturn]] void _thread_exit(uint32_t value);
// Ends the whole process with the given status, from any thread.
[[noreturn]] void _exit(int status);
int pthread_join(ndk::pthread_t thread, void** value);
int pthread_detach(ndk::pthread_t thread);
ndk::pthread_t root_pthread_self();
int root_pthread_equal(ndk::pthread_t a, ndk::pthread_t b);
int root_pthread_kill(ndk::pthread_t thread, int signal);

int root_pthread_attr_init(ndk::pthread_attr_t* attr);
int root_pthread_attr_destroy(ndk::pthread_attr_t* attr);
int pthread_attr_getdetachstate(const ndk::pthread_attr_t* attr, int* state);
int pthread_attr_setdetachstate(ndk::pthread_attr_t* attr, int state);
int pthread_attr_getstack(const ndk::pthread_attr_t* attr, void** stackaddr, size_t* stacksize);
int pthread_attr_setstack(ndk::pthread_attr_t* attr, void* stackaddr, size_t stacksize);

int root_pthread_key_create(ndk::pthread_key_t* key, key_destructor destructor);
int root_pthread_key_delete(ndk::pthread_key_t key);
void* root_pthread_getspecific(ndk::pthread_key_t key);
int root_pthread_setspecific(ndk::pthread_key_t key, const void* value);

// The id standing for the system side (1).
ndk::pthread_t getnotifythread();
int thread_suspend(ndk::pthread_t thread);
int thread_resume(ndk::pthread_t thread);
int sched_yield();
int getpid();
int pause();
int kill(int pid, int signal);
int sigaction(int signal, const void* action, void* old_action);

// ---- mutexes ------------------------------------------------------------------

int root_pthread_mutex_init(ndk::pthread_mutex_t* m, const ndk::pthread_mutexattr_t* attr);
int root_pthread_mutex_destroy(ndk::pthread_mutex_t* m);
int root_pthread_mutex_lock(ndk::pthread_mutex_t* m);
int root_pthread_mutex_unlock(ndk::pthread_mutex_t* m);
int pthread_mutex_trylock(ndk::pthread_mutex_t* m);
int pthread_mutex_timedlock(ndk::pthread_mutex_t* m, const ndk::timespec* time);
int root_pthread_mutexattr_init(ndk::pthread_mutexattr_t* attr);
int root_pthread_mutexattr_destroy(ndk::pthread_mutexattr_t* attr);
int pthread_mutexattr_gettype(const ndk::pthread_mutexattr_t* attr, int* type);
int pthread_mutexattr_settype(ndk::pthread_mutexattr_t* attr, int type);
int pthread_once(ndk::pthread_once_t* once, once_fn fn);

// ---- condition variables ------------------------------------------------------

int pthread_condattr_init(ndk::pthread_condattr_t* attr);
int pthread_condattr_destroy(ndk::pthread_condattr_t* attr);
int pthread_condattr_getpshared(const ndk::pthread_condattr_t* attr, int* pshared);
int pthread_condattr_setpshared(ndk::pthread_condattr_t* attr, int pshared);
int pthread_cond_init(ndk::pthread_cond_t* cond, const ndk::pthread_condattr_t* attr);
int pthread_cond_destroy(ndk::pthread_cond_t* cond);
int pthread_cond_signal(ndk::pthread_cond_t* cond);
int pthread_cond_broadcast(ndk::pthread_cond_t* cond);
int pthread_cond_wait(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m);
// The time is a duration from now, not an absolute deadline.
int pthread_cond_timedwait(ndk::pthread_cond_t* cond, ndk::pthread_mutex_t* m, const ndk::timespec* time);

}  // namespace root

namespace root {

// ---- the thread table, for the rest of the root task ------------------------------

// Clears the thread table, the key table and the start-up flags (the service
// table's set-up calls this once, before any thread is started).
void init_thread_table();
// Creates the thread-table lock `thread_sync` (the platform's global
// synchronisation object THREAD_SYNC_ID) if it does not exist yet.
void create_thread_sync();
// The caller's id (slot 16), whether or not the table holds it.
ndk::pthread_t get_htask();
// Whether an entry in use has this id; logs "Failed to find thread:%x" when not.
bool root_pthread_lookup(ndk::pthread_t id);
// The input queue of the thread with this id, or 0 (logged) when there is none.
uint32_t root_pthread_lookup_queue(ndk::pthread_t id);
// For profiling: the L4 id and the tick count (word 60 of the control block)
// of entry `index` when it is in use and its thread has started; else false.
bool thread_profile_entry(unsigned index, uint32_t* l4_id, uint32_t* ticks);

}  // namespace root
