// The calling thread's "/dev/usr" handle (slot 19) for the services that
// query the system side, opened for threads the root task did not start.
#pragma once

#include <cstdint>

#include "ndk/devices.h"
#include "ndk/tls.h"
#include "sim/kernel.h"

namespace root::usrctrl {

// The handle, or -1 when the driver cannot be opened.
inline int thread_handle() {
  uint32_t h = sim::kernel::tls_get(ndk::IDX_THREAD_USERCTRL_FD);
  if (h != 0) return int(h);
  int fd = sim::kernel::driver_open(ndk::DEV_USERCTRL, 3, 0644);
  if (fd < 0) return -1;
  sim::kernel::tls_set(ndk::IDX_THREAD_USERCTRL_FD, uint32_t(fd));
  return fd;
}

// One USRCTRL_QUERY with sub-code `subcode` into `buf`: 0 or -1.
inline int query(uint32_t subcode, void* buf, uint32_t length) {
  return sim::kernel::driver_call_buffer(thread_handle(), ndk::USRCTRL_QUERY, subcode, buf, length);
}

}  // namespace root::usrctrl
