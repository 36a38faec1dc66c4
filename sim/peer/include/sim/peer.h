// The managed-code side, simulated as another Linux process.
// Test equipment, for the end-to-end tests, the demo and the benchmarks.
//
// It listens on the run folder's socket of the service "/services/jvm",
// accepts each bridge of the host, completes the handshake (CREATE in,
// CREATE_ACK out), attaches the host's shared segment and opens the two ring
// semaphores of that bridge, and then exchanges datagrams: messages,
// requests and replies, inline (up to 24 bytes) or large (through the
// rings). The peer is side 1 of every area: it writes ring 1 ("I2O") and
// reads ring 0 ("O2I"). It has its own data-list codec, written apart from
// the host's so that each checks the other.
//
// What the handshake does not carry comes from the options: the run folder
// (for the socket), the IPC prefix of the host's run (for the names of the
// segment and the semaphores) and the host's process number (for the
// segment key and the semaphore names).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::peer {

struct Options {
  std::string run_folder;   // NDK_SIM_ROOT of the host's run
  std::string ipc_prefix;   // NDK_SIM_IPC_PREFIX of the host's run
  int process = 0;          // the host's process number
  // From NDK_SIM_ROOT, NDK_SIM_IPC_PREFIX and NDK_PEER_PROCESS.
  static Options from_environment();
};

// ---- data lists ---------------------------------------------------------------

class Writer {
 public:
  Writer& u8(uint8_t v) { return raw(&v, 1); }
  Writer& i16(int16_t v) { return raw(&v, 2); }
  Writer& i32(int32_t v) { return raw(&v, 4); }
  Writer& i64(int64_t v) { return raw(&v, 8); }
  Writer& f64(double v) { return raw(&v, 8); }
  Writer& str8(const std::string& s);
  Writer& str16(const std::u16string& s);
  Writer& null_str() { return u8(0); }
  Writer& bytes(const std::vector<uint8_t>& b);  // a byte array
  Writer& null_array() { return i32(-1); }
  Writer& raw(const void* p, size_t n);
  const std::vector<uint8_t>& data() const { return buf_; }

 private:
  std::vector<uint8_t> buf_;
};

class Reader {
 public:
  explicit Reader(std::vector<uint8_t> data) : buf_(std::move(data)) {}
  uint8_t u8() { return uint8_t(take(1)); }
  int16_t i16() { return int16_t(take(2)); }
  int32_t i32() { return int32_t(take(4)); }
  int64_t i64() { return int64_t(take(8)); }
  double f64();
  // null: *present = false.
  std::string str8(bool* present = nullptr);
  std::u16string str16(bool* present = nullptr);
  std::vector<uint8_t> bytes(bool* present = nullptr);
  size_t remaining() const { return pos_ < buf_.size() ? buf_.size() - pos_ : 0; }

 private:
  uint64_t take(size_t n);
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

// ---- datagrams ------------------------------------------------------------------

constexpr uint8_t SYSTEM = 0x80, LARGE = 0x40, HAS_ID = 0x20, REQUEST = 0x10;

struct Datagram {
  uint8_t flags = 0;
  uint16_t type = 0;
  int8_t id = 0;
  std::vector<uint8_t> payload;  // inline: 24 bytes; large: the payload
  bool is_system() const { return flags & SYSTEM; }
  bool is_request() const { return (flags & HAS_ID) && (flags & REQUEST); }
  bool is_reply() const { return (flags & HAS_ID) && !(flags & REQUEST); }
  bool is_message() const { return !(flags & HAS_ID) && !(flags & SYSTEM); }
};

// The CREATE datagram's fields.
struct CreateInfo {
  int32_t channel = 0;
  uint64_t bridge_id = 0;
  uint32_t segment_size = 0, area_size = 0, area_offset = 0;
};

class Connection {
 public:
  ~Connection();
  int channel() const { return info_.channel; }
  const CreateInfo& info() const { return info_; }
  // Sends a datagram (payloads above 24 bytes go through ring 1); false
  // when the host is gone. `stall_after` (tests) stops a large payload's
  // ring writes after that many bytes and returns false.
  bool send(uint8_t flags, uint16_t type, int8_t id, const std::vector<uint8_t>& payload,
            size_t stall_after = SIZE_MAX);
  bool message(uint16_t type, const Writer& w) { return send(0, type, 0, w.data()); }
  bool reply(const Datagram& request, const Writer& w) {
    return send(HAS_ID, request.type, request.id, w.data());
  }
  // A request with the next identifier (1..127); its identifier in *id.
  bool request(uint16_t type, const Writer& w, int8_t* id);
  // The next datagram; false on time-out or when the host has gone.
  bool receive(Datagram* out, int timeout_ms);
  // Waits for the reply (HAS_ID without REQUEST) of `id`, keeping every
  // other datagram for later receive() calls.
  bool await_reply(int8_t id, Datagram* out, int timeout_ms);
  bool closed() const { return closed_; }
  void close();
  int fd() const { return fd_; }

 private:
  friend class Listener;
  bool read_ring(uint8_t* out, size_t n, int timeout_ms);
  bool write_ring(const uint8_t* data, size_t n, size_t stall_after);

  int fd_ = -1;
  CreateInfo info_;
  uint8_t* segment_ = nullptr;
  size_t segment_size_ = 0;
  uint8_t* area_ = nullptr;
  void* sem_in_ = nullptr;   // O2I: ring 0, the host writes
  void* sem_out_ = nullptr;  // I2O: ring 1, the peer writes
  int8_t next_id_ = 0;
  bool closed_ = false;
  std::vector<Datagram> held_;
};

class Listener {
 public:
  explicit Listener(Options options);
  ~Listener();
  bool ok() const { return fd_ >= 0; }
  const std::string& socket_path() const { return path_; }
  // Accepts the next bridge and completes its handshake; null on time-out
  // or a failed handshake. With accept_create false the peer answers
  // CREATE_ACK 0 (a refused bridge).
  std::unique_ptr<Connection> accept(int timeout_ms, bool accept_create = true);

 private:
  Options options_;
  std::string path_;
  int fd_ = -1;
};

// The key the platform's ftok gives a name and a process number (the
// host's segments are named by their keys).
uint32_t ftok_key(const char* name, int process);

// Logs a line to standard error with the peer's prefix.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim::peer
