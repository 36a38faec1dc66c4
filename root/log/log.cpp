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

// Texts hold what came from outside (the peer's strings, names of files),
// which must not start a line of their own or drive the terminal: every
// control character is written as an escape. Controls are C0 (except a
// newline that ends the text: the line's own end), DEL, the C1 controls
// in UTF-8 (U+0080 to U+009F) and the bytes 0x80-0x9F outside any UTF-8
// sequence; "\n", "\r" and "\t" have their short forms, others are
// "\xHH" (a byte) or "\u00HH" (a C1 control).
class ControlEscaper {
 public:
  explicit ControlEscaper(const char* text)
      : t_(reinterpret_cast<const unsigned char*>(text)), n_(std::strlen(text)) {}

  // Null when the text holds no control character (it goes out as it
  // is); else the escaped text in `out`, cut to its room.
  const char* escape(char* out, size_t room) {
    size_t i = 0;
    while (i < n_ && !control(i)) step(i++);
    if (i == n_) return nullptr;
    size_t o = 0;
    auto put = [&](const char* s, size_t k) {
      for (size_t j = 0; j < k && o + 1 < room; ++j) out[o++] = s[j];
    };
    put(reinterpret_cast<const char*>(t_), i);
    while (i < n_ && o + 1 < room) {
      const size_t width = control(i);
      if (!width) {
        put(reinterpret_cast<const char*>(t_ + i), 1);
        step(i++);
        continue;
      }
      static const char kHex[] = "0123456789abcdef";
      const unsigned char c = t_[i + width - 1];
      const char* shortForm = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : nullptr;
      const char hex[6] = {'\\', width == 2 ? 'u' : 'x', width == 2 ? '0' : kHex[c >> 4],
                           width == 2 ? '0' : kHex[c & 15], kHex[c >> 4], kHex[c & 15]};
      if (shortForm)
        put(shortForm, 2);
      else
        put(hex, width == 2 ? 6 : 4);
      pending_ = 0;
      i += width;
    }
    out[o] = 0;
    return out;
  }

 private:
  // The bytes of the control character at i (1 or 2), 0 for none.
  size_t control(size_t i) const {
    const unsigned char c = t_[i];
    if (c < 0x20) return c == '\n' && i + 1 == n_ ? 0 : 1;
    if (c == 0x7F) return 1;
    if (c == 0xC2 && i + 1 < n_ && t_[i + 1] >= 0x80 && t_[i + 1] <= 0x9F) return 2;
    return c >= 0x80 && c <= 0x9F && pending_ == 0 ? 1 : 0;
  }
  // Follows the UTF-8 sequences: the continuation bytes still due.
  void step(size_t i) {
    const unsigned char c = t_[i];
    if (c >= 0xC0)
      pending_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    else
      pending_ = c >= 0x80 && pending_ ? pending_ - 1 : 0;
  }

  const unsigned char* t_;
  size_t n_;
  size_t pending_ = 0;
};

}  // namespace

void log_print(unsigned level, const char* text) {
  if (level > g_logging_level.load(std::memory_order_relaxed) || !text) return;
  int handle = usr_handle();
  if (handle < 0) return;
  char escaped[ndk::MAX_LOGPRINTF_LENGTH + 1];
  if (const char* e = ControlEscaper(text).escape(escaped, sizeof escaped)) text = e;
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
