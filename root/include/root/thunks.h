// The root task's instance of the service table and how it is filled.
#pragma once

#include <cstdint>

#include "ndk_thunk.h"

namespace root {

extern ndk::_u2r_thunk_table u2r_table;
extern ndk::_u2r_thunk_table* p_u2r_table;

// init_thunks, then init_pthread_thunks, then the (empty) OpenVG and EGL
// passes.
void init_all_thunks();
// Stores all 433 slots through p_u2r_table; slot 75 gets the root task's
// user_perthread_libspace (a null pointer).
void init_thunks();
// Clears the thread table and the profiling ticks block, stores the root
// task's thread functions and slots 75 and 359, and creates the
// thread-table lock (sync object 0xF0667).
void init_pthread_thunks();
void init_openvg_thunks();
void init_eglwrap_thunks();

// The root task's null-returning form of slot 75.
void* user_perthread_libspace();

namespace thunks {
// Platform library entries stored in the table.
void* platform_perthread_libspace();            // 32 bytes into the caller's platform block
uint32_t platform_TlsGetAddr(uint32_t index);   // address of the caller's slot `index`
// Slots 52 and 53 until the mutex attributes land: 66, the record untouched.
int mutexattr_gettype_unsupported(const ndk::pthread_mutexattr_t* attr, int* type);
int mutexattr_settype_unsupported(ndk::pthread_mutexattr_t* attr, int type);
// True when `slot` holds the "not yet available" stub.
bool is_stub(unsigned slot);
}  // namespace thunks

}  // namespace root
