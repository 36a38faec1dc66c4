// The bridge's 28-byte datagram and the routines that move datagrams and
// large payloads between the service channel and the shared FIFO.
// Used inside the bridge (the channel and its worker thread).
//
// Header: flags (0x80 SYSTEM, 0x40 LARGE, 0x20 HAS_ID, 0x10 REQUEST), u16
// type, i8 request identifier, then either 24 inline payload bytes or, for a
// large payload, its u32 length and 20 zero bytes; the payload itself then
// follows through the FIFO.
#pragma once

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

// Results of a receive besides "got one".
enum class Receive { kDatagram, kNone, kClosed };

// A large payload's transfer that fails ends the process (the FIFO's error,
// or the other side stopping half way: "Failed to read from fifo." and
// "failed to read from fifo", or "failed to write to fifo.", then the crash
// routine); one during which the peer goes away (its service channel hung
// up) is a hang-up, reported to the caller.
struct BridgeConnection {
  // One read / write: the byte count, 0 on EAGAIN; -1 at end of file
  // (readNonBlocking) is reported as 0 here and through `eof`.
  static int readNonBlocking(int fd, void* buffer, size_t n, bool* eof = nullptr);
  static int writeNonBlocking(int fd, const void* buffer, size_t n);
  static int pollFor(int fd, int events, int timeout);
  static size_t readBlocking(int fd, void* buffer, size_t n, int timeout);
  static size_t writeBlocking(int fd, const void* buffer, size_t n, int timeout);
  static bool receiveDatagram(int fd, Fifo* fifo, BridgeDatagram* d);
  // The same, telling a hang-up of the peer (also half way through a
  // large payload) apart from "nothing there".
  static Receive receiveDatagramEx(int fd, Fifo* fifo, BridgeDatagram* d);
  static bool receiveDatagramBlocking(int fd, Fifo* fifo, BridgeDatagram* d, int timeout);
  static bool sendDatagram(int fd, const BridgeDatagram& d, int timeout);
  static bool sendDatagramNonBlocking(int fd, const BridgeDatagram& d);
  // A new array of `length` bytes from the FIFO, or null (logged "Failed to
  // read from fifo.") when the other side stopped delivering or, with a
  // service channel, went away.
  static uint8_t* readFifo(Fifo* fifo, size_t length);
  static uint8_t* readFifo(Fifo* fifo, size_t length, int channelFd);
  // Reads a large datagram's payload and attaches it; false when the peer
  // went away meanwhile, fatal when the payload did not come. A length
  // above kMaxPayload is refused before anything is allocated ("Out of
  // memory", fatal).
  static bool readFifoForDatagram(Fifo* fifo, BridgeDatagram* d, int channelFd = -1);
  static size_t writeFifoNonBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n);
  // false when the peer went away before all was written.
  static bool writeFifoBlocking(Fifo* fifo, const uint8_t* data, size_t offset, size_t n,
                                int channelFd = -1);
  // Whether the service channel reports that the peer has gone.
  static bool peerGone(int fd);

  // Largest payload accepted from the peer (the sender's own limit).
  static constexpr uint32_t kMaxPayload = 0x7FFFFFFFu;
};

}  // namespace halvern::bridge
