// The simulated managed-code side: listener, handshake, rings and datagrams.
#include "sim/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"

namespace sim::peer {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts the host on a Unix socket, agrees with it on an area of shared memory, and then trades
// 28-byte datagrams whose larger payloads travel through two rings in that area. Listener::accept
// does the agreeing and returns a Connection only when the socket, the mapping and both ring
// semaphores are ready. Connection::send and receive then pair one datagram with at most one ring
// transfer. The ring descriptors are shared with the other process, so they are read and changed
// only while the ring's semaphore is held. await_reply parks datagrams it was not waiting for in
// held_, and receive hands those out before it reads the socket again.
constexpr uint32_t kMagic = 0xbbbbf1f0u;
constexpr uint32_t kVersion = 17;
// Bytes before the ring data: magic (4), version (4), then two 24-byte descriptors at offsets 8
// and 32. What remains of the area is split into two equal halves, one per ring.
constexpr size_t kControl = 56;

// A ring descriptor in the control block, read and written field by field.
struct Ring {
  // Five 32-bit fields in the order of the enum below, then a flag byte at offset 20.
  uint8_t* desc;  // 24 bytes in the shared block
  uint8_t* data;  // this process's address of the ring's data
  uint32_t size;
  uint32_t get(int field) const {
    uint32_t v;
    // Copied with memcpy because the descriptor is a plain byte pointer, which makes no promise
    // about alignment or type.
    std::memcpy(&v, desc + 4 * field, 4);
    return v;
  }
  void set(int field, uint32_t v) { std::memcpy(desc + 4 * field, &v, 4); }
  enum { kBuffer = 0, kHead = 1, kTail = 2, kMax = 3, kCount = 4 };
  // Checks the descriptor before its numbers are used as offsets and lengths. With max 100, head
  // 90 and tail 10 the count must be (10 + 100 - 90) % 100 = 20. When head equals tail the ring is
  // either empty or full, and only the count tells which, so both 0 and max are accepted.
  bool sane() const {
    uint32_t head = get(kHead), tail = get(kTail), max = get(kMax), count = get(kCount);
    if (max != size || head >= max || tail >= max) return false;
    if (head != tail) return count == (tail + max - head) % max;
    return count == 0 || count == max;
  }
  bool protected_() const { return desc[20] != 0; }
};

// Never negative, because poll takes a negative timeout as "wait for ever".
int remaining_ms(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : int(left);
}

uint32_t segment_key(int process) { return ftok_key("BridgeManager", process); }

// The channel is written in hex and the process in decimal: channel 5 of process 42 gives
// "/sys/sem/Fifo.5.42.O2I" before the driver maps it to a host name. Both sides must build the
// same text to share the lock.
std::string ring_semaphore(int channel, int process, const char* dir) {
  char name[64];
  std::snprintf(name, sizeof name, "/sys/sem/Fifo.%x.%d.%s", unsigned(channel), process, dir);
  return sim::drivers::semaphore_host_name(name);
}

}  // namespace

void log(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  // A message longer than the buffer is cut, not overrun. The line is formatted first so that it
  // goes out in a single call.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "peer[%d]: %s\n", int(::getpid()), line);
  std::fflush(stderr);
}

uint32_t ftok_key(const char* name, int process) {
  // The platform's ftok: h = h * 12 + byte over the name, plus the number.
  uint32_t h = 0;
  // Unsigned arithmetic wraps on long names, which is part of the result. For "ab" it gives 97 *
  // 12 + 98 = 1262, and process 3 makes that 1265.
  for (const char* p = name; *p; ++p) h = h * 12u + uint8_t(*p);
  return h + uint32_t(process);
}

// An unset variable leaves the default of Options in place. A process number that is not numeric
// becomes 0, as atoi does.
Options Options::from_environment() {
  Options o;
  if (const char* e = std::getenv("NDK_SIM_ROOT")) o.run_folder = e;
  if (const char* e = std::getenv("NDK_SIM_IPC_PREFIX")) o.ipc_prefix = e;
  if (const char* e = std::getenv("NDK_PEER_PROCESS")) o.process = std::atoi(e);
  return o;
}

