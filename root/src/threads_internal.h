// The thread table shared by the thread, mutex and condition-variable
// services of the root task.
#pragma once
#include <cstdint>

#include "ndk/pthread.h"
#include "root/pthread.h"
#include "sim/kernel.h"

namespace root::threads {

constexpr unsigned kMaxThreads = 32;  // entry 0 is never handed out
constexpr uint32_t EVENT_THREAD_WAIT = 0xF1;
constexpr uint32_t THREAD_SYNC_ID = 0xF0667;
constexpr uint32_t NDK_QUANTUIM_DEFAULT = 10;
constexpr uint32_t NDK_PRIORITY_DEFAULT = 100;

struct thread_key {
    int used;
    void* value;
};

struct user_thread {
    int id;  // the entry's index while in use, 0 when free
    int task_id;
    uint32_t utcb;
    uint32_t l4_id;
    uint32_t l4_ticks;
    int is_main_user;
    sim::kernel::QueueHandle queue;
    thread_start_fn entry;
    void* arg;
    int detach_status;  // 1 once detached or joined
    uint32_t cond_uid;  // address of the condition waited on, 0 when none
    sim::kernel::EventRecord* cond_event;
    ndk::pthread_t joined_thread;  // the thread waiting in a join for this one
    void* join_value;              // exit value handed to this thread by the one it joined
    int thread_buf[100];           // word 0: the platform thread handle
    thread_key keys[ndk::NDK_PTHREAD_KEYS_MAX];
};

// The table; entries are claimed and freed under the thread lock.
user_thread* table();

// The thread lock (`thread_sync`): a recursive platform mutex. It also guards
// the key table and every condition variable's waiter bookkeeping, so that
// registering as a waiter and being woken never interleave.
void lock();
void unlock();

struct Guard {
    Guard() { lock(); }
    ~Guard() { unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// The entry in use whose task_id is id, or null; no log. Call with the lock held.
user_thread* find(ndk::pthread_t id);

}  // namespace root::threads
