// "/dev/rootGraphics": the in-memory display and its display processor.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ndk/devices.h"
#include "ndk/errno.h"
#include "ndk/semaphore.h"
#include "sim/call_recorder.h"
#include "sim/kernel.h"
#include "sim/rootgraphics.h"

namespace sim::drivers {
namespace rootgraphics {
namespace {

// Simulates a display and its display processor in memory. Synchronous blits run on the calling
// thread; asynchronous ones become a Job that a single worker thread runs in arrival order,
// posting a semaphore if the record asks for it. Both write a result word over the start of the
// caller's record. The driver, the worker and the free functions share one State, whose lock
// covers settings and queue but is released while pixels are processed. Registration must precede
// the accessors, and the front buffer can be saved as a PNG, also at process end.
struct Job {
  uint32_t op;
  uint32_t src, dst;
  std::vector<uint8_t> record;
};

struct State {
  std::mutex lock;
  // Signalled for a new job, a finished job and shutdown alike, so waiters must test their own
  // condition again.
  std::condition_variable changed;
  Mode mode = Mode::Perform;
  Lcd lcd;
  bool primary = true;
  // Rows follow each other without padding: pixel (x, y) is at y * width + x.
  std::vector<uint16_t> front;
  // Set once the front buffer's address has been given out through RG_LCD_CONFIG; until then
  // save_at_exit writes nothing.
  bool frontHandedOut = false;
  CallRecorder recorder;
  int asyncDelayMs = 0;
  std::deque<Job> queue;
  // A job leaves the queue before it runs, so an empty queue alone does not mean the work is done.
  bool busy = false;
  bool stop = false;
  int semHandle = 0;  // our own "/dev/Semaphore" handle, opened on first use
  std::thread worker;
};

std::mutex g_current_lock;
std::shared_ptr<State> g_current;

std::shared_ptr<State> current() {
  std::lock_guard<std::mutex> g(g_current_lock);
  return g_current;
}

int fail(int code) {
  kernel::set_last_error(code);
  return -1;
}

// ---- The display processor's operations (the records' semantics).

void copy565(const ndk::RasterCopy7kmdp2Config& c, uint32_t src, uint32_t dst) {
  // Offsets and strides count 16-bit pixels, not bytes.
  const auto* s = reinterpret_cast<const uint16_t*>(uintptr_t(src)) + c.srcx;
  auto* d = reinterpret_cast<uint16_t*>(uintptr_t(dst)) + c.dstx;
  // Overlapping areas: rows from the far end when the destination lies above.
  const bool backward = d > s;
  for (uint32_t i = 0; i < c.height; ++i) {
    // With a height of 4 the backward order is 3, 2, 1, 0, so source rows are read before the copy
    // overwrites them. Overlap within one row is left to memmove.
    const uint32_t y = backward ? c.height - 1 - i : i;
    memmove(d + size_t(y) * c.dstStride, s + size_t(y) * c.srcStride, size_t(c.width) * 2);
  }
}

void convert(const ndk::RasterCopy7kmdp2Config& c, uint32_t src, uint32_t dst) {
  const auto* s = reinterpret_cast<const uint32_t*>(uintptr_t(src)) + c.srcx;
  auto* d = reinterpret_cast<uint16_t*>(uintptr_t(dst)) + c.dstx;
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      const uint32_t p = s[size_t(y) * c.srcStride + x];
      // Keeps the top 5, 6 and 5 bits of the three low bytes and ignores the highest byte:
      // 0x00FF8040 gives 0xF800 | 0x0400 | 0x0008 = 0xFC08.
      d[size_t(y) * c.dstStride + x] =
          uint16_t(((p >> 8) & 0xF800) | ((p >> 5) & 0x07E0) | ((p >> 3) & 0x001F));
    }
}

// Expands one 565 channel (0 red, 1 green, otherwise blue) to 8 bits by repeating its top bits at
// the bottom. This maps the full range: red 31 becomes 248 | 7 = 255, where a plain shift would
// stop at 248.
uint32_t widen(uint16_t p, int ch) {
  switch (ch) {
    case 0: { uint32_t r = p >> 11; return (r << 3) | (r >> 2); }
    case 1: { uint32_t g = (p >> 5) & 0x3F; return (g << 2) | (g >> 4); }
    default: { uint32_t b = p & 0x1F; return (b << 3) | (b >> 2); }
  }
}

// Bilinear scaling in 16.16 fixed point, the way the processor's scaler
// does it.
void stretch(const ndk::RasterStretchBltC16_7kmdp2Config& c, uint32_t src, uint32_t dst) {
  const auto* s = reinterpret_cast<const uint16_t*>(uintptr_t(src)) + c.src_x;
  auto* d = reinterpret_cast<uint16_t*>(uintptr_t(dst)) + c.dst_x;
  // Source pixels advanced per destination pixel, in 16.16: 100 pixels stretched to 200 give
  // 0x8000, one half. The divisors must not be zero, which perform checks beforehand.
  const uint32_t incX = uint32_t((uint64_t(c.src_dx) << 16) / c.dst_dx);
  const uint32_t incY = uint32_t((uint64_t(c.src_dy) << 16) / c.dst_dy);
  uint32_t posY = 0;
  for (uint32_t y = 0; y < c.dst_dy; ++y, posY += incY) {
    uint32_t iy = posY >> 16, fy = posY & 0xFFFF, ify = 0xFFFF - fy;
    uint32_t r1 = iy, r2 = iy + 1;
    // On the last source row both samples use that row, so nothing below the source area is read.
    if (iy >= c.src_dy - 1) r1 = r2 = c.src_dy - 1;
    uint32_t posX = 0;
    for (uint32_t x = 0; x < c.dst_dx; ++x, posX += incX) {
      uint32_t ix = posX >> 16, fx = posX & 0xFFFF, ifx = 0xFFFF - fx;
      // The same clamp for columns: scaling 3 pixels to 4 steps by 0.75, and the last position,
      // 2.25, blends column 2 with itself.
      uint32_t ix2 = ix >= c.src_dx - 1 ? ix : ix + 1;
      const uint16_t p[4] = {s[size_t(r1) * c.srcStride + ix], s[size_t(r1) * c.srcStride + ix2],
                             s[size_t(r2) * c.srcStride + ix], s[size_t(r2) * c.srcStride + ix2]};
      // Each weight is the product of two 16-bit fractions, rounded back to 16 bits. The largest
      // product, 0xFFFF * 0xFFFF, still fits 32 bits after the rounding term is added.
      const uint32_t w[4] = {(ifx * ify + 32768) >> 16, (fx * ify + 32768) >> 16,
                             (ifx * fy + 32768) >> 16, (fx * fy + 32768) >> 16};
      uint32_t ch[3];
      for (int k = 0; k < 3; ++k) {
        // Starts at one half in 16.16 so that the shift rounds to nearest. On an exact source
        // pixel the weight is 0xFFFE, and 255 still comes out as 255.
        uint64_t sum = 32768;
        for (int i = 0; i < 4; ++i) sum += uint64_t(widen(p[i], k)) * w[i];
        ch[k] = uint32_t(sum >> 16) & 0xFF;
      }
      d[size_t(y) * c.dstStride + x] = uint16_t(((ch[0] >> 3) << 11) | ((ch[1] >> 2) << 5) | (ch[2] >> 3));
    }
  }
}

// Runs one hardware request; its result word.
uint32_t perform(uint32_t op, uint32_t src, uint32_t dst, const std::vector<uint8_t>& rec) {
  switch (op) {
    case ndk::RG_MDP_COPY:
    case ndk::RG_MDP_COPY_ASYNC:
    case ndk::RG_MDP_CONVERT:
    case ndk::RG_MDP_CONVERT_ASYNC: {
      ndk::RasterCopy7kmdp2Config c;
      memcpy(&c, rec.data(), sizeof c);
      if (c.rotation != ndk::IMG_NOROT || c.alpha) return 0;  // not offered here
      // An empty area counts as done and returns 1, whereas the stretch below returns 0 for a zero
      // size because it divides by the destination size.
      if (c.width && c.height) {
        if (op == ndk::RG_MDP_COPY || op == ndk::RG_MDP_COPY_ASYNC)
          copy565(c, src, dst);
        else
          convert(c, src, dst);
      }
      return 1;
    }
    // Only the two stretch requests arrive here, since the callers pass on no other operations.
    default: {
      ndk::RasterStretchBltC16_7kmdp2Config c;
      memcpy(&c, rec.data(), sizeof c);
      if (!c.src_dx || !c.src_dy || !c.dst_dx || !c.dst_dy) return 0;
      stretch(c, src, dst);
      return 1;
    }
  }
}

// Expects st.lock to be held, which also protects semHandle. If the semaphore device cannot be
// opened the post is dropped, and the next one tries to open it again.
void post_semaphore(State& st, uint32_t sem) {
  if (st.semHandle <= 0) st.semHandle = kernel::driver_open(ndk::DEV_SEMAPHORE, 0, 0);
  if (st.semHandle <= 0) return;
  kernel::CallArgs a;
  uint32_t status = 0;
  a.in[0] = sem;
  a.out[0] = &status;
  kernel::driver_call(st.semHandle, ndk::SEM_IntPost, a);
}

// Takes the shared pointer by value so that the State outlives the driver for as long as the
// thread runs.
void worker_loop(std::shared_ptr<State> sp) {
  State& st = *sp;
  std::unique_lock<std::mutex> g(st.lock);
  for (;;) {
    st.changed.wait(g, [&] { return st.stop || !st.queue.empty(); });
    // Stopping takes precedence over pending work: jobs still queued are dropped and their
    // semaphores are not posted.
    if (st.stop) return;
    Job job = std::move(st.queue.front());
    st.queue.pop_front();
    st.busy = true;
    // Mode and delay are read when the job is taken, not when it was queued, so a later set_mode
    // affects only jobs not yet started.
    const Mode mode = st.mode;
    const int delay = st.asyncDelayMs;
    // Unlocked while sleeping and drawing, so that callers can go on queueing requests and reading
    // settings.
    g.unlock();
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // In the other modes the pixels stay untouched, but the semaphore is still posted so that a
    // waiting caller can continue.
    if (mode == Mode::Perform) perform(job.op, job.src, job.dst, job.record);
    // The semaphore words follow the synchronous part of the record.
    const size_t semOffset = job.op == ndk::RG_MDP_STRETCH_ASYNC ? 36 : 40;
    int32_t passed = 0;
    uint32_t sem = 0;
    // Both reads stay inside the record because async_blit demanded 8 bytes beyond the synchronous
    // length: for a stretch, bytes 36 to 39 and 40 to 43 of at least 44.
    memcpy(&passed, job.record.data() + semOffset, 4);
    memcpy(&sem, job.record.data() + semOffset + 4, 4);
    g.lock();
    // Posted before busy is cleared, so when RG_FINISH sees the queue drained the semaphores have
    // been handled too.
    if (passed) post_semaphore(st, sem);
    st.busy = false;
    st.changed.notify_all();
  }
}

class RootGraphicsDriver : public kernel::Driver {
 public:
  explicit RootGraphicsDriver(std::shared_ptr<State> st) : st_(std::move(st)) {}
  ~RootGraphicsDriver() override {
    {
      // The lock is confined to this block because the worker needs it to notice stop; holding it
      // across the join would deadlock.
      std::lock_guard<std::mutex> g(st_->lock);
      st_->stop = true;
      st_->changed.notify_all();
    }
    if (st_->worker.joinable()) {
      // A thread cannot join itself, so the worker is detached if the driver happens to be
      // destroyed on it.
      if (st_->worker.get_id() == std::this_thread::get_id())
        st_->worker.detach();
      else
        st_->worker.join();
    }
  }

