// libFuzzer target: the shared-memory FIFO of a bridge, both sides on one
// area, with a peer that writes anything into the control block. The input
// is the area's size and a script of steps: transfers of either side
// (write, read, peek) of chosen lengths, semaphores that answer busy or
// fail, and stores of chosen bytes over the ring descriptors, the magic or
// the version. Every transfer stays inside its ring (the area is a heap
// block of its exact size), reports no more than it was asked for, and
// while a ring's descriptor has not been written over, what its reader
// gets is exactly what its writer put in, in order.
//
// The FIFO reaches its semaphores, errno and the log through the service
// table: a table of the target's own stands in for the root task.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/Fifo.h"
#include "nativedk/runtime.h"
#include "ndk/errno.h"

using namespace halvern::bridge;

#define CHECK(c)            \
  do {                      \
    if (!(c)) std::abort(); \
  } while (0)

namespace {

// ---- the stand-in root task -------------------------------------------------------

int g_errno = 0;
// What the next semaphore operations answer: 0 ok, 1 busy, 2 failed.
int g_trywait = 0, g_post = 0;
std::map<std::string, std::unique_ptr<ndk::sem_t>> g_semaphores;

void logLine(unsigned, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
}
uint32_t tlsAddress(uint32_t) { return uint32_t(reinterpret_cast<uintptr_t>(&g_errno)); }
ndk::sem_t* semOpen(const char* name, int, ...) {
  auto& s = g_semaphores[name];
  if (!s) {
    s = std::make_unique<ndk::sem_t>();
    s->handle = uint32_t(g_semaphores.size());
  }
  return s.get();
}
int semClose(ndk::sem_t*) { return 0; }
int semUnlink(const char*) { return 0; }
int answer(int how) {
  if (how == 0) return 0;
  g_errno = how == 1 ? ndk::NDK_EAGAIN : ndk::NDK_EINVAL;
  return -1;
}
int semTrywait(ndk::sem_t*) { return answer(g_trywait); }
int semPost(ndk::sem_t*) { return answer(g_post); }

ndk::_u2r_thunk_table g_table;

const bool g_bound = [] {
  std::memset(static_cast<void*>(&g_table), 0, sizeof g_table);
  g_table.log_vprintf = logLine;
  g_table.USYSLIB_TlsGetAddr = tlsAddress;
  g_table.sem_open = semOpen;
  g_table.sem_close = semClose;
  g_table.sem_unlink = semUnlink;
  g_table.sem_trywait = semTrywait;
  g_table.sem_post = semPost;
  ndk::rt::bind_service_table(&g_table);
  return true;
}();

// ---- the script -------------------------------------------------------------------

class Script {
 public:
  Script(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool more() const { return p_ < end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
  const uint8_t* take(size_t n, size_t* got) {
    *got = size_t(end_ - p_) < n ? size_t(end_ - p_) : n;
    const uint8_t* at = p_;
    p_ += *got;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s(data, size);
  // The area: from too small for the control block to a few rings' worth.
  const size_t areaSize = s.u16() % 4200;
  std::unique_ptr<uint8_t[]> area(new uint8_t[areaSize ? areaSize : 1]);
  std::memset(area.get(), 0xEE, areaSize);
  g_trywait = g_post = 0;

  Fifo host, peer;
  host.initialize(true, 5, 77, area.get(), areaSize, false, true, nullptr, nullptr);
  peer.initialize(false, 5, 77, area.get(), areaSize, true, false, nullptr, nullptr);
  int error = -1;
  const bool up = host.isInitialized(&error);
  CHECK(up == (areaSize >= kFifoControlSize + 2));
  CHECK(up ? peer.isInitialized() : error == Fifo::kNoSize);
  const uint32_t half = up ? uint32_t((areaSize - kFifoControlSize) / 2) : 0;

  // What each ring holds, while it can be known: ring 0 host to peer, ring 1
  // peer to host.
  std::deque<uint8_t> model[2];
  bool known[2] = {true, true};
  std::vector<uint8_t> buffer(2 * 4096 + 16);
  for (int step = 0; step < 256 && s.more(); ++step) {
    const uint8_t op = s.byte();
    const int side = op & 1;  // 0 host, 1 peer
    Fifo& f = side ? peer : host;
    const size_t n = s.u16() % 4096;
    const size_t offset = s.byte() % 16;
    switch ((op >> 1) % 8) {
      case 0:
      case 1: {  // write n bytes (from the script) from offset
        size_t got = 0;
        const uint8_t* bytes = s.take(n, &got);
        std::memcpy(buffer.data() + offset, bytes, got);
        size_t written = 99999;
        const int r = f.write(buffer.data(), offset, got, &written);
        CHECK(r == Fifo::kOk || !up || r == Fifo::kBadRing || r == Fifo::kSemAcquire || r == Fifo::kSemRelease);
        if (r != Fifo::kOk) CHECK(written == 0);
        CHECK(written <= got);
        if (r == Fifo::kOk && known[side]) {
          CHECK(written <= half - model[side].size());
          model[side].insert(model[side].end(), bytes, bytes + written);
        }
        if (r == Fifo::kSemRelease) known[side] = false;  // moved, but not reported
        break;
      }
      case 2:
      case 3: {  // read or peek n bytes into offset
        const bool peek = (op >> 1) % 8 == 3;
        size_t got = 99999;
        std::memset(buffer.data(), 0, buffer.size());
        const int r = peek ? f.peek(buffer.data(), offset, n, &got) : f.read(buffer.data(), offset, n, &got);
        if (r != Fifo::kOk) CHECK(got == 0);
        CHECK(got <= n);
        std::deque<uint8_t>& m = model[1 - side];
        if (r == Fifo::kOk && known[1 - side]) {
          CHECK(got <= m.size());
          for (size_t i = 0; i < got; ++i) CHECK(buffer[offset + i] == m[i]);
          if (!peek) m.erase(m.begin(), m.begin() + long(got));
        }
        if (r == Fifo::kSemRelease) known[1 - side] = false;
        break;
      }
      case 4:  // the next semaphore operations answer busy or fail
        g_trywait = (op >> 4) % 3;
        g_post = (op >> 6) % 3 == 2 ? 2 : 0;
        break;
      case 5: {  // the peer writes bytes of its choice over a descriptor
        if (areaSize < kFifoControlSize) break;
        const int ring = (op >> 4) & 1;
        size_t got = 0;
        const uint8_t* bytes = s.take(1 + n % 24, &got);
        const size_t at = 8 + 24 * ring + offset % 24;
        const size_t room = kFifoControlSize - at < got ? kFifoControlSize - at : got;
        std::memcpy(area.get() + at, bytes, room);
        known[ring] = false;
        break;
      }
      case 6:  // the magic or the version
        if (areaSize >= 8) area[(op >> 4) & 7] ^= uint8_t(n | 1);
        break;
      default:  // the semaphores answer again
        g_trywait = g_post = 0;
    }
  }
  g_trywait = g_post = 0;
  return 0;
}
