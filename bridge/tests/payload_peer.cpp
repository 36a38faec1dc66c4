// A misbehaving peer for the bridge's fault tests: accepts one bridge of the
// host and then does what MODE says, telling its standard output "ready"
// once it has done its part. Afterwards it waits (at most 30 s) until the
// host hangs up, reading nothing, unless the mode says otherwise.
//   payload_peer RUN_FOLDER IPC_PREFIX PROCESS SIZE [MODE]
// Modes:
//   (none)         a large message of SIZE bytes whose payload stops half way
//   --die          the same, then exits at once
//   --huge         announces a payload of 2^31 bytes and sends none of it
//   --max          announces a payload of 0x7FFFFFFF bytes, sends none of it
//   --trickle      a payload of SIZE bytes, one byte every 100 ms
//   --flood-close  requests without reading the replies until the channel is
//                  full, then exits (the host's replies unread: a reset)
//   --flood-stay   the same, then stays without reading
//   --splice       answers CREATE with a 10-byte datagram, then CREATE_ACK
//   --empty        an empty datagram, then message 0x7E31 (i32 42)
//   --forge        message 0x7E32 whose string holds a newline, a forged
//                  crash line and a terminal escape
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim/peer.h"
#include "sim/semaphore_driver.h"
#include "sim/shmem_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Waits, reading nothing, until the host hangs up (at most 30 s).
void awaitHangUp(int fd) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
  }
}

// Requests, sent without waiting, until the channel has taken nothing for
// half a second.
void flood(int fd) {
  uint8_t h[28] = {sim::peer::HAS_ID | sim::peer::REQUEST, 0x40, 0x7E};
  for (int i = 0; i < 1000000; ++i) {
    h[3] = uint8_t(1 + i % 127);
    std::memcpy(h + 4, &i, 4);
    if (::send(fd, h, sizeof h, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof h)) continue;
    if (errno != EAGAIN) return;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 500) <= 0 || (p.revents & (POLLHUP | POLLERR))) return;
  }
}

// The listening socket of the service, bound as the peer library binds it
// (a temporary name, then renamed), for the modes that answer CREATE by
// hand.
int listenRaw(const std::string& run_folder) {
  const std::string dir = run_folder + "/services";
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/jvm.sock", temp = path + "." + std::to_string(::getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (temp.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, temp.c_str(), temp.size() + 1);
  ::unlink(temp.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::rename(temp.c_str(), path.c_str()) != 0)
    return -1;
  return fd;
}

int splice(const std::string& run_folder) {
  const int listener = listenRaw(run_folder);
  if (listener < 0) return 3;
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 20000) <= 0) return 4;
  const int fd = ::accept(listener, nullptr, nullptr);
  uint8_t create[28];
  p = {fd, POLLIN, 0};
  if (fd < 0 || ::poll(&p, 1, 20000) <= 0 || ::recv(fd, create, sizeof create, 0) != 28) return 4;
  // Ten bytes that read as the start of a message, then the real answer.
  const uint8_t shorter[10] = {0x00, 0x01, 0x00, 0x00, 0x01};
  uint8_t ack[28] = {sim::peer::SYSTEM, 0x01, 0x00, 0x00, 0x01};
  if (::send(fd, shorter, sizeof shorter, MSG_NOSIGNAL) != ssize_t(sizeof shorter) ||
      ::send(fd, ack, sizeof ack, MSG_NOSIGNAL) != ssize_t(sizeof ack))
    return 6;
  ready();
  awaitHangUp(fd);
  ::close(fd);
  ::close(listener);
  return 0;
}