  int open(const char*, uint32_t, uint32_t, void** state) override {
    st_->recorder.opened();
    *state = nullptr;
    return 0;
  }

  int call(void*, uint32_t op, kernel::CallArgs& a) override {
    State& st = *st_;
    switch (op) {
      case ndk::RG_LCD_CONFIG: {
        std::lock_guard<std::mutex> g(st.lock);
        if (!a.buf[0].data || a.buf[0].length < sizeof(ndk::LcdConfig) || a.in[0] != 0 || !st.primary)
          return fail(ndk::NDK_EINVAL);
        ndk::LcdConfig c{};
        c.LcdType = st.lcd.type;
        c.contrastRange = st.lcd.contrastRange;
        c.width = st.lcd.width;
        c.height = st.lcd.height;
        c.depth = st.lcd.depth;
        c.systemFontHeight = st.lcd.systemFontHeight;
        // Passed as a 32-bit word, the same form in which blits take their source and destination
        // addresses.
        c.frontBuffer = uint32_t(reinterpret_cast<uintptr_t>(st.front.data()));
        c.widthInMicrons = st.lcd.widthInMicrons;
        c.heightInMicrons = st.lcd.heightInMicrons;
        c.frontBufferFormat = st.lcd.frontBufferFormat;
        memcpy(a.buf[0].data, &c, sizeof c);
        if (a.buf[0].filled) *a.buf[0].filled = sizeof c;
        st.frontHandedOut = true;
        return 0;
      }
      case ndk::RG_DISPLAY_ID: {
        std::lock_guard<std::mutex> g(st.lock);
        if (int32_t(a.in[0]) != ndk::PRIMARY_DISPLAY || !st.primary || !a.out[0])
          return fail(ndk::NDK_ENODEV);
        *a.out[0] = 0;
        return 0;
      }
      case ndk::RG_MDP_COPY:
      case ndk::RG_MDP_CONVERT:
      case ndk::RG_MDP_STRETCH:
        return sync_blit(op, a);
      case ndk::RG_MDP_COPY_ASYNC:
      case ndk::RG_MDP_CONVERT_ASYNC:
      case ndk::RG_MDP_STRETCH_ASYNC:
        return async_blit(op, a);
      case ndk::RG_FINISH: {
        // Waits until the queue is empty and no job is running. The answer is 0 even when the time
        // limit ends the wait.
        std::unique_lock<std::mutex> g(st.lock);
        // Bounded: a queued request takes at most its delay.
        st.changed.wait_for(g, std::chrono::seconds(10), [&] { return st.queue.empty() && !st.busy; });
        return 0;
      }
      default:
        return fail(ndk::NDK_EINVAL);
    }
  }

