// Start-up steps whose services live in other parts of the root task.
// Each calls the service's own function.
#pragma once

#include <cstdint>

#include "ndk/message.h"

namespace root::hooks {

int init_semaphores();    // 0 on success
int init_file_system();   // 0 on success
int open_null();          // a descriptor of "/dev/null" (read and write), or -1
bool create_local_heap(); // the local heap into loc_heap

// Threads: the table's thread pass and the start of the root task's own
// two threads. create_thread returns 0 or an error code.
void clear_thread_table();
void create_thread_sync();
int create_thread(uint32_t stack_size, void* (*start)(void*));
// Entry i (0-31) of the thread table for profiling: false when the entry
// holds no thread.
bool thread_profile_entry(unsigned index, uint32_t* l4_id, uint32_t* ticks);
// The queue of thread `id` from the thread table, 0 when none.
uint32_t thread_queue(uint32_t id);

}  // namespace root::hooks
