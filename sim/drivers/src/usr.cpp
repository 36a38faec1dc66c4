// "/dev/usr": the user-control driver. Log text goes to the log sink
// (standard error, the run folder's log file and every live LogCapture);
// queries answer from process-wide settings that tests can change.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/log_capture.h"
#include "sim/usr.h"

namespace sim {

// Carries log text to its readers and answers the user-control driver's queries. A log call goes
// through the sink, which copies the line into each registered capture, wakes its waiters, then
// writes the log file and, unless a capture asked for quiet, standard error. Queries read or
// update one process-wide settings object under a separate mutex, which the test setters and
// getters share. The sink takes its own mutex before a capture's, so code holding a capture's
// mutex must not log. Registration of the whole driver list is also done here.
struct LogCapture::State {
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::vector<LogLine> lines;
  bool quiet = false;
};

namespace {

// Guards the capture set and the log descriptor, and keeps lines from different threads from
// mixing in the output.
std::mutex g_sink_mutex;
std::set<LogCapture::State*>& captures() {
  // Allocated and never freed, so text logged late in the process's exit still finds the set.
  static auto* s = new std::set<LogCapture::State*>;
  return *s;
}
// -2 means not opened yet. A failed open leaves -1, which is not tried again.
int g_log_fd = -2;

void sink(unsigned level, const char* text, uint32_t length) {
  std::string line(text, length);
  if (!line.empty() && line.back() == '\0') line.pop_back();
  // A text sent with its terminating zero ends there.
  if (size_t z = line.find('\0'); z != std::string::npos) line.resize(z);
  std::string out = line;
  // The newline is added only for the file and standard error; captures keep the line without it.
  // An empty text prints a blank line.
  if (out.empty() || out.back() != '\n') out += '\n';
  bool quiet = false;
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  for (LogCapture::State* s : captures()) {
    {
      std::lock_guard<std::mutex> l(s->m);
      // The stored length is the one the caller sent, counted before any trimming.
      s->lines.push_back(LogLine{level, line, length});
      // One quiet capture silences standard error for the whole process, but the other captures
      // and the file still get the line.
      quiet = quiet || s->quiet;
    }
    // Still under the sink's mutex, which the capture's destructor needs first, so the state
    // cannot be freed before this notify.
    s->cv.notify_all();
  }
  if (g_log_fd == -2) {
    std::string path = kernel::run_folder() + "/ndk.log";
    g_log_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (g_log_fd >= 0) (void)!::write(g_log_fd, out.data(), out.size());
  if (!quiet) (void)!::write(2, out.data(), out.size());
}

}  // namespace

LogCapture::LogCapture() : state_(new State) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  // From here on the capture receives lines; earlier ones are not replayed.
  captures().insert(state_);
}

LogCapture::~LogCapture() {
  {
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    // Once erased under the sink's mutex, no sink call can still be using the state, so it may be
    // deleted.
    captures().erase(state_);
  }
  delete state_;
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> l(state_->m);
  return state_->lines;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (const LogLine& line : lines()) out.push_back(line.text);
  return out;
}

// Matches a whole line, not a part of one.
bool LogCapture::contains(std::string_view text) const { return find(text) != npos; }

// A line shorter than the prefix does not match; an empty prefix matches any line.
bool LogCapture::contains_prefix(std::string_view prefix) const {
  std::lock_guard<std::mutex> l(state_->m);
  for (const LogLine& line : state_->lines)
    if (std::string_view(line.text).substr(0, prefix.size()) == prefix) return true;
  return false;
}

std::size_t LogCapture::count(std::string_view text) const {
  std::lock_guard<std::mutex> l(state_->m);
  return static_cast<std::size_t>(std::count_if(state_->lines.begin(), state_->lines.end(),
                                                [&](const LogLine& line) { return line.text == text; }));
}

// Returns an index into the lines, or npos, also when from is past the end. clear() makes earlier
// indexes meaningless.
std::size_t LogCapture::find(std::string_view text, std::size_t from) const {
  std::lock_guard<std::mutex> l(state_->m);
  for (std::size_t i = from; i < state_->lines.size(); ++i)
    if (state_->lines[i].text == text) return i;
  return npos;
}

bool LogCapture::in_order(const std::vector<std::string>& texts) const {
  std::size_t at = 0;
  for (const std::string& t : texts) {
    std::size_t i = find(t, at);
    if (i == npos) return false;
    // The next search starts after this match. Other lines may lie between, and a text given twice
    // needs two lines: with a, x, b logged, {a, b} holds but {b, a} and {a, a} do not.
    at = i + 1;
  }
  return true;
}

bool LogCapture::wait_for(std::string_view text, int timeout_ms) const {
  std::unique_lock<std::mutex> l(state_->m);
  // The lines are checked before waiting, so one logged before the call counts. Returns false if
  // the time runs out first.
  return state_->cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    for (const LogLine& line : state_->lines)
      if (line.text == text) return true;
    return false;
  });
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> l(state_->m);
  state_->lines.clear();
}

void LogCapture::quiet() {
  std::lock_guard<std::mutex> l(state_->m);
  // Cannot be turned off again; it lasts as long as the capture does.
  state_->quiet = true;
}