 private:
  // Length in bytes of the record without its semaphore words; the worker's offsets must agree
  // with these values.
  static size_t sync_length(uint32_t op) {
    return op == ndk::RG_MDP_STRETCH || op == ndk::RG_MDP_STRETCH_ASYNC ? 36 : 40;
  }

  // Called with the State's lock held. A missing or short buffer returns false before anything is
  // recorded; otherwise the whole buffer is copied, including bytes beyond need.
  bool record_call(uint32_t op, kernel::CallArgs& a, size_t need, std::vector<uint8_t>* rec) {
    if (!a.buf[0].data || a.buf[0].length < need) return false;
    const auto* p = static_cast<const uint8_t*>(a.buf[0].data);
    rec->assign(p, p + a.buf[0].length);
    st_->recorder.record(op, a);
    return true;
  }

  int sync_blit(uint32_t op, kernel::CallArgs& a) {
    State& st = *st_;
    std::vector<uint8_t> rec;
    Mode mode;
    {
      // Held only for recording and reading the mode, so a long blit does not block other users of
      // the State.
      std::lock_guard<std::mutex> g(st.lock);
      if (!record_call(op, a, sync_length(op), &rec)) return fail(ndk::NDK_EINVAL);
      mode = st.mode;
    }
    if (mode == Mode::FailCall) return fail(ndk::NDK_EIO);
    uint32_t result = 0;
    if (mode == Mode::Perform) {
      // Addresses are checked only when pixels will really be touched; the other modes accept
      // zero.
      if (!a.in[0] || !a.in[1]) return fail(ndk::NDK_EINVAL);
      result = perform(op, a.in[0], a.in[1], rec);
    } else if (mode == Mode::Refuse) {
      // A refusal is a successful call with result word 2. Modes not named here leave the word at
      // 0.
      result = 2;
    }
    // Overwrites the first four bytes of the caller's record, which is why perform works from the
    // copy in rec.
    memcpy(a.buf[0].data, &result, 4);
    return 0;
  }

