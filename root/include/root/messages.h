// Messages between threads and the system side, and library loading.
// The root task hands these services to native programs through the service
// table.
#pragma once

#include <cstdint>

#include "ndk/message.h"
#include "ndk/types.h"

namespace root {

// Writes 28 bytes to the destination's queue without waiting: a thread id
// of process 0 names that thread's queue (thread table), anything else the
// system control queue. 0, or -1 with last error 78 (no such queue), 34
// (queue deleted), 28 (write failed) or 84 (queue full).
int post_mesg(ndk::pthread_t destination, ndk::message_t* message);
// Reads one record from the caller's queue, waiting without limit: 0, or -1
// with last error 34 (deleted) or 28 (failed).
ndk::pthread_t get_mesg(ndk::message_t* message);
ndk::pthread_t get_mesg_sys(ndk::message_t* message);  // always -1
// 1 when a message waits on the caller's queue, 0 when none, -1 on failure.
int peek_mesg();

// Asks the system side to load `library` with the expected 64-byte digest
// `hash`, and waits for the reply to that request. The system side's status
// (0 loaded), 51 for a name of 128 characters or more or no memory, or the
// last error of a failed post or read.
int loadlibrary(const char* library, const uint8_t* hash);

}  // namespace root
