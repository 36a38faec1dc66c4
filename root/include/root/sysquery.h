// Arguments, environment, version, system name, interrupts and atomic
// counters of the root task.
// The root task hands these services to native programs through the service
// table.
#pragma once

#include "ndk/devices.h"
#include "ndk/types.h"

namespace root {

char** thread_get_args();   // the 1024-byte argument block (setup_args)
char** thread_get_env();    // the 1024-byte environment block (setup_envs)
void setup_args();
void setup_envs();
void get_root_version(int* max, int* min);  // 1 and 1
int uname(ndk::utsname* record);
void enable_interrupts();
void disable_interrupts();
int atomic_incr(ndk::atomic_t* a);
int atomic_decr(ndk::atomic_t* a);

}  // namespace root