// ---- data lists ---------------------------------------------------------------

Writer& Writer::raw(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  buf_.insert(buf_.end(), b, b + n);
  return *this;
}
// A width byte of 1, the length, then the bytes without a terminator: "ab" becomes 01 02 00 00 00
// 61 62.
Writer& Writer::str8(const std::string& s) {
  u8(1).i32(int32_t(s.size()));
  return raw(s.data(), s.size());
}
Writer& Writer::str16(const std::u16string& s) {
  // The length counts 16-bit units, not bytes, so a reader must multiply it by the width.
  u8(2).i32(int32_t(s.size()));
  for (char16_t c : s) i16(int16_t(c));
  return *this;
}
Writer& Writer::bytes(const std::vector<uint8_t>& b) {
  i32(int32_t(b.size()));
  return raw(b.data(), b.size());
}

// Reads n bytes, lowest first: 34 12 gives 0x1234. Bytes past the end count as zero and the
// position still moves on, so a short payload yields zeros instead of an error.
uint64_t Reader::take(size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i)
    if (pos_ + i < buf_.size()) v |= uint64_t(buf_[pos_ + i]) << (8 * i);
  pos_ += n;
  return v;
}
double Reader::f64() {
  uint64_t bits = take(8);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
// Accepts both widths, so a text sent as 16-bit units can be read too, keeping the low byte of
// each unit. A width of 0 is a null text and has no length after it; `present` tells it from an
// empty one.
std::string Reader::str8(bool* present) {
  uint8_t width = u8();
  if (present) *present = width != 0;
  if (width == 0) return {};
  int32_t n = i32();
  // The length comes from the other side, so it is checked against the bytes left before the loop
  // trusts it.
  if (n < 0 || size_t(n) * width > remaining()) {
    if (present) *present = false;
    return {};
  }
  std::string s;
  for (int32_t i = 0; i < n; ++i) s += char(width == 1 ? u8() : uint8_t(i16()));
  return s;
}
std::u16string Reader::str16(bool* present) {
  uint8_t width = u8();
  if (present) *present = width != 0;
  if (width == 0) return {};
  int32_t n = i32();
  if (n < 0 || size_t(n) * width > remaining()) {
    if (present) *present = false;
    return {};
  }
  std::u16string s;
  for (int32_t i = 0; i < n; ++i) s += char16_t(width == 1 ? u8() : uint16_t(i16()));
  return s;
}
// A byte list has no width byte; a negative length marks it as absent.
std::vector<uint8_t> Reader::bytes(bool* present) {
  int32_t n = i32();
  if (present) *present = n >= 0;
  if (n < 0 || size_t(n) > remaining()) return {};
  std::vector<uint8_t> b(buf_.begin() + pos_, buf_.begin() + pos_ + n);
  pos_ += n;
  return b;
}

// ---- connection -------------------------------------------------------------------

Connection::~Connection() { close(); }

// May be called again, as the destructor does: each handle is reset once released, so a second
// call finds nothing to free.
void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (sem_in_) ::sem_close(static_cast<sem_t*>(sem_in_));
  if (sem_out_) ::sem_close(static_cast<sem_t*>(sem_out_));
  sem_in_ = sem_out_ = nullptr;
  if (segment_) ::munmap(segment_, segment_size_);
  segment_ = nullptr;
  closed_ = true;
}

