// Start-up and root loop of the root task, and the helpers that the thread
// services share with them.
// Used by the root executable's main and by the root task's thread services.
#pragma once

#include <cstdint>

#include "ndk/devices.h"
#include "ndk/message.h"

namespace root {

// The root task's `main`: start-up, then the root loop. Returns 0 after a
// failed start-up step or when the process is to exit, -1 when the
// stack-size query fails. The calling thread is the root thread: slots 0
// and 1 must hold the program's entry address and the process record.
int root_main();

// Opens "/dev/usr", "/dev/shmem" and "/dev/ndkTimer" for the calling thread
// (slots 19, 20, 18) and configures the timer to deliver to the queue in
// slot 16. 1 on success, 0 on failure (logged).
int initDrivers();

// Sends the shared control message {Device, Event, SubMsg, the rest as the
// last open-queue request left it} to the system control queue, waiting
// while the queue is full.
void send_ctrl_message(uint32_t device, uint32_t event, uint32_t sub_msg);
// The open-queue request of the calling thread: Data[1] := its L4 id,
// Data[0] := 0, DataItem := address of its slot 21, then (81, 4, queue_id),
// all under the control message's lock.
void send_open_queue_request(uint32_t queue_id);

// User-control query 15 on a fresh "/dev/usr" handle (closed again).
void set_utcb();
// User-control query 8: 0 and {max, min}, or -1 and {-1, -1} (logged).
int get_system_version(int* max, int* min);
// User-control query 14: 0, or -1 (logged).
int get_stack_size(uint32_t* size);

uint32_t process_id();       // 0-15
uint32_t root_thread_id();   // the root thread's own id (slot 16)
uint32_t root_queue();       // rootQueue, 0 until opened
uint32_t sysctrl_queue();    // sysctrlQueue, 0 until opened
uint32_t profiling_period(); // ms between profiling passes

// Sleeps on the calling thread's timer (MilliSleep / MilliSleepNonCritical).
void ndk_sleep_ms(uint32_t ms);
void ndk_sleep_noncritical_ms(uint32_t ms);

// The profiling ticks block shared with the system side (272 bytes).
ndk::profiling_ticks_t* utcb_ticks_ptr();

namespace startup {
// Clears the profiling ticks block (the service table's thread pass).
void clear_profiling_block();
// Handles one root-queue message as the root loop does; false when the
// loop is to end (process exit).
bool handle_root_message(const ndk::message_t& message);
// Resets the process-wide start-up state (tests that boot more than once).
void reset_for_tests();
}  // namespace startup

}  // namespace root
