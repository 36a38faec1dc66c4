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
  // A peer that goes away while its payload is missing is a hang-up.
  if (d->isLarge() && !readFifoForDatagram(fifo, d, fd)) return Receive::kClosed;
  return Receive::kDatagram;
}

bool BridgeConnection::receiveDatagram(int fd, Fifo* fifo, BridgeDatagram* d) {
  return receiveDatagramEx(fd, fifo, d) == Receive::kDatagram;
}

bool BridgeConnection::receiveDatagramBlocking(int fd, Fifo* fifo, BridgeDatagram* d, int timeout) {
  if (readBlocking(fd, d->bytes(), kDatagramSize, timeout) != kDatagramSize) return false;
  if (d->isLarge()) return readFifoForDatagram(fifo, d, fd);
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

bool BridgeConnection::peerGone(int fd) {
  if (fd < 0) return false;
  ndk::pollfd p{fd, int16_t(ndk::NDK_POLLIN), 0};
  if (ndk::rt::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (ndk::NDK_POLLHUP | ndk::NDK_POLLERR | ndk::NDK_POLLNVAL)) != 0;
}

namespace {

// The FIFO transfer loop of readFifo and writeFifoBlocking: attempts while
// bytes are missing and the patience lasts (pauses of 1, 2, 4, ... 64 ms
// between attempts without progress). 0: all moved; 1: the FIFO answered
// an error or the patience ran out; 2: the peer went away meanwhile.
template <typename Attempt>
int transferLoop(size_t total, int channelFd, Attempt attempt) {
  size_t done = 0;
  int n = 0;
  while (done < total && n < kFifoPatience) {
    size_t got = 0;
    if (!attempt(done, &got)) return 1;
    done += got;
    if (got) n = 0;
    if (done < total) {
      if (BridgeConnection::peerGone(channelFd)) return 2;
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
  // A length the host cannot hold is refused before anything is allocated.
  if (length > kMaxPayload) {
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