// Takes n bytes from the ring the host fills, in as many pieces as they arrive. The deadline
// covers the whole transfer and is not extended by progress. The semaphore is polled, so the wait
// can end at the deadline even if the other side keeps holding it.
bool Connection::read_ring(uint8_t* out, size_t n, int timeout_ms) {
  const uint32_t half = uint32_t((info_.area_size - kControl) / 2);
  Ring ring{area_ + 8, area_ + kControl, half};
  size_t done = 0;
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (done < n) {
    sem_t* sem = static_cast<sem_t*>(sem_in_);
    if (::sem_trywait(sem) == 0) {
      if (!ring.sane()) {
        ::sem_post(sem);
        log("channel %d: ring 0 is inconsistent", channel());
        return false;
      }
      uint32_t count = ring.get(Ring::kCount), head = ring.get(Ring::kHead);
      size_t take = std::min<size_t>(count, n - done);
      // While the flag byte is set the ring's bytes are left alone and the loop tries again later.
      if (ring.protected_()) take = 0;
      for (size_t i = 0; i < take;) {
        // A piece may wrap round the end. With half 100, head 90 and take 20, the first run copies
        // 10 bytes and sets head to 0, the second copies 10 more and leaves head at 10.
        size_t run = std::min<size_t>(take - i, half - head);
        std::memcpy(out + done + i, ring.data + head, run);
        head = (head + uint32_t(run)) % half;
        i += run;
      }
      // The reader moves head and lowers the count; tail belongs to the writer.
      ring.set(Ring::kHead, head);
      ring.set(Ring::kCount, count - uint32_t(take));
      ::sem_post(sem);
      done += take;
      // After progress it tries again at once; the short sleep is for an empty or busy ring.
      if (take) continue;
    }
    if (Clock::now() >= end) return false;
    ::usleep(50);
  }
  return true;
}

// Fills the other ring, waiting for space whenever it is full, so a payload may be larger than the
// ring. If `stall_after` is smaller than n, exactly that many bytes are written and the result is
// false, which leaves a payload cut off part way.
bool Connection::write_ring(const uint8_t* data, size_t n, size_t stall_after) {
  const uint32_t half = uint32_t((info_.area_size - kControl) / 2);
  Ring ring{area_ + 32, area_ + kControl + half, half};
  size_t done = 0;
  auto end = Clock::now() + std::chrono::seconds(10);
  while (done < n) {
    if (done >= stall_after) return false;
    sem_t* sem = static_cast<sem_t*>(sem_out_);
    if (::sem_trywait(sem) == 0) {
      if (!ring.sane()) {
        ::sem_post(sem);
        log("channel %d: ring 1 is inconsistent", channel());
        return false;
      }
      uint32_t count = ring.get(Ring::kCount), tail = ring.get(Ring::kTail);
      size_t put = std::min<size_t>(half - count, n - done);
      put = std::min(put, stall_after - done);
      for (size_t i = 0; i < put;) {
        size_t run = std::min<size_t>(put - i, half - tail);
        std::memcpy(ring.data + tail, data + done + i, run);
        tail = (tail + uint32_t(run)) % half;
        i += run;
      }
      // The low 32 bits of this process's address. The code here does not read this field back; it
      // reaches the data through its own mapping.
      ring.set(Ring::kBuffer, uint32_t(uintptr_t(ring.data)));
      ring.set(Ring::kTail, tail);
      ring.set(Ring::kCount, count + uint32_t(put));
      ::sem_post(sem);
      done += put;
      if (put) {
        // The ten seconds are counted from the last progress, so a slow but moving reader does not
        // run into the limit.
        end = Clock::now() + std::chrono::seconds(10);
        continue;
      }
    }
    if (Clock::now() >= end || closed_) return false;
    ::usleep(50);
  }
  return true;
}

// Layout: flags at byte 0, type at 1 and 2, identifier at 3, and 24 bytes of payload from 4. A
// payload of 24 bytes fits inline, padded with zeros and without its length; one of 25 sets LARGE,
// puts the length at byte 4 and goes through the ring.
bool Connection::send(uint8_t flags, uint16_t type, int8_t id, const std::vector<uint8_t>& payload,
                      size_t stall_after) {
  if (fd_ < 0) return false;
  uint8_t h[28] = {};
  bool large = payload.size() > 24;
  h[0] = uint8_t(flags | (large ? LARGE : 0));
  std::memcpy(h + 1, &type, 2);
  h[3] = uint8_t(id);
  if (large) {
    uint32_t n = uint32_t(payload.size());
    std::memcpy(h + 4, &n, 4);
  } else if (!payload.empty()) {
    std::memcpy(h + 4, payload.data(), payload.size());
  }
  // The datagram goes before the ring data, since it tells the receiver how much to drain, and a
  // payload larger than the ring needs a reader at work. MSG_NOSIGNAL turns a closed socket into
  // an error instead of a signal that ends the process.
  if (::send(fd_, h, sizeof h, MSG_NOSIGNAL) != ssize_t(sizeof h)) {
    closed_ = true;
    return false;
  }
  if (large && !write_ring(payload.data(), payload.size(), stall_after)) return false;
  return true;
}

