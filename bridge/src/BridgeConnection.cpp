// Moving datagram headers over the service channel and payloads through the
// shared FIFO, with the retry and back-off rules of the bridge.
#include <atomic>
#include <new>

#include "bridge/Datagram.h"
#include "bridge/Fifo.h"
#include "nativedk/runtime.h"
#include "ndk/errno.h"
#include "ndk/poll.h"
#include "util/Sync.h"

namespace halvern::bridge {
namespace {
constexpr const char* kSource = "bridge/src/BridgeConnection";
constexpr int kAttempts = 10;
constexpr int kFifoPatience = 20;
constexpr int16_t kHangUp = ndk::NDK_POLLERR | ndk::NDK_POLLHUP | ndk::NDK_POLLNVAL;

std::atomic<uint32_t> g_payloadLimit{BridgeConnection::kDefaultPayloadLimit};

// A time limit on the root task's tick clock; a negative limit never passes.
class Deadline {
 public:
  explicit Deadline(int64_t limitMs) : limitMs_(limitMs), start_(ndk::rt::getticks()) {
    const uint32_t rate = ndk::rt::gettickspersecond();
    perSecond_ = rate ? rate : 1000;
  }
  // Milliseconds left, 0 once passed, -1 without a limit.
  int remaining() const {
    if (limitMs_ < 0) return -1;
    const int64_t left = limitMs_ - elapsedMs();
    if (left <= 0) return 0;
    return left > 0x7FFFFFFF ? 0x7FFFFFFF : int(left);
  }
  bool passed() const { return remaining() == 0; }
  int64_t elapsedMs() const {
    return int64_t(uint32_t(ndk::rt::getticks() - start_)) * 1000 / perSecond_;
  }

 private:
  int64_t limitMs_;
  uint32_t start_;
  uint32_t perSecond_ = 1000;
};

// The shorter of a slice and what is left (-1: no limit).
int slice(int left, int sliceMs) { return left < 0 || left > sliceMs ? sliceMs : left; }
}  // namespace

void BridgeConnection::setPayloadLimit(uint32_t bytes) { g_payloadLimit.store(bytes); }
uint32_t BridgeConnection::payloadLimit() { return g_payloadLimit.load(); }

int BridgeConnection::readNonBlocking(int fd, void* buffer, size_t n, bool* eof) {
  if (eof) *eof = false;
  int r = ndk::rt::read(fd, buffer, n);
  if (r < 0) {
    int e = ndk::rt::get_errno();
    if (e == ndk::NDK_EAGAIN) return 0;
    // On the service channel a failed read means the peer has gone (a reset
    // connection, a broken pipe): the caller ends the bridge.
    if (eof) {
      if (e != ndk::NDK_EPIPE) ndk::rt::ndk_log_printf(0, "read failed: %d", e);
      *eof = true;
      return 0;
    }
    ndk::rt::ndk_log_printf(0, "read failed: %d", e);
    corlay::crash(kSource, __LINE__, "readNonBlocking");
  }
  if (r == 0 && n > 0 && eof && peerGone(fd)) *eof = true;
  return r;
}

int BridgeConnection::writeNonBlocking(int fd, const void* buffer, size_t n) {
  int r = ndk::rt::write(fd, buffer, n);
  if (r < 0) {
    int e = ndk::rt::get_errno();
    if (e == ndk::NDK_EAGAIN) return 0;
    // A peer that has gone away: the write moves nothing and the caller
    // sees an incomplete transfer.
    if (e == ndk::NDK_EPIPE || e == ndk::NDK_EBADF) return 0;
    ndk::rt::ndk_log_printf(0, "write failed: %d", e);
    corlay::crash(kSource, __LINE__, "writeNonBlocking");
  }
  return r;
}

int BridgeConnection::pollFor(int fd, int events, int timeout) {
  if (fd < 0) {
    ndk::rt::ndk_log_printf(0, "fd is not open");
    corlay::crash(kSource, __LINE__, "pollFor");
  }
  if (!(events & (ndk::NDK_POLLIN | ndk::NDK_POLLOUT))) {
    ndk::rt::ndk_log_printf(0, "polling on neither readability nor writability");
    corlay::crash(kSource, __LINE__, "pollFor");
  }
  for (;;) {
    ndk::pollfd p{fd, int16_t(events), 0};
    int r = ndk::rt::poll(&p, 1, timeout);
    if (r < 0) {
      int e = ndk::rt::get_errno();
      if (e == ndk::NDK_EAGAIN) continue;
      ndk::rt::ndk_log_printf(0, "poll() error: %d", e);
      corlay::crash(kSource, __LINE__, "pollFor");
    }
    return r == 0 ? 0 : p.revents;
  }
}

namespace {
template <bool Writing>
size_t moveBlocking(int fd, void* buffer, size_t n, int timeout) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  auto attempt = [&]() -> bool {  // false: the other end has gone
    bool eof = false;
    int r = Writing ? BridgeConnection::writeNonBlocking(fd, p + done, n - done)
                    : BridgeConnection::readNonBlocking(fd, p + done, n - done, &eof);
    if (r > 0) done += size_t(r);
    return !eof;
  };
  for (int i = 0; i < kAttempts && done < n; ++i) {
    if (!attempt()) return done;
    if (done < n) ndk::rt::sched_yield();
  }
  if (done >= n || timeout == 0) return done;
  // The time-out bounds the whole wait, not each poll of it.
  const Deadline deadline(timeout);
  while (done < n) {
    const int left = deadline.remaining();
    if (left == 0) break;
    int rev = BridgeConnection::pollFor(fd, Writing ? ndk::NDK_POLLOUT : ndk::NDK_POLLIN, left);
    if (rev == 0) break;
    if (!attempt()) break;
    if (rev & (ndk::NDK_POLLERR | ndk::NDK_POLLNVAL)) break;
    if ((rev & ndk::NDK_POLLHUP) && Writing) break;
  }
  return done;
}
}  // namespace

