// "/dev/ndkTimer": clocks, sleeps and one-shot timers over the real clock
// or, for tests, a manual clock that only moves when advanced.
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/message.h"
#include "sim/drivers.h"
#include "sim/kernel.h"
#include "sim/timer.h"

namespace sim::drivers::timer {
namespace {

// Answers clock, sleep and timer calls from state shared by the whole process; functions ending in
// _locked expect its mutex to be held. A handle holds just a queue id, and setting a timer puts
// one entry for that handle in a shared list, replacing the one it had. Due entries are taken out
// under the mutex and their messages are sent after it is released. On the real clock a background
// thread does this; on the manual clock it happens in the thread that advances the clock, sleeps,
// or sets a timer of zero length.
struct HandleState;

// The queue id is copied when the timer is set, so a later TIMER_CONFIGURE does not redirect a
// timer already pending. The owner pointer is only compared, never followed.
struct PendingTimer {
  HandleState* owner;
  uint64_t due_ticks;  // in the clock's milliseconds
  uint32_t cookie;
  uint32_t queue_id;
};

struct HandleState {
  uint32_t queue_id = 0;
};

// Not recursive: utc_ms(), ticks() and the other public functions lock it themselves, so they must
// not be called while it is held.
std::mutex g_mutex;
std::condition_variable g_cv;  // clock moved, timer list changed
bool g_manual = false;
// When on, a sleep on the manual clock moves the clock by its own length and returns at once; when
// off, the sleeper waits for advance().
bool g_auto_advance = true;
uint64_t g_manual_utc = 0;
uint64_t g_manual_ticks = 0;  // 64-bit inside; reported as 32 bits
int32_t g_tz_minutes = 0;
bool g_dst = false;
std::vector<Sleep> g_sleeps;
std::list<PendingTimer> g_timers;
// The thread that fires timers on the real clock: started with the first
// such timer, stopped and joined at the process's exit (before the objects
// above are destroyed, as it is registered after they were made).
bool g_thread_started = false;
bool g_thread_stop = false;
std::thread* g_thread = nullptr;

uint64_t real_utc() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
}

uint64_t real_ticks() {
  // The first call fixes zero, so ticks count from first use, and changes to the wall clock do not
  // move them.
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

uint64_t now_ticks_locked() { return g_manual ? g_manual_ticks : real_ticks(); }
uint64_t now_utc_locked() { return g_manual ? g_manual_utc : real_utc(); }

// Takes the due timers out of the list (g_mutex held) for delivery.
std::vector<PendingTimer> take_due_locked() {
  std::vector<PendingTimer> due;
  uint64_t now = now_ticks_locked();
  for (auto it = g_timers.begin(); it != g_timers.end();) {
    // A timer is due at its exact tick: set at tick 100 for 50 ms, it is taken once the clock
    // reads 150. Entries leave in the order they were set, not by due time.
    if (it->due_ticks <= now) {
      due.push_back(*it);
      it = g_timers.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

// Call without g_mutex. The queue is looked up at delivery, so a message whose queue id finds no
// queue is dropped.
void deliver(const std::vector<PendingTimer>& due) {
  for (const PendingTimer& t : due) {
    ndk::message_t m{};
    m.Device = ndk::DEVICE_TIMER;
    m.Event = ndk::MSG_PROCESS_TIMER;
    m.SubMsg = t.cookie;
    if (kernel::QueueHandle q = kernel::queue_find(t.queue_id)) kernel::queue_write(q, &m, sizeof m, false);
  }
}

// Fires timers on the real clock.
void timer_thread() {
  std::unique_lock<std::mutex> lock(g_mutex);
  while (!g_thread_stop) {
    // With nothing to time, the thread only looks again every 200 ms or when notified.
    if (g_manual || g_timers.empty()) {
      g_cv.wait_for(lock, std::chrono::milliseconds(200));
      continue;
    }
    uint64_t next = UINT64_MAX;
    for (const PendingTimer& t : g_timers) next = std::min(next, t.due_ticks);
    uint64_t now = real_ticks();
    if (next > now) {
      // Waits for the earliest timer, at most 200 ms at a time: with 500 ms to go it wakes at
      // least three times. Each pass recomputes from the list, so an early wake, a newly set timer
      // or a change of clock needs no special handling.
      g_cv.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(next - now, 200)));
      continue;
    }
    std::vector<PendingTimer> due = take_due_locked();
    lock.unlock();
    deliver(due);
    lock.lock();
  }
}

void stop_thread_at_exit() {
  std::thread* thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_thread_stop = true;
    // The pointer is taken under the lock but joined outside it, because the thread needs g_mutex
    // to leave its wait and see the stop flag.
    thread = g_thread;
    g_thread = nullptr;
  }
  g_cv.notify_all();
  if (!thread) return;
  // A thread cannot join itself, which would arise if the exit ran on the timer thread.
  if (thread->get_id() == std::this_thread::get_id())
    thread->detach();
  else
    thread->join();
  delete thread;
}

void ensure_thread_locked() {
  if (g_thread_started) return;  // once only: not started again during the exit
  g_thread_started = true;
  std::atexit(stop_thread_at_exit);
  // The new thread first blocks on g_mutex until the caller lets go of it.
  g_thread = new std::thread(timer_thread);
}

// Removes the handle's pending timer (g_mutex held); fills *prev with
// its remaining time and cookie, or zeros.
void cancel_locked(HandleState* h, ndk::ExistingTimer_t* prev) {
  ndk::ExistingTimer_t out{0, 0};
  uint64_t now = now_ticks_locked();
  for (auto it = g_timers.begin(); it != g_timers.end(); ++it) {
    if (it->owner == h) {
      // Due at 500 with the clock at 420 leaves 80; an overdue timer gives 0 instead of wrapping
      // around.
      out.remainingTime = it->due_ticks > now ? static_cast<uint32_t>(it->due_ticks - now) : 0;
      out.previousCookie = it->cookie;
      g_timers.erase(it);
      // Stopping here is enough, as a handle has at most one pending timer, and the erased
      // iterator may not be advanced.
      break;
    }
  }
  if (prev) *prev = out;
}

void advance_locked(uint64_t ms) {
  g_manual_ticks += ms;
  g_manual_utc += ms;
}

void sleep_ms(uint32_t ms, bool non_critical) {
  std::unique_lock<std::mutex> lock(g_mutex);
  // Recorded on both clocks and before any waiting, so a test can see a sleep that is still in
  // progress.
  g_sleeps.push_back(Sleep{ms, non_critical});
  if (!g_manual) {
    // Held through a real sleep, the mutex would stall the timer thread and other callers.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  if (g_auto_advance) {
    // Sleeping 50 ms at tick 100 moves the clock to 150, and the sleeping thread itself delivers
    // the timers due by then.
    advance_locked(ms);
    std::vector<PendingTimer> due = take_due_locked();
    lock.unlock();
    g_cv.notify_all();
    deliver(due);
    return;
  }
  uint64_t end = g_manual_ticks + ms;
  // Bounded: a test that never advances the clock must not hang.
  g_cv.wait_for(lock, std::chrono::seconds(10), [&] { return !g_manual || g_manual_ticks >= end; });
}

bool copy_out(const kernel::CallBuffer& b, const void* data, uint32_t n) {
  // A buffer that is too short gets nothing, not a partial copy.
  if (!b.data || b.length < n) return false;
  std::memcpy(b.data, data, n);
  if (b.filled) *b.filled = n;
  return true;
}

class TimerDriver : public kernel::Driver {
 public:
  int open(const char*, uint32_t, uint32_t, void** state) override {
    *state = new HandleState;
    return 0;
  }
  void close(void* state) override {
    auto* h = static_cast<HandleState*>(state);
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      // Must come before the delete, or the list would keep a pointer to a freed handle.
      cancel_locked(h, nullptr);
    }
    delete h;
  }
  int call(void* state, uint32_t op, kernel::CallArgs& a) override {
    auto* h = static_cast<HandleState*>(state);
    switch (op) {
      case ndk::TIMER_CONFIGURE:
        h->queue_id = a.in[0];
        return 0;
      case ndk::TIMER_SET: {
        ndk::timerInfo_t info;
        // Refused before anything changes, so a timer already pending stays set.
        if (!a.buf[0].data || a.buf[0].length < sizeof info) return fail(ndk::NDK_EINVAL);
        std::memcpy(&info, a.buf[0].data, sizeof info);
        ndk::ExistingTimer_t prev;
        {
          std::lock_guard<std::mutex> lock(g_mutex);
          // Cancelling before adding keeps to one timer per handle and gives the caller the
          // replaced one's remaining time.
          cancel_locked(h, &prev);
          g_timers.push_back(PendingTimer{h, now_ticks_locked() + info.time, info.cookie, h->queue_id});
          if (!g_manual) ensure_thread_locked();
        }
        // The timer thread may be waiting for a later timer and must recompute.
        g_cv.notify_all();
        // Optional output: the timer is already set, so a failed copy does not fail the call.
        if (a.buf[1].data && a.buf[1].length) copy_out(a.buf[1], &prev, sizeof prev);
        if (!g_manual) return 0;
        if (info.time == 0) {  // due at once on the manual clock
          std::vector<PendingTimer> due;
          {
            std::lock_guard<std::mutex> lock(g_mutex);
            due = take_due_locked();
          }
          deliver(due);
        }
        return 0;
      }
      case ndk::TIMER_CLEAR: {
        ndk::ExistingTimer_t prev;
        {
          std::lock_guard<std::mutex> lock(g_mutex);
          cancel_locked(h, &prev);
        }
        if (a.buf[0].data && a.buf[0].length) copy_out(a.buf[0], &prev, sizeof prev);
        return 0;
      }
      case ndk::TIMER_GET_UTC_TIME: {
        uint64_t t = utc_ms();
        return copy_out(a.buf[0], &t, 8) ? 0 : fail(ndk::NDK_EFAULT);
      }
      case ndk::TIMER_GET_LOCAL_TIME: {
        uint64_t base;
        if (!a.buf[0].data || a.buf[0].length < 8) return fail(ndk::NDK_EFAULT);
        std::memcpy(&base, a.buf[0].data, 8);
        int32_t minutes;
        bool dst;
        {
          std::lock_guard<std::mutex> lock(g_mutex);
          minutes = g_tz_minutes;
          dst = g_dst;
        }
        // The offset is widened before multiplying, and a negative one works through unsigned
        // wraparound: -300 minutes takes off 18,000,000 ms. The daylight flag is only reported,
        // not added.
        uint64_t local = base + static_cast<int64_t>(minutes) * 60000;
        if (!copy_out(a.buf[1], &local, 8)) return fail(ndk::NDK_EFAULT);
        if (a.out[0]) *a.out[0] = dst ? 1 : 0;
        return 0;
      }
      case ndk::TIMER_GET_TICKS:
        if (!a.out[0]) return fail(ndk::NDK_EFAULT);
        *a.out[0] = ticks();
        return 0;
      case ndk::TIMER_GET_TICKS_PER_SECOND:
        if (!a.out[0]) return fail(ndk::NDK_EFAULT);
        *a.out[0] = 1000;
        return 0;
      case ndk::TIMER_MILLI_SLEEP:
      case ndk::TIMER_MILLI_SLEEP_NON_CRITICAL:
        sleep_ms(a.in[0], op == ndk::TIMER_MILLI_SLEEP_NON_CRITICAL);
        return 0;
      case ndk::TIMER_GET_FAST_TICKS: {
        if (!a.out[0]) return fail(ndk::NDK_EFAULT);
        // Microseconds made from the millisecond clock: values step by 1000, and the 32-bit result
        // wraps after about 71.6 minutes.
        std::lock_guard<std::mutex> lock(g_mutex);
        *a.out[0] = static_cast<uint32_t>(now_ticks_locked() * 1000u);
        return 0;
      }
      case ndk::TIMER_GET_FAST_TICKS_PER_SECOND:
        if (!a.out[0]) return fail(ndk::NDK_EFAULT);
        *a.out[0] = 1000000;
        return 0;
      default:
        return fail(ndk::NDK_ENOTSUP);
    }
  }

 private:
  static int fail(int code) {
    kernel::set_last_error(code);
    return -1;
  }
};

}  // namespace