bool Connection::request(uint16_t type, const Writer& w, int8_t* id) {
  // After 127 the identifiers start again at 1, which keeps them within int8_t.
  next_id_ = next_id_ >= 127 ? 1 : int8_t(next_id_ + 1);
  if (id) *id = next_id_;
  return send(HAS_ID | REQUEST, type, next_id_, w.data());
}

// `timeout_ms` limits the wait for the datagram only; a large payload then has five seconds of its
// own to come through the ring. A small payload is returned as all 24 bytes, padding included,
// because its true length is not on the wire.
bool Connection::receive(Datagram* out, int timeout_ms) {
  if (!held_.empty()) {
    *out = std::move(held_.front());
    held_.erase(held_.begin());
    return true;
  }
  if (fd_ < 0) return false;
  struct pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  uint8_t h[28];
  ssize_t n = ::recv(fd_, h, sizeof h, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  if (n != 28) return false;
  out->flags = h[0];
  std::memcpy(&out->type, h + 1, 2);
  out->id = int8_t(h[3]);
  if (h[0] & LARGE) {
    uint32_t len;
    std::memcpy(&len, h + 4, 4);
    // Bounds the allocation below, as the length is whatever the datagram says.
    if (len > info_.area_size * 64u) {
      log("channel %d: refusing a payload of %u bytes", channel(), len);
      return false;
    }
    out->payload.assign(len, 0);
    if (!read_ring(out->payload.data(), len, 5000)) {
      log("channel %d: payload of %u bytes did not arrive", channel(), len);
      return false;
    }
  } else {
    out->payload.assign(h + 4, h + 28);
  }
  return true;
}

// Looks among the parked datagrams first, since the reply may have come in during an earlier wait.
// Others that arrive meanwhile are appended to held_ in order, so a later receive still sees them.
bool Connection::await_reply(int8_t id, Datagram* out, int timeout_ms) {
  for (size_t i = 0; i < held_.size(); ++i)
    if (held_[i].is_reply() && held_[i].id == id) {
      *out = std::move(held_[i]);
      held_.erase(held_.begin() + long(i));
      return true;
    }
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<Datagram> keep;
  bool got = false;
  while (!got) {
    Datagram d;
    std::vector<Datagram> saved;
    // With held_ left in place, receive would hand back the same parked datagram again and again
    // and never reach the socket.
    saved.swap(held_);  // receive() must read the socket here
    bool ok = receive(&d, remaining_ms(end));
    held_.swap(saved);
    if (!ok) break;
    if (d.is_reply() && d.id == id) {
      *out = std::move(d);
      got = true;
    } else {
      held_.push_back(std::move(d));
    }
  }
  return got;
}

// ---- listener ---------------------------------------------------------------------

Listener::Listener(Options options) : options_(std::move(options)) {
  if (!options_.ipc_prefix.empty()) ::setenv("NDK_SIM_IPC_PREFIX", options_.ipc_prefix.c_str(), 1);
  std::string dir = options_.run_folder + "/services";
  ::mkdir(options_.run_folder.c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  path_ = dir + "/jvm.sock";
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too, so a path as long as the array is already too long.
  if (path_.size() >= sizeof addr.sun_path) {
    log("socket path too long: %s", path_.c_str());
    return;
  }
  // Bound and listening under a temporary name first, then renamed: the
  // socket appears at its path only once connections are accepted.
  const std::string temp = path_ + "." + std::to_string(::getpid());
  if (temp.size() >= sizeof addr.sun_path) {
    log("socket path too long: %s", temp.c_str());
    return;
  }
  ::unlink(temp.c_str());
  std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
  // SOCK_SEQPACKET keeps record boundaries, so one recv returns one whole datagram.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::rename(temp.c_str(), path_.c_str()) != 0) {
    log("cannot listen on %s: %s", path_.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return;
  }
  fd_ = fd;
}

Listener::~Listener() {
  // A listener that failed to set up has no descriptor, and so does not remove a socket file that
  // another one may own.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

// One deadline covers both the connection and its CREATE datagram. On each early return the
// Connection is destroyed, which closes the socket and whatever was mapped by then. With
// `accept_create` false the host is answered with a refusal and the result is null.
std::unique_ptr<Connection> Listener::accept(int timeout_ms, bool accept_create) {
  if (fd_ < 0) return nullptr;
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  struct pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return nullptr;
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return nullptr;
  auto conn = std::make_unique<Connection>();
  conn->fd_ = c;
  // CREATE: i32 channel, 8-byte bridge id, u32 segment size, u32 area size,
  // u32 area offset.
  struct pollfd q{c, POLLIN, 0};
  uint8_t h[28];
  if (::poll(&q, 1, remaining_ms(end)) <= 0 || ::recv(c, h, sizeof h, 0) != 28 || h[0] != SYSTEM || h[1] != 0 ||
      h[2] != 0) {
    log("no CREATE datagram from the host");
    return nullptr;
  }
  Reader r(std::vector<uint8_t>(h + 4, h + 28));
  CreateInfo& info = conn->info_;
  info.channel = r.i32();
  info.bridge_id = uint64_t(r.i64());
  info.segment_size = uint32_t(r.i32());
  info.area_size = uint32_t(r.i32());
  info.area_offset = uint32_t(r.i32());
  log("channel %d: CREATE id 0x%llx segment %u area %u at 0x%x", info.channel, (unsigned long long)info.bridge_id,
      info.segment_size, info.area_size, info.area_offset);
  bool ok = accept_create;
  // An area no larger than the control block has no room for ring data. The sum is taken in 64
  // bits because in 32 bits an offset of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 and pass.
  if (ok && (info.area_size <= kControl || uint64_t(info.area_offset) + info.area_size > info.segment_size)) {
    log("channel %d: the area does not lie in the segment", info.channel);
    ok = false;
  }
  if (ok) {
    std::string name = sim::drivers::shmem_host_name(int32_t(segment_key(options_.process)));
    // Opened without O_CREAT: the segment must exist already. The mapping outlives the descriptor,
    // which is closed right after it.
    int fd = ::shm_open(name.c_str(), O_RDWR, 0);
    void* m = fd >= 0 ? ::mmap(nullptr, info.segment_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (fd >= 0) ::close(fd);
    if (m == MAP_FAILED) {
      log("channel %d: cannot map segment %s: %s", info.channel, name.c_str(), std::strerror(errno));
      ok = false;
    } else {
      conn->segment_ = static_cast<uint8_t*>(m);
      conn->segment_size_ = info.segment_size;
      conn->area_ = conn->segment_ + info.area_offset;
      uint32_t magic, version;
      std::memcpy(&magic, conn->area_, 4);
      std::memcpy(&version, conn->area_ + 4, 4);
      if (magic != kMagic || version != kVersion) {
        log("channel %d: bad area header 0x%x %u", info.channel, magic, version);
        ok = false;
      }
    }
  }
  if (ok) {
    std::string in = ring_semaphore(info.channel, options_.process, "O2I");
    std::string out = ring_semaphore(info.channel, options_.process, "I2O");
    // O_CREAT with the value 1 lets either side come first: a new semaphore starts as a free lock,
    // and an existing one keeps its state.
    sem_t* a = ::sem_open(in.c_str(), O_CREAT, 0600, 1);
    sem_t* b = ::sem_open(out.c_str(), O_CREAT, 0600, 1);
    if (a == SEM_FAILED || b == SEM_FAILED) {
      log("channel %d: cannot open the ring semaphores: %s", info.channel, std::strerror(errno));
      ok = false;
    } else {
      conn->sem_in_ = a;
      conn->sem_out_ = b;
    }
  }
  Writer ack;
  // A failed setup is acknowledged as well, with 0, so the host gets an answer instead of silence.
  ack.i32(ok ? 1 : 0);
  if (!conn->send(SYSTEM, 1, 0, ack.data()) || !ok) return nullptr;
  log("channel %d: CREATE_ACK sent", info.channel);
  return conn;
}

}  // namespace sim::peer