namespace drivers {
namespace usr {
namespace {

struct Settings {
  int version_max = 1, version_min = 1;
  std::vector<std::string> args, env;
  uint32_t stack_size = 0x40000;
  uint32_t heap_max = 64u << 20;
  uint32_t heap_offset = 0;
  uint32_t mem_total = 32768, mem_used = 4096;
  uint32_t profiling_period = 1000;
  // The one query code to refuse, whatever its buffer holds.
  uint32_t fail = 0;
  std::vector<uint32_t> thread_ends, heap_reports;
  uint32_t utcb = 0, profiling = 0, interrupts = 1;
};

// Notices are kept for tests and diagnostics, the latest ones only: a long
// run starting many threads does not keep every id.
constexpr size_t kNoticesKept = 4096;
void keep_latest(std::vector<uint32_t>& notices, uint32_t value) {
  // At 4096 entries the older half goes, leaving 2048 plus the new one. Dropping many at once
  // avoids shifting the vector on each later call.
  if (notices.size() >= kNoticesKept) notices.erase(notices.begin(), notices.begin() + kNoticesKept / 2);
  notices.push_back(value);
}

std::mutex g_mutex;
// Defaults: the version range from NDK_SIM_VERSION=max,min (else 1,1); the
// environment passes HEAP_LIMIT and TILE_NUMBER on when they are set, and
// holds the handset's TMPDIR, the database layer's temporary folder.
Settings defaults() {
  Settings s;
  if (const char* v = std::getenv("NDK_SIM_VERSION")) {
    int max = 1, min = 1;
    // One number is enough: "7" gives a range of 7 down to 1, "7,3" sets both, and text without a
    // leading number keeps 1 and 1.
    if (std::sscanf(v, "%d,%d", &max, &min) >= 1) {
      s.version_max = max;
      s.version_min = min;
    }
  }
  for (const char* name : {"HEAP_LIMIT", "TILE_NUMBER"})
    if (const char* v = std::getenv(name)) s.env.push_back(std::string(name) + "=" + v);
  s.env.push_back("TMPDIR=/media/usd/tmp");
  return s;
}
Settings& settings() {  // callers hold g_mutex
  static Settings* s = nullptr;
  // The environment is read at first use, so a variable changed afterwards has no effect until
  // reset().
  if (!s) s = new Settings(defaults());
  return *s;
}

// NUL-terminated strings ended by an empty string; entries that do not fit
// whole are left out.
bool fill_block(const std::vector<std::string>& entries, void* data, uint32_t length) {
  if (!data || length < 2) return false;
  auto* out = static_cast<char*>(data);
  // Clearing the whole block supplies the empty string that ends the list, wherever the copying
  // stops.
  std::memset(out, 0, length);
  uint32_t at = 0;
  for (const std::string& e : entries) {
    // The 2 leaves room for the entry's own zero and the closing one. In a block of 8, "abc" takes
    // 4 bytes and "de" still fits (4 + 2 + 2 = 8), but "def" would not. The first misfit ends the
    // list, even if a later entry is shorter.
    if (at + e.size() + 2 > length) break;
    std::memcpy(out + at, e.c_str(), e.size() + 1);
    at += static_cast<uint32_t>(e.size()) + 1;
  }
  return true;
}

bool put_word(const kernel::CallBuffer& b, uint32_t value) {
  if (!b.data || b.length < 4) return false;
  // Copied bytewise, so the caller's buffer need not be aligned.
  std::memcpy(b.data, &value, 4);
  if (b.filled) *b.filled = 4;
  return true;
}

bool query(uint32_t code, kernel::CallBuffer& b) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Settings& s = settings();
  // Checked before the switch, so a refused query leaves the counters and notices untouched.
  if (s.fail == code) return false;
  switch (code) {
    case ndk::QUERY_UNAME: {
      if (!b.data || b.length < sizeof(ndk::utsname)) return false;
      ndk::utsname u{};
      std::strcpy(u.sysname, "NDK-SIM");
      std::strcpy(u.nodename, "handset");
      std::strcpy(u.release, "1.0");
      std::strcpy(u.version, "1");
      std::strcpy(u.machine, "i686");
      u.Version = 1;
      std::strcpy(u.DeviceString, "simulated handset");
      std::strcpy(u.PackageVersionString, "sim-1");
      std::memcpy(b.data, &u, sizeof u);
      return true;
    }
    case ndk::QUERY_ARGS: return fill_block(s.args, b.data, b.length);
    case ndk::QUERY_ENV: return fill_block(s.env, b.data, b.length);
    case ndk::QUERY_HEAP_MAX: return put_word(b, s.heap_max);
    case ndk::QUERY_HEAP_CONFIG: {
      if (!b.data || b.length < sizeof(ndk::heap_status_t)) return false;
      ndk::heap_status_t h;
      // Here the buffer is input: the caller reports its heap, and only the end value is kept.
      std::memcpy(&h, b.data, sizeof h);
      keep_latest(s.heap_reports, h.end);
      return true;
    }
    case ndk::QUERY_THREAD_END: {
      if (!b.data || b.length < 4) return false;
      uint32_t id;
      std::memcpy(&id, b.data, 4);
      // Also input: the caller passes the id of the thread that ended.
      keep_latest(s.thread_ends, id);
      return true;
    }
    case ndk::QUERY_VERSION: {
      if (!b.data || b.length < 8) return false;
      int32_t v[2] = {s.version_max, s.version_min};
      std::memcpy(b.data, v, 8);
      return true;
    }
    case ndk::QUERY_ROLLOVER_OFF:
    // Accepted without any effect.
    case ndk::QUERY_ROLLOVER_ON: return true;
    case ndk::QUERY_FAST_TICKS: {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      // Low 32 bits of the host's monotonic microseconds, wrapping after about 71.6 minutes. The
      // timer driver's manual clock does not affect it.
      return put_word(b, static_cast<uint32_t>(ts.tv_sec * 1000000ull + ts.tv_nsec / 1000));
    }
    case ndk::QUERY_INTERRUPTS_ON: s.interrupts = 1; return true;
    case ndk::QUERY_INTERRUPTS_OFF: s.interrupts = 0; return true;
    case ndk::QUERY_STACK_SIZE: return put_word(b, s.stack_size);
    case ndk::QUERY_UTCB: ++s.utcb; return true;
    case ndk::QUERY_MEMPOOL: {
      if (!b.data || b.length < 8) return false;
      uint32_t v[2] = {s.mem_total, s.mem_used};
      std::memcpy(b.data, v, 8);
      return true;
    }
    case ndk::QUERY_PROFILING: {
      // The caller passes the first 256 bytes of its 272-byte block; the
      // system side also reads entry 32 and writes the next period into
      // entry 33, past the length given.
      if (!b.data || b.length < ndk::PROFILING_QUERY_LENGTH) return false;
      auto* block = static_cast<ndk::profiling_ticks_t*>(b.data);
      block[ndk::PROFILING_PERIOD_ENTRY].l4_ticks = s.profiling_period;
      ++s.profiling;
      return true;
    }
    case ndk::QUERY_HEAP_OFFSET: return put_word(b, s.heap_offset);
    default: return false;
  }
}

class UsrDriver : public kernel::Driver {
 public:
  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    switch (op) {
      case ndk::USRCTRL_LOG:
        // No data with a nonzero length is refused, without setting an error number; no data with
        // length zero logs an empty line.
        if (!a.buf[0].data && a.buf[0].length) return -1;
        sink(a.in[0], static_cast<const char*>(a.buf[0].data), a.buf[0].data ? a.buf[0].length : 0);
        return 0;
      case ndk::USRCTRL_QUERY:
        if (query(a.in[0], a.buf[0])) return 0;
        kernel::set_last_error(ndk::NDK_EINVAL);
        return -1;
      case ndk::USRCTRL_RESUME:
      case ndk::USRCTRL_SUSPEND: return 0;
      case ndk::USRCTRL_YIELD: sched_yield(); return 0;
      default:
        kernel::set_last_error(ndk::NDK_ENOTSUP);
        return -1;
    }
  }
};

}  // namespace

