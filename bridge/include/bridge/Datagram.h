// The bridge's 28-byte datagram and the routines that move datagrams and
// large payloads between the service channel and the shared FIFO.
// Used inside the bridge (the channel and its worker thread).
//
// Header: flags (0x80 SYSTEM, 0x40 LARGE, 0x20 HAS_ID, 0x10 REQUEST), u16
// type, i8 request identifier, then either 24 inline payload bytes or, for a
// large payload, its u32 length and 20 zero bytes; the payload itself then
// follows through the FIFO.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvern::bridge {

class Fifo;

constexpr size_t kDatagramSize = 28;
constexpr size_t kInlinePayload = 24;
constexpr uint8_t kFlagSystem = 0x80, kFlagLarge = 0x40, kFlagHasId = 0x20, kFlagRequest = 0x10;
enum SystemType : uint16_t { kSysCreate = 0, kSysCreateAck = 1, kSysClosed = 2, kSysLogLevel = 3 };

class ChannelDatagram {
 public:
  ChannelDatagram() { std::memset(bytes_, 0, sizeof bytes_); }
  ChannelDatagram(const ChannelDatagram& other) : large_(other.large_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  ChannelDatagram& operator=(const ChannelDatagram& other) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    large_ = other.large_;
    return *this;
  }
  virtual ~ChannelDatagram() = default;
  // The 28 header bytes.
  uint8_t* bytes() { return bytes_; }
  const uint8_t* bytes() const { return bytes_; }

  bool isSystem() const { return bytes_[0] & kFlagSystem; }
  void setSystem(bool on) { setFlag(kFlagSystem, on); }
  bool isLarge() const { return bytes_[0] & kFlagLarge; }
  void setLarge(bool on) { setFlag(kFlagLarge, on); }
  bool hasRequestId() const { return bytes_[0] & kFlagHasId; }
  void setHasRequestId(bool on) { setFlag(kFlagHasId, on); }
  bool isRequest() const { return bytes_[0] & kFlagRequest; }
  void setRequest(bool on) { setFlag(kFlagRequest, on); }
  bool isReply() const { return !(bytes_[0] & kFlagRequest); }
  void setReply(bool on) { setFlag(kFlagRequest, !on); }
  uint16_t getType() const {
    uint16_t t;
    std::memcpy(&t, bytes_ + 1, 2);
    return t;
  }
  void setType(uint16_t t) { std::memcpy(bytes_ + 1, &t, 2); }
  int8_t getRequestId() const { return int8_t(bytes_[3]); }
  void setRequestId(int8_t id) { bytes_[3] = uint8_t(id); }
  uint32_t getLargeLength() const {
    if (!isLarge()) return 0;
    uint32_t n;
    std::memcpy(&n, bytes_ + 4, 4);
    return n;
  }
  void setLargeLength(uint32_t n) {
    if (!isLarge()) return;
    std::memset(bytes_ + 4, 0, 24);
    std::memcpy(bytes_ + 4, &n, 4);
  }
  // The attached payload (owned by whoever consumes the datagram).
  uint8_t* getLargeBuffer() const { return isLarge() ? large_ : nullptr; }
  void setLargeBuffer(uint8_t* p) {
    if (isLarge()) large_ = p;
  }
  uint8_t* getInlinePayload() { return isLarge() ? nullptr : bytes_ + 4; }
  const uint8_t* getInlinePayload() const { return isLarge() ? nullptr : bytes_ + 4; }
  void setInlinePayload(const void* data, size_t n) {
    if (isLarge()) return;
    std::memset(bytes_ + 4, 0, 24);
    if (data && n) std::memcpy(bytes_ + 4, data, n < 24 ? n : 24);
  }

 private:
  void setFlag(uint8_t f, bool on) {
    bytes_[0] = on ? uint8_t(bytes_[0] | f) : uint8_t(bytes_[0] & ~f);
  }
  uint8_t bytes_[kDatagramSize];
  uint8_t* large_ = nullptr;  // kept beside the header, never on the wire
};

class BridgeDatagram : public ChannelDatagram {
 public:
  using ChannelDatagram::ChannelDatagram;
  ~BridgeDatagram() override = default;
};

// What one read of the service channel gave: a datagram; nothing there; a
// datagram that is not one (shorter or longer than 28 bytes, or empty),
// read and dropped; or the end of the peer.
enum class Receive { kDatagram, kNone, kDropped, kClosed };

// What a header write on the service channel came to.
enum class Send { kSent, kGone, kTimedOut };

