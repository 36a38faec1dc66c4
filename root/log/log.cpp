// Logging through the user-control driver, and the per-thread last error.
#include "root/log.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "ndk/devices.h"
#include "ndk/tls.h"
#include "sim/drivers.h"
#include "sim/kernel.h"

namespace root {
namespace {

std::atomic<unsigned> g_logging_level{0};

// Closes, at the thread's end, the handle a thread opened for its log
// lines (unless start-up has replaced it meanwhile).
struct LogHandleCloser {
  int handle = 0;
  ~LogHandleCloser() {
    if (handle > 0 && static_cast<int>(sim::kernel::tls_get(ndk::IDX_THREAD_USERCTRL_FD)) == handle)
      sim::kernel::driver_close(handle);
  }
};
thread_local LogHandleCloser t_log_handle;

// The calling thread's "/dev/usr" handle. Threads the root task started
// have one from start-up; any other thread gets one on its first line.
int usr_handle() {
  int handle = static_cast<int>(sim::kernel::tls_get(ndk::IDX_THREAD_USERCTRL_FD));
  if (handle > 0) return handle;
  if (!sim::kernel::driver_registered(ndk::DEV_USERCTRL)) sim::drivers::register_all();
  int saved = sim::kernel::last_error();  // logging never changes the caller's errno
  handle = sim::kernel::driver_open(ndk::DEV_USERCTRL, 3, 0644);
  sim::kernel::set_last_error(saved);
  if (handle <= 0) return -1;
  sim::kernel::tls_set(ndk::IDX_THREAD_USERCTRL_FD, static_cast<uint32_t>(handle));
  t_log_handle.handle = handle;
  return handle;
}

}  // namespace

void log_print(unsigned level, const char* text) {
  if (level > g_logging_level.load(std::memory_order_relaxed) || !text) return;
  int handle = usr_handle();
  if (handle < 0) return;
  // The length counts the terminating zero, cut at 110: a longer text goes
  // out as its first 110 bytes without the zero.
  size_t length = std::strlen(text) + 1;
  if (length > ndk::MAX_LOGPRINTF_LENGTH) length = ndk::MAX_LOGPRINTF_LENGTH;
  int saved = sim::kernel::last_error();
  sim::kernel::CallArgs args;
  args.in[0] = level;
  args.buf[0] = sim::kernel::CallBuffer{const_cast<char*>(text), static_cast<uint32_t>(length), nullptr};
  sim::kernel::driver_call(handle, ndk::USRCTRL_LOG, args);
  sim::kernel::set_last_error(saved);
}

void log_vprintf(unsigned level, const char* format, va_list args) {
  if (level > g_logging_level.load(std::memory_order_relaxed) || !format) return;
  char line[ndk::MAX_LOGPRINTF_LENGTH + 1];
  std::vsnprintf(line, sizeof line, format, args);
  log_print(level, line);
}

void log_printf(unsigned level, const char* format, ...) {
  if (level > g_logging_level.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  log_vprintf(level, format, args);
  va_end(args);
}

unsigned logging_level() { return g_logging_level.load(); }
void set_logging_level(unsigned level) { g_logging_level.store(level); }

int getlasterr() { return static_cast<int>(sim::kernel::tls_get(ndk::IDX_THREAD_LAST_ERROR)); }
void setlasterr(int code) { sim::kernel::tls_set(ndk::IDX_THREAD_LAST_ERROR, static_cast<uint32_t>(code)); }
int* _last_error_accessor() {
  return reinterpret_cast<int*>(sim::kernel::tls_addr(ndk::IDX_THREAD_LAST_ERROR));
}

}  // namespace root