  int async_blit(uint32_t op, kernel::CallArgs& a) {
    State& st = *st_;
    std::lock_guard<std::mutex> g(st.lock);
    Job job;
    // The whole asynchronous record: its semaphore lies past the synchronous part.
    if (!record_call(op, a, sync_length(op) + 8, &job.record)) return fail(ndk::NDK_EINVAL);
    // The request is already recorded at this point, so a call failed on purpose still appears in
    // calls().
    if (st.mode == Mode::FailCall) return fail(ndk::NDK_EIO);
    if (!a.in[0] || !a.in[1]) return fail(ndk::NDK_EINVAL);
    job.op = op;
    job.src = a.in[0];
    job.dst = a.in[1];
    // The thread is started by the first accepted asynchronous request. It blocks on the lock held
    // here until the job has been queued.
    if (!st.worker.joinable()) st.worker = std::thread(worker_loop, st_);
    st.queue.push_back(std::move(job));
    st.changed.notify_all();
    const uint32_t result = 0;  // queued: 0, in the manner of an error number
    memcpy(a.buf[0].data, &result, 4);
    return 0;
  }

  std::shared_ptr<State> st_;
};

// ---- PNG output (stored deflate blocks: no compression needed).

uint32_t crc_table(unsigned n) {
  // Computes the table entry for one byte by eight shift steps with the reflected CRC-32
  // polynomial.
  uint32_t c = n;
  for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

// Returns the running value without the final inversion, which chunk applies; the result can
// therefore be passed back in as crc to continue over more data.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0xFFFFFFFFu) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (unsigned i = 0; i < 256; ++i) table[i] = crc_table(i);
    made = true;
  }
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Appends the highest byte first, the order PNG uses: 0x0102 becomes 0, 0, 1, 2.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x >> 24));
  v.push_back(uint8_t(x >> 16));
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, uint32_t(data.size()));
  // The checksum covers type and data together, while the length written above counts the data
  // alone.
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(body.data(), body.size()) ^ 0xFFFFFFFFu);
}

