// A peer for the large-payload tests: accepts one bridge of the host, sends
// it a large message and stops writing half way through its payload. It then
// says "stalled" on its standard output and either stays (until the host
// goes away, or at most 20 s) or, with --die, exits at once. With --huge it
// announces a payload of 2^31 bytes instead and sends none of it.
//   payload_peer RUN_FOLDER IPC_PREFIX PROCESS SIZE [--die | --huge]
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/peer.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  sim::peer::Options options;
  options.run_folder = argv[1];
  options.ipc_prefix = argv[2];
  options.process = std::atoi(argv[3]);
  const size_t size = size_t(std::atol(argv[4]));
  const bool die = argc > 5 && std::strcmp(argv[5], "--die") == 0;
  const bool huge = argc > 5 && std::strcmp(argv[5], "--huge") == 0;
  sim::peer::Listener listener(options);
  if (!listener.ok()) return 3;
  std::unique_ptr<sim::peer::Connection> c = listener.accept(20000);
  if (!c) return 4;
  if (huge) {
    uint8_t h[28] = {sim::peer::LARGE, 0x30, 0x7E};
    const uint32_t length = 0x80000000u;
    std::memcpy(h + 4, &length, 4);
    if (::send(c->fd(), h, sizeof h, MSG_NOSIGNAL) != ssize_t(sizeof h)) return 6;
  } else {
    std::vector<uint8_t> payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = uint8_t(i * 7);
    c->send(0, 0x7E30, 0, payload, size / 2);
  }
  std::printf("stalled\n");
  std::fflush(stdout);
  if (die) _exit(5);
  sim::peer::Datagram d;
  for (int i = 0; i < 200 && !c->closed(); ++i) c->receive(&d, 100);
  return 0;
}