size_t BridgeConnection::readBlocking(int fd, void* buffer, size_t n, int timeout) {
  return moveBlocking<false>(fd, buffer, n, timeout);
}
size_t BridgeConnection::writeBlocking(int fd, const void* buffer, size_t n, int timeout) {
  return moveBlocking<true>(fd, const_cast<void*>(buffer), n, timeout);
}

Receive BridgeConnection::receiveDatagramEx(int fd, Fifo* fifo, BridgeDatagram* d) {
  // One read takes one datagram whatever its length: one byte more than a
  // header tells a longer datagram (cut by the read) from a header.
  uint8_t bytes[kDatagramSize + 1];
  const int r = ndk::rt::read(fd, bytes, sizeof bytes);
  if (r < 0) {
    const int e = ndk::rt::get_errno();
    if (e == ndk::NDK_EAGAIN) return Receive::kNone;
    if (e != ndk::NDK_EPIPE) ndk::rt::ndk_log_printf(0, "read failed: %d", e);
    return Receive::kClosed;
  }
  if (r == 0) {
    if (peerGone(fd)) return Receive::kClosed;
    ndk::rt::ndk_log_printf(0, "BC dropped an empty datagram");
    return Receive::kDropped;
  }
  if (r != int(kDatagramSize)) {
    if (r > int(kDatagramSize))
      ndk::rt::ndk_log_printf(0, "BC dropped a datagram longer than %d bytes", int(kDatagramSize));
    else
      ndk::rt::ndk_log_printf(0, "BC dropped a datagram of %d bytes", r);
    return Receive::kDropped;
  }
  std::memcpy(d->bytes(), bytes, kDatagramSize);
  // A peer that goes away while its payload is missing is a hang-up.
  if (d->isLarge() && !readFifoForDatagram(fifo, d, fd)) return Receive::kClosed;
  return Receive::kDatagram;
}

bool BridgeConnection::receiveDatagram(int fd, Fifo* fifo, BridgeDatagram* d) {
  return receiveDatagramEx(fd, fifo, d) == Receive::kDatagram;
}

bool BridgeConnection::receiveDatagramBlocking(int fd, Fifo* fifo, BridgeDatagram* d, int timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    const Receive got = receiveDatagramEx(fd, fifo, d);
    if (got == Receive::kDatagram) return true;
    if (got == Receive::kClosed) return false;
    const int left = deadline.remaining();
    if (left == 0) return false;
    if (got == Receive::kDropped) continue;
    if (pollFor(fd, ndk::NDK_POLLIN, left) == 0) return false;
  }
}

Send BridgeConnection::sendDatagramEx(int fd, const BridgeDatagram& d, int timeout,
                                      const std::atomic<bool>* abandon) {
  if (fd < 0) return Send::kGone;
  const Deadline deadline(timeout);
  size_t done = 0;
  for (int attempt = 0;; ++attempt) {
    const int r = ndk::rt::write(fd, d.bytes() + done, kDatagramSize - done);
    if (r > 0) {
      done += size_t(r);
      if (done == kDatagramSize) return Send::kSent;
      continue;
    }
    if (r < 0) {
      const int e = ndk::rt::get_errno();
      if (e == ndk::NDK_EPIPE || e == ndk::NDK_EBADF) return Send::kGone;
      if (e != ndk::NDK_EAGAIN) {
        ndk::rt::ndk_log_printf(0, "write failed: %d", e);
        corlay::crash(kSource, __LINE__, "writeNonBlocking");
      }
    }
    if (abandon && abandon->load()) return Send::kGone;
    // A few quick attempts first, then waits for room in slices, so that a
    // peer that goes away, or a bridge that ends, is seen meanwhile.
    if (attempt < kAttempts) {
      ndk::rt::sched_yield();
      continue;
    }
    const int left = deadline.remaining();
    if (left == 0) return Send::kTimedOut;
    const int rev = pollFor(fd, ndk::NDK_POLLOUT, slice(left, kSendSliceMs));
    if (rev & kHangUp) return Send::kGone;
  }
}