// A large payload's transfer that fails ends the process (the FIFO's error,
// or the other side stopping half way or taking longer than the whole
// transfer may: "Failed to read from fifo." and "failed to read from fifo",
// or "failed to write to fifo.", then the crash routine); one during which
// the peer goes away (its service channel hung up) is a hang-up, reported
// to the caller.
//
// The service channel is a SOCK_SEQPACKET connection: every read takes
// exactly one datagram, whatever its length, and a read of 0 bytes is the
// end of the peer only when the channel reports the hang-up (otherwise it
// was an empty datagram). A reset or a broken pipe is a hang-up.
struct BridgeConnection {
  // One read / write: the byte count, 0 on EAGAIN. With `eof`, a failed
  // read or a read of 0 bytes from a peer that has hung up sets it (the
  // service channel); without, a failure other than EAGAIN is fatal.
  static int readNonBlocking(int fd, void* buffer, size_t n, bool* eof = nullptr);
  // A failure other than EAGAIN is fatal, except a broken pipe (the peer
  // gone), which moves nothing.
  static int writeNonBlocking(int fd, const void* buffer, size_t n);
  static int pollFor(int fd, int events, int timeout);
  // Byte streams (the wake-up FIFO): exactly n bytes if they come within the
  // time-out (-1: no limit), which bounds the whole call.
  static size_t readBlocking(int fd, void* buffer, size_t n, int timeout);
  static size_t writeBlocking(int fd, const void* buffer, size_t n, int timeout);
  // One datagram from the service channel, without waiting; true for a
  // datagram of exactly 28 bytes (with its large payload attached).
  static bool receiveDatagram(int fd, Fifo* fifo, BridgeDatagram* d);
  static Receive receiveDatagramEx(int fd, Fifo* fifo, BridgeDatagram* d);
  // The next datagram within the time-out (-1: no limit); datagrams that
  // are not one are dropped on the way. False on time-out or hang-up.
  static bool receiveDatagramBlocking(int fd, Fifo* fifo, BridgeDatagram* d, int timeout);
  // The 28 header bytes, waiting in slices of at most kSendSliceMs for room
  // while the time-out (-1: no limit) lasts. A peer that hangs up meanwhile
  // ends the wait (kGone), as does `abandon` turning true.
  static Send sendDatagramEx(int fd, const BridgeDatagram& d, int timeout,
                             const std::atomic<bool>* abandon = nullptr);
  static bool sendDatagram(int fd, const BridgeDatagram& d, int timeout);
  static bool sendDatagramNonBlocking(int fd, const BridgeDatagram& d);
  // A new array of `length` bytes from the FIFO, or null (logged "Failed to
  // read from fifo.") when the other side stopped delivering, took longer
  // than the whole transfer may (transferLimitMs) or, with a service
  // channel, went away.
  static uint8_t* readFifo(Fifo* fifo, size_t length);
  static uint8_t* readFifo(Fifo* fifo, size_t length, int channelFd);
  // Reads a large datagram's payload and attaches it; false when the peer
  // went away meanwhile, fatal when the payload did not come. A length
  // above payloadLimit() is refused before anything is allocated ("Out of
  // memory", fatal).
  static bool readFifoForDatagram(Fifo* fifo, BridgeDatagram* d, int channelFd = -1);
  static size_t writeFifoNonBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n);
  // false when the peer went away before all was written.
  static bool writeFifoBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n,
                                int channelFd = -1);
  // Whether the service channel reports that the peer has gone.
  static bool peerGone(int fd);

  // Largest payload the sender may announce.
  static constexpr uint32_t kMaxPayload = 0x7FFFFFFFu;
  // The largest payload the host takes from the peer: what its heap can
  // hold. The host's start-up sets its heap limit; until then the heap's
  // default limit.
  static constexpr uint32_t kDefaultPayloadLimit = 0x2000000u;
  static void setPayloadLimit(uint32_t bytes);
  static uint32_t payloadLimit();
  // The whole of a large payload's transfer, either way, may take this long
  // (a peer that trickles its bytes cannot hold the worker for ever): a
  // base and a millisecond per KB.
  static constexpr uint32_t kTransferBaseMs = 2000;
  static uint32_t transferLimitMs(size_t length) { return kTransferBaseMs + uint32_t(length / 1024); }
  // The slices in which a header write waits for room.
  static constexpr int kSendSliceMs = 100;
};

}  // namespace halvern::bridge