bool write_png(const std::string& path, const uint16_t* px, unsigned w, unsigned h) {
  std::vector<uint8_t> raw;
  // Each row takes one filter byte plus three bytes per pixel.
  raw.reserve(size_t(h) * (1 + 3 * w));
  for (unsigned y = 0; y < h; ++y) {
    raw.push_back(0);  // filter: none
    for (unsigned x = 0; x < w; ++x) {
      const uint16_t p = px[size_t(y) * w + x];
      raw.push_back(uint8_t(widen(p, 0)));
      raw.push_back(uint8_t(widen(p, 1)));
      raw.push_back(uint8_t(widen(p, 2)));
    }
  }
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    // A stored block has a 16-bit length, so longer data is split. A 240 by 320 picture has 320 *
    // 721 = 230720 bytes and needs three full blocks and one of 34115.
    const size_t n = std::min<size_t>(65535, raw.size() - pos);
    const bool last = pos + n == raw.size();
    // The header byte is 1 on the final block only; a decoder would otherwise expect another
    // block.
    z.push_back(last ? 1 : 0);
    // The length and then its complement go out low byte first, unlike the big-endian PNG fields.
    z.push_back(uint8_t(n));
    z.push_back(uint8_t(n >> 8));
    z.push_back(uint8_t(~n));
    z.push_back(uint8_t(~n >> 8));
    z.insert(z.end(), raw.begin() + ptrdiff_t(pos), raw.begin() + ptrdiff_t(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, which closes the zlib stream; both sums are kept modulo
  // 65521.
  uint32_t a = 1, b = 0;
  for (uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The file is closed even after a short write, and a failing close counts as failure because
  // buffered bytes may only be written then.
  return std::fclose(f) == 0 && ok;
}

// An absolute path is kept as it is; "display.png" ends up directly in the run folder.
std::string in_run_folder(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path : kernel::run_folder() + "/" + path;
}

void save_at_exit() {
  auto st = current();
  if (!st) return;
  bool drawn = false;
  {
    // Released before saving, because save_display_png takes the same non-recursive lock. An
    // entirely black display is not saved.
    std::lock_guard<std::mutex> g(st->lock);
    // Only a display something was drawn on.
    if (st->frontHandedOut)
      for (uint16_t p : st->front)
        if (p) {
          drawn = true;
          break;
        }
  }
  if (drawn) save_display_png("display.png");
}

}  // namespace

void set_mode(Mode m) {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->mode = m;
}

Mode mode() {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  return st->mode;
}

void set_lcd(const Lcd& l) {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->lcd = l;
  // The new display starts black. Its storage may move, so addresses obtained earlier must be
  // fetched again.
  st->front.assign(size_t(l.width) * l.height, 0);
}

Lcd lcd() {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  return st->lcd;
}

void set_primary_present(bool present) {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->primary = present;
}

void set_async_delay_ms(int ms) {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  st->asyncDelayMs = ms;
}

std::vector<Call> calls() {
  std::vector<Call> out;
  // Reduces each recorded call to its operation, its first two inputs, which for blits are source
  // and destination, and its first buffer.
  for (RecordedCall& c : current()->recorder.calls()) out.push_back({c.op, c.in[0], c.in[1], std::move(c.buf[0])});
  return out;
}

void clear_calls() { current()->recorder.clear(); }
unsigned open_count() { return current()->recorder.opens(); }

// The pointer outlives the lock, and stays valid only until set_lcd resizes the buffer or the
// State goes away.
uint16_t* front_buffer() {
  auto st = current();
  std::lock_guard<std::mutex> g(st->lock);
  return st->front.data();
}

bool save_display_png(const std::string& path) {
  auto st = current();
  if (!st) return false;
  // Working on a copy keeps the lock short, so encoding and file output do not hold up the driver.
  std::vector<uint16_t> copy;
  unsigned w, h;
  {
    std::lock_guard<std::mutex> g(st->lock);
    copy = st->front;
    w = st->lcd.width;
    h = st->lcd.height;
  }
  if (copy.size() < size_t(w) * h || !w || !h) return false;
  return write_png(in_run_folder(path), copy.data(), w, h);
}

}  // namespace rootgraphics

void register_rootgraphics() {
  auto st = std::make_shared<rootgraphics::State>();
  st->front.assign(size_t(st->lcd.width) * st->lcd.height, 0);
  {
    std::lock_guard<std::mutex> g(rootgraphics::g_current_lock);
    static bool atExit = false;
    // Repeated registration adds no second exit handler. The handler looks up the current State
    // when it runs, so it saves the display registered last.
    if (!atExit) {
      atExit = true;
      // The run folder's name must outlive the handler: made before it.
      (void)kernel::run_folder();
      kernel::at_process_end(rootgraphics::save_at_exit);
    }
    rootgraphics::g_current = st;
  }
  kernel::register_driver(ndk::DEV_ROOT_GRAPHICS, std::make_shared<rootgraphics::RootGraphicsDriver>(st));
}

}  // namespace sim::drivers
