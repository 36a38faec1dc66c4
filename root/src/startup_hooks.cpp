// The start-up steps served by other parts of the root task (semaphores,
// files, the local heap, the thread table), in one place so that the
// start-up reads as its list of steps.
#include "startup_hooks.h"

#include "ndk/pthread.h"
#include "root/files.h"
#include "root/heap.h"
#include "root/pthread.h"
#include "root/sem.h"
#include "sim/kernel.h"

namespace root::hooks {

int init_semaphores() { return root::init_semaphores() ? 0 : -1; }
int init_file_system() { return root::init_file_system() ? 0 : -1; }
int open_null() { return root::open("/dev/null", 3); }
bool create_local_heap() { return root::user_heap_create() != nullptr; }

void clear_thread_table() { root::init_thread_table(); }

void create_thread_sync() {
  sim::kernel::MutexHandle sync = 0;
  sim::kernel::sync_open(0xF0667, sim::kernel::kSyncGlobal, &sync);
}

int create_thread(uint32_t stack_size, void* (*start)(void*)) {
  ndk::pthread_attr_t attr;
  root::root_pthread_attr_init(&attr);
  root::pthread_attr_setstack(&attr, nullptr, stack_size);
  ndk::pthread_t id = 0;
  return root::root_pthread_thread_create(&id, &attr, start, nullptr);
}

bool thread_profile_entry(unsigned index, uint32_t* l4_id, uint32_t* ticks) {
  return root::thread_profile_entry(index, l4_id, ticks);
}

uint32_t thread_queue(uint32_t id) { return root::root_pthread_lookup_queue(id); }

}  // namespace root::hooks