bool BridgeConnection::sendDatagram(int fd, const BridgeDatagram& d, int timeout) {
  return sendDatagramEx(fd, d, timeout) == Send::kSent;
}

bool BridgeConnection::sendDatagramNonBlocking(int fd, const BridgeDatagram& d) {
  if (fd < 0) return false;
  return writeNonBlocking(fd, d.bytes(), kDatagramSize) == int(kDatagramSize);
}

bool BridgeConnection::peerGone(int fd) {
  if (fd < 0) return false;
  ndk::pollfd p{fd, int16_t(ndk::NDK_POLLIN), 0};
  if (ndk::rt::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & kHangUp) != 0;
}

namespace {

// The FIFO transfer loop of readFifo and writeFifoBlocking: attempts while
// bytes are missing and the patience lasts (pauses of 1, 2, 4, ... 64 ms
// between attempts without progress), and the whole transfer within its
// limit, however the bytes come. 0: all moved; 1: the FIFO answered an
// error, the patience ran out or the transfer took too long; 2: the peer
// went away meanwhile.
template <typename Attempt>
int transferLoop(size_t total, int channelFd, Attempt attempt) {
  const uint32_t limitMs = BridgeConnection::transferLimitMs(total);
  const Deadline deadline(limitMs);
  size_t done = 0;
  int n = 0;
  while (done < total && n < kFifoPatience) {
    size_t got = 0;
    if (!attempt(done, &got)) return 1;
    done += got;
    if (got) n = 0;
    if (done < total) {
      if (BridgeConnection::peerGone(channelFd)) return 2;
      if (deadline.passed()) {
        ndk::rt::ndk_log_printf(0, "BC transfer of %u bytes took more than %u ms (%u moved)",
                                unsigned(total), unsigned(limitMs), unsigned(done));
        return 1;
      }
      ndk::rt::usleep(1000u << (n < 6 ? n : 6));
      ++n;
    }
  }
  return done < total ? 1 : 0;
}

}  // namespace

uint8_t* BridgeConnection::readFifo(Fifo* fifo, size_t length) { return readFifo(fifo, length, -1); }

uint8_t* BridgeConnection::readFifo(Fifo* fifo, size_t length, int channelFd) {
  if (!fifo) {
    ndk::rt::ndk_log_printf(0, "Failed to read from fifo.");
    return nullptr;
  }
  if (length > 0x20000) ndk::rt::ndk_log_printf(0, "BC RF large alloc: %d", int(length));
  uint8_t* out = new (std::nothrow) uint8_t[length ? length : 1];
  if (!out) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "readFifo");
  }
  const int r = transferLoop(length, channelFd, [&](size_t done, size_t* got) {
    return fifo->read(out, done, length - done, got) == Fifo::kOk;
  });
  if (r == 0) return out;
  delete[] out;
  ndk::rt::ndk_log_printf(0, "Failed to read from fifo.");
  return nullptr;
}

bool BridgeConnection::readFifoForDatagram(Fifo* fifo, BridgeDatagram* d, int channelFd) {
  if (!d->isLarge()) return true;
  const uint32_t length = d->getLargeLength();
  // A length the host cannot hold is refused before anything is allocated,
  // as the allocation would fail.
  const uint32_t limit = payloadLimit() < kMaxPayload ? payloadLimit() : kMaxPayload;
  if (length > limit) {
    ndk::rt::ndk_log_printf(0, "BC RF payload of %u bytes is more than the host holds (%u)",
                            unsigned(length), unsigned(limit));
    ndk::rt::ndk_log_printf(0, "Out of memory");
    corlay::crash(kSource, __LINE__, "readFifo");
  }
  uint8_t* p = readFifo(fifo, length, channelFd);
  if (!p) {
    if (fifo && peerGone(channelFd)) return false;  // a hang-up: the caller ends the bridge
    ndk::rt::ndk_log_printf(0, "failed to read from fifo");
    corlay::crash(kSource, __LINE__, "readFifoForDatagram");
  }
  d->setLargeBuffer(p);
  return true;
}

size_t BridgeConnection::writeFifoNonBlocking(Fifo* fifo, const uint8_t* data, size_t offset,
                                              size_t n) {
  size_t written = 0;
  if (!fifo || fifo->write(data, offset, n, &written) != Fifo::kOk) {
    ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
    corlay::crash(kSource, __LINE__, "writeFifoNonBlocking");
  }
  return written;
}

bool BridgeConnection::writeFifoBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n,
                                         int channelFd) {
  if (!fifo) {
    ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
    corlay::crash(kSource, __LINE__, "writeFifoBlocking");
  }
  const int r = transferLoop(n, channelFd, [&](size_t done, size_t* got) {
    return fifo->write(data, offset + done, n - done, got) == Fifo::kOk;
  });
  if (r == 0) return true;
  ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
  if (r == 2) return false;  // a hang-up
  corlay::crash(kSource, __LINE__, "writeFifoBlocking");
}

}  // namespace halvern::bridge