// Ring 1 of a bridge's area (the peer writes it), mapped and locked by this
// program itself, for writes of single bytes.
class RingOne {
 public:
  RingOne(const sim::peer::Options& options, const sim::peer::CreateInfo& info) {
    const std::string segment =
        sim::drivers::shmem_host_name(int32_t(sim::peer::ftok_key("BridgeManager", options.process)));
    const int fd = ::shm_open(segment.c_str(), O_RDWR, 0);
    if (fd < 0) return;
    void* m = ::mmap(nullptr, info.segment_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return;
    map_ = static_cast<uint8_t*>(m);
    length_ = info.segment_size;
    area_ = map_ + info.area_offset;
    half_ = uint32_t((info.area_size - 56) / 2);
    char name[64];
    std::snprintf(name, sizeof name, "/sys/sem/Fifo.%x.%d.I2O", unsigned(info.channel), options.process);
    sem_ = ::sem_open(sim::drivers::semaphore_host_name(name).c_str(), 0);
    if (sem_ == SEM_FAILED) sem_ = nullptr;
  }
  ~RingOne() {
    if (sem_) ::sem_close(sem_);
    if (map_) ::munmap(map_, length_);
  }
  bool ok() const { return sem_ != nullptr; }
  // One byte at the ring's tail; false when the ring is busy or full.
  bool put(uint8_t byte) {
    if (::sem_trywait(sem_) != 0) return false;
    uint8_t* desc = area_ + 32;
    uint32_t tail, count;
    std::memcpy(&tail, desc + 8, 4);
    std::memcpy(&count, desc + 16, 4);
    const bool room = count < half_ && tail < half_;
    if (room) {
      area_[56 + half_ + tail] = byte;
      tail = (tail + 1) % half_;
      ++count;
      std::memcpy(desc + 8, &tail, 4);
      std::memcpy(desc + 16, &count, 4);
    }
    ::sem_post(sem_);
    return room;
  }

 private:
  uint8_t* map_ = nullptr;
  size_t length_ = 0;
  uint8_t* area_ = nullptr;
  uint32_t half_ = 0;
  sem_t* sem_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  sim::peer::Options options;
  options.run_folder = argv[1];
  options.ipc_prefix = argv[2];
  options.process = std::atoi(argv[3]);
  const size_t size = size_t(std::atol(argv[4]));
  const std::string mode = argc > 5 ? argv[5] : "";
  if (mode == "--splice") return splice(options.run_folder);

  sim::peer::Listener listener(options);
  if (!listener.ok()) return 3;
  std::unique_ptr<sim::peer::Connection> c = listener.accept(20000);
  if (!c) return 4;
  const int fd = c->fd();
  if (mode == "--huge" || mode == "--max") {
    uint8_t h[28] = {sim::peer::LARGE, 0x30, 0x7E};
    const uint32_t length = mode == "--huge" ? 0x80000000u : 0x7FFFFFFFu;
    std::memcpy(h + 4, &length, 4);
    if (::send(fd, h, sizeof h, MSG_NOSIGNAL) != ssize_t(sizeof h)) return 6;
  } else if (mode == "--trickle") {
    std::vector<uint8_t> payload(size, 0x5A);
    // The header and the first byte; then the rest, a byte at a time.
    c->send(0, 0x7E30, 0, payload, 1);
    ready();
    RingOne ring(options, c->info());
    if (!ring.ok()) return 7;
    for (size_t i = 1; i < size; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pollfd p{fd, 0, 0};
      if (::poll(&p, 1, 0) > 0) return 0;  // the host has gone
      while (!ring.put(0x5A)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    awaitHangUp(fd);
    return 0;
  } else if (mode == "--flood-close" || mode == "--flood-stay") {
    flood(fd);
    ready();
    if (mode == "--flood-close") _exit(0);
    awaitHangUp(fd);
    return 0;
  } else if (mode == "--empty") {
    sim::peer::Writer w;
    w.i32(42);
    if (::send(fd, "", 0, MSG_NOSIGNAL) != 0 || !c->message(0x7E31, w)) return 6;
  } else if (mode == "--forge") {
    sim::peer::Writer w;
    w.str8("job done\nCORLAY Crashed @ forged, 1, main\x1b[2J");
    if (!c->message(0x7E32, w)) return 6;
  } else {
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(i * 7);
    c->send(0, 0x7E30, 0, payload, size / 2);
  }
  ready();
  if (mode == "--die") _exit(5);
  awaitHangUp(fd);
  return 0;
}
