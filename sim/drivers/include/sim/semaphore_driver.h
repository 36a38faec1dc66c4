// "/dev/Semaphore": counting semaphores, named and unnamed, over POSIX
// semaphores. Named ones are POSIX named semaphores whose names carry the
// run's prefix, so another Linux process can open the same semaphore with
// ::sem_open(semaphore_host_name(name)).
// Test equipment: the root task's semaphore services and the simulated peer
// run over it.
//
// Operations (ndk/semaphore.h), words by CallArgs position:
//   9  IntInit      in[0] value                 out[0] handle, out[1] status
//   10 IntDestroy, 11 IntWait, 12 IntTrywait, 14 IntPost, 16 IntClose
//                   in[0] handle                out[0] status
//   13 IntTimedwait in[0] handle, buf[0] 8-byte absolute deadline in UTC
//                   milliseconds, on the timer driver's clock (sim/timer.h)
//                                               out[0] status
//   15 IntOpen      buf[0] name (length counts the zero), buf[1] the 12-byte
//                   {semflg, mode, value}       out[0] handle, out[1] 0 or -1 (refused)
//   17 IntUnlink    buf[0] name                 out[0] handle (0 if not open here), out[1] status
// A status is 0, or -1 with the handset's error number in the caller's last
// error (15 busy, 81 timed out, 27 exists, 51 no such name, 34 bad handle).
// The call itself fails (-1, last error 34) only for a malformed call.
#pragma once
#include <cstdint>
#include <string>

namespace sim::drivers {

void register_semaphore();

// The prefix of every POSIX semaphore and shared-memory name of this run:
// NDK_SIM_IPC_PREFIX when set, else "ndk<pid>." of the first caller.
const std::string& ipc_prefix();
// The POSIX name ("/" + prefix + escaped name) of a handset semaphore name.
std::string semaphore_host_name(const char* name);

// Removes every semaphore and shared-memory name this run created. Also done
// at the end of the process that created them (sim::kernel::process_exit()
// or exit()), not by its forked children.
void remove_ipc_names();

// Removes the names left by runs whose owner is gone (SIGKILL skips the
// removal at the end): every prefix that follows sim::kernel's rule for run
// names ("ndk1234.", "ndkdemo1234.", ...). Run when this run first creates a
// name, and at its end.
void remove_stale_ipc_names();

namespace detail {
void note_created_ipc_name(bool is_semaphore, const std::string& host_name);
}

}  // namespace sim::drivers