void use_real_clock() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_manual = false;
    // Timers set on the manual clock start no thread, so any still pending need one now.
    if (!g_timers.empty()) ensure_thread_locked();
  }
  g_cv.notify_all();
}

void use_manual_clock(uint64_t utc, uint32_t tick) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_manual = true;
    g_auto_advance = true;
    g_manual_utc = utc;
    g_manual_ticks = tick;
    // Pending timers are dropped without a message. Recorded sleeps and the time zone are kept.
    g_timers.clear();
  }
  g_cv.notify_all();
}

bool manual() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_manual;
}

void set_auto_advance(bool on) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_auto_advance = on;
}

void advance(uint32_t ms) {
  std::vector<PendingTimer> due;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_manual) return;
    advance_locked(ms);
    due = take_due_locked();
  }
  g_cv.notify_all();
  // Delivered in the caller's thread, so the sends have been attempted by the time advance()
  // returns.
  deliver(due);
}

void set_timezone_offset(int32_t minutes, bool dst) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tz_minutes = minutes;
  g_dst = dst;
}

uint64_t utc_ms() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return now_utc_locked();
}

uint32_t ticks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Keeps the low 32 bits: a manual clock at 4294967295 advanced by 2 reports 1.
  return static_cast<uint32_t>(now_ticks_locked());
}

std::vector<Sleep> sleeps() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_sleeps;
}

void clear_sleeps() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sleeps.clear();
}

}  // namespace sim::drivers::timer

namespace sim::drivers {
void register_timer() { kernel::register_driver(ndk::DEV_TIMER, std::make_shared<timer::TimerDriver>()); }
}  // namespace sim::drivers
