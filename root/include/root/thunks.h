// The root task's instance of the service table and how it is filled.
// The root task hands the filled table to the native program it starts.
#pragma once

#include <cstdint>

#include "ndk_thunk.h"

namespace root {

extern ndk::_u2r_thunk_table u2r_table;
extern ndk::_u2r_thunk_table* p_u2r_table;

// init_thunks, then init_pthread_thunks.
void init_all_thunks();
// The first pass: stores all 433 slots through p_u2r_table as the list's
// last column gives them (slot 75 gets the root task's
// user_perthread_libspace, a null pointer).
void init_thunks();
// The thread pass: clears the thread table and the profiling ticks block,
// stores the list's thread-pass rows (the root task's thread functions and
// slots 75 and 359) and creates the thread-table lock.
void init_pthread_thunks();

// The root task's null-returning form of slot 75.
void* user_perthread_libspace();

namespace thunks {
// Platform library entries stored in the table.
void* platform_perthread_libspace();            // 32 bytes into the caller's platform block
uint32_t platform_TlsGetAddr(uint32_t index);   // address of the caller's slot `index`
}  // namespace thunks

}  // namespace root