void set_version(int max, int min) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().version_max = max;
  settings().version_min = min;
}
void set_args(const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().args = args;
}
void set_env(const std::vector<std::string>& env) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().env = env;
}
void set_stack_size(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().stack_size = bytes;
}
void set_heap_max(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().heap_max = bytes;
}
void set_heap_offset(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().heap_offset = bytes;
}
void set_mempool(uint32_t total, uint32_t used) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().mem_total = total;
  settings().mem_used = used;
}
void set_profiling_period(uint32_t ms) {
  std::lock_guard<std::mutex> lock(g_mutex);
  settings().profiling_period = ms;
}
void fail_query(uint32_t sub_code) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Stays in force until another code replaces it or reset() is called.
  settings().fail = sub_code;
}
void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Also empties the notices and counters and reads the environment again.
  settings() = defaults();
}
std::vector<uint32_t> thread_end_notices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return settings().thread_ends;
}
std::vector<uint32_t> heap_reports() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return settings().heap_reports;
}
uint32_t utcb_notices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return settings().utcb;
}
uint32_t profiling_queries() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return settings().profiling;
}
uint32_t interrupts_state() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return settings().interrupts;
}

}  // namespace usr

void register_usr() { kernel::register_driver(ndk::DEV_USERCTRL, std::make_shared<usr::UsrDriver>()); }

void register_all(bool fresh) {
  static std::once_flag once;
  static std::mutex m;
  // Held during registration, so a second thread calling at the same time returns only after the
  // drivers are in place.
  std::lock_guard<std::mutex> lock(m);
  static bool done = false;
  if (done && !fresh) return;
  done = true;
#define SIM_DRIVER_REGISTER(name) register_##name();
  // Each name in the list becomes a call: an entry usr would expand to register_usr();, so its
  // function must be declared by this point.
  SIM_DRIVER_LIST(SIM_DRIVER_REGISTER)
#undef SIM_DRIVER_REGISTER
  (void)once;
}

}  // namespace drivers
}  // namespace sim
