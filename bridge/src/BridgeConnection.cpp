// Moving datagram headers over the service channel and payloads through the
// shared FIFO, with the retry and back-off rules of the bridge.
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
}  // namespace

int BridgeConnection::readNonBlocking(int fd, void* buffer, size_t n, bool* eof) {
  if (eof) *eof = false;
  int r = ndk::rt::read(fd, buffer, n);
  if (r < 0) {
    int e = ndk::rt::get_errno();
    if (e == ndk::NDK_EAGAIN) return 0;
    ndk::rt::ndk_log_printf(0, "read failed: %d", e);
    // On the service channel a failed read means the peer has gone (a reset
    // connection): the caller ends the bridge.
    if (eof) {
      *eof = true;
      return 0;
    }
    corlay::crash(kSource, __LINE__, "readNonBlocking");
  }
  if (r == 0 && n > 0 && eof) *eof = true;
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
  while (done < n) {
    int rev = BridgeConnection::pollFor(fd, Writing ? ndk::NDK_POLLOUT : ndk::NDK_POLLIN, timeout);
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
  bool eof = false;
  int r = readNonBlocking(fd, d->bytes(), kDatagramSize, &eof);
  if (eof) return Receive::kClosed;
  if (r != int(kDatagramSize)) return Receive::kNone;
  if (d->isLarge()) return readFifoForDatagram(fifo, d) ? Receive::kDatagram : Receive::kBadPayload;
  return Receive::kDatagram;
}

bool BridgeConnection::receiveDatagram(int fd, Fifo* fifo, BridgeDatagram* d) {
  return receiveDatagramEx(fd, fifo, d) == Receive::kDatagram;
}

bool BridgeConnection::receiveDatagramBlocking(int fd, Fifo* fifo, BridgeDatagram* d, int timeout) {
  if (readBlocking(fd, d->bytes(), kDatagramSize, timeout) != kDatagramSize) return false;
  if (d->isLarge()) return readFifoForDatagram(fifo, d);
  return true;
}

bool BridgeConnection::sendDatagram(int fd, const BridgeDatagram& d, int timeout) {
  if (fd < 0) return false;
  return writeBlocking(fd, d.bytes(), kDatagramSize, timeout) == kDatagramSize;
}

bool BridgeConnection::sendDatagramNonBlocking(int fd, const BridgeDatagram& d) {
  if (fd < 0) return false;
  return writeNonBlocking(fd, d.bytes(), kDatagramSize) == int(kDatagramSize);
}

uint8_t* BridgeConnection::readFifo(Fifo* fifo, size_t length) {
  if (!fifo) {
    ndk::rt::ndk_log_printf(0, "Failed to read from fifo.");
    return nullptr;
  }
  if (length > 0x20000) ndk::rt::ndk_log_printf(0, "BC RF large alloc: %d", int(length));
  uint8_t* out = new (std::nothrow) uint8_t[length ? length : 1];
  if (!out) {
    ndk::rt::ndk_log_printf(0, "Out of memory");
    return nullptr;
  }
  size_t done = 0;
  int n = 0;
  while (done < length && n < kFifoPatience) {
    size_t got = 0;
    if (fifo->read(out, done, length - done, &got) != Fifo::kOk) break;
    done += got;
    if (got) n = 0;
    if (done < length) {
      ndk::rt::usleep(1000u << (n < 6 ? n : 6));
      ++n;
    }
  }
  if (done < length) {
    delete[] out;
    ndk::rt::ndk_log_printf(0, "Failed to read from fifo.");
    return nullptr;
  }
  return out;
}

bool BridgeConnection::readFifoForDatagram(Fifo* fifo, BridgeDatagram* d) {
  if (!d->isLarge()) return true;
  uint32_t length = d->getLargeLength();
  if (length > kMaxPayload) {
    ndk::rt::ndk_log_printf(0, "bad large payload length: %u", length);
    return false;
  }
  uint8_t* p = readFifo(fifo, length);
  if (!p) {
    ndk::rt::ndk_log_printf(0, "failed to read from fifo");
    return false;
  }
  d->setLargeBuffer(p);
  return true;
}

size_t BridgeConnection::writeFifoNonBlocking(Fifo* fifo, const uint8_t* data, size_t offset,
                                              size_t n) {
  size_t written = 0;
  if (!fifo || fifo->write(data, offset, n, &written) != Fifo::kOk) {
    ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
    return 0;
  }
  return written;
}

bool BridgeConnection::writeFifoBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n) {
  if (!fifo) {
    ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
    return false;
  }
  size_t done = 0;
  int tries = 0;
  while (done < n && tries < kFifoPatience) {
    size_t got = 0;
    if (fifo->write(data, offset + done, n - done, &got) != Fifo::kOk) break;
    done += got;
    if (got) tries = 0;
    if (done < n) {
      ndk::rt::usleep(1000u << (tries < 6 ? tries : 6));
      ++tries;
    }
  }
  if (done < n) {
    ndk::rt::ndk_log_printf(0, "failed to write to fifo.");
    return false;
  }
  return true;
}

}  // namespace halvern::bridge
